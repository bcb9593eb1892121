/*
 * Turns QASM source text into tokens, one per call to next(), for the parser. The input is either
 * copied from a stream into `source` or scanned in place between two pointers. `ch` holds the
 * character under examination, `cur` points just past it, and `line` and `column` track `ch`.
 * next() dispatches on `ch` to one consume method per token class and records the kind it
 * returned, which decides whether a following "-" starts a negative literal; saveState and
 * restoreState capture and rewind exactly this state. Ordinary comments are skipped, layout
 * comments come back as tokens, and every error is thrown as a CompilerError.
 */
#include "qasm/scanner.hpp"

#include <array>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <stdexcept>

#include "qasm/compiler_error.hpp"

namespace qasm {

namespace {

using Kind = Token::Kind;

// Only ASCII letters count. A byte above 127 starts no name and reaches consumeOperator's
// unknown-character error.
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isDecimalDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isNameCharacter(unsigned char c) { return isLetter(c) || isDecimalDigit(c) || c == '_'; }

// A character's code as the messages show it: the value of a signed 8-bit character.
std::string characterCode(char c) {
    // For example, a byte 0xE9 prints as "-23", and '*' prints as "42".
    return std::to_string(static_cast<int>(static_cast<signed char>(c)));
}

// Whether a search for "<letter> (\d+ )*(\d+)" would succeed anywhere in `text`: the repeated
// group may match nothing, so the pattern needs exactly the letter, a blank and one digit. A
// hand-written test, because a regular expression engine may recurse once per character.
bool holdsLayoutPattern(std::string_view text, char letter) {
    // For example, "// i 0 1" matches at index 3 ('i', a blank, then '0'), while "// i x" does
    // not. The bound i + 2 < size keeps the digit lookup inside the text.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == letter && text[i + 1] == ' ' &&
            isDecimalDigit(static_cast<unsigned char>(text[i + 2]))) {
            return true;
        }
    }
    return false;
}

// Tokens after which a minus sign is a subtraction, not the sign of a literal: "pi-1" is pi
// minus one, "(a)-2" and "q[0]-1" likewise.
bool endsOperand(Kind kind) {
    // Hardware qubits and booleans end operands too, so in "$1-2" and "true-1" the minus is a
    // subtraction.
    switch (kind) {
        case Kind::Identifier:
        case Kind::HardwareQubit:
        case Kind::IntegerLiteral:
        case Kind::FloatLiteral:
        case Kind::RParen:
        case Kind::RBracket:
        case Kind::True:
        case Kind::False:
            return true;
        default:
            return false;
    }
}

// The value of one digit of a base up to 16; 0 for anything else.
std::uint64_t digitValue(char c) {
    // 'a' to 'f' and 'A' to 'F' give 10 to 15, so "0x1F" adds the digits 1 and 15.
    const auto u = static_cast<unsigned char>(c);
    if (isDecimalDigit(u)) return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return 0;
}

