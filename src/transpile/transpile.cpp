#include "transpile/transpile.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/operation_checks.hpp"
#include "core/stop_point.hpp"
#include "decomposition/decomposer.hpp"
#include "import/operation_arena.hpp"
#include "import/qasm_to_ir.hpp"
#include "mapping/mapping_utils.hpp"
#include "mapping/sabre.hpp"
#include "optimizer/optimizer.hpp"
#include "transpile/gate_expansion.hpp"
#include "transpile/transpile_stages.hpp"

namespace vexa {

namespace {

constexpr std::size_t kPrefetchAhead = 8;
// Operation lists and programs from which on operation blocks pay: a block holds some
// fourteen thousand operations, and a program line makes one in some thirty bytes.
constexpr std::size_t kOperationsWorthBlocks = 8192;
constexpr std::size_t kProgramBytesWorthBlocks = std::size_t{256} << 10;

}  // namespace

namespace detail {

void require_basis_output(const OperationList& output,
                          const std::set<std::string>& basis,
                          bool move_allowed) {
    // Names repeat in long runs: a name equal to the last one accepted needs no set lookup.
    const std::string* accepted = nullptr;
    const std::size_t count = output.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The objects lie scattered over the heap: fetching a few ahead overlaps the misses.
        if (i + kPrefetchAhead < count) __builtin_prefetch(output[i + kPrefetchAhead].get());
        const std::string& name = output[i]->name;
        if (accepted != nullptr && name == *accepted) continue;
        if (basis.count(name) != 0 || name == "measure" || name == "reset" || name == "sync" ||
            (move_allowed && name == "move")) {
            accepted = &name;
            continue;
        }
        throw std::runtime_error("Transpiled circuit holds a gate outside the basis gates: " +
                                 name);
    }
}

double seconds_between(TranspileClock::time_point start, TranspileClock::time_point end) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start);
    return static_cast<double>(nanoseconds.count()) / 1e9;
}

// The optimizer never writes the objects it is given, and every stage after it works on the
// expansion's new objects, so `input` is only read.
void run_transpile_stages(const OperationList& input,
                          const std::vector<std::string>& supp_basis_gates,
                          int opt_level,
                          const PipelineStages& stages,
                          TranspileClock::time_point entry,
                          TranspileResult& result,
                          OperationList* imported) {
    using Clock = TranspileClock;
    TranspileTimings& timings = result.timings;

    check_operations(input);
    if (result.num_qubits < 0 || result.num_qubits > kMaxNumQubits) {
        throw_num_qubits_out_of_range(std::to_string(result.num_qubits));
    }
    // Every stage's list holds the module's own objects: the input is read only.
    OperationList first_stage;
    OperationList expanded;
    OperationList mapped;
    OperationList applied;
    const FreeElsewhereOnStop free_on_stop(first_stage, expanded, mapped, applied);
    auto start = Clock::now();
    const std::set<std::string> basis(supp_basis_gates.begin(), supp_basis_gates.end());
    first_stage = optimize(input,
                           opt_level <= 0 ? opt_level : 1,
                           false,
                           std::nullopt,
                           stages.num_threads,
                           stages.fast_mode,
                           nullptr,
                           false);
    // The first stage holds whatever of the import it keeps.
    if (imported != nullptr) *imported = OperationList();
    auto end = Clock::now();
    timings.opt_time1 = seconds_between(start, end);

    start = end;
    expanded = decompose_gates_to_1q2q(first_stage);
    // Each stage's list is freed once the next one is built, so that the later stages reuse
    // its memory instead of touching new pages.
    first_stage = OperationList();
    end = Clock::now();
    timings.decompose_1q2q_time = seconds_between(start, end);

    start = end;
    const std::vector<std::string> names = collect_gate_names(expanded);
    const Decomposer decomposer;
    const DecompositionTable table =
        decomposer.get_decompose_rules(names, supp_basis_gates, true, stages.move_based_mapping)
            .first;
    end = Clock::now();
    timings.decompose_rule_time = seconds_between(start, end);

    start = end;
    mapped = stages.map(expanded, result);
    expanded = OperationList();
    end = Clock::now();
    timings.mapping_time = seconds_between(start, end);

    start = end;
    {
        // Most gates the rules make die in the second optimizer stage and the rest when the
        // result reaches Python: from fixed blocks they cost a pointer bump to make and an
        // atomic decrement to free, away from the heap the optimizer churns. A small circuit
        // would not fill the first block, whose pages cost more than its gates gain.
        OperationArena arena;
        std::optional<OperationArenaScope> scope;
        if (mapped.size() >= kOperationsWorthBlocks) scope.emplace(arena);
        applied = decomposer.apply_decompose_rules(mapped, table);
    }
    mapped = OperationList();
    end = Clock::now();
    timings.decompose_apply_time = seconds_between(start, end);

    start = end;
    result.basis_gate_list = stages.optimize_mapped(
        applied, opt_level, BasisGates(basis), stages.num_threads, stages.fast_mode);
    end = Clock::now();
    timings.opt_time2 = seconds_between(start, end);
    require_basis_output(result.basis_gate_list, basis, stages.move_based_mapping);

    timings.decomposed_time =
        timings.decompose_rule_time + timings.decompose_1q2q_time + timings.decompose_apply_time;
    timings.transpile_time =
        timings.decomposed_time + timings.opt_time1 + timings.mapping_time + timings.opt_time2;
    timings.total_time = seconds_between(entry, Clock::now());
}

}  // namespace detail

