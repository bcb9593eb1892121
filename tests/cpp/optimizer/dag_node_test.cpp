/*
 * Checks the node-level pieces of the optimizer's DAG: the SortKey text key, the keys, hash and
 * classical bits of DAGOpNode, and the gate_name_kind lookup. The SortKey tests walk one table of
 * texts whose lengths lie on both sides of the change from keys held in place to keys on the heap.
 * Each text goes through construction, printing, copies, moves, every cross assignment and every
 * comparison. The node tests build DAGOpNodes with create_gate from random or extreme qubit lists.
 * They compare the key text, hash and repr against text built here with vector_to_string or a
 * stream. The name-kind test derives its expected index from AllGateNames itself, so it follows
 * any change to that list.
 */
#include "optimizer/dag_node.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"

namespace vexa {
namespace {

// Lengths around the change from keys held in place to keys on the heap.
const std::vector<std::pair<std::string, std::string>> kKeyCases = {
    {"empty", ""},
    {"one qubit", "[7]"},
    {"fifteen characters", "[100, 101, 102]"},
    {"sixteen characters", "[1000, 101, 102]"},
    {"many qubits", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]"},
};

// Each case is checked on its own, and the case name is streamed into every expectation to show
// which length failed.
TEST(SortKeyTest, HoldsTextThroughCopiesAndMoves) {
    for (const auto& [name, text] : kKeyCases) {
        SortKey key(text);
        EXPECT_EQ(key.view(), text) << name;
        EXPECT_EQ(key.size(), text.size()) << name;
        EXPECT_TRUE(key == text) << name;
        std::ostringstream printed;
        printed << key;
        EXPECT_EQ(printed.str(), text) << name;

        SortKey copy(key);
        SortKey moved(std::move(key));
        EXPECT_EQ(copy.view(), text) << name;
        EXPECT_EQ(moved.view(), text) << name;
        // The moved-from key is required to read as empty, so a move has to leave its source as a
        // valid empty key.
        EXPECT_EQ(key.view(), "") << name;
        // Every assignment between every pair of lengths, so that a key on the heap is replaced
        // by one in place and the other way round.
        for (const auto& [other_name, other_text] : kKeyCases) {
            // target starts with other_text, so the copy assignment replaces a key of that length.
            // The move that follows goes the other way, putting other_text onto a key that now
            // holds text.
            SortKey target(other_text);
            target = copy;
            EXPECT_EQ(target.view(), text) << name << " over " << other_name;
            SortKey source(other_text);
            target = std::move(source);
            EXPECT_EQ(target.view(), other_text) << other_name << " over " << name;
            EXPECT_EQ(source.view(), "") << other_name;
        }
        // Self-assignment must leave the text as it was. A copy that released its own buffer
        // before reading from it would fail here.
        copy = copy;
        EXPECT_EQ(copy.view(), text) << name;
    }
}

// All 25 ordered pairs of the five cases, each key against itself included, must agree with
// std::string comparison. For example "[1000, 101, 102]" is greater than "[100, 101, 102]",
// because at the fifth character '0' is above ','.
TEST(SortKeyTest, KeysCompareAsTheirTexts) {
    for (const auto& [a_name, a_text] : kKeyCases) {
        for (const auto& [b_name, b_text] : kKeyCases) {
            const SortKey a(a_text);
            const SortKey b(b_text);
            EXPECT_EQ(a == b, a_text == b_text) << a_name << " vs " << b_name;
            EXPECT_EQ(a < b, a_text < b_text) << a_name << " vs " << b_name;
            EXPECT_EQ(a > b, a_text > b_text) << a_name << " vs " << b_name;
        }
    }
}

TEST(SortKeyTest, OperationNodeKeyIsItsQubitListText) {
    // The fixed seed keeps the 200 trials reproducible. The lists have 1 to 6 entries, each from
    // -5 to 1994 (rng() % 2000 - 5), so negative and multi-digit indices are covered.
    std::mt19937 rng(1215);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int> qargs(1 + rng() % 6);
        for (int& q : qargs) {
            q = static_cast<int>(rng() % 2000) - 5;
        }
        // The gate's own target {0} differs from qargs, so the key has to come from the node's
        // qubit list and not from the operation.
        const DAGOpNode node(create_gate("x", {0}, {}, false), qargs, {});
        const std::string expected = vector_to_string(qargs);
        EXPECT_EQ(node.sort_key(), expected);
        EXPECT_EQ(node.sort_key_text(), expected);
        // The hash must equal std::hash of the text taken as a string_view, so a key hashed
        // through the node matches the same text hashed directly.
        EXPECT_EQ(node.sort_key_hash(), std::hash<std::string_view>{}(expected));
        const DAGOpNode copy(node);
        EXPECT_EQ(copy.sort_key_text(), expected);
    }
}

// The expected text is built with a stream rather than vector_to_string, so the key's integer
// formatting is checked on its own terms: {0, -1, -10} gives "[0, -1, -10]" and {} gives "[]".
TEST(SortKeyTest, OperationNodeKeyOfExtremeQubitsIsTheirDecimalText) {
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"no qubit", {}},
        {"smallest int", {INT_MIN}},
        {"three widest ints", {INT_MIN, INT_MAX, INT_MIN}},
        {"zero and negatives", {0, -1, -10}},
        {"four wide ints", {INT_MAX, INT_MIN, INT_MAX, -7}},
    };
    for (const auto& [label, qargs] : cases) {
        std::ostringstream expected;
        expected << '[';
        for (std::size_t i = 0; i < qargs.size(); ++i) {
            // A separator goes before every element after the first.
            expected << (i == 0 ? "" : ", ") << qargs[i];
        }
        expected << ']';
        const DAGOpNode node(create_gate("x", {0}, {}, false), qargs, {});
        EXPECT_EQ(node.sort_key_text(), expected.str()) << label;
    }
}

