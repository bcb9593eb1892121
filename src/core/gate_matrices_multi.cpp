// Unitaries of the gates of three to five qubits: identities with a few entries changed. CCX
// puts targets[0] on the most significant index bit, CCZ is symmetric, and all the others put
// targets[0] on the least significant bit.
#include "core/gate_math_detail.hpp"
#include "core/gates.hpp"

namespace vexa {

using detail::Complex;
using detail::set_entry;

namespace {

// The identity with rows `a` and `b` replaced by the 2x2 block acting on that pair of states.
template <class Matrix>
Matrix identity_with_block(
    std::size_t a, std::size_t b, Complex aa, Complex ab, Complex ba, Complex bb) {
    Matrix m = detail::identity_matrix<Matrix>();
    set_entry(m, a, a, aa);
    set_entry(m, a, b, ab);
    set_entry(m, b, a, ba);
    set_entry(m, b, b, bb);
    return m;
}

}  // namespace

GateMatrix<3> CCX::to_matrix() const {
    return identity_with_block<GateMatrix<3>>(6, 7, 0.0, 1.0, 1.0, 0.0);
}

GateMatrix<3> CCZ::to_matrix() const {
    GateMatrix<3> m = detail::identity_matrix<GateMatrix<3>>();
    set_entry(m, 7, 7, -1.0);
    return m;
}

GateMatrix<3> CSWAP::to_matrix() const {
    return identity_with_block<GateMatrix<3>>(3, 5, 0.0, 1.0, 1.0, 0.0);
}

GateMatrix<3> RCCX::to_matrix() const {
    GateMatrix<3> m =
        identity_with_block<GateMatrix<3>>(3, 7, 0.0, Complex(0.0, -1.0), Complex(0.0, 1.0), 0.0);
    set_entry(m, 5, 5, -1.0);
    return m;
}

GateMatrix<4> RC3X::to_matrix() const {
    GateMatrix<4> m = identity_with_block<GateMatrix<4>>(7, 15, 0.0, 1.0, -1.0, 0.0);
    set_entry(m, 3, 3, Complex(0.0, 1.0));
    set_entry(m, 11, 11, Complex(0.0, -1.0));
    return m;
}

GateMatrix<4> C3X::to_matrix() const {
    return identity_with_block<GateMatrix<4>>(7, 15, 0.0, 1.0, 1.0, 0.0);
}

GateMatrix<4> C3SQRTX::to_matrix() const {
    return identity_with_block<GateMatrix<4>>(
        7, 15, Complex(0.5, 0.5), Complex(0.5, -0.5), Complex(0.5, -0.5), Complex(0.5, 0.5));
}

GateMatrix<5> C4X::to_matrix() const {
    return identity_with_block<GateMatrix<5>>(15, 31, 0.0, 1.0, 1.0, 0.0);
}

}  // namespace vexa
