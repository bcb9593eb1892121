#include "optimizer/block_collection.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "core/stop_point.hpp"
#include "optimizer/packed_name_set.hpp"

namespace vexa {

namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
/// The ints a node address takes at the head of its record.
/// The bit of a node's entry in the walk's in-degree table that marks a node that does not
/// match; the bits below count its operation predecessors not yet released.
constexpr int kUnmatchedBit = 30;
constexpr int kUnmatched = 1 << kUnmatchedBit;
/// The count a slot without a live operation node keeps in the in-degree tables: not zero, so
/// that the search for nodes without operation predecessors passes over dead slots and wire
/// ends on the count alone. Nothing else reads it.
constexpr int kNoOperation = 1;
constexpr std::size_t kPointerInts = (sizeof(DAGOpNode*) + sizeof(int) - 1) / sizeof(int);
/// The records are built anew rather than brought up to date once more than one slot in this
/// many is listed as changed since their last update.
constexpr std::size_t kRebuildShare = 8;

/// Union-find over the qubits of one block at a time, numbered locally by first use through a
/// table indexed by wire (the DAG's wires are small non-negative numbers), so that no block
/// pays for hashing.
class BlockSplitter {
  public:
    explicit BlockSplitter(const DAGCircuit& dag)
        : local_(dag.input_map.empty() ? 0 : dag.input_map.rbegin()->first + 1, -1) {}

    /// Hands the block's components on disjoint qubits, in the order of their first node,
    /// those of at least `min_size` nodes, to `emit` as views valid until the next split.
    template <class Emit>
    void split(const Block& block, std::size_t min_size, Emit&& emit) {
        if (block.size() < min_size) {
            return;  // no component is larger than its block
        }
        for (int q : used_) {
            local_[q] = -1;
        }
        used_.clear();
        parent_.clear();
        component_of_root_.clear();
        bool wireless = false;
        for (const DAGOpNode* node : block) {
            wireless = wireless || node->qargs.empty();
            for (std::size_t i = 1; i < node->qargs.size(); ++i) {
                // Both roots afresh for each i; the first qubit's root goes under the other's.
                const int a = find_root(local_index(node->qargs[0]));
                const int b = find_root(local_index(node->qargs[i]));
                if (a != b) {
                    parent_[a] = b;
                }
            }
        }
        if (!wireless) {
            // The common case, one component: the block itself.
            bool single = true;
            int root = -1;
            for (const DAGOpNode* node : block) {
                const int r = find_root(local_index(node->qargs[0]));
                single = single && (root == -1 || r == root);
                root = r;
            }
            if (single) {
                emit(BlockView(block));
                return;
            }
        }
        // Components numbered by first node; their nodes are gathered by a counting sort, so
        // that a block of many small components allocates only for those that are emitted.
        component_sizes_.clear();
        node_component_.clear();
        for (const DAGOpNode* node : block) {
            if (node->qargs.empty()) {
                node_component_.push_back(-1);  // belongs to no component
                continue;
            }
            const int root = find_root(local_index(node->qargs[0]));
            if (component_of_root_[root] < 0) {
                component_of_root_[root] = static_cast<int>(component_sizes_.size());
                component_sizes_.push_back(0);
            }
            node_component_.push_back(component_of_root_[root]);
            ++component_sizes_[component_of_root_[root]];
        }
        std::size_t start = 0;
        for (int& size : component_sizes_) {
            const int count = size;
            size = static_cast<int>(start);  // now where the component starts in `grouped_`
            start += static_cast<std::size_t>(count);
        }
        grouped_.resize(start);
        std::vector<int>& fill = component_sizes_;  // advances to each component's end
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (node_component_[i] >= 0) {
                grouped_[static_cast<std::size_t>(fill[node_component_[i]]++)] = block[i];
            }
        }
        std::size_t begin = 0;
        for (int end : fill) {
            const auto stop = static_cast<std::size_t>(end);
            if (stop - begin >= min_size) {
                emit(BlockView(grouped_.data() + begin, stop - begin));
            }
            begin = stop;
        }
    }

  private:
    int local_index(int q) {
        if (local_[q] < 0) {
            local_[q] = static_cast<int>(parent_.size());
            used_.push_back(q);
            parent_.push_back(local_[q]);
            component_of_root_.push_back(-1);
        }
        return local_[q];
    }

    /// Root of a local qubit, with full path compression.
    int find_root(int q) {
        int root = q;
        while (parent_[root] != root) {
            root = parent_[root];
        }
        while (parent_[q] != root) {
            const int next = parent_[q];
            parent_[q] = root;
            q = next;
        }
        return root;
    }

    std::vector<int> local_;  // wire -> local qubit, -1 when not in the current block
    std::vector<int> used_;
    std::vector<int> parent_;
    std::vector<int> component_of_root_;
    std::vector<int> component_sizes_;
    std::vector<int> node_component_;
    Block grouped_;
};

/// The wires of an open block of at most two qubits as the narrow passes grow it, held in
/// locals rather than the splitter's tables: such a block is one piece exactly when one of its
/// nodes is on both qubits.
struct NarrowSpan {
    std::array<int, 2> qubits = {-1, -1};
    std::size_t qubit_count = 0;
    /// Bit k set: some node of the block has k wires.
    unsigned wire_counts = 0;

