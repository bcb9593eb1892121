// The cost SABRE weighs swaps by: the front and look-ahead lists and distance sums it is
// computed from, and which cached sum changes they leave valid.
#include <cstdint>
#include <utility>
#include <vector>

#include "mapping/sabre.hpp"

namespace vexa {

void SABRE::heuristic_cost(const std::vector<int>& mapping, double& cost, int& extended_count) {
    if (front_partner_.size() != front_by_qubit.size()) {
        front_partner_.assign(front_by_qubit.size(), -1);
        front_filled_.clear();
    }
    if (extended_partners_.size() != extended_by_qubit.size()) {
        extended_partners_.assign(extended_by_qubit.size(), {});
        partner_cursor_.assign(extended_by_qubit.size(), 0);
        partner_changed_.assign(extended_by_qubit.size(), 0);
        extended_filled_.clear();
    }
    // The look-ahead partner lists are rewritten in place, noting each qubit whose list turns
    // out different from the previous call's; a front list changes only with the front, which
    // the routing loop follows.
    if (extended_filled_stale_ && !in_routing_call_) {
        extended_filled_.clear();
        for (size_t q = 0; q < extended_partners_.size(); ++q) {
            if (!extended_partners_[q].empty()) extended_filled_.push_back(static_cast<int>(q));
        }
        extended_filled_stale_ = false;
    }
    previous_extended_filled_.clear();
    std::swap(previous_extended_filled_, extended_filled_);
    if (extended_lists_filled_) {
        for (int q : previous_extended_filled_) extended_by_qubit[q].clear();
        extended_lists_filled_ = false;
    }

    // Within a routing call every node here is the call's own.
    const std::pair<int, int>* own = in_routing_call_ ? dag_bits_.data() : nullptr;
    const auto qubits = [&](const Node* node) {
        return own != nullptr ? own[node->id] : qubits_of(node);
    };
    const auto add_front = [&](Node* node, std::int64_t& sum) {
        const auto [first, second] = qubits(node);
        sum += hops(mapping[first], mapping[second]);
        for (int bit : {first, second}) {
            if (front_by_qubit[bit].empty()) front_filled_.push_back(bit);
            front_by_qubit[bit].push_back(node);
            front_partner_[bit] = bit == first ? second : first;
        }
    };
    std::int64_t front_sum = 0;
    if (front_lists_follow_) {
        // A qubit has at most one front gate, so the lists change only on the qubits of the
        // gates that left or joined, and the kept sum only by their distances.
        front_sum = front_sum_;
        for (const Node* node : front_left_) {
            const auto [x, y] = qubits(node);
            if (y < 0) continue;
            // A gate that joined after the lists were filled is not in them.
            if (front_by_qubit[x].empty() || front_by_qubit[x].front() != node) continue;
            front_sum -= hops(mapping[x], mapping[y]);
            for (int bit : {x, y}) {
                front_by_qubit[bit].clear();
                front_partner_[bit] = -1;
            }
        }
        for (Node* node : front_joined_) {
            // Gates that ran since they joined are gone again.
            if (qubits(node).second >= 0 && node->pre_number == 0) add_front(node, front_sum);
        }
    } else {
        for (int q : front_filled_) {
            front_by_qubit[q].clear();
            front_partner_[q] = -1;
        }
        front_filled_.clear();
        for (Node* node : front_layer) add_front(node, front_sum);
    }
    front_count_ = static_cast<int>(front_layer.size());
    front_sum_ = front_sum;

    for (int id : ext_touched) ext_pending[id] = -1;
    ext_touched.clear();
    extended_count = 0;
    const std::int64_t kept_extended_sum = extended_sum_;
    extended_sum_ = 0;
    if (extension_size < 1) {
        forget_changed_partner_sums();
        cost = current_cost(0);
        return;
    }
    std::int64_t extended_sum = 0;
    // Within a routing call the nodes end with the call and only the partners are read, so
    // the look-ahead lists of nodes are filled only for a call from outside.
    extended_lists_filled_ = !in_routing_call_;
    if (in_routing_call_) {
        extended_sum = kept_extended_sum;
        search_lookahead_on_dag(mapping, extended_count, extended_sum);
        extended_sum_ = extended_sum;
        cost = current_cost(extended_count);
        return;
    }
    // The look-ahead queue: the front, then every successor whose unexecuted predecessors all
    // lie in the front or the set already.
    const auto list = [&](Node* s, int bit, int partner) {
        // The cursor counts the partners written in this call, as many as the listed nodes.
        size_t& at = partner_cursor_[bit];
        if (at == 0) extended_filled_.push_back(bit);
        extended_by_qubit[bit].push_back(s);
        std::vector<int>& partners = extended_partners_[bit];
        if (at == partners.size()) {
            partners.push_back(partner);
            partner_changed_[bit] = 1;
        } else if (partners[at] != partner) {
            partners[at] = partner;
            partner_changed_[bit] = 1;
        }
        ++at;
    };
    const auto join = [&](Node* s, int first, int second) {
        ++extended_count;
        extended_sum += hops(mapping[first], mapping[second]);
        list(s, first, second);
        list(s, second, first);
    };
    std::vector<Node*>& queue = lookahead_queue_;
    queue.assign(front_layer.begin(), front_layer.end());
    for (size_t i = 0; i < queue.size(); ++i) {
        for (Node* s : queue[i]->successors) {
            int& pending = ext_pending[s->id];
            if (pending == -1) {
                pending = s->pre_number;
                ext_touched.push_back(s->id);
            }
            if (--pending == 0) {
                queue.push_back(s);
                // A measurement node needs no coupling; it only passes the look-ahead on.
                if (s->bits.size() == 2) join(s, s->bits[0], s->bits[1]);
            }
        }
        if (extended_count >= extension_size) break;
    }
    extended_sum_ = extended_sum;
    forget_changed_partner_sums();
    cost = current_cost(extended_count);
}

void SABRE::search_lookahead_on_dag(const std::vector<int>& mapping,
                                    int& extended_count,
                                    std::int64_t& extended_sum) {
    // The search of heuristic_cost over the routing call's compact copy of the DAG. It runs
    // once per blocked streak on tables that the partner lists' growth cannot move, so they
    // are read through pointers taken once, and the count and sum are kept in locals.
    // Only gates without successors ran since the last search: its set, partner lists and the
    // sum kept through the swaps since all stand.
    if (lookahead_stands_ && extended_sum_follows_) {
        extended_count = static_cast<int>(lookahead_set_size_);
        return;
    }
    const int* place = mapping.data();
    const std::uint8_t* byte_hops = distance.bytes.empty() ? nullptr : distance.bytes.data();
    const int* int_hops = distance.ints.data();
    const size_t width = distance.width;
    const int* starts = successor_start_.data();
    const int* successors = successor_ids_.data();
    const int* unexecuted = dag_pending_.data();
    const std::pair<int, int>* qubits = dag_bits_.data();
    int count = 0;
    const bool follow_sum = extended_sum_follows_;
    std::int64_t sum = follow_sum ? extended_sum : 0;
    // A node joins the queue at most once, so the queue fits in a buffer of one entry per node,
    // written through a pointer and a counter kept in registers instead of a growing vector.
    const size_t node_count = dag_pending_.size();
    if (lookahead_ids_.size() < node_count) lookahead_ids_.resize(node_count);
    // A node's count of predecessors still outside the set is kept above this search's base;
    // an entry below it is left from an earlier search, so no search has to clear its entries.
    if (lookahead_left_.size() < node_count) lookahead_left_.resize(node_count, 0);
    lookahead_base_ += static_cast<std::int64_t>(node_count) + 1;
    const std::int64_t base = lookahead_base_;
    std::int64_t* left_of = lookahead_left_.data();
    int* queue = lookahead_ids_.data();
    // The set's two-qubit nodes in the order they join, at most one entry per node.
    if (lookahead_set_scratch_.size() < node_count) lookahead_set_scratch_.resize(node_count);
    int* set_nodes = lookahead_set_scratch_.data();
    // Read once: the stores to the buffers below might otherwise be taken to change it.
    const int wanted = extension_size;
    size_t queued = 0;
    // A front gate without successors adds nothing to the set, and after it the search would
    // stop only if it had stopped before it, so such gates stay out of the queue: a front of many
    // gates that end their qubits' circuits is not walked through on every search.
    for (const Node* node : front_layer) {
        const int id = node->id;
        if (starts[id] != starts[id + 1]) queue[queued++] = id;
    }
    for (size_t i = 0; i < queued; ++i) {
        const auto id = static_cast<size_t>(queue[i]);
        const int end = starts[id + 1];
        for (int k = starts[id]; k < end; ++k) {
            const int s = successors[k];
            std::int64_t& left = left_of[s];
            if (left < base) left = base + unexecuted[s];
            if (--left != base) continue;
            queue[queued++] = s;
            if (qubits[s].second < 0) continue;
            set_nodes[count++] = s;
        }
        if (count >= wanted) break;
    }
    // Nodes on one qubit join in circuit order, so a qubit's partner list follows from which
    // of its gates are in the set: only the lists of qubits with a gate that joined or left the
    // set since the last search are written again, and their candidates' sums forgotten.
    const std::uint64_t stamp = ++partner_search_stamp_;
    const std::uint64_t previous = lookahead_previous_stamp_;
    lookahead_previous_stamp_ = stamp;
    if (lookahead_member_.size() < node_count) lookahead_member_.resize(node_count, 0);
    std::uint64_t* member = lookahead_member_.data();
    std::uint64_t* changed = partner_list_changed_.data();
    changed_lists_.clear();
    const auto mark = [&](int q) {
        if (changed[q] == stamp) return;
        changed[q] = stamp;
        changed_lists_.push_back(q);
    };
    const auto hops_of = [&](int s) {
        const auto [first, second] = qubits[s];
        const size_t at =
            static_cast<size_t>(place[first]) * width + static_cast<size_t>(place[second]);
        return byte_hops != nullptr ? static_cast<int>(byte_hops[at]) : int_hops[at];
    };
    // The distances are summed once the set is known, which leaves the search's loop fewer
    // values to keep at hand; a kept sum changes only by the gates that joined or left.
    if (!follow_sum) {
        if (byte_hops != nullptr) {
            for (int k = 0; k < count; ++k) {
                const auto [first, second] = qubits[set_nodes[k]];
                sum += byte_hops[static_cast<size_t>(place[first]) * width +
                                 static_cast<size_t>(place[second])];
            }
        } else {
            for (int k = 0; k < count; ++k) {
                const auto [first, second] = qubits[set_nodes[k]];
                sum += int_hops[static_cast<size_t>(place[first]) * width +
                                static_cast<size_t>(place[second])];
            }
        }
    }
    for (int k = 0; k < count; ++k) {
        const int s = set_nodes[k];
        if (member[s] != previous) {
            mark(qubits[s].first);
            mark(qubits[s].second);
            if (follow_sum) sum += hops_of(s);
        }
        member[s] = stamp;
    }
    for (size_t k = 0; k < lookahead_set_size_; ++k) {
        const int s = lookahead_set_[k];
        if (member[s] == stamp) continue;
        mark(qubits[s].first);
        mark(qubits[s].second);
        if (follow_sum) sum -= hops_of(s);
    }
    extended_sum_follows_ = true;
    lookahead_stands_ = true;
    // The search's buffer becomes the set, and the old set's buffer the next search's.
    std::swap(lookahead_set_, lookahead_set_scratch_);
    lookahead_set_size_ = static_cast<size_t>(count);
    std::vector<int>* partner_lists = extended_partners_.data();
    for (int q : changed_lists_) {
        partner_lists[q].clear();
        forget_placed_sums_at(q);
    }
    if (!changed_lists_.empty()) {
        for (int k = 0; k < count; ++k) {
            const auto [first, second] = qubits[set_nodes[k]];
            if (changed[first] == stamp) partner_lists[first].push_back(second);
            if (changed[second] == stamp) partner_lists[second].push_back(first);
        }
    }
    // Only a search from outside a routing call reads which qubits have lists; it finds them
    // again from the lists.
    extended_filled_stale_ = true;
    extended_count = count;
    extended_sum = sum;
}

void SABRE::forget_sums_at(int q) {
    if (edge_sums_epoch_.size() != edge_ends_.size() || q < 0 ||
        static_cast<size_t>(q) >= l2p.size()) {
        return;
    }
    const int place = l2p[q];
    if (place < 0 || static_cast<size_t>(place) >= edge_id_.size()) return;
    for (int id : edge_id_[place]) edge_sums_epoch_[id] = 0;
}

void SABRE::forget_changed_partner_sums() {
    const bool in_call = in_routing_call_;
    const auto forget = [&](int q) {
        if (in_call) {
            forget_placed_sums_at(q);
        } else {
            forget_sums_at(q);
        }
    };
    // Qubits with a list before and none now (no partner written in this call).
    for (int q : previous_extended_filled_) {
        if (partner_cursor_[q] != 0) continue;
        extended_partners_[q].clear();
        forget(q);
    }
    for (int q : extended_filled_) {
        std::vector<int>& partners = extended_partners_[q];
        // A shorter list than before differs too.
        if (partner_cursor_[q] != partners.size()) {
            partners.resize(partner_cursor_[q]);
            partner_changed_[q] = 1;
        }
        if (partner_changed_[q] != 0) forget(q);
        partner_cursor_[q] = 0;
        partner_changed_[q] = 0;
    }
}

double SABRE::current_cost(int extended_count) const {
    const auto front_sum = static_cast<double>(front_sum_);
    const double front_term = front_count_ > 0 ? front_sum / front_count_ : front_sum;
    if (extension_size < 1) return front_term;
    const double extended_term =
        extended_count > 0 ? static_cast<double>(extended_sum_) / extended_count : 0.0;
    return front_term + weight * extended_term;
}

}  // namespace vexa
