// Python bindings of the optimizer: optimize and optimize_with_analysis release the
// interpreter lock for the whole native call; OptimizeMetrics is their read-only record.
#include <nanobind/nanobind.h>
#include <nanobind/stl/map.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/set.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "bindings/caller_operations.hpp"
#include "bindings/interpreter_lock.hpp"
#include "bindings/operation_list.hpp"
#include "bindings/operation_snapshot.hpp"
#include "bindings/registration.hpp"
#include "optimizer/optimizer.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {

namespace {

constexpr const char* kOptimizeDoc = R"(
        对 IR 执行优化.

        opt_level:
          0 - 不做优化
          1 - InverseCancellation + AdjacentPhaseOptPass + EquivalencePass
          2 - Level 1 + HadamardGateReduction + RzCommuteOptimization
              + CxCommuteOptimization + PhasePolynomialMerging
          3 - Level 2 + UnitarySynthesis

        num_threads:
          1 - 串行（默认）
          0 - 自动并行（线程数取硬件并发数）
          >1 - 指定线程数并行

        Args:
            ir (list[BaseOperation]): 待优化的操作序列
            opt_level (int, optional): 优化级别. Defaults to 1.
            verbose (bool, optional): 是否打印优化详情. Defaults to False.
            basis_gates (set[str] | None, optional): basis gate 过滤集合.
            num_threads (int, optional): 并行线程数：1=串行，0=自动，>1=指定. Defaults to 1.
            fast_mode (bool, optional): true=只跑一轮, false=跑到收敛. Defaults to False.

        Returns:
            list[BaseOperation]: 优化后的操作序列
      )";

constexpr const char* kOptimizeWithAnalysisDoc = R"(
        执行优化并返回逐 pass 统计信息.

        参数同 optimize, 额外启用 analysis 模式：
        逐 pass 记录耗时和减少门数（仅串行模式有效）。

        Returns:
            tuple[list[BaseOperation], OptimizeMetrics]:
                (optimized_ops, metrics)
      )";

/// For each item of `result`, a reference of its own to the caller's object it is a copy of,
/// or null for an operation the work made; the copies are released from `result`. One pass
/// over the result, which origins() and the look-up of each origin's object would take two
/// more.
std::vector<PyObject*> callers_in_one_pass(CallerOperations& ir,
                                           const OperationSnapshot& snapshot,
                                           OperationList& result) {
    const OperationSnapshot::Lookup lookup(snapshot);
    std::vector<PyObject*> callers(result.size(), nullptr);
    std::size_t next = 0;
    bool any = false;
    // The result comes in the work's order, so the caller's tuple is read at scattered places:
    // the origins are found a few items ahead, in the same order, and their tuple entries asked
    // for then.
    constexpr std::size_t kAhead = 8;
    std::array<std::size_t, kAhead> ahead{};
    const auto look_up = [&](std::size_t k) {
        const std::size_t origin = lookup.origin(result[k].get(), next);
        if (origin != OperationSnapshot::kMadeByWork) ir.prefetch_item(origin);
        ahead[k % kAhead] = origin;
    };
    for (std::size_t k = 0; k < kAhead && k < result.size(); ++k) look_up(k);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const BaseOperation* const op = result[i].get();
        const std::size_t origin = ahead[i % kAhead];
        if (i + kAhead < result.size()) look_up(i + kAhead);
        if (origin == OperationSnapshot::kMadeByWork) continue;
        any = true;
        callers[i] = ir.take_item(origin);
        if (callers[i] != nullptr) continue;
        // The tuple's reference went to an earlier item that is the same copy.
        for (std::size_t j = 0; j < i; ++j) {
            if (result[j].get() == op) {
                callers[i] = Py_NewRef(callers[j]);
                break;
            }
        }
    }
    // Released only now, so that a copy met twice is still found by its pointer above.
    for (std::size_t i = 0; any && i < result.size(); ++i) {
        if (callers[i] != nullptr) result[i].reset();
    }
    return callers;
}

