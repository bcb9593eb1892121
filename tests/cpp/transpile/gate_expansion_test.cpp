/*
 * Tests decompose_gates_to_1q2q and collect_gate_names. The decomposition returns new objects: a
 * measure stays a Measure with its classical bits, other non-gate operations and a gate named like
 * one become plain BaseOperation copies, and one- and two-qubit gates become plain GateOperation
 * copies. The CCX class is expanded by class, not by name. Random circuits built through
 * create_gate must come out with no gate wider than two qubits, the same unitary up to global
 * phase, and an untouched input.
 */
#include "transpile/gate_expansion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using Targets = std::vector<int>;

TEST(DecomposeGatesTo1q2qTest, EmptyListGivesEmptyList) {
    EXPECT_TRUE(decompose_gates_to_1q2q({}).empty());
    EXPECT_TRUE(collect_gate_names({}).empty());
}

TEST(DecomposeGatesTo1q2qTest, MeasureStaysAMeasureWithItsClassicalBits) {
    const OperationList input{std::make_shared<Measure>(Targets{3}, Targets{1})};
    const auto out = decompose_gates_to_1q2q(input);
    ASSERT_EQ(out.size(), 1u);
    const auto* measure = dynamic_cast<const Measure*>(out[0].get());
    ASSERT_NE(measure, nullptr);
    // Pointer inequality: the output holds a fresh object even for an operation it keeps.
    EXPECT_NE(out[0], input[0]);
    EXPECT_EQ(measure->name, "measure");
    EXPECT_EQ(measure->targets, Targets{3});
    EXPECT_EQ(measure->cbits, Targets{1});
    EXPECT_EQ(measure->operation_type, MEASURE);
}

TEST(DecomposeGatesTo1q2qTest, OtherNonGateOperationsBecomePlainCopies) {
    // The first entry is a plain BaseOperation named measure, not a Measure, and it is copied like
    // the other non-gates.
    const OperationList input{
        std::make_shared<BaseOperation>("measure", Targets{2}, std::vector<double>{0.5}, MEASURE),
        std::make_shared<Sync>(Targets{0, 1, 2}),
        std::make_shared<Reset>(Targets{1}),
        std::make_shared<Move>(Targets{4}, std::vector<double>{1, 7}),
        // Named like a non-gate: copied, not decomposed, although it is a gate.
        std::make_shared<GateOperation>("barrier", Targets{0}, std::vector<double>{}),
    };
    const auto out = decompose_gates_to_1q2q(input);
    ASSERT_EQ(out.size(), input.size());
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(input[i]->name);
        EXPECT_NE(out[i], input[i]);
        // Exact type match: Sync, Reset, Move and the gate named barrier all lose their own class
        // in the copy and keep only name, targets, arg_value and operation_type.
        EXPECT_EQ(typeid(*out[i]), typeid(BaseOperation));
        EXPECT_EQ(out[i]->name, input[i]->name);
        EXPECT_EQ(out[i]->targets, input[i]->targets);
        EXPECT_EQ(out[i]->arg_value, input[i]->arg_value);
        EXPECT_EQ(out[i]->operation_type, input[i]->operation_type);
    }
}

TEST(DecomposeGatesTo1q2qTest, SmallGatesBecomePlainGateCopies) {
    const OperationList input{std::make_shared<CX>(Targets{4, 2}),
                              std::make_shared<RZ>(Targets{1}, std::vector<double>{0.25}),
                              std::make_shared<SWAP>(Targets{0, 3})};
    const auto out = decompose_gates_to_1q2q(input);
    ASSERT_EQ(out.size(), input.size());
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(input[i]->name);
        EXPECT_NE(out[i], input[i]);
        // Exact type match again: CX, RZ and SWAP come back as GateOperation, with hermitian
        // carried over along with the other fields.
        ASSERT_EQ(typeid(*out[i]), typeid(GateOperation));
        const auto& gate = static_cast<const GateOperation&>(*out[i]);
        const auto& original = static_cast<const GateOperation&>(*input[i]);
        EXPECT_EQ(gate.name, original.name);
        EXPECT_EQ(gate.targets, original.targets);
        EXPECT_EQ(gate.arg_value, original.arg_value);
        EXPECT_EQ(gate.operation_type, original.operation_type);
        EXPECT_EQ(gate.hermitian, original.hermitian);
    }
}

