#include "optimizer/unitary_synthesis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "optimizer/optimizer.hpp"
#include "optimizer/pass_cases.hpp"
#include "support/block_circuits.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/output_hash.hpp"
#include "support/synthesis_matrices.hpp"
#include "synthesis/two_qubit_synthesis.hpp"

namespace vexa {
namespace {

using test_support::qasm_ops;
using test_support::qasm_text;
using testing_passes::run_on_text;
using testing_passes::unchanged;
using Names = std::set<std::string>;

const Names kU3Cx = {"u3", "cx"};

/// The gate names of an OpenQASM listing, one per line, separated by spaces.
std::string names_of(const std::string& text) {
    std::string names;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        names += (names.empty() ? "" : " ") + line.substr(0, line.find_first_of("( "));
        start = end + 1;
    }
    return names;
}

template <class Exception>
void expect_message(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(UnitarySynthesis, ReplaceRule) {
    UnitarySynthesis free(std::nullopt, 1.0, 2, false);
    UnitarySynthesis u3cx(kU3Cx, 1.0, 2, false);
    // An identity product stays unless it holds gates outside the basis.
    EXPECT_EQ(run_on_text(free, "h q[0]; h q[0];").removed, 0);
    EXPECT_EQ(run_on_text(free, "h q[0]; h q[0];").text, unchanged("h q[0]; h q[0];"));
    EXPECT_EQ(run_on_text(u3cx, "h q[0]; h q[0];").text, "");
    EXPECT_EQ(run_on_text(u3cx, "h q[0]; h q[0];").removed, 2);
    for (UnitarySynthesis* pass : {&free, &u3cx}) {
        EXPECT_EQ(run_on_text(*pass, "cx q[0],q[1]; cx q[0],q[1];").text,
                  unchanged("cx q[0],q[1]; cx q[0],q[1];"));
    }
    auto merged = run_on_text(u3cx, "rz(0.1) q[0]; rz(0.2) q[0];");
    EXPECT_EQ(names_of(merged.text), "u3");
    EXPECT_EQ(merged.removed, 1);
    EXPECT_EQ(run_on_text(u3cx, "cx q[0],q[1];").text, "cx q[0],q[1];\n");
    EXPECT_EQ(run_on_text(u3cx, "cx q[0],q[1];").removed, 0);
    // A cz outside the basis goes although the block grows.
    auto cz = run_on_text(u3cx, "cz q[0],q[1];");
    EXPECT_EQ(names_of(cz.text), "u3 u3 cx u3 u3");
    EXPECT_EQ(cz.removed, -4);
    // A block of the basis with exactly one two-qubit gate is kept even when it would shrink.
    const std::string single = "u3(0.1,0.2,0.3) q[0]; u3(0.4,0.5,0.6) q[0]; cx q[0],q[1];";
    auto kept = run_on_text(u3cx, single);
    EXPECT_EQ(names_of(kept.text), "u3 cx");  // the one-qubit run still merges
    EXPECT_EQ(kept.removed, 1);
    // That holds for a strong interaction of the basis; one too weak to matter is written without
    // a two-qubit gate, which does replace the block.
    UnitarySynthesis with_cp(Names{"u3", "cx", "cp"}, 1.0, 2, false);
    for (const char* angle : {"1.0", "3.0"}) {
        const std::string strong =
            std::string("u3(0.1,0.2,0.3) q[0]; cp(") + angle + ") q[0],q[1]; u3(0.4,0.5,0.6) q[1];";
        EXPECT_EQ(run_on_text(with_cp, strong).text, unchanged(strong));
    }
    auto weak =
        run_on_text(with_cp, "u3(0.1,0.2,0.3) q[0]; cp(3e-6) q[0],q[1]; u3(0.4,0.5,0.6) q[1];");
    EXPECT_EQ(names_of(weak.text), "u3 u3");
    EXPECT_EQ(weak.removed, 1);
    // Without a basis a shorter list replaces the block.
    auto swapped = run_on_text(free, "cx q[0],q[1]; cx q[1],q[0]; cx q[0],q[1]; h q[2]; h q[2];");
    EXPECT_EQ(names_of(swapped.text), "swap h h");
    EXPECT_EQ(swapped.removed, 2);
}

TEST(UnitarySynthesis, HeaderExample) {
    UnitarySynthesis pass(kU3Cx, 1.0, 2, false);
    auto run = run_on_text(
        pass, "u3(0.1,0.2,0.3) q[0]; u3(0.4,0.5,0.6) q[0]; cx q[1],q[2]; cx q[1],q[2];");
    EXPECT_EQ(run.text,
              "u3(0.47482294,0.65729500,0.95736199) q[0];\ncx q[1],q[2];\ncx q[1],q[2];\n");
    EXPECT_EQ(run.removed, 1);
}

TEST(UnitarySynthesis, NothingOutsideTheBasisComesIn) {
    // The synthesis writes u3 when the basis offers no family; {cx, ry, x} has none, so
    // blocks there stay as they are rather than take a gate the device lacks.
    const Names no_family = {"cx", "ry", "x"};
    UnitarySynthesis pass(no_family, 1.0, 2, false);
    const std::string input = "ry(0.1) q[0]; x q[0]; ry(0.2) q[0]; h q[1]; t q[1];";
    auto run = run_on_text(pass, input);
    EXPECT_EQ(run.text, unchanged(input));
    EXPECT_EQ(run.removed, 0);
    // {cx, rz, sx, x} has one: the gates it lacks are written in it.
    UnitarySynthesis ibm(Names{"cx", "rz", "sx", "x"}, 1.0, 2, false);
    EXPECT_EQ(run_on_text(ibm, "h q[1]; t q[1];").text,
              "rz(pi/2) q[1];\nsx q[1];\nrz(2.35619449) q[1];\n");
    // An identity of outside gates still goes: the empty list holds nothing outside.
    EXPECT_EQ(run_on_text(pass, "h q[0]; h q[0]; rz(0.1) q[1];").text, "rz(0.10000000) q[1];\n");
}

TEST(UnitarySynthesis, MaxQubitsAndVerbose) {
    UnitarySynthesis narrow(kU3Cx, 1.0, 1, false);
    auto run = run_on_text(narrow, "cz q[0],q[1]; h q[2]; h q[2];");
    EXPECT_EQ(run.text, "cz q[0],q[1];\n");
    EXPECT_EQ(run.removed, 2);
    UnitarySynthesis loud(kU3Cx, 1.0, 2, true);
    testing_passes::ClogCapture capture;
    run_on_text(loud, "cz q[0],q[1];");
    EXPECT_EQ(capture.text(), "UnitarySynthesis: -4 gates reduced\n");
    EXPECT_EQ(loud.name(), "UnitarySynthesis");
}

TEST(UnitarySynthesis, EffectiveBasis) {
    // The run's basis decides; the pass's own basis drives the synthesis.
    UnitarySynthesis pass(kU3Cx, 1.0, 2, false);
    EXPECT_EQ(run_on_text(pass, "h q[0]; h q[0];", Names{"h", "u3", "cx"}).removed, 0);
    UnitarySynthesis free(std::nullopt, 1.0, 2, false);
    EXPECT_EQ(run_on_text(free, "h q[0]; h q[0];", kU3Cx).removed, 2);
}

TEST(UnitarySynthesis, OneObjectAcrossRunsOfDifferentBases) {
    // A block kept under one basis may have to go under the next; the object's memory of what
    // it synthesised must decide each run as a fresh object would.
    const Names with_h = {"h", "u3", "cx"};
    const std::string input = "h q[0]; h q[0]; cx q[0],q[1]; u3(0.1,0.2,0.3) q[1]; cx q[0],q[1];";
    UnitarySynthesis pass(kU3Cx, 1.0, 2, false);
    for (const BasisGates& basis : {BasisGates(with_h),
                                    BasisGates(kU3Cx),
                                    BasisGates(with_h),
                                    BasisGates(std::nullopt),
                                    BasisGates(kU3Cx)}) {
        UnitarySynthesis fresh(kU3Cx, 1.0, 2, false);
        const testing_passes::PassRun expected = run_on_text(fresh, input, basis);
        const testing_passes::PassRun again = run_on_text(pass, input, basis);
        EXPECT_EQ(again.text, expected.text);
        EXPECT_EQ(again.removed, expected.removed);
    }
    EXPECT_EQ(run_on_text(pass, input, with_h).removed, 0);
    EXPECT_EQ(run_on_text(pass, input, kU3Cx).removed, 2);
}

TEST(UnitarySynthesis, OneObjectAcrossBlocksOfDifferentLoneGates) {
    // Blocks of one two-qubit gate among one-qubit gates, one after another through one object:
    // a cx block stays, an identity crz block loses its crz, as for a fresh object each time.
    const Names basis = {"u3", "cx", "crz"};
    const std::string cx = "u3(0.1,0.2,0.3) q[0]; cx q[0],q[1]; u3(0.4,0.5,0.6) q[1];";
    const std::string identity = "u3(0.1,0.2,0.3) q[0]; crz(0) q[0],q[1]; u3(0.4,0.5,0.6) q[1];";
    const std::string turned = "u3(0.1,0.2,0.3) q[0]; crz(1.5) q[0],q[1]; u3(0.4,0.5,0.6) q[1];";
    UnitarySynthesis pass(basis, 1.0, 2, false);
    for (const std::string* input : {&cx, &identity, &cx, &cx, &turned, &identity, &turned}) {
        UnitarySynthesis fresh(basis, 1.0, 2, false);
        const testing_passes::PassRun expected = run_on_text(fresh, *input, basis);
        const testing_passes::PassRun again = run_on_text(pass, *input, basis);
        EXPECT_EQ(again.text, expected.text) << *input;
        EXPECT_EQ(again.removed, expected.removed) << *input;
        if (input != &cx) {
            EXPECT_EQ(again.text.find("crz") == std::string::npos, input == &identity)
                << again.text;
        }
    }
}

// A one-qubit gate alone on its wire is a block of its own: inside the basis it stays, the very
// object, whatever its angles (also a NaN, whose synthesis could not shrink it either); outside
// it, it is written in the basis.
TEST(UnitarySynthesis, LoneOneQubitGatesStayInsideTheBasis) {
    const double nan = std::nan("");
    struct Case {
        Names basis;
        std::string name;
        std::vector<double> params;
        bool stays;
    };
    const std::vector<Case> cases = {
        {kU3Cx, "u3", {0.1, 0.2, 0.3}, true},
        {kU3Cx, "u3", {0.0, 0.0, 0.0}, true},
        {kU3Cx, "u3", {nan, 0.2, 0.3}, true},
        {kU3Cx, "u3", {1e300, 0.2, 0.3}, true},
        {kU3Cx, "h", {}, false},
        {{"cx", "rz", "sx", "x"}, "rz", {0.7}, true},
        {{"cx", "rz", "sx", "x"}, "rz", {0.0}, true},
        {{"cx", "rz", "sx", "x"}, "sx", {}, true},
        {{"cx", "rz", "sx", "x"}, "ry", {0.7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.params.empty() ? "" : "(" + std::to_string(c.params[0]) + ")"));
        const auto lone = create_gate(c.name, {0}, c.params, false);
        const OperationList input = {
            lone, create_gate("cx", {1, 2}, {}, false), create_gate("cx", {2, 1}, {}, false)};
        DAGCircuit dag = DAGCircuit::ir_to_dag(input);
        UnitarySynthesis pass(c.basis, 1.0, 2, false);
        pass.run(dag, c.basis);
        std::vector<const BaseOperation*> on_wire;
        for (const DAGNode* n : dag.nodes_on_wire(0, true)) {
            on_wire.push_back(static_cast<const DAGOpNode*>(n)->op.get());
        }
        if (c.stays) {
            EXPECT_EQ(on_wire, std::vector<const BaseOperation*>{lone.get()});
        } else {
            ASSERT_FALSE(on_wire.empty());
            for (const BaseOperation* op : on_wire) {
                EXPECT_EQ(c.basis.count(op->name), 1u) << op->name;
            }
        }
    }
}

TEST(UnitarySynthesis, RunsAgainOnlyWhereTheDagChanged) {
    // A run on the DAG an earlier run of the same object settled finds nothing; once another
    // hand changes a gate in place (as passes do with merged angles), the object decides as a
    // fresh one would.
    const Names basis = {"u3", "cx", "crz"};
    const std::string input =
        "u3(0.1,0.2,0.3) q[0]; crz(1.5) q[0],q[1]; u3(0.4,0.5,0.6) q[1]; "
        "u3(0.7,0.8,0.9) q[1]; u3(1.0,1.1,1.2) q[1];";
    UnitarySynthesis pass(basis, 1.0, 2, false);
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops(input));
    EXPECT_GT(pass.run(dag, basis), 0);
    const std::string settled = test_support::nodes_text(dag.topological_op_nodes());
    EXPECT_EQ(pass.run(dag, basis), 0);
    EXPECT_EQ(test_support::nodes_text(dag.topological_op_nodes()), settled);

    for (DAGOpNode* node : dag.topological_op_nodes()) {
        if (node->op->name == "crz") {
            node->op->arg_value.assign(1, 0.0);
        }
    }
    DAGCircuit same =
        DAGCircuit::ir_to_dag(qasm_ops(test_support::nodes_text(dag.topological_op_nodes())));
    UnitarySynthesis fresh(basis, 1.0, 2, false);
    const int expected = fresh.run(same, basis);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(pass.run(dag, basis), expected);
    EXPECT_EQ(test_support::nodes_text(dag.topological_op_nodes()),
              test_support::nodes_text(same.topological_op_nodes()));
    EXPECT_EQ(test_support::nodes_text(dag.topological_op_nodes()).find("crz"), std::string::npos);
}

// The synthesis decides a one-qubit collection that follows another from the runs the first
// one's replacements wrote: seeded circuits of every gate class, some runs replaced by zero to
// three new gates, collected again afresh, give the runs left alone and the new runs of two or
// more gates, and nothing else.
TEST(UnitarySynthesis, OneQubitRunsAfterReplacementsAreTheOldAndTheWritten) {
    const Names one(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 4);
        options.num_ops = 150;
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, options));
        std::mt19937 rng(seed);
        for (int round = 0; round < 4; ++round) {
            const std::vector<Block> before = collect_interacting_blocks(dag, one, 1, 2);
            std::vector<std::vector<int>> expected;
            for (const Block& block : before) {
                const int wire = block.front()->qargs[0];
                if (rng() % 2 == 0) {
                    std::vector<int> ids;
                    for (const DAGOpNode* node : block) {
                        ids.push_back(node->id);
                    }
                    expected.push_back(ids);
                    continue;
                }
                OperationList gates;
                for (std::uint32_t k = rng() % 4; k > 0; --k) {
                    const std::uint32_t pick = rng() % 3;
                    gates.push_back(pick == 0 ? create_gate("rz", {wire}, {0.3 * k}, false)
                                    : pick == 1
                                        ? create_gate("sx", {wire}, {}, false)
                                        : create_gate("u3", {wire}, {0.1, 0.2, 0.3}, false));
                }
                const std::size_t count = gates.size();
                const auto first = static_cast<int>(dag.graph.slots.size());
                // The blocks of one collection share no node, so the others stay valid.
                dag.replace_run_on_wire_taking(block, std::move(gates), wire);
                if (count >= 2) {
                    std::vector<int> ids(count);
                    std::iota(ids.begin(), ids.end(), first);
                    expected.push_back(ids);
                }
            }
            std::vector<std::vector<int>> after;
            for (const Block& block : collect_interacting_blocks(dag, one, 1, 2)) {
                std::vector<int> ids;
                for (const DAGOpNode* node : block) {
                    ids.push_back(node->id);
                }
                after.push_back(ids);
            }
            std::sort(expected.begin(), expected.end());
            std::sort(after.begin(), after.end());
            ASSERT_EQ(after, expected) << "seed " << seed << " round " << round;
        }
    }
}

