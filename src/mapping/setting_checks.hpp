// Checks of the settings the layouts and routers take from their callers: a NaN setting would
// make every comparison false and quietly switch a feature off, and fidelity lists that do not
// fit the coupling list would pair fidelities with the wrong edges or qubits.
#pragma once

#include <string_view>
#include <vector>

#include "core/base_operation.hpp"
#include "mapping/mapping_utils.hpp"

namespace vexa {

/// Throws std::invalid_argument "<setting> must be a number, got nan" when `value` is NaN.
void require_number(std::string_view setting, double value);

/// Throws std::invalid_argument when `edge_fidelities` is neither empty nor as long as
/// `coupling_list` ("ChipCalibration: coupling_list size (<m>) != edge_fidelities size (<n>)"),
/// or when
/// `single_qubit_fidelities` is neither empty nor long enough for every qubit of the coupling
/// list ("single_qubit_fidelities has <n> entries, but coupling_list reaches qubit <q>").
void require_fidelity_lengths(const CouplingList& coupling_list,
                              const std::vector<double>& edge_fidelities,
                              const std::vector<double>& single_qubit_fidelities);

/// Throws std::invalid_argument "Logical qubit <q> of gate <name> is not below num_logical
/// (<n>)" for the first gate target at or above `num_logical`.
void require_targets_below(const std::vector<GateOperation>& gates, int num_logical);

}  // namespace vexa
