// The controlled and inverse forms the importer emits for modified gate calls, checked against
// the independent unitary oracle: a controlled form is the base gate's unitary under its
// controls, an inverse form undoes its gate exactly (global phase included).
#include "import/gate_emission.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "import/qasm_to_ir.hpp"
#include "support/unitary_oracle.hpp"

namespace {

using qc::OpType;
using test_support::circuit_unitary;
using test_support::Unitary;

// `u` on the qubits above the `controls` lowest ones, applied when every control is 1 (or,
// for `positive` false, 0).
Unitary controlled(const Unitary& u, int controls, bool positive = true) {
    // Starts from Unitary(n) of the full width, which the first test compares against as the
    // identity. Only entries whose row and column both carry the active control pattern are
    // overwritten, so every other basis state keeps those starting entries.
    Unitary result(controls + u.num_qubits());
    // Selects the `controls` lowest bits of an index. With 2 controls the mask is 0b11, and
    // `active` is 0b11 for positive controls or 0 for negative ones.
    const std::size_t mask = (std::size_t{1} << controls) - 1;
    const std::size_t active = positive ? mask : 0;
    for (std::size_t row = 0; row < result.dim(); ++row) {
        if ((row & mask) != active) continue;
        for (std::size_t col = 0; col < result.dim(); ++col) {
            if ((col & mask) != active) continue;
            // Dropping the control bits gives the index inside `u`. With 2 positive controls and a
            // 1-qubit `u`, row 0b111 and column 0b011 take u(1, 0).
            result(row, col) = u(row >> controls, col >> controls);
        }
    }
    return result;
}

// Operands 0..n-1, so any built-in or added controls land on the lowest qubits, as controlled()
// expects.
std::vector<int> first_qubits(std::size_t n) {
    std::vector<int> qubits(n);
    std::iota(qubits.begin(), qubits.end(), 0);
    return qubits;
}

// Parameters that give every gate a generic unitary.
const std::vector<double> kAngles = {0.37, -1.21, 2.03, 0.58};

// One gate kind, its operand count (built-in controls included) and how many parameters it takes
// from kAngles.
struct Kind {
    OpType kind;
    std::size_t qubits;
    std::size_t parameters;
};

const std::vector<Kind> kAllKinds = {
    {OpType::I, 1, 0},    {OpType::H, 1, 0},       {OpType::X, 1, 0},    {OpType::Y, 1, 0},
    {OpType::Z, 1, 0},    {OpType::S, 1, 0},       {OpType::Sdg, 1, 0},  {OpType::T, 1, 0},
    {OpType::Tdg, 1, 0},  {OpType::U2, 1, 2},      {OpType::P, 1, 1},    {OpType::SX, 1, 0},
    {OpType::SXdg, 1, 0}, {OpType::RX, 1, 1},      {OpType::RY, 1, 1},   {OpType::RZ, 1, 1},
    {OpType::U3, 1, 3},   {OpType::R, 1, 2},       {OpType::SWAP, 2, 0}, {OpType::iSWAP, 2, 0},
    {OpType::DCX, 2, 0},  {OpType::ECR, 2, 0},     {OpType::RXX, 2, 1},  {OpType::RYY, 2, 1},
    {OpType::RZZ, 2, 1},  {OpType::RZX, 2, 1},     {OpType::CNOT, 2, 0}, {OpType::CZ, 2, 0},
    {OpType::CU, 2, 4},   {OpType::CH, 2, 0},      {OpType::CRX, 2, 1},  {OpType::CRY, 2, 1},
    {OpType::CRZ, 2, 1},  {OpType::CP, 2, 1},      {OpType::CY, 2, 0},   {OpType::CSX, 2, 0},
    {OpType::CU3, 2, 3},  {OpType::CS, 2, 0},      {OpType::CSdg, 2, 0}, {OpType::TOFFOLI, 3, 0},
    {OpType::RCCX, 3, 0}, {OpType::CSWAP, 3, 0},   {OpType::CCZ, 3, 0},  {OpType::RC3X, 4, 0},
    {OpType::C3X, 4, 0},  {OpType::C3SQRTX, 4, 0}, {OpType::C4X, 5, 0},
};

// Takes the first n angles, so n must not exceed kAngles' four entries; CU uses all four.
std::vector<double> angles(std::size_t n) { return {kAngles.begin(), kAngles.begin() + n}; }

// Builds each gate, asks for the inverse of its base form and turns that into a kind. A gate whose
// form has no inverse, or whose inverse maps to no kind, is recorded by name rather than failed.
TEST(GateEmission, EveryInverseFormUndoesItsGate) {
    std::vector<std::string> without_inverse;
    for (const Kind& k : kAllKinds) {
        const auto op =
            qasm::makeStandardOperation(k.kind, first_qubits(k.qubits), angles(k.parameters));
        ASSERT_NE(op, nullptr);
        const qasm::GateForm form = qasm::baseForm(k.kind, angles(k.parameters));
        const auto inverse = qasm::inverseForm(form);
        const auto kind = inverse ? qasm::controlledKind(*inverse) : std::nullopt;
        if (!kind) {
            without_inverse.push_back(qc::opTypeName(k.kind));
            continue;
        }
        std::vector<int> qubits = first_qubits(k.qubits);
        // A form flagged reverseTargets is applied with its last two operands swapped, so [0, 1]
        // becomes [1, 0] for a two-qubit kind.
        if (inverse->reverseTargets) std::reverse(qubits.end() - 2, qubits.end());
        const auto undo = qasm::makeStandardOperation(kind->first, qubits, kind->second);
        const int n = static_cast<int>(k.qubits);
        // The gate followed by its undo must give the identity on all n qubits.
        EXPECT_TRUE(test_support::same_unitary(circuit_unitary({op, undo}, n), Unitary(n)))
            << qc::opTypeName(k.kind);
    }
    // Pins the exact set of kinds without an inverse, in kAllKinds order, so gaining or losing one
    // fails here.
    EXPECT_EQ(without_inverse, (std::vector<std::string>{"iswap", "CSX", "RC3X", "C3SQRTX"}));
}

// Strips each kind's built-in controls, builds the bare base gate, then re-adds 1 to 4 controls
// wherever a kind exists for that count.
TEST(GateEmission, EveryControlledFormIsTheBaseGateUnderItsControls) {
    int checked = 0;
    for (const Kind& k : kAllKinds) {
        const qasm::GateForm form = qasm::baseForm(k.kind, angles(k.parameters));
        // For example, a 3-qubit kind whose form reports 2 controls leaves a 1-qubit base.
        const std::size_t base_qubits = k.qubits - form.controls;
        const auto base_kind = qasm::controlledKind({form.base, 0, form.parameters});
        // Every base form must map back to a kind with no controls, or the reference unitary
        // cannot be built.
        ASSERT_TRUE(base_kind.has_value());
        const auto base = qasm::makeStandardOperation(
            base_kind->first, first_qubits(base_qubits), base_kind->second);
        const Unitary base_unitary = circuit_unitary({base}, static_cast<int>(base_qubits));
        for (std::size_t controls = 1; controls <= 4; ++controls) {
            const auto kind = qasm::controlledKind({form.base, controls, form.parameters});
            // Control counts that have no kind are skipped, not failed.
            if (!kind) continue;
            ++checked;
            const std::size_t n = controls + base_qubits;
            const auto op = qasm::makeStandardOperation(kind->first, first_qubits(n), kind->second);
            EXPECT_TRUE(
                test_support::same_unitary(circuit_unitary({op}, static_cast<int>(n)),
                                           controlled(base_unitary, static_cast<int>(controls))))
                << qc::opTypeName(k.kind) << " under " << controls;
        }
    }
    // Keeps the loop from passing when almost every control count is skipped.
    EXPECT_GT(checked, 20);
}

// No class holds a phase under several controls; the importer expands it exactly.
TEST(GateEmission, PhasesUnderSeveralControlsAreExpandedExactly) {
    // A modified call, its total operand count, and the one-qubit statement it must equal under
    // qubits - 1 controls. For example, "ctrl @ cp(-1.3)" on 3 qubits is p(-1.3) under 2 controls.
    struct Row {
        const char* call;
        int qubits;
        const char* base;
    };
    for (const Row& row : {Row{"ctrl(2) @ p(0.7)", 3, "p(0.7) q;"},
                           Row{"ctrl(3) @ t", 4, "t q;"},
                           Row{"ctrl(4) @ sdg", 5, "sdg q;"},
                           Row{"ctrl(3) @ z", 4, "z q;"},
                           Row{"ctrl @ cp(-1.3)", 3, "p(-1.3) q;"},
                           Row{"ctrl(2) @ inv @ s", 3, "sdg q;"},
                           Row{"mcphase(0.4)", 5, "p(0.4) q;"}}) {
        const Unitary base = circuit_unitary(
            vexa::qasm_to_ir(std::string("OPENQASM 3.0; qubit q; ") + row.base).first, 1);
        std::string program =
            "OPENQASM 3.0; qubit[" + std::to_string(row.qubits) + "] q; " + row.call;
        // Appends every operand in order, " q[0], q[1], q[2]" for 3 qubits, so the target is the
        // highest qubit.
        for (int i = 0; i < row.qubits; ++i)
            program += (i ? ", q[" : " q[") + std::to_string(i) + "]";
        const vexa::OperationList ops = vexa::qasm_to_ir(program + ";").first;
        EXPECT_TRUE(test_support::same_unitary(circuit_unitary(ops, row.qubits),
                                               controlled(base, row.qubits - 1)))
            << row.call;
    }
}

// Each of these kinds must report no operation class and yield nullptr. The operands {0} and the
// empty parameter list are passed whatever the kind's arity.
TEST(GateEmission, UnsupportedKindsBuildNothing) {
    for (const OpType kind : {OpType::GPhase,
                              OpType::V,
                              OpType::W,
                              OpType::iSWAPdg,
                              OpType::Teleportation,
                              OpType::XXminusYY}) {
        EXPECT_FALSE(qasm::hasOperationClass(kind));
        EXPECT_EQ(qasm::makeStandardOperation(kind, {0}, {}), nullptr);
    }
}

// Modified calls of user-defined gates, compared with the unitary of the unmodified body.
TEST(GateEmission, ModifiedUserGatesKeepTheirMeaning) {
    // A parameterised gate that calls another user gate with a derived angle (t / 2), so modifiers
    // must reach nested bodies.
    const std::string definition =
        "OPENQASM 3.0;\ninclude \"stdgates.inc\";\n"
        "gate inner(a) x, y { ry(a) x; cx x, y; t y; }\n"
        "gate g(t) a, b { h a; inner(t / 2) a, b; rz(t) b; y a; cz b, a; }\n";
    // The unmodified call at 0.9 is the reference that every modified call is compared with.
    const Unitary body =
        circuit_unitary(vexa::qasm_to_ir(definition + "qubit[2] q;\ng(0.9) q[0], q[1];").first, 2);

    // Declares a register of `qubits` qubits after the definitions and appends the call.
    const auto run = [&](const std::string& call, int qubits) {
        return circuit_unitary(
            vexa::qasm_to_ir(definition + "qubit[" + std::to_string(qubits) + "] q;\n" + call)
                .first,
            qubits);
    };
    EXPECT_TRUE(test_support::same_unitary(run("inv @ g(0.9) q[0], q[1];", 2), body.adjoint()));
    EXPECT_TRUE(
        test_support::same_unitary(run("ctrl @ g(0.9) q[0], q[1], q[2];", 3), controlled(body, 1)));
    // q[0] is the control and the lowest bit, so the body acts on q[1], q[2] only when q[0] is 0.
    EXPECT_TRUE(test_support::same_unitary(run("negctrl @ g(0.9) q[0], q[1], q[2];", 3),
                                           controlled(body, 1, false)));
    // Inverting a controlled call equals controlling the adjoint body.
    EXPECT_TRUE(test_support::same_unitary(run("inv @ ctrl @ g(0.9) q[0], q[1], q[2];", 3),
                                           controlled(body.adjoint(), 1)));
    const Unitary x = circuit_unitary(vexa::qasm_to_ir("OPENQASM 3.0; qubit q; x q;").first, 1);
    // x is applied to q[2] only when q[0] and q[1] are both 0.
    EXPECT_TRUE(test_support::same_unitary(run("negctrl(2) @ x q[0], q[1], q[2];", 3),
                                           controlled(x, 2, false)));
}

// For n operands, mcx and mcphase put the first n - 1 under control of the last, from two up to
// five operands.
TEST(GateEmission, MulticontrolledFamiliesAreMulticontrolledGates) {
    const Unitary x = circuit_unitary(vexa::qasm_to_ir("OPENQASM 3.0; qubit q; x q;").first, 1);
    const Unitary p =
        circuit_unitary(vexa::qasm_to_ir("OPENQASM 3.0; qubit q; p(0.7) q;").first, 1);
    for (int n = 2; n <= 5; ++n) {
        std::string operands;
        for (int i = 0; i < n; ++i) operands += (i ? ", q[" : "q[") + std::to_string(i) + "]";
        const std::string header = "OPENQASM 3.0; qubit[" + std::to_string(n) + "] q; ";
        EXPECT_TRUE(test_support::same_unitary(
            circuit_unitary(vexa::qasm_to_ir(header + "mcx " + operands + ";").first, n),
            controlled(x, n - 1)))
            << n;
        EXPECT_TRUE(test_support::same_unitary(
            circuit_unitary(vexa::qasm_to_ir(header + "mcphase(0.7) " + operands + ";").first, n),
            controlled(p, n - 1)))
            << n;
    }
}

}  // namespace
