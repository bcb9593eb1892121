// RzCommuteOptimization and CxCommuteOptimization: text in, text out.
#include <gtest/gtest.h>

#include "core/gate_factory.hpp"
#include "optimizer/cx_commute_optimization.hpp"
#include "optimizer/pass_cases.hpp"
#include "optimizer/rz_commute_optimization.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

using CommuteCase = testing_passes::TextCase;

// Runs RzCommuteOptimization and CxCommuteOptimization on QASM text and checks the text they leave
// and the count each run returns. The two parameterized suites feed each TextCase's input,
// expected output and removed count to expect_text_case; in every case here a null expected text
// goes with a count of zero. The plain tests then run the passes on DAGs built with
// DAGCircuit::ir_to_dag, checking the pass names, the verbose log, that a merged rz gets a new
// operation object, that gates lacking the operands a pass needs are left in place, and that all
// pass objects of a kind share one set of templates.
class RzCommuteCases : public ::testing::TestWithParam<CommuteCase> {};
class CxCommuteCases : public ::testing::TestWithParam<CommuteCase> {};

TEST_P(RzCommuteCases, TextInTextOut) {
    RzCommuteOptimization pass(false);
    testing_passes::expect_text_case(
        pass, GetParam().input, GetParam().expected, GetParam().removed);
}

TEST_P(CxCommuteCases, TextInTextOut) {
    CxCommuteOptimization pass(false);
    testing_passes::expect_text_case(
        pass, GetParam().input, GetParam().expected, GetParam().removed);
}

// The cases pin down the rz rules: an rz on a cx control, or on a wire through h x h, cx rz cx or
// h cx h, moves to the next rz on that wire and adds to it. For example, 0.25 and 0.5 become one
// rz(0.75000000) after the cx, and the count is 1. An rz on a cx target stops the walk. In
// ZeroTest, 1e-8 is dropped while 2e-8 and 2*pi stay. In OppositeAcrossCx, 0.3 and -0.3 cancel (2)
// and the pair on q[2] merges (1), giving 3.
INSTANTIATE_TEST_SUITE_P(
    RzCommuteOptimization,
    RzCommuteCases,
    ::testing::Values(
        CommuteCase{"LoneZeroRz", "rz(0) q[0]; cx q[0],q[1];", nullptr, 0},
        CommuteCase{"ZeroTest",
                    "rz(1e-8) q[0]; rz(2e-8) q[1]; rz(2*pi) q[2];",
                    "rz(0.00000002) q[1];\nrz(6.28318531) q[2];\n",
                    1},
        CommuteCase{"PastControl",
                    "rz(0.25) q[0]; cx q[0],q[1]; rz(0.5) q[0];",
                    "cx q[0],q[1];\nrz(0.75000000) q[0];\n",
                    1},
        CommuteCase{"TargetBlocks", "rz(0.25) q[1]; cx q[0],q[1]; rz(0.5) q[1];", nullptr, 0},
        CommuteCase{"PastHXH",
                    "rz(0.25) q[0]; h q[0]; x q[0]; h q[0]; rz(0.5) q[0];",
                    "h q[0];\nx q[0];\nh q[0];\nrz(0.75000000) q[0];\n",
                    1},
        CommuteCase{"PastCxRzCx",
                    "rz(0.25) q[1]; cx q[0],q[1]; rz(0.125) q[1]; cx q[0],q[1]; rz(0.5) q[1];",
                    "cx q[0],q[1];\nrz(0.12500000) q[1];\ncx q[0],q[1];\nrz(0.75000000) q[1];\n",
                    1},
        CommuteCase{"PastHCxH",
                    "rz(0.25) q[1]; h q[1]; cx q[0],q[1]; h q[1]; rz(0.5) q[1];",
                    "h q[1];\ncx q[0],q[1];\nh q[1];\nrz(0.75000000) q[1];\n",
                    1},
        CommuteCase{"PastCxChain",
                    "rz(0.25) q[0]; cx q[1],q[0]; cx q[0],q[2]; cx q[1],q[0]; rz(0.5) q[0];",
                    "cx q[1],q[0];\ncx q[0],q[2];\ncx q[1],q[0];\nrz(0.75000000) q[0];\n",
                    1},
        CommuteCase{"Opposite", "rz(0.3) q[0]; rz(-0.3) q[0];", "", 2},
        CommuteCase{"OppositeAcrossCx",
                    "rz(0.3) q[0]; cx q[0],q[1]; rz(-0.3) q[0]; rz(0.1) q[2]; rz(0.2) q[2];",
                    "cx q[0],q[1];\nrz(0.30000000) q[2];\n",
                    3},
        CommuteCase{"WireEnds", "rz(0.3) q[0]; h q[0]; rz(0.1) q[1];", nullptr, 0}),
    test_support::CaseName());

