// The MCTS search nodes by id: every node stays where it was made, so references to it hold
// while others come and go, and ids find their node through an open-addressing index instead
// of a chained hash map's bucket walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace vexa {

template <class Node>
class MCTSTreeStore {
  public:
    /// The node stored under id, nullptr when there is none.
    Node* find(std::int64_t id) {
        const std::size_t at = position(id);
        return at == kNone ? nullptr : &pool_[slots_[at]];
    }
    const Node* find(std::int64_t id) const {
        const std::size_t at = position(id);
        return at == kNone ? nullptr : &pool_[slots_[at]];
    }
    std::size_t count(std::int64_t id) const { return position(id) == kNone ? 0 : 1; }
    std::size_t size() const { return size_; }

    /// Stores `node` under id, which must not be stored yet, and returns the stored node.
    Node& emplace(std::int64_t id, Node&& node) {
        std::uint32_t slot;
        if (free_.empty()) {
            slot = static_cast<std::uint32_t>(pool_.size());
            pool_.push_back(std::move(node));
        } else {
            slot = free_.back();
            free_.pop_back();
            pool_[slot] = std::move(node);
        }
        insert_index(id, slot);
        return pool_[slot];
    }

    /// A place to build a node in before it is stored: one an erased node left, still holding
    /// that node and its storage, or a new default node. It belongs to no id until store_at;
    /// give_back returns it unused. Taking places moves no stored node.
    std::uint32_t take_place() {
        if (free_.empty()) {
            pool_.emplace_back();
            return static_cast<std::uint32_t>(pool_.size() - 1);
        }
        const std::uint32_t place = free_.back();
        free_.pop_back();
        return place;
    }
    /// The node at a place take_place handed out.
    Node& at_place(std::uint32_t place) { return pool_[place]; }
    /// Stores the node built at `place` under id, which must not be stored yet.
    Node& store_at(std::int64_t id, std::uint32_t place) {
        insert_index(id, place);
        return pool_[place];
    }
    /// Returns a place taken and not stored; its node keeps its storage for the next taker.
    void give_back(std::uint32_t place) { free_.push_back(place); }

    /// The node under id, a default node stored there first when there is none.
    Node& operator[](std::int64_t id) {
        Node* found = find(id);
        return found != nullptr ? *found : emplace(id, Node{});
    }

    /// Removes the node under id, if any; other nodes stay where they are. The node's storage
    /// is released when its place is next used.
    void erase(std::int64_t id) {
        std::size_t at = position(id);
        if (at == kNone) return;
        free_.push_back(slots_[at]);
        --size_;
        // Backward-shift deletion: move later entries of the probe run into the gap so that
        // every key stays reachable from its home position without tombstones.
        std::size_t next = (at + 1) & mask_;
        while (slots_[next] != kEmpty) {
            const std::size_t home = home_of(keys_[next]);
            // The entry at `next` may fill the gap when its home does not lie in (at, next].
            if (((next - home) & mask_) >= ((next - at) & mask_)) {
                keys_[at] = keys_[next];
                slots_[at] = slots_[next];
                at = next;
            }
            next = (next + 1) & mask_;
        }
        slots_[at] = kEmpty;
    }

    void clear() {
        pool_.clear();
        free_.clear();
        keys_.clear();
        slots_.clear();
        mask_ = 0;
        size_ = 0;
    }

  private:
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    static constexpr std::size_t kNone = ~std::size_t{0};

    std::size_t home_of(std::int64_t id) const {
        // Ids are state hashes or small counters; a multiplicative mix spreads both.
        return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >>
                                        32) &
               mask_;
    }

    std::size_t position(std::int64_t id) const {
        if (slots_.empty()) return kNone;
        for (std::size_t at = home_of(id);; at = (at + 1) & mask_) {
            if (slots_[at] == kEmpty) return kNone;
            if (keys_[at] == id) return at;
        }
    }

    void insert_index(std::int64_t id, std::uint32_t slot) {
        // At most half full, so probe runs stay short.
        if (2 * (size_ + 1) > slots_.size()) grow();
        std::size_t at = home_of(id);
        while (slots_[at] != kEmpty) at = (at + 1) & mask_;
        keys_[at] = id;
        slots_[at] = slot;
        ++size_;
    }

    void grow() {
        const std::size_t capacity = slots_.empty() ? 64 : 2 * slots_.size();
        std::vector<std::int64_t> old_keys(capacity, 0);
        std::vector<std::uint32_t> old_slots(capacity, kEmpty);
        old_keys.swap(keys_);
        old_slots.swap(slots_);
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < old_slots.size(); ++i) {
            if (old_slots[i] == kEmpty) continue;
            std::size_t at = home_of(old_keys[i]);
            while (slots_[at] != kEmpty) at = (at + 1) & mask_;
            keys_[at] = old_keys[i];
            slots_[at] = old_slots[i];
        }
    }

    std::deque<Node> pool_;
    std::vector<std::uint32_t> free_;
    std::vector<std::int64_t> keys_;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

}  // namespace vexa
