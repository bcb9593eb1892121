#include "synthesis/fixed_matrix.hpp"

namespace vexa::matrix_utils::fixed {

namespace {

Mat4 multiply4_plain(const Mat4& a, const Mat4& b) { return multiply_entries(a, b); }

HP_TARGET_AVX2 Mat4 multiply4_avx2(const Mat4& a, const Mat4& b) { return multiply_entries(a, b); }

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
