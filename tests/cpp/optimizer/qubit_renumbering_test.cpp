#include "optimizer/qubit_renumbering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "optimizer/optimizer.hpp"
#include "optimizer/parallel_ranges.hpp"
#include "support/optimizer_circuits.hpp"

namespace vexa {
namespace {

// Qubit q of a dense circuit sits on id kFar * q + 3 of its sparse twin.
constexpr int kFar = 1000003;

std::vector<std::string> texts(const OperationList& ops, bool spread) {
    std::vector<std::string> out;
    for (const auto& op : ops) {
        std::string text = op->name;
        for (int t : op->targets) text += " " + std::to_string(spread ? kFar * t + 3 : t);
        for (double a : op->arg_value) text += " " + std::to_string(a);
        out.push_back(text);
    }
    return out;
}

// The optimizer on far-apart ids gives what it gives on 0..n-1, on the far ids, and hands back
// the caller's own objects for what it kept.
TEST(QubitRenumberingTest, SparseIdsOptimizeAsTheirDenseTwin) {
    for (int level = 1; level <= 3; ++level) {
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE("level " + std::to_string(level) + " seed " + std::to_string(seed));
            test_support::RandomCircuitOptions options;
            options.num_qubits = 4;
            options.num_ops = 60;
            const OperationList dense = test_support::random_circuit(seed, options);
            OperationList sparse;
            for (const auto& op : dense) {
                auto copy = create_gate(op->name, op->targets, op->arg_value, false);
                for (int& t : copy->targets) t = kFar * t + 3;
                sparse.push_back(copy);
            }
            const QubitRenumbering renumbering(sparse);
            ASSERT_TRUE(renumbering.active());
            const OperationList expected = optimize(dense, level, false, std::nullopt, 1, false);
            const OperationList got = optimize(sparse, level, false, std::nullopt, 1, false);
            EXPECT_EQ(texts(got, false), texts(expected, true));
            for (const auto& op : got) {
                bool from_caller = false;
                for (const auto& original : sparse) from_caller |= original == op;
                bool kept = false;
                for (const auto& original : dense) kept |= original == expected[&op - &got[0]];
                EXPECT_EQ(from_caller, kept);
            }
        }
    }
}

TEST(QubitRenumberingTest, DenseAndNegativeIdsStayAsTheyAre) {
    const int far = static_cast<int>(2 * 3 + QubitRenumbering::kSlack) + 1;
    EXPECT_FALSE(QubitRenumbering(
                     {create_gate("cx", {0, far - 1}, {}, false), create_gate("h", {5}, {}, false)})
                     .active());
    EXPECT_TRUE(
        QubitRenumbering({create_gate("cx", {0, far}, {}, false), create_gate("h", {5}, {}, false)})
            .active());
    EXPECT_FALSE(QubitRenumbering({create_gate("cx", {-1, 1000000}, {}, false)}).active());
}

// Against the ids' ordered set: renumbered exactly when the largest id exceeds twice the number
// of ids plus the slack and none is negative, each target then becoming its rank in the set.
// Lists of a few targets on many ids and of many targets on few ids, near the threshold and far
// beyond the list's size.
TEST(QubitRenumberingTest, MatchesTheRuleOnTheSetOfIds) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int ids = 1 + static_cast<int>(rng() % 40);
        const int length = 1 + static_cast<int>(rng() % 200);
        const int largest_wanted = static_cast<int>(2 * ids + QubitRenumbering::kSlack) - 3 +
                                   static_cast<int>(rng() % 7) + (seed % 5 == 0 ? 1000000 : 0) +
                                   (seed % 7 == 0 ? 3 * length : 0);
        std::vector<int> pool;
        for (int k = 0; k < ids; ++k) pool.push_back(static_cast<int>(rng() % largest_wanted));
        pool.push_back(largest_wanted);
        if (seed % 11 == 0) pool.push_back(-1);
        OperationList ops;
        for (int i = 0; i < length; ++i) {
            const int q = pool[rng() % pool.size()];
            ops.push_back(create_gate("h", {q}, {}, false));
        }
        std::set<int> used;
        for (const auto& op : ops) used.insert(op->targets[0]);
        const bool expected = *used.begin() >= 0 && static_cast<std::size_t>(*used.rbegin()) >
                                                        2 * used.size() + QubitRenumbering::kSlack;
        const QubitRenumbering renumbering(ops);
        ASSERT_EQ(renumbering.active(), expected);
        if (!expected) continue;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            const int rank =
                static_cast<int>(std::distance(used.begin(), used.find(ops[i]->targets[0])));
            EXPECT_EQ(renumbering.operations()[i]->targets, std::vector<int>{rank});
        }
    }
}