// The value of `digits` in `base` when it fits in 64 bits.
std::optional<std::uint64_t> checkedIntegerLiteral(std::string_view digits, unsigned char base) {
    // Multiplies and then adds per digit with overflow checks: "18446744073709551615" (2^64 - 1)
    // fits, but raising its last digit by one gives nullopt.
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (__builtin_mul_overflow(value, base, &value) ||
            __builtin_add_overflow(value, digitValue(c), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// Accepts only "// " followed by 'i' or 'o' and a blank, with a digit after "<letter> ": "// i 0 1
// 2" is InitialLayout, "// o 2 1 0" is OutputPermutation, and "//i 0" is nothing. The numbers are
// not read here, because the token carries the whole comment text.
std::optional<Kind> layoutCommentKind(std::string_view text) {
    if (text.size() < 5 || text.substr(0, 3) != "// " || text[4] != ' ') {
        return std::nullopt;
    }
    if (text[3] == 'i' && holdsLayoutPattern(text, 'i')) {
        return Kind::InitialLayout;
    }
    if (text[3] == 'o' && holdsLayoutPattern(text, 'o')) {
        return Kind::OutputPermutation;
    }
    return std::nullopt;
}

// The value of a decimal literal ("12.5", ".5", "3.", "1e-3") when one rounding step computes
// it: a mantissa up to 2^53 times or divided by a power of ten up to 10^22 are both exact, so
// the single multiplication or division rounds as the library's conversion does. Longer
// mantissas, larger scales and malformed exponents are left to the library.
std::optional<double> exactDecimal(std::string_view text) {
    // Every power of ten up to 1e22 is exact in a double, which is why kMaxScale is 22.
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kMaxDigits = 19;  // any 19 digits fit 64 bits
    constexpr int kMaxScale = 22;
    constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 53;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int scale = 0;
    std::size_t i = 0;
    const auto digitAt = [&text](std::size_t k) {
        return k < text.size() && isDecimalDigit(static_cast<unsigned char>(text[k]));
    };
    // Integer digits come first; each fraction digit below also lowers the scale by one. For
    // "12.5" the mantissa is 125 and the scale is -1, so the result is 125 / 10 = 12.5.
    for (; digitAt(i); ++i) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; digitAt(i); ++i) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++digits;
            --scale;
        }
    }
    // Leading zeros count as digits, so a literal with more than 19 digits in all goes to the
    // library even when its value is small. A mantissa that wrapped past 19 digits is never used.
    if (digits == 0 || digits > kMaxDigits) {
        return std::nullopt;
    }
    // For "1e-3" the mantissa is 1 and the scale is -3, giving 1 / 1000.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negativeExponent = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (!digitAt(i)) {
            return std::nullopt;
        }
        int exponent = 0;
        for (; digitAt(i); ++i) {
            // Once the exponent read so far exceeds 63 and more digits follow, the scale would
            // fall far outside ±22 anyway. Giving up here also keeps the exponent from overflowing
            // an int.
            if (exponent > 2 * kMaxScale + kMaxDigits) {
                return std::nullopt;
            }
            exponent = exponent * 10 + (text[i] - '0');
        }
        scale += negativeExponent ? -exponent : exponent;
    }
    // The whole text must have been consumed, and the mantissa must be at most 2^53 so that
    // converting it to double is exact.
    if (i != text.size() || mantissa > kMaxMantissa || scale < -kMaxScale || scale > kMaxScale) {
        return std::nullopt;
    }
    const auto value = static_cast<double>(mantissa);
    // Negative scales divide by an exact power instead of multiplying by its reciprocal, since
    // 1/10 is not exact in binary.
    return scale < 0 ? value / kPowersOfTen[-scale] : value * kPowersOfTen[scale];
}

}  // namespace

