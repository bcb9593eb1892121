// The recursive-descent parser of OpenQASM 2.0 and 3.0 text. It keeps a stack of open inputs
// (the main text and one entry per open include, with built-in texts for "stdgates.inc" and
// "qelib1.inc") and hands out one statement at a time; every syntax error is a CompilerError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qasm/compiler_error.hpp"
#include "qasm/direct_gate_call.hpp"
#include "qasm/expression.hpp"
#include "qasm/permutation.hpp"
#include "qasm/scanner.hpp"
#include "qasm/statement.hpp"
#include "qasm/token.hpp"
#include "qasm/types.hpp"

namespace qasm {

class Parser {
  public:
    /// Deepest nesting of included files.
    static constexpr std::size_t kMaxIncludeDepth = 64;
    /// Most include directives one program may carry out, counting every file each time it is
    /// read: files that include the next one twice would otherwise double the work per level.
    static constexpr std::size_t kMaxIncludes = 1024;
    /// Deepest expression, counted both as nested parse levels and as depth of the built tree.
    /// The left operands of a chain of binary operators (a + b + c + ...) do not count: a flat
    /// chain is one level however long it is, and the passes walk it without recursion.
    static constexpr std::size_t kMaxExpressionDepth = 1000;
    /// Deepest nesting of if statements.
    static constexpr std::size_t kMaxStatementDepth = 256;

    /// One open input with its token window.
    struct ScannerState {
        std::unique_ptr<std::istream> stream;
        std::string programText;
        std::unique_ptr<Scanner> scanner;
        std::optional<std::string> includeName;
        /// The include directive that opened this input; null for the main input.
        std::shared_ptr<const DebugInfo> site;

        Token& lastToken() { return window[lastSlot]; }
        Token& currentToken() { return window[currentSlot]; }
        Token& nextToken() { return window[nextSlot]; }
        const Token& lastToken() const { return window[lastSlot]; }
        const Token& currentToken() const { return window[currentSlot]; }
        const Token& nextToken() const { return window[nextSlot]; }

        /// Moves the window by one token.
        void advanceWindow();

      private:
        // The window turns by renaming its slots: copying a token the scanner has just
        // written stalls on reading it back.
        Token window[3];
        std::uint8_t lastSlot = 0;
        std::uint8_t currentSlot = 1;
        std::uint8_t nextSlot = 2;
    };

    /// Whether a call with arguments reads operands that are all indexed by integer literals
    /// through the shortcut of calls without arguments, commas required: the statement is the
    /// one the general form builds. Off, such calls take the general form (tests compare them).
    bool literalOperandsAfterArguments = true;
    /// When set, parseProgram offers each statement-level gate call of the direct form to it
    /// before building a statement; a call it takes never reaches the callback. Only used with
    /// a callback.
    DirectGateCallSink* directGateCalls = nullptr;

    /// Parses the text of `stream`, which the caller keeps owning; reads it whole at once.
    explicit Parser(std::istream& stream);
    /// Parses a copy of `programText`.
    explicit Parser(const std::string& programText);
    /// Parses the characters [begin, end) in place, without a copy: they must outlive the parser.
    Parser(const char* begin, const char* end);
    virtual ~Parser();

    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    /// Parses the whole program. Each statement goes to `callback` the moment it is parsed, or,
    /// with an empty callback, into the returned list. Throws CompilerError for the first
    /// lexical or syntax error (after writing a short line to standard error);
    /// std::out_of_range "stoul" for a layout comment number beyond 64 bits.
    std::vector<std::shared_ptr<Statement>> parseProgram(
        std::function<void(std::shared_ptr<Statement>)> callback);

    // The token window. All throw std::runtime_error "No scanner available" without an input.
    // The references returned stay valid only until the next scan.
    void scan();
    const Token& current() const { return innermost().currentToken(); }
    const Token& peek() const { return innermost().nextToken(); }
    /// Returns the current token and scans when it has `kind`; otherwise fails with "Expected
    /// '<kind>', got '<kind>'." and the context appended after a blank.
    Token expect(const Token::Kind& kind, const std::optional<std::string>& context = std::nullopt);
    /// Writes the message with the token's position to standard error and throws CompilerError.
    [[noreturn]] void error(const Token& token, const std::string& message);
    /// The position of `token` in the innermost input.
    DebugInfo makeDebugInfo(const Token& token) const;
    DebugInfo makeDebugInfo(const Token& begin, const Token& end) const;

    void parseInclude();
    std::shared_ptr<Statement> parseStatement();
    /// The numbers of a layout comment, each mapped to its position among them; the first
    /// position of a repeated number stays.
    static qc::Permutation parsePermutation(std::string comment);
    std::vector<std::shared_ptr<Statement>> parseBlockOrStatement();

