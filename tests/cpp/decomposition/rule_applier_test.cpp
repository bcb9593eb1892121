// Rule application: the parameter-expression compiler and evaluator, table application with
// its pass-through of unmatched operations, single rules, the recursive path, and the errors.
#include "decomposition/rule_applier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "decomposition/equivalence_library.hpp"
#include "support/case_name.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using Params = std::unordered_map<std::string, double>;

// Runs the call and returns the what() text of any std::exception it throws, or "no error" when it
// returns normally. Each failure test therefore compares one string, and a missing throw shows up
// as a readable mismatch. Exceptions not derived from std::exception are not caught here and fail
// the test.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// One evaluation case. The label names the instance. The expected value is compared with
// EXPECT_EQ, so it must match the evaluator's result bit for bit, with no tolerance.
struct ValueCase {
    const char* label;
    std::string text;
    double expected;
};

class EvalExpr : public ::testing::TestWithParam<ValueCase> {};

TEST_P(EvalExpr, Evaluates) {
    // pi and e are also bound to 1.0, so the constant cases can show that the built-in constants
    // are used instead of these bindings.
    const Params params{{"theta", 0.5}, {"x", 3.0}, {"pi", 1.0}, {"e", 1.0}};
    EXPECT_EQ(RuleApplier().eval_expr(GetParam().text, params), GetParam().expected);
}

// Worked traces: "-x*2" negates first, (-3)*2 = -6. "8/2/2" groups left, (8/2)/2 = 2. "1-2*3"
// multiplies first, 1-6 = -5. "-((x)+(theta))/2" is -(3+0.5)/2 = -1.75. The blanks case skips
// space, tab, newline and carriage return to give (0.5+1)*2 = 3.
INSTANTIATE_TEST_SUITE_P(
    Texts,
    EvalExpr,
    ::testing::Values(ValueCase{"negated_group", "-(theta)", -0.5},
                      ValueCase{"double_negation", "--x", 3.0},
                      ValueCase{"unary_plus", "+x", 3.0},
                      ValueCase{"negative_factor", "2*-3", -6.0},
                      ValueCase{"left_assoc_division", "8/2/2", 2.0},
                      ValueCase{"left_assoc_subtraction", "1-2-3", -4.0},
                      ValueCase{"precedence", "1-2*3", -5.0},
                      ValueCase{"negation_binds_tightest", "-x*2", -6.0},
                      ValueCase{"constants_win_over_bindings", "pi/2", 1.5707963267948966},
                      ValueCase{"e_constant", "e", 2.718281828459045},
                      ValueCase{"exponent", "1e-3", 0.001},
                      ValueCase{"leading_dot", ".5", 0.5},
                      ValueCase{"upper_exponent", "2.5E+2", 250.0},
                      ValueCase{"hexadecimal", "0x10", 16.0},
                      ValueCase{"blanks", " \t( theta +\n1 ) \r* 2 ", 3.0},
                      ValueCase{"rule_text", "((0))+3*pi", 3 * 3.141592653589793},
                      ValueCase{"nested", "-((x)+(theta))/2", -1.75}),
    test_support::CaseName());

// One failing text with the exact what() message it must raise; parse errors echo the whole input
// after their prefix.
struct ErrorCase {
    const char* label;
    std::string text;
    std::string message;
};

class EvalExprErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(EvalExprErrors, Fail) {
    // Only a and b are bound, so any other name, such as theta, must be reported as unknown.
    const Params params{{"a", 1.0}, {"b", 2.0}};
    // Twice: a failed text is not cached, a cached one fails again the same way.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(error_of([&] { RuleApplier().eval_expr(GetParam().text, params); }),
                  GetParam().message);
    }
}

