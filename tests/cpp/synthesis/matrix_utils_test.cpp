/*
 * Checks the dense Matrix helpers in vexa::matrix_utils and the fixed-size kernels that must
 * reproduce them. The first group tests shapes, reductions, determinants, products and tolerance
 * predicates with small exact cases. The second group sends seeded random unitaries, spoiled by
 * awkward_matrix with signed zeros and tiny entries, through each fixed kernel and its Matrix
 * counterpart, and requires identical bits. The third group checks the listed sparse-factor
 * products against full products. It also checks small numeric helpers (unit_phase, remainder_of,
 * all_finite, the magnitude tests and stable_sort_by_key) against their standard-library
 * equivalents. Every random source is seeded, so any failure replays the same way.
 */
#include "synthesis/matrix_utils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/synthesis_matrices.hpp"
#include "synthesis/fixed_matrix.hpp"
#include "synthesis/weyl_decomposition.hpp"

namespace {

using namespace vexa::matrix_utils;
using Complex = std::complex<double>;

// The imaginary unit, used to give test matrices nonzero imaginary parts so that transpose and
// conjugate transpose differ.
const Complex kI{0.0, 1.0};

TEST(MatrixUtils, IdentityAndShapes) {
    // A size of zero yields an empty matrix rather than an error.
    EXPECT_TRUE(identity(0).empty());
    const Matrix id4 = identity(4);
    ASSERT_EQ(id4.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(id4[i][j], Complex(i == j ? 1.0 : 0.0));
    }
    const Matrix m = {{1.0, 2.0, kI}, {4.0, 5.0, 6.0}};
    // m is 2 by 3, so its transpose is 3 by 2, and t[2] is the third column of m, {i, 6}.
    const Matrix t = transpose(m);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2], (std::vector<Complex>{kI, 6.0}));
    // The conjugate transpose differs only by negating imaginary parts, so i becomes -i.
    EXPECT_EQ(conjugate_transpose(m)[2], (std::vector<Complex>{-kI, 6.0}));
    EXPECT_EQ(add(m, m)[0][2], 2.0 * kI);
    EXPECT_EQ(subtract(m, m)[1][1], Complex(0.0));
    EXPECT_EQ(scalar_multiply(kI, m)[1][0], 4.0 * kI);
    // m times its plain transpose: row 0 with itself is 1 + 4 + i·i = 4, rows 0 and 1 give 4 + 10
    // + 6i, and row 1 with itself is 16 + 25 + 36 = 77; the result is symmetric, not Hermitian.
    EXPECT_EQ(multiply(m, t), (Matrix{{4.0, 14.0 + 6.0 * kI}, {14.0 + 6.0 * kI, 77.0}}));
}

TEST(MatrixUtils, Reductions) {
    const Matrix one = {{Complex(1.0, 2.0)}};
    // trace keeps only the real part of the diagonal sum, so 1 + 2i reads as 1, while
    // complex_trace keeps the imaginary part.
    EXPECT_EQ(trace(one), 1.0);
    EXPECT_EQ(complex_trace(one), Complex(1.0, 2.0));
    // The norm of an empty matrix is zero rather than an error.
    EXPECT_EQ(frobenius_norm(Matrix{}), 0.0);
    // sqrt(|3|² + |4i|²) = sqrt(9 + 16) = 5.
    EXPECT_DOUBLE_EQ(frobenius_norm(Matrix{{3.0, 4.0 * kI}}), 5.0);
    // 1·4 − 2·3 = −2.
    EXPECT_EQ(det2(Matrix{{1.0, 2.0}, {3.0, 4.0}}), Complex(-2.0));
}