// What the walk tells of measurements is what a search of the names finds, on one thread and
// in ranges, wherever the measurement sits (first, on a range's edge, last) and whether it is a
// Measure or another operation under that name; a negative target leaves it untold.
TEST(QubitRenumberingTest, ToldMeasurementsAreThoseASearchFinds) {
    const std::size_t length = 3 * kMinItemsPerRange + 5;
    const auto h = create_gate("h", {2}, {}, false);
    const std::vector<std::ptrdiff_t> places = {
        -1, 0, static_cast<std::ptrdiff_t>(length / 3), static_cast<std::ptrdiff_t>(length - 1)};
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
        for (const std::ptrdiff_t at : places) {
            for (const bool plain : {false, true}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + " at " + std::to_string(at) +
                             (plain ? " plain" : " Measure"));
                OperationList ops(length, h);
                if (at >= 0) {
                    ops[static_cast<std::size_t>(at)] =
                        plain ? std::make_shared<BaseOperation>("measure",
                                                                std::vector<int>{1},
                                                                std::vector<double>{},
                                                                SINGLE_QUBIT_OPERATION)
                              : std::static_pointer_cast<BaseOperation>(
                                    std::make_shared<Measure>(std::vector<int>{1}));
                }
                bool found = false;
                for (const auto& op : ops) found = found || op->name == "measure";
                EXPECT_EQ(QubitRenumbering(ops, threads).measurements(),
                          found ? QubitRenumbering::Seen::kSome : QubitRenumbering::Seen::kNone);
                ops.front() = create_gate("h", {-1}, {}, false);
                EXPECT_EQ(QubitRenumbering(ops, threads).measurements(),
                          QubitRenumbering::Seen::kUnknown);
            }
        }
    }
}

// A survey gathered by another walk, in one piece or in ranges merged in order, leads to what
// the renumbering's own walk leads to: the same decision, the same ids, the same word on
// measurements; and the optimizer given it returns what it returns without it. Lists on dense
// and on sparse ids, with ids beyond the table's bound, measurements, and negative targets.
TEST(QubitRenumberingTest, ASurveyFromElsewhereDecidesAsTheOwnWalk) {
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int ids = 1 + static_cast<int>(rng() % 30);
        const int length = 1 + static_cast<int>(rng() % 150);
        const int spread = seed % 3 == 0 ? 1 : (seed % 3 == 1 ? 5 : 100000);
        OperationList ops;
        for (int i = 0; i < length; ++i) {
            const int a = spread * static_cast<int>(rng() % ids);
            const int b = spread * static_cast<int>(rng() % ids);
            const unsigned kind = rng() % 10;
            if (kind == 0) {
                ops.push_back(std::make_shared<Measure>(std::vector<int>{a}));
            } else if (kind < 4 && a != b) {
                ops.push_back(create_gate("cx", {a, b}, {}, false));
            } else {
                ops.push_back(create_gate("rz", {a}, {0.25 * (kind + 1)}, false));
            }
        }
        if (seed % 13 == 0) ops[rng() % ops.size()] = create_gate("h", {-2}, {}, false);

        TargetSurvey whole(ops.size());
        for (const auto& op : ops) whole.add(*op);
        // Up to three cuts, possibly at the same place, so that ranges may be empty.
        std::vector<std::size_t> cuts = {0, ops.size()};
        for (unsigned k = rng() % 4; k > 0; --k) cuts.push_back(rng() % (ops.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        TargetSurvey merged(ops.size());
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            TargetSurvey part(ops.size());
            for (std::size_t i = cuts[c]; i < cuts[c + 1]; ++i) part.add(*ops[i]);
            merged.merge(part);
        }

        const QubitRenumbering own(ops);
        // The largest target, as a plain walk finds it; -1 for none or a negative one.
        int largest = -1;
        bool negative = false;
        for (const auto& op : ops) {
            for (int t : op->targets) {
                negative = negative || t < 0;
                largest = std::max(largest, t);
            }
        }
        EXPECT_EQ(own.largest_target(), negative ? -1 : largest);
        EXPECT_EQ(QubitRenumbering(ops, 3).largest_target(), own.largest_target());
        for (const TargetSurvey* survey : {&whole, &merged}) {
            const QubitRenumbering given(ops, *survey);
            ASSERT_EQ(given.active(), own.active());
            EXPECT_EQ(given.measurements(), own.measurements());
            EXPECT_EQ(given.largest_target(), own.largest_target());
            ASSERT_EQ(given.operations().size(), own.operations().size());
            for (std::size_t i = 0; i < own.operations().size(); ++i) {
                EXPECT_EQ(given.operations()[i]->targets, own.operations()[i]->targets);
            }
        }
        if (seed % 13 == 0) continue;  // the optimizer refuses a negative qubit either way
        for (int level = 1; level <= 2; ++level) {
            const OperationList expected = optimize(ops, level, false, std::nullopt, 1, false);
            const OperationList got = optimize(ops, merged, level, false, std::nullopt, 1, false);
            EXPECT_EQ(texts(got, false), texts(expected, false));
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                // The caller's objects where the optimizer kept them.
                bool from_caller = false;
                for (const auto& original : ops) from_caller |= original == got[i];
                bool kept = false;
                for (const auto& original : ops) kept |= original == expected[i];
                EXPECT_EQ(from_caller, kept);
            }
        }
    }
}

}  // namespace
}  // namespace vexa