// Three kinds of message are expected. Empty input, bare parentheses, two names in a row or a
// number glued to a name give the generic evaluation error. An operator left without its operand
// underflows the stack. Malformed or unsupported characters give a parse error that echoes the
// text.
INSTANTIATE_TEST_SUITE_P(
    Texts,
    EvalExprErrors,
    ::testing::Values(ErrorCase{"empty", "", "Expr evaluation error"},
                      ErrorCase{"only_parentheses", "()", "Expr evaluation error"},
                      ErrorCase{"two_names", "a b", "Expr evaluation error"},
                      ErrorCase{"number_then_name", "2pi", "Expr evaluation error"},
                      ErrorCase{"lone_minus", "-", "Expr evaluation stack underflow"},
                      ErrorCase{"trailing_operator", "a*", "Expr evaluation stack underflow"},
                      ErrorCase{"unknown_name", "a+theta", "Unknown parameter: theta"},
                      ErrorCase{"unclosed", "(a+1", "Expr parse error: (a+1"},
                      ErrorCase{"unopened", "a+1)", "Expr parse error: a+1)"},
                      ErrorCase{"operator_before_close", "(a+)", "Expr parse error: (a+)"},
                      ErrorCase{"minus_before_close", "(-)", "Expr parse error: (-)"},
                      ErrorCase{"plus_before_close", "(+)", "Expr parse error: (+)"},
                      ErrorCase{"leading_star", "*a", "Expr parse error: *a"},
                      ErrorCase{"leading_slash", "(/a)", "Expr parse error: (/a)"},
                      ErrorCase{"caret", "a^2", "Expr parse error: a^2"},
                      ErrorCase{"comma", "a,b", "Expr parse error: a,b"},
                      ErrorCase{"lone_dot", ".", "Expr parse error: ."},
                      ErrorCase{"dot_then_letter", "a+.b", "Expr parse error: a+.b"},
                      ErrorCase{"trailing_dot_space", "1+. ", "Expr parse error: 1+. "},
                      ErrorCase{"non_ascii", "a\xCF\x80", "Expr parse error: a\xCF\x80"},
                      // what() ends at the NUL byte of the message.
                      ErrorCase{"embedded_nul",
                                std::string("1\0"
                                            "2",
                                            3),
                                "Expr parse error: 1"}),
    test_support::CaseName());

// Division follows IEEE arithmetic: 1/0 yields positive infinity and 0/0 yields NaN, which is
// checked with isnan because NaN never compares equal. An empty binding map is enough when the
// text names no parameter.
TEST(RuleApplierTest, DivisionByZeroIsNotAnError) {
    EXPECT_EQ(RuleApplier().eval_expr("1/0", {}), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(RuleApplier().eval_expr("0/0", {})));
}

// Two rules: cz on formals q0, q1 expands to h, cx, h, and p with formal parameter theta expands
// to rz with the expression (theta)/2, evaluated against the matched gate's actual parameter.
DecompositionTable cz_table() {
    return DecompositionTable{{ParamGate{"cz", {"q0", "q1"}, {}},
                               {{"h", {"q1"}, {}}, {"cx", {"q0", "q1"}, {}}, {"h", {"q1"}, {}}}},
                              {ParamGate{"p", {"q0"}, {"theta"}}, {{"rz", {"q0"}, {"(theta)/2"}}}}};
}

