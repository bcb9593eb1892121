// A swap-free initial placement: every two-qubit gate of the circuit on a coupled pair, the
// lowest-error one among those found, by subgraph monomorphism of the interaction graph into
// the chip.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base_operation.hpp"
#include "mapping/mapping_utils.hpp"

namespace vexa {

/// The lowest-error placement (`num_logical` entries) under which every two-qubit gate acts on
/// a coupled pair, or an empty vector when there is none, when the circuit has no two-qubit
/// gate, when `num_logical` is 0 or less, when a cheap structural test shows that none can
/// exist (sizes, degrees, connected parts, two-colourings, shortest cycles), or when the search
/// spends its budget without finding one: max(100000, 50 x (circuit qubits in two-qubit gates
/// + chip qubits)) feasibility checks before the first placement, kVf2StateBudget in all.
/// Error = sum over interacting pairs of their gate count times (1 - edge fidelity); edges of
/// fidelity 0 or less are not used. Without edge fidelities, or when they are all the same,
/// the first placement found is returned. Qubits without two-qubit gates take the free qubits
/// of highest single-qubit fidelity. Throws the errors of validate_mapping_inputs, and
/// std::invalid_argument "Logical qubit <q> of gate <name> is not below num_logical (<n>)" and
/// "vf2_layout_mapping needs one or two distinct qubits for gate: <name>".
std::vector<int> vf2_layout_mapping(const std::vector<GateOperation>& gates,
                                    const CouplingList& coupling_list,
                                    const std::vector<double>& edge_fidelities,
                                    const std::vector<double>& single_qubit_fidelities,
                                    int num_logical);

namespace detail {

/// Feasibility checks the whole search may make before it gives up.
inline constexpr std::int64_t kVf2StateBudget = 3'000'000;

/// vf2_layout_mapping with an explicit budget for the whole search (tests use a small one);
/// the budget until the first placement is the smaller of it and the sized one.
std::vector<int> vf2_layout_mapping_with_budget(const std::vector<GateOperation>& gates,
                                                const CouplingList& coupling_list,
                                                const std::vector<double>& edge_fidelities,
                                                const std::vector<double>& single_qubit_fidelities,
                                                int num_logical,
                                                std::int64_t state_budget);

}  // namespace detail

}  // namespace vexa