// A run ends with no one-qubit run left that a fresh object would rewrite, also where the
// two-qubit blocks it replaced last changed the wires of runs it had settled before: each run
// of the result, alone in a DAG of its own, comes out of a fresh object as it went in.
TEST(UnitarySynthesis, NoOneQubitRunIsLeftToRewrite) {
    const Names one(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    const std::vector<std::string> names = {"h", "s", "t", "sx", "x", "rz", "ry", "u3", "cx"};
    for (const Names& basis : {Names{"cx", "rz", "sx", "x"}, kU3Cx}) {
        UnitarySynthesis reused(basis, 1.0, 2, false);
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            const int qubits = 2 + static_cast<int>(seed % 4);
            DAGCircuit dag = DAGCircuit::ir_to_dag(
                test_support::random_named_circuit(seed, names, qubits, 80, seed % 3 == 0));
            reused.run(dag, basis);
            for (const Block& run : collect_interacting_blocks(dag, one, 1, 2)) {
                OperationList ops;
                for (const DAGOpNode* node : run) {
                    ops.push_back(node->op);
                }
                DAGCircuit alone = DAGCircuit::ir_to_dag(ops);
                const std::string before = test_support::nodes_text(alone.topological_op_nodes());
                UnitarySynthesis fresh(basis, 1.0, 2, false);
                fresh.run(alone, basis);
                EXPECT_EQ(test_support::nodes_text(alone.topological_op_nodes()), before)
                    << "seed " << seed;
            }
        }
    }
}

