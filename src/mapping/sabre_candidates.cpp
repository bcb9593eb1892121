// SABRE's candidate swaps while the front is blocked: which coupling edges are candidates, what
// each would change in the cost, and which one the heuristic takes, all kept up to date swap by
// swap so that a step costs what the swap touched rather than the size of the front.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <tuple>

#include "mapping/sabre.hpp"

namespace vexa {

namespace {

constexpr int kWordBits = 64;
// Candidate counts up to this are scanned one by one.
constexpr size_t kGroupedFrom = 64;
// Groups kept from streak to streak before the empty ones are cleared out.
constexpr size_t kKeptGroups = 64;

}  // namespace

std::pair<std::int64_t, std::int64_t> SABRE::sum_changes(const std::vector<int>& mapping,
                                                         const std::pair<int, int>& swap) const {
    if (!distance.bytes.empty()) return sum_changes_on(distance.bytes.data(), mapping, swap);
    return sum_changes_on(distance.ints.data(), mapping, swap);
}

template <class Distance>
inline std::pair<std::int64_t, std::int64_t> SABRE::sum_changes_on(
    const Distance* dist, const std::vector<int>& mapping, const std::pair<int, int>& swap) const {
    const int p = swap.first;
    const int q = swap.second;
    const int a = p2l[p];
    const int b = p2l[q];
    const size_t width = distance.width;
    const int* place = mapping.data();
    const auto row = [&](int x) { return dist + static_cast<size_t>(x) * width; };
    // Hop distances are symmetric, so each moved qubit's terms read two rows of the table.
    std::int64_t front = 0;
    std::int64_t extended = 0;
    if (a >= 0) {
        const Distance* to = row(q);
        const Distance* from = row(place[a]);
        const auto term = [&](int c) {
            const int at = place[c];
            return static_cast<int>(to[c == b ? p : at]) - static_cast<int>(from[at]);
        };
        if (front_partner_[a] >= 0) front += term(front_partner_[a]);
        for (int c : extended_partners_[a]) extended += term(c);
    }
    if (b >= 0) {
        const Distance* to = row(p);
        const Distance* from = row(place[b]);
        // The gate on a and b was counted with a.
        const auto term = [&](int c) {
            const int at = place[c];
            return c == a ? 0 : static_cast<int>(to[at]) - static_cast<int>(from[at]);
        };
        if (front_partner_[b] >= 0) front += term(front_partner_[b]);
        for (int c : extended_partners_[b]) extended += term(c);
    }
    return {front, extended};
}

double SABRE::delta_from_sums(std::int64_t front_sum,
                              std::int64_t extended_sum,
                              int extended_count) const {
    double front_change = static_cast<double>(front_sum);
    if (front_count_ > 0) front_change /= front_count_;
    double extended_change = weight * static_cast<double>(extended_sum);
    if (extended_count > 0) extended_change /= extended_count;
    return front_change + extended_change;
}

double SABRE::delta_heuristic_cost(const std::vector<int>& mapping,
                                   const std::pair<int, int>& swap,
                                   int extended_count) const {
    const auto [front_sum, extended_sum] = sum_changes(mapping, swap);
    return delta_from_sums(front_sum, extended_sum, extended_count);
}

void SABRE::prepare_edge_ids() {
    edge_id_.assign(adjacency.size(), {});
    int next = 0;
    for (size_t p = 0; p < adjacency.size(); ++p) {
        edge_id_[p].assign(adjacency[p].size(), -1);
        for (size_t k = 0; k < adjacency[p].size(); ++k) {
            const auto s = static_cast<size_t>(adjacency[p][k]);
            if (s < p) {
                // The same edge seen from its other end already has an id.
                const auto& back = adjacency[s];
                const auto at = std::find(back.begin(), back.end(), static_cast<int>(p));
                edge_id_[p][k] = edge_id_[s][static_cast<size_t>(at - back.begin())];
            } else {
                edge_id_[p][k] = next++;
            }
        }
    }
    edge_ends_.assign(static_cast<size_t>(next), {0, 0});
    for (size_t p = 0; p < adjacency.size(); ++p) {
        for (size_t k = 0; k < adjacency[p].size(); ++k) {
            const int s = adjacency[p][k];
            edge_ends_[edge_id_[p][k]] = {std::min(static_cast<int>(p), s),
                                          std::max(static_cast<int>(p), s)};
        }
    }
    // Ranks follow the pair order, so the lowest set bit of a group is its smallest pair.
    rank_edge_.resize(static_cast<size_t>(next));
    std::iota(rank_edge_.begin(), rank_edge_.end(), 0);
    std::sort(rank_edge_.begin(), rank_edge_.end(), [this](int x, int y) {
        return edge_ends_[x] < edge_ends_[y];
    });
    edge_rank_.assign(static_cast<size_t>(next), 0);
    for (int r = 0; r < next; ++r) edge_rank_[rank_edge_[r]] = r;
    group_words_ = (static_cast<size_t>(next) + kWordBits - 1) / kWordBits;
    groups_.clear();
    group_order_.clear();
    group_keys_.clear();
    group_index_.assign(kGroupIndexSize, {});
    group_index_stamp_ = 1;
    edge_slot_.assign(static_cast<size_t>(next), -1);
    edge_stamp_.assign(static_cast<size_t>(next), 0);
    edge_anew_stamp_.assign(static_cast<size_t>(next), 0);
    streak_front_count_ = -1;
    streak_extended_count_ = -1;
    edge_sums_.assign(static_cast<size_t>(next), {0, 0});
    edge_sums_epoch_.assign(static_cast<size_t>(next), 0);
    sums_epoch_ = 1;
    refresh_stamp_ = 0;
    // An edge is a candidate at most once, so the lists are sized for all edges once and only
    // their first candidate_count_ entries count: adding or removing a candidate checks no
    // capacity.
    candidate_count_ = 0;
    candidate_swaps.resize(static_cast<size_t>(next));
    candidate_edge_.resize(static_cast<size_t>(next));
    candidate_delta_.resize(static_cast<size_t>(next));
    candidate_group_.resize(static_cast<size_t>(next));
}

// Forced inline: a swap and a streak's start each add a few candidates, and a call costs about
// as much as the four appends.
[[gnu::always_inline]] inline void SABRE::add_candidate(int id) {
    const size_t slot = candidate_count_++;
    edge_slot_[id] = static_cast<int>(slot);
    candidate_swaps[slot] = edge_ends_[id];
    candidate_edge_[slot] = id;
    candidate_delta_[slot] = std::numeric_limits<double>::quiet_NaN();
    candidate_group_[slot] = -1;
}

namespace {

// Moves a group's first word past the words that are empty now; kept out of line, as it runs
// only when a candidate leaves its group's first word empty.
[[gnu::noinline]] size_t next_nonempty_word(const std::vector<std::uint64_t>& bits, size_t from) {
    while (from < bits.size() && bits[from] == 0) ++from;
    return from;
}

}  // namespace

inline void SABRE::leave_group(size_t slot) {
    const int g = candidate_group_[slot];
    if (g < 0) return;
    const int rank = edge_rank_[candidate_edge_[slot]];
    CandidateGroup& group = groups_[g];
    const auto word = static_cast<size_t>(rank / kWordBits);
    group.bits[word] &= ~(std::uint64_t{1} << (rank % kWordBits));
    if (group.bits[word] == 0 && word == group.first_word) {
        group.first_word = next_nonempty_word(group.bits, word);
    }
    --group.count;
    candidate_group_[slot] = -1;
}

inline void SABRE::remove_candidate(int id) {
    const auto slot = static_cast<size_t>(edge_slot_[id]);
    leave_group(slot);
    const size_t last = candidate_count_ - 1;
    if (slot != last) {
        candidate_swaps[slot] = candidate_swaps[last];
        candidate_edge_[slot] = candidate_edge_[last];
        candidate_delta_[slot] = candidate_delta_[last];
        candidate_group_[slot] = candidate_group_[last];
        edge_slot_[candidate_edge_[slot]] = static_cast<int>(slot);
    }
    candidate_count_ = last;
    edge_slot_[id] = -1;
}

// Inlined into its two callers, which score a few candidates per swap; only filing a
// candidate under another group, which grouping streaks need, is a call.
inline void SABRE::score_candidate(size_t slot, int extended_count) {
    const int id = candidate_edge_[slot];
    if (edge_sums_epoch_[id] != sums_epoch_) {
        const auto& swap = candidate_swaps[slot];
        const auto sums = distance.bytes.empty() ? sum_changes_on(distance.ints.data(), l2p, swap)
                                                 : sum_changes_on(distance.bytes.data(), l2p, swap);
        // Stored half by half: a pair read back right after two separate stores stalls.
        edge_sums_[id].first = sums.first;
        edge_sums_[id].second = sums.second;
        edge_sums_epoch_[id] = sums_epoch_;
    }
    const std::int64_t front_sum = edge_sums_[id].first;
    const std::int64_t extended_sum = edge_sums_[id].second;
    if (!grouped_) {
        // delta_from_sums with the streak's divisors.
        candidate_delta_[slot] = static_cast<double>(front_sum) / front_divisor_ +
                                 weight * static_cast<double>(extended_sum) / extended_divisor_;
        return;
    }
    const int old = candidate_group_[slot];
    if (old >= 0 && groups_[old].front_sum == front_sum &&
        groups_[old].extended_sum == extended_sum) {
        return;
    }
    file_in_group(slot, front_sum, extended_sum, extended_count);
}

void SABRE::file_in_group(size_t slot,
                          std::int64_t front_sum,
                          std::int64_t extended_sum,
                          int extended_count) {
    leave_group(slot);
    // The sums pick a slot of the index; only when it does not know them are the groups in use
    // searched.
    GroupIndexEntry& known =
        group_index_[static_cast<size_t>(front_sum * 61 + extended_sum) % kGroupIndexSize];
    size_t g = 0;
    if (known.stamp == group_index_stamp_ && known.front_sum == front_sum &&
        known.extended_sum == extended_sum) {
        g = static_cast<size_t>(known.group);
    } else {
        while (g < group_keys_.size() &&
               (group_keys_[g].first != front_sum || group_keys_[g].second != extended_sum)) {
            ++g;
        }
        known = {front_sum, extended_sum, static_cast<int>(g), group_index_stamp_};
    }
    if (g == group_keys_.size()) {
        // Groups of earlier streaks are reused; their bit sets were emptied with them.
        const int index = static_cast<int>(group_keys_.size());
        if (group_keys_.size() == groups_.size()) {
            groups_.emplace_back();
            groups_.back().bits.assign(group_words_, 0);
        }
        CandidateGroup& group = groups_[g];
        group.front_sum = front_sum;
        group.extended_sum = extended_sum;
        group.delta = delta_from_sums(front_sum, extended_sum, extended_count);
        group.count = 0;
        group.first_word = group.bits.size();
        group_keys_.emplace_back(front_sum, extended_sum);
        const auto at = std::upper_bound(
            group_order_.begin(),
            group_order_.end(),
            groups_[index].delta,
            [this](double delta, int other) { return delta < groups_[other].delta; });
        group_order_.insert(at, index);
    }
    const int rank = edge_rank_[candidate_edge_[slot]];
    const auto word = static_cast<size_t>(rank / kWordBits);
    groups_[g].bits[word] |= std::uint64_t{1} << (rank % kWordBits);
    groups_[g].first_word = std::min(groups_[g].first_word, word);
    ++groups_[g].count;
    candidate_group_[slot] = static_cast<int>(g);
}

bool SABRE::touches_front(int id) const {
    const auto [u, v] = edge_ends_[id];
    return (front_place_[static_cast<size_t>(u)] | front_place_[static_cast<size_t>(v)]) != 0;
}

void SABRE::start_blocked_streak(int& extended_count) {
    // Following the front, the candidates of the last streak change only on the qubits of the
    // gates that left or joined the front since.
    const bool follow = front_lists_follow_;
    const bool was_grouped = grouped_;
    double unused = 0.0;
    heuristic_cost(l2p, unused, extended_count);
    // A sum divided by 1 is the sum itself, bit for bit, so an empty front or look-ahead set
    // divides by 1 instead of not at all.
    front_divisor_ = front_count_ > 0 ? static_cast<double>(front_count_) : 1.0;
    extended_divisor_ = extended_count > 0 ? static_cast<double>(extended_count) : 1.0;
    const auto clear_groups = [this]() {
        for (size_t slot = 0; slot < candidate_count_; ++slot) leave_group(slot);
        group_order_.clear();
        group_keys_.clear();
        ++group_index_stamp_;
    };
    if (!follow) {
        clear_groups();
        for (size_t slot = 0; slot < candidate_count_; ++slot)
            edge_slot_[candidate_edge_[slot]] = -1;
        candidate_count_ = 0;
    }
    // The table does not move while the front changes.
    const std::pair<int, int>* node_qubits = dag_bits_.data();
    const auto qubits = [node_qubits](const Node* node) { return node_qubits[node->id]; };
    const auto mark = [&](Node* node) {
        const auto [first, second] = qubits(node);
        for (int bit : {first, second}) {
            front_place_[static_cast<size_t>(l2p[bit])] = 1;
            front_of_[bit] = node;
            front_marked_.push_back(bit);
        }
    };
    if (follow) {
        for (const Node* node : front_left_) {
            const auto [first, second] = qubits(node);
            if (second < 0) continue;
            for (int bit : {first, second}) {
                if (front_of_[bit] != node) continue;
                front_place_[static_cast<size_t>(l2p[bit])] = 0;
                front_of_[bit] = nullptr;
            }
        }
        for (Node* node : front_joined_) {
            if (qubits(node).second >= 0 && node->pre_number == 0) mark(node);
        }
    } else {
        for (int q : front_marked_) {
            front_place_[static_cast<size_t>(l2p[q])] = 0;
            front_of_[q] = nullptr;
        }
        front_marked_.clear();
    }
    front_pos_.resize(ext_pending.size());
    if (follow) {
        // Gates leave the front closing their gaps and join at its end, so the positions before
        // the first gap since the last streak stand.
        for (size_t i = front_pos_from_; i < front_layer.size(); ++i) {
            front_pos_[front_layer[i]->id] = static_cast<int>(i);
        }
    } else {
        for (size_t i = 0; i < front_layer.size(); ++i) {
            Node* node = front_layer[i];
            front_pos_[node->id] = static_cast<int>(i);
            if (qubits(node).second >= 0) mark(node);
        }
    }
    front_pos_from_ = front_layer.size();
    if (follow) {
        // A place is looked at once: which of its edges touch the front is settled by then.
        if (place_seen_.size() < p2l.size()) place_seen_.resize(p2l.size(), 0);
        const std::uint64_t seen = ++place_seen_stamp_;
        for (const auto* changed : {&front_left_, &front_joined_}) {
            for (const Node* node : *changed) {
                const auto [first, second] = qubits(node);
                for (int bit : {first, second}) {
                    if (bit < 0) continue;
                    const auto place = static_cast<size_t>(l2p[bit]);
                    if (place_seen_[place] == seen) continue;
                    place_seen_[place] = seen;
                    for (int id : edge_id_[place]) {
                        const bool wanted = touches_front(id);
                        if (wanted && edge_slot_[id] == -1) add_candidate(id);
                        if (!wanted && edge_slot_[id] >= 0) remove_candidate(id);
                    }
                }
            }
        }
    } else {
        for (const Node* node : front_layer) {
            const auto [first, second] = qubits(node);
            if (second < 0) continue;
            for (int bit : {first, second}) {
                for (int id : edge_id_[l2p[bit]]) {
                    if (edge_slot_[id] == -1) add_candidate(id);
                }
            }
        }
    }
    // Grouping pays off only when there are many candidates to pick from.
    grouped_ = candidate_count_ > kGroupedFrom;
    // A candidate keeps its group while its sum changes hold; only the groups' cost changes
    // follow the new front and look-ahead sizes. Groups left empty are dropped now and then.
    bool keep_groups = false;
    if (follow) {
        keep_groups = was_grouped && grouped_ && group_keys_.size() <= kKeptGroups;
        if (keep_groups) {
            for (size_t g = 0; g < group_keys_.size(); ++g) {
                groups_[g].delta =
                    delta_from_sums(groups_[g].front_sum, groups_[g].extended_sum, extended_count);
            }
            group_order_.resize(group_keys_.size());
            std::iota(group_order_.begin(), group_order_.end(), 0);
            std::sort(group_order_.begin(), group_order_.end(), [this](int x, int y) {
                return groups_[x].delta < groups_[y].delta;
            });
        } else if (was_grouped) {
            // A streak that did not group filed no candidate, and the one before it left no
            // group in use, so only a grouping streak leaves groups to clear.
            clear_groups();
        }
    }
    // Scanned one by one, a candidate whose sum changes hold keeps its cost change while the
    // front and look-ahead sizes are those of the last streak; a new one has none yet (NaN).
    const bool same_sizes = !grouped_ && !was_grouped && front_count_ == streak_front_count_ &&
                            extended_count == streak_extended_count_;
    // Scoring moves no candidate, so the count is read once.
    const size_t candidate_count = candidate_count_;
    if (!grouped_) {
        // score_candidate's ungrouped scoring, with the tables read through pointers taken once.
        const int* edges = candidate_edge_.data();
        double* deltas = candidate_delta_.data();
        std::pair<std::int64_t, std::int64_t>* sums = edge_sums_.data();
        std::uint64_t* epochs = edge_sums_epoch_.data();
        const std::uint64_t epoch = sums_epoch_;
        const double front_divisor = front_divisor_;
        const double extended_divisor = extended_divisor_;
        const double extended_weight = weight;
        for (size_t i = 0; i < candidate_count; ++i) {
            const auto id = static_cast<size_t>(edges[i]);
            if (epochs[id] != epoch) {
                const auto changes =
                    distance.bytes.empty()
                        ? sum_changes_on(distance.ints.data(), l2p, candidate_swaps[i])
                        : sum_changes_on(distance.bytes.data(), l2p, candidate_swaps[i]);
                sums[id].first = changes.first;
                sums[id].second = changes.second;
                epochs[id] = epoch;
            } else if (same_sizes && !std::isnan(deltas[i])) {
                continue;
            }
            deltas[i] = static_cast<double>(sums[id].first) / front_divisor +
                        extended_weight * static_cast<double>(sums[id].second) / extended_divisor;
        }
        streak_front_count_ = front_count_;
        streak_extended_count_ = extended_count;
        return;
    }
    if (keep_groups) {
        // A grouped candidate whose sum changes hold stays in its group. The few that do not
        // are found first, in a scan that scores nothing and so reads the tables through
        // pointers taken once, then filed in the same order.
        if (slots_to_file_.size() < candidate_count) slots_to_file_.resize(candidate_count);
        int* to_file = slots_to_file_.data();
        size_t count = 0;
        const int* edges = candidate_edge_.data();
        const int* group_of = candidate_group_.data();
        const std::uint64_t* epochs = edge_sums_epoch_.data();
        const std::uint64_t epoch = sums_epoch_;
        for (size_t i = 0; i < candidate_count; ++i) {
            to_file[count] = static_cast<int>(i);
            count += static_cast<size_t>(group_of[i] < 0 || epochs[edges[i]] != epoch);
        }
        for (size_t k = 0; k < count; ++k) {
            score_candidate(static_cast<size_t>(slots_to_file_[k]), extended_count);
        }
    } else {
        for (size_t i = 0; i < candidate_count; ++i) score_candidate(i, extended_count);
    }
    streak_front_count_ = front_count_;
    streak_extended_count_ = extended_count;
}

void SABRE::follow_moved_places() {
    // The front is the streak's, so the front sum is its distances on the placement now.
    std::int64_t front_sum = 0;
    for (const Node* node : front_layer) {
        const auto [first, second] = own_qubits(node);
        if (second >= 0) front_sum += hops(l2p[first], l2p[second]);
    }
    front_sum_ = front_sum;
    for (int place : moved_places_) {
        // Which edges here touch the front may have changed, and so may their sums.
        for (int id : edge_id_[static_cast<size_t>(place)]) {
            const bool wanted = touches_front(id);
            if (wanted && edge_slot_[id] == -1) add_candidate(id);
            if (!wanted && edge_slot_[id] >= 0) remove_candidate(id);
            edge_sums_epoch_[id] = 0;
        }
        // A qubit is listed by each qubit it lists, so the candidates whose sums read where
        // this one sits are those at the places of its partners.
        const int occupant = p2l[static_cast<size_t>(place)];
        if (occupant < 0) continue;
        if (front_partner_[occupant] >= 0) forget_placed_sums_at(front_partner_[occupant]);
        for (int partner : extended_partners_[occupant]) forget_placed_sums_at(partner);
    }
}

void SABRE::refresh_candidates_after_swap(int p,
                                          int q,
                                          int a,
                                          int b,
                                          int extended_count,
                                          int swap_edge,
                                          std::pair<std::int64_t, std::int64_t> swap_sums,
                                          bool streak_ends) {
    // Ungrouped, a candidate whose cost change is unknown (NaN) is scored when the next streak
    // starts, from its sums, worked out then if forgotten; which candidates the swap left and
    // their exact sums are the same either way. Before a new streak most of the sums at the
    // moved qubits' partners are forgotten anyway (the gate that runs changes the partners at
    // these places), so they are not adjusted but forgotten.
    if (streak_ends && !grouped_) {
        for (int place : {p, q}) {
            for (int id : edge_id_[place]) {
                const bool wanted = touches_front(id);
                if (wanted && edge_slot_[id] == -1) add_candidate(id);
                if (!wanted && edge_slot_[id] >= 0) remove_candidate(id);
                if (id != swap_edge) edge_sums_epoch_[id] = 0;
                const int slot = edge_slot_[id];
                if (slot >= 0) candidate_delta_[slot] = std::numeric_limits<double>::quiet_NaN();
            }
        }
        if (swap_edge >= 0) {
            edge_sums_[swap_edge].first = -swap_sums.first;
            edge_sums_[swap_edge].second = -swap_sums.second;
            edge_sums_epoch_[swap_edge] = sums_epoch_;
        }
        for (const int moved : {a, b}) {
            if (moved < 0) continue;
            if (front_partner_[moved] >= 0) forget_placed_sums_at(front_partner_[moved]);
            for (int partner : extended_partners_[moved]) forget_placed_sums_at(partner);
        }
        return;
    }
    // An edge can be reached several ways; each is rescored once, after the candidate set
    // has been updated, in the order first reached.
    ++refresh_stamp_;
    refresh_list_.clear();
    const auto list = [&](int id) {
        if (edge_stamp_[id] == refresh_stamp_) return;
        edge_stamp_[id] = refresh_stamp_;
        refresh_list_.push_back(id);
    };
    // Edges at the two exchanged places may join or leave the candidates, and their sums are
    // worked out anew, except the swapped edge's below.
    for (int place : {p, q}) {
        for (int id : edge_id_[place]) {
            const bool wanted = touches_front(id);
            if (wanted && edge_slot_[id] == -1) add_candidate(id);
            if (!wanted && edge_slot_[id] >= 0) remove_candidate(id);
            list(id);
            edge_anew_stamp_[id] = refresh_stamp_;
        }
    }
    // The sums are exact totals, so swapping the same places again undoes the swap just made:
    // its changes are the swap's, negated.
    if (swap_edge >= 0) {
        edge_sums_[swap_edge].first = -swap_sums.first;
        edge_sums_[swap_edge].second = -swap_sums.second;
        edge_sums_epoch_[swap_edge] = sums_epoch_;
    }
    // A candidate at the place of a partner of a moved qubit reads where that qubit sits once
    // for each time the two are partners, and a qubit lists a partner as often as the partner
    // lists it. So each listing of a partner below stands for one term of the sums of every
    // candidate at the partner's place, and the term's exact change is added to the sums when
    // they hold; sums that no longer hold are worked out anew. An edge that is no candidate only
    // forgets its sums. No edge here has an end at p or q (those are worked out anew).
    const size_t width = distance.width;
    const auto adjust_at = [&](const auto* dist, int place, int from, int to, bool front) {
        const auto* at_place = dist + static_cast<size_t>(place) * width;
        // The term of a partner on `x` for the swap of `place` with `other` is
        // hops(other, x) - hops(place, x).
        const int place_change = static_cast<int>(at_place[to]) - static_cast<int>(at_place[from]);
        // Taken once: listing an edge grows a vector, after which the compiler would read the
        // lists' bounds again.
        const int* const ids = edge_id_[static_cast<size_t>(place)].data();
        const int* const ends = adjacency[static_cast<size_t>(place)].data();
        const size_t degree = edge_id_[static_cast<size_t>(place)].size();
        for (size_t k = 0; k < degree; ++k) {
            const int id = ids[k];
            if (edge_slot_[id] < 0) {
                edge_sums_epoch_[id] = 0;
                continue;
            }
            if (edge_anew_stamp_[id] == refresh_stamp_) continue;
            if (edge_sums_epoch_[id] != sums_epoch_) {
                edge_anew_stamp_[id] = refresh_stamp_;
                list(id);
                continue;
            }
            const auto* at_other = dist + static_cast<size_t>(ends[k]) * width;
            const int change =
                static_cast<int>(at_other[to]) - static_cast<int>(at_other[from]) - place_change;
            // A term that did not change leaves the candidate's score as it was.
            if (change == 0) continue;
            if (front) {
                edge_sums_[id].first += change;
            } else {
                edge_sums_[id].second += change;
            }
            list(id);
        }
    };
    const auto adjust_partners = [&](const auto* dist) {
        for (const auto& [moved, from, to] : {std::tuple{a, p, q}, std::tuple{b, q, p}}) {
            if (moved < 0) continue;
            if (front_partner_[moved] >= 0) {
                adjust_at(dist, l2p[front_partner_[moved]], from, to, true);
            }
            for (int partner : extended_partners_[moved]) {
                adjust_at(dist, l2p[partner], from, to, false);
            }
        }
    };
    if (distance.bytes.empty()) {
        adjust_partners(distance.ints.data());
    } else {
        adjust_partners(distance.bytes.data());
    }
    for (int id : refresh_list_) {
        if (edge_anew_stamp_[id] == refresh_stamp_ && id != swap_edge) edge_sums_epoch_[id] = 0;
        const int slot = edge_slot_[id];
        if (slot >= 0) score_candidate(static_cast<size_t>(slot), extended_count);
    }
}

std::pair<int, int> SABRE::best_candidate(double cost,
                                          const std::vector<double>& decay_of,
                                          std::span<const int> decayed) const {
    // The best is the smallest (score, pair). A candidate whose decay factor is 1 scores
    // delta + cost, which never falls as delta grows, so among those the groups are visited by
    // ascending delta until the score exceeds the best; the few others are scored one by one.
    bool found = false;
    double best_score = 0.0;
    std::pair<int, int> best_swap{0, 0};
    const auto consider = [&](double score, const std::pair<int, int>& swap) {
        if (!found || score < best_score || (score == best_score && swap < best_swap)) {
            found = true;
            best_score = score;
            best_swap = swap;
        }
    };
    if (!grouped_) {
        // The first candidate starts the search, so the scan asks only the comparison.
        const size_t count = candidate_count_;
        if (count == 0) return best_swap;
        const std::pair<int, int>* swaps = candidate_swaps.data();
        const double* deltas = candidate_delta_.data();
        const double* factors = decay_of.data();
        if (decayed.empty()) {
            // Every factor is 1, and a score times 1 is the score itself.
            best_score = deltas[0] + cost;
            best_swap = swaps[0];
            for (size_t i = 1; i < count; ++i) {
                const double score = deltas[i] + cost;
                if (!(score <= best_score)) continue;
                if (score < best_score || swaps[i] < best_swap) {
                    best_score = score;
                    best_swap = swaps[i];
                }
            }
            return best_swap;
        }
        const auto score_of = [&](size_t i) {
            return (deltas[i] + cost) * std::max(factors[swaps[i].first], factors[swaps[i].second]);
        };
        best_score = score_of(0);
        best_swap = swaps[0];
        for (size_t i = 1; i < count; ++i) {
            const double score = score_of(i);
            // Most candidates score above the best: one comparison turns them away.
            if (!(score <= best_score)) continue;
            if (score < best_score || swaps[i] < best_swap) {
                best_score = score;
                best_swap = swaps[i];
            }
        }
        return best_swap;
    }
    const auto plain = [&](int id) {
        const auto [u, v] = edge_ends_[id];
        return std::max(decay_of[u], decay_of[v]) == 1.0;
    };
    for (int g : group_order_) {
        const auto& group = groups_[g];
        if (group.count == 0) continue;
        const double score = (group.delta + cost) * 1.0;
        if (found && score > best_score) break;
        bool taken = false;
        // A group whose candidates all sit at decayed places would otherwise be scanned to the
        // end of its words: the scan stops once it has passed as many as the group holds.
        int unseen = group.count;
        for (size_t w = group.first_word; unseen > 0 && !taken; ++w) {
            for (std::uint64_t bits = group.bits[w]; bits != 0; bits &= bits - 1) {
                const int rank = static_cast<int>(w) * kWordBits + __builtin_ctzll(bits);
                const int id = rank_edge_[rank];
                --unseen;
                if (!plain(id)) continue;
                consider(score, edge_ends_[id]);
                taken = true;
                break;
            }
        }
    }
    // A candidate at a place whose factor is not 1 is plain only under a negative decay, and then
    // scoring it again here cannot beat the group's first plain candidate, which scored the same.
    for (int x : decayed) {
        if (decay_of[x] == 1.0) continue;
        for (int id : edge_id_[x]) {
            const int slot = edge_slot_[id];
            if (slot < 0) continue;
            const auto [u, v] = edge_ends_[id];
            consider(
                (groups_[candidate_group_[slot]].delta + cost) * std::max(decay_of[u], decay_of[v]),
                edge_ends_[id]);
        }
    }
    return best_swap;
}

}  // namespace vexa