    /// Takes in a node on `wire_count` (at most two) distinct `wires`; false, taking nothing,
    /// where they would widen the block past `max_width` qubits.
    [[gnu::always_inline]] bool take(const int* wires,
                                     std::size_t wire_count,
                                     std::size_t max_width) {
        // At most two of the wires are new to the block. Wires are never negative: an unused
        // entry of `qubits` equals none of them. A wire the node lacks is given as the first
        // entry, which is never new.
        const int w0 = wire_count > 0 ? wires[0] : qubits[0];
        const int w1 = wire_count > 1 ? wires[1] : qubits[0];
        const bool fresh0 = w0 != qubits[0] && w0 != qubits[1];
        const bool fresh1 = w1 != qubits[0] && w1 != qubits[1];
        if (qubit_count + static_cast<std::size_t>(fresh0) + static_cast<std::size_t>(fresh1) >
            max_width) {
            return false;
        }
        if (fresh0) {
            qubits[qubit_count++] = w0;
        }
        if (fresh1) {
            qubits[qubit_count++] = w1;
        }
        wire_counts |= 1u << wire_count;
        return true;
    }

    /// Whether the block is one piece with every node on some wire.
    bool connected() const {
        const bool wireless = (wire_counts & 1u) != 0;
        const bool joined = (wire_counts & 4u) != 0;
        return !wireless && (qubit_count <= 1 || joined);
    }
};

/// The buffers whose records and working arrays a collection on `buffers` uses.
detail::CollectionBuffers& records_of(detail::CollectionBuffers& buffers) {
    return buffers.records != nullptr ? *buffers.records : buffers;
}

