#include "synthesis/two_qubit_synthesis.hpp"

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/gate_factory.hpp"
#include "synthesis/gate_to_matrix.hpp"
#include "synthesis/weyl_decomposition.hpp"

namespace vexa {

using matrix_utils::Matrix;

namespace {

using Complex = std::complex<double>;
using matrix_utils::conjugate_transpose;
using matrix_utils::multiply;
using matrix_utils::scalar_multiply;

constexpr Complex kI{0.0, 1.0};

// The gates recognised as a whole, in the order they are tried.
constexpr std::array<const char*, 5> kDirectGateNames = {"cx", "cz", "swap", "iswap", "ecr"};
static_assert(kDirectGateNames.size() == std::tuple_size_v<detail::HeldDirectGates>);

Matrix named_gate_matrix(const char* name, std::vector<int> targets) {
    return matrix_utils::gate_to_matrix(create_gate(name, std::move(targets), {}, false));
}

Matrix product3(const Matrix& x, const Matrix& y, const Matrix& z) {
    return multiply(x, multiply(y, z));
}

CxBasisFactors build_cx_basis_factors() {
    const WeylDecomposition cx = weyl_decompose(named_gate_matrix("cx", {0, 1}));
    const double b = cx.b;
    const Complex s = 0.7071067811865475;
    const Complex p{0.5, -0.5};
    const Complex q{0.5, 0.5};
    const Complex em = std::exp(Complex(0.0, -b));
    const Complex ep = std::exp(Complex(0.0, b));
    const Complex em2 = std::exp(Complex(0.0, -2.0 * b));
    const Complex ep2 = std::exp(Complex(0.0, 2.0 * b));
    const double cos2b = std::cos(2.0 * b);
    const double sin2b = std::sin(2.0 * b);

    const Matrix e1 = scalar_multiply(p, {{-kI * em, em}, {-kI * ep, -ep}});
    const Matrix e2 = scalar_multiply(s, {{kI * em, -em}, {ep, -kI * ep}});
    const Matrix e3 = scalar_multiply(p, {{kI, kI}, {-1.0, 1.0}});
    const Matrix e4 = scalar_multiply(s, {{kI, 1.0}, {-1.0, -kI}});
    const Matrix e5 = scalar_multiply(
        s,
        {{Complex(1.0, cos2b), Complex(0.0, sin2b)}, {Complex(0.0, sin2b), Complex(1.0, -cos2b)}});
    const Matrix e6 = scalar_multiply(q, {{-kI * em2, em2}, {kI * ep2, ep2}});
    const Matrix e7 = scalar_multiply(s, {{1.0, -1.0}, {1.0, 1.0}});
    const Matrix e8 = {{0.0, 1.0}, {-1.0, 0.0}};
    const Matrix e9 = scalar_multiply(s, {{em, em}, {-ep, ep}});
    const Matrix e10 = scalar_multiply(kI, {{ep, 0.0}, {0.0, -em}});
    const Matrix e11 = scalar_multiply(q, {{ep, -em}, {-kI * ep, -kI * em}});

    CxBasisFactors f;
    f.k1_left_inv = conjugate_transpose(cx.k1_left);
    f.k1_right_inv = conjugate_transpose(cx.k1_right);
    f.k2_left_inv = conjugate_transpose(cx.k2_left);
    f.k2_right_inv = conjugate_transpose(cx.k2_right);
    f.cx3_stage3_left = multiply(e9, f.k1_left_inv);
    f.cx3_stage3_right = multiply(e10, f.k1_right_inv);
    f.cx3_stage2_left = product3(f.k2_left_inv, e5, f.k1_left_inv);
    f.cx3_stage2_right_a = multiply(f.k2_right_inv, e11);
    f.cx3_stage2_right_b = multiply(e6, f.k1_right_inv);
    f.cx3_stage1_left_a = multiply(f.k2_left_inv, e7);
    f.cx3_stage1_left_b = multiply(e1, f.k1_left_inv);
    f.cx3_stage1_right_a = multiply(f.k2_right_inv, e8);
    f.cx3_stage1_right_b = multiply(e2, f.k1_right_inv);
    f.cx3_stage0_left = multiply(f.k2_left_inv, e3);
    f.cx3_stage0_right = multiply(f.k2_right_inv, e4);
    f.cx2_stage2_left = multiply(conjugate_transpose(e3), f.k1_left_inv);
    f.cx2_stage2_right = multiply(multiply(conjugate_transpose(e4), iZ), f.k1_right_inv);
    f.cx2_stage1_left_a = multiply(f.k2_left_inv, conjugate_transpose(e1));
    f.cx2_stage1_left_b = multiply(e1, f.k1_left_inv);
    f.cx2_stage1_right_a = multiply(f.k2_right_inv, multiply(iZ, conjugate_transpose(e2)));
    f.cx2_stage1_right_b = multiply(e2, f.k1_right_inv);
    f.cx2_stage0_left = multiply(f.k2_left_inv, e3);
    f.cx2_stage0_right = multiply(f.k2_right_inv, e4);
    return f;
}

namespace fixed = matrix_utils::fixed;
using fixed::Mat2;
using fixed::Mat4;

// One-qubit factors that complete a CX-class gate G to CX (control on the more significant
// qubit): CX ∝ (post_left ⊗ post_right)·G·(pre_left ⊗ pre_right), read off the Weyl
// decompositions of both, which share their interaction.
struct CxCompletion {
    Mat2 pre_left;
    Mat2 pre_right;
    Mat2 post_left;
    Mat2 post_right;
};

CxCompletion complete_to_cx(const Mat4& g, const detail::FixedWeylDecomposition& cx) {
    using fixed::conjugate_transpose;
    using fixed::multiply;
    const detail::FixedWeylDecomposition w = detail::weyl_decompose(g);
    return CxCompletion{multiply(conjugate_transpose(w.k2_left), cx.k2_left),
                        multiply(conjugate_transpose(w.k2_right), cx.k2_right),
                        multiply(cx.k1_left, conjugate_transpose(w.k1_left)),
                        multiply(cx.k1_right, conjugate_transpose(w.k1_right))};
}

// A gate recognised as a whole, with the magnitudes of its entries taken once and the
// positions (row * 4 + column) of its zero and nonzero entries.
struct DirectGate {
    Mat4 matrix;
    std::array<std::array<double, 4>, 4> magnitudes;
    std::array<std::uint8_t, 16> zeros;
    std::uint8_t zero_count;
    std::array<std::uint8_t, 16> nonzeros;
    std::uint8_t nonzero_count;
};

// The CX basis factors copied into fixed-size storage for the synthesis loop.
struct FixedCxFactors {
    Mat2 k1_left_inv, k1_right_inv, k2_left_inv, k2_right_inv;
    Mat2 cx3_stage3_left, cx3_stage3_right, cx3_stage2_left, cx3_stage2_right_a, cx3_stage2_right_b,
        cx3_stage1_left_a, cx3_stage1_left_b, cx3_stage1_right_a, cx3_stage1_right_b,
        cx3_stage0_left, cx3_stage0_right;
    Mat2 cx2_stage2_left, cx2_stage2_right, cx2_stage1_left_a, cx2_stage1_left_b,
        cx2_stage1_right_a, cx2_stage1_right_b, cx2_stage0_left, cx2_stage0_right;
};

FixedCxFactors to_fixed(const CxBasisFactors& f) {
    const auto c = [](const Matrix& m) { return fixed::from_matrix<2>(m); };
    return FixedCxFactors{c(f.k1_left_inv),        c(f.k1_right_inv),       c(f.k2_left_inv),
                          c(f.k2_right_inv),       c(f.cx3_stage3_left),    c(f.cx3_stage3_right),
                          c(f.cx3_stage2_left),    c(f.cx3_stage2_right_a), c(f.cx3_stage2_right_b),
                          c(f.cx3_stage1_left_a),  c(f.cx3_stage1_left_b),  c(f.cx3_stage1_right_a),
                          c(f.cx3_stage1_right_b), c(f.cx3_stage0_left),    c(f.cx3_stage0_right),
                          c(f.cx2_stage2_left),    c(f.cx2_stage2_right),   c(f.cx2_stage1_left_a),
                          c(f.cx2_stage1_left_b),  c(f.cx2_stage1_right_a), c(f.cx2_stage1_right_b),
                          c(f.cx2_stage0_left),    c(f.cx2_stage0_right)};
}

// Everything the synthesis needs that does not depend on its input, built once on first use
// (the initialisation of a function-local static is thread-safe).
struct SynthesisConstants {
    std::array<DirectGate, kDirectGateNames.size()> direct;
    FixedCxFactors cx_factors;
    Mat2 hadamard;
    // iswap · (Rx(pi/2) on the control) · iswap is locally equivalent to CX.
    Mat2 iswap_middle;
    CxCompletion iswap_block;
    CxCompletion ecr_block;
    // The u3 count of the one stage factor that depends on no coefficient.
    std::size_t cx3_stage2_left_u3_count;
    // Its pulse count from below, by pulse_form_index.
    std::array<std::size_t, 4> cx3_stage2_left_pulses_at_least;
};

// The pulse forms apart as single_qubit_gates_at_least tells them: by the pulse and by x.
std::size_t pulse_form_index(bool hadamard, bool use_x) {
    return (hadamard ? 2 : 0) + (use_x ? 1 : 0);
}

SynthesisConstants build_constants() {
    SynthesisConstants c;
    for (std::size_t i = 0; i < kDirectGateNames.size(); ++i) {
        c.direct[i].matrix = fixed::from_matrix<4>(named_gate_matrix(kDirectGateNames[i], {0, 1}));
        DirectGate& gate = c.direct[i];
        gate.zero_count = 0;
        gate.nonzero_count = 0;
        for (std::size_t r = 0; r < 4; ++r) {
            for (std::size_t k = 0; k < 4; ++k) {
                gate.magnitudes[r][k] = std::abs(gate.matrix[r][k]);
                const auto at = static_cast<std::uint8_t>(4 * r + k);
                if (gate.matrix[r][k] == Complex(0.0, 0.0)) {
                    gate.zeros[gate.zero_count++] = at;
                } else {
                    gate.nonzeros[gate.nonzero_count++] = at;
                }
            }
        }
    }
    c.cx_factors = to_fixed(build_cx_basis_factors());
    c.cx3_stage2_left_u3_count = detail::single_qubit_u3_gate_count(c.cx_factors.cx3_stage2_left);
    for (const bool hadamard : {false, true}) {
        for (const bool use_x : {false, true}) {
            detail::SingleQubitForm form;
            form.family = detail::SingleQubitForm::Family::kPulses;
            form.z = "rz";
            form.pulse = hadamard ? "h" : "sx";
            form.use_x = use_x;
            c.cx3_stage2_left_pulses_at_least[pulse_form_index(hadamard, use_x)] =
                detail::single_qubit_gates_at_least(c.cx_factors.cx3_stage2_left, form);
        }
    }
    c.hadamard = fixed::from_matrix<2>(named_gate_matrix("h", {0}));
    const double h = 0.7071067811865476;
    c.iswap_middle = {{{h, Complex(0.0, -h)}, {Complex(0.0, -h), h}}};
    const detail::FixedWeylDecomposition cx = detail::weyl_decompose(c.direct[0].matrix);
    const Mat4& iswap = c.direct[3].matrix;
    const Mat4 sandwich = fixed::multiply(
        iswap, fixed::multiply(fixed::tensor_product(c.iswap_middle, fixed::identity2()), iswap));
    c.iswap_block = complete_to_cx(sandwich, cx);
    c.ecr_block = complete_to_cx(c.direct[4].matrix, cx);
    return c;
}

const SynthesisConstants& constants() {
    static const SynthesisConstants kConstants = build_constants();
    return kConstants;
}

// matrix_utils::is_close on fixed storage, with b scaled by c entry by entry as compared.
bool close_scaled(const Mat4& a, const Mat4& b, Complex c, double tol) {
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            if (fixed::magnitude_above(a[i][j] - c * b[i][j], tol)) return false;
        }
    }
    return true;
}

