#include "optimizer/dag_circuit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "optimizer/equivalence_pass.hpp"
#include "optimizer/level_one_work.hpp"
#include "optimizer/pass_table.hpp"
#include "support/case_name.hpp"
#include "support/level2_circuits.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/pass_table_steps.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::node_ids;
using test_support::nodes_text;
using test_support::qasm_ops;
using test_support::qasm_text;

std::shared_ptr<BaseOperation> gate(const char* name, std::vector<int> targets) {
    return create_gate(name, std::move(targets), {}, false);
}

template <class Exception, class Call>
void expect_message(Call call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(DAGCircuitStructure, EmptyList) {
    DAGCircuit dag = DAGCircuit::ir_to_dag({});
    EXPECT_EQ(dag.width(), 0);
    EXPECT_EQ(dag.size(), 0);
    EXPECT_EQ(dag.depth(), 0);
    EXPECT_TRUE(dag.topological_nodes().empty());
    EXPECT_TRUE(dag.layers().empty());
    EXPECT_TRUE(dag.op_nodes().empty());
    EXPECT_TRUE(dag.edges(nullptr).empty());
    EXPECT_TRUE(dag.longest_path().empty());
    auto circuit = dag.dag_to_circuit(0);
    EXPECT_EQ(circuit->num_qubits(), 0);
    EXPECT_TRUE(circuit->get_operations().empty());
}

TEST(DAGCircuitStructure, IdsSizesAndCounts) {
    OperationList ops = qasm_ops("h q[0]; cx q[0],q[1];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    EXPECT_EQ(dag.qubits, (std::vector<int>{0, 1}));
    EXPECT_EQ(dag.input_map.at(0)->id, 0);
    EXPECT_EQ(dag.output_map.at(0)->id, 1);
    EXPECT_EQ(dag.input_map.at(1)->id, 2);
    EXPECT_EQ(dag.output_map.at(1)->id, 3);
    EXPECT_EQ(dag.node(4)->sort_key(), "[0]");
    EXPECT_EQ(static_cast<DAGOpNode*>(dag.node(4))->op, ops[0]);  // shared, not copied
    EXPECT_EQ(static_cast<DAGOpNode*>(dag.node(5))->repr(),
              "DAGOpNode(op=cx, qargs=[0, 1], cargs=[])");
    EXPECT_EQ(dag.size(), 2);
    EXPECT_EQ(dag.depth(), 2);
    EXPECT_EQ(dag.width(), 2);
    EXPECT_EQ(dag.count_ops(), (std::unordered_map<std::string, int>{{"h", 1}, {"cx", 1}}));
    EXPECT_EQ(dag.input_map.at(0)->sort_key(), "[]");
    EXPECT_EQ(dag.output_map.at(1)->sort_key(), "[]");
}

TEST(DAGCircuitStructure, UnusedWiresExist) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops("x q[0]; x q[5];"));
    EXPECT_EQ(dag.width(), 6);
    for (int w = 1; w <= 4; ++w) {
        EXPECT_EQ(node_ids(dag.nodes_on_wire(w, false)), (std::vector<int>{2 * w, 2 * w + 1}));
    }
    QuantumCircuit circuit(4, 0, 0.0);
    circuit.append(gate("x", {0}));
    DAGCircuit from_circuit = DAGCircuit::circuit_to_dag(circuit);
    EXPECT_EQ(from_circuit.qubits, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(from_circuit.width(), 4);
}

TEST(DAGCircuitStructure, WireErrors) {
    DAGCircuit dag;
    dag.add_qubits(0);
    dag.add_qubits(-2);
    EXPECT_EQ(dag.width(), 0);
    dag.add_wire(1);
    expect_message<std::invalid_argument>([&] { dag.add_qubits(2); }, "duplicate wire 1");
    expect_message<std::invalid_argument>([&] { dag.add_wire(1); }, "duplicate wire 1");
    EXPECT_EQ(dag.wires, (std::set<int>{1}));
    EXPECT_EQ(dag.graph.slots.size(), 2u);
    EXPECT_TRUE(dag.qubits.empty());
}

// The name kind is what the passes compare instead of the name: it must follow every
// replacement of a node's operation, and names outside the gate set share one kind.
TEST(DAGCircuitStructure, NameKindFollowsTheOperation) {
    const auto kind_of = [](const char* name) {
        const auto it = std::find(AllGateNames.begin(), AllGateNames.end(), name);
        return static_cast<int>(it - AllGateNames.begin());
    };
    EXPECT_EQ(gate_name_kind("cx"), kind_of("cx"));
    EXPECT_EQ(gate_name_kind("CX"), kind_of("CX"));
    EXPECT_EQ(gate_name_kind("measure"), kOtherGateKind);
    EXPECT_EQ(gate_name_kind(""), kOtherGateKind);
    DAGOpNode node(gate("s", {0}), {0}, {});
    EXPECT_EQ(node.name_kind, kind_of("s"));
    node.set_op(create_gate("rz", {0}, {0.5}, false));
    EXPECT_EQ(node.name_kind, kind_of("rz"));
    auto custom = gate("x", {0});
    custom->name = "my_gate";
    node.set_op(custom);
    EXPECT_EQ(node.name_kind, kOtherGateKind);
    DAGCircuit dag;
    dag.add_qubits(2);
    EXPECT_EQ(dag.apply_operation_back(gate("cz", {0, 1}), {1, 0})->name_kind, kind_of("cz"));
}

// Every live slot's kind tag, which the walks test in place of the node, against the node it
// holds; the first slot that differs, or -1.
int first_stale_kind_tag(const DAGCircuit& dag) {
    for (std::size_t i = 0; i < dag.graph.slots.size(); ++i) {
        const MultiGraph::NodeSlot& slot = dag.graph.slots[i];
        if (slot.alive() && slot.kind_tag() != MultiGraph::NodeSlot::tag_of(*slot.node)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The real steps of levels 1 and 2 (builds, rebuilds, removals, replaced runs and blocks,
// merges in place, renames between rz and the phase gates, angles written anew) over seeded
// circuits of every gate class and of the level-2 patterns: after every step each live slot's
// kind tag stands for the node it holds.
TEST(DAGCircuitStructure, SeededPassStepsKeepEverySlotsKindTag) {
    const BasisGates no_basis;
    const std::set<std::string> level2_names = {
        "h", "x", "z", "s", "sdg", "t", "tdg", "rz", "rx", "cx", "cz", "u3"};
    for (int level = 1; level <= 2; ++level) {
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            test_support::RandomCircuitOptions options;
            options.num_qubits = 3 + static_cast<int>(seed % 5);
            options.num_ops = 600 + 300 * static_cast<int>(seed % 3);
            options.quarter_pi_angles = seed % 2 == 0;
            DAGCircuit dag = DAGCircuit::ir_to_dag(
                seed % 2 == 0 ? test_support::random_circuit(seed, options)
                              : test_support::random_level2_circuit(
                                    seed, options.num_qubits, options.num_ops, level2_names));
            ASSERT_EQ(first_stale_kind_tag(dag), -1) << "level " << level << " seed " << seed;
            const PassSetup setup{false, no_basis, level};
            std::vector<std::unique_ptr<OptimizationPass>> passes;
            EquivalencePass in_place(false, true);
            for (int sweep = 0; sweep < 3; ++sweep) {
                ASSERT_TRUE(
                    test_support::run_pass_table_sweep(dag, setup, passes, [&](const char* label) {
                        EXPECT_EQ(first_stale_kind_tag(dag), -1)
                            << "level " << level << " seed " << seed << " sweep " << sweep << " "
                            << label;
                        return first_stale_kind_tag(dag) == -1;
                    }));
                remove_local_level_one_work(dag, passes);
                ASSERT_EQ(first_stale_kind_tag(dag), -1)
                    << "level " << level << " seed " << seed << " sweep " << sweep << " local";
                in_place.run(dag, no_basis);
                ASSERT_EQ(first_stale_kind_tag(dag), -1)
                    << "level " << level << " seed " << seed << " sweep " << sweep << " in place";
            }
        }
    }
}

TEST(DAGCircuitStructure, ApplyOperation) {
    DAGCircuit dag;
    dag.add_qubits(4);
    DAGOpNode* reversed = dag.apply_operation_back(gate("cx", {0, 1}), {1, 0});
    EXPECT_EQ(reversed->qargs, (std::vector<int>{1, 0}));
    EXPECT_EQ(reversed->sort_key(), "[1, 0]");
    // Failures store nothing: no node, no count.
    expect_message<std::out_of_range>([&] { dag.apply_operation_back(gate("x", {7}), {}); },
                                      "map::at");
    expect_message<std::out_of_range>([&] { dag.apply_operation_front(gate("x", {7}), {}); },
                                      "map::at");
    expect_message<std::invalid_argument>(
        [&] {
            dag.apply_operation_back(gate("cx", {0, 1}), {2, 2});
        },
        "duplicate qubit argument 2");
    auto bad = std::make_shared<BaseOperation>(
        "ccx", std::vector<int>{3, 1, 3}, std::vector<double>{}, TRIPLE_QUBIT_OPERATION);
    expect_message<std::invalid_argument>([&] { dag.apply_operation_front(bad, {}); },
                                          "duplicate qubit argument 3");
    expect_message<std::invalid_argument>([&] { (void)DAGCircuit::ir_to_dag({bad}); },
                                          "duplicate qubit argument 3");
    expect_message<std::out_of_range>(
        [&] {
            (void)DAGCircuit::ir_to_dag({gate("x", {0}), gate("h", {-1})});
        },
        "map::at");
    EXPECT_EQ(dag.size(), 1);
    EXPECT_EQ(dag.graph.slots.size(), 9u);
    EXPECT_EQ(dag.count_ops(), (std::unordered_map<std::string, int>{{"cx", 1}}));
    // Front and back on one wire.
    dag.apply_operation_front(gate("h", {1}), {});
    dag.apply_operation_back(gate("z", {1}), {});
    EXPECT_EQ(nodes_text(dag.nodes_on_wire(1, true)), "h q[1];\ncx q[0],q[1];\nz q[1];\n");
}

TEST(DAGCircuitStructure, CountsAndParallelEdges) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops("cx q[0],q[1]; cx q[0],q[1];"));
    auto* first = static_cast<DAGOpNode*>(dag.node(4));
    EXPECT_EQ(node_ids(dag.successors(first)), (std::vector<int>{5, 5}));
    EXPECT_EQ(node_ids(dag.predecessors(dag.node(5))), (std::vector<int>{4, 4}));
    EXPECT_TRUE(dag.is_successor(first, dag.node(5)));
    EXPECT_TRUE(dag.is_predecessor(dag.node(5), first));
    EXPECT_FALSE(dag.is_successor(dag.node(5), first));
    std::vector<std::pair<int, int>> wires;
    for (const auto& e : dag.edges(nullptr)) {
        if (e.src == first) {
            wires.emplace_back(e.dst->id, e.wire);
        }
    }
    EXPECT_EQ(wires, (std::vector<std::pair<int, int>>{{5, 0}, {5, 1}}));
    dag.decrement_op(gate("h", {0}));  // absent: nothing
    EXPECT_EQ(dag.count_ops().at("cx"), 2);
    dag.decrement_op(first->op);
    EXPECT_EQ(dag.count_ops().at("cx"), 1);
    dag.decrement_op(first->op);
    EXPECT_TRUE(dag.count_ops().empty());
}

TEST(DAGCircuitStructure, VectorToString) {
    EXPECT_EQ(vector_to_string({}), "[]");
    EXPECT_EQ(vector_to_string({3}), "[3]");
    EXPECT_EQ(vector_to_string({0, 1}), "[0, 1]");
    EXPECT_EQ(vector_to_string({-1}), "[-1]");
    EXPECT_EQ(vector_to_string({-2147483647 - 1, 2147483647}), "[-2147483648, 2147483647]");
    DAGOpNode node(gate("x", {0}), {2}, {});
    EXPECT_EQ(node.sort_key(), "[2]");
    EXPECT_EQ(node.repr(), "DAGOpNode(op=x, qargs=[2], cargs=[])");
}

// ---- Orders ----------------------------------------------------------------------------------

struct OrderCase {
    const char* label;
    const char* input;
    const char* expected;
};

class DefaultOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DefaultOrder, TextInTextOut) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops(GetParam().input));
    EXPECT_EQ(nodes_text(dag.topological_op_nodes()), GetParam().expected);
    const DAGCircuit& const_dag = dag;
    EXPECT_EQ(nodes_text(const_dag.topological_op_nodes()), GetParam().expected);
    EXPECT_EQ(qasm_text(dag.dag_to_circuit(0)->get_operations()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    DAGCircuitQueries,
    DefaultOrder,
    ::testing::Values(OrderCase{"WireZeroFirst",
                                "x q[1]; x q[0]; cx q[0],q[1];",
                                "x q[0];\nx q[1];\ncx q[0],q[1];\n"},
                      OrderCase{"WireByWire",
                                "x q[0]; x q[1]; y q[0]; y q[1];",
                                "x q[0];\ny q[0];\nx q[1];\ny q[1];\n"},
                      OrderCase{"MultiWireWhenLastInputTaken",
                                "h q[2]; x q[10]; h q[1]; cx q[1],q[2];",
                                "h q[1];\nh q[2];\ncx q[1],q[2];\nx q[10];\n"},
                      // Ready together after the cx: "[10]" sorts before "[1]" as bytes.
                      OrderCase{"TenBeforeOne",
                                "cx q[1],q[10]; h q[1]; h q[10];",
                                "cx q[1],q[10];\nh q[10];\nh q[1];\n"},
                      // Ready together after the barrier: "[0, 1]" < "[2]", then "[0]" < "[2]".
                      OrderCase{"PairBeforeSingle",
                                "barrier q[0],q[1],q[2]; x q[2]; cx q[0],q[1]; x q[0];",
                                "barrier q[0],q[1],q[2];\ncx q[0],q[1];\nx q[0];\nx q[2];\n"},
                      OrderCase{"ControlWireWaits",
                                "cx q[0],q[1]; x q[2]; cx q[0],q[2]; z q[1];",
                                "cx q[0],q[1];\nz q[1];\nx q[2];\ncx q[0],q[2];\n"},
                      OrderCase{"ReversedOperands",
                                "cx q[1],q[0]; cx q[0],q[1]; h q[0];",
                                "cx q[1],q[0];\ncx q[0],q[1];\nh q[0];\n"}),
    test_support::CaseName());

TEST(DAGCircuitQueries, NodesWithoutOperations) {
    DAGCircuit dag;
    dag.add_qubits(2);
    EXPECT_EQ(node_ids(dag.topological_nodes()), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(dag.topological_op_nodes().empty());
    EXPECT_TRUE(dag.layers().empty());
    EXPECT_EQ(dag.depth(), 0);
    EXPECT_EQ(dag.dag_to_circuit(5)->num_qubits(), 5);
    EXPECT_EQ(dag.dag_to_circuit(0)->num_qubits(), 2);
    EXPECT_EQ(dag.dag_to_circuit(-3)->num_qubits(), 2);
    // An operation without qubits is ready from the start; its key is "[]" as well, so it
    // waits for the smaller ids.
    dag.apply_operation_back(gate("sync", {}), {});
    EXPECT_EQ(node_ids(dag.topological_nodes()), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(DAGCircuitQueries, CustomKey) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops("x q[0]; x q[1]; y q[0]; y q[1];"));
    // Reversing the byte order of the keys walks wire 1 first.
    auto key = [](const DAGNode* n) {
        std::string k = n->sort_key();
        for (char& c : k) {
            c = static_cast<char>(255 - static_cast<unsigned char>(c));
        }
        return k;
    };
    EXPECT_EQ(nodes_text(dag.topological_op_nodes(key)), "x q[1];\ny q[1];\nx q[0];\ny q[0];\n");
}

TEST(DAGCircuitQueries, Layers) {
    DAGCircuit dag =
        DAGCircuit::ir_to_dag(qasm_ops("h q[0]; cx q[0],q[1]; x q[2]; cx q[1],q[2]; z q[0];"));
    auto layers = dag.layers();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(nodes_text(layers[0]), "h q[0];\nx q[2];\n");
    EXPECT_EQ(nodes_text(layers[1]), "cx q[0],q[1];\n");
    EXPECT_EQ(nodes_text(layers[2]), "cx q[1],q[2];\nz q[0];\n");
    DAGCircuit other = DAGCircuit::ir_to_dag(qasm_ops("x q[1]; x q[0]; cx q[0],q[1];"));
    layers = other.layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(nodes_text(layers[0]), "x q[0];\nx q[1];\n");
    EXPECT_EQ(nodes_text(layers[1]), "cx q[0],q[1];\n");
}

TEST(DAGCircuitQueries, Neighbours) {
    DAGCircuit dag =
        DAGCircuit::ir_to_dag(qasm_ops("h q[0]; ccx q[0],q[1],q[2]; cx q[1],q[2]; x q[0];"));
    auto* h = static_cast<DAGOpNode*>(dag.node(6));
    auto* ccx = static_cast<DAGOpNode*>(dag.node(7));
    auto* cx = static_cast<DAGOpNode*>(dag.node(8));
    auto* x = static_cast<DAGOpNode*>(dag.node(9));
    EXPECT_EQ(dag.get_next_op_on_qubit(h, 0), ccx);
    EXPECT_EQ(dag.get_next_op_on_qubit(ccx, 2), cx);
    EXPECT_EQ(dag.get_next_op_on_qubit(x, 0), nullptr);
    expect_message<std::invalid_argument>([&] { dag.get_next_op_on_qubit(h, 3); },
                                          "3 is not in qargs of current node.");
    expect_message<std::invalid_argument>([&] { dag.get_next_op_on_qubit(nullptr, 0); },
                                          "0 is not in qargs of current node.");
    EXPECT_EQ(nodes_text(dag.nodes_on_wire(0, true)), "h q[0];\nccx q[0],q[1],q[2];\nx q[0];\n");
    EXPECT_EQ(node_ids(dag.nodes_on_wire(1, false)), (std::vector<int>{2, 7, 8, 3}));
    expect_message<std::invalid_argument>([&] { dag.nodes_on_wire(9, true); },
                                          "The given wire 9 is not present in the circuit");
    EXPECT_EQ(nodes_text(dag.multi_qubit_ops()), "ccx q[0],q[1],q[2];\n");
    EXPECT_EQ(nodes_text(dag.two_qubit_ops()), "cx q[1],q[2];\n");
    EXPECT_EQ(nodes_text(dag.op_nodes()), "h q[0];\nccx q[0],q[1],q[2];\ncx q[1],q[2];\nx q[0];\n");
    EXPECT_EQ(dag.descendants(ccx),
              (std::set<DAGNode*>{
                  cx, x, dag.output_map.at(0), dag.output_map.at(1), dag.output_map.at(2)}));
    EXPECT_EQ(dag.ancestors(cx),
              (std::set<DAGNode*>{
                  ccx, h, dag.input_map.at(0), dag.input_map.at(1), dag.input_map.at(2)}));
    // in0 -> h -> ccx -> cx -> out2 is the first path of length 4 found.
    EXPECT_EQ(dag.depth(), 3);
    EXPECT_EQ(dag.longest_path().size(), 5u);
    std::vector<DAGNode*> some = {ccx};
    EXPECT_EQ(dag.edges(&some).size(), 3u);
}

TEST(DAGCircuitQueries, RemovedNodesDisappear) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops("h q[0]; cx q[0],q[1]; x q[1];"));
    auto* cx = static_cast<DAGOpNode*>(dag.node(5));
    dag.remove_op_node(cx);
    EXPECT_EQ(cx->mark, -1);
    EXPECT_EQ(dag.node(5), nullptr);
    EXPECT_EQ(nodes_text(dag.topological_op_nodes()), "h q[0];\nx q[1];\n");
    EXPECT_EQ(dag.layers().size(), 1u);
    EXPECT_EQ(node_ids(dag.nodes_on_wire(0, false)), (std::vector<int>{0, 4, 1}));
    EXPECT_EQ(node_ids(dag.nodes_on_wire(1, false)), (std::vector<int>{2, 6, 3}));
    EXPECT_EQ(dag.count_ops().count("cx"), 0u);
    EXPECT_FALSE(dag.is_successor(dag.node(4), cx));
    EXPECT_EQ(dag.descendants(dag.node(4)).count(cx), 0u);
    for (const auto& e : dag.edges(nullptr)) {
        EXPECT_NE(e.src, cx);
        EXPECT_NE(e.dst, cx);
    }
    EXPECT_EQ(dag.size(), 2);
    dag.remove_op_node(cx);  // again: nothing changes
    EXPECT_EQ(dag.size(), 2);
    EXPECT_EQ(dag.count_ops(), (std::unordered_map<std::string, int>{{"h", 1}, {"x", 1}}));
}

