// Merges a rotation into the next gate when that gate is the same rotation on the same qubits,
// and drops a rotation, merged or alone, whose angle is a whole number of its periods.
//
//     rz(0.3) q[0]; rz(0.4) q[0]; crz(pi) q[0],q[1]; crz(3*pi) q[0],q[1]; p(2*pi) q[1];
//       ->   rz(0.7) q[0];
//
// The merged angle goes into a new operation of the same gate class; the operations it was
// merged from are never written to.
#pragma once

#include <set>
#include <string>

#include "optimizer/optimization_pass.hpp"

namespace vexa {

/// Whether `op` is one of "rx", "ry", "rz", "p", "u1", "cp", "cu1" at a multiple of 2 pi or
/// "crx", "cry", "crz" at a multiple of 4 pi (within 1e-8), with its angle and qubits there.
bool is_whole_period_rotation(const BaseOperation& op);

/// is_whole_period_rotation for an operation whose name is known to be one of
/// periodic_rotation_names(), which is then not looked up again.
bool is_whole_period_of_periodic_name(const BaseOperation& op);

/// The names is_whole_period_rotation accepts.
const std::set<std::string>& periodic_rotation_names();

class AdjacentPhaseOptPass : public OptimizationPass {
  public:
    /// "rx", "ry", "rz", "crx", "cry", "crz", "u1".
    std::set<std::string> phase_gate_names;
    bool verbose;

    explicit AdjacentPhaseOptPass(bool verbose);

    /// Folds each chain of equal rotations into its last gate; returns the number of gates
    /// removed. Within 1e-8, "rx", "ry", "rz", "p", "u1", "cp" and "cu1" vanish at multiples
    /// of 2 pi and "crx", "cry", "crz" at multiples of 4 pi (crz(2 pi) is a Z on the control),
    /// alone or after merging. A controlled rotation merges only with the
    /// gate that follows it on both its qubits. Gates without a parameter or with the wrong
    /// number of qubits never merge. `basis` is unused.
    int run(DAGCircuit& dag, const BasisGates& basis) override;
    /// "AdjacentPhaseOptPass".
    std::string name() const override;
};

}  // namespace vexa
