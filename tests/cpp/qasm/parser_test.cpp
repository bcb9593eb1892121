/*
 * Tests the qasm parser from source text to either the tree printer's output or its full error
 * text. Two parameterised suites run ParseRow tables through parseAndPrint: one takes whole
 * programs, the other wraps an expression as the value of an assignment. Standalone tests cover
 * the short stderr line, callback mode, stream input, statement positions, parsing of layout
 * comments, and the nesting limits on expressions and if statements. Stderr is captured around
 * parses that fail, so error lines stay out of the test log.
 */
#include "qasm/parser.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "qasm/tree_printer.hpp"
#include "support/case_name.hpp"

namespace {

using test_support::parseAndPrint;

// One table row: label identifies it, input is the source, and expected is either printed
// statements or text starting with "error".
struct ParseRow {
    const char* label;
    std::string input;
    std::string expected;
};

class ParseTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseTest, PrintsTreeOrError) {
    const ParseRow& row = GetParam();
    ::testing::internal::CaptureStderr();
    // parseAndPrint returns the printed statements, or "error: " followed by position and message,
    // as the rows show.
    const std::string printed = parseAndPrint(row.input);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, row.expected);
}

// Each expression is parsed as the value of "x = <expression>;".
class ExpressionTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ExpressionTest, BindsAsExpected) {
    const ParseRow& row = GetParam();
    ::testing::internal::CaptureStderr();
    const std::string printed = parseAndPrint("x = " + row.input + ";");
    ::testing::internal::GetCapturedStderr();
    // Error rows are compared as written because their columns count the four-character "x = "
    // prefix. For example, in "x = a % b" the '%' is at column 7. Other rows are wrapped back into
    // the assignment with its newline.
    EXPECT_EQ(printed,
              row.expected.rfind("error", 0) == 0 ? row.expected : "x = " + row.expected + ";\n");
}

// The printer writes the operator before its parenthesised operands, so nesting shows binding. In
// this grammar comparison binds tighter than addition. A minus right before a number folds into a
// signed literal, as in ^(2, -1), but a leading minus prints as neg over the whole term, as in
// neg(^(2, 2)). Floats print with an f suffix and 0x10 as 16.
INSTANTIATE_TEST_SUITE_P(
    Precedence,
    ExpressionTest,
    ::testing::Values(
        ParseRow{"MulOverAdd", "1 + 2 * 3", "+(1, *(2, 3))"},
        ParseRow{"ComparisonOverAdd", "1 + 2 < 3", "+(1, <(2, 3))"},
        ParseRow{"ComparisonLeftAssociative", "a < b < c", "<(<(a, b), c)"},
        ParseRow{"PowerRightAssociative", "a ^ b ^ c", "^(a, ^(b, c))"},
        ParseRow{"PowerChainWithSignedExponents", "2 ^ -1 ^ -a", "^(2, neg(^(1, neg(a))))"},
        ParseRow{"PowerOverMul", "2 * 3 ^ 2", "*(2, ^(3, 2))"},
        ParseRow{"LeadingNegateTakesTerm", "-a * b", "neg(*(a, b))"},
        ParseRow{"LeadingNegateThenAdd", "-a + b", "+(neg(a), b)"},
        ParseRow{"BitwiseNotThenAdd", "~a + b", "+(~(a), b)"},
        ParseRow{"NegateInsidePrimary", "2 * -a", "*(2, neg(a))"},
        ParseRow{"MinusBindsLooserThanPower", "2 * -a ^ b", "*(2, neg(^(a, b)))"},
        ParseRow{"NegativeLiteralBaseOfPower", "-2 ^ 2", "neg(^(2, 2))"},
        ParseRow{"NegativeFloatBaseOfPower", "-1.5 ^ 2", "neg(^(1.5f, 2))"},
        ParseRow{"ParenthesisedNegativeBase", "(-2) ^ 2", "^(-2, 2)"},
        ParseRow{"SignedExponent", "2 ^ -1", "^(2, -1)"},
        ParseRow{"NotStopsBeforeComparison", "!a", "!(a)"},
        ParseRow{"Parentheses", "(1 + 2) * 3", "*(+(1, 2), 3)"},
        ParseRow{"Functions", "sin(pi / 2) + sqrt(2.0)", "+(sin(/(pi, 2)), sqrt(2f))"},
        ParseRow{
            "AllComparisons", "a == b != c <= d >= e > f", ">(>=(<=(!=(==(a, b), c), d), e), f)"},
        ParseRow{"Literals", "true - 1.5 - 0x10", "-(-(true, 1.5f), 16)"},
        ParseRow{"NegativeLiteralIsSigned", "a * -2", "*(a, -2)"},
        ParseRow{"MinusAfterNameSubtracts", "a-1", "-(a, 1)"},
        ParseRow{"MinusAfterParenthesisSubtracts", "(a)-0.5", "-(a, 0.5f)"},
        ParseRow{"MinusAfterLiteralSubtracts", "3-1", "-(3, 1)"},
        ParseRow{"ModuloIsNoOperator", "a % b", "error: <input>:1:7:\nExpected ';', got '%'."},
        ParseRow{"FunctionNeedsParenthesis",
                 "sin pi",
                 "error: <input>:1:9:\nExpected '(', got 'Identifier'."},
        ParseRow{"MissingOperand", "", "error: <input>:1:5:\nExpected expression, got ;."},
        ParseRow{
            "IndexIsNoExpression", "a[0] + b[1]", "error: <input>:1:6:\nExpected ';', got '['."}),
    test_support::CaseName());

