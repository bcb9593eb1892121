// The circuit container: qubit and classical-bit counts, a global phase and a shared
// operation list, with depth and size.
#pragma once

#include <memory>

#include "core/base_operation.hpp"

namespace vexa {

/// Holds shared pointers to its operations, never copies of them.
class QuantumCircuit {
  public:
    /// Throws std::invalid_argument "Number of qubits and clbits must be non-negative.".
    QuantumCircuit(int num_qubits, int num_clbits, double global_phase);

    /// A circuit of at least `num_qubits` qubits holding `ops`, no classical bits, phase 0.
    static std::shared_ptr<QuantumCircuit> from_ir(const OperationList& ops, int num_qubits);

    /// Appends, raising the qubit count to cover the largest target. Throws
    /// std::invalid_argument "Invalid operation type!" for a null operation, and
    /// std::overflow_error when a target would push the count past the int range; the circuit
    /// is then unchanged.
    void append(std::shared_ptr<BaseOperation> operation);
    /// Appends all operations, or none: every item is checked first, as `append` checks one.
    void append_operations(const OperationList& operations);

    const OperationList& get_operations() const { return operations_; }
    int num_qubits() const { return num_qubits_; }
    int num_clbits() const { return num_clbits_; }
    double global_phase() const { return global_phase_; }

    /// Throws std::invalid_argument "num_qubits must be non-negative".
    void set_num_qubits(int num_qubits);
    /// Throws std::invalid_argument "num_clbits must be non-negative".
    void set_num_clbits(int num_clbits);
    void set_global_phase(double phase) { global_phase_ = phase; }

    /// Qubits plus classical bits; std::overflow_error past the int range.
    int width() const;
    /// Layers over qubit and classical wires; "sync", "reset" and "move" add no layer but line
    /// up their wires. Targets outside the wires, negative ones included, are skipped.
    int depth() const;
    /// Operations other than "sync", "reset" and "move".
    int size() const;

  private:
    /// The qubit count after appending `operation` to a circuit of `current` qubits.
    static int grown_count(const BaseOperation& operation, int current);

    int num_qubits_;
    int num_clbits_;
    double global_phase_;
    OperationList operations_;
};

}  // namespace vexa
