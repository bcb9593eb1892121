// The rollouts' shortcuts against the procedures they stand for, on identical generator states:
// two outputs read at once, the rank of a draw read from its top bits, and the packed moves of
// chips too large for 16-bit pair keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "mapping/mcts_routing_impl.hpp"
#include "support/mcts_circuits.hpp"

namespace {

using Impl = vexa::CppMCTSRouting::Impl;

// Reading two outputs at once must leave the generator where two single reads leave it, from
// every offset into its buffer, across refills.
TEST(MctsRolloutShortcuts, TwoOutputsAtOnceMatchTwoCalls) {
    vexa::MCTSRandomEngine ours(77);
    std::mt19937 standard(77);
    std::mt19937 pattern(5);
    for (int round = 0; round < 4000; ++round) {
        // Odd numbers of single reads shift the pairs across the refill boundary.
        for (std::uint32_t k = pattern() % 3; k > 0; --k) ASSERT_EQ(ours(), standard());
        std::uint32_t first;
        std::uint32_t second;
        ours.next_two(first, second);
        ASSERT_EQ(first, standard()) << round;
        ASSERT_EQ(second, standard()) << round;
    }
}

// Every instruction width this processor runs must make the library's outputs block after
// block, from states the library itself reports (its state words, freshly seeded).
TEST(MctsRolloutShortcuts, EveryBlockWidthMakesTheLibraryOutputs) {
    using Width = vexa::MCTSRandomEngine::BlockWidth;
    constexpr std::size_t n = vexa::MCTSRandomEngine::kStateSize;
    for (const Width width : {Width::kPlain, Width::kAvx2, Width::kAvx512}) {
        if (!vexa::MCTSRandomEngine::supports(width)) continue;
        SCOPED_TRACE(static_cast<int>(width));
        std::mt19937 seeds(2024);
        for (int trial = 0; trial < 40; ++trial) {
            const std::uint32_t seed = trial < 3 ? std::uint32_t{0} - trial : seeds();
            std::mt19937 standard(seed);
            std::stringstream words;
            words << standard;
            std::vector<std::uint32_t> state(n);
            for (std::uint32_t& word : state) words >> word;
            std::vector<std::uint32_t> output(n);
            for (int block = 0; block < 5; ++block) {
                vexa::MCTSRandomEngine::fill_block(state.data(), output.data(), width);
                for (std::size_t k = 0; k < n; ++k) {
                    ASSERT_EQ(output[k], standard()) << seed << " " << block << " " << k;
                }
            }
        }
    }
}

// Outputs read from the buffer and then taken with skip must be the ones the calls would have
// returned, and leave the generator where those calls leave it, across refills.
TEST(MctsRolloutShortcuts, BufferedOutputsMatchTheCalls) {
    vexa::MCTSRandomEngine ours(91);
    std::mt19937 standard(91);
    std::mt19937 pattern(8);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t want = pattern() % 7;
        const std::size_t count = std::min(want, ours.available());
        const std::uint32_t* buffered = ours.buffered();
        for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(buffered[k], standard()) << round;
        ours.skip(count);
        // A call after the buffer runs dry refills it.
        if (pattern() % 2 == 0) {
            ASSERT_EQ(ours(), standard()) << round;
        }
    }
}

std::ptrdiff_t full_rank(std::uint32_t first, std::uint32_t second, std::size_t flagged) {
    const std::vector<double> sums = Impl::flagged_running_sums(flagged);
    return Impl::rank_of_draw(sums.data(), flagged, Impl::canonical_from(first, second));
}

// The rank read from the top bits of the second word must be the rank of the whole draw: at
// both ends of every bucket and next to them, at the extreme words, and on seeded random words.
TEST(MctsRolloutShortcuts, BucketRankMatchesTheRankOfTheWholeDraw) {
    const std::uint32_t* rank_words = Impl::rank_words();
    constexpr unsigned kLowBits = 32 - Impl::kRankBucketBits;
    for (std::size_t flagged = 1; flagged <= Impl::kMaxPackedFlagged; ++flagged) {
        SCOPED_TRACE(flagged);
        for (std::uint32_t b = 0; b < (1u << Impl::kRankBucketBits); ++b) {
            const std::uint32_t low = b << kLowBits;
            const std::uint32_t high = low | ((1u << kLowBits) - 1);
            for (std::uint32_t second : {low, low + 1, high - 1, high}) {
                for (std::uint32_t first : {0u, 1u, 0x7fffffffu, 0xfffffffeu, 0xffffffffu}) {
                    ASSERT_EQ(Impl::packed_slot(rank_words, first, second, flagged),
                              full_rank(first, second, flagged) + 1)
                        << first << " " << second;
                }
            }
        }
        std::mt19937 words(static_cast<std::uint32_t>(flagged));
        for (int round = 0; round < 200000; ++round) {
            const std::uint32_t first = words();
            const std::uint32_t second = words();
            ASSERT_EQ(Impl::packed_slot(rank_words, first, second, flagged),
                      full_rank(first, second, flagged) + 1)
                << first << " " << second;
        }
        EXPECT_EQ(Impl::packed_slot(rank_words, 0, 0, flagged), 0u);
    }
    // A draw just below 1 lands on the last flagged entry unless the running sums fall short.
    EXPECT_EQ(Impl::packed_slot(rank_words, 0xffffffffu, 0xffffffffu, 3), 3u);
}

