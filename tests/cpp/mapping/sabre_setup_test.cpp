#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapping/sabre.hpp"
#include "support/case_name.hpp"
#include "support/routing_builders.hpp"

namespace vexa {
namespace {

using Edges = std::vector<std::pair<int, int>>;

SABRE make_router(const Edges& edges,
                  const std::vector<double>& edge_fidelities = {},
                  const std::vector<double>& qubit_fidelities = {},
                  const std::vector<int>& target_bits = {},
                  double threshold = -1.0) {
    return SABRE(edges,
                 edge_fidelities,
                 qubit_fidelities,
                 "vf2_layout",
                 target_bits,
                 threshold,
                 0.5,
                 20,
                 0.5,
                 0.001);
}

struct ThresholdCase {
    const char* label;
    std::vector<double> edge_fidelities;
    double threshold;
};

class AdaptiveThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(AdaptiveThresholdTest, MeanMinusDeviationClamped) {
    const auto& row = GetParam();
    Edges edges;
    for (size_t i = 0; i < row.edge_fidelities.size(); ++i) {
        edges.emplace_back(static_cast<int>(i), static_cast<int>(i) + 1);
    }
    if (edges.empty()) edges = {{0, 1}};
    const auto router = make_router(edges, row.edge_fidelities);
    EXPECT_NEAR(router.fidelity_threshold, row.threshold, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    AdaptiveThresholdTest,
    ::testing::Values(ThresholdCase{"CappedAtNineTenths", {0.99, 0.98, 0.97}, 0.9},
                      ThresholdCase{"MeanMinusDeviation", {0.95, 0.93, 0.6}, 0.6662},
                      ThresholdCase{"FloorAtThreeTenths", {0.5, 0.1}, 0.3},
                      ThresholdCase{"NoPositiveFidelities", {0.0, -1.0}, 0.0},
                      ThresholdCase{"NoFidelities", {}, 0.0}),
    test_support::CaseName());

TEST(SabreSetupTest, AdaptiveThresholdNeverRemovesEveryEdge) {
    // Uniform fidelities make the threshold equal to them; strict filtering would drop all.
    const auto uniform = make_router({{0, 1}, {1, 2}}, {0.8, 0.8}, {0.9, 0.9, 0.9});
    EXPECT_DOUBLE_EQ(uniform.fidelity_threshold, 0.8);
    EXPECT_EQ(uniform.coupling_list, (Edges{{0, 1}, {1, 2}}));
    // Edge fidelities without qubit fidelities: only the edges' own values count.
    const auto no_qubits = make_router({{0, 1}, {1, 2}, {2, 3}}, {0.99, 0.99, 0.5});
    EXPECT_EQ(no_qubits.coupling_list, (Edges{{0, 1}, {1, 2}}));
    // Qubit fidelities given: a weak qubit takes its edges along.
    const auto weak_qubit =
        make_router({{0, 1}, {1, 2}, {2, 3}}, {0.99, 0.98, 0.97}, {0.99, 0.99, 0.99, 0.5});
    EXPECT_EQ(weak_qubit.coupling_list, (Edges{{0, 1}, {1, 2}}));
    EXPECT_EQ(weak_qubit.single_qubit_fidelities, (std::vector<double>{0.99, 0.99, 0.99, 0.0}));
    // An explicit threshold is taken at its word.
    const auto explicit_threshold =
        make_router({{0, 1}, {1, 2}}, {0.8, 0.8}, {0.9, 0.9, 0.9}, {}, 0.85);
    EXPECT_TRUE(explicit_threshold.coupling_list.empty());
}

TEST(SabreSetupTest, KeepsLargestComponentWithTables) {
    const auto router = make_router({{0, 1}, {2, 3}, {3, 4}});
    EXPECT_EQ(router.coupling_list, (Edges{{2, 3}, {3, 4}}));
    EXPECT_EQ(router.max_physical_id, 4);
    EXPECT_EQ(router.chip_max_id, 4);
    EXPECT_TRUE(router.adjacency[0].empty());
    EXPECT_EQ(router.distance[0][0], SABRE::kUnreachable);
    EXPECT_EQ(router.distance[2][4], 2);
    EXPECT_EQ(router.distance[4][2], 2);
    EXPECT_EQ(router.distance[3][3], 0);
    EXPECT_TRUE(router.adjacency_matrix[3][2]);
    EXPECT_FALSE(router.adjacency_matrix[2][4]);
}

// Hop distances against a breadth-first search of the edge list from every qubit, on chips
// whose distances fit in a byte and on chips where they do not or some pair has no path.
TEST(SabreSetupTest, DistancesAreBreadthFirstHopCounts) {
    Edges ring;
    for (int i = 0; i < 20; ++i) ring.emplace_back(i, (i + 1) % 20);
    // An odd ring with chords, so that no two-colouring exists.
    Edges chords;
    for (int i = 0; i < 21; ++i) chords.emplace_back(i, (i + 1) % 21);
    chords.insert(chords.end(), {{2, 9}, {4, 17}, {0, 11}});
    // Distances up to 254 and 255 hops, and past what a byte holds.
    Edges line;
    for (int i = 0; i + 1 < 300; ++i) line.emplace_back(i, i + 1);
    const Edges line255(line.begin(), line.begin() + 254);
    const Edges line256(line.begin(), line.begin() + 255);
    Edges grid;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 7; ++c) {
            if (c + 1 < 7) grid.emplace_back(r * 7 + c, r * 7 + c + 1);
            if (r + 1 < 6) grid.emplace_back(r * 7 + c, (r + 1) * 7 + c);
        }
    }
    // Qubits with up to eight neighbours (a grid with its diagonals), and a degree-3 chip whose
    // lowest ids are not all on one side of its two-colouring.
    Edges king;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c) {
            const int q = r * 6 + c;
            if (c + 1 < 6) king.emplace_back(q, q + 1);
            if (r + 1 < 5) king.emplace_back(q, q + 6);
            if (c + 1 < 6 && r + 1 < 5) king.emplace_back(q, q + 7);
            if (c > 0 && r + 1 < 5) king.emplace_back(q, q + 5);
        }
    }
    // Past a byte on a chip whose qubits have at most four neighbours: a line of 300 with a
    // spur of two at every tenth qubit.
    Edges spurred = line;
    for (int i = 0; i < 300; i += 10) {
        spurred.emplace_back(i, 300 + i / 10);
        spurred.emplace_back(i, 330 + i / 10);
    }
    // With target bits both parts stay (only edges between target bits are dropped), so some
    // pairs have no path.
    const Edges parts{{0, 1}, {1, 2}, {3, 4}, {4, 5}};
    struct Chip {
        const char* label;
        Edges edges;
        std::vector<int> target_bits;
    };
    for (const Chip& chip : {Chip{"ring", ring, {}},
                             Chip{"chords", chords, {}},
                             Chip{"line255", line255, {}},
                             Chip{"line256", line256, {}},
                             Chip{"line", line, {}},
                             Chip{"grid", grid, {}},
                             Chip{"king", king, {}},
                             Chip{"spurred", spurred, {}},
                             Chip{"heavy_hex", test_support::heavy_hex_127(), {}},
                             Chip{"parts", parts, {0, 1, 2, 3, 4, 5}}}) {
        const auto router = make_router(chip.edges, {}, {}, chip.target_bits);
        const auto n = static_cast<size_t>(router.max_physical_id) + 1;
        ASSERT_EQ(router.distance.size(), n) << chip.label;
        std::vector<std::vector<int>> neighbours(n);
        for (const auto& [a, b] : chip.edges) {
            neighbours[static_cast<size_t>(a)].push_back(b);
            neighbours[static_cast<size_t>(b)].push_back(a);
        }
        for (size_t s = 0; s < n; ++s) {
            std::vector<int> expected(n, SABRE::kUnreachable);
            if (!neighbours[s].empty()) {
                expected[s] = 0;
                std::vector<size_t> queue{s};
                for (size_t head = 0; head < queue.size(); ++head) {
                    const size_t u = queue[head];
                    for (int v : neighbours[u]) {
                        if (expected[static_cast<size_t>(v)] != SABRE::kUnreachable) continue;
                        expected[static_cast<size_t>(v)] = expected[u] + 1;
                        queue.push_back(static_cast<size_t>(v));
                    }
                }
            }
            for (size_t t = 0; t < n; ++t) {
                ASSERT_EQ(router.distance[s][t], expected[t]) << chip.label << " " << s << "-" << t;
            }
        }
    }
}

