// Growing the MCTS tree at a leaf: candidate SWAPs next to waiting interactions, their layered
// look-ahead score and pruning, and the random rollouts that value each new child.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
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

std::size_t Impl::draw_discrete(const std::vector<double>& weights,
                                std::vector<double>& cumulative,
                                std::mt19937& engine) {
    if (weights.size() < 2) return 0;
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    // 0 / sum and 1 / sum are all a rollout's weights produce; dividing once gives the same
    // doubles as dividing per entry.
    const double share = 1.0 / sum;
    cumulative.resize(weights.size());
    double running = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double w = weights[i];
        if (w == 1.0) {
            running += share;
        } else if (w != 0.0) {
            running += w / sum;
        }
        cumulative[i] = running;
    }
    cumulative.back() = 1.0;
    const double p = std::generate_canonical<double, std::numeric_limits<double>::digits>(engine);
    return static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), p) -
                                    cumulative.begin());
}

double Impl::canonical_double(std::mt19937& engine) {
    // std::generate_canonical<double, 53> on a 32-bit engine: two draws, the second scaled by
    // 2^32, their sum divided by 2^64, and a result of 1 moved just below it.
    constexpr double kRange = 4294967296.0;
    double sum = static_cast<double>(engine() - std::mt19937::min());
    sum += static_cast<double>(engine() - std::mt19937::min()) * kRange;
    const double result = sum / (kRange * kRange);
    return result >= 1.0 ? std::nextafter(1.0, 0.0) : result;
}

std::size_t Impl::draw_flagged(const bool* flags,
                               std::size_t size,
                               std::size_t flagged,
                               std::mt19937& engine) {
    if (size < 2) return 0;
    // The weights sum to `flagged` exactly, and each flagged one adds 1 / sum to the running
    // sums, the last of which is 1. Those sums rise up to the last entry and the draw is below
    // 1, so the first sum not below the draw is where a binary search over them would land.
    // Most chips give a handful of candidates; their shares are divided once.
    static constexpr std::array<double, 9> kShares{
        0.0, 1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7, 1.0 / 8};
    const double share =
        flagged < kShares.size() ? kShares[flagged] : 1.0 / static_cast<double>(flagged);
    const double p = canonical_double(engine);
    double running = 0.0;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (flags[i]) running += share;
        if (running >= p) return i;
    }
    return size - 1;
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
    std::size_t most_candidates = 0;
    for (const auto& incident : incident_edges) {
        most_candidates = std::max(most_candidates, incident.size());
    }
    most_candidates *= 2;
    // pos[i]: where the qubit that started on i stands; at[p]: which start stands on p. Both
    // stay permutations, so a SWAP updates two entries of each.
    std::vector<int> pos;
    std::vector<int> at(n);
    std::vector<std::pair<int, int>> swaps(most_candidates);
    std::unique_ptr<bool[]> flags(new bool[most_candidates + 1]);
    for (int r = 0; r < rollouts; ++r) {
        stop_point();
        pos = positions;
        for (std::size_t i = 0; i < n; ++i)
            at[static_cast<std::size_t>(pos[i])] = static_cast<int>(i);
        std::size_t j = 0;
        int count = 0;
        for (;;) {
            while (j < m && d_of(pos[firsts[j]], pos[seconds[j]]) == 1) ++j;
            if (j >= m) break;
            const int e = pos[firsts[j]];
            const int d = pos[seconds[j]];
            const int c = d_of(e, d);
            // A pair that can never meet ends the rollout instead of wandering for ever.
            if (c >= kUnreachable) break;
            std::size_t size = 0;
            std::size_t flagged = 0;
            // Only edges touching e or d are candidates: walk both incidence lists merged, so
            // the candidates keep the edge order.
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
                swaps[size] = {x, y};
                const bool flag = nd < c;
                flags[size] = flag;
                flagged += flag ? 1 : 0;
                ++size;
            }
            std::pair<int, int> chosen;
            if (size == 0) {
                const std::vector<int> path = shortest_path(e, d);
                if (path.size() < 2) break;
                chosen = {e, path[1]};
            } else if (flagged > 0) {
                chosen = swaps[draw_flagged(flags.get(), size, flagged, rng)];
            } else {
                std::uniform_int_distribution<int> pick(0, static_cast<int>(size) - 1);
                chosen = swaps[pick(rng)];
            }
            const auto [x, y] = chosen;
            const int from_x = at[x];
            const int from_y = at[y];
            pos[from_x] = y;
            pos[from_y] = x;
            at[x] = from_y;
            at[y] = from_x;
            ++count;
        }
        best = std::min(best, count);
    }
    return best;
}

}  // namespace vexa
