/*
 * Pins the gate name lists: their sizes, a few fixed positions, that the combined list has no
 * duplicates and is built from the per-arity lists, and that lookups match names by exact,
 * case-sensitive text.
 */
#include "core/gate_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vexa {
namespace {

// Linear search by exact string equality, so a name matches only an entry with the same case.
bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(GateNames, ListSizesAndOrder) {
    EXPECT_EQ(SingleQubitGateNames.size(), 21u);
    EXPECT_EQ(TwoQubitGateNames.size(), 21u);
    EXPECT_EQ(ThreeQubitGateNames, (std::vector<std::string>{"ccx", "ccz", "cswap", "rccx"}));
    EXPECT_EQ(FourQubitGateNames, (std::vector<std::string>{"rc3x", "c3x", "c3sqrtx"}));
    EXPECT_EQ(FiveQubitGateNames, (std::vector<std::string>{"c4x"}));
    // 21 + 21 + 4 + 3 + 1 gives 50; ryy and rzx appear only in the combined list, which brings it
    // to 52.
    ASSERT_EQ(AllGateNames.size(), 52u);
    // A set collapses duplicates, so an equal size proves all 52 names are distinct.
    EXPECT_EQ(std::set<std::string>(AllGateNames.begin(), AllGateNames.end()).size(), 52u);

    EXPECT_EQ(SingleQubitGateNames.front(), "x");
    EXPECT_EQ(SingleQubitGateNames[8], "U");
    EXPECT_EQ(SingleQubitGateNames.back(), "u3");
    EXPECT_EQ(TwoQubitGateNames[5], "CX");
    EXPECT_EQ(TwoQubitGateNames.back(), "rzz");

    // The all-gates list is the one-qubit list, then a two-qubit stretch with ryy and rzx added,
    // then the larger gates.
    std::vector<std::string> expected = SingleQubitGateNames;
    for (const auto& name : TwoQubitGateNames) {
        expected.push_back(name);
        // Each extra name goes right after its partner, so the combined order depends on where rxx
        // and rzz sit in the two-qubit list.
        if (name == "rxx") expected.push_back("ryy");
        if (name == "rzz") expected.push_back("rzx");
    }
    for (const auto* list : {&ThreeQubitGateNames, &FourQubitGateNames, &FiveQubitGateNames}) {
        expected.insert(expected.end(), list->begin(), list->end());
    }
    EXPECT_EQ(AllGateNames, expected);
}

TEST(GateNames, MembershipIsCaseSensitive) {
    EXPECT_TRUE(contains(SingleQubitGateNames, "u"));
    EXPECT_TRUE(contains(SingleQubitGateNames, "U"));
    EXPECT_TRUE(contains(TwoQubitGateNames, "cx"));
    EXPECT_TRUE(contains(AllGateNames, "CX"));
    // ryy and rzx are in the combined list but not in the two-qubit list, as the rebuilt order
    // above also shows.
    EXPECT_FALSE(contains(TwoQubitGateNames, "ryy"));
    EXPECT_FALSE(contains(TwoQubitGateNames, "rzx"));
    // Neither miscased names nor non-gate operations such as measure, reset, sync, move or barrier
    // appear in any gate list.
    for (const char* name : {"H", "Cx", "measure", "reset", "sync", "move", "barrier", "i"}) {
        EXPECT_FALSE(contains(AllGateNames, name)) << name;
    }
}

}  // namespace
}  // namespace vexa