bool close_exactly(const Mat4& a, const Mat4& b, double tol) {
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            if (fixed::magnitude_above(a[i][j] - b[i][j], tol)) return false;
        }
    }
    return true;
}

// Whether an entry of `a` where the gate has none lies above tol, which neither comparison
// below lets pass: a - 0 and a - c·0 keep a's magnitude for a finite factor c. The factor is
// an entry of `a` where the gate has one, over that nonzero entry, so it is finite while those
// entries are bounded; otherwise nothing is told here.
bool certainly_apart(const Mat4& a, const DirectGate& gate, double tol) {
    const auto entry = [&a](std::uint8_t at) { return a[at >> 2][at & 3]; };
    bool bounded = true;
    for (std::size_t i = 0; i < gate.nonzero_count; ++i) {
        const Complex e = entry(gate.nonzeros[i]);
        // Written so that a NaN counts as unbounded.
        bounded &= std::abs(e.real()) <= 1e300 && std::abs(e.imag()) <= 1e300;
    }
    if (!bounded) return false;
    for (std::size_t i = 0; i < gate.zero_count; ++i) {
        if (fixed::magnitude_above(entry(gate.zeros[i]), tol)) return true;
    }
    return false;
}

// matrix_utils::is_close_up_to_phase(a, gate, tol), decided identically.
bool close_up_to_phase(const Mat4& a, const DirectGate& gate, double tol) {
    // Most unitaries are far from every direct gate, which one entry shows.
    if (certainly_apart(a, gate, tol)) return false;
    if (close_exactly(a, gate.matrix, tol)) return true;
    Complex factor = 0.0;
    double best = 0.0;
    bool found = false;
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            const double magnitude = gate.magnitudes[i][j];
            if (magnitude > best && fixed::magnitude_above(a[i][j], tol)) {
                factor = a[i][j] / gate.matrix[i][j];
                best = magnitude;
                found = true;
            }
        }
    }
    if (!found || best < tol) return false;
    return close_scaled(a, gate.matrix, factor, tol);
}