TEST(DAGCircuitQueries, CollectRuns) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(
        qasm_ops("h q[0]; h q[0]; x q[0]; h q[0]; h q[1]; cx q[1],q[2]; h q[1];"));
    auto runs = dag.collect_runs({"h"}, nullptr);
    std::multiset<std::string> texts;
    for (const auto& run : runs) {
        texts.insert(nodes_text(run));
    }
    EXPECT_EQ(
        texts,
        (std::multiset<std::string>{"h q[0];\nh q[0];\n", "h q[0];\n", "h q[1];\n", "h q[1];\n"}));
    runs = dag.collect_runs({"h", "x"}, nullptr);
    texts.clear();
    for (const auto& run : runs) {
        texts.insert(nodes_text(run));
    }
    EXPECT_EQ(texts,
              (std::multiset<std::string>{
                  "h q[0];\nh q[0];\nx q[0];\nh q[0];\n", "h q[1];\n", "h q[1];\n"}));
}

// ---- The default order against a literal reference ----------------------------------------

/// The default order as the plainest reading of its definition: a heap of (key, id) that
/// formats and compares the key strings on every step.
std::vector<int> reference_order(const DAGCircuit& dag) {
    const auto& slots = dag.graph.slots;
    std::vector<int> degree(slots.size(), -1);
    using Entry = std::pair<std::string, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> ready;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].alive()) {
            degree[i] = static_cast<int>(slots[i].in.size());
            if (degree[i] == 0) {
                ready.emplace(slots[i].node->sort_key(), static_cast<int>(i));
            }
        }
    }
    std::vector<int> order;
    while (!ready.empty()) {
        int u = ready.top().second;
        ready.pop();
        order.push_back(u);
        for (const Edge& e : slots[u].out) {
            if (--degree[e.node] == 0) {
                ready.emplace(slots[e.node].node->sort_key(), e.node);
            }
        }
    }
    return order;
}

