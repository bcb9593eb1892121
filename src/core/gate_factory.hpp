// Builds an operation object of the matching class from its name.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// Builds the operation named `name` (one of the fifty gate names or "sync", "measure", "move",
/// "reset"; exact and case-sensitive). An unknown name gives a plain one-qubit GateOperation
/// when `allow_undefined`, otherwise throws std::runtime_error "<name> is not supported".
/// Constructor errors (wrong number of targets) pass through as std::invalid_argument.
std::shared_ptr<BaseOperation> create_gate(std::string_view name,
                                           std::vector<int> targets,
                                           std::vector<double> arg_value,
                                           bool allow_undefined);

/// What create_gate calls to build an operation of a known name from its targets and values.
using GateBuilder = std::shared_ptr<BaseOperation> (*)(std::vector<int>&&, std::vector<double>&&);

/// The builder create_gate uses for `name`, so that a caller building many gates of a few
/// names looks each name up once; null for a name create_gate does not know.
GateBuilder gate_builder(std::string_view name);

}  // namespace vexa
