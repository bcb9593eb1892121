// The stage sequence the superconducting and the neutral-atom pipelines share: first optimizer
// stage, expansion, rule building, a device-specific mapping stage, rule application and a
// second optimizer stage, each timed. Internal to the transpile pipelines.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "optimizer/optimization_pass.hpp"
#include "transpile/transpile.hpp"

namespace vexa::detail {

/// The clock of every stage duration: monotonic, so that a clock adjustment during a call
/// cannot make a stage negative.
using TranspileClock = std::chrono::steady_clock;

/// The duration from `start` to `end` in seconds (the nanosecond count divided by 1e9).
double seconds_between(TranspileClock::time_point start, TranspileClock::time_point end);

/// Throws std::runtime_error "Transpiled circuit holds a gate outside the basis gates: " and
/// the name at the first operation of `output` that is neither in `basis` nor a measurement,
/// reset or barrier (nor a MOVE when `move_allowed`). A gate the rules could not reach would
/// otherwise leave the pipeline as if it ran on the device.
void require_basis_output(const OperationList& output,
                          const std::set<std::string>& basis,
                          bool move_allowed);

/// What differs between the pipelines.
struct PipelineStages {
    /// Optimizer thread count of both stages (0: the hardware concurrency).
    std::size_t num_threads = 0;
    /// Optimizer fast mode of both stages.
    bool fast_mode = false;
    /// True when routing moves atoms instead of inserting "swap", which then need not be
    /// decomposable into the basis.
    bool move_based_mapping = false;
    /// The mapping stage: takes the expanded list (new objects, which it may rewrite) and
    /// returns the mapped list; may fill the result's mappings.
    std::function<OperationList(const OperationList& expanded, TranspileResult& result)> map;
    /// The second optimizer stage on the applied list, with the caller's level, the basis and
    /// the thread count and fast mode above.
    std::function<OperationList(const OperationList& applied,
                                int opt_level,
                                const BasisGates& basis,
                                std::size_t num_threads,
                                bool fast_mode)>
        optimize_mapped;
};

/// Runs the stages after parsing on `input`, which is only read, and fills `result`: the final
/// list, the stage durations, the sums and the total time since `entry`. `imported`, when not
/// null, is the pipeline's own list that `input` refers to (an import's): it is emptied once
/// the first stage has read it. Nothing is caught. Throws as check_operations for a faulty
/// input operation and as require_basis_output for an output gate outside the basis.
void run_transpile_stages(const OperationList& input,
                          const std::vector<std::string>& supp_basis_gates,
                          int opt_level,
                          const PipelineStages& stages,
                          TranspileClock::time_point entry,
                          TranspileResult& result,
                          OperationList* imported = nullptr);

}  // namespace vexa::detail
