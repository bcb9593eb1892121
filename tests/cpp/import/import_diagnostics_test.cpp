// What the import keeps and what it tells: a measurement's destination bit, lexical faults and
// type-check reasons raised as positioned errors with their message, literals beyond the range
// of their type, an empty file included last, and a long flat chain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/non_gate_operations.hpp"
#include "import/qasm_to_ir.hpp"
#include "qasm/compiler_error.hpp"
#include "support/case_name.hpp"

namespace {

// The classical bits of every measurement of `program`, in order.
std::vector<std::vector<int>> measured_bits(const std::string& program) {
    // Non-measurement operations fail the cast and are skipped; each measurement contributes its
    // own list of bits.
    std::vector<std::vector<int>> bits;
    for (const auto& op : vexa::qasm_to_ir(program).first) {
        const auto* measure = dynamic_cast<const vexa::Measure*>(op.get());
        if (measure != nullptr) bits.push_back(measure->cbits);
    }
    return bits;
}

// Bit indices run across registers in declaration order: c holds 0..2 and d holds 3..4. So d[1] is
// 4, `measure q -> d` gives 3 and 4, and c[2] is 2. In the second program b, i and e hold 0..1,
// 2..5 and 6..8, so e[2] is 8 and f takes 9 and 10.
TEST(MeasureDestination, BitCountsOverAllClassicalRegistersInDeclarationOrder) {
    EXPECT_EQ(measured_bits("OPENQASM 2.0; qreg q[2]; creg c[3]; creg d[2];\n"
                            "measure q[0] -> d[1]; measure q -> d; measure q[1] -> c[2];"),
              (std::vector<std::vector<int>>{{4}, {3}, {4}, {2}}));
    // Integer registers take classical bits as well.
    EXPECT_EQ(measured_bits("OPENQASM 3.0; qubit[2] q; bit[2] b; int[4] i; bit[3] e;\n"
                            "e[2] = measure q[0]; bit[2] f = measure q;"),
              (std::vector<std::vector<int>>{{8}, {9}, {10}}));
    // The common form keeps the bits it always had.
    EXPECT_EQ(measured_bits("OPENQASM 2.0; qreg q[3]; creg c[3]; measure q -> c;"),
              (std::vector<std::vector<int>>{{0}, {1}, {2}}));
}

TEST(MeasureDestination, WrittenTextNamesTheBit) {
    const auto ops =
        vexa::qasm_to_ir("OPENQASM 2.0; qreg q[4]; creg c[2]; measure q[3] -> c[1];").first;
    ASSERT_EQ(ops.size(), 1u);
    // The written text names the register and the bit's index within it.
    EXPECT_EQ(ops[0]->to_openqasm("q"), "measure q[3] -> c[1];");
}

struct DiagnosticCase {
    const char* label;
    std::string program;
    std::string error;  // the exception's whole text
};

class Diagnostic : public ::testing::TestWithParam<DiagnosticCase> {};

// Every fault fails the import with its reason in the exception, also when the fault sits after
// statements that import fine.
TEST_P(Diagnostic, RaisesWithItsReason) {
    // Stderr is captured around the import so the parser's output stays out of the log. Each path
    // ends the capture before reporting, because FAIL returns from the test.
    const DiagnosticCase& c = GetParam();
    ::testing::internal::CaptureStderr();
    try {
        vexa::qasm_to_ir(c.program);
        ::testing::internal::GetCapturedStderr();
        FAIL() << "no exception";
    } catch (const qasm::CompilerError& e) {
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(e.what()), c.error);
    }
}

const std::string kHeader = "OPENQASM 3.0;\nqubit[2] q;\n";

