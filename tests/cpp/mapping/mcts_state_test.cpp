// The MCTS router's per-call caches and the front-layer state of its search nodes, on cases
// small enough to work out by hand.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "mapping/mcts_routing_impl.hpp"
#include "support/mcts_circuits.hpp"

namespace {

using Impl = vexa::CppMCTSRouting::Impl;
using vexa::MCTSArchitectureGraph;
using vexa::MCTSDGNode;
using vexa::MCTSSearchConfig;

// Distance held for two physical qubits with no path between them; the tests compare against it
// exactly, so it must match what set_up writes.
constexpr int kUnreachable = 536870911;

// A dependency graph from (id, qubits, successors) rows; predecessors are filled in.
std::unordered_map<int, MCTSDGNode> graph_of(
    std::initializer_list<std::tuple<int, std::vector<int>, std::vector<int>>> rows) {
    // Predecessors are added in a second pass, in row order, so node 5 in the first front-state
    // test gets {3, 1}. A successor without a row of its own is still created, with only its
    // predecessors set.
    std::unordered_map<int, MCTSDGNode> dg;
    for (const auto& [id, qubits, successors] : rows) {
        dg[id].id = id;
        dg[id].qubits = qubits;
        dg[id].successors = successors;
    }
    for (const auto& [id, qubits, successors] : rows) {
        for (int s : successors) dg[s].predecessors.push_back(id);
    }
    return dg;
}

MCTSSearchConfig config_of(std::unordered_map<int, MCTSDGNode> dg, std::vector<int> init) {
    MCTSSearchConfig config;
    config.DG = std::move(dg);
    // Read before init is moved on the next line; the other order would read a moved-from vector.
    // An empty init gives zero logical qubits.
    config.num_q_log = static_cast<int>(init.size());
    config.init_mapping = std::move(init);
    return config;
}

// The qubit count, 3, comes from the edges alone. Paths run from start to end inclusive, a path to
// itself is just that qubit, and with max distance 2 the stall limit comes out as 4.
TEST(MctsCaches, LineOfThree) {
    Impl impl(5);
    impl.set_up(config_of({}, {}), {{}, {{0, 1}, {1, 2}}}, 5);
    EXPECT_EQ(impl.num_physical, 3);
    EXPECT_EQ(impl.distance[0][2], 2);
    EXPECT_EQ(impl.distance[2][1], 1);
    EXPECT_EQ(impl.shortest_path(0, 2), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(impl.shortest_path(2, 0), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(impl.shortest_path(1, 1), (std::vector<int>{1}));
    EXPECT_EQ(impl.max_distance, 2);
    EXPECT_EQ(impl.stall_limit, 4);
}

// Nodes without edges still count. Unreachable pairs keep kUnreachable and give an empty path, and
// they leave max_distance at 0, which takes the stall limit to 0 with it.
TEST(MctsCaches, NodesWithoutEdges) {
    Impl impl(5);
    impl.set_up(config_of({}, {}), {{0, 1, 2}, {}}, 5);
    EXPECT_EQ(impl.num_physical, 3);
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) EXPECT_EQ(impl.distance[a][b], a == b ? 0 : kUnreachable);
    }
    EXPECT_TRUE(impl.shortest_path(0, 2).empty());
    EXPECT_EQ(impl.max_distance, 0);
    EXPECT_EQ(impl.stall_limit, 0);
}

// Qubit 5 is named only in the node list and still sets the count to 6. Neighbours follow edge
// order, so 0 sees 1 (from {1, 0}) before 2, and edges keep their given direction.
TEST(MctsCaches, NeighboursInEdgeOrderAndTheLargestIdCounts) {
    Impl impl(5);
    impl.set_up(config_of({}, {}), {{5}, {{1, 0}, {0, 2}}}, 5);
    EXPECT_EQ(impl.num_physical, 6);
    EXPECT_EQ(impl.neighbours[0], (std::vector<int>{1, 2}));
    EXPECT_EQ(impl.neighbours[1], (std::vector<int>{0}));
    EXPECT_EQ(impl.shortest_path(1, 2), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(impl.distance[1][5], kUnreachable);
    EXPECT_EQ(impl.edges, (std::vector<std::pair<int, int>>{{1, 0}, {0, 2}}));
}

// The match is case sensitive: only depth selects the depth rate, and Depth falls back to the size
// rate just as size does.
TEST(MctsCaches, ObjectiveSelectsTheDecay) {
    const struct {
        const char* objective;
        bool depth;
        double decay;
    } rows[] = {{"depth", true, 0.5}, {"Depth", false, 0.25}, {"size", false, 0.25}};
    for (const auto& row : rows) {
        Impl impl(5);
        MCTSSearchConfig config = config_of({}, {});
        config.objective = row.objective;
        config.score_decay_rate_size = 0.25;
        config.score_decay_rate_depth = 0.5;
        impl.set_up(config, test_support::line_graph(2), 5);
        EXPECT_EQ(impl.depth_objective, row.depth) << row.objective;
        EXPECT_EQ(impl.score_decay, row.decay) << row.objective;
    }
}

// depth_objective is copied from the config before the empty-graph check throws, while
// num_physical stays 0, so a failed set_up leaves the object partly filled.
TEST(MctsCaches, FailedSetUpKeepsOnlyTheCopiedOptions) {
    Impl impl(5);
    MCTSSearchConfig config = config_of({}, {});
    config.objective = "depth";
    try {
        impl.set_up(config, {{-1}, {}}, 5);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Architecture graph is empty");
    }
    EXPECT_TRUE(impl.depth_objective);
    EXPECT_EQ(impl.num_physical, 0);
}

class MctsFrontState : public ::testing::Test {
  protected:
    // Sets up `dg` on a line of `physical` qubits with the identity placement of `logical`.
    Impl::FrontCircuitState state_of(std::unordered_map<int, MCTSDGNode> dg,
                                     int logical,
                                     int physical) {
        std::vector<int> init(logical);
        for (int i = 0; i < logical; ++i) init[i] = i;
        impl_.set_up(config_of(std::move(dg), init), test_support::line_graph(physical), 5);
        Impl::FrontCircuitState state;
        state.owner = &impl_;
        // init resets l2p to all -1, so the identity placement has to be written after it; p2l is
        // left as init made it.
        state.init();
        state.l2p = init;
        return state;
    }
    Impl impl_{5};
};

// front_layer is sorted by id even though node 3's row comes first. holder has one entry per
// qubit: qubits 0 and 1 go to node 3, and qubits 2 and 3 go to node 1.
TEST_F(MctsFrontState, InitHasFreshPlacementAndFrontInIdOrder) {
    // Nodes 3 and 1 start; 5 follows both; 7 follows 5 on qubit 0.
    auto dg = graph_of({{3, {0, 1}, {5}}, {1, {2, 3}, {5}}, {5, {1, 2}, {7}}, {7, {0}, {}}});
    // A local impl is used, so init's own placement is seen rather than the identity one state_of
    // writes over it.
    Impl impl(5);
    impl.set_up(config_of(dg, {0, 1, 2, 3}), test_support::line_graph(4), 5);
    Impl::FrontCircuitState state;
    state.owner = &impl;
    state.init();
    EXPECT_EQ(state.remaining, 4);
    EXPECT_EQ(state.front_layer, (std::vector<int>{1, 3}));
    EXPECT_EQ(state.l2p, (std::vector<int>(4, -1)));
    EXPECT_EQ(state.p2l, (std::vector<int>(4, -1)));
    // Every qubit's holder is the first node that uses it.
    EXPECT_EQ(state.holder, (std::vector<int>{3, 3, 1, 1}));
}

TEST_F(MctsFrontState, HolderWalkReachesQubitsFirstUsedDeepInTheGraph) {
    // Qubit 2 is first used by node 2, behind node 0 and node 1.
    auto state = state_of(graph_of({{0, {0, 1}, {1}}, {1, {1}, {2}}, {2, {1, 2}, {}}}), 3, 3);
    EXPECT_EQ(state.holder, (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(state.front_layer, (std::vector<int>{0}));
}

TEST_F(MctsFrontState, InitWithoutOwnerFails) {
    Impl::FrontCircuitState state;
    try {
        state.init();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FrontCircuitState owner is null");
    }
}

// The argument is a position in front_layer, here node 0. Both successors had only node 0 before
// them, so both join, sorted to {4, 9} though listed {9, 4}, and qubits 0 and 1 pass to 9 and 4.
TEST_F(MctsFrontState, ExecutingAppendsReadySuccessorsInAscendingOrder) {
    // Node 0 precedes 9 (qubits 0, 2) and 4 (qubits 1, 3); 2 and 3 are free.
    auto state = state_of(graph_of({{0, {0, 1}, {9, 4}}, {9, {0, 2}, {}}, {4, {1, 3}, {}}}), 4, 4);
    state.execute_gate_index(0);
    EXPECT_EQ(state.remaining, 2);
    EXPECT_EQ(state.front_layer, (std::vector<int>{4, 9}));
    EXPECT_EQ(state.holder, (std::vector<int>{9, 4, 9, 4}));
}

// The holder of qubit 1 moves to node 2 at once, but node 2 waits until node 1 releases qubit 2.
// By then node 1 sits at front position 0.
TEST_F(MctsFrontState, ExecutingKeepsTheOrderOfTheOthersAndWaitsForAllHolders) {
    // 2 needs qubit 1 from node 0 and qubit 2 from node 1.
    auto state = state_of(graph_of({{0, {0, 1}, {2}}, {1, {2, 3}, {2}}, {2, {1, 2}, {}}}), 4, 4);
    EXPECT_EQ(state.front_layer, (std::vector<int>{0, 1}));
    state.execute_gate_index(0);
    EXPECT_EQ(state.front_layer, (std::vector<int>{1}));
    EXPECT_EQ(state.holder[1], 2);
    state.execute_gate_index(0);
    EXPECT_EQ(state.front_layer, (std::vector<int>{2}));
    EXPECT_EQ(state.remaining, 1);
}

// With l2p {3, 0, 1}, the walk turns node 0 on (0, 1) into (3, 0), node 2 on (1, 2) into (0, 1),
// and node 3 on (0, 2) into (3, 1). The argument caps the pair count, and 0 or below gives none.
TEST_F(MctsFrontState, LookAheadPairsInWalkOrderWithoutChangingTheState) {
    // 0: (0,1) → 1: (1) → 2: (1,2) → 3: (0,2).
    auto state = state_of(
        graph_of({{0, {0, 1}, {1, 3}}, {1, {1}, {2}}, {2, {1, 2}, {3}}, {3, {0, 2}, {}}}), 3, 4);
    state.l2p = {3, 0, 1};
    const auto before = state.front_layer;
    const auto [firsts, seconds] = state.get_future_cx_fix_num(10);
    // The one-qubit node is passed over uncounted.
    EXPECT_EQ(firsts, (std::vector<int>{3, 0, 3}));
    EXPECT_EQ(seconds, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(state.front_layer, before);
    EXPECT_EQ(state.remaining, 4);

    const auto [f2, s2] = state.get_future_cx_fix_num(2);
    EXPECT_EQ(f2, (std::vector<int>{3, 0}));
    EXPECT_EQ(state.get_future_cx_fix_num_with_single(2), state.get_future_cx_fix_num(2));
    EXPECT_TRUE(state.get_future_cx_fix_num(0).first.empty());
    EXPECT_TRUE(state.get_future_cx_fix_num(-3).second.empty());
}

TEST_F(MctsFrontState, LookAheadOnAStuckGraphFails) {
    // A state whose front was emptied while nodes remain (only a malformed graph does this).
    auto state = state_of(graph_of({{0, {0, 1}, {}}}), 2, 2);
    state.front_layer.clear();
    try {
        state.get_future_cx_fix_num(3);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Empty front layer");
    }
}

TEST(MctsDepth, SwapRaisesBothQubitsAboveTheirMaximum) {
    Impl impl(5);
    impl.set_up(config_of({}, {}), test_support::line_graph(4), 5);
    Impl::TreeNode parent;
    parent.qubit_depths = {2.0, 5.0, 6.0, 0.0};
    impl.tree[7] = parent;

    Impl::TreeNode node;
    node.parent = 7;
    node.swap = std::pair{0, 1};
    // Both swapped qubits become max(2, 5) + 3 = 8. depth is the largest entry, 8, and
    // depth_increase is that minus the parent's largest, 6, so 2.
    impl.add_depth(node);
    EXPECT_EQ(node.qubit_depths, (std::vector<double>{8.0, 8.0, 6.0, 0.0}));
    EXPECT_EQ(node.depth_increase, 2.0);
    EXPECT_EQ(node.depth, 8.0);

    Impl::TreeNode idle;
    idle.parent = 7;
    idle.swap = std::pair{3, 0};
    // This is changed after the first call, so the parent is read when add_depth runs. Qubits 3
    // and 0 reach 3, which stays below the 6 on qubit 2, so there is no increase.
    impl.tree[7].qubit_depths = {0.0, 5.0, 6.0, 0.0};
    impl.add_depth(idle);
    EXPECT_EQ(idle.depth_increase, 0.0);
    EXPECT_EQ(idle.depth, 6.0);
}

TEST(MctsDepth, ExecutedGatesAddLayersThroughThePlacement) {
    std::unordered_map<int, MCTSDGNode> dg = graph_of({{0, {0, 1}, {}}});
    dg[0].gates = {{"h", {0}, {}}, {"cx", {0, 1}, {}}, {"rz", {1}, {0.1}}};
    Impl impl(5);
    impl.set_up(config_of(dg, {2, 1}), test_support::line_graph(3), 5);
    Impl::TreeNode root;
    // Gates are placed through this node's own l2p, logical 0 on physical 2. With no parent set,
    // counting starts from zeros and depth_increase stays 0 even though depth reaches 3.
    root.state.l2p = {2, 1};
    root.executed = {0};
    impl.add_depth(root);
    // h on 2: [0,0,1]; cx on 2,1: [0,2,2]; rz on 1: [0,3,2].
    EXPECT_EQ(root.qubit_depths, (std::vector<double>{0.0, 3.0, 2.0}));
    EXPECT_EQ(root.depth_increase, 0.0);
    EXPECT_EQ(root.depth, 3.0);
}

// A parent id absent from impl.tree makes add_depth throw out_of_range instead of creating an
// entry.
TEST(MctsDepth, MissingParentIsOutOfRange) {
    Impl impl(5);
    impl.set_up(config_of({}, {}), test_support::line_graph(2), 5);
    Impl::TreeNode node;
    node.parent = 42;
    EXPECT_THROW(impl.add_depth(node), std::out_of_range);
}

}  // namespace
