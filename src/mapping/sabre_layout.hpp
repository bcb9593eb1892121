// Initial placements refined by SABRE's forward-backward routing: from a given placement, or
// from the densest, most faithful connected set of physical qubits.
#pragma once

#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "mapping/mapping_utils.hpp"

namespace vexa {

/// The gates up to and including the last two-qubit gate (by operation type) of the first `k`
/// two-qubit layers; all gates when k < 1 or the circuit has no more than k layers.
/// Throws std::invalid_argument "Invalid number of targets for gate: <name>" for a two-qubit
/// gate without exactly two targets.
std::vector<GateOperation> extract_two_qubit_layer_prefix(const std::vector<GateOperation>& gates,
                                                          int k);

/// Routes the first 25 two-qubit layers forwards from `initial_layout`, then backwards from the
/// placement reached, and returns the final placement (one entry per logical qubit of the
/// prefix). Errors of the router pass through.
std::vector<int> sabre_initial_mapping(const std::vector<GateOperation>& gates,
                                       const CouplingList& coupling_list,
                                       const std::vector<int>& initial_layout);

/// Picks, over breadth-first sets of `num_logical` qubits from every start qubit, the one with
/// the best mix of internal edges and mean edge fidelity (`fidelity_weight` in [0, 1]), and
/// refines it with sabre_initial_mapping on that set's part of the chip. Without such a set,
/// the best single qubits (or the identity without single-qubit fidelities; empty when too few
/// qubits have a fidelity). Edges of fidelity 0 or less are not used when fidelities are
/// given. Throws the errors of validate_mapping_inputs, and std::invalid_argument
/// "num_logical must not be negative: <n>".
std::vector<int> dense_layout_mapping(const std::vector<GateOperation>& gates,
                                      const CouplingList& coupling_list,
                                      const std::vector<double>& edge_fidelities,
                                      const std::vector<double>& single_qubit_fidelities,
                                      int num_logical,
                                      double fidelity_weight);

}  // namespace vexa