bool in_basis(const BasisSet& basis, const char* name) { return basis->count(name) > 0; }

// Which of kDirectGateNames the basis holds (all of them without a basis), read once per
// synthesis. A device basis has a handful of names: one pass over them costs less than a
// lookup per name, each building a string.
std::array<bool, kDirectGateNames.size()> direct_gates_held(const BasisSet& basis) {
    std::array<bool, kDirectGateNames.size()> held{};
    if (!basis) {
        held.fill(true);
    } else if (basis->size() <= 2 * held.size()) {
        // As views, whose lengths are known: most comparisons end at the length.
        static constexpr std::array<std::string_view, kDirectGateNames.size()> kViews = [] {
            std::array<std::string_view, kDirectGateNames.size()> views{};
            for (std::size_t i = 0; i < views.size(); ++i) views[i] = kDirectGateNames[i];
            return views;
        }();
        for (const std::string& name : *basis) {
            const std::string_view view = name;
            for (std::size_t i = 0; i < held.size(); ++i) {
                if (view == kViews[i]) held[i] = true;
            }
        }
    } else {
        for (std::size_t i = 0; i < held.size(); ++i)
            held[i] = in_basis(basis, kDirectGateNames[i]);
    }
    return held;
}

using detail::GateRecord;
using detail::GateRecords;

void append_single_qubit_synthesis(const Mat2& m,
                                   int qubit,
                                   const detail::SingleQubitForm& form,
                                   GateRecords& out) {
    detail::single_qubit_unitary_to_basis(m, qubit, form, out);
}

void append_gate(const char* name, int qubit, GateRecords& out) {
    out.push_back(GateRecord{name, {qubit, 0}, {}, 1, 0});
}