// Runs of one-qubit gates that a device basis writes as several gates, replaced and collected
// again round after round: seeded circuits of one-qubit gates and cx come out with the input's
// unitary, every gate in the basis, and as a fresh object gives them after another object's runs.
TEST(UnitarySynthesis, DeviceBasisRunsKeepTheUnitary) {
    const Names basis = {"cx", "rz", "sx", "x"};
    const std::vector<std::string> names = {"h", "s", "t", "sx", "x", "rz", "ry", "u3", "cx"};
    UnitarySynthesis reused(basis, 1.0, 2, false);
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        const int qubits = 2 + static_cast<int>(seed % 3);
        const OperationList input =
            test_support::random_named_circuit(seed, names, qubits, 60, seed % 2 == 0);
        DAGCircuit dag = DAGCircuit::ir_to_dag(input);
        UnitarySynthesis fresh(basis, 1.0, 2, false);
        fresh.run(dag, basis);
        OperationList output;
        for (DAGOpNode* node : dag.topological_op_nodes()) {
            output.push_back(node->op);
            EXPECT_EQ(basis.count(node->op->name), 1u) << node->op->name;
        }
        std::vector<int> labels(static_cast<std::size_t>(qubits));
        std::iota(labels.begin(), labels.end(), 0);
        EXPECT_TRUE(
            test_support::same_unitary_up_to_phase(test_support::labelled_unitary(output, labels),
                                                   test_support::labelled_unitary(input, labels),
                                                   1e-8))
            << "seed " << seed;
        DAGCircuit again = DAGCircuit::ir_to_dag(input);
        reused.run(again, basis);
        EXPECT_EQ(test_support::nodes_text(again.topological_op_nodes()),
                  test_support::nodes_text(dag.topological_op_nodes()))
            << "seed " << seed;
    }
}

// Blocks of three cx with up to eight one-qubit gates around them, into {u3, cx}: each is
// replaced exactly when the synthesis of its unitary, written out in full, has fewer cx, or as
// many and fewer gates; the circuit's unitary stays. Empty slots and z turns between the cx make
// classes of fewer cx, and blocks of every size from 3 to 11 gates come up.
/// Runs a fresh pass into `basis` over `text`, two-qubit blocks of three cx among one-qubit gates
/// the one-qubit phase keeps, and checks that the block is replaced exactly when the synthesis
/// of its unitary, written out in full, has fewer cx, or as many and fewer gates, and that the
/// circuit's unitary stays. Adds 1 to `kept` or `replaced`.
void expect_three_cx_block_decided(const std::string& text,
                                   const Names& basis,
                                   int& kept,
                                   int& replaced) {
    SCOPED_TRACE(text);
    const OperationList input = qasm_ops(text);
    const int size = static_cast<int>(input.size());
    // The pass numbers the block's qubits in the order it meets them.
    const int first = input.front()->targets.front();
    OperationList local;
    for (const auto& op : input) {
        auto copy = op->clone();
        for (int& t : copy->targets) t = t == first ? 0 : 1;
        local.push_back(copy);
    }
    const matrix_utils::Matrix u = test_support::circuit_matrix(local, 2);
    detail::GateRecords written;
    detail::two_qubit_unitary_to_basis(matrix_utils::fixed::from_matrix<4>(u),
                                       0,
                                       1,
                                       basis,
                                       detail::single_qubit_form(basis),
                                       written);
    UnitarySynthesis pass(basis, 1.0, 2, false);
    DAGCircuit dag = DAGCircuit::ir_to_dag(input);
    const int removed = pass.run(dag, basis);
    OperationList output;
    for (DAGOpNode* node : dag.topological_op_nodes()) output.push_back(node->op);
    std::size_t written_cx = 0;
    for (const auto& gate : written) written_cx += gate.target_count == 2 ? 1 : 0;
    // Fewer cx decide first, then fewer gates.
    if (!written.empty() && (written_cx < 3 || written.size() < static_cast<std::size_t>(size))) {
        ++replaced;
        std::size_t output_cx = 0;
        for (const auto& op : output) output_cx += op->targets.size() == 2 ? 1 : 0;
        EXPECT_EQ(output_cx, written_cx);
        if (written_cx == 3) {
            EXPECT_LT(output.size(), static_cast<std::size_t>(size));
        }
        EXPECT_EQ(removed, size - static_cast<int>(output.size()));
    } else {
        ++kept;
        EXPECT_EQ(test_support::nodes_text(dag.topological_op_nodes()), unchanged(text));
        EXPECT_EQ(removed, 0);
    }
    EXPECT_TRUE(
        test_support::same_unitary_up_to_phase(test_support::labelled_unitary(output, {0, 1}),
                                               test_support::labelled_unitary(input, {0, 1}),
                                               1e-8));
}

// Into {u3, cx}, with up to one u3 on each wire between the cx: empty slots and z turns between
// the cx make classes of fewer cx, and blocks of every size from 3 to 11 gates come up.
TEST(UnitarySynthesis, ThreeCxBlocksAreKeptExactlyWhenTheirFullSynthesisIsNoBetter) {
    std::mt19937_64 rng(2718);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    int kept = 0;
    int replaced = 0;
    for (int round = 0; round < 120; ++round) {
        std::string text;
        const auto one_qubit = [&](int q) {
            switch (rng() % 5) {
                case 0:
                    return;
                case 1:
                    // A turn about z, which a cx's control lets through: on the control between
                    // two cx it leaves them as good as one another's inverse.
                    text +=
                        "u3(0,0," + std::to_string(angle(rng)) + ") q[" + std::to_string(q) + "]; ";
                    break;
                default:
                    text += "u3(" + std::to_string(angle(rng)) + "," + std::to_string(angle(rng)) +
                            "," + std::to_string(angle(rng)) + ") q[" + std::to_string(q) + "]; ";
                    break;
            }
        };
        for (int slot = 0; slot < 4; ++slot) {
            one_qubit(0);
            one_qubit(1);
            if (slot < 3) text += "cx q[0],q[1]; ";
        }
        expect_three_cx_block_decided(text, kU3Cx, kept, replaced);
    }
    EXPECT_GT(kept, 20);
    EXPECT_GT(replaced, 5);
}

