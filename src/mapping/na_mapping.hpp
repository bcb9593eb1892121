// The entry point of neutral-atom routing: picks the strategy for the device, prepares it, runs
// it and returns the routed circuit.
#pragma once

#include <string>

#include "core/base_operation.hpp"
#include "mapping/na_device.hpp"

namespace vexa {

/// Routes `gates_list` (targets: logical qubits 0 to qbit_num - 1) onto the device.
/// Without `na_support_move` every qubit stays on its home storage site (NASingleRoute, one-target
/// operations only); with it, atoms are moved so that two-qubit operations act on coupled
/// operate-area sites (NADefaultRoute; `na_mapping_type` must be "default"). `optimize` selects
/// the front-layer scheduling of the strategy that has one.
///
/// Returns the caller's own objects with their targets rewritten to site indices in place, plus
/// the MOVE operations made (target: the moved qubit; arg_value: source and destination site
/// indices). Callers that need their input unchanged pass copies.
///
/// Throws, before any work: std::invalid_argument "na_mapping_type '<type>' is not supported by
/// the C++ backend; only 'default' is available" (with moves), the configuration errors of
/// check_na_config, for a MOVE operation "operation <name> is a MOVE: MOVE operations are placed
/// by routing, not given in the circuit", and for an operation other than "sync" with no
/// targets, with three or more, or with two naming one qubit twice: "operation <name> has no
/// targets", "operation <name> has
/// <n> targets; neutral-atom routing takes one or two", "operation <name> names qubit <q>
/// twice". Then the errors of the strategies; operations rewritten before a failure stay so.
OperationList na_mapping(const OperationList& gates_list,
                         const NAQpuConfig& qpu_cfg,
                         int qbit_num,
                         bool na_support_move,
                         const std::string& na_mapping_type,
                         bool optimize);

}  // namespace vexa
