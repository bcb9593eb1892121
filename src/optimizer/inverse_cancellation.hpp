// Deletes gates that cancel against their direct neighbour: two equal self-inverse gates in a
// row on the same qubits, or a gate followed by its inverse on the same qubits.
//
//     h q[0]; h q[0]; s q[1]; sdg q[1]; cx q[0],q[1];   ->   cx q[0],q[1];
//
// Gates are compared by name and qubits only, never by parameters.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "optimizer/optimization_pass.hpp"

namespace vexa {

class InverseCancellation : public OptimizationPass {
  public:
    /// One rule: a self-inverse gate, or a gate and its inverse. Only the gates' name,
    /// operation type and hermitian flag are read.
    struct InverseGateRule {
        GateOperation gate;
        std::optional<GateOperation> inverse;

        explicit InverseGateRule(GateOperation g) : gate(std::move(g)) {}
        InverseGateRule(GateOperation g, GateOperation inv)
            : gate(std::move(g)), inverse(std::move(inv)) {}
    };

    std::vector<InverseGateRule> inverse_pairs;
    std::set<std::string> self_inverse_names;
    bool verbose;

    /// Throws std::invalid_argument "Gate <g> and <v> are not inverse." for a pair rule and
    /// "Gate <g> is not self-inverse" for a self-inverse rule that is_inverse rejects.
    InverseCancellation(const std::vector<InverseGateRule>& rules, bool verbose);

    /// Removes cancelling neighbours; returns the number of gates removed. `basis` is unused.
    int run(DAGCircuit& dag, const BasisGates& basis) override;
    /// "InverseCancellation".
    std::string name() const override;

    /// Without an inverse: the gate's hermitian flag. With one: false for differing operation
    /// types, the hermitian flag for equal names, else whether the names are s/sdg or t/tdg.
    bool is_inverse(const GateOperation& gate, const std::optional<GateOperation>& inverse) const;

    /// The qubit count a self-inverse rule gives `name`, or -1 without such a rule.
    int self_inverse_arity(const std::string& name) const {
        const auto it = self_inverse_arity_.find(name);
        return it == self_inverse_arity_.end() ? -1 : it->second;
    }

  private:
    /// Qubit count of each self-inverse name: a node on another number of qubits is malformed
    /// and never cancels.
    std::map<std::string, int> self_inverse_arity_;
};

}  // namespace vexa
