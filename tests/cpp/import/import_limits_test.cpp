// The bounds that keep one import's work proportional to its text: operations emitted, qubits
// declared, and gate signatures with very many names.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "import/openqasm_parser.hpp"
#include "import/qasm_to_ir.hpp"
#include "import/quantum_computation.hpp"
#include "qasm/compiler_error.hpp"
#include "qasm/parser.hpp"
#include "support/case_name.hpp"

namespace {

// Imports `text` with at most `limit` operations; returns the number of operations or, after
// "error: ", the error's text.
std::string import_with_limit(const std::string& text, std::uint64_t limit) {
    qc::QuantumComputation computation;
    OpenQasmParser importer(&computation);
    importer.operationLimit = limit;
    qasm::Parser parser(text);
    ::testing::internal::CaptureStderr();
    try {
        parser.parseProgram([&importer](std::shared_ptr<qasm::Statement> statement) {
            importer.processStatement(std::move(statement));
        });
    } catch (const qasm::CompilerError& e) {
        ::testing::internal::GetCapturedStderr();
        return std::string("error: ") + e.what();
    }
    ::testing::internal::GetCapturedStderr();
    return std::to_string(computation.ops.size());
}

std::string import_error(const std::string& text) {
    ::testing::internal::CaptureStderr();
    try {
        vexa::qasm_to_ir(text);
    } catch (const std::exception& e) {
        ::testing::internal::GetCapturedStderr();
        return e.what();
    }
    ::testing::internal::GetCapturedStderr();
    return "no error";
}

struct ExpansionCase {
    const char* label;
    const char* program;
    std::uint64_t count;   // operations, barrier qubits and gate applications' bindings
    std::size_t emitted;   // operations in the result
    const char* position;  // of the statement that crosses the limit
};

class OperationLimitTest : public ::testing::TestWithParam<ExpansionCase> {};

// The limit itself is reached without error; one less fails, at the statement being imported
// even when the limit is crossed deep inside a gate's expansion.
TEST_P(OperationLimitTest, ExactlyAtTheLimitPassesOneBelowFails) {
    const ExpansionCase& c = GetParam();
    EXPECT_EQ(import_with_limit(c.program, c.count), std::to_string(c.emitted));
    EXPECT_EQ(import_with_limit(c.program, c.count - 1),
              std::string("error: <input>:") + c.position +
                  ":\nGate expansion exceeds the limit of " + std::to_string(c.count - 1) +
                  " operations.");
}

#define REGISTERS "OPENQASM 3.0;\nqubit[3] q; bit[3] c;\n"

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfOperation,
    OperationLimitTest,
    ::testing::Values(
        ExpansionCase{"Broadcast", REGISTERS "x q[0];\nh q;", 4, 4, "4:1"},
        ExpansionCase{"NegativeControlBroadcast", REGISTERS "negctrl @ x q[0], q[1];", 3, 3, "3:1"},
        // Seven applications of one qubit each, eight operations.
        ExpansionCase{"NestedDefinitions",
                      REGISTERS "gate g0 a { h a; x a; }\ngate g1 a { g0 a; g0 a; }\n"
                                "gate g2 a { g1 a; g1 a; }\ng2 q[1];",
                      15,
                      8,
                      "6:1"},
        ExpansionCase{
            "BodyBarriersBroadcast", REGISTERS "gate g a { barrier a; h a; }\ng q;", 9, 6, "4:1"},
        ExpansionCase{"ControlledBody",
                      REGISTERS "gate g(t) a { rz(t) a; z a; }\nctrl @ g(0.5) q[0], q[1];",
                      5,
                      2,
                      "4:1"},
        ExpansionCase{"MeasureRegister", REGISTERS "h q[0];\nc = measure q;", 4, 4, "4:1"},
        ExpansionCase{"BarrierAndReset", REGISTERS "barrier q;\nreset q;", 6, 2, "4:1"},
        // Binding ten qubits is work of its own: eleven for one operation.
        ExpansionCase{"WideGateApplication",
                      "qubit[10] q;\ngate wide a0, a1, a2, a3, a4, a5, a6, a7, a8, a9 { x a0; }\n"
                      "wide q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9];",
                      11,
                      1,
                      "3:1"}),
    test_support::CaseName());