// Error texts name token kinds such as 'Identifier' and 'Eof'. Old forms print in the new style:
// qreg as qubit[n], creg as bit[n], and measure-arrow as an assignment. In LayoutBeforeVersion,
// "// o 3 3 1" gives {1->2, 3->0}, because the repeated 3 keeps its first position, 0.
INSTANTIATE_TEST_SUITE_P(
    Statements,
    ParseTest,
    ::testing::Values(
        ParseRow{"Empty", "", ""},
        ParseRow{"OnlyComments", "// nothing\n/* here */", ""},
        ParseRow{"Versions", "OPENQASM 3.0;", "OPENQASM 3;\n"},
        ParseRow{"VersionAsInteger",
                 "OPENQASM 3;",
                 "error: <input>:1:10:\nExpected 'FloatLiteral', got 'IntegerLiteral'."},
        ParseRow{"SecondVersion",
                 "OPENQASM 2.0;\nOPENQASM 3.0;",
                 "error: <input>:2:1:\nVersion declaration must be at the beginning of the file."},
        ParseRow{"LayoutBeforeVersion",
                 "// i 1 0 2\n// o 3 3 1\nOPENQASM 2.0;",
                 "initial layout {0->1, 1->0, 2->2}\noutput permutation {1->2, 3->0}\n"
                 "OPENQASM 2;\n"},
        ParseRow{"GateWithoutParameters", "gate g q { }", "gate g q { }\n"},
        ParseRow{"GateEmptyParameters",
                 "gate g() q { }",
                 "error: <input>:1:8:\nExpected 'Identifier', got ')'."},
        ParseRow{"GateWithBody",
                 "gate g(a, b) q, r { x q; ctrl @ rx(a) q, r; reset r; barrier q; }",
                 "gate g(a, b) q, r { x q; ctrl @ rx(a) q, r; reset r; barrier q; }\n"},
        ParseRow{"GateBodyWithMeasure",
                 "gate g q { measure q -> c; }",
                 "error: <input>:1:12:\nExpected quantum statement in gate body, got 'measure'."},
        ParseRow{"GateBodyCutOff",
                 "gate g q { x q;",
                 "error: <input>:1:15:\nExpected quantum statement in gate body, got 'Eof'."},
        ParseRow{"Opaque", "opaque g q;\nopaque g(t) q, r;", "opaque g q;\nopaque g(t) q, r;\n"},
        ParseRow{
            "OpaqueWithBody", "opaque g q { }", "error: <input>:1:12:\nExpected ';', got '{'."},
        ParseRow{"Gphase", "gphase(pi);", "gphase(pi);\n"},
        ParseRow{"GateWithoutOperands", "x;", "error: <input>:1:2:\nExpected gate operands"},
        ParseRow{"SimpleForm", "x q[0], r[1];", "x q[0], r[1];\n"},
        ParseRow{"LiteralOperandsWithoutComma", "x q[0] q[1];", "x q[0], q[1];\n"},
        ParseRow{"TrailingComma", "x q[0], ;", "x q[0];\n"},
        ParseRow{"WholeRegister", "h q;", "h q;\n"},
        ParseRow{"ExpressionIndex", "x q[i * 2];", "x q[*(i, 2)];\n"},
        ParseRow{"NegativeIndex", "x q[-1];", "x q[-1];\n"},
        ParseRow{"MixedOperands", "cx q[0], r;", "cx q[0], r;\n"},
        ParseRow{"SimpleFormMissingSemicolon",
                 "x q[0]",
                 "error: <input>:1:6:\nExpected ',', got 'Eof'."},
        ParseRow{"GateCallBracketAfterArguments",
                 "rz(0.5)[2] q;",
                 "error: <input>:1:8:\nDesignator not yet supported for gate call statements"},
        ParseRow{"ModifiedCallBracket",
                 "ctrl @ x[2] q;",
                 "error: <input>:1:9:\nDesignator not yet supported for gate call statements"},
        ParseRow{"ArgumentLists", "U() q;\nU(a,) q;", "U q;\nU(a) q;\n"},
        ParseRow{"Modifiers",
                 "ctrl(2) @ inv @ x a, b, c;\nnegctrl @ pow(1/2) @ s q;",
                 "ctrl(2) @ inv @ x a, b, c;\nnegctrl @ pow(/(1, 2)) @ s q;\n"},
        ParseRow{"ModifierWithoutAt",
                 "inv x q;",
                 "error: <input>:1:5:\nExpected '@', got 'Identifier'."},
        ParseRow{"HardwareQubitOperand",
                 "x $0;",
                 "error: <input>:1:3:\nExpected 'Identifier', got 'HardwareQubit'."},
        ParseRow{"Barriers", "barrier;\nbarrier a, b,;", "barrier;\nbarrier a, b;\n"},
        ParseRow{"ResetOneOperand", "reset a, b;", "error: <input>:1:8:\nExpected ';', got ','."},
        ParseRow{"MeasureArrow",
                 "measure q[0] -> c[1];\nmeasure q -> c;",
                 "c[1] = measure q[0];\nc = measure q;\n"},
        ParseRow{
            "MeasureWithoutArrow", "measure q;", "error: <input>:1:10:\nExpected '->', got ';'."},
        ParseRow{"Assignments",
                 "c[0] = measure q[0];\na += 1;\nb **= 2;\nd <<= e;",
                 "c[0] = measure q[0];\na += 1;\nb **= 2;\nd <<= e;\n"},
        ParseRow{"TwoIndices",
                 "c[0][1] = 1;",
                 "error: <input>:1:5:\nMultidimensional indexing not supported yet."},
        ParseRow{"NoAssignmentOperator",
                 "c[0] + 1;",
                 "error: <input>:1:6:\nExpected assignment operator"},
        ParseRow{"ArrayValue",
                 "a = [1, 2];",
                 "error: <input>:1:5:\nArray expressions not supported yet"},
        ParseRow{"IdentifierThenIdentifierIsCall", "a b;", "a b;\n"},
        ParseRow{"Declarations",
                 "qreg q[5];\ncreg c[5];\nqubit[5] r;\nbit[5] d;\nqreg z;\nbool b = true;\n"
                 "const int[8] n = 3;\nfloat f;\nangle[20] t;\nduration u;\nuint[n+1] w;",
                 "qubit[5] q;\nbit[5] c;\nqubit[5] r;\nbit[5] d;\nqubit z;\nbool b = true;\n"
                 "const int[8] n = 3;\nfloat f;\nangle[20] t;\nduration u;\nuint[+(n, 1)] w;\n"},
        ParseRow{"NewFormWithOldDesignator",
                 "qubit q[5];",
                 "error: <input>:1:8:\nIn OpenQASM 3.0, the designator has been changed to "
                 "`type[designator] identifier;`"},
        ParseRow{"OldFormWithNewDesignator",
                 "qreg[5] q;",
                 "error: <input>:1:5:\nExpected 'Identifier', got '['."},
        ParseRow{
            "BoolDesignator", "bool[2] b;", "error: <input>:1:6:\nType does not allow designator"},
        ParseRow{"ConstWithoutType", "const x = 1;", "error: <input>:1:9:\nExpected type"},
        ParseRow{"If", "if (c == 1) x q; else { y q; }", "if (==(c, 1)) { x q; } else { y q; }\n"},
        ParseRow{"IfWithoutParenthesis",
                 "if c == 1 x q;",
                 "error: <input>:1:4:\nExpected '(', got 'Identifier'. after if keyword."},
        ParseRow{"IfConditionUnclosed",
                 "if (c x q;",
                 "error: <input>:1:7:\nExpected ')', got 'Identifier'. after if condition."},
        ParseRow{"EmptyBlock", "if (c) {}", "if (c) { }\n"},
        ParseRow{
            "BlockCutOff", "if (c) { x q[0];", "error: <input>:1:16:\nExpected '}', got 'Eof'."},
        ParseRow{"NoStatementForm", "for", "error: <input>:1:1:\nExpected statement, got 'for'."},
        ParseRow{"While", "while", "error: <input>:1:1:\nExpected statement, got 'while'."},
        ParseRow{"ClosingBrace", "}", "error: <input>:1:1:\nExpected statement, got '}'."},
        ParseRow{"StatementPrintsToken",
                 "3;",
                 "error: <input>:1:1:\nExpected statement, got 'IntegerLiteral (3)'."},
        ParseRow{"ExpectShowsKindOnly",
                 "qreg q r;",
                 "error: <input>:1:8:\nExpected ';', got 'Identifier'."},
        ParseRow{"PositionOnLaterLine",
                 "qreg q[2];\n  x q[0]\n;;",
                 "error: <input>:3:2:\nExpected statement, got ';'."}),
    test_support::CaseName());

