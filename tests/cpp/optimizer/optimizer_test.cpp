#include "optimizer/optimizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "core/operation_copy.hpp"
#include "optimizer/layer_chunks.hpp"
#include "optimizer/pass_cases.hpp"
#include "optimizer/qubit_renumbering.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::qasm_ops;
using test_support::qasm_text;

/// Each operation's class, name, targets and parameters, bit for bit.
std::vector<std::string> exact_texts(const OperationList& ops) {
    std::vector<std::string> out;
    for (const auto& op : ops) {
        std::string text = std::string(typeid(*op).name()) + " " + op->name;
        for (int t : op->targets) text += " " + std::to_string(t);
        for (double p : op->arg_value) {
            char hex[64];
            std::snprintf(hex, sizeof hex, " %a", p);
            text += hex;
        }
        out.push_back(std::move(text));
    }
    return out;
}

std::string optimized(const std::string& input,
                      int level = 1,
                      const BasisGates& basis = std::nullopt) {
    return qasm_text(optimize(qasm_ops(input), level, false, basis, 1, false));
}

TEST(Optimizer, LevelZeroReturnsTheList) {
    OperationList ops = qasm_ops("x q[0]; measure q[0] -> c[0]; x q[0];");
    OptimizeMetrics metrics;
    OperationList out =
        optimize(ops, 0, true, std::set<std::string>{"cz", "u"}, 8, true, &metrics, true);
    EXPECT_EQ(out, ops);
    EXPECT_TRUE(metrics.pass_reduced.empty());
}

TEST(Optimizer, UnsupportedLevels) {
    for (int level : {4, -1}) {
        try {
            optimize({}, level, false, std::nullopt, 1, false);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unsupported optimization level: " + std::to_string(level));
        }
    }
}

TEST(Optimizer, EmptyListRecordsTheLevelOneSteps) {
    OptimizeMetrics metrics;
    EXPECT_TRUE(optimize({}, 1, false, std::nullopt, 1, false, &metrics, true).empty());
    EXPECT_EQ(metrics.pass_reduced,
              (std::map<std::string, int>{
                  {"AdjacentPhaseOpt", 0}, {"EquivalencePass", 0}, {"InverseCancellation", 0}}));
    EXPECT_EQ(metrics.pass_time_ms.size(), 3u);
    // Levels 2 and 3 record their own passes too (level 3 adds the unitary synthesis); the
    // conversion steps are never recorded.
    OptimizeMetrics level2;
    optimize(qasm_ops("s q[0];"), 2, false, std::nullopt, 1, false, &level2, true);
    for (const char* label : {"HadamardGateReduction",
                              "RzCommuteOptimization",
                              "CxCommuteOptimization",
                              "PhasePolynomialMerging"}) {
        EXPECT_EQ(level2.pass_reduced.count(label), 1u) << label;
    }
    EXPECT_EQ(level2.pass_reduced.count("UnitarySynthesis"), 0u);
    for (const auto& [label, count] : level2.pass_reduced) {
        EXPECT_NE(label[0], '_') << label;
    }
    OptimizeMetrics level3;
    optimize(qasm_ops("s q[0];"), 3, false, std::nullopt, 1, false, &level3, true);
    EXPECT_EQ(level3.pass_reduced.count("PhasePolynomialMerging"), 1u);
    EXPECT_EQ(level3.pass_reduced.count("UnitarySynthesis"), 1u);
    EXPECT_EQ(level3.pass_reduced.count("_deparameterize"), 0u);
}

TEST(Optimizer, MetricsAddUpOverSweepsAndCalls) {
    OptimizeMetrics metrics;
    metrics.pass_reduced["InverseCancellation"] = 2;
    // Sweep 1: the h pair cancels (2) and the rz pair merges (1) into rz(0) ... which the
    // second sweep cannot touch; sweep 2 removes nothing and ends the loop.
    optimize(qasm_ops("h q[0]; h q[0]; rz(0.1) q[1]; rz(0.2) q[1]; x q[2]; x q[2];"),
             1,
             false,
             std::nullopt,
             1,
             false,
             &metrics,
             true);
    EXPECT_EQ(metrics.pass_reduced.at("InverseCancellation"), 6);
    EXPECT_EQ(metrics.pass_reduced.at("AdjacentPhaseOpt"), 1);
    // Without analysis, or without a record, nothing is recorded.
    OptimizeMetrics untouched;
    optimize(qasm_ops("h q[0]; h q[0];"), 1, false, std::nullopt, 1, false, &untouched, false);
    EXPECT_TRUE(untouched.pass_reduced.empty());
}

