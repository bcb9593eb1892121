// Gate matrices against independent definitions, plus the exact constants, signed zeros and
// parameter shortfalls that the matrices are pinned to.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "core/gate_cases.hpp"
#include "core/gates.hpp"
#include "support/case_name.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::GateCase;
using test_support::MatrixOrder;
using test_support::Unitary;

// Random angles in these tests are drawn from multiples of this π.
constexpr double kPi = 3.141592653589793;
constexpr std::uint64_t kInvSqrt2Bits = 0x3FE6A09E667F3BCC;

// Comparing bits tells +0.0 from -0.0 and treats NaNs with identical bits as equal, neither of
// which == does.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_bits(std::complex<double> a, std::complex<double> b) {
    return same_bits(a.real(), b.real()) && same_bits(a.imag(), b.imag());
}

template <std::size_t N>
bool same_bits(const std::array<std::complex<double>, N>& a,
               const std::array<std::complex<double>, N>& b) {
    for (std::size_t k = 0; k < N; ++k) {
        if (!same_bits(a[k], b[k])) return false;
    }
    return true;
}

std::vector<double> random_angles(std::mt19937& rng, int count) {
    std::uniform_real_distribution<double> angle(-2 * kPi, 2 * kPi);
    std::vector<double> out;
    for (int k = 0; k < count; ++k) out.push_back(angle(rng));
    return out;
}

std::vector<int> first_qubits(int n) {
    std::vector<int> out;
    for (int k = 0; k < n; ++k) out.push_back(k);
    return out;
}

class GateMatrix : public ::testing::TestWithParam<GateCase> {};

// Every entry of every matrix is checked here against a construction that shares no code with
// the gate classes, at several random parameter sets.
TEST_P(GateMatrix, EqualsIndependentDefinitionExactly) {
    const GateCase& c = GetParam();
    std::mt19937 rng(20240611);
    // Each of the four trials draws new angles.
    for (int trial = 0; trial < 4; ++trial) {
        const std::vector<double> args = random_angles(rng, c.params);
        auto gate = c.make(first_qubits(c.qubits), args);
        const Unitary own = test_support::own_matrix_in_oracle_order(c, *gate);
        // The tolerance 1e-12 allows only for rounding differences between the two constructions.
        EXPECT_TRUE(
            test_support::same_unitary(own, test_support::gate_unitary(c.name, args), 1e-12))
            << c.label << " trial " << trial;
        EXPECT_TRUE(test_support::is_unitary(own)) << c.label;
        // For symmetric gates, reversing the qubits or rotating them by one ({1,2,0} for three)
        // must leave the matrix exactly unchanged, at tolerance 0.0.
        if (c.order == MatrixOrder::kSymmetric && c.qubits > 1) {
            EXPECT_TRUE(test_support::same_unitary(own, test_support::reverse_qubits(own), 0.0));
            std::vector<int> rotate;
            for (int k = 0; k < c.qubits; ++k) rotate.push_back((k + 1) % c.qubits);
            EXPECT_TRUE(
                test_support::same_unitary(own, test_support::permute_qubits(own, rotate), 0.0));
        }
    }
}

// The matrix reads only the leading parameters and never the targets.
TEST_P(GateMatrix, IgnoresTargetsAndExtraParameters) {
    const GateCase& c = GetParam();
    std::mt19937 rng(7);
    std::vector<double> args = random_angles(rng, c.params);
    auto plain = c.make(first_qubits(c.qubits), args);
    std::vector<int> far_targets;
    // The targets lie far from 0..n-1, {11,9} for two qubits, and one unused parameter is
    // appended.
    for (int k = 0; k < c.qubits; ++k) far_targets.push_back(11 - 2 * k);
    args.push_back(0.123);
    auto other = c.make(far_targets, args);
    // The entries are compared with == and no tolerance.
    EXPECT_EQ(c.own_matrix(*plain).entries(), c.own_matrix(*other).entries());
}

