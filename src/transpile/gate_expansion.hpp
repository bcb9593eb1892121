// Gate expansion ahead of routing: no gate of the result acts on more than two qubits, and every
// element is a new object, so later stages may rewrite what they are handed.
//
//   ccx q[0],q[1],q[2];   ->   h q[2]; cx q[1],q[2]; tdg q[2]; ... (one- and two-qubit gates)
//   cx q[0],q[1];         ->   cx q[0],q[1];   (a new plain GateOperation)
//   measure q[0] -> c[1]; ->   measure q[0] -> c[1];   (a new Measure, same classical bits)
#pragma once

#include <string>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// A new list in which every element is a new object. Operations named "measure", "sync",
/// "reset" or "barrier" are copied whatever their class; other gates are replaced by their
/// decompose_to_1q2q (gates of three to five qubits expand, the rest come back as one plain
/// GateOperation); any other operation is copied. A copy keeps only the BaseOperation fields,
/// except that a Measure stays a Measure with its classical bits. The dispatch is by class: a
/// plain GateOperation named "ccx" is copied, not expanded. Neither the list nor its objects
/// change. Exceptions of decompose_to_1q2q propagate; null entries are not allowed.
OperationList decompose_gates_to_1q2q(const OperationList& operations);

/// Every distinct operation name of `operations` once, in ascending byte order.
std::vector<std::string> collect_gate_names(const OperationList& operations);

}  // namespace vexa
