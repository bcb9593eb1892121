// The search tree's node store against a standard map doing the same seeded inserts, look-ups
// and erasures: ids that collide in the index, runs that wrap around its end, removals from the
// middle of a probe run and growth, with references to stored nodes surviving all of it.
#include "mapping/mcts_tree_store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

struct Value {
    std::int64_t tag = -1;
    std::vector<int> payload;
};

struct IdSource {
    const char* label;
    // Draws an id from a small pool so that erased ids come back.
    std::int64_t (*draw)(std::mt19937_64&);
};

std::vector<IdSource> id_sources() {
    return {
        {"counters", [](std::mt19937_64& g) { return static_cast<std::int64_t>(g() % 300); }},
        {"hashes",
         [](std::mt19937_64& g) {
             // Few distinct high words: many ids share their index position.
             return static_cast<std::int64_t>((g() % 500) * 0x100000001ull);
         }},
        {"negative", [](std::mt19937_64& g) { return -static_cast<std::int64_t>(g() % 400) - 1; }},
    };
}

TEST(MctsTreeStore, AgreesWithAStandardMap) {
    for (const IdSource& source : id_sources()) {
        SCOPED_TRACE(source.label);
        vexa::MCTSTreeStore<Value> store;
        std::map<std::int64_t, std::int64_t> oracle;
        std::map<std::int64_t, const Value*> addresses;
        std::mt19937_64 g(17);
        for (int round = 0; round < 60000; ++round) {
            const std::int64_t id = source.draw(g);
            switch (g() % 4) {
                case 0:
                case 1:
                    if (oracle.count(id) == 0) {
                        const Value& stored = store.emplace(id, Value{round, {round}});
                        oracle[id] = round;
                        addresses[id] = &stored;
                    }
                    break;
                case 2:
                    store.erase(id);
                    oracle.erase(id);
                    addresses.erase(id);
                    break;
                default: {
                    const Value* found = store.find(id);
                    ASSERT_EQ(found != nullptr, oracle.count(id) == 1) << round;
                    if (found != nullptr) {
                        ASSERT_EQ(found->tag, oracle[id]) << round;
                        ASSERT_EQ(found, addresses[id]) << round;
                    }
                }
            }
            ASSERT_EQ(store.size(), oracle.size()) << round;
        }
        for (const auto& [id, tag] : oracle) {
            ASSERT_EQ(store.count(id), 1u);
            EXPECT_EQ(store[id].tag, tag);
        }
        EXPECT_EQ(store[123456789].tag, -1);
        store.clear();
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.find(123456789), nullptr);
    }
}

// A place freed by erase is reused by the next emplace, which hands back what it held, so the
// caller can reuse that node's storage; a store with no free place hands back a default node.
TEST(MctsTreeStore, SwappingEmplaceHandsBackTheErasedNode) {
    vexa::MCTSTreeStore<Value> store;
    Value first{1, {10, 11}};
    store.emplace_swapping(100, first);
    EXPECT_EQ(first.tag, -1);
    EXPECT_TRUE(first.payload.empty());
    store.erase(100);
    Value second{2, {20}};
    const Value& stored = store.emplace_swapping(200, second);
    EXPECT_EQ(stored.tag, 2);
    EXPECT_EQ(second.tag, 1);
    EXPECT_EQ(second.payload, (std::vector<int>{10, 11}));
    EXPECT_EQ(store.find(100), nullptr);
    EXPECT_EQ(store.size(), 1u);
}

}  // namespace
