// Checks whether an OpenQASM 2.0 text can run on a target chip before it is sent there: the
// version declaration, the parse, where measurements stand, the chip's qubits and coupling
// graph, gate counts and depth. A rejection is a result, never an exception.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// The chip a circuit is checked against, as the caller's request describes it.
struct VerifyParams {
    /// Physical qubits 0 to bits - 1.
    int bits = 0;
    /// Carried for the caller; no check reads it.
    std::vector<std::string> basis_gates;
    /// Undirected coupling edges between physical qubits.
    std::vector<std::pair<int, int>> coupling_list;
    /// Parallel to coupling_list; read by no check.
    std::vector<double> edge_fidelities;
    /// Per physical qubit; read by no check.
    std::vector<double> single_qubit_fidelities;
    /// Physical qubits to place the circuit on, one per used logical qubit; empty means any.
    std::vector<int> target_bits;
};

/// The outcome of one verification: `message` is empty when the circuit passes and holds the
/// text of the first failed check otherwise.
struct VerifyResult {
    bool passed = true;
    std::string message;
};

/// The state of one verify call, handed to every check of that call.
struct VerifyState {
    /// The parsed operations; empty until the parse succeeds.
    OperationList operations;
    /// Distinct qubits among the targets of every parsed operation but barriers.
    int num_used_qubits = 0;
    bool passed = true;
    std::string message;
};

/// The checks every chip family shares. Immutable after construction, so one verifier serves
/// concurrent verify calls: each call keeps its own VerifyState. A check returns true when the
/// circuit passes it; otherwise it sets `passed` false and `message`, and returns false.
class QPUVerifier {
  public:
    /// Copies everything of `params` but basis_gates. Throws std::invalid_argument when `bits`
    /// is negative or a coupling_list edge has a qubit outside [0, bits).
    explicit QPUVerifier(const VerifyParams& params);
    QPUVerifier(const QPUVerifier&) = default;
    QPUVerifier& operator=(const QPUVerifier&) = default;
    virtual ~QPUVerifier() = default;

    /// Runs the syntax, topology and count checks in that order and stops at the first failure;
    /// with `verbose`, a failure's message is written as one line to standard output. Only
    /// errors outside the checks (memory exhaustion, a failing gate expansion) throw.
    virtual VerifyResult verify(const std::string& qasm, bool verbose) const = 0;

    /// The "OPENQASM 2.0" declaration (only its first three version characters are compared),
    /// the parse, the used-qubit count and then check_measure_rules. A parse error is written to
    /// standard error, prefixed "QASM parse error: ", and fails the check.
    virtual bool check_qasm_syntax2(const std::string& qasm, VerifyState& state) const;

    /// Measurements only at the end, each qubit measured at most once.
    bool check_measure_rules(VerifyState& state) const;

    /// The chip family's limits; here depth 200, 200 multi-qubit gates and no total limit.
    virtual bool check_depth_and_gate_count(VerifyState& state) const;

    /// Multi-qubit gates before and two-qubit gates after expansion into one- and two-qubit
    /// gates against `max_two_qubit`, gates after expansion against `max_total`, the ASAP depth
    /// of the expanded gates against `max_depth`. A limit of -1 switches its check off. Throws
    /// what the expansion throws.
    bool check_depth_and_gate_count(int max_depth,
                                    int max_two_qubit,
                                    int max_total,
                                    VerifyState& state) const;

    /// Every target bit within [0, bits).
    bool check_target_bits_range(VerifyState& state) const;

    /// The range check, then no repeated target bit and, unless the list is empty, one target
    /// bit per used qubit.
    bool check_target_bits_range_and_count(VerifyState& state) const;

    /// True when a parsed operation acts on two or more qubits (by operation type).
    bool has_multi_qubit_gates(const VerifyState& state) const;

    /// The largest connected component of the coupling graph holds at least `needed` qubits.
    bool check_largest_component_sufficient(int needed, VerifyState& state) const;

    /// The chip family's placement rule.
    virtual bool check_topology(VerifyState& state) const = 0;

  protected:
    /// The flow both chip families share: a fresh state, the three checks, the result.
    VerifyResult run_checks(const std::string& qasm, bool verbose) const;

    /// Records a failed check in `state`; returns false for the caller to pass on.
    static bool fail(VerifyState& state, std::string message);

    int bits_;
    std::vector<std::pair<int, int>> coupling_list_;
    std::vector<double> edge_fidelities_;
    std::vector<double> single_qubit_fidelities_;
    std::vector<int> target_bits_;
};

}  // namespace vexa
