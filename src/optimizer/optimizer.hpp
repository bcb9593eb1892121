// The optimizer's entry point: terminal measurements held out, one serial run or one run per
// chunk of consecutive layers on worker threads, each run sweeping its level's pass list over
// a DAG until the circuit stops shrinking.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>

#include "core/base_operation.hpp"
#include "optimizer/optimization_pass.hpp"

namespace vexa {

/// The phase gates that are rz rotations: "s", "sdg", "t", "tdg", "z".
extern const std::set<std::string>& RzEquivalentGateNames;

/// Optimizes `ir` at `opt_level` (0 returns the list as it is) and returns a new list: the
/// optimized operations in the DAG's default order, then the terminal measurements (those
/// after which nothing acts on their qubit and no measurement left in place writes their
/// classical bit) in input order. Other measurements stay in place and nothing is rewritten
/// across them; measurements into one classical bit keep their order. Operations no pass replaced
/// are passed on as the caller's objects; merged gates are new objects, and the caller's objects
/// are never written. `num_threads` 0 means the hardware concurrency; 1 always runs serially.
/// Per-step times and counts are added to `metrics` when it is non-null, `analysis` is true and the
/// run is serial. Throws std::runtime_error "Unsupported optimization level: <level>" for a level
/// outside 0..3, std::invalid_argument for an operation naming one qubit twice, std::out_of_range
/// for a negative qubit; a failure on a worker thread reaches the caller after every worker has
/// been joined (the first in chunk order), and no partial list is returned.
OperationList optimize(const OperationList& ir,
                       int opt_level,
                       bool verbose,
                       const BasisGates& basis_gates,
                       std::size_t num_threads,
                       bool fast_mode,
                       OptimizeMetrics* metrics = nullptr,
                       bool analysis = false);

class TargetSurvey;

/// As above, with `survey`, gathered over exactly `ir` by a walk the caller makes anyway, in
/// place of the call's own walk over the targets.
OperationList optimize(const OperationList& ir,
                       const TargetSurvey& survey,
                       int opt_level,
                       bool verbose,
                       const BasisGates& basis_gates,
                       std::size_t num_threads,
                       bool fast_mode,
                       OptimizeMetrics* metrics = nullptr,
                       bool analysis = false);

/// As above, for a caller that gives up the list: a serial run frees it as soon as its DAG
/// holds the operations, so that the list takes no memory through the passes (an operation
/// that only the list held may then go before the call returns).
OperationList optimize(OperationList&& ir,
                       const TargetSurvey& survey,
                       int opt_level,
                       bool verbose,
                       const BasisGates& basis_gates,
                       std::size_t num_threads,
                       bool fast_mode,
                       OptimizeMetrics* metrics = nullptr,
                       bool analysis = false);

namespace detail {

/// Work operations each thread must get at least, on average, before another thread is used.
struct ChunkThresholds {
    std::size_t per_thread_levels_1_2 = 30000;
    std::size_t per_thread_level_3 = 10000;
};

/// The number of threads for `work_ops` work operations: min(work_ops / threshold (at least 1),
/// requested (0: hardware), hardware).
std::size_t thread_count(std::size_t work_ops,
                         int opt_level,
                         std::size_t num_threads,
                         unsigned hardware,
                         const ChunkThresholds& thresholds);

/// vexa::optimize with other thresholds, so that tests can take the threaded path with small
/// circuits.
OperationList optimize(const OperationList& ir,
                       int opt_level,
                       bool verbose,
                       const BasisGates& basis_gates,
                       std::size_t num_threads,
                       bool fast_mode,
                       OptimizeMetrics* metrics,
                       bool analysis,
                       const ChunkThresholds& thresholds);

/// The most threads vexa::optimize can use for a list of `ops` operations at `opt_level` with
/// `num_threads` requested (1 at level 0 or an unsupported level): a bound for the work around
/// a call, such as copying its input, that may run as wide as the call does.
std::size_t call_thread_count(std::size_t ops, int opt_level, std::size_t num_threads);

class PassRunner;

/// vexa::optimize(ir, opt_level, false, basis_gates, num_threads, fast_mode) for many short
/// lists in turn: each call gives what that call gives, with one set of passes and one look-up
/// of the hardware thread count for them all. Not for use on several threads at once.
class RepeatedOptimizer {
  public:
    RepeatedOptimizer(int opt_level,
                      const BasisGates& basis_gates,
                      std::size_t num_threads,
                      bool fast_mode);
    ~RepeatedOptimizer();
    RepeatedOptimizer(const RepeatedOptimizer&) = delete;
    RepeatedOptimizer& operator=(const RepeatedOptimizer&) = delete;

    /// Throws as vexa::optimize.
    OperationList operator()(const OperationList& ir);

  private:
    int opt_level_;
    BasisGates basis_gates_;
    std::size_t num_threads_;
    bool fast_mode_;
    unsigned hardware_;
    std::unique_ptr<PassRunner> runner_;
};

}  // namespace detail

}  // namespace vexa