TEST(DAGCircuitOracle, DefaultOrderMatchesReference) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 11);  // up to 12, so "[1" meets "[10"
        options.num_ops = 150;
        OperationList ops = test_support::random_circuit(seed, options);
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        std::mt19937 rng(seed);
        for (DAGOpNode* n : dag.op_nodes()) {
            if (rng() % 5 == 0) {
                dag.remove_op_node(n);
            }
        }
        EXPECT_EQ(node_ids(dag.topological_nodes()), reference_order(dag)) << "seed " << seed;
    }
}

/// Everything of a DAG that a pass can read, as text: wires, every slot's node and edges in
/// list order, the counts and the default order.
std::string structure_text(DAGCircuit& dag) {
    std::string text = "width " + std::to_string(dag.width()) + " size " +
                       std::to_string(dag.size()) + " qubits " + vector_to_string(dag.qubits);
    for (std::size_t id = 0; id < dag.graph.slots.size(); ++id) {
        const MultiGraph::NodeSlot& slot = dag.graph.slots[id];
        text += "\n" + std::to_string(id) + (slot.alive() ? " " : " dead ");
        if (slot.node->is_op()) {
            const auto* n = static_cast<const DAGOpNode*>(slot.node.get());
            text += n->repr() + " kind " + std::to_string(n->name_kind) + " key " +
                    std::string(n->sort_key_text().view());
        }
        for (const Edge& e : slot.out) {
            text += " >" + std::to_string(e.node) + "@" + std::to_string(e.wire);
        }
        for (const Edge& e : slot.in) {
            text += " <" + std::to_string(e.node) + "@" + std::to_string(e.wire);
        }
    }
    std::map<std::string, int> counts(dag.op_counts.begin(), dag.op_counts.end());
    for (const auto& [name, count] : counts) {
        text += "\n" + name + " " + std::to_string(count);
    }
    text += "\norder " + vector_to_string(node_ids(dag.topological_nodes()));
    return text;
}