    // Expressions, loosest binding first.
    std::shared_ptr<Expression> parseExpression();
    std::shared_ptr<Expression> comparison();
    std::shared_ptr<Expression> term();
    std::shared_ptr<Expression> factor();
    std::shared_ptr<Expression> exponentiation();

    std::shared_ptr<GateModifier> parseGateModifier();
    std::shared_ptr<GateOperand> parseGateOperand();
    std::shared_ptr<MeasureExpression> parseMeasureExpression();
    std::shared_ptr<DeclarationExpression> parseDeclarationExpression();
    std::shared_ptr<Expression> parseTypeDesignator();

    // Statements.
    std::shared_ptr<VersionDeclaration> parseVersionDeclaration();
    std::shared_ptr<GateDeclaration> parseGateDefinition();
    std::shared_ptr<GateDeclaration> parseOpaqueGateDefinition();
    /// The name, optional parameter list and qubit list after `gate` or `opaque`.
    struct GateSignature {
        std::string name;
        std::shared_ptr<IdentifierList> parameters;
        std::shared_ptr<IdentifierList> qubits;
    };
    GateSignature parseGateSignature();
    std::shared_ptr<IdentifierList> parseIdentifierList();
    /// A statement of a gate body, or null (nothing consumed) when none starts here.
    std::shared_ptr<QuantumStatement> parseQuantumStatement();
    std::shared_ptr<GateCallStatement> parseGateCallStatement();
    std::shared_ptr<ResetStatement> parseResetStatement();
    std::shared_ptr<BarrierStatement> parseBarrierStatement();
    std::shared_ptr<AssignmentStatement> parseMeasureStatement();
    std::shared_ptr<AssignmentStatement> parseAssignmentStatement();
    std::pair<std::shared_ptr<Type<std::shared_ptr<Expression>>>, bool> parseType();
    std::shared_ptr<DeclarationStatement> parseDeclaration(bool isConst);
    std::shared_ptr<IfStatement> parseIfStatement();

  private:
    // Arguments or operands most gate calls have at most; reserving them spares regrowth.
    static constexpr std::size_t kTypicalCallWidth = 3;

    // The window of the innermost input and its scanner's read state, for trying a form and
    // backing out of it.
    struct Snapshot {
        Token lastToken;
        Token currentToken;
        Token nextToken;
        Scanner::State scannerState;
        std::size_t openInputs = 0;
    };

    ScannerState& innermost() {
        if (innermost_ == nullptr) {
            throwNoScanner();
        }
        return *innermost_;
    }
    const ScannerState& innermost() const {
        if (innermost_ == nullptr) {
            throwNoScanner();
        }
        return *innermost_;
    }
    [[noreturn]] static void throwNoScanner();
    // Opens an input on top of the others and makes it the innermost.
    ScannerState& pushInput();
    Snapshot snapshot() const;
    void restore(const Snapshot& saved);
    // Scans unless that would close an included input, so that a snapshot stays restorable.
    bool scanWithinInput();
    std::shared_ptr<GateCallStatement> tryParseSimpleGateCall();
    // Reads a gate call of the direct form and hands it to directGateCalls; false (position
    // restored) when the call is of another form or the sink declines it.
    bool tryDirectGateCall();
    // Reads one argument of the direct form and the token after it; false when the argument
    // has another form (the caller then backs out of the whole call).
    bool readDirectArgument(DirectArgument& argument);
    // Operands all indexed by integer literals, or nothing (position restored). Without
    // `commaRequired` the comma between two operands may be left out.
    std::optional<std::vector<std::shared_ptr<GateOperand>>> tryParseLiteralOperands(
        bool commaRequired);

    [[noreturn]] void fail(const DebugInfo& where, const std::string& message);
    std::size_t deeper(const Token& at, std::size_t childDepth);

    template <typename NextLevel, typename OperatorOf>
    std::shared_ptr<Expression> parseBinaryLevel(NextLevel nextLevel, OperatorOf operatorOf);

    std::deque<ScannerState> scanners;
    // The back of `scanners`, kept at hand because every token look goes through it; a deque
    // keeps its elements in place as inputs open and close at the end.
    ScannerState* innermost_ = nullptr;
    std::shared_ptr<const DebugInfo> includeSite;
    std::vector<std::shared_ptr<DebugInfo>> includeSites;
    // Scanners of closed included inputs: tokens still held by a parse routine may view them.
    std::vector<std::unique_ptr<Scanner>> closedScanners_;
    std::size_t expressionNesting_ = 0;
    // Depth of the tree the last expression routine returned.
    std::size_t expressionDepth_ = 0;
    std::size_t statementNesting_ = 0;
};

}  // namespace qasm
