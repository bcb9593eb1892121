#include "transpile/transpile_na.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/non_gate_operations.hpp"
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
void sites_of(const OperationList& stretch, std::vector<int>& sites) {
    sites.clear();
    for (const auto& op : stretch) {
        sites.insert(sites.end(), op->targets.begin(), op->targets.end());
    }
    std::sort(sites.begin(), sites.end());
    sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
}

int dense_label(const std::vector<int>& sites, int target) {
    return static_cast<int>(std::lower_bound(sites.begin(), sites.end(), target) - sites.begin());
}

OperationList optimize_stretch(const OperationList& stretch,
                               const std::vector<int>& sites,
                               RepeatedOptimizer& optimize) {
    std::unordered_set<BaseOperation*> relabelled;
    for (const auto& op : stretch) {
        if (relabelled.insert(op.get()).second) {
            for (int& target : op->targets) {
                target = dense_label(sites, target);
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

// Routing writes the same few short stretches over and over (a cz with the rotations of its
// two atoms, on other sites each time), and most of them leave the optimizer as they came. The
// optimizer's result depends only on what it can read of the operations: their classes, names,
// dense targets, parameters, kinds, hermitian flags, classical bits, and which entries are one
// object. A stretch alike in all of these to one whose result held only given operations gets
// that result again: the same entries, in the same order, without running the optimizer.
class StretchMemo {
  public:
    /// Longer stretches are rarely repeated, and past this size the optimizer may run on
    /// several threads.
    static constexpr std::size_t kMaxOps = 16;
    /// Bounds the memory a call spends on remembered results.
    static constexpr std::size_t kMaxEntries = 1 << 16;

    /// Appends the result for `stretch` to `out`: remembered, or computed (and remembered when
    /// it made nothing).
    void optimize_into(const OperationList& stretch,
                       int opt_level,
                       RepeatedOptimizer& optimizer,
                       OperationList& out) {
        // A level outside 0..3 is left for the optimizer to refuse.
        if (opt_level >= 0 && opt_level <= 3 && final_measurements_only(stretch)) {
            out.insert(out.end(), stretch.begin(), stretch.end());
            return;
        }
        if (const std::size_t tail =
                opt_level >= 0 && opt_level <= 3 ? final_measurement_tail(stretch) : 0;
            tail != 0) {
            const OperationList work(stretch.begin(),
                                     stretch.end() - static_cast<std::ptrdiff_t>(tail));
            optimize_into(work, opt_level, optimizer, out);
            out.insert(out.end(), stretch.end() - static_cast<std::ptrdiff_t>(tail), stretch.end());
            return;
        }
        // The buffers serve every stretch of the call: tens of thousands of short ones.
        sites_of(stretch, sites_);
        if (stretch.size() > kMaxOps) {
            const OperationList optimized = optimize_stretch(stretch, sites_, optimizer);
            out.insert(out.end(), optimized.begin(), optimized.end());
            return;
        }
        key_of(stretch, sites_, key_);
        const auto it = entries_.find(key_);
        if (it != entries_.end() && it->second.has_value()) {
            for (const int pick : *it->second) {
                out.push_back(stretch[static_cast<std::size_t>(pick)]);
            }
            return;
        }
        const OperationList optimized = optimize_stretch(stretch, sites_, optimizer);
        if (it == entries_.end() && entries_.size() < kMaxEntries) {
            entries_.emplace(key_, picks_of(stretch, optimized));
        }
        out.insert(out.end(), optimized.begin(), optimized.end());
    }

  private:
    // The optimizer holds out each measurement after which nothing acts on its qubits and no
    // measurement left in its work writes its bits, and gives those back after its work in
    // their given order. In a stretch of measurements on distinct qubits each one is such a
    // measurement and no work is left, so the stretch comes back as it is: the measurements
    // routing puts after the last MOVE, often thousands.
    static bool final_measurements_only(const OperationList& stretch) {
        if (stretch.empty()) return false;
        std::vector<int> qubits;
        for (const auto& op : stretch) {
            if (op->name != "measure") return false;
            qubits.insert(qubits.end(), op->targets.begin(), op->targets.end());
        }
        std::sort(qubits.begin(), qubits.end());
        return std::adjacent_find(qubits.begin(), qubits.end()) == qubits.end();
    }

    // The last stretch holds the gates after the last MOVE followed by the measurement of
    // every atom. Those measurements are held out by the optimizer and given back after its
    // work, as described above, so optimizing the gates alone and appending them gives the same
    // list, without labelling, scanning and holding out thousands of measurements. Only the
    // plain case is taken: a tail of measurements on distinct qubits into distinct bits, with
    // no classical bit anywhere before it. Returns the tail's length, or 0 to take the
    // stretch whole.
    static std::size_t final_measurement_tail(const OperationList& stretch) {
        std::size_t start = stretch.size();
        while (start > 0 && stretch[start - 1]->name == "measure" &&
               stretch[start - 1]->targets.size() == 1) {
            --start;
        }
        if (start == 0 || start == stretch.size()) return 0;
        std::vector<int> qubits;
        std::vector<int> bits;
        qubits.reserve(stretch.size() - start);
        for (std::size_t i = start; i < stretch.size(); ++i) {
            qubits.push_back(stretch[i]->targets[0]);
            const std::vector<int> written = classical_bits_of(*stretch[i]);
            bits.insert(bits.end(), written.begin(), written.end());
        }
        std::sort(qubits.begin(), qubits.end());
        std::sort(bits.begin(), bits.end());
        if (std::adjacent_find(qubits.begin(), qubits.end()) != qubits.end() ||
            std::adjacent_find(bits.begin(), bits.end()) != bits.end()) {
            return 0;
        }
        for (std::size_t i = 0; i < start; ++i) {
            if (stretch[i]->name == "measure" || !classical_bits_of(*stretch[i]).empty()) {
                return 0;
            }
        }
        return stretch.size() - start;
    }

    template <typename T>
    static void append(std::string& key, const T& value) {
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    }

    static void key_of(const OperationList& stretch,
                       const std::vector<int>& sites,
                       std::string& key) {
        key.clear();
        key.reserve(stretch.size() * 64);
        for (std::size_t i = 0; i < stretch.size(); ++i) {
            const BaseOperation& op = *stretch[i];
            int first = static_cast<int>(i);
            for (std::size_t j = 0; j < i; ++j) {
                if (stretch[j].get() == &op) {
                    first = static_cast<int>(j);
                    break;
                }
            }
            append(key, first);
            append(key, &typeid(op));
            append(key, op.name.size());
            key += op.name;
            append(key, op.operation_type);
            append(key, op.targets.size());
            for (int t : op.targets) append(key, dense_label(sites, t));
            append(key, op.arg_value.size());
            for (double p : op.arg_value) append(key, p);
            if (const auto* gate = dynamic_cast<const GateOperation*>(&op)) {
                append(key, gate->hermitian);
            }
            const std::vector<int> bits = classical_bits_of(op);
            append(key, bits.size());
            for (int c : bits) append(key, c);
        }
    }

    /// The stretch index of each result entry; none when the optimizer made an operation.
    static std::optional<std::vector<int>> picks_of(const OperationList& stretch,
                                                    const OperationList& optimized) {
        std::vector<int> picks;
        picks.reserve(optimized.size());
        for (const auto& op : optimized) {
            const auto given = std::find(stretch.begin(), stretch.end(), op);
            if (given == stretch.end()) {
                return std::nullopt;
            }
            picks.push_back(static_cast<int>(given - stretch.begin()));
        }
        return picks;
    }

    /// Stretch keys with their remembered result; an empty one where the optimizer made an
    /// operation, which is not copied (a copy would not keep its class).
    std::unordered_map<std::string, std::optional<std::vector<int>>> entries_;
    std::vector<int> sites_;
    std::string key_;
};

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
    StretchMemo memo;
    OperationList result;
    result.reserve(routed.size());
    OperationList stretch;
    bool first = true;
    const auto flush = [&] {
        if (first || !stretch.empty()) {
            memo.optimize_into(stretch, opt_level, optimize, result);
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
                   TranspileResult& result,
                   OperationList* imported) {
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
    detail::run_transpile_stages(
        input, supp_basis_gates, opt_level, stages, entry, result, imported);
}

}  // namespace

TranspileResult transpile_na_from_qasm(const std::string& qasm,
                                       const std::vector<std::string>& supp_basis_gates,
                                       const NAQpuConfig& qpu_cfg,
                                       int opt_level,
                                       const std::string& na_mapping_type) {
    TranspileResult result;
    const auto entry = Clock::now();
    auto [parsed, num_qubits] = qasm_to_ir(qasm);
    result.num_qubits = num_qubits;
    result.timings.parse_time = detail::seconds_between(entry, Clock::now());
    run_na_stages(
        parsed, supp_basis_gates, qpu_cfg, opt_level, na_mapping_type, entry, result, &parsed);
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
    run_na_stages(
        operations, supp_basis_gates, qpu_cfg, opt_level, na_mapping_type, entry, result, nullptr);
    return result;
}

}  // namespace vexa