// Columns point at the offending text: in "x q[0] #;" the '#' is column 8, and the NUL after "x
// q[0];" is also column 8. 18446744073709551617 is 2^64 + 1, which would wrap to the valid index 1
// but is rejected. In the bit case c takes bits 0..1, so d[2147483646] is bit 2147483648, one past
// the int maximum.
INSTANTIATE_TEST_SUITE_P(
    Faults,
    Diagnostic,
    ::testing::Values(
        DiagnosticCase{"UnterminatedBlockComment",
                       kHeader + "x q[0]; /* oops\nx q[1];\nx q[0];",
                       "<input>:3:9:\nUnterminated block comment"},
        DiagnosticCase{"NulInsideTheText",
                       kHeader + "x q[0];" + std::string(1, '\0') + "x q[1];",
                       "<input>:3:8:\nUnexpected NUL character"},
        DiagnosticCase{
            "UnknownCharacter", kHeader + "x q[0] #;", "<input>:3:8:\nUnknown character '35'"},
        DiagnosticCase{"UnterminatedString",
                       kHeader + "include \"stdgates.inc;",
                       "<input>:3:9:\nUnterminated string literal"},
        DiagnosticCase{"HexFloat",
                       kHeader + "rz(0x1.8) q[0];",
                       "<input>:3:7:\nFloat literals are only allowed in base 10"},
        DiagnosticCase{"SignedHex",
                       kHeader + "rz(0x-1) q[0];",
                       "<input>:3:6:\nNegative numbers are only allowed in base 10"},
        DiagnosticCase{"OctalFloat",
                       kHeader + "rz(0o7.5e1) q[0];",
                       "<input>:3:7:\nFloat literals are only allowed in base 10"},
        DiagnosticCase{"FloatOverflow",
                       kHeader + "rx(1e999) q[0];",
                       "<input>:3:4:\nFloat literal '1e999' is out of range"},
        DiagnosticCase{"IndexOverflow",
                       kHeader + "x q[123456789012345678901234567890];",
                       "<input>:3:5:\nInteger literal '123456789012345678901234567890' is out of "
                       "range"},
        DiagnosticCase{"IndexWrappingToAValidQubit",
                       kHeader + "x q[18446744073709551617];",
                       "<input>:3:5:\nInteger literal '18446744073709551617' is out of range"},
        DiagnosticCase{"BitIndexBeyondIntRange",
                       kHeader + "bit[2] c;\nbit[2147483647] d;\nd[2147483646] = measure q[0];",
                       "<input>:5:1:\nClassical bit index of register 'd' exceeds the supported "
                       "range."},
        DiagnosticCase{"UndeclaredParameter",
                       kHeader + "rx(theta) q[0];",
                       "<input>:3:1:\nType check failed.\nUnknown identifier 'theta'."},
        DiagnosticCase{"MeasureIntoUndeclaredRegister",
                       kHeader + "c[0] = measure q[0];",
                       "<input>:3:1:\nType check failed.\nUnknown identifier 'c'."},
        DiagnosticCase{"ArrowMeasureIntoUndeclaredRegister",
                       "OPENQASM 2.0;\nqreg q[2];\nmeasure q[0] -> c[0];",
                       "<input>:3:1:\nType check failed.\nUnknown identifier 'c'."},
        DiagnosticCase{"NonConstantDesignator",
                       kHeader + "uint[32] n;\nqubit[n] r;",
                       "<input>:4:1:\nConstant Evaluation: Designator must be a constant "
                       "expression."}),
    test_support::CaseName());

// Values below the normal range are read as the nearest double rather than rejected. 1e-310 and
// -2.5e-320 survive as subnormals, while 1e-400 rounds to 0. Overflow, by contrast, is an error.
TEST(Literals, UnderflowReadsAsTheNearestDouble) {
    const auto ops =
        vexa::qasm_to_ir(kHeader + "rx(1e-310) q[0]; rx(1e-400) q[0]; rx(-2.5e-320) q[0];").first;
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0]->arg_value[0], 1e-310);
    EXPECT_EQ(ops[1]->arg_value[0], 0.0);
    EXPECT_EQ(ops[2]->arg_value[0], -2.5e-320);
}

TEST(Includes, EmptyFileIncludedLastEndsTheProgram) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // The include names a relative file, so the test works inside a fresh directory from mkdtemp.
    std::string directory = (std::filesystem::temp_directory_path() / "qasm_diag_XXXXXX").string();
    ASSERT_NE(::mkdtemp(directory.data()), nullptr);
    std::filesystem::current_path(directory);
    // A file holding only a comment adds no statements; being last, it is followed directly by the
    // end of input.
    std::ofstream("empty.inc") << "// nothing here\n";
    const auto [ops, qubits] =
        vexa::qasm_to_ir("OPENQASM 2.0;\nqreg q[1];\nx q[0];\ninclude \"empty.inc\";");
    // The previous directory is restored before any expectation, so a failure cannot leave the
    // process elsewhere.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
    EXPECT_EQ(ops.size(), 1u);
    EXPECT_EQ(qubits, 1);
}

// The sums alternate +0.001 and -0.0005 after a leading 0, built the same way in `expected`. For
// 1001 terms that is 500 of each, 0.5 - 0.25 = 0.25. Up to 100000 terms must import as one flat
// chain.
TEST(Expressions, FlatChainOfManyTermsIsNoNesting) {
    for (const int terms : {1001, 100000}) {
        std::string sum = "0";
        double expected = 0.0;
        for (int i = 1; i < terms; ++i) {
            sum += i % 2 ? "+0.001" : "-0.0005";
            expected += i % 2 ? 0.001 : -0.0005;
        }
        const auto ops = vexa::qasm_to_ir(kHeader + "rz(" + sum + ") q[0];").first;
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_NEAR(ops[0]->arg_value[0], expected, 1e-9) << terms;
    }
}

}  // namespace