TEST_P(GateMatrix, TextUsesClassNamePrefix) {
    const GateCase& c = GetParam();
    // Every parameter is π/2, so the text exercises the symbolic angle format.
    auto gate = c.make(first_qubits(c.qubits), std::vector<double>(c.params, kPi / 2));
    // The targets and values come from the gate's own formatters, so only the class-name prefix
    // and the layout are tested here.
    std::string expected = std::string(c.label) + "(targets=" + gate->targets_to_string() +
                           ", arg_value=" + gate->arg_value_to_string() + ")";
    EXPECT_EQ(c.text(*gate), expected);
}

INSTANTIATE_TEST_SUITE_P(AllGates,
                         GateMatrix,
                         ::testing::ValuesIn(test_support::all_gate_cases()),
                         test_support::CaseName());

TEST(GateText, LiteralExamples) {
    EXPECT_EQ(SDG({0}).to_string(), "SDG(targets=[0], arg_value=[])");
    EXPECT_EQ(I({2}).to_string(), "I(targets=[2], arg_value=[])");
    EXPECT_EQ(I({2}).name, "id");
    // π/2 and -π print as symbols, and other values print with four decimals.
    EXPECT_EQ(RX({3}, {kPi / 2}).to_string(), "RX(targets=[3], arg_value=[π/2])");
    EXPECT_EQ(CX({0, 1}).to_string(), "CX(targets=[0, 1], arg_value=[])");
    EXPECT_EQ(CSDG({0, 1}).to_string(), "CSDG(targets=[0, 1], arg_value=[])");
    EXPECT_EQ(CCX({0, 1, 2}).to_string(), "CCX(targets=[0, 1, 2], arg_value=[])");
    EXPECT_EQ(C3SQRTX({0, 1, 2, 3}).to_string(), "C3SQRTX(targets=[0, 1, 2, 3], arg_value=[])");
    EXPECT_EQ(U3({1}, {0.1, -kPi, 2.5}).to_string(),
              "U3(targets=[1], arg_value=[0.1000, -π, 2.5000])");
}

TEST(GateMatrixConstants, InverseSqrtTwoHasTheDivisionBitPattern) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(1.0 / std::sqrt(2.0)), kInvSqrt2Bits);
    const double h = std::bit_cast<double>(kInvSqrt2Bits);
    // H's entries are ±1/√2 with +0.0 imaginary parts.
    const auto hm = H({0}).to_matrix();
    EXPECT_TRUE(same_bits(hm[0], {h, 0.0}));
    EXPECT_TRUE(same_bits(hm[1], {h, 0.0}));
    EXPECT_TRUE(same_bits(hm[2], {h, 0.0}));
    EXPECT_TRUE(same_bits(hm[3], {-h, 0.0}));
    // T's last entry has both parts equal to 1/√2, and TDG's has a negated imaginary part.
    EXPECT_TRUE(same_bits(T({0}).to_matrix()[3], {h, h}));
    EXPECT_TRUE(same_bits(TDG({0}).to_matrix()[3], {h, -h}));
    const auto ch = CH({0, 1}).to_matrix();
    // Indices 10, 11, 14 and 15 are the lower-right 2×2 block of the row-major 4×4 matrix, where H
    // sits.
    EXPECT_TRUE(same_bits(ch[10], {h, 0.0}));
    EXPECT_TRUE(same_bits(ch[11], {h, 0.0}));
    EXPECT_TRUE(same_bits(ch[14], {h, 0.0}));
    EXPECT_TRUE(same_bits(ch[15], {-h, 0.0}));
    const auto ecr = ECR({0, 1}).to_matrix();
    // Index 2 is (0,2), 7 is (1,3), 8 is (2,0) and 13 is (3,1). The imaginary entries are at
    // (0,3), (1,2), (2,1) and (3,0).
    for (int k : {2, 7, 8, 13}) EXPECT_TRUE(same_bits(ecr[k], {h, 0.0})) << k;
    for (int k : {3, 6}) EXPECT_TRUE(same_bits(ecr[k], {0.0, h})) << k;
    for (int k : {9, 12}) EXPECT_TRUE(same_bits(ecr[k], {0.0, -h})) << k;
    const auto u2 = U2({0}, {0.0, 0.0}).to_matrix();
    // Only u2[0] is pinned bit for bit. The other entries use ==, which leaves the sign of their
    // zero parts open.
    EXPECT_TRUE(same_bits(u2[0], {h, 0.0}));
    EXPECT_EQ(u2[1], std::complex<double>(-h, 0.0));
    EXPECT_EQ(u2[2], std::complex<double>(h, 0.0));
    EXPECT_EQ(u2[3], std::complex<double>(h, 0.0));
}

