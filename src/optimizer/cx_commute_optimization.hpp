// Cancels two equal cx gates separated only by sub-circuits that commute with them: on the
// control, cx gates with the same control and rz gates; on the target, cx gates with the same
// target, x gates and cx gates controlled by the target and conjugated by h.
//
//     cx q[0],q[1]; rz(0.3) q[0]; x q[1]; cx q[0],q[1];   ->   rz(0.3) q[0]; x q[1];
#pragma once

#include <string>
#include <vector>

#include "optimizer/optimization_pass.hpp"
#include "optimizer/optimizing_template.hpp"

namespace vexa {

class CxCommuteOptimization : public OptimizationPass {
  public:
    /// generate_cx_commute_ctrl_templates(), tried in this order on the control wire; made
    /// once and shared by every pass object, which only reads them, as are the next.
    const std::vector<OptimizingTemplate>& ctrl_templates;
    /// generate_cx_commute_targ_templates(), tried in this order on the target wire.
    const std::vector<OptimizingTemplate>& targ_templates;
    bool verbose;

    explicit CxCommuteOptimization(bool verbose);

    /// Visits the cx gates in the DAG's default order (taken once) and walks two cursors
    /// forward, one on the control and one on the target, the control side first, past
    /// matches that do not touch the other wire; when both next gates are one cx on the same
    /// qubits in the same order, both cx gates are removed. Returns the cx gates removed (two
    /// per pair); needs two cx gates in the circuit. A cx without two qubits is never walked.
    /// `basis` is unused: nothing is added.
    int run(DAGCircuit& dag, const BasisGates& basis) override;
    /// "CxCommuteOptimization".
    std::string name() const override;
};

}  // namespace vexa
