// The swap-insertion loop of SABRE.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/stop_point.hpp"
#include "mapping/sabre.hpp"

namespace vexa {

namespace {

constexpr int kStepsPerDecayReset = 5;

// A swap built in one step, its lists taken over rather than checked and copied; it joins the
// output as the plain gate it is.
struct RoutedSwap : GateOperation {
    RoutedSwap(int p, int q)
        : GateOperation(TakenLists{}, "swap", {p, q}, {}, DOUBLE_QUBIT_OPERATION, false) {}
};

// Appends swap [p, q].
void append_swap(std::vector<GateOperation>& output, int p, int q) {
    output.push_back(RoutedSwap(p, q));
}

// Executed nodes whose records wait for the next blocked streak before they are reused; past
// this many the streak starts its lists afresh instead, and the records are reused at once.
constexpr size_t kFollowedNodesLimit = 128;

}  // namespace

GateOperation SABRE::phy_gate(const GateOperation& gate) const {
    return to_physical_gate(gate, l2p);
}

void SABRE::record_gate(const GateOperation& gate, int entry) {
    // phy_gate's checks now, on the placement of now; the call, which throws them, is made only
    // for a gate that fails them.
    const auto type = static_cast<int>(gate.operation_type);
    if (type <= 0 || static_cast<size_t>(type) != gate.targets.size()) gate.validate_params();
    emitted_.push_back(
        {entry, l2p[gate.targets[0]], gate.targets.size() > 1 ? l2p[gate.targets[1]] : -1});
}

std::uint64_t SABRE::placement_term(int a, int p) {
    // splitmix64 finaliser over the pair.
    std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
                      static_cast<std::uint32_t>(p);
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

void SABRE::apply_swap(int p, int q) {
    const int a = p2l[p];
    const int b = p2l[q];
    if (a >= 0) l2p[a] = q;
    if (b >= 0) l2p[b] = p;
    std::swap(p2l[p], p2l[q]);
    // Only a routing call reads the hash and the front's places, and only it sizes their tables.
    if (!in_routing_call_) return;
    std::swap(front_place_[static_cast<size_t>(p)], front_place_[static_cast<size_t>(q)]);
    // a's term moves from place p to q and b's from q to p: the sum changes by one product.
    const std::uint64_t mix_a = a >= 0 ? logical_mix_[static_cast<size_t>(a)] : 0;
    const std::uint64_t mix_b = b >= 0 ? logical_mix_[static_cast<size_t>(b)] : 0;
    placement_hash_ +=
        (mix_a - mix_b) * (place_mix_[static_cast<size_t>(q)] - place_mix_[static_cast<size_t>(p)]);
}

Node* SABRE::take_node(int id) {
    if (free_nodes_.empty()) {
        // Only the id and the count are read: the records carry a gate without targets or
        // parameters.
        static const GateOperation placeholder = [] {
            GateOperation gate("swap", {0, 1}, {}, DOUBLE_QUBIT_OPERATION, false);
            gate.targets = {};
            return gate;
        }();
        std::vector<Node>& block = node_blocks_.emplace_back();
        block.reserve(kNodeBlock);
        for (size_t k = 0; k < kNodeBlock; ++k) {
            block.emplace_back(placeholder, Node::WithoutBits{});
        }
        for (auto record = block.rbegin(); record != block.rend(); ++record) {
            free_nodes_.push_back(&*record);
        }
    }
    Node* node = free_nodes_.back();
    free_nodes_.pop_back();
    node->id = id;
    node->pre_number = 0;
    return node;
}

std::pair<SABRE::SeenPlacement*, bool> SABRE::see_placement(std::uint64_t hash, size_t log_length) {
    // Kept at most half full, so that a probe meets a free entry soon.
    if (2 * (streak_seen_count_ + 1) > streak_seen_.size()) {
        std::vector<SeenPlacement> old(std::max<size_t>(64, 2 * streak_seen_.size()));
        old.swap(streak_seen_);
        const size_t mask = streak_seen_.size() - 1;
        for (const SeenPlacement& entry : old) {
            if (entry.stamp != streak_seen_stamp_) continue;
            size_t at = seen_slot(entry.hash);
            while (streak_seen_[at].stamp == streak_seen_stamp_) at = (at + 1) & mask;
            streak_seen_[at] = entry;
        }
    }
    const size_t mask = streak_seen_.size() - 1;
    for (size_t at = seen_slot(hash);; at = (at + 1) & mask) {
        SeenPlacement& entry = streak_seen_[at];
        if (entry.stamp != streak_seen_stamp_) {
            entry = {hash, streak_seen_stamp_, log_length};
            ++streak_seen_count_;
            return {&entry, true};
        }
        if (entry.hash == hash) return {&entry, false};
    }
}

bool SABRE::placement_returned(size_t from) {
    origin_of_.resize(p2l.size(), -1);
    origin_touched_.clear();
    // origin_of_[x] ends as the place whose content then is at x now.
    for (size_t i = from; i < swap_log_.size(); ++i) {
        const auto [p, q] = swap_log_[i];
        for (int x : {p, q}) {
            if (origin_of_[x] == -1) {
                origin_of_[x] = x;
                origin_touched_.push_back(x);
            }
        }
        std::swap(origin_of_[p], origin_of_[q]);
    }
    // Places empty now may have traded emptiness; every placed qubit must be back home.
    bool same = true;
    for (int x : origin_touched_) {
        if (p2l[x] >= 0 && origin_of_[x] != x) same = false;
        origin_of_[x] = -1;
    }
    return same;
}

void SABRE::extend_l2p_with_unused_qubits(int k) {
    const auto chip_size = static_cast<size_t>(max_physical_id) + 1;
    std::vector<bool> used(chip_size, false);
    for (int i = 0; i < k; ++i) {
        if (l2p[i] >= 0 && l2p[i] <= max_physical_id) used[l2p[i]] = true;
    }
    std::vector<int> candidates;
    for (int i = 0; i < k; ++i) {
        if (l2p[i] < 0 || l2p[i] > max_physical_id) continue;
        for (int s : adjacency[l2p[i]]) {
            if (!used[s]) candidates.push_back(s);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    int next = k;
    for (int c : candidates) {
        if (next >= num_logical) break;
        l2p[next++] = c;
        used[c] = true;
    }
    for (size_t p = 0; p < chip_size && next < num_logical; ++p) {
        if (!used[p] && !adjacency[p].empty()) {
            l2p[next++] = static_cast<int>(p);
            used[p] = true;
        }
    }
    if (next < num_logical) {
        throw std::runtime_error("Not enough physical qubits: need " + std::to_string(num_logical) +
                                 " but chip has " + std::to_string(physical_id_bound()));
    }
}

void SABRE::obtain_swaps(std::vector<std::pair<int, int>>& swaps) {
    swaps.clear();
    for (const Node* node : front_layer) {
        const auto [first, second] = qubits_of(node);
        if (second < 0) continue;
        for (int bit : {first, second}) {
            const int p = l2p[bit];
            for (int s : adjacency[p]) swaps.emplace_back(std::min(p, s), std::max(p, s));
        }
    }
    std::sort(swaps.begin(), swaps.end());
    swaps.erase(std::unique(swaps.begin(), swaps.end()), swaps.end());
}

void SABRE::dijkstra_fallback(std::vector<GateOperation>& output) {
    const size_t from = swap_log_.size();
    bring_nearest_blocked_together();
    for (size_t i = from; i < swap_log_.size(); ++i) {
        append_swap(output, swap_log_[i].first, swap_log_[i].second);
    }
}

void SABRE::bring_nearest_blocked_together() {
    const Node* chosen = nullptr;
    int best = kUnreachable;
    for (const Node* node : front_layer) {
        const auto [first, second] = qubits_of(node);
        if (second < 0) continue;
        const int d = distance[l2p[first]][l2p[second]];
        if (d < best) {
            best = d;
            chosen = node;
        }
    }
    if (chosen == nullptr || best > kUnreachable - 1) {
        throw std::runtime_error(
            "SABRE routing stuck: front layer gates unreachable. The coupling graph may be "
            "disconnected after edge filtering.");
    }
    const int s = l2p[qubits_of(chosen).first];
    const int t = l2p[qubits_of(chosen).second];
    const HopTable::Row row = distance[s];
    std::vector<int> path;
    for (int current = t; current != s;) {
        path.push_back(current);
        int step = -1;
        for (int c : adjacency[current]) {
            if (row[c] + 1 == row[current]) {
                step = c;
                break;
            }
        }
        if (step == -1 || step == s) break;
        current = step;
    }
    std::reverse(path.begin(), path.end());
    int position = s;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        swap_log_.emplace_back(position, path[i]);
        apply_swap(position, path[i]);
        position = path[i];
    }
}

std::vector<GateOperation> SABRE::route_on_dense_ids(const std::vector<GateOperation>& all_gates,
                                                     const std::vector<int>& initial_l2p) {
    // The refinement routes the leading gates in place instead of a copy of them, and its
    // backward pass reads them from the last one on instead of routing a reversed copy.
    const std::span<const GateOperation> gates(all_gates.data(),
                                               std::min(all_gates.size(), routed_length_));
    const size_t gate_total = gates.size();
    const auto gate_at = [&](size_t i) -> const GateOperation& {
        return reversed_input_ ? gates[gate_total - 1 - i] : gates[i];
    };
    // Gates handed over by the caller move into the output instead of being copied; a router
    // that builds no output copies nothing of them anyway.
    if (handed_over_ != &all_gates || placement_only_) handed_over_ = nullptr;
    struct ForgetHandedOver {
        std::vector<GateOperation>*& gates;
        ~ForgetHandedOver() { gates = nullptr; }
    } const forget_handed_over{handed_over_};
    if (num_logical < 1) num_logical = qubit_count_of_gates(gates);
    // The refinement's backward pass routes the gates its forward pass has just checked.
    const bool gates_checked = std::exchange(gates_checked_, false);
    for (size_t i = 0; i < gate_total && !gates_checked; ++i) {
        const auto& gate = gate_at(i);
        if (std::string_view(gate.name) == "sync") continue;
        check_routing_gate(gate, "SABRE routing");
        for (int t : gate.targets) {
            if (t >= num_logical) {
                throw std::invalid_argument("Logical qubit out of range in gate: " + gate.name +
                                            " (qubit " + std::to_string(t) + ", " +
                                            std::to_string(num_logical) + " logical qubits)");
            }
        }
    }
    check_placement(initial_l2p, max_physical_id);

    // Every record kept from earlier calls is free; the first ones are handed out first.
    free_nodes_.clear();
    for (auto block = node_blocks_.rbegin(); block != node_blocks_.rend(); ++block) {
        for (auto record = block->rbegin(); record != block->rend(); ++record) {
            free_nodes_.push_back(&*record);
        }
    }

    // Initial placement.
    if (initial_l2p.empty()) {
        l2p.assign(num_logical, -1);
        extend_l2p_with_unused_qubits(0);
    } else {
        l2p = initial_l2p;
        const int given = static_cast<int>(l2p.size());
        if (given < num_logical) {
            l2p.resize(num_logical, -1);
            extend_l2p_with_unused_qubits(given);
        } else {
            l2p.resize(num_logical);
        }
    }
    initial_mapping = l2p;
    p2l.assign(static_cast<size_t>(max_physical_id) + 1, -1);
    // The placement hash sums, per placed logical qubit, the product of a mixed value of the
    // qubit and one of its place, so that a swap changes it by a single product.
    for (auto i = static_cast<int>(logical_mix_.size()); i < num_logical; ++i) {
        logical_mix_.push_back(placement_term(i, -1));
    }
    for (auto p = static_cast<int>(place_mix_.size()); p < static_cast<int>(p2l.size()); ++p) {
        place_mix_.push_back(placement_term(-1, p));
    }
    placement_hash_ = 0;
    for (int i = 0; i < num_logical; ++i) {
        p2l[l2p[i]] = i;
        placement_hash_ += logical_mix_[static_cast<size_t>(i)] * place_mix_[l2p[i]];
    }

    // Working state.
    std::vector<int> last_node(num_logical, -1);
    front_layer.clear();
    front_by_qubit.assign(num_logical, {});
    extended_by_qubit.assign(num_logical, {});
    front_partner_.assign(num_logical, -1);
    extended_partners_.assign(num_logical, {});
    front_place_.assign(static_cast<size_t>(max_physical_id) + 1, 0);
    front_of_.assign(num_logical, nullptr);
    front_marked_.clear();
    front_filled_.clear();
    extended_filled_.clear();
    extended_filled_stale_ = false;
    partner_cursor_.assign(num_logical, 0);
    partner_changed_.assign(num_logical, 0);
    partner_list_changed_.assign(num_logical, 0);
    lookahead_set_size_ = 0;
    lookahead_member_.clear();
    // A stamp no node holds yet: the first search finds every node of its set new.
    lookahead_previous_stamp_ = ++partner_search_stamp_;
    front_lists_valid_ = false;
    front_pos_from_ = 0;
    extended_sum_follows_ = false;
    lookahead_stands_ = false;
    front_left_.clear();
    front_joined_.clear();
    ext_pending.assign(gates.size(), -1);
    ext_touched.clear();
    lookahead_left_.clear();
    lookahead_base_ = 0;
    // Never more ids than nodes, however large the look-ahead is set.
    ext_touched.reserve(
        std::min(4 * static_cast<size_t>(std::max(extension_size, 0)), gates.size()));
    // What the loop emits is recorded compactly and becomes the output once the size is known.
    emitted_.clear();
    // Each gate is emitted once: room for twice as many swaps spares a circuit that needs no
    // more the record's growth by copies; one that needs more grows it from there.
    if (!placement_only_) emitted_.reserve(3 * gate_total);
    std::vector<GateOperation> output;
    const FreeElsewhereOnStop free_on_stop(output);

    // The DAG over two-qubit gates; one-qubit gates ride on the last node of their qubit, or
    // are emitted at once when there is none. A measurement sharing a classical bit with one on
    // another qubit is a node of its own, ordered after the last node of its qubit and the last
    // such measurement of each of its bits.
    // Whether a measurement shares a bit does not depend on the order of the gates.
    const std::vector<char> sharing_bits = measurements_sharing_bits(gates);
    const auto ordered_by_bits = [&](size_t i) {
        return sharing_bits[reversed_input_ ? gate_total - 1 - i : i];
    };
    std::unordered_map<int, int> last_writer;
    // The nodes' qubits are kept in dag_bits_ alone, so no node allocates a list of them.
    dag_bits_.clear();
    dag_bits_.reserve(gates.size());
    // The links and attachments are gathered as id pairs and laid out by node afterwards, so
    // that no node allocates lists of its own. All links into a node are made while it is
    // added, so a repeated link shows among the links made since.
    links_.clear();
    attachments_.clear();
    // Per node id, its predecessors not yet executed.
    dag_pending_.clear();
    node_gate_.clear();
    dag_pending_.reserve(gate_total);
    node_gate_.reserve(gate_total);
    size_t links_of_node = 0;
    const auto link = [&](int from, int to) {
        if (from < 0) return;
        for (size_t k = links_of_node; k < links_.size(); ++k) {
            if (links_[k].first == from) return;
        }
        links_.emplace_back(from, to);
        ++dag_pending_[static_cast<size_t>(to)];
    };
    for (size_t i = 0; i < gate_total; ++i) {
        const auto& gate = gate_at(i);
        if (std::string_view(gate.name) == "sync") continue;
        if (gate.targets.size() == 1 && ordered_by_bits(i) == 0) {
            // A one-qubit gate needs no node: it is emitted by its index in `gates`.
            const int entry = -2 - static_cast<int>(i);
            if (const int last = last_node[gate.targets[0]]; last >= 0) {
                if (!placement_only_) attachments_.emplace_back(last, entry);
            } else if (!placement_only_) {
                record_gate(gate, entry);
            }
            continue;
        }
        const auto node = static_cast<int>(dag_bits_.size());
        dag_bits_.emplace_back(gate.targets[0], gate.targets.size() == 2 ? gate.targets[1] : -1);
        dag_pending_.push_back(0);
        node_gate_.push_back(static_cast<int>(i));
        links_of_node = links_.size();
        for (int bit : gate.targets) link(last_node[bit], node);
        if (ordered_by_bits(i) != 0) {
            for (int c : routing_gate_bits(gate)) {
                int& writer = last_writer.try_emplace(c, -1).first->second;
                link(writer, node);
                writer = node;
            }
        }
        for (int bit : gate.targets) last_node[bit] = node;
        if (dag_pending_.back() == 0) front_layer.push_back(take_node(node));
    }
    const size_t node_count = dag_bits_.size();
    // Each node's successors and attached gates keep the order they were found in.
    const auto lay_out = [&](const std::vector<std::pair<int, int>>& pairs,
                             std::vector<int>& start,
                             std::vector<int>& ids) {
        start.assign(node_count + 1, 0);
        for (const auto& pair : pairs) ++start[static_cast<size_t>(pair.first) + 1];
        for (size_t i = 0; i < node_count; ++i) start[i + 1] += start[i];
        ids.resize(pairs.size());
        std::vector<int>& cursor = lay_out_cursor_;
        cursor.assign(start.begin(), start.end() - 1);
        for (const auto& [from, to] : pairs) ids[static_cast<size_t>(cursor[from]++)] = to;
    };
    lay_out(links_, successor_start_, successor_ids_);
    lay_out(attachments_, attached_start_, attached_ids_);
    in_routing_call_ = true;
    struct ForgetDag {
        bool& in_call;
        ~ForgetDag() { in_call = false; }
    } const forget_dag{in_routing_call_};

    // Decay: one factor per physical qubit; only the touched ones are reset.
    std::vector<double> decay_of(static_cast<size_t>(max_physical_id) + 1, 1.0);
    // The places whose factor left 1 since the last reset: the first `decayed_count` entries.
    // With a positive decay each place is listed once, so the list never grows past its start.
    std::vector<int> decayed(decay_of.size());
    size_t decayed_count = 0;
    const auto reset_decay = [&]() {
        for (size_t k = 0; k < decayed_count; ++k) decay_of[decayed[k]] = 1.0;
        decayed_count = 0;
    };
    const int stall_limit = std::max(20, 2 * num_logical);
    // Every stall ends in a fallback that runs a gate, so a routable circuit needs at most
    // stall_limit + 1 blocked iterations per gate; the limit never stops such a circuit.
    const auto gate_count = static_cast<std::int64_t>(gates.size());
    const std::int64_t iteration_limit =
        std::max<std::int64_t>(10000 + 100 * gate_count, (stall_limit + 1) * (gate_count + 1));
    // The snapshot is the placement at the last progress; the swaps since then undo to it.
    size_t snapshot_length = emitted_.size();
    swap_log_.clear();
    // The placement hash sums a term per placed qubit, so back at the snapshot it is the
    // snapshot's again: a stall undoes its swaps without working the hash out swap by swap.
    std::uint64_t snapshot_hash = placement_hash_;
    // Most swaps of a long streak are rolled back by a stall, so a swap becomes an output gate
    // only once gates run after it; the first `flushed` entries of swap_log_ are in the output.
    size_t flushed = 0;
    const auto flush_swaps = [&]() {
        for (size_t i = flushed; i < swap_log_.size(); ++i) {
            emitted_.push_back({-1, swap_log_[i].first, swap_log_[i].second});
        }
        flushed = swap_log_.size();
    };
    // The number of loop steps modulo kStepsPerDecayReset: the decay resets every that many.
    int step_phase = 0;
    std::int64_t iterations = 0;
    int stalled = 0;
    std::vector<Node*> executed;
    // Positions in front_layer of the executed nodes, ascending.
    std::vector<size_t> executed_at;
    bool cost_valid = false;
    int extended_count = 0;
    prepare_edge_ids();
    // Coupled places are exactly those at distance 1.
    const int* dist = distance.ints.data();
    const std::uint8_t* byte_dist = distance.bytes.empty() ? nullptr : distance.bytes.data();
    const size_t width = distance.width;
    const std::pair<int, int>* node_qubits = dag_bits_.data();
    // Forced inline: left to itself the compiler calls it out of line from the hot loop.
    const auto ready = [&](const Node* node) __attribute__((always_inline)) {
        const auto [first, second] = node_qubits[node->id];
        if (second < 0) return true;
        const size_t at =
            static_cast<size_t>(l2p[first]) * width + static_cast<size_t>(l2p[second]);
        return byte_dist != nullptr ? byte_dist[at] == 1 : dist[at] == 1;
    };
    // A front gate found blocked stays blocked until a swap moves one of its qubits: after a
    // swap only the front gates on the two qubits it moved are tested again (right after it),
    // after gates ran only the front gates that joined (from scan_from on), after a fallback all.
    bool after_swap = false;
    size_t scan_from = 0;
    Node* made_ready[2] = {nullptr, nullptr};
    int ready_count = 0;

    // A streak that ran no gate for stall_limit swaps is undone, and the fallback brings the
    // nearest blocked gate's qubits together.
    const auto fall_back_after_stall = [&]() {
        // The undone and fallback swaps do not follow the look-ahead sum.
        extended_sum_follows_ = false;
        // The streak ran no gate, so its front and partner lists stand; only what sits on
        // the places its undone swaps and the fallback's swaps touched is looked at again.
        if (place_seen_.size() < p2l.size()) place_seen_.resize(p2l.size(), 0);
        const std::uint64_t stall_stamp = ++place_seen_stamp_;
        moved_places_.clear();
        const auto touch = [&](int x) {
            if (place_seen_[static_cast<size_t>(x)] == stall_stamp) return;
            place_seen_[static_cast<size_t>(x)] = stall_stamp;
            moved_places_.push_back(x);
        };
        for (auto it = swap_log_.rbegin(); it != swap_log_.rend(); ++it) {
            touch(it->first);
            touch(it->second);
            exchange_places(it->first, it->second);
        }
        placement_hash_ = snapshot_hash;
        swap_log_.clear();
        emitted_.resize(snapshot_length);
        bring_nearest_blocked_together();
        for (const auto& [p, q] : swap_log_) {
            emitted_.push_back({-1, p, q});
            touch(p);
            touch(q);
        }
        // When the swaps touched much of the chip, starting the next streak afresh costs
        // less.
        if (4 * moved_places_.size() < p2l.size()) {
            follow_moved_places();
        } else {
            ++sums_epoch_;
            front_lists_valid_ = false;
        }
        flushed = swap_log_.size();
        stalled = 0;
        cost_valid = false;
    };

    while (!front_layer.empty()) {
        stop_point();
        if (++step_phase == kStepsPerDecayReset) {
            step_phase = 0;
            reset_decay();
        }

        executed.clear();
        executed_at.clear();
        const auto emit = [&](Node* node, size_t at) {
            executed.push_back(node);
            executed_at.push_back(at);
            if (placement_only_) return;
            if (executed.size() == 1) flush_swaps();
            // record_gate, with the qubits from the call's table rather than the gate's list.
            const auto id = static_cast<size_t>(node->id);
            const auto [first, second] = node_qubits[id];
            const GateOperation& gate = gate_at(static_cast<size_t>(node_gate_[id]));
            const auto type = static_cast<int>(gate.operation_type);
            if (type <= 0 || type != (second < 0 ? 1 : 2)) gate.validate_params();
            emitted_.push_back({node->id, l2p[first], second < 0 ? -1 : l2p[second]});
            for (int k = attached_start_[id]; k < attached_start_[id + 1]; ++k) {
                const int entry = attached_ids_[k];
                record_gate(gate_at(static_cast<size_t>(-2 - entry)), entry);
            }
        };
        if (!after_swap) {
            for (size_t i = scan_from; i < front_layer.size(); ++i) {
                if (ready(front_layer[i])) emit(front_layer[i], i);
            }
        } else {
            // Only the front gates on the two qubits the last swap moved can have become ready.
            if (ready_count == 2 && front_pos_[made_ready[1]->id] < front_pos_[made_ready[0]->id]) {
                std::swap(made_ready[0], made_ready[1]);
            }
            for (int i = 0; i < ready_count; ++i) {
                emit(made_ready[i], static_cast<size_t>(front_pos_[made_ready[i]->id]));
            }
        }
        after_swap = false;
        scan_from = 0;
        if (!executed.empty()) {
            for (Node* node : executed) node->pre_number = -2;
            // Close the gaps the executed nodes leave, keeping the order of the others.
            size_t kept = executed_at.front();
            for (size_t k = 0; k < executed_at.size(); ++k) {
                const size_t end =
                    k + 1 < executed_at.size() ? executed_at[k + 1] : front_layer.size();
                for (size_t i = executed_at[k] + 1; i < end; ++i) {
                    front_layer[kept++] = front_layer[i];
                }
            }
            front_layer.resize(kept);
            front_pos_from_ = std::min(front_pos_from_, executed_at.front());
            scan_from = kept;
            for (Node* node : executed) {
                // The qubits whose front gate ran or joined have new front partners.
                forget_placed_sums_of(node);
                front_left_.push_back(node);
                const auto id = static_cast<size_t>(node->id);
                if (successor_start_[id] != successor_start_[id + 1]) lookahead_stands_ = false;
                for (int k = successor_start_[id]; k < successor_start_[id + 1]; ++k) {
                    const int successor_id = successor_ids_[k];
                    int& pending = dag_pending_[static_cast<size_t>(successor_id)];
                    if (--pending < 0) {
                        throw std::invalid_argument("The pre_number of node is < 0");
                    }
                    if (pending == 0) {
                        Node* successor = take_node(successor_id);
                        front_layer.push_back(successor);
                        front_joined_.push_back(successor);
                        forget_placed_sums_of(successor);
                    }
                }
            }
            // The next streak follows the front from these lists, and until it has, the records
            // of the nodes that ran stay as they are; past the limit it starts afresh instead.
            if (front_left_.size() > kFollowedNodesLimit) {
                front_lists_valid_ = false;
                free_nodes_.insert(free_nodes_.end(), front_left_.begin(), front_left_.end());
                front_left_.clear();
                front_joined_.clear();
            }
            cost_valid = false;
            reset_decay();
            snapshot_length = emitted_.size();
            swap_log_.clear();
            snapshot_hash = placement_hash_;
            flushed = 0;
            stalled = 0;
            continue;
        }

        // The front and its look-ahead set do not change while the front is blocked: their lists,
        // the candidates and each candidate's cost change are built once per blocked streak and
        // then follow each applied swap, touching only what the swap moved.
        if (!cost_valid) {
            front_lists_follow_ = front_lists_valid_;
            start_blocked_streak(extended_count);
            front_lists_follow_ = false;
            front_lists_valid_ = true;
            // The streak has let go of the nodes that ran: their records are free again.
            free_nodes_.insert(free_nodes_.end(), front_left_.begin(), front_left_.end());
            front_left_.clear();
            front_joined_.clear();
            cost_valid = true;
            forget_seen_placements();
        }
        if (candidate_count_ == 0) {
            throw std::runtime_error(
                "SABRE routing stuck: no candidate SWAPs available. The coupling graph may be "
                "disconnected after edge filtering. Try lowering fidelity_threshold.");
        }
        if (++iterations > iteration_limit) {
            throw std::runtime_error(
                "SABRE routing stuck: exceeded max iterations (" + std::to_string(iteration_limit) +
                "). The circuit may be too complex for the current heuristic or the coupling "
                "graph may be problematic.");
        }
        if (++stalled > stall_limit) {
            fall_back_after_stall();
            continue;
        }

        // Right after a decay reset the placement alone decides the rest of a blocked streak.
        // Back at a placement seen then, the streak repeats the same swaps without running a
        // gate until it stalls, so the steps up to the stall are counted instead of taken: the
        // stall rolls back to the same snapshot whatever swaps are in the log, the places they
        // touch are those the repetition has touched already, and the decay they leave is reset
        // before any swap is scored again, as the fallback makes a gate ready. The iteration
        // limit never comes first: a streak takes at most stall_limit + 1 steps and is followed
        // by a step that runs a gate, so the streaks up to this one take at most
        // (stall_limit + 1) * gate_count steps.
        if (step_phase == 0) {
            const auto [seen, first_time] = see_placement(placement_hash_, swap_log_.size());
            if (!first_time) {
                if (placement_returned(seen->log_length)) {
                    // This step and the ones after it up to the step that stalls.
                    const std::int64_t to_stall =
                        static_cast<std::int64_t>(stall_limit) + 1 - stalled;
                    iterations += to_stall;
                    step_phase = static_cast<int>((step_phase + to_stall) % kStepsPerDecayReset);
                    fall_back_after_stall();
                    continue;
                }
                // Another placement with the same hash: the later one is looked for from now.
                seen->log_length = swap_log_.size();
            }
        }
        const std::pair<int, int> best_swap =
            best_candidate(current_cost(extended_count),
                           decay_of,
                           std::span<const int>(decayed.data(), decayed_count));
        const auto [p, q] = best_swap;
        // The chosen candidate was scored on this placement: its sum changes are at hand.
        std::pair<std::int64_t, std::int64_t> best_sums{0, 0};
        bool sums_known = false;
        int best_edge = -1;
        for (int id : edge_id_[p]) {
            if (edge_ends_[id] != best_swap) continue;
            best_edge = id;
            if (edge_sums_epoch_[id] == sums_epoch_) {
                best_sums = edge_sums_[id];
                sums_known = true;
            }
        }
        if (!sums_known) best_sums = sum_changes(l2p, best_swap);
        const auto [front_change, extended_change] = best_sums;
        front_sum_ += front_change;
        extended_sum_ += extended_change;
        const int moved_a = p2l[p];
        const int moved_b = p2l[q];
        apply_swap(p, q);
        ready_count = 0;
        for (int moved : {moved_a, moved_b}) {
            Node* node = moved >= 0 ? front_of_[moved] : nullptr;
            if (node != nullptr && (ready_count == 0 || made_ready[0] != node) && ready(node)) {
                made_ready[ready_count++] = node;
            }
        }
        // A gate made ready runs at the next step, and a new streak starts after it.
        refresh_candidates_after_swap(
            p, q, moved_a, moved_b, extended_count, best_edge, best_sums, ready_count > 0);
        after_swap = true;
        swap_log_.push_back(best_swap);
        // The decay resets when the gate made ready runs, before any swap is scored again.
        if (ready_count > 0) continue;
        for (int x : {p, q}) {
            if (decay_of[x] == 1.0) {
                if (decayed_count == decayed.size()) decayed.push_back(x);
                decayed[decayed_count++] = x;
            }
            decay_of[x] += decay;
        }
    }
    final_mapping = l2p;
    output.reserve(emitted_.size());
    prefault_for_writing(output.data(), emitted_.size() * sizeof(GateOperation));
    for (const EmittedOp& op : emitted_) {
        if (op.node == -1) {
            append_swap(output, op.first, op.second);
            continue;
        }
        if (op.node < -1) {
            output.push_back(gate_at(static_cast<size_t>(-2 - op.node)));
        } else if (handed_over_ != nullptr) {
            // Each node is emitted once, and handed-over gates end with the call: it can move.
            const auto i = static_cast<size_t>(node_gate_[static_cast<size_t>(op.node)]);
            output.push_back(std::move((*handed_over_)[reversed_input_ ? gate_total - 1 - i : i]));
        } else {
            output.push_back(
                gate_at(static_cast<size_t>(node_gate_[static_cast<size_t>(op.node)])));
        }
        std::vector<int>& targets = output.back().targets;
        targets[0] = op.first;
        if (targets.size() > 1) targets[1] = op.second;
    }
    return output;
}

}  // namespace vexa