TEST(OperationLimit, TwoToTheTwentiethPlus1024PerByte) {
    EXPECT_EQ(OpenQasmParser::operationLimitFor(0), 1048576u);
    EXPECT_EQ(OpenQasmParser::operationLimitFor(743), 1048576u + 1024u * 743u);
    EXPECT_EQ(OpenQasmParser::operationLimitFor(std::numeric_limits<std::size_t>::max()),
              std::numeric_limits<std::uint64_t>::max());
}

// 983,040 + 2 * 65,536 operations from 64 bytes of text: 2^20 + 1,024 * 64, the limit exactly.
TEST(OperationLimit, ProgramTextSetsTheLimit) {
    const std::string program = "qreg q[983040];qreg r[65536];h q;h r;h r;";
    const std::string at_limit = program + std::string(64 - program.size(), ' ');
    const auto [ops, qubits] = vexa::qasm_to_ir(at_limit);
    EXPECT_EQ(ops.size(), 1114112u);
    EXPECT_EQ(qubits, 1048576);

    const std::string over = program + "x q[0];";
    EXPECT_EQ(import_error(over + std::string(64 - over.size(), ' ')),
              "<input>:1:42:\nGate expansion exceeds the limit of 1114112 operations.");
}

struct QubitCase {
    const char* label;
    const char* program;
    const char* error;  // empty when the program imports
};

class QubitLimitTest : public ::testing::TestWithParam<QubitCase> {};

TEST_P(QubitLimitTest, TotalOfTwoToTheTwentieth) {
    const QubitCase& c = GetParam();
    if (*c.error == '\0') {
        EXPECT_EQ(vexa::qasm_to_ir(c.program).second, 1048576);
    } else {
        EXPECT_EQ(import_error(c.program), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Declarations,
    QubitLimitTest,
    ::testing::Values(QubitCase{"OneRegisterAtLimit", "qreg q[1048576];", ""},
                      QubitCase{"TwoRegistersAtLimit", "qubit[1048000] q;\nqubit[576] r;", ""},
                      QubitCase{"OneRegisterOver",
                                "qreg q[1048577];",
                                "<input>:1:1:\nQuantum register 'q' is too large."},
                      QubitCase{"SecondRegisterOver",
                                "qubit[1048000] q;\nqubit[577] r;",
                                "<input>:2:1:\nQuantum register 'r' is too large."},
                      QubitCase{"HundredMillion",
                                "qreg q[100000000];",
                                "<input>:1:1:\nQuantum register 'q' is too large."},
                      QubitCase{"IntMax",
                                "qubit[2147483647] q;",
                                "<input>:1:1:\nQuantum register 'q' is too large."},
                      QubitCase{"SingleQubitsPastTheLimit",
                                "qubit[1048576] q;\nqubit r;",
                                "<input>:2:1:\nQuantum register 'r' is too large."}),
    test_support::CaseName());

// A container that already holds more qubits than an import may declare takes no more.
TEST(QubitLimit, ContainerAlreadyPastTheLimit) {
    qc::QuantumComputation computation;
    computation.addQubitRegister((std::size_t{1} << 20) + 5, "big");
    ::testing::internal::CaptureStderr();
    try {
        computation.importOpenQASM(std::string("qubit[1] q;"));
        FAIL() << "no exception";
    } catch (const qasm::CompilerError& e) {
        EXPECT_STREQ(e.what(), "<input>:1:1:\nQuantum register 'q' is too large.");
    }
    ::testing::internal::GetCapturedStderr();
}

// 300,000 names: found by comparing every pair, a repeat at the end took minutes.
TEST(GateSignature, ManyNamesAreCheckedInLinearTime) {
    std::string parameters;
    std::string qubits;
    for (int i = 0; i < 300000; ++i) {
        parameters += "p" + std::to_string(i) + ",";
        qubits += "a" + std::to_string(i) + ",";
    }
    EXPECT_EQ(import_error("qreg q[1];\ngate g(" + parameters + "p7) a { }"),
              "<input>:2:1:\nParameter 'p7' already declared.");
    EXPECT_EQ(import_error("qreg q[1];\ngate g " + qubits + "a299999 { }"),
              "<input>:2:1:\nQBit 'a299999' already declared.");
    qubits.pop_back();
    EXPECT_EQ(vexa::qasm_to_ir("qreg q[1];\ngate g " + qubits + " { x a0; }\n").first.size(), 0u);
}

}  // namespace