/// The run the synthesis into `form` writes on q[`qubit`] for a Haar-random one-qubit unitary,
/// as OpenQASM statements.
std::string synthesized_random_run(int qubit,
                                   const detail::SingleQubitForm& form,
                                   std::mt19937_64& rng) {
    detail::GateRecords run;
    detail::single_qubit_unitary_to_basis(
        matrix_utils::fixed::from_matrix<2>(test_support::haar_unitary(2, rng)), qubit, form, run);
    return qasm_text(detail::to_operations(run));
}

// The same into {cx, rz, sx, x}, each slot a run the synthesis itself writes for a random
// one-qubit unitary (so the one-qubit phase keeps it), a z turn, or nothing: blocks of 3 to
// over 40 gates, kept ones among them as long as 20 to 35 gates, near their synthesis's length.
TEST(UnitarySynthesis, ThreeCxBlocksIntoPulsesAreKeptExactlyWhenTheirFullSynthesisIsNoBetter) {
    const Names basis = {"cx", "rz", "sx", "x"};
    const detail::SingleQubitForm form = detail::single_qubit_form(basis);
    std::mt19937_64 rng(3141);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    int kept = 0;
    int replaced = 0;
    int long_kept = 0;
    for (int round = 0; round < 250; ++round) {
        std::string text;
        const auto one_qubit = [&](int q) {
            switch (rng() % 6) {
                case 0:
                    return;
                case 1:
                    text += "rz(" + std::to_string(angle(rng)) + ") q[" + std::to_string(q) + "]; ";
                    return;
                default:
                    text += synthesized_random_run(q, form, rng);
                    return;
            }
        };
        for (int slot = 0; slot < 4; ++slot) {
            one_qubit(0);
            one_qubit(1);
            if (slot < 3) text += "cx q[0],q[1]; ";
        }
        const int before = kept;
        expect_three_cx_block_decided(text, basis, kept, replaced);
        long_kept += kept > before && qasm_ops(text).size() >= 20 ? 1 : 0;
    }
    EXPECT_GT(replaced, 50);
    EXPECT_GT(long_kept, 20);
}

/// Runs the synthesis into `basis` on the one-qubit run of `text` (on q[0]) and checks that the
/// run is replaced exactly when the synthesis of its unitary, written out in full, is shorter
/// and not empty, and that the unitary stays. Adds 1 to `kept` or `replaced`.
void expect_one_qubit_run_decided(const std::string& text,
                                  const Names& basis,
                                  int& kept,
                                  int& replaced) {
    SCOPED_TRACE(text);
    const OperationList input = qasm_ops(text);
    const std::size_t size = input.size();
    detail::GateRecords written;
    detail::single_qubit_unitary_to_basis(
        matrix_utils::fixed::from_matrix<2>(test_support::circuit_matrix(input, 1)),
        0,
        detail::single_qubit_form(basis),
        written);
    UnitarySynthesis pass(basis, 1.0, 2, false);
    DAGCircuit dag = DAGCircuit::ir_to_dag(input);
    const int removed = pass.run(dag, basis);
    OperationList output;
    for (DAGOpNode* node : dag.topological_op_nodes()) output.push_back(node->op);
    SCOPED_TRACE(qasm_text(detail::to_operations(written)));
    if (!written.empty() && written.size() < size) {
        ++replaced;
        EXPECT_EQ(output.size(), written.size());
        EXPECT_EQ(removed, static_cast<int>(size) - static_cast<int>(written.size()));
    } else {
        ++kept;
        EXPECT_EQ(test_support::nodes_text(dag.topological_op_nodes()), unchanged(text));
        EXPECT_EQ(removed, 0);
    }
    EXPECT_TRUE(test_support::same_unitary_up_to_phase(test_support::labelled_unitary(output, {0}),
                                                       test_support::labelled_unitary(input, {0}),
                                                       1e-8));
}

// Into {cx, rz, sx, x}: runs the synthesis itself writes (kept), the same with a gate more
// (one gate longer than their synthesis), random runs, and runs of quarter and half turns,
// whose syntheses take the shorter branches.
TEST(UnitarySynthesis, OneQubitRunsIntoPulsesAreKeptExactlyWhenTheirFullSynthesisIsNoBetter) {
    const Names basis = {"cx", "rz", "sx", "x"};
    const detail::SingleQubitForm form = detail::single_qubit_form(basis);
    std::mt19937_64 rng(1618);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    int kept = 0;
    int replaced = 0;
    int one_longer = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const auto gate = [&](bool special) {
            switch (rng() % 3) {
                case 0: {
                    // Quarter turns written exactly, so that their products lie within
                    // rounding of the branch points, far inside every tolerance.
                    static const char* const kQuarters[] = {"0", "pi/2", "pi", "3*pi/2", "-pi/2"};
                    text +=
                        "rz(" +
                        (special ? std::string(kQuarters[rng() % 5]) : std::to_string(angle(rng))) +
                        ") q[0]; ";
                    return;
                }
                case 1:
                    text += "sx q[0]; ";
                    return;
                default:
                    text += "x q[0]; ";
                    return;
            }
        };
        const auto written_run = [&] { text += synthesized_random_run(0, form, rng); };
        switch (round % 4) {
            case 0:
                written_run();
                break;
            case 1:
                written_run();
                gate(false);
                break;
            case 2:
            case 3:
                for (std::size_t n = 2 + rng() % 6; n > 0; --n) gate(round % 4 == 3);
                break;
        }
        const int before = replaced;
        expect_one_qubit_run_decided(text, basis, kept, replaced);
        one_longer += round % 4 == 1 && replaced > before ? 1 : 0;
    }
    EXPECT_GT(kept, 80);
    EXPECT_GT(replaced, 80);
    EXPECT_GT(one_longer, 40);
}

TEST(UnitarySynthesis, SynthesizeBlockShapes) {
    UnitarySynthesis pass(kU3Cx, 1.0, 2, false);
    const auto cx = test_support::oracle_gate("cx");
    EXPECT_EQ(qasm_text(pass.synthesize_block(cx, {3, 5, 9})), "cx q[3],q[5];\n");
    EXPECT_EQ(names_of(qasm_text(pass.synthesize_block(test_support::oracle_gate("h"), {4}))),
              "u3");
    expect_message<std::invalid_argument>([&] { pass.synthesize_block(cx, {7}); },
                                          "synthesize_block: 4x4 matrix requires 2 qubits");
    expect_message<std::invalid_argument>(
        [&] { pass.synthesize_block(test_support::oracle_gate("h"), {}); },
        "synthesize_block: 2x2 matrix requires 1 qubit");
    expect_message<std::invalid_argument>(
        [&] {
            pass.synthesize_block(matrix_utils::identity(8), {0, 1, 2});
        },
        "synthesize_block: unsupported dimension 8");
    matrix_utils::Matrix ragged = matrix_utils::identity(4);
    ragged[0].resize(3);
    expect_message<std::invalid_argument>(
        [&] {
            pass.synthesize_block(ragged, {0, 1});
        },
        "synthesize_block: unsupported dimension 4");
}

