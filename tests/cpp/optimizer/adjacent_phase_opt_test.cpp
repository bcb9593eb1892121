/*
 * Checks the pass that merges two neighbouring rotations of one name on the same qubits in the
 * same order into one rotation, summing their angles, and removes the merged gate when the sum is
 * a whole period. Text cases are run through expect_text_case with the expected text and the
 * number of gates removed. Further tests check that the caller's operation objects are left alone,
 * that gates without a parameter or with extra targets are skipped and what is logged, and that
 * is_whole_period_rotation accepts exactly the listed names.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "core/gates.hpp"
#include "optimizer/adjacent_phase_opt_pass.hpp"
#include "optimizer/pass_cases.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

using MergeCase = testing_passes::TextCase;

class AdjacentPhaseOptCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(AdjacentPhaseOptCases, TextInTextOut) {
    // Built with false here. The pass at 393 is built with true, and its report lines are captured
    // from std::clog.
    AdjacentPhaseOptPass pass(false);
    testing_passes::expect_text_case(
        pass, GetParam().input, GetParam().expected, GetParam().removed);
}

// A merge of two gates into one counts 1 removed, and a pair that vanishes counts 2. In
// ChainOverAFullTurn, 0.5 + pi + pi = 6.78318531 is kept at full value rather than reduced to 0.5,
// with 2 of 3 gates removed. JustBelowZero shows a sum of -1e-9 counts as a whole period.
// PhaseThenRz and CrzOperandOrder show that different names, or swapped operands, never merge.
INSTANTIATE_TEST_SUITE_P(
    AdjacentPhaseOpt,
    AdjacentPhaseOptCases,
    ::testing::Values(
        MergeCase{"Merge", "rz(0.3) q[0]; rz(0.4) q[0];", "rz(0.70000000) q[0];\n", 1},
        MergeCase{"PiPlusPi", "rz(pi) q[0]; rz(pi) q[0];", "", 2},
        MergeCase{"Opposite", "rz(-pi/2) q[0]; rz(pi/2) q[0];", "", 2},
        MergeCase{"JustBelowZero", "rz(-0.000000001) q[0]; rz(0) q[0];", "", 2},
        MergeCase{"FourPi", "rx(2*pi) q[0]; rx(2*pi) q[0];", "", 2},
        MergeCase{"DifferentAxes", "rz(0.1) q[0]; rx(0.2) q[0];", nullptr, 0},
        MergeCase{"PhaseThenRz", "u1(0.1) q[0]; rz(0.2) q[0];", nullptr, 0},
        MergeCase{"CrzOperandOrder", "crz(0.1) q[0],q[1]; crz(0.2) q[1],q[0];", nullptr, 0},
        MergeCase{"OtherQubit", "rz(0.1) q[0]; rz(0.2) q[1];", nullptr, 0},
        MergeCase{
            "Chain", "rz(0.1) q[0]; rz(0.2) q[0]; rz(0.3) q[0];", "rz(0.60000000) q[0];\n", 2},
        MergeCase{"ChainOverAFullTurn",
                  "rz(0.5) q[0]; rz(pi) q[0]; rz(pi) q[0];",
                  "rz(6.78318531) q[0];\n",
                  2},
        // crz(2 pi) is a Z on the control: it stays; crz(4 pi) goes.
        MergeCase{"CrzTwoPiStays",
                  "crz(pi) q[0],q[1]; crz(pi) q[0],q[1];",
                  "crz(6.28318531) q[0],q[1];\n",
                  1},
        MergeCase{"CrzFourPiGoes", "crz(pi) q[0],q[1]; crz(3*pi) q[0],q[1];", "", 2},
        MergeCase{"CryMerge",
                  "cry(0.25) q[2],q[0]; cry(0.5) q[2],q[0];",
                  "cry(0.75000000) q[2],q[0];\n",
                  1},
        // A gate between the two on the target blocks the merge.
        MergeCase{"CrzBlocked",
                  "crz(0.3) q[0],q[1]; h q[1]; h q[1]; x q[1]; crz(0.4) q[0],q[1];",
                  nullptr,
                  0},
        MergeCase{
            "MeasureBetween", "rz(0.3) q[0]; measure q[0] -> c[0]; rz(0.4) q[0];", nullptr, 0}),
    test_support::CaseName());

TEST(AdjacentPhaseOpt, CallerObjectsStayUnchanged) {
    OperationList ops = test_support::qasm_ops("rz(0.3) q[0]; rz(0.4) q[0]; h q[1];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    AdjacentPhaseOptPass pass(false);
    // One gate is removed. The originals' arg_value stay 0.3 and 0.4, so the merged angle lives in
    // a new operation object rather than in either input.
    EXPECT_EQ(pass.run(dag, std::nullopt), 1);
    EXPECT_EQ(ops[0]->arg_value, std::vector<double>{0.3});
    EXPECT_EQ(ops[1]->arg_value, std::vector<double>{0.4});
    auto order = dag.topological_op_nodes();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_NE(order[0]->op, ops[1]);
    // The replacement keeps the concrete RZ class, not just a BaseOperation with the name.
    EXPECT_NE(dynamic_cast<RZ*>(order[0]->op.get()), nullptr);  // keeps its gate class
    EXPECT_NEAR(order[0]->op->arg_value[0], 0.7, 1e-15);
    EXPECT_EQ(order[1]->op, ops[2]);  // untouched: the very object

    // Gates on qubit 2 only: 0.1 + 0.2 merges to u1(0.3), and the result is still a U1.
    OperationList u1 = {create_gate("u1", {2}, {0.1}, false), create_gate("u1", {2}, {0.2}, false)};
    DAGCircuit u1_dag = DAGCircuit::ir_to_dag(u1);
    EXPECT_EQ(pass.run(u1_dag, std::nullopt), 1);
    EXPECT_EQ(test_support::nodes_text(u1_dag.topological_op_nodes()), "u1(0.30000000) q[2];\n");
    EXPECT_NE(dynamic_cast<U1*>(u1_dag.topological_op_nodes()[0]->op.get()), nullptr);
}

TEST(AdjacentPhaseOpt, MalformedAndAbsentGates) {
    // An rz without a parameter and one with two targets never merge.
    auto bare = std::make_shared<BaseOperation>(
        "rz", std::vector<int>{0}, std::vector<double>{}, SINGLE_QUBIT_OPERATION);
    auto next = create_gate("rz", {0}, {0.5}, false);
    // There are two rz gates with empty parameter lists, one built directly and one by
    // create_gate. The rz(0.5) between them has no parameterised neighbour, so nothing merges and
    // all 3 nodes remain.
    DAGCircuit dag = DAGCircuit::ir_to_dag({bare, next, create_gate("rz", {0}, {}, false)});
    AdjacentPhaseOptPass pass(true);
    testing_passes::ClogCapture capture;
    EXPECT_EQ(pass.run(dag, std::nullopt), 0);
    EXPECT_EQ(dag.size(), 3);
    auto wide = create_gate("rz", {0}, {0.5}, false);
    // Targets are widened after construction, so the gate claims two qubits while its name is a
    // one-qubit rotation.
    wide->targets = {0, 1};
    DAGCircuit dag2 = DAGCircuit::ir_to_dag({wide, create_gate("rz", {0}, {0.5}, false)});
    EXPECT_EQ(pass.run(dag2, std::nullopt), 0);
    DAGCircuit none = DAGCircuit::ir_to_dag(test_support::qasm_ops("h q[0];"));
    EXPECT_EQ(pass.run(none, std::nullopt), 0);
    // The line is written for runs that looked, not for the one that found no rotation.
    EXPECT_EQ(capture.text(),
              "AdjacentPhaseOptPass: 0 gates reduced\nAdjacentPhaseOptPass: 0 gates reduced\n");
    EXPECT_EQ(pass.name(), "AdjacentPhaseOptPass");
}

// A whole period is recognised for exactly the ten rotation names, by the exact text: every gate
// name, the names with a letter more or less, in capitals or with a trailing zero byte, is
// tried at four angles with the qubit count the name's rotation takes.
TEST(AdjacentPhaseOpt, WholePeriodsOfExactlyTheRotationNames) {
    // The plain rotations repeat every 2 pi. The controlled x, y and z rotations need 4 pi, since
    // at 2 pi they leave a Z on the control, as CrzTwoPiStays shows.
    const std::set<std::string> one_turn = {"rx", "ry", "rz", "p", "u1", "cp", "cu1"};
    const std::set<std::string> two_turns = {"crx", "cry", "crz"};
    std::vector<std::string> names(AllGateNames.begin(), AllGateNames.end());
    for (const std::string& name : AllGateNames) {
        names.push_back(name + "x");
        names.push_back(name.substr(0, name.size() - 1));
        names.push_back(name + std::string(1, '\0'));
        std::string upper = name;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        names.push_back(upper);
    }
    // Near misses beyond the generated variants: the empty name, a non-gate, and names that extend
    // a rotation name by a letter.
    names.insert(names.end(), {"", "measure", "rzz", "cu1x", "crzz"});
    constexpr double kTwoPi = 6.283185307179586;
    for (const std::string& name : names) {
        const std::vector<int> targets =
            !name.empty() && name[0] == 'c' ? std::vector<int>{0, 1} : std::vector<int>{0};
        const auto at = [&](double angle) {
            const BaseOperation op(name, targets, {angle}, SINGLE_QUBIT_OPERATION);
            return is_whole_period_rotation(op);
        };
        const bool turn = one_turn.count(name) != 0;
        const bool double_turn = two_turns.count(name) != 0;
        // At 4 pi every rotation name is a whole period. At 2 pi and at -2 pi + 1e-9, only the
        // one-turn names are. At 1.0, no name is.
        EXPECT_EQ(at(2 * kTwoPi), turn || double_turn) << "'" << name << "'";
        EXPECT_EQ(at(-kTwoPi + 1e-9), turn) << "'" << name << "'";
        EXPECT_EQ(at(kTwoPi), turn) << "'" << name << "'";
        EXPECT_FALSE(at(1.0)) << "'" << name << "'";
    }
    // Ten names in all: seven one-turn and three two-turn.
    EXPECT_EQ(periodic_rotation_names().size(), one_turn.size() + two_turns.size());
}

}  // namespace
}  // namespace vexa