TEST(GateMatrixConstants, SquareRootOfXEntriesAreExactHalves) {
    const std::complex<double> plus(0.5, 0.5), minus(0.5, -0.5);
    // Every SX entry must be exactly 0.5 ± 0.5i, with no rounding.
    EXPECT_TRUE(same_bits(SX({0}).to_matrix(), {plus, minus, minus, plus}));
    EXPECT_TRUE(same_bits(SXDG({0}).to_matrix(), {minus, plus, plus, minus}));
    const auto csx = CSX({0, 1}).to_matrix();
    // CSX's SX block occupies the same lower-right indices as CH's H block.
    EXPECT_TRUE(same_bits(csx[10], plus) && same_bits(csx[11], minus));
    EXPECT_TRUE(same_bits(csx[14], minus) && same_bits(csx[15], plus));
}

TEST(GateMatrixConstants, RotationAtPiKeepsTheComputedCosine) {
    // kPi is not exactly π, so cos(kPi/2) is a tiny nonzero value. RX(π) must keep that value on
    // its diagonal rather than 0.
    const double c = std::cos(0.5 * kPi);
    EXPECT_NE(c, 0.0);
    const auto rx = RX({0}, {kPi}).to_matrix();
    EXPECT_EQ(rx[0].real(), c);
    // The off-diagonal entry is nonetheless exactly -i.
    EXPECT_EQ(rx[1], std::complex<double>(0.0, -1.0));
    // Index 5 is (1,1) of CRX's 4×4 matrix.
    EXPECT_EQ(CRX({0, 1}, {kPi}).to_matrix()[5].real(), c);
}

// The phase entries are the complex exponential of iα bit for bit, also where its sine is the
// angle itself (tiny and subnormal angles, signed zeros), far out where the reduction is hard,
// and for infinite and NaN angles, whose NaN entries must keep their bits too.
TEST(GateMatrixPhase, EqualsTheComplexExponentialBitForBit) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::vector<double> angles = {0.0,
                                  -0.0,
                                  kPi,
                                  -kPi / 2,
                                  1e-300,
                                  -1e-300,
                                  std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::min(),
                                  1e22,
                                  -1.7e308,
                                  kInf,
                                  -kInf,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    // Each round adds three angles: one uniform in ±4π, one ±10^e with e from -320 to 308, which
    // reaches subnormals and underflow, and one from random bits. Random bits can also yield
    // infinities and NaNs.
    std::mt19937_64 rng(91);
    std::uniform_real_distribution<double> angle(-4 * kPi, 4 * kPi);
    std::uniform_real_distribution<double> exponent(-320.0, 308.0);
    for (int k = 0; k < 20000; ++k) {
        angles.push_back(angle(rng));
        angles.push_back((k % 2 == 0 ? 1.0 : -1.0) * std::pow(10.0, exponent(rng)));
        angles.push_back(std::bit_cast<double>(rng()));
    }
    for (double a : angles) {
        // The reference value is std::exp of i·a.
        const std::complex<double> expected = std::exp(std::complex<double>(0.0, a));
        const std::array<std::complex<double>, 4> p = P({0}, {a}).to_matrix();
        // ASSERT stops at the first mismatch, so a systematic fault does not print tens of
        // thousands of failures.
        ASSERT_TRUE(same_bits(p[3], expected)) << "angle " << a;
        // The expected values repeat the formula's operations, a product with sin(0) and a sum
        // with -0.0 times 1.0. The matrix must therefore give the exact bits, zeros and NaNs that
        // those operations produce.
        const std::array<std::complex<double>, 4> u = U3({0}, {0.0, a, -0.0}).to_matrix();
        ASSERT_TRUE(same_bits(u[2], expected * std::sin(0.0))) << "angle " << a;
        ASSERT_TRUE(same_bits(u[3], std::exp(std::complex<double>(0.0, a + -0.0)) * 1.0))
            << "angle " << a;
    }
}

