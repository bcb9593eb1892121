// Objects of one arena released on many threads at once, as Python's threads and the
// optimizer's workers do: every block must be returned once, and only once.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "core/gates.hpp"
#include "import/operation_arena.hpp"

namespace {

TEST(OperationArenaThreadTest, ObjectsReleasedOnManyThreadsReturnEveryBlock) {
    const std::size_t before = vexa::OperationArena::liveBlocks();
    constexpr int kThreads = 4;
    std::vector<std::vector<std::shared_ptr<vexa::BaseOperation>>> shares(kThreads);
    {
        vexa::OperationArena arena;
        const vexa::OperationArenaScope scope(arena);
        for (int i = 0; i < static_cast<int>(2 * vexa::OperationArena::kBlockBytes / 64); ++i) {
            // Neighbouring objects go to different threads, so each block is shared by all.
            shares[static_cast<std::size_t>(i % kThreads)].push_back(
                vexa::make_operation<vexa::X>(std::vector<int>{i % 5}));
        }
    }
    std::vector<std::thread> threads;
    for (auto& share : shares) {
        threads.emplace_back([&share] {
            for (auto& op : share) {
                EXPECT_EQ(op->name, "x");
                op.reset();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(vexa::OperationArena::liveBlocks(), before);
}

}  // namespace
