// The structural tests that rule out an embedding before VF2 layout searches: named shapes
// each test is there for, and seeded random pairs of small graphs against a brute-force
// search, which must find no embedding wherever one was ruled out.
#include "mapping/vf2_feasibility.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/case_name.hpp"

namespace vexa {
namespace {

using Pairs = std::vector<std::pair<int, int>>;

// Builds symmetric, sorted, deduplicated neighbour lists: pairs {0,1} and {1,0} both give
// out[0]={1} and out[1]={0}. Sorting is what lets embeds use binary_search. Vertices without pairs
// keep empty lists, so n, not the pairs, fixes the vertex count.
NeighbourLists lists(int n, const Pairs& pairs) {
    NeighbourLists out(static_cast<size_t>(n));
    for (const auto& [a, b] : pairs) {
        out[a].push_back(b);
        out[b].push_back(a);
    }
    for (auto& adjacent : out) {
        std::sort(adjacent.begin(), adjacent.end());
        adjacent.erase(std::unique(adjacent.begin(), adjacent.end()), adjacent.end());
    }
    return out;
}

Pairs path(int n) {
    Pairs p;
    for (int i = 0; i + 1 < n; ++i) p.emplace_back(i, i + 1);
    return p;
}

// Closes path(n) with the edge n-1 to 0, so cycle(3) is a triangle and cycle(n) has n edges.
Pairs cycle(int n) {
    Pairs p = path(n);
    p.emplace_back(n - 1, 0);
    return p;
}

// Vertex q = r * cols + c, row by row; grid(3, 3) has 6 horizontal and 6 vertical edges.
Pairs grid(int rows, int cols) {
    Pairs p;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int q = r * cols + c;
            if (c + 1 < cols) p.emplace_back(q, q + 1);
            if (r + 1 < rows) p.emplace_back(q, q + cols);
        }
    }
    return p;
}

// A path 0..n-1 with a leaf hung on every vertex of the first half: bipartite with classes of
// very different sizes.
Pairs comb(int n) {
    // Leaves take ids n to n + n/2 - 1, so comb(10) has 15 vertices and comb(20) has 30, matching
    // the large sizes in the cases.
    Pairs p = path(n);
    for (int i = 0; i < n / 2; ++i) p.emplace_back(i, n + i);
    return p;
}

// Every vertex of 0..a-1 joined to every vertex of a..a+b-1.
Pairs complete_bipartite(int a, int b) {
    Pairs p;
    for (int x = 0; x < a; ++x) {
        for (int y = 0; y < b; ++y) p.emplace_back(x, a + y);
    }
    return p;
}

struct ShapeCase {
    const char* label;
    int small_size;
    Pairs small;
    int large_size;
    Pairs large;
    bool ruled_out;
};

class Vf2Feasibility : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Vf2Feasibility, RulesOutOnlyWhatCannotEmbed) {
    const ShapeCase& c = GetParam();
    EXPECT_EQ(embedding_ruled_out(lists(c.small_size, c.small), lists(c.large_size, c.large)),
              c.ruled_out);
}

