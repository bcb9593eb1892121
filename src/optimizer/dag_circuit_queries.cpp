// The read-only side of the DAG: orders, neighbours, wire walks, layers, edges, reachability
// and runs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "optimizer/dag_circuit.hpp"

namespace vexa {

namespace {

// Lets the const overloads sort without touching the cached default order. With no key, the
// graph's own lexicographical sort is used rather than default_order_, so each call sorts the
// whole graph afresh.
std::vector<DAGNode*> sorted_nodes(const MultiGraph& graph, const DAGCircuit::KeyFunction& key) {
    return key ? graph.lexicographical_topological_sort(key)
               : graph.lexicographical_topological_sort();
}

/// The first eight bytes of `text` (zeros past its end) as a number that orders as the bytes
/// do: two keys whose numbers differ compare as their numbers, without reading their text.
std::uint64_t leading_bytes(const std::string& text) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), sizeof bytes));
    std::uint64_t word = 0;
    for (const unsigned char b : bytes) {
        // Bytes are packed first-byte-highest, so the numbers order as the text does. For example,
        // "ab" becomes a, b, then six zero bytes. A text shorter than eight bytes is padded with
        // zeros, so it sorts before any longer text sharing its prefix.
        word = word << 8 | b;
    }
    return word;
}

/// Sorts the key indices in [first, last) by the text of their keys, which are distinct. A
/// large circuit brings thousands of keys of a few bytes, most told apart by their first
/// eight; comparing those as numbers in one array spares a walk to each string's text.
void sort_by_key_text(std::vector<int>::iterator first,
                      std::vector<int>::iterator last,
                      const std::vector<std::string>& keys) {
    std::vector<std::pair<std::uint64_t, int>> entries;
    entries.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it != last; ++it) {
        entries.emplace_back(leading_bytes(keys[static_cast<std::size_t>(*it)]), *it);
    }
    std::sort(entries.begin(), entries.end(), [&keys](const auto& a, const auto& b) {
        // Equal numbers mean the first eight bytes match, or zero padding hides a length
        // difference. Only then is the full text compared.
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return keys[static_cast<std::size_t>(a.second)] < keys[static_cast<std::size_t>(b.second)];
    });
    // Writes the sorted indices back over the caller's range, in place.
    for (const auto& entry : entries) {
        *first++ = entry.second;
    }
}

}  // namespace

// Interns `key` and returns its index in sort_keys_, appending it the first time it is seen.
// sort_key_index_ is an open-addressed table with linear probing. Each entry holds a hash and a
// key index, and index -1 marks an empty entry.
int DAGCircuit::sort_key_index(std::string_view key) {
    // At most half full, so that a probe ends soon at an empty entry.
    if (2 * (sort_keys_.size() + 1) > sort_key_index_.size()) {
        // Grows to max(64, double the size), so the size stays a power of two and `mask` works.
        // Example: with 32 keys in a 64-entry table, adding a 33rd gives 2 * 33 = 66 > 64, so the
        // table grows to 128.
        std::vector<KeyEntry> table(std::max<std::size_t>(64, 2 * sort_key_index_.size()),
                                    KeyEntry{0, -1});
        const std::size_t mask = table.size() - 1;
        // Re-places only the filled entries, using their stored hash, so no key text is hashed
        // again.
        for (const KeyEntry& e : sort_key_index_) {
            if (e.index >= 0) {
                std::size_t at = e.hash & mask;
                while (table[at].index >= 0) {
                    at = (at + 1) & mask;
                }
                table[at] = e;
            }
        }
        sort_key_index_ = std::move(table);
    }
    const std::size_t hash = std::hash<std::string_view>{}(key);
    const std::size_t mask = sort_key_index_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        KeyEntry& e = sort_key_index_[at];
        // An empty entry ends the probe: the key is new and takes the next index, which equals the
        // current size of sort_keys_.
        if (e.index < 0) {
            e = KeyEntry{hash, static_cast<int>(sort_keys_.size())};
            sort_keys_.emplace_back(key);
            return e.index;
        }
        // The stored hash is compared first, so a string comparison happens only on a likely
        // match.
        if (e.hash == hash && sort_keys_[static_cast<std::size_t>(e.index)] == key) {
            return e.index;
        }
    }
}

