#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "optimizer/layer_chunks.hpp"
#include "optimizer/optimizer.hpp"
#include "optimizer/parallel_ranges.hpp"
#include "optimizer/qubit_renumbering.hpp"
#include "support/optimizer_circuits.hpp"

namespace vexa {
namespace {

// Walked on several threads, a list long enough to be cut into ranges gives what one thread
// gives: the same decision and the same ids, whichever range holds the far id, a negative id
// or an id beyond the table's bound.
TEST(QubitRenumberingTest, ThreadsGiveWhatOneThreadGives) {
    constexpr int kLength = 4 * static_cast<int>(kMinItemsPerRange) + 123;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        OperationList ops;
        for (int i = 0; i < kLength; ++i) {
            ops.push_back(create_gate("cx", {static_cast<int>(rng() % 50), 50}, {}, false));
        }
        const int odd_one = static_cast<int>(rng() % kLength);
        const int far = seed % 3 == 0 ? 1000 : seed % 3 == 1 ? 3 * kLength : 120;
        ops[odd_one]->targets[1] = seed == 4 ? -1 : far;
        const QubitRenumbering serial(ops, 1);
        for (std::size_t threads : {2u, 3u, 8u}) {
            const QubitRenumbering threaded(ops, threads);
            ASSERT_EQ(threaded.active(), serial.active());
            if (!serial.active()) continue;
            for (std::size_t i = 0; i < ops.size(); ++i) {
                ASSERT_EQ(threaded.operations()[i]->targets, serial.operations()[i]->targets);
            }
        }
    }
}

// Every range is walked once, on ranges that cover the items in order, and the failure of the
// first failing range is the one that comes out.
TEST(ParallelRanges, RangesCoverTheItemsAndTheFirstFailureWins) {
    EXPECT_EQ(range_count(0, 8), 1u);
    EXPECT_EQ(range_count(kMinItemsPerRange * 3, 8), 3u);
    EXPECT_EQ(range_count(kMinItemsPerRange * 100, 8), 8u);
    EXPECT_EQ(range_count(kMinItemsPerRange * 100, 0), 1u);
    const std::size_t count = kMinItemsPerRange * 5 + 7;
    std::vector<int> seen(count, 0);
    std::vector<std::size_t> begins(range_count(count, 4), 0);
    std::vector<std::size_t> ends(begins.size(), 0);
    walk_in_ranges(count, 4, [&](std::size_t k, std::size_t begin, std::size_t end) {
        begins[k] = begin;
        ends[k] = end;
        for (std::size_t i = begin; i < end; ++i) ++seen[i];
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(count));
    EXPECT_EQ(begins.front(), 0u);
    EXPECT_EQ(ends.back(), count);
    for (std::size_t k = 1; k < begins.size(); ++k) EXPECT_EQ(begins[k], ends[k - 1]);
    try {
        walk_in_ranges(count, 4, [&](std::size_t k, std::size_t, std::size_t) {
            if (k >= 1) throw std::runtime_error("range " + std::to_string(k));
        });
        ADD_FAILURE() << "no failure came out";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "range 1");
    }
}

// Layers read through targets copied on threads equal layers counted with an ordered map per
// qubit, on operations of none to five targets over small, far and negative ids.
TEST(ParallelRanges, LayersOnThreadsMatchAMapPerQubit) {
    constexpr int kLength = 3 * static_cast<int>(kMinItemsPerRange) + 77;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> id(-3, 60);
    OperationList ops;
    for (int i = 0; i < kLength; ++i) {
        std::vector<int> targets;
        const int width = static_cast<int>(rng() % 6);
        while (static_cast<int>(targets.size()) < width) {
            const int q = rng() % 50 == 0 ? 1 << 28 : id(rng);
            if (std::find(targets.begin(), targets.end(), q) == targets.end()) {
                targets.push_back(q);
            }
        }
        ops.push_back(
            std::make_shared<BaseOperation>("op", targets, std::vector<double>{}, OperationType{}));
    }
    const std::vector<int> expected = test_support::layers_by_map(ops);
    for (std::size_t threads : {1u, 2u, 8u}) {
        EXPECT_EQ(ir_layers(ops, threads), expected) << threads << " threads";
    }
}

// Only small ids, some operations without targets and some of four: the walk on threads
// takes the table sized by the largest id the copying ranges saw.
TEST(ParallelRanges, LayersOnThreadsOverSmallIdsMatchAMapPerQubit) {
    constexpr int kLength = 4 * static_cast<int>(kMinItemsPerRange) + 5;
    for (int spread : {1, 40, 3000}) {
        std::mt19937 rng(static_cast<unsigned>(spread));
        std::uniform_int_distribution<int> id(0, spread);
        const OperationList ops = test_support::random_target_ops(rng, id, kLength, spread + 1);
        const std::vector<int> expected = test_support::layers_by_map(ops);
        for (std::size_t threads : {2u, 8u}) {
            EXPECT_EQ(ir_layers(ops, threads), expected) << spread << " " << threads;
        }
    }
}

// A terminal measurement on a qubit nothing else touches, placed in the last range of the
// walk that looks for measurements, is held out and comes last; missed, it would sit in the
// first chunk, among the first layer's gates.
TEST(ParallelRanges, MeasurementInALaterRangeIsHeldOut) {
    constexpr int kLength = 3 * static_cast<int>(kMinItemsPerRange) + 500;
    std::mt19937 rng(5);
    OperationList ops;
    for (int i = 0; i < kLength; ++i) {
        const int a = static_cast<int>(rng() % 20);
        ops.push_back(i % 3 == 0 ? create_gate("cx", {a, (a + 1) % 20}, {}, false)
                                 : create_gate("h", {a}, {}, false));
    }
    const auto measure = create_gate("measure", {30}, {}, false);
    ops.insert(ops.end() - 100, measure);
    detail::ChunkThresholds thresholds;
    thresholds.per_thread_levels_1_2 = 1000;
    const OperationList out =
        detail::optimize(ops, 1, false, std::nullopt, 4, false, nullptr, false, thresholds);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), measure);
}

}  // namespace
}  // namespace vexa
