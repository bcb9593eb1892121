// The verifier of the Pelta superconducting chips: the circuit's groups of interacting qubits
// must pack, by size, into the connected pieces of the requested target bits.
#pragma once

#include <string>

#include "transpile/qpu_verifier.hpp"

namespace vexa {

/// Limits: depth 200, 200 multi-qubit gates before and 200 two-qubit gates after expansion,
/// no total gate limit.
class PeltaVerifier : public QPUVerifier {
  public:
    explicit PeltaVerifier(const VerifyParams& params) : QPUVerifier(params) {}

    VerifyResult verify(const std::string& qasm, bool verbose) const override;

    /// A circuit without multi-qubit gates needs only enough qubits on the chip. Otherwise,
    /// without target bits the largest coupling component must hold every used qubit; with
    /// them, each group of qubits joined by multi-qubit gates must fit a connected piece of the
    /// target bits, and the lone qubits the room that is left. Only sizes are compared.
    bool check_topology(VerifyState& state) const override;

    bool check_depth_and_gate_count(VerifyState& state) const override;
    using QPUVerifier::check_depth_and_gate_count;
};

}  // namespace vexa
