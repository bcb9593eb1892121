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

// A node is built in a place before it is stored. A place freed by erase, or given back unused,
// is the next one handed out and still holds its node, so the caller reuses that node's storage;
// a store with no free place hands out a default node. Stored nodes never move.
TEST(MctsTreeStore, PlacesHandBackTheNodeLeftThere) {
    vexa::MCTSTreeStore<Value> store;
    const std::uint32_t first = store.take_place();
    EXPECT_EQ(store.at_place(first).tag, -1);
    EXPECT_TRUE(store.at_place(first).payload.empty());
    store.at_place(first) = Value{1, {10, 11}};
    const Value* first_address = &store.store_at(100, first);
    EXPECT_EQ(store.find(100), first_address);

    // A fresh place while none is free; storing there leaves the first node where it was.
    const std::uint32_t second = store.take_place();
    EXPECT_NE(second, first);
    EXPECT_EQ(store.at_place(second).tag, -1);
    store.at_place(second) = Value{2, {20}};
    store.store_at(200, second);
    EXPECT_EQ(store.find(100), first_address);

    store.erase(100);
    const std::uint32_t reused = store.take_place();
    EXPECT_EQ(reused, first);
    EXPECT_EQ(store.at_place(reused).tag, 1);
    EXPECT_EQ(store.at_place(reused).payload, (std::vector<int>{10, 11}));
    EXPECT_EQ(store.find(100), nullptr);

    // Given back unused, the place and what was built there come back to the next taker.
    store.at_place(reused).tag = 3;
    store.give_back(reused);
    EXPECT_EQ(store.size(), 1u);
    const std::uint32_t again = store.take_place();
    EXPECT_EQ(again, reused);
    EXPECT_EQ(store.at_place(again).tag, 3);
    EXPECT_EQ(&store.store_at(300, again), first_address);
    EXPECT_EQ(store.find(300)->payload, (std::vector<int>{10, 11}));
    EXPECT_EQ(store.find(200)->tag, 2);
    EXPECT_EQ(store.size(), 2u);
}

}  // namespace
