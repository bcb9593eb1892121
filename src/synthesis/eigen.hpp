// Eigenvalue routines of the synthesis: Jacobi rotations for real symmetric 4 x 4 matrices, a
// seeded randomised simultaneous diagonalisation of the real and imaginary parts of a complex
// 4 x 4 matrix, and the eigenvalues of small general complex matrices.
#pragma once

#include <array>
#include <complex>
#include <vector>

#include "synthesis/fixed_matrix.hpp"
#include "synthesis/matrix_utils.hpp"

namespace vexa::matrix_utils {

/// Eigen-decomposition of the real parts of m's top-left 4 x 4 block (taken as symmetric) by at
/// most 200 Jacobi rotations. `eigenvalues` becomes the 4 diagonal values, unsorted;
/// `eigenvectors` a 4 x 4 real orthogonal matrix (imaginary parts 0) whose column j belongs to
/// eigenvalue j.
void eig_real_symmetric_4x4(const Matrix& m,
                            std::vector<double>& eigenvalues,
                            Matrix& eigenvectors);

/// Looks for one real orthogonal p with pᵀ·m·p diagonal (off-diagonal weight below 1e-12),
/// trying up to 100 random real combinations of m's real and imaginary parts drawn from an
/// mt19937 seeded with 2020 on every call, so equal inputs give equal outputs. On success p's
/// columns are ordered by ascending eigenvalue of the successful combination, d holds the
/// complex diagonal of pᵀ·m·p, and the result is true; otherwise p and d are left untouched.
bool simultaneous_diag_4x4(const Matrix& m, Matrix& p, std::vector<std::complex<double>>& d);

/// The eigenvalues of a 1 x 1, 2 x 2 or 4 x 4 complex matrix (closed forms, or Hessenberg
/// reduction and at most 500 shifted QR steps), as many as m has rows. Throws
/// std::invalid_argument "eigvals: matrix must be square" when m has no rows or its first row's
/// length differs from the row count, and std::runtime_error "eigvals: only supports 1x1, 2x2,
/// and 4x4 matrices" for any other square size.
std::vector<std::complex<double>> eigvals(const Matrix& m);

namespace detail {

/// simultaneous_diag_4x4 on fixed-size storage, with the same results bit for bit; for the
/// synthesis's own hot path.
bool simultaneous_diag_4x4(const fixed::Mat4& m,
                           fixed::Mat4& p,
                           std::array<std::complex<double>, 4>& d);

}  // namespace detail

}  // namespace vexa::matrix_utils
