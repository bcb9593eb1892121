// The default order that a DAG keeps between requests and brings up to date after edits must
// be the order a full sort of the edited DAG gives (the const overloads sort in full).
#include "optimizer/dag_circuit_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "optimizer/dag_circuit.hpp"
#include "optimizer/pass_table.hpp"
#include "support/case_name.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/pass_table_steps.hpp"

namespace vexa {
namespace {

struct GateShape {
    const char* name;
    int arity;
    int params;
};

constexpr GateShape kShapes[] = {
    {"h", 1, 0},
    {"x", 1, 0},
    {"t", 1, 0},
    {"rz", 1, 1},
    {"cx", 2, 0},
    {"cz", 2, 0},
    {"ccx", 3, 0},
};

enum Edit { kRemove, kRunOnWire, kBlock, kBack, kFront, kWire, kEditCount };

struct OrderCase {
    const char* label;
    int qubits;
    int gates;
    int batches;
    int largest_batch;  // edits between two requests of the order: 0 up to this
    std::vector<Edit> edits;
};

class Editor {
  public:
    Editor(DAGCircuit& dag, unsigned seed) : dag_(dag), rng_(seed) {}

    std::shared_ptr<BaseOperation> random_gate(int max_arity) {
        const int wires = dag_.width();
        while (true) {
            const GateShape& shape = kShapes[pick(std::size(kShapes))];
            if (shape.arity > max_arity || shape.arity > wires) {
                continue;
            }
            std::vector<int> targets;
            while (static_cast<int>(targets.size()) < shape.arity) {
                const int q = pick(static_cast<std::size_t>(wires));
                if (std::find(targets.begin(), targets.end(), q) == targets.end()) {
                    targets.push_back(q);
                }
            }
            std::vector<double> params(shape.params, 0.25 * pick(25));
            return create_gate(shape.name, targets, params, false);
        }
    }

    void append_random(int count) {
        for (int i = 0; i < count; ++i) {
            auto op = random_gate(3);
            dag_.apply_operation_back(op, op->targets);
        }
    }

    void apply(Edit edit) {
        std::vector<DAGOpNode*> ops = dag_.op_nodes();
        if (ops.empty() && edit != kBack && edit != kFront && edit != kWire) {
            edit = kBack;
        }
        switch (edit) {
            case kRemove:
                dag_.remove_op_node(ops[pick(ops.size())]);
                break;
            case kRunOnWire: {
                DAGOpNode* first = ops[pick(ops.size())];
                const int wire = first->qargs[pick(first->qargs.size())];
                std::vector<DAGOpNode*> run;
                for (DAGOpNode* n = first; n != nullptr && n->qargs.size() == 1 && run.size() < 3;
                     n = dag_.get_next_op_on_qubit(n, wire)) {
                    run.push_back(n);
                }
                if (run.empty()) {
                    return;
                }
                OperationList gates;
                for (int k = pick(4); k > 0; --k) {
                    gates.push_back(random_one_qubit());
                }
                dag_.replace_run_on_wire(run, gates, wire);
                break;
            }
            case kBlock: {
                DAGOpNode* node = ops[pick(ops.size())];
                const int arity = static_cast<int>(node->qargs.size());
                DAGCircuit sub;
                sub.add_qubits(arity);
                for (int k = 1 + pick(3); k > 0; --k) {
                    auto op = Editor(sub, rng_()).random_gate(arity);
                    sub.apply_operation_back(op, op->targets);
                }
                std::unordered_map<int, int> map;
                for (int i = 0; i < arity; ++i) {
                    map[i] = node->qargs[i];
                }
                dag_.replace_block_with_dag({node}, sub, map);
                break;
            }
            case kBack: {
                auto op = random_gate(3);
                dag_.apply_operation_back(op, op->targets);
                break;
            }
            case kFront: {
                auto op = random_gate(3);
                dag_.apply_operation_front(op, op->targets);
                break;
            }
            case kWire:
                dag_.add_wire(dag_.width());
                break;
            case kEditCount:
                break;
        }
    }

