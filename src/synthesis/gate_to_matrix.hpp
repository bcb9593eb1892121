// The unitary of any gate operation as a synthesis Matrix, taken from its gate class.
#pragma once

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

}  // namespace vexa::matrix_utils
