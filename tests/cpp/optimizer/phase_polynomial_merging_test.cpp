#include "optimizer/phase_polynomial_merging.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "optimizer/operation_prefetch.hpp"
#include "optimizer/optimizer.hpp"
#include "optimizer/pass_cases.hpp"
#include "support/block_circuits.hpp"
#include "support/case_name.hpp"
#include "support/optimizer_circuits.hpp"

namespace vexa {
namespace {

using testing_passes::run_on_text;

using MergeCase = testing_passes::TextCase;

class PhasePolynomialCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(PhasePolynomialCases, TextInTextOut) {
    PhasePolynomialMerging pass(false);
    testing_passes::expect_text_case(
        pass, GetParam().input, GetParam().expected, GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(
    PhasePolynomial,
    PhasePolynomialCases,
    ::testing::Values(
        // The cx changes only qubit 1: both rz turn the parity of qubit 0.
        MergeCase{"AcrossControl",
                  "rz(0.3) q[0]; cx q[0],q[1]; rz(0.2) q[0];",
                  "rz(0.50000000) q[0];\ncx q[0],q[1];\n",
                  1},
        // Both rz turn the parity q0 + q1; the later one moves back to the first.
        MergeCase{"SameParityLater",
                  "cx q[0],q[1]; rz(0.25) q[1]; cx q[0],q[1]; cx q[0],q[1]; rz(0.5) q[1];",
                  "cx q[0],q[1];\nrz(0.75000000) q[1];\ncx q[0],q[1];\ncx q[0],q[1];\n",
                  1},
        MergeCase{"NegatedCancels", "rz(0.4) q[0]; x q[0]; rz(0.4) q[0];", "x q[0];\n", 2},
        MergeCase{"BothNegated",
                  "x q[0]; rz(0.4) q[0]; rz(0.1) q[0];",
                  "x q[0];\nrz(0.50000000) q[0];\n",
                  1},
        MergeCase{"SingleRz", "cx q[0],q[1]; rz(0.4) q[1];", nullptr, 0},
        // A lone rotation on a negated parity keeps its angle, and goes when it is whole turns.
        MergeCase{"SingleNegatedRz", "x q[0]; rz(0.4) q[0]; h q[1]; rz(0.3) q[1];", nullptr, 0},
        MergeCase{"SingleNegatedWholeTurnsGo",
                  "x q[0]; rz(-2*pi) q[0]; h q[1]; rz(0.3) q[1];",
                  "x q[0];\nh q[1];\nrz(0.30000000) q[1];\n",
                  1},
        MergeCase{"TinyRotationGoes",
                  "cx q[0],q[1]; rz(0.000000001) q[1]; h q[2]; rz(0.3) q[2];",
                  "cx q[0],q[1];\nh q[2];\nrz(0.30000000) q[2];\n",
                  1},
        MergeCase{"WholeTurnsGo", "rz(pi) q[0]; rz(pi) q[0];", "", 2},
        MergeCase{"WholeTurnsThroughParities",
                  "rz(3) q[0]; cx q[0],q[1]; x q[0]; rz(4*pi+3) q[0]; rz(0.5) q[1];",
                  "cx q[0],q[1];\nx q[0];\nrz(0.50000000) q[1];\n",
                  2},
        MergeCase{"NearTurnStays", "rz(pi) q[0]; rz(3.1415) q[0];", "rz(6.28309265) q[0];\n", 1},
        MergeCase{"DifferentParities",
                  "rz(0.1) q[0]; cx q[0],q[1]; rz(0.2) q[1]; rz(0.3) q[0];",
                  "rz(0.40000000) q[0];\ncx q[0],q[1];\nrz(0.20000000) q[1];\n",
                  1},
        MergeCase{"DisjointBlocks",
                  "rz(0.1) q[0]; rz(0.2) q[0]; rz(0.3) q[3]; x q[3]; rz(0.3) q[3];",
                  "rz(0.30000000) q[0];\nx q[3];\n",
                  3},
        // An h is not part of any block: the rotations on either side stay apart.
        MergeCase{"HadamardBetween", "rz(0.1) q[0]; h q[0]; rz(0.2) q[0];", nullptr, 0},
        MergeCase{"ThroughTwoCx",
                  "rz(0.3) q[1]; cx q[0],q[1]; cx q[0],q[1]; rz(-0.3) q[1];",
                  "cx q[0],q[1];\ncx q[0],q[1];\n",
                  2}),
    test_support::CaseName());

TEST(PhasePolynomial, HighQubitIndices) {
    // Qubits 31, 32, 63 and 64 are ordinary: a wide mask would have folded some of them onto
    // each other or onto the negation bit.
    const std::vector<int> labels = {31, 32, 63, 64, 0, 200};
    for (std::size_t a = 0; a < labels.size(); ++a) {
        for (std::size_t b = 0; b < labels.size(); ++b) {
            if (a == b) {
                continue;
            }
            const int p = labels[a];
            const int q = labels[b];
            // rz on p, then on p ^ q, then on q: three parities, nothing merges.
            OperationList ops = {create_gate("rz", {p}, {0.1}, false),
                                 create_gate("cx", {q, p}, {}, false),
                                 create_gate("rz", {p}, {0.2}, false),
                                 create_gate("rz", {q}, {0.3}, false)};
            DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
            PhasePolynomialMerging pass(false);
            EXPECT_EQ(pass.run(dag, std::nullopt), 0) << p << " " << q;
            // And rz on q, cx(q, p), cx(q, p), rz on q merge into one.
            OperationList same = {create_gate("rz", {q}, {0.1}, false),
                                  create_gate("cx", {q, p}, {}, false),
                                  create_gate("cx", {q, p}, {}, false),
                                  create_gate("rz", {q}, {0.2}, false)};
            DAGCircuit merged = DAGCircuit::ir_to_dag(same);
            EXPECT_EQ(pass.run(merged, std::nullopt), 1) << p << " " << q;
        }
    }
}

TEST(PhasePolynomial, BlocksOnMoreThanSixtyFourQubits) {
    // A cx ladder over qubits 0..70 gives qubit 70 the parity of all 71; the parities below
    // then differ from it in the first word (qubit 0) or only in the second (qubit 65).
    OperationList ops;
    for (int q = 0; q < 70; ++q) {
        ops.push_back(create_gate("cx", {q, q + 1}, {}, false));
    }
    ops.push_back(create_gate("rz", {70}, {0.1}, false));
    ops.push_back(create_gate("cx", {0, 70}, {}, false));
    ops.push_back(create_gate("rz", {70}, {0.2}, false));
    ops.push_back(create_gate("cx", {0, 70}, {}, false));
    ops.push_back(create_gate("rz", {70}, {0.3}, false));
    ops.push_back(create_gate("cx", {65, 70}, {}, false));
    ops.push_back(create_gate("rz", {70}, {0.5}, false));
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    PhasePolynomialMerging pass(false);
    EXPECT_EQ(pass.run(dag, std::nullopt), 1);
    std::vector<double> angles;
    for (const DAGOpNode* node : dag.topological_op_nodes()) {
        if (node->op->name == "rz") {
            angles.push_back(node->op->arg_value.at(0));
        }
    }
    ASSERT_EQ(angles.size(), 3U);
    EXPECT_NEAR(angles[0], 0.4, 1e-12);
    EXPECT_NEAR(angles[1], 0.2, 1e-12);
    EXPECT_NEAR(angles[2], 0.5, 1e-12);
}

TEST(PhasePolynomial, MalformedBlocksAreLeftAlone) {
    // An rz without its angle: the block it sits in is not merged.
    OperationList ops = test_support::qasm_ops("rz(0.1) q[0]; rz(0.2) q[0]; rz(0.3) q[0];");
    ops[1] = create_gate("rz", {0}, {}, false);
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    PhasePolynomialMerging pass(false);
    EXPECT_EQ(pass.run(dag, std::nullopt), 0);
    EXPECT_EQ(dag.size(), 3);
    // A one-qubit operation named cx (its parity effect is unknown): its block is left alone,
    // while a block elsewhere still merges.
    OperationList narrow = test_support::qasm_ops(
        "rz(0.1) q[1]; cx q[0],q[1]; rz(0.2) q[1]; rz(0.3) q[1]; rz(0.1) q[2]; rz(0.1) q[2];");
    narrow[1] = create_gate("x", {1}, {}, false);
    narrow[1]->name = "cx";
    DAGCircuit cut = DAGCircuit::ir_to_dag(narrow);
    EXPECT_EQ(pass.run(cut, std::nullopt), 1);
    EXPECT_EQ(test_support::nodes_text(cut.topological_op_nodes()),
              "rz(0.10000000) q[1];\ncx q[1];\nrz(0.20000000) q[1];\nrz(0.30000000) q[1];\n"
              "rz(0.20000000) q[2];\n");
}

TEST(PhasePolynomial, KeptRotationIsANewObject) {
    OperationList ops = test_support::qasm_ops("rz(0.3) q[0]; cx q[0],q[1]; rz(0.2) q[0];");
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    PhasePolynomialMerging pass(false);
    EXPECT_EQ(pass.run(dag, std::nullopt), 1);
    EXPECT_EQ(ops[0]->arg_value, std::vector<double>{0.3});
    EXPECT_EQ(ops[2]->arg_value, std::vector<double>{0.2});
    EXPECT_EQ(dag.count_ops().at("rz"), 1);
}

TEST(PhasePolynomial, VerboseLine) {
    PhasePolynomialMerging pass(true);
    {
        testing_passes::ClogCapture capture;
        run_on_text(pass, "rz(0.3) q[0]; rz(0.2) q[0];");
        EXPECT_EQ(capture.text(), "PhasePolynomialMerging: 1 gates reduced\n");
    }
    {
        testing_passes::ClogCapture capture;
        run_on_text(pass, "rz(0.3) q[0]; h q[0]; rz(0.2) q[0];");
        EXPECT_EQ(capture.text(), "PhasePolynomialMerging: 0 gates reduced\n");
    }
    {
        testing_passes::ClogCapture capture;
        EXPECT_EQ(run_on_text(pass, "rz(0.3) q[0]; x q[0];").removed, 0);
        EXPECT_EQ(capture.text(), "");
    }
}

// The walk that tells a run will find nothing is never wrong: where it says so, a run on a
// copy of the DAG removes nothing; a run on a DAG whose order is at hand (so that the walk is
// asked) gives what a run on a fresh copy gives. Circuits that went through the pass once are
// mostly settled, so both answers of the walk come up.
TEST(PhasePolynomial, QuietWalkAgreesWithTheBlocks) {
    int quiet = 0;
    int busy = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        const int n = 2 + static_cast<int>(seed % 5);
        std::vector<std::string> names = {"cx", "cx", "rz", "rz", "x"};
        if (seed % 2 == 0) {
            names.push_back("h");
        }
        if (seed % 5 == 0) {
            names.push_back("s");
        }
        const OperationList ops =
            test_support::random_named_circuit(seed, names, n, 30, seed % 3 == 0);
        OperationList settled;
        {
            DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
            PhasePolynomialMerging pass(false);
            pass.run(dag, std::nullopt);
            for (const DAGOpNode* node : dag.topological_op_nodes()) {
                settled.push_back(node->op);
            }
        }
        for (const OperationList* input : {&ops, static_cast<const OperationList*>(&settled)}) {
            PhasePolynomialMerging pass(false);
            DAGCircuit probe = DAGCircuit::ir_to_dag(*input);
            const bool nothing = pass.nothing_to_merge(probe);
            (nothing ? quiet : busy) += 1;
            DAGCircuit fresh = DAGCircuit::ir_to_dag(*input);
            const int removed = pass.run(fresh, std::nullopt);
            if (nothing) {
                EXPECT_EQ(removed, 0) << "seed " << seed << "\n" << test_support::qasm_text(*input);
            }
            DAGCircuit ordered = DAGCircuit::ir_to_dag(*input);
            ordered.default_op_order();
            EXPECT_EQ(pass.run(ordered, std::nullopt), removed) << "seed " << seed;
            EXPECT_EQ(test_support::nodes_text(ordered.topological_op_nodes()),
                      test_support::nodes_text(fresh.topological_op_nodes()))
                << "seed " << seed;
        }
    }
    EXPECT_GT(quiet, 100);
    EXPECT_GT(busy, 100);
}

TEST(PhasePolynomial, QuietWalkKeepsRoundsApart) {
    PhasePolynomialMerging pass(false);
    // One parity on q[0] throughout, but the h after the rz on q[1] puts the cx and the
    // second rz on q[0] in a later block than the first: nothing merges, and the walk tells so.
    DAGCircuit apart = DAGCircuit::ir_to_dag(
        test_support::qasm_ops("rz(0.1) q[0]; rz(0.3) q[1]; h q[1]; cx q[0],q[1]; rz(0.2) q[0];"));
    EXPECT_TRUE(pass.nothing_to_merge(apart));
    EXPECT_EQ(pass.run(apart, std::nullopt), 0);
    // Without the h both rz are in one block and merge.
    DAGCircuit together =
        DAGCircuit::ir_to_dag(test_support::qasm_ops("rz(0.1) q[0]; cx q[0],q[1]; rz(0.2) q[0];"));
    EXPECT_FALSE(pass.nothing_to_merge(together));
    together.default_op_order();
    EXPECT_EQ(pass.run(together, std::nullopt), 1);
    // A lone rotation of whole turns in a block (here beside an x) goes.
    DAGCircuit turn = DAGCircuit::ir_to_dag(
        test_support::qasm_ops("rz(2*pi) q[0]; x q[0]; h q[0]; rz(0.2) q[0];"));
    EXPECT_FALSE(pass.nothing_to_merge(turn));
    turn.default_op_order();
    EXPECT_EQ(pass.run(turn, std::nullopt), 1);
}

// The oracle: random circuits of cx, x, rz and a few h (which cut blocks) on up to eight qubits
// spread over indices above 40 keep their unitary, up to global phase, through the pass and
// through optimization at levels 2 and 3.
// `ops` after one run of the pass, as its gates in topological order, with `extra` rz gates put
// in at random places on random wires of the first `n` (a whole turn each where `whole_turn`).
OperationList settled_with_rotations(
    OperationList ops, int n, std::uint32_t extra, bool whole_turn, std::mt19937& rng) {
    {
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        PhasePolynomialMerging pass(false);
        pass.run(dag, std::nullopt);
        ops.clear();
        for (const DAGOpNode* node : dag.topological_op_nodes()) {
            ops.push_back(node->op);
        }
    }
    for (; extra > 0; --extra) {
        const auto at = static_cast<std::ptrdiff_t>(rng() % (ops.size() + 1));
        const int q = static_cast<int>(rng() % static_cast<std::uint32_t>(n));
        const double angle = whole_turn ? 6.283185307179586 : 0.1 * (1 + rng() % 20);
        ops.insert(ops.begin() + at, create_gate("rz", {q}, {angle}, false));
    }
    return ops;
}

// The walked and the collected run leave the same gates, nodes and edge lists.
void expect_same_result(const DAGCircuit& walked, const DAGCircuit& collected, std::uint32_t seed) {
    EXPECT_EQ(test_support::nodes_text(walked.topological_op_nodes()),
              test_support::nodes_text(collected.topological_op_nodes()))
        << "seed " << seed;
    EXPECT_EQ(test_support::slots_text(walked), test_support::slots_text(collected))
        << "seed " << seed;
}

// A settled circuit given a few rotations more: the run that merges them from the walk over
// the default order leaves the same gates, nodes and edge lists, in the same order, as the run
// that collects every block, whether the new rotations meet others on their wire, across a
// cx they control, past an x, or on other wires.
TEST(PhasePolynomial, MeetingsMergeAsTheirBlocksWould) {
    const std::vector<std::string> names = {"cx", "x", "rz", "h"};
    std::mt19937 rng(20261216);
    int merged = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        const int n = 2 + static_cast<int>(seed % 4);
        const OperationList ops = settled_with_rotations(
            test_support::random_named_circuit(seed, names, n, 40, seed % 4 == 0),
            n,
            1 + seed % 3,
            seed % 5 == 0,
            rng);
        PhasePolynomialMerging pass(false);
        DAGCircuit collected = DAGCircuit::ir_to_dag(ops);
        const int expected = pass.run(collected, std::nullopt);
        DAGCircuit walked = DAGCircuit::ir_to_dag(ops);
        walked.default_op_order();
        EXPECT_EQ(pass.run(walked, std::nullopt), expected) << "seed " << seed;
        expect_same_result(walked, collected, seed);
        merged += expected > 0 ? 1 : 0;
    }
    EXPECT_GT(merged, 60);
}

// The same on graphs of more slots than the cache holds, whose walk asks for memory further
// ahead and probes its table of parities a few rotations late: settled circuits alone, where
// the walk must find nothing, and given rotations that meet others, some of whole turns.
TEST(PhasePolynomial, WalkOverAGraphBeyondTheCacheMergesAsTheBlocksWould) {
    const std::vector<std::string> names = {"cx", "x", "rz", "h"};
    std::mt19937 rng(20261218);
    for (std::uint32_t seed = 1; seed <= 2; ++seed) {
        const int n = 12 + 20 * static_cast<int>(seed);
        const OperationList settled = settled_with_rotations(
            test_support::random_named_circuit(seed, names, n, 330000, false), n, 0, false, rng);
        ASSERT_GE(settled.size(), kOutOfCacheSlots);
        PhasePolynomialMerging pass(false);
        DAGCircuit quiet = DAGCircuit::ir_to_dag(settled);
        EXPECT_TRUE(pass.nothing_to_merge(quiet)) << "seed " << seed;
        // Also a pair at the very end on wire 9, whose key the default order takes last: the
        // walk meets it among the last probes it makes.
        OperationList at_end = settled;
        at_end.push_back(create_gate("rz", {9}, {0.1}, false));
        at_end.push_back(create_gate("rz", {9}, {0.2}, false));
        for (const OperationList& ops :
             {settled_with_rotations(settled, n, 20, seed == 2, rng), at_end}) {
            DAGCircuit probe = DAGCircuit::ir_to_dag(ops);
            EXPECT_FALSE(pass.nothing_to_merge(probe)) << "seed " << seed;
            DAGCircuit collected = DAGCircuit::ir_to_dag(ops);
            const int expected = pass.run(collected, std::nullopt);
            EXPECT_GT(expected, 0) << "seed " << seed;
            DAGCircuit walked = DAGCircuit::ir_to_dag(ops);
            walked.default_op_order();
            EXPECT_EQ(pass.run(walked, std::nullopt), expected) << "seed " << seed;
            expect_same_result(walked, collected, seed);
            // Told to expect few merges, the walk lists its meetings and whole turns through
            // the late probes and gathers their blocks alone.
            PhasePolynomialMerging expecting(false);
            expecting.expect_few_merges(true);
            DAGCircuit gathered = DAGCircuit::ir_to_dag(ops);
            EXPECT_EQ(expecting.run(gathered, std::nullopt), expected) << "seed " << seed;
            expect_same_result(gathered, collected, seed);
        }
    }
}

// A pass whose last run found nothing takes the walk on its next run even where the DAG has
// no default order at hand: on settled circuits given a few rotations more, and on fresh
// random ones, it leaves the same count, gates, nodes and edge lists as a fresh pass, which
// collects every block.
TEST(PhasePolynomial, RunAfterAQuietRunMergesAsTheBlocksWould) {
    const std::vector<std::string> names = {"cx", "x", "rz", "h"};
    std::mt19937 rng(20261217);
    int merged = 0;
    int quiet = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        const int n = 2 + static_cast<int>(seed % 4);
        OperationList ops = test_support::random_named_circuit(seed, names, n, 40, seed % 4 == 0);
        if (seed % 2 == 0) {
            ops = settled_with_rotations(std::move(ops), n, seed % 3, seed % 5 == 0, rng);
        }
        PhasePolynomialMerging fresh_pass(false);
        DAGCircuit collected = DAGCircuit::ir_to_dag(ops);
        const int expected = fresh_pass.run(collected, std::nullopt);
        PhasePolynomialMerging primed(false);
        DAGCircuit nothing = DAGCircuit::ir_to_dag(
            test_support::qasm_ops("rz(0.1) q[0]; h q[0]; rz(0.2) q[0]; cx q[0],q[1];"));
        ASSERT_EQ(primed.run(nothing, std::nullopt), 0);
        DAGCircuit walked = DAGCircuit::ir_to_dag(ops);
        EXPECT_EQ(primed.run(walked, std::nullopt), expected) << "seed " << seed;
        expect_same_result(walked, collected, seed);
        (expected > 0 ? merged : quiet) += 1;
    }
    EXPECT_GT(merged, 60);
    EXPECT_GT(quiet, 30);
}

// A pass told to expect few merges takes the walk on a DAG without its order and merges the
// blocks the walk points at. On settled circuits given rotations more (whole turns among them,
// meeting others across cx of either direction, past x, beside h that cut blocks), on fresh
// random ones, and on the case tables' circuits, it leaves the same count, gates, nodes and edge
// lists as a fresh pass, which collects every block.
TEST(PhasePolynomial, ExpectingFewMergesMergesAsTheBlocksWould) {
    const std::vector<std::string> names = {"cx", "x", "rz", "h"};
    std::mt19937 rng(20261218);
    int merged = 0;
    int turns_gone = 0;
    const auto compare = [&](const OperationList& ops, std::uint32_t seed) {
        PhasePolynomialMerging fresh_pass(false);
        DAGCircuit collected = DAGCircuit::ir_to_dag(ops);
        const int expected = fresh_pass.run(collected, std::nullopt);
        PhasePolynomialMerging told(false);
        told.expect_few_merges(true);
        DAGCircuit walked = DAGCircuit::ir_to_dag(ops);
        EXPECT_EQ(told.run(walked, std::nullopt), expected) << "seed " << seed;
        expect_same_result(walked, collected, seed);
        return expected;
    };
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        const int n = 2 + static_cast<int>(seed % 5);
        OperationList ops =
            test_support::random_named_circuit(seed, names, n, 10 + seed % 50, seed % 4 == 0);
        const bool whole_turn = seed % 3 == 0;
        if (seed % 4 != 1) {
            ops = settled_with_rotations(std::move(ops), n, 1 + seed % 6, whole_turn, rng);
        }
        const int removed = compare(ops, seed);
        merged += removed > 0 ? 1 : 0;
        turns_gone += removed > 0 && whole_turn ? 1 : 0;
    }
    EXPECT_GT(merged, 150);
    EXPECT_GT(turns_gone, 50);
    // Whole turns alone in a one-node block stay, as the collection drops such blocks; with an
    // x beside them they go. Two removals next to one cx on both its wires are left to the
    // collection.
    for (const char* text : {"h q[0]; rz(2*pi) q[0]; h q[0]; rz(0.1) q[1]; rz(0.2) q[1];",
                             "h q[0]; rz(2*pi) q[0]; x q[0]; h q[0];",
                             "rz(0.1) q[0]; rz(0.2) q[1]; cx q[0],q[1]; rz(0.3) q[0]; h q[1]; "
                             "rz(0.1) q[1]; rz(0.2) q[0]; h q[0]; rz(0.4) q[1];",
                             "rz(0.1) q[0]; x q[1]; cx q[0],q[1]; rz(0.1) q[0]; rz(0.1) q[1]; "
                             "cx q[1],q[0]; rz(0.1) q[0]; rz(-0.2) q[1]; rz(4*pi) q[1];"}) {
        compare(test_support::qasm_ops(text), 0);
    }
}