// Allocated once and never destroyed, so the reference stays valid for the whole program,
// including during static destruction. Time units such as "s" and "ms" are keywords too, which is
// why parseGateCallStatement matches S as a gate name.
const Scanner::KeywordMap& Scanner::s_keywords = *new Scanner::KeywordMap{
    {"OPENQASM", Kind::OpenQasm},
    {"include", Kind::Include},
    {"defcalgrammar", Kind::DefCalGrammar},
    {"def", Kind::Def},
    {"cal", Kind::Cal},
    {"defcal", Kind::DefCal},
    {"gate", Kind::Gate},
    {"opaque", Kind::Opaque},
    {"extern", Kind::Extern},
    {"box", Kind::Box},
    {"let", Kind::Let},
    {"break", Kind::Break},
    {"continue", Kind::Continue},
    {"if", Kind::If},
    {"else", Kind::Else},
    {"end", Kind::End},
    {"return", Kind::Return},
    {"for", Kind::For},
    {"while", Kind::While},
    {"in", Kind::In},
    {"pragma", Kind::Pragma},
    {"input", Kind::Input},
    {"output", Kind::Output},
    {"const", Kind::Const},
    {"readonly", Kind::ReadOnly},
    {"mutable", Kind::Mutable},
    {"qreg", Kind::Qreg},
    {"qubit", Kind::Qubit},
    {"creg", Kind::CReg},
    {"bool", Kind::Bool},
    {"bit", Kind::Bit},
    {"int", Kind::Int},
    {"uint", Kind::Uint},
    {"float", Kind::Float},
    {"angle", Kind::Angle},
    {"complex", Kind::Complex},
    {"array", Kind::Array},
    {"void", Kind::Void},
    {"duration", Kind::Duration},
    {"stretch", Kind::Stretch},
    {"gphase", Kind::Gphase},
    {"inv", Kind::Inv},
    {"pow", Kind::Pow},
    {"ctrl", Kind::Ctrl},
    {"negctrl", Kind::NegCtrl},
    {"#dim", Kind::Dim},
    {"durationof", Kind::DurationOf},
    {"delay", Kind::Delay},
    {"reset", Kind::Reset},
    {"measure", Kind::Measure},
    {"barrier", Kind::Barrier},
    {"true", Kind::True},
    {"false", Kind::False},
    {"im", Kind::Imag},
    {"dt", Kind::Dt},
    {"ns", Kind::Ns},
    {"us", Kind::Us},
    {"mys", Kind::Mys},
    {"ms", Kind::Ms},
    {"s", Kind::S},
    {"sin", Kind::Sin},
    {"cos", Kind::Cos},
    {"tan", Kind::Tan},
    {"exp", Kind::Exp},
    {"ln", Kind::Ln},
    {"sqrt", Kind::Sqrt},
};

Scanner::Scanner(std::istream* stream) {
    // Reads the stream's buffer raw, so no characters are skipped or translated. A null stream, or
    // one without a buffer, leaves the input empty, and the first token is then Eof.
    if (stream != nullptr && stream->rdbuf() != nullptr) {
        source.assign(std::istreambuf_iterator<char>(stream->rdbuf()),
                      std::istreambuf_iterator<char>());
    }
    // cur and end point into source, so source must not change afterwards. The advance below loads
    // the first character into ch.
    cur = source.data();
    end = source.data() + source.size();
    advance();
}

// Scans the caller's characters in place without copying them. They must outlive the scanner and
// any token whose text views them.
Scanner::Scanner(const char* begin, const char* finish) : cur(begin), end(finish) { advance(); }

// A snapshot of the position and of lastKind_; after restoring it, the following next() calls
// yield the same tokens again.
Scanner::State Scanner::saveState() const {
    return State{cur, ch, line, column, exhausted_, lastKind_};
}

void Scanner::restoreState(const State& state) {
    cur = state.cur;
    ch = state.ch;
    line = state.line;
    column = state.column;
    exhausted_ = state.exhausted;
    lastKind_ = state.lastKind;
}

