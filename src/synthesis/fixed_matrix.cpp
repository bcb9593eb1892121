#include "synthesis/fixed_matrix.hpp"

namespace vexa::matrix_utils::fixed {

namespace {

using Multiply4 = Mat4 (*)(const Mat4&, const Mat4&);

Mat4 multiply4_plain(const Mat4& a, const Mat4& b) { return multiply_entries(a, b); }

#if defined(__x86_64__) && defined(__GNUC__)
// AVX2 brings no fused multiply-add to contract the products into, so its lanes round every
// product and sum as the plain version does.
[[gnu::target("avx2")]] Mat4 multiply4_avx2(const Mat4& a, const Mat4& b) {
    return multiply_entries(a, b);
}
#endif

// Chosen on first use rather than by a load-time resolver: a resolver runs before the
// sanitizers' runtimes are up and crashes instrumented builds.
Multiply4 chosen_multiply4() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return multiply4_avx2;
    }
#endif
    return multiply4_plain;
}

}  // namespace

Mat4 multiply4(const Mat4& a, const Mat4& b) {
    static const Multiply4 chosen = chosen_multiply4();
    return chosen(a, b);
}

}  // namespace vexa::matrix_utils::fixed
