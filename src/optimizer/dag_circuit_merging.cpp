// Merging runs of three one-qubit gates where the DAG stands, into the DAG a rebuild of its
// default order would give.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/stop_point.hpp"
#include "optimizer/dag_circuit.hpp"

namespace vexa {

namespace {

/// How many gates ahead of the one checked the walk asks for the targets of a gate; for its
/// operation twice as far, for its node three times.
constexpr std::size_t kAhead = 12;

}  // namespace

std::optional<std::vector<int>> DAGCircuit::merge_in_default_order(
    const std::vector<std::size_t>& merged, OperationList& gates) {
    // A rebuild clears the DAG, makes wires 0..L (L the largest wire now) as in(w) = 2w and
    // out(w) = 2w + 1, and appends the list: node ids in list order after the wire nodes, each
    // node's in-list in its qubits' order, each out-list in its successors' id order, edges to
    // output nodes first. It takes the old order over renamed, and its edit count is the
    // number of wires and nodes it stored. All of that follows from the old default order and
    // the nodes' qubits alone where every node's qubits are its operation's targets (the
    // rebuild reads the targets), every wire up to L exists under those ids and L holds a gate
    // (else the rebuild drops wires); so those are checked first, changing nothing, and the
    // nodes kept are then renumbered and joined as the build joins them. Name kinds and
    // counts are the class's own invariants and come out as a recount gives them.
    if (merged.size() != gates.size() || order_at_ != changes_ || !default_order_.sorted() ||
        slot_is_op_.size() != graph.slots.size() || slot_key_.size() != graph.slots.size() ||
        wires.empty() || *wires.begin() != 0) {
        return std::nullopt;
    }
    // The nodes are renumbered, or their operations put into other nodes: noted ids would name
    // other nodes.
    graph.stop_touch_log();
    if (keep_ids_in_merges_) {
        if (std::optional<std::vector<int>> ids = merge_keeping_ids(merged, gates)) {
            return ids;
        }
    }
    const int largest = *wires.rbegin();
    const auto wire_count = static_cast<std::size_t>(largest) + 1;
    if (wires.size() != wire_count || input_map.size() != wire_count ||
        output_map.size() != wire_count) {
        return std::nullopt;
    }
    for (const auto& [wire, in] : input_map) {
        if (in->id != 2 * wire || output_map.at(wire)->id != 2 * wire + 1) {
            return std::nullopt;
        }
    }
    const std::size_t first = 2 * wire_count;
    auto& slots = graph.slots;
    const std::vector<DAGOpNode*>& order = default_order_.ops();
    const std::size_t kept = order.size() - 2 * merged.size();
    if (order.size() < 2 * merged.size() || graph.slots.size() < first + order.size() ||
        static_cast<std::size_t>(graph.live_count) != first + order.size()) {
        return std::nullopt;
    }
    // The old id -> new id table of the order's renaming, and the nodes in their new order.
    std::vector<int> new_id(graph.slots.size(), RankedOrder::kGone);
    for (std::size_t i = 0; i < first; ++i) {
        new_id[i] = static_cast<int>(i);
    }
    std::vector<DAGOpNode*> placed(kept);
    std::vector<int> slot_key(first + kept);
    std::size_t placed_count = 0;
    std::vector<int> replaced;
    replaced.reserve(merged.size());
    std::size_t next_merged = 0;
    std::size_t op_position = 0;
    bool top_wire_used = false;
    // The whole order, wire nodes included: the three merged gates must stand next to each
    // other in it, as the rebuild takes its order over only then.
    const std::vector<int>& ids = default_order_.ids();
    for (std::size_t p = 0; p < ids.size(); ++p) {
        const auto old_id = static_cast<std::size_t>(ids[p]);
        if (slot_is_op_[old_id] == 0) {
            continue;
        }
        stop_point();
        // The nodes, their operations and the operations' targets lie scattered over the
        // heap: each is asked for some gates ahead, the next one once the one before is in.
        if (op_position + 3 * kAhead < order.size()) {
            __builtin_prefetch(order[op_position + 3 * kAhead]);
        }
        if (op_position + 2 * kAhead < order.size()) {
            __builtin_prefetch(order[op_position + 2 * kAhead]->op.get());
        }
        if (op_position + kAhead < order.size() && order[op_position + kAhead]->op != nullptr) {
            __builtin_prefetch(order[op_position + kAhead]->op->targets.data());
        }
        if (op_position >= order.size()) {
            return std::nullopt;
        }
        DAGOpNode* node = order[op_position];
        const std::size_t n = node->qargs.size();
        if (node->id != static_cast<int>(old_id) || node->op == nullptr || node->mark != 0 ||
            n == 0 || !node->cargs().empty()) {
            return std::nullopt;
        }
        const std::vector<int>& targets = node->op->targets;
        if (targets.size() != n) {
            return std::nullopt;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const int q = node->qargs[k];
            if (q != targets[k] || q < 0 || q > largest) {
                return std::nullopt;
            }
            top_wire_used = top_wire_used || q == largest;
            for (std::size_t j = 0; j < k; ++j) {
                if (node->qargs[j] == q) {
                    return std::nullopt;  // the rebuild throws for it
                }
            }
        }
        if (placed_count == kept) {
            return std::nullopt;
        }
        const int id = static_cast<int>(first + placed_count);
        new_id[old_id] = id;
        slot_key[static_cast<std::size_t>(id)] = slot_key_[old_id];
        placed[placed_count++] = node;
        if (next_merged < merged.size() && merged[next_merged] == op_position) {
            // Three one-qubit gates on one wire, the new gate on that wire alone.
            const auto& gate = gates[next_merged];
            if (p + 2 >= ids.size() || n != 1 || gate == nullptr || gate->targets.size() != 1 ||
                gate->targets[0] != node->qargs[0]) {
                return std::nullopt;
            }
            for (std::size_t step = 1; step <= 2; ++step) {
                const auto other_id = static_cast<std::size_t>(ids[p + step]);
                if (slot_is_op_[other_id] == 0) {
                    return std::nullopt;
                }
                const auto* other = static_cast<const DAGOpNode*>(slots[other_id].node.get());
                if (other->qargs.size() != 1 || other->qargs[0] != node->qargs[0] ||
                    other->op == nullptr || other->mark != 0) {
                    return std::nullopt;
                }
                new_id[other_id] = RankedOrder::kMergedAway;
            }
            replaced.push_back(id);
            ++next_merged;
            p += 2;
            op_position += 3;
            continue;
        }
        ++op_position;
    }
    if (next_merged != merged.size() || !top_wire_used || placed_count != kept ||
        op_position != order.size()) {
        return std::nullopt;
    }
    // Nothing below can fail but for memory.
    const bool noting = noted_at_ == changes_;
    for (std::size_t i = 0; i < first; ++i) {
        slot_key[i] = slot_key_[i];
    }
    std::vector<int> last(wire_count);
    std::vector<int> output(wire_count);
    for (std::size_t w = 0; w < wire_count; ++w) {
        last[w] = static_cast<int>(2 * w);
        output[w] = static_cast<int>(2 * w + 1);
    }
    // The merged gates first, while their three nodes still hold their operations.
    for (std::size_t m = 0; m < merged.size(); ++m) {
        for (std::size_t step = 1; step <= 2; ++step) {
            decrement_op(order[merged[m] + step]->op);
        }
        DAGOpNode* node = placed[static_cast<std::size_t>(replaced[m]) - first];
        decrement_op(node->op);
        set_node_op(node, std::move(gates[m]));
        count_node(*node, true);
    }
    // The nodes kept leave their slots; the rest (removed ones, merged ones) go with them.
    for (std::size_t i = first; i < new_id.size(); ++i) {
        if (new_id[i] >= 0) {
            static_cast<void>(slots[i].node.release());
        }
    }
    for (std::size_t i = first; i < slots.size(); ++i) {
        if (slots[i].node != nullptr) {
            slots[i].node.reset();
        }
    }
    slots.resize(first + kept);
    for (std::size_t w = 0; w < wire_count; ++w) {
        slots[2 * w].out.clear();
        slots[2 * w + 1].in.clear();
    }
    graph.stop_change_log();
    // A node's out-list is cleared before any node after it joins it.
    for (std::size_t k = 0; k < kept; ++k) {
        if (k + kAhead < kept) {
            __builtin_prefetch(placed[k + kAhead]);
        }
        DAGOpNode* node = placed[k];
        const int id = static_cast<int>(first + k);
        MultiGraph::NodeSlot& slot = slots[first + k];
        slot.in.clear();
        slot.out.clear();
        slot.mark_alive();
        slot.node = NodePtr(node);
        slot.note_kind();
        node->id = id;
        graph.append_on_wires(id, node->qargs.data(), node->qargs.size(), last.data());
    }
    graph.join_wire_outputs(last, output);
    graph.live_count = static_cast<int>(first + kept);
    slot_key_.swap(slot_key);
    slot_is_op_.assign(first + kept, 1);
    for (std::size_t i = 0; i < first; ++i) {
        slot_is_op_[i] = 0;
    }
    // The rest of what a rebuild leaves: a DAG made anew, its wires listed in order, one edit
    // counted per wire and per node stored.
    name.clear();
    qubits.resize(wire_count);
    for (std::size_t w = 0; w < wire_count; ++w) {
        qubits[w] = static_cast<int>(w);
    }
    last_exchange_ = ExchangeRecord();
    changes_ = wire_count + kept;
    order_drops_.clear();
    order_drop_places_.clear();
    // Not current until taken over, should taking it over run out of memory.
    order_at_ = ~std::uint64_t{0};
    if (default_order_.rename(graph, new_id, slot_is_op_)) {
        graph.start_change_log(slots.size() / 4 + 1024);
        order_at_ = changes_;
    } else {
        default_order_.clear();
    }
    // The notes follow their nodes to the new ids; the new gates and the gates before them
    // have new neighbours.
    if (noting) {
        std::vector<std::uint64_t> moved(slots.capacity() / 64 + 1, 0);
        const auto note = [&moved](std::size_t at) {
            moved[at / 64] |= std::uint64_t{1} << (at % 64);
        };
        for (std::size_t w = 0; w < noted_.size(); ++w) {
            std::uint64_t bits = noted_[w];
            while (bits != 0) {
                const int low = std::countr_zero(bits);
                bits &= bits - 1;
                const std::size_t old_id = w * 64 + static_cast<std::size_t>(low);
                if (old_id < new_id.size() && new_id[old_id] >= 0) {
                    note(static_cast<std::size_t>(new_id[old_id]));
                }
            }
        }
        for (const int id : replaced) {
            note(static_cast<std::size_t>(id));
            for (const Edge& e : slots[static_cast<std::size_t>(id)].in) {
                note(static_cast<std::size_t>(e.node));
            }
        }
        noted_.swap(moved);
        noted_slots_ = slots.data();
        noted_at_ = changes_;
    } else {
        noted_at_ = ~std::uint64_t{0};
    }
    gates.clear();
    node_ids_stale_ = false;
    return replaced;
}

bool DAGCircuit::order_in_list_by_qubits(int id) {
    MultiGraph::NodeSlot& slot = graph.slots[static_cast<std::size_t>(id)];
    if (!slot.node->is_op()) {
        return true;
    }
    const QubitList& qargs = static_cast<const DAGOpNode*>(slot.node.get())->qargs;
    if (slot.in.size() != qargs.size()) {
        return false;
    }
    // The edge of qubit k goes to place k.
    for (std::size_t k = 0; k + 1 < qargs.size(); ++k) {
        std::size_t j = k;
        while (j < slot.in.size() && slot.in[j].wire != qargs[k]) {
            ++j;
        }
        if (j == slot.in.size()) {
            return false;
        }
        std::swap(slot.in[k], slot.in[j]);
    }
    return qargs.size() == 0 || slot.in[qargs.size() - 1].wire == qargs[qargs.size() - 1];
}

std::optional<std::vector<int>> DAGCircuit::merge_keeping_ids(
    const std::vector<std::size_t>& merged, OperationList& gates) {
    // Each window is three one-qubit nodes in a row of the order, on the new gate's qubit.
    const std::vector<DAGOpNode*>& order = default_order_.ops();
    struct Window {
        DAGOpNode* first;
        DAGOpNode* second;
        DAGOpNode* third;
    };
    std::vector<Window> windows;
    windows.reserve(merged.size());
    for (std::size_t m = 0; m < merged.size(); ++m) {
        const std::size_t at = merged[m];
        if (at + 2 >= order.size() || gates[m] == nullptr || gates[m]->targets.size() != 1) {
            return std::nullopt;
        }
        const Window w{order[at], order[at + 1], order[at + 2]};
        for (const DAGOpNode* node : {w.first, w.second, w.third}) {
            if (node->mark != 0 || node->qargs.size() != 1 ||
                node->qargs[0] != gates[m]->targets[0]) {
                return std::nullopt;
            }
        }
        windows.push_back(w);
    }
    if (!order_drops_.empty()) {
        return std::nullopt;
    }
    // The removals below note as they go only while the notes are current; a merge with none
    // leaves none, as the renumbering does.
    const bool noting = noted_at_ == changes_ && graph.slots.data() == noted_slots_;
    // The rebuild takes the order over only where the three stand next to each other in the
    // whole order, wire nodes included.
    const std::vector<int>& ids_in_order = default_order_.ids();
    // The second and third of each, where they stand, spare the order's drop a search.
    std::vector<RankedOrder::DroppedPlace> places;
    places.reserve(2 * windows.size());
    std::size_t next_window = 0;
    std::size_t op_position = 0;
    for (std::size_t p = 0; p < ids_in_order.size() && next_window < windows.size(); ++p) {
        if (slot_is_op_[static_cast<std::size_t>(ids_in_order[p])] == 0) {
            continue;
        }
        if (op_position++ != merged[next_window]) {
            continue;
        }
        const Window& w = windows[next_window++];
        if (p + 2 >= ids_in_order.size() || ids_in_order[p] != w.first->id ||
            ids_in_order[p + 1] != w.second->id || ids_in_order[p + 2] != w.third->id) {
            return std::nullopt;
        }
        places.push_back({p + 1, op_position});
        places.push_back({p + 2, op_position + 1});
    }
    if (next_window != windows.size()) {
        return std::nullopt;
    }
    // A rebuild's in-lists follow their nodes' qubits; removals append where they join. A
    // list of any other shape leaves the merge to the rebuild, which lays out every list anew.
    // A gate on no qubit, which ranks with others of its kind by id, is left to it too.
    for (std::size_t i = 0; i < graph.slots.size(); ++i) {
        const MultiGraph::NodeSlot& slot = graph.slots[i];
        if (!slot.alive() || slot.in.size() == 1) {
            continue;
        }
        if (slot.in.empty() ? slot.node->is_op() : !order_in_list_by_qubits(static_cast<int>(i))) {
            return std::nullopt;
        }
    }
    std::vector<int> ids;
    ids.reserve(windows.size());
    for (std::size_t m = 0; m < windows.size(); ++m) {
        DAGOpNode* node = windows[m].first;
        decrement_op(node->op);
        set_node_op(node, std::move(gates[m]));
        count_node(*node, true);
        for (DAGOpNode* gone : {windows[m].second, windows[m].third}) {
            remove_op_node(gone);
            // The order loses the two and nothing else moves, as the rebuild takes it over.
            order_drops_.push_back(gone->id);
        }
        for (const Edge& e : graph.slots[static_cast<std::size_t>(node->id)].out) {
            if (graph.slots[static_cast<std::size_t>(e.node)].in.size() > 1) {
                order_in_list_by_qubits(e.node);
            }
        }
        ids.push_back(node->id);
    }
    order_drop_places_ = std::move(places);
    // As the rebuild notes them: the new gates and the gates before them.
    if (noting) {
        for (const int id : ids) {
            noted_[static_cast<std::size_t>(id) / 64] |= std::uint64_t{1} << (id % 64);
            note_predecessors(id);
        }
    } else {
        noted_at_ = ~std::uint64_t{0};
    }
    update_default_order();
    // The change log gets the length the rebuild's would, which counts the live slots alone:
    // the gates after a merge fill it up to there, and no further.
    graph.start_change_log(static_cast<std::size_t>(graph.live_count) / 4 + 1024);
    gates.clear();
    node_ids_stale_ = true;
    return ids;
}

}  // namespace vexa
