// Rewrites sub-circuits around h gates into equivalents with fewer h gates.
//
//     h q[0]; s q[0]; h q[0];                      ->   sdg q[0]; h q[0]; sdg q[0];
//     h q[0]; h q[1]; cx q[0],q[1]; h q[0]; h q[1];   ->   cx q[1],q[0];
//
// Each rewrite is equal to what it replaces up to a global phase.
#pragma once

#include <string>
#include <vector>

#include "optimizer/optimization_pass.hpp"
#include "optimizer/optimizing_template.hpp"

namespace vexa {

class HadamardGateReduction : public OptimizationPass {
  public:
    /// generate_hadamard_gate_templates(), tried in this order; made once and shared by every
    /// pass object, which only reads them.
    const std::vector<OptimizingTemplate>& templates;
    bool verbose;

    explicit HadamardGateReduction(bool verbose);

    /// Applies every template wherever it matches, template after template, each over the
    /// DAG's default order taken afresh; a node is tried once per template and the first match
    /// claims its nodes. Returns the h gates removed (the templates' credits), which is not
    /// the change in size. Needs two h gates in the circuit. With a basis, a template is used
    /// only when its pattern's gates are in the basis and in the circuit and its replacement's
    /// gates are in the basis, so no gate outside the basis appears. The rewritten gates are
    /// new objects.
    int run(DAGCircuit& dag, const BasisGates& basis) override;
    /// run() on a DAG that differs from the one the previous run of this object began on only
    /// at the nodes in `touched` (ids, repeats and removed nodes allowed): every node added,
    /// every node whose operation changed, and for every changed edge list a node at one of
    /// its ends, as DAGCircuit::touched_nodes lists them. That run tried every template at
    /// every start node, so only the start nodes near a touched one can match now; the run
    /// looks for its first match among those alone, and is otherwise run() itself.
    int run_near(DAGCircuit& dag, const BasisGates& basis, const std::vector<int>& touched);
    /// "HadamardGateReduction".
    std::string name() const override;

  private:
    int run_with(DAGCircuit& dag, const BasisGates& basis, const std::vector<int>* touched);
};

}  // namespace vexa
