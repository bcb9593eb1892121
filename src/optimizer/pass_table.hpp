// The optimizer's pass lists, written once: which steps run at which level, in which order,
// under which label. The driver reads nothing else to build a run's list, so a new pass is
// one row here (and its include in pass_table.cpp).
#pragma once

#include <memory>
#include <span>

#include "optimizer/optimization_pass.hpp"

namespace vexa {

/// What a pass factory may use: the run's flags, basis and level.
struct PassSetup {
    bool verbose;
    const BasisGates& basis;
    int level;
};

/// One row: a pass made by `make_pass`, or a DAG conversion `convert` (labels beginning with
/// "_", never timed or recorded).
struct PassTableEntry {
    const char* label;
    std::unique_ptr<OptimizationPass> (*make_pass)(const PassSetup& setup);
    int (*convert)(DAGCircuit& dag, const BasisGates& basis);
    /// Bit L set: the step is in the list of level L (1 to 3).
    unsigned levels;
    /// The step is the whole list when the basis is exactly {"cz", "u"} or {"cz", "u3"}.
    bool alone_for_synthesis_basis;
};

/// The rows in list order.
std::span<const PassTableEntry> optimizer_pass_table();

}  // namespace vexa
