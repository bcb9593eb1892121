#include "synthesis/fixed_matrix.hpp"

namespace vexa::matrix_utils::fixed {

// AVX2 brings no fused multiply-add to contract the products into, so its lanes round every
// product and sum as the default version does.
__attribute__((target_clones("avx2", "default"))) Mat4 multiply4(const Mat4& a, const Mat4& b) {
    return multiply_entries(a, b);
}

}  // namespace vexa::matrix_utils::fixed