    int pick(std::size_t bound) {
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng_));
    }

  private:
    std::shared_ptr<BaseOperation> random_one_qubit() {
        const char* names[] = {"h", "x", "t", "rz"};
        const char* name = names[pick(4)];
        std::vector<double> params;
        if (std::string(name) == "rz") {
            params.push_back(0.5);
        }
        return create_gate(name, {0}, params, false);
    }

    DAGCircuit& dag_;
    std::mt19937 rng_;
};

std::vector<int> ids_of_kept(DAGCircuit& dag) {
    std::vector<int> ids;
    for (const DAGNode* n : dag.topological_nodes()) {
        ids.push_back(n->id);
    }
    return ids;
}

std::vector<int> ids_of_full_sort(const DAGCircuit& dag) {
    std::vector<int> ids;
    for (const DAGNode* n : dag.topological_nodes()) {
        ids.push_back(n->id);
    }
    return ids;
}

std::vector<int> op_ids(const std::vector<DAGOpNode*>& ops) {
    std::vector<int> ids;
    for (const DAGOpNode* n : ops) {
        ids.push_back(n->id);
    }
    return ids;
}

std::vector<int> op_ids(const std::vector<const DAGOpNode*>& ops) {
    std::vector<int> ids;
    for (const DAGOpNode* n : ops) {
        ids.push_back(n->id);
    }
    return ids;
}

/// Ranks of the nodes' own sort keys, as the DAG keeps them, for a RankedOrder driven here
/// directly.
struct KeyTable {
    std::vector<int> slot_key;
    std::vector<int> key_rank;
    std::vector<char> is_op;

    RankedOrder::Ranks refresh(const MultiGraph& graph) {
        std::vector<std::string> keys;
        for (const auto& slot : graph.slots) {
            if (slot.alive()) {
                keys.emplace_back(slot.node->sort_key_text().view());
            }
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        slot_key.assign(graph.slots.size(), -1);
        is_op.assign(graph.slots.size(), 0);
        for (std::size_t i = 0; i < graph.slots.size(); ++i) {
            if (graph.slots[i].alive()) {
                const std::string key(graph.slots[i].node->sort_key_text().view());
                slot_key[i] = static_cast<int>(std::lower_bound(keys.begin(), keys.end(), key) -
                                               keys.begin());
                is_op[i] = graph.slots[i].node->is_op() ? 1 : 0;
            }
        }
        key_rank.resize(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k) {
            key_rank[k] = static_cast<int>(k);
        }
        return {slot_key, key_rank, is_op};
    }
};

class KeptOrder : public ::testing::TestWithParam<OrderCase> {};

// The order itself, driven beside a DAG whose own order is never asked: every update that
// the change list allows must be taken (no silent fall-back to a full sort) and exact.
TEST_P(KeptOrder, UpdateIsTakenAndExact) {
    const OrderCase& c = GetParam();
    int updates = 0;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        DAGCircuit dag;
        dag.add_qubits(c.qubits);
        Editor editor(dag, seed * 104729u + static_cast<unsigned>(c.gates));
        editor.append_random(c.gates);
        KeyTable table;
        RankedOrder order;
        order.sort_all(dag.graph, table.refresh(dag.graph));
        ASSERT_EQ(order.ids(), ids_of_full_sort(dag));
        for (int batch = 0; batch < c.batches; ++batch) {
            dag.graph.start_change_log(std::size_t{1} << 30);
            const int edits = editor.pick(static_cast<std::size_t>(c.largest_batch) + 1);
            for (int e = 0; e < edits; ++e) {
                editor.apply(c.edits[editor.pick(c.edits.size())]);
            }
            const std::vector<int>& log = dag.graph.change_log();
            const bool small = log.size() * 64 <= order.ids().size();
            const bool taken = order.update(dag.graph, table.refresh(dag.graph), log);
            if (small) {
                ASSERT_TRUE(taken) << "seed " << seed << " batch " << batch;
                ++updates;
            } else if (!taken) {
                order.sort_all(dag.graph, table.refresh(dag.graph));
            }
            ASSERT_EQ(order.ids(), ids_of_full_sort(dag)) << "seed " << seed << " batch " << batch;
            ASSERT_EQ(op_ids(order.ops()), op_ids(std::as_const(dag).topological_op_nodes()))
                << "seed " << seed << " batch " << batch;
        }
    }
    if (c.largest_batch > 0 && c.largest_batch <= 12 && c.gates >= 1000) {
        EXPECT_GT(updates, c.batches) << "too few updates to test them";
    }
}