// The expected kind is the name's first position in AllGateNames, or kOtherGateKind when it is not
// there. A name listed twice is therefore expected at its first index.
TEST(GateNameKindTest, IsTheFirstIndexInTheNameListAndOtherwiseNone) {
    const auto first_index = [](std::string_view name) {
        for (std::size_t i = 0; i < AllGateNames.size(); ++i) {
            if (AllGateNames[i] == name) {
                return static_cast<int>(i);
            }
        }
        return kOtherGateKind;
    };
    // The listed names are joined by near misses: an extra trailing x, the last letter cut, a
    // trailing NUL byte, and a leading c. Some of these may be listed names themselves, and
    // first_index decides either way.
    std::vector<std::string> names(AllGateNames.begin(), AllGateNames.end());
    for (const std::string& name : AllGateNames) {
        names.push_back(name + "x");
        names.push_back(name.substr(0, name.size() - 1));
        // The NUL byte makes a string whose C-string prefix is a listed name, so the lookup has to
        // compare the full length.
        names.push_back(name + std::string(1, '\0'));
        names.push_back("c" + name);
    }
    // Fixed extras: the empty name, an upper-case letter, non-gate instructions, eight- and
    // nine-letter strings, and two NUL bytes.
    const std::vector<std::string> others = {
        "", "X", "measure", "reset", "c3sqrtxx", "abcdefgh", "abcdefghi", std::string(2, '\0')};
    names.insert(names.end(), others.begin(), others.end());
    for (const std::string& name : names) {
        EXPECT_EQ(gate_name_kind(name), first_index(name)) << "'" << name << "'";
    }
}

// A node keeps its classical bits inside its qubit list: they must follow the node through
// copies and moves, leave its qubits as they were, and go with the list when it is replaced.
TEST(NodeClbitsTest, HoldsBitsThroughCopiesMovesAndAssignments) {
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"empty", {}},
        {"one bit", {3}},
        {"several bits", {0, 5, 2, 9}},
    };
    const std::vector<std::vector<int>> qubit_cases = {{2}, {0, 1, 4}, {6, 5, 4, 3, 2}};
    for (const auto& [name, bits] : cases) {
        for (const std::vector<int>& qubits : qubit_cases) {
            SCOPED_TRACE(name + " on " + vector_to_string(qubits));
            // The gate's target {2} is unrelated to qubits, so qargs and cargs must come from the
            // lists passed here.
            const DAGOpNode node(create_gate("x", {2}, {}, false), qubits, bits);
            EXPECT_TRUE(node.qargs == qubits);
            EXPECT_EQ(node.qargs.size(), qubits.size());
            EXPECT_TRUE(node.cargs() == bits);
            EXPECT_EQ(node.cargs().size(), bits.size());
            EXPECT_EQ(node.cargs().empty(), bits.empty());
            EXPECT_EQ(node.cargs().to_vector(), bits);
            // The classical bits stay out of the sort key, which is the text of the qubits alone.
            EXPECT_EQ(node.sort_key(), vector_to_string(qubits));
            EXPECT_EQ(node.repr(),
                      "DAGOpNode(op=x, qargs=" + vector_to_string(qubits) +
                          ", cargs=" + vector_to_string(bits) + ")");
            const DAGOpNode node_copy(node);
            EXPECT_TRUE(node_copy.cargs() == bits);
            EXPECT_TRUE(node_copy.qargs == qubits);
            DAGOpNode source(node);
            const DAGOpNode moved(std::move(source));
            EXPECT_TRUE(moved.cargs() == bits);
            EXPECT_TRUE(moved.qargs == qubits);
            // A node made from a list that carries bits, with none of its own, has none.
            const DAGOpNode from_list(create_gate("x", {2}, {}, false), node.qargs, {});
            EXPECT_TRUE(from_list.qargs == qubits);
            EXPECT_TRUE(from_list.cargs().empty());
            for (const auto& [other_name, other_bits] : cases) {
                // The target starts with qubits {1, 7} and its own bits, and the assignment below
                // has to replace both.
                DAGOpNode target(create_gate("x", {1}, {}, false), {1, 7}, other_bits);
                // Assigning another node's qargs brings that node's bits along, replacing
                // other_bits.
                target.qargs = node.qargs;
                EXPECT_TRUE(target.qargs == qubits) << other_name;
                EXPECT_TRUE(target.cargs() == bits) << other_name;
                // Assigning a plain list leaves the node with no bits.
                target.qargs = {8};
                EXPECT_TRUE(target.qargs == std::vector<int>{8}) << other_name;
                EXPECT_TRUE(target.cargs().empty()) << other_name;
            }
        }
    }
}

}  // namespace
}  // namespace vexa
