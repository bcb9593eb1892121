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
            size_ = 0;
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

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }

    Edge* data() { return on_heap() ? heap_ : inline_; }
    const Edge* data() const { return on_heap() ? heap_ : inline_; }
    Edge* begin() { return data(); }
    Edge* end() { return data() + size_; }
    const Edge* begin() const { return data(); }
    const Edge* end() const { return data() + size_; }

    Edge& operator[](std::size_t i) { return data()[i]; }
    const Edge& operator[](std::size_t i) const { return data()[i]; }
    /// Throws std::out_of_range "EdgeList::at" past the end.
    const Edge& at(std::size_t i) const {
        if (i >= size_) {
            throw std::out_of_range("EdgeList::at");
        }
        return data()[i];
    }
    Edge& front() { return data()[0]; }
    const Edge& front() const { return data()[0]; }
    Edge& back() { return data()[size_ - 1]; }
    const Edge& back() const { return data()[size_ - 1]; }

    void push_back(const Edge& edge) {
        if (size_ == capacity_) {
            // `edge` may live in this list; copy it before the storage moves.
            const Edge copy = edge;
            grow(static_cast<std::size_t>(capacity_) * 2);
            data()[size_++] = copy;
            return;
        }
        data()[size_++] = edge;
    }
    void reserve(std::size_t n) {
        if (n > capacity_) {
            grow(n);
        }
    }
    void clear() { size_ = 0; }
    /// Moves a short list back inside, or trims the heap block to the size.
    void shrink_to_fit() {
        if (!on_heap() || capacity_ == size_) {
            return;
        }
        Edge* old = heap_;
        if (size_ <= kInline) {
            std::memcpy(inline_, old, size_ * sizeof(Edge));
            capacity_ = kInline;
        } else {
            heap_ = new Edge[size_];
            std::memcpy(heap_, old, size_ * sizeof(Edge));
            capacity_ = size_;
        }
        delete[] old;
    }
    Edge* erase(const Edge* first, const Edge* last) {
        Edge* base = data();
        const std::size_t from = static_cast<std::size_t>(first - base);
        const std::size_t to = static_cast<std::size_t>(last - base);
        const std::size_t tail = size_ - to;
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

    friend bool operator==(const EdgeList& a, const EdgeList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const EdgeList& a, const std::vector<Edge>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    static constexpr std::uint32_t kInline = 2;

    bool on_heap() const { return capacity_ > kInline; }

    void grow(std::size_t n) {
        if (n > UINT32_MAX) {
            throw std::length_error("EdgeList");
        }
        Edge* fresh = new Edge[n];
        std::memcpy(fresh, data(), size_ * sizeof(Edge));
        release();
        heap_ = fresh;
        capacity_ = static_cast<std::uint32_t>(n);
    }
    void append(const Edge* from, std::size_t n) {
        reserve(size_ + n);
        std::memcpy(data() + size_, from, n * sizeof(Edge));
        size_ += static_cast<std::uint32_t>(n);
    }
    void release() {
        if (on_heap()) {
            delete[] heap_;
            capacity_ = kInline;
        }
    }
    /// Takes `other`'s contents and leaves it empty; this list must hold no heap block.
    void take(EdgeList& other) {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.on_heap()) {
            heap_ = other.heap_;
        } else {
            std::memcpy(inline_, other.inline_, size_ * sizeof(Edge));
        }
        other.size_ = 0;
        other.capacity_ = kInline;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = kInline;
    union {
        Edge inline_[kInline];
        Edge* heap_;
    };
};

}  // namespace vexa
