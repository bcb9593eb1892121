#include "synthesis/weyl_decomposition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "synthesis/eigen.hpp"

namespace vexa {

using matrix_utils::Matrix;
namespace fixed = matrix_utils::fixed;
using fixed::Mat2;
using fixed::Mat4;

namespace {

using Complex = std::complex<double>;

constexpr double kPi = std::numbers::pi;
constexpr Complex kI{0.0, 1.0};

using fixed::unit_phase;

// The entries of Bu by rows and columns, and of Bu^-1 likewise, for the products into and out
// of the magic basis; magic_constants() checks them against the matrices.
constexpr fixed::SparseLines kMagicRows = {{{{{0, false, 1.0}, {1, true, 1.0}}},
                                            {{{2, true, 1.0}, {3, false, 1.0}}},
                                            {{{2, true, 1.0}, {3, false, -1.0}}},
                                            {{{0, false, 1.0}, {1, true, -1.0}}}}};
constexpr fixed::SparseLines kMagicColumns = {{{{{0, false, 1.0}, {3, false, 1.0}}},
                                               {{{0, true, 1.0}, {3, true, -1.0}}},
                                               {{{1, true, 1.0}, {2, true, 1.0}}},
                                               {{{1, false, 1.0}, {2, false, -1.0}}}}};
constexpr fixed::SparseLines kInverseRows = {{{{{0, false, 0.5}, {3, false, 0.5}}},
                                              {{{0, true, -0.5}, {3, true, 0.5}}},
                                              {{{1, true, -0.5}, {2, true, -0.5}}},
                                              {{{1, false, 0.5}, {2, false, -0.5}}}}};
constexpr fixed::SparseLines kInverseColumns = {{{{{0, false, 0.5}, {1, true, -0.5}}},
                                                 {{{2, true, -0.5}, {3, false, 0.5}}},
                                                 {{{2, true, -0.5}, {3, false, -0.5}}},
                                                 {{{0, false, 0.5}, {1, true, 0.5}}}}};

struct MagicConstants {
    Mat4 magic;
    Mat4 inverse;
};

const MagicConstants& magic_constants() {
    static const MagicConstants value = [] {
        const MagicConstants m{fixed::from_matrix<4>(magic_basis()),
                               fixed::from_matrix<4>(magic_basis_inverse())};
        if (!fixed::lists_left_factor(kMagicRows, m.magic) ||
            !fixed::lists_right_factor(kMagicColumns, m.magic) ||
            !fixed::lists_left_factor(kInverseRows, m.inverse) ||
            !fixed::lists_right_factor(kInverseColumns, m.inverse)) {
            throw std::logic_error("magic basis tables disagree with the magic basis");
        }
        return m;
    }();
    return value;
}

// (Bu·x)·Bu^-1.
Mat4 from_magic_fixed(const Mat4& x) {
    const MagicConstants& m = magic_constants();
    return fixed::multiply_right_listed<kInverseColumns>(
        fixed::multiply_left_listed<kMagicRows>(m.magic, x), m.inverse);
}

// (Bu^-1·x)·Bu.
Mat4 to_magic_fixed(const Mat4& x) {
    const MagicConstants& m = magic_constants();
    return fixed::multiply_right_listed<kMagicColumns>(
        fixed::multiply_left_listed<kInverseRows>(m.inverse, x), m.magic);
}

// i·X, i·Y and i·Z, with their entries by rows and columns for the products of the folding
// into the Weyl chamber; pauli_constants() checks them against the matrices.
constexpr fixed::ListedLines<2, 1> kIXRows = {{{{{1, true, 1.0}}}, {{{0, true, 1.0}}}}};
constexpr fixed::ListedLines<2, 1> kIXColumns = {{{{{1, true, 1.0}}}, {{{0, true, 1.0}}}}};
constexpr fixed::ListedLines<2, 1> kIYRows = {{{{{1, false, 1.0}}}, {{{0, false, -1.0}}}}};
constexpr fixed::ListedLines<2, 1> kIYColumns = {{{{{1, false, -1.0}}}, {{{0, false, 1.0}}}}};
constexpr fixed::ListedLines<2, 1> kIZRows = {{{{{0, true, 1.0}}}, {{{1, true, -1.0}}}}};
constexpr fixed::ListedLines<2, 1> kIZColumns = {{{{{0, true, 1.0}}}, {{{1, true, -1.0}}}}};

struct PauliConstants {
    Mat2 i_x;
    Mat2 i_y;
    Mat2 i_z;
};

const PauliConstants& pauli_constants() {
    static const PauliConstants value = [] {
        const PauliConstants p{Mat2{{{0.0, kI}, {kI, 0.0}}},
                               Mat2{{{0.0, 1.0}, {-1.0, 0.0}}},
                               fixed::from_matrix<2>(iZ)};
        if (!fixed::lists_left_factor(kIXRows, p.i_x) ||
            !fixed::lists_right_factor(kIXColumns, p.i_x) ||
            !fixed::lists_left_factor(kIYRows, p.i_y) ||
            !fixed::lists_right_factor(kIYColumns, p.i_y) ||
            !fixed::lists_left_factor(kIZRows, p.i_z) ||
            !fixed::lists_right_factor(kIZColumns, p.i_z)) {
            throw std::logic_error("Pauli tables disagree with the Pauli matrices");
        }
        return p;
    }();
    return value;
}

// fixed::det4(p).real() < 0 for the real eigenvector matrix p (imaginary parts ±0). For a
// finite p every complex product and sum of det4 has imaginary part ±0 and as real part the
// real operation's result up to the sign of a zero, so the real determinant, written the same
// way, is below zero exactly when det4's real part is.
bool determinant_below_zero(const Mat4& p) {
    if (!fixed::all_finite(p)) return fixed::det4(p).real() < 0.0;
    std::array<std::array<double, 4>, 4> m{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (p[i][j].imag() != 0.0) return fixed::det4(p).real() < 0.0;
            m[i][j] = p[i][j].real();
        }
    }
    return fixed::cofactor_det4(m) < 0.0;
}

struct FixedProductFactors {
    Mat2 left;
    Mat2 right;
    double phase;
};

// Entry (i, column) of k·(I ⊗ rh) for a finite k and rh, column 0 or 2, with the bits of the
// full product: the zero blocks of I ⊗ rh give zero terms, which leave a sum started at +0 as
// it is, and its other entries are those of rh but for the sign of a zero part, which a
// product term never keeps unless the whole term is zero.
Complex left_column_entry(const Mat4& k, const Mat2& rh, int i, int column) {
    double re = 0.0;
    double im = 0.0;
    for (int j = column; j < column + 2; ++j) {
        const Complex x = k[i][j];
        if (fixed::magnitude_below(x, 1e-15)) continue;
        const Complex b = rh[j - column][0];
        re += x.real() * b.real() - x.imag() * b.imag();
        im += x.real() * b.imag() + x.imag() * b.real();
    }
    return Complex(re, im);
}

FixedProductFactors split_product(const Mat4& k, bool with_phase = true) {
    Mat2 r = {{{k[0][0], k[0][1]}, {k[1][0], k[1][1]}}};
    Complex det_r = r[0][0] * r[1][1] - r[0][1] * r[1][0];
    if (std::abs(det_r) < 0.1) {
        r = {{{k[2][0], k[2][1]}, {k[3][0], k[3][1]}}};
        det_r = r[0][0] * r[1][1] - r[0][1] * r[1][0];
        if (std::abs(det_r) < 0.1) {
            throw std::runtime_error(
                "decompose_product_gate: unable to decompose, detR < 0.1. This indicates M2 "
                "diagonalization produced a degenerate K matrix; P is not in SO(4).");
        }
    }
    const Complex root_r = std::sqrt(det_r);
    for (auto& row : r) {
        for (auto& entry : row) entry /= root_r;
    }
    const Mat2 rh = fixed::conjugate_transpose(r);
    Mat2 l;
    if (fixed::all_finite(k) && fixed::all_finite(rh)) {
        l = {{{left_column_entry(k, rh, 0, 0), left_column_entry(k, rh, 0, 2)},
              {left_column_entry(k, rh, 2, 0), left_column_entry(k, rh, 2, 2)}}};
    } else {
        const Mat4 t = fixed::multiply(k, fixed::tensor_product(fixed::identity2(), rh));
        l = {{{t[0][0], t[0][2]}, {t[2][0], t[2][2]}}};
    }
    const Complex det_l = l[0][0] * l[1][1] - l[0][1] * l[1][0];
    const Complex root_l = std::sqrt(det_l);
    for (auto& row : l) {
        for (auto& entry : row) entry /= root_l;
    }
    return FixedProductFactors{l, r, with_phase ? std::arg(det_l) / 2.0 : 0.0};
}

// Canonical coefficients as the Weyl chamber's sort order wants them, with the permutation
// applied to d0..d2 and to the first three columns of P.
void order_by_chamber_key(std::array<double, 3>& cs, std::array<double, 4>& d, Mat4& p) {
    std::array<double, 3> key{};
    for (int k = 0; k < 3; ++k) {
        const double r = fixed::remainder_of(cs[k], kPi / 2.0);
        key[k] = std::min(r, kPi / 2.0 - r);
    }
    std::array<int, 3> sorted{0, 1, 2};
    fixed::stable_sort_by_key(sorted, key);
    const std::array<int, 3> order{sorted[1], sorted[2], sorted[0]};
    const std::array<double, 3> old_cs = cs;
    const std::array<double, 4> old_d = d;
    const Mat4 old_p = p;
    for (int k = 0; k < 3; ++k) {
        cs[k] = old_cs[order[k]];
        d[k] = old_d[order[k]];
        for (int row = 0; row < 4; ++row) p[row][k] = old_p[row][order[k]];
    }
}

}  // namespace

