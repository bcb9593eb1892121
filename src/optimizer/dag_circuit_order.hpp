// The default order of a circuit DAG kept from one request to the next: Kahn's order that
// always takes the ready node of the smallest (rank, id). After a few edits only the stretch
// of the order they can reach is sorted again; the rest is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "optimizer/dag_node.hpp"
#include "optimizer/multi_graph.hpp"

namespace vexa {

class RankedOrder {
  public:
    /// Per slot, the index of its node's key (read for alive slots only), and per key index
    /// its rank; whether the slot holds an operation node.
    struct Ranks {
        const std::vector<int>& slot_key;
        const std::vector<int>& key_rank;
        const std::vector<char>& is_op;

        int of(int id) const { return key_rank[slot_key[id]]; }
    };

    /// Sorts every alive slot of `graph`.
    void sort_all(const MultiGraph& graph, const Ranks& ranks);
    /// Brings the order sorted last for `graph` up to date after edits that changed the
    /// in-edges of (or added, or removed) only the ids in `changed`; repeats are allowed.
    /// Slot keys may have gained keys meanwhile, but the kept keys must rank among themselves
    /// as before. Returns false, changing nothing, when there is no order to start from, and
    /// false, having forgotten the order, when a node it counts waits for more than
    /// kMaxWaiting predecessors; the caller then sorts all.
    bool update(const MultiGraph& graph, const Ranks& ranks, const std::vector<int>& changed);
    /// Forgets the order.
    void clear() noexcept;

    /// Marks in rename's table a node the new graph does not hold.
    static constexpr int kGone = -1;
    /// Marks in rename's table the second or third node of three that the new graph holds as
    /// one node, under the first one's new id.
    static constexpr int kMergedAway = -2;
    /// Takes the order sorted last over to `graph`, a new graph whose order is the old one
    /// with every node named by new_id[old id] (kGone and kMergedAway nodes left out): the
    /// caller knows it to be so. Keeps the checkpoints that hold no kMergedAway node and stand
    /// at none. Returns false, changing nothing, when the old order does not fit the table or
    /// the graph; the caller then sorts all.
    bool rename(const MultiGraph& graph,
                const std::vector<int>& new_id,
                const std::vector<char>& is_op);
    /// Where a dropped node stands in ids() and in ops().
    struct DroppedPlace {
        std::size_t position;
        std::size_t op;
    };
    /// What rename does with a table that keeps every id but marks those in `dropped` (each
    /// the id of a node the graph no longer holds, repeats allowed) kMergedAway, for a graph
    /// that differs from the one sorted only by their removal, which moved no other node in
    /// the order: the caller knows it to be so. The nodes kept are taken from the old order's
    /// own lists, without reading their slots, and close up in place. Returns false where the
    /// old order does not fit the graph, having forgotten it where that showed only on the way;
    /// the caller then sorts all.
    /// `places`, when given, holds per entry of `dropped` (then each an operation node, no
    /// repeats, in order) its place in ids() and in ops(), which spares drop a read of the
    /// whole order to find them.
    bool drop(const MultiGraph& graph,
              const std::vector<int>& dropped,
              const std::vector<char>& is_op,
              const std::vector<DroppedPlace>* places = nullptr);
    /// What rename does with a table over the ids sorted whose kept entries keep their ids,
    /// for the same graph grown by new nodes (all in the slots added since the sort) that took
    /// the places of the nodes mapped to them: the caller knows it to be so. The nodes kept are
    /// taken from the old order's own lists, without reading their slots. Returns false where
    /// the old order does not fit the graph, having forgotten it where that showed only on the
    /// way; the caller then sorts all.
    bool exchange(const MultiGraph& graph,
                  const std::vector<int>& new_id,
                  const std::vector<char>& is_op);
    /// Whether an order is held (sorted, or taken over, since the last clear).
    bool sorted() const { return sorted_; }
    /// The graph's slot count when the order held was sorted or taken over.
    std::size_t sorted_slots() const { return sorted_slots_; }

    /// Ids in order.
    const std::vector<int>& ids() const { return ids_; }
    /// The operation nodes of ids(), in order.
    const std::vector<DAGOpNode*>& ops() const { return ops_; }
    /// Gives back the working tables of update and sort_all, which are as long as the graph's
    /// slots, so that they do not add to the call's peak while the passes between two requests
    /// build their own tables.
    void release_scratch() noexcept;

