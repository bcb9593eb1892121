#include "transpile/krvs_verifier.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

#include "mapping/mapping_utils.hpp"

namespace vexa {

VerifyResult KRVSVerifier::verify(const std::string& qasm, bool verbose) const {
    return run_checks(qasm, verbose);
}

bool KRVSVerifier::check_depth_and_gate_count(VerifyState& state) const {
    return check_depth_and_gate_count(200, 200, 500, state);
}

bool KRVSVerifier::check_topology(VerifyState& state) const {
    if (state.num_used_qubits > bits_) {
        return fail(state,
                    "Topology error: circuit requires " + std::to_string(state.num_used_qubits) +
                        " qubits, but chip only has " + std::to_string(bits_));
    }
    if (!check_target_bits_range_and_count(state)) return false;
    if (!has_multi_qubit_gates(state)) return true;
    if (target_bits_.empty()) {
        return check_largest_component_sufficient(state.num_used_qubits, state);
    }

    // Only edges among the target bits count: a path through another qubit does not connect.
    const std::unordered_set<int> targets(target_bits_.begin(), target_bits_.end());
    std::vector<std::pair<int, int>> inner;
    for (const auto& edge : coupling_list_) {
        if (targets.count(edge.first) != 0 && targets.count(edge.second) != 0) {
            inner.push_back(edge);
        }
    }
    const auto component = find_connected_components(inner);
    const int* previous = nullptr;
    for (int t : target_bits_) {
        const auto it = component.find(t);
        if (it == component.end() || (previous != nullptr && it->second != *previous)) {
            return fail(state, "Topology error: target_bits do not form a connected graph");
        }
        previous = &it->second;
    }
    return true;
}

}  // namespace vexa
