#include "optimizer/edge_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vexa {
namespace {

std::vector<Edge> as_vector(const EdgeList& list) { return {list.begin(), list.end()}; }

// std::vector is the oracle: every step is applied to both, and the lists must agree after each,
// across the change from edges held in place to a heap block and back.
TEST(EdgeListTest, SeededStepsMatchVector) {
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 200; ++trial) {
        EdgeList list;
        std::vector<Edge> oracle;
        for (int step = 0; step < 60; ++step) {
            const int choice = static_cast<int>(rng() % 9);
            const Edge edge{static_cast<int>(rng() % 5), static_cast<int>(rng() % 3)};
            if (choice <= 3) {
                list.push_back(edge);
                oracle.push_back(edge);
            } else if (choice == 4 && !oracle.empty()) {
                // Appending an entry of the list itself while it moves to a larger block.
                const std::size_t i = rng() % oracle.size();
                list.push_back(list[i]);
                oracle.push_back(oracle[i]);
            } else if (choice == 5) {
                auto drop = [&edge](const Edge& e) { return e.node == edge.node; };
                list.erase(std::remove_if(list.begin(), list.end(), drop), list.end());
                oracle.erase(std::remove_if(oracle.begin(), oracle.end(), drop), oracle.end());
            } else if (choice == 6 && !oracle.empty()) {
                const std::size_t i = rng() % oracle.size();
                list.erase(list.begin() + i);
                oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (choice == 7) {
                list.shrink_to_fit();
            } else if (choice == 8 && rng() % 2 == 0) {
                list.reserve(rng() % 7);
            } else if (rng() % 4 == 0) {
                list.clear();
                oracle.clear();
            }
            ASSERT_EQ(as_vector(list), oracle) << "trial " << trial << " step " << step;
            ASSERT_EQ(list.size(), oracle.size());
            ASSERT_GE(list.capacity(), list.size());
        }
        EdgeList copied(list);
        // The target of the assignment holds one edge inside or, from three on, a heap block.
        EdgeList assigned;
        for (int k = 0; k <= trial % 5; ++k) assigned.push_back({9, k});
        assigned = list;
        EdgeList moved(std::move(copied));
        EXPECT_TRUE(moved == oracle);
        EXPECT_TRUE(assigned == list);
        EXPECT_TRUE(copied.empty());
    }
}

TEST(EdgeListTest, CopiesAndMovesKeepContentsApart) {
    struct Case {
        std::string name;
        std::vector<Edge> edges;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"held in place", {{1, 0}, {2, 1}}},
        {"on the heap", {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}},
    };
    for (const Case& c : cases) {
        EdgeList source;
        for (const Edge& e : c.edges) source.push_back(e);
        EdgeList copy = source;
        copy.push_back({7, 7});
        EXPECT_TRUE(source == c.edges) << c.name;
        EdgeList target;
        target.push_back({8, 8});
        target.push_back({8, 9});
        target.push_back({8, 10});
        target = std::move(source);
        EXPECT_TRUE(target == c.edges) << c.name;
        EXPECT_TRUE(source.empty()) << c.name;
        source.push_back({6, 6});
        EXPECT_TRUE(source == (std::vector<Edge>{{6, 6}})) << c.name;
        EXPECT_THROW((void)target.at(c.edges.size()), std::out_of_range) << c.name;
    }
}

