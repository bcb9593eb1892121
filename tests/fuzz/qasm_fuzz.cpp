// libFuzzer target over the OpenQASM front end and the importer: scanner, parser, constant
// evaluation and type checking, run per statement as the importer runs them, then the whole
// import, and for a program that imports, a round trip: the operations written as OpenQASM and
// imported again must be the same operations. Arbitrary bytes must give tokens, a syntax tree,
// an operation list or a CompilerError (or one of the few documented escapes below), never a
// crash, a hang or a sanitizer report.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/non_gate_operations.hpp"
#include "core/qasm_writer.hpp"
#include "import/openqasm_parser.hpp"
#include "import/quantum_computation.hpp"
#include "qasm/compiler_error.hpp"
#include "qasm/const_eval_pass.hpp"
#include "qasm/parser.hpp"
#include "qasm/scanner.hpp"
#include "qasm/type_check_pass.hpp"

namespace {

// Every token but Eof consumes at least one character, so a scanner that yields more tokens
// than that has stopped advancing.
void scanAll(const std::string& text) {
    qasm::Scanner scanner(text.data(), text.data() + text.size());
    for (std::size_t i = 0; i <= text.size() + 1; ++i) {
        const qasm::Token token = scanner.next();
        // Reading the whole view lets AddressSanitizer check that it points into the buffer.
        std::size_t sum = 0;
        for (const char c : token.text) {
            sum += static_cast<unsigned char>(c);
        }
        (void)sum;
        (void)token.toString();
        if (token.kind == qasm::Token::Kind::Eof) {
            return;
        }
    }
    std::abort();
}

void parseAndCheckAll(const std::string& text) {
    qasm::const_eval::ConstEvalPass constEval;
    constEval.scopes.front().emplace("pi", qasm::const_eval::ConstEvalValue(3.141592653589793));
    qasm::type_checking::TypeCheckPass typeCheck(&constEval);
    typeCheck.env.emplace(
        "pi",
        qasm::type_checking::InferredType{
            false,
            std::make_shared<qasm::DesignatedType<std::uint64_t>>(qasm::DesignatedTy::Float, 64)});
    qasm::Parser parser(text);
    parser.parseProgram([&](const std::shared_ptr<qasm::Statement>& statement) {
        (void)statement->debugInfo.toString();
        constEval.processStatement(*statement);
        typeCheck.processStatement(*statement);
    });
}

// The importer as qasm_to_ir runs it, with a smaller operation limit: programs of a few
// kilobytes may emit millions of operations under the real one, more than a run under the
// sanitizers has memory and time for. Declarations are bounded by the importer itself.
constexpr std::uint64_t kOperationLimit = std::uint64_t{1} << 16;

struct Imported {
    vexa::OperationList ops;
    std::uint64_t qubits = 0;
};

Imported importProgram(const std::string& text) {
    qc::QuantumComputation computation;
    OpenQasmParser importer(&computation);
    importer.operationLimit = kOperationLimit;
    qasm::Parser parser(text);
    parser.parseProgram([&importer](std::shared_ptr<qasm::Statement> statement) {
        importer.processStatement(std::move(statement));
    });
    return {std::move(computation.ops), computation.nqubits + computation.nancillae};
}

// A reset of several qubits is written as one statement per qubit.
std::vector<std::shared_ptr<vexa::BaseOperation>> splitResets(const vexa::OperationList& ops) {
    std::vector<std::shared_ptr<vexa::BaseOperation>> out;
    for (const auto& op : ops) {
        if (op->name != "reset" || op->targets.size() < 2) {
            out.push_back(op);
            continue;
        }
        for (const int target : op->targets) {
            out.push_back(std::make_shared<vexa::Reset>(std::vector<int>{target}));
        }
    }
    return out;
}

// Parameters are written with eight decimals, or as a multiple of pi within 1e-10 of it.
bool sameParameter(double written, double read) {
    return std::fabs(written - read) <= 1e-8 + 1e-12 * std::fabs(written);
}

bool writable(const vexa::OperationList& ops) {
    for (const auto& op : ops) {
        if (op->targets.empty()) {
            return false;
        }
        for (const double value : op->arg_value) {
            if (!std::isfinite(value)) {
                return false;
            }
        }
    }
    return true;
}

[[noreturn]] void roundTripFails(const std::string& reason, const std::string& written) {
    std::fprintf(stderr, "round trip: %s\n%s\n", reason.c_str(), written.c_str());
    std::abort();
}

// Every imported operation must lie on the reported qubits; written out and imported again it
// must come back as the same operation.
void importAll(const std::string& text, bool version3) {
    const Imported first = importProgram(text);
    for (const auto& op : first.ops) {
        for (const int target : op->targets) {
            if (target < 0 || static_cast<std::uint64_t>(target) >= first.qubits) {
                std::abort();
            }
        }
    }
    // An empty list is written with registers of width 0, which an import refuses.
    if (first.ops.empty() || !writable(first.ops)) {
        return;
    }
    const std::string written = version3 ? vexa::to_qasm3(first.ops) : vexa::to_qasm2(first.ops);
    const auto expected = splitResets(first.ops);
    Imported second;
    try {
        second = importProgram(written);
    } catch (const std::exception& error) {
        roundTripFails(std::string("the written program does not import: ") + error.what(),
                       written);
    }
    if (second.ops.size() != expected.size()) {
        roundTripFails("operation count " + std::to_string(second.ops.size()), written);
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& a = *expected[i];
        const auto& b = *second.ops[i];
        bool same =
            a.name == b.name && a.targets == b.targets && a.arg_value.size() == b.arg_value.size();
        for (std::size_t k = 0; same && k < a.arg_value.size(); ++k) {
            same = sameParameter(a.arg_value[k], b.arg_value[k]);
        }
        if (!same) {
            roundTripFails(
                "operation " + std::to_string(i) + " comes back as " + b.to_openqasm("q"), written);
        }
    }
}

bool isDocumentedEscape(const std::out_of_range& error) {
    const std::string what = error.what();
    return what == "stod" || what == "stoul";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The front end reports every fault on standard error; silence it, sanitizer reports do not
    // go through std::cerr.
    std::cerr.rdbuf(nullptr);
    // Include names resolve against the working directory: give the target one of its own, with
    // a few files to find.
    const auto directory =
        std::filesystem::temp_directory_path() / ("qasm_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    std::ofstream("a.inc") << "gate ga(t) q { rx(t) q; }\ninclude \"b.inc\";\n";
    std::ofstream("b.inc") << "qubit[2] r;\nx r[0]";
    std::ofstream("self.inc") << "h q;\ninclude \"self.inc\";\n";
    std::ofstream("adder.inc") << "gate majority a, b, c { cx c, b; cx c, a; ccx a, b, c; }\n"
                                  "gate unmaj a, b, c { ccx a, b, c; cx c, a; cx a, b; }\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        scanAll(text);
    } catch (const qasm::CompilerError& error) {
        // A lexical fault ends the scan, positioned and with a message.
        if (error.message.empty() || error.debugInfo.line == 0) {
            std::abort();
        }
    }
    std::string message;
    try {
        parseAndCheckAll(text);
    } catch (const qasm::CompilerError& error) {
        // The text must be complete and readable once the parser is gone.
        message = error.what();
        if (message.empty()) {
            std::abort();
        }
    } catch (const std::out_of_range& error) {
        if (!isDocumentedEscape(error)) {
            throw;
        }
    } catch (const ConstEvalError&) {
        // Type resolution lets constant evaluation's errors through; the importer converts them.
    } catch (const std::runtime_error& error) {
        // Measuring a register declared with a type that has no designator.
        if (std::string(error.what()) != "Unsized types do not have designators") {
            throw;
        }
    }
    try {
        importAll(text, size % 2 == 1);
    } catch (const qasm::CompilerError& error) {
        message = error.what();
        if (message.empty()) {
            std::abort();
        }
    } catch (const qc::QFRException&) {
        // Register errors of the container (a classical register of width 0).
    } catch (const std::out_of_range& error) {
        if (!isDocumentedEscape(error)) {
            throw;
        }
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()) != "Unsized types do not have designators") {
            throw;
        }
    }
    return 0;
}
