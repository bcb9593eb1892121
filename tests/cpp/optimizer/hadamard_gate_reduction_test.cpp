#include "optimizer/hadamard_gate_reduction.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "optimizer/pass_cases.hpp"
#include "support/case_name.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

struct HadamardCase {
    const char* label;
    const char* input;
    BasisGates basis;
    const char* expected;  // nullptr: unchanged
    int removed;
};

class HadamardCases : public ::testing::TestWithParam<HadamardCase> {};

TEST_P(HadamardCases, TextInTextOut) {
    HadamardGateReduction pass(false);
    testing_passes::expect_text_case(
        pass, GetParam().input, GetParam().expected, GetParam().removed, GetParam().basis);
}

using Names = std::set<std::string>;

INSTANTIATE_TEST_SUITE_P(
    HadamardGateReduction,
    HadamardCases,
    ::testing::Values(
        HadamardCase{"OneH", "h q[0]; s q[0];", std::nullopt, nullptr, 0},
        HadamardCase{
            "HSH", "h q[0]; s q[0]; h q[0];", std::nullopt, "sdg q[0];\nh q[0];\nsdg q[0];\n", 1},
        HadamardCase{
            "HSdgH", "h q[2]; sdg q[2]; h q[2];", std::nullopt, "s q[2];\nh q[2];\ns q[2];\n", 1},
        HadamardCase{"CxConjugated",
                     "h q[0]; h q[1]; cx q[0],q[1]; h q[0]; h q[1];",
                     std::nullopt,
                     "cx q[1],q[0];\n",
                     4},
        HadamardCase{"CxConjugatedOtherQubits",
                     "h q[3]; h q[6]; cx q[6],q[3]; h q[3]; h q[6];",
                     std::nullopt,
                     "cx q[3],q[6];\n",
                     4},
        HadamardCase{"TargetHS",
                     "h q[1]; s q[1]; cx q[0],q[1]; sdg q[1]; h q[1];",
                     std::nullopt,
                     "sdg q[1];\ncx q[0],q[1];\ns q[1];\n",
                     2},
        HadamardCase{"TargetHSdg",
                     "h q[1]; sdg q[1]; cx q[0],q[1]; s q[1]; h q[1];",
                     std::nullopt,
                     "s q[1];\ncx q[0],q[1];\nsdg q[1];\n",
                     2},
        HadamardCase{"TInTheWay",
                     "h q[0]; h q[1]; t q[0]; cx q[0],q[1]; h q[0]; h q[1];",
                     std::nullopt,
                     nullptr,
                     0},
        // The first rewrite takes h s h; its result and the rest are no match in the same run.
        HadamardCase{"NoRescan",
                     "h q[0]; s q[0]; h q[0]; s q[0]; h q[0];",
                     std::nullopt,
                     "sdg q[0];\nh q[0];\nsdg q[0];\ns q[0];\nh q[0];\n",
                     1},
        // With a basis: the pattern must be in the basis and the circuit, the replacement in
        // the basis. h s h would bring in sdg, which {h, s, cx} lacks.
        HadamardCase{"BasisWithoutSdg",
                     "h q[0]; s q[0]; h q[0]; h q[1]; h q[2]; cx q[1],q[2]; h q[1]; h q[2];",
                     Names{"h", "s", "cx"},
                     "h q[0];\ns q[0];\nh q[0];\ncx q[2],q[1];\n",
                     4},
        HadamardCase{"BasisWithSdg",
                     "h q[0]; s q[0]; h q[0];",
                     Names{"h", "s", "sdg"},
                     "sdg q[0];\nh q[0];\nsdg q[0];\n",
                     1},
        HadamardCase{"BasisWithoutH", "h q[0]; s q[0]; h q[0];", Names{"s", "sdg"}, nullptr, 0},
        HadamardCase{"EmptyBasis", "h q[0]; s q[0]; h q[0];", Names{}, nullptr, 0}),
    test_support::CaseName());