std::vector<int> kept_order_ids(DAGCircuit& dag) {
    std::vector<int> ids;
    for (const DAGNode* n : dag.topological_nodes()) {
        ids.push_back(n->id);
    }
    return ids;
}

std::vector<int> full_sort_ids(const DAGCircuit& dag) {
    std::vector<int> ids;
    for (const DAGNode* n : dag.topological_nodes()) {
        ids.push_back(n->id);
    }
    return ids;
}

// Rebuilt with stretches of h, z or x, h on one wire merged into one gate, a DAG takes its old
// default order over instead of sorting again: that order, and the orders kept through
// removals after it, are a full sort's; the DAG is the one a fresh build of the list gives.
// Odd seeds hold two idle wires, which the rebuild drops.
TEST(DAGCircuitOracle, RebuildMergingKeepsTheFullSortsOrder) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        const int qubits = 2 + static_cast<int>(seed % 6);
        test_support::RandomCircuitOptions options;
        options.num_qubits = qubits;
        options.num_ops = 200 + 40 * static_cast<int>(seed);
        OperationList ops;
        for (const auto& op : test_support::random_circuit(seed, options)) {
            ops.push_back(op);
            if (rng() % 6 == 0) {
                const int q = static_cast<int>(rng() % static_cast<unsigned>(qubits));
                ops.push_back(gate("h", {q}));
                ops.push_back(gate(rng() % 2 == 0 ? "z" : "x", {q}));
                ops.push_back(gate("h", {q}));
            }
        }
        DAGCircuit dag;
        dag.add_qubits(qubits + (seed % 2 == 1 ? 2 : 0));
        for (const auto& op : ops) {
            dag.apply_operation_back(op, op->targets);
        }
        const std::vector<DAGOpNode*> order = dag.default_op_order();
        const auto on_one_wire = [&](std::size_t k) { return order[k]->qargs.size() == 1; };
        OperationList list;
        std::vector<std::size_t> merged;
        for (std::size_t k = 0; k < order.size();) {
            if (k + 2 < order.size() && on_one_wire(k) && on_one_wire(k + 1) &&
                on_one_wire(k + 2) && order[k + 1]->qargs[0] == order[k]->qargs[0] &&
                order[k + 2]->qargs[0] == order[k]->qargs[0] && order[k]->op->name == "h" &&
                order[k + 2]->op->name == "h" &&
                (order[k + 1]->op->name == "z" || order[k + 1]->op->name == "x")) {
                merged.push_back(k);
                list.push_back(
                    gate(order[k + 1]->op->name == "z" ? "x" : "z", {order[k]->qargs[0]}));
                k += 3;
                continue;
            }
            list.push_back(order[k]->op);
            ++k;
        }
        ASSERT_FALSE(merged.empty()) << "seed " << seed;
        const OperationList expected = list;
        dag.rebuild_merging_in_default_order(std::move(list), merged);
        DAGCircuit fresh = DAGCircuit::ir_to_dag(expected);
        EXPECT_EQ(structure_text(dag), structure_text(fresh)) << "seed " << seed;
        ASSERT_EQ(kept_order_ids(dag), full_sort_ids(dag)) << "seed " << seed;
        for (int round = 0; round < 8; ++round) {
            std::vector<int> ids;
            for (const DAGOpNode* n : dag.op_nodes()) {
                ids.push_back(n->id);
            }
            const std::size_t removals = 1 + rng() % (round % 2 == 0 ? 2 : 40);
            for (std::size_t r = 0; r < removals && !ids.empty(); ++r) {
                const int id = ids[rng() % ids.size()];
                DAGNode* node = dag.graph[id];
                if (node != nullptr && node->is_op()) {
                    dag.remove_op_node(static_cast<DAGOpNode*>(node));
                }
            }
            ASSERT_EQ(kept_order_ids(dag), full_sort_ids(dag))
                << "seed " << seed << " round " << round;
        }
    }
}