TEST_P(KeptOrder, MatchesFullSortAfterSeededEdits) {
    const OrderCase& c = GetParam();
    for (unsigned seed = 1; seed <= 4; ++seed) {
        DAGCircuit dag;
        dag.add_qubits(c.qubits);
        Editor editor(dag, seed * 7919u + static_cast<unsigned>(c.gates));
        editor.append_random(c.gates);
        ASSERT_EQ(ids_of_kept(dag), ids_of_full_sort(dag)) << "seed " << seed;
        for (int batch = 0; batch < c.batches; ++batch) {
            const int edits = editor.pick(static_cast<std::size_t>(c.largest_batch) + 1);
            for (int e = 0; e < edits; ++e) {
                editor.apply(c.edits[editor.pick(c.edits.size())]);
            }
            // The operation order first, then the full one: either may be asked first.
            if (batch % 2 == 0) {
                ASSERT_EQ(op_ids(dag.topological_op_nodes()),
                          op_ids(std::as_const(dag).topological_op_nodes()))
                    << "seed " << seed << " batch " << batch;
                ASSERT_EQ(ids_of_kept(dag), ids_of_full_sort(dag))
                    << "seed " << seed << " batch " << batch;
            } else {
                ASSERT_EQ(ids_of_kept(dag), ids_of_full_sort(dag))
                    << "seed " << seed << " batch " << batch;
                ASSERT_EQ(op_ids(dag.topological_op_nodes()),
                          op_ids(std::as_const(dag).topological_op_nodes()))
                    << "seed " << seed << " batch " << batch;
            }
        }
    }
}

// A node joined to more wires than an update counts waiting predecessors for (a barrier over
// 300 wires): edits on the gates just before it and just after it, each batch asked through the
// order and through the DAG, still give the order of a full sort.
TEST(KeptOrderWideNode, EditsAroundABarrierOverManyWiresMatchFullSort) {
    constexpr int kWires = 300;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        DAGCircuit dag;
        dag.add_qubits(kWires);
        Editor editor(dag, seed * 2749u);
        editor.append_random(2 * kWires);
        std::vector<int> all(kWires);
        std::iota(all.begin(), all.end(), 0);
        auto barrier = std::make_shared<Sync>(all);
        dag.apply_operation_back(barrier, all);
        editor.append_random(2 * kWires);
        KeyTable table;
        RankedOrder order;
        order.sort_all(dag.graph, table.refresh(dag.graph));
        ASSERT_EQ(ids_of_kept(dag), ids_of_full_sort(dag)) << "seed " << seed;
        for (int batch = 0; batch < 6; ++batch) {
            dag.graph.start_change_log(std::size_t{1} << 30);
            // Removing a gate next to the barrier changes the barrier's own in- or out-edges.
            std::vector<DAGOpNode*> ops = dag.op_nodes();
            const auto at = std::find_if(ops.begin(), ops.end(), [](const DAGOpNode* n) {
                return n->qargs.size() == static_cast<std::size_t>(kWires);
            });
            ASSERT_NE(at, ops.end());
            const int wire = editor.pick(kWires);
            DAGOpNode* next = dag.get_next_op_on_qubit(*at, wire);
            DAGOpNode* previous = nullptr;
            for (DAGOpNode* n : ops) {
                const bool on_wire =
                    std::find(n->qargs.begin(), n->qargs.end(), wire) != n->qargs.end();
                if (n != *at && on_wire && dag.get_next_op_on_qubit(n, wire) == *at) {
                    previous = n;
                }
            }
            DAGOpNode* gone = batch % 2 == 0 ? previous : next;
            if (gone != nullptr) {
                dag.remove_op_node(gone);
            }
            editor.apply(batch % 3 == 0 ? kBack : kFront);
            if (!order.update(dag.graph, table.refresh(dag.graph), dag.graph.change_log())) {
                order.sort_all(dag.graph, table.refresh(dag.graph));
            }
            const std::vector<int> expected = ids_of_full_sort(dag);
            ASSERT_EQ(order.ids(), expected) << "seed " << seed << " batch " << batch;
            ASSERT_EQ(ids_of_kept(dag), expected) << "seed " << seed << " batch " << batch;
        }
    }
}

