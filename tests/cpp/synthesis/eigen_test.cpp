/*
 * Tests the eigen routines used by synthesis on 4x4 complex matrices: a real symmetric
 * eigensolver, a joint diagonalisation and a general eigenvalue routine. The first two write their
 * results through output parameters, and the tests read them back. Hand-sized cases pin exact
 * values and order. Seeded random matrices check the defining identities, such as Vᵀ·M·V being
 * diagonal, P·diag(d)·Pᵀ rebuilding M, and the eigenvalues summing to the trace and multiplying to
 * the determinant. Error cases pin both the exception type and the message.
 */
#include "synthesis/eigen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>

#include "support/synthesis_matrices.hpp"

namespace {

using namespace vexa::matrix_utils;
using Complex = std::complex<double>;

const Complex kI{0.0, 1.0};

// Only the diagonal is set; every other entry stays a value-initialised zero.
Matrix diag4(Complex a, Complex b, Complex c, Complex d) {
    Matrix m(4, std::vector<Complex>(4));
    m[0][0] = a;
    m[1][1] = b;
    m[2][2] = c;
    m[3][3] = d;
    return m;
}

TEST(EigRealSymmetric, DiagonalNeedsNoRotation) {
    std::vector<double> w;
    Matrix v;
    eig_real_symmetric_4x4(diag4(4, 3, 2, 1), w, v);
    // A diagonal input comes back unchanged and unsorted, in diagonal order 4, 3, 2, 1, with
    // identity eigenvectors, and this is checked exactly.
    EXPECT_EQ(w, (std::vector<double>{4, 3, 2, 1}));
    EXPECT_EQ(v, identity(4));
}

TEST(EigRealSymmetric, OneEqualDiagonalRotation) {
    // The only coupling is between rows 0 and 1, which have equal diagonals 2 and 2, so the
    // eigenvalues are 2 ± 1; the others stay 5 and 7.
    const Matrix m = {{2, 1, 0, 0}, {1, 2, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 7}};
    std::vector<double> w;
    Matrix v;
    eig_real_symmetric_4x4(m, w, v);
    const std::vector<double> expected = {1, 3, 5, 7};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i], expected[i], 1e-15);
    // s is 1/√2. Exact equality pins the rotation: column 0, (s, -s), belongs to eigenvalue 1, and
    // column 1, (s, s), belongs to 3.
    const double s = 0.7071067811865475;
    EXPECT_EQ(v[0][0], Complex(s));
    EXPECT_EQ(v[1][0], Complex(-s));
    EXPECT_EQ(v[0][1], Complex(s));
    EXPECT_EQ(v[1][1], Complex(s));

    // Imaginary parts are ignored.
    Matrix with_imaginary = m;
    for (auto& row : with_imaginary) {
        // Adding i to every entry must change nothing bit for bit, so only the real parts are
        // read.
        for (auto& entry : row) entry += kI;
    }
    std::vector<double> w2;
    Matrix v2;
    eig_real_symmetric_4x4(with_imaginary, w2, v2);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(v2, v);
}

TEST(EigRealSymmetric, RandomSymmetricMatricesAreDiagonalised) {
    std::mt19937_64 rng(17);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int trial = 0; trial < 50; ++trial) {
        Matrix m(4, std::vector<Complex>(4));
        for (int i = 0; i < 4; ++i) {
            // Writing both m[i][j] and m[j][i] keeps the random matrix symmetric.
            for (int j = i; j < 4; ++j) m[i][j] = m[j][i] = normal(rng);
        }
        std::vector<double> w;
        Matrix v;
        eig_real_symmetric_4x4(m, w, v);
        // With eigenvectors in the columns of v, vᵀ·m·v is diag(w) up to rounding.
        const Matrix d = multiply(multiply(transpose(v), m), v);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                EXPECT_NEAR(std::abs(d[i][j] - (i == j ? w[i] : 0.0)), 0.0, 1e-12);
            }
        }
        // v must also be orthonormal, not just diagonalising.
        EXPECT_TRUE(is_unitary(v, 1e-13));
    }
}