// det4 is compared with EXPECT_EQ, so the integer cases must come out exact, not merely close.
TEST(MatrixUtils, Det4) {
    struct Case {
        std::string name;
        Matrix m;
        Complex expected;
    };
    Matrix swap01 = identity(4);
    swap01[0] = {0.0, 1.0, 0.0, 0.0};
    swap01[1] = {1.0, 0.0, 0.0, 0.0};
    Matrix diag = identity(4);
    // diag(1, 2, 3, 4) has determinant 1·2·3·4 = 24.
    for (int i = 0; i < 4; ++i) diag[i][i] = i + 1.0;
    // Swapping two rows of the identity flips the sign to −1, and two equal rows must give exactly
    // zero.
    const std::vector<Case> cases = {
        {"identity", identity(4), 1.0},
        {"diagonal", diag, 24.0},
        {"swap_01", swap01, -1.0},
        {"equal_rows", {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}, {2, 9, 4, 1}}, 0.0},
        {"integers", {{2, 0, 1, 3}, {1, 1, 0, 2}, {0, 3, 1, 1}, {4, 1, 2, 0}}, -32.0},
    };
    for (const auto& c : cases) EXPECT_EQ(det4(c.m), c.expected) << c.name;
    std::mt19937_64 rng(5);
    const Matrix u = test_support::haar_unitary(4, rng);
    // A unitary's determinant has modulus one; a Haar sample exercises the general complex path.
    EXPECT_NEAR(std::abs(det4(u)), 1.0, 1e-14);
}

// multiply skips a left-factor entry whose magnitude is below a threshold: 1e-16·1e20 would add
// 1e4, yet the product must be exactly 2.
TEST(MatrixUtils, MultiplySkipsNegligibleLeftEntries) {
    const Matrix a = {{1e-16, 1.0}};
    const Matrix b = {{1e20}, {2.0}};
    EXPECT_EQ(multiply(a, b), (Matrix{{2.0}}));
    // The inner dimension is the row count of b; extra entries of a are not read.
    EXPECT_EQ(multiply(Matrix{{1.0, 2.0, 99.0}}, Matrix{{1.0}, {1.0}}), (Matrix{{3.0}}));
}

TEST(MatrixUtils, TensorProductPutsTheFirstFactorOnTheHighBit) {
    const Matrix x = {{0.0, 1.0}, {1.0, 0.0}};
    // tensor_product(A, B) makes A act on the high index bit: identity ⊗ x swaps indices 0↔1 and
    // 2↔3, while x ⊗ identity swaps 0↔2 and 1↔3.
    const Matrix low = tensor_product(identity(2), x);
    const Matrix high = tensor_product(x, identity(2));
    const Matrix expected_low = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}};
    const Matrix expected_high = {{0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    EXPECT_EQ(low, expected_low);
    EXPECT_EQ(high, expected_high);
    // Rectangular factors work too: a 1×2 times a 2×1 gives a 2×2 whose entry (i, j) is
    // b[i][0]·a[0][j], here rows {1, 2} and {i, 2i}.
    const Matrix rect = tensor_product(Matrix{{1.0, 2.0}}, Matrix{{1.0}, {kI}});
    EXPECT_EQ(rect, (Matrix{{1.0, 2.0}, {kI, 2.0 * kI}}));
}

TEST(MatrixUtils, Predicates) {
    Matrix almost = identity(2);
    almost[0][0] = 1.5;
    // An empty matrix counts as an identity, while a non-square one does not.
    EXPECT_TRUE(is_identity(Matrix{}, 0.1));
    EXPECT_FALSE(is_identity(Matrix{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}, 0.1));
    EXPECT_TRUE(is_identity(almost, 0.5));  // a distance equal to the tolerance passes
    EXPECT_FALSE(is_identity(almost, 0.25));

    // Mismatched shapes are not close even at a tolerance of 1.
    EXPECT_FALSE(is_close(identity(2), Matrix{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}, 1.0));
    // Two empty matrices are close even at zero tolerance.
    EXPECT_TRUE(is_close(Matrix{}, Matrix{}, 0.0));
    // almost differs from the identity by 0.5 in one entry, so a tolerance of 0.5 passes and 0.49
    // fails: the bound is inclusive.
    EXPECT_TRUE(is_close(almost, identity(2), 0.5));
    EXPECT_FALSE(is_close(almost, identity(2), 0.49));

    const Matrix h = {{M_SQRT1_2, M_SQRT1_2}, {M_SQRT1_2, -M_SQRT1_2}};
    // Unlike is_identity and is_close, is_unitary rejects an empty matrix.
    EXPECT_FALSE(is_unitary(Matrix{}, 1e-10));
    EXPECT_FALSE(is_unitary(Matrix{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}}, 1e-10));
    // diag(1, 2) is square, but its second column has norm 2.
    EXPECT_FALSE(is_unitary(Matrix{{1.0, 0.0}, {0.0, 2.0}}, 1e-10));
    // The Hadamard matrix, with entries ±1/√2, is unitary.
    EXPECT_TRUE(is_unitary(h, 1e-10));
}