// Trace: cz on {3, 5} binds q0 to 3 and q1 to 5, giving h on 5, cx on {3, 5}, h on 5. p(0.5) gives
// rz(0.25). cx, the parameterless p and measure pass through, for 3 + 1 + 1 + 1 + 1 = 7
// operations.
TEST(RuleApplierTest, ReplacesMatchesAndSharesEverythingElse) {
    const OperationList input{
        create_gate("cz", {3, 5}, {}, false),
        create_gate("cx", {5, 3}, {}, false),
        create_gate("p", {2}, {0.5}, false),
        // A name in the table with another parameter count stays.
        std::make_shared<GateOperation>(
            "p", std::vector<int>{4}, std::vector<double>{}, SINGLE_QUBIT_OPERATION),
        create_gate("measure", {1}, {}, false)};
    const OperationList out = RuleApplier().apply_with_decomposition_table(input, cz_table());
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0]->name, "h");
    EXPECT_EQ(out[0]->targets, std::vector<int>{5});
    EXPECT_EQ(out[1]->name, "cx");
    EXPECT_EQ(out[1]->targets, (std::vector<int>{3, 5}));
    // The built cx must be the concrete CX class, not only an operation carrying that name.
    EXPECT_TRUE(dynamic_cast<CX*>(out[1].get()) != nullptr);
    EXPECT_EQ(out[2]->targets, std::vector<int>{5});
    // Unmatched operations are passed through as the same shared objects, compared by pointer, not
    // as copies.
    EXPECT_EQ(out[3].get(), input[1].get());
    EXPECT_EQ(out[4]->name, "rz");
    EXPECT_EQ(out[4]->arg_value, std::vector<double>{0.25});
    EXPECT_EQ(out[5].get(), input[3].get());
    EXPECT_EQ(out[6].get(), input[4].get());

    // Empty input gives empty output, and an empty table returns every input object in its
    // original order.
    EXPECT_TRUE(RuleApplier().apply_with_decomposition_table({}, cz_table()).empty());
    const OperationList shared = RuleApplier().apply_with_decomposition_table(input, {});
    ASSERT_EQ(shared.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(shared[i].get(), input[i].get());
    }
}

// Each expansion is tried as the whole replacement for h on q0. A qubit outside the formals, an
// unknown gate name, the wrong target count for cx, a parameter that h does not bind and malformed
// expressions each surface their own message unchanged.
TEST(RuleApplierTest, ApplicationErrors) {
    const OperationList h{create_gate("h", {0}, {}, false)};
    // Takes the expansion by value, moves it into a one-rule table, and returns the error text of
    // applying that table to the single h.
    auto apply_with = [&](std::vector<ParamGate> expansion) {
        return error_of([&] {
            RuleApplier().apply_with_decomposition_table(
                h, DecompositionTable{{ParamGate{"h", {"q0"}, {}}, std::move(expansion)}});
        });
    };
    EXPECT_EQ(apply_with({{"x", {"q1"}, {}}}), "Unknown qubit: q1");
    EXPECT_EQ(apply_with({{"foo", {"q0"}, {}}}), "foo is not supported");
    EXPECT_EQ(apply_with({{"cx", {"q0"}, {}}}), "Invalid number of targets for gate: cx");
    EXPECT_EQ(apply_with({{"rz", {"q0"}, {"theta"}}}), "Unknown parameter: theta");
    EXPECT_EQ(apply_with({{"rz", {"q0"}, {"1+"}}}), "Expr evaluation stack underflow");
    EXPECT_EQ(apply_with({{"rz", {"q0"}, {"(1"}}}), "Expr parse error: (1");
    // Gates are built in order: the first failing gate decides.
    EXPECT_EQ(apply_with({{"rz", {"q0"}, {"1"}}, {"rz", {"q0"}, {"^"}}, {"x", {"q9"}, {}}}),
              "Expr parse error: ^");
    // With the order swapped, the unknown qubit q9 fails first, so the parse error is never
    // reached.
    EXPECT_EQ(apply_with({{"x", {"q9"}, {}}, {"rz", {"q0"}, {"^"}}}), "Unknown qubit: q9");
}

TEST(RuleApplierTest, RepeatedFormalNamesTakeTheLaterActual) {
    // cp on qubits {1, 2} with formals q0, q0: the second binding overwrites the first, so q0
    // means 2, and t*2 = 0.25*2 = 0.5.
    const OperationList input{create_gate("cp", {1, 2}, {0.25}, false)};
    const DecompositionTable table{
        {ParamGate{"cp", {"q0", "q0"}, {"t"}}, {{"rz", {"q0"}, {"t*2"}}}}};
    const OperationList out = RuleApplier().apply_with_decomposition_table(input, table);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->targets, std::vector<int>{2});
    EXPECT_EQ(out[0]->arg_value, std::vector<double>{0.5});
}

