#include "mapping/sabre.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <unordered_set>

#include "mapping/setting_checks.hpp"

namespace vexa {

namespace {

// Mean minus population deviation of the positive fidelities, clamped to [0.3, 0.9]; 0 when
// there is none.
double adaptive_threshold(const std::vector<double>& edge_fidelities) {
    double sum = 0.0;
    int count = 0;
    for (double f : edge_fidelities) {
        if (f > 0) {
            sum += f;
            ++count;
        }
    }
    if (count == 0) return 0.0;
    const double mean = sum / count;
    double squares = 0.0;
    for (double f : edge_fidelities) {
        if (f > 0) squares += (f - mean) * (f - mean);
    }
    const double v = mean - std::sqrt(squares / count);
    return v > 0.3 ? std::min(v, 0.9) : 0.3;
}

// The fidelity filter, except that qubits without any single-qubit fidelity cannot fail it.
void filter_chip(ChipCalibration& chip, double threshold) {
    if (!chip.single_qubit_fidelities.empty()) {
        filter_low_fidelity(chip, threshold);
        return;
    }
    size_t kept = 0;
    for (size_t i = 0; i < chip.coupling_list.size() && i < chip.edge_fidelities.size(); ++i) {
        if (chip.edge_fidelities[i] > threshold) {
            chip.coupling_list[kept] = chip.coupling_list[i];
            chip.edge_fidelities[kept] = chip.edge_fidelities[i];
            ++kept;
        }
    }
    chip.coupling_list.resize(kept);
    chip.edge_fidelities.resize(kept);
}

}  // namespace

SABRE::SABRE(const CouplingList& coupling_list_in,
             const std::vector<double>& edge_fidelities_in,
             const std::vector<double>& single_qubit_fidelities_in,
             const std::string& layout_method_in,
             const std::vector<int>& target_bits_in,
             double fidelity_threshold_in,
             double fidelity_weight_in,
             int extension_size_in,
             double weight_in,
             double decay_in)
    : single_qubit_fidelities(single_qubit_fidelities_in),
      extension_size(extension_size_in),
      weight(weight_in),
      decay(decay_in),
      fidelity_weight(fidelity_weight_in),
      layout_method(layout_method_in),
      target_bits(target_bits_in) {
    require_number("fidelity_threshold", fidelity_threshold_in);
    require_number("fidelity_weight", fidelity_weight_in);
    require_number("weight", weight_in);
    require_number("decay", decay_in);
    check_coupling_ids(coupling_list_in);
    require_fidelity_lengths(coupling_list_in, edge_fidelities_in, single_qubit_fidelities_in);
    for (int bit : target_bits) {
        if (bit < 0) {
            throw std::invalid_argument("Negative qubit id in target_bits: " + std::to_string(bit));
        }
    }
    // Pairs of a qubit with itself couple nothing; their fidelities go with them.
    coupling_list.reserve(coupling_list_in.size());
    edge_fidelities.reserve(edge_fidelities_in.size());
    for (size_t i = 0; i < coupling_list_in.size(); ++i) {
        if (is_self_loop(coupling_list_in[i])) continue;
        coupling_list.push_back(coupling_list_in[i]);
        if (i < edge_fidelities_in.size()) edge_fidelities.push_back(edge_fidelities_in[i]);
    }
    for (size_t i = coupling_list_in.size(); i < edge_fidelities_in.size(); ++i) {
        edge_fidelities.push_back(edge_fidelities_in[i]);
    }
    for (const auto& [a, b] : coupling_list) chip_max_id = std::max({chip_max_id, a, b});

    // The tables are sized by the largest id squared: a sparse chip is renumbered densely, in
    // ascending order so that every choice by id stays the same. Qubits that filtering drops
    // keep their dense ids, so that a placement on them fails as it would without renumbering.
    std::vector<int> ids;
    ids.reserve(2 * coupling_list.size());
    for (const auto& [a, b] : coupling_list) {
        ids.push_back(a);
        ids.push_back(b);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (!ids.empty() && static_cast<size_t>(ids.back()) + 1 != ids.size()) {
        chip_ids_ = std::move(ids);
    }

    const bool adaptive = fidelity_threshold_in < 0;
    fidelity_threshold = adaptive ? adaptive_threshold(edge_fidelities) : fidelity_threshold_in;

    if (target_bits.empty()) {
        if (!edge_fidelities.empty() && fidelity_threshold > 0) {
            ChipCalibration chip(coupling_list, edge_fidelities, single_qubit_fidelities);
            filter_chip(chip, fidelity_threshold);
            // The adaptive threshold is a guess from the data; it must not leave a chip without
            // any edge.
            if (!(adaptive && chip.coupling_list.empty() && !coupling_list.empty())) {
                coupling_list = std::move(chip.coupling_list);
                edge_fidelities = std::move(chip.edge_fidelities);
                single_qubit_fidelities = std::move(chip.single_qubit_fidelities);
            }
        }
        select_largest_component(coupling_list, edge_fidelities);
    } else {
        const std::unordered_set<int> targets(target_bits.begin(), target_bits.end());
        const bool move_fidelities = !edge_fidelities.empty();
        size_t kept = 0;
        for (size_t i = 0; i < coupling_list.size(); ++i) {
            const auto edge = coupling_list[i];
            if (targets.count(edge.first) == 0 || targets.count(edge.second) == 0) continue;
            coupling_list[kept] = edge;
            if (move_fidelities && i < edge_fidelities.size()) {
                edge_fidelities[kept] = edge_fidelities[i];
            }
            ++kept;
        }
        coupling_list.resize(kept);
        if (move_fidelities) edge_fidelities.resize(std::min(kept, edge_fidelities.size()));
    }
    if (!chip_ids_.empty()) {
        dense_coupling_list_.reserve(coupling_list.size());
        for (const auto& [a, b] : coupling_list) {
            dense_coupling_list_.emplace_back(dense_id(a), dense_id(b));
        }
        if (!single_qubit_fidelities.empty()) {
            dense_single_qubit_fidelities_.assign(chip_ids_.size(), 0.0);
            for (size_t k = 0; k < chip_ids_.size(); ++k) {
                const auto old = static_cast<size_t>(chip_ids_[k]);
                if (old < single_qubit_fidelities.size()) {
                    dense_single_qubit_fidelities_[k] = single_qubit_fidelities[old];
                }
            }
        }
    }
    build_coupling_graph(chip_ids_.empty() ? coupling_list : dense_coupling_list_);
    init_distance_matrix();
}

int SABRE::physical_id_bound() const {
    return chip_ids_.empty() || adjacency.empty() ? max_physical_id + 1
                                                  : chip_ids_[max_physical_id] + 1;
}

int SABRE::dense_id(int physical) const {
    if (chip_ids_.empty()) return physical;
    const auto it = std::lower_bound(chip_ids_.begin(), chip_ids_.end(), physical);
    return it != chip_ids_.end() && *it == physical ? static_cast<int>(it - chip_ids_.begin()) : -1;
}

void SABRE::restore_chip_ids(std::vector<GateOperation>& routed) {
    if (chip_ids_.empty()) return;
    const auto restore = [this](int& id) {
        if (id >= 0 && static_cast<size_t>(id) < chip_ids_.size()) id = chip_ids_[id];
    };
    for (auto& gate : routed) {
        for (int& t : gate.targets) restore(t);
    }
    for (std::vector<int>* ids : {&l2p, &initial_mapping, &final_mapping}) {
        for (int& id : *ids) restore(id);
    }
}

void SABRE::build_coupling_graph(const CouplingList& edges) {
    max_physical_id = 0;
    for (const auto& [a, b] : edges) max_physical_id = std::max({max_physical_id, a, b});
    const auto size = static_cast<size_t>(max_physical_id) + 1;
    // Rows are sized and filled in place: copying a bit row copies its last, partial word bit
    // by bit, and neighbour lists grown one push at a time reallocate.
    std::vector<int> degree(size, 0);
    for (const auto& [a, b] : edges) {
        ++degree[a];
        ++degree[b];
    }
    adjacency.resize(size);
    adjacency_matrix.resize(size);
    for (size_t v = 0; v < size; ++v) {
        adjacency[v].clear();
        adjacency[v].reserve(static_cast<size_t>(degree[v]));
        adjacency_matrix[v].assign(size, false);
    }
    for (const auto& [a, b] : edges) {
        if (a == b || adjacency_matrix[a][b]) continue;
        adjacency[a].push_back(b);
        adjacency[b].push_back(a);
        adjacency_matrix[a][b] = true;
        adjacency_matrix[b][a] = true;
    }
}

void SABRE::init_distance_matrix() {
    const auto size = static_cast<size_t>(max_physical_id) + 1;
    distance.width = size;
    distance.ints.clear();
    // Bytes first: on a connected chip of small diameter (every chip routed in practice) the
    // int block, four times the memory to fault in and fill, is never made.
    bool connected = true;
    for (size_t v = 0; v < size && connected; ++v) connected = !adjacency[v].empty();
    if (connected) {
        distance.bytes.assign(size * size, 0);
        if (fill_byte_hops()) return;
    }
    distance.bytes.clear();
    distance.ints.assign(size * size, kUnreachable);
    fill_int_hops();
}

template <size_t kSlots>
bool SABRE::search_hop_rows(std::uint8_t* table,
                            size_t size,
                            const std::vector<char>& derived,
                            std::vector<int>& queue) const {
    constexpr std::uint8_t kUnreached = std::numeric_limits<std::uint8_t>::max();
    constexpr int kLargestSearched = kUnreached - 1;
    std::vector<int> slots(size * kSlots);
    for (size_t v = 0; v < size; ++v) {
        int* own = slots.data() + v * kSlots;
        std::fill(own, own + kSlots, static_cast<int>(v));
        std::copy(adjacency[v].begin(), adjacency[v].end(), own);
    }
    for (size_t s = 0; s < size; ++s) {
        if (derived[s] != 0) continue;
        std::uint8_t* row = table + s * size;
        std::fill(row, row + size, kUnreached);
        row[s] = 0;
        int* const order = queue.data();
        order[0] = static_cast<int>(s);
        size_t tail = 1;
        for (size_t head = 0; head < tail; ++head) {
            const auto u = static_cast<size_t>(order[head]);
            const int next = row[u] + 1;
            const int* around = slots.data() + u * kSlots;
            if (next > kLargestSearched) {
                // Any qubit still unreached here would be too far for a byte.
                for (size_t k = 0; k < kSlots; ++k) {
                    if (row[around[k]] == kUnreached) return false;
                }
                continue;
            }
            for (size_t k = 0; k < kSlots; ++k) {
                const int v = around[k];
                if (row[v] != kUnreached) continue;
                row[v] = static_cast<std::uint8_t>(next);
                order[tail++] = v;
            }
        }
        // Some pair has no path.
        if (tail != size) return false;
    }
    return true;
}

bool SABRE::fill_byte_hops() {
    const auto size = static_cast<size_t>(max_physical_id) + 1;
    std::uint8_t* table = distance.bytes.data();
    // Off a set of qubits no two of which are neighbours, every qubit gets a breadth-first
    // search of its own. A qubit of the set is one hop further from any other qubit than the
    // nearest of its neighbours, which all lie off the set, so its row is the elementwise
    // minimum of their rows plus one: on a bipartite chip such as heavy hex about half the
    // searches are saved.
    std::vector<char> derived(size, 0);
    for (size_t v = 0; v < size; ++v) {
        derived[v] = std::none_of(
            adjacency[v].begin(), adjacency[v].end(), [&](int u) { return derived[u] != 0; });
    }
    // A derived row adds one to its neighbours' distances, so theirs must stay below the
    // largest byte, which marks the qubits a search has not reached yet.
    constexpr std::uint8_t kUnreached = std::numeric_limits<std::uint8_t>::max();
    constexpr int kLargestSearched = kUnreached - 1;
    size_t widest = 0;
    for (size_t v = 0; v < size; ++v) widest = std::max(widest, adjacency[v].size());
    std::vector<int> queue(size);
    // Whether every search reached every qubit within distances a byte holds.
    bool complete = true;
    if (widest <= 4) {
        // Chips of low degree, such as heavy hex and grids, keep each qubit's neighbours in a
        // fixed number of slots, the spare ones holding the qubit itself (never unreached once
        // the search takes it), so that a search step reads them without a loop.
        complete = widest <= 3 ? search_hop_rows<3>(table, size, derived, queue)
                               : search_hop_rows<4>(table, size, derived, queue);
    } else {
        std::vector<size_t> first(size + 1, 0);
        for (size_t v = 0; v < size; ++v) first[v + 1] = first[v] + adjacency[v].size();
        std::vector<int> neighbour_list(first[size]);
        for (size_t v = 0; v < size; ++v) {
            std::copy(adjacency[v].begin(), adjacency[v].end(), neighbour_list.begin() + first[v]);
        }
        const int* neighbours = neighbour_list.data();
        for (size_t s = 0; s < size && complete; ++s) {
            if (derived[s] != 0) continue;
            std::uint8_t* row = table + s * size;
            std::fill(row, row + size, kUnreached);
            row[s] = 0;
            queue[0] = static_cast<int>(s);
            size_t tail = 1;
            for (size_t head = 0; head < tail; ++head) {
                const auto u = static_cast<size_t>(queue[head]);
                const int next = row[u] + 1;
                for (size_t k = first[u]; k < first[u + 1]; ++k) {
                    const int v = neighbours[k];
                    if (row[v] != kUnreached) continue;
                    if (next > kLargestSearched) return false;
                    row[v] = static_cast<std::uint8_t>(next);
                    queue[tail++] = v;
                }
            }
            // Some pair has no path.
            complete = tail == size;
        }
    }
    if (!complete) return false;
    for (size_t v = 0; v < size; ++v) {
        if (derived[v] == 0) continue;
        std::uint8_t* row = table + v * size;
        const auto& around = adjacency[v];
        const std::uint8_t* nearest = table + static_cast<size_t>(around[0]) * size;
        std::copy(nearest, nearest + size, row);
        for (size_t k = 1; k < around.size(); ++k) {
            const std::uint8_t* other = table + static_cast<size_t>(around[k]) * size;
            for (size_t t = 0; t < size; ++t) row[t] = std::min(row[t], other[t]);
        }
        for (size_t t = 0; t < size; ++t) ++row[t];
        row[v] = 0;
    }
    return true;
}

void SABRE::fill_int_hops() {
    const auto size = static_cast<size_t>(max_physical_id) + 1;
    int* table = distance.ints.data();
    // All breadth-first searches at once, one bit per source: a qubit's set at level L is its
    // set at L - 1 joined with its neighbours' sets; each bit that arrives gives one distance.
    // Hop distances are symmetric, so qubit v's row takes the distances of the sources reaching
    // it.
    const size_t words = (size + 63) / 64;
    std::vector<std::uint64_t> reached(size * words, 0);
    std::vector<std::uint64_t> next(size * words, 0);
    for (size_t v = 0; v < size; ++v) {
        if (adjacency[v].empty()) continue;
        reached[v * words + v / 64] |= std::uint64_t{1} << (v % 64);
        table[v * size + v] = 0;
    }
    for (int level = 1;; ++level) {
        bool grew = false;
        for (size_t v = 0; v < size; ++v) {
            std::uint64_t* out = next.data() + v * words;
            const std::uint64_t* own = reached.data() + v * words;
            std::copy(own, own + words, out);
            for (int u : adjacency[v]) {
                const std::uint64_t* theirs = reached.data() + static_cast<size_t>(u) * words;
                for (size_t w = 0; w < words; ++w) out[w] |= theirs[w];
            }
            int* row = table + v * size;
            for (size_t w = 0; w < words; ++w) {
                for (std::uint64_t fresh = out[w] & ~own[w]; fresh != 0; fresh &= fresh - 1) {
                    const size_t source = w * 64 + static_cast<size_t>(__builtin_ctzll(fresh));
                    row[source] = level;
                    grew = true;
                }
            }
        }
        reached.swap(next);
        if (!grew) break;
    }
}

}  // namespace vexa