// Reading past the end sets ch to 0 and exhausted_, which is how the end is told apart from a real
// NUL byte (ch is 0 but exhausted_ is false). A newline resets the column to 0, so the next
// character on the new line is at column 1.
void Scanner::advance() {
    if (cur < end) {
        ch = *cur;
        ++cur;
        if (ch == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    } else {
        ch = 0;
        exhausted_ = true;
    }
}

// The token starts at the position of ch, which is its first character.
Token Scanner::startToken(Token::Kind kind) const {
    Token token;
    token.kind = kind;
    token.line = line;
    token.column = column;
    return token;
}

// The token ends at the position of ch after it, the first character that is not part of it.
void Scanner::finishToken(Token& token) const {
    token.endLine = line;
    token.endColumn = column;
}

void Scanner::errorAt(std::uint64_t atLine, std::uint64_t atColumn, const std::string& message) {
    // The throw stops the scan at the first error; the file name in the position is always
    // "<input>".
    throw CompilerError(message, DebugInfo(atLine, atColumn, "<input>"));
}

void Scanner::error(const std::string& message) const { errorAt(line, column, message); }

void Scanner::expect(char c) {
    if (ch == c) {
        advance();
        return;
    }
    // On a mismatch the expected character is shown by its code (for example '*' as 42) and the
    // actual one as text.
    error("Expected '" + characterCode(c) + "', got '" + std::string(1, ch) + "'");
}

// Only bases 2, 8, 10 and 16 have digits, so any other base accepts none.
bool Scanner::isValidDigit(unsigned char base, char c) {
    const auto u = static_cast<unsigned char>(c);
    switch (base) {
        case 2:
            return u == '0' || u == '1';
        case 8:
            return u >= '0' && u <= '7';
        case 10:
            return isDecimalDigit(u);
        case 16:
            return isDecimalDigit(u) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        default:
            return false;
    }
}

std::uint64_t Scanner::parseIntegerLiteral(std::string_view digits, unsigned char base) {
    // Unsigned arithmetic: overlong literals wrap modulo 2^64 by design, never overflow.
    std::uint64_t value = 0;
    for (const char c : digits) {
        // For example, "ff" in base 16 gives 15 * 16 + 15 = 255. Invalid characters add 0, as
        // digitValue maps them.
        value = value * base + digitValue(c);
    }
    return value;
}

Token Scanner::next() {
    Token token = nextToken();
    // lastKind_ is updated after every token, including layout comment tokens.
    lastKind_ = token.kind;
    return token;
}

Token Scanner::nextToken() {
    if (auto comment = consumeWhitespaceAndComments()) {
        return *comment;
    }
    const auto c = static_cast<unsigned char>(ch);
    if (isLetter(c) || c == '_') {
        return consumeName();
    }
    if (isDecimalDigit(c)) {
        return consumeNumberLiteral();
    }
    const bool digitFollows =
        hasNextChar() && isDecimalDigit(static_cast<unsigned char>(nextChar()));
    // A "." or "-" starts a number only when a digit follows right after it, and a "-" only after
    // a token that cannot end an operand: "(-1" gives the literal -1, while "x-1" gives x, Minus
    // and 1.
    if (digitFollows && (c == '.' || (c == '-' && !endsOperand(lastKind_)))) {
        return consumeNumberLiteral();
    }
    if (c == '$') {
        return consumeHardwareQubit();
    }
    if (c == '"' || c == '\'') {
        return consumeString();
    }
    if (c == 0) {
        // Silently ending the program at a NUL would drop everything after it.
        if (!exhausted_) {
            error("Unexpected NUL character");
        }
        // At the true end this returns Eof. Later calls return Eof again, because advance keeps ch
        // at 0.
        Token token = startToken(Kind::Eof);
        finishToken(token);
        return token;
    }
    return consumeOperator();
}

// Longest match: each case tries its longer spellings first through take, so "<<=" is
// LeftShiftEquals, "<=" is LessThanEquals and "<" is LessThan. A token is at most three
// characters.
Token Scanner::consumeOperator() {
    Token token = startToken(Kind::None);
    const char first = ch;
    advance();
    // Takes the second (or third) character of a longer form when the input spells it.
    const auto take = [this](char c) {
        if (ch == c) {
            advance();
            return true;
        }
        return false;
    };
    switch (first) {
        case '(':
            token.kind = Kind::LParen;
            break;
        case ')':
            token.kind = Kind::RParen;
            break;
        case '[':
            token.kind = Kind::LBracket;
            break;
        case ']':
            token.kind = Kind::RBracket;
            break;
        case '{':
            token.kind = Kind::LBrace;
            break;
        case '}':
            token.kind = Kind::RBrace;
            break;
        case ':':
            token.kind = Kind::Colon;
            break;
        case ';':
            token.kind = Kind::Semicolon;
            break;
        case ',':
            token.kind = Kind::Comma;
            break;
        case '@':
            token.kind = Kind::At;
            break;
        case '.':
            token.kind = Kind::Dot;
            break;
        case '=':
            token.kind = take('=') ? Kind::DoubleEquals : Kind::Equals;
            break;
        case '+':
            // "++" is checked before "+=", so "++=" scans as DoublePlus and then Equals.
            token.kind = take('+') ? Kind::DoublePlus : take('=') ? Kind::PlusEquals : Kind::Plus;
            break;
        case '-':
            // A minus reaches this point only when nextToken did not start a number, for example
            // after an operand; "->" is the arrow of measure statements.
            token.kind = take('=') ? Kind::MinusEquals : take('>') ? Kind::Arrow : Kind::Minus;
            break;
        case '*':
            if (take('*')) {
                token.kind = take('=') ? Kind::DoubleAsteriskEquals : Kind::DoubleAsterisk;
            } else {
                token.kind = take('=') ? Kind::AsteriskEquals : Kind::Asterisk;
            }
            break;
        case '/':
            token.kind = take('=') ? Kind::SlashEquals : Kind::Slash;
            break;
        case '%':
            token.kind = take('=') ? Kind::PercentEquals : Kind::Percent;
            break;
        case '^':
            token.kind = take('=') ? Kind::CaretEquals : Kind::Caret;
            break;
        case '~':
            token.kind = take('=') ? Kind::TildeEquals : Kind::Tilde;
            break;
        case '!':
            token.kind = take('=') ? Kind::NotEquals : Kind::ExclamationPoint;
            break;
        case '&':
            token.kind = take('&')   ? Kind::DoubleAmpersand
                         : take('=') ? Kind::AmpersandEquals
                                     : Kind::Ampersand;
            break;
        case '|':
            token.kind = take('|') ? Kind::DoublePipe : take('=') ? Kind::PipeEquals : Kind::Pipe;
            break;
        case '<':
            if (take('<')) {
                token.kind = take('=') ? Kind::LeftShiftEquals : Kind::LeftShift;
            } else {
                token.kind = take('=') ? Kind::LessThanEquals : Kind::LessThan;
            }
            break;
        case '>':
            if (take('>')) {
                token.kind = take('=') ? Kind::RightShiftEquals : Kind::RightShift;
            } else {
                token.kind = take('=') ? Kind::GreaterThanEquals : Kind::GreaterThan;
            }
            break;
        default:
            // The message stands at the position of the unknown character itself.
            errorAt(token.line, token.column, "Unknown character '" + characterCode(first) + "'");
    }
    finishToken(token);
    return token;
}

// Skips blanks and comments until a token begins. A layout comment is returned as a token instead
// of being skipped, and nullopt means ch now starts some other token.
std::optional<Token> Scanner::consumeWhitespaceAndComments() {
    while (true) {
        if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ') {
            advance();
            continue;
        }
        // A "/" that opens no comment leaves the loop and reaches consumeOperator as Slash or
        // SlashEquals.
        if (ch != '/' || !hasNextChar() || (nextChar() != '/' && nextChar() != '*')) {
            return std::nullopt;
        }
        if (nextChar() == '/') {
            Token token = startToken(Kind::None);
            // The "/" under ch is the start. The text runs up to the newline but not through it,
            // and the newline is consumed afterwards.
            const char* first = cur - 1;
            do {
                advance();
            } while (ch != '\n' && ch != 0);
            const std::string_view text(first, static_cast<std::size_t>(currentPointer() - first));
            if (ch == '\n') {
                advance();
            }
            if (const auto kind = layoutCommentKind(text)) {
                token.kind = *kind;
                token.text = text;
                finishToken(token);
                return token;
            }
            continue;
        }
        // The opening position is kept so that an unterminated comment is reported where it began.
        const std::uint64_t startLine = line;
        const std::uint64_t startColumn = column;
        advance();
        advance();
        while (ch != 0 && !(ch == '*' && hasNextChar() && nextChar() == '/')) {
            advance();
        }
        if (ch == 0) {
            if (!exhausted_) {
                error("Unexpected NUL character");
            }
            // Everything after an unclosed comment would be lost.
            errorAt(startLine, startColumn, "Unterminated block comment");
        }
        expect('*');
        expect('/');
    }
}

