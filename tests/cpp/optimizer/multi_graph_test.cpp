#include "optimizer/multi_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "support/optimizer_circuits.hpp"

namespace vexa {
namespace {

using test_support::node_ids;

NodePtr op_node(std::vector<int> qargs) {
    return std::make_unique<DAGOpNode>(
        create_gate("x", {0}, {}, false), std::move(qargs), std::vector<int>{});
}

NodePtr in_node(int wire = 0) { return std::make_unique<DAGInNode>(wire); }

/// Slots 0..3 are the input/output nodes of wires 0 and 1, slot 4 a gate on wire 0 and slot 5
/// a gate on wire 1.
MultiGraph two_wires() {
    MultiGraph g;
    g.add_nodes(std::make_unique<DAGInNode>(0), std::make_unique<DAGOutNode>(0));
    g.add_nodes(std::make_unique<DAGInNode>(1), std::make_unique<DAGOutNode>(1));
    g.add_node(op_node({0}));
    g.add_node(op_node({1}));
    g.add_edge(0, 4, 0);
    g.add_edge(4, 1, 0);
    g.add_edge(2, 5, 1);
    g.add_edge(5, 3, 1);
    return g;
}

std::vector<int> out_list(const MultiGraph& g, int id) {
    std::vector<int> flat;
    for (const Edge& e : g.slots[id].out) {
        flat.push_back(e.node);
        flat.push_back(e.wire);
    }
    return flat;
}

TEST(MultiGraph, EmptyGraph) {
    MultiGraph g;
    EXPECT_TRUE(g.topo_order().empty());
    EXPECT_TRUE(g.lexicographical_topological_sort().empty());
    EXPECT_TRUE(g.dag_longest_path().empty());
    EXPECT_TRUE(g.nodes().empty());
    EXPECT_TRUE(g.collect_runs([](const DAGNode*) { return true; }, nullptr).empty());
    EXPECT_EQ(g.dag_longest_path_length(), 0);
    EXPECT_EQ(g[0], nullptr);
    EXPECT_EQ(g[-1], nullptr);
    EXPECT_FALSE(g.has_edge(0, 1));
}

TEST(MultiGraph, OrdersOfTwoWires) {
    MultiGraph g = two_wires();
    EXPECT_EQ(g.topo_order(), (std::vector<int>{2, 5, 3, 0, 4, 1}));
    EXPECT_EQ(node_ids(g.lexicographical_topological_sort()), (std::vector<int>{0, 4, 1, 2, 5, 3}));
    // The same through a caller's key function, asked for each node.
    int calls = 0;
    auto key = [&calls](const DAGNode* n) {
        ++calls;
        return n->sort_key();
    };
    EXPECT_EQ(node_ids(g.lexicographical_topological_sort(key)),
              (std::vector<int>{0, 4, 1, 2, 5, 3}));
    EXPECT_GE(calls, 6);
    // A key that reverses the wires reverses the order of the two chains.
    auto by_wire_desc = [](const DAGNode* n) {
        int wire = n->is_op()                     ? static_cast<const DAGOpNode*>(n)->qargs[0]
                   : n->kind() == DAGNodeKind::in ? static_cast<const DAGInNode*>(n)->wire
                                                  : static_cast<const DAGOutNode*>(n)->wire;
        return std::string(1, static_cast<char>('9' - wire));
    };
    EXPECT_EQ(node_ids(g.lexicographical_topological_sort(by_wire_desc)),
              (std::vector<int>{2, 5, 3, 0, 4, 1}));
    EXPECT_THROW(g.lexicographical_topological_sort(std::function<std::string(const DAGNode*)>{}),
                 std::bad_function_call);
    EXPECT_EQ(g.dag_longest_path_length(), 2);
    EXPECT_EQ(g.dag_longest_path(), (std::vector<int>{2, 5, 3}));
}

TEST(MultiGraph, KeysCompareAsByteStrings) {
    // Ready together, no edges: the order is the byte order of the keys, ties by id.
    MultiGraph g;
    g.add_node(in_node());         // 0 "[]"
    g.add_node(op_node({1}));      // 1 "[1]"
    g.add_node(op_node({0}));      // 2 "[0]"
    g.add_node(op_node({10}));     // 3 "[10]"
    g.add_node(op_node({0, 1}));   // 4 "[0, 1]"
    g.add_node(op_node({-1}));     // 5 "[-1]"
    g.add_node(op_node({0, 10}));  // 6 "[0, 10]"
    g.add_node(op_node({0}));      // 7 "[0]", same key as 2
    g.add_node(in_node());         // 8 "[]"
    std::vector<std::string> keys;
    for (const DAGNode* n : g.lexicographical_topological_sort()) {
        keys.push_back(n->sort_key() + "#" + std::to_string(n->id));
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"[-1]#5",
                                        "[0, 10]#6",
                                        "[0, 1]#4",
                                        "[0]#2",
                                        "[0]#7",
                                        "[10]#3",
                                        "[1]#1",
                                        "[]#0",
                                        "[]#8"}));
}