/// The Python list of the optimized operations: the caller's own object for every operation
/// the work passed on unchanged. Gives back the memory of `ir`'s native operation list; with
/// more than one thread, the native memory of the copies and of the operations that moved into
/// Python objects is given back on a thread the caller does not wait for.
nb::list run_optimize(CallerOperations& ir,
                      int opt_level,
                      bool verbose,
                      const BasisGates& basis_gates,
                      std::size_t num_threads,
                      bool fast_mode,
                      OptimizeMetrics* metrics) {
    OperationList result;
    std::vector<std::size_t> origins;
    std::vector<PyObject*> callers;
    const std::size_t threads = detail::call_thread_count(ir.size(), opt_level, num_threads);
    // With chunks, the objects of those done are made while the others still run.
    std::optional<PythonObjectsMadeAhead> ahead;
    if (threads > 1) ahead.emplace();
    {
        // Checked on the snapshot, which no other thread can change before the work reads it.
        // At levels 1 to 3 nothing keeps a copy past the look-up of the origins, which takes
        // them all out of the result (the synthesis remembers blocks by their nodes' ids and
        // operations by value, and its passes go with the call), and the chunk workers are all
        // joined before the work returns: the copies are lent, which spares the work an atomic
        // update of a counter shared by a block's copies at every copy and release of a pointer
        // to one, and lets the next call write over them instead of allocating their lists.
        const std::vector<BaseOperation*>& operations = require_operations(ir.operations, "ir");
        OperationSnapshot snapshot =
            opt_level >= 1 && opt_level <= 3
                ? OperationSnapshot(operations, threads, OperationSnapshot::CheckedLent{})
                : OperationSnapshot(operations, threads, OperationSnapshot::Checked{});
        // The copies stand for the caller's operations from here on; the tuple of the
        // caller's objects is all that the result needs of them.
        std::vector<BaseOperation*>().swap(ir.operations);
        // A serial run frees the list of copies once its DAG holds them, 16 bytes a gate for
        // the rest of the call.
        OperationList* const given_up = snapshot.operations_to_give_up();
        result = without_interpreter_lock([&] {
            const auto run = [&](auto&& list) {
                return optimize(std::forward<decltype(list)>(list),
                                snapshot.survey(),
                                opt_level,
                                verbose,
                                basis_gates,
                                num_threads,
                                fast_mode,
                                metrics,
                                metrics != nullptr);
            };
            return given_up != nullptr ? run(std::move(*given_up)) : run(snapshot.operations());
        });
        if (threads == 1) {
            callers = callers_in_one_pass(ir, snapshot, result);
        } else {
            origins = snapshot.origins(result);
        }
    }
    if (threads > 1) {
        callers.assign(origins.size(), nullptr);
        for (std::size_t i = 0; i < origins.size(); ++i) {
            if (origins[i] != OperationSnapshot::kMadeByWork) callers[i] = ir.item(origins[i]);
        }
        // All found before any reference moves out of the tuple, in case one is asked for
        // twice.
        for (std::size_t i = 0; i < origins.size(); ++i) {
            if (callers[i] != nullptr) callers[i] = ir.take_item(origins[i], callers[i]);
        }
        origins = {};
    }
    // One thread asked for starts no thread.
    return operations_to_python(
        std::move(result), std::move(callers), threads > 1, ahead.has_value() ? &*ahead : nullptr);
}

}  // namespace

void bind_optimize(nb::module_& m) {
    nb::class_<OptimizeMetrics>(m, "OptimizeMetrics")
        .def_prop_ro(
            "pass_time_ms",
            [](const OptimizeMetrics& metrics) { return metrics.pass_time_ms; },
            "各 pass 耗时 (ms)")
        .def_prop_ro(
            "pass_reduced",
            [](const OptimizeMetrics& metrics) { return metrics.pass_reduced; },
            "各 pass 减少的门数");

    m.def(
        "optimize",
        [](CallerOperations& ir,
           int opt_level,
           bool verbose,
           const BasisGates& basis_gates,
           std::size_t num_threads,
           bool fast_mode) {
            return nb::typed<nb::list, BaseOperation>(
                run_optimize(ir, opt_level, verbose, basis_gates, num_threads, fast_mode, nullptr));
        },
        "ir"_a,
        "opt_level"_a = 1,
        "verbose"_a = false,
        "basis_gates"_a = nb::none(),
        "num_threads"_a = 1,
        "fast_mode"_a = false,
        kOptimizeDoc);

    m.def(
        "optimize_with_analysis",
        [](CallerOperations& ir,
           int opt_level,
           bool verbose,
           const BasisGates& basis_gates,
           std::size_t num_threads,
           bool fast_mode) {
            OptimizeMetrics metrics;
            nb::list operations =
                run_optimize(ir, opt_level, verbose, basis_gates, num_threads, fast_mode, &metrics);
            return nb::make_tuple(operations, nb::cast(std::move(metrics)));
        },
        "ir"_a,
        "opt_level"_a = 1,
        "verbose"_a = false,
        "basis_gates"_a = nb::none(),
        "num_threads"_a = 1,
        "fast_mode"_a = false,
        kOptimizeWithAnalysisDoc);
}

}  // namespace vexa::bindings
