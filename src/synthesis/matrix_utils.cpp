/*
 * Dense complex matrix arithmetic on nested row vectors, as free functions that return fresh
 * results. Shapes are read through rows and cols, and every result starts from zeros so that it is
 * sized before any entry is written. The predicates build on one another: is_unitary runs multiply
 * and conjugate_transpose into is_identity, and is_close_up_to_phase scales b by a factor read off
 * one entry and then runs is_close. Entry tolerances go through the magnitude_above and
 * magnitude_below helpers of the fixed module.
 */
#include "synthesis/matrix_utils.hpp"

#include <cmath>

#include "synthesis/fixed_matrix.hpp"

namespace vexa::matrix_utils {

using Complex = std::complex<double>;

namespace {

std::size_t rows(const Matrix& m) { return m.size(); }

// The width comes from the first row alone, and an empty matrix has 0 columns, so loops never
// index m[0] when there are no rows.
std::size_t cols(const Matrix& m) { return m.empty() ? 0 : m[0].size(); }

Matrix zeros(std::size_t r, std::size_t c) { return Matrix(r, std::vector<Complex>(c)); }

using fixed::magnitude_above;
using fixed::magnitude_below;

}  // namespace

Matrix identity(std::size_t n) {
    Matrix result = zeros(n, n);
    for (std::size_t i = 0; i < n; ++i) result[i][i] = 1.0;
    return result;
}

Matrix transpose(const Matrix& m) {
    Matrix result = zeros(cols(m), rows(m));
    for (std::size_t i = 0; i < rows(m); ++i) {
        for (std::size_t j = 0; j < cols(m); ++j) result[j][i] = m[i][j];
    }
    return result;
}

Matrix conjugate_transpose(const Matrix& m) {
    Matrix result = zeros(cols(m), rows(m));
    for (std::size_t i = 0; i < rows(m); ++i) {
        for (std::size_t j = 0; j < cols(m); ++j) result[j][i] = std::conj(m[i][j]);
    }
    return result;
}

Matrix add(const Matrix& a, const Matrix& b) {
    Matrix result = zeros(rows(a), cols(a));
    for (std::size_t i = 0; i < rows(a); ++i) {
        for (std::size_t j = 0; j < cols(a); ++j) result[i][j] = a[i][j] + b[i][j];
    }
    return result;
}

Matrix subtract(const Matrix& a, const Matrix& b) {
    Matrix result = zeros(rows(a), cols(a));
    for (std::size_t i = 0; i < rows(a); ++i) {
        for (std::size_t j = 0; j < cols(a); ++j) result[i][j] = a[i][j] - b[i][j];
    }
    return result;
}

// Loops run i, j, k so that each row of b is walked in order. For example, a 2 x 3 times a 3 x 2
// gives inner = 3 and width = 2, so the result is 2 x 2.
Matrix multiply(const Matrix& a, const Matrix& b) {
    const std::size_t inner = rows(b);
    const std::size_t width = cols(b);
    Matrix result = zeros(rows(a), width);
    for (std::size_t i = 0; i < rows(a); ++i) {
        std::vector<Complex>& out = result[i];
        for (std::size_t j = 0; j < inner; ++j) {
            const Complex x = a[i][j];
            // Tiny entries of a are skipped outright, which saves a whole row pass for each zero
            // of a sparse gate matrix.
            if (magnitude_below(x, 1e-15)) continue;
            const std::vector<Complex>& row = b[j];
            for (std::size_t k = 0; k < width; ++k) out[k] += x * row[k];
        }
    }
    return result;
}

Matrix scalar_multiply(Complex c, const Matrix& m) {
    Matrix result = m;
    for (auto& row : result) {
        for (auto& entry : row) entry = c * entry;
    }
    return result;
}

// The index of b varies fastest. With 2 x 2 inputs, a[1][0]·b[0][1] lands at result[1·2+0][0·2+1]
// = result[2][1].
Matrix tensor_product(const Matrix& a, const Matrix& b) {
    const std::size_t ra = rows(a), ca = cols(a), rb = rows(b), cb = cols(b);
    Matrix result = zeros(ra * rb, ca * cb);
    for (std::size_t i = 0; i < ra; ++i) {
        for (std::size_t j = 0; j < ca; ++j) {
            for (std::size_t k = 0; k < rb; ++k) {
                for (std::size_t l = 0; l < cb; ++l) {
                    result[i * rb + k][j * cb + l] = a[i][j] * b[k][l];
                }
            }
        }
    }
    return result;
}

double trace(const Matrix& m) {
    double sum = 0.0;
    // Only the real parts are summed, so the trace of identity(n) is n.
    for (std::size_t i = 0; i < rows(m); ++i) sum += m[i][i].real();
    return sum;
}

Complex complex_trace(const Matrix& m) {
    Complex sum = 0.0;
    for (std::size_t i = 0; i < rows(m); ++i) sum += m[i][i];
    return sum;
}

double frobenius_norm(const Matrix& m) {
    double sum = 0.0;
    for (const auto& row : m) {
        for (const auto& entry : row) sum += std::norm(entry);
    }
    // The Frobenius norm of identity(4) is sqrt(4) = 2.
    return std::sqrt(sum);
}

Complex det2(const Matrix& m) { return m[0][0] * m[1][1] - m[0][1] * m[1][0]; }

// The entries are copied into the fixed 4 x 4 form first, so the closed-form determinant runs
// there.
Complex det4(const Matrix& m) { return fixed::det4(fixed::from_matrix<4>(m)); }

bool is_identity(const Matrix& m, double tol) {
    const std::size_t n = rows(m);
    if (n == 0) return true;
    // Only the first row's length is checked, and the later rows are indexed up to n.
    if (m[0].size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const Complex expected = i == j ? 1.0 : 0.0;
            if (magnitude_above(m[i][j] - expected, tol)) return false;
        }
    }
    return true;
}

