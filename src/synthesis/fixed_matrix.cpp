#include "synthesis/fixed_matrix.hpp"

namespace vexa::matrix_utils::fixed {

namespace {

/// multiply_entries for 4 x 4 with each row of b's real and imaginary parts in one vector, so
/// that a term of a row of the result is a few vector operations: the same terms in the same
/// order, lane by lane.
[[gnu::always_inline]] inline Mat4 multiply4_lanes(const Mat4& a, const Mat4& b) {
    std::array<Lanes4, 4> b_re;
    std::array<Lanes4, 4> b_im;
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t k = 0; k < 4; ++k) {
            b_re[j][k] = b[j][k].real();
            b_im[j][k] = b[j][k].imag();
        }
    }
    Mat4 result;
    for (std::size_t i = 0; i < 4; ++i) {
        Lanes4 re = {0.0, 0.0, 0.0, 0.0};
        Lanes4 im = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t j = 0; j < 4; ++j) {
            const Complex x = a[i][j];
            if (magnitude_below(x, 1e-15)) continue;
            const double xr = x.real();
            const double xi = x.imag();
            re += xr * b_re[j] - xi * b_im[j];
            im += xr * b_im[j] + xi * b_re[j];
        }
        for (std::size_t k = 0; k < 4; ++k) result[i][k] = Complex(re[k], im[k]);
    }
    return result;
}

Mat4 multiply4_plain(const Mat4& a, const Mat4& b) { return multiply4_lanes(a, b); }

HP_TARGET_AVX2 Mat4 multiply4_avx2(const Mat4& a, const Mat4& b) { return multiply4_lanes(a, b); }

}  // namespace

bool avx2_available() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

Mat4 multiply4(const Mat4& a, const Mat4& b) {
    static const auto chosen = avx2_available() ? multiply4_avx2 : multiply4_plain;
    return chosen(a, b);
}

}  // namespace vexa::matrix_utils::fixed
