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
    /// "HadamardGateReduction".
    std::string name() const override;
};

}  // namespace vexa
