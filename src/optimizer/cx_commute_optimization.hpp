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
    /// run() on a DAG that differs from the one the previous run of this object began on only
    /// at the nodes in `touched` (ids, repeats and removed nodes allowed), as
    /// DAGCircuit::touched_nodes lists them. That run walked from every cx in turn, so only a
    /// cx whose walks meet a node near a touched one can find its partner now: when none
    /// does, the run ends there, having walked from those alone; otherwise it is run() itself.
    int run_near(DAGCircuit& dag, const BasisGates& basis, const std::vector<int>& touched);
    /// "CxCommuteOptimization".
    std::string name() const override;

  private:
    int run_with(DAGCircuit& dag, const std::vector<int>* touched);
    /// Whether the last run walked from every cx, which run_near needs of the run before it.
    bool tried_ = false;
};

}  // namespace vexa