void DAGCircuit::note_slot_keys() {
    // Slots are only ever appended and a node keeps its qubits, so only new slots need keys.
    // The nodes the passes add are on the wires the last build laid its table by qubits out
    // for (a key is the text of the qubits): one the table knows costs no hashing of the text.
    const std::size_t table_wires = key_table_wires_;
    // key_by_qubits_ holds table_wires one-qubit entries, then table_wires squared pair entries.
    // Pair (a, b) sits at table_wires * (a + 1) + b. With 3 wires, pair (1, 2) is at 3 * 2 + 2 =
    // 8. Pairs are used only when the table has exactly that size.
    const bool by_pair = key_by_qubits_.size() == table_wires + table_wires * table_wires;
    for (std::size_t i = slot_key_.size(); i < graph.slots.size(); ++i) {
        const MultiGraph::NodeSlot& slot = graph.slots[i];
        if (!slot.alive()) {
            // Dead slots still get an entry (key -1, not an op), so slot_key_ and slot_is_op_ stay
            // indexed by slot id.
            slot_key_.push_back(-1);
            slot_is_op_.push_back(0);
            continue;
        }
        const bool is_op = slot.node->is_op();
        int* known = nullptr;
        if (is_op) {
            const QubitList& qargs = static_cast<const DAGOpNode*>(slot.node.get())->qargs;
            // Negative qubits turn into sizes past the table.
            const auto first = qargs.size() != 0 ? static_cast<std::size_t>(qargs[0]) : 0;
            if (qargs.size() == 1 && first < table_wires) {
                known = &key_by_qubits_[first];
            } else if (qargs.size() == 2 && by_pair && first < table_wires &&
                       static_cast<std::size_t>(qargs[1]) < table_wires) {
                known =
                    &key_by_qubits_[table_wires * (first + 1) + static_cast<std::size_t>(qargs[1])];
            }
        }
        // A cached -1 means those qubits have no key yet. The first node on them hashes its text
        // and fills the cache for later nodes.
        if (known == nullptr || *known < 0) {
            const int key = sort_key_index(slot.node->sort_key_text().view());
            if (known != nullptr) {
                *known = key;
            }
            slot_key_.push_back(key);
        } else {
            slot_key_.push_back(*known);
        }
        slot_is_op_.push_back(is_op ? 1 : 0);
    }
}

bool DAGCircuit::drop_merged_from_order() {
    // Applies only when every edit since order_at_ is one of the recorded drops, the order is
    // sorted, and slot_is_op_ covers every slot.
    if (order_drops_.empty() || order_at_ + order_drops_.size() != changes_ ||
        !default_order_.sorted() || slot_is_op_.size() != graph.slots.size()) {
        return false;
    }
    // Drop places are passed only when one was recorded per drop. Otherwise the order finds them
    // itself.
    const bool placed = order_drop_places_.size() == order_drops_.size();
    if (!default_order_.drop(
            graph, order_drops_, slot_is_op_, placed ? &order_drop_places_ : nullptr)) {
        return false;
    }
    order_drops_.clear();
    order_drop_places_.clear();
    // Restarts the change log and marks the order as current. The next update then starts from an
    // empty log.
    graph.start_change_log(graph.slots.size() / 4 + 1024);
    order_at_ = changes_;
    return true;
}

