#include "import/qasm_to_ir.hpp"

#include <functional>
#include <istream>
#include <memory>
#include <utility>

#include "import/openqasm_parser.hpp"
#include "import/quantum_computation.hpp"
#include "qasm/parser.hpp"

namespace qc {

namespace {

// Each statement is imported as soon as it is parsed; no list of all statements is kept.
void run_import(qasm::Parser& parser, QuantumComputation& computation) {
    OpenQasmParser importer(&computation);
    const std::function<void(std::shared_ptr<qasm::Statement>)> callback =
        [&importer](std::shared_ptr<qasm::Statement> statement) {
            importer.processStatement(std::move(statement));
        };
    parser.parseProgram(callback);
}

// About one operation per 20 characters of text.
constexpr std::size_t kCharactersPerOperation = 20;

}  // namespace

void QuantumComputation::importOpenQASM(const std::string& text) {
    ops.reserve(text.size() / kCharactersPerOperation);
    qasm::Parser parser(text);
    run_import(parser, *this);
}

void QuantumComputation::importOpenQASM(std::istream& input) {
    const std::istream::pos_type position = input.tellg();
    if (position == std::istream::pos_type(-1)) {
        const std::streamsize available = input.rdbuf()->in_avail();
        if (available > 0)
            ops.reserve(static_cast<std::size_t>(available) / kCharactersPerOperation);
    } else {
        input.seekg(0, std::ios::end);
        const std::istream::pos_type end = input.tellg();
        input.seekg(position);
        if (end != std::istream::pos_type(-1) && position < end) {
            ops.reserve(static_cast<std::size_t>(end - position) / kCharactersPerOperation);
        }
    }
    qasm::Parser parser(input);
    run_import(parser, *this);
}

}  // namespace qc

namespace vexa {

std::pair<OperationList, int> qasm_to_ir(const std::string& text) {
    qc::QuantumComputation computation;
    computation.importOpenQASM(text);
    return {std::move(computation.ops),
            static_cast<int>(computation.nqubits + computation.nancillae)};
}

}  // namespace vexa