TEST(DecomposeUnitary, ShapesAndErrors) {
    const auto cx = test_support::oracle_gate("cx");
    EXPECT_EQ(qasm_text(decompose_unitary(cx, {"cx", "u3"}, {3})), "cx q[3],q[1];\n");
    EXPECT_EQ(qasm_text(decompose_unitary(cx, {"cx", "u3"}, {})), "cx q[0],q[1];\n");
    EXPECT_EQ(names_of(qasm_text(decompose_unitary(test_support::oracle_gate("h"), {}, {2}))),
              "u3");
    expect_message<std::invalid_argument>([] { decompose_unitary({}, {}, {}); },
                                          "decompose_unitary: empty matrix");
    matrix_utils::Matrix bad = matrix_utils::identity(2);
    bad[0][0] = 2.0;
    expect_message<std::invalid_argument>([&] { decompose_unitary(bad, {}, {}); },
                                          "decompose_unitary: matrix is not unitary");
    expect_message<std::invalid_argument>(
        [] { decompose_unitary(matrix_utils::identity(8), {}, {}); },
        "decompose_unitary: unsupported dimension 8 (only 2x2 and 4x4 are supported)");
}

TEST(ConsolidateBlocks, ReplacesBlocksOutsideTheBasis) {
    OperationList ops = qasm_ops("cz q[0],q[1]; h q[2]; cx q[2],q[3]; swap q[4],q[5];");
    const auto expected = test_support::circuit_unitary(ops, 6);
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    ConsolidateBlocks consolidate(kU3Cx, 1.0, 1);
    const int total = consolidate.run(dag, std::nullopt);
    OperationList out;
    for (const DAGOpNode* node : dag.topological_op_nodes()) {
        out.push_back(node->op);
        EXPECT_TRUE(node->op->name == "u3" || node->op->name == "cx") << node->op->name;
    }
    EXPECT_EQ(total, static_cast<int>(ops.size()) - static_cast<int>(out.size()));
    EXPECT_LT(total, 0);
    EXPECT_TRUE(test_support::same_unitary_up_to_phase(
        test_support::circuit_unitary(out, 6), expected, 1e-8));
    // Nothing to do without a basis for gates that cannot shrink.
    DAGCircuit plain = DAGCircuit::ir_to_dag(qasm_ops("cx q[0],q[1];"));
    EXPECT_EQ(ConsolidateBlocks(std::nullopt, 1.0, 1).run(plain, std::nullopt), 0);
}

TEST(UnitarySynthesis, CcxInsideARegionStaysCorrect) {
    // Two-qubit gates on the ccx's qubits on either side of it: no block may reach across.
    const std::string input =
        "h q[0]; cx q[0],q[1]; t q[1]; ccx q[0],q[1],q[2]; tdg q[1]; cx q[0],q[1]; h q[0]; "
        "cx q[1],q[0]; ccx q[2],q[0],q[1]; rz(0.3) q[0]; cx q[0],q[1];";
    OperationList ops = qasm_ops(input);
    const auto expected = test_support::circuit_unitary(ops, 3);
    for (const BasisGates& basis : {BasisGates{}, BasisGates{kU3Cx}}) {
        OperationList out = optimize(ops, 3, false, basis, 1, false);
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(
            test_support::circuit_unitary(out, 3), expected, 1e-6))
            << qasm_text(out);
        EXPECT_EQ(test_support::name_counts(out)["ccx"], 2);
    }
}

// The order the block replacement takes a synthesis's gates in, worked out without a DAG of
// them, is the order such a DAG sorts them in: seeded lists of gates on one to three of two to
// twelve wires (past ten, lists whose text and numbers order differently), many of them
// ready at once with equal lists or one list beginning another.
TEST(UnitarySynthesis, GateOrderWithoutASubDagIsTheSubDagsOrder) {
    std::mt19937 rng(20261216);
    for (const std::size_t width : {2u, 3u, 4u, 12u}) {
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<DAGOpNode> nodes;
            const std::size_t count = 1 + rng() % 24;
            nodes.reserve(count);
            DAGCircuit sub;
            sub.add_qubits(static_cast<int>(width));
            for (std::size_t i = 0; i < count; ++i) {
                std::vector<int> wires(width);
                std::iota(wires.begin(), wires.end(), 0);
                std::shuffle(wires.begin(), wires.end(), rng);
                wires.resize(std::min<std::size_t>(width, 1 + rng() % 3));
                static const char* const kNames[] = {"u3", "cx", "ccx"};
                const std::vector<double> params =
                    wires.size() == 1 ? std::vector<double>{0.1, 0.2, 0.3} : std::vector<double>{};
                const auto op = create_gate(kNames[wires.size() - 1], wires, params, false);
                nodes.emplace_back(std::shared_ptr<BaseOperation>(op), wires.data(), wires.size());
                sub.apply_operation_back(op, wires);
            }
            std::vector<const BaseOperation*> expected;
            for (const DAGOpNode* node : std::as_const(sub).topological_op_nodes()) {
                expected.push_back(node->op.get());
            }
            std::vector<const BaseOperation*> got;
            for (const DAGOpNode* node : detail::default_order_of(nodes, width)) {
                got.push_back(node->op.get());
            }
            ASSERT_EQ(got, expected) << "width " << width << ", trial " << trial;
        }
    }
}

// Keys that agree in a prefix, a hash-like word or their length must still be told apart: a
// merged key would hand one block another block's synthesis.
TEST(UnitarySynthesisKeys, WordKeyTableKeepsEveryKeyApart) {
    using Words = std::vector<std::uint64_t>;
    const std::vector<Words> keys{
        {}, {0}, {0, 0}, {1}, {1, 2}, {2, 1}, {1, 2, 0}, {~0ull}, {0x8000000000000000ull, 0}};
    detail::WordKeyTable table;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint64_t h = detail::WordKeyTable::hash(keys[i]);
        EXPECT_EQ(table.find(keys[i], h), -1) << i;
        EXPECT_EQ(table.insert(keys[i], h), i);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(table.find(keys[i], detail::WordKeyTable::hash(keys[i])), static_cast<long>(i));
        // Under another key's hash, as after a collision, only the full comparison decides.
        for (std::size_t j = 0; j < keys.size(); ++j) {
            if (j != i) {
                const std::uint64_t other = detail::WordKeyTable::hash(keys[j]);
                EXPECT_NE(table.find(keys[i], other), static_cast<long>(i)) << i << " " << j;
            }
        }
    }
    table.clear();
    EXPECT_EQ(table.find(keys[4], detail::WordKeyTable::hash(keys[4])), -1);
}

// Many keys of seeded random lengths (some longer than a storage chunk) under hashes squeezed
// into a few values, so that the index grows often and most look-ups pass colliding places.
TEST(UnitarySynthesisKeys, WordKeyTableUnderManyCollidingKeys) {
    using Words = std::vector<std::uint64_t>;
    std::mt19937_64 rng(7);
    std::vector<Words> keys;
    for (int i = 0; i < 3000; ++i) {
        Words key(i % 500 == 7 ? 70000 : rng() % 40);
        for (std::uint64_t& w : key) {
            w = rng() % 3;
        }
        keys.push_back(std::move(key));
    }
    const auto squeezed = [](const Words& key) { return detail::WordKeyTable::hash(key) % 5; };
    detail::WordKeyTable table;
    std::vector<long> number(keys.size(), -1);
    long next = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const long found = table.find(keys[i], squeezed(keys[i]));
        // A repeated key finds the number of its first copy; a new one is absent.
        for (std::size_t j = 0; j < i && found < 0; ++j) {
            ASSERT_NE(keys[j], keys[i]) << i;
        }
        if (found >= 0) {
            ASSERT_EQ(keys[static_cast<std::size_t>(std::find(number.begin(), number.end(), found) -
                                                    number.begin())],
                      keys[i]);
            number[i] = found;
            continue;
        }
        ASSERT_EQ(table.insert(keys[i], squeezed(keys[i])), static_cast<std::size_t>(next));
        number[i] = next++;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(table.find(keys[i], squeezed(keys[i])), number[i]) << i;
    }
}