// A list for the rebuild that reaches past the old DAG's wires (a gate on a new wire part way
// through or at the end), or leaves its highest wires without gates, still gives the DAG a
// fresh build of the list gives, every gate in it.
TEST(DAGCircuitOracle, RebuildMergingOnOtherWiresMatchesAFreshBuild) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const int qubits = 3 + static_cast<int>(seed % 4);
        test_support::RandomCircuitOptions options;
        options.num_qubits = qubits;
        options.num_ops = 60 + 10 * static_cast<int>(seed);
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, options));
        const std::vector<DAGOpNode*> order = dag.default_op_order();
        OperationList list;
        for (const DAGOpNode* n : order) {
            list.push_back(n->op);
        }
        const std::size_t at = seed % 3 == 0 ? list.size() : list.size() * (seed % 3) / 3;
        if (seed % 2 == 0) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at),
                        gate("h", {qubits + static_cast<int>(seed % 3)}));
        } else {
            // Every gate on the highest wire goes: the rebuild has one wire fewer.
            OperationList kept;
            for (const auto& op : list) {
                const bool top = std::find(op->targets.begin(), op->targets.end(), qubits - 1) !=
                                 op->targets.end();
                if (!top) kept.push_back(op);
            }
            list = kept;
        }
        const OperationList expected = list;
        dag.rebuild_merging_in_default_order(std::move(list), {});
        DAGCircuit fresh = DAGCircuit::ir_to_dag(expected);
        EXPECT_EQ(structure_text(dag), structure_text(fresh)) << "seed " << seed;
        ASSERT_EQ(static_cast<std::size_t>(dag.size()), expected.size()) << "seed " << seed;
        std::size_t k = 0;
        for (const DAGOpNode* n : dag.op_nodes()) {
            EXPECT_EQ(n->op.get(), expected[k++].get()) << "seed " << seed;
        }
        EXPECT_EQ(full_sort_ids(dag), node_ids(fresh.topological_nodes())) << "seed " << seed;
    }
}

// A DAG built again in its own storage must be the DAG a fresh build gives, whether the new
// circuit needs fewer nodes and wires than the old one held or more than its blocks can take.
TEST(DAGCircuitOracle, RebuildInPlaceMatchesAFreshBuild) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        test_support::RandomCircuitOptions before;
        before.num_qubits = 2 + static_cast<int>(seed % 7);
        before.num_ops = seed % 2 == 0 ? 40 : 900;
        test_support::RandomCircuitOptions after;
        after.num_qubits = 2 + static_cast<int>((seed * 5) % 9);
        after.num_ops = seed % 2 == 0 ? 1200 : 30 + static_cast<int>(seed);
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, before));
        std::mt19937 rng(seed);
        for (DAGOpNode* n : dag.op_nodes()) {
            if (rng() % 4 == 0) {
                dag.remove_op_node(n);
            }
        }
        (void)dag.topological_op_nodes();  // the old order is cached, and must not survive
        const OperationList ops = test_support::random_circuit(seed + 100, after);
        for (int round = 0; round < 2; ++round) {
            dag.rebuild_from_operations(ops);
            DAGCircuit fresh = DAGCircuit::ir_to_dag(ops);
            EXPECT_EQ(structure_text(dag), structure_text(fresh))
                << "seed " << seed << " round " << round;
            for (DAGOpNode* n : dag.op_nodes()) {
                EXPECT_EQ(n->op, ops[static_cast<std::size_t>(n->id - 2 * dag.width())]);
            }
        }
        // Moved in, the operations end up in the same nodes and the list holds none of them.
        OperationList moved = ops;
        dag.rebuild_from_operations(std::move(moved));
        DAGCircuit fresh = DAGCircuit::ir_to_dag(ops);
        EXPECT_EQ(structure_text(dag), structure_text(fresh)) << "seed " << seed << " moved";
        for (DAGOpNode* n : dag.op_nodes()) {
            EXPECT_EQ(n->op, ops[static_cast<std::size_t>(n->id - 2 * dag.width())]);
        }
        EXPECT_EQ(std::count(moved.begin(), moved.end(), nullptr),
                  static_cast<std::ptrdiff_t>(moved.size()));
    }
}