// Each cancelled cx pair counts 2. Three equal cx leave one. A partner is reached only past gates
// on the same control or target, or through h cx h. A reversed cx, or a cx that uses the target as
// its control, blocks the pair, as does a wire that ends first.
INSTANTIATE_TEST_SUITE_P(
    CxCommuteOptimization,
    CxCommuteCases,
    ::testing::Values(
        CommuteCase{"LoneCx", "cx q[0],q[1]; x q[1];", nullptr, 0},
        CommuteCase{"Adjacent", "cx q[0],q[1]; cx q[0],q[1];", "", 2},
        CommuteCase{"Three", "cx q[0],q[1]; cx q[0],q[1]; cx q[0],q[1];", "cx q[0],q[1];\n", 2},
        CommuteCase{"PastX", "cx q[0],q[1]; x q[1]; cx q[0],q[1];", "x q[1];\n", 2},
        CommuteCase{
            "PastRz", "cx q[0],q[1]; rz(0.5) q[0]; cx q[0],q[1];", "rz(0.50000000) q[0];\n", 2},
        CommuteCase{"PastBoth",
                    "cx q[0],q[1]; rz(0.5) q[0]; x q[1]; cx q[0],q[1];",
                    "rz(0.50000000) q[0];\nx q[1];\n",
                    2},
        CommuteCase{
            "SameControl", "cx q[0],q[1]; cx q[0],q[2]; cx q[0],q[1];", "cx q[0],q[2];\n", 2},
        CommuteCase{
            "SameTarget", "cx q[0],q[1]; cx q[2],q[1]; cx q[0],q[1];", "cx q[2],q[1];\n", 2},
        CommuteCase{"PastHCxH",
                    "cx q[0],q[1]; h q[1]; cx q[1],q[2]; h q[1]; cx q[0],q[1];",
                    "h q[1];\ncx q[1],q[2];\nh q[1];\n",
                    2},
        CommuteCase{"Reversed", "cx q[0],q[1]; cx q[1],q[0]; cx q[0],q[1];", nullptr, 0},
        CommuteCase{"TargetAsControl", "cx q[0],q[1]; cx q[1],q[2]; cx q[0],q[1];", nullptr, 0},
        CommuteCase{"OtherOrder", "cx q[0],q[1]; cx q[1],q[0];", nullptr, 0},
        CommuteCase{"TargetWireEnds", "cx q[0],q[1]; rz(0.5) q[0];", nullptr, 0}),
    test_support::CaseName());