// A full sort depends on how the ranks order the keys, not on how far apart they lie: the same
// order comes out with the ranks packed, spread over a wide table, and spread over a table too
// wide to index directly.
TEST(KeptOrderFullSort, SameOrderHowEverTheRanksAreSpread) {
    struct Spread {
        const char* label;
        std::size_t table;  // entries of the rank table; 0: one per key
    };
    const Spread kSpreads[] = {{"packed", 0}, {"wide", 200000}, {"wider_than_indexed", 300000}};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        DAGCircuit dag;
        dag.add_qubits(24);
        Editor editor(dag, seed * 6151u);
        editor.append_random(3000);
        for (int e = 0; e < 200; ++e) {
            editor.apply(kRemove);
        }
        const std::vector<int> expected = ids_of_full_sort(dag);
        for (const Spread& spread : kSpreads) {
            KeyTable table;
            RankedOrder::Ranks packed = table.refresh(dag.graph);
            std::vector<int> spread_rank = table.key_rank;
            if (spread.table != 0) {
                const std::size_t keys = table.key_rank.size();
                spread_rank.assign(spread.table, 0);
                for (std::size_t k = 0; k < keys; ++k) {
                    spread_rank[k] = static_cast<int>(table.key_rank[k] * (spread.table / keys));
                }
            }
            RankedOrder order;
            order.sort_all(dag.graph, {packed.slot_key, spread_rank, packed.is_op});
            EXPECT_EQ(order.ids(), expected) << "seed " << seed << " " << spread.label;
        }
    }
}

/// Kahn's order taking the ready node of the smallest (rank, id), with a plain priority queue.
std::vector<int> plain_ranked_order(const MultiGraph& graph, const RankedOrder::Ranks& ranks) {
    using Entry = std::pair<int, int>;  // (rank, id)
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> ready;
    std::vector<int> degree(graph.slots.size(), 0);
    for (std::size_t i = 0; i < graph.slots.size(); ++i) {
        if (graph.slots[i].alive()) {
            degree[i] = static_cast<int>(graph.slots[i].in.size());
            if (degree[i] == 0) {
                ready.push({ranks.of(static_cast<int>(i)), static_cast<int>(i)});
            }
        }
    }
    std::vector<int> order;
    while (!ready.empty()) {
        const int u = ready.top().second;
        ready.pop();
        order.push_back(u);
        for (const Edge& e : graph.slots[u].out) {
            if (--degree[e.node] == 0) {
                ready.push({ranks.of(e.node), e.node});
            }
        }
    }
    return order;
}

/// Expects the full sort's ids to be plain_ranked_order's and its operation nodes those of
/// them, in that order; gives that order.
std::vector<int> expect_kahns_order(const RankedOrder& order,
                                    const MultiGraph& graph,
                                    const RankedOrder::Ranks& ranks,
                                    const std::string& label) {
    std::vector<int> expected = plain_ranked_order(graph, ranks);
    EXPECT_EQ(order.ids(), expected) << label;
    std::vector<int> expected_ops;
    for (int id : expected) {
        if (ranks.is_op[id] != 0) {
            expected_ops.push_back(id);
        }
    }
    EXPECT_EQ(op_ids(order.ops()), expected_ops) << label;
    return expected;
}

