#include "optimizer/multi_graph.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "core/huge_page_advice.hpp"
#include "core/stop_point.hpp"

namespace vexa {

namespace {

/// Graphs whose slots have room for fewer nodes put long edge lists in their own blocks.
constexpr std::size_t kPooledEdgesBelowSlots = std::size_t{1} << 19;

/// Erases every entry of `list` for which `drop` holds, keeping the others in order.
template <class Pred>
void erase_entries(EdgeList& list, Pred drop) {
    list.erase(std::remove_if(list.begin(), list.end(), drop), list.end());
}

/// erase_entries of the entries to node `id`, then push_back(fresh), in one pass.
[[gnu::always_inline]] inline void erase_node_and_append(EdgeList& list, int id, Edge fresh) {
    Edge* const first = list.begin();
    Edge* const last = list.end();
    Edge* kept = first;
    for (Edge* e = first; e != last; ++e) {
        if (e->node != id) {
            *kept++ = *e;
        }
    }
    if (kept == last) {
        list.push_back(fresh);
        return;
    }
    *kept = fresh;
    // The entry to the node is mostly the only one: the fresh edge then takes its place, and
    // nothing is left to erase.
    if (kept + 1 != last) {
        list.erase(kept + 1, last);
    }
}

/// erase_entries of the entries equal to `old`, then push_back(fresh), in one pass over the
/// list: a build takes this step for every wire of every gate.
void erase_and_append(EdgeList& list, Edge old, Edge fresh) {
    Edge* const first = list.begin();
    Edge* const last = list.end();
    Edge* kept = first;
    for (Edge* e = first; e != last; ++e) {
        if (!(*e == old)) {
            *kept++ = *e;
        }
    }
    if (kept == last) {
        list.push_back(fresh);
        return;
    }
    *kept = fresh;
    // The entry to the node is mostly the only one: the fresh edge then takes its place, and
    // nothing is left to erase.
    if (kept + 1 != last) {
        list.erase(kept + 1, last);
    }
}

/// Ranks of byte-ordered distinct keys, one per entry of `keys` (entries that are null are
/// given rank 0 and never read). Equal keys get equal ranks, so comparing ranks compares keys
/// without touching the strings again.
class KeyRanker {
  public:
    /// `hashes[i]` is std::hash of keys[i].
    std::vector<int> rank(const std::vector<std::string_view>& keys,
                          const std::vector<std::size_t>& hashes,
                          const std::vector<bool>& present) {
        std::vector<int> index(keys.size(), 0);
        table_.assign(1024, -1);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (present[i]) {
                index[i] = intern(keys[i], hashes[i]);
                stop_point();
            }
        }
        std::vector<int> order(distinct_.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = static_cast<int>(i);
        }
        std::sort(order.begin(), order.end(), [this](int a, int b) {
            return distinct_[a] < distinct_[b];
        });
        std::vector<int> rank_of(distinct_.size());
        for (std::size_t r = 0; r < order.size(); ++r) {
            rank_of[order[r]] = static_cast<int>(r);
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (present[i]) {
                index[i] = rank_of[index[i]];
            }
        }
        return index;
    }

  private:
    // Open addressing with linear probing; the table holds indices into distinct_.
    int intern(std::string_view key, std::size_t h) {
        std::size_t mask = table_.size() - 1;
        for (std::size_t pos = h & mask;; pos = (pos + 1) & mask) {
            int slot = table_[pos];
            if (slot < 0) {
                int fresh = static_cast<int>(distinct_.size());
                distinct_.push_back(key);
                hashes_.push_back(h);
                table_[pos] = fresh;
                if (distinct_.size() * 2 > table_.size()) {
                    grow();
                }
                return fresh;
            }
            if (hashes_[slot] == h && distinct_[slot] == key) {
                return slot;
            }
        }
    }

    void grow() {
        table_.assign(table_.size() * 2, -1);
        std::size_t mask = table_.size() - 1;
        for (std::size_t i = 0; i < distinct_.size(); ++i) {
            std::size_t pos = hashes_[i] & mask;
            while (table_[pos] >= 0) {
                pos = (pos + 1) & mask;
            }
            table_[pos] = static_cast<int>(i);
        }
    }

    std::vector<int> table_;
    std::vector<std::string_view> distinct_;
    std::vector<std::size_t> hashes_;
};

}  // namespace

bool MultiGraph::has_edge(int source, int target) const {
    if (!valid_alive(source) || !valid_alive(target)) {
        return false;
    }
    for (const Edge& e : slots[source].out) {
        if (e.node == target) {
            return true;
        }
    }
    return false;
}