  private:
    /// The ready nodes of the order at one position (before taking the node at it), kept so a
    /// later sort can start there instead of at the beginning. A kept set may hold nodes that
    /// edits since took out of it; it never lacks one, so a reader checks each.
    struct Checkpoint {
        int position;
        int ops_before;  // operation nodes before `position`
        std::vector<int> ready;
    };
    static constexpr int kNone = 0x7fffffff;
    /// What sort_all knows of one slot: its rank, its count of in-edges not yet taken, and its
    /// out-edge targets, kNoTarget where there is none. An out-list longer than two lies in a
    /// side table, its length first, at kLongList - out[0].
    struct PlainRecord {
        int count;
        int rank_of;
        int out[2];
        static constexpr std::size_t kMaxCount = 0x7fffffff;
        void set(int rank, std::size_t in_edges) {
            count = static_cast<int>(in_edges);
            rank_of = rank;
        }
        /// Takes one in-edge; whether that was the last.
        bool count_down() { return --count == 0; }
        int rank() const { return rank_of; }
    };
    /// PlainRecord in 12 bytes instead of 16, the rank above an 8-bit count in one word, for
    /// ranks from 0 below 2^24 and nodes of at most 255 in-edges. The walk reads one record
    /// per edge, from memory once the graph outgrows the caches, and smaller records let more
    /// of them stay there; over a smaller graph the packing only costs instructions.
    struct NarrowRecord {
        std::uint32_t packed;
        int out[2];
        static constexpr std::size_t kMaxCount = 0xff;
        static constexpr std::int64_t kRanks = std::int64_t{1} << 24;
        void set(int rank, std::size_t in_edges) {
            packed = static_cast<std::uint32_t>(rank) << 8 | static_cast<std::uint32_t>(in_edges);
        }
        bool count_down() { return (--packed & kMaxCount) == 0; }
        int rank() const { return static_cast<int>(packed >> 8); }
    };
    /// sort_all with records of type Record; false, having forgotten the order, when a node's
    /// in-edges do not fit its count: the caller then sorts with plain records.
    template <typename Record>
    bool sort_with(const MultiGraph& graph, const Ranks& ranks);
    static constexpr int kNoTarget = kNoEdgeTarget;
    static constexpr int kLongList = kLongEdgeList;
    /// Positions between checkpoints: a stretch sorted again starts at most this many
    /// positions before the first one it has to.
    static constexpr int kCheckpointEvery = 128;

    std::vector<int> ids_;
    std::vector<DAGOpNode*> ops_;
    std::vector<Checkpoint> checkpoints_;
    bool sorted_ = false;
    /// The graph's slot count when the order was sorted last.
    std::size_t sorted_slots_ = 0;

    // Scratch of update, one record per slot: the table is as long as the graph's slots and
    // is held at the call's peak, so its fields share eight bytes, and what one node asks for
    // lies in one cache line. The stamps are valid where they equal the current update
    // (listed, taken) or the current stretch (counted). They take one byte: clearing the
    // table once every 255 stamps costs little.
    struct NodeScratch {
        int position;          // in ids_, or kNone for slots not in it
        std::uint8_t listed;   // id met in the change list
        std::uint8_t taken;    // id taken into a stretch
        std::uint8_t counted;  // waiting holds the id's untaken predecessors
        std::uint8_t waiting;
    };
    /// Predecessors a node may wait for in an update; past it the caller sorts all.
    static constexpr std::size_t kMaxWaiting = 0xff;
    std::uint8_t pass_ = 0;
    std::uint8_t stretch_stamp_ = 0;
    std::vector<NodeScratch> nodes_;
    std::vector<std::uint64_t> heap_;
    /// (first old position a listed node may be taken at, id), smallest first.
    std::vector<std::uint64_t> pending_;

    void record_checkpoint(std::vector<Checkpoint>& into, int position, int ops_before);
    /// A new stamp for the scratch table, grown to `slots` entries, every position kNone.
    void next_pass(std::size_t slots);
    /// A new stamp for the counted field.
    void next_stretch();
};

}  // namespace vexa
