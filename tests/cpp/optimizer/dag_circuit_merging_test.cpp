#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "optimizer/adjacent_phase_opt_pass.hpp"
#include "optimizer/dag_circuit.hpp"
#include "optimizer/equivalence_pass.hpp"
#include "optimizer/inverse_cancellation.hpp"
#include "optimizer/level_one_work.hpp"
#include "support/optimizer_circuits.hpp"

namespace vexa {
namespace {

std::shared_ptr<BaseOperation> gate(const char* name,
                                    std::vector<int> targets,
                                    std::vector<double> args = {}) {
    return create_gate(name, std::move(targets), std::move(args), false);
}

/// Everything of a DAG that a pass can read: every slot with its node (id, operation with its
/// angles, qubits, kind, mark) and its edge lists in order, the wires, the counts, the edit
/// count, whether the order is at hand, and the default order.
std::string dump(DAGCircuit& dag) {
    std::string text = "name '" + dag.name + "' width " + std::to_string(dag.width()) + " size " +
                       std::to_string(dag.size()) + " qubits " + vector_to_string(dag.qubits) +
                       " edits " + std::to_string(dag.graph_edits()) + " cheap " +
                       std::to_string(dag.default_order_is_cheap()) + " exchanges " +
                       std::to_string(dag.last_exchange().calls);
    for (const auto& [wire, in] : dag.input_map) {
        text += " w" + std::to_string(wire) + ":" + std::to_string(in->id) + "," +
                std::to_string(dag.output_map.at(wire)->id);
    }
    for (std::size_t id = 0; id < dag.graph.slots.size(); ++id) {
        const MultiGraph::NodeSlot& slot = dag.graph.slots[id];
        text += "\n" + std::to_string(id) + (slot.alive() ? " " : " dead ");
        if (slot.node->id != static_cast<int>(id)) {
            text += "id " + std::to_string(slot.node->id) + " ";
        }
        if (slot.node->is_op()) {
            const auto* n = static_cast<const DAGOpNode*>(slot.node.get());
            text += n->repr() + " kind " + std::to_string(n->name_kind) + " mark " +
                    std::to_string(n->mark);
            for (double a : n->op->arg_value) {
                text += " " + std::to_string(a);
            }
        }
        for (const Edge& e : slot.out) {
            text += " >" + std::to_string(e.node) + "@" + std::to_string(e.wire);
        }
        for (const Edge& e : slot.in) {
            text += " <" + std::to_string(e.node) + "@" + std::to_string(e.wire);
        }
    }
    const std::map<std::string, int> counts(dag.op_counts.begin(), dag.op_counts.end());
    for (const auto& [name, count] : counts) {
        text += "\n" + name + " " + std::to_string(count);
    }
    text += "\norder " + vector_to_string(test_support::node_ids(dag.topological_nodes()));
    return text;
}

/// The windows the equivalence pass rewrites (h-z-h, h-x-h, x-ry-x on one wire, next to each
/// other in the default order, taken from the front) and the gate for each.
struct Windows {
    std::vector<std::size_t> at;
    OperationList gates;
};

Windows find_windows(const std::vector<DAGOpNode*>& order) {
    Windows found;
    const auto name = [&](std::size_t k) { return order[k]->op->name; };
    for (std::size_t k = 0; k + 2 < order.size();) {
        const bool one_wire = order[k]->qargs.size() == 1 && order[k + 1]->qargs.size() == 1 &&
                              order[k + 2]->qargs.size() == 1 &&
                              order[k + 1]->qargs[0] == order[k]->qargs[0] &&
                              order[k + 2]->qargs[0] == order[k]->qargs[0];
        const int q = order[k]->qargs[0];
        std::shared_ptr<BaseOperation> replacement;
        if (one_wire && name(k) == "h" && name(k + 2) == "h" &&
            (name(k + 1) == "z" || name(k + 1) == "x")) {
            replacement = gate(name(k + 1) == "z" ? "x" : "z", {q});
        } else if (one_wire && name(k) == "x" && name(k + 2) == "x" && name(k + 1) == "ry") {
            replacement = gate("ry", {q}, {-order[k + 1]->op->arg_value[0]});
        }
        if (replacement) {
            found.at.push_back(k);
            found.gates.push_back(replacement);
            k += 3;
        } else {
            ++k;
        }
    }
    return found;
}

/// A random circuit with the equivalence pass's windows sprinkled in.
OperationList circuit_with_windows(std::uint32_t seed, int qubits, std::mt19937& rng) {
    test_support::RandomCircuitOptions options;
    options.num_qubits = qubits;
    options.num_ops = 150 + 30 * static_cast<int>(seed % 9);
    OperationList ops;
    for (const auto& op : test_support::random_circuit(seed, options)) {
        ops.push_back(op);
        if (rng() % 5 == 0) {
            const int q = static_cast<int>(rng() % static_cast<unsigned>(qubits));
            const bool ry = rng() % 3 == 0;
            ops.push_back(gate(ry ? "x" : "h", {q}));
            ops.push_back(ry ? gate("ry", {q}, {0.125 * static_cast<double>(rng() % 50)})
                             : gate(rng() % 2 == 0 ? "z" : "x", {q}));
            ops.push_back(gate(ry ? "x" : "h", {q}));
        }
    }
    return ops;
}

/// Removes random operation nodes, the same ones in every DAG built the same way.
void remove_some(DAGCircuit& dag, std::uint32_t seed, std::size_t count) {
    std::mt19937 rng(seed);
    std::vector<DAGOpNode*> live = dag.op_nodes();
    for (std::size_t r = 0; r < count && !live.empty(); ++r) {
        DAGOpNode* node = live[rng() % live.size()];
        dag.remove_op_node(node);
    }
}

/// The operations of the default order, field for field.
std::string order_text(DAGCircuit& dag) {
    std::string text;
    for (const DAGOpNode* node : dag.default_op_order()) {
        text += node->op->name + vector_to_string(node->op->targets);
        for (double a : node->op->arg_value) {
            text += " " + std::to_string(a);
        }
        text += "\n";
    }
    return text;
}

TEST(DAGCircuitMerging, DroppingMergedAwayOperationsFreesOnlyTheMergesOwnGates) {
    struct Case {
        const char* name;
        OperationList ops;
        int dropped;  // the merges' own gates left in removed nodes, each freed
    };
    // Merging a run of n rotations one by one makes n - 1 new gates, all but the last
    // merged away in turn; the caller's gates merged away stay with the caller.
    std::vector<Case> cases;
    cases.push_back({"one rotation pair", {gate("rz", {0}, {0.1}), gate("rz", {0}, {0.2})}, 0});
    cases.push_back({"a run of four rz",
                     {gate("rz", {0}, {0.1}),
                      gate("rz", {0}, {0.2}),
                      gate("rz", {0}, {0.3}),
                      gate("rz", {0}, {0.4})},
                     2});
    cases.push_back({"runs on two wires and a controlled run",
                     {gate("rx", {0}, {0.5}),
                      gate("ry", {1}, {0.25}),
                      gate("rx", {0}, {0.5}),
                      gate("ry", {1}, {0.5}),
                      gate("rx", {0}, {0.5}),
                      gate("ry", {1}, {0.75}),
                      gate("crz", {0, 1}, {0.1}),
                      gate("crz", {0, 1}, {0.2}),
                      gate("crz", {0, 1}, {0.3})},
                     3});
    cases.push_back({"a run closing a full turn",
                     {gate("rz", {0}, {M_PI}),
                      gate("rz", {0}, {M_PI / 2}),
                      gate("rz", {0}, {M_PI / 2}),
                      gate("h", {0})},
                     1});
    AdjacentPhaseOptPass merging(false);
    for (Case& c : cases) {
        DAGCircuit kept = DAGCircuit::ir_to_dag(c.ops);
        DAGCircuit dropping = DAGCircuit::ir_to_dag(c.ops);
        dropping.drop_operations_merged_away(true);
        EXPECT_EQ(merging.run(kept, std::nullopt), merging.run(dropping, std::nullopt)) << c.name;
        EXPECT_EQ(order_text(dropping), order_text(kept)) << c.name;
        const std::set<const BaseOperation*> callers = [&] {
            std::set<const BaseOperation*> held;
            for (const auto& op : c.ops) held.insert(op.get());
            return held;
        }();
        int dropped = 0;
        ASSERT_EQ(dropping.graph.slots.size(), kept.graph.slots.size()) << c.name;
        for (std::size_t id = 0; id < kept.graph.slots.size(); ++id) {
            const MultiGraph::NodeSlot& slot = dropping.graph.slots[id];
            if (!slot.node->is_op()) continue;
            const auto* node = static_cast<const DAGOpNode*>(slot.node.get());
            const auto* twin = static_cast<const DAGOpNode*>(kept.graph.slots[id].node.get());
            const bool callers_gate = callers.contains(twin->op.get());
            if (node->op == nullptr) {
                EXPECT_FALSE(slot.alive()) << c.name << " node " << id;
                EXPECT_FALSE(callers_gate) << c.name << " node " << id;
                ++dropped;
            } else if (callers_gate) {
                EXPECT_EQ(node->op, twin->op) << c.name << " node " << id;
            }
        }
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
}

// The edit made where the DAG stands gives, slot for slot and edge for edge, the DAG that
// rebuilding it from the rewritten default order gives, with the same edit count and order;
// and the two stay alike through removals after it, and through a second edit.
TEST(DAGCircuitMerging, MatchesTheRebuildFromTheRewrittenOrder) {
    int merged_total = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        const int qubits = 1 + static_cast<int>(seed % 7);
        const OperationList ops = circuit_with_windows(seed, qubits, rng);
        DAGCircuit in_place = DAGCircuit::ir_to_dag(ops);
        DAGCircuit rebuilt = DAGCircuit::ir_to_dag(ops);
        // Dead slots, edge lists reordered by the joins, and an order brought up to date.
        const std::size_t removals = seed % 4 == 0 ? 0 : ops.size() / (2 + seed % 5);
        remove_some(in_place, seed * 7, removals);
        remove_some(rebuilt, seed * 7, removals);
        for (int round = 0; round < 2; ++round) {
            const Windows windows = find_windows(in_place.default_op_order());
            const std::vector<DAGOpNode*>& order = rebuilt.default_op_order();
            ASSERT_EQ(find_windows(order).at, windows.at) << "seed " << seed;
            if (windows.at.empty()) break;
            OperationList list;
            std::vector<std::size_t> placed;
            std::size_t w = 0;
            for (std::size_t k = 0; k < order.size(); ++k) {
                if (w < windows.at.size() && windows.at[w] == k) {
                    placed.push_back(list.size());
                    list.push_back(windows.gates[w++]);
                    k += 2;
                } else {
                    list.push_back(order[k]->op);
                }
            }
            OperationList gates = windows.gates;
            const std::optional<std::vector<int>> ids =
                in_place.merge_in_default_order(windows.at, gates);
            ASSERT_TRUE(ids.has_value()) << "seed " << seed;
            EXPECT_TRUE(gates.empty());
            rebuilt.rebuild_merging_in_default_order(std::move(list), windows.at);
            const int first = 2 * rebuilt.width();
            std::vector<int> expected_ids;
            for (std::size_t p : placed) {
                expected_ids.push_back(first + static_cast<int>(p));
            }
            EXPECT_EQ(*ids, expected_ids) << "seed " << seed;
            ASSERT_EQ(dump(in_place), dump(rebuilt)) << "seed " << seed << " round " << round;
            merged_total += static_cast<int>(windows.at.size());
            remove_some(in_place, seed * 13 + static_cast<std::uint32_t>(round), 5);
            remove_some(rebuilt, seed * 13 + static_cast<std::uint32_t>(round), 5);
            ASSERT_EQ(dump(in_place), dump(rebuilt)) << "seed " << seed << " round " << round;
        }
    }
    EXPECT_GT(merged_total, 200);
}

/// What the level-1 local work reads of a DAG, named by operations rather than ids: the
/// default order, and for each of its nodes the in-list in order and the out-list as a set.
std::string dump_by_operations(DAGCircuit& dag) {
    std::map<int, std::string> names;
    const std::vector<DAGOpNode*>& order = dag.default_op_order();
    for (std::size_t k = 0; k < order.size(); ++k) {
        names[order[k]->id] = "g" + std::to_string(k);
    }
    const auto name_of = [&](int id) {
        const auto it = names.find(id);
        return it != names.end() ? it->second : "w" + std::to_string(id);
    };
    std::string text;
    for (const DAGOpNode* node : order) {
        text += "\n" + node->repr();
        for (double a : node->op->arg_value) {
            text += " " + std::to_string(a);
        }
        const MultiGraph::NodeSlot& slot = dag.graph.slots[static_cast<std::size_t>(node->id)];
        for (const Edge& e : slot.in) {
            text += " <" + name_of(e.node) + "@" + std::to_string(e.wire);
        }
        std::multiset<std::string> out;
        for (const Edge& e : slot.out) {
            out.insert(name_of(e.node) + "@" + std::to_string(e.wire));
        }
        for (const std::string& o : out) {
            text += " >" + o;
        }
    }
    return text;
}

/// The gates in the default order: names, targets and angles bit for bit, and each caller's
/// operation passed on as the same object.
void expect_same_result(DAGCircuit& a, DAGCircuit& b, const OperationList& input, int seed) {
    const std::set<const BaseOperation*> given = [&] {
        std::set<const BaseOperation*> ops;
        for (const auto& op : input) ops.insert(op.get());
        return ops;
    }();
    const std::vector<DAGOpNode*>& x = a.default_op_order();
    const std::vector<DAGOpNode*>& y = b.default_op_order();
    ASSERT_EQ(x.size(), y.size()) << "seed " << seed;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const BaseOperation& p = *x[i]->op;
        const BaseOperation& q = *y[i]->op;
        EXPECT_TRUE(p.name == q.name && p.targets == q.targets && p.arg_value == q.arg_value)
            << "seed " << seed << " gate " << i;
        EXPECT_TRUE(&p == &q || (given.count(&p) == 0 && given.count(&q) == 0))
            << "seed " << seed << " gate " << i;
    }
}

// Kept ids: after the merge the DAG reads, for the local work, as the renumbered one does (the
// same order, the same in-lists in order, the same successors), and the local work after it,
// taking the gates noted or all gates, ends with the same gates in the same order; also where
// nothing was being noted when the merge came.
TEST(DAGCircuitMerging, KeepingIdsGivesTheLocalWorkTheRenumberedDag) {
    const std::vector<InverseCancellation::InverseGateRule> rules = {
        InverseCancellation::InverseGateRule(GateOperation(H({0}))),
        InverseCancellation::InverseGateRule(GateOperation(CX({0, 1}))),
        InverseCancellation::InverseGateRule(GateOperation(X({0}))),
        InverseCancellation::InverseGateRule(GateOperation(Z({0}))),
        InverseCancellation::InverseGateRule(GateOperation(CCX({0, 1, 2}))),
        InverseCancellation::InverseGateRule(GateOperation(S({0})), GateOperation(SDG({0})))};
    std::vector<std::unique_ptr<OptimizationPass>> passes;
    passes.push_back(std::make_unique<InverseCancellation>(rules, false));
    passes.push_back(std::make_unique<AdjacentPhaseOptPass>(false));
    passes.push_back(std::make_unique<EquivalencePass>(false, true));
    const auto& cancellation = static_cast<const InverseCancellation&>(*passes[0]);
    const auto& merging = static_cast<const AdjacentPhaseOptPass&>(*passes[1]);
    int kept_merges = 0;
    int local_removals = 0;
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        std::mt19937 rng(seed);
        const int qubits = 2 + static_cast<int>(seed % 6);
        const OperationList ops = circuit_with_windows(seed, qubits, rng);
        const bool by_notes = seed % 2 == 0;
        // The notes ended before the merge (as the local work ends them), which keeps the ids
        // all the same and leaves the work after it none to go by.
        const bool notes_ended = seed % 5 == 0;
        DAGCircuit kept = DAGCircuit::ir_to_dag(ops);
        DAGCircuit renumbered = DAGCircuit::ir_to_dag(ops);
        kept.keep_node_ids_in_merges(true);
        // Removals before the notes start leave in-lists out of their qubits' order; those
        // after give the notes something.
        for (DAGCircuit* dag : {&kept, &renumbered}) {
            remove_some(*dag, seed * 7, ops.size() / (2 + seed % 5));
            dag->start_noting_changed_neighbours();
            remove_some(*dag, seed * 11, 4);
            if (notes_ended) dag->take_changed_neighbours();
        }
        const Windows windows = find_windows(kept.default_op_order());
        ASSERT_EQ(find_windows(renumbered.default_op_order()).at, windows.at) << "seed " << seed;
        if (windows.at.empty()) continue;
        OperationList kept_gates = windows.gates;
        OperationList renumbered_gates = windows.gates;
        const std::optional<std::vector<int>> kept_ids =
            kept.merge_in_default_order(windows.at, kept_gates);
        const std::optional<std::vector<int>> renumbered_ids =
            renumbered.merge_in_default_order(windows.at, renumbered_gates);
        ASSERT_TRUE(kept_ids.has_value() && renumbered_ids.has_value()) << "seed " << seed;
        ASSERT_TRUE(kept.node_ids_stale()) << "seed " << seed;
        EXPECT_FALSE(renumbered.node_ids_stale());
        ASSERT_EQ(kept_ids->size(), renumbered_ids->size());
        for (std::size_t k = 0; k < kept_ids->size(); ++k) {
            const auto* a = static_cast<const DAGOpNode*>(kept.graph[(*kept_ids)[k]]);
            const auto* b = static_cast<const DAGOpNode*>(renumbered.graph[(*renumbered_ids)[k]]);
            EXPECT_EQ(a->repr(), b->repr()) << "seed " << seed;
        }
        ASSERT_EQ(dump_by_operations(kept), dump_by_operations(renumbered)) << "seed " << seed;
        kept_merges += static_cast<int>(windows.at.size());
        const int before = kept.size();
        const int removed_kept = by_notes
                                     ? remove_local_level_one_work(kept, passes)
                                     : remove_local_level_one_work(kept, cancellation, merging);
        const int removed_renumbered =
            by_notes ? remove_local_level_one_work(renumbered, passes)
                     : remove_local_level_one_work(renumbered, cancellation, merging);
        EXPECT_EQ(removed_kept, removed_renumbered) << "seed " << seed;
        local_removals += before - kept.size();
        expect_same_result(kept, renumbered, ops, static_cast<int>(seed));
        EXPECT_EQ(dump_by_operations(kept), dump_by_operations(renumbered)) << "seed " << seed;
    }
    EXPECT_GT(kept_merges, 300);
    EXPECT_GT(local_removals, 300);
}

