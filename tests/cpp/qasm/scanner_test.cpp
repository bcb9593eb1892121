/*
 * Tests the QASM scanner through the tokens it returns. The table-driven suite passes each input
 * to scanAll. scanAll joins each token's describe text with " | " until Eof, or stops at the first
 * CompilerError and renders its position and message, and the row's two expected strings are
 * compared whole. The standalone tests pin down token positions, repeated Eof, layout comments,
 * bit-exact float values against strtod, and the constructor that scans a character range in
 * place. The last test covers the static digit helpers.
 */
#include "qasm/scanner.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qasm/compiler_error.hpp"
#include "support/case_name.hpp"

namespace {

using qasm::Scanner;
using qasm::Token;
using Kind = Token::Kind;

// Starts from toString and adds what toString leaves out. For HardwareQubit it appends the qubit
// number, because toString prints that kind's name alone, so "$3" becomes "HardwareQubit 3". It
// appends " signed" when isSigned is set, which lets rows tell a folded sign such as "(-1" apart
// from a minus operator followed by "1".
std::string describe(const Token& token) {
    std::string text = token.toString();
    if (token.kind == Kind::HardwareQubit) {
        text += " " + std::to_string(token.value);
    }
    if (token.isSigned) {
        text += " signed";
    }
    return text;
}

// tokens holds every token before Eof or before the fault. error stays empty when the whole input
// scans, which is how rows without a fault match.
struct Scanned {
    std::string tokens;
    std::string error;
};

// Scans `text` to its end (with a bound, so that a scanner that stops advancing fails the test
// instead of hanging it) or to its first lexical fault, given as "line:column: message". The
// scanner writes nothing to standard error itself.
Scanned scanAll(const std::string& text) {
    std::istringstream stream(text);
    Scanned scanned;
    ::testing::internal::CaptureStderr();
    try {
        Scanner scanner(&stream);
        // Tokens scanned before a throw stay in scanned.tokens. A row such as "x
        // 18446744073709551616" therefore expects both "Identifier (x)" and an error.
        for (int i = 0; i < 1000; ++i) {
            const Token token = scanner.next();
            if (token.kind == Kind::Eof) {
                break;
            }
            // The separator goes only between tokens, so a single token has no " | " and no tokens
            // gives "".
            scanned.tokens += (scanned.tokens.empty() ? "" : " | ") + describe(token);
        }
    } catch (const qasm::CompilerError& error) {
        scanned.error = std::to_string(error.debugInfo.line) + ":" +
                        std::to_string(error.debugInfo.column) + ": " + error.message;
        // A scanner built over a stream is expected to name its file "<input>" in every fault.
        EXPECT_EQ(error.debugInfo.filename, "<input>");
    }
    // Reached on both the normal and the fault path, so the capture started before the try always
    // ends here.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return scanned;
}

// label becomes the test case name through CaseName. An empty error means the input must reach Eof
// without a fault.
struct ScanRow {
    const char* label;
    std::string input;
    std::string tokens;
    std::string error;
};

class ScanTest : public ::testing::TestWithParam<ScanRow> {};

TEST_P(ScanTest, GivesTokensOrAPositionedFault) {
    const ScanRow& row = GetParam();
    const Scanned scanned = scanAll(row.input);
    EXPECT_EQ(scanned.tokens, row.tokens);
    EXPECT_EQ(scanned.error, row.error);
}

// Built with the count constructor because a NUL inside a string literal would end the text when
// it is turned into std::string. Concatenating it keeps the NUL in the row inputs.
const std::string kNul(1, '\0');

// Main rules in the rows. A '-' after an operand (name, literal, ')', ']', hardware qubit, true)
// is subtraction. After '(', '[', ',', '^' or '=' it folds into the number; only integers then
// carry " signed". Prefixes are lowercase, and digits outside the base end the literal. 64-bit
// values print signed, so 0xFFFF_FFFF_FFFF_FFFF shows -1. Range faults point at the literal's
// first column. Subnormals are kept, underflow gives 0, and overflow is a fault. Unknown bytes
// print as signed char codes: '#' is 35, and byte 0xCF (207) prints as 207-256 = -49.
INSTANTIATE_TEST_SUITE_P(
    Lexemes,
    ScanTest,
    ::testing::Values(
        ScanRow{"Empty", "", "", ""},
        ScanRow{"MinusAfterNameSubtracts", "a-1", "Identifier (a) | - | IntegerLiteral (1)", ""},
        ScanRow{"SpacedMinus", "a - 1", "Identifier (a) | - | IntegerLiteral (1)", ""},
        ScanRow{"MinusAfterBlankSubtracts", "a -1", "Identifier (a) | - | IntegerLiteral (1)", ""},
        ScanRow{
            "MinusAfterOperandsSubtracts",
            "2-1 ) -1 ]-1 $0-1 true-1 1.5-1",
            "IntegerLiteral (2) | - | IntegerLiteral (1) | ) | - | IntegerLiteral (1) | ] | - | "
            "IntegerLiteral (1) | HardwareQubit 0 | - | IntegerLiteral (1) | true | - | "
            "IntegerLiteral (1) | FloatLiteral (1.5) | - | IntegerLiteral (1)",
            ""},
        ScanRow{"MinusElsewhereIsASign",
                "(-1 [-1 ,-2.5 ^-1 =-1",
                "( | IntegerLiteral (-1) signed | [ | IntegerLiteral (-1) signed | , | "
                "FloatLiteral (-2.5) | ^ | IntegerLiteral (-1) signed | = | IntegerLiteral (-1) "
                "signed",
                ""},
        ScanRow{"MinusBeforePeriod", "-.5", "- | FloatLiteral (0.5)", ""},
        ScanRow{"NegativeHexPrefix", "-0x5", "IntegerLiteral (0) signed | Identifier (x5)", ""},
        ScanRow{
            "MinusAfterPrefix", "0x-5", "", "1:3: Negative numbers are only allowed in base 10"},
        ScanRow{"HexUpper", "0x1F", "IntegerLiteral (31)", ""},
        ScanRow{"HexLower", "0x1f", "IntegerLiteral (31)", ""},
        ScanRow{"Binary", "0b101", "IntegerLiteral (5)", ""},
        ScanRow{"Octal", "0o17", "IntegerLiteral (15)", ""},
        ScanRow{"UpperOIsNoPrefix", "0O17", "IntegerLiteral (0) | Identifier (O17)", ""},
        ScanRow{"BarePrefix", "0x", "IntegerLiteral (0)", ""},
        ScanRow{"BinaryStopsAtTwo", "0b2", "IntegerLiteral (0) | IntegerLiteral (2)", ""},
        ScanRow{"LargestInteger", "0xFFFF_FFFF_FFFF_FFFF", "IntegerLiteral (-1)", ""},
        ScanRow{"IntegerBeyond64Bits",
                "x 18446744073709551616",
                "Identifier (x)",
                "1:3: Integer literal '18446744073709551616' is out of range"},
        ScanRow{"TwoToThe63", "9223372036854775808", "IntegerLiteral (-9223372036854775808)", ""},
        ScanRow{"LowestSigned",
                "-9223372036854775808",
                "IntegerLiteral (-9223372036854775808) signed",
                ""},
        ScanRow{"NegativeBeyondSignedRange",
                "-9223372036854775809",
                "",
                "1:1: Integer literal '-9223372036854775809' is out of range"},
        ScanRow{
            "Underscores", "1_000 1__0_00", "IntegerLiteral (1000) | IntegerLiteral (1000)", ""},
        ScanRow{"BinaryFloat", "0b1.1", "", "1:4: Float literals are only allowed in base 10"},
        ScanRow{"HexFloat", "0x1.8", "", "1:4: Float literals are only allowed in base 10"},
        ScanRow{"OctalFloat", "0o7.5e1", "", "1:4: Float literals are only allowed in base 10"},
        ScanRow{
            "HexPeriodWithoutDigits", "0x.", "", "1:3: Float literals are only allowed in base 10"},
        ScanRow{"FloatBeyondDoubleRange",
                "( 1.5e999",
                "(",
                "1:3: Float literal '1.5e999' is out of range"},
        ScanRow{"NegativeFloatBeyondDoubleRange",
                "-1e400",
                "",
                "1:1: Float literal '-1e400' is out of range"},
        ScanRow{"SubnormalFloat", "1e-310", "FloatLiteral (1e-310)", ""},
        ScanRow{"FloatBelowTheSmallestDouble", "1e-400", "FloatLiteral (0)", ""},
        ScanRow{"Floats",
                ".5 5. 1e3 2.5E+2 1e",
                "FloatLiteral (0.5) | FloatLiteral (5) | FloatLiteral (1000) | FloatLiteral (250) "
                "| FloatLiteral (1)",
                ""},
        ScanRow{"HardwareQubits",
                "$3 $ $12a",
                "HardwareQubit 3 | HardwareQubit 0 | HardwareQubit 12 | Identifier (a)",
                ""},
        ScanRow{
            "StringWithQuotesAndNewline", "\"it's\na\\b\"", "StringLiteral (\"it's\na\\b\")", ""},
        ScanRow{"UnterminatedString",
                "x\n  'abc",
                "Identifier (x)",
                "2:3: Unterminated string literal"},
        ScanRow{"NumberSign", "#", "", "1:1: Unknown character '35'"},
        ScanRow{"DimIsNoKeyword", "a #dim", "Identifier (a)", "1:3: Unknown character '35'"},
        ScanRow{"Utf8Letter", "\xcf\x80", "", "1:1: Unknown character '-49'"},
        ScanRow{"SuffixKeywords", "s dt ln im", "s | dt | ln | imag", ""},
        ScanRow{"CaseSensitiveKeywords",
                "U CX OpenQasm OPENQASM creg readonly negctrl",
                "Identifier (U) | Identifier (CX) | Identifier (OpenQasm) | OPENQASM | cReg | "
                "readOnly | negCtrl",
                ""},
        ScanRow{"NameAtEndKeepsLastCharacter", "abc", "Identifier (abc)", ""},
        ScanRow{"MaximalMunch",
                "<<= &&= --> ** || |= >>= >= == != ~= ^= %= /= *= += ++ @ :",
                "<<= | && | = | - | -> | ** | || | |= | >>= | >= | == | != | ~= | ^= | %= | /= "
                "| *= | += | ++ | @ | :",
                ""},
        ScanRow{"UnterminatedBlockComment",
                "x /* y\n z *",
                "Identifier (x)",
                "1:3: Unterminated block comment"},
        ScanRow{"BlockComments",
                "a /**/ b /* / * \n */ c",
                "Identifier (a) | Identifier (b) | Identifier (c)",
                ""},
        ScanRow{"SlashAtEnd", "a /", "Identifier (a) | /", ""},
        ScanRow{"LayoutComments",
                "// i 0 1 2\n// o 3 1",
                "InitialLayout (// i 0 1 2) | OutputPermutation (// o 3 1)",
                ""},
        ScanRow{"LayoutPatternAnywhere", "// i x hi 5\n", "InitialLayout (// i x hi 5)", ""},
        ScanRow{"NotLayoutComments", "//i 0 1\n// i\n// i x\n// o\nq", "Identifier (q)", ""},
        ScanRow{"NulIsAFault", "a" + kNul + "b", "Identifier (a)", "1:2: Unexpected NUL character"},
        ScanRow{"NulInLineComment",
                "a // c" + kNul + "\nb",
                "Identifier (a)",
                "1:7: Unexpected NUL character"},
        ScanRow{"NulInBlockComment",
                "a /* " + kNul + " */ b",
                "Identifier (a)",
                "1:6: Unexpected NUL character"},
        ScanRow{"NulInsideString",
                "\"a" + kNul + "b\" c",
                "StringLiteral (\"a" + kNul + "b\") | Identifier (c)",
                ""}),
    test_support::CaseName());

TEST(ScannerTest, EmptyInputGivesEofAtLineOneColumnZeroForever) {
    std::istringstream stream("");
    Scanner scanner(&stream);
    for (int i = 0; i < 3; ++i) {
        const Token token = scanner.next();
        EXPECT_EQ(token.kind, Kind::Eof);
        EXPECT_EQ(token.line, 1u);
        EXPECT_EQ(token.column, 0u);
    }
}

// Columns are 1-based and the end column is one past the last character. "qreg" starting at column
// 3 ends at 7, and "12" at column 3 ends at 5. The line comment is skipped without producing a
// token.
TEST(ScannerTest, PositionsFollowLinesAndColumns) {
    std::istringstream stream("  qreg // note\nq[12];\n");
    Scanner scanner(&stream);
    const Token qreg = scanner.next();
    EXPECT_EQ(qreg.kind, Kind::Qreg);
    EXPECT_EQ(qreg.text, "qreg");
    EXPECT_EQ(qreg.line, 1u);
    EXPECT_EQ(qreg.column, 3u);
    EXPECT_EQ(qreg.endLine, 1u);
    EXPECT_EQ(qreg.endColumn, 7u);

    const Token name = scanner.next();
    EXPECT_EQ(name.line, 2u);
    EXPECT_EQ(name.column, 1u);
    // Skips the '[' token.
    scanner.next();
    const Token number = scanner.next();
    EXPECT_EQ(number.value, 12);
    EXPECT_EQ(number.column, 3u);
    EXPECT_EQ(number.endColumn, 5u);
    // Skips the ']' token.
    scanner.next();
    const Token semicolon = scanner.next();
    EXPECT_EQ(semicolon.kind, Kind::Semicolon);
    EXPECT_EQ(semicolon.column, 6u);
    // The newline after the last token counts as column 0 of line 3.
    EXPECT_EQ(semicolon.endLine, 3u);
    EXPECT_EQ(semicolon.endColumn, 0u);
}

// The layout comment has no trailing newline, yet its text runs to the end of input and scanning
// then yields Eof.
TEST(ScannerTest, LayoutCommentTextEndsWithTheInputAndTheTokenSpansTheComment) {
    std::istringstream stream("x\n// o 3 1");
    Scanner scanner(&stream);
    scanner.next();
    const Token comment = scanner.next();
    EXPECT_EQ(comment.kind, Kind::OutputPermutation);
    EXPECT_EQ(comment.text, "// o 3 1");
    EXPECT_EQ(comment.line, 2u);
    EXPECT_EQ(comment.column, 1u);
    EXPECT_EQ(scanner.next().kind, Kind::Eof);
}

// The value of a float literal must be the correctly rounded one the C library gives, bit for
// bit, whichever way the scanner computes it: edge forms first, then seeded random literals
// across mantissa lengths and exponents on both sides of the exactly computable range.
TEST(ScannerTest, FloatValuesMatchTheLibraryBitForBit) {
    // 9007199254740993 is 2^53+1, which lies halfway between two doubles. 1e22 is the largest
    // exactly representable power of ten, and 1e23 is not exact. The last two entries are the
    // smallest normal and the largest finite double. "1e" and "7e+" check that an incomplete
    // exponent is left out, which is also where strtod stops.
    std::vector<std::string> literals = {"0.0",
                                         "5.",
                                         ".5",
                                         "1e0",
                                         "1E+0",
                                         "2.5e-3",
                                         "9007199254740993.0",
                                         "1e22",
                                         "1e23",
                                         "1e-22",
                                         "1e-23",
                                         "123456789012345678.9",
                                         "0.30000000000000004",
                                         "1_000.000_5",
                                         "1e",
                                         "7e+",
                                         "00000000000000000000000.5",
                                         "2.2250738585072014e-308",
                                         "1.7976931348623157e308"};
    // A fixed seed, so a failing literal reproduces on every run.
    std::mt19937_64 random(2024);
    const auto digits = [&random](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += static_cast<char>('0' + random() % 10);
        }
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        // One to 12 integer digits and zero to 11 fraction digits, so forms like "5." are
        // included.
        std::string literal = digits(1 + random() % 12) + "." + digits(random() % 12);
        if (random() % 2 == 0) {
            // Half the literals get an exponent in -30..30. An eighth get the wide range
            // -320..320, and the rest have none.
            literal += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
        } else if (random() % 4 == 0) {
            // Out to where doubles end, beneath (subnormal, zero) and above (out of range).
            literal += "e" + std::to_string(static_cast<int>(random() % 641) - 320);
        }
        literals.push_back(std::move(literal));
    }
    for (const std::string& literal : literals) {
        // strtod does not accept digit separators, so the reference value is computed from the
        // text with underscores removed.
        std::string plain;
        for (const char c : literal) {
            if (c != '_') plain += c;
        }
        const double expected = std::strtod(plain.c_str(), nullptr);
        if (std::isinf(expected)) continue;  // an error, which the table of faults covers
        // Uses the range constructor, scanning the literal's own characters.
        Scanner scanner(literal.data(), literal.data() + literal.size());
        const Token token = scanner.next();
        ASSERT_EQ(token.kind, Kind::FloatLiteral) << literal;
        // Compares bit patterns, since EXPECT_EQ on doubles would treat 0.0 and -0.0 as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(token.realValue),
                  std::bit_cast<std::uint64_t>(expected))
            << literal;
    }
}