std::vector<DAGNode*> MultiGraph::nodes() const {
    std::vector<DAGNode*> result;
    result.reserve(live_count);
    for (const NodeSlot& slot : slots) {
        if (slot.alive()) {
            result.push_back(slot.node.get());
        }
    }
    return result;
}

OpNodeArena::OpNodeArena(OpNodeArena&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      current_(other.current_),
      used_(other.used_),
      capacity_(other.capacity_) {
    other.blocks_.clear();
    other.current_ = 0;
    other.used_ = 0;
    other.capacity_ = 0;
}

OpNodeArena& OpNodeArena::operator=(OpNodeArena&& other) noexcept {
    if (this != &other) {
        release();
        blocks_ = std::move(other.blocks_);
        current_ = other.current_;
        used_ = other.used_;
        capacity_ = other.capacity_;
        other.blocks_.clear();
        other.current_ = 0;
        other.used_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

std::size_t OpNodeArena::block_capacity(std::size_t index) {
    // Small graphs (the many short ones of the level-3 blocks and the repeated runs) stay
    // small; large ones reach blocks big enough that their count hardly matters.
    constexpr std::size_t kFirst = 16;
    constexpr std::size_t kLargest = 4096;
    if (index >= kMappedFromBlock) {
        return kMappedBlockBytes / sizeof(DAGOpNode);
    }
    std::size_t capacity = kFirst;
    for (std::size_t i = 0; i < index && capacity < kLargest; ++i) {
        capacity *= 2;
    }
    return std::min(capacity, kLargest);
}

void OpNodeArena::next_block() {
    if (!blocks_.empty() && current_ + 1 < blocks_.size()) {
        ++current_;  // a block kept by rewind
    } else {
        const std::size_t index = blocks_.size();
        const std::size_t next = block_capacity(index);
        blocks_.reserve(index + 1);
        blocks_.push_back(index >= kMappedFromBlock ? map_huge_block()
                                                    : ::operator new(next * sizeof(DAGOpNode)));
        current_ = blocks_.size() - 1;
    }
    capacity_ = block_capacity(current_);
    used_ = 0;
}

void OpNodeArena::rewind() noexcept {
    current_ = 0;
    used_ = 0;
    capacity_ = blocks_.empty() ? 0 : block_capacity(0);
}

void* OpNodeArena::map_huge_block() {
    // Mapped past the heap, whose threshold for mapping blocks of their own a freed block this
    // large would move, and aligned to 2 MB pages by mapping one more and cutting the ends.
    constexpr std::size_t kHuge = kHugePageBytes;
    const std::size_t mapped = kMappedBlockBytes + kHuge;
    void* const raw =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (begin + kHuge - 1) & ~(std::uintptr_t{kHuge} - 1);
    if (aligned > begin) {
        munmap(raw, aligned - begin);
    }
    const std::uintptr_t end = begin + mapped;
    if (end > aligned + kMappedBlockBytes) {
        munmap(reinterpret_cast<void*>(aligned + kMappedBlockBytes),
               end - aligned - kMappedBlockBytes);
    }
    void* const block = reinterpret_cast<void*>(aligned);
    advise_huge_pages(block, kMappedBlockBytes);
    return block;
}

void OpNodeArena::release() noexcept {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (i >= kMappedFromBlock) {
            munmap(blocks_[i], kMappedBlockBytes);
        } else {
            ::operator delete(blocks_[i]);
        }
    }
    blocks_.clear();
    current_ = 0;
    used_ = 0;
    capacity_ = 0;
}

EdgeBlockArena::EdgeBlockArena(EdgeBlockArena&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      current_(other.current_),
      used_(other.used_),
      capacity_(other.capacity_) {
    other.blocks_.clear();
    other.current_ = 0;
    other.used_ = 0;
    other.capacity_ = 0;
}

EdgeBlockArena& EdgeBlockArena::operator=(EdgeBlockArena&& other) noexcept {
    if (this != &other) {
        blocks_ = std::move(other.blocks_);
        current_ = other.current_;
        used_ = other.used_;
        capacity_ = other.capacity_;
        other.blocks_.clear();
        other.current_ = 0;
        other.used_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

void EdgeBlockArena::next_block(std::size_t count) {
    // A block kept by rewind that is large enough, else a new one: the blocks double in size
    // up to a largest one, so that small graphs stay small, and stay below the size the heap
    // maps on its own, whose freeing would move the heap's threshold for that.
    constexpr std::size_t kFirst = 64;
    constexpr std::size_t kLargest = 4096;
    std::size_t next = blocks_.empty() ? 0 : current_ + 1;
    while (next < blocks_.size() && blocks_[next].capacity < count) {
        ++next;
    }
    if (next == blocks_.size()) {
        const std::size_t size = std::max(
            count, blocks_.empty() ? kFirst : std::min(2 * blocks_.back().capacity, kLargest));
        blocks_.push_back(Block{std::unique_ptr<Edge[]>(new Edge[size]), size});
    }
    current_ = next;
    capacity_ = blocks_[next].capacity;
    used_ = 0;
}

void EdgeBlockArena::rewind() noexcept {
    current_ = 0;
    used_ = 0;
    capacity_ = blocks_.empty() ? 0 : blocks_[0].capacity;
}

MultiGraph& MultiGraph::operator=(MultiGraph&& other) noexcept {
    if (this != &other) {
        slots.clear();
        slots = std::move(other.slots);
        arena_ = std::move(other.arena_);
        edge_arena_ = std::move(other.edge_arena_);
        live_count = other.live_count;
        change_log_ = std::move(other.change_log_);
        change_log_limit_ = other.change_log_limit_;
        change_log_overflow_ = other.change_log_overflow_;
        touch_log_ = std::move(other.touch_log_);
        touch_log_limit_ = other.touch_log_limit_;
        touch_log_overflow_ = other.touch_log_overflow_;
        touch_log_taken_ = other.touch_log_taken_;
    }
    return *this;
}

void MultiGraph::clear_keeping_storage() noexcept {
    // The nodes go before their blocks are handed out again.
    slots.clear();
    live_count = 0;
    arena_.rewind();
    edge_arena_.rewind();
    stop_touch_log();
    stop_change_log();
}

void MultiGraph::start_change_log(std::size_t limit) {
    take_change_log_into_touches();
    touch_log_taken_ = 0;
    change_log_.clear();
    change_log_limit_ = std::max<std::size_t>(limit, 1);
    change_log_overflow_ = false;
}

void MultiGraph::stop_change_log() noexcept {
    // Edits from here on would go unlisted.
    touch_log_overflow_ = touch_log_limit_ != 0;
    touch_log_taken_ = 0;
    change_log_.clear();
    change_log_limit_ = 0;
    change_log_overflow_ = false;
}

NodePtr MultiGraph::make_op_node(std::shared_ptr<BaseOperation> op, QubitList qargs) {
    void* room = arena_.allocate();
    // Should the constructor throw, the room stays unused until the arena goes.
    auto* node = new (room) DAGOpNode(std::move(op), std::move(qargs), {});
    node->in_graph_block_ = true;
    return NodePtr(node);
}

std::pair<NodePtr, NodePtr> MultiGraph::make_wire_nodes(int wire) {
    static_assert(sizeof(DAGInNode) <= sizeof(DAGOpNode) &&
                  alignof(DAGInNode) <= alignof(DAGOpNode));
    static_assert(sizeof(DAGOutNode) <= sizeof(DAGOpNode) &&
                  alignof(DAGOutNode) <= alignof(DAGOpNode));
    auto* in = new (arena_.allocate()) DAGInNode(wire);
    in->in_graph_block_ = true;
    NodePtr in_node(in);
    auto* out = new (arena_.allocate()) DAGOutNode(wire);
    out->in_graph_block_ = true;
    return {std::move(in_node), NodePtr(out)};
}

DAGOpNode* MultiGraph::add_op_node(std::shared_ptr<BaseOperation>&& op,
                                   const int* qubits,
                                   std::size_t count) {
    void* room = arena_.allocate();
    // Should the constructor throw, the room stays unused until the arena goes.
    auto* node = new (room) DAGOpNode(std::move(op), qubits, count);
    node->in_graph_block_ = true;
    NodePtr owned(node);
    const int id = static_cast<int>(slots.size());
    node->id = id;
    // Made in place rather than moved in from a slot built beside it.
    slots.emplace_back(std::move(owned), NodeSlot::op_tag(node->name_kind));
    ++live_count;
    note_change(id);
    return node;
}

int MultiGraph::add_node(NodePtr node) {
    int id = static_cast<int>(slots.size());
    node->id = id;
    // Built in place: a temporary slot's destructor would read a moved-from list's inline
    // words, which no constructor writes.
    NodeSlot& slot = slots.emplace_back();
    slot.node = std::move(node);
    slot.note_kind();
    ++live_count;
    note_change(id);
    return id;
}

std::pair<int, int> MultiGraph::add_nodes(NodePtr first, NodePtr second) {
    int a = add_node(std::move(first));
    int b = add_node(std::move(second));
    return {a, b};
}

void MultiGraph::add_edge(int source, int target, int wire) {
    slots[source].out.push_back({target, wire});
    slots[target].in.push_back({source, wire});
    note_change(target);
}

namespace {

/// A copy of an edge list that needs no allocation for the short lists of a DAG.
class EdgeSnapshot {
  public:
    explicit EdgeSnapshot(const EdgeList& list) : size_(list.size()) {
        if (size_ <= kInline) {
            std::copy(list.begin(), list.end(), inline_);
        } else {
            spill_.assign(list.begin(), list.end());
        }
    }
    const Edge* begin() const { return size_ <= kInline ? inline_ : spill_.data(); }
    const Edge* end() const { return begin() + size_; }

  private:
    static constexpr std::size_t kInline = 8;
    std::size_t size_;
    Edge inline_[kInline];
    std::vector<Edge> spill_;
};

}  // namespace

void MultiGraph::remove_node_retain_edges(int id) {
    stop_point();
    NodeSlot& slot = slots[id];
    if (!slot.alive()) {
        return;
    }
    const auto retire = [this, id] {
        NodeSlot& self = slots[id];
        self.in.clear();
        self.in.shrink_to_fit();
        self.out.clear();
        self.out.shrink_to_fit();
        self.mark_removed();
        --live_count;
    };
    if (slot.in.size() == 1 && slot.out.size() == 1) {
        // A node on one wire, which most removals take: the same steps as below, each list
        // read once.
        const Edge p = slot.in.front();
        const Edge s = slot.out.front();
        if (p.wire == s.wire && p.node != id && s.node != id) {
            erase_node_and_append(slots[p.node].out, id, Edge{s.node, p.wire});
            erase_node_and_append(slots[s.node].in, id, Edge{p.node, p.wire});
            note_change(s.node);
            note_change(s.node);
            note_change(id);
            retire();
            return;
        }
    }
    if (slot.in.size() == 2 && slot.out.size() == 2) {
        // A node on two wires the same way, its successors matched to its predecessors by
        // wire. A list that two of the joins reach loses both entries to the node at the
        // first, before it gains a joining edge, as below.
        const Edge p0 = slot.in[0];
        const Edge p1 = slot.in[1];
        const Edge s0 = slot.out[0];
        const Edge s1 = slot.out[1];
        const bool straight = s0.wire == p0.wire && s1.wire == p1.wire;
        const bool crossed = s1.wire == p0.wire && s0.wire == p1.wire;
        const Edge a0 = straight ? s0 : s1;
        const Edge a1 = straight ? s1 : s0;
        if ((straight || crossed) && s0.wire != s1.wire && p0.node != id && p1.node != id &&
            s0.node != id && s1.node != id) {
            erase_node_and_append(slots[p0.node].out, id, Edge{a0.node, p0.wire});
            erase_node_and_append(slots[a0.node].in, id, Edge{p0.node, p0.wire});
            erase_node_and_append(slots[p1.node].out, id, Edge{a1.node, p1.wire});
            erase_node_and_append(slots[a1.node].in, id, Edge{p1.node, p1.wire});
            note_change(a0.node);
            note_change(a1.node);
            note_change(s0.node);
            note_change(s1.node);
            note_change(id);
            retire();
            return;
        }
    }
    // Copies: add_edge may append to this node's own lists when it is its own neighbour,
    // which a DAG never builds, but the copies keep the walk well defined regardless. Held in
    // place, they cost a node of three or more wires no allocation.
    const EdgeSnapshot in(slot.in);
    const EdgeSnapshot out(slot.out);
    // The entries to this node go before the joining edges come: a neighbour's list then
    // never holds both at once, so a list of one or two edges stays inside its slot instead
    // of moving to a heap block for good. The joining edges are appended either way, so every
    // list ends in the same order, and the change log gets the same entries in the same order.
    for (const Edge& p : in) {
        erase_entries(slots[p.node].out, [id](const Edge& e) { return e.node == id; });
    }
    for (const Edge& s : out) {
        erase_entries(slots[s.node].in, [id](const Edge& e) { return e.node == id; });
    }
    for (const Edge& p : in) {
        for (const Edge& s : out) {
            if (s.wire != p.wire) {
                continue;
            }
            if (p.node == id || s.node == id) {
                // A loop's joining edge would end at this node, and the erasures took out
                // every such entry before.
                note_change(s.node);
            } else {
                add_edge(p.node, s.node, p.wire);
            }
        }
    }
    for (const Edge& s : out) {
        note_change(s.node);
    }
    note_change(id);
    retire();
}

void MultiGraph::insert_node_on_in_edges_multiple(int id, const std::vector<int>& others) {
    note_change(id);
    NodeSlot& self = slots[id];
    self.in.reserve(self.in.size() + others.size());
    self.out.reserve(self.out.size() + others.size());
    for (int x : others) {
        EdgeList& into_x = slots[x].in;
        if (into_x.size() == 1 && x != id && into_x.front().node != x) {
            // A wire's output node has the one edge from the wire's last node, which every
            // append to the circuit takes over: its one entry is written in place, and the
            // last node's edge to it moves to the end of its list as the new one.
            const Edge e = into_x.front();
            note_change(x);
            erase_and_append(slots[e.node].out, Edge{x, e.wire}, Edge{id, e.wire});
            self.in.push_back({e.node, e.wire});
            self.out.push_back({x, e.wire});
            into_x.front() = Edge{id, e.wire};
            continue;
        }
        // Cleared, not moved from, so the list keeps its storage for the entries below.
        EdgeSnapshot entering(slots[x].in);
        slots[x].in.clear();
        note_change(x);
        for (const Edge& e : entering) {
            const Edge old{x, e.wire};
            erase_entries(slots[e.node].out, [&old](const Edge& f) { return f == old; });
            slots[e.node].out.push_back({id, e.wire});
            slots[id].in.push_back({e.node, e.wire});
            slots[id].out.push_back({x, e.wire});
            slots[x].in.push_back({id, e.wire});
        }
    }
}

void MultiGraph::insert_node_on_out_edges_multiple(int id, const std::vector<int>& others) {
    note_change(id);
    slots[id].in.reserve(slots[id].in.size() + others.size());
    slots[id].out.reserve(slots[id].out.size() + others.size());
    for (int x : others) {
        EdgeSnapshot leaving(slots[x].out);
        slots[x].out.clear();
        for (const Edge& e : leaving) {
            const Edge old{x, e.wire};
            erase_entries(slots[e.node].in, [&old](const Edge& f) { return f == old; });
            slots[id].out.push_back({e.node, e.wire});
            slots[e.node].in.push_back({id, e.wire});
            note_change(e.node);
            slots[x].out.push_back({id, e.wire});
            slots[id].in.push_back({x, e.wire});
        }
    }
}

void MultiGraph::append_on_wires(int id, const int* wires, std::size_t count, int* last) {
    NodeSlot& self = slots[static_cast<std::size_t>(id)];
    // Sized as the per-gate append sizes them: a node on three or more wires has its lists
    // at their final length, in the graph's blocks. A build reserves the slots it fills, so
    // their capacity tells a large graph: there each list keeps a heap block of its own, which
    // its removal gives back for the heap to hand out again, as the blocks cannot, and the
    // peak stays where it was.
    if (slots.capacity() < kPooledEdgesBelowSlots) {
        if (count > self.out.capacity() && self.out.inside()) {
            self.out.adopt(edge_arena_.allocate(count), count);
        }
        if (self.in.size() + count > self.in.capacity() && self.in.inside()) {
            self.in.adopt(edge_arena_.allocate(self.in.size() + count), self.in.size() + count);
        }
    }
    self.out.reserve(count);
    // The in-list's room is made once: the nodes before lie in other slots, so their out-lists
    // growing moves none of it.
    Edge* const in = self.in.extend(count);
    for (std::size_t k = 0; k < count; ++k) {
        const int w = wires[k];
        const int before = last[w];
        slots[static_cast<std::size_t>(before)].out.push_back({id, w});
        in[k] = {before, w};
        last[w] = id;
    }
}

void MultiGraph::join_wire_outputs(const std::vector<int>& last, const std::vector<int>& output) {
    for (std::size_t w = 0; w < last.size(); ++w) {
        const int end = last[w];
        const int wire = static_cast<int>(w);
        slots[static_cast<std::size_t>(output[w])].in.push_back({end, wire});
        NodeSlot& slot = slots[static_cast<std::size_t>(end)];
        if (!slot.node->is_op()) {
            slot.out.push_back({output[w], wire});
            continue;
        }
        // A node last on several wires is joined once, at the first of them in its own order.
        const QubitList& qargs = static_cast<const DAGOpNode*>(slot.node.get())->qargs;
        int first = -1;
        for (int q : qargs) {
            if (last[static_cast<std::size_t>(q)] == end) {
                first = q;
                break;
            }
        }
        if (first != wire) {
            continue;
        }
        const EdgeSnapshot later(slot.out);
        slot.out.clear();
        for (int q : qargs) {
            if (last[static_cast<std::size_t>(q)] == end) {
                slot.out.push_back({output[static_cast<std::size_t>(q)], q});
            }
        }
        for (const Edge& e : later) {
            slot.out.push_back(e);
        }
    }
}

void MultiGraph::insert_node_on_out_edge(int id, int other, int wire) {
    EdgeList& list = slots[other].out;
    auto it =
        std::find_if(list.begin(), list.end(), [wire](const Edge& e) { return e.wire == wire; });
    if (it == list.end()) {
        return;
    }
    int t = it->node;
    list.erase(it);
    const Edge old{other, wire};
    erase_entries(slots[t].in, [&old](const Edge& f) { return f == old; });
    slots[other].out.push_back({id, wire});
    slots[id].in.push_back({other, wire});
    slots[id].out.push_back({t, wire});
    slots[t].in.push_back({id, wire});
    note_change(id);
    note_change(t);
}

void MultiGraph::insert_node_on_in_edge(int id, int other, int wire) {
    EdgeList& list = slots[other].in;
    auto it =
        std::find_if(list.begin(), list.end(), [wire](const Edge& e) { return e.wire == wire; });
    if (it == list.end()) {
        return;
    }
    int s = it->node;
    list.erase(it);
    const Edge old{other, wire};
    erase_entries(slots[s].out, [&old](const Edge& f) { return f == old; });
    slots[s].out.push_back({id, wire});
    slots[id].in.push_back({s, wire});
    slots[id].out.push_back({other, wire});
    slots[other].in.push_back({id, wire});
    note_change(id);
    note_change(other);
}

std::vector<DAGNode*> MultiGraph::successors(int id) const {
    std::vector<DAGNode*> result;
    for (const Edge& e : slots[id].out) {
        if (slots[e.node].alive()) {
            result.push_back(slots[e.node].node.get());
        }
    }
    return result;
}

std::vector<DAGNode*> MultiGraph::predecessors(int id) const {
    std::vector<DAGNode*> result;
    for (const Edge& e : slots[id].in) {
        if (slots[e.node].alive()) {
            result.push_back(slots[e.node].node.get());
        }
    }
    return result;
}

std::vector<int> MultiGraph::successor_indices(int id) const {
    std::vector<int> result;
    for (const Edge& e : slots[id].out) {
        if (slots[e.node].alive()) {
            result.push_back(e.node);
        }
    }
    return result;
}

std::vector<int> MultiGraph::predecessor_indices(int id) const {
    std::vector<int> result;
    for (const Edge& e : slots[id].in) {
        if (slots[e.node].alive()) {
            result.push_back(e.node);
        }
    }
    return result;
}

std::vector<std::tuple<int, int, int>> MultiGraph::out_edges(int id) const {
    std::vector<std::tuple<int, int, int>> result;
    for (const Edge& e : slots[id].out) {
        if (slots[e.node].alive()) {
            result.emplace_back(id, e.node, e.wire);
        }
    }
    return result;
}

std::vector<DAGNode*> MultiGraph::find_successors_by_edge(
    int id, const std::function<bool(int)>& wire_filter) const {
    std::vector<DAGNode*> result;
    for (const Edge& e : slots[id].out) {
        if (slots[e.node].alive() && wire_filter(e.wire)) {
            result.push_back(slots[e.node].node.get());
        }
    }
    return result;
}

std::vector<DAGNode*> MultiGraph::find_predecessors_by_edge(
    int id, const std::function<bool(int)>& wire_filter) const {
    std::vector<DAGNode*> result;
    for (const Edge& e : slots[id].in) {
        if (slots[e.node].alive() && wire_filter(e.wire)) {
            result.push_back(slots[e.node].node.get());
        }
    }
    return result;
}

DAGNode* MultiGraph::find_first_successor_by_edge(
    int id, const std::function<bool(int)>& wire_filter) const {
    for (const Edge& e : slots[id].out) {
        if (slots[e.node].alive() && wire_filter(e.wire)) {
            return slots[e.node].node.get();
        }
    }
    return nullptr;
}

std::vector<int> MultiGraph::in_degrees() const {
    std::vector<int> degree(slots.size(), -1);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].alive()) {
            degree[i] = static_cast<int>(slots[i].in.size());
        }
    }
    return degree;
}

std::vector<int> MultiGraph::topo_order() const {
    // As in the full sort of the default order: one pass in id order copies each node's
    // in-edge count and out-edge targets into a compact record, so that the walk, which jumps
    // between wires far apart in memory, meets one small record per node instead of its slot.
    struct Record {
        int degree;  // untaken in-edges, -1 for a dead slot
        int out[2];  // targets; out[0] <= kLong points into long_lists for more than two
    };
    constexpr int kNone = kNoEdgeTarget;
    constexpr int kLong = kLongEdgeList;
    const std::size_t n = slots.size();
    const std::unique_ptr<Record[]> owned_records(new Record[n]);
    Record* const records = owned_records.get();
    const NodeSlot* const slot_data = slots.data();
    std::vector<int> long_lists;
    // Every node is pushed at most once, so the stack never outgrows the slots: written through
    // a raw pointer, a push checks no capacity.
    const std::unique_ptr<int[]> owned_stack(new int[n]);
    int* const stack = owned_stack.get();
    std::size_t depth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const NodeSlot& slot = slot_data[i];
        Record& record = records[i];
        if (!slot.alive()) {
            record.degree = -1;
            continue;
        }
        record.degree = static_cast<int>(slot.in.size());
        pack_out_targets(slot.out, record.out, long_lists);
        if (record.degree == 0) {
            stack[depth++] = static_cast<int>(i);  // ascending, so the largest id is on top
        }
    }
    // Each edge takes one off its target's count, so parallel edges count as often as they are.
    // A node that becomes ready is pushed and taken soon, often next: its successors' records
    // are asked for now.
    const auto take_edge = [records](int t) {
        Record& target = records[t];
        if (target.degree > 0 && --target.degree == 0) {
            for (const int next : target.out) {
                if (next >= 0) {
                    __builtin_prefetch(&records[next]);
                }
            }
            return true;
        }
        return false;
    };
    std::vector<int> result;
    result.reserve(live_count);
    std::vector<int> batch;
    while (depth > 0) {
        stop_point();
        const int u = stack[--depth];
        result.push_back(u);
        const Record& record = records[u];
        if (record.out[0] >= kNone) {
            // Up to two targets: those made ready go on in ascending order.
            if (record.out[0] == kNone) {
                continue;
            }
            const int a = record.out[0];
            const int b = record.out[1];
            const bool a_ready = take_edge(a);
            const bool b_ready = b != kNone && take_edge(b);
            if (a_ready && b_ready) {
                stack[depth++] = std::min(a, b);
                stack[depth++] = std::max(a, b);
            } else if (a_ready) {
                stack[depth++] = a;
            } else if (b_ready) {
                stack[depth++] = b;
            }
        } else {
            const auto at = static_cast<std::size_t>(kLong - record.out[0]);
            const auto count = static_cast<std::size_t>(long_lists[at]);
            batch.clear();
            for (std::size_t k = 1; k <= count; ++k) {
                const int t = long_lists[at + k];
                if (take_edge(t)) {
                    batch.push_back(t);
                }
            }
            std::sort(batch.begin(), batch.end());
            for (const int t : batch) {
                stack[depth++] = t;
            }
        }
    }
    return result;
}

std::vector<DAGNode*> MultiGraph::sort_by_rank(const std::vector<int>& rank) const {
    const std::vector<int> ids = ids_by_rank(rank);
    std::vector<DAGNode*> result;
    result.reserve(ids.size());
    for (int id : ids) {
        result.push_back(slots[id].node.get());
    }
    return result;
}

std::vector<int> MultiGraph::ids_by_rank(const std::vector<int>& rank) const {
    // The walk reads compact copies of the degrees and out-lists, laid out by id, instead of
    // chasing each slot's own list: at a million nodes that is most of its cost. One pass over
    // the slots fills both.
    const std::size_t n = slots.size();
    std::vector<int> degree(n, -1);
    std::vector<int> first_out(n + 1, 0);
    std::vector<int> targets;
    targets.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        first_out[i] = static_cast<int>(targets.size());
        stop_point();
        if (slots[i].alive()) {
            degree[i] = static_cast<int>(slots[i].in.size());
            for (const Edge& e : slots[i].out) {
                targets.push_back(e.node);
            }
        }
    }
    first_out[n] = static_cast<int>(targets.size());
    // (rank, id) packed so that one integer comparison orders by key, then by id.
    auto pack = [&rank](int id) {
        return (static_cast<std::uint64_t>(rank[id]) << 32) | static_cast<std::uint32_t>(id);
    };
    std::vector<std::uint64_t> heap;
    const auto later = std::greater<std::uint64_t>{};
    for (std::size_t i = 0; i < n; ++i) {
        if (degree[i] == 0) {
            heap.push_back(pack(static_cast<int>(i)));
        }
    }
    std::make_heap(heap.begin(), heap.end(), later);
    std::vector<int> result;
    result.reserve(live_count);
    while (!heap.empty()) {
        stop_point();
        std::pop_heap(heap.begin(), heap.end(), later);
        int u = static_cast<int>(static_cast<std::uint32_t>(heap.back()));
        heap.pop_back();
        result.push_back(u);
        for (int k = first_out[u]; k < first_out[u + 1]; ++k) {
            int t = targets[k];
            if (degree[t] > 0 && --degree[t] == 0) {
                heap.push_back(pack(t));
                std::push_heap(heap.begin(), heap.end(), later);
            }
        }
    }
    return result;
}