// Where a rebuild would not give the DAG with its order taken over, nothing changes and the
// caller is told to rebuild: an idle highest wire (which the rebuild drops), a node whose
// qubits are not its operation's targets, an order not at hand.
TEST(DAGCircuitMerging, LeavesTheDagAloneWhereOnlyARebuildServes) {
    const auto windows_dag = [](DAGCircuit& dag, int extra_wires) {
        dag.add_qubits(3 + extra_wires);
        for (const char* name : {"cx", "h", "z", "h", "cx"}) {
            const bool two = std::string(name) == "cx";
            dag.apply_operation_back(gate(name, two ? std::vector<int>{0, 2} : std::vector<int>{0}),
                                     {});
        }
    };
    {
        DAGCircuit dag;
        windows_dag(dag, 1);
        const Windows windows = find_windows(dag.default_op_order());
        ASSERT_EQ(windows.at.size(), 1u);
        const std::string before = dump(dag);
        OperationList gates = windows.gates;
        EXPECT_FALSE(dag.merge_in_default_order(windows.at, gates).has_value());
        EXPECT_EQ(gates.size(), 1u);
        EXPECT_EQ(dump(dag), before);
    }
    {
        DAGCircuit dag;
        windows_dag(dag, 0);
        // Wire 1 is the highest in use; this cx lists its qubits the other way round.
        dag.apply_operation_back(gate("cx", {1, 2}), {2, 1});
        const Windows windows = find_windows(dag.default_op_order());
        ASSERT_EQ(windows.at.size(), 1u);
        const std::string before = dump(dag);
        OperationList gates = windows.gates;
        EXPECT_FALSE(dag.merge_in_default_order(windows.at, gates).has_value());
        EXPECT_EQ(dump(dag), before);
    }
    {
        DAGCircuit dag;
        windows_dag(dag, 0);
        const Windows windows = find_windows(dag.default_op_order());
        ASSERT_EQ(windows.at.size(), 1u);
        dag.apply_operation_back(gate("x", {1}), {});
        OperationList gates = windows.gates;
        EXPECT_FALSE(dag.merge_in_default_order(windows.at, gates).has_value());
        EXPECT_EQ(dag.size(), 6);
    }
}

