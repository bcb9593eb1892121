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

}  // namespace

double Impl::prune_threshold(std::vector<double> scores, bool prune) {
    if (!prune || scores.empty()) return -std::numeric_limits<double>::infinity();
    std::sort(scores.begin(), scores.end());
    const std::size_t mid = scores.size() / 2;
    const double m = scores.size() % 2 == 1 ? scores[mid] : (scores[mid - 1] + scores[mid]) / 2.0;
    return m < 0 ? m : 0.0;
}

std::vector<std::int64_t> Impl::expansion(std::int64_t id) {
    if (!active_children(id).empty()) {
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
    for (std::int64_t child : created) simulation(child);

    if (active_children(id).empty()) {
        delete_false_leaf(id);
    } else {
        const std::int64_t best = pick_best_son(id, true).first;
        if (best != -1) back_propagation(best);
    }
    return created;
}

void Impl::simulation(std::int64_t id) {
    if (id == root_id) return;
    TreeNode& n = tree_node(id);
    if (mode_sim.first != "fix_cx_num") throw std::runtime_error("Unsupported simulation method");
    const int window = mode_sim.second.second;
    const int rollouts = mode_sim.second.first;
    const auto [firsts, seconds] = depth_objective
                                       ? n.state.get_future_cx_fix_num_with_single(window)
                                       : n.state.get_future_cx_fix_num(window);
    const int c = static_cast<int>(firsts.size());
    if (c < window) return;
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

void Impl::pack_rollout_moves(int e, int d, std::uint32_t* record) {
    const std::pair<int, int>* moves = &rollout_moves[rollout_moves_of(e, d)];
    const auto flagged = static_cast<std::size_t>(moves[0].first);
    const auto size = static_cast<std::size_t>(moves[0].second);
    // Without a flagged candidate, or with fewer than two (no draw), or too many to fit, the
    // pair takes the general path.
    if (flagged == 0 || size < 2 || flagged + 2 >= kPackedSlots) {
        record[0] = kUnpacked;
        return;
    }
    record[0] = static_cast<std::uint32_t>(flagged);
    for (std::size_t k = 1; k < flagged + 3; ++k) {
        record[k] = static_cast<std::uint32_t>(moves[k].first) << 16 |
                    static_cast<std::uint32_t>(moves[k].second);
    }
}

int Impl::sim_function_size(const std::vector<int>& firsts,
                            const std::vector<int>& seconds,
                            const std::vector<int>& positions,
                            int rollouts) {
    if (firsts.empty() || rollouts < 1) return 0;
    int best = std::numeric_limits<int>::max();
    const std::size_t m = firsts.size();
    const std::size_t n = static_cast<std::size_t>(num_physical);
    const int* dist = distance_flat.data();
    const auto d_of = [dist, n](int a, int b) {
        return dist[static_cast<std::size_t>(a) * n + static_cast<std::size_t>(b)];
    };
    // pos[i]: where the qubit that started on i stands; at[p]: which start stands on p. Both
    // stay permutations, so a SWAP updates two entries of each.
    std::vector<int> pos;
    std::vector<int> start_at(n);
    for (std::size_t i = 0; i < n; ++i) {
        start_at[static_cast<std::size_t>(positions[i])] = static_cast<int>(i);
    }
    std::vector<int> at;
    if (rollout_move_at.empty()) rollout_move_at.assign(n * n, -1);
    const bool use_packed = n <= packed_physical_limit;
    if (use_packed && packed_moves.empty()) packed_moves.assign(n * n * kPackedSlots, 0);
    // Making a pair's moves appends to rollout_moves only; these tables keep their place.
    const int* move_at = rollout_move_at.data();
    std::uint32_t* packed = packed_moves.data();
    for (int r = 0; r < rollouts; ++r) {
        stop_point();
        pos = positions;
        at = start_at;
        std::size_t j = 0;
        int count = 0;
        bool stopped = false;
        for (; j < m && !stopped; ++j) {
            // e and d follow the pair's two qubits through the SWAPs that bring them together.
            int e = pos[firsts[j]];
            int d = pos[seconds[j]];
            for (int c = d_of(e, d); c != 1;) {
                // A pair that can never meet ends the rollout instead of wandering for ever.
                if (c >= kUnreachable) {
                    stopped = true;
                    break;
                }
                // Each SWAP draws as draw_flagged would over the candidates of (e, d), which
                // depend on e and d alone and so are looked up rather than rebuilt.
                const std::size_t key =
                    static_cast<std::size_t>(e) * n + static_cast<std::size_t>(d);
                if (use_packed) {
                    std::uint32_t* record = packed + key * kPackedSlots;
                    if (record[0] == 0) pack_rollout_moves(e, d, record);
                    const std::uint32_t flagged = record[0];
                    if (flagged != kUnpacked) {
                        // Packed pairs have two or more candidates, so every one draws.
                        const std::ptrdiff_t rank = rank_of_draw(
                            flagged_sums[flagged].data(), flagged, canonical_double(rng));
                        const std::uint32_t swap = record[2 + rank];
                        const int x = static_cast<int>(swap >> 16);
                        const int y = static_cast<int>(swap & 0xffffu);
                        const int from_x = at[x];
                        const int from_y = at[y];
                        pos[from_x] = y;
                        pos[from_y] = x;
                        at[x] = from_y;
                        at[y] = from_x;
                        const int flip = x ^ y;
                        e ^= flip & -static_cast<int>((e == x) | (e == y));
                        d ^= flip & -static_cast<int>((d == x) | (d == y));
                        ++count;
                        const bool closer = rank >= 0 && static_cast<std::size_t>(rank) < flagged;
                        c = closer ? c - 1 : d_of(e, d);
                        continue;
                    }
                }
                int offset = move_at[key];
                if (offset < 0) offset = static_cast<int>(rollout_moves_of(e, d));
                const std::pair<int, int>* moves = rollout_moves.data() + offset;
                const auto flagged = static_cast<std::size_t>(moves[0].first);
                const auto size = static_cast<std::size_t>(moves[0].second);
                std::pair<int, int> chosen;
                // A flagged SWAP moves one of the two a step closer to the other.
                bool closer = false;
                if (flagged > 0) {
                    const std::ptrdiff_t rank =
                        draw_flagged_rank(flagged_sums[flagged].data(), flagged, size, rng);
                    chosen = moves[2 + rank];
                    closer = rank >= 0 && static_cast<std::size_t>(rank) < flagged;
                } else if (size > 0) {
                    std::uniform_int_distribution<int> pick(0, static_cast<int>(size) - 1);
                    chosen = moves[1 + pick(rng)];
                } else {
                    const std::vector<int> path = shortest_path(e, d);
                    if (path.size() < 2) {
                        stopped = true;
                        break;
                    }
                    chosen = {e, path[1]};
                }
                const auto [x, y] = chosen;
                const int from_x = at[x];
                const int from_y = at[y];
                pos[from_x] = y;
                pos[from_y] = x;
                at[x] = from_y;
                at[y] = from_x;
                // Which end moved is random; masks instead of branches keep the predictor out.
                const int flip = x ^ y;
                e ^= flip & -static_cast<int>((e == x) | (e == y));
                d ^= flip & -static_cast<int>((d == x) | (d == y));
                ++count;
                c = closer ? c - 1 : d_of(e, d);
            }
        }
        best = std::min(best, count);
    }
    return best;
}

}  // namespace vexa
