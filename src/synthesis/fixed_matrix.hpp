// Fixed-size 2x2 and 4x4 complex matrices for the hot paths of the synthesis. Each operation
// performs exactly the floating-point operations of its Matrix counterpart in matrix_utils, in
// the same order, so results agree bit for bit; only the heap allocations are gone.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "synthesis/matrix_utils.hpp"

// Marks a function compiled for AVX2 beside its plain twin. AVX2 brings no fused multiply-add to
// contract products into, so such a twin rounds every product and sum as the plain one does and
// gives the same bits. Elsewhere the twin is plain code and is never chosen.
#if defined(__x86_64__) && defined(__GNUC__)
#define HP_TARGET_AVX2 [[gnu::target("avx2")]]
#else
#define HP_TARGET_AVX2
#endif

namespace vexa::matrix_utils::fixed {

/// Whether the processor runs the HP_TARGET_AVX2 twins; asked once, on first use, rather than by
/// a load-time resolver, which runs before the sanitizers' runtimes are up and crashes
/// instrumented builds.
bool avx2_available();

using Complex = std::complex<double>;

template <std::size_t N>
using Square = std::array<std::array<Complex, N>, N>;
using Mat2 = Square<2>;
using Mat4 = Square<4>;

/// std::exp of (0, angle). For a finite angle the math library's complex exponential is
/// exp(0) = 1 times the cosine and the sine, so those two alone give its bits without its case
/// analysis; anything else goes to it.
inline Complex unit_phase(double angle) {
    if (!std::isfinite(angle)) return std::exp(Complex(0.0, angle));
    return Complex(std::cos(angle), std::sin(angle));
}

/// std::fmod(x, m) for m > 0. Its result is exact, and for |x| < m it is x itself, which is
/// returned without the call.
inline double remainder_of(double x, double m) {
    if (std::abs(x) < m) return x;
    return std::fmod(x, m);
}

/// |z| < bound, decided without the hypotenuse when the parts alone settle it: a rounded
/// hypotenuse is never below its larger part, which is representable, and with both parts
/// below half the bound it is below 0.71 of it, a margin no rounding closes. Zero entries, the
/// common case, take the second way.
inline bool magnitude_below(Complex z, double bound) {
    const double re = std::abs(z.real());
    const double im = std::abs(z.imag());
    if (re >= bound || im >= bound) return false;
    if (re < 0.5 * bound && im < 0.5 * bound) return true;
    return std::abs(z) < bound;
}

/// |z| > bound, likewise.
inline bool magnitude_above(Complex z, double bound) {
    const double re = std::abs(z.real());
    const double im = std::abs(z.imag());
    if (re > bound || im > bound) return true;
    if (re < 0.5 * bound && im < 0.5 * bound) return false;
    return std::abs(z) > bound;
}

/// matrix_utils::multiply: left entries below 1e-15 in magnitude are skipped. The complex
/// products are written out as (ac - bd, ad + bc), the values the compiler's complex product
/// yields for every product that is not NaN, without its NaN recovery branch in the inner loop.
template <std::size_t N>
Square<N> multiply(const Square<N>& a, const Square<N>& b);

/// multiply for 4x4, compiled also for wider vector units and chosen by the processor on first
/// use; the vector lanes do the same operations on the same values, so every choice
/// gives the same bits.
Mat4 multiply4(const Mat4& a, const Mat4& b);

/// Four doubles in one vector, such as a row of a 4 x 4 matrix's real or imaginary parts. Each
/// lane does the scalar operations on its own entry (there is no fused multiply-add to contract
/// into), so lanes give the bits of a scalar loop over the row. Kept inside inlined code: as an
/// argument of an out-of-line call its passing would depend on the vector unit compiled for.
using Lanes4 = double __attribute__((vector_size(32)));

/// The body of multiply; multiply4 takes the same terms, in the same order, in vector lanes.
template <std::size_t N>
[[gnu::always_inline]] inline Square<N> multiply_entries(const Square<N>& a, const Square<N>& b) {
    // Real and imaginary parts apart, so the inner loop runs over plain arrays of doubles.
    std::array<std::array<double, N>, N> b_re;
    std::array<std::array<double, N>, N> b_im;
    for (std::size_t j = 0; j < N; ++j) {
        for (std::size_t k = 0; k < N; ++k) {
            b_re[j][k] = b[j][k].real();
            b_im[j][k] = b[j][k].imag();
        }
    }
    Square<N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        std::array<double, N> re{};
        std::array<double, N> im{};
        for (std::size_t j = 0; j < N; ++j) {
            const Complex x = a[i][j];
            if (magnitude_below(x, 1e-15)) continue;
            const double xr = x.real();
            const double xi = x.imag();
            for (std::size_t k = 0; k < N; ++k) {
                re[k] += xr * b_re[j][k] - xi * b_im[j][k];
                im[k] += xr * b_im[j][k] + xi * b_re[j][k];
            }
        }
        for (std::size_t k = 0; k < N; ++k) result[i][k] = Complex(re[k], im[k]);
    }
    return result;
}

