#include "import/qasm_to_ir.hpp"

#include <functional>
#include <istream>
#include <iterator>
#include <memory>
#include <utility>

#include "import/openqasm_parser.hpp"
#include "import/quantum_computation.hpp"
#include "qasm/parser.hpp"

namespace qc {

namespace {

// Each statement is imported as soon as it is parsed; no list of all statements is kept. The
// length of the program text bounds how many operations the import may emit.
void run_import(qasm::Parser& parser, QuantumComputation& computation, std::size_t textBytes) {
    OpenQasmParser importer(&computation);
    importer.operationLimit = OpenQasmParser::operationLimitFor(textBytes);
    parser.directGateCalls = &importer;
    const std::function<void(std::shared_ptr<qasm::Statement>)> callback =
        [&importer](std::shared_ptr<qasm::Statement> statement) {
            importer.processStatement(std::move(statement));
        };
    parser.parseProgram(callback);
}

// About one operation per 20 characters of text.
constexpr std::size_t kCharactersPerOperation = 20;

}  // namespace

void QuantumComputation::importOpenQASM(std::string_view text) {
    ops.reserve(text.size() / kCharactersPerOperation);
    // The text outlives the parser: read in place rather than copied.
    qasm::Parser parser(text.data(), text.data() + text.size());
    run_import(parser, *this, text.size());
}

void QuantumComputation::importOpenQASM(std::istream& input) {
    // The scanner would read the whole input at once anyway; read here, its length is known.
    const std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    importOpenQASM(text);
}

}  // namespace qc

namespace vexa {

std::pair<OperationList, int> qasm_to_ir(std::string_view text) {
    qc::QuantumComputation computation;
    computation.importOpenQASM(text);
    return {std::move(computation.ops),
            static_cast<int>(computation.nqubits + computation.nancillae)};
}

}  // namespace vexa
