// The index-based directed multigraph inside every circuit DAG. A node is known by its slot
// index, which is never reused; every edge carries its wire label; parallel edges are kept.
// The order of each edge list (appends at the end, erasures keep the rest in order) decides
// every traversal order, so the passes' results depend on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "optimizer/dag_node.hpp"
#include "optimizer/edge_list.hpp"

namespace vexa {

/// Ends a node the way it was made, as the class its kind names: a node of a graph's own blocks
/// is only destroyed (its block goes with the graph), any other is deleted.
struct NodeRelease {
    NodeRelease() noexcept = default;
    /// So that nodes made by std::make_unique are taken as before.
    template <typename U>
    NodeRelease(std::default_delete<U>) noexcept {}  // NOLINT(google-explicit-constructor)
    void operator()(DAGNode* node) const noexcept {
        switch (node->kind()) {
            case DAGNodeKind::op: {
                auto* op_node = static_cast<DAGOpNode*>(node);
                if (op_node->in_graph_block()) {
                    op_node->~DAGOpNode();
                } else {
                    delete op_node;
                }
                return;
            }
            case DAGNodeKind::in:
                if (node->in_graph_block()) {
                    static_cast<DAGInNode*>(node)->~DAGInNode();
                } else {
                    delete static_cast<DAGInNode*>(node);
                }
                return;
            case DAGNodeKind::out:
                if (node->in_graph_block()) {
                    static_cast<DAGOutNode*>(node)->~DAGOutNode();
                } else {
                    delete static_cast<DAGOutNode*>(node);
                }
                return;
        }
    }
};

using NodePtr = std::unique_ptr<DAGNode, NodeRelease>;

/// Storage for a graph's operation nodes, handed out one after another from a few large
/// blocks: the nodes of a graph built in order lie side by side in id order, so the walks read
/// memory in order, and no node costs an allocation and a free of its own. Blocks are freed
/// only with the arena, after the nodes in them have been destroyed.
class OpNodeArena {
  public:
    OpNodeArena() = default;
    OpNodeArena(OpNodeArena&& other) noexcept;
    OpNodeArena& operator=(OpNodeArena&& other) noexcept;
    OpNodeArena(const OpNodeArena&) = delete;
    OpNodeArena& operator=(const OpNodeArena&) = delete;
    ~OpNodeArena() { release(); }

    /// Room for one DAGOpNode, constructed by the caller. Inline: a build asks for one per
    /// gate, and all but a few find room in the current block.
    void* allocate() {
        if (used_ == capacity_) {
            next_block();
        }
        return static_cast<char*>(blocks_[current_]) + sizeof(DAGOpNode) * used_++;
    }
    /// Hands the blocks out again from the first one. Every node in them must have been
    /// destroyed.
    void rewind() noexcept;

  private:
    /// Moves on to the next block, one kept by rewind or a new one.
    void next_block();
    void release() noexcept;
    /// Nodes the block at `index` holds: the blocks double in size up to a largest one, and
    /// from kMappedFromBlock on, once the graph holds tens of thousands of nodes, are mapped
    /// blocks of kMappedBlockBytes on 2 MB pages.
    static std::size_t block_capacity(std::size_t index);
    static constexpr std::size_t kMappedFromBlock = 24;
    static constexpr std::size_t kMappedBlockBytes = std::size_t{8} << 20;
    /// A new mapped block of kMappedBlockBytes, aligned to 2 MB; throws std::bad_alloc.
    static void* map_huge_block();

    std::vector<void*> blocks_;
    std::size_t current_ = 0;   // the block nodes are handed out from
    std::size_t used_ = 0;      // nodes handed out from that block
    std::size_t capacity_ = 0;  // nodes that block holds
};

/// Storage for the edge lists of nodes on three or more wires, which do not fit inside a list:
/// a build hands each such list its room from a few large blocks instead of a heap block of its
/// own, which the heap, fragmented by the caller's operations, hands out and takes back slowly.
/// The lists never free their room; the blocks go with the graph, after its lists.
class EdgeBlockArena {
  public:
    EdgeBlockArena() = default;
    EdgeBlockArena(EdgeBlockArena&& other) noexcept;
    EdgeBlockArena& operator=(EdgeBlockArena&& other) noexcept;
    EdgeBlockArena(const EdgeBlockArena&) = delete;
    EdgeBlockArena& operator=(const EdgeBlockArena&) = delete;
    ~EdgeBlockArena() = default;

    /// Room for `count` edges.
    Edge* allocate(std::size_t count) {
        if (count > capacity_ - used_) {
            next_block(count);
        }
        Edge* const room = blocks_[current_].edges.get() + used_;
        used_ += count;
        return room;
    }
    /// Hands the blocks out again from the first one. No list may use them any more.
    void rewind() noexcept;