// is_close_up_to_phase ignores a nonzero scalar factor of any modulus, not just a unit phase: 2a
// matches a. A zero matrix does not match a but does match itself, and empty or differently shaped
// pairs do not match.
TEST(MatrixUtils, IsCloseUpToPhase) {
    std::mt19937_64 rng(21);
    const Matrix a = test_support::haar_unitary(4, rng);
    // A 4×4 matrix of value-initialised complex zeros.
    const Matrix zero(4, std::vector<Complex>(4));
    struct Case {
        std::string name;
        Matrix a, b;
        double tol;
        bool expected;
    };
    // perturbed_phase rotates a by 0.3 rad and adds a 1e-9 perturbation, which must stay inside
    // the 1e-8 tolerance.
    const std::vector<Case> cases = {
        {"times_i", a, scalar_multiply(kI, a), 1e-8, true},
        {"any_modulus", scalar_multiply(2.0, a), a, 1e-8, true},
        {"against_zero", a, zero, 1e-8, false},
        {"zero_and_zero", zero, zero, 1e-8, true},
        {"different", a, identity(4), 1e-8, false},
        {"empty", Matrix{}, Matrix{}, 1e-8, false},
        {"shapes", identity(2), identity(4), 1e-8, false},
        {"perturbed_phase",
         add(scalar_multiply(std::polar(1.0, 0.3), a),
             test_support::random_perturbation(4, 1e-9, rng)),
         a,
         1e-8,
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_close_up_to_phase(c.a, c.b, c.tol), c.expected) << c.name;
    }
}

}  // namespace

namespace {

// The synthesis's fixed-size kernels stand in for the Matrix operations on its hot path; they
// must give the same bits, signed zeros included.
template <std::size_t N>
void expect_same_bits(const vexa::matrix_utils::fixed::Square<N>& fixed_result,
                      const Matrix& matrix_result) {
    // The fixed result has N rows by its type, so only the Matrix result's row count is checked.
    ASSERT_EQ(matrix_result.size(), N);
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j) {
            // operator== treats 0.0 and −0.0 as equal, so the sign bits of both parts are compared
            // separately first.
            EXPECT_EQ(std::signbit(fixed_result[i][j].real()),
                      std::signbit(matrix_result[i][j].real()));
            EXPECT_EQ(std::signbit(fixed_result[i][j].imag()),
                      std::signbit(matrix_result[i][j].imag()));
            EXPECT_EQ(fixed_result[i][j], matrix_result[i][j]) << i << "," << j;
        }
    }
}

template <std::size_t N>
Matrix awkward_matrix(std::mt19937_64& rng) {
    // Unitary entries mixed with exact and signed zeros and entries below the skip threshold.
    Matrix m = test_support::haar_unitary(N, rng);
    // pick draws 0 to 5, so each entry has a one-in-six chance of each signed-zero pattern and of
    // being shrunk, and half the entries keep their unitary value.
    std::uniform_int_distribution<int> pick(0, 5);
    for (auto& row : m) {
        for (auto& entry : row) {
            switch (pick(rng)) {
                case 0:
                    entry = Complex(0.0, -0.0);
                    break;
                case 1:
                    entry = Complex(-0.0, 0.0);
                    break;
                case 2:
                    // A unitary entry has modulus at most 1, so this puts it at or below 1e-16.
                    entry *= 1e-16;
                    break;
                default:
                    break;
            }
        }
    }
    return m;
}

