// Two-qubit Weyl-chamber (KAK) decomposition: one-qubit factors around the canonical
// interaction exp(i(a·XX + b·YY + c·ZZ)) with pi/4 ≥ a ≥ b ≥ |c|, through the magic basis.
#pragma once

#include <array>
#include <complex>
#include <optional>
#include <utility>

#include "synthesis/fixed_matrix.hpp"
#include "synthesis/matrix_utils.hpp"

namespace vexa {

/// U = e^(i·global_phase)·(k1_left ⊗ k1_right)·exp(i(a·XX + b·YY + c·ZZ))·(k2_left ⊗ k2_right);
/// the left factors act on the more significant qubit.
struct WeylDecomposition {
    double a;
    double b;
    double c;
    double global_phase;
    matrix_utils::Matrix k1_left;
    matrix_utils::Matrix k1_right;
    matrix_utils::Matrix k2_left;
    matrix_utils::Matrix k2_right;
};

/// K = e^(i·phase)·(left ⊗ right), with det left = det right = 1.
struct ProductGateFactors {
    matrix_utils::Matrix left;
    matrix_utils::Matrix right;
    double phase;
};

/// i·Z = diag(i, -i); built at load time, read only afterwards.
extern const matrix_utils::Matrix iZ;

/// The unnormalised magic basis Bu (rows [1, i, 0, 0], [0, 0, i, 1], [0, 0, i, -1],
/// [1, -i, 0, 0]).
matrix_utils::Matrix magic_basis();

/// Bu^-1 = Bu†/2.
matrix_utils::Matrix magic_basis_inverse();

/// (Bu·X)·Bu^-1 of a 4x4 matrix X.
matrix_utils::Matrix from_magic_basis(const matrix_utils::Matrix& X);

/// diag(e^(-i·theta/2), e^(i·theta/2)).
matrix_utils::Matrix rz_matrix(double theta);

/// Splits a 4x4 unitary product gate into its two one-qubit factors. Throws std::runtime_error
/// "decompose_product_gate: unable to decompose, detR < 0.1. This indicates M2 diagonalization
/// produced a degenerate K matrix; P is not in SO(4)." when neither left-column 2x2 block of K
/// has a determinant of magnitude 0.1 or more. L ⊗ R is not compared with K.
ProductGateFactors decompose_product_gate(const matrix_utils::Matrix& K);

/// The Weyl decomposition of a 4x4 unitary U (size not checked); equal inputs give equal
/// results. Throws std::runtime_error "Failed to diagonalize M2" when the magic-basis matrix
/// cannot be diagonalised, and passes on the error of decompose_product_gate.
WeylDecomposition weyl_decompose(const matrix_utils::Matrix& U);

namespace detail {

/// WeylDecomposition on fixed-size storage, for the synthesis's own hot path.
struct FixedWeylDecomposition {
    double a;
    double b;
    double c;
    double global_phase;
    matrix_utils::fixed::Mat2 k1_left;
    matrix_utils::fixed::Mat2 k1_right;
    matrix_utils::fixed::Mat2 k2_left;
    matrix_utils::fixed::Mat2 k2_right;
};

/// weyl_decompose with the same results bit for bit, without heap allocations.
FixedWeylDecomposition weyl_decompose(const matrix_utils::fixed::Mat4& U);

/// The parts of detail::weyl_decompose(U) one at a time, each with the bits that function
/// gives it: the coefficients at construction (with its errors but for the product-gate split),
/// each pair of one-qubit factors when asked for (with the split's error). Most syntheses are
/// settled by the coefficients and one pair, and each pair costs a product-gate split.
class WeylStages {
  public:
    explicit WeylStages(const matrix_utils::fixed::Mat4& U);

    double a() const { return cs_[1]; }
    double b() const { return cs_[0]; }
    double c() const { return cs_[2]; }
    /// k1_left and k1_right.
    std::pair<matrix_utils::fixed::Mat2, matrix_utils::fixed::Mat2> k1() const;
    /// k2_left and k2_right.
    std::pair<matrix_utils::fixed::Mat2, matrix_utils::fixed::Mat2> k2() const;
    /// The whole decomposition.
    FixedWeylDecomposition all() const;
    /// The first columns of k2_left (entries 0 and 1) and of k2_right (2 and 3), each a
    /// nonzero multiple of the factor's own column, computed without the split's roots and
    /// divisions and in another order: within about 1e-14 of the column's length of that
    /// multiple in each entry. nullopt where the split might take other rows of its product
    /// than k2 takes, or give up.
    std::optional<std::array<std::complex<double>, 4>> k2_first_columns() const;
    /// The first rows of k1_left (entries 0 and 1) and of k1_right (2 and 3), each a nonzero
    /// multiple of the factor's own row, computed without the split's roots and divisions:
    /// within about 1e-14 of the row's length of that multiple in each entry. nullopt where the
    /// split might take other rows of its product than k1 takes, or give up.
    std::optional<std::array<std::complex<double>, 4>> k1_first_rows() const;

  private:
    /// One side's factors with the folds applied, and the phase of its split (with_phase) or
    /// 0 (the phase is an arc tangent only the whole decomposition needs).
    std::pair<matrix_utils::fixed::Mat2, matrix_utils::fixed::Mat2> k1_factors(bool with_phase,
                                                                               double& phase) const;
    std::pair<matrix_utils::fixed::Mat2, matrix_utils::fixed::Mat2> k2_factors(bool with_phase,
                                                                               double& phase) const;

    /// The folds into the chamber, in the order they are tried; each one taken is absorbed
    /// into the factors and the phase.
    enum Fold { kYOver, kXOver, kYHalf, kXHalf, kZOver, kZOdd, kZHalf, kFolds };

    double phase0_;
    matrix_utils::fixed::Mat4 up_;
    matrix_utils::fixed::Mat4 p_;
    std::array<double, 4> d_;
    std::array<double, 3> cs_;
    std::array<bool, kFolds> folds_;
    /// How many of the two quarter folds were taken.
    int quarter_folds_;
};

/// |tr(M^T M)|^2 / 16 for M = Bu^-1 U Bu, U a 4x4 unitary: 1 for a product of one-qubit
/// unitaries (up to phase), 0 for a single cx between one-qubit gates, NaN when U holds a NaN.
/// It is the same for all U of one Weyl class, and falls below 1 as the class moves away from
/// the local one.
double local_class_overlap(const matrix_utils::fixed::Mat4& U);

}  // namespace detail

}  // namespace vexa
