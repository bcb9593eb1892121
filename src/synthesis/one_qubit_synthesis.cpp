#include "synthesis/one_qubit_synthesis.hpp"

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"

namespace vexa {

namespace {

using Complex = std::complex<double>;

constexpr double kPi = std::numbers::pi;
constexpr double kEps = 1e-12;

enum class Axis { kX, kY, kZ };

using detail::GateRecord;
using detail::GateRecords;

GateRecord one_qubit_gate(const char* name, int qubit) {
    return GateRecord{name, {qubit, 0}, {}, 1, 0};
}

GateRecord one_qubit_gate(const char* name, int qubit, double angle) {
    return GateRecord{name, {qubit, 0}, {angle, 0.0, 0.0}, 1, 1};
}

GateRecord rotation(Axis axis, double angle, int qubit) {
    switch (axis) {
        case Axis::kX:
            return one_qubit_gate("rx", qubit, angle);
        case Axis::kY:
            return one_qubit_gate("ry", qubit, angle);
        case Axis::kZ:
            break;
    }
    return one_qubit_gate("rz", qubit, angle);
}

// outer(l), middle(t), outer(p) in circuit order, dropping rotations that are numerically zero.
// An outer half turn is absorbed by negating t and shifting both outer angles by pi, which
// leaves that outer rotation at zero; with fold_half_turn a middle half turn is written as one
// outer rotation followed by the half turn.
void emit_rotations(double t,
                    double p,
                    double l,
                    Axis outer,
                    Axis middle,
                    bool fold_half_turn,
                    int qubit,
                    GateRecords& out) {
    if (std::abs(t) < kEps) {
        const double s = mod_2pi(p + l, kEps);
        if (std::abs(s) > kEps) out.push_back(rotation(outer, s, qubit));
        return;
    }
    if (fold_half_turn && std::abs(t - kPi) < kEps) {
        const double x = mod_2pi(l - p, kEps);
        if (std::abs(x) > kEps) out.push_back(rotation(outer, x, qubit));
        out.push_back(rotation(middle, kPi, qubit));
        return;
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
}

// A phase-like gate ("rz", "p" or "u1") by name; they differ only by a global phase.
void push_z_unless_zero(GateRecords& out, const char* z, double angle, int qubit) {
    const double wrapped = mod_2pi(angle, kEps);
    if (std::abs(wrapped) > kEps) out.push_back(one_qubit_gate(z, qubit, wrapped));
}

// U = Rz(phi)·Ry(theta)·Rz(lam) with a phase gate z and a fixed quarter-turn gate `pulse` that
// is conjugate to Ry(pi/2) by z-rotations:
//   z(lam - pi/2) pulse z(phi + pi/2)                   when theta = pi/2,
//   z(lam) pulse z(theta + pi) pulse z(phi + pi)        for "sx" (Rx(pi/2) twice),
//   z(lam - pi/2) h z(theta) h z(phi + pi/2)            for "h" (h·Rz(t)·h = Rx(t)),
// with a lone z for a diagonal U and z(lam - phi - pi) x for a half turn when x is allowed.
void emit_pulses(const EulerAngles& a,
                 const char* z,
                 const char* pulse,
                 bool use_x,
                 int qubit,
                 GateRecords& out) {
    const bool hadamard = pulse[0] == 'h';
    if (std::abs(a.theta) < kEps) {
        push_z_unless_zero(out, z, a.phi + a.lam, qubit);
        return;
    }
    if (use_x && std::abs(a.theta - kPi) < kEps) {
        push_z_unless_zero(out, z, a.lam - a.phi - kPi, qubit);
        out.push_back(one_qubit_gate("x", qubit));
        return;
    }
    if (std::abs(a.theta - kPi / 2.0) < kEps) {
        // For h the quarter turn is Rx(pi/2) ∝ Rz(-pi/2)·h·Rz(-pi/2), so both outer angles
        // shift by a further -pi/2.
        const double shift = hadamard ? -kPi / 2.0 : 0.0;
        push_z_unless_zero(out, z, a.lam - kPi / 2.0 + shift, qubit);
        out.push_back(one_qubit_gate(pulse, qubit));
        push_z_unless_zero(out, z, a.phi + kPi / 2.0 + shift, qubit);
        return;
    }
    if (hadamard) {
        push_z_unless_zero(out, z, a.lam - kPi / 2.0, qubit);
        out.push_back(one_qubit_gate("h", qubit));
        push_z_unless_zero(out, z, a.theta, qubit);
        out.push_back(one_qubit_gate("h", qubit));
        push_z_unless_zero(out, z, a.phi + kPi / 2.0, qubit);
        return;
    }
    push_z_unless_zero(out, z, a.lam, qubit);
    out.push_back(one_qubit_gate(pulse, qubit));
    push_z_unless_zero(out, z, a.theta + kPi, qubit);
    out.push_back(one_qubit_gate(pulse, qubit));
    push_z_unless_zero(out, z, a.phi + kPi, qubit);
}

// U = Rz(phi)·Ry(theta)·Rz(lam) in "u1" and "u2": u1 when diagonal, one u2 at theta = pi/2,
// else u2(0, lam + pi/2) then u2(phi + pi/2, theta + pi) (the sx form with each sx written as
// a u2).
void emit_u1_u2(const EulerAngles& a, int qubit, GateRecords& out) {
    const auto u2 = [&](double p, double l) {
        out.push_back(GateRecord{"u2", {qubit, 0}, {mod_2pi(p, 0.0), mod_2pi(l, 0.0), 0.0}, 1, 2});
    };
    if (std::abs(a.theta) < kEps) {
        push_z_unless_zero(out, "u1", a.phi + a.lam, qubit);
    } else if (std::abs(a.theta - kPi / 2.0) < kEps) {
        u2(a.phi, a.lam);
    } else {
        u2(0.0, a.lam + kPi / 2.0);
        u2(a.phi + kPi / 2.0, a.theta + kPi);
    }
}

GateRecord single_gate(const char* name, const EulerAngles& angles, int qubit) {
    return GateRecord{
        name, {qubit, 0}, {angles.theta, mod_2pi(angles.phi, 0.0), mod_2pi(angles.lam, 0.0)}, 1, 3};
}

}  // namespace

double mod_2pi(double angle, double atol) {
    double r = matrix_utils::fixed::remainder_of(angle + kPi, 2.0 * kPi);
    if (r < 0.0) r += 2.0 * kPi;
    r -= kPi;
    if (std::abs(r - kPi) < atol) return -kPi;
    return r;
}

namespace {

EulerAngles euler_angles(Complex u00, Complex u01, Complex u10, Complex u11) {
    const Complex det = u00 * u11 - u01 * u10;
    // Each argument once: the library's atan2 may set errno, so the compiler cannot merge the
    // repeated calls itself.
    const double arg11 = std::arg(u11);
    const double arg10 = std::arg(u10);
    const double arg_det = std::arg(det);
    EulerAngles angles{};
    angles.theta = 2.0 * std::atan2(std::abs(u10), std::abs(u00));
    angles.phi = arg11 + arg10 - arg_det;
    angles.lam = arg11 - arg10;
    angles.phase = arg_det / 2.0;
    return angles;
}

/// euler_angles(...).theta alone, by the same operations.
double middle_angle(Complex u00, Complex u10) {
    return 2.0 * std::atan2(std::abs(u10), std::abs(u00));
}

/// Whether a matrix with middle angle `theta` (see middle_angle) can write as no gates at all:
/// the test single_qubit_unitary_to_basis makes before anything else, up to its angles.
bool may_be_identity(double theta) { return !(theta >= 1e-6 && theta <= 3.0); }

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

detail::SingleQubitForm detail::single_qubit_form(const BasisSet& basis) {
    using Family = SingleQubitForm::Family;
    SingleQubitForm form;
    if (!basis) return form;
    const auto has = [&](const char* name) { return basis->count(name) > 0; };
    if (has("u3")) return form;
    if (has("u")) {
        form.family = Family::kU;
    } else if (has("rz") && has("ry")) {
        form.family = Family::kZyz;
    } else if (has("rz") && has("rx")) {
        form.family = Family::kZxz;
    } else if (has("rx") && has("ry")) {
        form.family = Family::kXyx;
    } else {
        // Device bases: a phase gate with sx (and x), u1 with u2, or a phase gate with h.
        const char* z = has("rz") ? "rz" : has("p") ? "p" : has("u1") ? "u1" : nullptr;
        if (z != nullptr && has("sx")) {
            form = {Family::kPulses, z, "sx", has("x")};
        } else if (has("u1") && has("u2")) {
            form.family = Family::kU1U2;
        } else if (z != nullptr && has("h")) {
            form = {Family::kPulses, z, "h", false};
        }
    }
    return form;
}

OperationList detail::single_qubit_unitary_to_basis(const matrix_utils::fixed::Mat2& U,
                                                    int qubit,
                                                    const BasisSet& basis) {
    return single_qubit_unitary_to_basis(U, qubit, single_qubit_form(basis));
}

OperationList detail::to_operations(const GateRecords& gates) {
    OperationList out;
    out.reserve(gates.size());
    // A synthesis writes a few names, each a constant of its own: the builder of the last names
    // seen is kept by the constant's address, so most gates are built without a look-up.
    constexpr std::size_t kKept = 4;
    std::array<const char*, kKept> kept_names{};
    std::array<GateBuilder, kKept> kept_builders{};
    std::size_t next = 0;
    for (const GateRecord& g : gates) {
        std::vector<int> targets(g.targets.begin(), g.targets.begin() + g.target_count);
        std::vector<double> params(g.params.begin(), g.params.begin() + g.param_count);
        GateBuilder build = nullptr;
        for (std::size_t i = 0; i < kKept; ++i) {
            if (kept_names[i] == g.name) {
                build = kept_builders[i];
                break;
            }
        }
        if (build == nullptr) {
            build = gate_builder(g.name);
            if (build == nullptr) {
                // Not a known name: create_gate raises its own error for it.
                out.push_back(create_gate(g.name, std::move(targets), std::move(params), false));
                continue;
            }
            kept_names[next] = g.name;
            kept_builders[next] = build;
            next = (next + 1) % kKept;
        }
        out.push_back(build(std::move(targets), std::move(params)));
    }
    return out;
}

OperationList detail::single_qubit_unitary_to_basis(const matrix_utils::fixed::Mat2& U,
                                                    int qubit,
                                                    const SingleQubitForm& form) {
    GateRecords gates;
    single_qubit_unitary_to_basis(U, qubit, form, gates);
    return to_operations(gates);
}

void detail::single_qubit_unitary_to_basis(const matrix_utils::fixed::Mat2& U,
                                           int qubit,
                                           const SingleQubitForm& form,
                                           GateRecords& out) {
    using Family = SingleQubitForm::Family;
    const EulerAngles angles = euler_angles(U[0][0], U[0][1], U[1][0], U[1][1]);
    // theta + pi for theta in [1e-6, 3] lies below 2·pi, where the remainder is exact, so
    // mod_2pi(theta) is theta within rounding and the identity test below cannot pass.
    const bool turned = !may_be_identity(angles.theta);
    if (!turned && std::abs(mod_2pi(angles.theta, kEps)) < kEps &&
        std::abs(mod_2pi(angles.phi, kEps)) < kEps && std::abs(mod_2pi(angles.lam, kEps)) < kEps) {
        return;
    }
    switch (form.family) {
        case Family::kU3:
            break;
        case Family::kU:
            out.push_back(single_gate("u", angles, qubit));
            return;
        case Family::kZyz:
            emit_rotations(
                angles.theta, angles.phi, angles.lam, Axis::kZ, Axis::kY, true, qubit, out);
            return;
        case Family::kZxz:
            // Ry(t) = Rz(pi/2)·Rx(t)·Rz(-pi/2) moves the middle rotation onto the x axis.
            emit_rotations(angles.theta,
                           angles.phi + kPi / 2.0,
                           angles.lam - kPi / 2.0,
                           Axis::kZ,
                           Axis::kX,
                           false,
                           qubit,
                           out);
            return;
        case Family::kXyx: {
            // Conjugating by H swaps the x and z axes: Z-Y-Z angles of H·U·H are X-Y-X angles
            // of U.
            const Complex u00 = U[0][0], u01 = U[0][1], u10 = U[1][0], u11 = U[1][1];
            const EulerAngles w = euler_angles((u00 + u01 + u10 + u11) / 2.0,
                                               (u00 - u01 + u10 - u11) / 2.0,
                                               (u00 + u01 - u10 - u11) / 2.0,
                                               (u00 - u01 - u10 + u11) / 2.0);
            emit_rotations(w.theta,
                           mod_2pi(w.phi + kPi, 0.0),
                           mod_2pi(w.lam + kPi, 0.0),
                           Axis::kX,
                           Axis::kY,
                           true,
                           qubit,
                           out);
            return;
        }
        case Family::kPulses:
            emit_pulses(angles, form.z, form.pulse, form.use_x, qubit, out);
            return;
        case Family::kU1U2:
            emit_u1_u2(angles, qubit, out);
            return;
    }
    out.push_back(single_gate("u3", angles, qubit));
}

namespace {

/// Whether the middle angle of a matrix with these squared magnitudes of its first column lies
/// certainly inside [1e-6, 3], the range may_be_identity rejects: tan(theta / 2)^2 is the ratio
/// of the squares, and the bounds stay 1e-5 (relative) inside the range's, far beyond the
/// rounding of the squares, of hypot and of atan2. Magnitudes far from 1 are left to the
/// angle itself.
bool certainly_turned(double lower_square, double upper_square, double margin = 0.0) {
    static const double kLow = std::pow(std::tan(0.5e-6), 2) * (1.0 + 1e-5);
    static const double kHigh = std::pow(std::tan(1.5), 2) * (1.0 - 1e-5);
    const auto moderate = [](double x) { return x >= 1e-100 && x <= 1e100; };
    return moderate(lower_square) && moderate(upper_square) &&
           lower_square >= upper_square * (kLow * (1.0 + margin)) &&
           lower_square <= upper_square * (kHigh * (1.0 - margin));
}

}  // namespace

bool detail::u3_count_certainly_one(std::complex<double> x0, std::complex<double> x1) {
    // An entry off by 1e-13 of the length moves a square by a relative 1e-6 at most where the
    // ratio of the squares is in the band (the smaller square is then 2.5e-13 of the larger at
    // least), far inside the margin. The multiple's own squares are a unitary's, so moderate
    // whenever their ratio is in the band; (x0, x1) must be moderate by a wide margin too, so
    // that no rounding of them underflows.
    const double lower = std::norm(x1);
    const double upper = std::norm(x0);
    return lower >= 1e-60 && upper <= 1e60 && certainly_turned(lower, upper, 1e-4);
}

bool detail::u3_count_certainly_one_by_row(std::complex<double> x0, std::complex<double> x1) {
    // |x1| at least 1e-3 of |x0| and at most 10 times it: errors of 1e-5 of the length move
    // either square by a relative 3e-2 at most, while the band certainly_turned takes reaches
    // from 2.5e-13 to 198.
    const double lower = std::norm(x1);
    const double upper = std::norm(x0);
    return lower >= 1e-60 && upper <= 1e60 && lower >= upper * 1e-6 && lower <= upper * 100.0;
}

bool detail::pulse_count_certainly_three_by_row(std::complex<double> x0, std::complex<double> x1) {
    // The count from below takes its first branch, three gates and more, where the middle
    // angle is certainly turned and the column's squares lie more than 1e-8 apart (no quarter
    // turn). Inside the band of u3_count_certainly_one_by_row the column's squares are those of
    // the row within 3e-2 (relative) each, so a row whose squares lie 20% apart leaves theirs
    // over 10% apart.
    const double lower = std::norm(x1);
    const double upper = std::norm(x0);
    return u3_count_certainly_one_by_row(x0, x1) && (lower <= 0.8 * upper || lower >= 1.25 * upper);
}

bool detail::pulse_count_certainly_three(std::complex<double> x0, std::complex<double> x1) {
    // The count from below takes its first branch where the column's squares are turned by a
    // margin of 1e-4 and lie more than 1e-8 apart. Entries off by 1e-13 of the length move a
    // square by a relative 1e-6 at most inside the band (see u3_count_certainly_one), so a
    // margin of 1e-3 here, and squares 20% apart, leave both conditions true for U.
    const double lower = std::norm(x1);
    const double upper = std::norm(x0);
    return lower >= 1e-60 && upper <= 1e60 && certainly_turned(lower, upper, 1e-3) &&
           (lower <= 0.8 * upper || lower >= 1.25 * upper);
}

std::size_t detail::single_qubit_u3_gate_count(const matrix_utils::fixed::Mat2& U) {
    if (certainly_turned(std::norm(U[1][0]), std::norm(U[0][0]))) return 1;
    // The middle angle is computed as euler_angles computes it; only a matrix that might be
    // the identity needs the other angles.
    if (!may_be_identity(middle_angle(U[0][0], U[1][0]))) return 1;
    GateRecords gates;
    single_qubit_unitary_to_basis(U, 0, SingleQubitForm{}, gates);
    return gates.size();
}

std::size_t detail::single_qubit_gate_count(const matrix_utils::fixed::Mat2& U,
                                            const SingleQubitForm& form) {
    if (form.family == SingleQubitForm::Family::kU3) return single_qubit_u3_gate_count(U);
    // Written out, into a buffer of the thread's own that keeps its storage.
    thread_local GateRecords gates;
    gates.clear();
    single_qubit_unitary_to_basis(U, 0, form, gates);
    return gates.size();
}

namespace {

/// Whether arg(x) certainly differs from arg(direction), direction one of 1, -1, i and -i, by
/// far more than 1e-12 plus the rounding of the angles single_qubit_unitary_to_basis computes
/// (a few ulps of pi each): x is turned onto the direction exactly (its parts swapped and
/// negated), and the part across it must exceed 1e-6 of the part along it, well beyond the
/// rounding of x's own parts. An x too small to tell, or a NaN, is not certain.
bool certainly_apart(Complex x, Complex direction) {
    const Complex turned(x.real() * direction.real() + x.imag() * direction.imag(),
                         x.imag() * direction.real() - x.real() * direction.imag());
    const double along = turned.real();
    const double across = std::abs(turned.imag());
    if (!(std::abs(along) + across > 1e-150)) return false;
    return along < 0.0 || across > 1e-6 * along;
}

}  // namespace

std::size_t detail::single_qubit_gates_at_least(const matrix_utils::fixed::Mat2& U,
                                                const SingleQubitForm& form) {
    using Family = SingleQubitForm::Family;
    if (form.family == Family::kU3) return single_qubit_u3_gate_count(U);
    if (form.family != Family::kPulses) return 0;
    // The middle angle by the operations of the synthesis decides its branch exactly. From
    // 1e-6 up nothing is the identity (above 3 its wrapped angle is near pi, not 0); a half
    // turn with x writes at least the x, a quarter turn one pulse, any other angle two pulses
    // with the phase gate of the middle angle between them, decided here as there. Each outer
    // phase gate is written unless its angle, lam or phi (arguments of u11·conj(u10) and
    // u11·u10·conj(det)) plus a constant, falls within 1e-12 of a whole turn; it is counted
    // only when certainly clear of that.
    const Complex u00 = U[0][0];
    const Complex u01 = U[0][1];
    const Complex u10 = U[1][0];
    const Complex u11 = U[1][1];
    const bool hadamard = form.pulse[0] == 'h';
    const Complex i(0.0, 1.0);
    // Most middle angles lie certainly inside [1e-6, 3] and away from a quarter turn, which the
    // squared magnitudes of the first column tell without the angle: tan(theta / 2)^2 is their
    // ratio, 1 at a quarter turn, where a ratio 1e-8 off puts the angle some 5e-9 away, far
    // beyond 1e-12 and the rounding of either. The angle then takes the last branch below, with
    // its phase gate of the middle angle written.
    const double lower = std::norm(u10);
    const double upper = std::norm(u00);
    if (certainly_turned(lower, upper, 1e-4) && std::abs(lower - upper) > 1e-8 * upper) {
        const Complex lam = u11 * std::conj(u10);
        const Complex phi = u11 * u10 * std::conj(u00 * u11 - u01 * u10);
        return 3 + (certainly_apart(lam, hadamard ? i : Complex(1.0, 0.0)) ? 1 : 0) +
               (certainly_apart(phi, hadamard ? -i : Complex(-1.0, 0.0)) ? 1 : 0);
    }
    const double theta = middle_angle(u00, u10);
    if (!(theta >= 1e-6)) return 0;
    if (form.use_x && std::abs(theta - kPi) < kEps) return 1;
    const Complex lam = u11 * std::conj(u10);
    const Complex phi = u11 * u10 * std::conj(u00 * u11 - u01 * u10);
    std::size_t count = 0;
    if (std::abs(theta - kPi / 2.0) < kEps) {
        // z(lam - pi/2 + shift) pulse z(phi + pi/2 + shift), shift -pi/2 for h.
        count = 1;
        count += certainly_apart(lam, hadamard ? Complex(-1.0, 0.0) : i) ? 1 : 0;
        count += certainly_apart(phi, hadamard ? Complex(1.0, 0.0) : -i) ? 1 : 0;
    } else if (hadamard) {
        // z(lam - pi/2) h z(theta) h z(phi + pi/2).
        count = 2;
        count += std::abs(mod_2pi(theta, kEps)) > kEps ? 1 : 0;
        count += certainly_apart(lam, i) ? 1 : 0;
        count += certainly_apart(phi, -i) ? 1 : 0;
    } else {
        // z(lam) sx z(theta + pi) sx z(phi + pi).
        count = 2;
        count += std::abs(mod_2pi(theta + kPi, kEps)) > kEps ? 1 : 0;
        count += certainly_apart(lam, Complex(1.0, 0.0)) ? 1 : 0;
        count += certainly_apart(phi, Complex(-1.0, 0.0)) ? 1 : 0;
    }
    return count;
}

}  // namespace vexa