bool DAGCircuit::take_order_over_exchanges(const std::vector<std::pair<int, int>>& exchanged) {
    // Counts the exchanges that stored a new node, marked by a non-negative second member.
    std::size_t stored = 0;
    for (const auto& exchange : exchanged) {
        stored += exchange.second >= 0 ? 1 : 0;
    }
    // Each exchange removes one node and stores at most one: anything else since shows in the
    // count of edits, or in the slots.
    const std::size_t sorted_slots = default_order_.sorted_slots();
    const std::size_t n = graph.slots.size();
    // Each exchange counts one edit, plus one more when it stored a node. Example: 3 exchanges
    // with 2 stored need changes_ == order_at_ + 5 and exactly sorted_slots + 2 slots.
    if (exchanged.empty() || !default_order_.sorted() || !order_drops_.empty() ||
        order_at_ + exchanged.size() + stored != changes_ || n != sorted_slots + stored) {
        return false;
    }
    const std::size_t known_keys = sort_keys_.size();
    note_slot_keys();
    // A key first seen here has no rank, so the ranked order cannot place its node.
    if (sort_keys_.size() != known_keys || slot_key_.size() != n || slot_is_op_.size() != n) {
        return false;
    }
    // new_id maps each slot of the sorted order to the node now holding its place. It starts as
    // the identity.
    std::vector<int> new_id(sorted_slots);
    std::iota(new_id.begin(), new_id.end(), 0);
    // Per node stored since the sort, the node of the sorted order whose place it took.
    std::vector<int> origin(stored, -1);
    for (const auto& [from, to] : exchanged) {
        const auto at = static_cast<std::size_t>(from);
        // Rejects a `from` out of range. A negative `to` is allowed only as kMergedAway, on a slot
        // of the sorted order. A non-negative `to` must be a node stored since the sort that no
        // earlier exchange has claimed.
        if (from < 0 || at >= n ||
            (to < 0 && (to != RankedOrder::kMergedAway || at >= sorted_slots)) ||
            (to >= 0 &&
             (static_cast<std::size_t>(to) < sorted_slots || static_cast<std::size_t>(to) >= n ||
              origin[static_cast<std::size_t>(to) - sorted_slots] >= 0))) {
            return false;
        }
        // For a node stored since the sort, this follows origin back to the sorted-order slot
        // whose place it took.
        const int first = at < sorted_slots ? from : origin[at - sorted_slots];
        // A sorted-order slot already handed on may not be exchanged again under its own id.
        if (first < 0 || (at < sorted_slots && new_id[at] != from)) {
            return false;
        }
        if (to >= 0) {
            origin[static_cast<std::size_t>(to) - sorted_slots] = first;
        }
        // Records the latest holder of the place, or kMergedAway when the node left without a
        // successor.
        new_id[static_cast<std::size_t>(first)] = to;
    }
    // The last node to take each place holds its first node's key; the order checks that every
    // new node it names is alive and that they are all the graph holds.
    for (std::size_t k = 0; k < stored; ++k) {
        const int to = static_cast<int>(sorted_slots + k);
        const auto first = static_cast<std::size_t>(origin[k]);
        // A new node that ends up holding a place must be an operation and share the original's
        // key, or its rank position would not hold.
        if (new_id[first] == to && (slot_is_op_[first] == 0 ||
                                    slot_key_[first] != slot_key_[static_cast<std::size_t>(to)])) {
            return false;
        }
    }
    if (!default_order_.exchange(graph, new_id, slot_is_op_)) {
        return false;
    }
    graph.start_change_log(graph.slots.size() / 4 + 1024);
    order_at_ = changes_;
    return true;
}