namespace {

// The (length, first character) pairs of the keywords, so that most names (q, cx, rz) are
// known to be none without hashing them. Names longer than the table always look.
constexpr std::size_t kFilteredLength = 16;
using KeywordFilter = std::array<std::bitset<256>, kFilteredLength + 1>;

const KeywordFilter& keyword_filter() {
    // Built once, on first use, from s_keywords: for each keyword length up to 16, the set of
    // first bytes. The only one-letter keyword is "s", so the name "q" skips the map lookup.
    static const KeywordFilter filter = [] {
        KeywordFilter built;
        for (const auto& entry : Scanner::s_keywords) {
            if (entry.first.empty() || entry.first.size() > kFilteredLength) continue;
            built[entry.first.size()].set(static_cast<unsigned char>(entry.first.front()));
        }
        return built;
    }();
    return filter;
}

bool may_be_keyword(std::string_view name) {
    // Can report a non-keyword, but never misses a keyword: "if" and "in" set the bit for length 2
    // and 'i', so "ix" is still looked up. Names must be non-empty, because front() is read.
    return name.size() > kFilteredLength ||
           keyword_filter()[name.size()].test(static_cast<unsigned char>(name.front()));
}

}  // namespace

// Reads letters, digits and '_' after an opening letter or '_'; the text views the input in place.
Token Scanner::consumeName() {
    Token token = startToken(Kind::Identifier);
    const char* first = currentPointer();
    while (isNameCharacter(static_cast<unsigned char>(ch)) && !exhausted_) {
        advance();
    }
    token.text = std::string_view(first, static_cast<std::size_t>(currentPointer() - first));
    // The filter describes only s_keywords, so any other `keywords` table is always searched.
    if (!token.text.empty() && (keywords != &s_keywords || may_be_keyword(token.text))) {
        if (const auto found = keywords->find(token.text); found != keywords->end()) {
            token.kind = found->second;
        }
    }
    finishToken(token);
    return token;
}

