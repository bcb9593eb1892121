// The end of a higher optimization level: whatever the level-1 passes would still find after
// the level's own passes (a cx pair that phase-polynomial merging exposed, a rotation the
// synthesis wrote beside another) is removed, mostly in place rather than by whole-DAG runs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "optimizer/adjacent_phase_opt_pass.hpp"
#include "optimizer/dag_circuit.hpp"
#include "optimizer/equivalence_pass.hpp"
#include "optimizer/inverse_cancellation.hpp"

namespace vexa {

/// The local part of the level-1 work, done where it is: removes each gate directly followed
/// on all its wires, on the same qubits, by the gate it cancels against under
/// `cancellation`'s rules; folds each rotation of `merging` into the same rotation directly
/// following it on the same targets (into a new object, as that pass does); drops whole-period
/// rotations; and looks again at the gates before each removal, so that afterwards neither
/// pass would remove anything. Returns the number of gates removed.
int remove_local_level_one_work(DAGCircuit& dag,
                                const InverseCancellation& cancellation,
                                const AdjacentPhaseOptPass& merging);

/// The same with the inverse-cancellation and rotation-merging passes found among `passes`;
/// 0 without them.
int remove_local_level_one_work(DAGCircuit& dag,
                                const std::vector<std::unique_ptr<OptimizationPass>>& passes);

/// The same for a DAG that the local work left with nothing to do, changed since only by a run
/// of the equivalence pass among `passes`: only the gates that run put in and the gates right
/// before them can have work, so only they are looked at first, with the result of the walk
/// over every gate. Looks at every gate when that run's replacements are not known.
int remove_local_level_one_work_after_equivalence(
    DAGCircuit& dag, const std::vector<std::unique_ptr<OptimizationPass>>& passes);

/// The same for a DAG that the local work left with nothing to do, noting touched nodes since
/// (DAGCircuit::start_noting_touched right after that work): only a noted gate or a gate right
/// before one can have work, so only they are looked at, with the result of the walk over every
/// gate. Looks at every gate when the noting ended.
int remove_local_level_one_work_after_touches(
    DAGCircuit& dag, const std::vector<std::unique_ptr<OptimizationPass>>& passes);

/// The number of leading entries of `steps` (the pass each step runs, null for a step that
/// runs none) whose runs right after remove_local_level_one_work(dag, passes) surely remove
/// nothing and leave the DAG as it is: the inverse-cancellation and rotation-merging passes,
/// when `passes` holds both, as the local work leaves nothing that either would find.
std::size_t steps_settled_by_local_work(
    const std::vector<const OptimizationPass*>& steps,
    const std::vector<std::unique_ptr<OptimizationPass>>& passes);

/// False only when none of the patterns `pass` applies for `basis` runs along one wire, so
/// that a run of it would surely change nothing.
bool may_find_work(const EquivalencePass& pass, const DAGCircuit& dag, const BasisGates& basis);

/// Repeats the local work and, while the equivalence rewrites may apply, one run of the
/// level-1 passes (`run_level_one`, returning the gates it removed; its argument is true when
/// the local work has just run) until that run removes nothing. `passes` must hold the three
/// level-1 passes; without them only `run_level_one` is repeated until it removes nothing. Returns
/// the number of gates removed.
int finish_level_one_work(DAGCircuit& dag,
                          const std::vector<std::unique_ptr<OptimizationPass>>& passes,
                          const BasisGates& basis,
                          const std::function<int(bool)>& run_level_one);

}  // namespace vexa
