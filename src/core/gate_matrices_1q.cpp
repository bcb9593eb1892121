// 2x2 unitaries of the one-qubit gate classes. Row and column 0 stand for the target's basis
// state 0. Missing parameters: the one-angle gates read the angle as 0, the others return the
// identity rather than guessing the missing values.
#include <cmath>

#include "core/gate_math_detail.hpp"
#include "core/gates.hpp"

namespace vexa {

using detail::Complex;
using detail::kInvSqrt2;
using detail::phase;

namespace {

// An empty list reads as angle 0, which gives the identity for RX, RY, RZ, P and U1. Values after
// the first are ignored.
double first_angle(const std::vector<double>& arg_value) {
    return arg_value.empty() ? 0.0 : arg_value[0];
}

// diag(1, e^{iλ}). For example, λ = π gives diag(1, -1) apart from a sine term of about 1e-16.
GateMatrix<1> phase_gate(double lambda) { return {1.0, 0.0, 0.0, phase(lambda)}; }

// U3(θ, φ, λ); U is the same gate under its OpenQASM 3 name.
GateMatrix<1> u3_matrix(const std::vector<double>& arg_value) {
    // The entries are in row-major order: [[c, -e^{iλ}s], [e^{iφ}s, e^{i(φ+λ)}c]], with c and s of
    // θ/2. Example θ = π, φ = 0, λ = π: c is about 6e-17 and s = 1, which gives roughly [[0, 1],
    // [1, 0]], the X matrix.
    if (arg_value.size() < 3) return detail::identity_matrix<GateMatrix<1>>();
    const double theta = arg_value[0];
    const double phi = arg_value[1];
    const double lambda = arg_value[2];
    const double half = 0.5 * theta;
    const double c = std::cos(half);
    const double s = std::sin(half);
    return {Complex(c, 0.0), -phase(lambda) * s, phase(phi) * s, phase(phi + lambda) * c};
}

}  // namespace

GateMatrix<1> H::to_matrix() const { return {kInvSqrt2, kInvSqrt2, kInvSqrt2, -kInvSqrt2}; }

GateMatrix<1> X::to_matrix() const { return {0.0, 1.0, 1.0, 0.0}; }

GateMatrix<1> Y::to_matrix() const { return {0.0, Complex(0.0, -1.0), Complex(0.0, 1.0), 0.0}; }

GateMatrix<1> Z::to_matrix() const { return {1.0, 0.0, 0.0, -1.0}; }

GateMatrix<1> S::to_matrix() const { return {1.0, 0.0, 0.0, Complex(0.0, 1.0)}; }

GateMatrix<1> SDG::to_matrix() const { return {1.0, 0.0, 0.0, Complex(0.0, -1.0)}; }

GateMatrix<1> T::to_matrix() const { return {1.0, 0.0, 0.0, Complex(kInvSqrt2, kInvSqrt2)}; }

GateMatrix<1> TDG::to_matrix() const { return {1.0, 0.0, 0.0, Complex(kInvSqrt2, -kInvSqrt2)}; }

GateMatrix<1> P::to_matrix() const { return phase_gate(first_angle(arg_value)); }

GateMatrix<1> U1::to_matrix() const { return phase_gate(first_angle(arg_value)); }

GateMatrix<1> R::to_matrix() const {
    // R(θ, φ) rotates by θ about an axis at angle φ in the XY plane. φ = 0 gives RX(θ)'s matrix,
    // and φ = π/2 gives RY(θ)'s up to rounding.
    if (arg_value.size() < 2) return detail::identity_matrix<GateMatrix<1>>();
    const double half = 0.5 * arg_value[0];
    const double phi = arg_value[1];
    const double c = std::cos(half);
    const double s = std::sin(half);
    const Complex minus_i(0.0, -1.0);
    return {Complex(c, 0.0), minus_i * phase(-phi) * s, minus_i * phase(phi) * s, Complex(c, 0.0)};
}

GateMatrix<1> RX::to_matrix() const {
    const double half = 0.5 * first_angle(arg_value);
    const double c = std::cos(half);
    const double s = std::sin(half);
    return {Complex(c, 0.0), Complex(0.0, -s), Complex(0.0, -s), Complex(c, 0.0)};
}

GateMatrix<1> RY::to_matrix() const {
    const double half = 0.5 * first_angle(arg_value);
    const double c = std::cos(half);
    const double s = std::sin(half);
    return {Complex(c, 0.0), Complex(-s, 0.0), Complex(s, 0.0), Complex(c, 0.0)};
}

GateMatrix<1> RZ::to_matrix() const {
    // The angle is computed once and negated for the second entry, so the two angles are exactly
    // opposite: diag(e^{-iθ/2}, e^{iθ/2}).
    const double minus_half = -0.5 * first_angle(arg_value);
    return {phase(minus_half), 0.0, 0.0, phase(-minus_half)};
}

GateMatrix<1> SX::to_matrix() const {
    // (1 ± i)/2 is exact in binary, so SX and SXDG need no rounded constant.
    return {Complex(0.5, 0.5), Complex(0.5, -0.5), Complex(0.5, -0.5), Complex(0.5, 0.5)};
}

GateMatrix<1> SXDG::to_matrix() const {
    return {Complex(0.5, -0.5), Complex(0.5, 0.5), Complex(0.5, 0.5), Complex(0.5, -0.5)};
}

GateMatrix<1> I::to_matrix() const { return {1.0, 0.0, 0.0, 1.0}; }

GateMatrix<1> U2::to_matrix() const {
    // This is U3 with θ = π/2, where cos(π/4) and sin(π/4) are both taken as kInvSqrt2. Fewer than
    // two values give the identity.
    if (arg_value.size() < 2) return detail::identity_matrix<GateMatrix<1>>();
    const double phi = arg_value[0];
    const double lambda = arg_value[1];
    return {Complex(kInvSqrt2, 0.0),
            -phase(lambda) * kInvSqrt2,
            phase(phi) * kInvSqrt2,
            phase(phi + lambda) * kInvSqrt2};
}

GateMatrix<1> U3::to_matrix() const { return u3_matrix(arg_value); }

GateMatrix<1> U::to_matrix() const { return u3_matrix(arg_value); }

}  // namespace vexa
