// The nodes of a circuit DAG: one input and one output node per wire, one operation node per
// operation. Every node carries the sort key that the DAG's default order compares.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base_operation.hpp"
#include "optimizer/qubit_list.hpp"

namespace vexa {

/// "[0, 1]": the integers in decimal, separated by ", ", inside brackets; "[]" when empty.
std::string vector_to_string(const std::vector<int>& values);

/// What a node is, so that hot loops test it without a dynamic cast.
enum class DAGNodeKind : std::uint8_t { in, out, op };

/// Base of every node. `id` is -1 until the graph stores the node, then its slot index.
class DAGNode {
  public:
    int id = -1;

    virtual ~DAGNode() = default;
    /// The text the default topological order compares: the qubit list of an operation node,
    /// "[]" for input and output nodes.
    virtual std::string sort_key() const = 0;

    DAGNodeKind kind() const { return kind_; }
    bool is_op() const { return kind_ == DAGNodeKind::op; }
    /// True for a node placed in a graph's own node blocks, which the graph destroys without
    /// freeing it.
    bool in_graph_block() const { return in_graph_block_; }
    /// The sort key without a copy; valid as long as the node lives.
    std::string_view cached_sort_key() const;
    /// std::hash of cached_sort_key(). Hashed on each call rather than kept: a key is at most a
    /// few bytes, and a graph holds one node per gate.
    std::size_t cached_sort_key_hash() const;

  protected:
    explicit DAGNode(DAGNodeKind kind) : kind_(kind) {}
    // A copy is a node of its own, wherever the original was placed.
    DAGNode(const DAGNode& other) : id(other.id), kind_(other.kind_) {}
    DAGNode& operator=(const DAGNode& other) {
        id = other.id;
        kind_ = other.kind_;
        return *this;
    }

  private:
    friend class MultiGraph;

    DAGNodeKind kind_;
    // Kept here rather than in the graph's owning pointer, so that the pointer stays one word.
    bool in_graph_block_ = false;
};

/// The input node of wire `wire`.
class DAGInNode : public DAGNode {
  public:
    int wire;

    explicit DAGInNode(int wire_label) : DAGNode(DAGNodeKind::in), wire(wire_label) {}
    /// "[]".
    std::string sort_key() const override;
};

/// The output node of wire `wire`.
class DAGOutNode : public DAGNode {
  public:
    int wire;

    explicit DAGOutNode(int wire_label) : DAGNode(DAGNodeKind::out), wire(wire_label) {}
    /// "[]".
    std::string sort_key() const override;
};

/// The index of `name` among AllGateNames, or kOtherGateKind for any other name: a gate name
/// as a small integer, so that walks over many nodes compare integers instead of strings.
int gate_name_kind(std::string_view name);
inline constexpr int kOtherGateKind = -1;

/// The sort key text of an operation node in 16 bytes: keys of up to 15 characters, which is
/// every key of an operation on up to three qubits numbered below 1000, are held in place,
/// longer ones on the heap.
class SortKey {
  public:
    SortKey() noexcept { set_inline_size(0); }
    explicit SortKey(std::string_view text);
    SortKey(const SortKey& other) : SortKey(other.view()) {}
    SortKey(SortKey&& other) noexcept;
    SortKey& operator=(const SortKey& other);
    SortKey& operator=(SortKey&& other) noexcept;
    ~SortKey() { release(); }

    std::string_view view() const;
    std::size_t size() const { return view().size(); }

    friend bool operator==(const SortKey& key, std::string_view text) { return key.view() == text; }
    friend bool operator==(const SortKey& a, const SortKey& b) { return a.view() == b.view(); }
    /// Byte order of the texts, as the keys were compared while they were strings.
    friend std::strong_ordering operator<=>(const SortKey& a, const SortKey& b) {
        return a.view() <=> b.view();
    }
    friend std::ostream& operator<<(std::ostream& out, const SortKey& key);

  private:
    static constexpr std::size_t kInline = 15;
    static constexpr unsigned char kOnHeap = 0xff;

    bool on_heap() const { return static_cast<unsigned char>(bytes_[kInline]) == kOnHeap; }
    void set_inline_size(std::size_t n) { bytes_[kInline] = static_cast<char>(n); }
    void release() noexcept;

