/*
 * Drives GreedyRouting through execute and reads back two results: the emitted physical gates,
 * through get_physical_gates, and the placement, through the public logic2phy and phy2logic
 * tables. The expected tables in these tests are inverse permutations over all physical qubits.
 * Hand-traced cases on a four-qubit line pin the exact swap sequence and final tables, and error
 * cases pin the exception texts. Parameterised tests route seeded random circuits from shuffled
 * placements on several chip shapes. They check that the gates lie on chip edges and match the
 * input through the placements, and on the small chips they also compare unitaries.
 */
#include "mapping/greedy_routing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.hpp"
#include "support/routing_builders.hpp"

namespace vexa {
namespace {

using test_support::cx;
using test_support::message_of;
using test_support::one;
using test_support::texts;

using test_support::Edges;

// Placement {2,0} puts logical 0 on physical 2 and logical 1 on physical 0, so h on logical 0 is
// emitted as h 2. The unplaced logical 2 and 3 take the free physical 1 and 3 in ascending order,
// which gives logic2phy {2,0,1,3} and its inverse {1,2,0,3}. No swap appears because no gate has
// two qubits.
TEST(GreedyRoutingTest, OneQubitCircuitFollowsThePlacement) {
    GreedyRouting router({{0, 1}, {1, 2}, {2, 3}});
    router.execute({one("h", 0), one("x", 1), one("h", 0)}, {2, 0});
    EXPECT_EQ(texts(router.get_physical_gates()), (std::vector<std::string>{"h 2", "x 0", "h 2"}));
    EXPECT_EQ(router.logic2phy, (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(router.phy2logic, (std::vector<int>{1, 2, 0, 3}));
}

// With an empty placement each logical qubit starts on the physical qubit of its own id. Logical 0
// on physical 0 and logical 3 on physical 3 are not coupled, so logical 0 is swapped along the
// line until it is next to 3. After swap 0 1 and swap 1 2 it sits on physical 2, logical 1 has
// moved to 0 and logical 2 to 1.
TEST(GreedyRoutingTest, BlockedGateWalksItsFirstQubit) {
    GreedyRouting router({{0, 1}, {1, 2}, {2, 3}});
    router.execute({cx(0, 3)}, {});
    EXPECT_EQ(texts(router.get_physical_gates()),
              (std::vector<std::string>{"swap 0 1", "swap 1 2", "cx 2 3"}));
    EXPECT_EQ(router.logic2phy, (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(router.phy2logic, (std::vector<int>{1, 2, 0, 3}));
    // The inserted swap is expected to carry hermitian false.
    EXPECT_FALSE(router.get_physical_gates()[0].hermitian);
}

// h on logical 0 comes after cx(0,1) and before the blocked cx(0,3), so it is emitted while
// logical 0 is still on physical 0, as h 0, ahead of the swaps.
TEST(GreedyRoutingTest, AttachedGatesRunWithTheirGateBeforeLaterSwaps) {
    GreedyRouting router({{0, 1}, {1, 2}, {2, 3}});
    router.execute({cx(0, 1), one("h", 0), cx(0, 3)}, {});
    EXPECT_EQ(texts(router.get_physical_gates()),
              (std::vector<std::string>{"cx 0 1", "h 0", "swap 0 1", "swap 1 2", "cx 2 3"}));
}

// The chip has three qubits, 0 to 2. Only the sync built with SINGLE_QUBIT_OPERATION appears in
// the output; the three-target sync built without a type yields no gate. Each later call must fail
// with its exact message: three targets, a repeated target, a logical id equal to the chip size,
// and a negative id.
TEST(GreedyRoutingTest, SyncRulesAndRejectedWidths) {
    GreedyRouting router({{0, 1}, {1, 2}});
    router.execute({GateOperation("sync", {0, 1, 2}, {}),
                    GateOperation("sync", {0, 1}, {}, SINGLE_QUBIT_OPERATION),
                    cx(1, 2)},
                   {});
    EXPECT_EQ(texts(router.get_physical_gates()), (std::vector<std::string>{"sync 0 1", "cx 1 2"}));
    EXPECT_EQ(message_of([&] {
                  router.execute({GateOperation("ccx", {0, 1, 2}, {}, TRIPLE_QUBIT_OPERATION)}, {});
              }),
              "GreedyRouting needs one or two distinct qubits for gate: ccx");
    EXPECT_EQ(message_of([&] { router.execute({cx(2, 2)}, {}); }),
              "GreedyRouting needs one or two distinct qubits for gate: cx");
    EXPECT_EQ(message_of([&] { router.execute({cx(0, 3)}, {}); }),
              "Logical qubit out of range in gate: cx (qubit 3, chip of 3 qubits)");
    EXPECT_EQ(message_of([&] { router.execute({cx(0, -1)}, {}); }),
              "Negative qubit id in gate: cx");
}

// Placement {2,0} leaves physical 1 to the free logical 2. cx(0,1) finds logical 0 on physical 2
// and logical 1 on physical 0, two steps apart. One step of logical 0 makes them neighbours, and
// logical 2 ends on physical 2.
TEST(GreedyRoutingTest, PlacementChecks) {
    GreedyRouting router({{0, 1}, {1, 2}, {2, 3}});
    router.execute({cx(0, 1)}, {2, 0});
    EXPECT_EQ(router.logic2phy, (std::vector<int>{1, 0, 2, 3}));  // one swap: physical 2 and 1
    // A placement that repeats a physical id, or names one beyond physical 3, is refused with the
    // offending id in the message.
    EXPECT_EQ(message_of([&] {
                  router.execute({cx(0, 1)}, {1, 1});
              }),
              "initial_l2p holds physical qubit 1 twice");
    EXPECT_EQ(message_of([&] { router.execute({cx(0, 1)}, {4}); }),
              "initial_l2p holds a physical qubit outside the chip: 4");
}

TEST(GreedyRoutingTest, GateAcrossPartsFailsAndKeepsEarlierOutput) {
    GreedyRouting router(test_support::two_part_chip(2, 2));
    router.execute({cx(0, 1)}, {});
    const auto previous = router.logic2phy;
    // In the second call cx(2,3) is routed and then cx(0,2) fails for lack of a path.
    // get_physical_gates then holds that call's gates up to the failure, and logic2phy still
    // equals the table left by the first call.
    EXPECT_EQ(message_of([&] {
                  router.execute({cx(2, 3), cx(0, 2)}, {});
              }),
              "GreedyRouting: no path between blocked gate physical qubits");
    EXPECT_EQ(texts(router.get_physical_gates()), (std::vector<std::string>{"cx 2 3"}));
    EXPECT_EQ(router.logic2phy, previous);
}

TEST(GreedyRoutingTest, EmptyCouplingListHasOneQubit) {
    GreedyRouting router({});
    // Even an empty coupling list gives one physical qubit.
    EXPECT_EQ(router.num_physical, 1);
    EXPECT_THROW(GreedyRouting({{0, -3}}), std::invalid_argument);
    // The router is indexed by physical id: ids beyond a chip calibration's bound are refused
    // before any table is sized.
    EXPECT_EQ(message_of([] {
                  GreedyRouting({{0, 1}, {1000000000, 999999999}});
              }),
              "Qubit id too large in coupling_list: 1000000000");
    EXPECT_EQ(message_of([] {
                  // By the message, kMaxQubitId + 1 is 1048576, so the largest accepted id is
                  // 1048575, and a chip naming it has 1 << 20 physical qubits.
                  GreedyRouting({{0, GreedyRouting::kMaxQubitId + 1}});
              }),
              "Qubit id too large in coupling_list: 1048576");
    EXPECT_EQ(GreedyRouting({{0, GreedyRouting::kMaxQubitId}}).num_physical, 1 << 20);
}

// One chip for the property test: its edges, how many logical qubits the random circuits use, and
// how many gates they hold.
struct GreedyChipCase {
    const char* label;
    Edges chip;
    int num_logical;
    int num_gates;
    bool unitary;  // small enough for the unitary oracle
};

class GreedyPropertyTest : public ::testing::TestWithParam<GreedyChipCase> {};

// For six seeds, the placement is the first num_logical entries of a seeded shuffle of all
// physical ids. The routed gates must lie on chip edges and must equal the input when read through
// the starting and final placements.
TEST_P(GreedyPropertyTest, RoutedCircuitIsTheInputThroughThePlacements) {
    const auto& row = GetParam();
    const int num_physical = test_support::chip_size(row.chip);
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const auto input = test_support::random_circuit(row.num_logical, row.num_gates, seed, 0.6);
        GreedyRouting router(row.chip);
        // A shuffled placement of the logical qubits.
        std::vector<int> placement(num_physical);
        for (int i = 0; i < num_physical; ++i) placement[i] = i;
        std::mt19937 rng(seed);
        std::shuffle(placement.begin(), placement.end(), rng);
        placement.resize(row.num_logical);
        router.execute(input, placement);
        const auto routed = router.get_physical_gates();
        ASSERT_TRUE(test_support::all_on_coupled_pairs(routed, row.chip)) << seed;
        std::vector<int> initial = placement;
        std::vector<int> final_mapping(router.logic2phy.begin(),
                                       router.logic2phy.begin() + row.num_logical);
        // Free physical qubits hold logical ids beyond the circuit: compare over all of them.
        std::vector<int> full_initial = placement;
        // Unused physical ids are appended in ascending order, the order in which the router hands
        // them to logical ids beyond the circuit (as the first test shows). The full table then
        // covers every physical qubit.
        for (int p = 0; p < num_physical; ++p) {
            if (std::find(placement.begin(), placement.end(), p) == placement.end()) {
                full_initial.push_back(p);
            }
        }
        ASSERT_TRUE(test_support::same_logical_circuit(
            input, routed, full_initial, router.logic2phy, num_physical))
            << seed;
        // The unitary comparison gets only the placement of the circuit's own qubits.
        if (row.unitary) {
            ASSERT_TRUE(
                test_support::same_unitary_through_placements(input, routed, initial, num_physical))
                << seed;
        }
    }
}

// Ring7Of5 routes five logical qubits on seven physical ones and so leaves free qubits on the
// ring. The two large chips skip the unitary check.
INSTANTIATE_TEST_SUITE_P(
    Chips,
    GreedyPropertyTest,
    ::testing::Values(GreedyChipCase{"Line6", test_support::line_chip(6), 6, 40, true},
                      GreedyChipCase{"Ring7Of5", test_support::ring_chip(7), 5, 40, true},
                      GreedyChipCase{"Grid2x4", test_support::grid_chip(2, 4), 8, 40, true},
                      GreedyChipCase{"Grid6x6", test_support::grid_chip(6, 6), 36, 800, false},
                      GreedyChipCase{
                          "HeavyHex127", test_support::heavy_hex_127(), 127, 2000, false}),
    test_support::CaseName());

// Each pair of circuits is interleaved gate by gate, with the second circuit's targets shifted up
// by 4. The placement sends logical 0 to 3 onto physical 0 to 3 and logical 4 to 6 onto physical 4
// to 6, and routing must finish with the input's unitary.
TEST(GreedyTwoPartTest, FinishesWhenInteractingQubitsShareAPart) {
    // Logical 0..3 interact among themselves on the first part, 4..6 on the second.
    const Edges chip = test_support::two_part_chip(4, 3);
    for (unsigned seed = 1; seed <= 6; ++seed) {
        auto first = test_support::random_circuit(4, 30, seed, 0.7);
        auto second = test_support::random_circuit(3, 30, seed + 100, 0.7);
        std::vector<GateOperation> input;
        // Both circuits hold 30 gates, so second[i] exists for every i of first.
        for (size_t i = 0; i < first.size(); ++i) {
            input.push_back(first[i]);
            auto g = second[i];
            for (int& t : g.targets) t += 4;
            input.push_back(g);
        }
        GreedyRouting router(chip);
        router.execute(input, {3, 1, 0, 2, 6, 4, 5});
        ASSERT_TRUE(test_support::all_on_coupled_pairs(router.get_physical_gates(), chip));
        ASSERT_TRUE(test_support::same_unitary_through_placements(
            input, router.get_physical_gates(), {3, 1, 0, 2, 6, 4, 5}, 7));
    }
}

}  // namespace
}  // namespace vexa
