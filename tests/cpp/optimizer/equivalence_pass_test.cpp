#include "optimizer/equivalence_pass.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/gate_factory.hpp"
#include "optimizer/pass_cases.hpp"
#include "support/case_name.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

struct EquivalenceCase {
    const char* label;
    const char* input;
    const char* basis;     // space separated, nullptr: none
    const char* expected;  // nullptr: unchanged
    int removed;
};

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

TEST_P(EquivalenceCases, TextInTextOut) {
    EquivalencePass pass(false);
    testing_passes::expect_text_case(pass,
                                     GetParam().input,
                                     GetParam().expected,
                                     GetParam().removed,
                                     parse_basis(GetParam().basis));
}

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
    EXPECT_EQ(pass.get_equivalence_circuits(dag, std::set<std::string>{"h", "x", "z", "ry"}),
              (std::set<std::string>{"h-z-h", "h-x-h", "x-ry-x"}));
    // An ry without a parameter is no match.
    auto bare_ry = std::make_shared<BaseOperation>(
        "ry", std::vector<int>{0}, std::vector<double>{}, SINGLE_QUBIT_OPERATION);
    OperationList with_bare = test_support::qasm_ops("x q[0];");
    with_bare.push_back(bare_ry);
    with_bare.push_back(with_bare[0]);
    DAGCircuit bare = DAGCircuit::ir_to_dag(with_bare);
    EXPECT_EQ(pass.replace_equivalence_circuits(bare, {"x-ry-x"}), 0);
}

/// Every slot of the DAG as text: its node's gate, qubits, name kind and operation's targets,
/// its edges in list order; then the default order.
std::string slots_text(DAGCircuit& dag) {
    std::string text;
    for (std::size_t id = 0; id < dag.graph.slots.size(); ++id) {
        const MultiGraph::NodeSlot& slot = dag.graph.slots[id];
        text += "\n" + std::to_string(id) + (slot.alive ? " " : " dead ");
        if (slot.node->is_op()) {
            const auto* n = static_cast<const DAGOpNode*>(slot.node.get());
            text += n->repr() + " kind " + std::to_string(n->name_kind) + " targets " +
                    vector_to_string(n->op->targets);
        }
        for (const Edge& e : slot.out) {
            text += " >" + std::to_string(e.node) + "@" + std::to_string(e.wire);
        }
        for (const Edge& e : slot.in) {
            text += " <" + std::to_string(e.node) + "@" + std::to_string(e.wire);
        }
    }
    text += "\norder";
    for (const DAGNode* n : dag.topological_nodes()) {
        text += " " + std::to_string(n->id);
    }
    return text;
}

// Over random circuits of every gate with windows of all three kinds strewn in, the pass keeps
// the unitary, and leaves the DAG a fresh build of its own output gives: every node on its
// operation's targets with its name's kind, the edges in the same order, the same order.
TEST(EquivalencePass, RewrittenDagIsAFreshBuildOfItsGates) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 4);
        const bool small = seed % 3 != 0;
        options.num_ops = small ? 24 : 900;
        OperationList ops;
        for (const auto& op : test_support::random_circuit(seed, options)) {
            ops.push_back(op);
            if (rng() % 4 != 0) continue;
            const int q = static_cast<int>(rng() % static_cast<unsigned>(options.num_qubits));
            const bool x_ry_x = rng() % 3 == 0;
            const char* outer = x_ry_x ? "x" : "h";
            ops.push_back(create_gate(outer, {q}, {}, false));
            if (x_ry_x) {
                ops.push_back(
                    create_gate("ry", {q}, {0.125 * static_cast<double>(rng() % 50)}, false));
            } else {
                ops.push_back(create_gate(rng() % 2 == 0 ? "z" : "x", {q}, {}, false));
            }
            ops.push_back(create_gate(outer, {q}, {}, false));
        }
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        (void)dag.default_op_order();
        EquivalencePass pass(false);
        EXPECT_GT(pass.run(dag, std::nullopt), 0) << "seed " << seed;
        OperationList out;
        for (const DAGOpNode* n : dag.topological_op_nodes()) {
            out.push_back(n->op);
        }
        DAGCircuit fresh = DAGCircuit::ir_to_dag(out);
        EXPECT_EQ(slots_text(dag), slots_text(fresh)) << "seed " << seed;
        if (small) {
            EXPECT_TRUE(
                test_support::same_unitary(test_support::circuit_unitary(out, options.num_qubits),
                                           test_support::circuit_unitary(ops, options.num_qubits),
                                           1e-9))
                << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace vexa