TEST(GateMatrixSignedZeros, MissingAngleIsZeroForOneAngleGates) {
    // An omitted angle must give the same bits as an explicit +0.0.
    EXPECT_TRUE(same_bits(RX({0}).to_matrix(), RX({0}, {0.0}).to_matrix()));
    EXPECT_TRUE(same_bits(RY({0}).to_matrix(), RY({0}, {0.0}).to_matrix()));
    EXPECT_TRUE(same_bits(RZ({0}).to_matrix(), RZ({0}, {0.0}).to_matrix()));
    EXPECT_TRUE(same_bits(P({0}).to_matrix(), P({0}, {0.0}).to_matrix()));
    EXPECT_TRUE(same_bits(U1({0}).to_matrix(), U1({0}, {0.0}).to_matrix()));
    const auto rx = RX({0}).to_matrix();
    // -sin(0) is -0.0, so RX's off-diagonal entries have -0.0 imaginary parts.
    EXPECT_TRUE(same_bits(rx[1], {0.0, -0.0}));
    EXPECT_TRUE(same_bits(rx[2], {0.0, -0.0}));
    const auto ry = RY({0}).to_matrix();
    // RY's upper-right entry carries -0.0 in the real part, while the lower-left carries +0.0.
    EXPECT_TRUE(same_bits(ry[1], {-0.0, 0.0}));
    EXPECT_TRUE(same_bits(ry[2], {0.0, 0.0}));
    // RZ(0)'s first entry is e^{-i·0}, whose imaginary part is -0.0.
    EXPECT_TRUE(same_bits(RZ({0}).to_matrix()[0], {1.0, -0.0}));
}

TEST(GateMatrixSignedZeros, MinusINEntries) {
    const double theta = 0.8;
    // n is sin(0.4).
    const double n = std::sin(0.5 * theta);
    const auto rxx = RXX({0, 1}, {theta}).to_matrix();
    // Indices 3, 6, 9 and 12 form the anti-diagonal, each -0.0 - i·n. The real -0.0 is pinned too.
    for (int k : {3, 6, 9, 12}) EXPECT_TRUE(same_bits(rxx[k], {-0.0, -n})) << k;
    const auto ryy = RYY({0, 1}, {theta}).to_matrix();
    for (int k : {6, 9}) EXPECT_TRUE(same_bits(ryy[k], {-0.0, -n})) << k;
    for (int k : {3, 12}) EXPECT_TRUE(same_bits(ryy[k], {0.0, n})) << k;
    const auto crx = CRX({0, 1}, {theta}).to_matrix();
    // CRX's entries at (1,3) and (3,1) have a +0.0 real part, unlike RXX.
    for (int k : {7, 13}) EXPECT_TRUE(same_bits(crx[k], {0.0, -n})) << k;
    const auto rzx = RZX({0, 1}, {theta}).to_matrix();
    // RZX has -i·n at (0,2) and (2,0) and +i·n at (1,3) and (3,1).
    for (int k : {2, 8}) EXPECT_TRUE(same_bits(rzx[k], {0.0, -n})) << k;
    for (int k : {7, 13}) EXPECT_TRUE(same_bits(rzx[k], {0.0, n})) << k;
}

