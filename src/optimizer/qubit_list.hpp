// The qubit list of a DAG operation node in 16 bytes. Nearly every gate acts on one to three
// qubits: those lists are held inside the object, so a node costs no allocation for them; a
// longer list takes one heap block. The list reads like a const std::vector<int>.
// It also carries the node's classical bits, which every way of building a DAG leaves empty:
// a list with any takes a heap block and keeps them after its qubits, so that a node needs no
// word of its own for them. Copies and assignments carry the bits along with the qubits;
// comparisons read the qubits only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace vexa {

class QubitList {
  public:
    using value_type = int;
    using size_type = std::size_t;
    using const_reference = const int&;
    using const_iterator = const int*;
    using iterator = const int*;

    QubitList() noexcept = default;
    QubitList(const int* first, std::size_t n) { assign(first, n); }
    /// The `n` qubits at `first`, then the `m` classical bits at `clbits`.
    QubitList(const int* first, std::size_t n, const int* clbits, std::size_t m) {
        if (m == 0) {
            assign(first, n);
        } else {
            assign_with_clbits(first, n, clbits, m);
        }
    }
    // Implicit, so that the callers that pass or assign a std::vector<int> read as before.
    QubitList(const std::vector<int>& qubits)  // NOLINT(google-explicit-constructor)
        : QubitList(qubits.data(), qubits.size()) {}
    QubitList(std::initializer_list<int> qubits) : QubitList(qubits.begin(), qubits.size()) {}
    QubitList(const QubitList& other)
        : QubitList(other.data(), other.size(), other.clbits(), other.clbit_count()) {}
    QubitList(QubitList&& other) noexcept { take(other); }
    QubitList& operator=(const QubitList& other) {
        if (this != &other) {
            QubitList copy(other);
            release();
            take(copy);
        }
        return *this;
    }
    QubitList& operator=(QubitList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~QubitList() { release(); }

    std::size_t size() const { return size_ & kCountMask; }
    bool empty() const { return size() == 0; }
    const int* data() const { return on_heap() ? heap() : words_; }
    const int* begin() const { return data(); }
    const int* end() const { return data() + size(); }
    int operator[](std::size_t i) const { return data()[i]; }
    int front() const { return data()[0]; }
    int back() const { return data()[size() - 1]; }
    std::vector<int> to_vector() const { return {begin(), end()}; }

    /// The classical bits: clbit_count() of them at clbits(), null when there are none.
    std::size_t clbit_count() const {
        return has_clbits() ? static_cast<std::size_t>(heap()[size()]) : 0;
    }
    const int* clbits() const { return has_clbits() ? heap() + size() + 1 : nullptr; }

    friend bool operator==(const QubitList& a, const QubitList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const QubitList& a, const std::vector<int>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    static constexpr std::uint32_t kInline = 3;
    // The top bit of size_ tells a list with classical bits; the rest is the number of qubits.
    // With it set, size_ exceeds kInline, so such a list is always on the heap.
    static constexpr std::uint32_t kWithClbits = std::uint32_t{1} << 31;
    static constexpr std::uint32_t kCountMask = kWithClbits - 1;

    bool on_heap() const { return size_ > kInline; }
    bool has_clbits() const { return (size_ & kWithClbits) != 0; }
    int* heap() const {
        int* block = nullptr;
        std::memcpy(&block, words_, sizeof block);
        return block;
    }

    void assign(const int* first, std::size_t n) {
        if (n <= kInline) {
            // One store per qubit: a copy of a length known only at run time is a library
            // call, which costs more than the few qubits a node holds in place.
            static_assert(kInline == 3);
            if (n > 0) words_[0] = first[0];
            if (n > 1) words_[1] = first[1];
            if (n > 2) words_[2] = first[2];
        } else {
            if (n > kCountMask) {
                throw std::length_error("QubitList");
            }
            int* block = new int[n];
            std::copy(first, first + n, block);
            std::memcpy(words_, &block, sizeof block);
        }
        size_ = static_cast<std::uint32_t>(n);
    }
    /// One block: the qubits, the number of classical bits, the bits. `m` is not 0.
    void assign_with_clbits(const int* first, std::size_t n, const int* clbits, std::size_t m) {
        if (n > kCountMask || m > static_cast<std::size_t>(INT32_MAX) || n + m >= kCountMask) {
            throw std::length_error("QubitList");
        }
        int* block = new int[n + 1 + m];
        std::copy(first, first + n, block);
        block[n] = static_cast<int>(m);
        std::copy(clbits, clbits + m, block + n + 1);
        std::memcpy(words_, &block, sizeof block);
        size_ = static_cast<std::uint32_t>(n) | kWithClbits;
    }
    void release() noexcept {
        if (on_heap()) {
            delete[] heap();
        }
        size_ = 0;
    }
    /// Takes `other`'s contents, heap block included, and leaves it empty.
    void take(QubitList& other) noexcept {
        std::memcpy(words_, other.words_, sizeof words_);
        size_ = other.size_;
        other.size_ = 0;
    }

    // Up to kInline qubits in place; a longer list, or one with classical bits, keeps its
    // block's address in the first eight bytes.
    alignas(8) int words_[kInline] = {};
    std::uint32_t size_ = 0;
};

static_assert(sizeof(QubitList) == 16);

}  // namespace vexa