TEST(DecomposeGatesTo1q2qTest, DispatchIsByClassNotName) {
    // A CCX object and a GateOperation that is merely named ccx: only the first is expanded, so
    // the output is CCX's own expansion followed by one copy of the second.
    const OperationList input{
        std::make_shared<CCX>(Targets{0, 1, 2}),
        std::make_shared<GateOperation>(
            "ccx", Targets{0, 1, 2}, std::vector<double>{}, TRIPLE_QUBIT_OPERATION)};
    const auto out = decompose_gates_to_1q2q(input);
    const auto expansion = CCX(Targets{0, 1, 2}).decompose_to_1q2q();
    ASSERT_EQ(out.size(), expansion.size() + 1);
    for (size_t i = 0; i < expansion.size(); ++i) {
        EXPECT_EQ(out[i]->name, expansion[i]->name) << i;
        EXPECT_EQ(out[i]->targets, expansion[i]->targets) << i;
    }
    EXPECT_EQ(out.back()->name, "ccx");
    EXPECT_EQ(out.back()->targets, (Targets{0, 1, 2}));
    EXPECT_NE(out.back(), input.back());
}

// Random circuits over every gate class: the expansion keeps the unitary, leaves no gate of
// more than two qubits, shares no object with the input and leaves the input as it was.
TEST(DecomposeGatesTo1q2qTest, RandomCircuitsKeepTheirUnitary) {
    constexpr int kQubits = 5;
    std::mt19937 rng(1701);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    // The names the factory builds (the upper-case aliases are the importer's).
    std::vector<std::string> names;
    // Each name is built once with arity-many zero targets and no parameters, and a name whose
    // construction throws runtime_error is left out.
    for (const auto& name : AllGateNames) {
        try {
            create_gate(name, Targets(test_support::gate_arity(name)), {}, false);
            names.push_back(name);
        } catch (const std::runtime_error&) {
        }
    }
    // Guards against the probe dropping most names unnoticed.
    ASSERT_GE(names.size(), 50u);
    for (int round = 0; round < 20; ++round) {
        OperationList circuit;
        for (int g = 0; g < 12; ++g) {
            const auto& name = names[rng() % names.size()];
            Targets qubits(kQubits);
            for (int q = 0; q < kQubits; ++q) qubits[q] = q;
            // Shuffling 0 to 4 and keeping the first arity entries gives each gate distinct
            // qubits.
            std::shuffle(qubits.begin(), qubits.end(), rng);
            qubits.resize(test_support::gate_arity(name));
            circuit.push_back(
                create_gate(name, qubits, {angle(rng), angle(rng), angle(rng), angle(rng)}, false));
        }
        std::vector<std::string> before;
        // OpenQASM text of each input gate, compared again after decomposition to show the input
        // is unchanged.
        for (const auto& op : circuit) before.push_back(op->to_openqasm("q"));

        const auto out = decompose_gates_to_1q2q(circuit);

        // Addresses of the input objects; no output operation may be one of them.
        std::set<const BaseOperation*> inputs;
        for (const auto& op : circuit) inputs.insert(op.get());
        for (const auto& op : out) {
            EXPECT_LE(op->targets.size(), 2u) << op->name;
            EXPECT_EQ(inputs.count(op.get()), 0u);
        }
        for (size_t i = 0; i < circuit.size(); ++i) {
            EXPECT_EQ(circuit[i]->to_openqasm("q"), before[i]);
        }
        // Over five qubits both circuits become 32 by 32 unitaries, compared up to a global phase.
        EXPECT_TRUE(
            test_support::same_unitary_up_to_phase(test_support::circuit_unitary(out, kQubits),
                                                   test_support::circuit_unitary(circuit, kQubits)))
            << "round " << round;
    }
}

TEST(CollectGateNamesTest, DistinctNamesInByteOrder) {
    const OperationList ops{
        std::make_shared<H>(Targets{0}),
        std::make_shared<CX>(Targets{0, 1}),
        std::make_shared<H>(Targets{1}),
        std::make_shared<Measure>(Targets{0}),
    };
    // h appears twice but is listed once, and the result is sorted.
    EXPECT_EQ(collect_gate_names(ops), (std::vector<std::string>{"cx", "h", "measure"}));

    const OperationList mixed{
        std::make_shared<CCX>(Targets{0, 1, 2}),
        std::make_shared<GateOperation>("U", Targets{0}, std::vector<double>{1, 2, 3}),
        std::make_shared<Sync>(Targets{0}),
        std::make_shared<Move>(Targets{0}, std::vector<double>{0, 1})};
    // Byte order puts upper-case U before every lower-case name, and the non-gate names sync and
    // move are collected too.
    EXPECT_EQ(collect_gate_names(mixed), (std::vector<std::string>{"U", "ccx", "move", "sync"}));
}

}  // namespace
}  // namespace vexa