std::vector<DAGNode*> MultiGraph::lexicographical_topological_sort(
    const std::function<std::string(const DAGNode*)>& key) const {
    if (!key) {
        throw std::bad_function_call();
    }
    std::vector<std::string> texts(slots.size());
    std::vector<std::string_view> keys(slots.size());
    std::vector<std::size_t> hashes(slots.size(), 0);
    std::vector<bool> present(slots.size(), false);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].alive()) {
            texts[i] = key(slots[i].node.get());
            stop_point();
            keys[i] = texts[i];
            hashes[i] = std::hash<std::string_view>{}(keys[i]);
            present[i] = true;
        }
    }
    return sort_by_rank(KeyRanker().rank(keys, hashes, present));
}

std::vector<DAGNode*> MultiGraph::lexicographical_topological_sort() const {
    std::vector<SortKey> texts(slots.size());
    std::vector<std::string_view> keys(slots.size());
    std::vector<std::size_t> hashes(slots.size(), 0);
    std::vector<bool> present(slots.size(), false);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].alive()) {
            texts[i] = slots[i].node->sort_key_text();
            keys[i] = texts[i].view();
            hashes[i] = std::hash<std::string_view>{}(keys[i]);
            stop_point();
            present[i] = true;
        }
    }
    return sort_by_rank(KeyRanker().rank(keys, hashes, present));
}

