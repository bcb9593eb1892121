// The unit the scanner hands to the parser: what was read, where it stands in the source and its
// payload. The kind list is the whole vocabulary of the front end; the printed kind names are
// what parse messages quote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qasm {

struct Token {
    enum class Kind : std::int32_t {
        None = 0,
        OpenQasm = 1,
        Include,
        DefCalGrammar,
        Def,
        Cal,
        DefCal,
        Gate,
        Opaque,
        Extern,
        Box,
        Let,
        Break,
        Continue,
        If,
        Else,
        End,
        Return,
        For,
        While,
        In,
        Pragma,
        Input,
        Output,
        Const,
        ReadOnly,
        Mutable,
        Qreg,
        Qubit,
        CReg,
        Bool,
        Bit,
        Int,
        Uint,
        Float,
        Angle,
        Complex,
        Array,
        Void,
        Duration,
        Stretch,
        Gphase,
        Inv,
        Pow,
        Ctrl,
        NegCtrl,
        Dim,
        DurationOf,
        Delay,
        Reset,
        Measure,
        Barrier,
        True,
        False = 53,
        LBracket = 54,
        RBracket,
        LBrace,
        RBrace,
        LParen,
        RParen,
        Colon,
        Semicolon,
        Eof = 62,
        Dot = 63,
        Comma,
        Equals,
        Arrow,
        Plus,
        DoublePlus,
        Minus,
        Asterisk,
        DoubleAsterisk,
        Slash,
        Percent,
        Pipe,
        DoublePipe,
        Ampersand,
        DoubleAmpersand,
        Caret,
        At,
        Tilde,
        ExclamationPoint,
        DoubleEquals,
        NotEquals,
        PlusEquals,
        MinusEquals,
        AsteriskEquals,
        SlashEquals,
        AmpersandEquals,
        PipeEquals,
        TildeEquals,
        CaretEquals,
        LeftShiftEquals,
        RightShiftEquals,
        PercentEquals,
        DoubleAsteriskEquals,
        LessThan,
        LessThanEquals,
        GreaterThan,
        GreaterThanEquals,
        LeftShift,
        RightShift = 101,
        Imag = 102,
        Underscore,
        Dt,
        Ns,
        Us,
        Mys,
        Ms,
        S = 109,
        DoubleQuote = 110,
        SingleQuote,
        Backslash,
        Identifier = 113,
        HardwareQubit,
        StringLiteral,
        IntegerLiteral,
        FloatLiteral = 117,
        Sin = 118,
        Cos,
        Tan,
        Exp,
        Ln,
        Sqrt = 123,
        InitialLayout = 124,
        OutputPermutation = 125,
    };

    Kind kind = Kind::None;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::uint64_t endLine = 0;
    std::uint64_t endColumn = 0;
    /// Value of an IntegerLiteral (negated when written with a leading minus) or the number of a
    /// HardwareQubit; 0 otherwise.
    std::int64_t value = 0;
    bool isSigned = false;
    double realValue = 0.0;
    /// Does not own its characters: valid only as long as the buffer of the input it came from.
    std::string_view text;

    /// Returns the printed name of `kind`; throws std::runtime_error "Unknown token kind" for a
    /// value outside 0 to 125.
    static std::string kindToString(Kind kind);

    /// Returns the printed kind name, followed by the payload for names, strings, numbers and
    /// layout comments.
    std::string toString() const;
};

}  // namespace qasm
