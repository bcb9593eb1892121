/*
 * Validation helpers for mapping settings. Each one checks a single precondition and throws
 * std::invalid_argument with a message naming the offending values; otherwise it returns normally.
 * They share no state and can be called in any order.
 */
#include "mapping/setting_checks.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vexa {

void require_number(std::string_view setting, double value) {
    // Only NaN is rejected; infinities and negative values pass.
    if (std::isnan(value)) {
        throw std::invalid_argument(std::string(setting) + " must be a number, got nan");
    }
}

void require_fidelity_lengths(const CouplingList& coupling_list,
                              const std::vector<double>& edge_fidelities,
                              const std::vector<double>& single_qubit_fidelities) {
    // An empty edge list counts as absent; otherwise there must be exactly one fidelity per
    // coupling pair.
    if (!edge_fidelities.empty() && edge_fidelities.size() != coupling_list.size()) {
        // The wording of the calibration record, which these lists become.
        throw std::invalid_argument(
            "ChipCalibration: coupling_list size (" + std::to_string(coupling_list.size()) +
            ") != edge_fidelities size (" + std::to_string(edge_fidelities.size()) + ")");
    }
    if (single_qubit_fidelities.empty()) return;
    // Starting at -1 lets an empty coupling list skip the size check below.
    int largest = -1;
    for (const auto& [a, b] : coupling_list) largest = std::max({largest, a, b});
    // Example: pairs (0,1),(1,4) give largest 4, so at least five single-qubit entries are needed.
    if (largest >= 0 && static_cast<std::size_t>(largest) >= single_qubit_fidelities.size()) {
        throw std::invalid_argument(
            "single_qubit_fidelities has " + std::to_string(single_qubit_fidelities.size()) +
            " entries, but coupling_list reaches qubit " + std::to_string(largest));
    }
}

void require_targets_below(const std::vector<GateOperation>& gates, int num_logical) {
    for (const auto& gate : gates) {
        for (int q : gate.targets) {
            // Only the upper bound is checked, so a target equal to num_logical is rejected.
            if (q >= num_logical) {
                throw std::invalid_argument("Logical qubit " + std::to_string(q) + " of gate " +
                                            gate.name + " is not below num_logical (" +
                                            std::to_string(num_logical) + ")");
            }
        }
    }
}

}  // namespace vexa