void DAGCircuit::update_default_order() {
    // Nothing changed since the last update, or every change was a recorded drop that
    // drop_merged_from_order applied.
    if (order_at_ == changes_ || drop_merged_from_order()) {
        return;
    }
    // The full update below covers any pending drops, so their lists are discarded.
    order_drops_.clear();
    order_drop_places_.clear();
    const std::size_t known = sort_key_rank_.size();
    note_slot_keys();
    if (sort_keys_.size() != known) {
        // The known keys are in rank order already: only the new ones need sorting, and then
        // merging in.
        const auto by_key_text = [this](int a, int b) { return sort_keys_[a] < sort_keys_[b]; };
        const std::size_t ranked = sort_key_rank_.size() == known ? known : 0;
        std::vector<int> by_text(sort_keys_.size());
        for (std::size_t k = 0; k < ranked; ++k) {
            // Inverts the ranks, so by_text[r] is the key of rank r. New keys follow in index
            // order.
            by_text[static_cast<std::size_t>(sort_key_rank_[k])] = static_cast<int>(k);
        }
        for (std::size_t k = ranked; k < by_text.size(); ++k) {
            by_text[k] = static_cast<int>(k);
        }
        const auto fresh = by_text.begin() + static_cast<std::ptrdiff_t>(ranked);
        // Example: ranked keys [b, d] and new keys [c, a]. The new ones sort to [a, c], the merge
        // gives [a, b, c, d], and the ranks become a 0, b 1, c 2, d 3.
        sort_by_key_text(fresh, by_text.end(), sort_keys_);
        std::inplace_merge(by_text.begin(), fresh, by_text.end(), by_key_text);
        sort_key_rank_.assign(by_text.size(), 0);
        for (std::size_t r = 0; r < by_text.size(); ++r) {
            sort_key_rank_[by_text[r]] = static_cast<int>(r);
        }
    }
    const RankedOrder::Ranks ranks{slot_key_, sort_key_rank_, slot_is_op_};
    // Falls back to sorting every node when the log overflowed or the incremental update gives up.
    if (graph.change_log_overflowed() || !default_order_.update(graph, ranks, graph.change_log())) {
        default_order_.sort_all(graph, ranks);
    }
    default_order_.release_scratch();
    // Past a quarter of the slots, edits are spread too wide for an update to keep much.
    graph.start_change_log(graph.slots.size() / 4 + 1024);
    order_at_ = changes_;
}

// The order is cheap when it is current, or when the log stays within 1/256 of the slots. Example:
// 100000 slots allow up to 390 logged entries.
bool DAGCircuit::default_order_is_cheap() const {
    // A fraction well below the update's own limit: the log lists a node once per edit.
    return order_at_ == changes_ ||
           (default_order_.sorted() && graph.change_log_on() && !graph.change_log_overflowed() &&
            graph.change_log().size() * 256 <= graph.slots.size());
}

// With a key, the graph is sorted fresh. Without one, the cached default order is updated and
// read.
std::vector<DAGNode*> DAGCircuit::topological_nodes(KeyFunction key) {
    if (key) {
        return graph.lexicographical_topological_sort(key);
    }
    update_default_order();
    std::vector<DAGNode*> order;
    order.reserve(default_order_.ids().size());
    for (int id : default_order_.ids()) {
        order.push_back(graph.slots[id].node.get());
    }
    return order;
}

// The const overload cannot refresh the cache, so it sorts on every call.
std::vector<const DAGNode*> DAGCircuit::topological_nodes(KeyFunction key) const {
    std::vector<DAGNode*> order = sorted_nodes(graph, key);
    return {order.begin(), order.end()};
}

// Returns default_order_'s own list, which the next update_default_order may rewrite.
const std::vector<DAGOpNode*>& DAGCircuit::default_op_order() {
    update_default_order();
    return default_order_.ops();
}

std::vector<DAGOpNode*> DAGCircuit::topological_op_nodes(KeyFunction key) {
    if (!key) {
        return default_op_order();
    }
    const std::vector<DAGNode*> order = graph.lexicographical_topological_sort(key);
    std::vector<DAGOpNode*> ops;
    ops.reserve(order.size());
    for (DAGNode* n : order) {
        if (n->is_op()) {
            ops.push_back(static_cast<DAGOpNode*>(n));
        }
    }
    return ops;
}

std::vector<const DAGOpNode*> DAGCircuit::topological_op_nodes(KeyFunction key) const {
    std::vector<DAGNode*> order = sorted_nodes(graph, key);
    std::vector<const DAGOpNode*> ops;
    ops.reserve(order.size());
    for (const DAGNode* n : order) {
        if (n->is_op()) {
            ops.push_back(static_cast<const DAGOpNode*>(n));
        }
    }
    return ops;
}

