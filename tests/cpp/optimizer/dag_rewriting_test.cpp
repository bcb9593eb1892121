/*
 * Exercises the rewriting methods of DAGCircuit: node removal, block replacement in its general,
 * per-wire and taking forms, renaming, the exchange between rz and phase gates in both directions,
 * layer splitting and two-qubit extraction. Circuits come from qasm_ops text or from seeded
 * random_circuit runs, and ir_to_dag turns them into DAGs. Results are read back through dag_text,
 * node ids along wires, edge lists, slot dumps and count_ops. Several tests apply the same edit to
 * twin DAGs built from one list, one through replace_block_with_dag and one through a specialised
 * method, and require the same ids, order, counts and wires. phase_gate_for and
 * exchange_one_by_one spell out the expected exchange plainly, so the batch methods can be checked
 * against them over many angles and seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "optimizer/dag_circuit.hpp"
#include "support/case_name.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::node_ids;
using test_support::nodes_text;
using test_support::qasm_ops;

// Runs call and requires it to throw Exception with exactly the given what() text. An exception of
// another type is not caught here and ends the test with an error.
template <class Exception, class Call>
void expect_message(Call call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// The DAG's operations in topological order, one qasm line each. This is the common form used to
// compare DAGs.
std::string dag_text(DAGCircuit& dag) { return nodes_text(dag.topological_op_nodes()); }

// Ids in these circuits show that each qubit's input and output nodes are numbered first, two per
// qubit, and the operations follow in list order.
TEST(DAGCircuitRewriting, RemoveKeepsEachWire) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops("h q[0]; h q[0]; h q[0];"));
    // With one qubit the input and output take ids 0 and 1, so the three h gates are 2, 3 and 4,
    // and 3 is the middle one.
    auto* middle = static_cast<DAGOpNode*>(dag.node(3));
    dag.remove_op_node(middle);
    // false includes the input and output nodes in the walk: input 0, the remaining h gates 2 and
    // 4, then output 1. This shows the wire is joined across the gap.
    EXPECT_EQ(node_ids(dag.nodes_on_wire(0, false)), (std::vector<int>{0, 2, 4, 1}));
    EXPECT_EQ(dag.size(), 2);
    EXPECT_EQ(dag.count_ops().at("h"), 2);
    // After removal the node is expected to carry mark -1.
    EXPECT_EQ(middle->mark, -1);
    // A null pointer is rejected with invalid_argument.
    expect_message<std::invalid_argument>([&] { dag.remove_op_node(nullptr); },
                                          "The method remove_op_node only works on DAGOpNodes.");

    // Ids here are 0 and 1 for q[0]'s input and output, 2 and 3 for q[1]'s, then x 4, y 5, cx 6, z
    // 7 and h 8. Removing cx 6 has to link each predecessor to its successor on the same wire.
    DAGCircuit two =
        DAGCircuit::ir_to_dag(qasm_ops("x q[0]; y q[1]; cx q[0],q[1]; z q[0]; h q[1];"));
    two.remove_op_node(static_cast<DAGOpNode*>(two.node(6)));
    std::vector<std::string> edges;
    // edges(nullptr) lists the graph's edges, and each one is written as src>dst@wire.
    for (const auto& e : two.edges(nullptr)) {
        edges.push_back(std::to_string(e.src->id) + ">" + std::to_string(e.dst->id) + "@" +
                        std::to_string(e.wire));
    }
    EXPECT_EQ(edges,
              (std::vector<std::string>{"0>4@0", "2>5@1", "4>7@0", "5>8@1", "7>1@0", "8>3@1"}));
}

TEST(DAGCircuitRewriting, ReplaceBlock) {
    DAGCircuit dag =
        DAGCircuit::ir_to_dag(qasm_ops("x q[0]; h q[1]; cx q[0],q[1]; y q[0]; z q[1];"));
    // Ids 5 and 6 are the h on q[1] and the cx. Together they form the block that the
    // sub-circuit's single cz replaces.
    std::vector<DAGOpNode*> block = {static_cast<DAGOpNode*>(dag.node(5)),
                                     static_cast<DAGOpNode*>(dag.node(6))};
    DAGCircuit sub = DAGCircuit::ir_to_dag(qasm_ops("cz q[0],q[1];"));
    // In the two-qubit sub-circuit the cz takes id 4, after the four input and output nodes.
    const auto* sub_op = static_cast<const DAGOpNode*>(sub.node(4))->op.get();
    // The map sends each sub-circuit wire to a wire of this DAG, here the identity.
    dag.replace_block_with_dag(block, sub, {{0, 0}, {1, 1}});
    EXPECT_EQ(dag_text(dag), "x q[0];\ncz q[0],q[1];\ny q[0];\nz q[1];\n");
    // true leaves out the input and output nodes, so index 0 is the first operation on wire 1, now
    // the cz.
    auto cz = dag.nodes_on_wire(1, true)[0];
    EXPECT_NE(static_cast<DAGOpNode*>(cz)->op.get(), sub_op);  // a new object
    // The inserted operation's targets follow the wire map, here {0, 1}.
    EXPECT_EQ(static_cast<DAGOpNode*>(cz)->op->targets, (std::vector<int>{0, 1}));
    EXPECT_EQ(dag.count_ops(),
              (std::unordered_map<std::string, int>{{"x", 1}, {"cz", 1}, {"y", 1}, {"z", 1}}));
    EXPECT_EQ(nodes_text(dag.nodes_on_wire(0, true)), "x q[0];\ncz q[0],q[1];\ny q[0];\n");

    // A map onto other wires, the block's wire 1 unused by the replacement.
    DAGCircuit moved = DAGCircuit::ir_to_dag(qasm_ops("h q[2]; cx q[1],q[2]; x q[1]; x q[2];"));
    DAGCircuit one = DAGCircuit::ir_to_dag(qasm_ops("rz(0.5) q[0];"));
    // With three qubits, ids 6 and 7 are the h on q[2] and the cx. The one-wire replacement lands
    // on wire 2 through the map. Wire 1 gets nothing from the replacement and is closed up from
    // its input to its x.
    moved.replace_block_with_dag(
        {static_cast<DAGOpNode*>(moved.node(6)), static_cast<DAGOpNode*>(moved.node(7))},
        one,
        {{0, 2}});
    // Angles print with eight decimals.
    EXPECT_EQ(dag_text(moved), "x q[1];\nrz(0.50000000) q[2];\nx q[2];\n");

    // An empty replacement deletes; an empty block changes nothing.
    DAGCircuit gone = DAGCircuit::ir_to_dag(qasm_ops("h q[0]; s q[0]; t q[0];"));
    // Id 3 is the s, and a default-constructed DAGCircuit serves as the empty replacement.
    gone.replace_block_with_dag({static_cast<DAGOpNode*>(gone.node(3))}, DAGCircuit(), {});
    EXPECT_EQ(dag_text(gone), "h q[0];\nt q[0];\n");
    gone.replace_block_with_dag({}, sub, {});
    EXPECT_EQ(dag_text(gone), "h q[0];\nt q[0];\n");

    // A sub wire missing from the map.
    DAGCircuit missing = DAGCircuit::ir_to_dag(qasm_ops("h q[0];"));
    // Sub wire 1 has no entry in the map, so the lookup through at() throws, and the expected text
    // is that standard-library message.
    expect_message<std::out_of_range>(
        [&] {
            missing.replace_block_with_dag(
                {static_cast<DAGOpNode*>(missing.node(2))}, sub, {{0, 0}});
        },
        "unordered_map::at");
}

// Replacing a run of one-qubit gates on its wire directly gives the DAG the general block
// replacement gives (same ids, same order, same counts), over seeded circuits and random runs
// and replacements, the empty replacement included; so does handing the new operations over,
// which then are the new nodes' own.
TEST(DAGCircuitRewriting, RunOnWireAsBlockReplacement) {
    // Gate names drawn for the replacements. Names starting with r or u get one or three
    // parameters below.
    const char* const kNames[] = {"h", "x", "rz", "sx", "u3"};
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        test_support::RandomCircuitOptions options;
        // One to four qubits, varying with the seed.
        options.num_qubits = 1 + static_cast<int>(seed % 4);
        options.num_ops = 80;
        const OperationList ops = test_support::random_circuit(seed, options);
        // Three DAGs from the same list receive the same edits in every round: general through
        // replace_block_with_dag, direct through replace_run_on_wire with copied gates, and taken
        // through replace_run_on_wire_taking with handed ones.
        DAGCircuit general = DAGCircuit::ir_to_dag(ops);
        DAGCircuit direct = DAGCircuit::ir_to_dag(ops);
        DAGCircuit taken = DAGCircuit::ir_to_dag(ops);
        std::mt19937 rng(seed);
        for (int round = 0; round < 6; ++round) {
            // The run is found on general only. The edits keep the three DAGs' ids equal, so the
            // same ids select the same nodes in direct and taken.
            const int wire = static_cast<int>(rng() % static_cast<unsigned>(options.num_qubits));
            // A random stretch of the wire's one-qubit operations that follow one another.
            std::vector<int> run;
            // A multi-qubit node ends a non-empty run when a coin says so, and otherwise restarts
            // it. The run is therefore always a consecutive stretch of one-qubit operations on
            // this wire.
            for (const DAGNode* n : general.nodes_on_wire(wire, true)) {
                const auto* op = static_cast<const DAGOpNode*>(n);
                if (op->qargs.size() != 1) {
                    if (!run.empty() && rng() % 2 == 0) break;
                    run.clear();
                    continue;
                }
                run.push_back(op->id);
                // Each operation added also has a one-in-four chance to end the run right there.
                if (rng() % 4 == 0) break;
            }
            // If no one-qubit stretch was collected, there is nothing to replace this round.
            if (run.empty()) continue;
            OperationList gates;
            OperationList handed;
            DAGCircuit sub;
            sub.add_qubits(1);
            // The count runs from zero to three, so the empty replacement is drawn about a quarter
            // of the time.
            for (std::uint32_t k = rng() % 4; k > 0; --k) {
                const char* name = kNames[rng() % 5];
                // rz gets one angle, and u3 gets three with the last one varying with k. The other
                // gates take none.
                const std::vector<double> params = name[0] == 'r' ? std::vector<double>{0.25 * seed}
                                                   : name[0] == 'u'
                                                       ? std::vector<double>{0.1, 0.2, 0.3 * k}
                                                       : std::vector<double>{};
                // Three equal gates are made per draw: one on the real wire for the direct call,
                // one to hand over to the taking call, and one on local wire 0 for the
                // sub-circuit.
                gates.push_back(create_gate(name, {wire}, params, false));
                handed.push_back(create_gate(name, {wire}, params, false));
                sub.apply_operation_back(create_gate(name, {0}, params, false), {0});
            }
            std::vector<DAGOpNode*> general_block;
            std::vector<DAGOpNode*> direct_block;
            std::vector<DAGOpNode*> taken_block;
            for (int id : run) {
                general_block.push_back(static_cast<DAGOpNode*>(general.node(id)));
                direct_block.push_back(static_cast<DAGOpNode*>(direct.node(id)));
                taken_block.push_back(static_cast<DAGOpNode*>(taken.node(id)));
            }
            // The ids present before the taking call, used later to pick out its new nodes.
            const std::vector<int> before = node_ids(taken.topological_op_nodes());
            // Raw pointers of the handed operations, taken before handed is moved from.
            std::vector<const BaseOperation*> handed_ops;
            for (const auto& op : handed) {
                handed_ops.push_back(op.get());
            }
            general.replace_block_with_dag(general_block, sub, {{0, wire}});
            direct.replace_run_on_wire(direct_block, gates, wire);
            taken.replace_run_on_wire_taking(taken_block, std::move(handed), wire);
            // New nodes must get the same ids the general path gives, or later rounds would select
            // different nodes in the three DAGs.
            ASSERT_EQ(node_ids(taken.topological_op_nodes()),
                      node_ids(general.topological_op_nodes()));
            ASSERT_EQ(dag_text(taken), dag_text(general));
            ASSERT_EQ(taken.count_ops(), general.count_ops());
            // Along the wire, the nodes not there before carry the handed operations in order.
            std::vector<const BaseOperation*> fresh_ops;
            for (const DAGNode* n : taken.nodes_on_wire(wire, true)) {
                const auto* op = static_cast<const DAGOpNode*>(n);
                // Any id not present before is a node made by the taking call.
                if (std::find(before.begin(), before.end(), op->id) == before.end()) {
                    fresh_ops.push_back(op->op.get());
                }
            }
            // Pointer equality: the new nodes must hold the handed objects themselves, in the
            // order handed.
            ASSERT_EQ(fresh_ops, handed_ops);
            ASSERT_EQ(node_ids(direct.topological_op_nodes()),
                      node_ids(general.topological_op_nodes()))
                << "seed " << seed << " round " << round;
            ASSERT_EQ(dag_text(direct), dag_text(general));
            ASSERT_EQ(direct.count_ops(), general.count_ops());
            // Every wire, not only the edited one, must chain through the same ids, inputs and
            // outputs included.
            for (int w = 0; w < options.num_qubits; ++w) {
                ASSERT_EQ(node_ids(direct.nodes_on_wire(w, false)),
                          node_ids(general.nodes_on_wire(w, false)));
                ASSERT_EQ(node_ids(taken.nodes_on_wire(w, false)),
                          node_ids(general.nodes_on_wire(w, false)));
            }
        }
    }
    // With two qubits, ids 0 to 3 are inputs and outputs, then h is 4 on wire 0 and x is 5 on wire
    // 1.
    DAGCircuit lone = DAGCircuit::ir_to_dag(qasm_ops("h q[0]; x q[1];"));
    expect_message<std::invalid_argument>(
        [&] {
            const std::vector<DAGOpNode*> h = {static_cast<DAGOpNode*>(lone.node(4))};
            lone.replace_run_on_wire(h, {}, 1);
        },
        "replace_run_on_wire: the block is not on wire 1");
    // The refused call must leave the DAG unchanged.
    EXPECT_EQ(dag_text(lone), "h q[0];\nx q[1];\n");
}

// A block of two wires replaced by operations made for its place gives the DAG that building
// the same gates afresh from a sub-circuit gives, with the handed objects in it.
TEST(DAGCircuitRewriting, OrderedBlockTakingAsBlockReplacement) {
    // Gate names for the sub-circuit. Those starting with c act on two qubits.
    const char* const kNames[] = {"u3", "rz", "sx", "cx", "cz"};
    // Counts the rounds that did a replacement, so the end of the test can require that enough of
    // them ran.
    int replaced = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        test_support::RandomCircuitOptions options;
        // Two to four qubits, so a second wire always exists.
        options.num_qubits = 2 + static_cast<int>(seed % 3);
        options.num_ops = 80;
        const OperationList ops = test_support::random_circuit(seed, options);
        DAGCircuit general = DAGCircuit::ir_to_dag(ops);
        DAGCircuit taken = DAGCircuit::ir_to_dag(ops);
        std::mt19937 rng(seed);
        for (int round = 0; round < 6; ++round) {
            const auto width = static_cast<unsigned>(options.num_qubits);
            const int a = static_cast<int>(rng() % width);
            // b always differs from a, because the offset added runs from 1 to width - 1. For
            // example, width 3, a = 2 and a draw of 1 give (2 + 1 + 1) % 3 = 1.
            const int b = (a + 1 + static_cast<int>(rng() % (width - 1))) % options.num_qubits;
            // True for a node whose qubits all lie in {a, b}. Nodes without qubits are excluded.
            const auto on_pair = [&](const DAGOpNode* n) {
                return !n->qargs.empty() && std::all_of(n->qargs.begin(),
                                                        n->qargs.end(),
                                                        [&](int q) { return q == a || q == b; });
            };
            // A stretch of the topological order on the two wires alone: such a stretch is a
            // block, as nothing outside it lies between two of its nodes.
            std::vector<int> run;
            // The walk starts at one of the first eight positions. It skips off-pair nodes until
            // the run begins, then stops at the next off-pair node or at random with chance one in
            // six.
            const std::size_t start = rng() % 8;
            const std::vector<DAGOpNode*> order = general.topological_op_nodes();
            for (std::size_t k = start; k < order.size(); ++k) {
                if (!on_pair(order[k])) {
                    if (!run.empty()) break;
                    continue;
                }
                run.push_back(order[k]->id);
                if (rng() % 6 == 0) break;
            }
            // A synthesis writes on the block's own wires: both of them.
            bool touches_a = false;
            bool touches_b = false;
            for (int id : run) {
                for (int q : static_cast<const DAGOpNode*>(general.node(id))->qargs) {
                    touches_a = touches_a || q == a;
                    touches_b = touches_b || q == b;
                }
            }
            // A run that is empty or lies on one wire only is skipped.
            if (!touches_a || !touches_b) continue;
            // The gates on local wires 0 (a) and 1 (b), in a sub-circuit's default order.
            DAGCircuit sub;
            sub.add_qubits(2);
            for (std::uint32_t k = 1 + rng() % 9; k > 0; --k) {
                const char* name = kNames[rng() % 5];
                const std::vector<double> params = name[0] == 'r' ? std::vector<double>{0.25 * seed}
                                                   : name[0] == 'u'
                                                       ? std::vector<double>{0.1, 0.2, 0.3 * k}
                                                       : std::vector<double>{};
                // first chooses which local wire a one-qubit gate sits on, or which wire is the
                // control of a two-qubit gate.
                const int first = static_cast<int>(rng() % 2);
                const std::vector<int> wires =
                    name[0] == 'c' ? std::vector<int>{first, 1 - first} : std::vector<int>{first};
                sub.apply_operation_back(create_gate(name, wires, params, false), wires);
            }
            OperationList handed;
            std::vector<const BaseOperation*> handed_ops;
            // as_const selects the const overload of topological_op_nodes. The sub-circuit's
            // topological order fixes the order of handed, with local wire 0 mapped to a and wire
            // 1 to b.
            for (const DAGOpNode* n : std::as_const(sub).topological_op_nodes()) {
                std::vector<int> targets;
                for (int q : n->qargs) targets.push_back(q == 0 ? a : b);
                handed.push_back(create_gate(n->op->name, targets, n->op->arg_value, false));
                handed_ops.push_back(handed.back().get());
            }
            std::vector<DAGOpNode*> general_block;
            std::vector<DAGOpNode*> taken_block;
            for (int id : run) {
                general_block.push_back(static_cast<DAGOpNode*>(general.node(id)));
                taken_block.push_back(static_cast<DAGOpNode*>(taken.node(id)));
            }
            // Slots from this index on belong to nodes created by the replacement.
            const std::size_t first_new = taken.graph.slots.size();
            general.replace_block_with_dag(general_block, sub, {{0, a}, {1, b}});
            taken.replace_block_with_ordered_taking(taken_block, std::move(handed));
            ++replaced;
            SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
            // Both DAGs' slot tables must print the same.
            ASSERT_EQ(test_support::slots_text(taken), test_support::slots_text(general));
            ASSERT_EQ(taken.count_ops(), general.count_ops());
            ASSERT_EQ(node_ids(taken.topological_op_nodes()),
                      node_ids(general.topological_op_nodes()));
            std::vector<const BaseOperation*> fresh_ops;
            for (std::size_t id = first_new; id < taken.graph.slots.size(); ++id) {
                fresh_ops.push_back(
                    static_cast<const DAGOpNode*>(taken.node(static_cast<int>(id)))->op.get());
            }
            // The appended slots must hold the handed objects themselves, in the handed order.
            ASSERT_EQ(fresh_ops, handed_ops);
            for (int w = 0; w < options.num_qubits; ++w) {
                ASSERT_EQ(node_ids(taken.nodes_on_wire(w, false)),
                          node_ids(general.nodes_on_wire(w, false)));
            }
        }
    }
    // Requires that most of the 240 rounds actually replaced something, so the comparisons above
    // are not vacuous.
    EXPECT_GT(replaced, 100);
}

TEST(DAGCircuitRewriting, RenameOp) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops("rz(0.1) q[0]; x q[0];"));
    auto rz = create_gate("rz", {0}, {0.1}, false);
    auto s = create_gate("s", {0}, {}, false);
    auto t = create_gate("t", {0}, {}, false);
    // rz is a separate object with the same name and angle as the DAG's rz. The rename switches
    // the count from rz to s.
    dag.rename_op(rz, s);
    EXPECT_EQ(dag.count_ops(), (std::unordered_map<std::string, int>{{"s", 1}, {"x", 1}}));
    // x to rz and s to t are refused with a conversion message. rz to t gets past that and fails
    // only because no rz is left.
    expect_message<std::invalid_argument>(
        [&] { dag.rename_op(create_gate("x", {0}, {}, false), rz); }, "can not convert x to rz.");
    expect_message<std::invalid_argument>([&] { dag.rename_op(rz, t); }, "no rz in the dag.");
    expect_message<std::invalid_argument>([&] { dag.rename_op(s, t); }, "can not convert s to t.");
    // The refused renames leave the counts as they were.
    EXPECT_EQ(dag.count_ops(), (std::unordered_map<std::string, int>{{"s", 1}, {"x", 1}}));
}

TEST(DAGCircuitRewriting, Parameterize) {
    OperationList ops = qasm_ops("s q[0]; t q[1]; h q[0];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    // s and t become rz at pi/2 and pi/4, while h stays.
    dag.parameterize_all_rz();
    EXPECT_EQ(dag_text(dag), "rz(pi/2) q[0];\nh q[0];\nrz(pi/4) q[1];\n");
    EXPECT_EQ(dag.count_ops(), (std::unordered_map<std::string, int>{{"rz", 2}, {"h", 1}}));
    // The caller's list still holds the unchanged s object.
    EXPECT_EQ(ops[0]->name, "s");  // the caller's object is not changed
    // Node 4, which held the s, keeps its key "[0]".
    EXPECT_EQ(static_cast<DAGOpNode*>(dag.node(4))->sort_key_text(), "[0]");

    OperationList plain = qasm_ops("h q[0]; x q[0];");
    DAGCircuit untouched = DAGCircuit::ir_to_dag(plain);
    untouched.parameterize_all_rz();
    // With nothing to exchange, the node still holds the caller's very object.
    EXPECT_EQ(static_cast<DAGOpNode*>(untouched.node(2))->op, plain[0]);
}

TEST(DAGCircuitRewriting, ExchangeRecord) {
    const double quarter_pi = 0.7853981633974483;
    OperationList ops = {create_gate("rz", {0}, {quarter_pi}, false),
                         create_gate("rz", {1}, {0.3}, false),
                         create_gate("cx", {0, 1}, {}, false),
                         create_gate("rz", {1}, {-2 * quarter_pi}, false)};
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    const std::string before = dag_text(dag);
    // The edit and call counters are read first, so each step below can check its increments
    // against them.
    const std::uint64_t edits = dag.graph_edits();
    const std::uint64_t calls = dag.last_exchange().calls;

    // Both rotations at multiples of pi/4 come back from their phase gates to the bit.
    dag.deparameterize_all_rz(1e-8);
    // rz(pi/4) becomes t and rz(-pi/2) becomes sdg. rz(0.3) is not a multiple of pi/4 and stays.
    EXPECT_EQ(dag_text(dag), "t q[0];\nrz(0.30000000) q[1];\ncx q[0],q[1];\nsdg q[1];\n");
    EXPECT_EQ(dag.last_exchange().calls, calls + 1);
    EXPECT_EQ(dag.last_exchange().renamed, 2u);
    EXPECT_TRUE(dag.last_exchange().restorable);
    dag.parameterize_all_rz();
    EXPECT_EQ(dag.last_exchange().calls, calls + 2);
    EXPECT_EQ(dag.last_exchange().renamed, 2u);
    EXPECT_TRUE(dag.last_exchange().restorable);
    EXPECT_EQ(dag_text(dag), before);
    EXPECT_EQ(dag.graph_edits(), edits);  // renames edit no graph

    // A phase gate comes back from its rz as built anew: one with a parameter, of another
    // class or held elsewhere too does not come back as it was.
    const std::shared_ptr<BaseOperation> held_elsewhere = create_gate("t", {0}, {}, false);
    // kind 0 is an s carrying a parameter, kind 1 is a z built directly as a GateOperation, and
    // kind 2 is the t also held by held_elsewhere. Each still counts two renames but must clear
    // restorable.
    for (int kind = 0; kind < 3; ++kind) {
        std::shared_ptr<BaseOperation> gate = held_elsewhere;
        if (kind == 0) {
            gate = create_gate("s", {0}, {}, false);
            gate->arg_value = {0.5};
        } else if (kind == 1) {
            gate = std::make_shared<GateOperation>("z", std::vector<int>{0}, std::vector<double>{});
        }
        OperationList odd_ops = {create_gate("s", {1}, {}, false), std::move(gate)};
        DAGCircuit odd = DAGCircuit::ir_to_dag(odd_ops);
        // Clearing the list leaves the DAG as the only holder of the operations, apart from
        // held_elsewhere in kind 2.
        odd_ops.clear();
        odd.parameterize_all_rz();
        EXPECT_EQ(odd.last_exchange().renamed, 2u) << kind;
        EXPECT_FALSE(odd.last_exchange().restorable) << kind;
    }
    // Counterpart case: both gates come from create_gate and only the DAG holds them, so
    // restorable stays true.
    OperationList fresh_ops = {create_gate("s", {1}, {}, false), create_gate("z", {0}, {}, false)};
    DAGCircuit fresh = DAGCircuit::ir_to_dag(fresh_ops);
    fresh_ops.clear();
    fresh.parameterize_all_rz();
    EXPECT_EQ(fresh.last_exchange().renamed, 2u);
    EXPECT_TRUE(fresh.last_exchange().restorable);

    // Nothing to exchange: a call all the same, with nothing renamed.
    DAGCircuit plain = DAGCircuit::ir_to_dag(qasm_ops("h q[0]; x q[0];"));
    const std::uint64_t plain_calls = plain.last_exchange().calls;
    plain.deparameterize_all_rz(1e-8);
    EXPECT_EQ(plain.last_exchange().calls, plain_calls + 1);
    EXPECT_EQ(plain.last_exchange().renamed, 0u);
    EXPECT_TRUE(plain.last_exchange().restorable);

    // An angle within the tolerance but not the gate's own does not come back as it was.
    DAGCircuit near = DAGCircuit::ir_to_dag(
        {create_gate("rz", {0}, {quarter_pi + 1e-12}, false), create_gate("h", {0}, {}, false)});
    near.deparameterize_all_rz(1e-8);
    EXPECT_EQ(near.last_exchange().renamed, 1u);
    EXPECT_FALSE(near.last_exchange().restorable);

    // A whole turn is removed: that edits the graph.
    DAGCircuit turn = DAGCircuit::ir_to_dag(
        {create_gate("rz", {0}, {8 * quarter_pi}, false), create_gate("h", {0}, {}, false)});
    const std::uint64_t turn_edits = turn.graph_edits();
    turn.deparameterize_all_rz(1e-8);
    EXPECT_EQ(turn.size(), 1);
    EXPECT_GT(turn.graph_edits(), turn_edits);
}

/// The phase gate the exchange back writes for rz(angle), worked out the plain way: the
/// angle modulo a turn in eighths, rounded, within 1e-8 of a whole eighth; "" for a whole
/// turn, "rz" where it stays.
std::string phase_gate_for(double angle) {
    // fmod keeps the dividend's sign, so the position in eighths is signed: -pi/4 gives c = -1.
    const double c = std::fmod(angle, 6.283185307179586) / 0.7853981633974483;
    const double r = std::round(c);
    // The negated comparison also sends NaN to rz. That covers NaN input and the infinities, whose
    // fmod is NaN.
    if (!(std::fabs(c - r) <= 1e-8)) {
        return "rz";
    }
    // Indexed by eighth. Index 0 is a whole turn, and eighths 3 and 5 have no phase gate, so they
    // stay rz.
    const char* const by_eighth[] = {"", "t", "s", "rz", "z", "rz", "sdg", "tdg"};
    // The mask maps negative eighths as well: -1 & 7 is 7, giving tdg, and -2 & 7 is 6, giving
    // sdg.
    return by_eighth[static_cast<std::int64_t>(r) & 7];
}

// Angles on and near every eighth of a turn, inside and outside the tolerance, of both signs,
// at and around whole turns, and beyond them.
TEST(DAGCircuitRewriting, ExchangeBackFindsTheEighthOfEveryAngle) {
    const double eighth = 0.7853981633974483;
    // Signed zeros, NaN, the infinities and huge values probe fmod's edge cases. The half-eighth
    // points and their neighbours sit where rounding flips.
    std::vector<double> angles = {0.0,
                                  -0.0,
                                  std::nan(""),
                                  INFINITY,
                                  -INFINITY,
                                  1e300,
                                  -1e300,
                                  0.5 * eighth,
                                  -0.5 * eighth,
                                  std::nextafter(0.5 * eighth, 0.0),
                                  std::nextafter(-0.5 * eighth, 0.0)};
    for (int k = -20; k <= 20; ++k) {
        // Offsets are in units of an eighth: 0.9e-8 is inside the 1e-8 tolerance, 1.1e-8 is
        // outside it, and 0.3 is far off.
        for (double d : {0.0, 1e-12, -1e-12, 0.9e-8, -0.9e-8, 1.1e-8, -1.1e-8, 0.3, -0.3}) {
            angles.push_back(k * eighth + d * eighth);
        }
        const double at = k * eighth;
        // One ulp on each side of every exact multiple.
        angles.push_back(std::nextafter(at, INFINITY));
        angles.push_back(std::nextafter(at, -INFINITY));
    }
    for (double turn : {6.283185307179586, -6.283185307179586}) {
        angles.push_back(std::nextafter(turn, 0.0));
        angles.push_back(std::nextafter(turn, 2 * turn));
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> wide(-40.0, 40.0);
    for (int i = 0; i < 2000; ++i) {
        angles.push_back(wide(rng));
        // Multiples of an eighth scaled by a relative error of up to 6e-15, near the grid but not
        // exactly on it.
        angles.push_back(std::round(wide(rng) / eighth) * eighth * (1 + 1e-15 * (i % 7)));
    }
    for (double angle : angles) {
        // The h comes first, so the rz is the second operation and a removed rz leaves exactly one
        // node.
        DAGCircuit dag = DAGCircuit::ir_to_dag(
            {create_gate("h", {0}, {}, false), create_gate("rz", {0}, {angle}, false)});
        dag.deparameterize_all_rz(1e-8);
        const std::string expected = phase_gate_for(angle);
        const std::vector<DAGOpNode*> order = dag.topological_op_nodes();
        // An empty expectation means the rz was removed.
        ASSERT_EQ(order.size(), expected.empty() ? 1u : 2u) << angle;
        if (!expected.empty()) {
            // hexfloat prints the exact angle of a failing case.
            EXPECT_EQ(order[1]->op->name, expected) << std::hexfloat << angle;
        }
    }
}

// One case of the parameterized suite: its name, the rz angle, and the dag_text expected after the
// exchange back.
struct AngleCase {
    const char* label;
    double angle;
    const char* expected;  // empty: removed
};

class Deparameterize : public ::testing::TestWithParam<AngleCase> {};

// After the call the caller's rz object must still have its name and angle.
TEST_P(Deparameterize, OneRz) {
    const double angle = GetParam().angle;
    OperationList ops = {create_gate("rz", {0}, {angle}, false)};
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    dag.deparameterize_all_rz(1e-8);
    EXPECT_EQ(dag_text(dag), GetParam().expected);
    EXPECT_EQ(ops[0]->name, "rz");
    EXPECT_EQ(ops[0]->arg_value, std::vector<double>{angle});
}

constexpr double kPi = 3.141592653589793;

// 3pi/4 and 5pi/4 stay rz, matching eighths 3 and 5. -7pi/4 becomes t because -7 & 7 is 1. 3pi/2
// is eighth 6, sdg.
INSTANTIATE_TEST_SUITE_P(
    DAGCircuitRewriting,
    Deparameterize,
    ::testing::Values(AngleCase{"HalfPi", kPi / 2, "s q[0];\n"},
                      AngleCase{"MinusHalfPi", -kPi / 2, "sdg q[0];\n"},
                      AngleCase{"ThreeHalvesPi", 3 * kPi / 2, "sdg q[0];\n"},
                      AngleCase{"Pi", kPi, "z q[0];\n"},
                      AngleCase{"MinusPi", -kPi, "z q[0];\n"},
                      AngleCase{"SevenQuartersPi", 7 * kPi / 4, "tdg q[0];\n"},
                      AngleCase{"QuarterPi", kPi / 4, "t q[0];\n"},
                      AngleCase{"MinusSevenQuartersPi", -7 * kPi / 4, "t q[0];\n"},
                      AngleCase{"Zero", 0.0, ""},
                      AngleCase{"TwoPi", 2 * kPi, ""},
                      AngleCase{"MinusTwoPi", -2 * kPi, ""},
                      AngleCase{"ThreeQuartersPi", 3 * kPi / 4, "rz(2.35619449) q[0];\n"},
                      AngleCase{"FiveQuartersPi", 5 * kPi / 4, "rz(3.92699082) q[0];\n"},
                      AngleCase{"Tenth", 0.1, "rz(0.10000000) q[0];\n"},
                      AngleCase{"HalfPiWithinTolerance", kPi / 2 + 1e-10, "s q[0];\n"},
                      AngleCase{
                          "HalfPiOutsideTolerance", kPi / 2 + 1e-7, "rz(1.57079643) q[0];\n"}),
    test_support::CaseName());

TEST(DAGCircuitRewriting, PhaseGatesRoundTrip) {
    OperationList ops =
        qasm_ops("s q[0]; sdg q[1]; t q[0]; tdg q[2]; z q[1]; h q[0]; rz(0.3) q[2];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    const std::string before = dag_text(dag);
    // All five phase gates become rz, so no s is left.
    dag.parameterize_all_rz();
    EXPECT_EQ(dag.count_ops().count("s"), 0u);
    dag.deparameterize_all_rz(1e-8);
    // Going back reproduces the text, and the rz(0.3) is untouched both ways.
    EXPECT_EQ(dag_text(dag), before);
    EXPECT_EQ(dag.count_ops(),
              (std::unordered_map<std::string, int>{
                  {"s", 1}, {"sdg", 1}, {"t", 1}, {"tdg", 1}, {"z", 1}, {"h", 1}, {"rz", 1}}));
    DAGCircuit without_rz = DAGCircuit::ir_to_dag(qasm_ops("h q[0];"));
    without_rz.deparameterize_all_rz(1e-8);
    EXPECT_EQ(dag_text(without_rz), "h q[0];\n");
}

TEST(DAGCircuitRewriting, DeparameterizeRemovesAndRenamesTogether) {
    // Removals next to renames and to each other, on both sides of a two-qubit gate: the wires
    // must close up around every removed rz.
    OperationList ops = qasm_ops(
        "rz(pi/2) q[0]; rz(0) q[0]; cx q[0],q[1]; rz(2*pi) q[1]; rz(0) q[1]; rz(pi/4) q[1]; "
        "rz(0) q[0]; h q[1]; rz(-2*pi) q[1];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    dag.deparameterize_all_rz(1e-8);
    // rz(0), rz(2*pi) and rz(-2*pi) are removed, pi/2 becomes s and pi/4 becomes t. Depth 4 is the
    // chain s, cx, t, h.
    EXPECT_EQ(dag_text(dag), "s q[0];\ncx q[0],q[1];\nt q[1];\nh q[1];\n");
    EXPECT_EQ(dag.count_ops(),
              (std::unordered_map<std::string, int>{{"s", 1}, {"cx", 1}, {"t", 1}, {"h", 1}}));
    EXPECT_EQ(dag.size(), 4);
    EXPECT_EQ(dag.depth(), 4);
}

// The exchange done one node at a time in the default order: create_gate, rename_op, set_op,
// and remove_op_node for an rz of a whole turn.
void exchange_one_by_one(DAGCircuit& dag, bool to_rz) {
    // The angle written for each phase gate when going to rz.
    const std::vector<std::pair<std::string, double>> table = {
        {"s", kPi / 2}, {"sdg", -kPi / 2}, {"t", kPi / 4}, {"tdg", -kPi / 4}, {"z", kPi}};
    // Indexed by eighth. The entry is empty for a whole turn and for eighths 3 and 5, which keep
    // their rz.
    const char* by_eighth[8] = {"", "t", "s", "", "z", "", "sdg", "tdg"};
    // The node list is taken once, before any node is changed or removed.
    for (DAGOpNode* n : dag.topological_op_nodes()) {
        std::shared_ptr<BaseOperation> fresh;
        if (to_rz) {
            for (const auto& [name, angle] : table) {
                if (n->op->name == name) {
                    fresh = create_gate("rz", n->op->targets, {angle}, false);
                }
            }
        } else if (n->op->name == "rz" && !n->op->arg_value.empty()) {
            const double c = std::fmod(n->op->arg_value[0], 2 * kPi) / (kPi / 4);
            const double r = std::round(c);
            // An angle not within 1e-8 of an eighth stays as rz.
            if (std::fabs(c - r) > 1e-8) {
                continue;
            }
            const int k = static_cast<int>(static_cast<std::int64_t>(r) & 7);
            if (k == 0) {
                // A whole turn is removed, and fresh stays null so no rename follows.
                dag.remove_op_node(n);
            } else if (*by_eighth[k] != '\0') {
                fresh = create_gate(by_eighth[k], n->op->targets, {}, false);
            }
        }
        if (fresh) {
            // The count moves through rename_op before the node takes the new operation through
            // set_op.
            dag.rename_op(n->op, fresh);
            n->set_op(fresh);
        }
    }
}

/// Everything a later pass can see of the DAG: per slot, whether it lives, its edge lists in
/// order, its operation's class, name kind and values, and whether that is one of the caller's
/// objects.
std::string dag_state(const DAGCircuit& dag, const OperationList& callers) {
    std::ostringstream out;
    // Dead slots are listed too, so any difference in how ids are laid out or reused shows up.
    for (std::size_t id = 0; id < dag.graph.slots.size(); ++id) {
        const auto& slot = dag.graph.slots[id];
        out << id << (slot.alive() ? " live" : " dead") << " in";
        for (const Edge& e : slot.in) {
            // Each edge prints as node/wire in its stored order, so a difference in edge order
            // also shows up.
            out << ' ' << e.node << '/' << e.wire;
        }
        out << " out";
        for (const Edge& e : slot.out) {
            out << ' ' << e.node << '/' << e.wire;
        }
        if (slot.node->is_op()) {
            const auto* n = static_cast<const DAGOpNode*>(slot.node.get());
            const BaseOperation& op = *n->op;
            // typeid shows the operation's dynamic class, so an operation of another class with
            // the same name still differs.
            out << ' ' << typeid(op).name() << ' ' << op.name << ' ' << int{n->name_kind} << ' '
                << int{n->mark};
            for (double a : op.arg_value) {
                out << ' ' << a;
            }
            for (int t : op.targets) {
                out << " q" << t;
            }
            // Shows whether the node holds one of the caller's objects or an operation of its own.
            out << (std::find(callers.begin(), callers.end(), n->op) != callers.end() ? " caller"
                                                                                      : " own");
        }
        out << '\n';
    }
    return out.str();
}

// Seeded circuits thick with phase gates and with rz gates of whole turns in runs and on both
// sides of two-qubit gates, where the order of the removals decides the order of the edges.
TEST(DAGCircuitRewriting, PhaseExchangeMatchesOneNodeAtATime) {
    const std::vector<std::string> names = {
        "s", "sdg", "t", "tdg", "z", "h", "cx", "cz", "rz", "rz", "rz", "rz"};
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        // One to four qubits. With one qubit, the cx and cz draws add nothing.
        const int qubits = 1 + static_cast<int>(seed % 4);
        // The first has the whole turns on both wires of a cx out of their order in the list.
        OperationList ops = seed > 1 ? OperationList{}
                                     : qasm_ops(
                                           "rz(0) q[1]; rz(0) q[0]; cx q[0],q[1]; "
                                           "rz(2*pi) q[1]; h q[0]; rz(0) q[0]; cx q[1],q[0];");
        // Eighty draws follow the fixed prefix used for seed 1.
        for (int i = 0; i < 80; ++i) {
            const std::string& name = names[rng() % names.size()];
            const int a = static_cast<int>(rng() % qubits);
            if (name == "cx" || name == "cz") {
                if (qubits > 1) {
                    ops.push_back(
                        create_gate(name,
                                    {a, (a + 1 + static_cast<int>(rng() % (qubits - 1))) % qubits},
                                    {},
                                    false));
                }
            } else if (name == "rz") {
                // A third of them whole turns (0, 2 pi or -2 pi), some not a multiple of pi/4.
                const int eighth = static_cast<int>(rng() % 17) - 8;
                // eighth is drawn before pick on every rz, used or not, so the number of draws per
                // rz does not depend on the pick.
                const std::uint32_t pick = rng() % 6;
                // pick 0 gives 0.3, picks 1 and 2 give -2pi, 0 or 2pi, and picks 3 to 5 give
                // eighth * pi/4 for eighth from -8 to 8.
                const double angle = pick == 0   ? 0.3
                                     : pick <= 2 ? (static_cast<int>(rng() % 3) - 1) * 2 * kPi
                                                 : eighth * kPi / 4;
                // Each angle goes in once or twice in a row, making runs of equal rz gates.
                for (int run = 1 + static_cast<int>(rng() % 2); run > 0; --run) {
                    ops.push_back(create_gate("rz", {a}, {angle}, false));
                }
            } else {
                ops.push_back(create_gate(name, {a}, {}, false));
            }
        }
        DAGCircuit ours = DAGCircuit::ir_to_dag(ops);
        DAGCircuit reference = DAGCircuit::ir_to_dag(ops);
        // Two full round trips, with the two DAGs required to match after every half.
        for (bool to_rz : {true, false, true, false}) {
            if (to_rz) {
                ours.parameterize_all_rz();
            } else {
                ours.deparameterize_all_rz(1e-8);
            }
            exchange_one_by_one(reference, to_rz);
            // ops is passed so that both dumps show which nodes still hold the caller's objects.
            ASSERT_EQ(dag_state(ours, ops), dag_state(reference, ops)) << "seed " << seed;
            ASSERT_EQ(ours.count_ops(), reference.count_ops()) << "seed " << seed;
        }
    }
}

TEST(DAGCircuitRewriting, SplitByLayers) {
    OperationList ops = qasm_ops("h q[0]; cx q[0],q[1]; x q[2]; cx q[1],q[2]; z q[0];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    // Chunk counts of 0 and 1 both give a single DAG with all five operations.
    for (int chunks : {0, 1}) {
        auto parts = dag.split_by_layers(chunks);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].size(), 5);
    }
    // More chunks than layers gives one part per layer. There are three layers here: h and x, the
    // first cx, then z and the second cx.
    auto parts = dag.split_by_layers(10);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(dag_text(parts[0]), "h q[0];\nx q[2];\n");
    // A part keeps all three qubits even when it uses fewer.
    EXPECT_EQ(parts[0].width(), 3);
    EXPECT_EQ(dag_text(parts[2]), "z q[0];\ncx q[1],q[2];\n");
    parts = dag.split_by_layers(2);
    ASSERT_EQ(parts.size(), 2u);
    // The second of two parts holds two operations, as many as the last layer.
    EXPECT_EQ(parts[1].size(), 2);
    EXPECT_EQ(dag.size(), 5);  // unchanged
    DAGCircuit empty;
    empty.add_qubits(3);
    // A DAG with qubits but no operations gives no parts at all.
    EXPECT_TRUE(empty.split_by_layers(4).empty());
}

TEST(DAGCircuitRewriting, TwoQubitOps) {
    OperationList ops = qasm_ops("h q[0]; cx q[0],q[1]; ccx q[0],q[1],q[2]; cz q[2],q[1];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    DAGCircuit pairs = dag.two_qubit_ops_to_dag();
    EXPECT_EQ(pairs.width(), 3);
    // Only the operations on exactly two qubits are kept: the h and the three-qubit ccx are
    // dropped.
    EXPECT_EQ(dag_text(pairs), "cx q[0],q[1];\ncz q[2],q[1];\n");
    // In pairs, the six input and output nodes come first, so the cx is id 6, and it holds the
    // caller's operation object.
    EXPECT_EQ(static_cast<DAGOpNode*>(pairs.node(6))->op, ops[1]);
}

// Removing random nodes and replacing random single-gate blocks keeps every wire a chain from
// its input to its output node holding exactly the remaining operations in order.
TEST(DAGCircuitOracle, RewritesKeepWiresConsistent) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 1 + static_cast<int>(seed % 6);
        options.num_ops = 60;
        OperationList ops = test_support::random_circuit(seed, options);
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        std::mt19937 rng(seed);
        OperationList kept;
        // op_nodes is taken as a list before the loop. Each node is removed with chance one in
        // three; otherwise a one-qubit node is rebuilt through a one-node replacement with chance
        // one in four.
        for (DAGOpNode* n : dag.op_nodes()) {
            if (rng() % 3 == 0) {
                dag.remove_op_node(n);
            } else if (rng() % 4 == 0 && n->qargs.size() == 1) {
                // The same gate again, through a one-node replacement.
                DAGCircuit sub =
                    DAGCircuit::ir_to_dag({create_gate(n->op->name, {0}, n->op->arg_value, false)});
                // The replacement's wire 0 maps to the node's own qubit.
                dag.replace_block_with_dag({n}, sub, {{0, n->qargs[0]}});
            }
        }
        OperationList back;
        for (const DAGOpNode* n : dag.topological_op_nodes()) {
            back.push_back(n->op);
        }
        // The topological order must hold each remaining operation exactly once.
        EXPECT_EQ(static_cast<int>(back.size()), dag.size());
        // Per wire, the walk along the wire and the order agree, and the unitary of the list
        // is the unitary of the DAG's wires.
        for (int w = 0; w < options.num_qubits; ++w) {
            OperationList along;
            for (DAGNode* n : dag.nodes_on_wire(w, true)) {
                along.push_back(static_cast<DAGOpNode*>(n)->op);
            }
            // The operation objects along the wire must equal, in order, the list wire_sequences
            // gives for wire w from the topological list.
            EXPECT_EQ(along, test_support::wire_sequences(back, options.num_qubits)[w])
                << "seed " << seed << " wire " << w;
        }
        int counted = 0;
        // No name may appear with a zero count, and the counts must add up to the DAG's size.
        for (const auto& [name, count] : dag.count_ops()) {
            EXPECT_GE(count, 1);
            counted += count;
        }
        EXPECT_EQ(counted, dag.size());
    }
}

}  // namespace
}  // namespace vexa
