// Cheap structural tests that prove a graph cannot be embedded in another as a subgraph
// (distinct vertices to distinct vertices, every edge onto an edge), so that VF2 layout can
// answer "no placement" without a search that could only fail.
#pragma once

#include <vector>

namespace vexa {

/// Undirected simple graph as sorted, duplicate-free neighbour lists.
using NeighbourLists = std::vector<std::vector<int>>;

/// True when `small` provably has no subgraph embedding into `large`: more vertices or edges,
/// a degree sequence `large` cannot cover, a connected part that fits in no connected part of
/// `large` (too big, an odd cycle where `large` has none, bipartition classes larger than
/// those of `large`), or a cycle shorter than any cycle of `large`. False means only that
/// these tests found no obstacle.
bool embedding_ruled_out(const NeighbourLists& small, const NeighbourLists& large);

}  // namespace vexa