  private:
    struct Block {
        std::unique_ptr<Edge[]> edges;
        std::size_t capacity;
    };
    /// Moves on to a block, one kept by rewind or a new one, with room for `count` edges.
    void next_block(std::size_t count);

    std::vector<Block> blocks_;
    std::size_t current_ = 0;   // the block edges are handed out from
    std::size_t used_ = 0;      // edges handed out from that block
    std::size_t capacity_ = 0;  // edges that block holds
};

class MultiGraph {
  public:
    /// Everything the graph holds for one id.
    struct NodeSlot {
        NodePtr node;
        EdgeList out;
        EdgeList in;

        NodeSlot() = default;
        /// A slot holding `held`, with empty lists and the kind tag `tag` (tag_of the node).
        /// Written as the lists are made, so that a build, which makes one per gate, stores it
        /// without reading the list's word back.
        NodeSlot(NodePtr held, std::uint8_t tag) : node(std::move(held)) {
            in.set_holder_byte(tag);
        }

        /// False once the node has been removed. Kept as the in-list's mark, so that a slot
        /// has no byte of its own for it and stays 48 bytes.
        bool alive() const { return !in.marked(); }
        void mark_removed() { in.set_marked(true); }
        void mark_alive() { in.set_marked(false); }

        /// The kind of the node held, kept in the in-list beside the mark so that a walk along
        /// a wire tells an operation of the kind it looks for without reading the node object,
        /// which lies elsewhere in memory: kNotOpTag for an input or output node, else
        /// op_tag(name_kind). The graph writes it where it stores a node; whoever gives a
        /// stored node another operation writes it again (DAGCircuit::set_node_op).
        std::uint8_t kind_tag() const { return in.holder_byte(); }
        /// Writes kind_tag() from the node held.
        void note_kind() { in.set_holder_byte(tag_of(*node)); }
        /// Whether the slot holds a live operation node of name kind `kind`.
        bool alive_op_of_kind(int kind) const { return alive() && kind_tag() == op_tag(kind); }

        static constexpr std::uint8_t kNotOpTag = 0;
        /// The tag of an operation node of name kind `name_kind` (kOtherGateKind included);
        /// never kNotOpTag.
        static constexpr std::uint8_t op_tag(int name_kind) {
            return static_cast<std::uint8_t>(static_cast<std::uint8_t>(name_kind) ^ 0x80);
        }
        /// The name kind an operation's tag stands for; only for tags other than kNotOpTag.
        static constexpr int name_kind_of(std::uint8_t tag) {
            return static_cast<std::int8_t>(static_cast<std::uint8_t>(tag ^ 0x80));
        }
        static std::uint8_t tag_of(const DAGNode& n) {
            return n.is_op() ? op_tag(static_cast<const DAGOpNode&>(n).name_kind) : kNotOpTag;
        }
    };

  private:
    // Declared before the slots, so that the nodes in it are destroyed before it is freed.
    OpNodeArena arena_;
    // The same for the long edge lists of the slots.
    EdgeBlockArena edge_arena_;

  public:
    std::vector<NodeSlot> slots;
    int live_count = 0;

    MultiGraph() = default;
    MultiGraph(MultiGraph&&) noexcept = default;
    /// The nodes held now are destroyed before their blocks are freed.
    MultiGraph& operator=(MultiGraph&& other) noexcept;
    MultiGraph(const MultiGraph&) = delete;
    MultiGraph& operator=(const MultiGraph&) = delete;

    /// A new operation node in this graph's blocks, to be stored in this graph only (by
    /// add_node): the blocks are freed with the graph.
    NodePtr make_op_node(std::shared_ptr<BaseOperation> op, QubitList qargs);
    /// The input and the output node of `wire`, in this graph's blocks as make_op_node's are:
    /// every build of a DAG makes a pair per wire, which on a small circuit of many wires would
    /// otherwise be a good part of the build's allocations.
    std::pair<NodePtr, NodePtr> make_wire_nodes(int wire);

    /// Destroys every node and leaves the graph empty, keeping the slot storage and the node
    /// blocks for the nodes stored next: a graph built again at about its old size then takes
    /// no fresh memory, which the system would hand out page by page.
    void clear_keeping_storage() noexcept;

    /// True when both ids name alive slots and `source` has an out-edge to `target`.
    bool has_edge(int source, int target) const;
    /// The node of an alive slot; null for ids out of range or removed.
    DAGNode* operator[](int id);
    const DAGNode* operator[](int id) const;
    /// Alive nodes in ascending id order.
    std::vector<DAGNode*> nodes() const;

