#include "transpile/transpile.hpp"

#include <chrono>
#include <set>

#include "decomposition/decomposer.hpp"
#include "import/qasm_to_ir.hpp"
#include "mapping/sabre.hpp"
#include "optimizer/optimizer.hpp"
#include "transpile/gate_expansion.hpp"

namespace vexa {

namespace {

// A monotonic clock, so that a clock adjustment during a call cannot make a stage negative.
using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point start, Clock::time_point end) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start);
    return static_cast<double>(nanoseconds.count()) / 1e9;
}

// The router's settings that no caller chooses.
constexpr int kExtensionSize = 20;
constexpr double kLookaheadWeight = 0.5;
constexpr double kDecay = 0.001;

struct RoutingSettings {
    const std::vector<std::pair<int, int>>& coupling_list;
    const std::vector<double>& edge_fidelities;
    const std::vector<double>& single_qubit_fidelities;
    const std::string& layout_method;
    const std::vector<int>& target_bits;
    double fidelity_threshold;
    double fidelity_weight;
};

// Stages 3 to 9 on `input`, which is only read: the optimizer never writes the objects it is
// given, and every later stage works on the expansion's new objects.
void run_stages(const OperationList& input,
                const std::vector<std::string>& supp_basis_gates,
                int opt_level,
                const RoutingSettings& routing,
                std::size_t num_threads,
                bool fast_mode,
                Clock::time_point entry,
                TranspileResult& result) {
    TranspileTimings& timings = result.timings;

    auto start = Clock::now();
    const std::set<std::string> basis(supp_basis_gates.begin(), supp_basis_gates.end());
    OperationList first_stage = optimize(input,
                                         opt_level <= 0 ? opt_level : 1,
                                         false,
                                         std::nullopt,
                                         num_threads,
                                         fast_mode,
                                         nullptr,
                                         false);
    auto end = Clock::now();
    timings.opt_time1 = seconds_between(start, end);

    start = end;
    OperationList expanded = decompose_gates_to_1q2q(first_stage);
    end = Clock::now();
    timings.decompose_1q2q_time = seconds_between(start, end);

    start = end;
    const std::vector<std::string> names = collect_gate_names(expanded);
    const Decomposer decomposer;
    const DecompositionTable table =
        decomposer.get_decompose_rules(names, supp_basis_gates, true, false).first;
    end = Clock::now();
    timings.decompose_rule_time = seconds_between(start, end);

    start = end;
    OperationList mapped;
    if (routing.coupling_list.empty()) {
        mapped = expanded;
    } else {
        SABRE router(routing.coupling_list,
                     routing.edge_fidelities,
                     routing.single_qubit_fidelities,
                     routing.layout_method,
                     routing.target_bits,
                     routing.fidelity_threshold,
                     routing.fidelity_weight,
                     kExtensionSize,
                     kLookaheadWeight,
                     kDecay);
        router.execute(expanded);
        mapped = router.get_physical_gates();
        result.initial_mapping = router.get_initial_mapping();
        result.final_mapping = router.get_final_mapping();
    }
    end = Clock::now();
    timings.mapping_time = seconds_between(start, end);

    start = end;
    OperationList applied = decomposer.apply_decompose_rules(mapped, table);
    end = Clock::now();
    timings.decompose_apply_time = seconds_between(start, end);

    start = end;
    result.basis_gate_list = optimize(
        applied, opt_level, false, BasisGates(basis), num_threads, fast_mode, nullptr, false);
    end = Clock::now();
    timings.opt_time2 = seconds_between(start, end);

    timings.decomposed_time =
        timings.decompose_rule_time + timings.decompose_1q2q_time + timings.decompose_apply_time;
    timings.transpile_time =
        timings.decomposed_time + timings.opt_time1 + timings.mapping_time + timings.opt_time2;
    timings.total_time = seconds_between(entry, Clock::now());
    // The intermediate lists go here, newest first; an imported list goes after them.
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
    const auto [parsed, num_qubits] = qasm_to_ir(qasm);
    result.num_qubits = num_qubits;
    result.timings.parse_time = seconds_between(entry, Clock::now());
    const RoutingSettings routing{coupling_list,
                                  edge_fidelities,
                                  single_qubit_fidelities,
                                  layout_method,
                                  target_bits,
                                  fidelity_threshold,
                                  fidelity_weight};
    run_stages(parsed, supp_basis_gates, opt_level, routing, num_threads, fast_mode, entry, result);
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
    run_stages(
        operations, supp_basis_gates, opt_level, routing, num_threads, fast_mode, entry, result);
    return result;
}

}  // namespace vexa
