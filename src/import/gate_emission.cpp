/*
 * Turns parsed gate kinds into operation objects, and reasons about gates in a normalised form
 * made of a base kind, a control count and parameters. makeStandardOperation builds one operation
 * from a kind. baseForm splits a controlled kind into its base and control count, inverseForm
 * turns such a form into its inverse, and controlledKind maps a form back to one kind when such a
 * kind exists. phaseAngle reads the angle of phase-type bases. multiControlledPhase expands a
 * phase with several controls into controlled-phase and multi-controlled-X operations built by
 * makeStandardOperation. The functions share no state.
 */
#include "import/gate_emission.hpp"

#include <utility>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "import/operation_arena.hpp"

namespace qasm {

using qc::OpType;

namespace {

// Literal double values of π, π/2 and π/4, used as the fixed angles of z, s, t and u2 below.
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;

// Moves both vectors out of the arguments, leaving them moved-from; makeStandardOperation passes
// only its own by-value parameters.
template <class Gate>
std::shared_ptr<vexa::BaseOperation> make(std::vector<int>& qubits, std::vector<double>& params) {
    return vexa::make_operation<Gate>(std::move(qubits), std::move(params));
}

// Same as above but also passes the operation type tag; used for every multi-qubit gate, for
// barrier and for reset.
template <class Gate>
std::shared_ptr<vexa::BaseOperation> make(std::vector<int>& qubits,
                                          std::vector<double>& params,
                                          vexa::OperationType type) {
    return vexa::make_operation<Gate>(std::move(qubits), std::move(params), type);
}

}  // namespace

// Returns nullptr for any kind without a case here, so callers must check the result; the type tag
// for each multi-qubit gate is fixed by the kind, not by the size of qubits.
std::shared_ptr<vexa::BaseOperation> makeStandardOperation(OpType kind,
                                                           std::vector<int> qubits,
                                                           std::vector<double> parameters) {
    using vexa::DOUBLE_QUBIT_OPERATION;
    using vexa::FIVE_QUBIT_OPERATION;
    using vexa::FOUR_QUBIT_OPERATION;
    using vexa::TRIPLE_QUBIT_OPERATION;
    // Aliases to the by-value arguments, which the helpers then move from.
    auto& q = qubits;
    auto& p = parameters;
    switch (kind) {
        case OpType::I:
            return make<vexa::I>(q, p);
        case OpType::H:
            return make<vexa::H>(q, p);
        case OpType::X:
            return make<vexa::X>(q, p);
        case OpType::Y:
            return make<vexa::Y>(q, p);
        case OpType::Z:
            return make<vexa::Z>(q, p);
        case OpType::S:
            return make<vexa::S>(q, p);
        case OpType::Sdg:
            return make<vexa::SDG>(q, p);
        case OpType::T:
            return make<vexa::T>(q, p);
        case OpType::Tdg:
            return make<vexa::TDG>(q, p);
        case OpType::U2:
            return make<vexa::U2>(q, p);
        case OpType::P:
            return make<vexa::P>(q, p);
        case OpType::SX:
            return make<vexa::SX>(q, p);
        case OpType::SXdg:
            return make<vexa::SXDG>(q, p);
        case OpType::RX:
            return make<vexa::RX>(q, p);
        case OpType::RY:
            return make<vexa::RY>(q, p);
        case OpType::RZ:
            return make<vexa::RZ>(q, p);
        case OpType::U3:
            return make<vexa::U3>(q, p);
        case OpType::R:
            return make<vexa::R>(q, p);
        case OpType::SWAP:
            return make<vexa::SWAP>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::iSWAP:
            return make<vexa::ISWAP>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::DCX:
            return make<vexa::DCX>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::ECR:
            return make<vexa::ECR>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::RXX:
            return make<vexa::RXX>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::RYY:
            return make<vexa::RYY>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::RZZ:
            return make<vexa::RZZ>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::RZX:
            return make<vexa::RZX>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CNOT:
            return make<vexa::CX>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CZ:
            return make<vexa::CZ>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CU:
            return make<vexa::CU>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CH:
            return make<vexa::CH>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CRX:
            return make<vexa::CRX>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CRY:
            return make<vexa::CRY>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CRZ:
            return make<vexa::CRZ>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CP:
            return make<vexa::CP>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CY:
            return make<vexa::CY>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CSX:
            return make<vexa::CSX>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CU3:
            return make<vexa::CU3>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CS:
            return make<vexa::CS>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::CSdg:
            return make<vexa::CSDG>(q, p, DOUBLE_QUBIT_OPERATION);
        case OpType::TOFFOLI:
            return make<vexa::CCX>(q, p, TRIPLE_QUBIT_OPERATION);
        case OpType::RCCX:
            return make<vexa::RCCX>(q, p, TRIPLE_QUBIT_OPERATION);
        case OpType::CSWAP:
            return make<vexa::CSWAP>(q, p, TRIPLE_QUBIT_OPERATION);
        case OpType::CCZ:
            return make<vexa::CCZ>(q, p, TRIPLE_QUBIT_OPERATION);
        case OpType::RC3X:
            return make<vexa::RC3X>(q, p, FOUR_QUBIT_OPERATION);
        case OpType::C3X:
            return make<vexa::C3X>(q, p, FOUR_QUBIT_OPERATION);
        case OpType::C3SQRTX:
            return make<vexa::C3SQRTX>(q, p, FOUR_QUBIT_OPERATION);
        case OpType::C4X:
            return make<vexa::C4X>(q, p, FIVE_QUBIT_OPERATION);
        case OpType::Barrier:
            return make<vexa::Sync>(q, p, vexa::SYNC);
        // Measure takes an empty int vector in place of the parameters, so any parameters given
        // are dropped.
        case OpType::Measure:
            return vexa::make_operation<vexa::Measure>(
                std::move(q), std::vector<int>{}, vexa::MEASURE);
        case OpType::Reset:
            return make<vexa::Reset>(q, p, vexa::RESET);
        default:
            return nullptr;
    }
}

// Returns false for exactly the kinds listed and true for every other kind.
bool hasOperationClass(OpType kind) {
    switch (kind) {
        case OpType::None:
        case OpType::GPhase:
        case OpType::V:
        case OpType::Vdg:
        case OpType::U:
        case OpType::iSWAPdg:
        case OpType::Peres:
        case OpType::Peresdg:
        case OpType::XXminusYY:
        case OpType::XXplusYY:
        case OpType::Compound:
        case OpType::Teleportation:
        case OpType::ClassicControlled:
        case OpType::W:
            return false;
        default:
            return true;
    }
}

// Splits a controlled kind into its target gate and control count; for example, TOFFOLI gives base
// X with 2 controls and C3SQRTX gives SX with 3. Any other kind comes back as itself with 0
// controls, and parameters move into the result unchanged.
GateForm baseForm(OpType kind, std::vector<double> parameters) {
    // The lambda moves parameters out, so it may run at most once per call; each branch calls it
    // exactly once.
    const auto form = [&](OpType base, std::size_t controls) {
        return GateForm{base, controls, std::move(parameters)};
    };
    switch (kind) {
        case OpType::CNOT:
            return form(OpType::X, 1);
        case OpType::TOFFOLI:
            return form(OpType::X, 2);
        case OpType::C3X:
            return form(OpType::X, 3);
        case OpType::C4X:
            return form(OpType::X, 4);
        case OpType::CZ:
            return form(OpType::Z, 1);
        case OpType::CCZ:
            return form(OpType::Z, 2);
        case OpType::CY:
            return form(OpType::Y, 1);
        case OpType::CH:
            return form(OpType::H, 1);
        case OpType::CS:
            return form(OpType::S, 1);
        case OpType::CSdg:
            return form(OpType::Sdg, 1);
        case OpType::CSX:
            return form(OpType::SX, 1);
        case OpType::C3SQRTX:
            return form(OpType::SX, 3);
        case OpType::CP:
            return form(OpType::P, 1);
        case OpType::CRX:
            return form(OpType::RX, 1);
        case OpType::CRY:
            return form(OpType::RY, 1);
        case OpType::CRZ:
            return form(OpType::RZ, 1);
        case OpType::CU3:
            return form(OpType::U3, 1);
        case OpType::CSWAP:
            return form(OpType::SWAP, 1);
        default:
            return form(kind, 0);
    }
}

// Works on a copy of form and changes only base, parameters or reverseTargets; controls carry
// over, since the inverse of a controlled gate is the controlled inverse. Returns nullopt for
// bases with no rule here, and cases that read p expect it to hold the gate's full angle list.
std::optional<GateForm> inverseForm(const GateForm& form) {
    GateForm inverse = form;
    auto& p = inverse.parameters;
    switch (form.base) {
        // Self-inverse.
        case OpType::I:
        case OpType::H:
        case OpType::X:
        case OpType::Y:
        case OpType::Z:
        case OpType::SWAP:
        case OpType::ECR:
        case OpType::RCCX:
            return inverse;
        case OpType::S:
            inverse.base = OpType::Sdg;
            return inverse;
        case OpType::Sdg:
            inverse.base = OpType::S;
            return inverse;
        case OpType::T:
            inverse.base = OpType::Tdg;
            return inverse;
        case OpType::Tdg:
            inverse.base = OpType::T;
            return inverse;
        case OpType::SX:
            inverse.base = OpType::SXdg;
            return inverse;
        case OpType::SXdg:
            inverse.base = OpType::SX;
            return inverse;
        // One angle, negated.
        case OpType::P:
        case OpType::RX:
        case OpType::RY:
        case OpType::RZ:
        case OpType::RXX:
        case OpType::RYY:
        case OpType::RZZ:
        case OpType::RZX:
            p[0] = -p[0];
            return inverse;
        // r(θ, φ) rotates by θ about an axis that φ fixes.
        case OpType::R:
            // Negating θ alone undoes the rotation about the same axis, so φ is kept.
            p[0] = -p[0];
            return inverse;
        case OpType::U3:
            // u3(θ, φ, λ) inverts to u3(−θ, −λ, −φ), so the two phase angles swap places as well
            // as change sign; for example, (0.3, 0.1, 0.2) becomes (−0.3, −0.2, −0.1).
            p = {-p[0], -p[2], -p[1]};
            return inverse;
        // u2(φ, λ) is u3(π/2, φ, λ).
        case OpType::U2:
            // The base must become u3 because the inverse's polar angle is −π/2, not π/2, so u2(φ,
            // λ) becomes u3(−π/2, −λ, −φ).
            inverse.base = OpType::U3;
            p = {-kHalfPi, -p[1], -p[0]};
            return inverse;
        case OpType::CU:
            // Same swap as u3 for the first three angles; the fourth is only negated.
            p = {-p[0], -p[2], -p[1], -p[3]};
            return inverse;
        // dcx a, b is cx a, b; cx b, a, so its inverse is dcx b, a.
        case OpType::DCX:
            // Swaps which target comes first instead of changing the base; because this is a
            // toggle, inverting twice restores the original form.
            inverse.reverseTargets = !form.reverseTargets;
            return inverse;
        default:
            return std::nullopt;
    }
}

// Reverses baseForm by finding one kind that applies form's base under form's control count. The
// single-control case covers most bases. With more controls, only X with 2 to 4, Z with 2 and SX
// with 3 are known; anything else gives nullopt.
std::optional<std::pair<OpType, std::vector<double>>> controlledKind(const GateForm& form) {
    using Result = std::pair<OpType, std::vector<double>>;
    const std::vector<double>& p = form.parameters;
    // With no controls, the base kind and parameters come back unchanged.
    if (form.controls == 0) return Result{form.base, p};
    if (form.controls == 1) {
        switch (form.base) {
            case OpType::X:
                return Result{OpType::CNOT, p};
            case OpType::Z:
                return Result{OpType::CZ, p};
            case OpType::Y:
                return Result{OpType::CY, p};
            case OpType::H:
                return Result{OpType::CH, p};
            case OpType::S:
                return Result{OpType::CS, p};
            case OpType::Sdg:
                return Result{OpType::CSdg, p};
            case OpType::SX:
                return Result{OpType::CSX, p};
            case OpType::P:
                return Result{OpType::CP, p};
            // t and tdg are the phase gates of ±π/4, exactly.
            case OpType::T:
                // The given parameters are replaced by the fixed angle, since cp needs one angle
                // and t takes none.
                return Result{OpType::CP, {kQuarterPi}};
            case OpType::Tdg:
                return Result{OpType::CP, {-kQuarterPi}};
            case OpType::RX:
                return Result{OpType::CRX, p};
            case OpType::RY:
                return Result{OpType::CRY, p};
            case OpType::RZ:
                return Result{OpType::CRZ, p};
            case OpType::U3:
                return Result{OpType::CU3, p};
            case OpType::U2:
                // u2's two angles become u3's last two, with π/2 inserted as θ.
                return Result{OpType::CU3, {kHalfPi, p[0], p[1]}};
            case OpType::SWAP:
                return Result{OpType::CSWAP, p};
            default:
                return std::nullopt;
        }
    }
    if (form.base == OpType::X) {
        switch (form.controls) {
            case 2:
                return Result{OpType::TOFFOLI, p};
            case 3:
                return Result{OpType::C3X, p};
            case 4:
                return Result{OpType::C4X, p};
            default:
                return std::nullopt;
        }
    }
    if (form.base == OpType::Z && form.controls == 2) return Result{OpType::CCZ, p};
    if (form.base == OpType::SX && form.controls == 3) return Result{OpType::C3SQRTX, p};
    return std::nullopt;
}

// Returns φ such that the base acts as p(φ), for phase-type bases only; for example, s gives π/2
// and z gives π. A p with no parameters reads as 0, and every other base gives nullopt.
std::optional<double> phaseAngle(const GateForm& form) {
    switch (form.base) {
        case OpType::P:
            return form.parameters.empty() ? 0.0 : form.parameters[0];
        case OpType::Z:
            return kPi;
        case OpType::S:
            return kHalfPi;
        case OpType::Sdg:
            return -kHalfPi;
        case OpType::T:
            return kQuarterPi;
        case OpType::Tdg:
            return -kQuarterPi;
        default:
            return std::nullopt;
    }
}

// With a = AND of the first k-1 controls and b the last one, the phases on |1> of the target add
// up to λ/2·b − λ/2·(a⊕b) + λ/2·a = λ·ab, the controlled phase, with no global phase.
vexa::OperationList multiControlledPhase(const std::vector<int>& controls,
                                         int target,
                                         double lambda) {
    // For k controls this emits 4(k−1)+1 operations: four at this level and the rest from the
    // recursion. For k = 2 the output is cp(λ/2) c1,t; cx c0,c1; cp(−λ/2) c1,t; cx c0,c1; cp(λ/2)
    // c0,t.
    vexa::OperationList out;
    // Base case: a single control is just cp.
    if (controls.size() == 1) {
        out.push_back(makeStandardOperation(OpType::CP, {controls[0], target}, {lambda}));
        return out;
    }
    const int last = controls.back();
    // The first k-1 controls toggle the last one.
    const auto flip = controlledKind(GateForm{OpType::X, controls.size() - 1, {}});
    out.push_back(makeStandardOperation(OpType::CP, {last, target}, {lambda / 2}));
    // The whole controls list is passed, so the last control takes the flip's target position and
    // the first k−1 act as its controls.
    out.push_back(makeStandardOperation(flip->first, controls, {}));
    out.push_back(makeStandardOperation(OpType::CP, {last, target}, {-lambda / 2}));
    // The second flip restores the last control to its input value, so the block leaves only a
    // phase behind.
    out.push_back(makeStandardOperation(flip->first, controls, {}));
    // The recursion supplies the λ/2·a term over the first k−1 controls, at half the angle.
    vexa::OperationList rest = multiControlledPhase(
        std::vector<int>(controls.begin(), controls.end() - 1), target, lambda / 2);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace qasm