void append_gate(const char* name, int control, int target, GateRecords& out) {
    out.push_back(GateRecord{name, {control, target}, {}, 2, 0});
}

void append_completed_block(const char* name,
                            const CxCompletion& block,
                            const Mat2* middle,
                            int control,
                            int target,
                            const detail::SingleQubitForm& form,
                            GateRecords& out) {
    append_single_qubit_synthesis(block.pre_left, control, form, out);
    append_single_qubit_synthesis(block.pre_right, target, form, out);
    append_gate(name, control, target, out);
    if (middle != nullptr) {
        append_single_qubit_synthesis(*middle, control, form, out);
        append_gate(name, control, target, out);
    }
    append_single_qubit_synthesis(block.post_left, control, form, out);
    append_single_qubit_synthesis(block.post_right, target, form, out);
}

// held[i]: whether kDirectGateNames[i] is in the basis (all of them without a basis).
void append_cx_equivalent(int control,
                          int target,
                          const BasisSet& basis,
                          const std::array<bool, kDirectGateNames.size()>& held,
                          const detail::SingleQubitForm& form,
                          GateRecords& out) {
    if (held[0]) {
        append_gate("cx", control, target, out);
        return;
    }
    const SynthesisConstants& k = constants();
    if (held[1]) {
        if (in_basis(basis, "h")) {
            append_gate("h", target, out);
            append_gate("cz", control, target, out);
            append_gate("h", target, out);
        } else {
            // Each side gets its own gate objects: later passes may rewrite them in place.
            append_single_qubit_synthesis(k.hadamard, target, form, out);
            append_gate("cz", control, target, out);
            append_single_qubit_synthesis(k.hadamard, target, form, out);
        }
        return;
    }
    if (held[3]) {
        append_completed_block("iswap", k.iswap_block, &k.iswap_middle, control, target, form, out);
        return;
    }
    if (held[4]) {
        append_completed_block("ecr", k.ecr_block, nullptr, control, target, form, out);
        return;
    }
    append_gate("cx", control, target, out);
}

// x·(Rz(theta)·z). Rz(theta) is diagonal: multiply skips its two zero entries, so each entry of
// Rz·z is the one term of its row added to a sum started at +0, which is what is written here.
Mat2 rz_sandwich(const Mat2& x, double theta, const Mat2& z) {
    const std::array<Complex, 2> phase = {fixed::unit_phase(-theta / 2.0),
                                          fixed::unit_phase(theta / 2.0)};
    Mat2 rz_z{};
    for (std::size_t i = 0; i < 2; ++i) {
        const Complex e = phase[i];
        if (fixed::magnitude_below(e, 1e-15)) continue;
        for (std::size_t k = 0; k < 2; ++k) {
            const Complex b = z[i][k];
            rz_z[i][k] = Complex(0.0 + (e.real() * b.real() - e.imag() * b.imag()),
                                 0.0 + (e.real() * b.imag() + e.imag() * b.real()));
        }
    }
    return fixed::multiply(x, rz_z);
}

}  // namespace

int select_best_nbasis(double a, double b, double c, double basis_b) {
    constexpr double kQuarterPi = 0.7853981633974483;
    // Most unitaries need all three: with a in [-0.1, 0.885] and |b| <= 0.885 (the chamber and
    // a margin) every sine squared below is at most 0.6, so each fidelity is at most
    // 1 - 0.512·sin(c)^2, and with |c| in [1e-4, 1.5] that is below 1 - 5e-9, far below where
    // the rounding of their terms (well under 1e-14) could bring one within 1e-12 of 1.
    if (basis_b == 0.0 && a >= -0.1 && a <= 0.885 && std::abs(b) <= 0.885 && std::abs(c) >= 1e-4 &&
        std::abs(c) <= 1.5) {
        return 3;
    }
    const auto square = [](double x) { return x * x; };
    const double f0 = (square(4.0 * std::cos(a) * std::cos(b) * std::cos(c)) +
                       square(4.0 * std::sin(a) * std::sin(b) * std::sin(c)) + 4.0) /
                      20.0;
    const double f1 =
        (square(4.0 * std::cos(kQuarterPi - a) * std::cos(basis_b - b) * std::cos(c)) +
         square(4.0 * std::sin(kQuarterPi - a) * std::sin(basis_b - b) * std::sin(c)) + 4.0) /
        20.0;
    const double f2 = (square(4.0 * std::cos(c)) + 4.0) / 20.0;
    double best = f0;
    int k = 0;
    if (f1 > best + 1e-12) {
        best = f1;
        k = 1;
    }
    if (f2 > best + 1e-12) {
        best = f2;
        k = 2;
    }
    if (1.0 > best + 1e-12) k = 3;
    return k;
}

OperationList two_qubit_unitary_to_basis(const Matrix& U, int q0, int q1, const BasisSet& basis) {
    detail::GateRecords gates;
    detail::two_qubit_unitary_to_basis(U, q0, q1, basis, detail::single_qubit_form(basis), gates);
    return detail::to_operations(gates);
}

void detail::two_qubit_unitary_to_basis(const Matrix& U,
                                        int q0,
                                        int q1,
                                        const BasisSet& basis,
                                        const SingleQubitForm& form,
                                        GateRecords& out) {
    if (matrix_utils::is_identity(U, 1e-10)) return;
    two_qubit_non_identity_to_basis(fixed::from_matrix<4>(U), q0, q1, basis, form, out);
}

