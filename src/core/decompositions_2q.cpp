// Default rules of the two-qubit gates: CX gates between one-qubit rotation blocks, following
// the OpenQASM gate library's definitions with targets[0] as the first operand. Gates without
// a rule, and gates whose targets or parameters are short, come back as a fresh copy of their
// own class, which fails unless the gate holds exactly two targets.
#include "core/gate_math_detail.hpp"
#include "core/gates.hpp"

namespace vexa {

using detail::emit;
using detail::emit_rule;
using detail::kHalfPi;
using detail::kPi;

namespace {

// Used for gates that have no rule here, and for gates too short to run their rule. The result is
// one new G built from the same targets and values, so expanding that element again gives the same
// gate back rather than an empty list.
template <class G>
OperationList fallback_copy(const G& gate) {
    OperationList out;
    emit<G>(out, gate.targets, gate.arg_value, DOUBLE_QUBIT_OPERATION);
    return out;
}

// The check is for at least two targets, not exactly two. A gate holding three or more passes it,
// the rules below read only targets[0] and targets[1], and the extra targets do not appear in the
// result.
bool has_two_targets(const GateOperation& gate) { return gate.targets.size() >= 2; }

// The order matters: in every emit<CX>(out, pair(x, y)) below, x becomes the new CX's targets[0]
// and y its targets[1].
std::vector<int> pair(int first, int second) { return {first, second}; }

// The rule of CU1(λ) on {a, b}; CP uses the same angles with P blocks.
template <class PhaseGate>
void emit_controlled_phase(OperationList& out, int a, int b, double lambda) {
    // With λ = π/2, as CSX passes it, half is π/4. The phase gates then get π/4 on a, -π/4 on b
    // between the two CX, and π/4 on b after them. Each PhaseGate is replaced by its own rule, and
    // both the U1 and the P rule are a single RZ.
    const double half = 0.5 * lambda;
    emit_rule<PhaseGate>(out, std::vector<int>{a}, std::vector<double>{half});
    emit<CX>(out, pair(a, b));
    emit_rule<PhaseGate>(out, std::vector<int>{b}, std::vector<double>{-half});
    emit<CX>(out, pair(a, b));
    emit_rule<PhaseGate>(out, std::vector<int>{b}, std::vector<double>{half});
}

// The part of CU3 and CU after the control's phase: target phase, then the U3 halves
// between two CX.
void emit_controlled_u3_core(OperationList& out, int a, int b, double theta, double sum) {
    // Both callers pass sum already halved, as (φ + λ)/2. The U3 between the CX receives all three
    // values (-θ/2, 0, -sum), so its rule expands it into five rotations instead of copying it.
    emit<CX>(out, pair(a, b));
    emit_rule<U3>(out, std::vector<int>{b}, std::vector<double>{-(0.5 * theta), 0.0, -sum});
    emit<CX>(out, pair(a, b));
}

}  // namespace

OperationList CZ::default_decompose() {
    // The H on each side of b turns the CX's bit flip on b into a sign flip, which is CZ. The H
    // rules expand to RY and RX, and the CX stays as one element.
    if (!has_two_targets(*this)) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    OperationList out;
    emit_rule<H>(out, std::vector<int>{b});
    emit<CX>(out, pair(a, b));
    emit_rule<H>(out, std::vector<int>{b});
    return out;
}

// Around a CZ, whose own rule holds a CX: the two rules are not expanded into each other.
OperationList CX::default_decompose() {
    if (!has_two_targets(*this)) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    OperationList out;
    emit_rule<H>(out, std::vector<int>{b});
    emit<CZ>(out, pair(a, b));
    emit_rule<H>(out, std::vector<int>{b});
    return out;
}

// SDG before the CX and S after it, both on b, turn the CX's X on b into a Y. The control stays a,
// exactly as in the single CX in the middle.
OperationList CY::default_decompose() {
    if (!has_two_targets(*this)) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    OperationList out;
    emit_rule<SDG>(out, std::vector<int>{b});
    emit<CX>(out, pair(a, b));
    emit_rule<S>(out, std::vector<int>{b});
    return out;
}

// Three CX, with the operands reversed in the middle one; applied to basis states, they exchange
// the bits of a and b.
OperationList SWAP::default_decompose() {
    if (!has_two_targets(*this)) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    OperationList out;
    emit<CX>(out, pair(a, b));
    emit<CX>(out, pair(b, a));
    emit<CX>(out, pair(a, b));
    return out;
}

// ISWAP, CS, CSDG, ECR, RYY and RZX have no rule, so each returns a copy of itself whatever its
// targets and values.
OperationList ISWAP::default_decompose() { return fallback_copy(*this); }

// Eleven steps: eight one-qubit gates on b, two CX, and a final S on a. Every one-qubit step is
// expanded through its rule, so only RX, RY, RZ and the two CX remain.
OperationList CH::default_decompose() {
    if (!has_two_targets(*this)) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    const std::vector<int> on_b{b};
    OperationList out;
    emit_rule<H>(out, on_b);
    emit_rule<SDG>(out, on_b);
    emit<CX>(out, pair(a, b));
    emit_rule<H>(out, on_b);
    emit_rule<T>(out, on_b);
    emit<CX>(out, pair(a, b));
    emit_rule<T>(out, on_b);
    emit_rule<H>(out, on_b);
    emit_rule<S>(out, on_b);
    emit_rule<X>(out, on_b);
    emit_rule<S>(out, std::vector<int>{a});
    return out;
}

OperationList CS::default_decompose() { return fallback_copy(*this); }

OperationList CSDG::default_decompose() { return fallback_copy(*this); }

// minus_half is -θ/2. For θ = π the rotations are RZ(-π/2) and then RZ(π/2) on b, between H rules
// that carry those Z rotations over to X. Only arg_value[0] is read; any later values are ignored.
OperationList CRX::default_decompose() {
    if (!has_two_targets(*this) || arg_value.empty()) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    const double minus_half = -0.5 * arg_value[0];
    OperationList out;
    emit_rule<H>(out, std::vector<int>{b});
    emit<CX>(out, pair(a, b));
    emit<RZ>(out, std::vector<int>{b}, std::vector<double>{minus_half});
    emit<CX>(out, pair(a, b));
    emit<RZ>(out, std::vector<int>{b}, std::vector<double>{-minus_half});
    emit_rule<H>(out, std::vector<int>{b});
    return out;
}

// With a's bit clear, the two RY on b cancel. With it set, each CX conjugates RY(-θ/2) into
// RY(θ/2), so b turns by RY(θ) in total.
OperationList CRY::default_decompose() {
    if (!has_two_targets(*this) || arg_value.empty()) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    const double minus_half = -0.5 * arg_value[0];
    OperationList out;
    emit<CX>(out, pair(a, b));
    emit<RY>(out, std::vector<int>{b}, std::vector<double>{minus_half});
    emit<CX>(out, pair(a, b));
    emit<RY>(out, std::vector<int>{b}, std::vector<double>{-minus_half});
    return out;
}

// With a's bit clear, the two RZ cancel. With it set, X RZ(-θ/2) X = RZ(θ/2), so b turns by θ.
// Example: θ = 1 emits RZ(-0.5) and then RZ(0.5).
OperationList CRZ::default_decompose() {
    if (!has_two_targets(*this) || arg_value.empty()) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    const double minus_half = -0.5 * arg_value[0];
    OperationList out;
    emit<CX>(out, pair(a, b));
    emit<RZ>(out, std::vector<int>{b}, std::vector<double>{minus_half});
    emit<CX>(out, pair(a, b));
    emit<RZ>(out, std::vector<int>{b}, std::vector<double>{-minus_half});
    return out;
}

OperationList CU1::default_decompose() {
    if (!has_two_targets(*this) || arg_value.empty()) return fallback_copy(*this);
    OperationList out;
    emit_controlled_phase<U1>(out, targets[0], targets[1], arg_value[0]);
    return out;
}

// This is the CU1 circuit with P blocks. Each block is built from a one-value list, so values
// after arg_value[0] are dropped here even though P's own rule hands on its whole list.
OperationList CP::default_decompose() {
    if (!has_two_targets(*this) || arg_value.empty()) return fallback_copy(*this);
    OperationList out;
    emit_controlled_phase<P>(out, targets[0], targets[1], arg_value[0]);
    return out;
}

// Example φ = λ = 0: both leading phases are 0 and the core gets sum 0. That leaves two CX around
// U3(-θ/2, 0, 0), followed by U3(θ/2, 0, 0) on b.
OperationList CU3::default_decompose() {
    if (!has_two_targets(*this) || arg_value.size() < 3) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    const double theta = arg_value[0];
    const double phi = arg_value[1];
    const double lambda = arg_value[2];
    OperationList out;
    emit_rule<U1>(out, std::vector<int>{a}, std::vector<double>{0.5 * (phi + lambda)});
    emit_rule<U1>(out, std::vector<int>{b}, std::vector<double>{0.5 * (lambda - phi)});
    emit_controlled_u3_core(out, a, b, theta, 0.5 * (phi + lambda));
    emit_rule<U3>(out, std::vector<int>{b}, std::vector<double>{0.5 * theta, phi, 0.0});
    return out;
}

// CU1(π/2) puts the phase i on the state where both bits are set. The H on both sides moves that
// controlled phase into the X basis of b. The CU1 is expanded, so its CX and RZ appear directly in
// the result.
OperationList CSX::default_decompose() {
    if (!has_two_targets(*this)) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    OperationList out;
    emit_rule<H>(out, std::vector<int>{b});
    emit_rule<CU1>(out, pair(a, b), std::vector<double>{kHalfPi});
    emit_rule<H>(out, std::vector<int>{b});
    return out;
}

// This needs four values. P(γ) on a comes first, then the same phases and core as CU3. With γ = 0
// the two rules differ only in P blocks versus U1 blocks.
OperationList CU::default_decompose() {
    if (!has_two_targets(*this) || arg_value.size() < 4) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    const double theta = arg_value[0];
    const double phi = arg_value[1];
    const double lambda = arg_value[2];
    const double gamma = arg_value[3];
    OperationList out;
    emit_rule<P>(out, std::vector<int>{a}, std::vector<double>{gamma});
    emit_rule<P>(out, std::vector<int>{a}, std::vector<double>{0.5 * (phi + lambda)});
    emit_rule<P>(out, std::vector<int>{b}, std::vector<double>{0.5 * (lambda - phi)});
    emit_controlled_u3_core(out, a, b, theta, 0.5 * (phi + lambda));
    emit_rule<U3>(out, std::vector<int>{b}, std::vector<double>{0.5 * theta, phi, 0.0});
    return out;
}

OperationList ECR::default_decompose() { return fallback_copy(*this); }

// Two CX in opposite directions, which are SWAP's first two steps without the third.
OperationList DCX::default_decompose() {
    if (!has_two_targets(*this)) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    OperationList out;
    emit<CX>(out, pair(a, b));
    emit<CX>(out, pair(b, a));
    return out;
}

// Example θ = 0: U3(π/2, 0, 0) on a, then H-CX-U1(0)-CX-H on b, which reduces to the identity on
// b, then U2(-π, π) on a. Each one-qubit step gets its full value list, so every one of them
// expands to rotations.
OperationList RXX::default_decompose() {
    if (!has_two_targets(*this) || arg_value.empty()) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    const double theta = arg_value[0];
    OperationList out;
    emit_rule<U3>(out, std::vector<int>{a}, std::vector<double>{kHalfPi, theta, 0.0});
    emit_rule<H>(out, std::vector<int>{b});
    emit<CX>(out, pair(a, b));
    emit_rule<U1>(out, std::vector<int>{b}, std::vector<double>{-theta});
    emit<CX>(out, pair(a, b));
    emit_rule<H>(out, std::vector<int>{b});
    emit_rule<U2>(out, std::vector<int>{a}, std::vector<double>{-kPi, kPi - theta});
    return out;
}

OperationList RYY::default_decompose() { return fallback_copy(*this); }

// Between the two CX, b holds the parity of a and b. U1's rule leaves a single RZ(θ) there, so the
// result is CX, RZ(θ), CX.
OperationList RZZ::default_decompose() {
    if (!has_two_targets(*this) || arg_value.empty()) return fallback_copy(*this);
    const int a = targets[0];
    const int b = targets[1];
    OperationList out;
    emit<CX>(out, pair(a, b));
    emit_rule<U1>(out, std::vector<int>{b}, std::vector<double>{arg_value[0]});
    emit<CX>(out, pair(a, b));
    return out;
}

OperationList RZX::default_decompose() { return fallback_copy(*this); }

}  // namespace vexa
