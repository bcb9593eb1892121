/*
 * Turns tokens into the text that parse messages quote. A fixed table indexed by the numeric value
 * of Token::Kind gives each kind's printed name. Token::toString starts from that name and appends
 * the token's payload for the kinds that carry one.
 */
#include "qasm/token.hpp"

#include <array>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace qasm {

namespace {

// Entry i is the name of the kind whose enum value is i, so the order must follow the enum
// exactly: None is 0, false is 53, Eof is 62 and OutputPermutation is 125, the last of the 126
// entries. A kind inserted in the enum without its name at the same place shifts every later name
// by one.
constexpr std::array<std::string_view, 126> kKindNames = {
    "None",
    // Keywords.
    "OPENQASM",
    "include",
    "DefCalGrammar",
    "Def",
    "Cal",
    "DefCal",
    "gate",
    "opaque",
    "extern",
    "box",
    "let",
    "break",
    "continue",
    "if",
    "else",
    "end",
    "return",
    "for",
    "while",
    "in",
    "pragma",
    "input",
    "output",
    "const",
    "readOnly",
    "mutable",
    "qreg",
    "qubit",
    "cReg",
    "bool",
    "bit",
    "int",
    "uint",
    "float",
    "angle",
    "complex",
    "array",
    "void",
    "duration",
    "stretch",
    "gphase",
    "inv",
    "pow",
    "ctrl",
    "negCtrl",
    "#dim",
    "durationof",
    "delay",
    "reset",
    "measure",
    "barrier",
    "true",
    "false",
    // Punctuation and operators, with the end of input among them.
    "[",
    "]",
    "{",
    "}",
    "(",
    ")",
    ":",
    ";",
    "Eof",
    ".",
    ",",
    "=",
    "->",
    "+",
    "++",
    "-",
    "*",
    "**",
    "/",
    "%",
    "|",
    "||",
    "&",
    "&&",
    "^",
    "@",
    "~",
    "!",
    "==",
    "!=",
    "+=",
    "-=",
    "*=",
    "/=",
    "&=",
    "|=",
    "~=",
    "^=",
    "<<=",
    ">>=",
    "%=",
    "**=",
    "<",
    "<=",
    ">",
    ">=",
    "<<",
    ">>",
    // Suffix keywords.
    "imag",
    "underscore",
    "dt",
    "ns",
    "us",
    "mys",
    "ms",
    "s",
    // Quote and escape characters.
    "\"",
    "'",
    "\\",
    // Names and literals.
    "Identifier",
    "HardwareQubit",
    "StringLiteral",
    "IntegerLiteral",
    "FloatLiteral",
    // Built-in functions.
    "sin",
    "cos",
    "tan",
    "exp",
    "ln",
    "sqrt",
    // Layout comments.
    "InitialLayout",
    "OutputPermutation",
};

}  // namespace

std::string Token::kindToString(Kind kind) {
    const auto index = static_cast<std::uint32_t>(kind);
    // The cast to an unsigned type turns a negative kind into a large index, so that value fails
    // the same bound as any value above 125.
    if (index >= kKindNames.size()) {
        throw std::runtime_error("Unknown token kind");
    }
    return std::string(kKindNames[index]);
}

std::string Token::toString() const {
    std::string result = kindToString(kind);
    // Only names, layout comments, strings and numbers carry a payload, so an IntegerLiteral with
    // value 42 prints as "IntegerLiteral (42)". HardwareQubit and every other kind print the bare
    // name.
    switch (kind) {
        case Kind::Identifier:
        case Kind::InitialLayout:
        case Kind::OutputPermutation:
            result += " (";
            result += text;
            result += ")";
            break;
        case Kind::StringLiteral:
            result += " (\"";
            result += text;
            result += "\")";
            break;
        case Kind::IntegerLiteral:
            result += " (" + std::to_string(value) + ")";
            break;
        case Kind::FloatLiteral: {
            std::ostringstream stream;
            // A global locale set by the host must not change the digits of a message.
            stream.imbue(std::locale::classic());
            stream << realValue;
            result += " (" + stream.str() + ")";
            break;
        }
        default:
            break;
    }
    return result;
}

}  // namespace qasm
