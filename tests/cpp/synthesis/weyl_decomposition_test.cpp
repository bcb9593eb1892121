/*
 * Tests the two-qubit Weyl decomposition and the helpers around it. The checks are that factors,
 * coefficients and global phase multiply back to the input, that coefficients fall in the chamber,
 * and that known gates give known values. They also cover repeat calls giving bit-identical
 * records and the staged WeylStages object matching the one-shot decomposition. The helpers
 * interaction and reconstruct rebuild a unitary from a record so every test compares against the
 * same layout. Later tests cover product-gate splitting, the magic basis, the local-class overlap
 * and the Rz matrix.
 */
#include "synthesis/weyl_decomposition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

#include "support/synthesis_matrices.hpp"

namespace {

using test_support::max_distance;
using test_support::oracle_gate;
using test_support::SynMatrix;
using vexa::matrix_utils::multiply;
using vexa::matrix_utils::tensor_product;

constexpr double kPi = std::numbers::pi;
using Complex = std::complex<double>;

// exp(i(a·XX + b·YY + c·ZZ)) from the oracle's Pauli rotations.
SynMatrix interaction(double a, double b, double c) {
    // The angle is -2a because rxx(θ) is exp(-iθ/2·XX). XX, YY and ZZ commute pairwise, so the
    // order of the three rotations does not change the product.
    return test_support::product(
        {oracle_gate("rxx", {-2 * a}), oracle_gate("ryy", {-2 * b}), oracle_gate("rzz", {-2 * c})});
}

// This fixes how a record's fields are read: e^{i·global_phase} times (k1_left⊗k1_right), the
// interaction, then (k2_left⊗k2_right), in that list order.
SynMatrix reconstruct(const vexa::WeylDecomposition& w) {
    return vexa::matrix_utils::scalar_multiply(
        std::polar(1.0, w.global_phase),
        test_support::product({tensor_product(w.k1_left, w.k1_right),
                               interaction(w.a, w.b, w.c),
                               tensor_product(w.k2_left, w.k2_right)}));
}

TEST(WeylDecompose, FactorsMultiplyBackAndCoefficientsLieInTheChamber) {
    // Runs 200 generated cases from seed 77. Reconstruction must hold to 1e-13 and each local
    // factor must be unitary to 1e-12.
    for (const auto& c : test_support::two_qubit_cases(200, 77)) {
        SCOPED_TRACE(c.name);
        const vexa::WeylDecomposition w = vexa::weyl_decompose(c.matrix);
        EXPECT_LT(max_distance(reconstruct(w), c.matrix), 1e-13);
        for (const auto* k : {&w.k1_left, &w.k1_right, &w.k2_left, &w.k2_right}) {
            EXPECT_TRUE(vexa::matrix_utils::is_unitary(*k, 1e-12));
        }
        // The one boundary case may tip c to near -pi (exp(-i·pi·ZZ) = -I).
        if (c.name.rfind("canonical_pi_boundary", 0) == 0) continue;
        // The chamber is π/4 ≥ a ≥ b ≥ |c| with b ≥ 0. Only c may be negative, as in (0.3, 0.2,
        // -0.1) below.
        EXPECT_LE(w.a, kPi / 4 + 1e-12);
        EXPECT_LE(w.b, w.a + 1e-12);
        EXPECT_LE(std::abs(w.c), w.b + 1e-12);
        EXPECT_GE(w.b, -1e-12);
    }
}

TEST(WeylDecompose, NamedGateCoefficientsAndPhases) {
    struct Case {
        std::string name;
        SynMatrix u;
        double a, b, c, phase;
        // When false, the phase is checked only modulo π/2.
        bool pinned_phase = true;
    };
    const SynMatrix cx = oracle_gate("cx");
    // Permuting the qubits of the raw gate before converting to synthesis order gives CX with
    // control and target exchanged. It lies in the same local class, so it expects the same (π/4,
    // 0, 0) as cx.
    const SynMatrix cx_reversed = test_support::to_synthesis_order(
        test_support::permute_qubits(test_support::gate_unitary("cx", {}), {1, 0}));
    const SynMatrix identity2 = vexa::matrix_utils::identity(2);
    // Local gates such as x_on_first have all-zero coefficients and differ only in phase. For
    // outside_chamber, a = 1.0 exceeds π/4, so it is reflected to π/2 − 1.0 ≈ 0.5708, c flips from
    // 0.1 to −0.1, and the phase shifts by −π/2.
    const std::vector<Case> cases = {
        {"identity", vexa::matrix_utils::identity(4), 0, 0, 0, 0},
        {"cx", cx, kPi / 4, 0, 0, -kPi / 4},
        {"cx_reversed", cx_reversed, kPi / 4, 0, 0, -kPi / 4},
        {"cz", oracle_gate("cz"), kPi / 4, 0, 0, -kPi / 4},
        {"swap", oracle_gate("swap"), kPi / 4, kPi / 4, kPi / 4, 7 * kPi / 4},
        {"iswap", oracle_gate("iswap"), kPi / 4, kPi / 4, 0, 0, false},
        {"cx_then_reversed", multiply(cx, cx_reversed), kPi / 4, kPi / 4, 0, 0, false},
        {"reversed_then_cx", multiply(cx_reversed, cx), kPi / 4, kPi / 4, 0, 0, false},
        {"x_on_first", tensor_product(oracle_gate("x"), identity2), 0, 0, 0, -kPi / 2},
        {"h_on_first", tensor_product(oracle_gate("h"), identity2), 0, 0, 0, -kPi / 2},
        {"canonical", interaction(0.3, 0.2, -0.1), 0.3, 0.2, -0.1, 0, false},
        {"outside_chamber", interaction(1.0, 0.2, 0.1), kPi / 2 - 1.0, 0.2, -0.1, -kPi / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vexa::WeylDecomposition w = vexa::weyl_decompose(c.u);
        EXPECT_NEAR(w.a, c.a, 1e-12);
        EXPECT_NEAR(w.b, c.b, 1e-12);
        EXPECT_NEAR(w.c, c.c, 1e-12);
        // The phase is fixed only up to the signs the local factors can absorb (a multiple of
        // pi/2 on the chamber's faces, of pi inside), and which one comes out depends on the
        // random combinations the diagonalisation draws; compare exactly where it is pinned.
        if (c.pinned_phase) {
            EXPECT_NEAR(w.global_phase, c.phase, 1e-12);
        } else {
            // std::remainder subtracts the nearest multiple of π/2, so the result is 0 exactly
            // when the phases differ by kπ/2. For example, 3π/2 against 0 gives 0.
            EXPECT_NEAR(std::remainder(w.global_phase - c.phase, kPi / 2), 0.0, 1e-12);
        }
        EXPECT_LT(max_distance(reconstruct(w), c.u), 1e-13);
    }
}

TEST(WeylDecompose, TwoCallsGiveIdenticalRecords) {
    // The extra decomposition of a second Haar draw between the two calls checks that an
    // intervening call on other input leaves no state behind. EXPECT_EQ demands exact, not
    // approximate, equality.
    std::mt19937_64 rng(31);
    const SynMatrix u = test_support::haar_unitary(4, rng);
    const vexa::WeylDecomposition first = vexa::weyl_decompose(u);
    (void)vexa::weyl_decompose(test_support::haar_unitary(4, rng));
    const vexa::WeylDecomposition second = vexa::weyl_decompose(u);
    EXPECT_EQ(first.a, second.a);
    EXPECT_EQ(first.b, second.b);
    EXPECT_EQ(first.c, second.c);
    EXPECT_EQ(first.global_phase, second.global_phase);
    EXPECT_EQ(first.k1_left, second.k1_left);
    EXPECT_EQ(first.k1_right, second.k1_right);
    EXPECT_EQ(first.k2_left, second.k2_left);
    EXPECT_EQ(first.k2_right, second.k2_right);
}

// The parts taken one at a time are the whole decomposition's, bit for bit, whichever is
// asked for first, and rebuild the input with the whole one's phase.
TEST(WeylStages, PartsAreTheWholeDecompositionsBitForBit) {
    namespace fixed = vexa::matrix_utils::fixed;
    // memcmp compares raw bytes, which is stricter than ==. For example, −0.0 and 0.0 differ here.
    const auto same = [](const fixed::Mat2& x, const fixed::Mat2& y) {
        return std::memcmp(x.data(), y.data(), sizeof x) == 0;
    };
    for (const auto& c : test_support::two_qubit_cases(100, 4242)) {
        SCOPED_TRACE(c.name);
        const fixed::Mat4 u = fixed::from_matrix<4>(c.matrix);
        const vexa::detail::FixedWeylDecomposition whole = vexa::detail::weyl_decompose(u);
        const vexa::detail::WeylStages stages(u);
        // k2 is requested before k1 on purpose, so the parts must not depend on the order in which
        // they are asked for.
        const auto k2 = stages.k2();
        const auto k1 = stages.k1();
        EXPECT_EQ(whole.a, stages.a());
        EXPECT_EQ(whole.b, stages.b());
        EXPECT_EQ(whole.c, stages.c());
        EXPECT_TRUE(same(whole.k1_left, k1.first));
        EXPECT_TRUE(same(whole.k1_right, k1.second));
        EXPECT_TRUE(same(whole.k2_left, k2.first));
        EXPECT_TRUE(same(whole.k2_right, k2.second));
        // The global phase is taken only from all(). The rebuild below then pairs it with the
        // separately fetched factors.
        const vexa::detail::FixedWeylDecomposition again = stages.all();
        EXPECT_EQ(whole.global_phase, again.global_phase);
        EXPECT_TRUE(same(whole.k1_left, again.k1_left));
        EXPECT_TRUE(same(whole.k2_right, again.k2_right));
        const vexa::WeylDecomposition rebuilt{stages.a(),
                                              stages.b(),
                                              stages.c(),
                                              again.global_phase,
                                              fixed::to_matrix(k1.first),
                                              fixed::to_matrix(k1.second),
                                              fixed::to_matrix(k2.first),
                                              fixed::to_matrix(k2.second)};
        EXPECT_LT(max_distance(reconstruct(rebuilt), c.matrix), 1e-13);
    }
}

// The coefficients come with the diagonalisation's error; a product-gate split's error only
// with the factors that need it.
TEST(WeylStages, NonFiniteInputFailsAtTheCoefficients) {
    namespace fixed = vexa::matrix_utils::fixed;
    fixed::Mat4 u = fixed::from_matrix<4>(vexa::matrix_utils::identity(4));
    // A single NaN off the diagonal must make construction itself throw, since the coefficients
    // are computed there, not when they are first read.
    u[1][2] = Complex(std::numeric_limits<double>::quiet_NaN(), 0.0);
    EXPECT_THROW(vexa::detail::WeylStages{u}, std::runtime_error);
    EXPECT_THROW(vexa::detail::weyl_decompose(u), std::runtime_error);
}

TEST(DecomposeProductGate, FactorsOfPaulis) {
    const SynMatrix identity2 = vexa::matrix_utils::identity(2);
    // This is −iX, the det-1 form of X: det(−iX) = (−i)²·det X = (−1)(−1) = 1. So X =
    // e^{iπ/2}·(−iX), which gives the expected phase π/2.
    const SynMatrix minus_i_x = {{0.0, Complex(0, -1)}, {Complex(0, -1), 0.0}};
    const auto x_first = vexa::decompose_product_gate(tensor_product(oracle_gate("x"), identity2));
    EXPECT_LT(max_distance(x_first.left, minus_i_x), 1e-15);
    EXPECT_LT(max_distance(x_first.right, identity2), 1e-15);
    EXPECT_NEAR(x_first.phase, kPi / 2, 1e-15);
    const auto x_second = vexa::decompose_product_gate(tensor_product(identity2, oracle_gate("x")));
    EXPECT_LT(max_distance(x_second.left, identity2), 1e-15);
    EXPECT_LT(max_distance(x_second.right, minus_i_x), 1e-15);
    EXPECT_NEAR(x_second.phase, kPi / 2, 1e-15);

    std::mt19937_64 rng(8);
    const SynMatrix l = test_support::haar_unitary(2, rng);
    const SynMatrix r = test_support::haar_unitary(2, rng);
    // A random product l⊗r must be rebuilt to 1e-14 up to the returned phase, with both factors
    // normalised to determinant 1.
    const auto f = vexa::decompose_product_gate(tensor_product(l, r));
    EXPECT_LT(max_distance(vexa::matrix_utils::scalar_multiply(std::polar(1.0, f.phase),
                                                               tensor_product(f.left, f.right)),
                           tensor_product(l, r)),
              1e-14);
    EXPECT_NEAR(std::abs(vexa::matrix_utils::det2(f.left) - 1.0), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(vexa::matrix_utils::det2(f.right) - 1.0), 0.0, 1e-14);
}

TEST(DecomposeProductGate, SwapCannotBeSplit) {
    try {
        // SWAP is not a tensor product of single-qubit gates, so the split must fail with exactly
        // this message.
        vexa::decompose_product_gate(oracle_gate("swap"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "decompose_product_gate: unable to decompose, detR < 0.1. This indicates M2 "
                     "diagonalization produced a degenerate K matrix; P is not in SO(4).");
    }
}

TEST(MagicBasis, ValuesAndInverse) {
    const SynMatrix bu = vexa::magic_basis();
    const SynMatrix inv = vexa::magic_basis_inverse();
    // Each row of Bu has norm √2, for example row 1 = (0, 0, i, 1). The inverse is therefore half
    // the conjugate transpose, with no square roots, which lets these comparisons be exact.
    EXPECT_EQ(multiply(bu, inv), vexa::matrix_utils::identity(4));
    EXPECT_EQ(
        inv, vexa::matrix_utils::scalar_multiply(0.5, vexa::matrix_utils::conjugate_transpose(bu)));
    EXPECT_EQ(bu[1], (std::vector<Complex>{0.0, 0.0, Complex(0, 1), 1.0}));
    // A local gate in the magic basis is real orthogonal: from_magic_basis takes it back.
    const SynMatrix xx = tensor_product(oracle_gate("x"), oracle_gate("x"));
    // X⊗X conjugated into the magic basis must come back unchanged through from_magic_basis.
    EXPECT_LT(max_distance(vexa::from_magic_basis(multiply(multiply(inv, xx), bu)), xx), 1e-15);
}

// The overlap is worked out from U's entries alone; the definition multiplies into the magic
// basis first. Both must agree on every kind of two-qubit unitary, and NaN must survive.
TEST(LocalClassOverlap, AgreesWithTheMagicBasisDefinition) {
    const SynMatrix bu = vexa::magic_basis();
    const SynMatrix inv = vexa::magic_basis_inverse();
    for (const auto& c : test_support::two_qubit_cases(200, 17)) {
        SCOPED_TRACE(c.name);
        // The reference is |tr(M·Mᵀ)|²/16 with M = Bu⁻¹·U·Bu, and the summed squares of the
        // entries equal that trace. For a local gate, M is real orthogonal, so the trace is 4 and
        // the overlap is 16/16 = 1. Any unitary stays in [0, 1].
        const SynMatrix m = multiply(multiply(inv, c.matrix), bu);
        Complex trace = 0.0;
        for (const auto& row : m) {
            for (const Complex& entry : row) trace += entry * entry;
        }
        const double expected = std::norm(trace) / 16.0;
        EXPECT_NEAR(
            vexa::detail::local_class_overlap(vexa::matrix_utils::fixed::from_matrix<4>(c.matrix)),
            expected,
            1e-13);
    }
    // Puts a NaN imaginary part in each of the 16 entries in turn. The direct formula must
    // propagate it from every position.
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            SynMatrix broken = oracle_gate("cx");
            broken[row][col] = Complex(0.0, std::numeric_limits<double>::quiet_NaN());
            EXPECT_TRUE(std::isnan(vexa::detail::local_class_overlap(
                vexa::matrix_utils::fixed::from_matrix<4>(broken))))
                << row << " " << col;
        }
    }
}

// rz(0.8) must be exactly diagonal and match the oracle's rz. The constant iZ must equal diag(i,
// −i) exactly.
TEST(RzMatrix, DiagonalPhases) {
    const SynMatrix rz = vexa::rz_matrix(0.8);
    EXPECT_EQ(rz[0][1], Complex(0.0));
    EXPECT_EQ(rz[1][0], Complex(0.0));
    EXPECT_LT(max_distance(rz, oracle_gate("rz", {0.8})), 1e-15);
    EXPECT_EQ(vexa::iZ, (SynMatrix{{Complex(0, 1), 0.0}, {0.0, Complex(0, -1)}}));
}

}  // namespace
