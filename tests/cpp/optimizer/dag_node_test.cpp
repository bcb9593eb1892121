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
        EXPECT_EQ(key.view(), "") << name;
        // Every assignment between every pair of lengths, so that a key on the heap is replaced
        // by one in place and the other way round.
        for (const auto& [other_name, other_text] : kKeyCases) {
            SortKey target(other_text);
            target = copy;
            EXPECT_EQ(target.view(), text) << name << " over " << other_name;
            SortKey source(other_text);
            target = std::move(source);
            EXPECT_EQ(target.view(), other_text) << other_name << " over " << name;
            EXPECT_EQ(source.view(), "") << other_name;
        }
        copy = copy;
        EXPECT_EQ(copy.view(), text) << name;
    }
}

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
    std::mt19937 rng(1215);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int> qargs(1 + rng() % 6);
        for (int& q : qargs) {
            q = static_cast<int>(rng() % 2000) - 5;
        }
        const DAGOpNode node(create_gate("x", {0}, {}, false), qargs, {});
        const std::string expected = vector_to_string(qargs);
        EXPECT_EQ(node.sort_key(), expected);
        EXPECT_EQ(node.sort_key_text(), expected);
        EXPECT_EQ(node.sort_key_hash(), std::hash<std::string_view>{}(expected));
        const DAGOpNode copy(node);
        EXPECT_EQ(copy.sort_key_text(), expected);
    }
}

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
            expected << (i == 0 ? "" : ", ") << qargs[i];
        }
        expected << ']';
        const DAGOpNode node(create_gate("x", {0}, {}, false), qargs, {});
        EXPECT_EQ(node.sort_key_text(), expected.str()) << label;
    }
}

TEST(GateNameKindTest, IsTheFirstIndexInTheNameListAndOtherwiseNone) {
    const auto first_index = [](std::string_view name) {
        for (std::size_t i = 0; i < AllGateNames.size(); ++i) {
            if (AllGateNames[i] == name) {
                return static_cast<int>(i);
            }
        }
        return kOtherGateKind;
    };
    std::vector<std::string> names(AllGateNames.begin(), AllGateNames.end());
    for (const std::string& name : AllGateNames) {
        names.push_back(name + "x");
        names.push_back(name.substr(0, name.size() - 1));
        names.push_back(name + std::string(1, '\0'));
        names.push_back("c" + name);
    }
    const std::vector<std::string> others = {
        "", "X", "measure", "reset", "c3sqrtxx", "abcdefgh", "abcdefghi", std::string(2, '\0')};
    names.insert(names.end(), others.begin(), others.end());
    for (const std::string& name : names) {
        EXPECT_EQ(gate_name_kind(name), first_index(name)) << "'" << name << "'";
    }
}

TEST(ClbitListTest, HoldsBitsThroughCopiesAndMoves) {
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"empty", {}},
        {"one bit", {3}},
        {"several bits", {0, 5, 2, 9}},
    };
    for (const auto& [name, bits] : cases) {
        ClbitList list(bits);
        EXPECT_EQ(list.to_vector(), bits) << name;
        EXPECT_EQ(list.size(), bits.size()) << name;
        EXPECT_EQ(list.empty(), bits.empty()) << name;
        EXPECT_TRUE(list == bits) << name;
        ClbitList copy(list);
        ClbitList moved(std::move(list));
        EXPECT_TRUE(copy == bits) << name;
        EXPECT_TRUE(moved == bits) << name;
        EXPECT_TRUE(list.empty()) << name;
        for (const auto& [other_name, other_bits] : cases) {
            ClbitList target(other_bits);
            target = copy;
            EXPECT_TRUE(target == bits) << name << " over " << other_name;
            ClbitList source(other_bits);
            target = std::move(source);
            EXPECT_TRUE(target == other_bits) << other_name << " over " << name;
        }
        const DAGOpNode node(create_gate("x", {2}, {}, false), {2}, bits);
        EXPECT_EQ(node.repr(), "DAGOpNode(op=x, qargs=[2], cargs=" + vector_to_string(bits) + ")")
            << name;
        const DAGOpNode node_copy(node);
        EXPECT_TRUE(node_copy.cargs == bits) << name;
    }
}

}  // namespace
}  // namespace vexa