TEST(SabreSetupTest, RepeatedEdgesAndSelfPairsAddNothing) {
    const auto router = make_router({{0, 1}, {1, 0}, {0, 1}, {1, 1}, {1, 2}});
    EXPECT_EQ(router.adjacency[1], (std::vector<int>{0, 2}));
    EXPECT_EQ(router.adjacency[0], (std::vector<int>{1}));
    // A self-pair on an id beyond the chip does not stretch it.
    const auto far = make_router({{0, 1}, {9, 9}});
    EXPECT_EQ(far.max_physical_id, 1);
    EXPECT_EQ(far.chip_max_id, 1);
}

TEST(SabreSetupTest, TargetBitsKeepTheInducedEdges) {
    const auto router =
        make_router({{0, 1}, {1, 2}, {2, 3}}, {0.1, 0.2, 0.3}, {}, std::vector<int>{2, 3});
    EXPECT_EQ(router.coupling_list, (Edges{{2, 3}}));
    EXPECT_EQ(router.edge_fidelities, (std::vector<double>{0.3}));
}

TEST(SabreSetupTest, NegativeIdsAndMismatchedFidelitiesAreRejected) {
    EXPECT_THROW(make_router({{0, -1}}), std::invalid_argument);
    EXPECT_THROW(make_router({{0, 1}}, {}, {}, std::vector<int>{-2}), std::invalid_argument);
    try {
        make_router({{0, 1}, {1, 2}}, {0.9});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "ChipCalibration: coupling_list size (2) != edge_fidelities size (1)");
    }
}

}  // namespace
}  // namespace vexa