void throw_num_qubits_out_of_range(const std::string& given) {
    throw std::invalid_argument("num_qubits must be in [0, " + std::to_string(kMaxNumQubits) +
                                "], got " + given);
}

namespace {

using Clock = detail::TranspileClock;
using detail::seconds_between;

struct RoutingSettings {
    const std::vector<std::pair<int, int>>& coupling_list;
    const std::vector<double>& edge_fidelities;
    const std::vector<double>& single_qubit_fidelities;
    const std::string& layout_method;
    const std::vector<int>& target_bits;
    double fidelity_threshold;
    double fidelity_weight;
};

OperationList optimize_whole(const OperationList& applied,
                             int opt_level,
                             const BasisGates& basis,
                             std::size_t num_threads,
                             bool fast_mode) {
    return optimize(applied, opt_level, false, basis, num_threads, fast_mode, nullptr, false);
}

void run_stages(const OperationList& input,
                const std::vector<std::string>& supp_basis_gates,
                int opt_level,
                const RoutingSettings& routing,
                std::size_t num_threads,
                bool fast_mode,
                Clock::time_point entry,
                TranspileResult& result,
                OperationList* imported) {
    if (!routing.coupling_list.empty()) {
        // The mappings of the result are indexed by logical id: refuse an id past the bound
        // before any stage works on the circuit.
        for (const auto& op : input) {
            if (op) check_logical_id_bound(op->name, op->targets);
        }
    }
    detail::PipelineStages stages;
    stages.num_threads = num_threads;
    stages.fast_mode = fast_mode;
    stages.move_based_mapping = false;
    stages.map = [&routing](const OperationList& expanded, TranspileResult& routed) {
        if (routing.coupling_list.empty()) {
            return expanded;
        }
        SABRE router(routing.coupling_list,
                     routing.edge_fidelities,
                     routing.single_qubit_fidelities,
                     routing.layout_method,
                     routing.target_bits,
                     routing.fidelity_threshold,
                     routing.fidelity_weight,
                     // No caller chooses these router settings.
                     SABRE::kDefaultExtensionSize,
                     SABRE::kDefaultWeight,
                     SABRE::kDefaultDecay);
        router.execute(expanded);
        routed.initial_mapping = router.get_initial_mapping();
        routed.final_mapping = router.get_final_mapping();
        return router.get_physical_gates();
    };
    stages.optimize_mapped = optimize_whole;
    detail::run_transpile_stages(
        input, supp_basis_gates, opt_level, stages, entry, result, imported);
}

}  // namespace

TranspileResult transpile_from_qasm(const std::string& qasm,
                                    const std::vector<std::string>& supp_basis_gates,
                                    int opt_level,
                                    const std::vector<std::pair<int, int>>& coupling_list,
                                    const std::vector<double>& edge_fidelities,
                                    const std::vector<double>& single_qubit_fidelities,
                                    const std::string& layout_method,
                                    const std::vector<int>& target_bits,
                                    std::size_t num_threads,
                                    bool fast_mode,
                                    double fidelity_threshold,
                                    double fidelity_weight) {
    TranspileResult result;
    const auto entry = Clock::now();
    // The imported objects all die once the expansion has copied them, so those of a large
    // program come from fixed blocks that return whole instead of from the heap the later
    // stages share.
    OperationArena arena;
    std::optional<OperationArenaScope> scope;
    if (qasm.size() >= kProgramBytesWorthBlocks) scope.emplace(arena);
    auto [parsed, num_qubits] = qasm_to_ir(qasm);
    scope.reset();
    result.num_qubits = num_qubits;
    result.timings.parse_time = seconds_between(entry, Clock::now());
    const RoutingSettings routing{coupling_list,
                                  edge_fidelities,
                                  single_qubit_fidelities,
                                  layout_method,
                                  target_bits,
                                  fidelity_threshold,
                                  fidelity_weight};
    run_stages(parsed,
               supp_basis_gates,
               opt_level,
               routing,
               num_threads,
               fast_mode,
               entry,
               result,
               &parsed);
    return result;
}

TranspileResult transpile_from_ir(const OperationList& operations,
                                  int num_qubits,
                                  const std::vector<std::string>& supp_basis_gates,
                                  int opt_level,
                                  const std::vector<std::pair<int, int>>& coupling_list,
                                  const std::vector<double>& edge_fidelities,
                                  const std::vector<double>& single_qubit_fidelities,
                                  const std::string& layout_method,
                                  const std::vector<int>& target_bits,
                                  std::size_t num_threads,
                                  bool fast_mode,
                                  double fidelity_threshold,
                                  double fidelity_weight) {
    TranspileResult result;
    const auto entry = Clock::now();
    result.num_qubits = num_qubits;
    const RoutingSettings routing{coupling_list,
                                  edge_fidelities,
                                  single_qubit_fidelities,
                                  layout_method,
                                  target_bits,
                                  fidelity_threshold,
                                  fidelity_weight};
    run_stages(operations,
               supp_basis_gates,
               opt_level,
               routing,
               num_threads,
               fast_mode,
               entry,
               result,
               nullptr);
    return result;
}

}  // namespace vexa
