#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mapping/sabre.hpp"
#include "support/case_name.hpp"
#include "support/routing_builders.hpp"

namespace vexa {
namespace {

using test_support::cx;
using test_support::message_of;
using test_support::one;
using test_support::texts;

using test_support::Edges;

SABRE make_router(const Edges& edges, int extension_size = 20, double decay = 0.001) {
    return SABRE(edges, {}, {}, "vf2_layout", {}, -1.0, 0.5, extension_size, 0.5, decay);
}

TEST(SabreRoutingTest, FirstOfEqualCandidatesWins) {
    auto router = make_router({{0, 1}, {1, 2}});
    const auto out = router.execute_routing({cx(0, 1)}, {0, 2});
    EXPECT_EQ(texts(out), (std::vector<std::string>{"swap 0 1", "cx 1 2"}));
    EXPECT_EQ(router.initial_mapping, (std::vector<int>{0, 2}));
    EXPECT_EQ(router.final_mapping, (std::vector<int>{1, 2}));
    EXPECT_FALSE(out[0].hermitian);
    EXPECT_EQ(out[0].operation_type, DOUBLE_QUBIT_OPERATION);
}

TEST(SabreRoutingTest, OneQubitGatesComeFirstOrRideOnTheirTwoQubitGate) {
    auto router = make_router({{0, 1}, {1, 2}});
    const auto out = router.execute_routing(
        {one("h", 2), cx(0, 1), one("x", 0), one("t", 1), one("s", 2), cx(1, 2)}, {0, 1, 2});
    EXPECT_EQ(texts(out),
              (std::vector<std::string>{"h 2", "s 2", "cx 0 1", "x 0", "t 1", "cx 1 2"}));
}

TEST(SabreRoutingTest, RepeatedPairMakesOneDependency) {
    // Observed through the look-ahead: with both gates on one pair, the second is a successor
    // once, so the routed result is two gates and no swap.
    auto router = make_router({{0, 1}});
    EXPECT_EQ(texts(router.execute_routing({cx(0, 1), cx(1, 0)}, {})),
              (std::vector<std::string>{"cx 0 1", "cx 1 0"}));
}

TEST(SabreRoutingTest, EmptyCircuitKeepsThePlacement) {
    auto router = make_router({{0, 1}, {1, 2}});
    router.num_logical = 2;
    EXPECT_TRUE(router.execute_routing({}, {2, 1}).empty());
    EXPECT_EQ(router.final_mapping, (std::vector<int>{2, 1}));
    EXPECT_EQ(router.initial_mapping, (std::vector<int>{2, 1}));
}

TEST(SabreRoutingTest, SyncIsDroppedAndOtherWidthsAreRejected) {
    auto router = make_router({{0, 1}, {1, 2}});
    const auto out =
        router.execute_routing({GateOperation("sync", {0, 1, 2}, {}), cx(0, 1)}, {0, 1, 2});
    EXPECT_EQ(texts(out), (std::vector<std::string>{"cx 0 1"}));
    EXPECT_EQ(message_of([&] {
                  router.execute_routing(
                      {GateOperation("ccx", {0, 1, 2}, {}, TRIPLE_QUBIT_OPERATION)}, {});
              }),
              "SABRE routing needs one or two distinct qubits for gate: ccx");
    EXPECT_EQ(message_of([&] { router.execute_routing({cx(1, 1)}, {}); }),
              "SABRE routing needs one or two distinct qubits for gate: cx");
}

TEST(SabreRoutingTest, GatesWhoseTypeDisagreesWithTheirTargetsAreRejectedWhenEmitted) {
    // The fields stay writable after construction, so a gate can reach the router with a type
    // that its targets contradict; it is refused as it is emitted, after the gates before it.
    const auto retyped = [](GateOperation gate, OperationType type) {
        gate.operation_type = type;
        return gate;
    };
    struct Case {
        const char* name;
        std::vector<GateOperation> gates;
        const char* message;
    };
    const Case cases[] = {
        {"one_target_typed_two",
         {cx(0, 1), retyped(one("h", 2), DOUBLE_QUBIT_OPERATION)},
         "Invalid number of targets for gate: h"},
        {"two_targets_typed_one",
         {cx(0, 1), retyped(cx(1, 2), SINGLE_QUBIT_OPERATION)},
         "Invalid number of targets for gate: cx"},
        {"untyped_after_a_blocked_gate",
         {cx(0, 2), retyped(one("x", 0), MEASURE)},
         "Unsupported operation type for gate: x"},
        {"riding_on_a_node",
         {cx(0, 1), retyped(one("t", 1), SYNC)},
         "Unsupported operation type for gate: t"},
    };
    for (const auto& c : cases) {
        auto router = make_router({{0, 1}, {1, 2}});
        EXPECT_EQ(message_of([&] {
                      router.execute_routing(c.gates, {0, 1, 2});
                  }),
                  c.message)
            << c.name;
    }
    // A sync is dropped whatever its type says.
    auto router = make_router({{0, 1}, {1, 2}});
    const auto out = router.execute_routing(
        {retyped(GateOperation("sync", {0, 1, 2}, {}), SINGLE_QUBIT_OPERATION), cx(0, 1)},
        {0, 1, 2});
    EXPECT_EQ(texts(out), (std::vector<std::string>{"cx 0 1"}));
}

TEST(SabreRoutingTest, PlacementsMustBeDistinctAndOnTheChip) {
    auto router = make_router({{0, 1}, {1, 2}});
    EXPECT_EQ(message_of([&] {
                  router.execute_routing({cx(0, 1)}, {0, 0});
              }),
              "initial_l2p holds physical qubit 0 twice");
    EXPECT_EQ(message_of([&] {
                  router.execute_routing({cx(0, 1)}, {0, 3});
              }),
              "initial_l2p holds a physical qubit outside the chip: 3");
    EXPECT_EQ(message_of([&] {
                  router.execute_routing({cx(0, 1)}, {-1, 1});
              }),
              "initial_l2p holds a physical qubit outside the chip: -1");
    EXPECT_EQ(message_of([&] { router.execute_routing({cx(0, 5)}, {}); }),
              "Logical qubit out of range in gate: cx (qubit 5, 2 logical qubits)");
}

TEST(SabreRoutingTest, DefaultPlacementUsesOnlyConnectedQubits) {
    // Qubits 0 and 1 belong to the dropped part of the chip.
    auto router = make_router({{0, 1}, {2, 3}, {3, 4}});
    router.execute_routing({cx(0, 1), cx(1, 2)}, {});
    EXPECT_EQ(router.initial_mapping, (std::vector<int>{2, 3, 4}));
    auto small = make_router({{2, 3}});
    EXPECT_EQ(message_of([&] {
                  small.execute_routing({cx(0, 1), cx(1, 2)}, {});
              }),
              "Not enough physical qubits: need 3 but chip has 4");
}

TEST(SabreRoutingTest, ExtendsShortPlacementsWithFreeNeighboursFirst) {
    auto router = make_router({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    router.num_logical = 3;
    router.l2p = {3, -1, -1};
    router.extend_l2p_with_unused_qubits(1);
    EXPECT_EQ(router.l2p, (std::vector<int>{3, 2, 4}));
    router.num_logical = 4;
    router.l2p = {3, -1, -1, -1};
    router.extend_l2p_with_unused_qubits(1);
    EXPECT_EQ(router.l2p, (std::vector<int>{3, 2, 4, 0}));
    // Through execute_routing: a one-entry placement is completed the same way.
    auto again = make_router({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    again.execute_routing({cx(0, 1), cx(1, 2)}, {3});
    EXPECT_EQ(again.initial_mapping, (std::vector<int>{3, 2, 4}));
}

TEST(SabreRoutingTest, FallbackSwapsRunAlongThePath) {
    auto router = make_router({{0, 1}, {1, 2}, {2, 3}});
    router.num_logical = 4;
    router.l2p = {0, 1, 2, 3};
    router.p2l = {0, 1, 2, 3};
    Node node(cx(0, 3));
    router.front_layer = {&node};
    std::vector<GateOperation> out;
    router.dijkstra_fallback(out);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"swap 0 1", "swap 1 2"}));
    EXPECT_EQ(router.l2p, (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(router.p2l, (std::vector<int>{1, 2, 0, 3}));

    auto split = make_router({{0, 1}, {1, 2}});
    split.num_logical = 2;
    split.l2p = {0, 1};
    split.front_layer.clear();
    EXPECT_EQ(message_of([&] { split.dijkstra_fallback(out); }),
              "SABRE routing stuck: front layer gates unreachable. The coupling graph may be "
              "disconnected after edge filtering.");
}

TEST(SabreRoutingTest, NodesGivenAfterARoutingCallAreReadByTheirOwnQubits) {
    // The call's own nodes keep their qubits in tables of the call; a node given afterwards,
    // even with the id of a routed node, must be read by its own qubit list.
    auto router = make_router({{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    const auto routed = router.execute_routing({cx(3, 4), cx(0, 2), cx(1, 4)}, {0, 1, 2, 3, 4});
    ASSERT_GT(routed.size(), 3u);
    router.l2p = {0, 1, 2, 3, 4};
    router.p2l = {0, 1, 2, 3, 4};
    Node node(cx(0, 3));
    node.id = 0;
    router.front_layer = {&node};
    std::vector<std::pair<int, int>> swaps;
    router.obtain_swaps(swaps);
    EXPECT_EQ(swaps, (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}, {3, 4}}));
    std::vector<GateOperation> out;
    router.dijkstra_fallback(out);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"swap 0 1", "swap 1 2"}));
    EXPECT_EQ(router.l2p, (std::vector<int>{2, 0, 1, 3, 4}));
}

TEST(SabreRoutingTest, NoCandidateSwapsOnAPlacementOffTheKeptPart) {
    auto router = make_router({{0, 1}, {2, 3}, {3, 4}});
    EXPECT_EQ(message_of([&] {
                  router.execute_routing({cx(0, 1)}, {0, 1});
              }),
              "SABRE routing stuck: no candidate SWAPs available. The coupling graph may be "
              "disconnected after edge filtering. Try lowering fidelity_threshold.");
}

// Logical 0..3 on physical 0, 4, 1, 2 of a five-qubit chain; front cx(0, 1) and cx(2, 3),
// and behind both cx(1, 2), in `nodes`, which the router's front layer points into.
void place_front_and_look_ahead(SABRE& router, std::vector<Node>& nodes) {
    router.l2p = {0, 4, 1, 2};
    router.p2l = {0, 2, 3, -1, 1};
    router.front_by_qubit.assign(4, {});
    router.extended_by_qubit.assign(4, {});
    nodes = {Node(cx(0, 1)), Node(cx(2, 3)), Node(cx(1, 2))};
    for (int i = 0; i < 3; ++i) nodes[i].id = i;
    nodes[0].successors = {&nodes[2]};
    nodes[1].successors = {&nodes[2]};
    nodes[2].pre_number = 2;
    router.ext_pending.assign(3, -1);
    router.front_layer = {&nodes[0], &nodes[1]};
}

TEST(SabreRoutingTest, HeuristicCostCountsFrontAndLookAhead) {
    auto router = make_router({{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 1);
    router.execute_routing({}, {});  // sizes the working lists for num_logical 0
    router.num_logical = 4;
    std::vector<Node> nodes;
    place_front_and_look_ahead(router, nodes);
    double cost = 0;
    int extended = 0;
    router.heuristic_cost(router.l2p, cost, extended);
    // Front: d(0,4) = 4 and d(1,2) = 1, mean 2.5; look-ahead cx(1,2): d(4,1) = 3, weight 0.5.
    EXPECT_EQ(extended, 1);
    EXPECT_DOUBLE_EQ(cost, 2.5 + 0.5 * 3);
    // Swapping physical 3 and 4 moves logical 1 to 3: front (0,1) gets 3 (-1), look-ahead
    // (1,2) gets d(3,1) = 2 (-1).
    EXPECT_DOUBLE_EQ(router.delta_heuristic_cost(router.l2p, {3, 4}, extended), -0.5 - 0.5);
}

TEST(SabreRoutingTest, HeuristicCostAfterARoutingDropsTheRoutingsLookAheadLists) {
    auto router = make_router({{0, 1}, {1, 2}, {2, 3}, {3, 4}}, 1);
    // Its blocked streak looks ahead to the second cx(0, 3), listing qubits 0 and 3.
    router.execute_routing({cx(0, 3), cx(0, 3)}, {0, 1, 2, 3});
    std::vector<Node> nodes;
    place_front_and_look_ahead(router, nodes);
    double cost = 0;
    int extended = 0;
    router.heuristic_cost(router.l2p, cost, extended);
    EXPECT_EQ(extended, 1);
    EXPECT_DOUBLE_EQ(cost, 2.5 + 0.5 * 3);
    // Swapping physical 0 and 1 moves logical 0 to 1 (front partner 1 on 4: -1) and logical
    // 2 to 0 (front partner 3 on 2: +1; look-ahead partner 1 on 4: +1). Logical 0 has no
    // look-ahead partner any more: a partner 3 left from the routing would add -1.
    EXPECT_DOUBLE_EQ(router.delta_heuristic_cost(router.l2p, {0, 1}, extended), 0.0 + 0.5);
}

TEST(SabreRoutingTest, FinishesWhenStallsOutnumberTheGates) {
    // On a 1,024-qubit grid every stall may insert and roll back 2,048 swaps before the
    // fallback runs a gate; 10000 + 100 per gate iterations are not enough for this circuit.
    const auto chip = test_support::grid_chip(32, 32);
    const auto input = test_support::random_circuit(1024, 1000, 1, 1.0);
    auto router = make_router(chip);
    const auto routed = router.execute_routing(input, {});
    EXPECT_TRUE(test_support::all_on_coupled_pairs(routed, chip));
    EXPECT_TRUE(test_support::same_logical_circuit(
        input, routed, router.initial_mapping, router.final_mapping, 1024));
}

// Long runs of gates that need no swap between blocked stretches, so that many gates run
// between two streaks: the routed circuit is still the input's, and a router that has routed
// other circuits before routes each one as a fresh router does.
struct SwapFreeRunCase {
    const char* label;
    Edges chip;
    int num_logical;
    int run_length;
    bool check_unitary;
};

class SabreSwapFreeRunTest : public ::testing::TestWithParam<SwapFreeRunCase> {};

TEST_P(SabreSwapFreeRunTest, RoutesAsAFreshRouterAndKeepsTheCircuit) {
    const auto& row = GetParam();
    const int num_physical = test_support::chip_size(row.chip);
    std::vector<std::vector<GateOperation>> inputs;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        auto input = test_support::random_circuit(row.num_logical, 60, seed, 0.7);
        // Once the pair is brought together, its whole run needs no further swap.
        const int a = static_cast<int>(seed) % row.num_logical;
        const int b = (a + row.num_logical / 2) % row.num_logical;
        for (int k = 0; k < row.run_length; ++k) {
            input.push_back(test_support::cx(a, b));
            if (k % 3 == 0) input.push_back(test_support::one("h", b));
        }
        const auto tail = test_support::random_circuit(row.num_logical, 60, seed + 100, 0.7);
        input.insert(input.end(), tail.begin(), tail.end());
        inputs.push_back(std::move(input));
    }
    auto reused = make_router(row.chip);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            const auto& input = inputs[i];
            auto fresh = make_router(row.chip);
            const auto expected = fresh.execute_routing(input, {});
            const auto routed = reused.execute_routing(input, {});
            ASSERT_EQ(texts(routed), texts(expected)) << i;
            ASSERT_EQ(reused.final_mapping, fresh.final_mapping) << i;
            ASSERT_TRUE(test_support::all_on_coupled_pairs(routed, row.chip)) << i;
            ASSERT_TRUE(test_support::same_logical_circuit(
                input, routed, reused.initial_mapping, reused.final_mapping, num_physical))
                << i;
            if (row.check_unitary) {
                ASSERT_TRUE(test_support::same_unitary_through_placements(
                    input, routed, reused.initial_mapping, num_physical))
                    << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chips,
    SabreSwapFreeRunTest,
    ::testing::Values(SwapFreeRunCase{"Line6", test_support::line_chip(6), 6, 300, true},
                      SwapFreeRunCase{"Grid2x4", test_support::grid_chip(2, 4), 8, 150, true},
                      SwapFreeRunCase{"Grid8x8", test_support::grid_chip(8, 8), 64, 400, false},
                      SwapFreeRunCase{
                          "HeavyHex127", test_support::heavy_hex_127(), 127, 200, false}),
    test_support::CaseName());

// Random circuits on small chips: the unitary through the placements is the input's.
struct SmallChipCase {
    const char* label;
    Edges chip;
    int num_logical;
};

class SabreSmallChipPropertyTest : public ::testing::TestWithParam<SmallChipCase> {};

TEST_P(SabreSmallChipPropertyTest, RoutedCircuitKeepsUnitary) {
    const auto& row = GetParam();
    const int num_physical = test_support::chip_size(row.chip);
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const auto input = test_support::random_circuit(row.num_logical, 40, seed, 0.6);
        auto router = make_router(row.chip, seed % 3 == 0 ? 0 : 20, seed % 2 ? 0.001 : 0.5);
        const auto routed = router.execute_routing(input, {});
        ASSERT_TRUE(test_support::all_on_coupled_pairs(routed, row.chip)) << seed;
        ASSERT_TRUE(test_support::same_logical_circuit(
            input, routed, router.initial_mapping, router.final_mapping, num_physical))
            << seed;
        ASSERT_TRUE(test_support::same_unitary_through_placements(
            input, routed, router.initial_mapping, num_physical))
            << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chips,
    SabreSmallChipPropertyTest,
    ::testing::Values(SmallChipCase{"Line6", test_support::line_chip(6), 6},
                      SmallChipCase{"Line7Of5", test_support::line_chip(7), 5},
                      SmallChipCase{"Ring7", test_support::ring_chip(7), 7},
                      SmallChipCase{"Grid2x4", test_support::grid_chip(2, 4), 8},
                      SmallChipCase{"Star", Edges{{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 5}),
    test_support::CaseName());

// Larger chips: every two-qubit gate on a coupled pair and the same gates per logical qubit.
struct LargeChipCase {
    const char* label;
    Edges chip;
    int num_logical;
    int num_gates;
};

class SabreLargeChipPropertyTest : public ::testing::TestWithParam<LargeChipCase> {};

TEST_P(SabreLargeChipPropertyTest, RoutedCircuitIsTheInputThroughThePlacements) {
    const auto& row = GetParam();
    const int num_physical = test_support::chip_size(row.chip);
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const auto input = test_support::random_circuit(row.num_logical, row.num_gates, seed, 0.7);
        auto router = make_router(row.chip);
        const auto routed = router.execute_routing(input, {});
        ASSERT_TRUE(test_support::all_on_coupled_pairs(routed, row.chip)) << seed;
        ASSERT_TRUE(test_support::same_logical_circuit(
            input, routed, router.initial_mapping, router.final_mapping, num_physical))
            << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chips,
    SabreLargeChipPropertyTest,
    ::testing::Values(LargeChipCase{"Line40", test_support::line_chip(40), 40, 600},
                      LargeChipCase{"Ring30Of20", test_support::ring_chip(30), 20, 600},
                      LargeChipCase{"Grid8x8", test_support::grid_chip(8, 8), 64, 1500},
                      // Distances past 255 hops, which a table of bytes cannot hold.
                      LargeChipCase{"Line300", test_support::line_chip(300), 300, 60},
                      LargeChipCase{"HeavyHex127", test_support::heavy_hex_127(), 127, 3000},
                      LargeChipCase{"HeavyHex127Of30", test_support::heavy_hex_127(), 30, 1000},
                      // The router keeps the larger part; the circuit fits in it.
                      LargeChipCase{"TwoParts", test_support::two_part_chip(5, 12), 12, 400}),
    test_support::CaseName());

}  // namespace
}  // namespace vexa