// Look-ups that keep missing, as those of blocks of random angles do, are sampled: after a
// window of misses only one in sixteen is worth asking, a sampled window with a hit makes every
// look-up worth asking again, and look-ups that hit now and then are never sampled.
TEST(UnitarySynthesisKeys, WordKeyTableSamplesLookUpsThatKeepMissing) {
    using Words = std::vector<std::uint64_t>;
    detail::WordKeyTable table;
    const Words stored{~0ull};
    table.insert(stored, detail::WordKeyTable::hash(stored));
    std::uint64_t next = 0;
    const auto look_up = [&](bool hit) {
        const Words key = hit ? stored : Words{next++};
        EXPECT_EQ(table.find(key, detail::WordKeyTable::hash(key)), hit ? 0 : -1);
    };
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(table.worth_asking()) << i;
        look_up(false);
    }
    int asked = 0;
    for (int i = 0; i < 16 * 256; ++i) {
        if (table.worth_asking()) {
            ++asked;
            look_up(false);
        }
    }
    EXPECT_EQ(asked, 256);
    asked = 0;
    for (int i = 0; asked < 256; ++i) {
        ASSERT_LT(i, 16 * 256);
        if (table.worth_asking()) {
            ++asked;
            look_up(asked == 100);
        }
    }
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(table.worth_asking()) << i;
        look_up(i % 32 == 0);
    }
    // A cleared table starts asking for every look-up.
    for (int i = 0; i < 300; ++i) {
        look_up(false);
    }
    table.clear();
    EXPECT_TRUE(table.worth_asking());
    EXPECT_TRUE(table.worth_asking());
}

TEST(UnitarySynthesisKeys, BasisNamesAgreeWithTheSet) {
    const std::vector<std::string> probes = {"",
                                             "u",
                                             "u1",
                                             "u3",
                                             "rz",
                                             "rzz",
                                             "r",
                                             "cx",
                                             "ccx",
                                             "x",
                                             "sx",
                                             "sxdg",
                                             "iswap",
                                             "rzx",
                                             "seven77",
                                             "eight888",
                                             "a_long_gate_name",
                                             "a_long_gate_namf",
                                             std::string("x\0", 2)};
    for (const Names& basis : {Names{},
                               Names{"u3", "cx"},
                               Names{"cx", "rz", "sx", "x"},
                               Names{"", "u", "seven77", "eight888", "a_long_gate_name"},
                               Names{std::string("x\0", 2), "rzz", "iswap"}}) {
        const detail::BasisNames names{BasisGates(basis)};
        EXPECT_TRUE(names.present());
        for (const std::string& probe : probes) {
            EXPECT_EQ(names.contains(probe), basis.count(probe) != 0) << probe;
        }
        // A node answers by its name kind: every known gate, and a gate by a name outside them.
        std::vector<std::shared_ptr<BaseOperation>> ops;
        for (const std::string& name : AllGateNames) {
            try {
                std::vector<int> targets(static_cast<std::size_t>(test_support::gate_arity(name)));
                std::iota(targets.begin(), targets.end(), 0);
                ops.push_back(create_gate(name, targets, {}, false));
            } catch (const std::exception&) {
                // not a gate of the matrix oracle (measure, reset and the like)
            }
        }
        ASSERT_GT(ops.size(), AllGateNames.size() / 2);
        ops.push_back(
            std::make_shared<GateOperation>("seven77", std::vector<int>{0}, std::vector<double>{}));
        for (const auto& op : ops) {
            const DAGOpNode node(op, QubitList(op->targets), {});
            EXPECT_EQ(names.contains(node), basis.count(op->name) != 0) << op->name;
        }
    }
    EXPECT_FALSE(detail::BasisNames(std::nullopt).present());
}

TEST(UnitarySynthesisKeys, NodeBlockSetMatchesWholeBlocksOnly) {
    DAGCircuit dag;
    dag.add_qubits(2);
    std::vector<DAGOpNode*> nodes;
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(dag.apply_operation_back(create_gate("x", {i % 2}, {}, false), {i % 2}));
    }
    const Block a{nodes[0], nodes[2]};
    const Block longer{nodes[0], nodes[2], nodes[3]};
    const Block reordered{nodes[2], nodes[0]};
    const Block same_first{nodes[0], nodes[1]};
    detail::NodeBlockSet kept;
    kept.insert(BlockView(a));
    kept.insert(BlockView(same_first));
    EXPECT_TRUE(kept.contains(BlockView(a)));
    EXPECT_TRUE(kept.contains(BlockView(same_first)));
    EXPECT_FALSE(kept.contains(BlockView(longer)));
    EXPECT_FALSE(kept.contains(BlockView(reordered)));
    EXPECT_FALSE(kept.contains(BlockView(Block{nodes[3]})));
    kept.clear();
    EXPECT_FALSE(kept.contains(BlockView(a)));
    kept.insert(BlockView(longer));
    EXPECT_TRUE(kept.contains(BlockView(longer)));
    EXPECT_FALSE(kept.contains(BlockView(same_first)));
}

TEST(UnitarySynthesisKeys, SettledDagSeesEveryChange) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(
        qasm_ops("u3(0.1,0.2,0.3) q[0]; cx q[0],q[1]; rz(0.5) q[1]; x q[0];"));
    detail::SettledDag settled;
    EXPECT_FALSE(settled.matches(dag));
    settled.store(dag);
    EXPECT_TRUE(settled.matches(dag));

    // An angle changed in place, by the last bit, and changed back.
    DAGOpNode* rz = nullptr;
    DAGOpNode* x = nullptr;
    for (DAGOpNode* node : dag.topological_op_nodes()) {
        rz = node->op->name == "rz" ? node : rz;
        x = node->op->name == "x" ? node : x;
    }
    ASSERT_NE(rz, nullptr);
    ASSERT_NE(x, nullptr);
    const double angle = rz->op->arg_value[0];
    rz->op->arg_value[0] = std::nextafter(angle, 1.0);
    EXPECT_FALSE(settled.matches(dag));
    rz->op->arg_value[0] = angle;
    EXPECT_TRUE(settled.matches(dag));

    // The same gates in a DAG of their own, and the same DAG without a gate.
    const DAGCircuit copy = DAGCircuit::ir_to_dag(
        qasm_ops("u3(0.1,0.2,0.3) q[0]; cx q[0],q[1]; rz(0.5) q[1]; x q[0];"));
    EXPECT_FALSE(settled.matches(copy));
    dag.remove_op_node(x);
    EXPECT_FALSE(settled.matches(dag));
    settled.store(dag);
    EXPECT_TRUE(settled.matches(dag));
    settled.clear();
    EXPECT_FALSE(settled.matches(dag));
}