TEST(ParserTest, ErrorWritesShortLineToStandardError) {
    ::testing::internal::CaptureStderr();
    // Besides the full returned text, a failure writes one line to stderr giving the line and
    // column in words.
    const std::string printed = parseAndPrint("qreg q[2];\nfor");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error at line 2, column 1: Expected statement, got 'for'.\n");
    EXPECT_EQ(printed, "error: <input>:2:1:\nExpected statement, got 'for'.");
}

TEST(ParserTest, CallbackReceivesEachStatementAndResultStaysEmpty) {
    qasm::Parser parser(std::string("qreg q[1];\nx q[0];\n"));
    std::string seen;
    // With a callback every statement goes to it in source order, and the returned vector stays
    // empty.
    const auto result = parser.parseProgram([&](std::shared_ptr<qasm::Statement> statement) {
        seen += test_support::printStatement(statement) + "|";
    });
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(seen, "qubit[1] q;|x q[0];|");
}

TEST(ParserTest, ParsesFromAStreamTheCallerOwns) {
    // The stream is declared before the parser, so it is destroyed after it and outlives every
    // read.
    std::istringstream stream("h q;");
    qasm::Parser parser(stream);
    EXPECT_EQ(test_support::printStatements(parser.parseProgram(nullptr)), "h q;\n");
}

