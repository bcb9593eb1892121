// Every positioned error of the importer: the exception's text, and the same text printed once
// on standard error.
#include <gtest/gtest.h>

#include <string>

#include "import/openqasm_parser.hpp"
#include "import/qasm_to_ir.hpp"
#include "import/quantum_computation.hpp"
#include "qasm/compiler_error.hpp"
#include "qasm/parser.hpp"
#include "support/case_name.hpp"

namespace {

// One row of the table: a whole program, the "<line>:<column>" its failing statement must be
// reported at, and the message text that must follow that position.
struct ErrorCase {
    const char* label;
    const char* program;
    const char* position;  // "<line>:<column>"
    const char* message;
};

// Both instantiations below run the same single test over their rows.
class ImportErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Standard error is captured before the import starts, so the copy the importer prints can be
// compared with the exception's text.
TEST_P(ImportErrorTest, IsPositionedAndPrintedOnce) {
    const ErrorCase& c = GetParam();
    // For example, "3:1" and "Usage of unknown quantum register." become "<input>:3:1:\nUsage of
    // unknown quantum register.".
    const std::string expected = std::string("<input>:") + c.position + ":\n" + c.message;
    ::testing::internal::CaptureStderr();
    // Every row must make the import throw a CompilerError. Any other exception type escapes the
    // try and fails the test on its own.
    try {
        // The result is discarded, because only the exception matters here.
        vexa::qasm_to_ir(c.program);
        ::testing::internal::GetCapturedStderr();
        // The capture is ended before failing, so later tests do not run with standard error still
        // redirected.
        FAIL() << "no exception";
    } catch (const qasm::CompilerError& e) {
        // The exception's text must match exactly, with no prefix or suffix.
        EXPECT_EQ(std::string(e.what()), expected);
        // The type checker's own report lines may come first.
        const std::string printed = ::testing::internal::GetCapturedStderr();
        // The expected text must be the last thing printed, followed by one newline.
        EXPECT_TRUE(printed.ends_with(expected + "\n")) << printed;
        // The first and last occurrences coincide, so together with the check above the text was
        // printed exactly once.
        EXPECT_EQ(printed.find(expected), printed.rfind(expected)) << printed;
    }
}

// Registers q and r have three qubits each, w has two; the failing statement starts line 3.

#define QASM2(body) "OPENQASM 2.0;\nqreg q[3]; qreg r[3]; qreg w[2]; creg c[2];\n" body
#define QASM3(body) "OPENQASM 3.0;\nqubit[3] q; qubit[3] r; qubit[2] w; bit[2] c;\n" body

// Errors raised by declarations, indexing, measurement and other statements outside gate calls.
INSTANTIATE_TEST_SUITE_P(
    Statements,
    ImportErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownRegister", QASM2("x t[0];"), "3:1", "Usage of unknown quantum register."},
        ErrorCase{"IndexOutOfRange",
                  QASM2("x w[2];"),
                  "3:1",
                  "Index expression must be smaller than the width of the quantum register."},
        ErrorCase{"NegativeIndex",
                  QASM2("x q[-1];"),
                  "3:1",
                  "Index expression must be smaller than the width of the quantum register."},
        ErrorCase{"FloatingPointIndex",
                  QASM2("x q[1.5];"),
                  "3:1",
                  "Expected a constant integer expression."},
        ErrorCase{
            "DuplicateIdentifier", QASM2("qreg q[1];"), "3:1", "Identifier 'q' already declared."},
        ErrorCase{"UnsizedType", QASM3("bool b;"), "3:1", "Only sized types are supported."},
        ErrorCase{
            "AngleType", QASM3("angle[16] a;"), "3:1", "Angle type is currently not supported."},
        ErrorCase{"InitialisedByANumber",
                  QASM3("int[32] x = 3;"),
                  "3:1",
                  "Only measure statements are supported for initialization."},
        ErrorCase{"ClassicalAssignment",
                  QASM3("int[32] x;\nx = 3;"),
                  "4:1",
                  "Classical computation not supported."},
        ErrorCase{"ClassicalIndexOutOfRange",
                  QASM2("measure q[0] -> c[2];"),
                  "3:1",
                  "Index expression must be smaller than the width of the classical register."},
        ErrorCase{"MeasureWidths",
                  QASM2("measure q[0] -> c;"),
                  "3:1",
                  "Classical and quantum register must have the same width in measure "
                  "statement. Classical register 'c' has 2 bits, but quantum register 'q' has "
                  "1 qubits."},
        ErrorCase{"If",
                  QASM3("if (true) { x q[0]; }"),
                  "3:1",
                  "If statements are not supported in the current QASM to IR conversion."},
        ErrorCase{"SecondInitialLayout",
                  "// i 0 1\nOPENQASM 3.0;\n// i 1 0\n",
                  "3:1",
                  "Multiple initial layout specifications found."},
        ErrorCase{"SecondOutputPermutation",
                  "// o 0 1\nOPENQASM 3.0;\n// o 1 0\n",
                  "3:1",
                  "Multiple output permutation specifications found."},
        ErrorCase{"OpaqueUnknown", QASM2("opaque foo a;"), "3:1", "Unsupported opaque gate 'foo'."},
        ErrorCase{"GateRedefined",
                  QASM2("gate g a { x a; }\ngate g a { y a; }"),
                  "4:1",
                  "Gate 'g' already declared."},
        ErrorCase{"ParameterRepeated",
                  QASM2("gate g(t, t) a { x a; }"),
                  "3:1",
                  "Parameter 't' already declared."},
        ErrorCase{
            "QubitRepeated", QASM2("gate g a, a { x a; }"), "3:1", "QBit 'a' already declared."},
        ErrorCase{"EmptyRegisterOperand",
                  "OPENQASM 2.0;\nqreg e[0];\nx e;",
                  "3:1",
                  "Quantum register 'e' has no qubits."},
        ErrorCase{"RegisterBeyondIntRange",
                  "OPENQASM 3.0;\nqubit[2] q;\nqubit[2147483647] r;",
                  "3:1",
                  "Quantum register 'r' is too large."}),
    test_support::CaseName());