/// The DAG of `ops` appended one at a time at the output nodes, on wires 0 to `wires` - 1.
DAGCircuit appended_one_by_one(const OperationList& ops, int wires) {
    DAGCircuit dag;
    dag.add_qubits(wires);
    for (const auto& op : ops) {
        dag.apply_operation_back(op, {});
    }
    return dag;
}

int largest_target(const OperationList& ops) {
    int largest = -1;
    for (const auto& op : ops) {
        for (int t : op->targets) {
            largest = std::max(largest, t);
        }
    }
    return largest;
}

// A build joins each gate after the last gate of its wires and the output nodes at the end;
// appending the gates one by one at the output nodes gives the reference, edge lists in the
// same order included (every walk over the DAG follows that order). Gates of one to four
// qubits, repeated ones on the same qubits (parallel edges), and wires no gate touches; and
// the rebuild that assumes the old wires, over lists that fit them and lists that do not.
TEST(DAGCircuitOracle, BuildMatchesAppendingOneByOne) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 1 + static_cast<int>(seed % 9);
        options.num_ops = seed % 3 == 0 ? 3 : 60 + static_cast<int>(seed * 17 % 400);
        options.echo_percent = static_cast<int>(seed * 7 % 90);
        OperationList ops = test_support::random_circuit(seed, options);
        if (seed % 4 == 0) {
            // A gate on the largest wire alone leaves the wires below it idle but for this one.
            ops.push_back(gate("x", {options.num_qubits + 2}));
        }
        const int wires = largest_target(ops) + 1;
        DAGCircuit built = DAGCircuit::ir_to_dag(ops);
        DAGCircuit reference = appended_one_by_one(ops, wires);
        ASSERT_EQ(structure_text(built), structure_text(reference)) << "seed " << seed;
        // Rebuilt in place, from a DAG of the same wires and from one of other wires.
        built.rebuild_from_operations(ops);
        EXPECT_EQ(structure_text(built), structure_text(reference)) << "seed " << seed;
        const OperationList other =
            test_support::random_circuit(seed + 50, test_support::RandomCircuitOptions{});
        built.rebuild_from_operations(other);
        DAGCircuit other_reference = appended_one_by_one(other, largest_target(other) + 1);
        EXPECT_EQ(structure_text(built), structure_text(other_reference)) << "seed " << seed;
        built.rebuild_from_operations(ops);
        EXPECT_EQ(structure_text(built), structure_text(reference)) << "seed " << seed;
    }
}

// Told the largest target, the build reads each gate's targets once; told a wrong one (too
// small, or too large, which would leave wires no gate touches), it builds as without it.
TEST(DAGCircuitOracle, BuildToldTheLargestTargetMatchesAppendingOneByOne) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 1 + static_cast<int>(seed % 9);
        options.num_ops = seed % 3 == 0 ? 3 : 60 + static_cast<int>(seed * 13 % 300);
        const OperationList ops = test_support::random_circuit(seed, options);
        const int largest = largest_target(ops);
        DAGCircuit appended = appended_one_by_one(ops, largest + 1);
        const std::string reference = structure_text(appended);
        for (int told : {largest, largest + 1, largest + 5, largest - 1, -1}) {
            DAGCircuit built = DAGCircuit::ir_to_dag(ops, told);
            EXPECT_EQ(structure_text(built), reference) << "seed " << seed << " told " << told;
        }
    }
}

// A DAG started from the sort keys another DAG met (on the same register, on fewer or more
// wires, from a list of other lengths; keys taken before any order ranked them are refused) is
// the DAG a fresh build gives, and its default order stays a full sort's through removals and
// the keys those bring: the keys only spare finding them again.
TEST(DAGCircuitOracle, BuildFromAnotherDagsSortKeysMatchesAFreshBuild) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        test_support::RandomCircuitOptions first;
        first.num_qubits = 2 + static_cast<int>(seed % 7);
        first.num_ops = seed % 3 == 0 ? 20 : 700;
        DAGCircuit earlier = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, first));
        if (seed % 5 != 0) {
            (void)earlier.topological_op_nodes();
        }
        test_support::RandomCircuitOptions second;
        second.num_qubits = seed % 2 == 0 ? first.num_qubits : 2 + static_cast<int>(seed * 3 % 9);
        second.num_ops = 30 + static_cast<int>(seed * 37 % 900);
        const OperationList ops = test_support::random_circuit(seed + 200, second);
        const int told = seed % 4 == 0 ? -1 : largest_target(ops) + static_cast<int>(seed % 3 == 0);
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops, told, earlier.take_sort_keys());
        DAGCircuit fresh = DAGCircuit::ir_to_dag(ops, told);
        ASSERT_EQ(structure_text(dag), structure_text(fresh)) << "seed " << seed;
        std::mt19937 rng(seed);
        for (int round = 0; round < 3; ++round) {
            const std::vector<DAGOpNode*> nodes = dag.op_nodes();
            const std::vector<DAGOpNode*> fresh_nodes = fresh.op_nodes();
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                if (rng() % 5 == 0) {
                    dag.remove_op_node(nodes[k]);
                    fresh.remove_op_node(fresh_nodes[k]);
                }
            }
            // A gate on a pair of wires, often one met nowhere before, brings its key.
            const auto width = static_cast<unsigned>(dag.width());
            const int a = static_cast<int>(rng() % width);
            const int b =
                static_cast<int>((static_cast<unsigned>(a) + 1 + rng() % (width - 1)) % width);
            dag.apply_operation_back(gate("cx", {b, a}), {b, a});
            fresh.apply_operation_back(gate("cx", {b, a}), {b, a});
            EXPECT_EQ(kept_order_ids(dag), full_sort_ids(dag)) << "seed " << seed;
            EXPECT_EQ(structure_text(dag), structure_text(fresh))
                << "seed " << seed << " round " << round;
        }
    }
}