bool is_close(const Matrix& a, const Matrix& b, double tol) {
    if (rows(a) != rows(b) || cols(a) != cols(b)) return false;
    for (std::size_t i = 0; i < rows(a); ++i) {
        for (std::size_t j = 0; j < cols(a); ++j) {
            if (magnitude_above(a[i][j] - b[i][j], tol)) return false;
        }
    }
    return true;
}

bool is_close_up_to_phase(const Matrix& a, const Matrix& b, double tol) {
    if (rows(a) != rows(b) || rows(a) == 0 || cols(a) != cols(b)) return false;
    // A direct match needs no factor, which also covers a == b when b is all zeros.
    if (is_close(a, b, tol)) return true;
    Complex factor = 0.0;
    double best = 0.0;
    bool found = false;
    for (std::size_t i = 0; i < rows(a); ++i) {
        for (std::size_t j = 0; j < cols(a); ++j) {
            const double magnitude = std::abs(b[i][j]);
            // Dividing by the largest |b| keeps the factor well conditioned. For example, if b's
            // largest entry is 1 and a holds i there, the factor is i.
            if (magnitude > best && magnitude_above(a[i][j], tol)) {
                factor = a[i][j] / b[i][j];
                best = magnitude;
                found = true;
            }
        }
    }
    // When the largest usable entry of b is itself below tol, no factor is trusted.
    if (!found || best < tol) return false;
    return is_close(a, scalar_multiply(factor, b), tol);
}

bool is_unitary(const Matrix& m, double tol) {
    const std::size_t n = rows(m);
    if (n == 0 || m[0].empty()) return false;
    // Every row's length is checked here, since is_identity checks only the first row.
    for (const auto& row : m) {
        if (row.size() != n) return false;
    }
    return is_identity(multiply(m, conjugate_transpose(m)), tol);
}

}  // namespace vexa::matrix_utils