TEST(ParserTest, StatementPositionsAreTheirFirstTokens) {
    qasm::Parser parser(std::string("qreg q[1];\n  const int n = 1;\n x q[0];"));
    const auto statements = parser.parseProgram(nullptr);
    ASSERT_EQ(statements.size(), 3u);
    EXPECT_EQ(statements[1]->debugInfo.toString(), "<input>:2:9");
    EXPECT_EQ(statements[2]->debugInfo.toString(), "<input>:3:2");
}

TEST(ParserTest, PermutationKeepsFirstPositionOfRepeatedNumbers) {
    // Each number maps to its position in the list, and a repeated number keeps its first one. A
    // non-number gives an empty map. 4294967297 is 2^32 + 1, and the resulting key 1 shows it is
    // reduced modulo 2^32. Twenty digits do not fit an unsigned long long, so std::out_of_range
    // escapes.
    EXPECT_EQ(qasm::Parser::parsePermutation("// i 1 0 2"),
              (qc::Permutation{{1, 0}, {0, 1}, {2, 2}}));
    EXPECT_EQ(qasm::Parser::parsePermutation("// o 3 3 1"), (qc::Permutation{{3, 0}, {1, 2}}));
    EXPECT_TRUE(qasm::Parser::parsePermutation("// i x").empty());
    EXPECT_EQ(qasm::Parser::parsePermutation("// i 4294967297"), (qc::Permutation{{1, 0}}));
    EXPECT_THROW(qasm::Parser::parsePermutation("// i 99999999999999999999"), std::out_of_range);
}

