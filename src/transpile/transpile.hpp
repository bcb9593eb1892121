// The all-in-one pipeline for superconducting chips: OpenQASM text or an operation list in, the
// circuit optimized, expanded to one- and two-qubit gates, routed by SABRE, translated into the
// basis and optimized again out, with both qubit mappings and the duration of every stage.
//
//   cx q[0],q[2]; on the line 0-1-2, basis {cx, rz, sx, x}, level 0 (placement 0->0, 2->1):
//   cx q[0],q[1]; measure q[0] -> c[0]; measure q[1] -> c[1];
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// Durations of one transpile call, in seconds.
struct TranspileTimings {
    /// OpenQASM import; 0.0 when the caller supplies the operation list.
    double parse_time = 0.0;
    /// Gathering the basis names and the first optimizer stage.
    double opt_time1 = 0.0;
    /// Expansion to one- and two-qubit gates.
    double decompose_1q2q_time = 0.0;
    /// Name collection, Decomposer construction and building the decomposition table.
    double decompose_rule_time = 0.0;
    /// Routing with copying its results out, or the plain hand-over when routing is skipped.
    double mapping_time = 0.0;
    /// Applying the decomposition table.
    double decompose_apply_time = 0.0;
    /// decompose_rule_time + decompose_1q2q_time + decompose_apply_time, in that order.
    double decomposed_time = 0.0;
    /// The second optimizer stage.
    double opt_time2 = 0.0;
    /// decomposed_time + opt_time1 + mapping_time + opt_time2, in that order (no parsing).
    double transpile_time = 0.0;
    /// From entry to the end of the second optimizer stage.
    double total_time = 0.0;
};

/// What one transpile call returns.
struct TranspileResult {
    /// The final circuit, on physical qubits when it was routed.
    OperationList basis_gate_list;
    /// The importer's qubit count, or the caller's `num_qubits`.
    int num_qubits = 0;
    TranspileTimings timings;
    /// Logical -> physical qubit before routing; empty when routing is skipped, -1 for logical
    /// ids no operation uses.
    std::vector<int> initial_mapping;
    /// Logical -> physical qubit after routing; empty when routing is skipped.
    std::vector<int> final_mapping;
};

/// Imports `qasm` and transpiles it as transpile_from_ir does, with the importer's qubit count
/// (its low 32 bits) as `num_qubits` and the import's duration as `parse_time`. The importer's
/// errors propagate unchanged, as do all of transpile_from_ir's.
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
                                    double fidelity_weight);

/// Transpiles `operations` (logical qubits) for the chip `coupling_list`: optimizes at
/// min(opt_level, 1) without a basis, expands gates of three or more qubits, builds the
/// decomposition table of the names present plus "swap" into `supp_basis_gates`, routes with
/// SABRE (extension size 20, weight 0.5, decay 0.001; barriers dropped, every qubit measured
/// when nothing is), applies the table and optimizes at `opt_level` with the basis. An empty
/// `coupling_list` skips routing: both mappings stay empty and barriers stay. `num_qubits` is
/// returned as given; one outside [0, kMaxNumQubits] is refused. `num_threads` 0 means the hardware
/// concurrency. Neither the list nor its objects are changed. Nothing is caught: the optimizer's
/// "Unsupported optimization level: <level>" (a negative level in the first stage, one above 3
/// only in the second), the rule builder's "Cannot decompose gate(s) ..." (also when the basis
/// cannot express "swap", with or without a coupling list), the router's and the rule
/// application's errors reach the caller; null entries are not allowed.
/// The largest `num_qubits` the transpile functions accept: the importer's qubit limit, which
/// also bounds the logical ids a routed circuit may use.
inline constexpr int kMaxNumQubits = 1 << 20;

/// Throws std::invalid_argument "num_qubits must be in [0, 1048576], got <given>".
[[noreturn]] void throw_num_qubits_out_of_range(const std::string& given);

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
                                  double fidelity_weight);

}  // namespace vexa
