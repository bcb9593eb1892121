/*
 * Tests the layer-prefix cut and three initial-placement builders. extract_two_qubit_layer_prefix
 * is checked against hand-traced cuts. sabre_initial_mapping is checked against a SABRE router run
 * forward on a prefix and then on its reversal. dense_layout_mapping is checked for ties, fidelity
 * scoring, split chips and the fallback to single qubits. vf2_layout_mapping is checked on spec
 * cases and under a search budget, and it is compared with an exhaustive search over every
 * placement of small random circuits on small random chips.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mapping/sabre.hpp"
#include "mapping/sabre_layout.hpp"
#include "mapping/vf2_layout.hpp"
#include "support/case_name.hpp"
#include "support/routing_builders.hpp"

namespace vexa {
namespace {

using test_support::cx;
using test_support::message_of;
using test_support::one;

using test_support::Edges;

// Flattens each gate to its name followed by its target ids, so cx(1,2) reads cx12, which keeps
// the expected lists short.
std::vector<std::string> names(const std::vector<GateOperation>& gates) {
    std::vector<std::string> out;
    for (const auto& g : gates) {
        std::string text = g.name;
        for (int t : g.targets) text += std::to_string(t);
        out.push_back(text);
    }
    return out;
}

// In chain, cx01 forms the first two-qubit layer, cx12 shares qubit 1 and forms the second, and
// cx23 the third. A limit of 0 keeps everything. A limit of 2 stops after cx12 and drops h 3, even
// though h 3 touches no earlier qubit. A limit of 3 reaches the end.
TEST(LayerPrefixTest, CutsAfterTheFirstLayers) {
    const std::vector<GateOperation> chain{cx(0, 1), cx(1, 2), one("h", 3), cx(2, 3)};
    EXPECT_EQ(names(extract_two_qubit_layer_prefix(chain, 0)), names(chain));
    EXPECT_EQ(names(extract_two_qubit_layer_prefix(chain, 2)),
              (std::vector<std::string>{"cx01", "cx12"}));
    EXPECT_EQ(names(extract_two_qubit_layer_prefix(chain, 3)), names(chain));
    // cx01 and cx23 share the first layer, so a limit of 1 keeps both and stops at cx12.
    EXPECT_EQ(names(extract_two_qubit_layer_prefix({cx(0, 1), cx(2, 3), cx(1, 2)}, 1)),
              (std::vector<std::string>{"cx01", "cx23"}));
    // Ids far above the gate count or negative layer the same way.
    for (const int shift : {900000, -7}) {
        SCOPED_TRACE(shift);
        const std::vector<GateOperation> far{
            cx(shift, shift + 1), cx(shift + 1, shift + 2), cx(shift + 2, shift + 3)};
        EXPECT_EQ(extract_two_qubit_layer_prefix(far, 2).size(), 2u);
        // For either shift, cx(shift,1) and cx(2,3) touch disjoint qubits and so fall in the first
        // layer.
        EXPECT_EQ(extract_two_qubit_layer_prefix({cx(shift, 1), cx(2, 3), cx(1, 2)}, 1).size(), 2u);
    }
    // With no two-qubit gate, no layer is completed and the whole list is returned.
    const std::vector<GateOperation> singles{one("h", 0), one("x", 1)};
    EXPECT_EQ(names(extract_two_qubit_layer_prefix(singles, 1)), names(singles));
    // The operation type decides what a two-qubit gate is.
    auto odd = GateOperation("cx", {0, 1}, {}, DOUBLE_QUBIT_OPERATION);
    // Only the target list is changed after construction, so the gate still has two-qubit type but
    // a single target.
    odd.targets = {0};
    EXPECT_EQ(message_of([&] { extract_two_qubit_layer_prefix({odd}, 1); }),
              "Invalid number of targets for gate: cx");
}

TEST(SabreInitialMappingTest, EmptyCircuitAndPrefixSizedResult) {
    // An empty circuit yields an empty mapping even though a placement is given. Otherwise the
    // result has one entry per entry of the placement.
    EXPECT_TRUE(sabre_initial_mapping({}, test_support::line_chip(4), {0, 1}).empty());
    const auto mapping =
        sabre_initial_mapping({cx(0, 1), cx(1, 2)}, test_support::line_chip(5), {1, 2, 3});
    EXPECT_EQ(mapping, (std::vector<int>{1, 2, 3}));  // already swap-free: kept
}

TEST(SabreInitialMappingTest, ReachesThePlacementOfRoutingTheGatesAndThenTheirReversal) {
    // The refinement routes its gates, then the same gates read from the end, building no
    // output; a router that builds its output and is handed a reversed copy must end on the
    // same placement. Measurements into bits that several qubits write take their order from
    // the bits, so the backward pass must see them reversed too.
    const auto chip = test_support::heavy_hex_127();
    const int n = 40;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::vector<GateOperation> gates = test_support::random_circuit(n, 300, seed, 0.6);
        std::uniform_int_distribution<int> qubit(0, n - 1);
        // Sixteen extra operations go in at random positions, the end included. Every fourth is a
        // one-qubit sync and the rest are measurements into one of three classical bits, so
        // several qubits write the same bit.
        for (int k = 0; k < 16; ++k) {
            const auto at = std::uniform_int_distribution<size_t>(0, gates.size())(rng);
            const Measure measure(std::vector<int>{qubit(rng)}, std::vector<int>{k % 3});
            gates.insert(gates.begin() + static_cast<std::ptrdiff_t>(at),
                         k % 4 == 3 ? GateOperation("sync", {qubit(rng)}, {})
                                    : measure_routing_gate(measure));
        }
        // Forty distinct physical ids, taken as the first n of a shuffle of every physical id on
        // the chip.
        std::vector<int> placement(static_cast<size_t>(test_support::chip_size(chip)));
        for (size_t p = 0; p < placement.size(); ++p) placement[p] = static_cast<int>(p);
        std::shuffle(placement.begin(), placement.end(), rng);
        placement.resize(n);

        // The test expects the refinement to work on this same 25-layer prefix.
        const auto forward = extract_two_qubit_layer_prefix(gates, 25);
        SABRE router(chip,
                     {},
                     {},
                     "vf2_layout",
                     {},
                     -1.0,
                     SABRE::kDefaultFidelityWeight,
                     SABRE::kDefaultExtensionSize,
                     SABRE::kDefaultWeight,
                     SABRE::kDefaultDecay);
        router.execute_routing(forward, placement);
        const std::vector<GateOperation> backward(forward.rbegin(), forward.rend());
        // The backward run starts where the forward run ended, and its final mapping is what
        // sabre_initial_mapping must return.
        router.execute_routing(backward, router.get_final_mapping());
        EXPECT_EQ(sabre_initial_mapping(gates, chip, placement), router.get_final_mapping());
    }
}

TEST(DenseLayoutTest, FirstOfEqualCandidatesOnALine) {
    // Several three-qubit stretches of the line fit cx(0,1) and cx(1,2) equally well; the expected
    // result is the one starting at physical 0.
    EXPECT_EQ(
        dense_layout_mapping({cx(0, 1), cx(1, 2)}, test_support::line_chip(5), {}, {}, 3, 0.5),
        (std::vector<int>{0, 1, 2}));
}

TEST(DenseLayoutTest, FidelityPicksTheBetterSet) {
    const Edges chip{{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    // From start 3 the set is [3, 2, 4], whose listed edges have fidelity 0.99.
    EXPECT_EQ(dense_layout_mapping({cx(0, 1), cx(0, 2)}, chip, {0.5, 0.5, 0.99, 0.99}, {}, 3, 0.5),
              (std::vector<int>{3, 2, 4}));
}

TEST(DenseLayoutTest, SplitChipFallsBackToSingleQubits) {
    const Edges chip{{0, 1}, {1, 2}, {2, 3}};
    // Edge 1-2 has fidelity 0, which cuts the line into parts 0-1 and 2-3 of two qubits each, too
    // small for three logical qubits.
    const std::vector<double> split{0.9, 0.0, 0.9};
    const std::vector<GateOperation> gates{cx(0, 1), cx(1, 2)};
    EXPECT_EQ(dense_layout_mapping(gates, chip, split, {}, 3, 0.5), (std::vector<int>{0, 1, 2}));
    // With single-qubit fidelities the qubits are taken best first: 1 (0.95), then 0 (0.9), then 3
    // (0.8). Qubit 2, at 0.0, is skipped.
    EXPECT_EQ(dense_layout_mapping(gates, chip, split, {0.9, 0.95, 0.0, 0.8}, 3, 0.5),
              (std::vector<int>{1, 0, 3}));
    // Only qubit 0 has a nonzero fidelity, which is one qubit for three logical ones, so no layout
    // is returned.
    EXPECT_TRUE(dense_layout_mapping(gates, chip, split, {0.9, 0.0, 0.0, 0.0}, 3, 0.5).empty());
    // Weight 0 ignores fidelities in the score but not in the adjacency.
    EXPECT_EQ(dense_layout_mapping(gates, chip, split, {}, 3, 0.0), (std::vector<int>{0, 1, 2}));
}

TEST(DenseLayoutTest, InputsAndSizes) {
    // Zero logical qubits give an empty layout.
    EXPECT_TRUE(dense_layout_mapping({cx(0, 1)}, {{0, 1}}, {}, {}, 0, 0.5).empty());
    EXPECT_EQ(message_of([] { dense_layout_mapping({cx(0, 1)}, {}, {}, {}, 2, 0.5); }),
              "coupling_list is empty");
    EXPECT_EQ(message_of([] {
                  dense_layout_mapping({}, {{0, 1}}, {}, {}, -1, 0.5);
              }),
              "num_logical must not be negative: -1");
    // An empty circuit gives an empty layout even when two logical qubits are asked for.
    EXPECT_TRUE(dense_layout_mapping({}, test_support::line_chip(4), {}, {}, 2, 0.5).empty());
    // Only qubits of the first layers' gates get an entry.
    EXPECT_EQ(dense_layout_mapping({cx(0, 1)}, test_support::line_chip(4), {}, {}, 3, 0.5).size(),
              2u);
}

TEST(DenseLayoutTest, RefinesOnThePartOfTheChosenSet) {
    // The best set lies on the smaller part of the chip.
    const Edges chip{{0, 1}, {1, 2}, {2, 3}, {10, 11}};
    // With weight 1.0, edge 10-11 at 0.99 wins over the longer line, whose edges have 0.5 or less.
    EXPECT_EQ(dense_layout_mapping({cx(0, 1)}, chip, {0.5, 0.5, 0.5, 0.99}, {}, 2, 1.0),
              (std::vector<int>{10, 11}));
}

TEST(DenseLayoutTest, WithoutFidelitiesRefinesOnThePartOfTheChosenSet) {
    // The triangle holds the densest set; the line before it in the list is as large, and a
    // qubit paired only with itself lies on neither.
    const Edges chip{{0, 1}, {1, 2}, {7, 7}, {10, 11}, {11, 12}, {10, 12}};
    const std::vector<GateOperation> gates{cx(0, 1), cx(1, 2), cx(0, 2), cx(2, 1)};
    const auto layout = dense_layout_mapping(gates, chip, {}, {}, 3, 0.5);
    ASSERT_EQ(layout.size(), 3u);
    for (int place : layout) EXPECT_TRUE(place >= 10 && place <= 12) << place;
    // One fidelity of 1 per listed edge must reproduce the layout chosen without fidelities.
    const std::vector<double> unit(chip.size(), 1.0);
    EXPECT_EQ(layout, dense_layout_mapping(gates, chip, unit, {}, 3, 0.5));
}

TEST(DenseLayoutTest, UnitFidelitiesChooseAsNoFidelities) {
    // With every fidelity 1 the mean fidelity of each set is exactly 1, so the score ranks the
    // sets by their edges alone, as without fidelities: both must choose the same set, also
    // when the circuit fills a whole part of the chip.
    std::mt19937 rng(11);
    // Each qubit q joins a random earlier qubit, which makes a connected tree on 60 qubits. Every
    // third qubit gets a second random edge, which may repeat one.
    Edges sparse;
    for (int q = 1; q < 60; ++q) {
        sparse.emplace_back(std::uniform_int_distribution<int>(0, q - 1)(rng), q);
        if (q % 3 == 0) sparse.emplace_back(std::uniform_int_distribution<int>(0, q - 1)(rng), q);
    }
    // The sizes reach each chip's full qubit count, and for two_parts they also include 10 and 12.
    const struct {
        const char* name;
        Edges chip;
        std::vector<int> sizes;
    } chips[] = {{"heavy_hex", test_support::heavy_hex_127(), {2, 5, 9, 20, 127}},
                 {"grid", test_support::grid_chip(6, 7), {2, 5, 9, 20, 42}},
                 {"ring", test_support::ring_chip(30), {2, 5, 9, 20, 30}},
                 {"two_parts", test_support::two_part_chip(10, 12), {2, 5, 9, 10, 12, 20}},
                 {"random_tree_plus", sparse, {2, 5, 9, 20, 60}}};
    for (const auto& [name, chip, sizes] : chips) {
        const std::vector<double> unit(chip.size(), 1.0);
        for (int n : sizes) {
            SCOPED_TRACE(std::string(name) + " n=" + std::to_string(n));
            // The circuit seed is n, so each size gets its own fixed circuit on every chip.
            const auto gates = test_support::random_circuit(n, 40, static_cast<unsigned>(n), 0.6);
            EXPECT_EQ(dense_layout_mapping(gates, chip, {}, {}, n, 0.5),
                      dense_layout_mapping(gates, chip, unit, {}, n, 0.5));
        }
    }
}

TEST(Vf2LayoutTest, SpecCases) {
    // A circuit of one-qubit gates gets no layout. Neither does a triangle of interactions, which
    // no line contains.
    EXPECT_TRUE(vf2_layout_mapping({one("h", 0)}, test_support::line_chip(3), {}, {}, 1).empty());
    EXPECT_TRUE(
        vf2_layout_mapping({cx(0, 1), cx(1, 2), cx(2, 0)}, test_support::line_chip(4), {}, {}, 3)
            .empty());
    // The chip's ids start at 10, and the layout uses them as they are.
    const Edges far{{10, 11}, {11, 12}, {12, 13}};
    const auto plain = vf2_layout_mapping({cx(0, 1)}, far, {}, {}, 4);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(std::abs(plain[0] - plain[1]), 1);
    EXPECT_LT(plain[2], plain[3]);  // idle qubits take the lower ids first
    // Single-qubit fidelities are indexed by physical id, so the vector needs 14 entries to reach
    // id 13.
    std::vector<double> fidelities(14, 0.0);
    const auto with_fidelities = [&](std::vector<double> f) {
        return vf2_layout_mapping({cx(0, 1)}, far, {}, f, 4);
    };
    fidelities[10] = 0.9;
    fidelities[11] = 0.8;
    fidelities[12] = 0.95;
    fidelities[13] = 0.99;
    const auto ranked = with_fidelities(fidelities);
    // Logical 2 takes the free qubit of higher fidelity.
    const int a = ranked[2];
    const int b = ranked[3];
    // The test asks only that logical 2's qubit be at least as good as logical 3's, because which
    // qubits are left free depends on the edge cx(0,1) takes.
    EXPECT_GE(fidelities[a], fidelities[b]);
    EXPECT_TRUE(vf2_layout_mapping({cx(0, 1)}, {{0, 1}}, {}, {}, 0).empty());
    EXPECT_EQ(message_of([] { vf2_layout_mapping({cx(0, 1)}, {}, {}, {}, 1); }),
              "coupling_list is empty");
    // Logical id 3 with num_logical 2 is refused; num_logical is not widened to fit.
    EXPECT_EQ(
        message_of([] { vf2_layout_mapping({cx(0, 3)}, test_support::line_chip(5), {}, {}, 2); }),
        "Logical qubit 3 of gate cx is not below num_logical (2)");
}

TEST(Vf2LayoutTest, ZeroFidelityEdgesAreNotUsedAndHeavyPairsGetTheBestEdge) {
    // Line 0-1-2 whose edge 0-1 is dead: cx(0,1) must sit on 1-2.
    const auto dead = vf2_layout_mapping({cx(0, 1)}, {{0, 1}, {1, 2}}, {0.0, 0.9}, {}, 2);
    ASSERT_EQ(dead.size(), 2u);
    // A minimum of 1 means the pair sits on 1-2, the only live edge.
    EXPECT_EQ(std::min(dead[0], dead[1]), 1);
    // Pair (0,1) five times, (1,2) once on the line 0-1-2-3: (0,1) takes the best edge.
    std::vector<GateOperation> gates(5, cx(0, 1));
    gates.push_back(cx(1, 2));
    const auto best = vf2_layout_mapping(gates, {{0, 1}, {1, 2}, {2, 3}}, {0.9, 0.95, 0.99}, {}, 3);
    ASSERT_EQ(best.size(), 3u);
    // 2-3 is the edge of fidelity 0.99, the highest of the three.
    EXPECT_EQ(std::min(best[0], best[1]), 2);
    EXPECT_EQ(std::max(best[0], best[1]), 3);
}

TEST(Vf2LayoutTest, SpentBudgetReadsAsNoPlacement) {
    const auto gates = test_support::random_circuit(9, 40, 3, 1.0);
    std::vector<GateOperation> line;
    // cx(i,i+1) for i from 0 to 7 forms a path of nine qubits, which fits in the 4x4 grid.
    for (int i = 0; i + 1 < 9; ++i) line.push_back(cx(i, i + 1));
    const auto chip = test_support::grid_chip(4, 4);
    EXPECT_FALSE(detail::vf2_layout_mapping_with_budget(line, chip, {}, {}, 9, 1000000).empty());
    // With a budget of 3 the result is empty, read the same way as when no placement exists.
    EXPECT_TRUE(detail::vf2_layout_mapping_with_budget(line, chip, {}, {}, 9, 3).empty());
}

// Brute force over every placement of a small circuit on a small chip.
struct BruteForce {
    bool exists = false;
    double best = 0.0;
};

double placement_error(const std::vector<GateOperation>& gates,
                       const Edges& chip,
                       const std::vector<double>& fidelities,
                       const std::vector<int>& placement,
                       bool* swap_free) {
    double error = 0.0;
    *swap_free = true;
    for (const auto& g : gates) {
        const int x = placement[g.targets[0]];
        const int y = placement[g.targets[1]];
        bool found = false;
        for (size_t i = 0; i < chip.size(); ++i) {
            const auto [a, b] = chip[i];
            if ((a == x && b == y) || (a == y && b == x)) {
                if (!fidelities.empty() && fidelities[i] <= 0) continue;
                found = true;
            }
        }
        if (!found) {
            *swap_free = false;
            return 0.0;
        }
        // The cost of the pair: 1 - fidelity of the last listed edge on it.
        if (!fidelities.empty()) {
            double cost = 0.0;
            for (size_t i = 0; i < chip.size(); ++i) {
                const auto [a, b] = chip[i];
                if (((a == x && b == y) || (a == y && b == x)) && fidelities[i] > 0) {
                    cost = 1 - fidelities[i];
                }
            }
            error += cost;
        }
    }
    return error;
}

// Starts from sorted ids so that next_permutation visits every ordering, and takes the first
// num_logical ids of each ordering as one placement. A placement is seen once per ordering of the
// unused ids, which leaves the minimum unchanged.
BruteForce brute_force(const std::vector<GateOperation>& gates,
                       const Edges& chip,
                       const std::vector<double>& fidelities,
                       int num_logical,
                       int num_physical) {
    BruteForce result;
    std::vector<int> physical(num_physical);
    for (int i = 0; i < num_physical; ++i) physical[i] = i;
    do {
        const std::vector<int> placement(physical.begin(), physical.begin() + num_logical);
        bool swap_free = false;
        const double error = placement_error(gates, chip, fidelities, placement, &swap_free);
        // Only a strictly lower error replaces the best one found so far.
        if (swap_free && (!result.exists || error < result.best)) {
            result.exists = true;
            result.best = error;
        }
    } while (std::next_permutation(physical.begin(), physical.end()));
    return result;
}

TEST(Vf2LayoutTest, AgreesWithBruteForceOnSmallCases) {
    std::mt19937 rng(11);
    int found = 0;
    for (int trial = 0; trial < 120; ++trial) {
        // Trials alternate between 5 and 6 physical qubits and cycle through 3, 4 and 5 logical
        // ones. Each pair of physical qubits is coupled with probability 0.45, with a fidelity
        // from 0.80 to 0.99 in steps of 0.01.
        const int num_physical = 5 + trial % 2;
        const int num_logical = 3 + trial % 3;
        Edges chip;
        std::vector<double> fidelities;
        for (int a = 0; a < num_physical; ++a) {
            for (int b = a + 1; b < num_physical; ++b) {
                if (std::uniform_real_distribution<double>(0, 1)(rng) < 0.45) {
                    chip.emplace_back(a, b);
                    fidelities.push_back(std::uniform_int_distribution<int>(80, 99)(rng) / 100.0);
                }
            }
        }
        if (chip.empty()) continue;
        // Counts the physical qubits on at least one edge; if there are fewer than the logical
        // qubits, the trial is skipped.
        int distinct = 0;
        for (int q = 0; q < num_physical; ++q) {
            distinct += std::any_of(
                chip.begin(), chip.end(), [q](auto e) { return e.first == q || e.second == q; });
        }
        if (distinct < num_logical) continue;
        const auto gates = test_support::random_circuit(num_logical, 6, 100 + trial, 1.0);
        // Even trials pass fidelities and odd trials pass none, in which case every swap-free
        // placement scores 0.
        const bool use_fidelities = trial % 2 == 0;
        const std::vector<double> given = use_fidelities ? fidelities : std::vector<double>{};
        const auto expected = brute_force(gates, chip, given, num_logical, num_physical);
        const auto layout = vf2_layout_mapping(gates, chip, given, {}, num_logical);
        // vf2 must return a placement exactly when one exists, match the lowest error to within
        // 1e-12, and use distinct physical qubits.
        ASSERT_EQ(!layout.empty(), expected.exists) << trial;
        if (layout.empty()) continue;
        ++found;
        bool swap_free = false;
        const double error = placement_error(gates, chip, given, layout, &swap_free);
        EXPECT_TRUE(swap_free) << trial;
        EXPECT_NEAR(error, expected.best, 1e-12) << trial;
        std::vector<int> sorted = layout;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << trial;
    }
    // Requires more than ten trials to reach the comparison, so the test cannot pass by skipping
    // nearly every trial.
    EXPECT_GT(found, 10);
}

}  // namespace
}  // namespace vexa
