/*
 * Checks the pass that deletes adjacent gates on the same operands that undo each other: either
 * one self-inverse gate twice, or a gate next to its inverse. The rules from driver_rules drive
 * the table cases, which show how runs of three or four gates split into pairs and whose removals
 * later names see. Further tests cover the messages the constructor throws for bad rules, the
 * verbose count line, and that parameters are ignored while a cx cut down to one qubit is skipped.
 */
#include "optimizer/inverse_cancellation.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "optimizer/pass_cases.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

using testing_passes::run_on_text;
using Rule = InverseCancellation::InverseGateRule;

// Eight self-inverse rules and two inverse pairs, s with sdg and t with tdg. The rule gates sit on
// qubit 0 upward, yet TPair shows a rule matching on other qubits too.
std::vector<Rule> driver_rules() {
    return {Rule(GateOperation(H({0}))),
            Rule(GateOperation(CX({0, 1}))),
            Rule(GateOperation(S({0})), GateOperation(SDG({0}))),
            Rule(GateOperation(T({0})), GateOperation(TDG({0}))),
            Rule(GateOperation(X({0}))),
            Rule(GateOperation(Y({0}))),
            Rule(GateOperation(Z({0}))),
            Rule(GateOperation(SWAP({0, 1}))),
            Rule(GateOperation(CZ({0, 1}))),
            Rule(GateOperation(CCX({0, 1, 2})))};
}

using CancelCase = testing_passes::TextCase;

class InverseCancellationCases : public ::testing::TestWithParam<CancelCase> {};

TEST_P(InverseCancellationCases, TextInTextOut) {
    InverseCancellation pass(driver_rules(), false);
    testing_passes::expect_text_case(
        pass, GetParam().input, GetParam().expected, GetParam().removed);
}

// h h h keeps one h and removes 2. In CxChunks only the two cx gates with the same operand order
// pair up, and swap or cz with reversed operands never cancel. x h h x empties because the h pair
// goes first and leaves the x gates adjacent, while in h x x h the h gates made adjacent by the x
// pair stay.
INSTANTIATE_TEST_SUITE_P(
    InverseCancellation,
    InverseCancellationCases,
    ::testing::Values(
        CancelCase{"ThreeKeepFirst", "h q[0]; h q[0]; h q[0];", "h q[0];\n", 2},
        CancelCase{"FourVanish", "h q[0]; h q[0]; h q[0]; h q[0];", "", 4},
        CancelCase{"CxChunks", "cx q[0],q[1]; cx q[1],q[0]; cx q[1],q[0];", "cx q[0],q[1];\n", 2},
        CancelCase{"SwapOperandOrder", "swap q[0],q[1]; swap q[1],q[0];", nullptr, 0},
        CancelCase{"CzOperandOrder", "cz q[0],q[1]; cz q[1],q[0];", nullptr, 0},
        CancelCase{"DifferentQubits", "h q[0]; h q[1];", nullptr, 0},
        CancelCase{"NotAdjacent", "h q[0]; cx q[0],q[1]; h q[0];", nullptr, 0},
        CancelCase{"LaterNameSeesEarlierRemoval", "x q[0]; h q[0]; h q[0]; x q[0];", "", 4},
        CancelCase{
            "EarlierNameDoesNot", "h q[0]; x q[0]; x q[0]; h q[0];", "h q[0];\nh q[0];\n", 2},
        CancelCase{"PairKeepsLast", "s q[0]; sdg q[0]; s q[0];", "s q[0];\n", 2},
        CancelCase{"PairKeepsFirst", "s q[0]; s q[0]; sdg q[0];", "s q[0];\n", 2},
        CancelCase{"PairsAllGo", "sdg q[0]; s q[0]; sdg q[0]; s q[0];", "", 4},
        CancelCase{"TPair", "t q[1]; tdg q[1]; tdg q[1];", "tdg q[1];\n", 2},
        CancelCase{"CcxPair", "ccx q[0],q[1],q[2]; ccx q[0],q[1],q[2];", "", 2},
        CancelCase{"CxOverTwoWires", "cx q[0],q[1]; x q[1]; cx q[0],q[1];", nullptr, 0},
        CancelCase{"MeasureBetween", "x q[0]; measure q[0] -> c[0]; x q[0];", nullptr, 0}),
    test_support::CaseName());

TEST(InverseCancellation, RulesAreChecked) {
    // Passes when make throws std::invalid_argument with exactly this text, and fails when it
    // throws nothing.
    auto expect_message = [](auto make, const char* message) {
        try {
            make();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), message);
        }
    };
    expect_message(
        [] { InverseCancellation({Rule(GateOperation(S({0})), GateOperation(T({0})))}, false); },
        "Gate s and t are not inverse.");
    expect_message([] { InverseCancellation({Rule(GateOperation(S({0})))}, false); },
                   "Gate s is not self-inverse");
    // Names in the table, but one and two qubits.
    GateOperation two_qubit_sdg("sdg", {0, 1}, {}, DOUBLE_QUBIT_OPERATION, false);
    expect_message(
        [&] { InverseCancellation({Rule(GateOperation(S({0})), two_qubit_sdg)}, false); },
        "Gate s and sdg are not inverse.");
    // Two equal gates are accepted as an inverse pair, and a repeated self-inverse rule yields a
    // single name.
    InverseCancellation same({Rule(GateOperation(X({0})), GateOperation(X({0})))}, false);
    EXPECT_EQ(same.inverse_pairs.size(), 1u);
    InverseCancellation twice({Rule(GateOperation(H({0}))), Rule(GateOperation(H({0})))}, false);
    EXPECT_EQ(twice.self_inverse_names, (std::set<std::string>{"h"}));
}

TEST(InverseCancellation, VerboseAndEmptyRules) {
    testing_passes::ClogCapture capture;
    // With no rules the run removes nothing yet still writes its zero count, so the capture holds
    // one line for each run.
    InverseCancellation none({}, true);
    EXPECT_EQ(run_on_text(none, "h q[0]; h q[0];").removed, 0);
    InverseCancellation pass(driver_rules(), true);
    EXPECT_EQ(run_on_text(pass, "h q[0]; h q[0]; s q[1]; sdg q[1];").removed, 4);
    EXPECT_EQ(capture.text(),
              "InverseCancellation: 0 gates reduced\nInverseCancellation: 4 gates reduced\n");
    EXPECT_EQ(pass.name(), "InverseCancellation");
}

TEST(InverseCancellation, ParametersAndMalformedGates) {
    // A hermitian rule gate with parameters: parameters are never compared.
    GateOperation rx_like("rx", {0}, {1.0}, SINGLE_QUBIT_OPERATION, true);
    InverseCancellation pass({Rule(rx_like)}, false);
    EXPECT_EQ(run_on_text(pass, "rx(0.1) q[0]; rx(0.2) q[0];").removed, 2);
    // A cx whose targets were cut to one qubit is no match.
    auto short_cx = create_gate("cx", {0, 1}, {}, false);
    // Both gates end with targets {0} only; they share operands, yet the pass leaves them, and the
    // DAG keeps both nodes.
    short_cx->targets = {0};
    auto other = create_gate("cx", {0, 1}, {}, false);
    other->targets = {0};
    DAGCircuit dag = DAGCircuit::ir_to_dag({short_cx, other});
    InverseCancellation driver(driver_rules(), false);
    EXPECT_EQ(driver.run(dag, std::nullopt), 0);
    EXPECT_EQ(dag.size(), 2);
}

}  // namespace
}  // namespace vexa
