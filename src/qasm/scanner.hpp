// Cuts one OpenQASM source (the main text or one included file) into tokens. A lexical fault
// (an unknown character, a NUL character outside a string, an unterminated comment or string, a
// malformed or overflowing number literal) ends the scan with a positioned CompilerError; the
// parser names the file it stands in.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qasm/token.hpp"

namespace qasm {

class Scanner {
  public:
    /// Everything the scanner changes while it reads; the parser saves and restores it to try a
    /// statement form and back out of it.
    struct State {
        const char* cur = nullptr;
        char ch = 0;
        std::uint64_t line = 1;
        std::uint64_t column = 0;
        bool exhausted = false;
        Token::Kind lastKind = Token::Kind::None;
    };

    /// Reads everything `stream` still holds into the scanner's own buffer; the stream is not
    /// kept. Afterwards the first character of the input is current.
    explicit Scanner(std::istream* stream);

    /// Reads the characters [begin, end) in place: they are not copied and must outlive the
    /// scanner and every token it hands out.
    Scanner(const char* begin, const char* end);

    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    /// Returns the next token; at the end of the input an Eof token, again on every further
    /// call. A minus sign before a digit starts a negative literal, unless it follows a token
    /// that ends an operand (a name, a literal, ")" or "]"): there it is a subtraction. Throws
    /// CompilerError (file name "<input>") for a lexical fault, at the fault's position.
    Token next();

    State saveState() const;
    void restoreState(const State& state);

    /// True when `c` is a digit of `base` (2, 8, 10 or 16); false for any other base.
    static bool isValidDigit(unsigned char base, char c);

    /// The value of `digits` in `base`, wrapping modulo 2^64; 0 for an empty string.
    static std::uint64_t parseIntegerLiteral(std::string_view digits, unsigned char base);

    using KeywordMap = std::unordered_map<std::string_view, Token::Kind>;
    /// Never destroyed, like every table an import reads: a thread still importing while the
    /// process exits must not find it gone.
    static const KeywordMap& s_keywords;

  private:
    void advance();
    bool hasNextChar() const { return cur < end; }
    char nextChar() const { return *cur; }
    // Where the current character sits in the buffer; at the end of the input, the end.
    const char* currentPointer() const { return exhausted_ ? end : cur - 1; }
    Token nextToken();
    Token startToken(Token::Kind kind) const;
    void finishToken(Token& token) const;

    std::optional<Token> consumeWhitespaceAndComments();
    Token consumeName();
    Token consumeNumberLiteral();
    // Moves past the digits of `base` from here on and the '_' separators among them; true when
    // there was a separator.
    bool skipDigits(unsigned char base);
    Token consumeHardwareQubit();
    Token consumeString();
    Token consumeOperator();

    [[noreturn]] void error(const std::string& message) const;
    [[noreturn]] static void errorAt(std::uint64_t line,
                                     std::uint64_t column,
                                     const std::string& message);
    void expect(char c);

    std::string source;
    const char* cur = nullptr;
    const char* end = nullptr;
    const std::unordered_map<std::string_view, Token::Kind>* keywords = &s_keywords;
    char ch = 0;
    std::uint64_t line = 1;
    std::uint64_t column = 0;
    // Set once an advance finds no character left: tells the end of the input from a NUL
    // character, which also makes `ch` 0.
    bool exhausted_ = false;
    // Kind of the token handed out last: decides whether a minus sign before a digit subtracts.
    Token::Kind lastKind_ = Token::Kind::None;
};

}  // namespace qasm