void detail::two_qubit_unitary_to_basis(const Mat4& u,
                                        int q0,
                                        int q1,
                                        const BasisSet& basis,
                                        const SingleQubitForm& form,
                                        GateRecords& out) {
    if (fixed::is_identity(u, 1e-10)) return;
    two_qubit_non_identity_to_basis(u, q0, q1, basis, form, out);
}

namespace {

// The direct gate `u` is up to phase, among those held (kDirectGateNames' index), or -1.
int direct_gate_index(const Mat4& u, const std::array<bool, kDirectGateNames.size()>& held) {
    const SynthesisConstants& constant = constants();
    for (std::size_t i = 0; i < kDirectGateNames.size(); ++i) {
        if (!held[i]) continue;
        if (close_up_to_phase(u, constant.direct[i], 1e-8)) return static_cast<int>(i);
    }
    return -1;
}

using Stage = std::pair<Mat2, Mat2>;
using Stages = std::array<Stage, 4>;

// The one-qubit unitaries (on q0, q1) before, between and after the k CX blocks, each from
// what it needs alone: the first from k2, the last from k1, those between from the
// coefficients; without blocks the one stage takes both factors.
Stage first_stage(const Stage& k2, int k) {
    using fixed::multiply;
    const FixedCxFactors& f = constants().cx_factors;
    switch (k) {
        case 1:
            return {multiply(f.k2_left_inv, k2.first), multiply(f.k2_right_inv, k2.second)};
        case 2:
            return {multiply(f.cx2_stage0_left, k2.first), multiply(f.cx2_stage0_right, k2.second)};
        default:
            return {multiply(f.cx3_stage0_left, k2.first), multiply(f.cx3_stage0_right, k2.second)};
    }
}

Stage last_stage(const Stage& k1, int k) {
    using fixed::multiply;
    const FixedCxFactors& f = constants().cx_factors;
    switch (k) {
        case 1:
            return {multiply(k1.first, f.k1_left_inv), multiply(k1.second, f.k1_right_inv)};
        case 2:
            return {multiply(k1.first, f.cx2_stage2_left), multiply(k1.second, f.cx2_stage2_right)};
        default:
            return {multiply(k1.first, f.cx3_stage3_left), multiply(k1.second, f.cx3_stage3_right)};
    }
}

// Stage j of k, 0 < j < k.
Stage middle_stage(double a, double b, double c, int k, int j) {
    const FixedCxFactors& f = constants().cx_factors;
    if (k == 2) {
        return {rz_sandwich(f.cx2_stage1_left_a, -2.0 * a, f.cx2_stage1_left_b),
                rz_sandwich(f.cx2_stage1_right_a, 2.0 * b, f.cx2_stage1_right_b)};
    }
    if (j == 1) {
        return {rz_sandwich(f.cx3_stage1_left_a, -2.0 * a, f.cx3_stage1_left_b),
                rz_sandwich(f.cx3_stage1_right_a, 2.0 * b, f.cx3_stage1_right_b)};
    }
    return {f.cx3_stage2_left, rz_sandwich(f.cx3_stage2_right_a, -2.0 * c, f.cx3_stage2_right_b)};
}

// single_qubit_u3_gate_count(rz_sandwich(x, theta, z)) for unitary x and z. That count is one
// wherever the squared magnitudes of the product's first column lie certainly apart (their
// ratio between about 2.5e-13 and 198), and those are written out here without the product:
// row r gives |p + q·e^(i·theta)|^2 with p = x[r][0]·z[0][0] and q = x[r][1]·z[1][0], within
// 1e-13 of the product's own squares (entries of unitaries, each rounded a few times). A ratio
// inside [1e-9, 190] by more than that answers as the product would; anything else, a NaN
// included, takes the product.
std::size_t rz_sandwich_u3_count(const Mat2& x, double theta, const Mat2& z) {
    const Complex turn = fixed::unit_phase(theta);
    const auto column_square = [&](std::size_t row) {
        const Complex p = x[row][0] * z[0][0];
        const Complex q = x[row][1] * z[1][0];
        return std::norm(p) + std::norm(q) + 2.0 * (std::conj(p) * q * turn).real();
    };
    const double lower = column_square(1);
    const double upper = column_square(0);
    if (lower >= 1e-9 && lower <= 190.0 * upper - 1e-10) return 1;
    return detail::single_qubit_u3_gate_count(rz_sandwich(x, theta, z));
}

// The constant factors first_stage(·, k) puts before k2's factors (on q0, on q1).
std::pair<const Mat2&, const Mat2&> first_stage_constants(int k) {
    const FixedCxFactors& f = constants().cx_factors;
    if (k == 1) return {f.k2_left_inv, f.k2_right_inv};
    if (k == 2) return {f.cx2_stage0_left, f.cx2_stage0_right};
    return {f.cx3_stage0_left, f.cx3_stage0_right};
}

// The constant factors last_stage(·, k) puts after k1's factors (on q0, on q1).
std::pair<const Mat2&, const Mat2&> last_stage_constants(int k) {
    const FixedCxFactors& f = constants().cx_factors;
    if (k == 1) return {f.k1_left_inv, f.k1_right_inv};
    if (k == 2) return {f.cx2_stage2_left, f.cx2_stage2_right};
    return {f.cx3_stage3_left, f.cx3_stage3_right};
}

// Whether both factors of first_stage(t.k2(), k) certainly count one u3 each, told from the
// first columns of k2's factors without the product-gate split: the stage's columns are those
// times the stage's constant factors.
bool first_stage_certainly_two(const detail::WeylStages& t, int k) {
    const auto columns = t.k2_first_columns();
    if (!columns) return false;
    const auto [left, right] = first_stage_constants(k);
    const auto certainly_one = [](const Mat2& m, Complex c0, Complex c1) {
        return detail::u3_count_certainly_one(m[0][0] * c0 + m[0][1] * c1,
                                              m[1][0] * c0 + m[1][1] * c1);
    };
    return certainly_one(left, (*columns)[0], (*columns)[1]) &&
           certainly_one(right, (*columns)[2], (*columns)[3]);
}

// Whether both factors of last_stage(t.k1(), k) certainly count one u3 each, told from the
// first rows of k1's factors without the product-gate split: the stage's rows are those times
// the stage's constant factors. Those factors are unitary only within the split's error, so
// the rows stand for the columns only far inside the band.
bool last_stage_certainly_two(const detail::WeylStages& t, int k) {
    const auto rows = t.k1_first_rows();
    if (!rows) return false;
    const auto [left, right] = last_stage_constants(k);
    const auto certainly_one = [](Complex r0, Complex r1, const Mat2& m) {
        return detail::u3_count_certainly_one_by_row(r0 * m[0][0] + r1 * m[1][0],
                                                     r0 * m[0][1] + r1 * m[1][1]);
    };
    return certainly_one((*rows)[0], (*rows)[1], left) &&
           certainly_one((*rows)[2], (*rows)[3], right);
}

// A count from below of the pulse form's gates for both factors of last_stage(t.k1(), k), from
// the first rows of k1's factors without the product-gate split: 3 for each factor whose row
// settles that its count from below is 3 or more, else 0 for it. Out of line: inlined, it made
// every count into u3, which never calls it, some 60 instructions longer.
[[gnu::noinline]] std::size_t last_stage_pulses_from_rows(const detail::WeylStages& t, int k) {
    const auto rows = t.k1_first_rows();
    if (!rows) return 0;
    const auto [left, right] = last_stage_constants(k);
    const auto at_least = [](Complex r0, Complex r1, const Mat2& m) -> std::size_t {
        return detail::pulse_count_certainly_three_by_row(r0 * m[0][0] + r1 * m[1][0],
                                                          r0 * m[0][1] + r1 * m[1][1])
                   ? 3
                   : 0;
    };
    return at_least((*rows)[0], (*rows)[1], left) + at_least((*rows)[2], (*rows)[3], right);
}

// A count from below of the pulse form's gates for both factors of first_stage(t.k2(), k), from
// the first columns of k2's factors without the product-gate split: 3 for each factor whose
// column settles that its count from below is 3 or more, else 0 for it.
[[gnu::noinline]] std::size_t first_stage_pulses_from_columns(const detail::WeylStages& t, int k) {
    const auto columns = t.k2_first_columns();
    if (!columns) return 0;
    const auto [left, right] = first_stage_constants(k);
    const auto at_least = [](const Mat2& m, Complex c0, Complex c1) -> std::size_t {
        return detail::pulse_count_certainly_three(m[0][0] * c0 + m[0][1] * c1,
                                                   m[1][0] * c0 + m[1][1] * c1)
                   ? 3
                   : 0;
    };
    return at_least(left, (*columns)[0], (*columns)[1]) +
           at_least(right, (*columns)[2], (*columns)[3]);
}

// The pulse form's count from below of both factors of middle_stage(a, b, c, k, j), which goes
// into `stage`. Out of line, so that the counts into u3 keep their short path.
[[gnu::noinline]] std::size_t middle_stage_pulses_at_least(
    double a, double b, double c, int k, int j, const detail::SingleQubitForm& form, Stage& stage) {
    stage = middle_stage(a, b, c, k, j);
    // Between the last two of three blocks the left factor is a constant, its count from below
    // taken once.
    const std::size_t left = k == 3 && j == 2
                                 ? constants().cx3_stage2_left_pulses_at_least[pulse_form_index(
                                       form.pulse[0] == 'h', form.use_x)]
                                 : detail::single_qubit_gates_at_least(stage.first, form);
    return left + detail::single_qubit_gates_at_least(stage.second, form);
}

// The u3 counts of middle_stage(a, b, c, k, j), both factors, without the stage where the
// magnitudes settle them.
std::size_t middle_stage_u3_count(double a, double b, double c, int k, int j) {
    const SynthesisConstants& constant = constants();
    const FixedCxFactors& f = constant.cx_factors;
    if (k == 2) {
        return rz_sandwich_u3_count(f.cx2_stage1_left_a, -2.0 * a, f.cx2_stage1_left_b) +
               rz_sandwich_u3_count(f.cx2_stage1_right_a, 2.0 * b, f.cx2_stage1_right_b);
    }
    if (j == 1) {
        return rz_sandwich_u3_count(f.cx3_stage1_left_a, -2.0 * a, f.cx3_stage1_left_b) +
               rz_sandwich_u3_count(f.cx3_stage1_right_a, 2.0 * b, f.cx3_stage1_right_b);
    }
    return constant.cx3_stage2_left_u3_count +
           rz_sandwich_u3_count(f.cx3_stage2_right_a, -2.0 * c, f.cx3_stage2_right_b);
}

Stages cx_stages(const detail::FixedWeylDecomposition& t, int k) {
    Stages stages{};
    if (k == 0) {
        stages[0] = {fixed::multiply(t.k1_left, t.k2_left),
                     fixed::multiply(t.k1_right, t.k2_right)};
        return stages;
    }
    stages[0] = first_stage({t.k2_left, t.k2_right}, k);
    for (int j = 1; j < k; ++j) stages[j] = middle_stage(t.a, t.b, t.c, k, j);
    stages[k] = last_stage({t.k1_left, t.k1_right}, k);
    return stages;
}

// The synthesis of a unitary that is no direct gate, from its Weyl decomposition.
void append_cx_synthesis(const detail::FixedWeylDecomposition& t,
                         int q0,
                         int q1,
                         const BasisSet& basis,
                         const std::array<bool, kDirectGateNames.size()>& held,
                         const detail::SingleQubitForm& form,
                         GateRecords& out) {
    const int k = select_best_nbasis(t.a, t.b, t.c, 0.0);
    const Stages stages = cx_stages(t, k);

    out.reserve(out.size() + static_cast<std::size_t>(4 * k + 2));
    for (int j = 0; j <= k; ++j) {
        append_single_qubit_synthesis(stages[j].first, q0, form, out);
        append_single_qubit_synthesis(stages[j].second, q1, form, out);
        if (j < k) append_cx_equivalent(q0, q1, basis, held, form, out);
    }
}

// The one-qubit gates of the stages between and around k > 0 blocks, added to `counts` (whose
// two-qubit count is k) from below and stopped once `enough` are counted, in full otherwise, for
// the pulse forms (kPulses) or u3; each has a path of its own.
template <bool kPulses>
[[gnu::noinline]] void count_stages(const detail::WeylStages& t,
                                    int k,
                                    const detail::SingleQubitForm& form,
                                    std::size_t enough,
                                    detail::TwoQubitGateCounts& counts) {
    using detail::single_qubit_gate_count;
    using detail::single_qubit_gates_at_least;
    const double a = t.a();
    const double b = t.b();
    const double c = t.c();
    // Every stage adds gates, none takes any away: once `enough` are counted, the stages not
    // yet counted cannot bring the total below it. The stages are first counted from below,
    // which for u3 is their count, the cheapest first, the one after the last block (a
    // product-gate split of its own) last. A split left out would not have failed either: the
    // diagonalisation is checked (off-diagonal weight below 1e-12), so for a unitary U each
    // factor lies within about 1e-6 of a product of one-qubit unitaries, one of whose
    // left-column blocks has a determinant of magnitude 1/2 or more where the split gives up
    // below 0.1; an input with a NaN fails the diagonalisation before.
    std::array<Stage, 4> stages{};
    const auto at_least = [&](const Stage& stage) {
        counts.one_qubit += single_qubit_gates_at_least(stage.first, form);
        counts.one_qubit += single_qubit_gates_at_least(stage.second, form);
        return counts.two_qubit + counts.one_qubit >= enough;
    };
    bool reached = false;
    for (int j = 1; j < k; ++j) {
        if (!kPulses) {
            // Only the pulse forms read the stages again below.
            counts.one_qubit += middle_stage_u3_count(a, b, c, k, j);
            reached = counts.two_qubit + counts.one_qubit >= enough;
            continue;
        }
        counts.one_qubit +=
            middle_stage_pulses_at_least(a, b, c, k, j, form, stages[static_cast<std::size_t>(j)]);
        reached = counts.two_qubit + counts.one_qubit >= enough;
    }
    // Into pulses the stage after the last block is first bounded from k1's first rows, which
    // cost about half its split, then the stage before the first block from k2's first
    // columns, which cost a small part of its split: most blocks need little more than the
    // middle stages give, and those bounds often bring it without either split. Where they do
    // not, each stage is counted as before in its place.
    std::size_t last_from_rows = 0;
    if (!reached && kPulses) {
        last_from_rows = last_stage_pulses_from_rows(t, k);
        counts.one_qubit += last_from_rows;
        reached = counts.two_qubit + counts.one_qubit >= enough;
    }
    std::size_t first_from_columns = 0;
    if (!reached && kPulses) {
        first_from_columns = first_stage_pulses_from_columns(t, k);
        counts.one_qubit += first_from_columns;
        reached = counts.two_qubit + counts.one_qubit >= enough;
    }
    if (!reached && !kPulses && first_stage_certainly_two(t, k)) {
        counts.one_qubit += 2;
        reached = counts.two_qubit + counts.one_qubit >= enough;
    } else if (!reached) {
        counts.one_qubit -= first_from_columns;
        stages[0] = first_stage(t.k2(), k);
        reached = at_least(stages[0]);
    }
    if (!reached && !kPulses && last_stage_certainly_two(t, k)) {
        counts.one_qubit += 2;
    } else if (!reached) {
        counts.one_qubit -= last_from_rows;
        stages[static_cast<std::size_t>(k)] = last_stage(t.k1(), k);
        reached = at_least(stages[static_cast<std::size_t>(k)]);
        // For u3 every stage is counted in full by now.
        if (!kPulses) reached = false;
    }
    if (reached) {
        counts.partial = true;
    } else if (kPulses) {
        counts.one_qubit = 0;
        for (int j = 0; j <= k; ++j) {
            counts.one_qubit +=
                single_qubit_gate_count(stages[static_cast<std::size_t>(j)].first, form);
            counts.one_qubit +=
                single_qubit_gate_count(stages[static_cast<std::size_t>(j)].second, form);
        }
    }
}

}  // namespace

