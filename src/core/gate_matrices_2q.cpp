// 4x4 unitaries of the two-qubit gate classes. The qubit order is the class's own: CX, CY, CH,
// CSX and ECR put targets[0] on the most significant index bit; CRX, CRY, CRZ, CU3, CU, DCX and
// RZX on the least significant one; the rest are symmetric. Missing parameters give the
// identity.
#include <cmath>

#include "core/gate_math_detail.hpp"
#include "core/gates.hpp"

namespace vexa {

using detail::Complex;
using detail::kInvSqrt2;
using detail::phase;
using detail::set_entry;

namespace {

using Matrix = GateMatrix<2>;

Matrix identity() { return detail::identity_matrix<Matrix>(); }

Matrix zeros() { return Matrix{}; }

// The matrix starts from zeros, so every entry off the diagonal is +0.0.
Matrix diagonal(Complex d0, Complex d1, Complex d2, Complex d3) {
    Matrix m = zeros();
    set_entry(m, 0, 0, d0);
    set_entry(m, 1, 1, d1);
    set_entry(m, 2, 2, d2);
    set_entry(m, 3, 3, d3);
    return m;
}

// Identity outside rows and columns `first` and `second`, the 2x2 block b on them: a controlled
// gate, with b on the states where the control bit is set.
Matrix controlled_block(int first, int second, Complex b00, Complex b01, Complex b10, Complex b11) {
    // Rows and columns outside the pair keep 1 on the diagonal, and the four block entries are
    // written last. Example first = 2, second = 3: rows 0 and 1 are identity rows, and b fills the
    // lower-right 2x2.
    Matrix m = zeros();
    for (int i = 0; i < 4; ++i) {
        if (i != first && i != second) set_entry(m, i, i, 1.0);
    }
    set_entry(m, first, first, b00);
    set_entry(m, first, second, b01);
    set_entry(m, second, first, b10);
    set_entry(m, second, second, b11);
    return m;
}

// Control on the most significant bit: the block sits on rows and columns 2 and 3.
Matrix controlled_high(Complex b00, Complex b01, Complex b10, Complex b11) {
    // Indices 2 (binary 10) and 3 (11) are the states where the high index bit is 1.
    return controlled_block(2, 3, b00, b01, b10, b11);
}

// Control on the least significant bit: the block sits on rows and columns 1 and 3.
Matrix controlled_low(Complex b00, Complex b01, Complex b10, Complex b11) {
    // Indices 1 (binary 01) and 3 (11) are the states where the low index bit is 1.
    return controlled_block(1, 3, b00, b01, b10, b11);
}

Matrix cu1_matrix(const std::vector<double>& arg_value) {
    // The phase sits only on index 3, where both bits are set, so CU1 and CP read the same in
    // either operand order.
    if (arg_value.empty()) return identity();
    return diagonal(1.0, 1.0, 1.0, phase(arg_value[0]));
}

}  // namespace

GateMatrix<2> CZ::to_matrix() const { return diagonal(1.0, 1.0, 1.0, -1.0); }

GateMatrix<2> CX::to_matrix() const { return controlled_high(0.0, 1.0, 1.0, 0.0); }

GateMatrix<2> CY::to_matrix() const {
    return controlled_high(0.0, Complex(0.0, -1.0), Complex(0.0, 1.0), 0.0);
}

GateMatrix<2> SWAP::to_matrix() const {
    // Exchanges indices 1 (01) and 2 (10) and leaves 0 and 3 fixed. ISWAP below uses the same
    // pattern with i on the exchanged entries.
    Matrix m = zeros();
    set_entry(m, 0, 0, 1.0);
    set_entry(m, 3, 3, 1.0);
    set_entry(m, 1, 2, 1.0);
    set_entry(m, 2, 1, 1.0);
    return m;
}

GateMatrix<2> ISWAP::to_matrix() const {
    Matrix m = zeros();
    set_entry(m, 0, 0, 1.0);
    set_entry(m, 3, 3, 1.0);
    set_entry(m, 1, 2, Complex(0.0, 1.0));
    set_entry(m, 2, 1, Complex(0.0, 1.0));
    return m;
}

GateMatrix<2> CH::to_matrix() const {
    return controlled_high(kInvSqrt2, kInvSqrt2, kInvSqrt2, -kInvSqrt2);
}

GateMatrix<2> CS::to_matrix() const { return diagonal(1.0, 1.0, 1.0, Complex(0.0, 1.0)); }

GateMatrix<2> CSDG::to_matrix() const { return diagonal(1.0, 1.0, 1.0, Complex(0.0, -1.0)); }

GateMatrix<2> CRX::to_matrix() const {
    // Example θ = π: half is π/2, c is about 6e-17 and n = 1, so with the control bit set the
    // block is roughly [[0, -i], [-i, 0]].
    if (arg_value.empty()) return identity();
    const double half = 0.5 * arg_value[0];
    const double c = std::cos(half);
    const double n = std::sin(half);
    return controlled_low(c, Complex(0.0, -n), Complex(0.0, -n), c);
}

GateMatrix<2> CRY::to_matrix() const {
    if (arg_value.empty()) return identity();
    const double half = 0.5 * arg_value[0];
    const double c = std::cos(half);
    const double n = std::sin(half);
    return controlled_low(c, -n, n, c);
}

GateMatrix<2> CRZ::to_matrix() const {
    if (arg_value.empty()) return identity();
    const double half = 0.5 * arg_value[0];
    // The block is diag(e^{-iθ/2}, e^{iθ/2}) on indices 1 and 3, so index 1 also gets a phase,
    // unlike CU1, whose phase touches index 3 alone.
    return controlled_low(phase(-half), 0.0, 0.0, phase(half));
}

GateMatrix<2> CU1::to_matrix() const { return cu1_matrix(arg_value); }

GateMatrix<2> CP::to_matrix() const { return cu1_matrix(arg_value); }

GateMatrix<2> CU3::to_matrix() const {
    if (arg_value.size() < 3) return identity();
    const double theta = arg_value[0];
    const double phi = arg_value[1];
    const double lambda = arg_value[2];
    const double half = 0.5 * theta;
    const double c = std::cos(half);
    const double n = std::sin(half);
    // The same entries as the one-qubit U3 matrix, placed in the block of the low-bit control.
    return controlled_low(
        Complex(c, 0.0), -phase(lambda) * n, phase(phi) * n, phase(phi + lambda) * c);
}

GateMatrix<2> CSX::to_matrix() const {
    return controlled_high(
        Complex(0.5, 0.5), Complex(0.5, -0.5), Complex(0.5, -0.5), Complex(0.5, 0.5));
}

GateMatrix<2> CU::to_matrix() const {
    if (arg_value.size() < 4) return identity();
    const double theta = arg_value[0];
    const double phi = arg_value[1];
    const double lambda = arg_value[2];
    const double gamma = arg_value[3];
    const double half = 0.5 * theta;
    const double c = std::cos(half);
    const double n = std::sin(half);
    // Every entry of the U3 block is multiplied by e^{iγ}, and each phase comes from a single
    // summed angle. γ = 0 leaves exactly CU3's block.
    return controlled_low(phase(gamma) * c,
                          -phase(lambda + gamma) * n,
                          phase(gamma + phi) * n,
                          phase(lambda + (gamma + phi)) * c);
}

GateMatrix<2> ECR::to_matrix() const {
    Matrix m = zeros();
    // Each row k has a real 1/√2 in column k XOR 2 and an imaginary one in column k XOR 3. The
    // imaginary entry is +i for rows 0 and 1 and -i for rows 2 and 3.
    set_entry(m, 0, 2, kInvSqrt2);
    set_entry(m, 1, 3, kInvSqrt2);
    set_entry(m, 2, 0, kInvSqrt2);
    set_entry(m, 3, 1, kInvSqrt2);
    set_entry(m, 0, 3, Complex(0.0, kInvSqrt2));
    set_entry(m, 1, 2, Complex(0.0, kInvSqrt2));
    set_entry(m, 2, 1, Complex(0.0, -kInvSqrt2));
    set_entry(m, 3, 0, Complex(0.0, -kInvSqrt2));
    return m;
}

GateMatrix<2> DCX::to_matrix() const {
    Matrix m = zeros();
    // This is a permutation: column c holds its 1 in the row that c maps to. So 1 (01) goes to 2,
    // 2 (10) goes to 3, 3 (11) goes to 1, and 0 stays.
    set_entry(m, 0, 0, 1.0);
    set_entry(m, 1, 3, 1.0);
    set_entry(m, 2, 1, 1.0);
    set_entry(m, 3, 2, 1.0);
    return m;
}

GateMatrix<2> RXX::to_matrix() const {
    if (arg_value.empty()) return identity();
    const double half = 0.5 * arg_value[0];
    const double c = std::cos(half);
    const Complex minus_i_n = -Complex(0.0, std::sin(half));
    // cos(θ/2) sits on the diagonal and -i sin(θ/2) on the anti-diagonal, so each index k couples
    // to k XOR 3.
    Matrix m = diagonal(c, c, c, c);
    set_entry(m, 0, 3, minus_i_n);
    set_entry(m, 1, 2, minus_i_n);
    set_entry(m, 2, 1, minus_i_n);
    set_entry(m, 3, 0, minus_i_n);
    return m;
}

GateMatrix<2> RYY::to_matrix() const {
    if (arg_value.empty()) return identity();
    const double half = 0.5 * arg_value[0];
    const double c = std::cos(half);
    const Complex i_n(0.0, std::sin(half));
    // Like RXX, but the anti-diagonal signs split: +i sin on the 00↔11 pair and -i sin on the
    // 01↔10 pair.
    Matrix m = diagonal(c, c, c, c);
    set_entry(m, 0, 3, i_n);
    set_entry(m, 3, 0, i_n);
    set_entry(m, 1, 2, -i_n);
    set_entry(m, 2, 1, -i_n);
    return m;
}

GateMatrix<2> RZZ::to_matrix() const {
    if (arg_value.empty()) return identity();
    const double half = 0.5 * arg_value[0];
    // The phase follows parity: e^{-iθ/2} where the two bits agree and e^{iθ/2} where they differ.
    // Example θ = π: about diag(-i, i, i, -i).
    return diagonal(phase(-half), phase(half), phase(half), phase(-half));
}

GateMatrix<2> RZX::to_matrix() const {
    if (arg_value.empty()) return identity();
    const double half = 0.5 * arg_value[0];
    const double c = std::cos(half);
    const double n = std::sin(half);
    Matrix m = diagonal(c, c, c, c);
    // The X part flips the high bit (0↔2, 1↔3), and the sign of i sin(θ/2) follows the low bit: -i
    // when it is 0 and +i when it is 1.
    set_entry(m, 0, 2, Complex(0.0, -n));
    set_entry(m, 2, 0, Complex(0.0, -n));
    set_entry(m, 1, 3, Complex(0.0, n));
    set_entry(m, 3, 1, Complex(0.0, n));
    return m;
}

}  // namespace vexa