/// The working state of one collection: per node id whether it is a live operation node, its
/// match flag and its in-degree; the nodes that are ready but not taken yet; the work stack of
/// the running pass. Closed blocks are split into the result right away.
class Collector {
  public:
    /// With `changed` (see detail::collect_interacting_blocks), the records of an earlier
    /// collection on the same buffers are brought up to date instead of built anew.
    Collector(const DAGCircuit& dag,
              const std::set<std::string>& names,
              std::size_t min_size,
              detail::CollectionBuffers& buffers,
              detail::FlatBlocks* flat,
              const std::vector<int>* changed = nullptr)
        : graph_(dag.graph),
          splitter_(dag),
          min_size_(min_size),
          live_op_(records_of(buffers).live_op),
          match_(buffers.match),
          in_degree_(records_of(buffers).in_degree),
          pending_(records_of(buffers).pending),
          stack_(records_of(buffers).stack),
          frontier_(records_of(buffers).frontier),
          frontier_walk_(buffers.frontier_walk),
          qubits_(records_of(buffers).qubits),
          qubit_parent_(records_of(buffers).qubit_parent),
          adjacency_start_(records_of(buffers).adjacency_start),
          adjacency_(records_of(buffers).adjacency),
          block_(records_of(buffers).block),
          flat_(flat) {
        detail::CollectionBuffers& records = records_of(buffers);
        // Hashing a gate name is cheaper than the string comparisons of a tree look-up.
        const PackedNameSet lookup(names);
        // A node's kind stands for its operation's name, so a set whose every name has a kind
        // classes a node without reading its operation or hashing the name; a node of another
        // kind, or of none, then bears no name of the set.
        std::array<char, 128> kind_matches{};
        bool by_kind = true;
        for (const std::string& name : names) {
            const int kind = gate_name_kind(name);
            if (kind < 0 || kind >= static_cast<int>(kind_matches.size())) {
                by_kind = false;
                break;
            }
            kind_matches[static_cast<std::size_t>(kind)] = 1;
        }
        const std::size_t n = graph_.slots.size();
        detail::MatchCache& known = buffers.cache;
        std::vector<int>& base_in_degree = records.base_in_degree;
        // The per-slot tables grow with the slots between a run's collections; room for the
        // slots the graph has room for spares moving them as the slots grow.
        const auto room_for_slots = [&](auto& table) {
            if (table.capacity() < n) {
                table.reserve(std::max(n, graph_.slots.capacity()));
            }
        };
        room_for_slots(known);
        room_for_slots(match_);
        room_for_slots(live_op_);
        room_for_slots(base_in_degree);
        room_for_slots(adjacency_start_);
        room_for_slots(in_degree_);
        known.resize(n, 0);
        pending_.clear();
        stack_.clear();
        block_.clear();
        if (flat_ != nullptr) {
            flat_->nodes.clear();
            flat_->ends.clear();
        }
        // Whether a slot holds a live operation node does not depend on the names, so the
        // records built from it serve every name set; only the match flags are the names' own.
        // These per-slot steps are each used by several loops, which the compiler would
        // otherwise make call them once per slot; hence always_inline.
        auto mark_live = [&](std::size_t id) __attribute__((always_inline)) {
            const MultiGraph::NodeSlot& slot = graph_.slots[id];
            live_op_[id] = slot.alive() && (known[id] != 0 ? known[id] != 3 : slot.node->is_op());
        };
        auto classify = [&](std::size_t id) __attribute__((always_inline)) {
            const MultiGraph::NodeSlot& slot = graph_.slots[id];
            if (!slot.alive()) {
                match_[id] = 0;
                return;
            }
            if (known[id] == 0) {
                // The slot's tag tells the node's kind: a node of a kind outside the set is not
                // read at all.
                const std::uint8_t tag = slot.kind_tag();
                const int kind = MultiGraph::NodeSlot::name_kind_of(tag);
                if (tag == MultiGraph::NodeSlot::kNotOpTag) {
                    known[id] = 3;
                } else if (by_kind &&
                           (kind < 0 || kind_matches[static_cast<std::size_t>(kind)] == 0)) {
                    known[id] = 2;
                } else {
                    const auto* op_node = static_cast<const DAGOpNode*>(slot.node.get());
                    const bool named = by_kind || lookup.contains(op_node->op->name);
                    known[id] = named && well_formed(*op_node) ? 1 : 2;
                }
            }
            match_[id] = known[id] == 1 ? 1 : 0;
        };
        // Each operation node's wires and operation successors are copied into one compact
        // array: the passes below reach nodes in an order far from the slots' and would
        // otherwise read a slot and two edge lists per node.
        auto store_record = [&](std::size_t id) __attribute__((always_inline)) {
            const MultiGraph::NodeSlot& slot = graph_.slots[id];
            adjacency_start_[id] = static_cast<int>(adjacency_.size());
            // The node's address leads its record, so that a walk that takes the node into a
            // block finds it in the record it reads anyway instead of in the node's slot.
            DAGOpNode* node = static_cast<DAGOpNode*>(slot.node.get());
            // Written through a pointer into a local buffer and appended at its length after,
            // instead of a capacity check per entry or a zero fill of the longest record.
            const std::size_t longest = kPointerInts + 2 + slot.in.size() + slot.out.size();
            std::array<int, kPointerInts + 2 + 8> local;
            const std::size_t at = adjacency_.size();
            if (longest > local.size()) {
                adjacency_.resize(at + longest);
            }
            int* const first = longest > local.size() ? adjacency_.data() + at : local.data();
            int* out = first;
            std::memcpy(out, &node, sizeof node);
            out += kPointerInts;
            *out++ = static_cast<int>(slot.in.size());
            int degree = 0;
            for (const Edge& e : slot.in) {
                *out++ = e.wire;
                degree += live_op_[e.node];
            }
            int* count = out++;
            for (const Edge& e : slot.out) {
                *out = e.node;
                out += live_op_[e.node] != 0 ? 1 : 0;
            }
            *count = static_cast<int>(out - count - 1);
            if (first == local.data()) {
                adjacency_.insert(adjacency_.end(), first, out);
            } else {
                adjacency_.resize(at + static_cast<std::size_t>(out - first));
            }
            base_in_degree[id] = degree;
        };
        // The match flags follow the same list on their own, as the records may be another
        // name set's, brought up to date by its collections. They come first: every live node
        // then has its kind in `known`, which the records read instead of the node.
        if (changed != nullptr && buffers.matched_slots > 0 && buffers.matched_slots <= n &&
            buffers.match_changes_read <= changed->size()) {
            match_.resize(n, 0);
            for (std::size_t k = buffers.match_changes_read; k < changed->size(); ++k) {
                classify(static_cast<std::size_t>((*changed)[k]));
            }
            for (std::size_t id = buffers.matched_slots; id < n; ++id) {
                classify(id);
            }
        } else {
            match_.assign(n, 0);
            for (std::size_t id = 0; id < n; ++id) {
                stop_point();
                classify(id);
            }
        }
        buffers.matched_slots = changed != nullptr ? n : 0;
        buffers.match_changes_read = changed != nullptr ? changed->size() : 0;
        // Records of changed nodes go after the old ones; once those left behind would
        // outweigh the live ones, everything is built anew. So it is, too, when a good part of
        // the slots changed since (the first two-qubit collection after a one-qubit round that
        // rewrote most runs): the walks below read the records in about their order, and one
        // pass over the slots lays them out in it, where half of them appended past the old
        // ones would send every later walk of the run back and forth between two regions.
        const bool update = changed != nullptr && records.built_slots > 0 &&
                            records.built_slots <= n && records.changes_read <= changed->size() &&
                            adjacency_.size() <= 2 * records.built_adjacency + 4096 &&
                            (changed->size() - records.changes_read) * kRebuildShare <= n;
        if (update) {
            live_op_.resize(n, 0);
            base_in_degree.resize(n, kNoOperation);
            adjacency_start_.resize(n, 0);
            // Flags of every changed node first: the records read their neighbours' flags.
            for (std::size_t k = records.changes_read; k < changed->size(); ++k) {
                mark_live(static_cast<std::size_t>((*changed)[k]));
            }
            for (std::size_t id = records.built_slots; id < n; ++id) {
                mark_live(id);
            }
            for (std::size_t k = records.changes_read; k < changed->size(); ++k) {
                stop_point();
                const auto id = static_cast<std::size_t>((*changed)[k]);
                if (live_op_[id] != 0) {
                    store_record(id);
                } else {
                    base_in_degree[id] = kNoOperation;
                }
            }
            for (std::size_t id = records.built_slots; id < n; ++id) {
                stop_point();
                if (live_op_[id] != 0) {
                    store_record(id);
                }
            }
        } else {
            // Flags first, so that the records and every release read this compact table
            // instead of the scattered node objects.
            live_op_.assign(n, 0);
            for (std::size_t id = 0; id < n; ++id) {
                stop_point();
                mark_live(id);
            }
            base_in_degree.assign(n, kNoOperation);
            adjacency_start_.assign(n, 0);
            adjacency_.clear();
            // About a record per slot, so that the records seldom move while they are written.
            adjacency_.reserve(n * (kPointerInts + 6));
            for (std::size_t id = 0; id < n; ++id) {
                stop_point();
                if (live_op_[id] != 0) {
                    store_record(id);
                }
            }
            records.built_adjacency = adjacency_.size();
        }
        records.built_slots = changed != nullptr ? n : 0;
        records.changes_read = changed != nullptr ? changed->size() : 0;
        base_in_degree_ = &base_in_degree;
    }