const Matrix iZ = {{kI, 0.0}, {0.0, -kI}};

Matrix magic_basis() {
    return {{1.0, kI, 0.0, 0.0}, {0.0, 0.0, kI, 1.0}, {0.0, 0.0, kI, -1.0}, {1.0, -kI, 0.0, 0.0}};
}

Matrix magic_basis_inverse() {
    const Complex h = 0.5;
    const Complex hi{0.0, 0.5};
    return {{h, 0.0, 0.0, h}, {-hi, 0.0, 0.0, hi}, {0.0, -hi, -hi, 0.0}, {0.0, h, -h, 0.0}};
}

Matrix from_magic_basis(const Matrix& X) {
    return matrix_utils::multiply(matrix_utils::multiply(magic_basis(), X), magic_basis_inverse());
}

Matrix rz_matrix(double theta) {
    return {{std::exp(Complex(0.0, -theta / 2.0)), 0.0},
            {0.0, std::exp(Complex(0.0, theta / 2.0))}};
}

ProductGateFactors decompose_product_gate(const Matrix& K) {
    const FixedProductFactors f = split_product(fixed::from_matrix<4>(K));
    return ProductGateFactors{fixed::to_matrix(f.left), fixed::to_matrix(f.right), f.phase};
}

double detail::local_class_overlap(const Mat4& U) {
    // The eigenvalues of M^T M are the squared phases of the canonical interaction; a global
    // phase of U turns its trace without changing the magnitude. With Y = antidiag(1, -1, -1, 1),
    // Bu^-T Bu^-1 = Y / 2 and Bu Bu^T = 2 Y, so tr(M^T M) = tr(U^T Y U Y): a signed sum of each
    // entry times the entry mirrored through the centre, in which rows 2 and 3 give the terms of
    // rows 1 and 0 again. Every entry takes part, so a NaN still comes through. Only whether the
    // overlap is far below 1 is asked of it, so its last bits need not be those of the products.
    constexpr double kSign[4] = {1.0, -1.0, -1.0, 1.0};
    Complex half = 0.0;
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 4; ++i) {
            half += (kSign[k] * kSign[i]) * (U[k][i] * U[3 - k][3 - i]);
        }
    }
    return std::norm(2.0 * half) / 16.0;
}