TEST(Optimizer, SweepsUntilNoReduction) {
    // The equivalence rewrite at the end of the first sweep makes an x pair that only the
    // second sweep cancels; fast mode stops after the first.
    const std::string input = "h q[0]; z q[0]; h q[0]; x q[0];";
    EXPECT_EQ(optimized(input), "");
    EXPECT_EQ(qasm_text(optimize(qasm_ops(input), 1, false, std::nullopt, 1, true)),
              "x q[0];\nx q[0];\n");
}

TEST(Optimizer, Measurements) {
    // Terminal measurements are appended in input order; a measurement with a later gate on its
    // qubit stays where it is and nothing cancels across it.
    EXPECT_EQ(optimized("x q[0]; measure q[0] -> c[0]; x q[0];"),
              "x q[0];\nmeasure q[0] -> c[0];\nx q[0];\n");
    EXPECT_EQ(optimized("measure q[1] -> c[1]; h q[0]; measure q[0] -> c[0]; h q[0]; h q[0];"),
              "h q[0];\nmeasure q[0] -> c[0];\nmeasure q[1] -> c[1];\n");
    EXPECT_EQ(optimized("measure q[2] -> c[2]; measure q[0] -> c[0]; measure q[1] -> c[1];"),
              "measure q[2] -> c[2];\nmeasure q[0] -> c[0];\nmeasure q[1] -> c[1];\n");
    // Of two measurements of one qubit only the last is terminal; both keep their order.
    OperationList twice = qasm_ops("measure q[0] -> c[0]; x q[1]; measure q[0] -> c[1];");
    EXPECT_EQ(optimize(twice, 1, false, std::nullopt, 1, false),
              (OperationList{twice[0], twice[1], twice[2]}));
}

TEST(Optimizer, BasisSelectsTheList) {
    // The synthesis bases run the unitary synthesis alone, at every level: it keeps a cz pair
    // of the basis (an empty replacement only removes gates outside the basis), which the
    // inverse cancellation of the ordinary list removes.
    for (int level : {1, 2, 3}) {
        EXPECT_EQ(optimized("cz q[0],q[1]; cz q[0],q[1];", level, std::set<std::string>{"u", "cz"}),
                  "cz q[0],q[1];\ncz q[0],q[1];\n");
        EXPECT_EQ(
            optimized("cz q[0],q[1]; cz q[0],q[1];", level, std::set<std::string>{"u3", "cz"}),
            "cz q[0],q[1];\ncz q[0],q[1];\n");
    }
    EXPECT_EQ(optimized("h q[0]; h q[0];", 1, std::set<std::string>{"u", "cz"}), "");
    EXPECT_EQ(
        optimized("cz q[0],q[1]; cz q[0],q[1];", 1, std::set<std::string>{"u", "cz", "measure"}),
        "");
    EXPECT_EQ(optimized("h q[0]; h q[0];", 1, std::set<std::string>{}), "");
    // Level 2: s comes back as s, unless the basis lacks a phase gate.
    EXPECT_EQ(optimized("s q[0];", 2), "s q[0];\n");
    EXPECT_EQ(optimized("s q[0];", 2, std::set<std::string>{"s", "sdg", "t", "tdg", "z", "h"}),
              "s q[0];\n");
    EXPECT_EQ(optimized("s q[0];", 2, std::set<std::string>{"rz", "cx"}), "rz(pi/2) q[0];\n");
}

TEST(Optimizer, VerboseLines) {
    testing_passes::ClogCapture capture;
    optimize(qasm_ops("h q[0]; h q[0];"), 1, true, std::nullopt, 1, true);
    EXPECT_EQ(capture.text(),
              "InverseCancellation: 2 gates reduced\n"
              "EquivalencePass: 0 gates reduced\n"
              "Optimization total: 2 gates reduced\n");
}

TEST(Optimizer, CallerObjectsAreNeverWritten) {
    auto rz = create_gate("rz", {0}, {0.25}, false);
    OperationList ops = {rz, rz, rz};  // one object listed three times
    OperationList out = optimize(ops, 1, false, std::nullopt, 1, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0]->arg_value[0], 0.75, 1e-15);
    EXPECT_EQ(rz->arg_value, std::vector<double>{0.25});
    EXPECT_EQ(ops, (OperationList{rz, rz, rz}));
}

