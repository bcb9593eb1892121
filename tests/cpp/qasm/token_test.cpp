/*
 * Checks Token's fixed enumerator numbers and the names kindToString gives them, then toString.
 * toString adds a payload in parentheses only for identifiers, string literals, layout comments
 * and numeric literals; for every other kind it prints the name alone. The scanner tests rely on
 * this text when they compare token streams.
 */
#include "qasm/token.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/case_name.hpp"

namespace {

using qasm::Token;
using Kind = Token::Kind;

// number is cast to Kind, so each row checks both the numbering and the printed name.
struct KindRow {
    const char* label;
    int number;
    const char* printed;
};

class KindNameTest : public ::testing::TestWithParam<KindRow> {};

TEST_P(KindNameTest, PrintsTheFixedName) {
    const KindRow& row = GetParam();
    EXPECT_EQ(Token::kindToString(static_cast<Kind>(row.number)), row.printed);
}

// Several names differ from the enumerator spelling: OpenQasm prints "OPENQASM", CReg prints
// "cReg", and Dim prints "#dim".
INSTANTIATE_TEST_SUITE_P(Kinds,
                         KindNameTest,
                         ::testing::Values(KindRow{"None", 0, "None"},
                                           KindRow{"OpenQasm", 1, "OPENQASM"},
                                           KindRow{"DefCalGrammar", 3, "DefCalGrammar"},
                                           KindRow{"ReadOnly", 25, "readOnly"},
                                           KindRow{"CReg", 29, "cReg"},
                                           KindRow{"NegCtrl", 45, "negCtrl"},
                                           KindRow{"Dim", 46, "#dim"},
                                           KindRow{"False", 53, "false"},
                                           KindRow{"LBracket", 54, "["},
                                           KindRow{"Semicolon", 61, ";"},
                                           KindRow{"Eof", 62, "Eof"},
                                           KindRow{"Dot", 63, "."},
                                           KindRow{"Arrow", 66, "->"},
                                           KindRow{"DoubleAsteriskEquals", 95, "**="},
                                           KindRow{"RightShift", 101, ">>"},
                                           KindRow{"Imag", 102, "imag"},
                                           KindRow{"Underscore", 103, "underscore"},
                                           KindRow{"S", 109, "s"},
                                           KindRow{"DoubleQuote", 110, "\""},
                                           KindRow{"SingleQuote", 111, "'"},
                                           KindRow{"Backslash", 112, "\\"},
                                           KindRow{"Identifier", 113, "Identifier"},
                                           KindRow{"FloatLiteral", 117, "FloatLiteral"},
                                           KindRow{"Sqrt", 123, "sqrt"},
                                           KindRow{"OutputPermutation", 125, "OutputPermutation"}),
                         test_support::CaseName());

// Pins the numbering, so inserting or reordering enumerators makes this test fail.
TEST(TokenTest, EnumeratorsHaveTheirFixedNumbers) {
    EXPECT_EQ(static_cast<int>(Kind::Barrier), 51);
    EXPECT_EQ(static_cast<int>(Kind::Eof), 62);
    EXPECT_EQ(static_cast<int>(Kind::Comma), 64);
    EXPECT_EQ(static_cast<int>(Kind::LessThan), 96);
    EXPECT_EQ(static_cast<int>(Kind::Dt), 104);
    EXPECT_EQ(static_cast<int>(Kind::HardwareQubit), 114);
    EXPECT_EQ(static_cast<int>(Kind::InitialLayout), 124);
}

// 126 is one past OutputPermutation (125) and -1 is below None (0), and both throw "Unknown token
// kind".
TEST(TokenTest, KindOutsideTheListThrows) {
    try {
        Token::kindToString(static_cast<Kind>(126));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unknown token kind");
    }
    EXPECT_THROW(Token::kindToString(static_cast<Kind>(-1)), std::runtime_error);
}

// The string payload prints inside double quotes, so an empty string gives two quote characters.
TEST(TokenTest, ToStringShowsPayloadsOfNamesStringsAndNumbers) {
    Token token;
    token.kind = Kind::Identifier;
    token.text = "q";
    EXPECT_EQ(token.toString(), "Identifier (q)");

    token.kind = Kind::StringLiteral;
    token.text = "";
    EXPECT_EQ(token.toString(), "StringLiteral (\"\")");

    token.kind = Kind::InitialLayout;
    token.text = "// i 0 1";
    EXPECT_EQ(token.toString(), "InitialLayout (// i 0 1)");

    token = Token{};
    token.kind = Kind::IntegerLiteral;
    token.value = 5;
    EXPECT_EQ(token.toString(), "IntegerLiteral (5)");
    // 2^63 read as unsigned wraps to the lowest signed value; the payload prints signed.
    token.value = static_cast<std::int64_t>(9223372036854775808ULL);
    EXPECT_EQ(token.toString(), "IntegerLiteral (-9223372036854775808)");

    token = Token{};
    token.kind = Kind::FloatLiteral;
    // Floats print with six significant digits and switch to exponent form for very small or large
    // values: 3.14159265 becomes 3.14159, and 1e20 becomes 1e+20.
    for (const auto& [value, printed] : {std::pair{1e-7, "1e-07"},
                                         std::pair{3.14159265, "3.14159"},
                                         std::pair{1500.0, "1500"},
                                         std::pair{1e20, "1e+20"}}) {
        token.realValue = value;
        EXPECT_EQ(token.toString(), std::string("FloatLiteral (") + printed + ")");
    }
}

// HardwareQubit omits its value, which is why describe in the scanner tests appends the number
// itself. A default Token has kind None.
TEST(TokenTest, ToStringOfOtherKindsIsTheNameAlone) {
    Token token;
    token.kind = Kind::HardwareQubit;
    token.value = 3;
    EXPECT_EQ(token.toString(), "HardwareQubit");
    token.kind = Kind::CReg;
    token.text = "creg";
    EXPECT_EQ(token.toString(), "cReg");
    EXPECT_EQ(Token{}.toString(), "None");
}

}  // namespace