// Accepts '_' before, between or after digits, also repeated. The result tells the caller whether
// separators need stripping: "1_000" gives true.
bool Scanner::skipDigits(unsigned char base) {
    bool separated = false;
    while (true) {
        while (isValidDigit(base, ch)) {
            advance();
        }
        if (ch != '_') {
            return separated;
        }
        separated = true;
        advance();
    }
}

// Reads an optional base prefix or minus sign, then the digits, then for base 10 a fraction and an
// exponent. The minus is present only when nextToken chose this path for "-" before a digit.
Token Scanner::consumeNumberLiteral() {
    Token token = startToken(Kind::IntegerLiteral);
    const char* literalStart = currentPointer();
    const auto outOfRange = [&](const char* what) {
        const std::string written(literalStart,
                                  static_cast<std::size_t>(currentPointer() - literalStart));
        errorAt(token.line, token.column, std::string(what) + " '" + written + "' is out of range");
    };
    unsigned char base = 10;
    bool negative = false;
    // The prefixes are "0x", "0X", "0b", "0B" and lowercase "0o" only. A "0" followed by anything
    // else is a plain decimal, so "007" is 7.
    if (ch == '0' && hasNextChar()) {
        const char prefix = nextChar();
        if (prefix == 'x' || prefix == 'X') {
            base = 16;
        } else if (prefix == 'b' || prefix == 'B') {
            base = 2;
        } else if (prefix == 'o') {
            base = 8;
        }
        if (base != 10) {
            advance();
            advance();
            if (ch == '-') {
                error("Negative numbers are only allowed in base 10");
            }
        }
    } else if (ch == '-') {
        advance();
        negative = true;
    }

    // The literal is read where it stands; only one with '_' separators is copied without them.
    const char* digitsStart = currentPointer();
    bool separated = skipDigits(base);
    // Hex digits include 'e', so "0x1e" is the integer 30 and never a float, while "1e5" and ".5"
    // are floats.
    const bool isFloat = ch == '.' || ch == 'e' || ch == 'E';
    if (isFloat) {
        if (base != 10) {
            error("Float literals are only allowed in base 10");
        }
        if (ch == '.') {
            advance();
            separated = skipDigits(base) || separated;
        }
        if (ch == 'e' || ch == 'E') {
            advance();
            if (ch == '+' || ch == '-') {
                advance();
            }
            separated = skipDigits(base) || separated;
        }
    }
    // The digits exclude any sign or prefix; for ".5" they start at the dot.
    std::string_view digits(digitsStart, static_cast<std::size_t>(currentPointer() - digitsStart));
    std::string withoutSeparators;
    if (separated) {
        withoutSeparators.reserve(digits.size());
        for (const char c : digits) {
            if (c != '_') withoutSeparators += c;
        }
        digits = withoutSeparators;
    }
    if (isFloat) {
        const std::string_view number = digits;
        double value = 0.0;
        // For example, "1e400" is taken by neither exactDecimal nor from_chars; strtod then
        // returns infinity with ERANGE, and the error is "Float literal '1e400' is out of range".
        if (const auto exact = exactDecimal(number)) {
            value = *exact;
        } else if (std::from_chars(number.data(), number.data() + number.size(), value).ec !=
                   std::errc()) {
            // Both readings round correctly; the C library's also settles the values beyond the
            // range of a double: below the smallest one becomes the nearest (possibly zero), above
            // the largest is an error rather than an infinity.
            const std::string copy(number);
            char* parsedEnd = nullptr;
            errno = 0;
            value = std::strtod(copy.c_str(), &parsedEnd);
            if (parsedEnd == copy.c_str()) {
                error("Unable to parse float literal");
            }
            if (errno == ERANGE && std::isinf(value)) {
                outOfRange("Float literal");
            }
        }
        token.kind = Kind::FloatLiteral;
        // For floats the sign lives in realValue and isSigned stays false, so "-0.5" is recognised
        // as negative by its sign bit.
        token.realValue = negative ? -value : value;
        token.isSigned = false;
        finishToken(token);
        return token;
    }

    // Wrapping would silently turn it into another number, an index into another qubit; a
    // negative literal may reach 2^63.
    const auto magnitude = checkedIntegerLiteral(digits, base);
    // "-9223372036854775808" passes with magnitude 2^63, and "-9223372036854775809" fails. A
    // positive literal may use all 64 bits.
    if (!magnitude || (negative && *magnitude > (std::uint64_t{1} << 63))) {
        outOfRange("Integer literal");
    }
    // Negation in unsigned arithmetic keeps the most negative value defined.
    token.value = static_cast<std::int64_t>(negative ? (~*magnitude + 1) : *magnitude);
    token.isSigned = negative;
    finishToken(token);
    return token;
}