void detail::two_qubit_non_identity_to_basis(const Mat4& u,
                                             int q0,
                                             int q1,
                                             const BasisSet& basis,
                                             const SingleQubitForm& form,
                                             GateRecords& out) {
    const std::array<bool, kDirectGateNames.size()> held = direct_gates_held(basis);
    const int direct = direct_gate_index(u, held);
    if (direct >= 0) {
        append_gate(kDirectGateNames[static_cast<std::size_t>(direct)], q0, q1, out);
        return;
    }
    append_cx_synthesis(detail::weyl_decompose(u), q0, q1, basis, held, form, out);
}

detail::HeldDirectGates detail::held_direct_gates(const BasisSet& basis) {
    return direct_gates_held(basis);
}

void detail::two_qubit_stages_to_basis(const WeylStages& stages,
                                       int q0,
                                       int q1,
                                       const BasisSet& basis,
                                       const HeldDirectGates& held,
                                       const SingleQubitForm& form,
                                       GateRecords& out) {
    append_cx_synthesis(stages.all(), q0, q1, basis, held, form, out);
}

std::optional<detail::TwoQubitGateCounts> detail::two_qubit_gate_counts(
    const Mat4& u, const BasisSet& basis, const SingleQubitForm& form) {
    return two_qubit_gate_counts(u, basis, form, SIZE_MAX);
}