detail::WeylStages::WeylStages(const Mat4& U) : p_{}, d_{}, cs_{}, folds_{}, quarter_folds_(0) {
    using fixed::multiply;

    phase0_ = std::arg(fixed::det4(U)) / 4.0;
    const Mat4 us = fixed::scalar_multiply(unit_phase(-phase0_), U);
    up_ = to_magic_fixed(us);
    const Mat4 m2 = multiply(fixed::transpose(up_), up_);

    std::array<Complex, 4> diag{};
    if (!matrix_utils::detail::simultaneous_diag_4x4(m2, p_, diag)) {
        throw std::runtime_error("Failed to diagonalize M2");
    }

    // The last phase is taken from the other three, so its own argument is never needed.
    for (int k = 0; k < 3; ++k) d_[k] = -std::arg(diag[k]) / 2.0;
    d_[3] = -(d_[0] + d_[1] + d_[2]);
    for (int k = 0; k < 3; ++k) {
        cs_[k] = fixed::remainder_of((d_[k] + d_[3]) / 2.0, 2.0 * kPi);
        if (cs_[k] < 0.0) cs_[k] += 2.0 * kPi;
    }
    order_by_chamber_key(cs_, d_, p_);
    if (determinant_below_zero(p_)) {
        for (int row = 0; row < 4; ++row) p_[row][3] = -p_[row][3];
    }

    // Fold the coefficients into the chamber; the factors and the phase take up each fold
    // when they are built.
    int n = 0;
    if (cs_[0] > kPi / 2.0) {
        cs_[0] -= 3.0 * kPi / 2.0;
        folds_[kYOver] = true;
    }
    if (cs_[1] > kPi / 2.0) {
        cs_[1] -= 3.0 * kPi / 2.0;
        folds_[kXOver] = true;
    }
    if (cs_[0] > kPi / 4.0) {
        cs_[0] = kPi / 2.0 - cs_[0];
        n += 1;
        folds_[kYHalf] = true;
    }
    if (cs_[1] > kPi / 4.0) {
        cs_[1] = kPi / 2.0 - cs_[1];
        n += 1;
        folds_[kXHalf] = true;
    }
    if (cs_[2] > kPi / 2.0) {
        cs_[2] -= 3.0 * kPi / 2.0;
        folds_[kZOver] = true;
    }
    if (n == 1) {
        cs_[2] = kPi / 2.0 - cs_[2];
        folds_[kZOdd] = true;
    }
    if (cs_[2] > kPi / 4.0) {
        cs_[2] -= kPi / 2.0;
        folds_[kZHalf] = true;
    }
    quarter_folds_ = n;
}

