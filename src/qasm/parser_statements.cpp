// The parser's statement productions: version, gate definitions, gate calls, reset, barrier,
// measure, assignments, declarations with their types, and if statements.
#include "qasm/parser.hpp"

namespace qasm {

namespace {

using Kind = Token::Kind;
using AssignOp = AssignmentStatement::Op;
using ParsedType = Type<std::shared_ptr<Expression>>;

// A null result makes parseAssignmentStatement report that no assignment operator follows the
// target. "~=" maps to BitwiseNotAssignment and "**=" to PowerAssignment.
std::optional<AssignOp> assignmentOperator(Kind kind) {
    switch (kind) {
        case Kind::Equals:
            return AssignOp::Assignment;
        case Kind::PlusEquals:
            return AssignOp::PlusAssignment;
        case Kind::MinusEquals:
            return AssignOp::MinusAssignment;
        case Kind::AsteriskEquals:
            return AssignOp::TimesAssignment;
        case Kind::SlashEquals:
            return AssignOp::DivAssignment;
        case Kind::AmpersandEquals:
            return AssignOp::BitwiseAndAssignment;
        case Kind::PipeEquals:
            return AssignOp::BitwiseOrAssignment;
        case Kind::TildeEquals:
            return AssignOp::BitwiseNotAssignment;
        case Kind::CaretEquals:
            return AssignOp::BitwiseXorAssignment;
        case Kind::LeftShiftEquals:
            return AssignOp::LeftShiftAssignment;
        case Kind::RightShiftEquals:
            return AssignOp::RightShiftAssignment;
        case Kind::PercentEquals:
            return AssignOp::ModuloAssignment;
        case Kind::DoubleAsteriskEquals:
            return AssignOp::PowerAssignment;
        default:
            return std::nullopt;
    }
}

// These tokens may open a gate call before its name, so both parseQuantumStatement and
// parseGateCallStatement recognise a call like "ctrl @ x q[0], q[1];".
bool isModifierStart(Kind kind) {
    return kind == Kind::Inv || kind == Kind::Pow || kind == Kind::Ctrl || kind == Kind::NegCtrl;
}

}  // namespace

std::shared_ptr<VersionDeclaration> Parser::parseVersionDeclaration() {
    // The position is taken before OPENQASM is consumed, so it points at the keyword.
    const DebugInfo position = makeDebugInfo(current());
    expect(Kind::OpenQasm);
    // The version must scan as a float: "OPENQASM 3.0;" gives 3.0, while "OPENQASM 3;" fails here
    // because 3 is an IntegerLiteral.
    const Token version = expect(Kind::FloatLiteral);
    expect(Kind::Semicolon);
    return std::make_shared<VersionDeclaration>(position, version.realValue);
}

// Reads one or more comma-separated identifiers; an empty list or a trailing comma fails at
// expect(Identifier).
std::shared_ptr<IdentifierList> Parser::parseIdentifierList() {
    auto list = std::make_shared<IdentifierList>();
    list->identifiers.push_back(
        std::make_shared<IdentifierExpression>(std::string(expect(Kind::Identifier).text)));
    while (current().kind == Kind::Comma) {
        scan();
        list->identifiers.push_back(
            std::make_shared<IdentifierExpression>(std::string(expect(Kind::Identifier).text)));
    }
    return list;
}

Parser::GateSignature Parser::parseGateSignature() {
    GateSignature signature;
    signature.name = expect(Kind::Identifier).text;
    // Without parentheses the parameters become an empty list, so they are never null. The qubit
    // list that follows needs at least one name.
    if (current().kind == Kind::LParen) {
        scan();
        signature.parameters = parseIdentifierList();
        expect(Kind::RParen);
    } else {
        signature.parameters = std::make_shared<IdentifierList>();
    }
    signature.qubits = parseIdentifierList();
    return signature;
}

std::shared_ptr<GateDeclaration> Parser::parseGateDefinition() {
    const DebugInfo position = makeDebugInfo(current());
    expect(Kind::Gate);
    GateSignature signature = parseGateSignature();
    expect(Kind::LBrace);
    std::vector<std::shared_ptr<QuantumStatement>> body;
    // The body may hold only what parseQuantumStatement accepts: gate calls, reset and barrier. An
    // empty body "{}" gives no statements.
    while (current().kind != Kind::RBrace) {
        std::shared_ptr<QuantumStatement> statement = parseQuantumStatement();
        if (!statement) {
            // Nothing was consumed: going round again would never end.
            error(current(),
                  "Expected quantum statement in gate body, got '" + current().toString() + "'.");
        }
        body.push_back(std::move(statement));
    }
    expect(Kind::RBrace);
    // The final flag is false here and true in parseOpaqueGateDefinition, which otherwise differs
    // only by having no body.
    return std::make_shared<GateDeclaration>(position,
                                             std::move(signature.name),
                                             std::move(signature.parameters),
                                             std::move(signature.qubits),
                                             std::move(body),
                                             false);
}

// Reads "opaque name(params) qubits;", which is the same signature as a gate definition but ends
// with a semicolon instead of a body.
std::shared_ptr<GateDeclaration> Parser::parseOpaqueGateDefinition() {
    const DebugInfo position = makeDebugInfo(current());
    expect(Kind::Opaque);
    GateSignature signature = parseGateSignature();
    expect(Kind::Semicolon);
    return std::make_shared<GateDeclaration>(position,
                                             std::move(signature.name),
                                             std::move(signature.parameters),
                                             std::move(signature.qubits),
                                             std::vector<std::shared_ptr<QuantumStatement>>{},
                                             true);
}

// Dispatches on the first token without consuming it. A nullptr means no quantum statement starts
// here and the input is untouched, which parseGateDefinition turns into an error.
std::shared_ptr<QuantumStatement> Parser::parseQuantumStatement() {
    const Kind kind = current().kind;
    if (kind == Kind::Identifier || kind == Kind::S || kind == Kind::Gphase ||
        isModifierStart(kind)) {
        return parseGateCallStatement();
    }
    if (kind == Kind::Reset) {
        return parseResetStatement();
    }
    if (kind == Kind::Barrier) {
        return parseBarrierStatement();
    }
    return nullptr;
}

// A speculative shortcut for operand lists like "q[0], q[1];" where every index is an integer
// literal. Any other shape restores the snapshot taken at entry and returns nullopt, so the
// general form re-reads the same tokens. An immediate ";" gives an empty list rather than nullopt,
// and the ";" is never consumed here.
std::optional<std::vector<std::shared_ptr<GateOperand>>> Parser::tryParseLiteralOperands(
    bool commaRequired) {
    const Snapshot saved = snapshot();
    std::vector<std::shared_ptr<GateOperand>> operands;
    const auto giveUp = [&]() {
        restore(saved);
        return std::nullopt;
    };
    while (current().kind != Kind::Semicolon) {
        const Token name = current();
        // Each scanWithinInput both advances and must succeed, so a false result anywhere in the
        // chain gives up. The chain consumes the name, "[", the literal and "]" in turn.
        if (name.kind != Kind::Identifier || !scanWithinInput() ||
            current().kind != Kind::LBracket || !scanWithinInput()) {
            return giveUp();
        }
        const Token index = current();
        if (index.kind != Kind::IntegerLiteral || !scanWithinInput() ||
            current().kind != Kind::RBracket || !scanWithinInput()) {
            return giveUp();
        }
        // The index is built as the same Constant that parseExpression makes for a lone literal,
        // so both paths give equal trees.
        operands.push_back(std::make_shared<GateOperand>(
            std::string(name.text), std::make_shared<Constant>(index.value, index.isSigned)));
        // A trailing comma before ";" is accepted, as in the general loop. When commaRequired is
        // false, the next operand may follow without a comma.
        if (current().kind == Kind::Comma) {
            if (!scanWithinInput()) return giveUp();
        } else if (commaRequired && current().kind != Kind::Semicolon) {
            // Operands without a comma between them are the general form's syntax error.
            return giveUp();
        }
    }
    return operands;
}

std::shared_ptr<GateCallStatement> Parser::parseGateCallStatement() {
    const Token first = current();
    const DebugInfo position = makeDebugInfo(first);
    std::vector<std::shared_ptr<GateModifier>> modifiers;
    // Each modifier must be followed by "@"; for example "inv @ pow(2) @ x q;" collects two
    // modifiers before the name.
    while (isModifierStart(current().kind)) {
        modifiers.push_back(parseGateModifier());
        expect(Kind::At);
    }

    std::string name;
    bool isGphase = false;
    // "gphase" and "s" arrive as keyword tokens, not identifiers, so they are matched here and
    // given their names back.
    if (current().kind == Kind::Gphase) {
        scan();
        name = "gphase";
        isGphase = true;
    } else if (current().kind == Kind::S) {
        scan();
        name = "s";
    } else {
        name = std::string(expect(Kind::Identifier).text);
    }

    std::vector<std::shared_ptr<Expression>> arguments;
    // Arguments are separated by commas. "()" gives none, and a trailing comma before ")" is
    // accepted because the loop checks for ")" again before the next expression.
    if (current().kind == Kind::LParen) {
        scan();
        arguments.reserve(kTypicalCallWidth);
        while (current().kind != Kind::RParen) {
            arguments.push_back(parseExpression());
            if (current().kind != Kind::RParen) {
                expect(Kind::Comma);
            }
        }
        expect(Kind::RParen);
    }

    if (current().kind == Kind::LBracket) {
        error(current(), "Designator not yet supported for gate call statements");
    }

    std::vector<std::shared_ptr<GateOperand>> operands;
    std::optional<std::vector<std::shared_ptr<GateOperand>>> literalOperands;
    // A call with arguments reads the same operands as the general form would, commas and all.
    if (modifiers.empty() && (arguments.empty() || literalOperandsAfterArguments)) {
        literalOperands = tryParseLiteralOperands(!arguments.empty());
    }
    if (literalOperands) {
        operands = std::move(*literalOperands);
    } else {
        operands.reserve(kTypicalCallWidth);
        // In the general form any operand expression is allowed; after each operand a ";" ends the
        // list, and anything else must be a comma.
        while (current().kind != Kind::Semicolon) {
            operands.push_back(parseGateOperand());
            if (current().kind == Kind::Semicolon) {
                break;
            }
            expect(Kind::Comma);
        }
    }

    // Only gphase may have no operands: "h;" is reported here, while "gphase(pi);" passes.
    if (!isGphase && operands.empty()) {
        error(current(), "Expected gate operands");
    }
    expect(Kind::Semicolon);
    return std::make_shared<GateCallStatement>(
        position, std::move(name), std::move(modifiers), std::move(arguments), std::move(operands));
}

// Reset takes exactly one operand, such as "reset q[0];" or "reset q;".
std::shared_ptr<ResetStatement> Parser::parseResetStatement() {
    const DebugInfo position = makeDebugInfo(current());
    expect(Kind::Reset);
    std::shared_ptr<GateOperand> operand = parseGateOperand();
    expect(Kind::Semicolon);
    return std::make_shared<ResetStatement>(position, std::move(operand));
}

std::shared_ptr<BarrierStatement> Parser::parseBarrierStatement() {
    const DebugInfo position = makeDebugInfo(current());
    expect(Kind::Barrier);
    std::vector<std::shared_ptr<GateOperand>> operands;
    // Barrier takes zero or more comma-separated operands, so "barrier;" gives an empty list.
    while (current().kind != Kind::Semicolon) {
        operands.push_back(parseGateOperand());
        if (current().kind != Kind::Semicolon) {
            expect(Kind::Comma);
        }
    }
    expect(Kind::Semicolon);
    return std::make_shared<BarrierStatement>(position, std::move(operands));
}

// Rewrites "measure q[0] -> c[0];" as the assignment c[0] = measure q[0], so later stages see one
// form for both spellings. The target index is optional.
std::shared_ptr<AssignmentStatement> Parser::parseMeasureStatement() {
    const DebugInfo position = makeDebugInfo(current());
    expect(Kind::Measure);
    std::shared_ptr<GateOperand> operand = parseGateOperand();
    expect(Kind::Arrow);
    const std::string target(expect(Kind::Identifier).text);
    std::shared_ptr<Expression> index;
    if (current().kind == Kind::LBracket) {
        scan();
        index = parseExpression();
        expect(Kind::RBracket);
    }
    expect(Kind::Semicolon);
    return std::make_shared<AssignmentStatement>(
        position,
        AssignOp::Assignment,
        std::make_shared<IdentifierExpression>(target),
        std::move(index),
        std::make_shared<DeclarationExpression>(
            std::make_shared<MeasureExpression>(std::move(operand))));
}

std::shared_ptr<AssignmentStatement> Parser::parseAssignmentStatement() {
    const DebugInfo position = makeDebugInfo(current());
    auto target =
        std::make_shared<IdentifierExpression>(std::string(expect(Kind::Identifier).text));
    std::shared_ptr<Expression> index;
    if (current().kind == Kind::LBracket) {
        scan();
        index = parseExpression();
        expect(Kind::RBracket);
    }
    // A second "[" after the first index is reported here, before any operator is looked for.
    if (current().kind == Kind::LBracket) {
        error(current(), "Multidimensional indexing not supported yet.");
    }
    const auto op = assignmentOperator(current().kind);
    if (!op) {
        error(current(), "Expected assignment operator");
    }
    // The operator token is consumed only after it has been recognised. The value may be a measure
    // expression, as in "c = measure q;".
    scan();
    std::shared_ptr<DeclarationExpression> value = parseDeclarationExpression();
    expect(Kind::Semicolon);
    return std::make_shared<AssignmentStatement>(
        position, *op, std::move(target), std::move(index), std::move(value));
}

// Returns the type and whether it was written in the old form. qreg and creg return at once with
// no designator, which leaves their "[n]" after the name for parseDeclaration. Other types read an
// optional "[n]" straight after the keyword.
std::pair<std::shared_ptr<ParsedType>, bool> Parser::parseType() {
    const Kind kind = current().kind;
    if (kind == Kind::Qreg || kind == Kind::CReg) {
        auto type = std::make_shared<DesignatedType<std::shared_ptr<Expression>>>(
            kind == Kind::Qreg ? DesignatedTy::Qubit : DesignatedTy::Bit, nullptr);
        scan();
        return {type, true};
    }
    std::shared_ptr<ParsedType> type;
    switch (kind) {
        case Kind::Qubit:
        case Kind::Bit:
        case Kind::Int:
        case Kind::Uint:
        case Kind::Float:
        case Kind::Angle: {
            const DesignatedTy designated =
                kind == Kind::Qubit ? DesignatedTy::Qubit
                : kind == Kind::Bit ? DesignatedTy::Bit
                : kind == Kind::Int ? DesignatedTy::Int
                : kind == Kind::Uint
                    ? DesignatedTy::Uint
                    : (kind == Kind::Float ? DesignatedTy::Float : DesignatedTy::Angle);
            type =
                std::make_shared<DesignatedType<std::shared_ptr<Expression>>>(designated, nullptr);
            break;
        }
        case Kind::Bool:
            type = std::make_shared<UnsizedType<std::shared_ptr<Expression>>>(UnsizedTy::Bool);
            break;
        case Kind::Duration:
            type = std::make_shared<UnsizedType<std::shared_ptr<Expression>>>(UnsizedTy::Duration);
            break;
        default:
            error(peek(), "Expected type");
    }
    // Consumes the type keyword in every case that reaches this point.
    scan();
    if (current().kind == Kind::LBracket) {
        // bool and duration are UnsizedType, and allowsDesignator decides whether a type accepts
        // "[n]"; a refusal is reported at this point.
        if (!type->allowsDesignator()) {
            error(peek(), "Type does not allow designator");
        }
        type->setDesignator(parseTypeDesignator());
    }
    return {type, false};
}

// Old and new forms end up alike: "qreg q[5];" and "qubit[5] q;" both give a Qubit type with
// designator 5, while "qubit q[5];" is rejected with the message that names the new spelling.
std::shared_ptr<DeclarationStatement> Parser::parseDeclaration(bool isConst) {
    const DebugInfo position = makeDebugInfo(current());
    auto [type, oldForm] = parseType();
    const std::string name(expect(Kind::Identifier).text);
    if (current().kind == Kind::LBracket) {
        if (!oldForm) {
            error(current(),
                  "In OpenQASM 3.0, the designator has been changed to "
                  "`type[designator] identifier;`");
        }
        if (!type->allowsDesignator()) {
            error(current(), "Type does not allow designator");
        }
        type->setDesignator(parseTypeDesignator());
    }
    // The initialiser stays null without "=", and it may be a measure expression.
    std::shared_ptr<DeclarationExpression> initialiser;
    if (current().kind == Kind::Equals) {
        scan();
        initialiser = parseDeclarationExpression();
    }
    expect(Kind::Semicolon);
    return std::make_shared<DeclarationStatement>(
        position, isConst, std::move(type), name, std::move(initialiser));
}

std::shared_ptr<IfStatement> Parser::parseIfStatement() {
    const Token first = current();
    // If statements are counted separately from expression depth. Unnest lowers the counter on
    // every way out of this function, so it stays balanced for the statements that follow.
    ++statementNesting_;
    struct Unnest {
        std::size_t& nesting;
        ~Unnest() { --nesting; }
    } unnest{statementNesting_};
    // The check comes after the increment and before the body is parsed, so the level past
    // kMaxStatementDepth reports at its own "if" token. This bounds the recursion through
    // parseBlockOrStatement.
    if (statementNesting_ > kMaxStatementDepth) {
        error(first,
              "If statement nesting exceeds the limit of " + std::to_string(kMaxStatementDepth) +
                  " levels.");
    }
    const DebugInfo position = makeDebugInfo(first);
    expect(Kind::If);
    // The string completes the message that expect reports when "(" is missing.
    expect(Kind::LParen, std::string("after if keyword."));
    std::shared_ptr<Expression> condition = parseExpression();
    expect(Kind::RParen, std::string("after if condition."));
    std::vector<std::shared_ptr<Statement>> thenStatements = parseBlockOrStatement();
    std::vector<std::shared_ptr<Statement>> elseStatements;
    // The else branch is optional; without it elseStatements stays empty.
    if (current().kind == Kind::Else) {
        expect(Kind::Else);
        elseStatements = parseBlockOrStatement();
    }
    return std::make_shared<IfStatement>(
        position, std::move(condition), std::move(thenStatements), std::move(elseStatements));
}

}  // namespace qasm
