// The verifier of the KRVS compilation service: the requested target bits must form one
// connected piece of the chip.
#pragma once

#include <string>

#include "transpile/qpu_verifier.hpp"

namespace vexa {

/// Limits: depth 200, 200 multi-qubit gates before and 200 two-qubit gates after expansion,
/// 500 gates after expansion.
class KRVSVerifier : public QPUVerifier {
  public:
    explicit KRVSVerifier(const VerifyParams& params) : QPUVerifier(params) {}

    VerifyResult verify(const std::string& qasm, bool verbose) const override;

    /// No more used qubits than the chip has; then the target-bit checks. A circuit with
    /// multi-qubit gates needs the target bits connected through coupling edges among
    /// themselves, or, without target bits, a coupling component that holds every used qubit.
    bool check_topology(VerifyState& state) const override;

    bool check_depth_and_gate_count(VerifyState& state) const override;
    using QPUVerifier::check_depth_and_gate_count;
};

}  // namespace vexa
