// The built-in rule library: its shape, and every rule against the independent unitary oracle
// (the replacement, applied to random parameters, has the source's unitary up to phase).
#include "decomposition/equivalence_library.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "decomposition/equivalence_rule.hpp"
#include "decomposition/rule_applier.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

// Angles are drawn in [-2π, 2π) from this value.
constexpr double kPi = 3.141592653589793;

TEST(EquivalenceLibraryTest, ShapeOfTheLibrary) {
    ASSERT_EQ(EquivalenceLibary.size(), 90u);
    // Entries 15 and 27 hold the same text, which is why the 90 texts give only 89 distinct ones.
    EXPECT_EQ(EquivalenceLibary[14], EquivalenceLibary[26]);
    EXPECT_EQ(std::set<std::string>(EquivalenceLibary.begin(), EquivalenceLibary.end()).size(),
              89u);
    EXPECT_EQ(EquivalenceLibary[0], "h() q0 -> u2(0, pi) q0");
    EXPECT_EQ(EquivalenceLibary[60], "cu3(theta,phi,lam) q0,q1 -> cu(theta,phi,lam,0) q0,q1");
    EXPECT_EQ(EquivalenceLibary[89],
              "c4x() q0,q1,q2,q3,q4 -> h() q4 | cu1(pi/2) q3,q4 | h() q4 | c3x() q0,q1,q2,q3 | "
              "h() q4 | cu1(-pi/2) q3,q4 | h() q4 | c3x() q0,q1,q2,q3 | c3sqrtx() q0,q1,q2,q4");

    std::vector<EquivalenceRule> rules;
    for (const auto& text : EquivalenceLibary) {
        rules.emplace_back(text);
    }
    // Entries 1 to 63 have sources other than cx, and entry 64 is the first with a cx source.
    for (std::size_t i = 0; i < 63; ++i) {
        EXPECT_NE(rules[i].source.name, "cx") << i + 1;
    }
    EXPECT_EQ(rules[63].source.name, "cx");

    // 50 sources, the fifty gates of the operation model; every replacement gate is a source
    // with the same number of qubits, on names of its own rule.
    std::map<std::string, std::size_t> qubits_of;
    for (const auto& rule : rules) {
        qubits_of[rule.source.name] = rule.source.qubits.size();
    }
    // Removing U and CX from the gate names must leave exactly the rule sources, so each remaining
    // gate has at least one rule.
    std::set<std::string> fifty(AllGateNames.begin(), AllGateNames.end());
    fifty.erase("U");
    fifty.erase("CX");
    std::set<std::string> sources;
    for (const auto& [name, count] : qubits_of) {
        sources.insert(name);
    }
    EXPECT_EQ(sources, fifty);
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.source.name);
        EXPECT_FALSE(rule.replacement.empty());
        // Source qubits are named q0, q1, … in order, so rule application can bind them by
        // position.
        for (std::size_t k = 0; k < rule.source.qubits.size(); ++k) {
            EXPECT_EQ(rule.source.qubits[k], "q" + std::to_string(k));
        }
        const std::set<std::string> own(rule.source.qubits.begin(), rule.source.qubits.end());
        // Each replacement gate must itself be a source with the same qubit count, so it can be
        // decomposed further, and may touch only its own rule's qubits.
        for (const auto& gate : rule.replacement) {
            ASSERT_TRUE(qubits_of.contains(gate.name)) << gate.name;
            EXPECT_EQ(gate.qubits.size(), qubits_of[gate.name]) << gate.name;
            for (const auto& qubit : gate.qubits) {
                EXPECT_TRUE(own.contains(qubit)) << qubit;
            }
        }
    }
}

class LibraryRule : public ::testing::TestWithParam<int> {};

TEST_P(LibraryRule, ReplacementHasTheSourceUnitary) {
    const int entry = GetParam();
    const EquivalenceRule rule(EquivalenceLibary[static_cast<std::size_t>(entry - 1)]);
    SCOPED_TRACE(EquivalenceLibary[static_cast<std::size_t>(entry - 1)]);
    const int n = static_cast<int>(rule.source.qubits.size());
    // Seeding by entry gives each rule its own reproducible parameter draws.
    std::mt19937 rng(1000 + static_cast<unsigned>(entry));
    std::uniform_real_distribution<double> angle(-2 * kPi, 2 * kPi);
    // Targets in reverse order on one more qubit than the gate needs.
    std::vector<int> targets;
    for (int k = 0; k < n; ++k) {
        targets.push_back(n - k);
    }
    for (int round = 0; round < 4; ++round) {
        std::vector<double> values;
        for (std::size_t k = 0; k < rule.source.params.size(); ++k) {
            values.push_back(angle(rng));
        }
        const auto source = create_gate(rule.source.name, targets, values, false);
        const OperationList replacement =
            RuleApplier().apply_one_rule(*source, rule.source, rule.replacement);
        // One gate is produced per replacement entry; a mismatch stops the round before the
        // unitary comparison.
        ASSERT_EQ(replacement.size(), rule.replacement.size());
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(
            test_support::circuit_unitary(replacement, n + 1),
            test_support::circuit_unitary({source}, n + 1)))
            << "round " << round;
    }
}

// Range excludes its end, so 1 to 91 covers entries 1 through 90, each as its own test named
// rule_<entry>.
INSTANTIATE_TEST_SUITE_P(Entries,
                         LibraryRule,
                         ::testing::Range(1, 91),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return "rule_" + std::to_string(row.param);
                         });

}  // namespace
}  // namespace vexa