// Rank tables that let keys share a rank (which the DAG's own never does) still give Kahn's
// order by (rank, id): nodes of one rank can then be ready together.
TEST(KeptOrderFullSort, SharedRanksGiveKahnsOrderByRankAndId) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        DAGCircuit dag;
        dag.add_qubits(6);
        Editor editor(dag, seed * 3571u);
        editor.append_random(800);
        for (int e = 0; e < 40; ++e) {
            editor.apply(e % 2 == 0 ? kRemove : kWire);
        }
        KeyTable table;
        const RankedOrder::Ranks own = table.refresh(dag.graph);
        std::mt19937 rng(seed);
        const std::size_t keys = table.key_rank.size();
        for (int shared : {1, 2, 3}) {
            std::vector<int> rank(keys);
            for (int& r : rank) {
                r = static_cast<int>(rng() % static_cast<unsigned>(shared));
            }
            const RankedOrder::Ranks ranks{own.slot_key, rank, own.is_op};
            RankedOrder order;
            order.sort_all(dag.graph, ranks);
            expect_kahns_order(
                order,
                dag.graph,
                ranks,
                "seed " + std::to_string(seed) + ", " + std::to_string(shared) + " ranks");
        }
    }
}

// Parallel edges take a node's count down once each, and out-lists of every length (none, one,
// two, more than two, parallel or not) reach their targets: the full sort gives Kahn's order by
// (rank, id) and its operation nodes in that order.
TEST(KeptOrderFullSort, EveryOutListShapeGivesKahnsOrder) {
    struct Gate {
        const char* name;
        std::vector<int> targets;
    };
    struct ShapeCase {
        const char* label;
        int qubits;
        std::vector<Gate> gates;
    };
    const ShapeCase kCases[] = {
        {"parallel_pair", 3, {{"cx", {0, 1}}, {"cx", {0, 1}}, {"h", {2}}, {"cx", {1, 0}}}},
        {"parallel_triple",
         4,
         {{"ccx", {0, 1, 2}}, {"ccx", {0, 1, 2}}, {"x", {3}}, {"ccx", {2, 1, 0}}}},
        {"fan_out", 4, {{"ccx", {0, 1, 2}}, {"h", {2}}, {"x", {0}}, {"cx", {1, 3}}, {"t", {1}}}},
        {"partly_parallel",
         4,
         {{"ccx", {3, 1, 2}}, {"cx", {1, 2}}, {"h", {3}}, {"ccx", {0, 1, 3}}}},
        {"idle_wires", 5, {{"h", {4}}}},
    };
    for (const ShapeCase& c : kCases) {
        DAGCircuit dag;
        dag.add_qubits(c.qubits);
        for (const Gate& gate : c.gates) {
            auto op = create_gate(gate.name, gate.targets, {}, false);
            dag.apply_operation_back(op, op->targets);
        }
        KeyTable table;
        const RankedOrder::Ranks ranks = table.refresh(dag.graph);
        RankedOrder order;
        order.sort_all(dag.graph, ranks);
        const std::vector<int> expected = expect_kahns_order(order, dag.graph, ranks, c.label);
        EXPECT_EQ(expected.size(), static_cast<std::size_t>(dag.graph.live_count)) << c.label;
    }
}