TEST(UnitarySynthesisKeys, SettledDagFlagsTheSlotsThatDiffer) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(
        qasm_ops("u3(0.1,0.2,0.3) q[0]; cx q[0],q[1]; rz(0.5) q[1]; x q[0]; sx q[1];"));
    detail::SettledDag settled;
    std::vector<char> changed;
    EXPECT_FALSE(settled.compare(dag, changed));
    EXPECT_EQ(changed, std::vector<char>(dag.graph.slots.size(), 1));
    settled.store(dag);
    EXPECT_TRUE(settled.compare(dag, changed));
    EXPECT_EQ(changed, std::vector<char>(dag.graph.slots.size(), 0));

    DAGOpNode* rz = nullptr;
    DAGOpNode* x = nullptr;
    for (DAGOpNode* node : dag.topological_op_nodes()) {
        rz = node->op->name == "rz" ? node : rz;
        x = node->op->name == "x" ? node : x;
    }
    ASSERT_NE(rz, nullptr);
    ASSERT_NE(x, nullptr);
    // An angle changed in place: that node alone.
    const double angle = rz->op->arg_value[0];
    rz->op->arg_value[0] = std::nextafter(angle, 1.0);
    EXPECT_FALSE(settled.compare(dag, changed));
    std::vector<char> expected(dag.graph.slots.size(), 0);
    expected[static_cast<std::size_t>(rz->id)] = 1;
    EXPECT_EQ(changed, expected);
    rz->op->arg_value[0] = angle;
    EXPECT_TRUE(settled.compare(dag, changed));

    // A node removed: it and the neighbours whose edges moved, and no other.
    std::vector<int> neighbours;
    for (const Edge& e : dag.graph.slots[static_cast<std::size_t>(x->id)].in) {
        neighbours.push_back(e.node);
    }
    for (const Edge& e : dag.graph.slots[static_cast<std::size_t>(x->id)].out) {
        neighbours.push_back(e.node);
    }
    const auto x_id = static_cast<std::size_t>(x->id);
    dag.remove_op_node(x);
    EXPECT_FALSE(settled.compare(dag, changed));
    std::fill(expected.begin(), expected.end(), 0);
    expected[x_id] = 1;
    for (int id : neighbours) {
        expected[static_cast<std::size_t>(id)] = 1;
    }
    EXPECT_EQ(changed, expected);

    // A node added: its slot, which the stored DAG lacks, and its neighbours.
    settled.store(dag);
    const std::size_t slots_before = dag.graph.slots.size();
    dag.apply_operation_back(create_gate("x", {0}, {}, false), {0});
    EXPECT_FALSE(settled.compare(dag, changed));
    ASSERT_EQ(changed.size(), dag.graph.slots.size());
    for (std::size_t id = slots_before; id < changed.size(); ++id) {
        EXPECT_EQ(changed[id], 1);
    }
    EXPECT_EQ(std::count(changed.begin(), changed.begin() + static_cast<long>(slots_before), 1),
              2);  // the output node of the wire and the gate that led to it
}

// Storing again only the flagged slots (and those added since) leaves the description a store
// of the whole DAG would: seeded removals, additions and in-place changes, some of which make a
// slot's description longer than the room before the next one.
TEST(UnitarySynthesisKeys, SettledDagStoresTheChangedSlotsAsAWholeStoreWould) {
    std::mt19937 rng(1216);
    for (int trial = 0; trial < 30; ++trial) {
        std::string text;
        for (int g = 0; g < 40; ++g) {
            const int q = static_cast<int>(rng() % 3);
            text +=
                rng() % 2 == 0
                    ? "cx q[" + std::to_string(q) + "],q[" + std::to_string((q + 1) % 3) + "]; "
                    : "rz(0." + std::to_string(rng() % 100) + ") q[" + std::to_string(q) + "]; ";
        }
        DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops(text));
        detail::SettledDag settled;
        settled.store(dag);
        std::vector<char> changed;
        for (int round = 0; round < 3; ++round) {
            for (int edit = 0; edit < 4; ++edit) {
                const std::vector<DAGOpNode*> order = dag.topological_op_nodes();
                DAGOpNode* node = order[rng() % order.size()];
                switch (rng() % 3) {
                    case 0:
                        dag.remove_op_node(node);
                        break;
                    case 1:
                        // Longer in place: one more parameter.
                        node->op->arg_value.push_back(0.25);
                        break;
                    default:
                        dag.apply_operation_back(create_gate("x", {node->qargs[0]}, {}, false),
                                                 {node->qargs[0]});
                }
            }
            EXPECT_FALSE(settled.compare(dag, changed));
            settled.store_changed(dag, changed);
            EXPECT_TRUE(settled.compare(dag, changed)) << text;
            EXPECT_EQ(std::count(changed.begin(), changed.end(), 1), 0);
            detail::SettledDag whole;
            whole.store(dag);
            EXPECT_TRUE(whole.compare(dag, changed));
        }
    }
}

TEST(UnitarySynthesisKeys, NodeBlockSetKeepsTheBlocksOfUnchangedNodes) {
    DAGCircuit dag;
    dag.add_qubits(2);
    std::vector<DAGOpNode*> nodes;
    for (int i = 0; i < 6; ++i) {
        nodes.push_back(dag.apply_operation_back(create_gate("x", {i % 2}, {}, false), {i % 2}));
    }
    const Block a{nodes[0], nodes[2]};
    const Block b{nodes[1], nodes[3]};
    const Block c{nodes[0], nodes[4]};
    const Block d{nodes[5]};
    detail::NodeBlockSet kept;
    for (const Block* block : {&a, &b, &c, &d}) {
        kept.insert(BlockView(*block));
    }
    std::vector<char> changed(static_cast<std::size_t>(nodes[5]->id), 0);
    changed[static_cast<std::size_t>(nodes[3]->id)] = 1;
    // b holds a changed node, d one past the flags.
    kept.keep_unchanged(changed);
    EXPECT_TRUE(kept.contains(BlockView(a)));
    EXPECT_FALSE(kept.contains(BlockView(b)));
    EXPECT_TRUE(kept.contains(BlockView(c)));
    EXPECT_FALSE(kept.contains(BlockView(d)));
    kept.insert(BlockView(b));
    EXPECT_TRUE(kept.contains(BlockView(b)));
    changed[static_cast<std::size_t>(nodes[0]->id)] = 1;
    kept.keep_unchanged(changed);
    EXPECT_FALSE(kept.contains(BlockView(a)));
    EXPECT_FALSE(kept.contains(BlockView(c)));
    EXPECT_FALSE(kept.contains(BlockView(b)));
}

/// The same three edits on a DAG and its twin, picked by place in the order they share: an
/// unmarked rz gets angle zero, any other unmarked gate goes.
void edit_both(DAGCircuit& dag, DAGCircuit& twin, std::mt19937& rng) {
    const std::vector<DAGOpNode*> order = dag.topological_op_nodes();
    const std::vector<DAGOpNode*> twin_order = twin.topological_op_nodes();
    ASSERT_EQ(order.size(), twin_order.size());
    for (int edit = 0; edit < 3 && !order.empty(); ++edit) {
        const std::size_t at = rng() % order.size();
        if (order[at]->mark != 0) {
            continue;
        }
        if (order[at]->op->name == "rz") {
            order[at]->op->arg_value.assign(1, 0.0);
            twin_order[at]->op->arg_value.assign(1, 0.0);
        } else {
            dag.remove_op_node(order[at]);
            twin.remove_op_node(twin_order[at]);
        }
    }
}

// A run after other hands changed a few gates of the DAG an earlier run settled decides as a
// new object on the same DAG: seeded device-basis circuits, settled by one object, then changed
// in place (an angle set to zero, a gate removed) on two copies built alike.
TEST(UnitarySynthesis, RunAfterOtherChangesDecidesAsAFreshObject) {
    const Names basis = {"cx", "rz", "sx", "x"};
    std::mt19937 rng(20261216);
    for (int trial = 0; trial < 40; ++trial) {
        std::string text;
        const int qubits = 3 + trial % 3;
        for (int g = 0; g < 120; ++g) {
            const int q = static_cast<int>(rng() % static_cast<unsigned>(qubits));
            switch (rng() % 5) {
                case 0:
                case 1: {
                    const int r = static_cast<int>(
                        (static_cast<unsigned>(q) + 1 + rng() % static_cast<unsigned>(qubits - 1)) %
                        static_cast<unsigned>(qubits));
                    text += "cx q[" + std::to_string(q) + "],q[" + std::to_string(r) + "]; ";
                    break;
                }
                case 2:
                    text += "rz(" + std::to_string(0.1 + 0.01 * static_cast<double>(rng() % 300)) +
                            ") q[" + std::to_string(q) + "]; ";
                    break;
                case 3:
                    text += "sx q[" + std::to_string(q) + "]; ";
                    break;
                default:
                    text += "x q[" + std::to_string(q) + "]; ";
            }
        }
        DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops(text));
        DAGCircuit twin = DAGCircuit::ir_to_dag(qasm_ops(text));
        UnitarySynthesis pass(basis, 1.0, 2, false);
        UnitarySynthesis first(basis, 1.0, 2, false);
        // Not run again: a run that finds the DAG as it was settled lets the description go.
        EXPECT_EQ(pass.run(dag, basis), first.run(twin, basis));
        ASSERT_EQ(test_support::nodes_text(dag.topological_op_nodes()),
                  test_support::nodes_text(twin.topological_op_nodes()));

        edit_both(dag, twin, rng);
        UnitarySynthesis fresh(basis, 1.0, 2, false);
        EXPECT_EQ(pass.run(dag, basis), fresh.run(twin, basis)) << text;
        EXPECT_EQ(test_support::nodes_text(dag.topological_op_nodes()),
                  test_support::nodes_text(twin.topological_op_nodes()))
            << text;
    }
}