// Entries of an identity with +0.0 everywhere off the diagonal, bit for bit.
template <std::size_t N>
bool is_plain_identity(const std::array<std::complex<double>, N>& m) {
    // dim is the smallest power of two whose square reaches N. N=16 gives 4 and N=64 gives 8.
    std::size_t dim = 1;
    while (dim * dim < N) dim *= 2;
    for (std::size_t r = 0; r < dim; ++r) {
        for (std::size_t col = 0; col < dim; ++col) {
            const std::complex<double> want = r == col ? 1.0 : 0.0;
            if (!same_bits(m[r * dim + col], want)) return false;
        }
    }
    return true;
}

TEST(GateMatrixShortParameters, GiveThePlainIdentity) {
    // Each call gives fewer values than its formula needs, for example R with one of two, U with
    // none, and CU with three of four. The result must be the identity with +0.0 zeros.
    EXPECT_TRUE(is_plain_identity(R({0}, {1.0}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(U2({0}, {0.3}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(U3({0}, {0.1, 0.2}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(U({0}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(CU3({0, 1}, {0.1, 0.2}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(CU({0, 1}, {0.1, 0.2, 0.3}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(CRX({0, 1}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(CRY({0, 1}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(CRZ({0, 1}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(CU1({0, 1}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(CP({0, 1}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(RXX({0, 1}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(RYY({0, 1}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(RZZ({0, 1}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(RZX({0, 1}).to_matrix()));
    EXPECT_TRUE(is_plain_identity(I({0}).to_matrix()));
    // Present values are not used when the formula lacks some.
    EXPECT_TRUE(is_plain_identity(CU3({0, 1}, {1.0, 1.0}).to_matrix()));
}

TEST(GateMatrixAliases, ShareTheirComputation) {
    const std::vector<double> args{0.7, -1.3, 2.1, 0.4};
    // Each alias must produce identical bits. The list gives more values than any of these gates
    // reads.
    EXPECT_TRUE(same_bits(U1({0}, args).to_matrix(), P({0}, args).to_matrix()));
    EXPECT_TRUE(same_bits(U({0}, args).to_matrix(), U3({0}, args).to_matrix()));
    EXPECT_TRUE(same_bits(CP({0, 1}, args).to_matrix(), CU1({0, 1}, args).to_matrix()));
    // R(θ, 0) must equal RX(θ) exactly, at tolerance 0.0.
    EXPECT_TRUE(test_support::same_unitary(Unitary::from_row_major(R({0}, {0.7, 0.0}).to_matrix()),
                                           Unitary::from_row_major(RX({0}, {0.7}).to_matrix()),
                                           0.0));
    const auto rz = RZ({0}, {0.7}).to_matrix();
    const auto p = P({0}, {0.7}).to_matrix();
    // RZ(0.7) equals P(0.7) times e^{-0.35i}, half the angle. This holds only within 1e-15, not
    // bit for bit.
    const std::complex<double> phase = std::exp(std::complex<double>(0.0, -0.35));
    for (int k = 0; k < 4; ++k) EXPECT_LT(std::abs(rz[k] - phase * p[k]), 1e-15);
}

// row and col index the matrix, and value is the expected entry there.
struct Entry {
    int row;
    int col;
    std::complex<double> value;
};

// A matrix that is the identity except for the listed entries, compared bit for bit.
template <std::size_t N>
void expect_identity_except(const std::array<std::complex<double>, N>& m,
                            const std::vector<Entry>& entries) {
    std::size_t dim = 1;
    while (dim * dim < N) dim *= 2;
    // want starts as the exact identity with +0.0 everywhere else. Listed entries then overwrite
    // their positions.
    std::array<std::complex<double>, N> want{};
    for (std::size_t k = 0; k < dim; ++k) want[k * dim + k] = 1.0;
    for (const Entry& e : entries) {
        if (e.row == e.col) want[e.row * dim + e.row] = 0.0;
    }
    for (const Entry& e : entries) {
        want[e.row * dim + e.col] = e.value;
    }
    for (std::size_t r = 0; r < dim; ++r) {
        for (std::size_t col = 0; col < dim; ++col) {
            EXPECT_TRUE(same_bits(m[r * dim + col], want[r * dim + col]))
                << "(" << r << "," << col << ") = " << m[r * dim + col];
        }
    }
}

TEST(GateMatrixEntries, LargerGatesAsListed) {
    const std::complex<double> i(0.0, 1.0), mi(0.0, -1.0);
    const std::complex<double> plus(0.5, 0.5), minus(0.5, -0.5);
    // Rows 6 and 7 differ only in bit 0, so CCX swaps them when bits 1 and 2 are both set.
    expect_identity_except(CCX({0, 1, 2}).to_matrix(),
                           {{6, 6, 0}, {7, 7, 0}, {6, 7, 1}, {7, 6, 1}});
    expect_identity_except(CCZ({0, 1, 2}).to_matrix(), {{7, 7, -1.0}});
    // Indices 3 (011) and 5 (101) are exchanged, so CSWAP swaps bits 1 and 2 when bit 0 is set.
    expect_identity_except(CSWAP({0, 1, 2}).to_matrix(),
                           {{3, 3, 0}, {5, 5, 0}, {3, 5, 1}, {5, 3, 1}});
    expect_identity_except(RCCX({0, 1, 2}).to_matrix(),
                           {{3, 3, 0}, {7, 7, 0}, {3, 7, mi}, {7, 3, i}, {5, 5, -1.0}});
    expect_identity_except(
        RC3X({0, 1, 2, 3}).to_matrix(),
        {{3, 3, i}, {11, 11, mi}, {7, 7, 0}, {15, 15, 0}, {7, 15, 1.0}, {15, 7, -1.0}});
    expect_identity_except(C3X({0, 1, 2, 3}).to_matrix(),
                           {{7, 7, 0}, {15, 15, 0}, {7, 15, 1}, {15, 7, 1}});
    expect_identity_except(C3SQRTX({0, 1, 2, 3}).to_matrix(),
                           {{7, 7, plus}, {15, 15, plus}, {7, 15, minus}, {15, 7, minus}});
    expect_identity_except(C4X({0, 1, 2, 3, 4}).to_matrix(),
                           {{15, 15, 0}, {31, 31, 0}, {15, 31, 1}, {31, 15, 1}});
}

TEST(GateMatrixEntries, ControlledU3AndU) {
    const double theta = 1.1, phi = -0.4, lambda = 2.3, gamma = 0.9;
    const double c = std::cos(0.5 * theta), n = std::sin(0.5 * theta);
    auto e = [](double a) { return std::exp(std::complex<double>(0.0, a)); };
    // CU3's block sits at the odd indices 1 and 3.
    expect_identity_except(
        CU3({0, 1}, {theta, phi, lambda}).to_matrix(),
        {{1, 1, c}, {3, 3, e(phi + lambda) * c}, {1, 3, -e(lambda) * n}, {3, 1, e(phi) * n}});
    // Each CU entry is CU3's entry times e^{iγ}. The sums are grouped as the matrix is expected to
    // group them, because the comparison is bit for bit.
    expect_identity_except(CU({0, 1}, {theta, phi, lambda, gamma}).to_matrix(),
                           {{1, 1, e(gamma) * c},
                            {3, 3, e(lambda + (gamma + phi)) * c},
                            {1, 3, -e(lambda + gamma) * n},
                            {3, 1, e(gamma + phi) * n}});
}

TEST(GateMatrixEntries, SquareRootSquaredIsTheFullGate) {
    const Unitary root = Unitary::from_row_major(C3SQRTX({0, 1, 2, 3}).to_matrix());
    const Unitary full = Unitary::from_row_major(C3X({0, 1, 2, 3}).to_matrix());
    // Squaring the root must give C3X within 1e-15.
    EXPECT_TRUE(test_support::same_unitary(root * root, full, 1e-15));
}

}  // namespace
}  // namespace vexa
