/*
 * Tests the checks that QPUVerifier shares across devices, through a subclass that runs only those
 * checks and lets every circuit pass topology. Parameterized cases feed whole QASM programs to
 * verify and expect the first failure's message, or an empty one when the circuit passes. Direct
 * tests call single checks on a VerifyState that the syntax check fills: depth and gate counts,
 * target-bit range and count, and the largest connected component. Printed output is checked by
 * capturing stdout and stderr around verify.
 */
#include "transpile/qpu_verifier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.hpp"

namespace vexa {
namespace {

// The shared checks alone: every circuit passes the topology rule.
class SharedChecksVerifier : public QPUVerifier {
  public:
    using QPUVerifier::QPUVerifier;
    // Forwarding straight to run_checks means these tests see the shared check sequence with
    // nothing a device subclass would add.
    VerifyResult verify(const std::string& qasm, bool verbose) const override {
        return run_checks(qasm, verbose);
    }
    // Returning true for every state means any failure in these tests comes from a shared check,
    // never from the device's coupling rules.
    bool check_topology(VerifyState& /*state*/) const override { return true; }
};

// Declares a q and a c register of the same size ahead of the body; for example program(2, "h
// q[0];\n") declares q[2] and c[2] and then the single h.
std::string program(int qubits, const std::string& body) {
    return "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[" + std::to_string(qubits) +
           "];\ncreg c[" + std::to_string(qubits) + "];\n" + body;
}

// Plain concatenation; a times of zero or less gives empty text.
std::string repeat(const std::string& statement, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += statement;
    return text;
}

// Stderr is captured and dropped so that parse diagnostics do not fill the test log; verbose is
// false, so nothing is expected on stdout.
VerifyResult verify_quietly(const QPUVerifier& verifier, const std::string& qasm) {
    ::testing::internal::CaptureStderr();
    auto result = verifier.verify(qasm, false);
    ::testing::internal::GetCapturedStderr();
    return result;
}

struct VerifyCase {
    const char* label;
    std::string qasm;
    std::string message;  // empty: the circuit passes
};

class SharedChecksTest : public ::testing::TestWithParam<VerifyCase> {};

// The passed flag must agree with the message: a pass is exactly the case of an empty message.
TEST_P(SharedChecksTest, FirstFailedCheckNamesTheReason) {
    const SharedChecksVerifier verifier(VerifyParams{});
    const auto result = verify_quietly(verifier, GetParam().qasm);
    EXPECT_EQ(result.message, GetParam().message);
    EXPECT_EQ(result.passed, GetParam().message.empty());
}

// The keyword must be upper case and only version 2.0 is accepted; a tab may separate keyword and
// version but a line break may not, and the first OPENQASM in the text is the one examined, even
// inside a // comment.
INSTANTIATE_TEST_SUITE_P(
    Declaration,
    SharedChecksTest,
    ::testing::Values(
        VerifyCase{"empty_text", "", "QASM syntax error: OPENQASM declaration not found"},
        VerifyCase{"lower_case_declaration",
                   "openqasm 2.0;",
                   "QASM syntax error: OPENQASM declaration not found"},
        VerifyCase{
            "no_semicolon", "OPENQASM 2.0", "QASM syntax error: incomplete OPENQASM declaration"},
        VerifyCase{"no_version", "OPENQASM ;", "QASM syntax error: missing version number"},
        VerifyCase{
            "blanks_and_tabs_only", "OPENQASM \t \t;", "QASM syntax error: missing version number"},
        VerifyCase{
            "version_3", "OPENQASM 3.0;", "QASM syntax error: only OPENQASM 2.0 is supported"},
        VerifyCase{"version_too_short",
                   "OPENQASM 2.;",
                   "QASM syntax error: only OPENQASM 2.0 is supported"},
        VerifyCase{"line_break_before_version",
                   "OPENQASM\n2.0;\nqreg q[1];\n",
                   "QASM syntax error: only OPENQASM 2.0 is supported"},
        VerifyCase{"tab_before_version", "OPENQASM\t2.0;\nqreg q[1];\nreset q[0];\n", ""},
        VerifyCase{"first_declaration_is_examined",
                   "// OPENQASM 3.0;\nOPENQASM 2.0;\nqreg q[1];\n",
                   "QASM syntax error: only OPENQASM 2.0 is supported"},
        // The ';' of a later statement closes the version text; the parser then rejects it.
        VerifyCase{"later_semicolon_closes_version",
                   "OPENQASM 2.0 qreg q[1];",
                   "QASM syntax error: failed to parse circuit"},
        VerifyCase{"unknown_gate",
                   program(1, "foo q[0];\n"),
                   "QASM syntax error: failed to parse circuit"},
        VerifyCase{"only_declarations", program(2, ""), ""}),
    test_support::CaseName{});

// Once a measurement appears, any later gate, barrier or reset fails the circuit; a qubit measured
// twice fails even when one measurement covers the whole register, and the message names that
// qubit's index.
INSTANTIATE_TEST_SUITE_P(
    Measurements,
    SharedChecksTest,
    ::testing::Values(
        VerifyCase{"gate_after_measure",
                   program(2, "measure q[0] -> c[0];\nh q[1];\n"),
                   "QASM syntax error: Measure gates must be at the end of the circuit"},
        VerifyCase{"barrier_after_measure",
                   program(2, "h q[0];\nmeasure q[0] -> c[0];\nbarrier q[0],q[1];\n"),
                   "QASM syntax error: Measure gates must be at the end of the circuit"},
        VerifyCase{"reset_after_measure",
                   program(2, "measure q[0] -> c[0];\nreset q[1];\n"),
                   "QASM syntax error: Measure gates must be at the end of the circuit"},
        VerifyCase{"measured_twice",
                   program(3, "measure q[2] -> c[0];\nmeasure q[2] -> c[1];\n"),
                   "QASM syntax error: qubit 2 is measured more than once"},
        VerifyCase{"register_measured_twice",
                   program(2, "measure q -> c;\nmeasure q[1] -> c[0];\n"),
                   "QASM syntax error: qubit 1 is measured more than once"},
        VerifyCase{"only_measurements", program(3, "measure q -> c;\n"), ""},
        VerifyCase{"measurements_at_the_end",
                   program(2, "h q[0];\ncx q[0],q[1];\nmeasure q -> c;\n"),
                   ""}),
    test_support::CaseName{});

// With default VerifyParams each limit seen here is 200 and one at the limit passes; the CCX case
// counts after decomposition, 150 gates times six CX giving 900, and the measurement in the depth
// case adds no layer.
INSTANTIATE_TEST_SUITE_P(
    CountsAndDepth,
    SharedChecksTest,
    ::testing::Values(
        VerifyCase{"multi_qubit_limit",
                   program(2, repeat("cx q[0],q[1];\n", 201)),
                   "Gate count error: 201 multi-qubit gates exceed limit 200"},
        VerifyCase{"multi_qubit_at_limit", program(2, repeat("cx q[0],q[1];\n", 200)), ""},
        // 150 gates pass the count before expansion; their six CX each do not.
        VerifyCase{"two_qubit_after_expansion",
                   program(3, repeat("ccx q[0],q[1],q[2];\n", 150)),
                   "Gate count error: 900 two-qubit gates after decomposition exceed limit 200"},
        VerifyCase{"depth_limit",
                   program(1, repeat("h q[0];\n", 201)),
                   "Depth error: circuit depth 201 exceeds limit 200"},
        VerifyCase{"depth_at_limit_with_measurement",
                   program(1, repeat("h q[0];\n", 200) + "measure q[0] -> c[0];\n"),
                   ""},
        // Expanded three-qubit gates count toward the depth.
        VerifyCase{"depth_after_expansion",
                   program(3, repeat("ccx q[0],q[1],q[2];\n", 20)),
                   "Depth error: circuit depth 201 exceeds limit 200"}),
    test_support::CaseName{});

// Runs only the syntax check; a failure is reported with the state's message, yet the state is
// still returned so the caller's checks run on it.
VerifyState parsed(const QPUVerifier& verifier, const std::string& qasm) {
    VerifyState state;
    EXPECT_TRUE(verifier.check_qasm_syntax2(qasm, state)) << state.message;
    return state;
}

// Qubits 3 and 4 appear only in the barrier, so the used count is 3 (q0, q1, q2) while the barrier
// still counts among the four parsed operations; a program with no statements uses 0.
TEST(SharedChecksDirectTest, BarrierOnlyQubitsAreNotUsed) {
    const SharedChecksVerifier verifier(VerifyParams{});
    const auto state = parsed(
        verifier,
        program(5, "h q[0];\nbarrier q[0],q[3],q[4];\nreset q[1];\nmeasure q[2] -> c[0];\n"));
    EXPECT_EQ(state.num_used_qubits, 3);
    EXPECT_EQ(state.operations.size(), 4u);
    EXPECT_TRUE(state.passed);
    EXPECT_EQ(parsed(verifier, program(3, "")).num_used_qubits, 0);
}

// Each row's depth is proved exact: the check passes at that limit and fails one below it. For
// two_qubit_gate_ties, h q[0] takes layer 1, cx the next, and h q[1] must wait for the cx, giving
// 3.
TEST(SharedChecksDirectTest, DepthLayersGatesAsSoonAsPossible) {
    const SharedChecksVerifier verifier(VerifyParams{});
    struct Row {
        const char* label;
        std::string body;
        int depth;
    };
    const std::vector<Row> rows{
        {"disjoint_gates", "h q[0];\nh q[1];\n", 1},
        {"barrier_does_not_tie", "h q[0];\nbarrier q[0],q[1];\nh q[1];\n", 1},
        {"measure_adds_nothing", "h q[0];\nh q[1];\nmeasure q -> c;\n", 1},
        {"two_qubit_gate_ties", "h q[0];\ncx q[0],q[1];\nh q[1];\n", 3},
        {"reset_takes_no_layer", "h q[0];\nreset q[0];\nh q[1];\n", 1},
        {"no_gates", "barrier q[0],q[1];\n", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto state = parsed(verifier, program(2, row.body));
        // A limit of -1 switches off the two gate-count checks, so only depth is judged.
        EXPECT_TRUE(verifier.check_depth_and_gate_count(row.depth, -1, -1, state));
        EXPECT_EQ(state.message, "");
        // Depth 0 is skipped because a limit of -1 would switch the depth check off rather than
        // fail it.
        if (row.depth > 0) {
            EXPECT_FALSE(verifier.check_depth_and_gate_count(row.depth - 1, -1, -1, state));
            EXPECT_EQ(state.message,
                      "Depth error: circuit depth " + std::to_string(row.depth) +
                          " exceeds limit " + std::to_string(row.depth - 1));
        }
    }
}

TEST(SharedChecksDirectTest, TotalCountAndSwitchedOffLimits) {
    const SharedChecksVerifier verifier(VerifyParams{});
    // Two gates plus an expanded CCX of fifteen; barriers, resets and measurements do not count.
    auto state = parsed(verifier,
                        program(3,
                                "h q[0];\nbarrier q;\ncx q[0],q[1];\nreset q[2];\nccx "
                                "q[0],q[1],q[2];\nmeasure q -> c;\n"));
    // Total here is h 1 plus cx 1 plus the fifteen-gate CCX expansion, 17, so 17 passes and 16
    // fails.
    EXPECT_TRUE(verifier.check_depth_and_gate_count(-1, -1, 17, state));
    EXPECT_FALSE(verifier.check_depth_and_gate_count(-1, -1, 16, state));
    EXPECT_EQ(state.message, "Gate count error: total gate count exceeds limit 16");

    // Any other negative limit fails every circuit, even an empty one.
    auto empty = parsed(verifier, program(1, ""));
    // Only -1 means switched off; -2 is a real limit that even zero gates exceed.
    EXPECT_FALSE(verifier.check_depth_and_gate_count(-1, -1, -2, empty));
    EXPECT_EQ(empty.message, "Gate count error: total gate count exceeds limit -2");
    auto two_qubit = parsed(verifier, program(1, ""));
    // The message reports the circuit's count, 0, against the negative limit.
    EXPECT_FALSE(verifier.check_depth_and_gate_count(-1, -5, -1, two_qubit));
    EXPECT_EQ(two_qubit.message, "Gate count error: 0 multi-qubit gates exceed limit -5");
}

// With five bits, each target must lie in [0, 5); the range is checked before duplicates, as {1,
// 1, 7} reports 7. The list length must equal the used-qubit count, but an empty list passes for
// any count.
TEST(SharedChecksDirectTest, TargetBitsRangeDuplicatesAndCount) {
    struct Row {
        const char* label;
        std::vector<int> target_bits;
        int used;
        std::string message;
    };
    const std::vector<Row> rows{
        {"duplicate", {0, 0}, 2, "Topology error: duplicate target_bits"},
        {"at_bits", {5}, 1, "Topology error: target_bit 5 out of range [0, 5)"},
        {"negative", {-1}, 1, "Topology error: target_bit -1 out of range [0, 5)"},
        {"range_before_duplicates",
         {1, 1, 7},
         3,
         "Topology error: target_bit 7 out of range [0, 5)"},
        {"more_bits_than_qubits",
         {0, 1, 2},
         2,
         "Topology error: target qubits number mismatch with circuit"},
        {"fewer_bits_than_qubits",
         {4},
         2,
         "Topology error: target qubits number mismatch with circuit"},
        {"empty", {}, 4, ""},
        {"one_per_qubit", {4, 0}, 2, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        VerifyParams params;
        params.bits = 5;
        params.target_bits = row.target_bits;
        // A new verifier per row because the target bits are fixed when the verifier is
        // constructed.
        const SharedChecksVerifier verifier(params);
        VerifyState state;
        state.num_used_qubits = row.used;
        EXPECT_EQ(verifier.check_target_bits_range_and_count(state), row.message.empty());
        EXPECT_EQ(state.message, row.message);
        EXPECT_EQ(state.passed, row.message.empty());
    }
}

TEST(SharedChecksDirectTest, LargestComponentSufficient) {
    VerifyParams params;
    const SharedChecksVerifier empty_chip(params);
    VerifyState state;
    // With no coupling list the largest component has 0 qubits, so only a circuit needing 0 fits.
    EXPECT_TRUE(empty_chip.check_largest_component_sufficient(0, state));
    EXPECT_FALSE(empty_chip.check_largest_component_sufficient(2, state));
    EXPECT_EQ(state.message,
              "Topology error: circuit requires 2 qubits, but largest connected component only "
              "has 0");

    params.bits = 8;
    // Components are {0,1}, {5,6,7} (a triangle) and {2,3}, with qubit 4 alone, so the largest
    // holds 3 qubits.
    params.coupling_list = {{0, 1}, {5, 6}, {6, 7}, {7, 5}, {2, 3}};
    const SharedChecksVerifier chip(params);
    VerifyState fits;
    EXPECT_TRUE(chip.check_largest_component_sufficient(3, fits));
    VerifyState too_many;
    EXPECT_FALSE(chip.check_largest_component_sufficient(4, too_many));
    EXPECT_EQ(too_many.message,
              "Topology error: circuit requires 4 qubits, but largest connected component only "
              "has 3");
}

// In verbose mode a parse failure writes one "QASM parse error: " line to stderr and the summary
// message to stdout.
TEST(SharedChecksDirectTest, ParseFailureIsPrintedToStandardError) {
    const SharedChecksVerifier verifier(VerifyParams{});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto result = verifier.verify(program(1, "foo q[0];\n"), true);
    const auto err = ::testing::internal::GetCapturedStderr();
    const auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.message, "QASM syntax error: failed to parse circuit");
    const auto line = err.find("QASM parse error: ");
    ASSERT_NE(line, std::string::npos) << err;
    EXPECT_EQ(err.find("QASM parse error: ", line + 1), std::string::npos) << err;
    // The prefix is 18 characters long, so the line's newline must come after it for a reason to
    // have been printed.
    EXPECT_GT(err.find('\n', line), line + 18) << "the reason is printed: " << err;
    EXPECT_EQ(out, "QASM syntax error: failed to parse circuit\n");
}

// Only a failure in verbose mode prints, its message plus a newline; a pass prints nothing even
// when verbose.
TEST(SharedChecksDirectTest, VerbosePrintsOnlyAFailure) {
    const SharedChecksVerifier verifier(VerifyParams{});
    struct Row {
        std::string qasm;
        bool verbose;
        bool passed;
        std::string printed;
    };
    const std::vector<Row> rows{
        {"", true, false, "QASM syntax error: OPENQASM declaration not found\n"},
        {"", false, false, ""},
        {program(1, "h q[0];\n"), true, true, ""},
        {program(1, "h q[0];\n"), false, true, ""},
    };
    for (const auto& row : rows) {
        ::testing::internal::CaptureStdout();
        const auto result = verifier.verify(row.qasm, row.verbose);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.printed);
        EXPECT_EQ(result.passed, row.passed) << result.message;
    }
}

// Bits 1 with target 7 would fail, so the passes show the verifier kept the values it was built
// with, and its copy keeps them too.
TEST(SharedChecksDirectTest, ConfigurationIsCopied) {
    VerifyParams params;
    params.bits = 2;
    params.target_bits = {0};
    const SharedChecksVerifier verifier(params);
    params.target_bits = {7};
    params.bits = 1;
    VerifyState state;
    state.num_used_qubits = 1;
    EXPECT_TRUE(verifier.check_target_bits_range_and_count(state));
    const SharedChecksVerifier copy(verifier);
    EXPECT_TRUE(copy.check_target_bits_range_and_count(state));
}

}  // namespace
}  // namespace vexa
