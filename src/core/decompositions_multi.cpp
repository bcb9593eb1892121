// Default rules of the gates of three to five qubits: the circuits of decompose_to_1q2q with
// every element except CX replaced by its own default rule, so only RX, RY, RZ and CX remain.
#include "core/gates.hpp"
#include "core/multi_qubit_circuits.hpp"

namespace vexa {

using detail::expand;
using detail::RuleSink;

OperationList CCX::default_decompose() {
    return expand<RuleSink>(*this, 3, [](auto& s, const auto& t) { detail::ccx_circuit(s, t); });
}

OperationList CCZ::default_decompose() {
    return expand<RuleSink>(*this, 3, [](auto& s, const auto& t) { detail::ccz_circuit(s, t); });
}

OperationList CSWAP::default_decompose() {
    return expand<RuleSink>(*this, 3, [](auto& s, const auto& t) { detail::cswap_circuit(s, t); });
}

OperationList RCCX::default_decompose() {
    return expand<RuleSink>(*this, 3, [](auto& s, const auto& t) { detail::rccx_circuit(s, t); });
}

OperationList RC3X::default_decompose() {
    return expand<RuleSink>(*this, 4, [](auto& s, const auto& t) { detail::rc3x_circuit(s, t); });
}

OperationList C3X::default_decompose() {
    return expand<RuleSink>(*this, 4, [](auto& s, const auto& t) { detail::c3x_circuit(s, t); });
}

OperationList C3SQRTX::default_decompose() {
    return expand<RuleSink>(
        *this, 4, [](auto& s, const auto& t) { detail::c3sqrtx_circuit(s, t); });
}

OperationList C4X::default_decompose() {
    return expand<RuleSink>(*this, 5, [](auto& s, const auto& t) { detail::c4x_circuit(s, t); });
}

}  // namespace vexa
