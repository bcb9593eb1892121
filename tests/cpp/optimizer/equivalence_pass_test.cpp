/*
 * Checks the pass that rewrites a one-qubit window h z h to x, h x h to z and x ry(a) x to ry(-a),
 * each rewrite removing two gates. Table rows give input text, an optional basis, the expected
 * text and the count to a shared checker. Other tests check that gates outside a window keep their
 * operation objects, that in-place merging on small DAGs matches a rebuild over seeded random
 * circuits, and that the pass table sets the in-place flags for each optimization level.
 */
#include "optimizer/equivalence_pass.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "optimizer/pass_cases.hpp"
#include "optimizer/pass_table.hpp"
#include "support/block_circuits.hpp"
#include "support/case_name.hpp"
#include "support/optimizer_circuits.hpp"

namespace vexa {
namespace {

// One table row; removed is the count the run must return, two for each rewritten window in these
// rows.
struct EquivalenceCase {
    const char* label;
    const char* input;
    const char* basis;     // space separated, nullptr: none
    const char* expected;  // nullptr: unchanged
    int removed;
};

// Turns the basis column into the pass's basis argument: null gives no basis, under which the rows
// show the rewrites going ahead. Otherwise the words are split on whitespace into a set, and a
// repeated name counts once, so h z rz cx gives four names.
BasisGates parse_basis(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    std::set<std::string> names;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        names.insert(w);
    }
    return names;
}

class EquivalenceCases : public ::testing::TestWithParam<EquivalenceCase> {};

// The false argument keeps the run quiet; with true, as below, the pass writes a count line that
// ClogCapture collects.
TEST_P(EquivalenceCases, TextInTextOut) {
    EquivalencePass pass(false);
    testing_passes::expect_text_case(pass,
                                     GetParam().input,
                                     GetParam().expected,
                                     GetParam().removed,
                                     parse_basis(GetParam().basis));
}

// Example: h z h leaves x, three gates becoming one, so removed is 2. In NoRescan only the middle
// h z h matches, and the h x h it forms with the outer h gates is not looked at again in the same
// run. A basis without x forbids the replacement, and a measure or a gate on another qubit breaks
// the window.
INSTANTIATE_TEST_SUITE_P(
    EquivalencePass,
    EquivalenceCases,
    ::testing::Values(
        EquivalenceCase{"HZH", "h q[0]; z q[0]; h q[0];", nullptr, "x q[0];\n", 2},
        EquivalenceCase{"HXH", "h q[3]; x q[3]; h q[3];", nullptr, "z q[3];\n", 2},
        EquivalenceCase{"BasisWithoutX", "h q[0]; z q[0]; h q[0];", "h z rz cx", nullptr, 0},
        EquivalenceCase{
            "XRyXByBasis", "x q[1]; ry(0.3) q[1]; x q[1];", "x ry", "ry(-0.30000000) q[1];\n", 2},
        EquivalenceCase{"XRyXByCircuit",
                        "x q[0]; ry(0.3) q[0]; x q[0];",
                        nullptr,
                        "ry(-0.30000000) q[0];\n",
                        2},
        EquivalenceCase{"NoRescan",
                        "h q[0]; h q[0]; z q[0]; h q[0]; h q[0];",
                        nullptr,
                        "h q[0];\nx q[0];\nh q[0];\n",
                        2},
        EquivalenceCase{"NotOneQubit", "h q[0]; z q[1]; h q[0];", nullptr, nullptr, 0},
        EquivalenceCase{"Empty", "", nullptr, "", 0},
        EquivalenceCase{"MeasureInWindow",
                        "h q[0]; measure q[0] -> c[0]; h q[0]; z q[0];",
                        nullptr,
                        nullptr,
                        0}),
    test_support::CaseName());

TEST(EquivalencePass, OtherOperationsKeepTheirObjects) {
    OperationList ops = test_support::qasm_ops("cx q[0],q[1]; h q[0]; z q[0]; h q[0]; t q[1];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    EquivalencePass pass(true);
    testing_passes::ClogCapture capture;
    EXPECT_EQ(pass.run(dag, std::nullopt), 2);
    EXPECT_EQ(capture.text(), "EquivalencePass: 2 gates reduced\n");
    auto order = dag.topological_op_nodes();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0]->op, ops[0]);
    EXPECT_EQ(order[1]->op->name, "x");
    EXPECT_EQ(order[2]->op, ops[4]);
    // With h, x, z and ry all in the basis, the name of every window comes back, its gates joined
    // by dashes.
    EXPECT_EQ(pass.get_equivalence_circuits(dag, std::set<std::string>{"h", "x", "z", "ry"}),
              (std::set<std::string>{"h-z-h", "h-x-h", "x-ry-x"}));
    // An ry without a parameter is no match.
    auto bare_ry = std::make_shared<BaseOperation>(
        "ry", std::vector<int>{0}, std::vector<double>{}, SINGLE_QUBIT_OPERATION);
    OperationList with_bare = test_support::qasm_ops("x q[0];");
    with_bare.push_back(bare_ry);
    // The last x reuses the first x's object, so the window reads x, a bare ry, x, all on qubit 0.
    with_bare.push_back(with_bare[0]);
    DAGCircuit bare = DAGCircuit::ir_to_dag(with_bare);
    EXPECT_EQ(pass.replace_equivalence_circuits(bare, {"x-ry-x"}), 0);
}

