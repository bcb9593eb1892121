// The rule language: blocks and rules parsed into symbolic gates, their equality and hash,
// and the parse errors.
#include "decomposition/equivalence_rule.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/case_name.hpp"

namespace vexa {
namespace {

struct BlockCase {
    const char* label;
    std::string block;
    ParamGate expected;
};

class ParseGateBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ParseGateBlock, GivesTheGate) {
    EXPECT_EQ(EquivalenceRule::parse_gate_block(GetParam().block), GetParam().expected);
}

// Blanks around the name and qubits are dropped while those inside a parameter stay; empty
// parameter and qubit fields are skipped; blank-separated qubits stay one name; an empty name is
// accepted; text after the first closing parenthesis becomes the qubit field.
INSTANTIATE_TEST_SUITE_P(
    Blocks,
    ParseGateBlock,
    ::testing::Values(
        BlockCase{"plain", "h() q0", {"h", {"q0"}, {}}},
        BlockCase{"blanks_everywhere", " \t h ( \n ) q0 , q1 \r", {"h", {"q0", "q1"}, {}}},
        BlockCase{"numbers_and_names", "u3(0,0,theta) q0", {"u3", {"q0"}, {"0", "0", "theta"}}},
        BlockCase{"inner_parentheses", "p((lam + phi)/2) q0", {"p", {"q0"}, {"(lam + phi)/2"}}},
        BlockCase{"comma_inside_parentheses",
                  "u(-theta/2,0,-(phi + lam)/2) q1",
                  {"u", {"q1"}, {"-theta/2", "0", "-(phi + lam)/2"}}},
        BlockCase{"blanks_inside_a_parameter_stay",
                  "r(theta, phi - pi/2) q0",
                  {"r", {"q0"}, {"theta", "phi - pi/2"}}},
        BlockCase{"doubled_parameter_comma", "u3(a,,b) q0", {"u3", {"q0"}, {"a", "b"}}},
        BlockCase{"no_qubits", "cx()", {"cx", {}, {}}},
        BlockCase{"doubled_and_trailing_qubit_commas", "cx() q0,,q1,", {"cx", {"q0", "q1"}, {}}},
        BlockCase{"blank_separated_names_are_one", "cx() q0 q1", {"cx", {"q0 q1"}, {}}},
        BlockCase{"empty_name", "(theta) q0", {"", {"q0"}, {"theta"}}},
        BlockCase{"text_after_the_match", "f(a)(b) q0", {"f", {"(b) q0"}, {"a"}}}),
    test_support::CaseName());

struct ErrorCase {
    const char* label;
    std::string text;
    std::string message;
};

class RuleErrors : public ::testing::TestWithParam<ErrorCase> {};

// Construction must throw std::runtime_error with exactly the listed message; a rule that parses
// reaches FAIL.
TEST_P(RuleErrors, AreRejected) {
    try {
        EquivalenceRule rule(GetParam().text);
        FAIL() << "parsed";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// A missing parenthesis, missing arrow, blank source or blank-only replacement block gives "parse
// error"; an unbalanced parenthesis gives "unmatched parentheses".
INSTANTIATE_TEST_SUITE_P(
    Texts,
    RuleErrors,
    ::testing::Values(
        ErrorCase{"no_parenthesis", "h q0 -> x() q0", "parse error"},
        ErrorCase{"blank_source", "  -> x() q0", "parse error"},
        ErrorCase{"blanks_between_bars", "h() q0 -> x() q0 |  | x() q0", "parse error"},
        ErrorCase{"unclosed_parameters", "u3(theta q0 -> x() q0", "unmatched parentheses"},
        ErrorCase{"unclosed_inner", "h() q0 -> p((theta) q0", "unmatched parentheses"},
        ErrorCase{"no_arrow", "h() q0", "parse error"}),
    test_support::CaseName());

TEST(EquivalenceRuleTest, ParsesSourceAndReplacementInOrder) {
    const EquivalenceRule rule("r(theta, phi) q0 -> u3(theta, phi - pi/2, -phi + pi/2) q0");
    EXPECT_EQ(rule.source, (ParamGate{"r", {"q0"}, {"theta", "phi"}}));
    ASSERT_EQ(rule.replacement.size(), 1u);
    EXPECT_EQ(rule.replacement[0],
              (ParamGate{"u3", {"q0"}, {"theta", "phi - pi/2", "-phi + pi/2"}}));

    // Empty blocks from "||" and a trailing "|" are skipped and order is kept, while a block
    // holding only blanks is rejected as a parse error.
    const EquivalenceRule bars("cx() q0,q1 -> h() q1 || cz() q0,q1 | h() q1 |");
    ASSERT_EQ(bars.replacement.size(), 3u);
    EXPECT_EQ(bars.replacement[0], (ParamGate{"h", {"q1"}, {}}));
    EXPECT_EQ(bars.replacement[1], (ParamGate{"cz", {"q0", "q1"}, {}}));
    EXPECT_EQ(bars.replacement[2], (ParamGate{"h", {"q1"}, {}}));
    // parse_dsl uses no state of the object it is called on.
    EXPECT_EQ(rule.parse_dsl("h() q0 -> x() q0").source.name, "h");
}

// Reversed qubits hash alike yet compare unequal, so unordered containers still tell them apart
// through equality; parameters compare as exact text, extra parentheses included.
TEST(ParamGateTest, EqualityIsExactAndHashIgnoresOrder) {
    const ParamGateHash hash;
    const ParamGate forward{"cx", {"q0", "q1"}, {}};
    const ParamGate backward{"cx", {"q1", "q0"}, {}};
    EXPECT_NE(forward, backward);
    EXPECT_EQ(hash(forward), hash(backward));
    // Equal strings cancel in the combination.
    EXPECT_EQ(hash(ParamGate{"cx", {"q0", "q0"}, {}}), hash(ParamGate{"cx", {}, {}}));
    EXPECT_NE((ParamGate{"p", {"q0"}, {"theta"}}), (ParamGate{"p", {"q0"}, {"(theta)"}}));
    EXPECT_NE((ParamGate{"p", {"q0"}, {"theta"}}), (ParamGate{"p", {"q0"}, {"theta", "theta"}}));
    const ParamGate copy = forward;
    EXPECT_EQ(copy, forward);
    EXPECT_EQ(hash(copy), hash(forward));
}

}  // namespace
}  // namespace vexa
