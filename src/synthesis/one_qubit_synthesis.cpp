#include "synthesis/one_qubit_synthesis.hpp"

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

#include "core/gates.hpp"

namespace vexa {

namespace {

using Complex = std::complex<double>;

constexpr double kPi = std::numbers::pi;
constexpr double kEps = 1e-12;

enum class Axis { kX, kY, kZ };

std::shared_ptr<BaseOperation> rotation(Axis axis, double angle, int qubit) {
    switch (axis) {
        case Axis::kX:
            return std::make_shared<RX>(std::vector<int>{qubit}, std::vector<double>{angle});
        case Axis::kY:
            return std::make_shared<RY>(std::vector<int>{qubit}, std::vector<double>{angle});
        case Axis::kZ:
            break;
    }
    return std::make_shared<RZ>(std::vector<int>{qubit}, std::vector<double>{angle});
}

// outer(l), middle(t), outer(p) in circuit order, dropping rotations that are numerically zero.
// An outer half turn is absorbed by negating t and shifting both outer angles by pi, which
// leaves that outer rotation at zero; with fold_half_turn a middle half turn is written as one
// outer rotation followed by the half turn.
OperationList emit_rotations(
    double t, double p, double l, Axis outer, Axis middle, bool fold_half_turn, int qubit) {
    OperationList out;
    if (std::abs(t) < kEps) {
        const double s = mod_2pi(p + l, kEps);
        if (std::abs(s) > kEps) out.push_back(rotation(outer, s, qubit));
        return out;
    }
    if (fold_half_turn && std::abs(t - kPi) < kEps) {
        const double x = mod_2pi(l - p, kEps);
        if (std::abs(x) > kEps) out.push_back(rotation(outer, x, qubit));
        out.push_back(rotation(middle, kPi, qubit));
        return out;
    }
    if (std::abs(mod_2pi(l + kPi, kEps)) < kEps || std::abs(mod_2pi(p + kPi, kEps)) < kEps) {
        t = -t;
        p += kPi;
        l += kPi;
    }
    const double z1 = mod_2pi(l, kEps);
    const double z2 = mod_2pi(p, kEps);
    if (std::abs(z1) > kEps) out.push_back(rotation(outer, z1, qubit));
    if (std::abs(t) > kEps) out.push_back(rotation(middle, t, qubit));
    if (std::abs(z2) > kEps) out.push_back(rotation(outer, z2, qubit));
    return out;
}

template <typename Gate>
OperationList single_gate(const EulerAngles& angles, int qubit) {
    return {std::make_shared<Gate>(
        std::vector<int>{qubit},
        std::vector<double>{angles.theta, mod_2pi(angles.phi, 0.0), mod_2pi(angles.lam, 0.0)})};
}

}  // namespace

double mod_2pi(double angle, double atol) {
    double r = std::fmod(angle + kPi, 2.0 * kPi);
    if (r < 0.0) r += 2.0 * kPi;
    r -= kPi;
    if (std::abs(r - kPi) < atol) return -kPi;
    return r;
}

namespace {

EulerAngles euler_angles(Complex u00, Complex u01, Complex u10, Complex u11) {
    const Complex det = u00 * u11 - u01 * u10;
    EulerAngles angles{};
    angles.theta = 2.0 * std::atan2(std::abs(u10), std::abs(u00));
    angles.phi = std::arg(u11) + std::arg(u10) - std::arg(det);
    angles.lam = std::arg(u11) - std::arg(u10);
    angles.phase = std::arg(det) / 2.0;
    return angles;
}

}  // namespace

EulerAngles decompose_single_qubit(const matrix_utils::Matrix& U) {
    return euler_angles(U[0][0], U[0][1], U[1][0], U[1][1]);
}

OperationList single_qubit_unitary_to_basis(const matrix_utils::Matrix& U,
                                            int qubit,
                                            const BasisSet& basis) {
    return detail::single_qubit_unitary_to_basis(
        matrix_utils::fixed::from_matrix<2>(U), qubit, basis);
}

OperationList detail::single_qubit_unitary_to_basis(const matrix_utils::fixed::Mat2& U,
                                                    int qubit,
                                                    const BasisSet& basis) {
    const EulerAngles angles = euler_angles(U[0][0], U[0][1], U[1][0], U[1][1]);
    if (std::abs(mod_2pi(angles.theta, kEps)) < kEps &&
        std::abs(mod_2pi(angles.phi, kEps)) < kEps && std::abs(mod_2pi(angles.lam, kEps)) < kEps) {
        return {};
    }
    const auto has = [&](const char* name) { return basis->count(name) > 0; };
    if (!basis || has("u3")) return single_gate<U3>(angles, qubit);
    if (has("u")) return single_gate<vexa::U>(angles, qubit);
    if (has("rz") && has("ry")) {
        return emit_rotations(
            angles.theta, angles.phi, angles.lam, Axis::kZ, Axis::kY, true, qubit);
    }
    if (has("rz") && has("rx")) {
        // Ry(t) = Rz(pi/2)·Rx(t)·Rz(-pi/2) moves the middle rotation onto the x axis.
        return emit_rotations(angles.theta,
                              angles.phi + kPi / 2.0,
                              angles.lam - kPi / 2.0,
                              Axis::kZ,
                              Axis::kX,
                              false,
                              qubit);
    }
    if (has("rx") && has("ry")) {
        // Conjugating by H swaps the x and z axes: Z-Y-Z angles of H·U·H are X-Y-X angles of U.
        const Complex u00 = U[0][0], u01 = U[0][1], u10 = U[1][0], u11 = U[1][1];
        const EulerAngles w = euler_angles((u00 + u01 + u10 + u11) / 2.0,
                                           (u00 - u01 + u10 - u11) / 2.0,
                                           (u00 + u01 - u10 - u11) / 2.0,
                                           (u00 - u01 - u10 + u11) / 2.0);
        return emit_rotations(w.theta,
                              mod_2pi(w.phi + kPi, 0.0),
                              mod_2pi(w.lam + kPi, 0.0),
                              Axis::kX,
                              Axis::kY,
                              true,
                              qubit);
    }
    return single_gate<U3>(angles, qubit);
}

}  // namespace vexa