// The holder's mark and byte share the size word: no step on the contents may change either,
// and neither may change the contents or the other, in place or on the heap. A copy starts
// unmarked at zero, a copy assignment keeps the target's, a move takes them along.
TEST(EdgeListTest, SeededStepsKeepTheHoldersMarkAndByte) {
    std::mt19937 rng(1216);
    for (int trial = 0; trial < 400; ++trial) {
        EdgeList list;
        std::vector<Edge> oracle;
        bool mark = false;
        std::uint8_t byte = 0;
        for (int step = 0; step < 60; ++step) {
            const int choice = static_cast<int>(rng() % 10);
            const Edge edge{static_cast<int>(rng() % 5), static_cast<int>(rng() % 3)};
            if (choice <= 2) {
                list.push_back(edge);
                oracle.push_back(edge);
            } else if (choice == 3 && !oracle.empty()) {
                const std::size_t i = rng() % oracle.size();
                list.erase(list.begin() + i);
                oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (choice == 4) {
                list.shrink_to_fit();
            } else if (choice == 5) {
                list.reserve(rng() % 7);
            } else if (choice == 6) {
                *list.extend(1) = edge;
                oracle.push_back(edge);
            } else if (choice == 7) {
                mark = rng() % 2 == 0;
                list.set_marked(mark);
            } else if (choice == 8) {
                // Every value, the extremes included.
                byte = static_cast<std::uint8_t>(rng() % 4 == 0 ? (rng() % 2) * 255 : rng());
                list.set_holder_byte(byte);
            } else if (rng() % 3 == 0) {
                list.clear();
                oracle.clear();
            }
            ASSERT_EQ(as_vector(list), oracle) << "trial " << trial << " step " << step;
            ASSERT_EQ(list.size(), oracle.size());
            ASSERT_EQ(list.marked(), mark) << "trial " << trial << " step " << step;
            ASSERT_EQ(list.holder_byte(), byte) << "trial " << trial << " step " << step;
        }
        const EdgeList copied(list);
        EXPECT_FALSE(copied.marked());
        EXPECT_EQ(copied.holder_byte(), 0);
        EXPECT_TRUE(copied == oracle);
        EdgeList assigned;
        // Reserved first, so that from three edges on the target holds a heap block.
        assigned.reserve(static_cast<std::size_t>(trial % 5 + 1));
        for (int k = 0; k <= trial % 5; ++k) assigned.push_back({9, k});
        assigned.set_marked(trial % 2 == 0);
        assigned.set_holder_byte(static_cast<std::uint8_t>(trial));
        assigned = list;
        EXPECT_EQ(assigned.marked(), trial % 2 == 0);
        EXPECT_EQ(assigned.holder_byte(), static_cast<std::uint8_t>(trial));
        EXPECT_TRUE(assigned == oracle);
        EdgeList moved(std::move(list));
        EXPECT_EQ(moved.marked(), mark);
        EXPECT_EQ(moved.holder_byte(), byte);
        EXPECT_TRUE(moved == oracle);
        EdgeList move_target;
        move_target = std::move(moved);
        EXPECT_EQ(move_target.marked(), mark);
        EXPECT_EQ(move_target.holder_byte(), byte);
        EXPECT_TRUE(move_target == oracle);
    }
}

// The size shares its word with the holder's bits: a list may hold up to 2^21 - 1 edges, and
// asking for more throws instead of spilling into them.
TEST(EdgeListTest, LongestListStopsBelowTheHoldersBits) {
    constexpr std::size_t kLongest = (std::size_t{1} << 21) - 1;
    EdgeList list;
    list.set_marked(true);
    list.set_holder_byte(0xa5);
    list.extend(kLongest);
    EXPECT_EQ(list.size(), kLongest);
    EXPECT_TRUE(list.marked());
    EXPECT_EQ(list.holder_byte(), 0xa5);
    EXPECT_THROW(list.reserve(kLongest + 1), std::length_error);
    EXPECT_EQ(list.size(), kLongest);
    EXPECT_EQ(list.holder_byte(), 0xa5);
}

// A list extended by n and written through the pointer it hands back holds what n push_backs
// give, in place, on the heap and across the change, with the holder's mark left as it was.
TEST(EdgeListTest, SeededExtendsMatchPushBacks) {
    std::mt19937 rng(20261216);
    for (int trial = 0; trial < 200; ++trial) {
        EdgeList list;
        EdgeList pushed;
        std::vector<Edge> oracle;
        const bool mark = trial % 2 == 0;
        list.set_marked(mark);
        for (int step = 0; step < 30; ++step) {
            if (rng() % 5 == 0) {
                list.clear();
                pushed.clear();
                oracle.clear();
            }
            const std::size_t n = rng() % 5;
            std::vector<Edge> edges;
            for (std::size_t k = 0; k < n; ++k) {
                edges.push_back({static_cast<int>(rng() % 9), static_cast<int>(rng() % 4)});
            }
            Edge* at = list.extend(n);
            for (std::size_t k = 0; k < n; ++k) at[k] = edges[k];
            for (const Edge& e : edges) pushed.push_back(e);
            oracle.insert(oracle.end(), edges.begin(), edges.end());
            ASSERT_EQ(as_vector(list), oracle) << "trial " << trial << " step " << step;
            ASSERT_TRUE(list == pushed) << "trial " << trial << " step " << step;
            ASSERT_GE(list.capacity(), list.size());
            ASSERT_EQ(list.marked(), mark) << "trial " << trial << " step " << step;
        }
    }
    // A new list extended once to its final length holds exactly that much, on the heap from
    // three edges on, as a builder that reserves first leaves it.
    for (std::size_t n = 0; n <= 6; ++n) {
        EdgeList list;
        (void)list.extend(n);
        EXPECT_EQ(list.size(), n);
        EXPECT_EQ(list.capacity(), std::max<std::size_t>(n, 2)) << n;
    }
}

// A list put in a block its holder owns behaves as one in its own block, and never writes to
// the block once it has moved out of it nor frees it: the blocks here are plain arrays, whose
// freeing by the list would fail, and their unused ends keep a canary.
TEST(EdgeListTest, SeededAdoptedBlocksMatchVector) {
    std::mt19937 rng(20261216);
    const Edge canary{-7, -7};
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<std::vector<Edge>> blocks;
        EdgeList list;
        std::vector<Edge> oracle;
        bool mark = false;
        // The block the list is in now and how much of it is its room, if it is in one.
        const std::vector<Edge>* block = nullptr;
        std::size_t room = 0;
        for (int step = 0; step < 60; ++step) {
            const int choice = static_cast<int>(rng() % 9);
            const Edge edge{static_cast<int>(rng() % 5), static_cast<int>(rng() % 3)};
            const Edge* before = list.data();
            if (choice <= 2) {
                list.push_back(edge);
                oracle.push_back(edge);
            } else if (choice == 3 && list.inside()) {
                room = oracle.size() + 1 + rng() % 4;
                blocks.emplace_back(room + 4, canary);
                block = &blocks.back();
                list.adopt(blocks.back().data(), room);
            } else if (choice == 4 && !oracle.empty()) {
                const std::size_t i = rng() % oracle.size();
                list.erase(list.begin() + i);
                oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (choice == 5) {
                list.shrink_to_fit();
            } else if (choice == 6) {
                list.reserve(rng() % 9);
            } else if (choice == 7) {
                mark = rng() % 2 == 0;
                list.set_marked(mark);
            } else if (rng() % 3 == 0) {
                list.clear();
                oracle.clear();
            }
            if (block != nullptr && list.data() != before && before == block->data()) {
                block = nullptr;
            }
            ASSERT_EQ(as_vector(list), oracle) << "trial " << trial << " step " << step;
            ASSERT_EQ(list.marked(), mark) << "trial " << trial << " step " << step;
            if (block != nullptr) {
                ASSERT_EQ(list.data(), block->data());
                ASSERT_EQ(list.capacity(), room);
            }
            for (const auto& b : blocks) {
                for (std::size_t k = b.size() - 4; k < b.size(); ++k) {
                    ASSERT_EQ(b[k], canary) << "trial " << trial << " step " << step;
                }
            }
        }
        EdgeList moved(std::move(list));
        EXPECT_TRUE(moved == oracle);
        EXPECT_EQ(moved.marked(), mark);
        EdgeList copied(moved);
        EXPECT_TRUE(copied == oracle);
        // The copy has a block of its own whenever it needs one.
        EXPECT_TRUE(copied.inside() || oracle.size() > 2);
        if (!copied.inside()) {
            for (const auto& b : blocks) {
                EXPECT_NE(copied.data(), b.data());
            }
        }
    }
}

}  // namespace
}  // namespace vexa