int MultiGraph::dag_longest_path_length() const {
    std::vector<int> order = topo_order();
    std::vector<int> distance(slots.size(), 0);
    int result = 0;
    for (int u : order) {
        stop_point();
        for (const Edge& e : slots[u].out) {
            distance[e.node] = std::max(distance[e.node], distance[u] + 1);
            result = std::max(result, distance[e.node]);
        }
    }
    return result;
}

std::vector<int> MultiGraph::dag_longest_path() const {
    std::vector<int> order = topo_order();
    if (order.empty()) {
        return {};
    }
    std::vector<int> distance(slots.size(), 0);
    std::vector<int> previous(slots.size(), -1);
    int best = 0;
    int end = order.front();
    for (int u : order) {
        for (const Edge& e : slots[u].out) {
            if (distance[u] >= distance[e.node]) {
                distance[e.node] = distance[u] + 1;
                previous[e.node] = u;
                if (distance[e.node] > best) {
                    best = distance[e.node];
                    end = e.node;
                }
            }
        }
    }
    std::vector<int> path;
    for (int v = end; v != -1; v = previous[v]) {
        path.push_back(v);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

std::vector<std::vector<DAGNode*>> MultiGraph::collect_runs(
    const std::function<bool(const DAGNode*)>& filter, const std::vector<int>* order) const {
    return collect_runs_by_id([this, &filter](int id) { return filter(slots[id].node.get()); },
                              order);
}

std::vector<std::vector<DAGNode*>> MultiGraph::collect_runs_by_id(
    const std::function<bool(int)>& filter, const std::vector<int>* order) const {
    std::vector<int> own_order;
    if (order == nullptr) {
        own_order = topo_order();
        order = &own_order;
    }
    std::vector<char> visited(slots.size(), 0);
    std::vector<std::vector<DAGNode*>> runs;
    for (int a : *order) {
        stop_point();
        if (visited[a] || !filter(a)) {
            continue;
        }
        std::vector<DAGNode*> run;
        int current = a;
        while (true) {
            if (visited[current] || !filter(current)) {
                break;
            }
            visited[current] = 1;
            run.push_back(slots[current].node.get());
            const int only = only_successor(current);
            if (only == -1 || !filter(only)) {
                break;
            }
            current = only;
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

int MultiGraph::only_successor(int id) const {
    int only = -1;
    for (const Edge& e : slots[id].out) {
        if (!slots[e.node].alive()) {
            continue;
        }
        if (only == -1) {
            only = e.node;
        } else if (e.node != only) {
            return -1;
        }
    }
    return only;
}

NodePtr MultiGraph::clone_node(const DAGNode* node) {
    if (node != nullptr) {
        switch (node->kind()) {
            case DAGNodeKind::op: {
                const auto* op_node = static_cast<const DAGOpNode*>(node);
                auto copy = std::make_unique<DAGOpNode>(
                    op_node->op, op_node->qargs, op_node->cargs().to_vector());
                copy->mark = op_node->mark;
                return copy;
            }
            case DAGNodeKind::in:
                return std::make_unique<DAGInNode>(static_cast<const DAGInNode*>(node)->wire);
            case DAGNodeKind::out:
                return std::make_unique<DAGOutNode>(static_cast<const DAGOutNode*>(node)->wire);
        }
    }
    throw std::invalid_argument("Unsupported DAGNode subtype");
}

}  // namespace vexa