INSTANTIATE_TEST_SUITE_P(
    GateCalls,
    ImportErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownGate", QASM3("foo q[0];"), "3:1", "Usage of unknown gate 'foo'."},
        ErrorCase{"UnknownGateQasm2", QASM2("cfoo q[0];"), "3:1", "Usage of unknown gate 'cfoo'."},
        ErrorCase{"ParameterCount",
                  QASM3("rx q[0];"),
                  "3:1",
                  "Gate 'rx' takes 1 parameters, but 0 were supplied."},
        ErrorCase{"OwnControls",
                  QASM3("ccx q[0];"),
                  "3:1",
                  "Gate 'ccx' takes 2 controls, but only 1 qubits were supplied."},
        ErrorCase{"MissingTarget",
                  QASM3("cx q[0];"),
                  "3:1",
                  "Gate 'cx' takes 1 targets, but 0 were supplied."},
        ErrorCase{"ExtraTarget",
                  QASM3("x q[0], q[1];"),
                  "3:1",
                  "Gate 'x' takes 1 targets, but 2 were supplied."},
        ErrorCase{"ModifierControls",
                  QASM3("ctrl(3) @ x q[0], q[1];"),
                  "3:1",
                  "Gate 'x' takes 3 controls, but only 2 were supplied."},
        ErrorCase{"NegativeModifierCount",
                  QASM3("ctrl(-1) @ x q[0], q[1];"),
                  "3:1",
                  "Expected a constant integer expression."},
        ErrorCase{"FloatingPointModifierCount",
                  QASM3("ctrl(1.5) @ x q[0], q[1];"),
                  "3:1",
                  "Expected a constant integer expression."},
        ErrorCase{"BooleanModifierCount",
                  QASM3("ctrl(true) @ x q[0], q[1];"),
                  "3:1",
                  "Expected a constant integer expression."},
        ErrorCase{"PowModifier",
                  QASM3("pow(2) @ x q[0];"),
                  "3:1",
                  "Only ctrl/negctrl/inv modifiers are supported."},
        ErrorCase{"NonConstantParameter",
                  QASM3("float[64] a;\nrx(a) q[0];"),
                  "4:1",
                  "Only const expressions are supported as gate parameters, but found "
                  "'IdentifierExpr (a)'."},
        ErrorCase{"BroadcastWidths",
                  QASM3("cx q, w;"),
                  "3:1",
                  "When broadcasting, all registers must be of the same width."},
        ErrorCase{"DuplicateOperands",
                  QASM3("cx q[0], q[0];"),
                  "3:1",
                  "Duplicate qubit in gate operands."},
        ErrorCase{"DuplicateWholeRegisters",
                  QASM3("cx q, q;"),
                  "3:1",
                  "Duplicate qubit in gate operands."},
        ErrorCase{"DuplicateAtALaterStep",
                  QASM3("cx q[1], q;"),
                  "3:1",
                  "Duplicate qubit in gate operands."},
        ErrorCase{"DuplicateTargets",
                  QASM3("swap q[1], q[1];"),
                  "3:1",
                  "Duplicate qubit in target list."},
        ErrorCase{"DuplicateControls",
                  QASM3("ccx q[0], q[0], q[1];"),
                  "3:1",
                  "Duplicate qubit in control list."},
        ErrorCase{"TargetRepeatsAControl",
                  QASM3("ccx q[0], q[1], q[0];"),
                  "3:1",
                  "Duplicate qubit in target list."},
        ErrorCase{"UnsupportedKindW", QASM3("W q[0];"), "3:1", "Unsupported standard gate type: W"},
        ErrorCase{"UnsupportedKindTeleport",
                  QASM3("teleport q[0], q[1], q[2];"),
                  "3:1",
                  "Unsupported standard gate type: teleportation"},
        ErrorCase{"IndexedArgumentInBody",
                  QASM3("gate g a { x a[0]; }\ng q[0];"),
                  "4:1",
                  "Gate arguments cannot be indexed within gate body."},
        ErrorCase{"BodyCallWithoutOperations",
                  QASM3("gate e a {}\ngate f a { e a; }\nf q[0];"),
                  "5:1",
                  "Failed to evaluate gate call in compound gate."},
        ErrorCase{"ErrorInsideABodyCall",
                  QASM3("gate g a {\n  rx a;\n}\ng q[0];"),
                  "4:3",
                  "Gate 'rx' takes 1 parameters, but 0 were supplied."},
        ErrorCase{"RecursiveGate",
                  QASM3("gate r1 a { r2 a; }\ngate r2 a {\n  r1 a;\n}\nr1 q[0];"),
                  "5:3",
                  "Gate 'r1' is defined recursively."},
        ErrorCase{"NoControlledClass",
                  QASM3("ctrl(2) @ h q[0], q[1], q[2];"),
                  "3:1",
                  "Gate 'h' with 2 controls is not supported."},
        ErrorCase{"PhaseUnderTooManyControls",
                  QASM3("ctrl(5) @ p(0.5) q[0], q[1], q[2], r[0], r[1], r[2];"),
                  "3:1",
                  "Gate 'p' with 5 controls is not supported."},
        ErrorCase{"NoControlledClassInsideABody",
                  QASM3("gate g a, b { ch a, b; }\nctrl @ g q[0], q[1], q[2];"),
                  "3:15",
                  "Gate 'ch' with 2 controls is not supported."},
        ErrorCase{"NoInverse",
                  QASM3("inv @ iswap q[0], q[1];"),
                  "3:1",
                  "Gate 'iswap' has no inverse among the supported gates."},
        ErrorCase{"ControlledReset",
                  QASM3("gate g a { reset a; }\nctrl @ g q[0], q[1];"),
                  "4:1",
                  "Gate 'g' resets a qubit and cannot be controlled or inverted."}),
    test_support::CaseName());