TEST(SimultaneousDiag, TrivialAndDiagonalInputs) {
    struct Case {
        std::string name;
        Matrix m;
    };
    const std::vector<Case> cases = {
        {"identity", identity(4)},
        {"zero", diag4(0, 0, 0, 0)},
        {"complex_diagonal", diag4(Complex(1, 2), Complex(-1, 0.5), Complex(0.3, -2), 4.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix p;
        std::vector<Complex> d;
        ASSERT_TRUE(simultaneous_diag_4x4(c.m, p, d));
        // p is a permutation and d a permutation of the diagonal.
        std::vector<Complex> expected = {c.m[0][0], c.m[1][1], c.m[2][2], c.m[3][3]};
        for (int k = 0; k < 4; ++k) {
            int ones = 0;
            for (int i = 0; i < 4; ++i) {
                ones += p[i][k] == Complex(1.0) ? 1 : 0;
                if (p[i][k] == Complex(1.0)) {
                    EXPECT_EQ(d[k], expected[i]);
                }
            }
            EXPECT_EQ(ones, 1);
        }
        // The identity and the zero matrix must keep p as the identity; only the complex diagonal
        // may come back reordered.
        if (c.name != "complex_diagonal") {
            EXPECT_EQ(p, identity(4));
        }
    }
}

TEST(SimultaneousDiag, SymmetricUnitaryProductsAndRepeatability) {
    std::mt19937_64 rng(23);
    for (int trial = 0; trial < 30; ++trial) {
        const Matrix u = test_support::haar_unitary(4, rng);
        // For a symmetric unitary A + iB, unitarity forces AB = BA, so the real and imaginary
        // parts share a real eigenbasis.
        const Matrix m = multiply(transpose(u), u);  // complex symmetric and unitary
        Matrix p;
        std::vector<Complex> d;
        ASSERT_TRUE(simultaneous_diag_4x4(m, p, d));
        // Rebuilding with a plain transpose of p, not a conjugate one, must reproduce m.
        const Matrix back = multiply(multiply(p, diag4(d[0], d[1], d[2], d[3])), transpose(p));
        EXPECT_LT(test_support::max_distance(back, m), 1e-12);
        Matrix p2;
        std::vector<Complex> d2;
        ASSERT_TRUE(simultaneous_diag_4x4(m, p2, d2));
        // A second call on the same input must give identical outputs, bit for bit.
        EXPECT_EQ(p, p2);
        EXPECT_EQ(d, d2);
    }
}

TEST(SimultaneousDiag, FailureLeavesOutputsUntouched) {
    Matrix m = diag4(1, 2, 3, 4);
    // The real part diag(1, 2, 3, 4) and the imaginary part, which couples only rows 0 and 1, do
    // not commute ((AB)01 = 1 but (BA)01 = 2), so no joint basis exists.
    m[0][1] = kI;
    m[1][0] = kI;
    // Outputs start as 1x1 sentinels, so any write on failure would show.
    Matrix p = {{7.0}};
    std::vector<Complex> d = {5.0};
    EXPECT_FALSE(simultaneous_diag_4x4(m, p, d));
    EXPECT_EQ(p, (Matrix{{7.0}}));
    EXPECT_EQ(d, (std::vector<Complex>{5.0}));
}

TEST(Eigvals, SmallClosedForms) {
    EXPECT_EQ(eigvals(Matrix{{Complex(2, 3)}}), (std::vector<Complex>{Complex(2, 3)}));
    // These 2x2 results are pinned in order: 1 then -1, and 5 then 2, not in diagonal order.
    EXPECT_EQ(eigvals(Matrix{{0.0, 1.0}, {1.0, 0.0}}), (std::vector<Complex>{1.0, -1.0}));
    EXPECT_EQ(eigvals(Matrix{{2.0, 0.0}, {0.0, 5.0}}), (std::vector<Complex>{5.0, 2.0}));
    const auto diagonal = eigvals(diag4(1, 2, 3, 4));
    ASSERT_EQ(diagonal.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::abs(diagonal[i] - Complex(i + 1.0)), 0.0, 1e-12);
}

TEST(Eigvals, FourByFourAgainstTraceAndUnitaryStructure) {
    std::mt19937_64 rng(41);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int trial = 0; trial < 50; ++trial) {
        Matrix m(4, std::vector<Complex>(4));
        for (auto& row : m) {
            for (auto& entry : row) entry = Complex(normal(rng), normal(rng));
        }
        const auto values = eigvals(m);
        ASSERT_EQ(values.size(), 4u);
        Complex sum = 0.0;
        Complex prod = 1.0;
        for (const auto& v : values) {
            sum += v;
            prod *= v;
        }
        // The eigenvalue sum must match the trace and their product the determinant.
        EXPECT_LT(std::abs(sum - complex_trace(m)), 1e-9);
        EXPECT_LT(std::abs(prod - det4(m)), 1e-8);
    }
    // A unitary with a known spectrum: all eigenvalues on the unit circle at the right angles.
    const Matrix u = test_support::haar_unitary(4, rng);
    // u·d·u† has the entries of d as eigenvalues. Their angles lie inside (-π, π], so arg returns
    // them unchanged; sorting removes the unknown output order.
    const Matrix d = diag4(
        std::polar(1.0, 0.1), std::polar(1.0, 1.2), std::polar(1.0, -2.0), std::polar(1.0, 2.9));
    const auto values = eigvals(multiply(multiply(u, d), conjugate_transpose(u)));
    std::vector<double> angles;
    for (const auto& v : values) {
        EXPECT_NEAR(std::abs(v), 1.0, 1e-10);
        angles.push_back(std::arg(v));
    }
    std::sort(angles.begin(), angles.end());
    const std::vector<double> expected = {-2.0, 0.1, 1.2, 2.9};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(angles[i], expected[i], 1e-10);
}

TEST(Eigvals, Errors) {
    struct Case {
        std::string name;
        Matrix m;
        std::string message;
        bool invalid_argument;
    };
    // Shape is checked first and raises invalid_argument, with an empty matrix counting as not
    // square; square sizes other than 1, 2 and 4 raise runtime_error.
    const std::vector<Case> cases = {
        {"empty", Matrix{}, "eigvals: matrix must be square", true},
        {"rectangular",
         Matrix{{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}},
         "eigvals: matrix must be square",
         true},
        {"three", identity(3), "eigvals: only supports 1x1, 2x2, and 4x4 matrices", false},
        {"eight", identity(8), "eigvals: only supports 1x1, 2x2, and 4x4 matrices", false},
    };
    for (const auto& c : cases) {
        try {
            eigvals(c.m);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(c.invalid_argument) << c.name;
            EXPECT_EQ(e.what(), c.message) << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.invalid_argument) << c.name;
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
}

}  // namespace