template <std::size_t N>
Square<N> multiply(const Square<N>& a, const Square<N>& b) {
    if constexpr (N == 4) {
        return multiply4(a, b);
    } else {
        return multiply_entries(a, b);
    }
}

/// std::stable_sort of `order` by key[order[..]] with <, without the buffer it allocates: with
/// no NaN among the keys < orders them strictly weakly and the stable result is unique, which an
/// insertion sort reaches too; a NaN key goes to std::stable_sort itself.
template <std::size_t N>
void stable_sort_by_key(std::array<int, N>& order, const std::array<double, N>& key) {
    for (const double k : key) {
        if (std::isnan(k)) {
            std::stable_sort(
                order.begin(), order.end(), [&](int x, int y) { return key[x] < key[y]; });
            return;
        }
    }
    for (std::size_t i = 1; i < N; ++i) {
        const int moving = order[i];
        std::size_t j = i;
        for (; j > 0 && key[moving] < key[order[j - 1]]; --j) order[j] = order[j - 1];
        order[j] = moving;
    }
}

/// Whether every part of every entry of m is finite: x - x is 0 for a finite x and NaN
/// otherwise, so sums of those are 0 exactly when all are finite, in whatever order they are
/// added; one sum per column part lets the compiler add the rows in vector lanes.
template <std::size_t N>
bool all_finite(const Square<N>& m) {
    std::array<double, 2 * N> sums{};
    for (const auto& row : m) {
        for (std::size_t j = 0; j < N; ++j) {
            sums[2 * j] += row[j].real() - row[j].real();
            sums[2 * j + 1] += row[j].imag() - row[j].imag();
        }
    }
    double total = 0.0;
    for (const double sum : sums) total += sum;
    return total == 0.0;
}

/// One entry of a constant factor that is real or imaginary: its row (in a column) or column
/// (in a row), which part is nonzero, and that part.
struct SparseEntry {
    int index;
    bool imaginary;
    double scale;
};

/// A constant N x N factor with K entries in each row and column, each real or imaginary (the
/// magic basis and its inverse, i times a Pauli matrix), by rows as a left factor or by columns
/// as a right factor. Products with it do only the work that can change the result, for a
/// finite other factor:
/// - a term with a zero entry of the constant is a zero, and adding a zero to a sum started at
///   +0 changes nothing (a sum is -0 only when both addends are, and nonzero addends never
///   give -0);
/// - in a term x·c with c = (s, ±0), the real part x_re·s - x_im·(±0) is x_re·s unless that is
///   a zero, and then the whole part is a zero: the sum gets the same value either way; the
///   imaginary part and c = (±0, s) likewise.
template <std::size_t N, std::size_t K>
using ListedLines = std::array<std::array<SparseEntry, K>, N>;
using SparseLines = ListedLines<4, 2>;

namespace detail {

inline bool entry_matches(const SparseEntry& listed, std::size_t index, Complex c) {
    if (listed.index != static_cast<int>(index)) return false;
    return listed.imaginary ? c.real() == 0.0 && c.imag() == listed.scale
                            : c.imag() == 0.0 && c.real() == listed.scale;
}

}  // namespace detail

/// Whether `rows` lists, row by row, exactly the entries of c that multiply does not skip as a
/// left factor (magnitude 1e-15 or more), with their nonzero parts.
template <std::size_t N, std::size_t K>
bool lists_left_factor(const ListedLines<N, K>& rows, const Square<N>& c) {
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t count = 0;
        for (std::size_t j = 0; j < N; ++j) {
            if (magnitude_below(c[i][j], 1e-15)) continue;
            if (count == K || !detail::entry_matches(rows[i][count], j, c[i][j])) return false;
            ++count;
        }
        if (count != K) return false;
    }
    return true;
}

/// Whether `columns` lists, column by column, exactly the entries of c that are not zero, with
/// their nonzero parts.
template <std::size_t N, std::size_t K>
bool lists_right_factor(const ListedLines<N, K>& columns, const Square<N>& c) {
    for (std::size_t k = 0; k < N; ++k) {
        std::size_t count = 0;
        for (std::size_t j = 0; j < N; ++j) {
            if (c[j][k] == Complex(0.0)) continue;
            if (count == K || !detail::entry_matches(columns[k][count], j, c[j][k])) return false;
            ++count;
        }
        if (count != K) return false;
    }
    return true;
}

namespace detail {

// sum + x·c for a listed entry, with the bits of multiply's term.
[[gnu::always_inline]] inline void add_listed_term(double& re,
                                                   double& im,
                                                   Complex x,
                                                   const SparseEntry& c) {
    if (c.imaginary) {
        re -= x.imag() * c.scale;
        im += x.real() * c.scale;
    } else {
        re += x.real() * c.scale;
        im += x.imag() * c.scale;
    }
}

}  // namespace detail

/// multiply(c, d) for the constant c that kRows lists (lists_left_factor), the same bits; a d
/// that is not finite takes the full product.
template <const auto& kRows,
          std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(kRows)>>>
