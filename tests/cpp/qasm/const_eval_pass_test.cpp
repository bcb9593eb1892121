/*
 * Exercises the constant-evaluation pass three ways: folding single parsed expressions to a value,
 * calling its static integer, float and bool evaluators directly, and running it over whole parsed
 * programs so the rewritten statements can be printed and compared. Most checks compare strings.
 * describe renders a value as kind, number and width. fold and resolve turn a ConstEvalError into
 * an "error: " string, and rewrite does the same for a CompilerError. A pass keeps constants in
 * scopes, a stack of name-to-value maps whose front is the outermost. seedConstants must put pi
 * there before any expression naming pi is visited.
 */
#include "qasm/const_eval_pass.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "qasm/parser.hpp"
#include "qasm/tree_printer.hpp"
#include "support/case_name.hpp"

namespace {

using qasm::const_eval::ConstEvalPass;
using qasm::const_eval::ConstEvalValue;

// Writes into the outermost map. InnerScopeShadowsOuterUntilRemoved shows that an entry there
// stays visible after an inner scope is popped.
void seedConstants(ConstEvalPass& pass) {
    pass.scopes.front().emplace("pi", ConstEvalValue(std::numbers::pi));
}

// The parser reads whole programs, so the text is wrapped as the right side of `x = text;` and the
// expression is taken back out of the first statement. The text must therefore parse as one
// expression, so that statement 0 is that assignment.
std::shared_ptr<qasm::Expression> parseExpression(const std::string& text) {
    qasm::Parser parser("x = " + text + ";");
    // With no callback, the parsed statements are only read from the returned list.
    const auto statements = parser.parseProgram(nullptr);
    return std::static_pointer_cast<qasm::AssignmentStatement>(statements.at(0))
        ->expression->expression;
}

// Gives strings such as "uint 8 w64". value.kind indexes kKinds directly, so the array order must
// follow the enum's numbering: SignedInteger, UnsignedInteger, FloatingPoint, Boolean.
std::string describe(const ConstEvalValue& value) {
    static const char* const kKinds[] = {"int", "uint", "float", "bool"};
    std::ostringstream text;
    // Seventeen significant digits print any double so that it reads back to the same value. For
    // example, pi prints as 3.1415926535897931, so the expected strings pin exact bit results.
    text.precision(17);
    text << kKinds[value.kind] << " ";
    switch (value.kind) {
        case ConstEvalValue::SignedInteger:
            text << std::get<0>(value.value);
            break;
        case ConstEvalValue::UnsignedInteger:
            // Both integer kinds share the int64 slot, so unsigned bits are reinterpreted for
            // printing. For example, 0 - 1 stored as -1 prints as 18446744073709551615.
            text << static_cast<std::uint64_t>(std::get<0>(value.value));
            break;
        case ConstEvalValue::FloatingPoint:
            text << std::get<1>(value.value);
            break;
        case ConstEvalValue::Boolean:
            text << (std::get<2>(value.value) ? "true" : "false");
            break;
    }
    // Width is printed for every kind. A comparison of 64-bit operands keeps w64, while a
    // bool-on-bool result shows w1.
    text << " w" << value.width;
    return text.str();
}

// Folds `text` with pi seeded: the value, "none" or "error: " and the message.
std::string fold(const std::string& text) {
    // A fresh pass per call keeps constants from one row out of the next.
    ConstEvalPass pass;
    seedConstants(pass);
    try {
        const auto value = pass.visit(parseExpression(text));
        // An empty result means the expression could not be folded without error, e.g. an unknown
        // name or sin of a boolean, and shows as "none".
        return value ? describe(*value) : "none";
    } catch (const ConstEvalError& error) {
        return "error: " + error.message;
    }
}

// expected is a describe string, "none", or "error: " followed by the exception message.
struct FoldRow {
    const char* label;
    std::string expression;
    std::string expected;
};

class FoldTest : public ::testing::TestWithParam<FoldRow> {};

TEST_P(FoldTest, GivesValueOrMessage) {
    const FoldRow& row = GetParam();
    EXPECT_EQ(fold(row.expression), row.expected);
}

// Integer literals fold as unsigned 64-bit, and a negation makes the result signed: 5 - -7 is int
// 12, while 0 - 1 wraps to the unsigned maximum. ^ groups to the right, so 2 ^ 3 ^ 2 is 2 ^ 9 =
// 512, and unary minus binds looser, so -2 ^ 2 is -(4). ^ reports overflow at 2 ^ 64, but + and *
// wrap. Mixing with a float gives a float. A NaN compares false except under !=.
INSTANTIATE_TEST_SUITE_P(
    Folding,
    FoldTest,
    ::testing::Values(
        FoldRow{"UnsignedPower", "2 ^ 3", "uint 8 w64"},
        FoldRow{
            "UnsignedPowerOverflow", "2 ^ 64", "error: Integer overflow in constant evaluation."},
        FoldRow{"UnsignedPowerTop", "2 ^ 63", "uint 9223372036854775808 w64"},
        FoldRow{"OnePowerNeverOverflows", "1 ^ 18446744073709551615", "uint 1 w64"},
        FoldRow{"ZeroPowerZero", "0 ^ 0", "uint 1 w64"},
        FoldRow{"MinusBindsLooserThanPower", "-2 ^ 2", "int -4 w64"},
        FoldRow{"ParenthesisedNegativeBase", "(-2) ^ 2", "int 4 w64"},
        FoldRow{"PowerGroupsToTheRight", "2 ^ 3 ^ 2", "uint 512 w64"},
        FoldRow{"IntegerDivisionTruncates", "1 / 2", "uint 0 w64"},
        FoldRow{"SignedPowerLowest", "(-2) ^ 63", "int -9223372036854775808 w64"},
        FoldRow{
            "SignedPowerOverflow", "(-2) ^ 64", "error: Integer overflow in constant evaluation."},
        FoldRow{"SignedZeroBase", "(-0) ^ 5", "int 0 w64"},
        FoldRow{"NegativeExponent", "3 ^ -1", "int 1 w64"},
        FoldRow{"MixedSignsEvaluateSigned", "5 - -7", "int 12 w64"},
        FoldRow{"UnsignedWraps", "0 - 1", "uint 18446744073709551615 w64"},
        FoldRow{"SignedWraps", "9223372036854775807 * 2 + -1", "int -3 w64"},
        FoldRow{"Division", "-7 / 2", "int -3 w64"},
        FoldRow{"UnsignedDivision", "18446744073709551615 / 2", "uint 9223372036854775807 w64"},
        FoldRow{"DivisionByZero", "1 / 0", "error: Division by zero."},
        FoldRow{"SignedDivisionByZero", "-1 / 0", "error: Division by zero."},
        FoldRow{"LowestByMinusOne", "-9223372036854775808 / -1", "int -9223372036854775808 w64"},
        FoldRow{"MixedPromotesToFloat", "1 + 1.5", "float 2.5 w64"},
        FoldRow{"UnsignedMaxToFloatLeft",
                "18446744073709551615 * 1.0",
                "float 1.8446744073709552e+19 w64"},
        FoldRow{"UnsignedMaxToFloatRight",
                "1.0 * 18446744073709551615",
                "float 1.8446744073709552e+19 w64"},
        FoldRow{"FloatDivisionByZero", "1.0 / 0", "float inf w64"},
        FoldRow{"FloatPower", "2.0 ^ 0.5", "float 1.4142135623730951 w64"},
        FoldRow{"TrueMinusInteger",
                "true - 1",
                "error: Type mismatch, cannot evaluate binary expression on types 3 and 1."},
        FoldRow{"IntegerMinusTrue",
                "1 - true",
                "error: Type mismatch, cannot evaluate binary expression on types 1 and 3."},
        FoldRow{"BoolEquality", "true == false", "bool false w1"},
        FoldRow{"BoolOrdering",
                "true < false",
                "error: Unsupported binary expression operator on boolean."},
        FoldRow{"IntegerComparisonKeepsWidth", "1 < 2", "bool true w64"},
        FoldRow{"SignedComparison", "-1 < 2", "bool true w64"},
        FoldRow{"UnsignedComparison", "18446744073709551615 > 2", "bool true w64"},
        FoldRow{"FloatComparison", "1.5 >= 2", "bool false w64"},
        FoldRow{"NaNComparisons", "sqrt(-1.0) == sqrt(-1.0)", "bool false w64"},
        FoldRow{"NaNInequality", "sqrt(-1.0) != 1.0", "bool true w64"},
        FoldRow{"NaNOrdering", "sqrt(-1.0) < 1.0", "bool false w64"},
        FoldRow{"NegateOfUnsigned", "-(1 + 1)", "int -2 w64"},
        FoldRow{"NegateOfSpacedLiteral", "- 2", "int -2 w64"},
        FoldRow{"NegateOfTwoToThe63", "-(9223372036854775808)", "int -9223372036854775808 w64"},
        FoldRow{"NegateBeyondTheSignedRange",
                "-(18446744073709551615)",
                "float -1.8446744073709552e+19 w64"},
        FoldRow{"SineOfInteger", "sin(1)", "float 0.8414709848078965 w64"},
        FoldRow{"RootOfInteger", "sqrt(2)", "float 1.4142135623730951 w64"},
        FoldRow{"SineOfBoolean", "sin(true)", "none"},
        FoldRow{"SineOfFloat", "sin(pi / 2)", "float 1 w64"},
        FoldRow{"LnOfZero", "ln(0.0)", "float -inf w64"},
        FoldRow{"NegateLowest", "-(-9223372036854775808 * 1)", "int -9223372036854775808 w64"},
        FoldRow{"BitwiseNot", "~5", "uint 18446744073709551610 w64"},
        FoldRow{"LogicalNot", "!true", "bool false w1"},
        FoldRow{"LogicalNotOfInteger", "!1", "none"},
        FoldRow{"UnknownName", "n + 1", "none"},
        FoldRow{"SeededConstant", "pi * 2", "float 6.2831853071795862 w64"}),
    test_support::CaseName());

// lhs and rhs are raw 64-bit patterns. isSigned chooses whether they are read as int64 or uint64,
// and width is the bit width the result is reduced to.
struct IntRow {
    const char* label;
    qasm::BinaryExpression::Op op;
    std::int64_t lhs;
    std::int64_t rhs;
    std::uint64_t width;
    bool isSigned;
    std::string expected;
};

class IntEvaluatorTest : public ::testing::TestWithParam<IntRow> {};

TEST_P(IntEvaluatorTest, FollowsTheIntegerRules) {
    const IntRow& row = GetParam();
    std::string result;
    try {
        // evalIntExpression is static, so no pass or scope is involved.
        result = describe(
            ConstEvalPass::evalIntExpression(row.op, row.lhs, row.rhs, row.width, row.isSigned));
    } catch (const ConstEvalError& error) {
        result = "error: " + error.message;
    }
    EXPECT_EQ(result, row.expected);
}

using Op = qasm::BinaryExpression::Op;
// kLowest divided or taken modulo by -1 overflows in native C++. The rows show the evaluator gives
// kLowest and 0 instead.
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();

// Shift counts act modulo 64, so 1 << 65 gives 2. Right shift is arithmetic when signed (-8 >> 1 =
// -4) and logical when unsigned (0xFFFFFFFFFFFFFFF8 >> 60 = 15). Narrow results are sign-extended
// when signed: 127 + 1 at width 8 gives -128. The unsigned 255 + 0 at width 8 prints as all 64
// bits set. Width 12 is rejected for arithmetic, yet an equality at width 12 succeeds and keeps
// w12.
INSTANTIATE_TEST_SUITE_P(
    Integers,
    IntEvaluatorTest,
    ::testing::Values(
        IntRow{"SignedModuloFollowsLeft", Op::Modulo, -7, 3, 64, true, "int -1 w64"},
        IntRow{"UnsignedModulo", Op::Modulo, -7, 3, 64, false, "uint 0 w64"},
        IntRow{"ModuloByZero", Op::Modulo, 5, 0, 64, false, "error: Division by zero."},
        IntRow{"LowestModuloMinusOne", Op::Modulo, kLowest, -1, 64, true, "int 0 w64"},
        IntRow{"ShiftTakesCountModulo64", Op::LeftShift, 1, 65, 64, true, "int 2 w64"},
        IntRow{"ShiftLosesHighBits", Op::LeftShift, kLowest, 1, 64, false, "uint 0 w64"},
        IntRow{"ArithmeticRightShift", Op::RightShift, -8, 1, 64, true, "int -4 w64"},
        IntRow{"LogicalRightShift", Op::RightShift, -8, 60, 64, false, "uint 15 w64"},
        IntRow{"Bitwise", Op::BitwiseXor, 6, 3, 64, false, "uint 5 w64"},
        IntRow{"LogicalOnIntegers",
               Op::LogicalAnd,
               1,
               1,
               64,
               true,
               "error: Unsupported binary expression operator on integer."},
        IntRow{"ReducedTo8BitsSignExtends", Op::Add, 127, 1, 8, true, "int -128 w8"},
        IntRow{"UnsignedReducedToo", Op::Add, 255, 0, 8, false, "uint 18446744073709551615 w8"},
        IntRow{"ReducedTo32Bits", Op::Multiply, 65536, 65536, 32, true, "int 0 w32"},
        IntRow{"OddWidth", Op::Add, 1, 1, 12, true, "error: Unsupported bit width."},
        IntRow{"ComparisonIgnoresWidth", Op::Equal, 1, 1, 12, true, "bool true w12"}),
    test_support::CaseName());

// Float modulo takes the sign of the left operand: -7.5 mod 2.0 leaves -1.5.
TEST(ConstEvalTest, FloatAndBoolEvaluators) {
    EXPECT_EQ(describe(ConstEvalPass::evalFloatExpression(Op::Modulo, -7.5, 2.0)),
              "float -1.5 w64");
    EXPECT_EQ(describe(ConstEvalPass::evalBoolExpression(Op::BitwiseXor, true, false)),
              "bool true w1");
    EXPECT_EQ(describe(ConstEvalPass::evalBoolExpression(Op::LogicalOr, false, false)),
              "bool false w1");
    // FAIL sits inside the try, so it runs only when the call returns instead of throwing.
    try {
        ConstEvalPass::evalFloatExpression(Op::LeftShift, 1.0, 1.0);
        FAIL() << "no exception";
    } catch (const ConstEvalError& error) {
        EXPECT_EQ(error.message, "Unsupported binary expression operator on floating point.");
    }
}

// Runs the pass over every statement of `program` and prints the rewritten statements, or the
// CompilerError of the first failing one.
std::string rewrite(ConstEvalPass& pass, const std::string& program) {
    // The parser reads the text one statement at a time and hands each statement to the callback.
    qasm::Parser parser(program);
    std::string printed;
    try {
        // Each statement is processed as soon as it is parsed. That is why x q[n * 2] can use the
        // n declared one statement earlier.
        parser.parseProgram([&](const std::shared_ptr<qasm::Statement>& statement) {
            // processStatement rewrites the statement in place, so printing it afterwards shows
            // the folded form.
            pass.processStatement(*statement);
            printed += test_support::printStatement(statement) + "\n";
        });
    } catch (const qasm::CompilerError& error) {
        // Whatever was printed before the failing statement is kept ahead of the error text.
        printed += std::string("error: ") + error.what();
    }
    return printed;
}

// Folded floats print with an f suffix, and a boolean gate argument prints as 1. Unknown names
// such as theta and i stay unevaluated, while their neighbours are still folded.
TEST(ConstEvalTest, RewritesGateCallsInPlace) {
    ConstEvalPass pass;
    seedConstants(pass);
    EXPECT_EQ(rewrite(pass,
                      "rx(pi/2) q[1+1];\n"
                      "ctrl(1+1) @ pow(2.0*2) @ negctrl @ inv @ U(true, theta, -(1+1)) q[i], r;\n"
                      "const uint n = 3;\n"
                      "x q[n * 2];"),
              "rx(1.5707963267948966f) q[2];\n"
              "ctrl(2) @ pow(4f) @ negctrl @ inv @ U(1, theta, -2) q[i], r;\n"
              "const uint n = 3;\n"
              "x q[6];\n");
}

// OpenQASM 2 has no integers: with `realArguments` set, a gate argument's arithmetic is real,
// while every other expression (indices, counts) keeps integer arithmetic.
TEST(ConstEvalTest, RealArgumentsTakeIntegersAsDoubles) {
    ConstEvalPass pass;
    seedConstants(pass);
    pass.realArguments = true;
    const auto argument = [&](const std::string& text) {
        return describe(*pass.evaluateArgument(parseExpression(text)));
    };
    EXPECT_EQ(argument("1 / 2"), "float 0.5 w64");
    EXPECT_EQ(argument("2 ^ -1"), "float 0.5 w64");
    // 0.75 + (1.0 / 3.0) * pi = 0.75 + 1.0471975511965976 = 1.7971975511965976.
    EXPECT_EQ(argument("3 / 4 + 1 / 3 * pi"), "float 1.7971975511965976 w64");
    // With no operation to redo in real arithmetic, the bare literal comes back as uint.
    EXPECT_EQ(argument("7"), "uint 7 w64");
    // visit ignores realArguments. Only evaluateArgument applies it.
    EXPECT_EQ(describe(*pass.visit(parseExpression("1 / 2"))), "uint 0 w64");
    // The gate argument 1/2 becomes 0.5. The index 3/2 and the ctrl count 5/2 keep integer
    // division, giving 1 and 2.
    EXPECT_EQ(rewrite(pass, "rz(1/2) q[3/2];\nctrl(5/2) @ x q[0], q[1], q[2];"),
              "rz(0.5f) q[1];\nctrl(2) @ x q[0], q[1], q[2];\n");
    pass.realArguments = false;
    EXPECT_EQ(argument("1 / 2"), "uint 0 w64");
}

// 200000 alternating "+2" and "-1" form 100000 pairs, each adding 1, so the result is 1 + 100000 =
// 100001. The parsed tree is 200000 binary nodes deep.
TEST(ConstEvalTest, LongFlatChainFoldsWithoutRecursion) {
    std::string chain = "1";
    for (int i = 0; i < 200000; ++i) {
        chain += i % 2 == 0 ? "+2" : "-1";
    }
    EXPECT_EQ(fold(chain), "uint 100001 w64");
}

TEST(ConstEvalTest, FailureKeepsEarlierRewritesAndNamesThePosition) {
    ConstEvalPass pass;
    qasm::Parser parser(std::string("\n  rz(1+1, 2/0, 3+3) q[0];"));
    const auto statements = parser.parseProgram(nullptr);
    try {
        pass.processStatement(*statements.at(0));
        FAIL() << "no exception";
    } catch (const qasm::CompilerError& error) {
        EXPECT_STREQ(error.what(), "<input>:2:3:\nConstant Evaluation: Division by zero.");
    }
    // Arguments are rewritten one by one until the failure. 1+1 is already 2, while 2/0 and the
    // later 3+3 stay as unfolded nodes, printed in prefix form.
    EXPECT_EQ(test_support::printStatement(statements[0]), "rz(2, /(2, 0), +(3, 3)) q[0];");
}

// Redeclaring a is accepted, but the first value is kept: a stays 5 and f = 5 * 0.5 = 2.5. The
// stored value keeps the initializer's own kind and width, so 300 under uint[8] is uint 300 w64.
// The non-const x is never recorded.
TEST(ConstEvalTest, ConstantDeclarations) {
    ConstEvalPass pass;
    EXPECT_EQ(rewrite(pass,
                      "const int a = 5;\nconst int a = 6;\nconst uint[8] big = 300;\n"
                      "int x = y;\nconst float f = a * 0.5;"),
              "const int a = 5;\nconst int a = 6;\nconst uint[8] big = 300;\nint x = y;\n"
              "const float f = 2.5f;\n");
    EXPECT_EQ(describe(pass.scopes[0].at("a")), "uint 5 w64");
    EXPECT_EQ(describe(pass.scopes[0].at("big")), "uint 300 w64");
    EXPECT_EQ(pass.scopes[0].count("x"), 0u);

    ConstEvalPass other;
    // Both errors point at column 7, where the declared type begins after "const ".
    EXPECT_EQ(rewrite(other, "const bit b;"),
              "error: <input>:1:7:\nConstant Evaluation: Constant declaration initialization "
              "expression must be initialized.");
    EXPECT_EQ(rewrite(other, "const int c = y + 1;"),
              "error: <input>:1:7:\nConstant Evaluation: Constant declaration initialization "
              "expression must be const.");
    // The same pass still works after earlier errors. The bool constant t folds to 1 and is
    // substituted into the index.
    EXPECT_EQ(rewrite(other, "const bool t = 1 < 2;\nx q[t];"), "const bool t = 1;\nx q[1];\n");
}

TEST(ConstEvalTest, InnerScopeShadowsOuterUntilRemoved) {
    ConstEvalPass pass;
    seedConstants(pass);
    // Lookup prefers the last scope, so the inner pi = 3.0 shadows the seeded one until that scope
    // is popped.
    pass.scopes.emplace_back();
    pass.scopes.back().emplace("pi", ConstEvalValue(3.0));
    EXPECT_EQ(describe(*pass.visit(parseExpression("pi"))), "float 3 w64");
    pass.scopes.pop_back();
    EXPECT_EQ(describe(*pass.visit(parseExpression("pi"))), "float 3.1415926535897931 w64");
}

// Parses a declaration, takes the still-unresolved type from alternative 0 of its variant, and has
// the pass visit it. The resolved type's toString is returned, or the error text.
std::string resolve(ConstEvalPass& pass, const std::string& declaration) {
    qasm::Parser parser(declaration);
    const auto statement =
        std::static_pointer_cast<qasm::DeclarationStatement>(parser.parseProgram(nullptr).at(0));
    try {
        return std::get<0>(statement->type)->accept(&pass)->toString();
    } catch (const ConstEvalError& error) {
        return "error: " + error.message;
    }
}

TEST(ConstEvalTest, ResolvesDesignators) {
    ConstEvalPass pass;
    // n is unsigned and k signed. Both hold 4, and both are accepted as designators below.
    pass.scopes[0].emplace("n", ConstEvalValue(std::int64_t{4}, false));
    pass.scopes[0].emplace("k", ConstEvalValue(std::int64_t{4}, true));
    EXPECT_EQ(resolve(pass, "int[n] a;"), "int[4]");
    EXPECT_EQ(resolve(pass, "qubit[k * 2] a;"), "qubit[8]");
    // Missing designators take defaults: qreg gets 1 and float gets 64. bool shows none.
    EXPECT_EQ(resolve(pass, "qreg a;"), "qubit[1]");
    EXPECT_EQ(resolve(pass, "float a;"), "float[64]");
    EXPECT_EQ(resolve(pass, "bool a;"), "bool");
    EXPECT_EQ(resolve(pass, "int[-1] a;"), "error: Designator must be an unsigned integer.");
    EXPECT_EQ(resolve(pass, "int[1.5] a;"), "error: Designator must be an unsigned integer.");
    EXPECT_EQ(resolve(pass, "int[true] a;"), "error: Designator must be an unsigned integer.");
    EXPECT_EQ(resolve(pass, "int[m] a;"), "error: Designator must be a constant expression.");
}

TEST(ConstEvalTest, ResolvesArraySizes) {
    ConstEvalPass pass;
    // A null designator on Float resolves to the default width, so the element prints as
    // float[64].
    const auto element = std::make_shared<qasm::DesignatedType<std::shared_ptr<qasm::Expression>>>(
        qasm::DesignatedTy::Float, nullptr);
    const auto sized = [&](std::shared_ptr<qasm::Expression> size) {
        qasm::ArrayType<std::shared_ptr<qasm::Expression>> array(element, std::move(size));
        try {
            return array.accept(&pass)->toString();
        } catch (const ConstEvalError& error) {
            return "error: " + error.message;
        }
    };
    // Unlike a designator, an array size must be unsigned: the signed constant 10 is rejected.
    EXPECT_EQ(sized(std::make_shared<qasm::Constant>(std::int64_t{10}, false)), "float[64][10]");
    EXPECT_EQ(sized(std::make_shared<qasm::Constant>(std::int64_t{10}, true)),
              "error: Array size must be an unsigned integer.");
    EXPECT_EQ(sized(std::make_shared<qasm::IdentifierExpression>("n")),
              "error: Array size must be a constant expression.");
    const auto badElement =
        std::make_shared<qasm::DesignatedType<std::shared_ptr<qasm::Expression>>>(
            qasm::DesignatedTy::Int, std::make_shared<qasm::IdentifierExpression>("m"));
    // The element type and the size both name unknown constants. Only the element's designator
    // error appears, because the element is resolved first.
    qasm::ArrayType<std::shared_ptr<qasm::Expression>> array(
        badElement, std::make_shared<qasm::IdentifierExpression>("n"));
    try {
        array.accept(&pass);
        FAIL() << "no exception";
    } catch (const ConstEvalError& error) {
        EXPECT_EQ(error.message, "Designator must be a constant expression.");
    }
}

}  // namespace