// Reads "$" followed by decimal digits into value; the token's text is not set.
Token Scanner::consumeHardwareQubit() {
    Token token = startToken(Kind::HardwareQubit);
    expect('$');
    std::uint64_t value = 0;
    while (isDecimalDigit(static_cast<unsigned char>(ch))) {
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        advance();
    }
    token.value = static_cast<std::int64_t>(value);
    finishToken(token);
    return token;
}

// The closing quote is the first one of the same kind, and there are no escapes: 'a"b' keeps a"b
// as its text.
Token Scanner::consumeString() {
    Token token = startToken(Kind::StringLiteral);
    const char quote = ch;
    if (quote != '"' && quote != '\'') {
        error("expected `\"` or `'`");
    }
    // cur already points past the opening quote, so the text starts with the first character
    // inside it.
    const char* first = cur;
    advance();
    // A NUL character belongs to the text here; only the true end of the input stops the string.
    while (!exhausted_ && ch != quote) {
        advance();
    }
    if (exhausted_) {
        // Reported at the opening quote, because the end of the input gives no useful position.
        errorAt(token.line, token.column, "Unterminated string literal");
    }
    token.text = std::string_view(first, static_cast<std::size_t>(currentPointer() - first));
    // Consumes the closing quote after the text has been taken, so the text excludes both quotes.
    expect(quote);
    finishToken(token);
    return token;
}

}  // namespace qasm