    // bytes_[15] holds the length of a key held in place, or kOnHeap; a key on the heap has its
    // pointer in bytes_[0..8) and its length in bytes_[8..12).
    alignas(8) char bytes_[16];
};

/// The classical bits of an operation node in 8 bytes: no block while empty, as every way of
/// building a DAG leaves them, else one heap block holding the count and then the bits.
class ClbitList {
  public:
    ClbitList() noexcept = default;
    explicit ClbitList(const std::vector<int>& bits);
    ClbitList(const ClbitList& other) : ClbitList(other.to_vector()) {}
    ClbitList(ClbitList&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    ClbitList& operator=(const ClbitList& other);
    ClbitList& operator=(ClbitList&& other) noexcept;
    ~ClbitList() { delete[] block_; }

    std::size_t size() const { return block_ == nullptr ? 0 : static_cast<std::size_t>(*block_); }
    bool empty() const { return block_ == nullptr; }
    const int* begin() const { return block_ == nullptr ? nullptr : block_ + 1; }
    const int* end() const { return begin() + size(); }
    int operator[](std::size_t i) const { return begin()[i]; }
    std::vector<int> to_vector() const { return {begin(), end()}; }
    operator std::vector<int>() const { return to_vector(); }

    friend bool operator==(const ClbitList& list, const std::vector<int>& bits) {
        return std::equal(list.begin(), list.end(), bits.begin(), bits.end());
    }

  private:
    int* block_ = nullptr;
};

/// One operation of the circuit, shared with every other holder of the operation object.
class DAGOpNode : public DAGNode {
  public:
    // The two small fields come first and narrow, so that they fill the bytes left after
    // DAGNode's members and the node fits a smaller allocation: a graph holds one per gate.
    /// 0 while the node is in the DAG, -1 once it has been removed.
    std::int8_t mark = 0;
    /// gate_name_kind(op->name), or kOtherGateKind for a kind beyond the field's range.
    std::int8_t name_kind = kOtherGateKind;
    /// Replace it through set_op, which keeps name_kind in step.
    std::shared_ptr<BaseOperation> op;
    /// The wires the operation acts on, in operand order (controls first).
    QubitList qargs;
    /// Classical bits; every way of building a DAG leaves it empty.
    ClbitList cargs;
    /// vector_to_string(qargs), formatted on the first request (cached_sort_key), not at
    /// construction: most nodes of a build find their key's index by their qubits and never
    /// need the text. Empty until then.
    mutable SortKey cached_key;

    DAGOpNode(std::shared_ptr<BaseOperation> operation,
              QubitList qubit_args,
              const std::vector<int>& clbit_args);
    /// A node without classical bits, its qubits copied from `qubits`, as a build makes one
    /// per gate: the operation is taken over and the qubits copied once, in place.
    DAGOpNode(std::shared_ptr<BaseOperation>&& operation, const int* qubits, std::size_t count);
    /// Puts `operation` in place of op and classes its name again.
    void set_op(std::shared_ptr<BaseOperation> operation);
    /// A copy of cached_sort_key().
    std::string sort_key() const override;
    /// "DAGOpNode(op=cx, qargs=[0, 1], cargs=[])".
    std::string repr() const;
    /// Writes the text of qargs into cached_key and returns it.
    std::string_view write_sort_key() const;
};

// Defined here so that a build, which makes one node per gate, can inline it.
inline DAGOpNode::DAGOpNode(std::shared_ptr<BaseOperation>&& operation,
                            const int* qubits,
                            std::size_t count)
    : DAGNode(DAGNodeKind::op), op(std::move(operation)), qargs(qubits, count) {
    const int kind = op == nullptr ? kOtherGateKind : gate_name_kind(op->name);
    name_kind =
        kind > INT8_MAX ? static_cast<std::int8_t>(kOtherGateKind) : static_cast<std::int8_t>(kind);
}

inline std::string_view DAGNode::cached_sort_key() const {
    if (kind_ == DAGNodeKind::op) {
        const auto* node = static_cast<const DAGOpNode*>(this);
        // qargs is never empty text: "[]" at least.
        const std::string_view key = node->cached_key.view();
        return key.empty() ? node->write_sort_key() : key;
    }
    return "[]";
}

inline std::size_t DAGNode::cached_sort_key_hash() const {
    return std::hash<std::string_view>{}(cached_sort_key());
}

}  // namespace vexa