Square<N> multiply_left_listed(const Square<N>& c, const Square<N>& d) {
    if (!all_finite(d)) return multiply(c, d);
    Square<N> result{};
    // Unrolled, so that every listed entry is a constant the compiler folds into the code.
#pragma GCC unroll 4
    for (std::size_t i = 0; i < N; ++i) {
#pragma GCC unroll 4
        for (std::size_t k = 0; k < N; ++k) {
            double re = 0.0;
            double im = 0.0;
#pragma GCC unroll 2
            for (const SparseEntry& entry : kRows[i]) {
                detail::add_listed_term(re, im, d[entry.index][k], entry);
            }
            result[i][k] = Complex(re, im);
        }
    }
    return result;
}

/// multiply(d, c) for the constant c that kColumns lists (lists_right_factor), the same bits; a
/// d that is not finite takes the full product.
template <const auto& kColumns,
          std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(kColumns)>>>
Square<N> multiply_right_listed(const Square<N>& d, const Square<N>& c) {
    if (!all_finite(d)) return multiply(d, c);
    Square<N> result{};
    // Unrolled, so that every listed entry is a constant the compiler folds into the code.
#pragma GCC unroll 4
    for (std::size_t i = 0; i < N; ++i) {
        // multiply skips a left entry below 1e-15; a zero in its place gives zero terms, which
        // leave the sums as they are.
        std::array<Complex, N> row = d[i];
        for (Complex& entry : row) {
            if (magnitude_below(entry, 1e-15)) entry = 0.0;
        }
#pragma GCC unroll 4
        for (std::size_t k = 0; k < N; ++k) {
            double re = 0.0;
            double im = 0.0;
#pragma GCC unroll 2
            for (const SparseEntry& entry : kColumns[k]) {
                detail::add_listed_term(re, im, row[entry.index], entry);
            }
            result[i][k] = Complex(re, im);
        }
    }
    return result;
}

/// matrix_utils::is_identity.
template <std::size_t N>
bool is_identity(const Square<N>& m, double tol) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j) {
            const Complex expected = i == j ? 1.0 : 0.0;
            if (magnitude_above(m[i][j] - expected, tol)) return false;
        }
    }
    return true;
}

template <std::size_t N>
Square<N> transpose(const Square<N>& m) {
    Square<N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j) result[j][i] = m[i][j];
    }
    return result;
}

template <std::size_t N>
Square<N> conjugate_transpose(const Square<N>& m) {
    Square<N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j) result[j][i] = std::conj(m[i][j]);
    }
    return result;
}

template <std::size_t N>
Square<N> scalar_multiply(Complex c, const Square<N>& m) {
    Square<N> result = m;
    for (auto& row : result) {
        for (auto& entry : row) entry = c * entry;
    }
    return result;
}

/// matrix_utils::tensor_product of two 2x2 matrices.
inline Mat4 tensor_product(const Mat2& a, const Mat2& b) {
    Mat4 result{};
    for (std::size_t i = 0; i < 2; ++i) {
        for (std::size_t j = 0; j < 2; ++j) {
            for (std::size_t k = 0; k < 2; ++k) {
                for (std::size_t l = 0; l < 2; ++l)
                    result[i * 2 + k][j * 2 + l] = a[i][j] * b[k][l];
            }
        }
    }
    return result;
}

inline Mat2 identity2() { return Mat2{{{1.0, 0.0}, {0.0, 1.0}}}; }

/// The determinant by cofactors of the last two rows, for complex or real entries.
template <class T>
T cofactor_det4(const std::array<std::array<T, 4>, 4>& m) {
    const auto& r0 = m[0];
    const auto& r1 = m[1];
    const auto& r2 = m[2];
    const auto& r3 = m[3];
    const T d01 = r2[0] * r3[1] - r2[1] * r3[0];
    const T d02 = r2[0] * r3[2] - r2[2] * r3[0];
    const T d03 = r2[0] * r3[3] - r2[3] * r3[0];
    const T d12 = r2[1] * r3[2] - r2[2] * r3[1];
    const T d13 = r2[1] * r3[3] - r2[3] * r3[1];
    const T d23 = r2[2] * r3[3] - r2[3] * r3[2];
    const T m00 = r1[1] * d23 - r1[2] * d13 + r1[3] * d12;
    const T m01 = r1[0] * d23 - r1[2] * d03 + r1[3] * d02;
    const T m02 = r1[0] * d13 - r1[1] * d03 + r1[3] * d01;
    const T m03 = r1[0] * d12 - r1[1] * d02 + r1[2] * d01;
    return r0[0] * m00 - r0[1] * m01 + r0[2] * m02 - r0[3] * m03;
}

/// matrix_utils::det4 is this one.
inline Complex det4(const Mat4& m) { return cofactor_det4(m); }

/// The top-left N x N block of m (m must be at least that large).
template <std::size_t N>
Square<N> from_matrix(const Matrix& m) {
    Square<N> result{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j) result[i][j] = m[i][j];
    }
    return result;
}

template <std::size_t N>
Matrix to_matrix(const Square<N>& m) {
    Matrix result(N);
    for (std::size_t i = 0; i < N; ++i) result[i].assign(m[i].begin(), m[i].end());
    return result;
}

}  // namespace vexa::matrix_utils::fixed