TEST(PhasePolynomialOracle, FarApartQubits) {
    const std::vector<int> labels = {41, 95, 63, 64, 127, 128, 300, 47};
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        const int n = 1 + static_cast<int>(seed % 8);
        const std::vector<int> used(labels.begin(), labels.begin() + n);
        std::vector<std::string> names = {"cx", "cx", "rz", "rz", "rz", "x"};
        if (seed % 3 == 0) {
            names.push_back("h");
        }
        OperationList ops = test_support::relabel(
            test_support::random_named_circuit(seed, names, n, 40, seed % 2 == 0), used);
        const auto expected = test_support::labelled_unitary(ops, used);
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        PhasePolynomialMerging pass(false);
        const int removed = pass.run(dag, std::nullopt);
        OperationList out;
        for (const DAGOpNode* node : dag.topological_op_nodes()) {
            out.push_back(node->op);
        }
        EXPECT_EQ(static_cast<int>(ops.size() - out.size()), removed);
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(
            test_support::labelled_unitary(out, used), expected, 1e-9))
            << "seed " << seed << "\n"
            << test_support::qasm_text(ops);
        for (int level : {2, 3}) {
            OperationList optimized = optimize(ops, level, false, std::nullopt, 1, false);
            EXPECT_TRUE(test_support::same_unitary_up_to_phase(
                test_support::labelled_unitary(optimized, used), expected, 1e-7))
                << "seed " << seed << " level " << level;
        }
    }
}

}  // namespace
}  // namespace vexa
