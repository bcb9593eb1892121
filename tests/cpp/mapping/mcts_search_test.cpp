// The MCTS search tree on hand-built cases: node creation and state merging, selection and
// back-propagation values, the forced shortest-path escape, the routed result, candidate
// scoring and pruning, and rollout values where the rollouts cannot differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "mapping/mcts_routing_impl.hpp"
#include "support/mcts_circuits.hpp"

namespace {

using Impl = vexa::CppMCTSRouting::Impl;
using test_support::McGates;
using vexa::MCTSSearchConfig;

// An Impl set up for `gates` on a line of `physical` qubits, logical i on init[i], with the
// first root created.
struct Search {
    Search(const McGates& gates,
           std::vector<int> init,
           int physical,
           void (*options)(MCTSSearchConfig&) = nullptr)
        : impl(5) {
        MCTSSearchConfig config = test_support::mcts_config(gates, std::move(init));
        if (options != nullptr) options(config);
        impl.set_up(config, test_support::line_graph(physical), 5);
        impl.root_id = impl.start_id = *impl.add_node_mcts(-1, std::nullopt);
    }
    Impl::TreeNode& node(std::int64_t id) { return impl.tree_node(id); }
    Impl impl;
};

void no_hash(MCTSSearchConfig& c) { c.use_hash = false; }

TEST(MctsNodes, FirstRootExecutesWhatItsPlacementAllows) {
    // cx(0,1) adjacent, then cx(1,2) waiting across the gap on the line 0-1-2-3.
    Search s({{"cx", {0, 1}, {}}, {"cx", {1, 2}, {}}}, {0, 1, 3}, 4);
    const auto& root = s.node(s.impl.root_id);
    EXPECT_EQ(root.parent, -1);
    EXPECT_FALSE(root.swap.has_value());
    EXPECT_EQ(root.executed, (std::vector<int>{0}));
    EXPECT_EQ(root.local_score, 1.0);
    EXPECT_EQ(root.score, 1.0);
    EXPECT_EQ(root.remaining, 1);
    EXPECT_EQ(root.added_cx, 0);
    EXPECT_EQ(root.state.p2l, (std::vector<int>{0, 1, -1, 2}));
    EXPECT_EQ(s.impl.progress_count, 1);
    EXPECT_EQ(root.id, Impl::state_key(root.state));

    // A SWAP on (2, 3) brings logical 2 next to logical 1 and executes the second node.
    const auto child = s.impl.add_node_mcts(s.impl.root_id, std::pair{2, 3});
    ASSERT_TRUE(child);
    const auto& c = s.node(*child);
    EXPECT_EQ(c.state.l2p, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(c.executed, (std::vector<int>{1}));
    EXPECT_EQ(c.added_cx, 3);
    EXPECT_EQ(c.remaining, 0);
    EXPECT_EQ(s.node(s.impl.root_id).children, (std::vector<std::int64_t>{*child}));
    EXPECT_EQ(s.impl.progress_count, 2);
}

TEST(MctsNodes, ChildKeysResumedFromTheParentEqualTheFullKey) {
    // Logical 0..3 on 0, 2, 5, 4 of a line of six (1 and 3 empty); cx(0,3) and cx(1,2) wait.
    struct Case {
        const char* name;
        std::pair<int, int> swap;
    };
    const Case cases[] = {{"occupied_then_empty", {0, 1}},
                          {"empty_then_occupied", {1, 2}},
                          {"readies_cx_1_2", {2, 3}},
                          {"reversed_ends", {1, 0}},
                          {"later_logical_first", {4, 5}},
                          {"earlier_logical_first", {5, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Search s({{"cx", {0, 3}, {}}, {"cx", {1, 2}, {}}}, {0, 2, 5, 4}, 6);
        s.impl.make_key_prefix(s.impl.root_id);
        const auto child = s.impl.add_node_mcts(s.impl.root_id, c.swap);
        ASSERT_TRUE(child);
        EXPECT_EQ(*child, Impl::state_key(s.node(*child).state));
    }
}

TEST(MctsNodes, SiblingKeysResumedFromOneParentEqualTheFullKey) {
    // The children of one expansion all resume from the same running values, one after another,
    // merged-away ones included; each must leave them as the parent's for the next.
    Search s({{"cx", {0, 3}, {}}, {"cx", {1, 2}, {}}}, {0, 2, 5, 4}, 6);
    s.impl.make_key_prefix(s.impl.root_id);
    int made = 0;
    for (const std::pair<int, int>& swap :
         {std::pair{0, 1}, {1, 0}, {4, 5}, {1, 2}, {5, 4}, {3, 4}, {0, 1}, {2, 3}}) {
        SCOPED_TRACE(testing::Message() << swap.first << "," << swap.second);
        const auto child = s.impl.add_node_mcts(s.impl.root_id, swap);
        if (!child) continue;
        ++made;
        EXPECT_EQ(*child, Impl::state_key(s.node(*child).state));
    }
    EXPECT_EQ(made, 5);
}

TEST(MctsNodes, ChildWithoutSwapFails) {
    Search s({{"cx", {0, 2}, {}}}, {0, 1, 2}, 3);
    try {
        s.impl.add_node_mcts(s.impl.root_id, std::nullopt);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Either added_swap must be provided");
    }
    EXPECT_THROW(s.impl.add_node_mcts(12345, std::pair{0, 1}), std::out_of_range);
}

TEST(MctsNodes, SequentialIdsWithoutHashing) {
    Search s({{"cx", {0, 2}, {}}}, {0, 1, 2}, 3, no_hash);
    EXPECT_EQ(s.impl.root_id, 0);
    EXPECT_EQ(*s.impl.add_node_mcts(0, std::pair{0, 1}), 1);
    // The same state again is a new node of its own.
    EXPECT_EQ(*s.impl.add_node_mcts(0, std::pair{0, 1}), 2);
    EXPECT_EQ(s.node(0).children, (std::vector<std::int64_t>{1, 2}));
}

TEST(MctsNodes, HashingDropsARepeatedStateAtNoLowerCost) {
    // cx(0,3) on the line of five: swapping (0,1) then back recreates the root's state.
    Search s({{"cx", {0, 3}, {}}}, {0, 1, 2, 3}, 5);
    const auto a = s.impl.add_node_mcts(s.impl.root_id, std::pair{0, 1});
    ASSERT_TRUE(a);
    EXPECT_FALSE(s.impl.add_node_mcts(*a, std::pair{0, 1}));
    EXPECT_TRUE(s.node(*a).children.empty());
    EXPECT_EQ(s.node(s.impl.root_id).added_cx, 0);
}

TEST(MctsNodes, HashingReplacesAWorseStateAndKeepsItsSubtree) {
    Search s({{"cx", {0, 3}, {}}}, {0, 1, 2, 3}, 5);
    const std::int64_t root = s.impl.root_id;
    // y = root (4,3) (1,2); w = root (1,2), and w (4,3) reaches y's state again. The stored
    // copy is made the dearer one by hand.
    const auto x = *s.impl.add_node_mcts(root, std::pair{4, 3});
    const auto y = *s.impl.add_node_mcts(x, std::pair{1, 2});
    const auto w = *s.impl.add_node_mcts(root, std::pair{1, 2});
    const auto deep = *s.impl.add_node_mcts(y, std::pair{0, 1});
    s.node(y).score = 10.0;
    s.node(y).local_score = 0.5;
    s.node(y).added_cx = 50;
    const auto merged = s.impl.add_node_mcts(w, std::pair{4, 3});
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, y);
    const auto& m = s.node(y);
    EXPECT_EQ(m.parent, w);
    EXPECT_EQ(m.added_cx, 6);
    EXPECT_EQ(m.children, (std::vector<std::int64_t>{deep}));
    EXPECT_EQ(m.visits, 0);
    EXPECT_EQ(m.score, (10.0 - 0.5) + m.local_score);
    EXPECT_EQ(s.node(w).children, (std::vector<std::int64_t>{y}));
    // x lost its only child and went with it.
    EXPECT_EQ(s.impl.tree.count(x), 0u);
    EXPECT_EQ(s.impl.active_children(root), (std::vector<std::int64_t>{w}));
}

TEST(MctsNodes, NoSwapObjectiveNeedsEverythingAtTheStart) {
    McGates gates = {{"cx", {0, 2}, {}}};
    Impl impl(5);
    MCTSSearchConfig config = test_support::mcts_config(gates, {0, 1, 2});
    config.objective = "no_swap";
    impl.set_up(config, test_support::line_graph(3), 5);
    try {
        impl.add_node_mcts(-1, std::nullopt);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Fail to find a mapping requiring no swaps.");
    }
}

TEST(MctsValues, SelectionTiesPickTheEarlierChildAndUnvisitedAddsNothing) {
    Search s({{"cx", {0, 3}, {}}}, {0, 1, 2, 3}, 5, no_hash);
    const auto a = *s.impl.add_node_mcts(0, std::pair{0, 1});
    const auto b = *s.impl.add_node_mcts(0, std::pair{2, 3});
    s.node(a).score = s.node(b).score = 2.0;
    EXPECT_EQ(s.impl.pick_best_son(0, false), (std::pair<std::int64_t, double>{a, 2.0}));
    EXPECT_EQ(s.impl.pick_best_son(0, true), (std::pair<std::int64_t, double>{a, 2.0}));
    // With parent visits e^2 and child visits 1: 20 * sqrt(2 / 1.001) more for selection.
    s.node(0).visits = 7;
    s.node(b).visits = 1;
    s.node(a).visits = 5;
    const auto [best, value] = s.impl.pick_best_son(0, false);
    EXPECT_EQ(best, b);
    EXPECT_NEAR(value, 2.0 + 20.0 * std::sqrt(std::log(7.0) / 1.001), 1e-12);
    EXPECT_EQ(s.impl.pick_best_son(a, false).first, -1);
}

TEST(MctsValues, DepthModeDiscountsBySwapDepth) {
    Search s({{"cx", {0, 3}, {}}}, {0, 1, 2, 3}, 5, [](MCTSSearchConfig& c) {
        c.objective = "depth";
        c.use_hash = false;
        c.select_mode = {"plain", 20.0};
    });
    const auto a = *s.impl.add_node_mcts(0, std::pair{0, 1});
    s.node(a).score = 4.0;
    EXPECT_EQ(s.node(a).depth_increase, 3.0);
    EXPECT_DOUBLE_EQ(s.impl.pick_best_son(0, false).second, 4.0 * std::pow(0.85, 3.0));
}

TEST(MctsValues, BackPropagationRaisesAncestorsUntilOneIsNotExceeded) {
    Search s({{"cx", {0, 3}, {}}}, {0, 1, 2, 3}, 5, no_hash);
    const auto p = *s.impl.add_node_mcts(0, std::pair{0, 1});
    const auto q = *s.impl.add_node_mcts(p, std::pair{1, 2});
    const auto c = *s.impl.add_node_mcts(q, std::pair{3, 4});
    s.node(c).score = 10.0;
    s.node(q).local_score = 2.0;
    s.node(q).score = 5.0;
    s.node(p).local_score = 0.0;
    s.node(p).score = 100.0;
    s.impl.back_propagation(c);
    EXPECT_DOUBLE_EQ(s.node(q).score, 9.0);
    EXPECT_EQ(s.node(p).score, 100.0);
    // The root's own score is never touched.
    s.node(p).score = 0.0;
    s.node(q).score = 5.0;
    s.impl.back_propagation(c);
    EXPECT_DOUBLE_EQ(s.node(p).score, 9.0 * 0.7);
    EXPECT_EQ(s.node(0).score, 0.0);

    s.impl.mode_BP = "other";
    try {
        s.impl.back_propagation(c);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported BP method");
    }
}

TEST(MctsTree, DeleteFalseLeafClimbsToTheRoot) {
    Search s({{"cx", {0, 3}, {}}}, {0, 1, 2, 3}, 5, no_hash);
    const auto a = *s.impl.add_node_mcts(0, std::pair{0, 1});
    const auto b = *s.impl.add_node_mcts(a, std::pair{1, 2});
    const auto other = *s.impl.add_node_mcts(0, std::pair{2, 3});
    s.impl.delete_false_leaf(b);
    EXPECT_EQ(s.impl.tree.count(a), 0u);
    EXPECT_EQ(s.impl.tree.count(b), 0u);
    EXPECT_EQ(s.impl.active_children(0), (std::vector<std::int64_t>{other}));
    s.impl.delete_false_leaf(other);
    EXPECT_EQ(s.impl.tree.count(0), 1u);
    s.impl.erase_subtree(12345);
    EXPECT_EQ(s.impl.tree.size(), 1u);
}

TEST(MctsTree, FallbackWalksTheShortestPathFromBothEnds) {
    // One interaction between physical 5 and 9 on a line of ten.
    Search s({{"cx", {0, 1}, {}}}, {5, 9}, 10);
    s.impl.fallback();
    std::vector<std::pair<int, int>> swaps;
    for (std::int64_t id = s.impl.root_id; id != s.impl.start_id; id = s.node(id).parent) {
        swaps.insert(swaps.begin(), *s.node(id).swap);
    }
    EXPECT_EQ(swaps, (std::vector<std::pair<int, int>>{{5, 6}, {9, 8}, {6, 7}}));
    EXPECT_EQ(s.node(s.impl.root_id).state.l2p, (std::vector<int>{7, 8}));
    EXPECT_EQ(s.node(s.impl.root_id).local_score, 1.0);

    const auto result = s.impl.build_routing_result({{0, 5}, {1, 9}, {2, 0}}, 2);
    ASSERT_EQ(result.gates.size(), 10u);
    const std::vector<std::vector<int>> targets = {
        {5, 6}, {6, 5}, {5, 6}, {9, 8}, {8, 9}, {9, 8}, {6, 7}, {7, 6}, {6, 7}, {7, 8}};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(result.gates[i].name, "cx");
        EXPECT_EQ(result.gates[i].targets, targets[i]) << i;
    }
    EXPECT_EQ(result.final_layout, (std::unordered_map<int, int>{{0, 7}, {1, 8}}));
}

TEST(MctsTree, FallbackReturnsToTheLastNodeThatExecuted) {
    Search s({{"cx", {0, 1}, {}}}, {0, 3}, 4, no_hash);
    const auto a = *s.impl.add_node_mcts(0, std::pair{1, 2});
    const auto b = *s.impl.add_node_mcts(a, std::pair{2, 3});
    s.impl.root_id = b;
    s.impl.fallback();
    // Both idle moves are gone; the forced path starts again at the first root.
    EXPECT_EQ(s.impl.tree.count(a), 0u);
    EXPECT_EQ(s.impl.tree.count(b), 0u);
    EXPECT_EQ(s.node(s.impl.root_id).swap, (std::pair{3, 2}));
    EXPECT_EQ(s.node(s.node(s.impl.root_id).parent).swap, (std::pair{0, 1}));
}

TEST(MctsTree, FallbackWithoutAWaitingInteractionFails) {
    Search s({{"cx", {0, 1}, {}}}, {0, 2}, 3);
    s.node(s.impl.root_id).state.front_layer.clear();
    try {
        s.impl.fallback();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No executable vertex found");
    }
}

TEST(MctsTree, ResultRefusesABranchingPath) {
    Search s({{"cx", {0, 3}, {}}}, {0, 1, 2, 3}, 5, no_hash);
    s.impl.add_node_mcts(0, std::pair{0, 1});
    s.impl.add_node_mcts(0, std::pair{2, 3});
    try {
        s.impl.build_routing_result({}, 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Multiple successors found");
    }
}

TEST(MctsExpansion, CandidatesAreEdgesNextToAWaitingPair) {
    // The front pair on 0 and 3 of the line 0-1-2-3: (1, 2) touches neither end.
    Search s({{"cx", {0, 1}, {}}}, {0, 3}, 4);
    const auto children = s.impl.expansion(s.impl.root_id);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(s.node(children[0]).swap, (std::pair{0, 1}));
    EXPECT_EQ(s.node(children[1]).swap, (std::pair{2, 3}));
    // Each gains one hop: bonus 1 × 0.7, and nothing executed yet.
    for (auto id : children) {
        EXPECT_DOUBLE_EQ(s.node(id).local_score, 0.7);
        EXPECT_DOUBLE_EQ(s.node(id).score, 0.7);
    }
    try {
        s.impl.expansion(s.impl.root_id);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Expanded node already has son nodes.");
    }
}

TEST(MctsExpansion, NoLayersMeansNoScoresNoPruningNoBonus) {
    Search s({{"cx", {0, 1}, {}}}, {1, 2}, 4, [](MCTSSearchConfig& c) { c.score_layer = 0; });
    // Every edge touches 1 or 2; moving apart would be pruned with layers, not without.
    const auto children = s.impl.expansion(s.impl.root_id);
    EXPECT_EQ(children.size(), 0u) << "the pair is adjacent and executed at the root";
    Search t({{"cx", {0, 1}, {}}}, {0, 2}, 4, [](MCTSSearchConfig& c) { c.score_layer = 0; });
    const auto kids = t.impl.expansion(t.impl.root_id);
    ASSERT_EQ(kids.size(), 3u);
    // (0,1) and (1,2) execute the pair; (2,3) moves away and is kept all the same.
    EXPECT_EQ(t.node(kids[2]).swap, (std::pair{2, 3}));
    EXPECT_EQ(t.node(kids[2]).local_score, 0.0);
}

TEST(MctsExpansion, PruningDropsMovesThatLengthenThePath) {
    Search s({{"cx", {0, 1}, {}}}, {1, 3}, 5);
    // Candidates: (0,1) -1, (1,2) +1, (2,3) +1, (3,4) -1: median 0, threshold 0.
    const auto children = s.impl.expansion(s.impl.root_id);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(s.node(children[0]).swap, (std::pair{1, 2}));
    EXPECT_EQ(s.node(children[1]).swap, (std::pair{2, 3}));
}

TEST(MctsExpansion, PruneThreshold) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Impl::prune_threshold({-3, -1, 2, 4}, true), 0.0);
    EXPECT_EQ(Impl::prune_threshold({-5, -4, -2}, true), -4.0);
    EXPECT_EQ(Impl::prune_threshold({-5, -4, -2, -1}, true), -3.0);
    EXPECT_EQ(Impl::prune_threshold({}, true), -inf);
    EXPECT_EQ(Impl::prune_threshold({-5, -4, -2}, false), -inf);
}

TEST(MctsExpansion, FinishedNodeCountsProgressOnly) {
    Search s({{"cx", {0, 1}, {}}}, {0, 1}, 2);
    const int before = s.impl.progress_count;
    EXPECT_TRUE(s.impl.expansion(s.impl.root_id).empty());
    EXPECT_EQ(s.impl.progress_count, before + 1);
}

// A chain of `count` interactions between logical 0 (on 0) and 1 (on `far`): every rollout
// needs exactly far - 1 SWAPs, whatever it draws.
McGates chain(int count) {
    McGates gates;
    for (int i = 0; i < count; ++i) gates.push_back({"cx", {0, 1}, {}});
    return gates;
}

TEST(MctsRollout, FixedSwapCountsGiveExactValues) {
    const struct {
        const char* label;
        int nodes;
        int far;
        bool depth;
        double expected;
    } rows[] = {
        {"size_two_swaps", 10, 3, false, 10 * 0.7},
        {"size_three_swaps", 12, 4, false, 10 * std::pow(0.7, 1.5)},
        {"depth_three_swaps", 10, 4, true, 10 * std::pow(0.85, 3.0)},
        {"depth_no_swap", 10, 1, true, 10.0},
        {"too_few_nodes", 7, 3, false, -1.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Impl impl(5);
        MCTSSearchConfig config = test_support::mcts_config(chain(row.nodes), {0, row.far});
        config.use_hash = false;
        if (row.depth) config.objective = "depth";
        impl.set_up(config, test_support::line_graph(row.far + 2), 5);
        impl.root_id = impl.start_id = *impl.add_node_mcts(-1, std::nullopt);
        Impl::TreeNode& node = impl.tree_node(impl.root_id);
        // Value a stand-in non-root node carrying the root's state.
        Impl::TreeNode copy = node;
        copy.id = 99;
        copy.local_score = copy.score = 0.0;
        impl.tree[99] = copy;
        if (row.far == 1) {
            // Adjacent from the start: the chain already ran; value a fresh chain instead.
            EXPECT_EQ(impl.sim_function_size({0, 1}, {1, 2}, {0, 1, 2}, 5), 0);
            continue;
        }
        impl.simulation(99);
        if (row.expected < 0) {
            EXPECT_EQ(impl.tree_node(99).score, 0.0);
        } else {
            EXPECT_NEAR(impl.tree_node(99).score, row.expected, 1e-12);
        }
        // The root itself is never simulated.
        const double root_score = impl.tree_node(impl.root_id).score;
        impl.simulation(impl.root_id);
        EXPECT_EQ(impl.tree_node(impl.root_id).score, root_score);
    }
}

TEST(MctsRollout, SimFunctionSize) {
    Impl impl(5);
    impl.set_up(test_support::mcts_config({}, {}), test_support::line_graph(5), 5);
    const std::vector<int> identity = {0, 1, 2, 3, 4};
    EXPECT_EQ(impl.sim_function_size({}, {}, identity, 50), 0);
    EXPECT_EQ(impl.sim_function_size({0}, {4}, identity, 0), 0);
    EXPECT_EQ(impl.sim_function_size({0, 2}, {1, 3}, identity, 50), 0);
    EXPECT_EQ(impl.sim_function_size({0}, {4}, identity, 50), 3);
    // After the first pair meets, the second pair's distance counts from where they stand.
    const int s = impl.sim_function_size({0, 0}, {2, 4}, identity, 50);
    EXPECT_GE(s, 2);
    EXPECT_LE(s, 4);
}

TEST(MctsRollout, FlaggedDrawsMatchTheStandardDiscreteDistribution) {
    std::mt19937 pattern(11);
    std::mt19937 ours(5);
    std::mt19937 standard(5);
    std::vector<double> cumulative;
    for (int round = 0; round < 2000; ++round) {
        std::vector<double> weights(1 + pattern() % 9);
        for (double& w : weights) w = pattern() % 2;
        if (std::all_of(weights.begin(), weights.end(), [](double w) { return w == 0.0; })) {
            weights[pattern() % weights.size()] = 1.0;
        }
        std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
        ASSERT_EQ(Impl::draw_discrete(weights, cumulative, ours), pick(standard)) << round;
    }
}

// The rollouts' own draw for 0/1 weights against the library's discrete distribution, and
// their canonical double against the library's, on the same engine states.
TEST(MctsRollout, FlaggedDrawsAndCanonicalDoublesMatchTheLibrary) {
    std::mt19937 pattern(23);
    std::mt19937 ours(9);
    std::mt19937 standard(9);
    for (int round = 0; round < 5000; ++round) {
        const std::size_t size = 1 + pattern() % 9;
        std::vector<double> weights(size);
        bool flags[9] = {};
        for (std::size_t i = 0; i < size; ++i) weights[i] = pattern() % 2;
        if (std::all_of(weights.begin(), weights.end(), [](double w) { return w == 0.0; })) {
            weights[pattern() % size] = 1.0;
        }
        std::size_t flagged = 0;
        for (std::size_t i = 0; i < size; ++i) {
            flags[i] = weights[i] == 1.0;
            flagged += flags[i] ? 1 : 0;
        }
        std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
        ASSERT_EQ(Impl::draw_flagged(flags, size, flagged, ours), pick(standard)) << round;
        ASSERT_EQ(Impl::canonical_double(ours),
                  (std::generate_canonical<double, std::numeric_limits<double>::digits>(standard)))
            << round;
    }
}

// The router's generator against the library's mt19937: the same numbers from the same seeds,
// across several refills and after reseeding mid-stream, and the same draws of the library
// distributions the search uses.
TEST(MctsRollout, GeneratorMatchesTheLibraryMersenneTwister) {
    for (const std::uint32_t seed : {0u, 1u, 5489u, 1000003u, 0xffffffffu}) {
        SCOPED_TRACE(seed);
        vexa::MCTSRandomEngine ours(seed);
        std::mt19937 standard(seed);
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(ours(), standard()) << i;
        ours.seed(seed + 7);
        standard.seed(seed + 7);
        for (int i = 0; i < 700; ++i) ASSERT_EQ(ours(), standard()) << i;
        for (int i = 0; i < 700; ++i) {
            std::uniform_int_distribution<int> pick(0, i % 9);
            ASSERT_EQ(pick(ours), pick(standard)) << i;
            ASSERT_EQ(
                Impl::canonical_double(ours),
                (std::generate_canonical<double, std::numeric_limits<double>::digits>(standard)))
                << i;
        }
    }
    vexa::MCTSRandomEngine unseeded;
    std::mt19937 library_default;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(unseeded(), library_default()) << i;
}

// The rollouts' draw from the running sums at the flagged entries alone must land where
// draw_flagged lands over the whole row, on the same engine states; rows of up to twelve
// entries take both the padded and the long path.
TEST(MctsRollout, FlaggedRankDrawsMatchTheFullDraw) {
    std::mt19937 pattern(41);
    std::mt19937 ours(13);
    std::mt19937 standard(13);
    for (int round = 0; round < 5000; ++round) {
        const std::size_t size = 1 + pattern() % 12;
        bool flags[12] = {};
        std::vector<std::size_t> flagged_at;
        for (std::size_t i = 0; i < size; ++i) {
            flags[i] = pattern() % 2 == 1;
            if (flags[i]) flagged_at.push_back(i);
        }
        if (flagged_at.empty()) {
            const std::size_t i = pattern() % size;
            flags[i] = true;
            flagged_at.push_back(i);
        }
        const std::size_t flagged = flagged_at.size();
        const std::vector<double> sums = Impl::flagged_running_sums(flagged);
        const std::ptrdiff_t rank = Impl::draw_flagged_rank(sums.data(), flagged, size, ours);
        std::size_t index;
        if (rank < 0) {
            index = 0;
        } else if (static_cast<std::size_t>(rank) == flagged) {
            index = size - 1;
        } else {
            index = flagged_at[static_cast<std::size_t>(rank)];
        }
        ASSERT_EQ(index, Impl::draw_flagged(flags, size, flagged, standard)) << round;
    }
    // A draw of exactly 0 (two zero words) stops on the first entry, flagged or not.
    const std::vector<double> sums = Impl::flagged_running_sums(2);
    struct ZeroEngine {
        using result_type = std::uint32_t;
        static constexpr result_type min() { return 0; }
        static constexpr result_type max() { return 0xffffffffu; }
        result_type operator()() { return 0; }
    } zero;
    EXPECT_EQ(Impl::draw_flagged_rank(sums.data(), 2, 4, zero), -1);
    const bool flags[4] = {false, true, false, true};
    EXPECT_EQ(Impl::draw_flagged(flags, 4, 2, zero), 0u);
}

TEST(MctsRollout, UnsupportedSimulationRule) {
    Search s(chain(12), {0, 3}, 4, [](MCTSSearchConfig& c) {
        c.mode_sim = {"other", {5, 10}};
        c.use_hash = false;
    });
    const auto child = *s.impl.add_node_mcts(0, std::pair{3, 2});
    try {
        s.impl.simulation(child);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported simulation method");
    }
}

TEST(MctsSearchLoop, RootThatCanGainNoChildFailsInsteadOfLooping) {
    // Every child the root could have exists already at a lower cost, detached from the tree.
    Search s({{"cx", {0, 1}, {}}}, {0, 2}, 3);
    const std::int64_t root = s.impl.root_id;
    for (std::pair<int, int> swap : {std::pair{0, 1}, std::pair{1, 2}}) {
        const auto id = *s.impl.add_node_mcts(root, swap);
        s.node(id).added_cx = 0;
        s.node(id).parent = -1;
    }
    s.node(root).children.clear();
    try {
        s.impl.run_search();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Fallback expansion failed");
    }
}

}  // namespace