TEST(HadamardGateReduction, ParametersAndVerbose) {
    HadamardGateReduction pass(true);
    EXPECT_EQ(pass.name(), "HadamardGateReduction");
    EXPECT_EQ(pass.templates.size(), 5u);
    // Parameters play no part.
    OperationList ops = {create_gate("h", {0}, {0.5}, false),
                         create_gate("s", {0}, {1.5}, false),
                         create_gate("h", {0}, {}, false)};
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    {
        testing_passes::ClogCapture capture;
        EXPECT_EQ(pass.run(dag, std::nullopt), 1);
        EXPECT_EQ(capture.text(), "HadamardGateReduction: 1 gates reduced\n");
    }
    EXPECT_EQ(test_support::nodes_text(dag.topological_op_nodes()),
              "sdg q[0];\nh q[0];\nsdg q[0];\n");
    // The caller's operations are untouched; the rewrite made new ones.
    EXPECT_EQ(ops[1]->name, "s");
    // No line when the pass returns early.
    testing_passes::ClogCapture capture;
    DAGCircuit lone = DAGCircuit::ir_to_dag(test_support::qasm_ops("h q[0];"));
    EXPECT_EQ(pass.run(lone, std::nullopt), 0);
    DAGCircuit h_pair = DAGCircuit::ir_to_dag(test_support::qasm_ops("h q[0]; h q[0];"));
    EXPECT_EQ(pass.run(h_pair, std::set<std::string>{}), 0);
    EXPECT_EQ(capture.text(), "");
}

// Every pass object reads one set of templates, made once: a run by one object must leave
// them as the next object finds them.
TEST(HadamardGateReduction, PassObjectsShareTemplatesThatRunsLeaveIntact) {
    const char* input =
        "h q[0]; s q[0]; h q[0]; h q[1]; h q[2]; cx q[1],q[2]; h q[1]; h q[2]; "
        "h q[4]; s q[4]; cx q[3],q[4]; sdg q[4]; h q[4]; "
        "h q[6]; sdg q[6]; cx q[5],q[6]; s q[6]; h q[6];";
    const char* expected =
        "sdg q[0];\nh q[0];\nsdg q[0];\ncx q[2],q[1];\nsdg q[4];\ncx q[3],q[4];\ns q[4];\n"
        "s q[6];\ncx q[5],q[6];\nsdg q[6];\n";
    HadamardGateReduction first(false);
    std::vector<std::size_t> sizes;
    for (const OptimizingTemplate& t : first.templates) {
        sizes.push_back(t.pattern.graph.slots.size());
        sizes.push_back(t.replacement ? t.replacement->graph.slots.size() : 0);
    }
    testing_passes::expect_text_case(first, input, expected, 9);
    HadamardGateReduction second(false);
    EXPECT_EQ(&second.templates, &first.templates);
    testing_passes::expect_text_case(second, input, expected, 9);
    std::vector<std::size_t> after;
    for (const OptimizingTemplate& t : second.templates) {
        after.push_back(t.pattern.graph.slots.size());
        after.push_back(t.replacement ? t.replacement->graph.slots.size() : 0);
    }
    EXPECT_EQ(after, sizes);
}

TEST(HadamardGateReduction, NodesWithoutQubitsArePassedOver) {
    OperationList ops = test_support::qasm_ops("h q[0]; s q[0]; h q[0];");
    ops.insert(ops.begin() + 1,
               std::make_shared<BaseOperation>(
                   "h", std::vector<int>{}, std::vector<double>{}, SINGLE_QUBIT_OPERATION));
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    HadamardGateReduction pass(false);
    EXPECT_EQ(pass.run(dag, std::nullopt), 1);
    EXPECT_EQ(dag.size(), 4);
}

