// The parser's inputs and token window, include handling, statement dispatch and program loop.
#include "qasm/parser.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "qasm/builtin_includes.hpp"

namespace qasm {

namespace {

using Kind = Token::Kind;

// Gives the file name recorded in positions inside the main text, which has no include name of its
// own.
const std::string& mainInputName() {
    // Never destroyed: a parse may still run on another thread while the process exits.
    static const std::string& name = *new std::string("<input>");
    return name;
}

bool isDecimalDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Only regular files are read: a device or a pipe named in an include could block or never end.
std::unique_ptr<std::istream> openIncludeFile(const std::string& name) {
    // A name with an embedded NUL is refused, since the operating system would see only the part
    // before it and so open a different file than the one named.
    if (name.find('\0') != std::string::npos) {
        return nullptr;
    }
    // The error_code overload reports a missing or unreadable path as false instead of throwing,
    // so such a name falls through to the built-in texts or to the open error.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(name, ignored)) {
        return nullptr;
    }
    auto file = std::make_unique<std::ifstream>(name, std::ios::in);
    if (file->fail() || file->bad()) {
        return nullptr;
    }
    return file;
}

// Tokens that, right after an identifier, make the statement an assignment: an index as in "c[0] =
// ..." or an assignment operator as in "x += 1;". Gate calls go on with an identifier or a
// parenthesis instead, so the two never overlap.
bool isAssignmentStart(Kind kind) {
    switch (kind) {
        case Kind::LBracket:
        case Kind::Equals:
        case Kind::PlusEquals:
        case Kind::MinusEquals:
        case Kind::AsteriskEquals:
        case Kind::SlashEquals:
        case Kind::AmpersandEquals:
        case Kind::PipeEquals:
        case Kind::TildeEquals:
        case Kind::CaretEquals:
        case Kind::LeftShiftEquals:
        case Kind::RightShiftEquals:
        case Kind::PercentEquals:
        case Kind::DoubleAsteriskEquals:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Slots turn by index only: with last, current and next in slots 0, 1 and 2, one turn leaves them
// in 1, 2 and 0, and the freed slot 0 receives the new token.
void Parser::ScannerState::advanceWindow() {
    const std::uint8_t freed = lastSlot;
    lastSlot = currentSlot;
    currentSlot = nextSlot;
    nextSlot = freed;
    try {
        // The new token is built over the old one without destroying it, which is sound only
        // because Token has no destructor to run; the assertion keeps that true.
        static_assert(std::is_trivially_destructible_v<Token>);
        ::new (static_cast<void*>(&window[nextSlot])) Token(scanner->next());
    } catch (const CompilerError& lexical) {
        // The window ends as it did before the slots turned: the next token is the current.
        window[nextSlot] = window[currentSlot];
        // The scanner knows the position only; the file and its include chain are ours.
        DebugInfo where(lexical.debugInfo.line,
                        lexical.debugInfo.column,
                        includeName ? *includeName : mainInputName(),
                        site);
        // The line on standard error has the same form fail writes, so lexical and syntax errors
        // read alike.
        std::cerr << "Error at line " << where.line << ", column " << where.column << ": "
                  << lexical.message << '\n';
        throw CompilerError(lexical.message, std::move(where));
    }
}

// The first turn in advanceWindow fills only the next slot, and scan then turns it into the
// current one, so after construction current() is the first token and peek() the second.
Parser::Parser(std::istream& stream) {
    ScannerState& state = pushInput();
    state.scanner = std::make_unique<Scanner>(&stream);
    state.advanceWindow();
    scan();
}

Parser::Parser(const std::string& programText) {
    ScannerState& state = pushInput();
    // The scanner points into this copy, not the argument; the deque keeps the state in place, so
    // those pointers stay valid while other inputs open and close.
    state.programText = programText;
    state.scanner = std::make_unique<Scanner>(state.programText.data(),
                                              state.programText.data() + state.programText.size());
    state.advanceWindow();
    scan();
}

Parser::Parser(const char* begin, const char* end) {
    ScannerState& state = pushInput();
    state.scanner = std::make_unique<Scanner>(begin, end);
    state.advanceWindow();
    scan();
}

Parser::~Parser() = default;

void Parser::throwNoScanner() { throw std::runtime_error("No scanner available"); }

Parser::ScannerState& Parser::pushInput() {
    // emplace_back on a deque keeps every other element where it is, so pointers to outer inputs
    // held elsewhere stay valid.
    innermost_ = &scanners.emplace_back();
    return *innermost_;
}

void Parser::scan() {
    innermost().advanceWindow();
    // Each input that has run out is closed and its parent resumes, and the parent's current token
    // is already the one after the include's semicolon. The loop covers several nested files
    // ending together and an included file that is empty. The main input is never popped, so its
    // Eof ends the program.
    while (innermost_->currentToken().kind == Kind::Eof && scanners.size() > 1) {
        closedScanners_.push_back(std::move(scanners.back().scanner));
        scanners.pop_back();
        innermost_ = &scanners.back();
        // Positions made from now on hang under the directive that opened the resumed input, or
        // under none in the main input.
        includeSite = innermost_->site;
    }
}

Token Parser::expect(const Token::Kind& kind, const std::optional<std::string>& context) {
    // A copy, because the scan below reuses the window slot that current() refers to.
    const Token token = current();
    if (token.kind != kind) {
        std::string message = "Expected '" + Token::kindToString(kind) + "', got '" +
                              Token::kindToString(token.kind) + "'.";
        if (context) {
            message += " " + *context;
        }
        error(token, message);
    }
    scan();
    return token;
}

DebugInfo Parser::makeDebugInfo(const Token& token) const {
    const ScannerState& state = innermost();
    return DebugInfo(token.line,
                     token.column,
                     state.includeName ? *state.includeName : mainInputName(),
                     includeSite);
}

// Only the start token places the position; the end token is accepted and ignored.
DebugInfo Parser::makeDebugInfo(const Token& begin, const Token& /*end*/) const {
    return makeDebugInfo(begin);
}

void Parser::fail(const DebugInfo& where, const std::string& message) {
    std::cerr << "Error at line " << where.line << ", column " << where.column << ": " << message
              << '\n';
    throw CompilerError(message, where);
}

void Parser::error(const Token& token, const std::string& message) {
    fail(makeDebugInfo(token), message);
}

void Parser::parseInclude() {
    // The site is taken from the include keyword: the scan past ";" may already close the
    // input that holds the directive.
    const DebugInfo keywordPosition = makeDebugInfo(current());
    expect(Kind::Include);
    const std::string name(expect(Kind::StringLiteral).text);
    expect(Kind::Semicolon);

    // Walks the chain of directives that led here; depth ends as the number of included files open
    // around the directive, e.g. 1 for a directive in a file the main text includes.
    std::size_t depth = 0;
    for (const DebugInfo* site = keywordPosition.parent.get(); site != nullptr;
         site = site->parent.get()) {
        ++depth;
        // A site with a parent stands in an included file that is still being read.
        if (site->parent != nullptr && site->filename == name) {
            fail(keywordPosition, "Recursive include of file " + name + ".");
        }
    }
    // A file including itself directly: the directive's own file, when it is an included one,
    // carries the same name.
    if (keywordPosition.parent != nullptr && keywordPosition.filename == name) {
        fail(keywordPosition, "Recursive include of file " + name + ".");
    }
    // With the limit of 64, a directive inside the 64th nested file is refused, so at most that
    // many included files are open at once.
    if (depth >= kMaxIncludeDepth) {
        fail(
            keywordPosition,
            "Include nesting exceeds the limit of " + std::to_string(kMaxIncludeDepth) + " files.");
    }

    // Every include read so far has left its site behind.
    if (includeSites.size() >= kMaxIncludes) {
        fail(keywordPosition,
             "Include directives exceed the limit of " + std::to_string(kMaxIncludes) +
                 " per program.");
    }

    // The keyword's position is shared: the new input's state, includeSite and includeSites all
    // point at it, and positions made inside the file take it as their parent.
    auto site = std::make_shared<DebugInfo>(keywordPosition);
    includeSites.push_back(site);
    includeSite = site;

    // A file on disk is tried first, so a readable file named "stdgates.inc" or "qelib1.inc" is
    // read in place of the built-in text.
    std::unique_ptr<std::istream> file = openIncludeFile(name);
    std::string_view builtin;
    if (!file) {
        if (name == "stdgates.inc") {
            builtin = stdgatesIncludeText;
        } else if (name == "qelib1.inc") {
            builtin = qelib1IncludeText;
        } else {
            // The failure is placed at the current token, the one after the directive's semicolon,
            // not at the keyword.
            error(current(), "Failed to open file " + name + ".");
        }
    }

    ScannerState& state = pushInput();
    state.includeName = name;
    state.site = site;
    if (file) {
        state.stream = std::move(file);
        state.scanner = std::make_unique<Scanner>(state.stream.get());
    } else {
        // The built-in texts live as long as the program: read them in place.
        state.scanner = std::make_unique<Scanner>(builtin.data(), builtin.data() + builtin.size());
    }
    // As in the constructors, two turns of the window make the file's first token current; if the
    // file is empty, scan closes it straight away.
    state.advanceWindow();
    scan();
}

// Only the innermost input is captured, together with the number of open inputs; the try routines
// move with scanWithinInput, which never leaves that input.
Parser::Snapshot Parser::snapshot() const {
    const ScannerState& state = innermost();
    return Snapshot{state.lastToken(),
                    state.currentToken(),
                    state.nextToken(),
                    state.scanner->saveState(),
                    scanners.size()};
}

void Parser::restore(const Snapshot& saved) {
    // A different count means an input was closed or opened since the snapshot, and the saved
    // scanner state would not match the input now innermost.
    if (scanners.size() != saved.openInputs) {
        throw std::runtime_error("Cannot restore a position into a closed input");
    }
    ScannerState& state = innermost();
    state.lastToken() = saved.lastToken;
    state.currentToken() = saved.currentToken;
    state.nextToken() = saved.nextToken;
    state.scanner->restoreState(saved.scannerState);
}

bool Parser::scanWithinInput() {
    // Within an include, the scan that makes Eof current would close the input, so it is refused
    // instead and the window is left unchanged. In the main input the scan always happens, as
    // nothing closes there.
    if (scanners.size() > 1 && peek().kind == Kind::Eof) {
        return false;
    }
    scan();
    return true;
}

// Reads the short form "name reg[i], reg[j], ...;" with no modifiers or arguments, e.g. "cx q[0],
// q[1];", and builds the call the general form would. Anything else, or a statement cut off by the
// end of an included file, restores the position and yields null.
std::shared_ptr<GateCallStatement> Parser::tryParseSimpleGateCall() {
    const Snapshot saved = snapshot();
    const Token name = current();
    const DebugInfo position = makeDebugInfo(name);
    if (!scanWithinInput() || current().kind != Kind::Identifier) {
        restore(saved);
        return nullptr;
    }
    std::vector<std::shared_ptr<GateOperand>> operands;
    operands.reserve(kTypicalCallWidth);
    while (true) {
        const Token operand = current();
        if (!scanWithinInput() || current().kind != Kind::LBracket || !scanWithinInput() ||
            current().kind != Kind::IntegerLiteral) {
            restore(saved);
            return nullptr;
        }
        const Token index = current();
        if (!scanWithinInput() || current().kind != Kind::RBracket || !scanWithinInput()) {
            restore(saved);
            return nullptr;
        }
        operands.push_back(std::make_shared<GateOperand>(
            std::string(operand.text), std::make_shared<Constant>(index.value, index.isSigned)));
        if (current().kind == Kind::Comma) {
            if (!scanWithinInput() || current().kind != Kind::Identifier) {
                restore(saved);
                return nullptr;
            }
            continue;
        }
        if (current().kind != Kind::Semicolon) {
            restore(saved);
            return nullptr;
        }
        // A plain scan here: the statement is complete, so closing an input behind it cannot harm
        // the snapshot, which is no longer needed.
        scan();
        return std::make_shared<GateCallStatement>(position,
                                                   std::string(name.text),
                                                   std::vector<std::shared_ptr<GateModifier>>{},
                                                   std::vector<std::shared_ptr<Expression>>{},
                                                   std::move(operands));
    }
}

// For example, "-2*pi/4" gives negated true and factors 2, pi and 4, with divides[1] false and
// divides[2] true. The flag at index k tells whether factor k divides rather than multiplies.
// divides[0] is not written here.
bool Parser::readDirectArgument(DirectArgument& argument) {
    // A leading minus negates the whole product, as the expression's tree has it.
    argument.negated = current().kind == Kind::Minus;
    if (argument.negated && !scanWithinInput()) return false;
    argument.factorCount = 0;
    while (true) {
        // More factors than the argument can hold send the whole call back to the general form.
        if (argument.factorCount == DirectArgument::kMaxFactors) return false;
        DirectFactor& factor = argument.factors[argument.factorCount];
        const Token& token = current();
        switch (token.kind) {
            case Kind::FloatLiteral:
                factor.kind = DirectFactor::Kind::Real;
                factor.real = token.realValue;
                break;
            case Kind::IntegerLiteral:
                factor.kind = DirectFactor::Kind::Integer;
                factor.integer = token.value;
                factor.isSigned = token.isSigned;
                break;
            case Kind::Identifier:
                factor.kind = DirectFactor::Kind::Name;
                factor.name = token.text;
                break;
            default:
                return false;
        }
        ++argument.factorCount;
        if (!scanWithinInput()) return false;
        const Kind next = current().kind;
        // The argument ends at the first token that is neither '*' nor '/', which is left current
        // for the caller, e.g. ',' or ')'.
        if (next != Kind::Asterisk && next != Kind::Slash) return true;
        argument.divides[argument.factorCount] = next == Kind::Slash;
        if (!scanWithinInput()) return false;
    }
}

// Reads "name(arg, ...) reg[i], ...;" or the same without parentheses, e.g. "rz(pi/2) q[0];".
// Every give-up path restores the snapshot, so the caller can parse the same tokens as an ordinary
// statement.
bool Parser::tryDirectGateCall() {
    const Snapshot saved = snapshot();
    const auto giveUp = [&] {
        restore(saved);
        return false;
    };
    DirectGateCall call;
    call.name = current().text;
    if (!scanWithinInput()) return giveUp();
    if (current().kind == Kind::LParen) {
        if (!scanWithinInput()) return giveUp();
        while (true) {
            if (call.argumentCount == DirectGateCall::kMaxArguments ||
                !readDirectArgument(call.arguments[call.argumentCount])) {
                return giveUp();
            }
            ++call.argumentCount;
            // The closing parenthesis ends the list; readDirectArgument has already left it
            // current.
            if (current().kind == Kind::RParen) break;
            if (current().kind != Kind::Comma || !scanWithinInput()) return giveUp();
        }
        if (!scanWithinInput()) return giveUp();
    }
    while (true) {
        if (current().kind != Kind::Identifier ||
            call.operandCount == DirectGateCall::kMaxOperands) {
            return giveUp();
        }
        call.registers[call.operandCount] = current().text;
        if (!scanWithinInput() || current().kind != Kind::LBracket || !scanWithinInput() ||
            current().kind != Kind::IntegerLiteral) {
            return giveUp();
        }
        // Only the literal's value is kept; its signedness is dropped here.
        call.indices[call.operandCount++] = static_cast<std::uint64_t>(current().value);
        if (!scanWithinInput() || current().kind != Kind::RBracket || !scanWithinInput()) {
            return giveUp();
        }
        if (current().kind == Kind::Semicolon) break;
        if (current().kind != Kind::Comma || !scanWithinInput()) return giveUp();
    }
    // Past the semicolon first, as the statement would be: a lexical fault after it comes before
    // the import of the call.
    if (!scanWithinInput() || !directGateCalls->takeDirectGateCall(call)) return giveUp();
    return true;
}

std::shared_ptr<Statement> Parser::parseStatement() {
    // A run of include directives is a loop, so that a long list of them cannot exhaust the
    // stack; the statement returned is the first one after them.
    while (current().kind == Kind::Include) {
        // Each include makes its file's first token current, so the loop also follows directives
        // that open an included text.
        parseInclude();
    }
    const Token token = current();
    switch (token.kind) {
        case Kind::Gate:
            return parseGateDefinition();
        case Kind::Opaque:
            return parseOpaqueGateDefinition();
        case Kind::If:
            return parseIfStatement();
        case Kind::Const:
            // The const keyword is consumed here, so parseDeclaration starts at the type in both
            // cases.
            scan();
            return parseDeclaration(true);
        case Kind::Qreg:
        case Kind::Qubit:
        case Kind::CReg:
        case Kind::Bool:
        case Kind::Bit:
        case Kind::Int:
        case Kind::Uint:
        case Kind::Float:
        case Kind::Angle:
        case Kind::Duration:
            return parseDeclaration(false);
        case Kind::Gphase:
        case Kind::Inv:
        case Kind::Pow:
        case Kind::Ctrl:
        case Kind::NegCtrl:
        case Kind::S:
            return parseGateCallStatement();
        case Kind::Reset:
            return parseResetStatement();
        case Kind::Measure:
            return parseMeasureStatement();
        case Kind::Barrier:
            return parseBarrierStatement();
        case Kind::Identifier:
            // Assignments are told from calls by the token after the name (see isAssignmentStart).
            if (isAssignmentStart(peek().kind)) {
                return parseAssignmentStatement();
            }
            // The short form needs an operand name next; anything else needs the full form.
            if (peek().kind == Kind::Identifier) {
                if (auto simple = tryParseSimpleGateCall()) {
                    return simple;
                }
            }
            return parseGateCallStatement();
        case Kind::InitialLayout:
        case Kind::OutputPermutation: {
            const DebugInfo position = makeDebugInfo(token);
            scan();
            // The layout token's text is the comment carrying the numbers; its position was taken
            // before the scan moved past it.
            qc::Permutation permutation = parsePermutation(std::string(token.text));
            if (token.kind == Kind::InitialLayout) {
                return std::make_shared<InitialLayout>(position, std::move(permutation));
            }
            return std::make_shared<OutputPermutation>(position, std::move(permutation));
        }
        default:
            // error never returns, so no statement is needed after the switch.
            error(token, "Expected statement, got '" + token.toString() + "'.");
    }
}

// Any run of decimal digits is one number, and every other character separates numbers: "2 0 1"
// maps 2 to 0, 0 to 1 and 1 to 2.
qc::Permutation Parser::parsePermutation(std::string comment) {
    qc::Permutation permutation;
    std::uint32_t position = 0;
    std::size_t i = 0;
    while (i < comment.size()) {
        if (!isDecimalDigit(static_cast<unsigned char>(comment[i]))) {
            ++i;
            continue;
        }
        std::size_t runEnd = i;
        while (runEnd < comment.size() &&
               isDecimalDigit(static_cast<unsigned char>(comment[runEnd]))) {
            ++runEnd;
        }
        // stoul throws std::out_of_range for a run too long for unsigned long; the value is then
        // cast to 32 bits.
        const unsigned long value = std::stoul(comment.substr(i, runEnd - i));
        permutation.emplace(static_cast<std::uint32_t>(value), position);
        ++position;
        i = runEnd;
    }
    return permutation;
}

std::vector<std::shared_ptr<Statement>> Parser::parseProgram(
    std::function<void(std::shared_ptr<Statement>)> callback) {
    std::vector<std::shared_ptr<Statement>> statements;
    if (!callback) {
        // Only list mode keeps statements, so only it reserves room.
        statements.reserve(1024);
    }
    // A version declaration is accepted only before any statement other than layout comments, and
    // never after an include.
    bool versionAllowed = true;
    while (true) {
        // Includes are followed here rather than only inside parseStatement, so that one that
        // ends the program (an empty file included last) leaves no statement to look for.
        bool afterInclude = false;
        while (current().kind == Kind::Include) {
            parseInclude();
            afterInclude = true;
            versionAllowed = false;
        }
        if (current().kind == Kind::Eof) {
            break;
        }
        std::shared_ptr<Statement> statement;
        const Token token = current();
        // An OPENQASM token just after an include is not taken as a version; parseStatement has no
        // case for it and reports "Expected statement".
        if (token.kind == Kind::OpenQasm && !afterInclude) {
            if (!versionAllowed) {
                error(token, "Version declaration must be at the beginning of the file.");
            }
            statement = parseVersionDeclaration();
            versionAllowed = false;
        } else {
            if (versionAllowed) {
                versionAllowed =
                    token.kind == Kind::InitialLayout || token.kind == Kind::OutputPermutation;
            }
            // The direct form is tried only in callback mode, with a sink set, for a name the sink
            // claims whose next token begins an argument list or an operand. "continue" skips the
            // callback, as the sink now holds the call.
            if (directGateCalls != nullptr && callback && token.kind == Kind::Identifier &&
                (peek().kind == Kind::Identifier || peek().kind == Kind::LParen) &&
                directGateCalls->takesDirectCallsOf(token.text) && tryDirectGateCall()) {
                continue;
            }
            statement = parseStatement();
        }
        if (callback) {
            // In callback mode the returned list stays empty.
            callback(std::move(statement));
        } else {
            statements.push_back(std::move(statement));
        }
    }
    return statements;
}

std::vector<std::shared_ptr<Statement>> Parser::parseBlockOrStatement() {
    std::vector<std::shared_ptr<Statement>> statements;
    if (current().kind == Kind::LBrace) {
        scan();
        // Stopping at Eof lets expect report a missing closing brace, so parseStatement is not
        // left to fail on the end of input.
        while (current().kind != Kind::RBrace && current().kind != Kind::Eof) {
            statements.push_back(parseStatement());
        }
        expect(Kind::RBrace);
        return statements;
    }
    // Without braces, one statement forms the body.
    statements.push_back(parseStatement());
    return statements;
}

}  // namespace qasm