    /// Readies the walk: the nodes without operation predecessors are pending.
    void start() {
        const std::vector<int>& base_in_degree = *base_in_degree_;
        // The flag of a node that does not match rides along with its count, so that a release
        // and a pop read one table instead of two.
        in_degree_.resize(base_in_degree.size());
        for (std::size_t id = 0; id < base_in_degree.size(); ++id) {
            in_degree_[id] = base_in_degree[id] | (match_[id] == 0 ? kUnmatched : 0);
        }
        // Few slots have no operation predecessor (slots without a live operation count
        // kNoOperation), so groups of them are passed over on a test of four counts at a time.
        constexpr std::size_t kGroup = 16;
        const std::size_t n = base_in_degree.size();
        const int* degrees = base_in_degree.data();
        std::size_t id = 0;
        auto visit = [&](std::size_t at) {
            if (live_op_[at] != 0 && degrees[at] == 0) {
                pending_.push_back(static_cast<int>(at));
                pending_unmatched_ += match_[at] == 0 ? 1 : 0;
            }
        };
        using Lanes = int __attribute__((vector_size(16)));
        constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(int);
        for (; id + kGroup <= n; id += kGroup) {
            Lanes zero = {};
            for (std::size_t k = 0; k < kGroup; k += kLanes) {
                Lanes lanes;
                std::memcpy(&lanes, degrees + id + k, sizeof lanes);
                zero |= lanes == 0;
            }
            bool any_zero = false;
            for (std::size_t k = 0; k < kLanes; ++k) {
                any_zero |= zero[k] != 0;
            }
            if (any_zero) {
                for (std::size_t k = 0; k < kGroup; ++k) {
                    visit(id + k);
                }
            }
        }
        for (; id < n; ++id) {
            visit(id);
        }
        order_like_default(pending_);
    }

    /// No matching node has a matching operation successor. A block of width one then keeps
    /// at most one node per piece: two nodes on its wire would need the nodes between them
    /// released within the block's pass, which releases only the matching ones it reaches.
    bool matches_apart() const {
        for (std::size_t id = 0; id < match_.size(); ++id) {
            if (match_[id] == 0) {
                continue;
            }
            const int* record = record_of(static_cast<int>(id));
            const int* successors = record + 1 + record[0];
            const int count = *successors++;
            for (int i = 0; i < count; ++i) {
                if (match_[successors[i]] != 0) {
                    return false;
                }
            }
        }
        return true;
    }

    bool done() const { return pending_.empty(); }

    /// The whole collection: alternating passes from the start until nothing is pending, each
    /// matching pass plain without a width, bounded by the width given.
    void collect(std::optional<std::size_t> max_width) {
        start();
        if (max_width && *max_width <= 2 && frontier_walk_) {
            if (every_op_matches()) {
                frontier_collect(*max_width);
                return;
            }
            // The first skipping pass takes every node that does not match and is ready at
            // the start, wherever it waits; after it the ring's rules below hold.
            skip_pass();
            if (!mixed_collect(*max_width)) {
                return;
            }
        }
        while (!done()) {
            skip_pass();
            if (max_width) {
                bounded_pass(*max_width);
            } else {
                plain_pass();
            }
        }
    }

    std::vector<Block>& result() { return result_; }

    // The passes work on node ids and the graph's slots: a node object is touched only when it
    // joins a block.

    /// Consumes every ready node that does not match, including the nodes that become ready
    /// meanwhile; hands the matching ones back to the pending list.
    void skip_pass() {
        take_pending();
        while (!stack_.empty()) {
            stop_point();
            if (stack_unmatched_ == 0) {
                // Every id left would be popped and handed over as it is.
                if (pending_.empty()) {
                    std::swap(pending_, stack_);
                    std::reverse(pending_.begin(), pending_.end());
                } else {
                    pending_.insert(pending_.end(), stack_.rbegin(), stack_.rend());
                }
                stack_.clear();
                return;
            }
            const int id = stack_.back();
            stack_.pop_back();
            if (unmatched_ready(id)) {
                --stack_unmatched_;
                release(id);
            } else {
                pending_.push_back(id);
            }
        }
    }

    /// Takes every ready node that matches, including the nodes that become ready meanwhile,
    /// into one block; hands the others back to the pending list.
    void plain_pass() {
        take_pending();
        Block& block = block_;
        block.clear();
        while (!stack_.empty()) {
            const int id = stack_.back();
            stack_.pop_back();
            if (!unmatched_ready(id)) {
                const int* record = record_of(id);
                block.push_back(node_of_record(record));
                release_record(record);
            } else {
                set_aside(id);
            }
        }
        finish(block, false);
    }