std::pair<Mat2, Mat2> detail::WeylStages::k1_factors(bool with_phase, double& phase) const {
    Mat4 pd = p_;
    for (int k = 0; k < 4; ++k) {
        const Complex factor = unit_phase(d_[k]);
        for (int row = 0; row < 4; ++row) pd[row][k] *= factor;
    }
    const FixedProductFactors k1 =
        split_product(from_magic_fixed(fixed::multiply(up_, pd)), with_phase);
    phase = k1.phase;
    // Each conjugation of a fold by i·Pauli is absorbed into the local factors.
    const PauliConstants& pauli = pauli_constants();
    Mat2 left = k1.left;
    Mat2 right = k1.right;
    if (folds_[kYOver]) {
        left = fixed::multiply_right_listed<kIYColumns>(left, pauli.i_y);
        right = fixed::multiply_right_listed<kIYColumns>(right, pauli.i_y);
    }
    if (folds_[kXOver]) {
        left = fixed::multiply_right_listed<kIXColumns>(left, pauli.i_x);
        right = fixed::multiply_right_listed<kIXColumns>(right, pauli.i_x);
    }
    if (folds_[kYHalf]) left = fixed::multiply_right_listed<kIYColumns>(left, pauli.i_y);
    if (folds_[kXHalf]) left = fixed::multiply_right_listed<kIXColumns>(left, pauli.i_x);
    if (folds_[kZOver]) {
        left = fixed::multiply_right_listed<kIZColumns>(left, pauli.i_z);
        right = fixed::multiply_right_listed<kIZColumns>(right, pauli.i_z);
    }
    if (folds_[kZOdd]) left = fixed::multiply_right_listed<kIZColumns>(left, pauli.i_z);
    if (folds_[kZHalf]) {
        left = fixed::multiply_right_listed<kIZColumns>(left, pauli.i_z);
        right = fixed::multiply_right_listed<kIZColumns>(right, pauli.i_z);
    }
    return {left, right};
}

std::pair<Mat2, Mat2> detail::WeylStages::k2_factors(bool with_phase, double& phase) const {
    const FixedProductFactors k2 =
        split_product(from_magic_fixed(fixed::transpose(p_)), with_phase);
    phase = k2.phase;
    const PauliConstants& pauli = pauli_constants();
    Mat2 right = k2.right;
    if (folds_[kYHalf]) right = fixed::multiply_left_listed<kIYRows>(pauli.i_y, right);
    if (folds_[kXHalf]) right = fixed::multiply_left_listed<kIXRows>(pauli.i_x, right);
    if (folds_[kZOdd]) right = fixed::multiply_left_listed<kIZRows>(pauli.i_z, right);
    return {k2.left, right};
}