// A DAG small enough for the caches has its windows merged where it stands at level 2: that
// gives, run after run, the DAG a rebuild gives, slot for slot, with the same count and
// replacement ids.
TEST(EquivalencePass, SmallDagsMergedInPlaceMatchTheRebuild) {
    const std::vector<std::string> names = {"h", "z", "x", "ry", "cx", "t"};
    int rewritten = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        const int qubits = 1 + static_cast<int>(seed % 3);
        const OperationList ops =
            test_support::random_named_circuit(seed, names, qubits, 80, seed % 2 == 0);
        DAGCircuit in_place = DAGCircuit::ir_to_dag(ops);
        DAGCircuit rebuilt = DAGCircuit::ir_to_dag(ops);
        EquivalencePass small(false, false, true);
        EquivalencePass whole(false, false, false);
        // The second round runs on the first round's output, so each pass meets a DAG it has
        // already edited.
        for (int round = 0; round < 2; ++round) {
            const int merged = small.run(in_place, std::nullopt);
            EXPECT_EQ(merged, whole.run(rebuilt, std::nullopt)) << "seed " << seed;
            ASSERT_EQ(test_support::slots_text(in_place), test_support::slots_text(rebuilt))
                << "seed " << seed << " round " << round;
            EXPECT_EQ(small.last_replacements(), whole.last_replacements()) << "seed " << seed;
            rewritten += merged > 0 ? 1 : 0;
        }
    }
    // Of the 400 runs, more than 50 must rewrite something, so the agreement above does not rest
    // only on runs that change nothing.
    EXPECT_GT(rewritten, 50);
}

// Level 1 edits in place at every size, level 2 only below kSmallSlots, level 3 never.
TEST(EquivalencePass, EachLevelEditsInPlaceAsItsPassesReadTheDag) {
    const BasisGates basis = std::nullopt;
    for (const PassTableEntry& entry : optimizer_pass_table()) {
        // Only the entry labelled EquivalencePass is tried, and a fresh pass is built through its
        // factory for each level.
        if (std::string_view(entry.label) != "EquivalencePass") {
            continue;
        }
        for (int level = 1; level <= 3; ++level) {
            const std::unique_ptr<OptimizationPass> pass =
                entry.make_pass(PassSetup{false, basis, level});
            const auto* equivalence = dynamic_cast<const EquivalencePass*>(pass.get());
            ASSERT_NE(equivalence, nullptr);
            EXPECT_EQ(equivalence->edit_in_place, level == 1) << "level " << level;
            EXPECT_EQ(equivalence->edit_small_in_place, level == 2) << "level " << level;
        }
    }
}

}  // namespace
}  // namespace vexa