/// Pairs of a node and the node after it on all its wires, on the same qubits in the same
/// order: the merges of equal rotations.
std::vector<std::pair<DAGOpNode*, DAGOpNode*>> merge_pairs(DAGCircuit& dag) {
    std::vector<std::pair<DAGOpNode*, DAGOpNode*>> pairs;
    for (DAGOpNode* node : dag.op_nodes()) {
        const EdgeList& out = dag.graph.slots[static_cast<std::size_t>(node->id)].out;
        if (out.size() != node->qargs.size()) continue;
        bool one = true;
        for (const Edge& e : out) {
            one = one && e.node == out.front().node;
        }
        DAGNode* next = dag.graph[out.front().node];
        if (one && next != nullptr && next->is_op() &&
            static_cast<DAGOpNode*>(next)->qargs == node->qargs) {
            pairs.emplace_back(node, static_cast<DAGOpNode*>(next));
        }
    }
    return pairs;
}

// Removals of gates merged into the next gate give the DAG that plain removals give, and the
// order the DAG then hands out, kept without a sort, is a full sort's; so it stays through
// other removals after them and through merges mixed with other removals.
TEST(DAGCircuitMerging, MergedRemovalsKeepTheOrderAFullSortGives) {
    int merges = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 1 + static_cast<int>(seed % 6);
        options.num_ops = 120 + 20 * static_cast<int>(seed % 7);
        options.echo_percent = 60;
        const OperationList ops = test_support::random_circuit(seed, options);
        DAGCircuit kept = DAGCircuit::ir_to_dag(ops);
        DAGCircuit plain = DAGCircuit::ir_to_dag(ops);
        std::mt19937 rng(seed);
        for (int round = 0; round < 6; ++round) {
            kept.default_op_order();
            plain.default_op_order();
            const auto pairs = merge_pairs(kept);
            const auto plain_pairs = merge_pairs(plain);
            ASSERT_EQ(pairs.size(), plain_pairs.size());
            // Disjoint pairs, taken in a random order; in odd rounds one plain removal among
            // them.
            std::vector<std::size_t> picks;
            std::vector<char> used(kept.graph.slots.size(), 0);
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const auto [node, next] = pairs[i];
                if (rng() % 3 != 0 && used[node->id] == 0 && used[next->id] == 0) {
                    used[node->id] = used[next->id] = 1;
                    picks.push_back(i);
                }
            }
            std::shuffle(picks.begin(), picks.end(), rng);
            const std::size_t plain_at = round % 2 == 1 ? rng() % (picks.size() + 1) : ~0u;
            for (std::size_t k = 0; k < picks.size(); ++k) {
                if (k == plain_at) {
                    kept.remove_op_node(pairs[picks[k]].second);
                    plain.remove_op_node(plain_pairs[picks[k]].second);
                    continue;
                }
                kept.remove_op_node_merged_into(pairs[picks[k]].first, pairs[picks[k]].second);
                plain.remove_op_node(plain_pairs[picks[k]].first);
                ++merges;
            }
            ASSERT_EQ(dump(kept), dump(plain)) << "seed " << seed << " round " << round;
            const std::vector<int> order = test_support::node_ids(kept.topological_nodes());
            plain.topological_nodes();
            EXPECT_EQ(order, test_support::node_ids(kept.graph.lexicographical_topological_sort()))
                << "seed " << seed << " round " << round;
            ASSERT_EQ(dump(kept), dump(plain)) << "seed " << seed << " round " << round;
            remove_some(kept, seed + static_cast<std::uint32_t>(round), 3);
            remove_some(plain, seed + static_cast<std::uint32_t>(round), 3);
            ASSERT_EQ(dump(kept), dump(plain)) << "seed " << seed << " round " << round;
        }
    }
    EXPECT_GT(merges, 300);
}