std::optional<detail::TwoQubitGateCounts> detail::two_qubit_gate_counts(const Mat4& u,
                                                                        const BasisSet& basis,
                                                                        const SingleQubitForm& form,
                                                                        std::size_t enough) {
    using Family = SingleQubitForm::Family;
    // Nothing is read off the basis for a form not counted.
    if (form.family != Family::kU3 && form.family != Family::kPulses) return std::nullopt;
    std::optional<WeylStages> stages;
    return two_qubit_gate_counts(u, held_direct_gates(basis), form, enough, stages);
}

std::optional<detail::TwoQubitGateCounts> detail::two_qubit_gate_counts(
    const Mat4& u,
    const HeldDirectGates& held,
    const SingleQubitForm& form,
    std::size_t enough,
    std::optional<WeylStages>& weyl) {
    using Family = SingleQubitForm::Family;
    if (form.family != Family::kU3 && form.family != Family::kPulses) return std::nullopt;
    TwoQubitGateCounts counts;
    if (fixed::is_identity(u, 1e-10)) return counts;
    const int direct = direct_gate_index(u, held);
    if (direct >= 0) {
        counts.total = 1;
        counts.two_qubit = 1;
        counts.two_qubit_name = kDirectGateNames[static_cast<std::size_t>(direct)];
        return counts;
    }
    const detail::WeylStages& t = weyl.emplace(u);
    // Read once: the stages live with the caller, where the calls below might change them for
    // all the compiler knows.
    const double a = t.a();
    const double b = t.b();
    const double c = t.c();
    const int k = select_best_nbasis(a, b, c, 0.0);
    // Without cx the blocks are written with other gates, some of them one-qubit ones.
    if (k > 0 && !held[0]) return std::nullopt;
    counts.two_qubit = static_cast<std::size_t>(k);
    if (k > 0) counts.two_qubit_name = kDirectGateNames[0];
    if (k == 0) {
        const Stage k1 = t.k1();
        const Stage k2 = t.k2();
        counts.one_qubit = single_qubit_gate_count(fixed::multiply(k1.first, k2.first), form) +
                           single_qubit_gate_count(fixed::multiply(k1.second, k2.second), form);
        counts.total = counts.one_qubit + counts.two_qubit;
        return counts;
    }
    if (form.family == Family::kU3) {
        count_stages<false>(t, k, form, enough, counts);
    } else {
        count_stages<true>(t, k, form, enough, counts);
    }
    counts.total = counts.one_qubit + counts.two_qubit;
    return counts;
}

TwoQubitDecomposition decompose_two_qubit(const Matrix& U) {
    if (U.size() != 4 || U[0].size() != 4) {
        throw std::invalid_argument("Matrix must be 4x4 for two-qubit decomposition");
    }
    const WeylDecomposition w = weyl_decompose(U);
    TwoQubitDecomposition out{matrix_utils::tensor_product(w.k1_left, w.k1_right),
                              matrix_utils::tensor_product(w.k2_left, w.k2_right),
                              matrix_utils::identity(4),
                              matrix_utils::identity(4),
                              w.a,
                              w.b,
                              w.c,
                              3,
                              w.global_phase};
    const auto tiny = [](double x) { return std::abs(x) < 1e-8; };
    if (tiny(w.a) && tiny(w.b) && tiny(w.c)) {
        out.basis_gate_count = 0;
    } else if (tiny(w.b) && tiny(w.c)) {
        out.basis_gate_count = 1;
    } else if (tiny(w.c)) {
        out.basis_gate_count = 2;
    }
    return out;
}

}  // namespace vexa
