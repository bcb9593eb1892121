/*
 * Verifies circuits for the KRVS service: verify hands the text to the shared run_checks flow,
 * which calls back this class's check_topology and its fixed-limit check_depth_and_gate_count.
 */
#include "transpile/krvs_verifier.hpp"

#include <utility>
#include <vector>

#include "mapping/mapping_utils.hpp"

namespace vexa {

VerifyResult KRVSVerifier::verify(const std::string& qasm, bool verbose) const {
    return run_checks(qasm, verbose);
}

bool KRVSVerifier::check_depth_and_gate_count(VerifyState& state) const {
    // Depth 200, 200 multi-qubit gates before and two-qubit gates after expansion, 500 gates after
    // expansion.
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
    const auto component = find_connected_components(edges_within(coupling_list_, target_bits_));
    // previous points into the component map, which outlives the loop. Every target must share the
    // first target's representative; a target on no edge among the target bits is absent from the
    // map and fails.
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