TEST(MultiGraph, NodesWithoutEdges) {
    MultiGraph g;
    for (int i = 0; i < 3; ++i) {
        g.add_node(op_node({i}));
    }
    EXPECT_EQ(g.topo_order(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(g.dag_longest_path(), (std::vector<int>{2}));
    EXPECT_EQ(g.dag_longest_path_length(), 0);
}

TEST(MultiGraph, ParallelEdges) {
    MultiGraph g;
    g.add_node(op_node({0, 1}));
    g.add_node(op_node({0, 1}));
    g.add_edge(0, 1, 0);
    g.add_edge(0, 1, 1);
    EXPECT_EQ(node_ids(g.successors(0)), (std::vector<int>{1, 1}));
    EXPECT_EQ(g.successor_indices(0), (std::vector<int>{1, 1}));
    EXPECT_EQ(g.predecessor_indices(1), (std::vector<int>{0, 0}));
    EXPECT_EQ(g.out_edges(0), (std::vector<std::tuple<int, int, int>>{{0, 1, 0}, {0, 1, 1}}));
    EXPECT_TRUE(g.has_edge(0, 1));
    EXPECT_FALSE(g.has_edge(1, 0));
    auto runs = g.collect_runs([](const DAGNode*) { return true; }, nullptr);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(node_ids(runs[0]), (std::vector<int>{0, 1}));
    auto only_wire1 = [](int wire) { return wire == 1; };
    EXPECT_EQ(node_ids(g.find_successors_by_edge(0, only_wire1)), (std::vector<int>{1}));
    EXPECT_EQ(g.find_first_successor_by_edge(0, only_wire1)->id, 1);
    EXPECT_EQ(g.find_first_successor_by_edge(0, [](int w) { return w == 7; }), nullptr);
    EXPECT_EQ(node_ids(g.find_predecessors_by_edge(1, only_wire1)), (std::vector<int>{0}));
}

TEST(MultiGraph, RunsEndAtBranches) {
    // 0 -> 1 and 0 -> 2: the run of 0 ends at the branch; 1 and 2 start runs of their own.
    MultiGraph g;
    for (int i = 0; i < 4; ++i) {
        g.add_node(op_node({i}));
    }
    g.add_edge(0, 1, 0);
    g.add_edge(0, 2, 1);
    g.add_edge(2, 3, 1);
    auto runs = g.collect_runs([](const DAGNode*) { return true; }, nullptr);
    std::vector<std::vector<int>> ids;
    for (const auto& run : runs) {
        ids.push_back(node_ids(run));
    }
    // topo_order is 0, 2, 3, 1.
    EXPECT_EQ(ids, (std::vector<std::vector<int>>{{0}, {2, 3}, {1}}));
    // A filter that rejects 2 splits its chain; a caller's order decides where runs start.
    std::vector<int> order = {3, 2, 1, 0};
    runs = g.collect_runs([](const DAGNode* n) { return n->id != 2; }, &order);
    ids.clear();
    for (const auto& run : runs) {
        ids.push_back(node_ids(run));
    }
    EXPECT_EQ(ids, (std::vector<std::vector<int>>{{3}, {1}, {0}}));
}

TEST(MultiGraph, RemoveKeepsWires) {
    MultiGraph g;
    g.add_node(op_node({3}));  // a
    g.add_node(op_node({3}));  // n
    g.add_node(op_node({3}));  // b
    g.add_edge(0, 1, 3);
    g.add_edge(1, 2, 3);
    DAGNode* kept = g[1];
    g.remove_node_retain_edges(1);
    EXPECT_TRUE(g.has_edge(0, 2));
    EXPECT_FALSE(g.has_edge(0, 1));
    EXPECT_EQ(g[1], nullptr);
    EXPECT_EQ(g.live_count, 2);
    EXPECT_EQ(kept->id, 1);  // still a valid object
    EXPECT_EQ(g.slots[2].in, (std::vector<Edge>{{0, 3}}));
    g.remove_node_retain_edges(1);  // a second removal changes nothing
    EXPECT_EQ(g.live_count, 2);
    EXPECT_EQ(node_ids(g.nodes()), (std::vector<int>{0, 2}));
}

TEST(MultiGraph, RemovalMovesTheRejoinedEdgeBehind) {
    // p's out list [{n, 1}, {x, 0}] and n's out list [{s, 1}] become [{x, 0}, {s, 1}].
    MultiGraph g;
    int p = g.add_node(op_node({0, 1}));
    int n = g.add_node(op_node({1}));
    int x = g.add_node(op_node({0}));
    int s = g.add_node(op_node({1}));
    g.add_edge(p, n, 1);
    g.add_edge(p, x, 0);
    g.add_edge(n, s, 1);
    g.remove_node_retain_edges(n);
    EXPECT_EQ(out_list(g, p), (std::vector<int>{x, 0, s, 1}));
}

TEST(MultiGraph, InsertOnSingleEdges) {
    MultiGraph g = two_wires();
    int fresh = g.add_node(op_node({0}));
    g.insert_node_on_out_edge(fresh, 0, 1);  // wire 1 does not leave node 0: nothing happens
    EXPECT_TRUE(g.slots[fresh].in.empty());
    g.insert_node_on_out_edge(fresh, 0, 0);
    EXPECT_EQ(g.successor_indices(0), (std::vector<int>{fresh}));
    EXPECT_EQ(g.successor_indices(fresh), (std::vector<int>{4}));
    int before = g.add_node(op_node({1}));
    g.insert_node_on_in_edge(before, 3, 1);
    EXPECT_EQ(g.successor_indices(5), (std::vector<int>{before}));
    EXPECT_EQ(g.successor_indices(before), (std::vector<int>{3}));
    EXPECT_EQ(node_ids(g.lexicographical_topological_sort()),
              (std::vector<int>{0, 6, 4, 1, 2, 5, 7, 3}));
}

TEST(MultiGraph, CloneNode) {
    EXPECT_THROW(
        {
            try {
                MultiGraph::clone_node(nullptr);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Unsupported DAGNode subtype");
                throw;
            }
        },
        std::invalid_argument);
    MultiGraph g = two_wires();
    auto* original = static_cast<DAGOpNode*>(g[4]);
    original->mark = -1;
    auto copy = MultiGraph::clone_node(original);
    ASSERT_EQ(copy->kind(), DAGNodeKind::op);
    auto* op_copy = static_cast<DAGOpNode*>(copy.get());
    EXPECT_EQ(op_copy->id, -1);
    EXPECT_EQ(op_copy->op, original->op);
    EXPECT_EQ(op_copy->qargs, original->qargs);
    EXPECT_EQ(op_copy->mark, -1);
    EXPECT_EQ(op_copy->sort_key_text(), "[0]");
    auto in_copy = MultiGraph::clone_node(g[2]);
    ASSERT_EQ(in_copy->kind(), DAGNodeKind::in);
    EXPECT_EQ(static_cast<DAGInNode*>(in_copy.get())->wire, 1);
    auto out_copy = MultiGraph::clone_node(g[3]);
    ASSERT_EQ(out_copy->kind(), DAGNodeKind::out);
}

// Nodes placed in the graph's blocks and nodes made on their own (fresh, cloned from a block
// node, or copied from one) live side by side; every way of letting them go ends each one the
// way it was made, which the sanitizer build checks for leaks and bad frees.
TEST(MultiGraph, BlockNodesAndOwnNodesAreReleasedTheirWay) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        MultiGraph g;
        for (int i = 0; i < 40; ++i) {
            g.add_node(g.make_op_node(create_gate("h", {i}, {}, false), {i}));
        }
        auto* block_node = static_cast<DAGOpNode*>(g[3]);
        EXPECT_TRUE(block_node->in_graph_block());
        // Made in its slot's place, with qubits held in the node and qubits on the heap.
        const int one[] = {9};
        const int wide[] = {5, 6, 7, 8};
        for (const auto& [qubits, count] : {std::pair<const int*, std::size_t>{one, 1},
                                            std::pair<const int*, std::size_t>{wide, 4}}) {
            const int before = g.live_count;
            DAGOpNode* placed = g.add_op_node(create_gate("x", {9}, {}, false), qubits, count);
            EXPECT_TRUE(placed->in_graph_block());
            EXPECT_EQ(g[placed->id], placed);
            EXPECT_EQ(placed->id + 1, static_cast<int>(g.slots.size()));
            EXPECT_EQ(g.live_count, before + 1);
            EXPECT_EQ(placed->qargs, std::vector<int>(qubits, qubits + count));
            EXPECT_EQ(placed->name_kind, gate_name_kind("x"));
            EXPECT_EQ(placed->op->name, "x");
            EXPECT_TRUE(placed->cargs().empty());
        }
        const int fresh = g.add_node(op_node({1, 2, 3, 4}));
        const int cloned = g.add_node(MultiGraph::clone_node(block_node));
        const int copied = g.add_node(std::make_unique<DAGOpNode>(*block_node));
        for (int id : {fresh, cloned, copied}) {
            EXPECT_FALSE(g[id]->in_graph_block()) << id;
        }
        EXPECT_EQ(static_cast<DAGOpNode*>(g[copied])->qargs, std::vector<int>{3});
        if (way == 0) {
            g = two_wires();
            EXPECT_EQ(g.live_count, 6);
        } else if (way == 1) {
            g.clear_keeping_storage();
            g.add_node(g.make_op_node(create_gate("x", {0}, {}, false), {0}));
            g.add_node(op_node({0}));
            EXPECT_EQ(g.live_count, 2);
        }
    }
}