// Over a graph beyond the caches the sort packs each node's rank and in-edge count into one
// word where they fit: a node of more in-edges than that counts, or ranks beyond what it holds,
// send it back to plain records. Whichever it takes, the order is Kahn's by (rank, id), and
// the same as with the ranks shifted back to their own values.
TEST(KeptOrderFullSort, PackedAndPlainRecordsGiveKahnsOrder) {
    struct RecordCase {
        const char* label;
        int gates;             // random gates before and after the wide gate
        int wide_gate_qubits;  // a gate over this many qubits, 0 for none
        int ranks_past;        // ranks moved up so that this many reach 2^24 or beyond; -1 none
    };
    // 2^18 slots and more take packed records.
    constexpr int kBig = 140000;
    const RecordCase kCases[] = {
        {"small", 400, 0, -1},
        {"small_wide_gate_and_ranks", 400, 300, 50},
        {"big", kBig, 0, -1},
        {"big_in_edges_255", kBig, 255, -1},
        {"big_in_edges_256", kBig, 256, -1},
        {"big_in_edges_300", kBig, 300, -1},
        {"big_ranks_just_below", kBig, 0, 0},
        {"big_one_rank_beyond", kBig, 0, 1},
        {"big_ranks_beyond", kBig, 0, 5000},
    };
    for (const RecordCase& c : kCases) {
        DAGCircuit dag;
        dag.add_qubits(std::max(c.wide_gate_qubits, 40));
        Editor editor(dag, 7919u);
        editor.append_random(c.gates);
        if (c.wide_gate_qubits > 0) {
            std::vector<int> all(static_cast<std::size_t>(c.wide_gate_qubits));
            for (int q = 0; q < c.wide_gate_qubits; ++q) {
                all[static_cast<std::size_t>(q)] = q;
            }
            auto wide = create_gate("sync", all, {}, false);
            dag.apply_operation_back(wide, wide->targets);
        }
        editor.append_random(c.gates);
        KeyTable table;
        const RankedOrder::Ranks own = table.refresh(dag.graph);
        std::vector<int> shifted = own.key_rank;
        if (c.ranks_past >= 0) {
            const int offset = (1 << 24) - static_cast<int>(shifted.size()) + c.ranks_past;
            for (int& r : shifted) {
                r += offset;
            }
        }
        const RankedOrder::Ranks ranks{own.slot_key, shifted, own.is_op};
        RankedOrder order;
        order.sort_all(dag.graph, ranks);
        const std::vector<int> expected = expect_kahns_order(order, dag.graph, ranks, c.label);
        EXPECT_EQ(plain_ranked_order(dag.graph, own), expected) << c.label;
        EXPECT_EQ(expected.size(), static_cast<std::size_t>(dag.graph.live_count)) << c.label;
    }
}

// Whether the node a step makes ready comes first, comes after others, or is overtaken by a
// second node the same step makes ready depends on how the ranks order the keys: with the keys
// ranked in a random order the full sort is still Kahn's order by (rank, id), and the ready
// sets it leaves at its checkpoints let an update after a removal anywhere match Kahn's order
// of the edited graph.
TEST(KeptOrderFullSort, AnyRankingOfTheKeysGivesKahnsOrder) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        DAGCircuit dag;
        dag.add_qubits(4 + static_cast<int>(seed % 4) * 5);
        Editor editor(dag, seed * 2903u);
        editor.append_random(1200);
        KeyTable table;
        const RankedOrder::Ranks own = table.refresh(dag.graph);
        std::vector<int> rank(table.key_rank.size());
        for (std::size_t k = 0; k < rank.size(); ++k) {
            rank[k] = static_cast<int>(k);
        }
        std::mt19937 rng(seed);
        std::shuffle(rank.begin(), rank.end(), rng);
        const std::vector<int> slot_key = own.slot_key;
        const std::vector<char> is_op = own.is_op;
        const RankedOrder::Ranks ranks{slot_key, rank, is_op};
        RankedOrder order;
        order.sort_all(dag.graph, ranks);
        const std::vector<int> expected = plain_ranked_order(dag.graph, ranks);
        ASSERT_EQ(order.ids(), expected) << "seed " << seed;
        std::vector<int> expected_ops;
        for (int id : expected) {
            if (is_op[id] != 0) {
                expected_ops.push_back(id);
            }
        }
        ASSERT_EQ(op_ids(order.ops()), expected_ops) << "seed " << seed;
        // One removal at a time, each at a random place, each left to an update from the
        // order the last step gave: the keys' slots and ranks stay as they were.
        for (int edit = 0; edit < 12; ++edit) {
            std::vector<DAGOpNode*> ops = dag.op_nodes();
            dag.graph.start_change_log(std::size_t{1} << 30);
            dag.remove_op_node(ops[editor.pick(ops.size())]);
            std::vector<int> keys = slot_key;
            keys.resize(dag.graph.slots.size(), 0);
            std::vector<char> ops_at = is_op;
            ops_at.resize(dag.graph.slots.size(), 0);
            const RankedOrder::Ranks edited{keys, rank, ops_at};
            ASSERT_TRUE(order.update(dag.graph, edited, dag.graph.change_log()))
                << "seed " << seed << " edit " << edit;
            ASSERT_EQ(order.ids(), plain_ranked_order(dag.graph, edited))
                << "seed " << seed << " edit " << edit;
        }
    }
}

