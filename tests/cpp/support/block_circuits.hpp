// Builders for the block-collection, phase-polynomial and unitary-synthesis tests: random
// circuits of chosen gate names, circuits moved onto far-apart qubit indices, and the oracle
// unitary of a circuit on such indices.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "support/unitary_oracle.hpp"

namespace test_support {

/// A seeded random circuit of `num_ops` gates drawn from `names` (each used with its own
/// arity) on qubits 0..num_qubits-1; angles uniform in (-2 pi, 2 pi), or multiples of pi/4
/// with `quarter_pi_angles`. About a third of the gates repeat the qubits of the gate before.
vexa::OperationList random_named_circuit(std::uint32_t seed,
                                         const std::vector<std::string>& names,
                                         int num_qubits,
                                         int num_ops,
                                         bool quarter_pi_angles = false);

/// New operations (of the gate classes) with every target q replaced by `labels[q]`.
vexa::OperationList relabel(const vexa::OperationList& ops, const std::vector<int>& labels);

/// The oracle unitary of `ops` whose targets are among `labels`: labels[k] is oracle qubit k.
Unitary labelled_unitary(const vexa::OperationList& ops, const std::vector<int>& labels);

/// Number of operations of each name.
std::map<std::string, int> name_counts(const vexa::OperationList& ops);

}  // namespace test_support