std::pair<Mat2, Mat2> detail::WeylStages::k1() const {
    double phase = 0.0;
    return k1_factors(false, phase);
}

std::pair<Mat2, Mat2> detail::WeylStages::k2() const {
    double phase = 0.0;
    return k2_factors(false, phase);
}

detail::FixedWeylDecomposition detail::WeylStages::all() const {
    double k1_phase = 0.0;
    double k2_phase = 0.0;
    const auto [k1_left, k1_right] = k1_factors(true, k1_phase);
    const auto [k2_left, k2_right] = k2_factors(true, k2_phase);
    double g = k1_phase + k2_phase + phase0_;
    const int n = quarter_folds_;
    if (folds_[kYOver]) g += kPi / 2.0;
    if (folds_[kXOver]) g += kPi / 2.0;
    if (folds_[kYHalf]) g -= kPi / 2.0;
    if (folds_[kXHalf]) {
        g += kPi / 2.0;
        if (n == 1) g -= kPi;
    }
    if (folds_[kZOver]) {
        g += kPi / 2.0;
        if (n == 1) g -= kPi;
    }
    if (folds_[kZOdd]) g += kPi / 2.0;
    if (folds_[kZHalf]) g -= kPi / 2.0;
    return FixedWeylDecomposition{cs_[1], cs_[0], cs_[2], g, k1_left, k1_right, k2_left, k2_right};
}

std::optional<std::array<Complex, 4>> detail::WeylStages::k2_first_columns() const {
    // k2 splits k = Bu·p^T·Bu^-1. Its first two columns: Bu^-1's are (1, -i, 0, 0)/2 and
    // (0, 0, -i, 1)/2, and Bu's rows (1, i, 0, 0), (0, 0, i, 1), (0, 0, i, -1), (1, -i, 0, 0).
    std::array<Complex, 4> y0;
    std::array<Complex, 4> y1;
    for (int m = 0; m < 4; ++m) {
        y0[m] = 0.5 * p_[0][m] - 0.5 * kI * p_[1][m];
        y1[m] = -0.5 * kI * p_[2][m] + 0.5 * p_[3][m];
    }
    const auto row = [&](int r, const std::array<Complex, 4>& y) {
        switch (r) {
            case 0:
                return y[0] + kI * y[1];
            case 1:
                return kI * y[2] + y[3];
            case 2:
                return kI * y[2] - y[3];
            default:
                return y[0] - kI * y[1];
        }
    };
    // The split takes rows 0 and 1 unless their determinant lies below 0.1, then rows 2 and 3,
    // unless theirs does too; a determinant this close to the bound might go either way.
    constexpr double kBound = 0.1;
    constexpr double kNear = 1e-9;
    int top = 0;
    for (;; top += 2) {
        if (top > 2) return std::nullopt;
        const Complex r00 = row(top, y0);
        const Complex r01 = row(top, y1);
        const Complex r10 = row(top + 1, y0);
        const Complex r11 = row(top + 1, y1);
        const double det = std::abs(r00 * r11 - r01 * r10);
        if (!(std::abs(det - kBound) > kNear)) return std::nullopt;
        if (det > kBound) break;
    }
    const Complex r00 = row(top, y0);
    const Complex r01 = row(top, y1);
    // k2_left's column is k·(I ⊗ r†) read at rows 0 and 2, over its root and that of r's
    // determinant; k2_right's is r's over that root, with the folds on its left.
    std::array<Complex, 4> columns{row(0, y0) * std::conj(r00) + row(0, y1) * std::conj(r01),
                                   row(2, y0) * std::conj(r00) + row(2, y1) * std::conj(r01),
                                   r00,
                                   row(top + 1, y0)};
    Complex& a = columns[2];
    Complex& b = columns[3];
    if (folds_[kYHalf]) {
        const Complex old_a = a;
        a = b;
        b = -old_a;
    }
    if (folds_[kXHalf]) {
        const Complex old_a = a;
        a = kI * b;
        b = kI * old_a;
    }
    if (folds_[kZOdd]) {
        a = kI * a;
        b = -kI * b;
    }
    return columns;
}