// On many wires for its length, a build either lays out the table of the pair keys (a list
// long enough beside the pairs of its wires) or formats and hashes each pair's key; either
// way, fresh or started from the ranked keys of a DAG on the same wires whose build took the
// other way, it is the DAG appended one by one, keys and default order included.
TEST(DAGCircuitOracle, BuildOnManyWiresMatchesAppendingOneByOne) {
    struct Case {
        const char* name;
        int wires;
        int ops;
    };
    const Case cases[] = {
        {"forty wires, long list", 40, 400},
        {"forty wires, short list", 40, 50},
        {"a hundred wires, a thousand gates", 100, 1000},
        {"a hundred wires, three hundred gates", 100, 300},
        {"two hundred wires, long list", 200, 4000},
        {"two hundred wires, short list", 200, 600},
    };
    std::uint32_t seed = 0;
    for (const Case& c : cases) {
        ++seed;
        test_support::RandomCircuitOptions options;
        options.num_qubits = c.wires;
        options.num_ops = c.ops;
        const OperationList ops = test_support::random_circuit(seed, options);
        const int largest = largest_target(ops);
        DAGCircuit appended = appended_one_by_one(ops, largest + 1);
        const std::string reference = structure_text(appended);
        DAGCircuit built = DAGCircuit::ir_to_dag(ops);
        EXPECT_EQ(structure_text(built), reference) << c.name;
        for (const Case& other : cases) {
            if (other.wires != c.wires || other.ops == c.ops) {
                continue;
            }
            options.num_ops = other.ops;
            // A last gate on the largest wire puts the earlier DAG on the same wires.
            OperationList earlier_ops = test_support::random_circuit(seed + 100, options);
            earlier_ops.push_back(gate("x", {largest}));
            for (int told : {largest, -1}) {
                DAGCircuit earlier = DAGCircuit::ir_to_dag(earlier_ops);
                (void)earlier.topological_op_nodes();
                DAGCircuit dag = DAGCircuit::ir_to_dag(ops, told, earlier.take_sort_keys());
                EXPECT_EQ(structure_text(dag), reference)
                    << c.name << " after " << other.name << " told " << told;
            }
        }
    }
}

// Room for more nodes changes no DAG: one made with room for up to six eighths more (the
// synthesis's lists ask for four) is the DAG a plain build gives, and stays it while nodes are
// removed and many more are added than the room holds, through a rebuild from its operations,
// its default order a full sort's throughout.
TEST(DAGCircuitOracle, BuildWithSpareRoomIsThePlainBuild) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 6);
        options.num_ops = seed % 4 == 0 ? 9 : 120 + static_cast<int>(seed * 29 % 400);
        const OperationList ops = test_support::random_circuit(seed, options);
        const int told = seed % 3 == 0 ? -1 : largest_target(ops);
        const std::size_t spare = 1 + seed % 6;
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops, told, DAGCircuit::SortKeys{}, spare);
        DAGCircuit plain = DAGCircuit::ir_to_dag(ops, told);
        ASSERT_EQ(structure_text(dag), structure_text(plain)) << "seed " << seed;
        std::mt19937 rng(seed);
        const auto width = static_cast<unsigned>(dag.width());
        for (int round = 0; round < 4; ++round) {
            const std::vector<DAGOpNode*> nodes = dag.op_nodes();
            const std::vector<DAGOpNode*> plain_nodes = plain.op_nodes();
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                if (rng() % 4 == 0) {
                    dag.remove_op_node(nodes[k]);
                    plain.remove_op_node(plain_nodes[k]);
                }
            }
            // More gates than an eighth of the build each round: past either room.
            for (std::size_t k = 0; k < ops.size() / 3 + 2; ++k) {
                const int a = static_cast<int>(rng() % width);
                const int b =
                    static_cast<int>((static_cast<unsigned>(a) + 1 + rng() % (width - 1)) % width);
                dag.apply_operation_back(gate("cx", {a, b}), {a, b});
                plain.apply_operation_back(gate("cx", {a, b}), {a, b});
            }
            EXPECT_EQ(kept_order_ids(dag), full_sort_ids(dag)) << "seed " << seed;
            ASSERT_EQ(structure_text(dag), structure_text(plain))
                << "seed " << seed << " round " << round;
        }
        const OperationList now = dag.dag_to_circuit(0)->get_operations();
        dag.rebuild_from_operations(now);
        plain.rebuild_from_operations(now);
        EXPECT_EQ(structure_text(dag), structure_text(plain)) << "seed " << seed;
    }
}

// A build that fails part way leaves the gates before the failing one joined as appending
// them one by one leaves them, output nodes included.
TEST(DAGCircuitOracle, FailedBuildKeepsTheGatesBefore) {
    const OperationList good =
        test_support::random_circuit(7, test_support::RandomCircuitOptions{});
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, good.size() / 2, good.size()}) {
        OperationList ops(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at));
        ops.push_back(std::make_shared<BaseOperation>(
            "ccx", std::vector<int>{2, 1, 2}, std::vector<double>{}, TRIPLE_QUBIT_OPERATION));
        ops.insert(ops.end(), good.begin(), good.end());
        DAGCircuit dag;
        expect_message<std::invalid_argument>([&] { dag.build_from_operations(ops); },
                                              "duplicate qubit argument 2");
        const OperationList before(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at));
        DAGCircuit reference = appended_one_by_one(before, dag.width());
        EXPECT_EQ(structure_text(dag), structure_text(reference)) << "failing at " << at;
        // The DAG goes on working: a gate appended after the failure joins the wire's last gate.
        dag.apply_operation_back(gate("cx", {0, 2}), {});
        reference.apply_operation_back(gate("cx", {0, 2}), {});
        EXPECT_EQ(structure_text(dag), structure_text(reference)) << "failing at " << at;
    }
}

/// The live operation nodes counted by name, as op_counts must hold them.
std::map<std::string, int> recount(DAGCircuit& dag) {
    std::map<std::string, int> counts;
    for (const DAGOpNode* n : dag.op_nodes()) {
        ++counts[n->op->name];
    }
    return counts;
}

// The counts follow every change, also when a name's last node goes and its name comes back,
// and when the phase-gate exchange makes names leave and return many at a time.
TEST(DAGCircuitOracle, CountsFollowRemovalsExchangesAndAppends) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 4);
        options.num_ops = 30 + static_cast<int>(seed % 3) * 60;
        options.quarter_pi_angles = seed % 2 == 0;
        const OperationList ops = test_support::random_circuit(seed, options);
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        std::mt19937 rng(seed);
        for (int step = 0; step < 200; ++step) {
            const std::uint32_t action = rng() % 16;
            std::string what;
            if (action < 11) {
                const std::vector<DAGOpNode*> live = dag.op_nodes();
                if (!live.empty()) {
                    DAGOpNode* n = live[rng() % live.size()];
                    what = "remove " + n->repr();
                    dag.remove_op_node(n);
                    dag.remove_op_node(n);  // a second time changes nothing
                }
            } else if (action == 11) {
                what = "parameterize";
                dag.parameterize_all_rz();
            } else if (action == 12) {
                what = "deparameterize";
                dag.deparameterize_all_rz(1e-8);
            } else if (action == 13) {
                what = "rebuild";
                dag.rebuild_from_operations(ops);
            } else {
                const auto& op = ops[rng() % ops.size()];
                what = "append " + op->name;
                dag.apply_operation_back(create_gate(op->name, op->targets, op->arg_value, false),
                                         {});
            }
            const std::map<std::string, int> counts(dag.op_counts.begin(), dag.op_counts.end());
            ASSERT_EQ(counts, recount(dag)) << "seed " << seed << " step " << step << " " << what;
        }
    }
}

