#include "mapping/vf2_feasibility.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>

namespace vexa {

namespace {

// One connected part: its size, whether it is two-colourable and, if so, its colour classes
// (smaller first).
struct Part {
    int size = 0;
    bool bipartite = true;
    int smaller_class = 0;
    int larger_class = 0;
    std::int64_t edges = 0;
};

std::vector<Part> parts_of(const NeighbourLists& graph) {
    const int n = static_cast<int>(graph.size());
    std::vector<int> colour(n, -1);
    std::vector<Part> parts;
    std::vector<int> stack;
    for (int start = 0; start < n; ++start) {
        if (colour[start] >= 0) continue;
        Part part;
        int counts[2] = {0, 0};
        colour[start] = 0;
        stack.assign(1, start);
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            ++part.size;
            ++counts[colour[v]];
            for (int w : graph[v]) {
                ++part.edges;
                if (colour[w] < 0) {
                    colour[w] = 1 - colour[v];
                    stack.push_back(w);
                } else if (colour[w] == colour[v]) {
                    part.bipartite = false;
                }
            }
        }
        part.edges /= 2;
        part.smaller_class = std::min(counts[0], counts[1]);
        part.larger_class = std::max(counts[0], counts[1]);
        parts.push_back(part);
    }
    return parts;
}

bool part_fits(const Part& small, const Part& large) {
    if (small.size > large.size || small.edges > large.edges) return false;
    if (!large.bipartite) return true;
    // An embedding keeps two-colourings: each class of a connected bipartite part lands in one
    // class of the host part.
    return small.bipartite && small.smaller_class <= large.smaller_class &&
           small.larger_class <= large.larger_class;
}

std::int64_t edge_count(const NeighbourLists& graph) {
    std::int64_t twice = 0;
    for (const auto& adjacent : graph) twice += static_cast<std::int64_t>(adjacent.size());
    return twice / 2;
}

// The length of a shortest cycle if it is at most `limit`, limit + 1 when there is none, or -1
// when `work_limit` vertex visits did not settle it: breadth-first search from every vertex,
// cut where no shorter cycle can close any more.
int girth_up_to(const NeighbourLists& graph, int limit, std::int64_t work_limit) {
    const int n = static_cast<int>(graph.size());
    int best = limit + 1;
    std::vector<int> depth(n, -1);
    std::vector<int> parent(n, -1);
    std::vector<int> seen;
    std::queue<int> queue;
    std::int64_t work = 0;
    for (int root = 0; root < n && best > 3; ++root) {
        depth[root] = 0;
        seen.assign(1, root);
        queue.push(root);
        while (!queue.empty()) {
            const int v = queue.front();
            queue.pop();
            if (++work > work_limit) return -1;
            if (2 * depth[v] >= best) continue;
            for (int w : graph[v]) {
                if (depth[w] < 0) {
                    depth[w] = depth[v] + 1;
                    parent[w] = v;
                    seen.push_back(w);
                    queue.push(w);
                } else if (w != parent[v]) {
                    best = std::min(best, depth[v] + depth[w] + 1);
                }
            }
        }
        for (int v : seen) depth[v] = parent[v] = -1;
    }
    return best;
}

// Shortest-cycle searches stop after this many vertex visits; without an answer the test is
// simply not made.
constexpr std::int64_t kGirthWork = 2'000'000;

}  // namespace

bool embedding_ruled_out(const NeighbourLists& small, const NeighbourLists& large) {
    if (small.size() > large.size() || edge_count(small) > edge_count(large)) return true;

    std::vector<std::size_t> small_degrees;
    std::vector<std::size_t> large_degrees;
    for (const auto& adjacent : small) small_degrees.push_back(adjacent.size());
    for (const auto& adjacent : large) large_degrees.push_back(adjacent.size());
    std::sort(small_degrees.begin(), small_degrees.end(), std::greater<>());
    std::sort(large_degrees.begin(), large_degrees.end(), std::greater<>());
    for (std::size_t i = 0; i < small_degrees.size(); ++i) {
        if (small_degrees[i] > large_degrees[i]) return true;
    }

    const std::vector<Part> small_parts = parts_of(small);
    const std::vector<Part> large_parts = parts_of(large);
    for (const Part& part : small_parts) {
        const bool fits = std::any_of(large_parts.begin(), large_parts.end(), [&](const Part& p) {
            return part_fits(part, p);
        });
        if (!fits) return true;
    }

    // A cycle of the circuit lands on a cycle of the same length, so the chip needs a cycle
    // no longer than the circuit's shortest.
    const bool small_has_cycle = std::any_of(
        small_parts.begin(), small_parts.end(), [](const Part& p) { return p.edges >= p.size; });
    if (small_has_cycle) {
        const int n = static_cast<int>(small.size());
        const int small_girth = girth_up_to(small, n, kGirthWork);
        if (small_girth > 0 && small_girth <= n &&
            girth_up_to(large, small_girth, kGirthWork) == small_girth + 1) {
            return true;
        }
    }
    return false;
}

}  // namespace vexa