    /// The matching pass that closes its block at the first node that would widen it past
    /// `max_width` qubits, or at a matching node that is wider than that by itself. A node's
    /// qubits are the wires of its in-edges (one per qubit argument).
    void bounded_pass(std::size_t max_width) {
        if (max_width <= 2) {
            narrow_pass(max_width);
            return;
        }
        take_pending();
        Block& block = block_;
        block.clear();
        std::vector<int>& qubits = qubits_;  // of the block; at most max_width entries
        qubits.clear();
        // Whether the block is one piece is followed here, on its few qubits, so that the
        // common connected block needs no look at its nodes' qubit arguments afterwards.
        std::vector<int>& parent = qubit_parent_;
        parent.clear();
        bool wireless = false;
        auto local = [&qubits](int q) {
            return static_cast<int>(std::find(qubits.begin(), qubits.end(), q) - qubits.begin());
        };
        auto root = [&parent](int i) {
            while (parent[i] != i) {
                i = parent[i];
            }
            return i;
        };
        while (!stack_.empty()) {
            const int id = stack_.back();
            stack_.pop_back();
            if (unmatched_ready(id)) {
                set_aside(id);
                continue;
            }
            const int* record = record_of(id);
            const auto wire_count = static_cast<std::size_t>(record[0]);
            const int* wires = record + 1;
            if (wire_count > max_width) {
                // It can join no block. Consumed here so that the collection moves on, but a
                // block that would go on past it on its wires would hide it from the block's
                // unitary, so the open block ends.
                release_record(record);
                if (block.empty()) {
                    continue;
                }
                close();
                break;
            }
            std::size_t count = qubits.size();
            bool fits = true;
            for (std::size_t i = 0; i < wire_count; ++i) {
                if (local(wires[i]) == static_cast<int>(qubits.size()) && ++count > max_width) {
                    fits = false;
                    break;
                }
            }
            if (!fits) {
                pending_.push_back(id);
                close();
                break;
            }
            block.push_back(node_of_record(record));
            wireless = wireless || wire_count == 0;
            for (std::size_t i = 0; i < wire_count; ++i) {
                if (local(wires[i]) == static_cast<int>(qubits.size())) {
                    qubits.push_back(wires[i]);
                    parent.push_back(static_cast<int>(parent.size()));
                }
            }
            for (std::size_t i = 1; i < wire_count; ++i) {
                const int a = root(local(wires[0]));
                const int b = root(local(wires[i]));
                if (a != b) {
                    parent[a] = b;
                }
            }
            release_record(record);
        }
        bool connected = !wireless;
        for (std::size_t i = 1; i < parent.size() && connected; ++i) {
            connected = root(static_cast<int>(i)) == root(0);
        }
        finish(block, connected);
    }

  private:
    /// Every live operation node matches: no pass then ever sets a node aside.
    bool every_op_matches() const {
        const std::size_t n = std::min(live_op_.size(), match_.size());
        const char* live = live_op_.data();
        const char* matched = match_.data();
        // The flags are 0 or 1, eight slots to a word.
        std::uint64_t unmatched = 0;
        std::size_t id = 0;
        for (; id + 8 <= n; id += 8) {
            std::uint64_t l = 0;
            std::uint64_t m = 0;
            std::memcpy(&l, live + id, 8);
            std::memcpy(&m, matched + id, 8);
            unmatched |= l & ~m;
        }
        for (; id < n; ++id) {
            unmatched |= static_cast<std::uint64_t>(live[id] & (matched[id] ^ 1));
        }
        return unmatched == 0;
    }

    // With every node matching, the skipping pass only reverses the pending list, and the
    // narrow pass takes all of it as its stack and hands back what is left of the stack with
    // the node that did not fit at its bottom: the pending list and the stack are one list
    // throughout, held here in a ring and read from its end or, once reversed, from its start.
    // A pass then costs the nodes it takes, not the width of the whole frontier twice.

    /// The whole collection, as collect would run it, for blocks of at most `max_width` (1 or
    /// 2) qubits.
    void frontier_collect(std::size_t max_width) {
        ring_from_pending();
        bool top_first = false;  // the stack's top is the ring's first entry, else its last
        while (count_ != 0) {
            stop_point();
            top_first = !top_first;  // the skipping pass
            if (top_first) {
                frontier_pass<true>(max_width);
            } else {
                frontier_pass<false>(max_width);
            }
        }
    }

    /// The pending list moves into the ring, its first entry at the head, with room for
    /// twice its length.
    void ring_from_pending() {
        std::vector<int>& ring = frontier_;
        std::size_t capacity = 64;
        while (capacity < 2 * pending_.size()) {
            capacity *= 2;
        }
        ring.assign(capacity, 0);
        std::copy(pending_.begin(), pending_.end(), ring.begin());
        head_ = 0;
        count_ = pending_.size();
        pending_.clear();
        pending_unmatched_ = 0;
    }

    template <bool TopFirst>
    [[gnu::always_inline]] int pop_top() {
        const std::size_t mask = frontier_.size() - 1;
        --count_;
        if constexpr (TopFirst) {
            const int id = frontier_[head_];
            head_ = (head_ + 1) & mask;
            return id;
        } else {
            return frontier_[(head_ + count_) & mask];
        }
    }

    template <bool TopFirst>
    [[gnu::always_inline]] void push_top(int id) {
        if (count_ == frontier_.size()) {
            grow_ring();
        }
        const std::size_t mask = frontier_.size() - 1;
        if constexpr (TopFirst) {
            head_ = (head_ + mask) & mask;
            frontier_[head_] = id;
        } else {
            frontier_[(head_ + count_) & mask] = id;
        }
        ++count_;
    }

    /// Doubles the ring, its entries kept in order from the head on.
    void grow_ring() {
        std::vector<int> wider(2 * frontier_.size());
        const std::size_t mask = frontier_.size() - 1;
        for (std::size_t i = 0; i < count_; ++i) {
            wider[i] = frontier_[(head_ + i) & mask];
        }
        frontier_.swap(wider);
        head_ = 0;
    }

