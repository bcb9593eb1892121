// Expansions of the gates of three to five qubits into one- and two-qubit gate objects whose
// product is exactly the gate; the transpile pipeline runs every such gate through them.
#include "core/gates.hpp"
#include "core/multi_qubit_circuits.hpp"

namespace vexa {

using detail::ElementSink;
using detail::expand;

OperationList CCX::decompose_to_1q2q() const {
    return expand<ElementSink>(*this, 3, [](auto& s, const auto& t) { detail::ccx_circuit(s, t); });
}

OperationList CCZ::decompose_to_1q2q() const {
    return expand<ElementSink>(*this, 3, [](auto& s, const auto& t) { detail::ccz_circuit(s, t); });
}

OperationList CSWAP::decompose_to_1q2q() const {
    return expand<ElementSink>(
        *this, 3, [](auto& s, const auto& t) { detail::cswap_circuit(s, t); });
}

OperationList RCCX::decompose_to_1q2q() const {
    return expand<ElementSink>(
        *this, 3, [](auto& s, const auto& t) { detail::rccx_circuit(s, t); });
}

OperationList RC3X::decompose_to_1q2q() const {
    return expand<ElementSink>(
        *this, 4, [](auto& s, const auto& t) { detail::rc3x_circuit(s, t); });
}

OperationList C3X::decompose_to_1q2q() const {
    return expand<ElementSink>(*this, 4, [](auto& s, const auto& t) { detail::c3x_circuit(s, t); });
}

OperationList C3SQRTX::decompose_to_1q2q() const {
    return expand<ElementSink>(
        *this, 4, [](auto& s, const auto& t) { detail::c3sqrtx_circuit(s, t); });
}

OperationList C4X::decompose_to_1q2q() const {
    return expand<ElementSink>(*this, 5, [](auto& s, const auto& t) { detail::c4x_circuit(s, t); });
}

}  // namespace vexa
