// The cheapest-rule search and the decomposition tables it leads to: the chosen rules and
// their costs, the expansion texts, the size maps, and every error text.
#include "decomposition/equivalence_graph.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "decomposition/equivalence_library.hpp"

namespace vexa {
namespace {

using Names = std::vector<std::string>;
using Sizes = std::unordered_map<std::string, int>;

// One function-local static graph is shared by every test in this file, so it is built once, on
// first call, and the tests only read it through const members.
const EquivalenceGraph& graph() {
    static const EquivalenceGraph shared;
    return shared;
}

// Entries are 1-based positions in the library text list: entry 1 reads index 0, and entry 90
// reads the last of the 90 texts.
EquivalenceRule library_rule(int entry) {
    return EquivalenceRule(EquivalenceLibary[static_cast<std::size_t>(entry - 1)]);
}

// Only the source and the replacement are compared, so a rule parsed again from the same library
// text counts as the same rule the graph chose.
bool same_rule(const EquivalenceRule& a, const EquivalenceRule& b) {
    return a.source == b.source && a.replacement == b.replacement;
}

// The total number of gates the chosen rules create for `name`, at every level.
double chosen_cost(const RuleDictionary& chosen, const Names& basis, const std::string& name) {
    // A basis name costs nothing and ends the recursion; for swap through entry 36, three cx gates
    // on a basis holding cx give 3 × (1 + 0) = 3.
    for (const auto& b : basis) {
        if (b == name) return 0.0;
    }
    // A name that is neither in the basis nor chosen makes at() throw std::out_of_range, which
    // fails the calling test instead of giving a cost.
    const EquivalenceRule& rule = chosen.at(name);
    double cost = 0.0;
    for (const auto& gate : rule.replacement) {
        cost += 1.0 + chosen_cost(chosen, basis, gate.name);
    }
    return cost;
}

// Only std::runtime_error is caught; other exception types propagate, and a call that returns
// normally yields "no error", so a missing throw shows up as a string mismatch.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(EquivalenceGraphTest, HoldsTheLibraryIndexed) {
    ASSERT_EQ(graph().rules.size(), 90u);
    EXPECT_EQ(graph().rules_by_source.at("cx").size(), 10u);
    // Index 63 is library entry 64, the first entry whose source is cx, so the cx list keeps
    // library order.
    EXPECT_EQ(graph().rules_by_source.at("cx").front(), &graph().rules[63]);
    // Rule 36 holds cx three times: it stands three times, consecutively, under cx.
    const auto& users = graph().rules_by_target.at("cx");
    std::size_t swap_entries = 0;
    for (const EquivalenceRule* rule : users) {
        swap_entries += rule == &graph().rules[35] ? 1 : 0;
    }
    EXPECT_EQ(swap_entries, 3u);
    EXPECT_EQ(graph().rule_cost(graph().rules[1]), 7.0);
}

// Chosen entries are 1-based library positions, and costs are totals as chosen_cost counts them,
// in gates created at every level.
struct SearchCase {
    const char* label;
    Names basis;
    Names sources;
    std::vector<std::pair<std::string, int>> chosen;  // name, library entry
    std::vector<std::pair<std::string, double>> costs;
};

class Search : public ::testing::TestWithParam<SearchCase> {};

// Only the listed names are checked, so the dictionary may hold further entries; costs are sums of
// whole numbers, so exact double equality holds.
TEST_P(Search, ChoosesTheCheapestRuleMetFirst) {
    const SearchCase& c = GetParam();
    const RuleDictionary chosen =
        graph().get_optimal_decomposition_rule_dictionary(c.sources, c.basis);
    for (const auto& [name, entry] : c.chosen) {
        ASSERT_TRUE(chosen.contains(name)) << name;
        EXPECT_TRUE(same_rule(chosen.at(name), library_rule(entry))) << name << " " << entry;
    }
    for (const auto& [name, cost] : c.costs) {
        EXPECT_EQ(chosen_cost(chosen, c.basis, name), cost) << name;
    }
}

// In ibm_basis, h costs 7 because entry 1 replaces h with the single gate u2, giving 1 + u2's 6;
// likewise u2's 6 is 1 + u3's 5 if its rule is one u3 gate.
INSTANTIATE_TEST_SUITE_P(
    Examples,
    Search,
    ::testing::Values(
        // Rule 34 reaches the same cost later, rule 35 costs 3.
        SearchCase{"sdg_over_s_z", {"s", "z"}, {"sdg"}, {{"sdg", 33}}, {{"sdg", 2}}},
        // sx and sxdg are reached before x is popped.
        SearchCase{"x_over_rx", {"rx"}, {"x"}, {{"x", 83}, {"sx", 39}, {"sxdg", 41}}, {{"x", 1}}},
        SearchCase{"rzx_duplicate_ties", {"cx", "h", "rz"}, {"rzx"}, {{"rzx", 15}}, {{"rzx", 5}}},
        SearchCase{"ibm_basis",
                   {"cx", "rz", "sx", "x"},
                   {"h", "swap"},
                   {{"h", 1}, {"u2", 57}, {"u3", 58}, {"swap", 36}},
                   {{"h", 7}, {"u2", 6}, {"u3", 5}, {"swap", 3}}},
        SearchCase{"cu3_through_cu", {"cx", "u"}, {"cu3"}, {{"cu3", 61}}, {{"cu3", 11}}}),
    [](const ::testing::TestParamInfo<SearchCase>& row) { return std::string(row.param.label); });

// A source already in the basis gets no entry, an empty source list gives an empty result, and an
// empty basis leaves h unreachable.
TEST(EquivalenceGraphTest, SearchWithNothingToDoIsEmpty) {
    EXPECT_TRUE(graph().get_optimal_decomposition_rule_dictionary({"cx"}, {"cx", "h"}).empty());
    EXPECT_TRUE(graph().get_optimal_decomposition_rule_dictionary({}, {"cx", "h"}).empty());
    EXPECT_TRUE(graph().get_optimal_decomposition_rule_dictionary({"h"}, {}).empty());
    // An unreachable name has no entry.
    EXPECT_FALSE(
        graph().get_optimal_decomposition_rule_dictionary({"cx"}, {"rz", "sx"}).contains("cx"));
}

// Requesting only h also yields swap, since mapping is on and move_based off; the h size is 6
// against five expansion gates, and swap 4 against three, so a size is not simply the expansion
// length.
TEST(DecompositionTableTest, HadamardIntoTheIbmBasis) {
    const auto [table, sizes] =
        graph().build_full_decomposition_table({"h"}, {"cx", "rz", "sx", "x"}, true, false);
    EXPECT_EQ(sizes, (Sizes{{"h", 6}, {"swap", 4}}));
    ASSERT_EQ(table.size(), 2u);
    const std::vector<ParamGate> h{{"rz", {"q0"}, {"((pi))"}},
                                   {"sx", {"q0"}, {}},
                                   {"rz", {"q0"}, {"(pi/2)+pi"}},
                                   {"sx", {"q0"}, {}},
                                   {"rz", {"q0"}, {"((0))+3*pi"}}};
    EXPECT_EQ(table.at(ParamGate{"h", {"q0"}, {}}), h);
    const std::vector<ParamGate> swap{
        {"cx", {"q0", "q1"}, {}}, {"cx", {"q1", "q0"}, {}}, {"cx", {"q0", "q1"}, {}}};
    EXPECT_EQ(table.at(ParamGate{"swap", {"q0", "q1"}, {}}), swap);
}

// Duplicate requests collapse to one size entry; cx, being in the basis, gets size 1 and no table
// entry; of the flag pairs shown, only mapping without move_based adds swap.
TEST(DecompositionTableTest, SizeMapAndSwapFlags) {
    const Names basis{"cx", "rz", "sx", "x"};
    auto rules = graph().build_full_decomposition_table({"cx", "cx", "h"}, basis, true, false);
    EXPECT_EQ(rules.second, (Sizes{{"cx", 1}, {"h", 6}, {"swap", 4}}));
    EXPECT_FALSE(rules.first.contains(ParamGate{"cx", {"q0", "q1"}, {}}));
    for (const auto& [mapping, move_based] : {std::pair{true, true}, std::pair{false, false}}) {
        rules = graph().build_full_decomposition_table({"cx", "h"}, basis, mapping, move_based);
        EXPECT_EQ(rules.second, (Sizes{{"cx", 1}, {"h", 6}}));
        EXPECT_EQ(rules.first.size(), 1u);
    }
    // measure, reset, sync and move resolve with basis rz alone, taking size 1 and no table entry,
    // as the error texts below also list them among the target basis.
    rules = graph().build_full_decomposition_table(
        {"rz", "measure", "reset", "sync", "move"}, {"rz"}, false, true);
    EXPECT_TRUE(rules.first.empty());
    EXPECT_EQ(rules.second,
              (Sizes{{"rz", 1}, {"measure", 1}, {"reset", 1}, {"sync", 1}, {"move", 1}}));
    // A parametrised key carries its formal parameters; the expansion rewrites them.
    rules = graph().build_full_decomposition_table({"cp"}, {"cx", "p"}, false, false);
    ASSERT_EQ(rules.first.size(), 1u);
    const auto& [key, expansion] = *rules.first.begin();
    EXPECT_EQ(key, (ParamGate{"cp", {"q0", "q1"}, {"theta"}}));
    ASSERT_EQ(expansion.size(), 5u);
    EXPECT_EQ(expansion[1], (ParamGate{"cx", {"q0", "q1"}, {}}));
    EXPECT_EQ(expansion[0], (ParamGate{"p", {"q0"}, {"(theta)/2"}}));
    EXPECT_EQ(expansion[2], (ParamGate{"p", {"q1"}, {"-(theta)/2"}}));
}

// The target basis is printed sorted, with measure, move, reset and sync added; requested names
// keep their order and duplicates, and the swap added for mapping comes last.
TEST(DecompositionTableTest, UnresolvedNamesAreListedInOneError) {
    const std::string swap_text =
        "SWAP decomposition requires a two-qubit gate (cx or cz) in the target basis (swap -> cx "
        "-> cz), but neither is present; either add cx/cz to the basis gate set or disable "
        "mapping for this device";
    const std::string path_text =
        "no decomposition path from the target basis to these gate(s); check that the basis gate "
        "set is complete";
    // The special swap text appears only when swap was added for mapping and no cx or cz exists;
    // with move_based set no swap is added, and cx alone takes the general text.
    EXPECT_EQ(error_of([] {
                  graph().build_full_decomposition_table({"cx"}, {"rz", "sx"}, true, false);
              }),
              "Cannot decompose gate(s) [cx, swap] into target basis [measure, move, reset, rz, "
              "sx, sync]. " +
                  swap_text);
    EXPECT_EQ(error_of([] {
                  graph().build_full_decomposition_table({"cx"}, {"rz", "sx"}, true, true);
              }),
              "Cannot decompose gate(s) [cx] into target basis [measure, move, reset, rz, sx, "
              "sync]. " +
                  path_text);
    // With cz in the basis, an unresolved swap takes the general text; names requested twice
    // are listed twice; a name that no rule produces is unresolved.
    EXPECT_EQ(error_of([] {
                  graph().build_full_decomposition_table({"foo", "h", "foo"}, {"cz"}, true, false);
              }),
              "Cannot decompose gate(s) [foo, h, foo, swap] into target basis [cz, measure, move, "
              "reset, sync]. " +
                  path_text);
    // A name in the basis resolves even though no rule knows it.
    EXPECT_EQ(graph().build_full_decomposition_table({"foo"}, {"foo"}, true, true).second,
              (Sizes{{"foo", 1}}));
}

TEST(DecompositionTableTest, ExpansionErrors) {
    const std::unordered_set<std::string> basis{"cx", "rz"};
    // Each call starts a fresh memo and visiting set, so a cached or half-visited gate from one
    // case cannot change the error of the next.
    auto expand = [&](const ParamGate& gate, const RuleDictionary& rules) {
        DecompositionTable memo;
        std::unordered_set<ParamGate, ParamGateHash> visiting;
        return graph().expand_gate_recursive(gate, rules, basis, memo, visiting);
    };
    // The rule for cu3 as it stood before cu received its fourth parameter.
    const RuleDictionary three_parameter_cu{
        {"cu3", EquivalenceRule("cu3(theta,phi,lam) q0,q1 -> cu(theta,phi,lam) q0,q1")},
        {"cu", library_rule(51)}};
    // The message names cu, the inner gate whose three arguments do not fit its rule, not cu3,
    // where the expansion started.
    EXPECT_EQ(error_of([&] {
                  expand(ParamGate{"cu3", {"q0", "q1"}, {"a", "b", "c"}}, three_parameter_cu);
              }),
              "parameter mismatch for gate cu");
    // h expands to x, which expands back to h while h is still in the visiting set, so the error
    // is reported at h.
    EXPECT_EQ(error_of([&] {
                  expand(ParamGate{"h", {"q0"}, {}},
                         {{"h", EquivalenceRule("h() q0 -> x() q0")},
                          {"x", EquivalenceRule("x() q0 -> h() q0")}});
              }),
              "cycle detected at gate h");
    // y has no rule and is outside the basis {cx, rz}, so expansion stops at the first such gate
    // with the sorted basis in the message.
    EXPECT_EQ(error_of([&] {
                  expand(ParamGate{"h", {"q0"}, {}}, {{"h", EquivalenceRule("h() q0 -> y() q0")}});
              }),
              "Cannot decompose gate 'y' into target basis [cx, rz]: no decomposition rule found");
    EXPECT_EQ(
        error_of([&] {
            // The replacement names q1, which the source never binds, so there is no actual qubit
            // to map it to.
            expand(ParamGate{"h", {"q0"}, {}}, {{"h", EquivalenceRule("h() q0 -> cx() q0,q1")}});
        }),
        "qubit mapping missing: q1");
    // A gate with fewer qubits than its rule's source.
    EXPECT_EQ(error_of([&] {
                  expand(ParamGate{"swap", {"q0"}, {}}, {{"swap", library_rule(36)}});
              }),
              "qubit mapping missing: q1");
    // A source without parameters ignores those of the gate.
    EXPECT_EQ(expand(ParamGate{"h", {"a"}, {"1"}}, {{"h", EquivalenceRule("h() q0 -> rz(pi) q0")}}),
              (std::vector<ParamGate>{{"rz", {"a"}, {"pi"}}}));
}

// Each mapped name becomes its value in parentheses; phi and lam swap without chaining, theta
// inside theta2, xtheta and theta_1 is left alone, and x.y is replaced whole before the lone x.
TEST(DecompositionTableTest, RewriteParamsIsSimultaneousAndWholeWord) {
    const auto& g = graph();
    EXPECT_EQ(g.rewrite_params({"theta/2", "-theta/2"}, {{"theta", "theta"}}),
              (Names{"(theta)/2", "-(theta)/2"}));
    EXPECT_EQ(g.rewrite_params({"phi", "lam"}, {{"phi", "lam"}, {"lam", "phi"}}),
              (Names{"(lam)", "(phi)"}));
    EXPECT_EQ(g.rewrite_params({"theta2+xtheta+theta_1", "theta+pi"}, {{"theta", "a*b"}}),
              (Names{"theta2+xtheta+theta_1", "(a*b)+pi"}));
    EXPECT_EQ(g.rewrite_params({"(lam - phi)/2"}, {}), (Names{"(lam - phi)/2"}));
    EXPECT_EQ(g.rewrite_params({"x.y + x"}, {{"x.y", "1"}, {"x", "2"}}), (Names{"(1) + (2)"}));
}

// Whole-word substitution agrees with the regular expression \\b<name>\\b (ECMAScript) on random
// texts, names with non-word characters included.
TEST(DecompositionTableTest, RewriteParamsMatchesWordBoundaryRegex) {
    // The alphabet mixes word characters (a, b, _, 1) with non-word ones (blank, '.', '+', '('),
    // so every boundary kind occurs around the names.
    const std::string alphabet = "ab_1 .+(";
    // A fixed seed makes any failing text reproducible, and the stream prints the name and text.
    std::mt19937 rng(99);
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 12);
    // Every regex metacharacter in a name is escaped with a backslash ($& is the match), so the
    // pattern matches the name literally.
    const std::regex special(R"([.^$|()\\[\]*+?{])");
    for (const std::string name : {"a", "ab", "a_1", "b.a", "(a", "1", "+"}) {
        // ECMAScript \b sits between a word and a non-word character, so a name such as "+"
        // matches only where a word character stands next to it.
        const std::regex pattern("\\b" + std::regex_replace(name, special, R"(\$&)") + "\\b");
        for (int round = 0; round < 300; ++round) {
            std::string text;
            for (int k = length(rng); k > 0; --k) {
                text += alphabet[letter(rng)];
            }
            EXPECT_EQ(graph().rewrite_params({text}, {{name, "Z"}}).front(),
                      std::regex_replace(text, pattern, "(Z)"))
                << name << " in " << text;
        }
    }
}

}  // namespace
}  // namespace vexa