    /// narrow_pass on the ring.
    template <bool TopFirst>
    void frontier_pass(std::size_t max_width) {
        Block& block = block_;
        block.clear();
        NarrowSpan span;
        while (count_ != 0) {
            const int id = pop_top<TopFirst>();
            const int* record = record_of(id);
            const auto wire_count = static_cast<std::size_t>(record[0]);
            const int* wires = record + 1;
            if (wire_count > max_width) {
                release_to_ring<TopFirst>(record);
                if (block.empty()) {
                    continue;
                }
                break;
            }
            if (!span.take(wires, wire_count, max_width)) {
                push_top<!TopFirst>(id);  // below the rest of the stack
                break;
            }
            block.push_back(node_of_record(record));
            release_to_ring<TopFirst>(record);
        }
        finish(block, span.connected());
    }

    /// release_record onto the ring's stack (no node carries the flag of one that does not
    /// match).
    template <bool TopFirst>
    [[gnu::always_inline]] void release_to_ring(const int* record) {
        const int* successors = record + 1 + record[0];
        const int count = *successors++;
        for (int i = 0; i < count; ++i) {
            if (--in_degree_[successors[i]] == 0) {
                push_top<TopFirst>(successors[i]);
            }
        }
    }

    // With nodes that do not match, the skipping pass consumes them and the narrow pass sets
    // aside those it meets; both lists' buffers would be copied whole on every pass. But a
    // narrow pass pops nodes that do not match only right after releasing them (a block of one
    // wire releases one successor at a time), so it hands back its list as it found it, less
    // what it took, with the set-aside nodes and the node that did not fit below the bottom.
    // The next skipping pass then pops every matching node above those in order, which is a
    // flip of the ring's orientation, and consumes the set-aside nodes at the far end. Held in
    // the ring, a pass costs the nodes it takes and those set aside, not the frontier twice.

    /// The collection from the end of its first skipping pass, in the ring: false once it is
    /// done; true when a narrow pass left a node that does not match inside the list, which
    /// is then handed back to the pending list for the two-list walk to go on from (its
    /// skipping pass next).
    bool mixed_collect(std::size_t max_width) {
        ring_from_pending();
        bottom_unmatched_ = 0;
        // The stack's top is the ring's last entry, as the pending list's last.
        bool top_first = false;
        while (true) {
            stop_point();
            const bool mixed =
                top_first ? mixed_pass<true>(max_width) : mixed_pass<false>(max_width);
            if (mixed) {
                hand_back_ring(top_first);
                return true;
            }
            if (count_ == 0) {
                return false;
            }
            top_first = !top_first;
            if (top_first) {
                consume_bottom<true>();
            } else {
                consume_bottom<false>();
            }
        }
    }

    /// The skipping pass on the ring, whose top is now its first entry when `TopFirst` (the
    /// orientation has just flipped): the set-aside nodes, at the new top's end, are popped
    /// last-set-aside first and consumed with what they release, the matching nodes among
    /// these going onto the top in the order popped.
    template <bool TopFirst>
    void consume_bottom() {
        std::vector<int>& work = stack_;
        work.clear();
        for (std::size_t i = 0; i < bottom_unmatched_; ++i) {
            work.push_back(pop_top<TopFirst>());
        }
        // The node set aside first lies at the far end: popped last.
        bottom_unmatched_ = 0;
        while (!work.empty()) {
            const int id = work.back();
            work.pop_back();
            if (!unmatched_ready(id)) {
                push_top<TopFirst>(id);
                continue;
            }
            const int* record = record_of(id);
            const int* successors = record + 1 + record[0];
            const int count = *successors++;
            for (int i = 0; i < count; ++i) {
                if ((--in_degree_[successors[i]] & (kUnmatched - 1)) == 0) {
                    work.push_back(successors[i]);
                }
            }
        }
    }

    /// narrow_pass on the ring, whose top is its first entry when `TopFirst`: true when a node
    /// that does not match is left inside the list.
    template <bool TopFirst>
    bool mixed_pass(std::size_t max_width) {
        Block& block = block_;
        block.clear();
        std::vector<int>& set_aside = pending_;
        set_aside.clear();
        NarrowSpan span;
        // Nodes that do not match pushed by this pass's releases and not popped yet.
        std::size_t unmatched_inside = 0;
        int unfit = -1;
        auto release = [&](const int* record) {
            const int* successors = record + 1 + record[0];
            const int count = *successors++;
            for (int i = 0; i < count; ++i) {
                const int state = --in_degree_[successors[i]];
                if ((state & (kUnmatched - 1)) == 0) {
                    push_top<TopFirst>(successors[i]);
                    unmatched_inside += static_cast<std::size_t>(state) >> kUnmatchedBit;
                }
            }
        };
        while (count_ != 0) {
            const int id = pop_top<TopFirst>();
            if (unmatched_ready(id)) {
                --unmatched_inside;
                set_aside.push_back(id);
                continue;
            }
            const int* record = record_of(id);
            const auto wire_count = static_cast<std::size_t>(record[0]);
            const int* wires = record + 1;
            if (wire_count > max_width) {
                release(record);
                if (block.empty()) {
                    continue;
                }
                break;
            }
            if (!span.take(wires, wire_count, max_width)) {
                unfit = id;
                break;
            }
            block.push_back(node_of_record(record));
            release(record);
        }
        // Below the rest of the list: the node that did not fit, then the set-aside nodes, the
        // first set aside lowest.
        if (unfit >= 0) {
            push_top<!TopFirst>(unfit);
        }
        for (std::size_t i = set_aside.size(); i-- > 0;) {
            push_top<!TopFirst>(set_aside[i]);
        }
        bottom_unmatched_ = set_aside.size();
        set_aside.clear();
        finish(block, span.connected());
        return unmatched_inside != 0;
    }

