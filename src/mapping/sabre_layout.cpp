#include "mapping/sabre_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "mapping/sabre.hpp"
#include "mapping/setting_checks.hpp"

namespace vexa {

namespace {

constexpr int kRefinementLayers = 25;

}  // namespace

namespace {

// two_qubit_layer_prefix_length with the layer of each qubit (-1 before its first two-qubit gate)
// at `layer_of(q)`.
template <class LayerOf>
size_t two_qubit_layer_prefix_length_in(const std::vector<GateOperation>& gates,
                                        int k,
                                        LayerOf layer_of) {
    int largest_layer = -1;
    long long cut = -1;
    for (size_t i = 0; i < gates.size(); ++i) {
        const auto& gate = gates[i];
        if (gate.operation_type != DOUBLE_QUBIT_OPERATION) continue;
        if (gate.targets.size() != 2) {
            throw std::invalid_argument("Invalid number of targets for gate: " + gate.name);
        }
        const int a = gate.targets[0];
        const int b = gate.targets[1];
        const int layer = std::max(layer_of(b), layer_of(a)) + 1;
        layer_of(a) = layer;
        layer_of(b) = layer;
        largest_layer = std::max(largest_layer, layer);
        if (layer < k) cut = static_cast<long long>(i);
    }
    if (largest_layer < k || cut == -1) return gates.size();
    return static_cast<size_t>(cut) + 1;
}

// How many gates extract_two_qubit_layer_prefix keeps.
size_t two_qubit_layer_prefix_length(const std::vector<GateOperation>& gates, int k) {
    if (k < 1 || gates.empty()) return gates.size();
    // Layers by qubit in a table when the ids are not far above the gate count, else in a map.
    int smallest_id = 0;
    int largest_id = -1;
    for (const auto& gate : gates) {
        if (gate.operation_type != DOUBLE_QUBIT_OPERATION || gate.targets.size() != 2) continue;
        smallest_id = std::min({smallest_id, gate.targets[0], gate.targets[1]});
        largest_id = std::max({largest_id, gate.targets[0], gate.targets[1]});
    }
    if (smallest_id >= 0 && static_cast<size_t>(largest_id) < 2 * gates.size() + 1024) {
        std::vector<int> layers(static_cast<size_t>(largest_id) + 1, -1);
        return two_qubit_layer_prefix_length_in(
            gates, k, [&layers](int q) -> int& { return layers[static_cast<size_t>(q)]; });
    }
    std::unordered_map<int, int> layer_map;
    return two_qubit_layer_prefix_length_in(gates, k, [&layer_map](int q) -> int& {
        return layer_map.try_emplace(q, -1).first->second;
    });
}

}  // namespace

std::vector<GateOperation> extract_two_qubit_layer_prefix(const std::vector<GateOperation>& gates,
                                                          int k) {
    const size_t length = two_qubit_layer_prefix_length(gates, k);
    return std::vector<GateOperation>(gates.begin(),
                                      gates.begin() + static_cast<std::ptrdiff_t>(length));
}

std::vector<int> sabre_initial_mapping(const std::vector<GateOperation>& gates,
                                       const CouplingList& coupling_list,
                                       const std::vector<int>& initial_layout) {
    SABRE router(coupling_list,
                 {},
                 {},
                 "vf2_layout",
                 {},
                 -1.0,
                 SABRE::kDefaultFidelityWeight,
                 SABRE::kDefaultExtensionSize,
                 SABRE::kDefaultWeight,
                 SABRE::kDefaultDecay);
    // Only the first layers are routed, read in place rather than copied.
    router.routed_length_ = two_qubit_layer_prefix_length(gates, kRefinementLayers);
    router.placement_only_ = true;
    router.execute_routing(gates, initial_layout);
    router.reversed_input_ = true;
    router.gates_checked_ = true;
    router.execute_routing(gates, router.get_final_mapping());
    return router.get_final_mapping();
}

std::vector<int> dense_layout_mapping(const std::vector<GateOperation>& gates,
                                      const CouplingList& coupling_list,
                                      const std::vector<double>& edge_fidelities,
                                      const std::vector<double>& single_qubit_fidelities,
                                      int num_logical,
                                      double fidelity_weight) {
    validate_mapping_inputs(coupling_list, edge_fidelities, num_logical);
    if (num_logical < 0) {
        throw std::invalid_argument("num_logical must not be negative: " +
                                    std::to_string(num_logical));
    }
    require_number("fidelity_weight", fidelity_weight);
    if (num_logical == 0) return {};
    // The refinement would otherwise lengthen the layout to the largest target.
    require_targets_below(gates, num_logical);
    int n = 0;
    for (const auto& [a, b] : coupling_list) n = std::max({n, a + 1, b + 1});
    const bool with_fidelities = !edge_fidelities.empty();

    // Each usable edge in both directions, sorted and without repeats: every qubit's neighbours
    // in ascending order, one run per qubit.
    std::vector<std::pair<int, int>> directed;
    directed.reserve(2 * coupling_list.size());
    for (size_t i = 0; i < coupling_list.size(); ++i) {
        const auto [a, b] = coupling_list[i];
        if (a == b) continue;
        if (with_fidelities && edge_fidelities[i] <= 0) continue;
        directed.emplace_back(a, b);
        directed.emplace_back(b, a);
    }
    std::sort(directed.begin(), directed.end());
    directed.erase(std::unique(directed.begin(), directed.end()), directed.end());
    // Fidelity of each ordered pair as listed (the orientation of the coupling list only).
    std::unordered_map<long long, double> fidelity_of;
    if (with_fidelities && fidelity_weight != 0) {
        for (size_t i = 0; i < coupling_list.size(); ++i) {
            const auto [a, b] = coupling_list[i];
            if (edge_fidelities[i] > 0) {
                fidelity_of[static_cast<long long>(a) * n + b] = edge_fidelities[i];
            }
        }
    }
    // Neighbour lists, all in one array (u's from first[u] up to first[u + 1]), with the listed
    // fidelity of (u, v) beside each v, NaN where none: every start walks them again.
    std::vector<size_t> first(static_cast<size_t>(n) + 1, 0);
    std::vector<int> neighbour_list;
    std::vector<double> pair_fidelity;
    neighbour_list.reserve(directed.size());
    pair_fidelity.reserve(directed.size());
    for (const auto& [u, v] : directed) {
        neighbour_list.push_back(v);
        ++first[static_cast<size_t>(u) + 1];
        if (fidelity_of.empty()) {
            pair_fidelity.push_back(std::numeric_limits<double>::quiet_NaN());
            continue;
        }
        const auto it = fidelity_of.find(static_cast<long long>(u) * n + v);
        pair_fidelity.push_back(it == fidelity_of.end() ? std::numeric_limits<double>::quiet_NaN()
                                                        : it->second);
    }
    for (size_t u = 0; u < static_cast<size_t>(n); ++u) first[u + 1] += first[u];
    const int* neighbours = neighbour_list.data();
    // Without a listed fidelity every entry is NaN and the sets differ only in their edges.
    const bool any_pair_fidelity = !fidelity_of.empty();

    // Only each set's start and figures are kept; the chosen set is grown again from its start.
    struct Candidate {
        int start = 0;
        long long edges = 0;
        double mean_fidelity = 0.0;
    };
    std::vector<Candidate> candidates;
    std::vector<int> seen(n, -1);    // marker of the search that saw the qubit
    std::vector<int> in_set(n, -1);  // start qubit of the candidate holding the qubit
    std::vector<int> queue;
    std::vector<int> nodes;
    // The breadth-first set of up to num_logical qubits from `s`, in visiting order.
    const auto grow = [&](int s, int marker) {
        nodes.clear();
        queue.assign(1, s);
        seen[s] = marker;
        for (size_t head = 0; head < queue.size(); ++head) {
            const int u = queue[head];
            nodes.push_back(u);
            if (static_cast<int>(nodes.size()) == num_logical) break;
            for (size_t k = first[u]; k < first[u + 1]; ++k) {
                const int v = neighbours[k];
                if (seen[v] != marker) {
                    seen[v] = marker;
                    queue.push_back(v);
                }
            }
        }
    };
    // A set that is its whole part of the chip is the same set from every start in that part.
    // Without fidelities such starts also score the same, and only the first can be chosen, so
    // the others need no search.
    std::vector<int> part_of(n, -1);
    std::vector<int> part_size;
    for (int s = 0; s < n; ++s) {
        if (part_of[s] >= 0) continue;
        const int part = static_cast<int>(part_size.size());
        queue.assign(1, s);
        part_of[s] = part;
        for (size_t head = 0; head < queue.size(); ++head) {
            const int u = queue[head];
            for (size_t k = first[u]; k < first[u + 1]; ++k) {
                const int v = neighbours[k];
                if (part_of[v] < 0) {
                    part_of[v] = part;
                    queue.push_back(v);
                }
            }
        }
        part_size.push_back(static_cast<int>(queue.size()));
    }
    std::vector<char> whole_part_searched(part_size.size(), 0);
    long long most_edges = 0;
    for (int s = 0; s < n; ++s) {
        const int part = part_of[s];
        if (!any_pair_fidelity && part_size[part] == num_logical) {
            if (whole_part_searched[part] != 0) continue;
            whole_part_searched[part] = 1;
        }
        grow(s, s);
        if (static_cast<int>(nodes.size()) < num_logical) continue;
        Candidate candidate;
        candidate.start = s;
        for (int u : nodes) in_set[u] = s;
        double fidelity_sum = 0.0;
        long long found = 0;
        for (int u : nodes) {
            const size_t end = first[static_cast<size_t>(u) + 1];
            if (!any_pair_fidelity) {
                for (size_t k = first[u]; k < end; ++k)
                    candidate.edges += in_set[neighbours[k]] == s;
                continue;
            }
            for (size_t k = first[u]; k < end; ++k) {
                if (in_set[neighbours[k]] != s) continue;
                ++candidate.edges;
                if (!std::isnan(pair_fidelity[k])) {
                    fidelity_sum += pair_fidelity[k];
                    ++found;
                }
            }
        }
        candidate.mean_fidelity = found > 0 ? fidelity_sum / static_cast<double>(found) : 0.0;
        most_edges = std::max(most_edges, candidate.edges);
        candidates.push_back(candidate);
    }

    const double norm = static_cast<double>(std::max<long long>(most_edges, 1));
    const Candidate* best = nullptr;
    double best_score = -1.0;
    for (const auto& candidate : candidates) {
        const double score = static_cast<double>(candidate.edges) / norm * (1 - fidelity_weight) +
                             fidelity_weight * candidate.mean_fidelity;
        if (score > best_score) {
            best_score = score;
            best = &candidate;
        }
    }
    if (best != nullptr) {
        // A marker no start used.
        grow(best->start, n);
        // The refinement routes on the part of the chip that holds the chosen set; the router
        // would otherwise keep only the largest part, which need not contain it.
        if (!with_fidelities) {
            // Without fidelities the neighbour lists hold every coupling edge but the self-pairs,
            // so their parts are the chip's connected parts, already at hand.
            const int home = nodes.front();
            if (first[static_cast<size_t>(home)] == first[static_cast<size_t>(home) + 1]) {
                // A single qubit without usable edges: nothing to restrict to.
                return sabre_initial_mapping(gates, coupling_list, nodes);
            }
            CouplingList part_edges;
            for (const auto& edge : coupling_list) {
                if (is_self_loop(edge)) continue;
                if (part_of[edge.first] == part_of[home]) part_edges.push_back(edge);
            }
            return sabre_initial_mapping(gates, part_edges, nodes);
        }
        const auto component = find_connected_components(coupling_list);
        const auto home = component.find(nodes.front());
        if (home == component.end()) {
            // A single qubit without usable edges: nothing to restrict to.
            return sabre_initial_mapping(gates, coupling_list, nodes);
        }
        CouplingList part_edges;
        for (const auto& edge : coupling_list) {
            if (is_self_loop(edge)) continue;
            const auto it = component.find(edge.first);
            if (it != component.end() && it->second == home->second) part_edges.push_back(edge);
        }
        return sabre_initial_mapping(gates, part_edges, nodes);
    }
    if (single_qubit_fidelities.empty()) {
        std::vector<int> identity(num_logical);
        for (int i = 0; i < num_logical; ++i) identity[i] = i;
        return identity;
    }
    auto chosen = select_best_single_qubits(single_qubit_fidelities, {}, num_logical);
    if (static_cast<int>(chosen.size()) < num_logical) return {};
    return chosen;
}

}  // namespace vexa
