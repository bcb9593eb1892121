// The nodes of a circuit DAG: one input and one output node per wire, one operation node per
// operation. Every node gives the sort key that the DAG's default order compares.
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

class SortKey;

/// What a node is, so that hot loops test it without a dynamic cast.
enum class DAGNodeKind : std::uint8_t { in, out, op };

/// Base of every node. `id` is -1 until the graph stores the node, then its slot index.
/// Without virtual functions, so that a node holds no table pointer (a graph holds one node
/// per gate): the kind tells the class, and a node is ended through NodeRelease, which
/// destroys it as its own class.
class DAGNode {
  public:
    int id = -1;

    /// The text the default topological order compares: the qubit list of an operation node,
    /// "[]" for input and output nodes.
    std::string sort_key() const;

    DAGNodeKind kind() const { return kind_; }
    bool is_op() const { return kind_ == DAGNodeKind::op; }
    /// True for a node placed in a graph's own node blocks, which the graph destroys without
    /// freeing it.
    bool in_graph_block() const { return in_graph_block_; }
    /// The sort key, formatted on each call rather than kept in the node: a graph holds one
    /// node per gate, most of which never need their key's text (their key's index is found by
    /// their qubits), and a key of up to three qubits is formatted on the stack.
    SortKey sort_key_text() const;
    /// std::hash of the text of sort_key_text().
    std::size_t sort_key_hash() const;

  protected:
    explicit DAGNode(DAGNodeKind kind) : kind_(kind) {}
    // Not virtual, and so not public: deleting a node through a pointer to this base would
    // skip its class's destructor.
    ~DAGNode() = default;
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
};

/// The output node of wire `wire`.
class DAGOutNode : public DAGNode {
  public:
    int wire;

    explicit DAGOutNode(int wire_label) : DAGNode(DAGNodeKind::out), wire(wire_label) {}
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

/// The classical bits of an operation node, read where its qubit list keeps them.
class ClbitSpan {
  public:
    ClbitSpan(const int* first, std::size_t count) noexcept : first_(first), count_(count) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const int* begin() const { return first_; }
    const int* end() const { return first_ + count_; }
    int operator[](std::size_t i) const { return first_[i]; }
    std::vector<int> to_vector() const { return {begin(), end()}; }
    operator std::vector<int>() const { return to_vector(); }

    friend bool operator==(const ClbitSpan& list, const std::vector<int>& bits) {
        return std::equal(list.begin(), list.end(), bits.begin(), bits.end());
    }

  private:
    const int* first_;
    std::size_t count_;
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
    /// Replace it through set_op (DAGCircuit::set_node_op for a stored node), which keeps
    /// name_kind in step.
    std::shared_ptr<BaseOperation> op;
    /// The wires the operation acts on, in operand order (controls first). It also holds the
    /// classical bits (cargs), so assigning it replaces those too.
    QubitList qargs;

    DAGOpNode(std::shared_ptr<BaseOperation> operation,
              QubitList qubit_args,
              const std::vector<int>& clbit_args);
    /// A node without classical bits, its qubits copied from `qubits`, as a build makes one
    /// per gate: the operation is taken over and the qubits copied once, in place.
    DAGOpNode(std::shared_ptr<BaseOperation>&& operation, const int* qubits, std::size_t count);
    /// Puts `operation` in place of op and classes its name again. A node stored in a DAG
    /// takes its operation through DAGCircuit::set_node_op, which also writes the kind the
    /// graph keeps beside the node.
    void set_op(std::shared_ptr<BaseOperation> operation);
    /// Classical bits; every way of building a DAG leaves them empty.
    ClbitSpan cargs() const { return {qargs.clbits(), qargs.clbit_count()}; }
    /// "DAGOpNode(op=cx, qargs=[0, 1], cargs=[])".
    std::string repr() const;
    /// vector_to_string(qargs) as a SortKey.
    SortKey qubits_key() const;
};

// A graph holds one per gate.
static_assert(sizeof(DAGOpNode) <= 40);

// Defined here so that a build, which makes one node per gate, can inline it.
inline DAGOpNode::DAGOpNode(std::shared_ptr<BaseOperation>&& operation,
                            const int* qubits,
                            std::size_t count)
    : DAGNode(DAGNodeKind::op), op(std::move(operation)), qargs(qubits, count) {
    const int kind = op == nullptr ? kOtherGateKind : gate_name_kind(op->name);
    name_kind =
        kind > INT8_MAX ? static_cast<std::int8_t>(kOtherGateKind) : static_cast<std::int8_t>(kind);
}

inline SortKey DAGNode::sort_key_text() const {
    if (kind_ == DAGNodeKind::op) {
        return static_cast<const DAGOpNode*>(this)->qubits_key();
    }
    return SortKey(std::string_view("[]"));
}

inline std::size_t DAGNode::sort_key_hash() const {
    return std::hash<std::string_view>{}(sort_key_text().view());
}

}  // namespace vexa
