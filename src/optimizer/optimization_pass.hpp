// The interface every optimization pass implements, and the per-pass statistics the driver
// can record.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "optimizer/dag_circuit.hpp"

namespace vexa {

/// The optional basis gate set of an optimization call; absent means no restriction.
using BasisGates = std::optional<std::set<std::string>>;

/// A rewrite of a DAG in place. A pass object serves one optimization run on one thread.
class OptimizationPass {
  public:
    virtual ~OptimizationPass() = default;
    /// Rewrites `dag` and returns the number of gates it removed (negative when it leaves
    /// more than it found). `basis` is the call's basis, passed through unchanged.
    virtual int run(DAGCircuit& dag, const BasisGates& basis) = 0;
    /// The class name, e.g. "AdjacentPhaseOptPass".
    virtual std::string name() const = 0;
};

/// Per-step wall time and gates removed, keyed by the label of the driver's pass list.
struct OptimizeMetrics {
    std::map<std::string, double> pass_time_ms;
    std::map<std::string, int> pass_reduced;
};

}  // namespace vexa
