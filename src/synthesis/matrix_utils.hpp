// Dense complex matrices for the synthesis code: the elementary operations the eigenvalue
// routines, the Euler and Weyl-chamber synthesis and the block unitary are built on.
// Every function is a pure free function: inputs by const reference, results by value.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace vexa::matrix_utils {

/// Row-major: the outer index is the row. The column count is read from the first row, and
/// every other row is expected to be at least that long.
using Matrix = std::vector<std::vector<std::complex<double>>>;

/// The n x n identity; identity(0) is the empty matrix.
Matrix identity(std::size_t n);

/// result(j, i) = m(i, j).
Matrix transpose(const Matrix& m);

/// result(j, i) = conj(m(i, j)).
Matrix conjugate_transpose(const Matrix& m);

/// Entry-wise a + b, shaped like a; b must be at least as large.
Matrix add(const Matrix& a, const Matrix& b);

/// Entry-wise a - b, shaped like a; b must be at least as large.
Matrix subtract(const Matrix& a, const Matrix& b);

/// The product a·b, rows(a) x cols(b), summed over the rows of b. Entries of a below 1e-15 in
/// magnitude count as exact zeros (their terms are skipped whatever b holds).
Matrix multiply(const Matrix& a, const Matrix& b);

/// c·m entry by entry.
Matrix scalar_multiply(std::complex<double> c, const Matrix& m);

/// The Kronecker product a ⊗ b; a acts on the more significant part of the index.
Matrix tensor_product(const Matrix& a, const Matrix& b);

/// Sum of the real parts of the diagonal entries of the first rows(m) rows.
double trace(const Matrix& m);

/// Sum of the diagonal entries of the first rows(m) rows.
std::complex<double> complex_trace(const Matrix& m);

/// Square root of the sum of |m(i, j)|² over every entry of every row; 0 when empty.
double frobenius_norm(const Matrix& m);

/// Determinant of the top-left 2 x 2 block.
std::complex<double> det2(const Matrix& m);

/// Determinant of the top-left 4 x 4 block in closed form (Laplace expansion, no pivoting).
std::complex<double> det4(const Matrix& m);

/// Square (by its first row) and every entry within tol of the identity's; true when empty.
bool is_identity(const Matrix& m, double tol);

/// Same row count and first-row length, and every entry of a within tol of b's.
bool is_close(const Matrix& a, const Matrix& b, double tol);

/// a equals c·b within tol for one complex factor c of any modulus, read off the entry of
/// largest |b| where a is not negligible; false when shapes differ or a is empty.
bool is_close_up_to_phase(const Matrix& a, const Matrix& b, double tol);

/// Non-empty, square with full rows, and m·m† within tol of the identity.
bool is_unitary(const Matrix& m, double tol);

}  // namespace vexa::matrix_utils