// A caller that gives up its list gets what a caller keeping it gets, the same objects where
// the work passed them on, at every level and thread count, with measurements and sparse ids;
// a serial run over one piece frees the list, and with operations that only the list held the
// result still reads as it should.
TEST(Optimizer, AListGivenUpGivesWhatAKeptListGives) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test_support::RandomCircuitOptions options;
        options.num_qubits = 3 + static_cast<int>(seed % 4);
        options.num_ops = 20 + static_cast<int>(seed * 7 % 90);
        const OperationList ops = test_support::random_circuit(seed, options);
        OperationList listed = ops;
        if (seed % 4 == 1) listed.push_back(std::make_shared<Measure>(std::vector<int>{0}));
        if (seed % 4 == 2) {
            for (auto& op : listed) {
                op = copy_of_same_class(*op);
                for (int& t : op->targets) t = t * 1000 + 7;
            }
        }
        TargetSurvey survey(listed.size());
        for (const auto& op : listed) survey.add(*op);
        for (int level = 1; level <= 3; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            const OperationList expected =
                optimize(listed, survey, level, false, std::nullopt, 1, false);
            OperationList given = listed;
            const OperationList got =
                optimize(std::move(given), survey, level, false, std::nullopt, 1, false);
            EXPECT_EQ(exact_texts(got), exact_texts(expected));
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                const bool passed_on =
                    std::find(listed.begin(), listed.end(), expected[i]) != listed.end();
                EXPECT_EQ(got[i] == expected[i], passed_on);
            }
            if (seed % 4 == 3) {
                EXPECT_TRUE(given.empty());
            }
            // The list held the only reference to each of its own copies.
            OperationList alone;
            for (const auto& op : listed) alone.push_back(copy_of_same_class(*op));
            EXPECT_EQ(exact_texts(
                          optimize(std::move(alone), survey, level, false, std::nullopt, 1, false)),
                      exact_texts(expected));
        }
    }
}

TEST(Optimizer, ErrorsPassThrough) {
    auto twice = create_gate("cx", {0, 1}, {}, false);
    twice->targets = {1, 1};
    EXPECT_THROW(optimize({twice}, 1, false, std::nullopt, 1, false), std::invalid_argument);
    EXPECT_THROW(optimize({create_gate("x", {0}, {}, false), create_gate("h", {-2}, {}, false)},
                          1,
                          false,
                          std::nullopt,
                          1,
                          false),
                 std::out_of_range);
}

TEST(Optimizer, ThreadCount) {
    const detail::ChunkThresholds defaults;
    EXPECT_EQ(detail::thread_count(59999, 1, 8, 16, defaults), 1u);
    EXPECT_EQ(detail::thread_count(60000, 1, 8, 16, defaults), 2u);
    EXPECT_EQ(detail::thread_count(60000, 2, 1, 16, defaults), 1u);
    EXPECT_EQ(detail::thread_count(20000, 3, 8, 16, defaults), 2u);
    EXPECT_EQ(detail::thread_count(10000000, 1, 64, 4, defaults), 4u);
    EXPECT_EQ(detail::thread_count(10000000, 1, 0, 6, defaults), 6u);
    EXPECT_EQ(detail::thread_count(10000000, 1, 0, 0, defaults), 1u);
}

TEST(LayerChunks, Layers) {
    EXPECT_TRUE(ir_layers({}).empty());
    OperationList ops = qasm_ops("h q[0]; cx q[0],q[1]; x q[2]; barrier; cx q[1],q[2];");
    // qelib1 "barrier" without operands names no qubit here only when built so; build it.
    ops[3] = create_gate("sync", {}, {}, false);
    EXPECT_EQ(ir_layers(ops), (std::vector<int>{1, 2, 1, 1, 3}));
    EXPECT_EQ(ir_layers(qasm_ops("x q[0]; x q[0]; x q[0];")), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ir_layers(qasm_ops("x q[0]; x q[1]; x q[2];")), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(ir_layers({create_gate("x", {-3}, {}, false), create_gate("x", {-3}, {}, false)}),
              (std::vector<int>{1, 2}));
}

// Against layers counted with an ordered map per qubit, over ids that mix small ones, ids far
// beyond the list's size and negative ones, on operations of up to four targets.
TEST(LayerChunks, LayersMatchAMapPerQubitOverMixedIds) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int spread = seed % 4 == 0 ? 1 << 24 : 50 + static_cast<int>(seed) * 40;
        std::uniform_int_distribution<int> id(seed % 3 == 0 ? -5 : 0, spread);
        const OperationList ops = test_support::random_target_ops(rng, id, 300, 4);
        EXPECT_EQ(ir_layers(ops), test_support::layers_by_map(ops));
    }
}