std::unique_ptr<QuantumCircuit> DAGCircuit::dag_to_circuit(int num_qubits) const {
    // A non-positive num_qubits falls back to width(). Being const, the method takes its order
    // from the uncached sort.
    auto circuit = std::make_unique<QuantumCircuit>(num_qubits > 0 ? num_qubits : width(), 0, 0.0);
    OperationList ops;
    for (const DAGOpNode* n : topological_op_nodes()) {
        ops.push_back(n->op);
    }
    circuit->append_operations(ops);
    return circuit;
}

DAGNode* DAGCircuit::node(int id) { return graph[id]; }

const DAGNode* DAGCircuit::node(int id) const { return graph[id]; }

std::vector<DAGNode*> DAGCircuit::nodes() { return graph.nodes(); }

std::vector<DAGNode*> DAGCircuit::successors(const DAGNode* n) const {
    return graph.successors(n->id);
}

std::vector<DAGNode*> DAGCircuit::predecessors(const DAGNode* n) const {
    return graph.predecessors(n->id);
}

bool DAGCircuit::is_successor(const DAGNode* a, const DAGNode* b) {
    return graph.has_edge(a->id, b->id);
}

bool DAGCircuit::is_predecessor(const DAGNode* a, const DAGNode* b) {
    return graph.has_edge(b->id, a->id);
}

std::unordered_map<std::string, int> DAGCircuit::count_ops() const { return op_counts; }

std::vector<DAGNode*> DAGCircuit::nodes_on_wire(int wire, bool only_ops) {
    auto it = input_map.find(wire);
    if (it == input_map.end()) {
        // Only wires with an input node in input_map can be walked.
        throw std::invalid_argument("The given wire " + std::to_string(wire) +
                                    " is not present in the circuit");
    }
    std::vector<DAGNode*> result;
    DAGNode* current = it->second;
    // Follows the wire forward from its input node until neighbour_on_wire returns a negative id.
    while (current != nullptr) {
        if (!only_ops || current->is_op()) {
            result.push_back(current);
        }
        const int next = graph.neighbour_on_wire(current->id, wire, true);
        current = next < 0 ? nullptr : graph.slots[next].node.get();
    }
    return result;
}

std::vector<DAGNode*> DAGCircuit::longest_path() {
    std::vector<DAGNode*> result;
    for (int id : graph.dag_longest_path()) {
        // Ids whose slot holds no node are skipped.
        if (DAGNode* n = graph[id]) {
            result.push_back(n);
        }
    }
    return result;
}

std::vector<DAGOpNode*> DAGCircuit::op_nodes() {
    std::vector<DAGOpNode*> result;
    for (auto& slot : graph.slots) {
        // Nodes come out in slot order, not topological order.
        if (slot.alive() && slot.node->is_op()) {
            result.push_back(static_cast<DAGOpNode*>(slot.node.get()));
        }
    }
    return result;
}

std::vector<DAGOpNode*> DAGCircuit::two_qubit_ops() {
    std::vector<DAGOpNode*> result;
    for (DAGOpNode* n : op_nodes()) {
        // Exactly two qubits; multi_qubit_ops below takes three or more.
        if (n->qargs.size() == 2) {
            result.push_back(n);
        }
    }
    return result;
}

std::vector<DAGOpNode*> DAGCircuit::multi_qubit_ops() {
    std::vector<DAGOpNode*> result;
    for (DAGOpNode* n : op_nodes()) {
        if (n->qargs.size() >= 3) {
            result.push_back(n);
        }
    }
    return result;
}

