#include "transpile/pelta_verifier.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mapping/mapping_utils.hpp"

namespace vexa {

namespace {

constexpr const char* kCannotMap =
    "Topology error: circuit topology cannot be mapped onto target_bits";

// Sizes of the connected components of the graph of `edges`, plus one component of size 1 for
// every node outside them, in no particular order.
std::vector<int> component_sizes(const std::vector<std::pair<int, int>>& edges,
                                 const std::set<int>& nodes) {
    const auto component = find_connected_components(edges);
    std::unordered_map<int, int> size_of;
    for (const auto& [qubit, representative] : component) ++size_of[representative];
    std::vector<int> sizes;
    sizes.reserve(size_of.size() + nodes.size());
    for (const auto& [representative, size] : size_of) sizes.push_back(size);
    // Membership is read from the components, so a qubit only on an edge to itself still
    // counts once.
    for (int node : nodes) {
        if (component.count(node) == 0) sizes.push_back(1);
    }
    return sizes;
}

// First-fit depth-first search with backtracking that places items[index..] into the
// capacities; on success `used` holds the placement, otherwise it is as on entry. Capacities
// with equal remaining room are interchangeable for the rest of the search, so only the first
// of them is tried for an item: a failing input no longer walks every permutation of equal
// components. The search keeps its own stack, so a circuit of many groups cannot exhaust the
// thread's.
bool pack_components(const std::vector<int>& items,
                     const std::vector<int>& capacities,
                     std::vector<int>& used,
                     std::size_t index) {
    if (index == items.size()) return true;
    if (capacities.empty()) return false;
    // next[d]: the first capacity position still to try for items[index + d]; the position
    // where that item sits now is next[d] - 1.
    std::vector<std::size_t> next(items.size() - index, 0);
    std::size_t depth = 0;
    while (true) {
        if (index + depth == items.size()) return true;
        const int item = items[index + depth];
        std::size_t i = next[depth];
        for (; i < capacities.size(); ++i) {
            const int room = capacities[i] - used[i];
            if (item > room) continue;
            bool tried = false;
            for (std::size_t j = 0; j < i && !tried; ++j) tried = capacities[j] - used[j] == room;
            if (!tried) break;
        }
        if (i < capacities.size()) {
            used[i] += item;
            next[depth] = i + 1;
            if (++depth < next.size()) next[depth] = 0;
            continue;
        }
        if (depth == 0) return false;
        --depth;
        used[next[depth] - 1] -= items[index + depth];
    }
}

}  // namespace

VerifyResult PeltaVerifier::verify(const std::string& qasm, bool verbose) const {
    return run_checks(qasm, verbose);
}

bool PeltaVerifier::check_depth_and_gate_count(VerifyState& state) const {
    return check_depth_and_gate_count(200, 200, -1, state);
}

bool PeltaVerifier::check_topology(VerifyState& state) const {
    if (state.num_used_qubits < 1) return fail(state, "Topology error: circuit has no qubits");
    if (!check_target_bits_range_and_count(state)) return false;
    if (!has_multi_qubit_gates(state)) {
        if (state.num_used_qubits <= bits_) return true;
        return fail(state,
                    "Topology error: circuit requires " + std::to_string(state.num_used_qubits) +
                        " qubits, but chip only has " + std::to_string(bits_));
    }
    if (target_bits_.empty()) {
        return check_largest_component_sufficient(state.num_used_qubits, state);
    }

    // Logical interaction graph: every multi-qubit gate chains its targets in order.
    std::set<int> logical_nodes;
    std::vector<std::pair<int, int>> logical_edges;
    for (const auto& op : state.operations) {
        if (op->operation_type == SYNC) continue;
        logical_nodes.insert(op->targets.begin(), op->targets.end());
        if (static_cast<int>(op->operation_type) > 1) {
            for (std::size_t k = 1; k < op->targets.size(); ++k) {
                logical_edges.emplace_back(op->targets[k - 1], op->targets[k]);
            }
        }
    }
    auto logical = component_sizes(logical_edges, logical_nodes);

    const std::set<int> chip_nodes(target_bits_.begin(), target_bits_.end());
    auto chip = component_sizes(edges_within(coupling_list_, target_bits_), chip_nodes);

    std::sort(logical.begin(), logical.end(), std::greater<>());
    std::sort(chip.begin(), chip.end(), std::greater<>());
    const auto singles = std::count(logical.begin(), logical.end(), 1);
    std::vector<int> multi;
    for (int size : logical) {
        if (size > 1) multi.push_back(size);
    }

    if (!multi.empty() && multi.front() > chip.front()) return fail(state, kCannotMap);
    std::vector<int> used(chip.size(), 0);
    if (!multi.empty() && !pack_components(multi, chip, used, 0)) return fail(state, kCannotMap);
    long long spare = 0;
    for (std::size_t i = 0; i < chip.size(); ++i) spare += chip[i] - used[i];
    if (singles <= spare) return true;
    return fail(state, kCannotMap);
}

}  // namespace vexa
