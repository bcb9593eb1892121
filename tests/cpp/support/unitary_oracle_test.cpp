// The oracle's own conventions, checked on cases small enough to work out by hand.
#include "support/unitary_oracle.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <stdexcept>

#include "core/base_operation.hpp"
#include "core/non_gate_operations.hpp"

namespace test_support {
namespace {

using vexa::BaseOperation;
using vexa::OperationList;

// The type tag is the single-qubit one even for two-qubit names such as cx, so these checks also
// show that the oracle never looks at the tag.
std::shared_ptr<BaseOperation> op(const char* name,
                                  std::vector<int> targets,
                                  std::vector<double> args = {}) {
    // Plain operations on purpose: the oracle reads names, not classes.
    return std::make_shared<BaseOperation>(
        name, std::move(targets), std::move(args), vexa::SINGLE_QUBIT_OPERATION);
}

// With x on qubit 1 and the identity on qubit 0, input state 0 goes to index 2 (binary 10); a 1 at
// row 1 instead would mean qubit 0 was the high bit.
TEST(UnitaryOracle, QubitZeroIsTheLowestIndexBit) {
    // X on qubit 1 of two maps basis state 0 to 2.
    const Unitary u = circuit_unitary({op("x", {1})}, 2);
    EXPECT_EQ(u(2, 0), Complex(1.0, 0.0));
    EXPECT_EQ(u(0, 0), Complex(0.0, 0.0));
    // CX with control qubit 0 maps |q1 q0> = |01> (index 1) to |11> (index 3).
    const Unitary cx = circuit_unitary({op("cx", {0, 1})}, 2);
    // Column 1 has q0 = 1, so the target q1 flips and the 1 lands in row 3; index 2 has q0 = 0, so
    // it stays on the diagonal.
    EXPECT_EQ(cx(3, 1), Complex(1.0, 0.0));
    EXPECT_EQ(cx(2, 2), Complex(1.0, 0.0));
    // Matching gate_unitary ties the circuit path to the gate path: operand 0 is the control, on
    // the low bit.
    EXPECT_TRUE(same_unitary(cx, gate_unitary("cx", {})));
}

TEST(UnitaryOracle, CircuitOrderPutsLaterGatesOnTheLeft) {
    const Unitary hs = circuit_unitary({op("h", {0}), op("s", {0})}, 1);
    // List order h then s must give the product S·H; the false check rules out H·S, which differs
    // because H and S do not commute.
    EXPECT_TRUE(same_unitary(hs, gate_unitary("s", {}) * gate_unitary("h", {})));
    EXPECT_FALSE(same_unitary(hs, gate_unitary("h", {}) * gate_unitary("s", {})));
}

TEST(UnitaryOracle, KnownIdentities) {
    using std::numbers::pi;
    // Three CX make a swap; H Z H is X; RZ and P differ by a global phase only.
    EXPECT_TRUE(
        same_unitary(circuit_unitary({op("cx", {0, 1}), op("cx", {1, 0}), op("cx", {0, 1})}, 2),
                     circuit_unitary({op("swap", {0, 1})}, 2)));
    EXPECT_TRUE(same_unitary(circuit_unitary({op("h", {0}), op("z", {0}), op("h", {0})}, 1),
                             gate_unitary("x", {})));
    // RZ and P of the same angle differ by a global phase, so exact comparison fails while the
    // phase-tolerant one passes.
    EXPECT_FALSE(same_unitary(gate_unitary("rz", {0.5}), gate_unitary("p", {0.5})));
    EXPECT_TRUE(same_unitary_up_to_phase(gate_unitary("rz", {0.5}), gate_unitary("p", {0.5})));
    EXPECT_TRUE(
        same_unitary(gate_unitary("sx", {}) * gate_unitary("sx", {}), gate_unitary("x", {})));
    EXPECT_TRUE(same_unitary(gate_unitary("t", {}) * gate_unitary("t", {}), gate_unitary("s", {})));
    // u2(φ, λ) equals u3(π/2, φ, λ) with no phase slack.
    EXPECT_TRUE(
        same_unitary(gate_unitary("u2", {0.3, 0.4}), gate_unitary("u3", {pi / 2, 0.3, 0.4})));
    // Rotations about different axes by the same angle differ by more than a phase.
    EXPECT_FALSE(same_unitary_up_to_phase(gate_unitary("rx", {0.5}), gate_unitary("ry", {0.5})));
}

TEST(UnitaryOracle, PermutationRelabelsQubits) {
    const Unitary cx01 = circuit_unitary({op("cx", {0, 1})}, 3);
    const Unitary cx20 = circuit_unitary({op("cx", {2, 0})}, 3);
    // Qubit 0 becomes 2, qubit 1 becomes 0, qubit 2 becomes 1.
    EXPECT_TRUE(same_unitary(permute_qubits(cx01, {2, 0, 1}), cx20));
    EXPECT_TRUE(same_unitary(reverse_qubits(reverse_qubits(cx20)), cx20));
    // A repeated entry is not a permutation.
    EXPECT_THROW(permute_qubits(cx01, {0, 0, 1}), std::invalid_argument);
}

TEST(UnitaryOracle, BarrierIsIdentityAndNonUnitaryOperationsAreRejected) {
    // A real Sync object, not a plain one, is checked against the identity.
    EXPECT_TRUE(same_unitary(
        circuit_unitary({std::make_shared<vexa::Sync>(std::vector<int>{0, 1})}, 2), Unitary(2)));
    EXPECT_THROW(circuit_unitary({op("measure", {0})}, 1), std::invalid_argument);
    EXPECT_THROW(circuit_unitary({op("reset", {0})}, 1), std::invalid_argument);
    // Too few targets, a repeated target, a qubit past the circuit and rz without its angle (the
    // {0} is targets, args stay empty) are each rejected.
    EXPECT_THROW(circuit_unitary({op("cx", {0})}, 2), std::invalid_argument);
    EXPECT_THROW(circuit_unitary({op("cx", {0, 0})}, 2), std::invalid_argument);
    EXPECT_THROW(circuit_unitary({op("x", {2})}, 2), std::invalid_argument);
    EXPECT_THROW(circuit_unitary({op("rz", {0})}, 1), std::invalid_argument);
}

TEST(UnitaryOracle, PhaseComparisonNeedsOneCommonPhase) {
    Unitary a(1);
    Unitary b(1);
    // diag(1, -1) against the identity needs factor 1 on one entry and -1 on the other, so no
    // single phase fits.
    b(1, 1) = -1.0;
    EXPECT_FALSE(same_unitary_up_to_phase(a, b));
    Unitary c(1);
    // c is i times the identity: one common phase, so it matches up to phase but not exactly.
    c(0, 0) = Complex(0.0, 1.0);
    c(1, 1) = Complex(0.0, 1.0);
    EXPECT_TRUE(same_unitary_up_to_phase(a, c));
    EXPECT_FALSE(same_unitary(a, c));
    // A one-qubit and a two-qubit unitary never match.
    EXPECT_FALSE(same_unitary_up_to_phase(a, Unitary(2)));
}

}  // namespace
}  // namespace test_support
