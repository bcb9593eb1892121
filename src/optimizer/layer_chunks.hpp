// Cutting an operation list into chunks of consecutive circuit layers, which can be optimized
// independently: every operation of a chunk comes after all operations of earlier chunks that
// share a qubit with it.
#pragma once

#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// The as-soon-as-possible layer (from 1) of each operation by its qubits; an operation
/// without targets is in layer 1 and blocks nothing.
std::vector<int> ir_layers(const OperationList& ops);

/// The operations of layers c*per+1 .. (c+1)*per in bucket c, per = ceil(max layer /
/// num_chunks); empty buckets dropped. One chunk of everything when num_chunks < 2 or `layers`
/// is empty. `layers` holds one entry per operation, each at least 1.
std::vector<OperationList> split_ir_by_layers(const OperationList& ops,
                                              const std::vector<int>& layers,
                                              int num_chunks);

}  // namespace vexa