// A graph of a few hundred thousand gates outgrows the blocks its nodes start in and goes on
// in blocks mapped apart from the heap. Every node must read back as stored, across a refill
// of the kept blocks and a larger one that maps more, and each block must go back its way
// (the sanitizer build checks the frees).
TEST(MultiGraph, LargeGraphsKeepEveryNodeAcrossRefills) {
    const std::shared_ptr<BaseOperation> gate = create_gate("x", {0}, {}, false);
    const auto fill = [&](MultiGraph& g, int count, int shift) {
        for (int i = 0; i < count; ++i) {
            g.add_node(g.make_op_node(gate, {(i + shift) % 1000}));
        }
    };
    const auto expect_read_back = [](const MultiGraph& g, int count, int shift) {
        ASSERT_EQ(g.live_count, count);
        int wrong = 0;
        for (int i = 0; i < count; ++i) {
            const auto* node = static_cast<const DAGOpNode*>(g[i]);
            wrong += node->qargs != std::vector<int>{(i + shift) % 1000} || node->id != i;
        }
        EXPECT_EQ(wrong, 0);
    };
    MultiGraph g;
    fill(g, 300000, 0);
    expect_read_back(g, 300000, 0);
    g.clear_keeping_storage();
    fill(g, 550000, 7);
    expect_read_back(g, 550000, 7);
    g.clear_keeping_storage();
    fill(g, 1000, 3);
    expect_read_back(g, 1000, 3);
    g = two_wires();
    EXPECT_EQ(g.live_count, 6);
}

