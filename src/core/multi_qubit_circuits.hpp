// The circuits of the gates of three to five qubits, written once for both expansions: a
// circuit function walks its rows and hands each one to a sink, which either builds the
// element itself (decompose_to_1q2q) or appends that element's default rule (default_decompose).
#pragma once

#include <iterator>
#include <type_traits>
#include <vector>

#include "core/gate_math_detail.hpp"
#include "core/gates.hpp"

namespace vexa::detail {

/// Collects one- and two-qubit gate objects; inner gates contribute their own expansion.
struct ElementSink {
    OperationList out;

    template <class G>
    void gate(std::vector<int> targets, std::vector<double> arg_value = {}) {
        emit<G>(out, std::move(targets), std::move(arg_value));
    }

    template <class G>
    void inner(std::vector<int> targets) {
        G temporary(std::move(targets));
        OperationList expansion = temporary.decompose_to_1q2q();
        out.insert(out.end(),
                   std::make_move_iterator(expansion.begin()),
                   std::make_move_iterator(expansion.end()));
    }
};

/// Collects each row's default rule; CX rows stay a single CX.
struct RuleSink {
    OperationList out;

    template <class G>
    void gate(std::vector<int> targets, std::vector<double> arg_value = {}) {
        if constexpr (std::is_same_v<G, CX>) {
            emit<CX>(out, std::move(targets));
        } else {
            emit_rule<G>(out, std::move(targets), std::move(arg_value));
        }
    }