TEST(RzCommuteOptimization, NamesVerboseAndObjects) {
    RzCommuteOptimization pass(true);
    EXPECT_EQ(pass.name(), "RzCommuteOptimization");
    OperationList ops = test_support::qasm_ops("rz(0.25) q[0]; cx q[0],q[1]; rz(0.5) q[0];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    // The capture holds one line although the verbose pass runs twice, so the run that returns 0
    // logs nothing.
    testing_passes::ClogCapture capture;
    EXPECT_EQ(pass.run(dag, std::nullopt), 1);
    // The merged angle is in a new object; the caller's rz gates keep theirs.
    EXPECT_EQ(ops[0]->arg_value, std::vector<double>{0.25});
    EXPECT_EQ(ops[2]->arg_value, std::vector<double>{0.5});
    // The cx keeps the caller's object, while the rz after it is a new object holding the summed
    // angle.
    auto order = dag.topological_op_nodes();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0]->op, ops[1]);
    EXPECT_NE(order[1]->op, ops[2]);
    EXPECT_EQ(order[1]->op->arg_value, std::vector<double>{0.75});
    DAGCircuit lone = DAGCircuit::ir_to_dag(test_support::qasm_ops("rz(0) q[0];"));
    EXPECT_EQ(pass.run(lone, std::nullopt), 0);
    EXPECT_EQ(capture.text(), "RzCommuteOptimization: 1 gates reduced\n");
}

// An rz with an empty arg_value is neither walked from nor merged into. The rz(0.5) between two
// such gates therefore stays, and all three nodes remain.
TEST(RzCommuteOptimization, RzWithoutAngleIsLeftAlone) {
    auto bare = [](int q) {
        return std::make_shared<BaseOperation>(
            "rz", std::vector<int>{q}, std::vector<double>{}, SINGLE_QUBIT_OPERATION);
    };
    RzCommuteOptimization pass(false);
    // Neither walked, nor merged into, nor dropped.
    OperationList ops = {bare(0), create_gate("rz", {0}, {0.5}, false), bare(0)};
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    EXPECT_EQ(pass.run(dag, std::nullopt), 0);
    EXPECT_EQ(dag.size(), 3);
    auto order = dag.topological_op_nodes();
    EXPECT_EQ(order[2]->op, ops[2]);
    EXPECT_TRUE(order[2]->op->arg_value.empty());
}

TEST(CxCommuteOptimization, NamesVerboseAndMalformed) {
    CxCommuteOptimization pass(true);
    EXPECT_EQ(pass.name(), "CxCommuteOptimization");
    // These template counts are what the pass object exposes; the CxCommuteCases suite relies on
    // their content.
    EXPECT_EQ(pass.ctrl_templates.size(), 2u);
    EXPECT_EQ(pass.targ_templates.size(), 3u);
    testing_passes::ClogCapture capture;
    DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::qasm_ops("cx q[0],q[1]; cx q[0],q[1];"));
    EXPECT_EQ(pass.run(dag, std::nullopt), 2);
    DAGCircuit lone = DAGCircuit::ir_to_dag(test_support::qasm_ops("cx q[0],q[1];"));
    EXPECT_EQ(pass.run(lone, std::nullopt), 0);
    EXPECT_EQ(capture.text(), "CxCommuteOptimization: 2 gates reduced\n");
    // A "cx" on one qubit is never walked, nor taken as a partner.
    auto narrow = std::make_shared<BaseOperation>(
        "cx", std::vector<int>{0}, std::vector<double>{}, SINGLE_QUBIT_OPERATION);
    CxCommuteOptimization quiet(false);
    DAGCircuit with_narrow = DAGCircuit::ir_to_dag({narrow, narrow->clone()});
    EXPECT_EQ(quiet.run(with_narrow, std::nullopt), 0);
    EXPECT_EQ(with_narrow.size(), 2);
}

// Every pass object reads one set of templates, made once.
TEST(CommutePasses, PassObjectsShareTheirTemplates) {
    const RzCommuteOptimization rz_a(false);
    const RzCommuteOptimization rz_b(true);
    EXPECT_EQ(&rz_a.templates, &rz_b.templates);
    const CxCommuteOptimization cx_a(false);
    const CxCommuteOptimization cx_b(true);
    EXPECT_EQ(&cx_a.ctrl_templates, &cx_b.ctrl_templates);
    EXPECT_EQ(&cx_a.targ_templates, &cx_b.targ_templates);
    EXPECT_NE(&cx_a.ctrl_templates, &cx_a.targ_templates);
}

}  // namespace
}  // namespace vexa