std::optional<std::array<Complex, 4>> detail::WeylStages::k1_first_rows() const {
    Mat4 pd = p_;
    for (int k = 0; k < 4; ++k) {
        const Complex factor = unit_phase(d_[k]);
        for (int row = 0; row < 4; ++row) pd[row][k] *= factor;
    }
    const Mat4 x = fixed::multiply(up_, pd);
    if (!fixed::all_finite(x)) return std::nullopt;
    // The split reads k = Bu·x·Bu^-1 at row 0 and at the first two columns of the rows it
    // takes, so only those rows of Bu·x are formed. Bu's rows are (1, i, 0, 0), (0, 0, i, 1),
    // (0, 0, i, -1) and (1, -i, 0, 0); Bu^-1's columns (1, -i, 0, 0), (0, 0, -i, 1),
    // (0, 0, -i, -1) and (1, i, 0, 0), each over 2.
    const auto magic_row = [&](int r) {
        std::array<Complex, 4> y;
        for (int m = 0; m < 4; ++m) {
            switch (r) {
                case 0:
                    y[m] = x[0][m] + kI * x[1][m];
                    break;
                case 1:
                    y[m] = kI * x[2][m] + x[3][m];
                    break;
                case 2:
                    y[m] = kI * x[2][m] - x[3][m];
                    break;
                default:
                    y[m] = x[0][m] - kI * x[1][m];
                    break;
            }
        }
        return std::array<Complex, 4>{0.5 * y[0] - 0.5 * kI * y[1],
                                      -0.5 * kI * y[2] + 0.5 * y[3],
                                      -0.5 * kI * y[2] - 0.5 * y[3],
                                      0.5 * y[0] + 0.5 * kI * y[1]};
    };
    const std::array<Complex, 4> k0 = magic_row(0);
    // The split's choice of rows, as k2_first_columns makes it.
    constexpr double kBound = 0.1;
    constexpr double kNear = 1e-9;
    int top = 0;
    std::array<Complex, 4> r0 = k0;
    for (;; top += 2) {
        if (top > 2) return std::nullopt;
        if (top > 0) r0 = magic_row(top);
        const std::array<Complex, 4> r1 = magic_row(top + 1);
        const double det = std::abs(r0[0] * r1[1] - r0[1] * r1[0]);
        if (!(std::abs(det - kBound) > kNear)) return std::nullopt;
        if (det > kBound) break;
    }
    const Complex r00 = r0[0];
    const Complex r01 = r0[1];
    // k1_left's first row is that of k·(I ⊗ r†) at columns 0 and 2, over the roots. Each fold
    // multiplies the rows on the right by i·Pauli, which up to that i swaps the entries (X),
    // swaps them negating the first (Y) or negates the second (Z): no rounding.
    std::array<Complex, 2> left = {k0[0] * std::conj(r00) + k0[1] * std::conj(r01),
                                   k0[2] * std::conj(r00) + k0[3] * std::conj(r01)};
    std::array<Complex, 2> right = {r00, r01};
    const auto fold_x = [](std::array<Complex, 2>& row) { std::swap(row[0], row[1]); };
    const auto fold_y = [](std::array<Complex, 2>& row) { row = {-row[1], row[0]}; };
    const auto fold_z = [](std::array<Complex, 2>& row) { row[1] = -row[1]; };
    if (folds_[kYOver]) {
        fold_y(left);
        fold_y(right);
    }
    if (folds_[kXOver]) {
        fold_x(left);
        fold_x(right);
    }
    if (folds_[kYHalf]) fold_y(left);
    if (folds_[kXHalf]) fold_x(left);
    if (folds_[kZOver]) {
        fold_z(left);
        fold_z(right);
    }
    if (folds_[kZOdd]) fold_z(left);
    if (folds_[kZHalf]) {
        fold_z(left);
        fold_z(right);
    }
    return std::array<Complex, 4>{left[0], left[1], right[0], right[1]};
}

detail::FixedWeylDecomposition detail::weyl_decompose(const Mat4& U) { return WeylStages(U).all(); }

WeylDecomposition weyl_decompose(const Matrix& U) {
    const detail::FixedWeylDecomposition w = detail::weyl_decompose(fixed::from_matrix<4>(U));
    return WeylDecomposition{w.a,
                             w.b,
                             w.c,
                             w.global_phase,
                             fixed::to_matrix(w.k1_left),
                             fixed::to_matrix(w.k1_right),
                             fixed::to_matrix(w.k2_left),
                             fixed::to_matrix(w.k2_right)};
}

}  // namespace vexa
