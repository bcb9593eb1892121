// The in- or out-edge list of one graph node. Almost every node of a circuit DAG sits on one or
// two wires, so its lists hold one or two edges: those are kept inside the list itself, and
// only longer lists take heap memory. Order and erase semantics are those of std::vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vexa {

/// One half of an edge: the node at the other end and the wire label.
struct Edge {
    int node;
    int wire;

    bool operator==(const Edge&) const = default;
};

class EdgeList {
  public:
    using value_type = Edge;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Edge&;
    using const_reference = const Edge&;
    using pointer = Edge*;
    using const_pointer = const Edge*;
    using iterator = Edge*;
    using const_iterator = const Edge*;

    EdgeList() noexcept {}
    EdgeList(const EdgeList& other) { append(other.begin(), other.size()); }
    EdgeList(EdgeList&& other) noexcept { take(other); }
    EdgeList& operator=(const EdgeList& other) {
        if (this != &other) {
            clear();
            append(other.begin(), other.size());
        }
        return *this;
    }
    EdgeList& operator=(EdgeList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~EdgeList() { release(); }

    std::size_t size() const { return size_ & kSizeMask; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return on_heap() ? heap_capacity() : kInline; }
    /// True while the edges are kept inside the list, not in a block.
    bool inside() const { return !on_heap(); }

    Edge* data() { return on_heap() ? heap() : inline_; }
    const Edge* data() const { return on_heap() ? heap() : inline_; }
    Edge* begin() { return data(); }
    Edge* end() { return data() + size(); }
    const Edge* begin() const { return data(); }
    const Edge* end() const { return data() + size(); }

    Edge& operator[](std::size_t i) { return data()[i]; }
    const Edge& operator[](std::size_t i) const { return data()[i]; }
    /// Throws std::out_of_range "EdgeList::at" past the end.
    const Edge& at(std::size_t i) const {
        if (i >= size()) {
            throw std::out_of_range("EdgeList::at");
        }
        return data()[i];
    }
    Edge& front() { return data()[0]; }
    const Edge& front() const { return data()[0]; }
    Edge& back() { return data()[size() - 1]; }
    const Edge& back() const { return data()[size() - 1]; }

    void push_back(const Edge& edge) {
        const std::size_t n = size();
        if (n == capacity()) {
            // `edge` may live in this list; copy it before the storage moves.
            const Edge copy = edge;
            grow(n * 2);
            data()[n] = copy;
        } else {
            data()[n] = edge;
        }
        ++size_;
    }
    /// Makes the list `n` edges longer and returns the first of them, for the caller to write
    /// every one of them: a builder that adds a node's edges together tests the room once.
    Edge* extend(std::size_t n) {
        reserve(size() + n);
        Edge* const at = data() + size();
        size_ += static_cast<std::uint32_t>(n);
        return at;
    }
    void reserve(std::size_t n) {
        if (n > capacity()) {
            grow(n);
        }
    }
    void clear() { size_ &= kOnHeap | kBorrowed | kMarked | kHolderByte; }
    /// Puts the list, which must hold no heap block, in `block` of `capacity` edges that its
    /// holder owns and frees: the list never frees it, and moves out of it as it would out of
    /// its own block when it outgrows it. The holder must outlive the list's use of it.
    void adopt(Edge* block, std::size_t capacity) {
        std::memcpy(block, inline_, size() * sizeof(Edge));
        set_heap(block, capacity);
        size_ |= kBorrowed;
    }
    /// Moves a short list back inside, or trims the heap block to the size.
    void shrink_to_fit() {
        const std::size_t n = size();
        if (!on_heap() || heap_capacity() == n) {
            return;
        }
        Edge* old = heap();
        const bool borrowed = (size_ & kBorrowed) != 0;
        if (n <= kInline) {
            std::memcpy(inline_, old, n * sizeof(Edge));
            size_ = static_cast<std::uint32_t>(n) | (size_ & (kMarked | kHolderByte));
        } else {
            Edge* fresh = new Edge[n];
            std::memcpy(fresh, old, n * sizeof(Edge));
            set_heap(fresh, n);
        }
        if (!borrowed) {
            delete[] old;
        }
    }
    Edge* erase(const Edge* first, const Edge* last) {
        Edge* base = data();
        const std::size_t from = static_cast<std::size_t>(first - base);
        const std::size_t to = static_cast<std::size_t>(last - base);
        const std::size_t tail = size() - to;
        // A DAG node's lists hold an edge or two: moving them one by one (forward, as the
        // entries only move down) spares a library call per erase.
        if (tail <= kInline) {
            for (std::size_t k = 0; k < tail; ++k) {
                base[from + k] = base[to + k];
            }
        } else {
            std::memmove(base + from, base + to, tail * sizeof(Edge));
        }
        size_ -= static_cast<std::uint32_t>(to - from);
        return base + from;
    }
    Edge* erase(const Edge* position) { return erase(position, position + 1); }

    /// One bit the list's holder keeps in it for its own use, so that the holder needs no byte
    /// of its own for it (a graph slot marks its in-list when its node is removed). Clearing,
    /// growing and trimming the list keep it; a move takes it along; a copy starts unmarked and
    /// a copy assignment keeps the target's.
    bool marked() const { return (size_ & kMarked) != 0; }
    void set_marked(bool on) { size_ = (size_ & ~kMarked) | (on ? kMarked : 0); }
    /// One byte the holder keeps in the list the same way, kept, moved and copied as the mark
    /// is (a graph slot keeps its node's kind there, read in the same word as the mark).
    std::uint8_t holder_byte() const {
        return static_cast<std::uint8_t>((size_ & kHolderByte) >> kHolderShift);
    }
    void set_holder_byte(std::uint8_t byte) {
        size_ = (size_ & ~kHolderByte) | (static_cast<std::uint32_t>(byte) << kHolderShift);
    }

    friend bool operator==(const EdgeList& a, const EdgeList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const EdgeList& a, const std::vector<Edge>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    static constexpr std::size_t kInline = 2;
    // The top bit of size_ tells a list on the heap, the next one is the holder's mark, the
    // third a heap block the list does not own (adopt), the eight below it the holder's byte;
    // the rest is the size, which for a circuit's node is its number of wires.
    static constexpr std::uint32_t kOnHeap = std::uint32_t{1} << 31;
    static constexpr std::uint32_t kMarked = std::uint32_t{1} << 30;
    static constexpr std::uint32_t kBorrowed = std::uint32_t{1} << 29;
    static constexpr int kHolderShift = 21;
    static constexpr std::uint32_t kHolderByte = std::uint32_t{0xff} << kHolderShift;
    static constexpr std::uint32_t kSizeMask = (std::uint32_t{1} << kHolderShift) - 1;

    bool on_heap() const { return (size_ & kOnHeap) != 0; }
    // A list on the heap keeps its block's address in the first eight bytes of inline_ and its
    // capacity in the next four, so that the list needs no word of its own for them and a
    // graph slot, which holds two lists, stays eight bytes smaller.
    Edge* heap() const {
        Edge* block = nullptr;
        std::memcpy(&block, inline_, sizeof block);
        return block;
    }
    std::size_t heap_capacity() const {
        std::uint32_t capacity = 0;
        std::memcpy(&capacity, reinterpret_cast<const char*>(inline_) + sizeof(Edge*), 4);
        return capacity;
    }
    /// Points the list at its own `block` of `capacity` edges; the size is kept.
    void set_heap(Edge* block, std::size_t capacity) {
        const auto narrow = static_cast<std::uint32_t>(capacity);
        std::memcpy(inline_, &block, sizeof block);
        std::memcpy(reinterpret_cast<char*>(inline_) + sizeof(Edge*), &narrow, 4);
        size_ = (size_ & ~kBorrowed) | kOnHeap;
    }

    void grow(std::size_t n) {
        if (n > kSizeMask) {
            throw std::length_error("EdgeList");
        }
        Edge* fresh = new Edge[n];
        std::memcpy(fresh, data(), size() * sizeof(Edge));
        release();
        set_heap(fresh, n);
    }
    void append(const Edge* from, std::size_t n) {
        reserve(size() + n);
        std::memcpy(data() + size(), from, n * sizeof(Edge));
        size_ += static_cast<std::uint32_t>(n);
    }
    /// Frees the heap block, if any and its own; the list is then inside, of the size (and
    /// mark) it had.
    void release() {
        if (on_heap()) {
            if ((size_ & kBorrowed) == 0) {
                delete[] heap();
            }
            size_ &= ~(kOnHeap | kBorrowed);
        }
    }
    /// Takes `other`'s contents and leaves it empty; this list must hold no heap block.
    void take(EdgeList& other) {
        size_ = other.size_;
        std::memcpy(inline_,
                    other.inline_,
                    on_heap() ? sizeof(Edge*) + sizeof(std::uint32_t) : size() * sizeof(Edge));
        other.size_ = 0;
    }

    std::uint32_t size_ = 0;
    Edge inline_[kInline];
};

static_assert(sizeof(EdgeList) == 20);

/// Marks in a walk's per-node record of out-edge targets (pack_out_targets).
inline constexpr int kNoEdgeTarget = -1;
inline constexpr int kLongEdgeList = -2;

/// Puts the targets of `out` in the two ints a walk's per-node record holds, so that the walk
/// reads one record per node instead of its slot: up to two targets in place, kNoEdgeTarget where
/// there is none; a longer list goes to the end of `long_lists` as its length and then its
/// targets, and pair[0] becomes kLongEdgeList minus its offset there.
inline void pack_out_targets(const EdgeList& out, int (&pair)[2], std::vector<int>& long_lists) {
    if (out.size() <= 2) {
        pair[0] = out.empty() ? kNoEdgeTarget : out[0].node;
        pair[1] = out.size() < 2 ? kNoEdgeTarget : out[1].node;
        return;
    }
    pair[0] = kLongEdgeList - static_cast<int>(long_lists.size());
    pair[1] = kNoEdgeTarget;  // read by look-aheads for successors
    long_lists.push_back(static_cast<int>(out.size()));
    for (const Edge& e : out) {
        long_lists.push_back(e.node);
    }
}

}  // namespace vexa
