// Checks an operation list must pass before a stage reads it: a known gate carries exactly the
// parameters its matrix reads, every angle is finite and every qubit index is non-negative.
// Gates may be built and given their parameters later, so the checks run where a stage first
// reads the list rather than in the constructors.
#pragma once

#include <string_view>

#include "core/base_operation.hpp"

namespace vexa {

/// The number of parameters the gate class named `name` reads, or -1 when `name` is not one of
/// the fifty gate names (operations such as "measure" and gates built under other names).
int gate_parameter_count(std::string_view name);

/// The number of qubits of the gate class named `name`, or -1 when `name` is not one of the
/// fifty gate names.
int gate_qubit_count(std::string_view name);

/// Throws std::out_of_range naming the operation and the qubit when `op` has a negative target,
/// and std::invalid_argument naming the gate and the fault when it is a known gate whose
/// parameter count differs from gate_parameter_count or holds a NaN or infinite parameter.
void check_operation(const BaseOperation& op);

/// check_operation for every item in order; the first fault is thrown.
void check_operations(const OperationList& operations);

}  // namespace vexa
