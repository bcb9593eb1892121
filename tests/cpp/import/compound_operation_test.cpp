/*
 * Checks single operations through TestOperation and compounds through CompoundOperation, which
 * holds an ordered list of owned member operations. compound_of wraps operations into a compound,
 * and members_text renders each member as name, targets and signed controls ending in a semicolon,
 * so most checks compare that text before and after a call. The single-operation tests cover
 * controls, qubit mapping with apply, equality under permutations, depth accounting, and parameter
 * and cell printing. The compound tests then show that control changes, apply, invert, merge,
 * collapse, printing, dumps and hashing are each forwarded to or folded over the members in order.
 */
#include "import/compound_operation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/qc_test_operation.hpp"
#include "import/quantum_computation.hpp"

namespace qc {
namespace {

using test_support::compound_of;
using test_support::members_text;
using test_support::TestOperation;

// Same qubit, opposite polarity: removal and hashing are shown to tell these two apart.
constexpr Control kPositive2{2, Control::Type::Positive};
constexpr Control kNegative2{2, Control::Type::Negative};

// Fails the test when the action returns, and checks the message of a QFRException. Any other
// exception type is not caught here and fails the test as uncaught.
template <class Action>
void expect_qfr_error(Action action, const std::string& message) {
    try {
        action();
        FAIL() << "no exception, expected: " << message;
    } catch (const QFRException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(QcControls, OrderedByQubitThenNegativeFirst) {
    // Both controls on qubit 1 are kept, so a control is identified by qubit and polarity.
    // Iteration sorts by qubit, then negative before positive.
    const Controls controls = {
        {3, Control::Type::Positive}, {1, Control::Type::Positive}, {1, Control::Type::Negative}};
    std::vector<Control> order(controls.begin(), controls.end());
    EXPECT_EQ(order,
              (std::vector<Control>{{1, Control::Type::Negative},
                                    {1, Control::Type::Positive},
                                    {3, Control::Type::Positive}}));
    EXPECT_TRUE(controls.contains(Qubit{3}));  // searched by qubit alone
    EXPECT_FALSE(controls.contains(Qubit{2}));
}

TEST(QcOperation, KindNameAndQueries) {
    // CNOT on target 2 with a positive control on 0. The fourth argument supplies a parameter that
    // does not appear in members_text.
    TestOperation op(OpType::CNOT, {2}, {{0, Control::Type::Positive}}, {0.5});
    EXPECT_EQ(members_text(compound_of(op)), "CNOT 2 c0+;");
    EXPECT_TRUE(op.isControlled());
    EXPECT_TRUE(op.isUnitary());
    EXPECT_FALSE(op.isStandardOperation() || op.isCompoundOperation() ||
                 op.isClassicControlledOperation());
    EXPECT_TRUE(op.actsOn(0) && op.actsOn(2));
    EXPECT_FALSE(op.actsOn(1));
    EXPECT_EQ(op.getUsedQubits(), (std::set<Qubit>{0, 2}));
    op.setControls({{1, Control::Type::Negative}});
    EXPECT_EQ(members_text(compound_of(op)), "CNOT 2 c1-;");
    EXPECT_TRUE(op.actsOn(1));  // a negative control counts as well
    // setGate rejects OpType 40 with invalid_argument and leaves the stored type as it was.
    EXPECT_THROW(op.setGate(static_cast<OpType>(40)), std::invalid_argument);
    EXPECT_EQ(op.getType(), OpType::CNOT);  // unchanged by the failed call
}

TEST(QcOperation, ApplyMapsTargetsThenControls) {
    TestOperation op(OpType::CNOT, {1, 0}, {{2, Control::Type::Negative}});
    // An empty permutation acts as the identity instead of failing on missing keys.
    op.apply({});
    EXPECT_EQ(op.getTargets(), (Targets{1, 0}));

    // Trace: targets {1, 0} become {6, 5} in their order, and control 2 becomes 7 with its
    // polarity kept.
    op.apply({{0, 5}, {1, 6}, {2, 7}});
    EXPECT_EQ(op.getTargets(), (Targets{6, 5}));
    EXPECT_EQ(op.getControls(), (Controls{{7, Control::Type::Negative}}));

    // A missing target leaves everything; a missing control leaves the new targets in place.
    EXPECT_THROW(op.apply({{5, 0}}), std::out_of_range);
    EXPECT_EQ(op.getTargets(), (Targets{6, 5}));
    EXPECT_THROW(op.apply({{5, 0}, {6, 1}}), std::out_of_range);
    EXPECT_EQ(op.getTargets(), (Targets{1, 0}));
    EXPECT_EQ(op.getControls(), (Controls{{7, Control::Type::Negative}}));
}

TEST(QcOperation, Equality) {
    const TestOperation a(OpType::RZZ, {0, 1}, {}, {0.5});
    // Targets compare as a set, so order and the repeated 1 are ignored. The parameter list must
    // match in length, even when the extra entry is 0.0.
    EXPECT_TRUE(a.equals(TestOperation(OpType::RZZ, {1, 0}, {}, {0.5})));
    EXPECT_TRUE(a == TestOperation(OpType::RZZ, {1, 0, 1}, {}, {0.5}));  // targets as a set
    EXPECT_FALSE(a.equals(TestOperation(OpType::RZZ, {0, 1}, {}, {0.5, 0.0})));
    EXPECT_FALSE(a.equals(TestOperation(OpType::RXX, {0, 1}, {}, {0.5})));
    EXPECT_FALSE(a.equals(TestOperation(OpType::RZZ, {0, 2}, {}, {0.5})));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TestOperation withNan(OpType::RZ, {0}, {}, {nan});
    // A NaN parameter makes an operation unequal to itself, since NaN comparisons are false.
    EXPECT_FALSE(withNan.equals(withNan));

    const TestOperation on0(OpType::H, {0});
    const TestOperation on1(OpType::H, {1});
    EXPECT_FALSE(on0.equals(on1));
    // With a permutation swapping 0 and 1 passed to equals, h on 0 and h on 1 compare equal.
    EXPECT_TRUE(on0.equals(on1, {{0, 1}, {1, 0}}, {}));

    const TestOperation controlled(OpType::X, {1}, {{0, Control::Type::Positive}});
    // Control polarity and the presence of controls both count. Under the 0↔1 swap, X on 1
    // controlled by 0 matches X on 0 controlled by 1.
    EXPECT_FALSE(controlled.equals(TestOperation(OpType::X, {1}, {{0, Control::Type::Negative}})));
    EXPECT_FALSE(controlled.equals(TestOperation(OpType::X, {1})));
    EXPECT_TRUE(controlled.equals(
        TestOperation(OpType::X, {0}, {{1, Control::Type::Positive}}), {{0, 1}, {1, 0}}, {}));
}

TEST(QcOperation, AddDepthContribution) {
    const TestOperation op(OpType::X, {1}, {{0, Control::Type::Positive}});
    std::vector<std::size_t> depths = {3, 1, 0};
    // Trace: qubits 0 and 1 are used, the larger depth is max(3, 1) = 3, and 3 + 1 = 4 is written
    // to both; qubit 2 keeps 0.
    op.addDepthContribution(depths);
    EXPECT_EQ(depths, (std::vector<std::size_t>{4, 4, 0}));

    // A barrier adds no depth on any qubit it covers.
    TestOperation(OpType::Barrier, {0, 1, 2}).addDepthContribution(depths);
    EXPECT_EQ(depths, (std::vector<std::size_t>{4, 4, 0}));

    std::vector<std::size_t> short_depths = {7, 7};
    // Control qubit 2 is past the end of a two-entry vector: out_of_range is thrown and neither
    // entry is changed.
    EXPECT_THROW(TestOperation(OpType::CNOT, {0}, {{2, Control::Type::Positive}})
                     .addDepthContribution(short_depths),
                 std::out_of_range);
    EXPECT_EQ(short_depths, (std::vector<std::size_t>{7, 7}));
}

struct ParametersCase {
    const char* label;
    std::vector<double> parameters;
    const char* text;
};

TEST(QcOperation, PrintParametersLeavesOutTrailingZeros) {
    // Zeros at the end of the list are dropped and zeros before a nonzero value are kept. An
    // all-zero list prints nothing, not even the prefix.
    const ParametersCase cases[] = {{"none", {}, ""},
                                    {"all_zero", {0, 0}, ""},
                                    {"leading_zero", {0, 0.5}, "  p: (0) (0.5) "},
                                    {"trailing_zero", {0.5, 0}, "  p: (0.5) "},
                                    {"inner_zero", {1, 0, 2, 0}, "  p: (1) (0) (2) "}};
    for (const ParametersCase& row : cases) {
        std::ostringstream out;
        TestOperation(OpType::U, {0}, {}, row.parameters).printParameters(out);
        EXPECT_EQ(out.str(), row.text) << row.label;
    }
}

struct PrintCase {
    const char* label;
    TestOperation op;
    Permutation permutation;
    std::string text;
};

TEST(QcOperation, PrintWritesOneCellPerQubitLine) {
    const std::string end = "\033[0m";
    const std::string cyan = "\033[1m\033[36m";
    const PrintCase cases[] = {
        {"cnot",
         TestOperation(OpType::CNOT, {2}, {{0, Control::Type::Positive}}),
         {},
         "\033[32m   c" + end + "   |" + end + cyan + "CNOT" + end},
        {"negative_control_is_a_bar",
         TestOperation(OpType::X, {1}, {{0, Control::Type::Negative}}),
         {},
         "   |" + end + cyan + "   x" + end},
        {"barrier",
         TestOperation(OpType::Barrier, {0}),
         {},
         "\033[1m\033[32m====" + end + "   |" + end},
        {"swap_label",
         TestOperation(OpType::SWAP, {0, 1}),
         {},
         cyan + "  sw" + end + cyan + "  sw" + end},
        {"measure_label",
         TestOperation(OpType::Measure, {1}),
         {},
         "   |" + end + cyan + " msr" + end},
        {"permuted", TestOperation(OpType::H, {0}), {{0, 1}}, "   |" + end + cyan + "   h" + end},
        {"with_parameters",
         TestOperation(OpType::RZ, {0}, {}, {0.25}),
         {},
         cyan + "  rz" + end + "   |" + end + "  p: (0.25) "},
    };
    for (const PrintCase& row : cases) {
        std::ostringstream out;
        // The cnot case needs three qubit lines because its target is qubit 2; every other case
        // fits in two.
        row.op.print(out, row.permutation, 1, 2 + (std::string(row.label) == "cnot"));
        EXPECT_EQ(out.str(), row.text) << row.label;
    }
}

TEST(QcOperation, ClassicControlledCellShowsTheNameAfterTwoCharacters) {
    TestOperation op(OpType::ClassicControlled, {0});
    EXPECT_EQ(members_text(compound_of(op)), "classic_controlled 0;");
    std::ostringstream out;
    // The name is printed in magenta from its third character onward, uncut, instead of being
    // fitted to a four-character cell.
    op.print(out, {}, 1, 1);
    EXPECT_EQ(out.str(), "\033[1m\033[35massic_controlled\033[0m");
}

// Written to a string stream, the parameter uses the default six digits. Written to std::cout, it
// shows 20 significant digits, and cout's own precision is back to its old value afterwards.
TEST(QcOperation, PrintRaisesTheStandardOutputPrecisionWhileItRuns) {
    const std::streamsize before = std::cout.precision();
    const TestOperation op(OpType::RZ, {0}, {}, {1.0 / 3.0});
    std::ostringstream out;
    op.print(out, {}, 1, 1);
    EXPECT_NE(out.str().find("(0.333333) "), std::string::npos) << out.str();
    ::testing::internal::CaptureStdout();
    op.print(std::cout, {}, 1, 1);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("(0.33333333333333331483) "), std::string::npos) << printed;
    EXPECT_EQ(std::cout.precision(), before);
}

// ---- compounds ---------------------------------------------------------------------------------

TEST(CompoundOperation, StartsEmpty) {
    const CompoundOperation compound;
    EXPECT_EQ(compound.getType(), OpType::Compound);
    EXPECT_TRUE(compound.isCompoundOperation());
    EXPECT_TRUE(compound.getUsedQubits().empty());
    EXPECT_FALSE(compound.isConvertibleToSingleOperation());
    // An empty compound hashes to 0, the seed that the final test folds a member hash into.
    EXPECT_EQ(std::hash<CompoundOperation>{}(compound), 0U);
}

TEST(CompoundOperation, ControlsReachEveryMember) {
    CompoundOperation compound =
        compound_of(TestOperation(OpType::H, {0}), TestOperation(OpType::X, {1}));
    EXPECT_EQ(compound.getUsedQubits(), (std::set<Qubit>{0, 1}));

    // Adding a control puts it on every member and makes its qubit count as used by the compound.
    compound.addControl(kPositive2);
    EXPECT_EQ(members_text(compound), "h 0 c2+;x 1 c2+;");
    EXPECT_EQ(compound.getControls(), (Controls{kPositive2}));
    EXPECT_EQ(compound.getUsedQubits(), (std::set<Qubit>{0, 1, 2}));

    // The polarity must match: removing the negative control on qubit 2 throws and leaves every
    // member unchanged.
    expect_qfr_error([&] { compound.removeControl(kNegative2); },
                     "Cannot remove control from compound operation as it is not a control.");
    EXPECT_EQ(members_text(compound), "h 0 c2+;x 1 c2+;");

    compound.removeControl(kPositive2);
    EXPECT_EQ(members_text(compound), "h 0;x 1;");
    EXPECT_TRUE(compound.getControls().empty());

    // setControls gives every member the full new set, and clearControls strips all controls from
    // all members.
    compound.setControls({{3, Control::Type::Negative}, {4, Control::Type::Positive}});
    EXPECT_EQ(members_text(compound), "h 0 c3- c4+;x 1 c3- c4+;");
    compound.clearControls();
    EXPECT_EQ(members_text(compound), "h 0;x 1;");
    EXPECT_FALSE(compound.isControlled());
}

TEST(CompoundOperation, MemberQueriesAndApply) {
    CompoundOperation compound =
        compound_of(TestOperation(OpType::H, {0}), TestOperation(OpType::X, {1}));
    EXPECT_TRUE(compound.actsOn(1));
    EXPECT_FALSE(compound.actsOn(2));
    EXPECT_FALSE(compound.isNonUnitaryOperation() || compound.isSymbolicOperation());

    TestOperation measured(OpType::Measure, {2});
    measured.nonUnitary = true;
    TestOperation symbolic(OpType::RZ, {2});
    symbolic.symbolic = true;
    // One non-unitary or symbolic member is enough to mark the whole compound that way.
    EXPECT_TRUE(compound_of(TestOperation(OpType::H, {0}), measured).isNonUnitaryOperation());
    EXPECT_TRUE(compound_of(symbolic).isSymbolicOperation());

    compound.apply({{0, 1}, {1, 0}});
    EXPECT_EQ(members_text(compound), "h 1;x 0;");

    // Trace: h on 0 makes the depths {1, 0}. CNOT on 1 controlled by 0 then takes max(1, 0) + 1 =
    // 2 for both, giving {2, 2}.
    std::vector<std::size_t> depths = {0, 0};
    compound_of(TestOperation(OpType::H, {0}),
                TestOperation(OpType::CNOT, {1}, {{0, Control::Type::Positive}}))
        .addDepthContribution(depths);
    EXPECT_EQ(depths, (std::vector<std::size_t>{2, 2}));
}

TEST(CompoundOperation, EqualityIsMemberByMember) {
    const CompoundOperation ab =
        compound_of(TestOperation(OpType::H, {0}), TestOperation(OpType::X, {1}));
    EXPECT_TRUE(
        ab.equals(compound_of(TestOperation(OpType::H, {0}), TestOperation(OpType::X, {1}))));
    // Equality needs the same members in the same order and number. A TestOperation of type
    // Compound is not a CompoundOperation and does not match.
    EXPECT_FALSE(
        ab.equals(compound_of(TestOperation(OpType::X, {1}), TestOperation(OpType::H, {0}))));
    EXPECT_FALSE(ab.equals(compound_of(TestOperation(OpType::H, {0}))));
    EXPECT_FALSE(ab.equals(TestOperation(OpType::Compound, {})));
    EXPECT_TRUE(ab.equals(compound_of(TestOperation(OpType::H, {1}), TestOperation(OpType::X, {0})),
                          {{0, 1}, {1, 0}},
                          {}));
}

TEST(CompoundOperation, CopiesAreDeep) {
    const CompoundOperation original =
        compound_of(TestOperation(OpType::H, {0}), TestOperation(OpType::X, {1}));
    // The copy owns its own members: remapping its qubits leaves the original's text unchanged.
    CompoundOperation copy = original;
    copy.apply({{0, 5}, {1, 6}});
    EXPECT_EQ(members_text(copy), "h 5;x 6;");
    EXPECT_EQ(members_text(original), "h 0;x 1;");

    CompoundOperation assigned = compound_of(TestOperation(OpType::Y, {0}),
                                             TestOperation(OpType::Y, {1}),
                                             TestOperation(OpType::Y, {2}));
    // Assignment replaces all three members with copies of the original's two.
    assigned = original;
    EXPECT_EQ(members_text(assigned), "h 0;x 1;");
    assigned = assigned;  // self-assignment keeps the members
    EXPECT_EQ(members_text(assigned), "h 0;x 1;");

    // clone returns a CompoundOperation equal to the original.
    const std::unique_ptr<Operation> clone = original.clone();
    EXPECT_TRUE(clone->equals(original));
    EXPECT_TRUE(dynamic_cast<CompoundOperation*>(clone.get()) != nullptr);
}

TEST(CompoundOperation, InvertReversesAndInvertsEveryMember) {
    CompoundOperation compound = compound_of(TestOperation(OpType::H, {0}),
                                             TestOperation(OpType::S, {0}),
                                             TestOperation(OpType::T, {0}));
    compound.invert();
    // Members come back in reverse order, each inverted, as the trailing apostrophe shows.
    EXPECT_EQ(members_text(compound), "t' 0;s' 0;h' 0;");
}

TEST(CompoundOperation, MergeMovesTheOtherMembersToTheEnd) {
    CompoundOperation three = compound_of(TestOperation(OpType::H, {0}),
                                          TestOperation(OpType::S, {0}),
                                          TestOperation(OpType::T, {0}));
    CompoundOperation two =
        compound_of(TestOperation(OpType::X, {1}), TestOperation(OpType::Y, {1}));
    // merge appends the other's members after its own and leaves the other an empty compound of
    // the same type.
    three.merge(two);
    EXPECT_EQ(members_text(three), "h 0;s 0;t 0;x 1;y 1;");
    EXPECT_EQ(members_text(two), "");
    EXPECT_EQ(two.getType(), OpType::Compound);
}

TEST(CompoundOperation, CollapseToTheInnermostSingleMember) {
    // A compound whose single member is another single-member compound collapses through both
    // levels to the plain h on 3.
    std::vector<std::unique_ptr<Operation>> inner;
    inner.push_back(
        std::make_unique<CompoundOperation>(compound_of(TestOperation(OpType::H, {3}))));
    CompoundOperation outer(std::move(inner));
    ASSERT_TRUE(outer.isConvertibleToSingleOperation());
    const std::unique_ptr<Operation> single = outer.collapseToSingleOperation();
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(single->equals(TestOperation(OpType::H, {3})));
    EXPECT_FALSE(single->isCompoundOperation());

    // Its slot is empty now: nothing is left to collapse.
    EXPECT_FALSE(outer.isConvertibleToSingleOperation());
    const std::string message =
        "[collapseToSingleOperation] Compound operation is not convertible to a single operation";
    expect_qfr_error([&] { outer.collapseToSingleOperation(); }, message);

    CompoundOperation two =
        compound_of(TestOperation(OpType::H, {0}), TestOperation(OpType::X, {1}));
    // Two members or none cannot collapse; both report the same message as the emptied compound.
    EXPECT_FALSE(two.isConvertibleToSingleOperation());
    expect_qfr_error([&] { two.collapseToSingleOperation(); }, message);
    CompoundOperation none;
    expect_qfr_error([&] { none.collapseToSingleOperation(); }, message);
}

TEST(CompoundOperation, PrintFramesItsMembers) {
    const CompoundOperation compound =
        compound_of(TestOperation(OpType::H, {0}), TestOperation(OpType::X, {1}));
    std::ostringstream out;
    // Prefix width 3 puts the two-space-and-colon prefix on each member line, between an opening
    // line of dashes and a closing line indented by two. Each member draws one cell per qubit
    // line, as a single operation would.
    compound.print(out, {}, 3, 2);
    const std::string end = "\033[0m";
    const std::string cyan = "\033[1m\033[36m";
    EXPECT_EQ(out.str(),
              "--------\n"
              "  :" +
                  cyan + "   h" + end + "   |" + end + "\n" + "  :   |" + end + cyan + "   x" +
                  end + "\n" + "  ---------");
    std::ostringstream unused;
    // A prefix width of 0 is rejected with a QFRException.
    expect_qfr_error([&] { compound.print(unused, {}, 0, 2); },
                     "[print] The prefix width of a compound operation must be at least 1");
}

TEST(CompoundOperation, DumpsAreForwardedToEveryMember) {
    const CompoundOperation compound =
        compound_of(TestOperation(OpType::H, {0}), TestOperation(OpType::X, {1}));
    std::ostringstream out;
    // Each member writes its own dump, in member order.
    compound.dumpKestrelIR(out, {}, {}, 2);
    EXPECT_EQ(out.str(), "k:h;k:x;");
    std::ostringstream nothing;
    // This dump writes nothing for the compound, which also reports false for the matching query.
    compound.dumpKestrel1levelCombineGateType(nothing);
    EXPECT_FALSE(compound.isKestrel1levelCombineGateType());
    EXPECT_EQ(nothing.str(), "");
}

TEST(CompoundOperation, HashFollowsTheMembers) {
    const std::hash<CompoundOperation> hash;
    const auto h0 = TestOperation(OpType::H, {0});
    const auto x1 = TestOperation(OpType::X, {1});
    // Equal member lists hash equally, while reversed order or flipped control polarity changes
    // the hash. Parameters 0.0 and -0.0 hash the same.
    EXPECT_EQ(hash(compound_of(h0, x1)), hash(compound_of(h0, x1)));
    EXPECT_NE(hash(compound_of(h0, x1)), hash(compound_of(x1, h0)));
    EXPECT_NE(hash(compound_of(TestOperation(OpType::X, {1}, {kPositive2}))),
              hash(compound_of(TestOperation(OpType::X, {1}, {kNegative2}))));
    EXPECT_EQ(hash(compound_of(TestOperation(OpType::RZ, {0}, {}, {0.0}))),
              hash(compound_of(TestOperation(OpType::RZ, {0}, {}, {-0.0}))));
    EXPECT_NE(hash(compound_of(TestOperation(OpType::RZ, {0}, {}, {0.0}))),
              hash(compound_of(TestOperation(OpType::RZ, {0}, {}, {0.5}))));

    // One member of kind h on target 0: the kind seeds the member's hash, the target follows.
    constexpr std::size_t kK = 0x9e3779b97f4a7c15ULL;
    std::size_t member = 4 + kK;
    member ^= 0 + kK + (member << 6) + (member >> 2);
    // Folding that member into the empty compound's zero seed the same way gives 0 ^ (member + kK
    // + 0 + 0), which is member + kK.
    EXPECT_EQ(hash(compound_of(h0)), member + kK);
}

}  // namespace
}  // namespace qc
