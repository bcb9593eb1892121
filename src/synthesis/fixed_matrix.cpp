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

namespace {

bool entry_matches(const SparseEntry& listed, int index, Complex c) {
    if (listed.index != index) return false;
    return listed.imaginary ? c.real() == 0.0 && c.imag() == listed.scale
                            : c.imag() == 0.0 && c.real() == listed.scale;
}

}  // namespace

bool lists_left_factor(const SparseLines& rows, const Mat4& c) {
    for (int i = 0; i < 4; ++i) {
        int count = 0;
        for (int j = 0; j < 4; ++j) {
            if (magnitude_below(c[i][j], 1e-15)) continue;
            if (count == 2 || !entry_matches(rows[i][count], j, c[i][j])) return false;
            ++count;
        }
        if (count != 2) return false;
    }
    return true;
}

bool lists_right_factor(const SparseLines& columns, const Mat4& c) {
    for (int k = 0; k < 4; ++k) {
        int count = 0;
        for (int j = 0; j < 4; ++j) {
            if (c[j][k] == Complex(0.0)) continue;
            if (count == 2 || !entry_matches(columns[k][count], j, c[j][k])) return false;
            ++count;
        }
        if (count != 2) return false;
    }
    return true;
}

}  // namespace vexa::matrix_utils::fixed
