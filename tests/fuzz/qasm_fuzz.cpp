// libFuzzer target over the OpenQASM front end and the importer: scanner, parser, constant
// evaluation and type checking, run per statement as the importer runs them, then the whole
// import. Arbitrary bytes must give tokens, a syntax tree, an operation list or a CompilerError
// (or one of the few documented escapes below), never a crash, a hang or a sanitizer report.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "import/qasm_to_ir.hpp"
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

// A register may hold up to 2^31 qubits, each with its own layout entries; texts with numbers of
// six digits or more could ask for more memory than a fuzz run has, so they are not imported.
bool hasLargeNumber(const std::string& text) {
    std::size_t run = 0;
    for (const char c : text) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run >= 6) {
            return true;
        }
    }
    return false;
}

// Every imported operation must lie on the reported qubits.
void importAll(const std::string& text) {
    const auto [ops, qubits] = vexa::qasm_to_ir(text);
    for (const auto& op : ops) {
        for (const int target : op->targets) {
            if (target < 0 || target >= qubits) {
                std::abort();
            }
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
    if (hasLargeNumber(text)) {
        return 0;
    }
    try {
        importAll(text);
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
