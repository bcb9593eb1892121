// Growing the MCTS tree at a leaf: candidate SWAPs next to waiting interactions, their layered
// look-ahead score and pruning, and the random rollouts that value each new child.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "core/stop_point.hpp"
#include "mapping/mcts_routing_impl.hpp"

namespace vexa {

using Impl = CppMCTSRouting::Impl;

namespace {

// Weight of each further look-ahead layer of the candidate score.
constexpr double kLayerDecay = 0.7;

struct Candidate {
    std::pair<int, int> edge;
    double score = 0.0;
    double first_gain = 0.0;
};

// A SWAP of the places x and y in the two inverse placements of a rollout.
template <class Place>
inline void swap_places(Place* pos, Place* at, std::uint32_t x, std::uint32_t y) {
    const Place from_x = at[x];
    const Place from_y = at[y];
    pos[from_x] = static_cast<Place>(y);
    pos[from_y] = static_cast<Place>(x);
    at[x] = from_y;
    at[y] = from_x;
}

// Makes the rollout SWAP `chosen` for the pair standing on e and d, following the pair and
// every start qubit through it.
template <class Place>
inline void take_rollout_move(std::pair<int, int> chosen, int& e, int& d, Place* pos, Place* at) {
    const auto [x, y] = chosen;
    swap_places(pos, at, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    // Which end moved is random; masks instead of branches keep the predictor out.
    const int flip = x ^ y;
    e ^= flip & -static_cast<int>((e == x) | (e == y));
    d ^= flip & -static_cast<int>((d == x) | (d == y));
}

}  // namespace

double Impl::prune_threshold(std::vector<double> scores, bool prune) {
    if (!prune || scores.empty()) return -std::numeric_limits<double>::infinity();
    std::sort(scores.begin(), scores.end());
    const std::size_t mid = scores.size() / 2;
    const double m = scores.size() % 2 == 1 ? scores[mid] : (scores[mid - 1] + scores[mid]) / 2.0;
    return m < 0 ? m : 0.0;
}

std::vector<std::int64_t> Impl::expansion(std::int64_t id) {
    if (has_active_child(id)) {
        throw std::runtime_error("Expanded node already has son nodes.");
    }
    const TreeNode& n = tree_node(id);
    if (n.remaining == 0) {
        progress_count += 1;
        return {};
    }
    // Copied: creating children may rehash the tree.
    const std::vector<int> l2p = n.state.l2p;

    std::vector<int> occ(num_physical, -1);
    for (int g : n.state.front_layer) {
        const auto& qubits = dg_node(g).qubits;
        if (qubits.size() == 2) occ[l2p[qubits[0]]] = occ[l2p[qubits[1]]] = g;
    }

    std::vector<Candidate> candidates;
    std::vector<int> look;
    for (const auto& edge : edges) {
        stop_point();
        const auto [a, b] = edge;
        if (occ[a] == -1 && occ[b] == -1) continue;
        // Where a physical qubit lands after this swap; only the two ends move.
        const auto pm = [a = a, b = b](int x) { return x == a ? b : x == b ? a : x; };
        look.clear();
        if (occ[a] != -1) look.push_back(occ[a]);
        if (occ[b] != -1) look.push_back(occ[b]);
        double total = 0.0;
        double first = 0.0;
        double weight = 1.0;
        std::size_t begin = 0;
        for (int layer = 0; layer < score_layer; ++layer) {
            const std::size_t end = look.size();
            // A layer that added nothing leaves every later layer empty.
            if (begin == end) break;
            for (std::size_t k = begin; k < end; ++k) {
                const MCTSDGNode& node = dg_node(look[k]);
                if (node.qubits.size() != 2) continue;
                const int v = l2p[node.qubits[0]];
                const int u = l2p[node.qubits[1]];
                if (v != a && v != b && u != a && u != b) continue;
                const double diff = static_cast<double>(distance[v][u]) -
                                    static_cast<double>(distance[pm(v)][pm(u)]);
                total += diff * weight;
                if (layer == 0) first += diff;
                for (int s : node.successors) {
                    if (std::find(look.begin(), look.end(), s) == look.end()) look.push_back(s);
                }
            }
            begin = end;
            weight *= kLayerDecay;
        }
        candidates.push_back({edge, total, first});
    }

    std::vector<double> scores;
    scores.reserve(candidates.size());
    for (const Candidate& c : candidates) scores.push_back(c.score);
    const double threshold = prune_threshold(std::move(scores), use_prune);

    std::vector<std::int64_t> created;
    if (use_hash) make_key_prefix(id);
    for (const Candidate& candidate : candidates) {
        if (threshold > candidate.score && candidate.first_gain <= 0) continue;
        const auto child = add_node_mcts(id, candidate.edge);
        if (!child) continue;
        created.push_back(*child);
        if (score_layer != 0) {
            TreeNode& node = tree_node(*child);
            const double bonus = candidate.score * score_decay;
            node.score += bonus;
            node.local_score += bonus;
        }
    }
    key_prefix_node = -1;
    SharedLookAhead shared;
    for (std::int64_t child : created) simulation(child, &shared);

    if (!has_active_child(id)) {
        delete_false_leaf(id);
    } else {
        const std::int64_t best = pick_best_son(id, true).first;
        if (best != -1) back_propagation(best);
    }
    return created;
}

void Impl::simulation(std::int64_t id, SharedLookAhead* shared) {
    if (id == root_id) return;
    TreeNode& n = tree_node(id);
    if (mode_sim.first != "fix_cx_num") throw std::runtime_error("Unsupported simulation method");
    const int window = mode_sim.second.second;
    const int rollouts = mode_sim.second.first;
    // Both objectives walk the same look-ahead (get_future_cx_fix_num_with_single's contract).
    std::vector<int> own;
    const std::vector<int>* ahead = &own;
    if (shared != nullptr && n.executed.empty()) {
        if (!shared->made) {
            n.state.future_pair_nodes(window, shared->nodes);
            shared->made = true;
        }
        ahead = &shared->nodes;
    } else {
        n.state.future_pair_nodes(window, own);
    }
    const int c = static_cast<int>(ahead->size());
    if (c < window) return;
    std::vector<int> firsts;
    std::vector<int> seconds;
    firsts.reserve(ahead->size());
    seconds.reserve(ahead->size());
    for (int g : *ahead) {
        const auto& qubits = dg_node(g).qubits;
        firsts.push_back(n.state.l2p[qubits[0]]);
        seconds.push_back(n.state.l2p[qubits[1]]);
    }
    std::vector<int> positions(num_physical);
    for (int i = 0; i < num_physical; ++i) positions[i] = i;
    const int s = sim_function_size(firsts, seconds, positions, rollouts);
    double value;
    if (depth_objective) {
        const double x = std::pow(0.85, (2.0 * s) / std::max(s, 1));
        const double y = std::pow(x, s * 0.5);
        value = c * y + n.local_score;
    } else {
        value = c * std::pow(score_decay, s * 0.5) + n.local_score;
    }
    if (value > n.score) {
        n.score = value;
        back_propagation(id);
    }
}

double Impl::flagged_share(std::size_t flagged) {
    // Most chips give a handful of candidates; their shares are divided once.
    static constexpr std::array<double, 9> kShares{
        0.0, 1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7, 1.0 / 8};
    return flagged < kShares.size() ? kShares[flagged] : 1.0 / static_cast<double>(flagged);
}

std::size_t Impl::count_below(const double* sums, std::size_t count, double p) {
    std::size_t below = 0;
    for (std::size_t k = 0; k < count; ++k) below += sums[k] < p ? 1 : 0;
    return below;
}

std::vector<double> Impl::flagged_running_sums(std::size_t flagged) {
    const double share = flagged_share(flagged);
    std::vector<double> sums(std::max(flagged, kFlaggedSumsWidth), 2.0);
    double running = 0.0;
    for (std::size_t k = 0; k < flagged; ++k) sums[k] = running += share;
    return sums;
}

std::size_t Impl::rollout_moves_of(int e, int d) {
    const std::size_t n = static_cast<std::size_t>(num_physical);
    if (rollout_move_at.empty()) rollout_move_at.assign(n * n, -1);
    const std::size_t key = static_cast<std::size_t>(e) * n + static_cast<std::size_t>(d);
    if (rollout_move_at[key] >= 0) return static_cast<std::size_t>(rollout_move_at[key]);

    const auto d_of = [this, n](int a, int b) {
        return distance_flat[static_cast<std::size_t>(a) * n + static_cast<std::size_t>(b)];
    };
    const int c = d_of(e, d);
    std::vector<std::pair<int, int>> candidates;
    std::vector<std::pair<int, int>> flagged;
    // Only edges touching e or d are candidates: walk both incidence lists merged, so the
    // candidates keep the edge order.
    const std::vector<int>& at_e = incident_edges[e];
    const std::vector<int>& at_d = incident_edges[d];
    std::size_t ie = 0;
    std::size_t id = 0;
    while (ie < at_e.size() || id < at_d.size()) {
        int k;
        if (id == at_d.size() || (ie < at_e.size() && at_e[ie] < at_d[id])) {
            k = at_e[ie++];
        } else if (ie == at_e.size() || at_d[id] < at_e[ie]) {
            k = at_d[id++];
        } else {
            k = at_e[ie++];
            ++id;
        }
        const auto [x, y] = edges[k];
        int nd;
        if (x == e) {
            nd = y == d ? d_of(y, e) : d_of(y, d);
        } else if (x == d) {
            nd = y == e ? d_of(d, e) : d_of(e, y);
        } else if (y == e) {
            nd = d_of(x, d);
        } else {
            nd = d_of(e, x);
        }
        candidates.emplace_back(x, y);
        if (nd < c) flagged.emplace_back(x, y);
    }

    const std::size_t offset = rollout_moves.size();
    rollout_moves.emplace_back(static_cast<int>(flagged.size()),
                               static_cast<int>(candidates.size()));
    if (!flagged.empty()) {
        rollout_moves.push_back(candidates.front());
        rollout_moves.insert(rollout_moves.end(), flagged.begin(), flagged.end());
        rollout_moves.push_back(candidates.back());
        while (flagged_sums.size() <= flagged.size()) {
            flagged_sums.push_back(flagged_running_sums(flagged_sums.size()));
        }
    } else {
        rollout_moves.insert(rollout_moves.end(), candidates.begin(), candidates.end());
    }
    rollout_move_at[key] = static_cast<int>(offset);
    return offset;
}

std::ptrdiff_t Impl::exact_packed_rank(std::uint32_t first,
                                       std::uint32_t second,
                                       std::size_t flagged) {
    static const std::vector<std::vector<double>> sums = [] {
        std::vector<std::vector<double>> rows;
        for (std::size_t f = 0; f <= kMaxPackedFlagged; ++f)
            rows.push_back(flagged_running_sums(f));
        return rows;
    }();
    return rank_of_draw(sums[flagged].data(), flagged, canonical_from(first, second));
}

const std::uint32_t* Impl::rank_words() {
    static const std::vector<std::uint32_t> words = [] {
        constexpr std::uint32_t kBuckets = 1u << kRankBucketBits;
        constexpr unsigned kLowBits = 32 - kRankBucketBits;
        std::vector<std::uint32_t> table(kBuckets, 0);
        for (std::size_t f = 1; f <= kMaxPackedFlagged; ++f) {
            const std::vector<double> sums = flagged_running_sums(f);
            for (std::uint32_t b = 0; b < kBuckets; ++b) {
                // The draw rises with the words read as one number, second word high, and the
                // rank with the draw: a bucket whose two ends agree holds that rank throughout.
                const std::uint32_t low_second = b << kLowBits;
                const std::uint32_t high_second = low_second | ((1u << kLowBits) - 1);
                const std::ptrdiff_t low =
                    rank_of_draw(sums.data(), f, canonical_from(0, low_second));
                const std::ptrdiff_t high =
                    rank_of_draw(sums.data(), f, canonical_from(0xffffffffu, high_second));
                const std::uint32_t slot =
                    low == high ? static_cast<std::uint32_t>(low + 1) : kAmbiguousSlot;
                table[b] |= slot << (4 * f);
            }
        }
        return table;
    }();
    return words.data();
}

const std::uint32_t* Impl::step_words() {
    static const std::vector<std::uint32_t> table = [] {
        constexpr std::size_t kBuckets = std::size_t{1} << kRankBucketBits;
        const std::uint32_t* words = rank_words();
        std::vector<std::uint32_t> steps(kBuckets, 0);
        for (std::size_t b = 0; b < kBuckets; ++b) {
            for (std::size_t f = 1; f <= kMaxPackedFlagged; ++f) {
                const std::uint32_t slot = words[b] >> (4 * f) & 15u;
                if (slot >= 1 && slot <= f) steps[b] |= slot << (4 * f);
            }
        }
        return steps;
    }();
    return table.data();
}

std::uint8_t Impl::pack_rollout_moves(std::uint32_t key) {
    std::uint8_t& state = packed_states[key];
    if (state != kUnmade) return state;
    const int e = static_cast<int>(key >> packed_shift);
    const int d = static_cast<int>(key & ((1u << packed_shift) - 1));
    const std::size_t n = static_cast<std::size_t>(num_physical);
    const int c = distance_flat[static_cast<std::size_t>(e) * n + static_cast<std::size_t>(d)];
    if (c == 1) return state = kMet;
    if (c >= kUnreachable) return state = kApart;
    const std::pair<int, int>* moves = c > 1 ? &rollout_moves[rollout_moves_of(e, d)] : nullptr;
    const auto flagged = moves != nullptr ? static_cast<std::size_t>(moves[0].first) : 0;
    const auto size = moves != nullptr ? static_cast<std::size_t>(moves[0].second) : 0;
    // Without a flagged candidate, or with fewer than two (no draw), or too many to fit, the
    // pair takes the general path.
    if (flagged == 0 || size < 2 || flagged > kMaxPackedFlagged) return state = kUnpacked;
    // Making the pairs below may move the general moves.
    std::array<std::pair<int, int>, kMaxPackedFlagged> chosen{};
    std::copy(moves + 2, moves + 2 + flagged, chosen.begin());
    const std::size_t record = packed_record_offset(key, packed_shift);
    for (std::size_t k = 0; k < flagged; ++k) {
        // A candidate touches e or d but not both (they are not adjacent); the end it touches
        // crosses to the candidate's other end.
        const auto [x, y] = chosen[k];
        const int to_e = e == x ? y : e == y ? x : e;
        const int to_d = d == x ? y : d == y ? x : d;
        const std::uint32_t next =
            static_cast<std::uint32_t>(to_e) << packed_shift | static_cast<std::uint32_t>(to_d);
        // Every word carries the state of the pair it leads to, so the pairs a flagged SWAP
        // leads to (one step closer, down to the meeting pairs) are made first.
        const std::uint32_t next_state = pack_rollout_moves(next);
        std::uint32_t word = next | next_state << (2 * packed_shift + kPackedStateGap);
        // With 8-bit places the word also names the place the moving end leaves, above the
        // pair's state, so that a step need not work out which end moved.
        if (packed_shift == 8) {
            const int from = to_e != e ? e : d;
            word |= static_cast<std::uint32_t>(from) << kPackedFromShift;
        }
        packed_moves[record + k] = word;
    }
    return state = static_cast<std::uint8_t>(flagged);
}

template <class Place>
bool Impl::general_rollout_step(int& e, int& d, Place* pos, Place* at) {
    const std::size_t n = static_cast<std::size_t>(num_physical);
    const std::size_t key = static_cast<std::size_t>(e) * n + static_cast<std::size_t>(d);
    int offset = rollout_move_at[key];
    if (offset < 0) offset = static_cast<int>(rollout_moves_of(e, d));
    const std::pair<int, int>* moves = rollout_moves.data() + offset;
    const auto flagged = static_cast<std::size_t>(moves[0].first);
    const auto size = static_cast<std::size_t>(moves[0].second);
    std::pair<int, int> chosen;
    if (flagged > 0) {
        const std::ptrdiff_t rank =
            draw_flagged_rank(flagged_sums[flagged].data(), flagged, size, rng);
        chosen = moves[2 + rank];
    } else if (size > 0) {
        std::uniform_int_distribution<int> pick(0, static_cast<int>(size) - 1);
        chosen = moves[1 + pick(rng)];
    } else {
        const std::vector<int> path = shortest_path(e, d);
        if (path.size() < 2) return false;
        chosen = {e, path[1]};
    }
    take_rollout_move(chosen, e, d, pos, at);
    return true;
}

template <unsigned kShift>
int Impl::packed_rollouts(const std::vector<int>& firsts,
                          const std::vector<int>& seconds,
                          const std::vector<int>& positions,
                          int rollouts) {
    using Place = std::uint16_t;
    const std::size_t n = static_cast<std::size_t>(num_physical);
    const unsigned shift = kShift != 0 ? kShift : packed_shift;
    const unsigned key_bits = 2 * shift;
    const std::uint32_t key_mask = (1u << key_bits) - 1;
    const std::uint32_t low_mask = (1u << shift) - 1;
    if (packed_moves.empty()) {
        packed_moves.assign(packed_table_size(n, shift), 0);
        packed_states.assign(n << shift, kUnmade);
    }
    std::uint32_t* table = packed_moves.data();
    std::uint8_t* states = packed_states.data();
    const auto record_of = [table, shift](std::uint32_t key) {
        return table + packed_record_offset(key, shift);
    };
    // pos[i]: where the qubit that started on i stands; at[p]: which start stands on p. Both
    // stay permutations, so a SWAP updates two entries of each.
    // The four rows live in one buffer the router keeps from call to call.
    rollout_places.resize(4 * n);
    Place* start_pos = rollout_places.data();
    Place* start_at = start_pos + n;
    Place* pos = start_at + n;
    Place* at = pos + n;
    for (std::size_t i = 0; i < n; ++i) {
        start_pos[i] = static_cast<Place>(positions[i]);
        start_at[static_cast<std::size_t>(positions[i])] = static_cast<Place>(i);
    }
    const std::uint32_t* words = rank_words();
    const std::uint32_t* steps = step_words();
    const std::size_t m = firsts.size();
    // Read through plain pointers: the steps' stores would otherwise make the compiler fetch
    // each vector's data pointer again for every pair.
    const int* first_of = firsts.data();
    const int* dist = distance_flat.data();
    const int* second_of = seconds.data();
    int best = std::numeric_limits<int>::max();
    // Packed steps read the generator's buffered outputs through a local cursor; the generator
    // learns what was taken before anything else draws from it.
    const std::uint32_t* taken_from = rng.buffered();
    const std::uint32_t* draw = taken_from;
    // One before the buffer's end, which is never its start: a cursor below it has two words.
    const std::uint32_t* draw_stop = taken_from + rng.available() - 1;
    const auto settle_draws = [&] { rng.skip(static_cast<std::size_t>(draw - taken_from)); };
    const auto reload_draws = [&] {
        taken_from = draw = rng.buffered();
        draw_stop = draw + rng.available() - 1;
    };
    for (int r = 0; r < rollouts; ++r) {
        settle_draws();
        reload_draws();
        stop_point();
        std::copy(start_pos, start_pos + n, pos);
        std::copy(start_at, start_at + n, at);
        int count = 0;
        bool stopped = false;
        for (std::size_t j = 0; j < m && !stopped; ++j) {
            // The key of the pair's two places follows them through the SWAPs that bring them
            // together; each word names the key its SWAP leads to and that pair's state.
            std::uint32_t key = static_cast<std::uint32_t>(pos[first_of[j]]) << shift |
                                static_cast<std::uint32_t>(pos[second_of[j]]);
            // The pair's state times four, where the slots of its flagged count sit in a rank
            // word: a packed step reads it from the word that led here with no multiplication.
            std::uint32_t state4 = 4u * states[key];
            for (;;) {
                // A pair with flagged candidates (flagged count 1 to kMaxPackedFlagged).
                if (state4 - 4 <= 4 * (kMaxPackedFlagged - 1)) {
                    // Each flagged SWAP brings the pair one closer, so the walk meets after
                    // distance - 1 of them unless a draw at the range's ends or a pair the
                    // packed steps do not serve interrupts it. Counting them down lets the
                    // walk's last test wait for no word from the table.
                    // The link's bits above the key: in its low 5 bits, four times the state.
                    std::uint32_t code = state4;
                    std::uint32_t left = static_cast<std::uint32_t>(
                        dist[static_cast<std::size_t>(key >> shift) * n + (key & low_mask)] - 1);
                    for (;;) {
                        // Packed pairs have two or more candidates, so every one draws.
                        std::uint32_t first;
                        std::uint32_t second;
                        if (draw < draw_stop) {
                            first = draw[0];
                            second = draw[1];
                            draw += 2;
                        } else {
                            settle_draws();
                            rng.next_two(first, second);
                            reload_draws();
                        }
                        const std::uint32_t* record = record_of(key);
                        // The record's address comes from the key alone; kept opaque, it is not
                        // folded into the slot's side, which waits longer for the last word.
                        asm("" : "+r"(record));
                        // One test sends a bucket of two ranks and a draw at either end of the
                        // range, which read 0 in the step words, to the rank word.
                        std::size_t slot =
                            steps[second >> (32 - kRankBucketBits)] >> (code & 31) & 15u;
                        if (slot == 0) [[unlikely]] {
                            const std::uint32_t flagged = state4 / 4;
                            slot = packed_slot_at(words, first, second, state4);
                            if (slot - 1 >= flagged) {
                                // A draw at either end of the range picks the first or the last
                                // candidate, which the general moves hold.
                                int e = static_cast<int>(key >> shift);
                                int d = static_cast<int>(key & low_mask);
                                const std::pair<int, int>* moves =
                                    rollout_moves.data() + rollout_moves_of(e, d);
                                take_rollout_move(moves[1 + slot], e, d, pos, at);
                                key = static_cast<std::uint32_t>(e) << shift |
                                      static_cast<std::uint32_t>(d);
                                state4 = 4u * states[key];
                                ++count;
                                break;
                            }
                        }
                        // Slot 1 is the first flagged candidate.
                        const std::uint32_t link = record[slot - 1];
                        const std::uint32_t next = link & key_mask;
                        std::uint32_t x;
                        std::uint32_t y;
                        if constexpr (kShift == 8) {
                            // One end stays, so the places the moving end leaves and reaches differ
                            // in the bits where the two keys differ.
                            const std::uint32_t diff = key ^ next;
                            x = link >> kPackedFromShift;
                            y = x ^ ((diff >> shift) | (diff & low_mask));
                        } else {
                            const std::uint32_t e = key >> shift;
                            const std::uint32_t moved_e = next >> shift;
                            // One end stays; the SWAP is the other end's step. Which end moved is
                            // random, so it is picked by a mask, not a branch.
                            const std::uint32_t e_moved =
                                0u - static_cast<std::uint32_t>(e != moved_e);
                            x = (e & e_moved) | (key & low_mask & ~e_moved);
                            y = (moved_e & e_moved) | (next & low_mask & ~e_moved);
                        }
                        swap_places(pos, at, x, y);
                        key = next;
                        code = link >> key_bits;
                        state4 = code & kPackedStateMask << kPackedStateGap;
                        ++count;
                        if (--left == 0) break;
                        if (state4 - 4 > 4 * (kMaxPackedFlagged - 1)) [[unlikely]]
                            break;
                    }
                    continue;
                }
                if (state4 == 4 * kUnmade) {
                    state4 = 4u * pack_rollout_moves(key);
                    continue;
                }
                if (state4 == 4 * kMet) break;
                // A pair that can never meet ends the rollout instead of wandering for ever.
                if (state4 == 4 * kApart) {
                    stopped = true;
                    break;
                }
                int e = static_cast<int>(key >> shift);
                int d = static_cast<int>(key & low_mask);
                settle_draws();
                const bool moved = general_rollout_step(e, d, pos, at);
                reload_draws();
                if (!moved) {
                    stopped = true;
                    break;
                }
                ++count;
                key = static_cast<std::uint32_t>(e) << shift | static_cast<std::uint32_t>(d);
                state4 = 4u * states[key];
            }
        }
        best = std::min(best, count);
    }
    settle_draws();
    return best;
}

int Impl::sim_function_size(const std::vector<int>& firsts,
                            const std::vector<int>& seconds,
                            const std::vector<int>& positions,
                            int rollouts) {
    if (firsts.empty() || rollouts < 1) return 0;
    const std::size_t n = static_cast<std::size_t>(num_physical);
    if (rollout_move_at.empty()) rollout_move_at.assign(n * n, -1);
    if (n <= packed_physical_limit && n <= kMaxPackedPhysical) {
        packed_shift = 1;
        while ((std::size_t{1} << packed_shift) < n) ++packed_shift;
        // Most chips take a fixed key width, which the compiler folds into the steps.
        if (packed_shift <= 8) {
            packed_shift = 8;
            return packed_rollouts<8>(firsts, seconds, positions, rollouts);
        }
        return packed_rollouts<0>(firsts, seconds, positions, rollouts);
    }

    int best = std::numeric_limits<int>::max();
    const std::size_t m = firsts.size();
    const int* dist = distance_flat.data();
    const auto d_of = [dist, n](int a, int b) {
        return dist[static_cast<std::size_t>(a) * n + static_cast<std::size_t>(b)];
    };
    std::vector<int> pos;
    std::vector<int> start_at(n);
    for (std::size_t i = 0; i < n; ++i) {
        start_at[static_cast<std::size_t>(positions[i])] = static_cast<int>(i);
    }
    std::vector<int> at;
    for (int r = 0; r < rollouts; ++r) {
        stop_point();
        pos = positions;
        at = start_at;
        int count = 0;
        bool stopped = false;
        for (std::size_t j = 0; j < m && !stopped; ++j) {
            // e and d follow the pair's two qubits through the SWAPs that bring them together.
            int e = pos[firsts[j]];
            int d = pos[seconds[j]];
            for (int c = d_of(e, d); c != 1; c = d_of(e, d)) {
                // A pair that can never meet ends the rollout instead of wandering for ever.
                if (c >= kUnreachable || !general_rollout_step(e, d, pos.data(), at.data())) {
                    stopped = true;
                    break;
                }
                ++count;
            }
        }
        best = std::min(best, count);
    }
    return best;
}

}  // namespace vexa