// Runs 200 seeded trials, each sending two awkward matrices through every fixed kernel and the
// matching Matrix operation.
template <std::size_t N>
void check_kernels(unsigned seed) {
    namespace fixed = vexa::matrix_utils::fixed;
    std::mt19937_64 rng(seed);
    for (int trial = 0; trial < 200; ++trial) {
        const Matrix a = awkward_matrix<N>(rng);
        const Matrix b = awkward_matrix<N>(rng);
        // from_matrix<N> converts the dynamic matrix into the Square<N> form that the fixed
        // kernels take.
        const auto fa = fixed::from_matrix<N>(a);
        const auto fb = fixed::from_matrix<N>(b);
        expect_same_bits<N>(fixed::multiply(fa, fb), multiply(a, b));
        expect_same_bits<N>(fixed::transpose(fa), transpose(a));
        expect_same_bits<N>(fixed::conjugate_transpose(fa), conjugate_transpose(a));
        expect_same_bits<N>(fixed::scalar_multiply(Complex(0.3, -0.7), fa),
                            scalar_multiply(Complex(0.3, -0.7), a));
        // det4 exists only for size 4. For N = 2, the tensor product of two 2×2 factors is 4×4,
        // hence expect_same_bits<4>.
        if constexpr (N == 4) {
            // The determinant is a single value, so it is compared by value rather than bit by
            // bit.
            EXPECT_EQ(fixed::det4(fa), det4(a));
        } else {
            expect_same_bits<4>(fixed::tensor_product(fa, fb), tensor_product(a, b));
        }
    }
}

// Distinct seeds keep the random streams of the two sizes apart.
TEST(FixedMatrixKernels, SameBitsAsMatrixOperations) {
    check_kernels<2>(61);
    check_kernels<4>(62);
}

TEST(FixedMatrixKernels, UnitPhaseHasTheComplexExponentialsBits) {
    namespace fixed = vexa::matrix_utils::fixed;
    // Bytewise equality also separates 0.0 from −0.0. A NaN result passes whenever both real parts
    // are NaN, whatever the payload.
    const auto same = [](Complex a, Complex b) {
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a.real()) && std::isnan(b.real()));
    };
    // The fixed cases cover signed zero, the smallest subnormal, the negative smallest normal,
    // tiny and huge angles, multiples of π, infinity and NaN.
    std::vector<double> angles = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::min(),
                                  1e-300,
                                  -1e-9,
                                  M_PI,
                                  -M_PI / 2.0,
                                  1e22,
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 rng(63);
    std::uniform_real_distribution<double> angle(-20.0, 20.0);
    // 2000 seeded angles in [−20, 20] cover ordinary values.
    for (int i = 0; i < 2000; ++i) {
        angles.push_back(angle(rng));
    }
    for (double a : angles) {
        EXPECT_TRUE(same(fixed::unit_phase(a), std::exp(Complex(0.0, a)))) << a;
    }
}

TEST(FixedMatrixKernels, MagnitudeTestsAgreeWithTheHypotenuse) {
    namespace fixed = vexa::matrix_utils::fixed;
    std::mt19937_64 rng(64);
    std::uniform_real_distribution<double> scale(-17.0, -7.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Magnitudes span 1e-17 to 1e-7, straddling all three bounds; every seventh value is purely
    // real.
    for (int i = 0; i < 20000; ++i) {
        const double size = std::pow(10.0, scale(rng));
        const Complex z(unit(rng) * size, i % 7 == 0 ? 0.0 : unit(rng) * size);
        for (double bound : {1e-15, 1e-10, 1e-8}) {
            // Both reference comparisons are strict, so a magnitude equal to the bound is neither
            // below nor above it.
            EXPECT_EQ(fixed::magnitude_below(z, bound), std::abs(z) < bound) << z << " " << bound;
            EXPECT_EQ(fixed::magnitude_above(z, bound), std::abs(z) > bound) << z << " " << bound;
        }
    }
}

}  // namespace