    template <class G>
    void inner(std::vector<int> targets) {
        emit_rule<G>(out, std::move(targets));
    }
};

// t holds at least three values in every circuit below of three qubits, four for four, five
// for five; the callers check that first.

template <class Sink>
void ccx_circuit(Sink& sink, const std::vector<int>& t) {
    sink.template gate<H>({t[2]});
    sink.template gate<CX>({t[1], t[2]});
    sink.template gate<TDG>({t[2]});
    sink.template gate<CX>({t[0], t[2]});
    sink.template gate<T>({t[2]});
    sink.template gate<CX>({t[1], t[2]});
    sink.template gate<TDG>({t[2]});
    sink.template gate<CX>({t[0], t[2]});
    sink.template gate<T>({t[2]});
    sink.template gate<T>({t[1]});
    sink.template gate<H>({t[2]});
    sink.template gate<CX>({t[0], t[1]});
    sink.template gate<T>({t[0]});
    sink.template gate<TDG>({t[1]});
    sink.template gate<CX>({t[0], t[1]});
}

template <class Sink>
void ccz_circuit(Sink& sink, const std::vector<int>& t) {
    sink.template gate<H>({t[2]});
    sink.template inner<CCX>({t[0], t[1], t[2]});
    sink.template gate<H>({t[2]});
}

template <class Sink>
void cswap_circuit(Sink& sink, const std::vector<int>& t) {
    sink.template gate<CX>({t[2], t[1]});
    sink.template inner<CCX>({t[0], t[1], t[2]});
    sink.template gate<CX>({t[2], t[1]});
}

template <class Sink>
void rccx_circuit(Sink& sink, const std::vector<int>& t) {
    sink.template gate<U2>({t[2]}, {0.0, kPi});
    sink.template gate<U1>({t[2]}, {kQuarterPi});
    sink.template gate<CX>({t[1], t[2]});
    sink.template gate<U1>({t[2]}, {-kQuarterPi});
    sink.template gate<CX>({t[0], t[2]});
    sink.template gate<U1>({t[2]}, {kQuarterPi});
    sink.template gate<CX>({t[1], t[2]});
    sink.template gate<U1>({t[2]}, {-kQuarterPi});
    sink.template gate<U2>({t[2]}, {0.0, kPi});
}

template <class Sink>
void rc3x_circuit(Sink& sink, const std::vector<int>& t) {
    const int target = t[3];
    sink.template gate<U2>({target}, {0.0, kPi});
    sink.template gate<U1>({target}, {kQuarterPi});
    sink.template gate<CX>({t[2], target});
    sink.template gate<U1>({target}, {-kQuarterPi});
    sink.template gate<U2>({target}, {0.0, kPi});
    sink.template gate<CX>({t[0], target});
    sink.template gate<U1>({target}, {kQuarterPi});
    sink.template gate<CX>({t[1], target});
    sink.template gate<U1>({target}, {-kQuarterPi});
    sink.template gate<CX>({t[0], target});
    sink.template gate<U1>({target}, {kQuarterPi});
    sink.template gate<CX>({t[1], target});
    sink.template gate<U1>({target}, {-kQuarterPi});
    sink.template gate<U2>({target}, {0.0, kPi});
    sink.template gate<U1>({target}, {kQuarterPi});
    sink.template gate<CX>({t[2], target});
    sink.template gate<U1>({target}, {-kQuarterPi});
    sink.template gate<U2>({target}, {0.0, kPi});
}

template <class Sink>
void c3x_circuit(Sink& sink, const std::vector<int>& t) {
    const double plus = kEighthPi;
    const double minus = -kEighthPi;
    sink.template gate<H>({t[3]});
    sink.template gate<P>({t[0]}, {plus});
    sink.template gate<P>({t[1]}, {plus});
    sink.template gate<P>({t[2]}, {plus});
    sink.template gate<P>({t[3]}, {plus});
    sink.template gate<CX>({t[0], t[1]});
    sink.template gate<P>({t[1]}, {minus});
    sink.template gate<CX>({t[0], t[1]});
    sink.template gate<CX>({t[1], t[2]});
    sink.template gate<P>({t[2]}, {minus});
    sink.template gate<CX>({t[0], t[2]});
    sink.template gate<P>({t[2]}, {plus});
    sink.template gate<CX>({t[1], t[2]});
    sink.template gate<P>({t[2]}, {minus});
    sink.template gate<CX>({t[0], t[2]});
    sink.template gate<CX>({t[2], t[3]});
    sink.template gate<P>({t[3]}, {minus});
    sink.template gate<CX>({t[1], t[3]});
    sink.template gate<P>({t[3]}, {plus});
    sink.template gate<CX>({t[2], t[3]});
    sink.template gate<P>({t[3]}, {minus});
    sink.template gate<CX>({t[0], t[3]});
    sink.template gate<P>({t[3]}, {plus});
    sink.template gate<CX>({t[2], t[3]});
    sink.template gate<P>({t[3]}, {minus});
    sink.template gate<CX>({t[1], t[3]});
    sink.template gate<P>({t[3]}, {plus});
    sink.template gate<CX>({t[2], t[3]});
    sink.template gate<P>({t[3]}, {minus});
    sink.template gate<CX>({t[0], t[3]});
    sink.template gate<H>({t[3]});
}

template <class Sink>
void c3sqrtx_circuit(Sink& sink, const std::vector<int>& t) {
    const int target = t[3];
    // Each controlled phase sits between two H on the target; CX rows link the controls.
    auto phase_step = [&](int control, double angle) {
        sink.template gate<H>({target});
        sink.template gate<CU1>({control, target}, {angle});
        sink.template gate<H>({target});
    };
    phase_step(t[0], kEighthPi);
    sink.template gate<CX>({t[0], t[1]});
    phase_step(t[1], -kEighthPi);
    sink.template gate<CX>({t[0], t[1]});
    phase_step(t[1], kEighthPi);
    sink.template gate<CX>({t[1], t[2]});
    phase_step(t[2], -kEighthPi);
    sink.template gate<CX>({t[0], t[2]});
    phase_step(t[2], kEighthPi);
    sink.template gate<CX>({t[1], t[2]});
    phase_step(t[2], -kEighthPi);
    sink.template gate<CX>({t[0], t[2]});
    phase_step(t[2], kEighthPi);
}

template <class Sink>
void c4x_circuit(Sink& sink, const std::vector<int>& t) {
    sink.template gate<H>({t[4]});
    sink.template gate<CU1>({t[3], t[4]}, {kHalfPi});
    sink.template gate<H>({t[4]});
    sink.template inner<C3X>({t[0], t[1], t[2], t[3]});
    sink.template gate<H>({t[4]});
    sink.template gate<CU1>({t[3], t[4]}, {-kHalfPi});
    sink.template gate<H>({t[4]});
    sink.template inner<C3X>({t[0], t[1], t[2], t[3]});
    sink.template inner<C3SQRTX>({t[0], t[1], t[2], t[4]});
}

/// The answer for a gate holding fewer targets than its qubits: a fresh copy of its own class
/// with the class's own operation type, whose constructor rejects the target count.
template <class G>
OperationList short_targets_copy(const G& gate, int qubits) {
    OperationList out;
    emit<G>(out, gate.targets, gate.arg_value, static_cast<OperationType>(qubits));
    return out;
}

/// Runs `circuit` with a fresh sink of type Sink, unless the gate holds fewer than `qubits`
/// targets.
template <class Sink, class G, class Circuit>
OperationList expand(const G& gate, int qubits, Circuit circuit) {
    if (gate.targets.size() < static_cast<std::size_t>(qubits)) {
        return short_targets_copy(gate, qubits);
    }
    Sink sink;
    circuit(sink, gate.targets);
    return std::move(sink.out);
}

}  // namespace vexa::detail