TEST(RuleApplierTest, ApplyOneRule) {
    const EquivalenceRule rule(EquivalenceLibary[22]);  // crz
    const auto crz = create_gate("crz", {4, 0}, {0.75}, false);
    // Binds one operation to the rule's source and returns the built replacement. With 0.75 the
    // first gate gets 0.375, half the angle, and the second keeps the qubit order {4, 0}.
    const OperationList out = RuleApplier().apply_one_rule(*crz, rule.source, rule.replacement);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0]->arg_value, std::vector<double>{0.375});
    EXPECT_EQ(out[1]->targets, (std::vector<int>{4, 0}));
    // The source has two qubits and one parameter. A three-qubit operation fails on qubit count,
    // and an operation with no parameters fails on parameter count.
    EXPECT_EQ(error_of([&] {
                  RuleApplier().apply_one_rule(
                      BaseOperation("crz", {0, 1, 2}, {0.1}, TRIPLE_QUBIT_OPERATION),
                      rule.source,
                      rule.replacement);
              }),
              "Qubit size mismatch");
    EXPECT_EQ(error_of([&] {
                  RuleApplier().apply_one_rule(
                      BaseOperation("crz", {0, 1}, {}, DOUBLE_QUBIT_OPERATION),
                      rule.source,
                      rule.replacement);
              }),
              "Param size mismatch");
}

TEST(RuleApplierTest, ApplyPathExpandsRecursively) {
    const EquivalenceGraph graph;
    // Rules are chosen for ch and cu3 only. apply_path expands until every name is in its target
    // list, which also includes measure, so measure passes through untouched as the last element.
    const std::vector<std::string> basis{"cx", "rz", "sx", "x"};
    const RuleDictionary rules =
        graph.get_optimal_decomposition_rule_dictionary({"ch", "cu3"}, basis);
    const OperationList input{create_gate("ch", {0, 2}, {}, false),
                              create_gate("cu3", {2, 1}, {0.3, -1.2, 2.5}, false),
                              create_gate("ch", {0, 2}, {}, false),
                              create_gate("measure", {1}, {}, false)};
    const OperationList out =
        RuleApplier().apply_path(input, {"cx", "rz", "sx", "x", "measure"}, rules);
    ASSERT_EQ(out.back().get(), input.back().get());
    // Drops the trailing measure so the remaining gates can be compared as a unitary on 3 qubits.
    OperationList gates(out.begin(), out.end() - 1);
    std::set<const BaseOperation*> distinct;
    for (const auto& op : gates) {
        EXPECT_TRUE(op->name == "cx" || op->name == "rz" || op->name == "sx" || op->name == "x")
            << op->name;
        distinct.insert(op.get());
    }
    // Each output gate must be its own object: the two ch gates expand through the same rule
    // without sharing any built operation.
    EXPECT_EQ(distinct.size(), gates.size());
    EXPECT_TRUE(test_support::same_unitary_up_to_phase(
        test_support::circuit_unitary(gates, 3),
        test_support::circuit_unitary(OperationList(input.begin(), input.end() - 1), 3)));

    // With no rules, a ch outside the basis is an error; the message lists the basis as [cx, x],
    // although it was given as x, cx.
    EXPECT_EQ(error_of([&] {
                  RuleApplier().apply_path(input, {"x", "cx"}, {});
              }),
              "Cannot decompose gate 'ch' into target basis [cx, x]: no decomposition rule found");
    // h and z rewrite into each other and neither is in the basis, so expansion can never reach
    // it; this is reported as a cycle at the first gate.
    const RuleDictionary cyclic{{"h", EquivalenceRule("h() q0 -> z() q0")},
                                {"z", EquivalenceRule("z() q0 -> h() q0")}};
    EXPECT_EQ(error_of([&] {
                  RuleApplier().apply_path({create_gate("h", {0}, {}, false)}, {"x"}, cyclic);
              }),
              "cycle detected at gate h");
}

}  // namespace
}  // namespace vexa