    /// make_op_node of an operation on `count` qubits at `qubits` and add_node of it in one
    /// step, as a build stores one per gate; the node.
    DAGOpNode* add_op_node(std::shared_ptr<BaseOperation>&& op,
                           const int* qubits,
                           std::size_t count);
    /// Stores `node` in a new slot, writes the slot index into its id and returns it.
    int add_node(NodePtr node);
    /// add_node of `first`, then of `second`; their ids in argument order.
    std::pair<int, int> add_nodes(NodePtr first, NodePtr second);
    /// Appends the edge to both lists; checks nothing.
    void add_edge(int source, int target, int wire);
    /// Joins the predecessor and successor of the node on each wire, then takes the node out
    /// of every list and marks its slot dead. The node object stays in its slot. A slot that is
    /// already dead is left alone.
    void remove_node_retain_edges(int id);
    /// Puts `id` on every edge that enters (or leaves) each node of `others`, in order.
    void insert_node_on_in_edges_multiple(int id, const std::vector<int>& others);
    void insert_node_on_out_edges_multiple(int id, const std::vector<int>& others);
    /// For a build that appends nodes one after another, wire by wire: joins the new node `id`
    /// after the node `last[w]` on each wire w of `wires` (none named twice), in that order, and
    /// makes it the wire's last node. The edge joins the end of the last node's out-list, so
    /// each list grows in the order the nodes come. Changes are not logged. The output nodes
    /// are joined once, by join_wire_outputs.
    void append_on_wires(int id, const int* wires, std::size_t count, int* last);
    /// Ends that build: joins each wire w's last node `last[w]` to its output node
    /// `output[w]`, whose in-list and (for an input node) out-list the build left empty. A
    /// node's edges to output nodes come first in its out-list, in the order of its wires, as
    /// appending each node at the output nodes leaves them.
    void join_wire_outputs(const std::vector<int>& last, const std::vector<int>& output);
    /// Whether the change log is on.
    bool change_log_on() const { return change_log_limit_ != 0; }
    /// Puts `id` on the first edge entering (or leaving) `other` with label `wire`; nothing
    /// changes when there is none.
    void insert_node_on_in_edge(int id, int other, int wire);
    void insert_node_on_out_edge(int id, int other, int wire);

    /// Neighbours in list order, one entry per edge, removed neighbours skipped.
    std::vector<DAGNode*> successors(int id) const;
    std::vector<DAGNode*> predecessors(int id) const;
    std::vector<int> successor_indices(int id) const;
    std::vector<int> predecessor_indices(int id) const;
    /// (id, target, wire) for each out-edge to an alive target.
    std::vector<std::tuple<int, int, int>> out_edges(int id) const;
    /// Neighbours through edges whose wire passes `wire_filter`.
    std::vector<DAGNode*> find_successors_by_edge(
        int id, const std::function<bool(int)>& wire_filter) const;
    std::vector<DAGNode*> find_predecessors_by_edge(
        int id, const std::function<bool(int)>& wire_filter) const;
    /// The first such successor, or null.
    DAGNode* find_first_successor_by_edge(int id,
                                          const std::function<bool(int)>& wire_filter) const;
    /// The id of the alive node at the end of the first out-edge (`forward`) or in-edge of
    /// `id` on `wire`, in edge-list order; -1 when there is none. `id` must name a slot.
    int neighbour_on_wire(int id, int wire, bool forward) const;
    /// The one alive node that the out-edges of `id` lead to (parallel edges to it count once);
    /// -1 when they lead to none or to more than one. `id` must name a slot.
    int only_successor(int id) const;

    /// Last-in-first-out Kahn order: the nodes a node makes ready come next, the largest id
    /// first.
    std::vector<int> topo_order() const;
    /// The topological order that always takes the ready node with the smallest
    /// (key, id), keys compared as byte strings. Each node's key is asked for once; an empty
    /// `key` throws std::bad_function_call.
    std::vector<DAGNode*> lexicographical_topological_sort(
        const std::function<std::string(const DAGNode*)>& key) const;
    /// The same order by the nodes' own cached sort keys, without calling anything per node.
    std::vector<DAGNode*> lexicographical_topological_sort() const;
    /// The same order by ranks given per slot (only alive slots are read): the ready node with
    /// the smallest (rank, id) first. Ranks ordered as the keys are give the order of the keys.
    std::vector<DAGNode*> sort_by_rank(const std::vector<int>& rank) const;
    /// The ids of that order.
    std::vector<int> ids_by_rank(const std::vector<int>& rank) const;
    /// Number of edges on a longest path; 0 for a graph without edges.
    int dag_longest_path_length() const;
    /// Ids of a longest path, first node first; empty for an empty graph.
    std::vector<int> dag_longest_path() const;
    /// Maximal chains of nodes accepted by `filter`, each continuing while its last node has
    /// exactly one distinct alive successor that the filter accepts and no run holds yet. The
    /// chains start in the order of `order`, or of topo_order() when `order` is null.
    std::vector<std::vector<DAGNode*>> collect_runs(
        const std::function<bool(const DAGNode*)>& filter, const std::vector<int>* order) const;