TEST(ParserTest, DeepExpressionNestingIsAnErrorNotAStackOverflow) {
    const std::string parentheses =
        "x = " + std::string(200000, '(') + "1" + std::string(200000, ')') + ";";
    // Only the first 21 characters are compared, which cover the prefix through the column digits
    // of where nesting is cut off.
    EXPECT_EQ(parseAndPrint(parentheses).substr(0, 21), "error: <input>:1:1005");

    // Each of the 100000 minuses before 'a' nests one level, so the same expression limit applies
    // to unary chains.
    std::string negations = "x = 1 * " + std::string(100000, '-') + "a;";
    ::testing::internal::CaptureStderr();
    EXPECT_NE(parseAndPrint(negations).find("Expression nesting exceeds"), std::string::npos);
    ::testing::internal::GetCapturedStderr();
}

// The limit is on nesting: a flat chain is one level however long it is.
TEST(ParserTest, FlatChainsAreNoNesting) {
    std::string sum = "x = 1";
    std::string expected = "x = 1";
    for (int i = 0; i < 1000; ++i) {
        sum += "+1";
        // Each step wraps the previous sum as the left operand, so after two steps the text is "x
        // = +(+(1, 1), 1)". substr(4) drops the "x = " prefix.
        expected = "x = +(" + expected.substr(4) + ", 1)";
    }
    EXPECT_EQ(parseAndPrint(sum + ";"), expected + ";\n");

    std::string chain = "x = 1";
    for (int i = 0; i < 200000; ++i) {
        // The pattern cycles through *2, -a and <b, mixing three binary levels over 200000
        // operators. It still parses as one statement with no nesting error.
        chain += i % 3 == 0 ? "*2" : i % 3 == 1 ? "-a" : "<b";
    }
    qasm::Parser parser(chain + ";");
    EXPECT_EQ(parser.parseProgram(nullptr).size(), 1u);
}

TEST(ParserTest, DeepIfNestingIsAnError) {
    std::string program;
    for (int i = 0; i < 100000; ++i) {
        // Each if takes the next as its body, so 100000 of them nest far past the 256-level limit.
        program += "if (c) ";
    }
    program += "x q;";
    ::testing::internal::CaptureStderr();
    EXPECT_NE(parseAndPrint(program).find("If statement nesting exceeds the limit of 256 levels."),
              std::string::npos);
    ::testing::internal::GetCapturedStderr();
}

TEST(ParserTest, ExpressionsUpToTheLimitParse) {
    // 900 levels stay under the expression limit, and the printer drops redundant parentheses,
    // leaving "x = 1;".
    const std::string program = "x = " + std::string(900, '(') + "1" + std::string(900, ')') + ";";
    EXPECT_EQ(parseAndPrint(program), "x = 1;\n");
}

}  // namespace