    /// The ring's list into the pending list, bottom first, with its count of nodes that do
    /// not match, for the two-list walk to go on from.
    void hand_back_ring(bool top_first) {
        pending_.clear();
        const std::size_t mask = frontier_.size() - 1;
        std::size_t unmatched = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::size_t at = top_first ? head_ + count_ - 1 - i : head_ + i;
            const int id = frontier_[at & mask];
            pending_.push_back(id);
            unmatched += unmatched_ready(id) ? 1 : 0;
        }
        pending_unmatched_ = unmatched;
        count_ = 0;
        bottom_unmatched_ = 0;
    }

    /// bounded_pass for blocks of at most two qubits, the widths the synthesis asks for: the
    /// block's qubits are held in two locals, and a block on two qubits is one piece exactly
    /// when one of its nodes is on both.
    void narrow_pass(std::size_t max_width) {
        take_pending();
        Block& block = block_;
        block.clear();
        NarrowSpan span;
        while (!stack_.empty()) {
            const int id = stack_.back();
            stack_.pop_back();
            if (unmatched_ready(id)) {
                set_aside(id);
                continue;
            }
            const int* record = record_of(id);
            const auto wire_count = static_cast<std::size_t>(record[0]);
            const int* wires = record + 1;
            if (wire_count > max_width) {
                // As in bounded_pass: consumed, and the open block ends.
                release_record(record);
                if (block.empty()) {
                    continue;
                }
                close();
                break;
            }
            if (!span.take(wires, wire_count, max_width)) {
                pending_.push_back(id);
                close();
                break;
            }
            block.push_back(node_of_record(record));
            release_record(record);
        }
        finish(block, span.connected());
    }

    /// Puts operation nodes without operation predecessors in the order the DAG's default
    /// topological order gives them, without sorting the whole DAG. That order pops the input
    /// nodes (key "[]") by id and, after each, every operation node it made ready (their keys
    /// sort before "[]"), smallest (key, id) first; so such a node comes after the last input
    /// node of its wires, and nodes made ready by the same input node come by (key, id). A node
    /// without wires (key "[]") comes by id between the input nodes.
    void order_like_default(std::vector<int>& roots) const {
        struct Place {
            int trigger;   // id of the input node after which the node comes
            int wireless;  // 1 for a node without wires: after those made ready by `trigger`
            SortKey key;
            int id;
        };
        std::vector<int> inputs;  // input node ids, ascending
        std::vector<Place> places;
        places.reserve(roots.size());
        for (int root : roots) {
            const DAGOpNode* node = node_of(root);
            const EdgeList& in = graph_.slots[root].in;
            if (!in.empty()) {
                int trigger = -1;
                for (const Edge& e : in) {
                    trigger = std::max(trigger, e.node);
                }
                places.push_back({trigger, 0, node->qubits_key(), root});
                continue;
            }
            if (inputs.empty()) {
                for (std::size_t id = 0; id < graph_.slots.size(); ++id) {
                    const MultiGraph::NodeSlot& slot = graph_.slots[id];
                    if (slot.alive() && slot.node->kind() == DAGNodeKind::in) {
                        inputs.push_back(static_cast<int>(id));
                    }
                }
            }
            auto below = std::lower_bound(inputs.begin(), inputs.end(), node->id);
            const int trigger = below == inputs.begin() ? -1 : *(below - 1);
            places.push_back({trigger, 1, node->qubits_key(), root});
        }
        std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
            if (a.trigger != b.trigger) return a.trigger < b.trigger;
            if (a.wireless != b.wireless) return a.wireless < b.wireless;
            if (a.key != b.key) return a.key < b.key;
            return a.id < b.id;
        });
        for (std::size_t i = 0; i < places.size(); ++i) {
            roots[i] = places[i].id;
        }
    }

    /// A live operation node's record after its leading address: its number of wires, the
    /// wires, its number of operation successors, their ids.
    const int* record_of(int id) const {
        return adjacency_.data() + adjacency_start_[id] + kPointerInts;
    }

    /// The node whose record (as record_of gives it) is at hand.
    static DAGOpNode* node_of_record(const int* record) {
        DAGOpNode* node = nullptr;
        std::memcpy(&node, record - kPointerInts, sizeof node);
        return node;
    }

    DAGOpNode* node_of(int id) const {
        return static_cast<DAGOpNode*>(graph_.slots[id].node.get());
    }

    /// A gate whose operation type is not the number of its node's wires has no sound matrix
    /// or parity; the DAG never holds a wire twice, so the qargs are distinct.
    static bool well_formed(const DAGOpNode& node) {
        return static_cast<int>(node.op->operation_type) == static_cast<int>(node.qargs.size());
    }

    /// Whether a node on the work stack or the pending list does not match: all its
    /// predecessors are released, so its entry holds the flag alone.
    bool unmatched_ready(int id) const { return in_degree_[id] != 0; }

    /// The work stack takes over the pending list (whose buffer is kept for reuse).
    void take_pending() {
        stack_.clear();
        std::swap(stack_, pending_);
        stack_unmatched_ = pending_unmatched_;
        pending_unmatched_ = 0;
    }

    /// A popped id that does not match goes back to the pending list.
    void set_aside(int id) {
        --stack_unmatched_;
        ++pending_unmatched_;
        pending_.push_back(id);
    }

    /// One in-edge of each operation successor is used up; those now ready go on the stack.
    void release(int id) { release_record(record_of(id)); }

    /// release for the node whose record (as record_of gives it) is at hand.
    [[gnu::always_inline]] void release_record(const int* record) {
        const int* successors = record + 1 + record[0];
        const int count = *successors++;
        for (int i = 0; i < count; ++i) {
            const int state = --in_degree_[successors[i]];
            if ((state & (kUnmatched - 1)) == 0) {
                stack_.push_back(successors[i]);
                stack_unmatched_ += static_cast<std::size_t>(state) >> kUnmatchedBit;
            }
        }
    }

    /// Hands the rest of the work stack back, bottom first.
    void close() {
        pending_.insert(pending_.end(), stack_.begin(), stack_.end());
        stack_.clear();
        pending_unmatched_ += stack_unmatched_;
        stack_unmatched_ = 0;
    }

    /// Splits the block into the result; `connected`: it is known to be one piece, with every
    /// node on some wire, so it goes in whole.
    void finish(Block& block, bool connected) {
        if (block.empty()) {
            return;
        }
        if (connected) {
            if (block.size() < min_size_) {
                return;
            }
            emit(BlockView(block));
            return;
        }
        splitter_.split(block, min_size_, [this](BlockView component) { emit(component); });
    }

    /// One block of the result; the working block keeps its buffer for the next one.
    void emit(BlockView nodes) {
        if (flat_ != nullptr) {
            flat_->nodes.insert(flat_->nodes.end(), nodes.begin(), nodes.end());
            flat_->ends.push_back(flat_->nodes.size());
        } else {
            result_.emplace_back(nodes.begin(), nodes.end());
        }
    }

    const MultiGraph& graph_;
    BlockSplitter splitter_;
    std::size_t min_size_;
    std::vector<char>& live_op_;
    std::vector<char>& match_;
    std::vector<int>& in_degree_;
    std::vector<int>& pending_;
    std::vector<int>& stack_;
    std::vector<int>& frontier_;
    bool frontier_walk_;
    /// Where the ring's list starts in `frontier_` (a power of two long) and how long it is.
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    // How many ids in each list do not match: once none is left on the stack, a skipping pass
    // has only to hand the rest over in reverse.
    std::size_t pending_unmatched_ = 0;
    std::size_t stack_unmatched_ = 0;
    /// How many nodes that do not match lie at the bottom of the ring's list, set aside by the
    /// last narrow pass on it.
    std::size_t bottom_unmatched_ = 0;
    std::vector<int>& qubits_;
    std::vector<int>& qubit_parent_;
    std::vector<int>& adjacency_start_;
    std::vector<int>& adjacency_;
    Block& block_;
    detail::FlatBlocks* flat_;  // the blocks go here when set, else into result_
    const std::vector<int>* base_in_degree_ = nullptr;
    std::vector<Block> result_;
};

}  // namespace

