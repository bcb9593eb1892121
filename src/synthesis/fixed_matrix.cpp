#include "synthesis/fixed_matrix.hpp"

namespace vexa::matrix_utils::fixed {

// Without fused multiply-adds (the build forbids contracting them, and the wider version does not
// ask for them), the wider units round every product and sum as the default version does.
__attribute__((target_clones("avx2", "default"))) Mat4 multiply4(const Mat4& a, const Mat4& b) {
    return multiply_entries(a, b);
}

}  // namespace vexa::matrix_utils::fixed
