// Default rules of the one-qubit gates: each gate as RX, RY and RZ rotations, equal to the gate
// up to a global phase. Every element is a new object on a copy of the gate's targets, so a gate
// whose targets were changed to another count fails in the first element's constructor.
#include "core/gate_math_detail.hpp"
#include "core/gates.hpp"

namespace vexa {

using detail::emit;
using detail::emit_rule;
using detail::kHalfPi;
using detail::kPi;
using detail::kQuarterPi;
using detail::kThreeHalvesPi;
using detail::kThreePi;

OperationList H::default_decompose() {
    OperationList out;
    emit<RY>(out, targets, std::vector<double>{kHalfPi});
    emit<RX>(out, targets, std::vector<double>{kPi});
    return out;
}

OperationList X::default_decompose() {
    OperationList out;
    emit<RX>(out, targets, std::vector<double>{kPi});
    return out;
}

OperationList Y::default_decompose() {
    OperationList out;
    emit<RY>(out, targets, std::vector<double>{kPi});
    return out;
}

OperationList Z::default_decompose() {
    OperationList out;
    emit<RY>(out, targets, std::vector<double>{kPi});
    emit<RX>(out, targets, std::vector<double>{kPi});
    return out;
}

OperationList S::default_decompose() {
    OperationList out;
    emit<RX>(out, targets, std::vector<double>{kThreeHalvesPi});
    emit<RY>(out, targets, std::vector<double>{kHalfPi});
    emit<RX>(out, targets, std::vector<double>{kHalfPi});
    return out;
}

OperationList SDG::default_decompose() {
    OperationList out;
    emit<RX>(out, targets, std::vector<double>{kThreeHalvesPi});
    emit<RY>(out, targets, std::vector<double>{kThreeHalvesPi});
    emit<RX>(out, targets, std::vector<double>{kHalfPi});
    return out;
}

OperationList T::default_decompose() {
    OperationList out;
    emit<RZ>(out, targets, std::vector<double>{kQuarterPi});
    return out;
}

OperationList TDG::default_decompose() {
    OperationList out;
    emit<RZ>(out, targets, std::vector<double>{-kQuarterPi});
    return out;
}

// P and U1 hand their whole parameter list on, extra values included.
OperationList P::default_decompose() {
    OperationList out;
    if (arg_value.empty()) return out;
    emit<RZ>(out, targets, arg_value);
    return out;
}

OperationList U1::default_decompose() {
    OperationList out;
    if (arg_value.empty()) return out;
    emit<RZ>(out, targets, arg_value);
    return out;
}

OperationList R::default_decompose() {
    OperationList out;
    if (arg_value.size() < 2) return out;
    const double theta = arg_value[0];
    const double phi = arg_value[1];
    emit<RZ>(out, targets, std::vector<double>{-phi});
    emit<RX>(out, targets, std::vector<double>{theta});
    emit<RZ>(out, targets, std::vector<double>{phi});
    return out;
}

// The rotations are already in the target set: a fresh copy, never the gate itself.
OperationList RX::default_decompose() {
    OperationList out;
    emit<RX>(out, targets, arg_value);
    return out;
}

OperationList RY::default_decompose() {
    OperationList out;
    emit<RY>(out, targets, arg_value);
    return out;
}

OperationList RZ::default_decompose() {
    OperationList out;
    emit<RZ>(out, targets, arg_value);
    return out;
}

OperationList SX::default_decompose() {
    OperationList out;
    emit_rule<SDG>(out, targets);
    emit_rule<H>(out, targets);
    emit_rule<SDG>(out, targets);
    return out;
}

OperationList SXDG::default_decompose() {
    OperationList out;
    emit_rule<S>(out, targets);
    emit_rule<H>(out, targets);
    emit_rule<S>(out, targets);
    return out;
}

OperationList I::default_decompose() { return {}; }

OperationList U2::default_decompose() {
    OperationList out;
    if (arg_value.size() < 2) {
        emit<U2>(out, targets, arg_value);
        return out;
    }
    const double phi = arg_value[0];
    const double lambda = arg_value[1];
    emit<RZ>(out, targets, std::vector<double>{lambda - kHalfPi});
    emit<RX>(out, targets, std::vector<double>{kHalfPi});
    emit<RZ>(out, targets, std::vector<double>{phi + kHalfPi});
    return out;
}

namespace {

// U3(θ, φ, λ) = RZ(φ + 3π) RX(π/2) RZ(θ + π) RX(π/2) RZ(λ) up to a global phase.
void emit_u3_rotations(OperationList& out,
                       const std::vector<int>& targets,
                       const std::vector<double>& arg_value) {
    const double theta = arg_value[0];
    const double phi = arg_value[1];
    const double lambda = arg_value[2];
    emit<RZ>(out, targets, std::vector<double>{lambda});
    emit<RX>(out, targets, std::vector<double>{kHalfPi});
    emit<RZ>(out, targets, std::vector<double>{theta + kPi});
    emit<RX>(out, targets, std::vector<double>{kHalfPi});
    emit<RZ>(out, targets, std::vector<double>{phi + kThreePi});
}

}  // namespace

OperationList U3::default_decompose() {
    OperationList out;
    if (arg_value.size() < 3) {
        emit<U3>(out, targets, arg_value);
        return out;
    }
    emit_u3_rotations(out, targets, arg_value);
    return out;
}

OperationList U::default_decompose() {
    OperationList out;
    if (arg_value.size() < 3) {
        emit<U>(out, targets, arg_value);
        return out;
    }
    emit_u3_rotations(out, targets, arg_value);
    return out;
}

}  // namespace vexa