namespace {

namespace fixed = vexa::matrix_utils::fixed;

// The magic basis Bu and its inverse by rows and by columns.
constexpr fixed::SparseLines kMagicRows = {{{{{0, false, 1.0}, {1, true, 1.0}}},
                                            {{{2, true, 1.0}, {3, false, 1.0}}},
                                            {{{2, true, 1.0}, {3, false, -1.0}}},
                                            {{{0, false, 1.0}, {1, true, -1.0}}}}};
// Each entry reads as a position along the line, whether the coefficient is imaginary, and its
// coefficient, as kIZRows shows with {0, true, 1.0} for i in column 0. The column lists repeat the
// row lists' entries by column: column 1 holds i in row 0 and −i in row 3.
constexpr fixed::SparseLines kMagicColumns = {{{{{0, false, 1.0}, {3, false, 1.0}}},
                                               {{{0, true, 1.0}, {3, true, -1.0}}},
                                               {{{1, true, 1.0}, {2, true, 1.0}}},
                                               {{{1, false, 1.0}, {2, false, -1.0}}}}};
// kInverseRows lists, line for line, half the conjugate of kMagicColumns' entries; for example,
// row 1 is −i/2 at column 0 and i/2 at column 3.
constexpr fixed::SparseLines kInverseRows = {{{{{0, false, 0.5}, {3, false, 0.5}}},
                                              {{{0, true, -0.5}, {3, true, 0.5}}},
                                              {{{1, true, -0.5}, {2, true, -0.5}}},
                                              {{{1, false, 0.5}, {2, false, -0.5}}}}};
constexpr fixed::SparseLines kInverseColumns = {{{{{0, false, 0.5}, {1, true, -0.5}}},
                                                 {{{2, true, -0.5}, {3, false, 0.5}}},
                                                 {{{2, true, -0.5}, {3, false, -0.5}}},
                                                 {{{0, false, 0.5}, {1, true, 0.5}}}}};
// Bu with its first row moved to the end: the same entries in other places.
constexpr fixed::SparseLines kRolledMagicRows = {{{{{2, true, 1.0}, {3, false, 1.0}}},
                                                  {{{2, true, 1.0}, {3, false, -1.0}}},
                                                  {{{0, false, 1.0}, {1, true, -1.0}}},
                                                  {{{0, false, 1.0}, {1, true, 1.0}}}}};

// i·Y = [[0, 1], [-1, 0]] and i·Z = diag(i, -i) by rows and columns.
constexpr fixed::ListedLines<2, 1> kIYRows = {{{{{1, false, 1.0}}}, {{{0, false, -1.0}}}}};
constexpr fixed::ListedLines<2, 1> kIYColumns = {{{{{1, false, -1.0}}}, {{{0, false, 1.0}}}}};
constexpr fixed::ListedLines<2, 1> kIZRows = {{{{{0, true, 1.0}}}, {{{1, true, -1.0}}}}};
constexpr fixed::ListedLines<2, 1> kIZColumns = {{{{{0, true, 1.0}}}, {{{1, true, -1.0}}}}};

// Bit for bit, NaN payloads included.
template <std::size_t N>
bool same_bits(const fixed::Square<N>& a, const fixed::Square<N>& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A listing must name the matrix's nonzero entries in their exact places and with their exact
// values.
TEST(FixedMatrixKernels, ListedFactorsDescribeTheMagicBasis) {
    const fixed::Mat4 magic = fixed::from_matrix<4>(vexa::magic_basis());
    const fixed::Mat4 inverse = fixed::from_matrix<4>(vexa::magic_basis_inverse());
    EXPECT_TRUE(fixed::lists_left_factor(kMagicRows, magic));
    EXPECT_TRUE(fixed::lists_right_factor(kMagicColumns, magic));
    EXPECT_TRUE(fixed::lists_left_factor(kInverseRows, inverse));
    EXPECT_TRUE(fixed::lists_right_factor(kInverseColumns, inverse));
    // Rows for columns, one matrix for the other, moved rows, a changed value, an extra entry.
    EXPECT_FALSE(fixed::lists_left_factor(kMagicColumns, magic));
    EXPECT_FALSE(fixed::lists_left_factor(kMagicRows, inverse));
    // Each row of kRolledMagicRows occurs in magic but in a different row, so position matters.
    EXPECT_FALSE(fixed::lists_left_factor(kRolledMagicRows, magic));
    fixed::Mat4 changed = magic;
    // magic[2][3] is −1 according to kMagicRows; −0.5 keeps the pattern but changes the value.
    changed[2][3] = -0.5;
    EXPECT_FALSE(fixed::lists_left_factor(kMagicRows, changed));
    EXPECT_FALSE(fixed::lists_right_factor(kMagicColumns, changed));
    fixed::Mat4 crowded = magic;
    // 1e-3 is far above the skip threshold, so an unlisted entry in row 0 is noticed.
    crowded[0][3] = 1e-3;
    EXPECT_FALSE(fixed::lists_left_factor(kMagicRows, crowded));
    EXPECT_FALSE(fixed::lists_right_factor(kMagicColumns, crowded));
    // An entry below the skip threshold is not read as a left factor, but is as a right one.
    fixed::Mat4 faint = magic;
    faint[0][3] = 1e-16;
    EXPECT_TRUE(fixed::lists_left_factor(kMagicRows, faint));
    // multiply skips only negligible left-factor entries, as MultiplySkipsNegligibleLeftEntries
    // shows, so a right factor's listing must include even a 1e-16 entry.
    EXPECT_FALSE(fixed::lists_right_factor(kMagicColumns, faint));
}

// multiply_left_listed and multiply_right_listed take the listing as a template argument, and must
// give exactly the bits of fixed::multiply for 400 awkward factors.
TEST(FixedMatrixKernels, ListedProductsHaveTheFullProductsBits) {
    const fixed::Mat4 magic = fixed::from_matrix<4>(vexa::magic_basis());
    const fixed::Mat4 inverse = fixed::from_matrix<4>(vexa::magic_basis_inverse());
    std::mt19937_64 rng(65);
    std::uniform_int_distribution<int> spoil(0, 15);
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 400; ++trial) {
        fixed::Mat4 d = fixed::from_matrix<4>(awkward_matrix<4>(rng));
        // Every tenth trial spoils one entry: trials 9, 29, 49 and so on with +∞, and trials 19,
        // 39 and so on with a NaN imaginary part. The row and column come from two separate draws.
        if (trial % 10 == 9) {
            // Not finite: the full products are taken, and must still agree.
            d[spoil(rng) / 4][spoil(rng) % 4] =
                trial % 20 == 9 ? Complex(kInf, 0.0) : Complex(0.0, kNaN);
        }
        EXPECT_TRUE(
            same_bits(fixed::multiply_left_listed<kMagicRows>(magic, d), fixed::multiply(magic, d)))
            << trial;
        EXPECT_TRUE(same_bits(fixed::multiply_left_listed<kInverseRows>(inverse, d),
                              fixed::multiply(inverse, d)))
            << trial;
        EXPECT_TRUE(same_bits(fixed::multiply_right_listed<kMagicColumns>(d, magic),
                              fixed::multiply(d, magic)))
            << trial;
        EXPECT_TRUE(same_bits(fixed::multiply_right_listed<kInverseColumns>(d, inverse),
                              fixed::multiply(d, inverse)))
            << trial;
    }
}

// The 2×2 listings are first checked against their matrices, then used in the same way as the
// magic-basis listings.
TEST(FixedMatrixKernels, ListedPauliProductsHaveTheFullProductsBits) {
    const fixed::Mat2 i_y = {{{0.0, 1.0}, {-1.0, 0.0}}};
    const fixed::Mat2 i_z = {{{Complex(0.0, 1.0), 0.0}, {0.0, -Complex(0.0, 1.0)}}};
    ASSERT_TRUE(fixed::lists_left_factor(kIYRows, i_y));
    ASSERT_TRUE(fixed::lists_right_factor(kIYColumns, i_y));
    ASSERT_TRUE(fixed::lists_left_factor(kIZRows, i_z));
    ASSERT_TRUE(fixed::lists_right_factor(kIZColumns, i_z));
    // i·Y and i·Z have their nonzeros in different places, so each listing rejects the other
    // matrix.
    EXPECT_FALSE(fixed::lists_left_factor(kIYRows, i_z));
    EXPECT_FALSE(fixed::lists_right_factor(kIZColumns, i_y));
    std::mt19937_64 rng(67);
    for (int trial = 0; trial < 400; ++trial) {
        fixed::Mat2 d = fixed::from_matrix<2>(awkward_matrix<2>(rng));
        // The NaN replaces the whole entry in column 0, as a NaN real part with a zero imaginary
        // part.
        if (trial % 10 == 9) d[trial % 2][0] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_TRUE(
            same_bits(fixed::multiply_left_listed<kIYRows>(i_y, d), fixed::multiply(i_y, d)))
            << trial;
        EXPECT_TRUE(
            same_bits(fixed::multiply_left_listed<kIZRows>(i_z, d), fixed::multiply(i_z, d)))
            << trial;
        EXPECT_TRUE(
            same_bits(fixed::multiply_right_listed<kIYColumns>(d, i_y), fixed::multiply(d, i_y)))
            << trial;
        EXPECT_TRUE(
            same_bits(fixed::multiply_right_listed<kIZColumns>(d, i_z), fixed::multiply(d, i_z)))
            << trial;
    }
}

TEST(FixedMatrixKernels, RemainderHasTheLibrarysBits) {
    // Bytewise comparison separates 0.0 from −0.0, whose sign fmod carries over from its first
    // argument.
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const double kTwoPi = 2.0 * M_PI;
    // Values at and one ulp either side of ±2π, a subnormal, huge magnitudes and infinities probe
    // the edges of the reduction; fmod returns NaN for infinite inputs.
    std::vector<double> xs = {0.0,
                              -0.0,
                              kTwoPi,
                              -kTwoPi,
                              std::nextafter(kTwoPi, 0.0),
                              std::nextafter(-kTwoPi, 0.0),
                              std::nextafter(kTwoPi, 10.0),
                              std::numeric_limits<double>::denorm_min(),
                              1e300,
                              -1e300,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    std::mt19937_64 rng(68);
    std::uniform_real_distribution<double> angle(-30.0, 30.0);
    for (int i = 0; i < 5000; ++i) xs.push_back(angle(rng));
    for (double x : xs) {
        // Two divisors are used: a full turn and a quarter turn.
        for (double m : {kTwoPi, M_PI / 2.0}) {
            EXPECT_TRUE(same(fixed::remainder_of(x, m), std::fmod(x, m))) << x << " " << m;
        }
    }
    // A NaN input only has to give some NaN, not fmod's exact bits.
    EXPECT_TRUE(std::isnan(fixed::remainder_of(std::numeric_limits<double>::quiet_NaN(), 1.0)));
}

TEST(FixedMatrixKernels, AllFiniteFindsEveryNonFinitePart) {
    // Every part here is finite, including −0.0, the subnormal 1e-310 and 1e308.
    fixed::Mat2 m = {{{1.0, Complex(0.0, -2.0)}, {Complex(-0.0, 1e-310), 1e308}}};
    EXPECT_TRUE(fixed::all_finite(m));
    // Each non-finite value is planted in a fresh copy, once in a real part and once in an
    // imaginary part.
    for (double bad : {std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        fixed::Mat2 real_part = m;
        real_part[1][0] = Complex(bad, 0.0);
        EXPECT_FALSE(fixed::all_finite(real_part)) << bad;
        fixed::Mat2 imaginary_part = m;
        imaginary_part[0][1] = Complex(0.0, bad);
        EXPECT_FALSE(fixed::all_finite(imaginary_part)) << bad;
    }
}

// stable_sort_by_key orders the indices 0 to 3 by key and must match std::stable_sort with the
// same < comparison, including the order of ties.
TEST(FixedMatrixKernels, SmallStableSortMatchesTheLibrarys) {
    std::mt19937_64 rng(66);
    std::uniform_int_distribution<int> pick(0, 5);
    // 2.5 appears twice and 0.0 compares equal to −0.0, so stability decides the order of those
    // ties.
    const std::array<double, 6> values = {
        -1.0, 0.0, -0.0, 2.5, 2.5, std::numeric_limits<double>::quiet_NaN()};
    for (int trial = 0; trial < 3000; ++trial) {
        std::array<double, 4> key{};
        // Every third trial draws from all six values; the other trials fold index 5 onto 0, which
        // leaves NaN out.
        for (double& k : key) k = values[pick(rng) % (trial % 3 == 0 ? 6 : 5)];
        std::array<int, 4> ours{0, 1, 2, 3};
        std::array<int, 4> theirs = ours;
        fixed::stable_sort_by_key(ours, key);
        std::stable_sort(
            theirs.begin(), theirs.end(), [&](int x, int y) { return key[x] < key[y]; });
        EXPECT_EQ(ours, theirs) << trial;
    }
}

}  // namespace
