// The tables the unitary-synthesis pass remembers its work in: block descriptions as word
// sequences, numbered once each, and blocks by the ids of their nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "optimizer/block_collection.hpp"
#include "optimizer/dag_circuit.hpp"

namespace vexa::detail {

/// Sequences of 64-bit words, each stored once and numbered in order of insertion. Found by a
/// hash of the words and then compared in full, so two different sequences never share a number.
class WordKeyTable {
  public:
    /// Whether the next look-up is worth making, told from the look-ups find has made: after a
    /// window of them that found almost nothing (blocks of random angles never recur), only
    /// every kSampleStride-th one is, until a window of those finds anything again. A caller
    /// that skips a look-up stores nothing either; what it skips is computed again.
    bool worth_asking() { return !sampling_ || ++skipped_ % kSampleStride == 0; }
    /// A hash of `words` for find and insert.
    static std::uint64_t hash(const std::vector<std::uint64_t>& words);
    /// The number of `words` (whose hash is `h`), or -1 when absent.
    long find(const std::vector<std::uint64_t>& words, std::uint64_t h) const;
    /// Stores `words` (absent, hash `h`) and returns their number.
    std::size_t insert(const std::vector<std::uint64_t>& words, std::uint64_t h);
    void clear();

  private:
    static constexpr std::size_t kWindow = 256;
    static constexpr std::size_t kSampleStride = 16;
    /// A window of look-ups with fewer than one hit in this many starts sampling.
    static constexpr std::size_t kRareHits = 64;

    /// Counts a look-up of the current window and its outcome.
    void note_look_up(bool hit) const;

    /// One place of the open-addressed index: a sequence's hash and number, -1 when free.
    struct Place {
        std::uint64_t hash;
        long number;
    };

    /// Doubles the index (at least 64 places) and puts every number in again.
    void grow();

    std::vector<Place> places_;  // a power of two of them, at most half in use
    /// Per number where its words start and how many there are. The words live in chunks that
    /// never move, so that storing more copies none of the earlier ones.
    std::vector<const std::uint64_t*> begin_;
    std::vector<std::size_t> length_;
    std::vector<std::unique_ptr<std::uint64_t[]>> chunks_;
    std::uint64_t* chunk_end_ = nullptr;  // the end of the last chunk
    std::size_t chunk_free_ = 0;          // words left before it
    /// The current window's look-ups and hits, and whether look-ups are sampled.
    mutable std::size_t asked_ = 0;
    mutable std::size_t hits_ = 0;
    mutable bool sampling_ = false;
    std::size_t skipped_ = 0;
};

/// Blocks by their node ids, found through their first node: a look-up reads one table entry
/// and compares ids, so the many blocks a run sees again cost no hashing.
class NodeBlockSet {
  public:
    bool contains(BlockView block) const;
    /// Adds `block` (not contained, not empty).
    void insert(BlockView block);
    /// Forgets every block and keeps the buffers.
    void clear();
    /// Forgets every block with a node id that is flagged in `changed` or lies past its end.
    void keep_unchanged(const std::vector<char>& changed);

  private:
    void insert_ids(const int* ids, std::size_t count);

    std::vector<int> newest_;  // first node id -> newest block starting there, or -1
    std::vector<int> older_;   // block -> the block before it with the same first node, or -1
    std::vector<std::size_t> start_{0};  // block -> where its ids start in ids_
    std::vector<int> ids_;
};

/// A DAG as a run left it, described by everything a run reads of it: the slot and live node
/// counts, every slot in order with its node's kind, edges and wires, and per operation node its
/// operation (by address and by class, name kind, name, type, targets and parameters bit for
/// bit) and its qubit and clbit arguments. Passes change operations in place (a merged phase
/// gets its new angle in the same object), so the addresses alone would not do.
class SettledDag {
  public:
    /// Remembers `dag` as it is now.
    void store(const DAGCircuit& dag);
    /// store(dag) for a `dag` that differs from the stored one at most in the slots flagged in
    /// `changed` and in those past its end: the other slots keep their stored words.
    void store_changed(const DAGCircuit& dag, const std::vector<char>& changed);
    /// `dag` is described exactly as the stored one (never, when nothing is stored).
    bool matches(const DAGCircuit& dag) const;
    /// Whether a DAG is stored.
    bool stored() const { return stored_; }
    /// matches(dag), comparing every slot: `changed` gets one flag per slot of `dag`, set
    /// where the slot is described otherwise than the stored slot of its id, or has none.
    bool compare(const DAGCircuit& dag, std::vector<char>& changed) const;
    /// Forgets the stored DAG and lets go of its memory.
    void clear();

  private:
    /// The description is words_[0, used_), in room for capacity_ words; operation classes
    /// appear there by their place in types_.
    std::unique_ptr<std::uint64_t[]> words_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    /// Per stored slot where its description starts, and used_ at the end.
    std::vector<std::size_t> slot_starts_;
    std::vector<const std::type_info*> types_;
    bool stored_ = false;
    /// One slot's description at a time, for matches.
    mutable std::vector<std::uint64_t> scratch_;
};

}  // namespace vexa::detail
