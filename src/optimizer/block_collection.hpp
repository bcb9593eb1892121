// Cutting a DAG into blocks: groups of operation nodes of named gates, gathered so that every
// node follows its predecessors, then split into components on disjoint qubits. The passes that
// rewrite whole blocks (phase polynomials, unitary resynthesis) take their blocks from here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "optimizer/dag_circuit.hpp"

namespace vexa {

/// Operation nodes of one DAG, each after its predecessors within the block.
using Block = std::vector<DAGOpNode*>;
/// A block's nodes where they are stored.
using BlockView = std::span<DAGOpNode* const>;

/// The blocks of nodes whose operation name is in `names`, split into components on disjoint
/// qubits; components of fewer than `min_size` nodes are dropped. A node matches only when its
/// operation acts on as many qubits as the node has qubit arguments (a malformed operation is
/// no match). Nodes without qubit arguments appear in no block. Blocks come in the order they
/// were closed, their components in the order of their first node. Only reads `dag`.
std::vector<Block> collect_all_matching_blocks(DAGCircuit& dag,
                                               const std::set<std::string>& names,
                                               std::size_t min_size);

/// The same, but a block grows only while its nodes span at most `max_width` qubits
/// (SIZE_MAX: no limit, the result of collect_all_matching_blocks). A matching node on more
/// than `max_width` qubits joins no block and closes the block being collected, so no block
/// has a gate between its nodes on their wires: each block is one piece of the circuit.
std::vector<Block> collect_interacting_blocks(DAGCircuit& dag,
                                              const std::set<std::string>& names,
                                              std::size_t max_width,
                                              std::size_t min_size);

namespace detail {

/// What collections have learnt of each node id, for one name set: 0 nothing yet, 1 an
/// operation node that matches, 2 one that does not, 3 not an operation node. Valid while no
/// node's operation is replaced or changed (removing nodes and adding new ones is fine).
using MatchCache = std::vector<char>;

/// collect_interacting_blocks that reads and fills `cache`.
std::vector<Block> collect_interacting_blocks(DAGCircuit& dag,
                                              const std::set<std::string>& names,
                                              std::size_t max_width,
                                              std::size_t min_size,
                                              MatchCache& cache);

/// Blocks stored one after another in one buffer: block k is nodes[ends[k - 1], ends[k]) (from
/// 0 for k = 0).
struct FlatBlocks {
    std::vector<DAGOpNode*> nodes;
    std::vector<std::size_t> ends;

    std::size_t size() const { return ends.size(); }
    BlockView operator[](std::size_t k) const {
        const std::size_t begin = k == 0 ? 0 : ends[k - 1];
        return {nodes.data() + begin, ends[k] - begin};
    }
};

/// The match cache and the working buffers of collections on one DAG, kept from one collection
/// to the next so that a pass that collects again and again does not allocate them anew.
struct CollectionBuffers {
    MatchCache cache;
    std::vector<char> live_op;
    std::vector<char> match;
    std::vector<int> in_degree;
    std::vector<int> pending;
    std::vector<int> stack;
    /// The ready nodes of a collection whose every operation node matches, as a ring.
    std::vector<int> frontier;
    std::vector<int> qubits;
    std::vector<int> qubit_parent;
    /// Per node id where its record starts in `adjacency`: its address, its number of wires,
    /// the wires, its number of edges to operation successors, their ids.
    std::vector<int> adjacency_start;
    std::vector<int> adjacency;
    Block block;
    /// Per node id its number of operation predecessors, as the records last stored it.
    std::vector<int> base_in_degree;
    /// For collections that follow the DAG's changes (see below): the number of slots when
    /// the records were last brought up to date (0: never), how much of the change list they
    /// have read, and the size of `adjacency` after the last whole build.
    std::size_t built_slots = 0;
    std::size_t changes_read = 0;
    std::size_t built_adjacency = 0;
    /// When set, the records, in-degrees and working arrays are those of that other buffers
    /// object, whose collections are on the same DAG and follow the same change list: they
    /// do not depend on the names, so collections of two name sets build them once. The match
    /// cache and flags stay this object's own.
    CollectionBuffers* records = nullptr;
    /// The slot count and the change list's length when the match flags were last brought up
    /// to date (0: never), as above.
    std::size_t matched_slots = 0;
    std::size_t match_changes_read = 0;
    /// Whether a collection of blocks of at most two qubits, on a DAG whose every operation
    /// node matches, keeps its ready nodes in one ring read from either end instead of handing
    /// them between two lists on every pass (the same blocks; off to check that).
    bool frontier_walk = true;
};

/// collect_all_matching_blocks on the working buffers of earlier collections, whose match
/// cache must hold nothing of another DAG or of operations since replaced; the blocks go, in
/// the same order, into `out` (emptied first).
void collect_all_matching_blocks(DAGCircuit& dag,
                                 const std::set<std::string>& names,
                                 std::size_t min_size,
                                 CollectionBuffers& buffers,
                                 FlatBlocks& out);
/// collect_interacting_blocks (max_width below SIZE_MAX) that reads and fills `buffers.cache`
/// and writes the blocks, in the same order, into `out` (emptied first).
void collect_interacting_blocks(DAGCircuit& dag,
                                const std::set<std::string>& names,
                                std::size_t max_width,
                                std::size_t min_size,
                                CollectionBuffers& buffers,
                                FlatBlocks& out);

/// The same, for a caller that is the only one to change the DAG between the collections on
/// `buffers` and lists in `changed` (appending only) the ids of the nodes it removed and of every
/// node whose edges it changed; nodes it added have ids from the slot count of the previous
/// collection on. Only the records of those nodes are read again, so a collection after a few
/// changes costs no walk over every slot's edges; the blocks are those of a collection afresh.
void collect_interacting_blocks(DAGCircuit& dag,
                                const std::set<std::string>& names,
                                std::size_t max_width,
                                std::size_t min_size,
                                CollectionBuffers& buffers,
                                FlatBlocks& out,
                                const std::vector<int>& changed);

/// The change list of the collection above, each id listed at most once between two
/// collections: a replacement names the nodes of its block and their neighbours, which are
/// mostly in the block too, and every listing would be read again. A collection reads an id
/// once or twice to the same end, so the blocks do not change.
class ChangedNodes {
  public:
    /// Adds `id` unless it is listed since the last mark_read.
    [[gnu::always_inline]] void note(int id) {
        const auto at = static_cast<std::size_t>(id);
        if (at >= listed_in_.size()) {
            listed_in_.resize(std::max(at + 1, 2 * listed_in_.size()), 0);
        }
        if (listed_in_[at] != reading_) {
            listed_in_[at] = reading_;
            ids_.push_back(id);
        }
    }
    /// A collection has read the list so far: ids noted from now on are listed again.
    void mark_read() {
        if (++reading_ == 0) {
            std::fill(listed_in_.begin(), listed_in_.end(), 0);
            reading_ = 1;
        }
    }
    /// Empties the list.
    void clear() {
        ids_.clear();
        mark_read();
    }
    const std::vector<int>& ids() const { return ids_; }

  private:
    std::vector<int> ids_;
    /// Per node id the value of reading_ when it was last listed (0: never).
    std::vector<std::uint32_t> listed_in_;
    std::uint32_t reading_ = 1;
};

}  // namespace detail

}  // namespace vexa
