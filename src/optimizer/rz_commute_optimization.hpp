// Moves each rz forward along its qubit past sub-circuits that commute with it and merges it
// into the next rz it meets; drops rz gates of angle zero.
//
//     rz(0.3) q[0]; cx q[0],q[1]; rz(0.4) q[0];   ->   cx q[0],q[1]; rz(0.7) q[0];
//     rz(0.3) q[0]; h q[0]; x q[0]; h q[0]; rz(-0.3) q[0];   ->   h q[0]; x q[0]; h q[0];
#pragma once

#include <string>
#include <vector>

#include "optimizer/optimization_pass.hpp"
#include "optimizer/optimizing_template.hpp"

namespace vexa {

class RzCommuteOptimization : public OptimizationPass {
  public:
    /// generate_rz_commute_templates(), tried in this order; made once and shared by every
    /// pass object, which only reads them.
    const std::vector<OptimizingTemplate>& templates;
    bool verbose;

    explicit RzCommuteOptimization(bool verbose);

    /// Visits the rz gates in the DAG's default order (taken once): one whose angle is within
    /// 1e-8 of zero (not modulo 2 pi) is removed; otherwise it walks forward along its qubit,
    /// past each sub-circuit the first matching template recognises, and when the next gate
    /// is an rz, that rz is replaced by a new rz of the summed angle and the walked one is
    /// removed. Returns the rz gates removed; needs two rz gates in the circuit. An rz without
    /// its angle or its qubit is neither dropped, walked nor merged into. `basis` is unused:
    /// only rz gates are written.
    int run(DAGCircuit& dag, const BasisGates& basis) override;
    /// run() on a DAG that differs from the one the previous run of this object began on only
    /// at the nodes in `touched` (ids, repeats and removed nodes allowed), as
    /// DAGCircuit::touched_nodes lists them. That run tried every rz in turn, so only an rz
    /// whose walk meets a node near a touched one can be dropped or merged now: when none can,
    /// the run ends there, having looked at those alone; otherwise it is run() itself.
    int run_near(DAGCircuit& dag, const BasisGates& basis, const std::vector<int>& touched);
    /// "RzCommuteOptimization".
    std::string name() const override;

  private:
    int run_with(DAGCircuit& dag, const std::vector<int>* touched);
    /// Whether the last run tried every rz, which run_near needs of the run before it.
    bool tried_ = false;
};

}  // namespace vexa