std::vector<std::vector<DAGOpNode*>> DAGCircuit::layers() const {
    const auto& slots = graph.slots;
    // In-degrees count only edges between live nodes, so removed nodes neither block nor release
    // anything.
    std::vector<int> degree(slots.size(), 0);
    for (const auto& slot : slots) {
        if (!slot.alive()) {
            continue;
        }
        for (const Edge& e : slot.out) {
            if (slots[e.node].alive()) {
                ++degree[e.node];
            }
        }
    }
    std::vector<int> frontier;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].alive() && degree[i] == 0) {
            frontier.push_back(static_cast<int>(i));
        }
    }
    std::vector<std::vector<DAGOpNode*>> result;
    std::vector<int> next;
    // Each round takes every node whose predecessors were all taken in earlier rounds. One round
    // is one layer.
    while (!frontier.empty()) {
        std::vector<DAGOpNode*> layer;
        next.clear();
        for (int u : frontier) {
            DAGNode* n = slots[u].node.get();
            if (n->is_op()) {
                layer.push_back(static_cast<DAGOpNode*>(n));
            }
            for (const Edge& e : slots[u].out) {
                if (slots[e.node].alive() && --degree[e.node] == 0) {
                    next.push_back(e.node);
                }
            }
        }
        // A round holding only non-operation nodes, such as the inputs, adds no layer, so layer
        // indices count operations only.
        if (!layer.empty()) {
            result.push_back(std::move(layer));
        }
        frontier.swap(next);
    }
    return result;
}

std::vector<DAGCircuit::EdgeTriple> DAGCircuit::edges(const std::vector<DAGNode*>* nodes_in) {
    std::vector<DAGNode*> all;
    // With no list given, every live node is used.
    if (nodes_in == nullptr) {
        all = graph.nodes();
        nodes_in = &all;
    }
    std::vector<EdgeTriple> result;
    for (DAGNode* n : *nodes_in) {
        // Nodes already removed from the graph are skipped.
        if (graph[n->id] == nullptr) {
            continue;
        }
        for (const Edge& e : graph.slots[n->id].out) {
            // One triple per out-edge to a live node, so two nodes joined on two wires give two
            // triples.
            if (graph.slots[e.node].alive()) {
                result.push_back({n, graph.slots[e.node].node.get(), e.wire});
            }
        }
    }
    return result;
}

namespace {

/// Breadth-first reach from `start` over out-edges (forward) or in-edges.
std::set<DAGNode*> reach(const MultiGraph& graph, const DAGNode* start, bool forward) {
    std::vector<char> seen(graph.slots.size(), 0);
    std::deque<int> queue;
    // The set orders the reached nodes by pointer value, not by graph order.
    std::set<DAGNode*> result;
    auto visit_neighbours = [&](int id) {
        const auto& list = forward ? graph.slots[id].out : graph.slots[id].in;
        for (const Edge& e : list) {
            if (graph.slots[e.node].alive() && !seen[e.node]) {
                // Nodes are marked when queued, so each is queued and inserted at most once.
                seen[e.node] = 1;
                queue.push_back(e.node);
            }
        }
    };
    // `start` is never marked seen, so it enters the result only if an edge leads back to it.
    visit_neighbours(start->id);
    while (!queue.empty()) {
        int u = queue.front();
        queue.pop_front();
        result.insert(graph.slots[u].node.get());
        visit_neighbours(u);
    }
    return result;
}

}  // namespace

// Every node reachable over out-edges.
std::set<DAGNode*> DAGCircuit::descendants(const DAGNode* n) { return reach(graph, n, true); }

// Every node reachable over in-edges.
std::set<DAGNode*> DAGCircuit::ancestors(const DAGNode* n) { return reach(graph, n, false); }

std::set<std::vector<DAGNode*>> DAGCircuit::collect_runs(const std::vector<std::string>& names,
                                                         const std::vector<int>* node_ids) {
    std::unordered_set<std::string> wanted(names.begin(), names.end());
    // Only operation nodes whose name is listed join a run.
    auto accept = [&wanted](const DAGNode* n) {
        return n->is_op() && wanted.count(static_cast<const DAGOpNode*>(n)->op->name) != 0;
    };
    std::vector<std::vector<DAGNode*>> runs = graph.collect_runs(accept, node_ids);
    // Moving the runs into a set orders them by their pointer sequences and merges identical runs.
    return {std::make_move_iterator(runs.begin()), std::make_move_iterator(runs.end())};
}

}  // namespace vexa
