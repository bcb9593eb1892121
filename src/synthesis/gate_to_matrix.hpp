// The unitary of any gate operation as a synthesis Matrix, taken from its gate class.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <memory>

#include "core/base_operation.hpp"
#include "synthesis/matrix_utils.hpp"

namespace vexa::matrix_utils {

/// The 2^q x 2^q matrix of the gate `op` (not null) in its class's own bit order. An object
/// that is not of a gate class (a clone, a plain GateOperation) is rebuilt once by name through
/// create_gate. Throws std::runtime_error "Unsupported gate for matrix conversion: <name>" when
/// that rebuild fails or yields no gate class (unknown names, wrong target counts, "measure",
/// "sync", "move", "reset").
Matrix gate_to_matrix(const std::shared_ptr<BaseOperation>& op);

/// Row-major entries of a matrix of at most 4 x 4.
using SmallGateMatrix = std::array<std::complex<double>, 16>;

/// gate_to_matrix(op) without allocating, for gates of one or two qubits: its entries, row by
/// row, go into `entries` and its dimension (2 or 4) is returned; 0 (entries unspecified) for a
/// larger gate. The same errors as gate_to_matrix.
std::size_t small_gate_matrix(const std::shared_ptr<BaseOperation>& op, SmallGateMatrix& entries);

/// True when `op` is exactly of a one-qubit gate class and its parameters are small enough (below
/// 1e300 in magnitude) that small_gate_matrix gives it without error and with finite entries;
/// false says nothing about the matrix.
bool one_qubit_matrix_is_finite(const BaseOperation& op);

/// True when `op` is exactly of a two-qubit gate class and has no parameters: small_gate_matrix
/// then gives every such object of that class the same entries.
bool parameterless_two_qubit_gate(const BaseOperation& op);

}  // namespace vexa::matrix_utils