// The real passes of levels 1 and 2, step after step over seeded circuits: the order kept
// through their edits (rebuilds, removals, runs replaced in place, renames) is the fresh full
// sort's after every step, whether the step left it to an update or to a sort.
TEST(KeptOrderThroughPasses, MatchesFullSortAfterEveryStep) {
    const BasisGates no_basis;
    for (int level = 1; level <= 2; ++level) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            test_support::RandomCircuitOptions options;
            options.num_qubits = 3 + static_cast<int>(seed % 6);
            options.num_ops = 1500 + 500 * static_cast<int>(seed % 3);
            options.quarter_pi_angles = seed % 2 == 0;
            DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, options));
            const PassSetup setup{false, no_basis, level};
            std::vector<std::unique_ptr<OptimizationPass>> passes;
            for (int sweep = 0; sweep < 3; ++sweep) {
                ASSERT_TRUE(
                    test_support::run_pass_table_sweep(dag, setup, passes, [&](const char* label) {
                        EXPECT_EQ(op_ids(dag.default_op_order()),
                                  op_ids(std::as_const(dag).topological_op_nodes()))
                            << "level " << level << " seed " << seed << " sweep " << sweep << " "
                            << label;
                        EXPECT_EQ(ids_of_kept(dag), ids_of_full_sort(dag))
                            << "level " << level << " seed " << seed << " sweep " << sweep << " "
                            << label;
                        return !::testing::Test::HasFailure();
                    }));
            }
        }
    }
}

const std::vector<Edit> kAllEdits = {kRemove, kRunOnWire, kBlock, kBack, kFront, kWire};
const std::vector<Edit> kInPlace = {kRemove, kRunOnWire, kBlock};

INSTANTIATE_TEST_SUITE_P(
    Edits,
    KeptOrder,
    ::testing::Values(OrderCase{"tiny_every_edit", 2, 6, 60, 2, kAllEdits},
                      OrderCase{"few_wires_single_edits", 3, 400, 150, 1, kAllEdits},
                      OrderCase{"wide_single_edits", 40, 3000, 120, 1, kAllEdits},
                      OrderCase{"removals_only", 12, 3000, 120, 3, {kRemove}},
                      OrderCase{"runs_on_wires_only", 8, 3000, 120, 3, {kRunOnWire}},
                      OrderCase{"blocks_only", 8, 3000, 120, 3, {kBlock}},
                      OrderCase{"appends_and_prepends", 10, 2000, 80, 4, {kBack, kFront}},
                      OrderCase{"in_place_bursts", 16, 8000, 40, 12, kInPlace},
                      OrderCase{"bursts_past_the_log", 6, 2500, 6, 1500, kAllEdits},
                      OrderCase{"batches_with_no_edit", 5, 1500, 60, 0, kAllEdits}),
    test_support::CaseName{});

}  // namespace
}  // namespace vexa
