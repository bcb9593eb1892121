// Helpers shared by the gate matrices and decompositions: the angle and 1/√2 constants the
// tables are written with, matrix builders, and the small vocabulary the decomposition rules
// are spelled in.
#pragma once

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa::detail {

using Complex = std::complex<double>;

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kQuarterPi = 0.7853981633974483;
inline constexpr double kEighthPi = 0.39269908169872414;
inline constexpr double kThreeHalvesPi = 4.71238898038469;
inline constexpr double kThreePi = 9.42477796076938;

// 1.0 / sqrt(2.0) as the division rounds it: one ulp below the double nearest to 1/√2. The
// matrices are pinned to this exact value, so it is spelled out rather than computed.
inline constexpr double kInvSqrt2 = 0.7071067811865475;
static_assert(std::bit_cast<std::uint64_t>(kInvSqrt2) == 0x3FE6A09E667F3BCCull);

/// e^{iα}, bit for bit the complex exponential of the imaginary number iα. For a finite α that
/// exponential is e^0 = 1 times the cosine and sine of α, so those two alone give the same bits
/// without the call's real exponential; an infinite or NaN α still takes the exponential, whose
/// NaNs are the ones the matrices have always held.
inline Complex phase(double alpha) {
    if (!std::isfinite(alpha)) return std::exp(Complex(0.0, alpha));
    return Complex(std::cos(alpha), std::sin(alpha));
}

/// The identity of the array type `Matrix` (a square row-major std::array), zeros +0.0.
template <class Matrix>
Matrix identity_matrix() {
    Matrix m{};
    std::size_t dim = 1;
    while (dim * dim < m.size()) dim *= 2;
    for (std::size_t k = 0; k < dim; ++k) m[k * dim + k] = 1.0;
    return m;
}

/// Writes entry (row, col) of the square row-major array `m`.
template <class Matrix>
void set_entry(Matrix& m, std::size_t row, std::size_t col, Complex value) {
    std::size_t dim = 1;
    while (dim * dim < m.size()) dim *= 2;
    m[row * dim + col] = value;
}

/// Appends a new gate of class G built through its ordinary constructor.
template <class G, class... Args>
void emit(OperationList& out, Args&&... args) {
    out.push_back(std::make_shared<G>(std::forward<Args>(args)...));
}

/// Appends the default rule of a temporary gate of class G built from `args`.
template <class G, class... Args>
void emit_rule(OperationList& out, Args&&... args) {
    G temporary(std::forward<Args>(args)...);
    OperationList rule = temporary.default_decompose();
    out.insert(
        out.end(), std::make_move_iterator(rule.begin()), std::make_move_iterator(rule.end()));
}

}  // namespace vexa::detail