// A step word's slot names the rank of every draw of its bucket when that rank is a flagged
// one, and is 0 exactly when some draw of the bucket ranks at either end of the range or two
// draws differ.
TEST(MctsRolloutShortcuts, StepSlotIsTheFlaggedRankOfItsWholeBucket) {
    const std::uint32_t* step_words = Impl::step_words();
    constexpr unsigned kBits = Impl::kRankBucketBits;
    constexpr unsigned kLowBits = 32 - kBits;
    for (std::uint32_t b = 0; b < (1u << kBits); ++b) EXPECT_EQ(step_words[b] & 15u, 0u) << b;
    for (std::size_t flagged = 1; flagged <= Impl::kMaxPackedFlagged; ++flagged) {
        SCOPED_TRACE(flagged);
        const auto slot_of = [&](std::uint32_t second) {
            return static_cast<std::ptrdiff_t>(step_words[second >> kLowBits] >> (4 * flagged) &
                                               15u);
        };
        for (std::uint32_t b = 0; b < (1u << kBits); ++b) {
            const std::uint32_t low = b << kLowBits;
            const std::uint32_t high = low | ((1u << kLowBits) - 1);
            const std::ptrdiff_t low_rank = full_rank(0, low, flagged);
            const std::ptrdiff_t high_rank = full_rank(0xffffffffu, high, flagged);
            const bool served = low_rank == high_rank && low_rank >= 0 &&
                                low_rank < static_cast<std::ptrdiff_t>(flagged);
            ASSERT_EQ(slot_of(low), served ? low_rank + 1 : 0) << b;
        }
        // Seeded words: a step slot, where there is one, is the rank of the whole draw.
        std::mt19937 words(static_cast<std::uint32_t>(100 + flagged));
        for (int round = 0; round < 200000; ++round) {
            const std::uint32_t first = words();
            const std::uint32_t second = words();
            const std::ptrdiff_t slot = slot_of(second);
            if (slot != 0) {
                ASSERT_EQ(slot, full_rank(first, second, flagged) + 1) << first;
            }
        }
    }
}

// The words' draw is the library's canonical double of the same two outputs.
TEST(MctsRolloutShortcuts, DrawOfTwoWordsMatchesTheLibrary) {
    std::mt19937 words(3);
    std::mt19937 standard(3);
    for (int round = 0; round < 100000; ++round) {
        const std::uint32_t first = words();
        const std::uint32_t second = words();
        ASSERT_EQ(Impl::canonical_from(first, second),
                  (std::generate_canonical<double, std::numeric_limits<double>::digits>(standard)))
            << round;
    }
}

std::vector<vexa::MCTSGateSpec> route(int rows,
                                      int cols,
                                      int gates,
                                      std::uint32_t seed,
                                      bool packed,
                                      std::unordered_map<int, int>* final_layout) {
    const int n = rows * cols;
    const auto input = test_support::random_circuit(n, gates, seed);
    const auto init = test_support::random_permutation(n, seed + 9);
    vexa::MCTSSearchConfig config = test_support::mcts_config(input, init);
    // Few short rollouts keep the large chip quick; every one still walks the packed table.
    config.mode_sim = {"fix_cx_num", {6, 3}};
    std::unordered_map<int, int> layout;
    for (int i = 0; i < n; ++i) layout[i] = init[static_cast<std::size_t>(i)];
    Impl impl(2);
    impl.rng.seed(seed);
    if (!packed) impl.packed_physical_limit = 0;
    auto result = impl.execute_routing(config, test_support::grid_graph(rows, cols), layout, n);
    EXPECT_EQ(impl.packed_moves.empty(), !packed);
    if (packed) {
        EXPECT_EQ(impl.packed_shift, 9u);
    }
    *final_layout = result.final_layout;
    return std::move(result.gates);
}

// Chips of more than 256 qubits keep 32-bit pair keys; their rollouts must choose the SWAPs of
// the general path, and so route the same.
TEST(MctsRolloutShortcuts, WideKeysRouteAsTheGeneralPath) {
    for (std::uint32_t seed : {1u, 2u}) {
        std::unordered_map<int, int> packed_layout;
        std::unordered_map<int, int> general_layout;
        const auto packed = route(13, 20, 16, seed, true, &packed_layout);
        const auto general = route(13, 20, 16, seed, false, &general_layout);
        ASSERT_EQ(packed.size(), general.size()) << seed;
        for (std::size_t i = 0; i < packed.size(); ++i) {
            ASSERT_EQ(packed[i].name, general[i].name) << seed << " " << i;
            ASSERT_EQ(packed[i].targets, general[i].targets) << seed << " " << i;
        }
        EXPECT_EQ(packed_layout, general_layout) << seed;
    }
}

}  // namespace