// A path splits its vertices between the two classes evenly or within one: path(6) needs three in
// each class, but complete_bipartite(2, 6) has a class of only 2, while path(5) needs 2 and 3, so
// it fits.
INSTANTIATE_TEST_SUITE_P(
    Shapes,
    Vf2Feasibility,
    ::testing::Values(
        ShapeCase{"more_vertices", 5, path(5), 4, path(4), true},
        ShapeCase{"more_edges", 4, cycle(4), 5, path(5), true},
        ShapeCase{"star_on_line", 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 9, path(9), true},
        ShapeCase{"grid_on_degree_three", 9, grid(3, 3), 30, comb(20), true},
        ShapeCase{"odd_cycle_on_grid", 9, cycle(9), 25, grid(5, 5), true},
        ShapeCase{"even_cycle_on_grid", 8, cycle(8), 25, grid(5, 5), false},
        ShapeCase{"square_on_long_ring", 4, cycle(4), 12, cycle(12), true},
        ShapeCase{"twelve_ring_on_twelve_ring", 12, cycle(12), 12, cycle(12), false},
        ShapeCase{"cycle_on_tree", 6, cycle(6), 15, comb(10), true},
        ShapeCase{"path_longer_than_the_tree_allows", 12, path(12), 15, comb(10), true},
        ShapeCase{"path_on_unbalanced_classes", 6, path(6), 8, complete_bipartite(2, 6), true},
        ShapeCase{
            "shorter_path_on_unbalanced_classes", 5, path(5), 8, complete_bipartite(2, 6), false},
        ShapeCase{"path_that_fits", 10, path(10), 15, comb(10), false},
        ShapeCase{"part_larger_than_every_part",
                  6,
                  path(6),
                  10,
                  Pairs{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 6}, {6, 7}, {7, 8}, {8, 9}},
                  true},
        ShapeCase{"two_parts_each_fit",
                  6,
                  Pairs{{0, 1}, {1, 2}, {3, 4}, {4, 5}},
                  10,
                  Pairs{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 6}, {6, 7}, {7, 8}, {8, 9}},
                  false},
        ShapeCase{"triangle_on_triangle_and_line",
                  3,
                  cycle(3),
                  6,
                  Pairs{{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}},
                  false}),
    test_support::CaseName{});

// Every injective map of the small graph's vertices, tried in full.
bool embeds(const NeighbourLists& small, const NeighbourLists& large) {
    const int n = static_cast<int>(small.size());
    const int m = static_cast<int>(large.size());
    // An injective map needs at least as many vertices in the large graph.
    if (n > m) return false;
    std::vector<int> image(static_cast<size_t>(n), -1);
    std::vector<bool> used(static_cast<size_t>(m), false);
    const auto adjacent = [&](int a, int b) {
        return std::binary_search(large[a].begin(), large[a].end(), b);
    };
    // Places vertex v after 0..v-1 and checks only its earlier neighbours, whose images exist;
    // edges of the large graph between images of non-adjacent vertices are allowed, so this is a
    // subgraph search, not an induced one.
    std::function<bool(int)> place = [&](int v) {
        if (v == n) return true;
        for (int w = 0; w < m; ++w) {
            if (used[w]) continue;
            bool ok = true;
            for (int u : small[v]) {
                if (u < v && !adjacent(image[u], w)) ok = false;
            }
            if (!ok) continue;
            used[w] = true;
            image[v] = w;
            if (place(v + 1)) return true;
            // Frees w before the next candidate so a failed branch leaves used as it found it.
            used[w] = false;
        }
        return false;
    };
    return place(0);
}

// Each pair a < b becomes an edge with probability density, so there are no self pairs or repeats.
Pairs random_graph(std::mt19937& rng, int n, double density) {
    Pairs p;
    std::bernoulli_distribution edge(density);
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            if (edge(rng)) p.emplace_back(a, b);
        }
    }
    return p;
}

TEST(Vf2Feasibility, NeverRulesOutAnEmbeddingABruteForceSearchFinds) {
    int ruled_out = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 rng(seed);
        const int n = std::uniform_int_distribution<int>(2, 6)(rng);
        // m is at least n, so the vertex count alone never rules a pair out.
        const int m = std::uniform_int_distribution<int>(n, 8)(rng);
        const auto small = lists(n, random_graph(rng, n, 0.45));
        // Even seeds draw sparser large graphs than odd ones.
        const auto large = lists(m, random_graph(rng, m, seed % 2 == 0 ? 0.3 : 0.5));
        // Only this direction is checked: a ruling out must be right, but a pair that is not ruled
        // out need not embed.
        if (embedding_ruled_out(small, large)) {
            ++ruled_out;
            EXPECT_FALSE(embeds(small, large)) << "seed " << seed;
        }
    }
    // The draw must exercise the tests, not only pass them by.
    EXPECT_GT(ruled_out, 50);
}

}  // namespace
}  // namespace vexa
