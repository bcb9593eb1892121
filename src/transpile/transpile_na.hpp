// The all-in-one pipeline for neutral-atom devices: the superconducting pipeline's stages with
// routing by MOVE operations between the storage and operate areas in place of SABRE.
//
//   cx q[0],q[1]; on storage S0, S1 (qubit 0's home S0) and the coupled operate sites
//   O100-O101, basis {cx}, level 0:
//   move(0,100) q[0]; move(1,101) q[1]; cx q[100],q[101];
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "mapping/na_device.hpp"
#include "optimizer/optimization_pass.hpp"
#include "transpile/transpile.hpp"

namespace vexa {

/// Imports `qasm` and transpiles it as transpile_na_from_ir does, with the importer's qubit
/// count (its low 32 bits) as `num_qubits` and the import's duration as `parse_time`. The
/// importer's errors propagate unchanged, as do all of transpile_na_from_ir's.
TranspileResult transpile_na_from_qasm(const std::string& qasm,
                                       const std::vector<std::string>& supp_basis_gates,
                                       const NAQpuConfig& qpu_cfg,
                                       int opt_level,
                                       const std::string& na_mapping_type);

/// Transpiles `operations` (logical qubits 0 to num_qubits - 1) for the neutral-atom device
/// `qpu_cfg`: optimizes at min(opt_level, 1) without a basis, expands gates of three or more
/// qubits, builds the decomposition table of the names present (no "swap") into
/// `supp_basis_gates`, routes with na_mapping (MOVE support on, `na_mapping_type`, no
/// front-layer scheduling), applies the table and optimizes at `opt_level` with the basis, each
/// stretch between two MOVEs on its own so that no operation crosses a MOVE. Both optimizer
/// stages use the automatic thread count and fast mode off. The result's operations other than
/// MOVE target site indices; both mappings are empty; `num_qubits` is returned as given (one
/// outside [0, kMaxNumQubits] is refused) and `parse_time` is 0.0. Neither the list nor its objects
/// are changed. Nothing is caught: the optimizer's "Unsupported optimization level: <level>" (a
/// negative level in the first stage, one above 3 only in the second, after the mapping), the rule
/// builder's "Cannot decompose gate(s) ...", na_mapping's errors (among them the
/// std::invalid_argument for a type other than "default", raised in the mapping stage) and the
/// rule application's errors reach the caller; null entries are not allowed.
TranspileResult transpile_na_from_ir(const OperationList& operations,
                                     int num_qubits,
                                     const std::vector<std::string>& supp_basis_gates,
                                     const NAQpuConfig& qpu_cfg,
                                     int opt_level,
                                     const std::string& na_mapping_type);

namespace detail {

/// The second optimizer stage of a routed neutral-atom circuit: optimizes every stretch of
/// consecutive operations other than "move" on its own, as vexa::optimize does, and keeps each
/// MOVE between the stretches it separates. The first stretch is optimized even when empty, so
/// an unsupported level fails also for a circuit that begins with a MOVE. Each stretch runs on
/// dense qubit labels: the targets of its objects are rewritten for the optimizer's call and
/// given back before the stretch's result is kept, also when the call throws.
OperationList optimize_between_moves(const OperationList& routed,
                                     int opt_level,
                                     const BasisGates& basis,
                                     std::size_t num_threads,
                                     bool fast_mode);

}  // namespace detail

}  // namespace vexa