std::vector<Block> collect_all_matching_blocks(DAGCircuit& dag,
                                               const std::set<std::string>& names,
                                               std::size_t min_size) {
    detail::CollectionBuffers buffers;
    Collector collector(dag, names, min_size, buffers, nullptr);
    collector.collect(std::nullopt);
    return std::move(collector.result());
}

void detail::collect_all_matching_blocks(DAGCircuit& dag,
                                         const std::set<std::string>& names,
                                         std::size_t min_size,
                                         CollectionBuffers& buffers,
                                         FlatBlocks& out) {
    Collector collector(dag, names, min_size, buffers, &out);
    collector.collect(std::nullopt);
}

std::vector<Block> collect_interacting_blocks(DAGCircuit& dag,
                                              const std::set<std::string>& names,
                                              std::size_t max_width,
                                              std::size_t min_size) {
    detail::MatchCache cache;
    return detail::collect_interacting_blocks(dag, names, max_width, min_size, cache);
}

std::vector<Block> detail::collect_interacting_blocks(DAGCircuit& dag,
                                                      const std::set<std::string>& names,
                                                      std::size_t max_width,
                                                      std::size_t min_size,
                                                      MatchCache& cache) {
    if (max_width == kUnlimited) {
        return collect_all_matching_blocks(dag, names, min_size);
    }
    detail::CollectionBuffers buffers;
    buffers.cache = std::move(cache);
    std::vector<Block> result;
    {
        Collector collector(dag, names, min_size, buffers, nullptr);
        collector.collect(max_width);
        result = std::move(collector.result());
    }
    cache = std::move(buffers.cache);
    return result;
}

void detail::collect_interacting_blocks(DAGCircuit& dag,
                                        const std::set<std::string>& names,
                                        std::size_t max_width,
                                        std::size_t min_size,
                                        CollectionBuffers& buffers,
                                        FlatBlocks& out) {
    Collector collector(dag, names, min_size, buffers, &out);
    collector.collect(max_width);
}

void detail::collect_interacting_blocks(DAGCircuit& dag,
                                        const std::set<std::string>& names,
                                        std::size_t max_width,
                                        std::size_t min_size,
                                        CollectionBuffers& buffers,
                                        FlatBlocks& out,
                                        const std::vector<int>& changed) {
    Collector collector(dag, names, min_size, buffers, &out, &changed);
    // Every piece of such a collection would fall below the size, so no walk is needed to
    // know that it finds nothing.
    if (max_width == 1 && min_size >= 2 && collector.matches_apart()) {
        return;
    }
    collector.collect(max_width);
}

}  // namespace vexa