/// Every gate of the DAG in its topological order: name, wires and parameter bits.
std::uint64_t exact_digest(DAGCircuit& dag) {
    test_support::OutputHash hash;
    for (const DAGOpNode* node : dag.topological_op_nodes()) {
        hash.add_text(node->op->name);
        for (const int q : node->qargs) {
            hash.add_int(q);
        }
        for (const double p : node->op->arg_value) {
            hash.add_double(p);
        }
    }
    return hash.value();
}

// Runs that go on from the collections of the run before decide as fresh objects: a settled
// circuit's twin built anew from the same operations (every node another object at the same
// place) with one gate changed, then two rounds of the same edits on twins (a gate removed, an
// angle set to zero in place) each run again; gate for gate, parameters bit for bit.
TEST(UnitarySynthesis, RunsGoingOnFromEarlierCollectionsDecideAsFreshObjects) {
    const Names basis = {"cx", "rz", "sx", "x"};
    const std::vector<std::string> names = {"h", "s", "t", "sx", "x", "rz", "ry", "u3", "cx"};
    std::mt19937 rng(20261218);
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        const int qubits = 2 + static_cast<int>(seed % 4);
        const OperationList input =
            test_support::random_named_circuit(seed, names, qubits, 80, seed % 2 == 0);
        DAGCircuit first = DAGCircuit::ir_to_dag(input);
        UnitarySynthesis(basis, 1.0, 2, false).run(first, basis);
        OperationList settled;
        for (DAGOpNode* node : first.topological_op_nodes()) {
            settled.push_back(node->op);
        }
        UnitarySynthesis pass(basis, 1.0, 2, false);
        {
            // Gone before the next run, so that nothing of it can be read there.
            DAGCircuit dag = DAGCircuit::ir_to_dag(settled);
            pass.run(dag, basis);
        }
        // One rz of the twins in a new object with another angle.
        for (std::size_t k = 0; k < settled.size(); ++k) {
            if (settled[k]->name == "rz") {
                settled[k] = create_gate("rz", settled[k]->targets, {0.25 + 0.5 * seed}, false);
                break;
            }
        }
        DAGCircuit again = DAGCircuit::ir_to_dag(settled);
        DAGCircuit twin = DAGCircuit::ir_to_dag(settled);
        EXPECT_EQ(pass.run(again, basis), UnitarySynthesis(basis, 1.0, 2, false).run(twin, basis))
            << "seed " << seed;
        ASSERT_EQ(exact_digest(again), exact_digest(twin)) << "seed " << seed;
        for (int round = 0; round < 2; ++round) {
            edit_both(again, twin, rng);
            EXPECT_EQ(pass.run(again, basis),
                      UnitarySynthesis(basis, 1.0, 2, false).run(twin, basis))
                << "seed " << seed << " round " << round;
            EXPECT_EQ(exact_digest(again), exact_digest(twin))
                << "seed " << seed << " round " << round;
        }
    }
}

// A caller that vouches for an unchanged DAG gets what run gives, and the object goes on as
// after run: two objects on twin DAGs, one told and one comparing, agree on every later run,
// also after the same edits on both, and a vouched run with nothing settled to go on from, or
// under another basis, is run itself.
TEST(UnitarySynthesis, RunOnUnchangedAnswersAsRunWould) {
    std::mt19937 rng(20261217);
    const std::vector<Names> bases = {{"cx", "rz", "sx", "x"}, kU3Cx};
    for (int trial = 0; trial < 40; ++trial) {
        const Names& basis = bases[static_cast<std::size_t>(trial) % bases.size()];
        const Names& other = bases[static_cast<std::size_t>(trial + 1) % bases.size()];
        std::string text;
        const int qubits = 2 + trial % 4;
        for (int g = 0; g < 90; ++g) {
            const int q = static_cast<int>(rng() % static_cast<unsigned>(qubits));
            const int r = static_cast<int>(
                (static_cast<unsigned>(q) + 1 + rng() % static_cast<unsigned>(qubits - 1)) %
                static_cast<unsigned>(qubits));
            switch (rng() % 4) {
                case 0:
                    text += "cx q[" + std::to_string(q) + "],q[" + std::to_string(r) + "]; ";
                    break;
                case 1:
                    text += "rz(" + std::to_string(0.1 + 0.01 * static_cast<double>(rng() % 300)) +
                            ") q[" + std::to_string(q) + "]; ";
                    break;
                case 2:
                    text += "u3(" + std::to_string(0.01 * static_cast<double>(rng() % 300)) +
                            ",0.3," + std::to_string(0.01 * static_cast<double>(rng() % 300)) +
                            ") q[" + std::to_string(q) + "]; ";
                    break;
                default:
                    text += "sx q[" + std::to_string(q) + "]; ";
            }
        }
        DAGCircuit told_dag = DAGCircuit::ir_to_dag(qasm_ops(text));
        DAGCircuit compared_dag = DAGCircuit::ir_to_dag(qasm_ops(text));
        UnitarySynthesis told(basis, 1.0, 2, false);
        UnitarySynthesis compared(basis, 1.0, 2, false);
        // Nothing settled yet: a vouched first run is a run.
        EXPECT_EQ(told.run_on_unchanged(told_dag, basis), compared.run(compared_dag, basis))
            << text;
        for (int again = 0; again < 3; ++again) {
            EXPECT_EQ(told.run_on_unchanged(told_dag, basis), compared.run(compared_dag, basis))
                << text;
            ASSERT_EQ(test_support::nodes_text(told_dag.topological_op_nodes()),
                      test_support::nodes_text(compared_dag.topological_op_nodes()))
                << text;
        }
        // The same edits on both, then ordinary runs: both objects decide alike.
        const std::vector<DAGOpNode*> order = told_dag.topological_op_nodes();
        const std::vector<DAGOpNode*> twin_order = compared_dag.topological_op_nodes();
        ASSERT_EQ(order.size(), twin_order.size());
        std::set<std::size_t> removed;
        for (int edit = 0; edit < 3 && !order.empty(); ++edit) {
            const std::size_t at = rng() % order.size();
            if (removed.insert(at).second) {
                told_dag.remove_op_node(order[at]);
                compared_dag.remove_op_node(twin_order[at]);
            }
        }
        EXPECT_EQ(told.run(told_dag, basis), compared.run(compared_dag, basis)) << text;
        // Under another basis the vouched run is a run of that basis.
        EXPECT_EQ(told.run_on_unchanged(told_dag, other), compared.run(compared_dag, other))
            << text;
        EXPECT_EQ(test_support::nodes_text(told_dag.topological_op_nodes()),
                  test_support::nodes_text(compared_dag.topological_op_nodes()))
            << text;
    }
}

}  // namespace
}  // namespace vexa
