/*
 * Checks QubitList against std::vector as the reference model. Fixed lists of length 0 to 5, whose
 * case names mark where storage moves from in place to the heap, are read back through iteration,
 * indexing and comparison. Seeded random trials then run copies, moves, assignments and
 * self-assignment on lists of random length. The last test builds lists with classical bits
 * through the pointer-and-count constructor. It checks that the bits travel with the qubits
 * through every copy or move, and that equality looks at the qubits alone.
 */
#include "optimizer/qubit_list.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vexa {
namespace {

// Rebuilds a vector through begin() and end(), so the checks reach the elements by iterating
// rather than through to_vector().
std::vector<int> as_vector(const QubitList& list) { return {list.begin(), list.end()}; }

// Lists on both sides of the change from qubits held in place to a heap block.
TEST(QubitListTest, ReadsLikeTheVectorItWasBuiltFrom) {
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"empty", {}},
        {"one", {7}},
        {"two", {1, 0}},
        {"three in place", {2, 9, 4}},
        {"four on the heap", {3, 1, 4, 1}},
        {"five with negatives", {-1, 0, -5, 8, 2}},
    };
    for (const auto& [name, qubits] : cases) {
        SCOPED_TRACE(name);
        const QubitList list(qubits);
        EXPECT_EQ(as_vector(list), qubits);
        EXPECT_EQ(list.to_vector(), qubits);
        EXPECT_EQ(list.size(), qubits.size());
        EXPECT_EQ(list.empty(), qubits.empty());
        EXPECT_TRUE(list == qubits);
        EXPECT_EQ(list.data(), list.begin());
        if (!qubits.empty()) {
            EXPECT_EQ(list.front(), qubits.front());
            EXPECT_EQ(list.back(), qubits.back());
            // Reads the last element by index, so operator[] is checked against back() at the far
            // end of each storage mode.
            EXPECT_EQ(list[qubits.size() - 1], qubits.back());
        }
        // The longer vector matches every element of the list plus a trailing 0, for example {7}
        // against {7, 0}, so equality must also compare sizes.
        std::vector<int> longer = qubits;
        longer.push_back(0);
        EXPECT_FALSE(list == longer);
        EXPECT_TRUE(list != QubitList(longer));
    }
}

// std::vector is the oracle for copies, moves and assignments between lists of every length,
// in place and on the heap, including assignment to itself.
TEST(QubitListTest, SeededCopiesMovesAndAssignmentsMatchVector) {
    std::mt19937 rng(20261215);
    auto random_qubits = [&rng] {
        // rng() % 7 gives lengths 0 to 6, covering both storage modes and the empty list.
        std::vector<int> qubits(rng() % 7);
        for (int& q : qubits) {
            // Values fall in -10..89, so negative ids occur.
            q = static_cast<int>(rng() % 100) - 10;
        }
        return qubits;
    };
    for (int trial = 0; trial < 300; ++trial) {
        const std::vector<int> a = random_qubits();
        const std::vector<int> b = random_qubits();
        QubitList first(a);
        QubitList second = b;
        // trial % 5 gives each of the five operations 60 of the 300 trials.
        switch (trial % 5) {
            case 0: {
                QubitList copied(first);
                ASSERT_EQ(as_vector(copied), a);
                ASSERT_EQ(as_vector(first), a);
                break;
            }
            case 1: {
                QubitList moved(std::move(first));
                ASSERT_EQ(as_vector(moved), a);
                // The test requires a moved-from list to read as empty.
                ASSERT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move)
                break;
            }
            case 2:
                second = first;
                ASSERT_EQ(as_vector(second), a);
                ASSERT_EQ(as_vector(first), a);
                break;
            case 3:
                second = std::move(first);
                ASSERT_EQ(as_vector(second), a);
                break;
            default: {
                // Assigning through an alias makes the list assign to itself.
                QubitList& same = first;
                first = same;
                ASSERT_EQ(as_vector(first), a);
                // Assigning four values from a braced list.
                second = {5, 6, 7, 8};
                ASSERT_EQ(as_vector(second), (std::vector<int>{5, 6, 7, 8}));
                break;
            }
        }
        // Equality must agree with vector equality, which includes different lengths and two empty
        // lists.
        ASSERT_EQ(QubitList(a) == QubitList(b), a == b);
    }
}

// Lists with classical bits against a pair of vectors: every copy, move and assignment keeps
// qubits and bits together, and comparisons read the qubits only.
TEST(QubitListTest, SeededListsWithClassicalBitsMatchAPairOfVectors) {
    std::mt19937 rng(1216);
    auto random_ints = [&rng](std::size_t most) {
        // most + 1 makes the count run from 0 to most inclusive: up to 6 qubits and up to 3 bits.
        std::vector<int> values(rng() % (most + 1));
        for (int& v : values) {
            v = static_cast<int>(rng() % 100) - 10;
        }
        return values;
    };
    auto make = [](const std::vector<int>& qubits, const std::vector<int>& bits) {
        // Qubits and bits are passed as pointer and count. For an empty vector, data() may be null
        // with a count of 0.
        return QubitList(qubits.data(), qubits.size(), bits.data(), bits.size());
    };
    auto bits_of = [](const QubitList& list) {
        return std::vector<int>(list.clbits(), list.clbits() + list.clbit_count());
    };
    for (int trial = 0; trial < 300; ++trial) {
        const std::vector<int> qa = random_ints(6);
        const std::vector<int> ca = random_ints(3);
        const std::vector<int> qb = random_ints(6);
        const std::vector<int> cb = random_ints(3);
        QubitList first = make(qa, ca);
        QubitList second = make(qb, cb);
        ASSERT_EQ(as_vector(first), qa);
        ASSERT_EQ(bits_of(first), ca);
        // A list with no bits must report a null clbits() pointer.
        ASSERT_EQ(first.clbits() == nullptr, ca.empty());
        switch (trial % 4) {
            case 0: {
                const QubitList copied(first);
                ASSERT_EQ(as_vector(copied), qa);
                ASSERT_EQ(bits_of(copied), ca);
                ASSERT_EQ(bits_of(first), ca);
                break;
            }
            case 1: {
                const QubitList moved(std::move(first));
                ASSERT_EQ(as_vector(moved), qa);
                ASSERT_EQ(bits_of(moved), ca);
                ASSERT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move)
                // A move also leaves the source with no bits.
                ASSERT_EQ(first.clbit_count(), 0u);
                break;
            }
            case 2:
                second = first;
                ASSERT_EQ(as_vector(second), qa);
                ASSERT_EQ(bits_of(second), ca);
                break;
            default:
                second = std::move(first);
                ASSERT_EQ(as_vector(second), qa);
                ASSERT_EQ(bits_of(second), ca);
                // Assigning a list built without bits must drop the bits that second held.
                second = QubitList(qb);
                ASSERT_EQ(as_vector(second), qb);
                ASSERT_EQ(second.clbit_count(), 0u);
                break;
        }
        ASSERT_EQ(make(qa, ca) == make(qb, cb), qa == qb);
        // Bits play no part in equality: the same qubits with and without bits compare equal.
        ASSERT_EQ(make(qa, ca) == QubitList(qa), true);
    }
}

}  // namespace
}  // namespace vexa