    /// collect_runs with a filter that sees only node ids, so that a caller holding a table by
    /// id never touches the node objects of the nodes it rejects.
    std::vector<std::vector<DAGNode*>> collect_runs_by_id(const std::function<bool(int)>& filter,
                                                          const std::vector<int>* order) const;

    /// A new node of the same class and contents (an operation node shares its operation and
    /// keeps its mark) with id -1. Throws std::invalid_argument "Unsupported DAGNode subtype"
    /// for a null pointer.
    static NodePtr clone_node(const DAGNode* node);

    /// While on, the graph lists every id it adds or removes and every id whose in-edges it
    /// changes (repeats included), so that an order kept beside it can be brought up to date
    /// from the nodes that changed. Past `limit` entries the list stops growing and reports
    /// an overflow. Starting clears the list; clear_keeping_storage stops it.
    void start_change_log(std::size_t limit);
    void stop_change_log() noexcept;
    const std::vector<int>& change_log() const { return change_log_; }
    bool change_log_overflowed() const { return change_log_overflow_; }

    /// A second list of the change log's ids, for a reader that follows the graph across
    /// many edits: the orders restart the change log at every request, never this one, which
    /// takes the change log's entries over before each restart and when read, and the ids past
    /// the change log's limit straight away. It needs the change log on throughout: started
    /// while it is off, or should it stop, it reports an overflow, as it does past `limit`
    /// entries of its own. Starting clears it; clear_keeping_storage stops it. note_touched
    /// adds an id by hand, for a change the graph does not see (an operation put into a node).
    void start_touch_log(std::size_t limit);
    void stop_touch_log() noexcept;
    bool touch_log_on() const { return touch_log_limit_ != 0; }
    /// The list, the change log's entries taken over first.
    const std::vector<int>& touch_log();
    bool touch_log_overflowed() const { return touch_log_overflow_; }
    [[gnu::always_inline]] void note_touched(int id) {
        if (touch_log_limit_ != 0) {
            if (touch_log_.size() < touch_log_limit_) {
                touch_log_.push_back(id);
            } else {
                touch_log_overflow_ = true;
            }
        }
    }

  private:
    std::vector<int> change_log_;
    std::size_t change_log_limit_ = 0;  // 0 while off
    bool change_log_overflow_ = false;
    std::vector<int> touch_log_;
    std::size_t touch_log_limit_ = 0;  // 0 while off
    bool touch_log_overflow_ = false;
    /// The change log's entries the touch log holds already.
    std::size_t touch_log_taken_ = 0;
    /// Takes the change log's new entries into the touch log.
    void take_change_log_into_touches();
    /// note_touched for an id past the change log's limit, which the touch log does not take
    /// over later. Out of line: note_change is inlined at every edit.
    [[gnu::cold]] void note_past_change_log(int id);

    // Forced inline: a build and every removal note a change or three, mostly with the log
    // off or far from full, and the call cost more than the test.
    [[gnu::always_inline]] void note_change(int id) {
        if (change_log_limit_ != 0) {
            if (change_log_.size() < change_log_limit_) {
                change_log_.push_back(id);
            } else {
                change_log_overflow_ = true;
                if (touch_log_limit_ != 0) {
                    note_past_change_log(id);
                }
            }
        }
    }

    bool valid_alive(int id) const {
        return id >= 0 && id < static_cast<int>(slots.size()) && slots[id].alive();
    }
    /// One entry per slot: -1 for a dead slot, else its number of in-edges.
    std::vector<int> in_degrees() const;
};

// A graph holds one slot per gate.
static_assert(sizeof(MultiGraph::NodeSlot) <= 48);

// Defined here so that the walks, which look a node up at every gate they pass, can inline
// it.
inline DAGNode* MultiGraph::operator[](int id) {
    return valid_alive(id) ? slots[id].node.get() : nullptr;
}

inline const DAGNode* MultiGraph::operator[](int id) const {
    return valid_alive(id) ? slots[id].node.get() : nullptr;
}

// Defined here so that the walks along wires, which take this step at every gate they pass,
// can inline it.
inline int MultiGraph::neighbour_on_wire(int id, int wire, bool forward) const {
    for (const Edge& e : forward ? slots[id].out : slots[id].in) {
        if (e.wire == wire && slots[e.node].alive()) {
            return e.node;
        }
    }
    return -1;
}

}  // namespace vexa