/// The ids of the operation nodes of a full sort of the DAG's graph, in order.
std::vector<int> full_sort_op_ids(DAGCircuit& dag) {
    std::vector<int> ids;
    for (const DAGNode* n : dag.graph.lexicographical_topological_sort()) {
        if (n->is_op()) ids.push_back(n->id);
    }
    return ids;
}

std::vector<int> op_ids(const std::vector<DAGOpNode*>& ops) {
    std::vector<int> ids;
    for (const DAGOpNode* n : ops) ids.push_back(n->id);
    return ids;
}

// After removals of merged gates alone, the operation nodes the DAG hands out without a sort
// are a full sort's, node for node; and the order kept from them stays a full sort's through
// plain removals after them, which start again from the checkpoints the drops kept. Wide
// circuits give checkpoints of many ready nodes and orders with many dropped places apart.
TEST(DAGCircuitMerging, MergedRemovalsHandOutTheOperationNodesOfAFullSort) {
    struct Case {
        const char* name;
        std::uint32_t first_seed;
        std::uint32_t last_seed;
        int qubits_from;  // qubits: qubits_from + seed % qubits_spread
        int qubits_spread;
        int ops;
    };
    const Case cases[] = {
        // Long enough for several checkpoints of the kept order.
        {"narrow", 101, 130, 1, 5, 400},
        {"wide", 131, 142, 8, 9, 1500},
    };
    for (const Case& c : cases) {
        int merges = 0;
        for (std::uint32_t seed = c.first_seed; seed <= c.last_seed; ++seed) {
            test_support::RandomCircuitOptions options;
            options.num_qubits = c.qubits_from + static_cast<int>(seed % c.qubits_spread);
            options.num_ops = c.ops + 50 * static_cast<int>(seed % 4);
            options.echo_percent = 60;
            DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, options));
            std::mt19937 rng(seed);
            for (int round = 0; round < 4; ++round) {
                dag.default_op_order();
                const auto pairs = merge_pairs(dag);
                std::vector<char> used(dag.graph.slots.size(), 0);
                for (const auto& [node, next] : pairs) {
                    if (rng() % 2 == 0 || used[node->id] != 0 || used[next->id] != 0) continue;
                    used[node->id] = used[next->id] = 1;
                    dag.remove_op_node_merged_into(node, next);
                    ++merges;
                }
                EXPECT_EQ(op_ids(dag.default_op_order()), full_sort_op_ids(dag))
                    << c.name << " seed " << seed << " round " << round;
                remove_some(dag, seed * 7 + static_cast<std::uint32_t>(round), 2);
                EXPECT_EQ(op_ids(dag.default_op_order()), full_sort_op_ids(dag))
                    << c.name << " seed " << seed << " round " << round;
            }
        }
        EXPECT_GT(merges, 300) << c.name;
    }
}

}  // namespace
}  // namespace vexa