// Each chunk holds, in list order, the operations whose bucket min((layer - 1) / per,
// chunks - 1) is its own, per = ceil(largest layer / chunks), with empty buckets dropped.
TEST(LayerChunks, GatherMatchesTheBucketFormula) {
    std::mt19937 rng(17);
    for (int round = 0; round < 60; ++round) {
        const int largest = 1 + static_cast<int>(rng() % 40);
        const int chunks = 2 + static_cast<int>(rng() % 9);
        OperationList ops;
        std::vector<int> layers;
        for (int i = 0; i < 200; ++i) {
            ops.push_back(create_gate("x", {i}, {}, false));
            // Some layers left out, so that some buckets stay empty.
            layers.push_back(1 + static_cast<int>(rng() % static_cast<unsigned>(largest)) / 3 * 3);
        }
        layers[rng() % layers.size()] = largest;
        const int top = *std::max_element(layers.begin(), layers.end());
        const int per = (top + chunks - 1) / chunks;
        std::vector<OperationList> expected(static_cast<std::size_t>(chunks));
        for (std::size_t i = 0; i < ops.size(); ++i) {
            expected[static_cast<std::size_t>(std::min((layers[i] - 1) / per, chunks - 1))]
                .push_back(ops[i]);
        }
        std::erase_if(expected, [](const OperationList& chunk) { return chunk.empty(); });
        EXPECT_EQ(split_ir_by_layers(ops, layers, chunks), expected)
            << "round " << round << " chunks " << chunks;
    }
}

TEST(LayerChunks, Split) {
    OperationList ops = qasm_ops("x q[0]; x q[0]; x q[0]; x q[0]; x q[0];");
    auto sizes = [](const std::vector<OperationList>& chunks) {
        std::vector<std::size_t> s;
        for (const auto& c : chunks) {
            s.push_back(c.size());
        }
        return s;
    };
    EXPECT_EQ(sizes(split_ir_by_layers(ops, {1, 2, 3, 4, 5}, 2)), (std::vector<std::size_t>{3, 2}));
    EXPECT_EQ(sizes(split_ir_by_layers(ops, {1, 1, 2, 2, 3}, 4)),
              (std::vector<std::size_t>{2, 2, 1}));
    EXPECT_EQ(sizes(split_ir_by_layers(ops, {1, 2, 3, 4, 5}, 1)), (std::vector<std::size_t>{5}));
    EXPECT_EQ(sizes(split_ir_by_layers(ops, {1, 2, 3, 4, 5}, 0)), (std::vector<std::size_t>{5}));
    EXPECT_EQ(sizes(split_ir_by_layers({}, {}, 3)), (std::vector<std::size_t>{0}));
    EXPECT_EQ(sizes(split_ir_by_layers(ops, {1, 2, 3, 4, 5}, 9)),
              (std::vector<std::size_t>{1, 1, 1, 1, 1}));
    auto chunks = split_ir_by_layers(ops, {1, 2, 3, 4, 5}, 2);
    EXPECT_EQ(chunks[1][0], ops[3]);  // shared, in input order
}

// The oracle: over random circuits of every gate kind, the optimized list has the unitary of
// the input up to global phase and never more operations.
TEST(OptimizerOracle, SerialLevelsZeroAndOne) {
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 1 + static_cast<int>(seed % 8);
        options.num_ops = 10 + static_cast<int>(seed % 5) * 10;
        options.quarter_pi_angles = seed % 2 == 0;
        OperationList ops = test_support::random_circuit(seed, options);
        const auto expected = test_support::circuit_unitary(ops, options.num_qubits);
        for (int level : {0, 1}) {
            OperationList out = optimize(ops, level, false, std::nullopt, 1, seed % 3 == 0);
            EXPECT_LE(out.size(), ops.size());
            EXPECT_TRUE(test_support::same_unitary_up_to_phase(
                test_support::circuit_unitary(out, options.num_qubits), expected, 1e-8))
                << "seed " << seed << " level " << level << "\n"
                << qasm_text(ops) << "->\n"
                << qasm_text(out);
        }
    }
}

}  // namespace
}  // namespace vexa
