#include "transpile/transpile_na.hpp"

#include <algorithm>
#include <unordered_set>

#include "import/qasm_to_ir.hpp"
#include "mapping/na_mapping.hpp"
#include "optimizer/optimizer.hpp"
#include "transpile/transpile_stages.hpp"

namespace vexa {

namespace detail {

namespace {

// Operate sites carry device-wide indices, often in the hundreds or thousands, while a stretch
// touches a handful of them; the optimizer's DAG holds a wire for every index up to the largest,
// so each stretch is optimized on dense labels in site order and then given its sites back.
OperationList optimize_stretch(const OperationList& stretch, RepeatedOptimizer& optimize) {
    std::vector<int> sites;
    for (const auto& op : stretch) {
        sites.insert(sites.end(), op->targets.begin(), op->targets.end());
    }
    std::sort(sites.begin(), sites.end());
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());

    std::unordered_set<BaseOperation*> relabelled;
    for (const auto& op : stretch) {
        if (relabelled.insert(op.get()).second) {
            for (int& target : op->targets) {
                target = static_cast<int>(std::lower_bound(sites.begin(), sites.end(), target) -
                                          sites.begin());
            }
        }
    }
    const auto restore = [&sites](BaseOperation& op) {
        for (int& target : op.targets) {
            target = sites[static_cast<std::size_t>(target)];
        }
    };
    const auto restore_all = [&] {
        for (BaseOperation* op : relabelled) {
            restore(*op);
        }
    };

    OperationList optimized;
    try {
        optimized = optimize(stretch);
    } catch (...) {
        restore_all();
        throw;
    }
    restore_all();
    // The optimizer's new objects were made on the dense labels too.
    for (const auto& op : optimized) {
        if (relabelled.insert(op.get()).second) {
            restore(*op);
        }
    }
    return optimized;
}

}  // namespace

// A MOVE names the logical qubit whose atom moves while every other routed operation names
// sites, so the optimizer has no wire on which to order a MOVE against the gates around it.
// Keeping each MOVE where routing put it keeps every gate on the atoms it was routed for.
OperationList optimize_between_moves(const OperationList& routed,
                                     int opt_level,
                                     const BasisGates& basis,
                                     std::size_t num_threads,
                                     bool fast_mode) {
    // The passes and the thread count serve every stretch: built once, not once a stretch.
    RepeatedOptimizer optimize(opt_level, basis, num_threads, fast_mode);
    OperationList result;
    result.reserve(routed.size());
    OperationList stretch;
    bool first = true;
    const auto flush = [&] {
        if (first || !stretch.empty()) {
            const OperationList optimized = optimize_stretch(stretch, optimize);
            result.insert(result.end(), optimized.begin(), optimized.end());
            stretch.clear();
        }
        first = false;
    };
    for (const auto& op : routed) {
        if (op->name == "move") {
            flush();
            result.push_back(op);
        } else {
            stretch.push_back(op);
        }
    }
    flush();
    return result;
}

}  // namespace detail

namespace {

using Clock = detail::TranspileClock;

// The optimizer settings no caller of the neutral-atom pipeline chooses.
constexpr std::size_t kAutomaticThreads = 0;
constexpr bool kFastMode = false;

void run_na_stages(const OperationList& input,
                   const std::vector<std::string>& supp_basis_gates,
                   const NAQpuConfig& qpu_cfg,
                   int opt_level,
                   const std::string& na_mapping_type,
                   Clock::time_point entry,
                   TranspileResult& result) {
    detail::PipelineStages stages;
    stages.num_threads = kAutomaticThreads;
    stages.fast_mode = kFastMode;
    stages.move_based_mapping = true;
    const int num_qubits = result.num_qubits;
    // The expanded list holds the expansion's new objects, so rewriting their targets in place
    // leaves the caller's operations logical.
    stages.map = [&](const OperationList& expanded, TranspileResult&) {
        return na_mapping(expanded, qpu_cfg, num_qubits, true, na_mapping_type, false);
    };
    stages.optimize_mapped = detail::optimize_between_moves;
    detail::run_transpile_stages(input, supp_basis_gates, opt_level, stages, entry, result);
}

}  // namespace

TranspileResult transpile_na_from_qasm(const std::string& qasm,
                                       const std::vector<std::string>& supp_basis_gates,
                                       const NAQpuConfig& qpu_cfg,
                                       int opt_level,
                                       const std::string& na_mapping_type) {
    TranspileResult result;
    const auto entry = Clock::now();
    const auto [parsed, num_qubits] = qasm_to_ir(qasm);
    result.num_qubits = num_qubits;
    result.timings.parse_time = detail::seconds_between(entry, Clock::now());
    run_na_stages(parsed, supp_basis_gates, qpu_cfg, opt_level, na_mapping_type, entry, result);
    return result;
}

TranspileResult transpile_na_from_ir(const OperationList& operations,
                                     int num_qubits,
                                     const std::vector<std::string>& supp_basis_gates,
                                     const NAQpuConfig& qpu_cfg,
                                     int opt_level,
                                     const std::string& na_mapping_type) {
    TranspileResult result;
    const auto entry = Clock::now();
    result.num_qubits = num_qubits;
    run_na_stages(operations, supp_basis_gates, qpu_cfg, opt_level, na_mapping_type, entry, result);
    return result;
}

}  // namespace vexa
