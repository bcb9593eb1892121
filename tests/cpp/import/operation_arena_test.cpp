// The import's operation arena: objects outlive the arena, blocks go back to the system with
// their last object, and make_operation draws from the arena only inside its scope.
#include "import/operation_arena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <vector>

#include "core/gates.hpp"

namespace {

using vexa::OperationArena;
using vexa::OperationArenaScope;

TEST(OperationArenaTest, BlocksLiveUntilTheirLastObjectAlsoAfterTheArena) {
    const std::size_t before = OperationArena::liveBlocks();
    // Enough operations for several blocks: each takes more than 64 bytes.
    const int count = static_cast<int>(3 * OperationArena::kBlockBytes / 64);
    std::vector<std::shared_ptr<vexa::BaseOperation>> ops;
    {
        OperationArena arena;
        const OperationArenaScope scope(arena);
        for (int i = 0; i < count; ++i) {
            ops.push_back(vexa::make_operation<vexa::RZ>(std::vector<int>{i % 7},
                                                         std::vector<double>{0.25 * i}));
        }
    }
    const std::size_t held = OperationArena::liveBlocks() - before;
    ASSERT_GT(held, 2U);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(ops[static_cast<std::size_t>(i)]->targets, std::vector<int>{i % 7});
        ASSERT_EQ(ops[static_cast<std::size_t>(i)]->arg_value, std::vector<double>{0.25 * i});
    }
    // Freed in a random order: a block returns exactly when its last object goes.
    std::mt19937 rng(7);
    std::shuffle(ops.begin(), ops.end(), rng);
    ops.resize(ops.size() / 2);
    EXPECT_LE(OperationArena::liveBlocks() - before, held);
    ops.clear();
    EXPECT_EQ(OperationArena::liveBlocks(), before);
}

TEST(OperationArenaTest, MakeOperationUsesTheArenaOnlyInsideItsScope) {
    const std::size_t before = OperationArena::liveBlocks();
    EXPECT_EQ(OperationArena::current(), nullptr);
    auto outside = vexa::make_operation<vexa::H>(std::vector<int>{0});
    EXPECT_EQ(OperationArena::liveBlocks(), before);
    OperationArena outer;
    std::shared_ptr<vexa::BaseOperation> inner_op;
    {
        const OperationArenaScope scope(outer);
        EXPECT_EQ(OperationArena::current(), &outer);
        {
            OperationArena inner;
            const OperationArenaScope nested(inner);
            EXPECT_EQ(OperationArena::current(), &inner);
            inner_op = vexa::make_operation<vexa::CX>(std::vector<int>{0, 1});
        }
        EXPECT_EQ(OperationArena::current(), &outer);
    }
    EXPECT_EQ(OperationArena::current(), nullptr);
    EXPECT_EQ(OperationArena::liveBlocks(), before + 1);  // the inner arena's block
    inner_op.reset();
    EXPECT_EQ(OperationArena::liveBlocks(), before);
}

TEST(OperationArenaTest, EmptiedBlocksWaitForTheNextArenaUpToTheBound) {
    const std::size_t per_block = OperationArena::kBlockBytes / OperationArena::kMaxAllocation;
    // Blocks that earlier tests left in the cache are taken out of the way first.
    std::vector<void*> earlier;
    {
        OperationArena arena;
        for (std::size_t i = 0; i < OperationArena::kCachedBlocks * per_block; ++i) {
            earlier.push_back(arena.allocate(OperationArena::kMaxAllocation));
        }
    }
    ASSERT_EQ(OperationArena::cachedBlocks(), 0U);
    const std::size_t before = OperationArena::liveBlocks();
    std::vector<void*> memory;
    {
        OperationArena arena;
        for (std::size_t i = 0; i < (OperationArena::kCachedBlocks + 3) * per_block; ++i) {
            memory.push_back(arena.allocate(OperationArena::kMaxAllocation));
        }
    }
    std::set<std::uintptr_t> blocks;
    for (void* m : memory) {
        blocks.insert(reinterpret_cast<std::uintptr_t>(m) & ~(OperationArena::kBlockBytes - 1));
        OperationArena::release(m);
    }
    ASSERT_GT(blocks.size(), OperationArena::kCachedBlocks);
    EXPECT_EQ(OperationArena::liveBlocks(), before);
    // The surplus went back to the system; the kept ones are those just emptied.
    EXPECT_EQ(OperationArena::cachedBlocks(), OperationArena::kCachedBlocks);
    OperationArena next;
    void* reused = next.allocate(64);
    EXPECT_EQ(OperationArena::cachedBlocks(), OperationArena::kCachedBlocks - 1);
    EXPECT_EQ(
        blocks.count(reinterpret_cast<std::uintptr_t>(reused) & ~(OperationArena::kBlockBytes - 1)),
        1U);
    // A kept block serves objects like a fresh one.
    {
        const OperationArenaScope scope(next);
        auto op = vexa::make_operation<vexa::RZ>(std::vector<int>{3}, std::vector<double>{0.5});
        EXPECT_EQ(op->name, "rz");
        EXPECT_EQ(op->targets, std::vector<int>{3});
        EXPECT_EQ(op->arg_value, std::vector<double>{0.5});
    }
    OperationArena::release(reused);
    for (void* m : earlier) OperationArena::release(m);
}

TEST(OperationArenaTest, RefusesAllocationsLargerThanItServes) {
    OperationArena arena;
    EXPECT_THROW(arena.allocate(OperationArena::kMaxAllocation + 1), std::bad_alloc);
    void* memory = arena.allocate(OperationArena::kMaxAllocation);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignof(std::max_align_t), 0U);
    OperationArena::release(memory);
}

}  // namespace