// A zero-width bit register fails with std::invalid_argument rather than CompilerError. That error
// must reach the caller without anything being printed.
TEST(ImportErrors, ContainerErrorsPassUnprinted) {
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(vexa::qasm_to_ir("OPENQASM 3.0; bit[0] c;"), std::invalid_argument);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Errors that the two passes keep text from reaching: the importer is driven directly.
class DirectImport : public ::testing::Test {
  protected:
    // Parsing a program that declares a two-qubit register q and an int x feeds each statement to
    // the importer. The tests then find these declarations when they call its visitors directly.
    void SetUp() override {
        qasm::Parser parser(std::string("OPENQASM 3.0; qubit[2] q; int[32] x;"));
        parser.parseProgram([this](std::shared_ptr<qasm::Statement> statement) {
            importer.processStatement(std::move(statement));
        });
    }

    // The text of the CompilerError `action` throws.
    template <class Action>
    std::string error_of(Action action) {
        // Runs the action and returns the CompilerError's text. It returns "no error" when nothing
        // is thrown, so a missing error shows up as a readable mismatch. Other exception types
        // propagate.
        try {
            action();
        } catch (const qasm::CompilerError& e) {
            return e.what();
        }
        return "no error";
    }

    // Every message below is expected to start with "<input>:7:3:\n", taken from this position.
    const qasm::DebugInfo position{7, 3, "<input>"};
    // A measurement of the whole register q. The operand has no index expression.
    std::shared_ptr<qasm::MeasureExpression> measure_q = std::make_shared<qasm::MeasureExpression>(
        std::make_shared<qasm::GateOperand>("q", nullptr));
    // Declared before the importer, so it is constructed first and still exists while the
    // importer, which holds its address, is in use.
    qc::QuantumComputation computation;
    OpenQasmParser importer{&computation};
};

// Three ways a measure assignment's target fails, in order: the name is undeclared; x is declared
// but as an int, not bits; and b is a bit declaration with no matching classical register in the
// computation.
TEST_F(DirectImport, MeasureTargets) {
    EXPECT_EQ(error_of([&] { importer.visitMeasureAssignment("b", nullptr, measure_q, position); }),
              "<input>:7:3:\nUsage of unknown identifier 'b'.");
    EXPECT_EQ(error_of([&] { importer.visitMeasureAssignment("x", nullptr, measure_q, position); }),
              "<input>:7:3:\nMeasure expression can only be assigned to a bit register.");
    // A bit declaration the container has no register for.
    importer.declarationScopes.back().emplace(
        "b",
        std::make_shared<qasm::DeclarationStatement>(
            position,
            false,
            std::make_shared<qasm::DesignatedType<std::uint64_t>>(qasm::DesignatedTy::Bit, 2),
            "b",
            nullptr));
    // b is now declared in the importer's scope only, so the lookup gets past the declaration
    // check and fails on the register.
    EXPECT_EQ(error_of([&] { importer.visitMeasureAssignment("b", nullptr, measure_q, position); }),
              "<input>:7:3:\nUsage of unknown classical register.");
}

// A record of neither kind.
class OddGate : public qasm::Gate {
  public:
    // Reports no controls, one target and no parameters. Calling it through the gate table must
    // produce the "Unknown gate type." error.
    OddGate() : Gate(2) {}
    std::size_t getNControls() const override { return 0; }
    std::size_t getNTargets() const override { return 1; }
    std::size_t getNParameters() const override { return 0; }
};

// The importer works on a copy of the built-in table, so the gates added here do not reach the
// shared table. gateTable is repointed at the copy before any call uses it.
TEST_F(DirectImport, RecordsTheImporterCannotApply) {
    importer.gateTableCopy.emplace(qasm::BuiltinGateTable);
    importer.gateTable = &*importer.gateTableCopy;
    importer.gateTableCopy->emplace("odd", std::make_shared<OddGate>());
    // A compound gate whose body holds one null statement. Calling it must fail with "Unhandled
    // quantum statement.".
    importer.gateTableCopy->emplace(
        "hollow",
        std::make_shared<qasm::CompoundGate>(
            std::vector<std::string>{},
            std::vector<std::string>{"a"},
            std::vector<std::shared_ptr<qasm::QuantumStatement>>{nullptr}));
    // Each call has no modifiers and no arguments, and takes the whole register q as its single
    // operand.
    const auto call = [&](const std::string& name) {
        return std::make_shared<qasm::GateCallStatement>(
            position,
            name,
            std::vector<std::shared_ptr<qasm::GateModifier>>{},
            std::vector<std::shared_ptr<qasm::Expression>>{},
            std::vector<std::shared_ptr<qasm::GateOperand>>{
                std::make_shared<qasm::GateOperand>("q", nullptr)});
    };
    // Each failing call is reported at the statement's own position, 7:3.
    EXPECT_EQ(error_of([&] { importer.visitGateCallStatement(call("odd")); }),
              "<input>:7:3:\nUnknown gate type.");
    EXPECT_EQ(error_of([&] { importer.visitGateCallStatement(call("hollow")); }),
              "<input>:7:3:\nUnhandled quantum statement.");
    // Neither failed call may leave an operation in the computation.
    EXPECT_EQ(computation.getNops(), 0U);
}

}  // namespace

namespace {

// Gates g1 .. gN, each calling the one before on its qubit; g0 is x.
std::string nested_gates(int depth) {
    std::string text = "OPENQASM 3.0;\ngate g0 a { x a; }\n";
    for (int i = 1; i <= depth; ++i) {
        text += "gate g" + std::to_string(i) + " a { g" + std::to_string(i - 1) + " a; }\n";
    }
    return text + "qubit q;\ng" + std::to_string(depth) + " q;\n";
}

// A chain of 255 gate definitions still flattens to the single x. One more level is rejected, and
// the error points at g0's call inside g1's body. "gate g1 a { " is 12 characters, so the call is
// at 3:13. Standard error is captured because the error is also printed.
TEST(ImportErrors, GateNestingIsBounded) {
    EXPECT_EQ(vexa::qasm_to_ir(nested_gates(255)).first.size(), 1U);
    ::testing::internal::CaptureStderr();
    try {
        vexa::qasm_to_ir(nested_gates(256));
        FAIL() << "no exception";
    } catch (const qasm::CompilerError& e) {
        EXPECT_EQ(std::string(e.what()), "<input>:3:13:\nGate 'g0' nests gate calls too deeply.");
    }
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