/// A removal as plain vectors do it: the joining edges are appended first, then every entry of
/// the removed node is erased; the change log gets each joined successor, each successor, and
/// the node.
struct ListModel {
    std::vector<std::vector<Edge>> out;
    std::vector<std::vector<Edge>> in;
    std::vector<int> log;

    void add_edge(int source, int target, int wire) {
        out[source].push_back({target, wire});
        in[target].push_back({source, wire});
    }
    void remove(int id) {
        const std::vector<Edge> preds = in[id];
        const std::vector<Edge> succs = out[id];
        for (const Edge& p : preds) {
            for (const Edge& s : succs) {
                if (p.wire == s.wire) {
                    out[p.node].push_back({s.node, p.wire});
                    in[s.node].push_back({p.node, p.wire});
                    log.push_back(s.node);
                }
            }
        }
        const auto drop = [id](std::vector<Edge>& list) {
            std::erase_if(list, [id](const Edge& e) { return e.node == id; });
        };
        for (const Edge& p : preds) drop(out[p.node]);
        for (const Edge& s : succs) {
            drop(in[s.node]);
            log.push_back(s.node);
        }
        log.push_back(id);
        out[id].clear();
        in[id].clear();
    }
};

TEST(MultiGraph, SeededRemovalsGiveTheListsAndLogOfPlainVectors) {
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const int wires = 2 + trial % 5;
        const int gates = 5 + static_cast<int>(rng() % 60);
        MultiGraph g;
        ListModel model;
        std::vector<int> last(wires);
        const auto add = [&](NodePtr node) {
            const int id = g.add_node(std::move(node));
            model.out.emplace_back();
            model.in.emplace_back();
            return id;
        };
        const auto edge = [&](int a, int b, int w) {
            g.add_edge(a, b, w);
            model.add_edge(a, b, w);
        };
        for (int w = 0; w < wires; ++w) last[w] = add(in_node(w));
        std::vector<int> ops;
        for (int k = 0; k < gates; ++k) {
            std::vector<int> qargs(wires);
            for (int w = 0; w < wires; ++w) qargs[w] = w;
            std::shuffle(qargs.begin(), qargs.end(), rng);
            qargs.resize(1 + rng() % std::min(3, wires));
            const int id = add(op_node(qargs));
            for (int q : qargs) {
                edge(last[q], id, q);
                last[q] = id;
            }
            ops.push_back(id);
        }
        for (int w = 0; w < wires; ++w) edge(last[w], add(std::make_unique<DAGOutNode>(w)), w);
        std::shuffle(ops.begin(), ops.end(), rng);
        ops.resize(ops.size() * 2 / 3);
        g.start_change_log(1u << 20);
        for (int id : ops) {
            g.remove_node_retain_edges(id);
            model.remove(id);
        }
        ASSERT_EQ(g.change_log(), model.log);
        for (std::size_t id = 0; id < g.slots.size(); ++id) {
            EXPECT_EQ(g.slots[id].out, model.out[id]) << id;
            EXPECT_EQ(g.slots[id].in, model.in[id]) << id;
            // A gate keeps no more edges than wires, so one of up to two wires stays inside.
            if (model.out[id].size() <= 2) {
                EXPECT_EQ(g.slots[id].out.capacity(), 2u) << id;
            }
            if (model.in[id].size() <= 2) {
                EXPECT_EQ(g.slots[id].in.capacity(), 2u) << id;
            }
        }
        // A removal marks its slot alone, and the marks stay as growing the slot storage
        // moves every slot.
        std::vector<char> removed(g.slots.size(), 0);
        for (int id : ops) removed[static_cast<std::size_t>(id)] = 1;
        const std::size_t before = g.slots.size();
        for (std::size_t k = 0; k < before + 64; ++k) g.add_node(op_node({0}));
        for (std::size_t id = 0; id < g.slots.size(); ++id) {
            const bool alive = id >= before || removed[id] == 0;
            EXPECT_EQ(g.slots[id].alive(), alive) << id;
            EXPECT_EQ(g[static_cast<int>(id)] != nullptr, alive) << id;
        }
        EXPECT_EQ(g.live_count, static_cast<int>(g.slots.size() - ops.size()));
    }
}