// One run where every kind of rewrite happens: h s h first, then a cx conjugated by h, after
// which the order is sorted again for the cx-target template, whose rewrite in turn makes a
// match for its mirror image, sorted for once more. The rewrites keep the circuit's unitary up
// to a global phase.
TEST(HadamardGateReduction, RewritesOfEveryTemplateInOneRun) {
    const char* input =
        "h q[0]; s q[0]; h q[0];"
        "h q[1]; h q[2]; cx q[1],q[2]; h q[1]; h q[2];"
        "h q[3]; h q[3]; s q[3]; cx q[2],q[3]; sdg q[3]; h q[3]; h q[3];"
        "h q[4]; sdg q[4]; h q[4]; h q[5]; sdg q[5]; cx q[4],q[5]; s q[5]; h q[5];";
    const OperationList ops = test_support::qasm_ops(input);
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    HadamardGateReduction pass(false);
    EXPECT_EQ(pass.run(dag, std::nullopt), 1 + 4 + 2 + 2 + 1 + 2);
    const std::vector<DAGOpNode*> order = dag.topological_op_nodes();
    OperationList out;
    for (const DAGOpNode* node : order) {
        out.push_back(node->op);
    }
    EXPECT_EQ(test_support::nodes_text(order),
              "sdg q[0];\nh q[0];\nsdg q[0];\ncx q[2],q[1];\ns q[3];\ncx q[2],q[3];\nsdg q[3];\n"
              "s q[4];\nh q[4];\ns q[4];\ns q[5];\ncx q[4],q[5];\nsdg q[5];\n");
    EXPECT_TRUE(test_support::same_unitary_up_to_phase(
        test_support::circuit_unitary(out, 6), test_support::circuit_unitary(ops, 6), 1e-9));
}

// Many rewrites of the templates that keep the order's shape, and of those that do not, over
// many wires: after each ordering of the run and after the run, the order the DAG holds must be
// a fresh full sort's (the const overload sorts in full), whether the DAG took it over from the
// rewrites or sorted it again.
TEST(HadamardGateReduction, OrderTakenOverFromRewritesIsTheFullSort) {
    const char* snippets[] = {"h q[A]; s q[A]; h q[A];",
                              "h q[A]; sdg q[A]; h q[A];",
                              "h q[B]; s q[B]; cx q[A],q[B]; sdg q[B]; h q[B];",
                              "h q[B]; sdg q[B]; cx q[A],q[B]; s q[B]; h q[B];",
                              "h q[B]; h q[B]; s q[B]; cx q[A],q[B]; sdg q[B]; h q[B]; h q[B];",
                              "h q[A]; h q[B]; cx q[A],q[B]; h q[A]; h q[B];",
                              "cx q[A],q[B]; rz(0.5) q[A]; t q[B];",
                              "s q[A]; h q[B];"};
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        const int wires = 4 + static_cast<int>(seed) * 3;  // at most the helper's 16
        std::string text;
        for (int k = 0; k < 1500; ++k) {
            std::string piece = snippets[rng() % std::size(snippets)];
            const int a = static_cast<int>(rng() % static_cast<unsigned>(wires));
            int b = static_cast<int>(rng() % static_cast<unsigned>(wires - 1));
            b += b >= a ? 1 : 0;
            for (std::size_t at = piece.find('A'); at != std::string::npos; at = piece.find('A')) {
                piece.replace(at, 1, std::to_string(a));
            }
            for (std::size_t at = piece.find('B'); at != std::string::npos; at = piece.find('B')) {
                piece.replace(at, 1, std::to_string(b));
            }
            text += piece;
        }
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::qasm_ops(text));
        HadamardGateReduction pass(false);
        for (int sweep = 0; sweep < 2; ++sweep) {
            pass.run(dag, std::nullopt);
            std::vector<int> kept;
            for (const DAGOpNode* node : dag.default_op_order()) {
                kept.push_back(node->id);
            }
            std::vector<int> sorted;
            for (const DAGOpNode* node : std::as_const(dag).topological_op_nodes()) {
                sorted.push_back(node->id);
            }
            ASSERT_EQ(kept, sorted) << "seed " << seed << " sweep " << sweep;
        }
    }
}

}  // namespace
}  // namespace vexa