/// The operation-node ids of `order`, in order.
std::vector<int> op_ids(const DAGCircuit& dag, const std::vector<int>& order) {
    std::vector<int> ids;
    for (int id : order) {
        if (dag.graph.slots[id].node->is_op()) {
            ids.push_back(id);
        }
    }
    return ids;
}

// The DAG keeps its order between changes: every kind of change must show in the next order,
// and asking twice without a change must give the same answer.
TEST(DAGCircuitOracle, DefaultOrderFollowsEveryChange) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 3 + static_cast<int>(seed % 10);
        options.num_ops = 120;
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, options));
        std::mt19937 rng(seed);
        const auto qubit = [&] { return static_cast<int>(rng() % options.num_qubits); };
        const auto check = [&](const std::string& step) {
            const std::vector<int> expected = reference_order(dag);
            EXPECT_EQ(node_ids(dag.topological_nodes()), expected) << "seed " << seed << step;
            std::vector<const DAGNode*> ops;
            for (const DAGOpNode* n : dag.topological_op_nodes()) {
                ops.push_back(n);
            }
            EXPECT_EQ(node_ids(ops), op_ids(dag, expected)) << "seed " << seed << step;
        };
        check(" built");
        check(" asked again");
        for (int round = 0; round < 3; ++round) {
            for (DAGOpNode* n : dag.op_nodes()) {
                if (rng() % 6 == 0) {
                    dag.remove_op_node(n);
                }
            }
            check(" removals");
            const int a = qubit();
            const int b =
                (a + 1 + static_cast<int>(rng() % (options.num_qubits - 1))) % options.num_qubits;
            dag.apply_operation_back(gate("cx", {b, a}), {});
            check(" appended");
            dag.apply_operation_front(gate("cz", {a, b}), {});
            check(" prepended");
            std::vector<DAGOpNode*> two = dag.two_qubit_ops();
            if (!two.empty()) {
                DAGOpNode* target = two[rng() % two.size()];
                DAGCircuit sub;
                sub.add_qubits(2);
                sub.apply_operation_back(gate("h", {1}), {});
                sub.apply_operation_back(gate("cx", {1, 0}), {});
                sub.apply_operation_back(gate("h", {1}), {});
                dag.replace_block_with_dag(
                    {target}, sub, {{0, target->qargs[0]}, {1, target->qargs[1]}});
            }
            check(" block replaced");
        }
    }
}

TEST(DAGCircuitOracle, OperationListKeepsWiresAndUnitary) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 1 + static_cast<int>(seed % 8);
        options.num_ops = seed % 3 == 0 ? 400 : 30;
        OperationList ops = test_support::random_circuit(seed, options);
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        OperationList back;
        for (const DAGOpNode* n : dag.topological_op_nodes()) {
            back.push_back(n->op);
        }
        ASSERT_EQ(back.size(), ops.size());
        EXPECT_EQ(test_support::wire_sequences(back, options.num_qubits),
                  test_support::wire_sequences(ops, options.num_qubits))
            << "seed " << seed;
        if (options.num_ops <= 30) {
            EXPECT_TRUE(
                test_support::same_unitary(test_support::circuit_unitary(back, options.num_qubits),
                                           test_support::circuit_unitary(ops, options.num_qubits),
                                           1e-9))
                << "seed " << seed;
        }
    }
}

struct BuiltOrderCase {
    const char* label;
    int qubits;
    int gates;
    int removed_before_first_order;
};

class BuiltOrder : public ::testing::TestWithParam<BuiltOrderCase> {};

/// Ids of the DAG's kept default order, then of a full sort by the nodes' own key texts.
std::pair<std::vector<int>, std::vector<int>> kept_and_sorted(DAGCircuit& dag) {
    std::vector<int> kept;
    for (const DAGOpNode* n : dag.topological_op_nodes()) {
        kept.push_back(n->id);
    }
    std::vector<int> sorted;
    for (const DAGOpNode* n : std::as_const(dag).topological_op_nodes()) {
        sorted.push_back(n->id);
    }
    return {kept, sorted};
}

// A build ranks each node's key as it stores the node, through tables by qubits where the wires
// are few; the order must be the one the key texts give, also for nodes removed before the
// order is first asked for and for a rebuild that keeps the keys already met.
TEST_P(BuiltOrder, KeptOrderIsTheOrderOfTheKeyTexts) {
    const BuiltOrderCase& c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.qubits * 7919 + c.gates));
    const auto random_ops = [&] {
        OperationList ops;
        for (int i = 0; i < c.gates; ++i) {
            const int arity = 1 + static_cast<int>(rng() % 3);
            std::vector<int> targets;
            while (static_cast<int>(targets.size()) < std::min(arity, c.qubits)) {
                const int q = static_cast<int>(rng() % static_cast<unsigned>(c.qubits));
                if (std::find(targets.begin(), targets.end(), q) == targets.end()) {
                    targets.push_back(q);
                }
            }
            const char* name = targets.size() == 1 ? "h" : targets.size() == 2 ? "cx" : "ccx";
            ops.push_back(gate(name, targets));
        }
        return ops;
    };
    const OperationList ops = random_ops();
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    std::vector<DAGOpNode*> nodes = dag.op_nodes();
    for (int k = 0; k < c.removed_before_first_order; ++k) {
        dag.remove_op_node(nodes[rng() % nodes.size()]);
    }
    auto [kept, sorted] = kept_and_sorted(dag);
    EXPECT_EQ(kept, sorted);
    EXPECT_EQ(static_cast<int>(kept.size()), dag.size());

    dag.rebuild_from_operations(random_ops());
    std::tie(kept, sorted) = kept_and_sorted(dag);
    EXPECT_EQ(kept, sorted);
    EXPECT_EQ(static_cast<int>(kept.size()), c.gates);
}

INSTANTIATE_TEST_SUITE_P(Builds,
                         BuiltOrder,
                         ::testing::Values(BuiltOrderCase{"few_wires", 4, 300, 0},
                                           BuiltOrderCase{"few_wires_removed_first", 4, 300, 120},
                                           BuiltOrderCase{"wires_beyond_ten", 23, 2000, 500},
                                           BuiltOrderCase{
                                               "wires_beyond_pair_table", 300, 3000, 700}),
                         test_support::CaseName());

}  // namespace
}  // namespace vexa