/// Kahn's order as topo_order defines it, written plainly over the slots' own lists: a stack
/// that starts with the live nodes without in-edges (ascending, so the largest id is taken
/// first) and takes on the successors each node makes ready in ascending id order.
std::vector<int> plain_topo_order(const MultiGraph& g) {
    std::vector<int> degree(g.slots.size(), 0);
    std::vector<int> stack;
    for (std::size_t i = 0; i < g.slots.size(); ++i) {
        if (!g.slots[i].alive()) continue;
        degree[i] = static_cast<int>(g.slots[i].in.size());
        if (degree[i] == 0) stack.push_back(static_cast<int>(i));
    }
    std::vector<int> order;
    while (!stack.empty()) {
        const int u = stack.back();
        stack.pop_back();
        order.push_back(u);
        std::vector<int> ready;
        for (const Edge& e : g.slots[static_cast<std::size_t>(u)].out) {
            if (--degree[static_cast<std::size_t>(e.node)] == 0) ready.push_back(e.node);
        }
        std::sort(ready.begin(), ready.end());
        stack.insert(stack.end(), ready.begin(), ready.end());
    }
    return order;
}

TEST(MultiGraph, SeededTopoOrdersMatchAPlainKahnWalk) {
    std::mt19937 rng(20261216);
    for (int trial = 0; trial < 80; ++trial) {
        SCOPED_TRACE(trial);
        const int wires = 1 + trial % 7;
        const int gates = static_cast<int>(rng() % 120);
        MultiGraph g;
        std::vector<int> last(static_cast<std::size_t>(wires));
        for (int w = 0; w < wires; ++w) last[w] = g.add_node(in_node(w));
        std::vector<int> ops;
        for (int k = 0; k < gates; ++k) {
            std::vector<int> qargs(static_cast<std::size_t>(wires));
            for (int w = 0; w < wires; ++w) qargs[w] = w;
            std::shuffle(qargs.begin(), qargs.end(), rng);
            // Up to four wires: gates on three or more give out-lists past the two kept inside
            // and, one after another on the same wires, parallel edges.
            qargs.resize(1 + rng() % std::min(4, wires));
            const int id = g.add_node(op_node(qargs));
            for (int q : qargs) {
                g.add_edge(last[q], id, q);
                last[q] = id;
            }
            ops.push_back(id);
        }
        for (int w = 0; w < wires; ++w) {
            g.add_edge(last[w], g.add_node(std::make_unique<DAGOutNode>(w)), w);
        }
        // Some removed, so that dead slots lie between the live ones.
        std::shuffle(ops.begin(), ops.end(), rng);
        ops.resize(ops.size() * (trial % 3) / 4);
        for (int id : ops) g.remove_node_retain_edges(id);
        // Nodes without edges, each ready from the start: the stack then holds every node.
        if (trial % 4 == 0) {
            for (int k = 0; k < 50; ++k) g.add_node(op_node({0}));
        }
        const std::vector<int> order = g.topo_order();
        EXPECT_EQ(order, plain_topo_order(g));
        EXPECT_EQ(order.size(), static_cast<std::size_t>(g.live_count));
    }
}

}  // namespace
}  // namespace vexa