// The comment holds 200000 numbers, about 1.29 million characters. The token must still be
// InitialLayout and its text must span the whole input.
TEST(ScannerTest, LongLayoutCommentIsMatchedWithoutDeepRecursion) {
    std::string comment = "// i";
    for (int i = 0; i < 200000; ++i) {
        comment += " " + std::to_string(i);
    }
    std::istringstream stream(comment);
    Scanner scanner(&stream);
    const Token token = scanner.next();
    EXPECT_EQ(token.kind, Kind::InitialLayout);
    EXPECT_EQ(token.text.size(), comment.size());
}

// The token text points at the caller's buffer rather than at a copy, so that buffer must outlive
// the tokens taken from it.
TEST(ScannerTest, ScansTextInPlaceLikeAStream) {
    const std::string text = "gate g q { }";
    Scanner scanner(text.data(), text.data() + text.size());
    const Token gate = scanner.next();
    EXPECT_EQ(gate.kind, Kind::Gate);
    EXPECT_EQ(gate.column, 1u);
    EXPECT_EQ(gate.text.data(), text.data());
}

// A base outside the scanner's prefixes gives false even for '1', and a byte with the high bit set
// is never a digit. parseIntegerLiteral returns 0 for empty text and accepts the full unsigned
// 64-bit maximum.
TEST(ScannerTest, DigitHelpers) {
    EXPECT_TRUE(Scanner::isValidDigit(16, 'F'));
    EXPECT_FALSE(Scanner::isValidDigit(8, '8'));
    EXPECT_FALSE(Scanner::isValidDigit(3, '1'));
    EXPECT_FALSE(Scanner::isValidDigit(10, static_cast<char>(0xb2)));
    EXPECT_EQ(Scanner::parseIntegerLiteral("", 10), 0u);
    EXPECT_EQ(Scanner::parseIntegerLiteral("ff", 16), 255u);
    EXPECT_EQ(Scanner::parseIntegerLiteral("18446744073709551615", 10), 18446744073709551615ULL);
}

}  // namespace
