// The parser's expression levels, gate modifiers, gate operands, measure expressions,
// declaration values and type designators.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "qasm/parser.hpp"

namespace qasm {

namespace {

using Kind = Token::Kind;
using BinaryOp = BinaryExpression::Op;
using UnaryOp = UnaryExpression::Op;

// Builds the one message shared by NestingGuard checks and deeper, so every depth error names the
// same kMaxExpressionDepth limit.
std::string depthMessage() {
    return "Expression nesting exceeds the limit of " +
           std::to_string(Parser::kMaxExpressionDepth) + " levels.";
}

// The additive loop in parseExpression continues only while this returns an operator; any other
// token ends that loop.
std::optional<BinaryOp> additiveOperator(Kind kind) {
    switch (kind) {
        case Kind::Plus:
            return BinaryOp::Add;
        case Kind::Minus:
            return BinaryOp::Subtract;
        default:
            return std::nullopt;
    }
}

// The operators parseBinaryLevel applies left to right at the comparison level, so "a<b<c" becomes
// ((a<b)<c).
std::optional<BinaryOp> comparisonOperator(Kind kind) {
    switch (kind) {
        case Kind::DoubleEquals:
            return BinaryOp::Equal;
        case Kind::NotEquals:
            return BinaryOp::NotEqual;
        case Kind::LessThan:
            return BinaryOp::LessThan;
        case Kind::LessThanEquals:
            return BinaryOp::LessThanOrEqual;
        case Kind::GreaterThan:
            return BinaryOp::GreaterThan;
        case Kind::GreaterThanEquals:
            return BinaryOp::GreaterThanOrEqual;
        default:
            return std::nullopt;
    }
}

// The operators term joins; "%" is not among them, so a Percent token ends this level.
std::optional<BinaryOp> multiplicativeOperator(Kind kind) {
    switch (kind) {
        case Kind::Asterisk:
            return BinaryOp::Multiply;
        case Kind::Slash:
            return BinaryOp::Divide;
        default:
            return std::nullopt;
    }
}

// Keywords that exponentiation reads as a call with one parenthesised argument, each giving a
// UnaryExpression.
std::optional<UnaryOp> functionOperator(Kind kind) {
    switch (kind) {
        case Kind::Sin:
            return UnaryOp::Sin;
        case Kind::Cos:
            return UnaryOp::Cos;
        case Kind::Tan:
            return UnaryOp::Tan;
        case Kind::Exp:
            return UnaryOp::Exp;
        case Kind::Ln:
            return UnaryOp::Ln;
        case Kind::Sqrt:
            return UnaryOp::Sqrt;
        default:
            return std::nullopt;
    }
}

bool isLiteral(Kind kind) { return kind == Kind::IntegerLiteral || kind == Kind::FloatLiteral; }

// A literal the scanner read with its minus sign ("-2" in "-2^2").
bool isNegativeLiteral(const Token& token) {
    // A float counts as negative by its sign bit, so "-0.0" qualifies too; an integer counts by
    // the isSigned flag the scanner sets for literals written with "-".
    return (token.kind == Kind::IntegerLiteral && token.isSigned) ||
           (token.kind == Kind::FloatLiteral && std::signbit(token.realValue));
}

// The literal without its minus sign, as the constant it would be written without one.
std::shared_ptr<Expression> magnitudeOf(const Token& token) {
    if (token.kind == Kind::FloatLiteral) {
        return std::make_shared<Constant>(-token.realValue);
    }
    // Two's-complement negation in unsigned arithmetic turns the stored -2 back into 2, and the
    // result is marked unsigned.
    return std::make_shared<Constant>(
        static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(token.value)),
        false);
}

// Tokens that no expression level continues with.
bool endsExpression(Kind kind) {
    // The lone-literal shortcut in parseExpression applies only before one of these tokens: "1)"
    // takes it, "1+2)" does not.
    return kind == Kind::Comma || kind == Kind::RParen || kind == Kind::RBracket ||
           kind == Kind::Semicolon;
}

// Counts one level of parse recursion for as long as it lives; hostile nesting becomes an error
// instead of exhausting the stack.
class NestingGuard {
  public:
    // The count rises before the check, so the guard that takes nesting past the limit is the one
    // that reports. The destructor lowers it again on every way out of the scope.
    NestingGuard(std::size_t& nesting, std::size_t limit) : nesting_(nesting) {
        ++nesting_;
        exceeded_ = nesting_ > limit;
    }
    ~NestingGuard() { --nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool exceeded() const { return exceeded_; }

  private:
    // Refers to the parser's own counter, so a guard must not outlive the parser call that made
    // it.
    std::size_t& nesting_;
    bool exceeded_ = false;
};

}  // namespace

// Gives the depth of a node one level above a subtree of childDepth, so a child at depth 1 gives
// 2. It reports at the operator's token once the result passes kMaxExpressionDepth.
std::size_t Parser::deeper(const Token& at, std::size_t childDepth) {
    const std::size_t depth = childDepth + 1;
    if (depth > kMaxExpressionDepth) {
        error(at, depthMessage());
    }
    return depth;
}

template <typename NextLevel, typename OperatorOf>
std::shared_ptr<Expression> Parser::parseBinaryLevel(NextLevel nextLevel, OperatorOf operatorOf) {
    // Each sub-parse leaves its subtree's depth in expressionDepth_, so that value must be read
    // right after the call and before the next parse overwrites it.
    std::shared_ptr<Expression> result = (this->*nextLevel)();
    // With no operator after it, the first operand's depth passes through unchanged.
    std::size_t depth = expressionDepth_;
    while (const auto op = operatorOf(current().kind)) {
        const Token operatorToken = current();
        scan();
        std::shared_ptr<Expression> rhs = (this->*nextLevel)();
        // The recorded depth is the deepest operand plus one, not the length of the chain: "1*2*3"
        // ends at depth 2, because each step adds one only to its right operand.
        depth = std::max(depth, deeper(operatorToken, expressionDepth_));
        result = std::make_shared<BinaryExpression>(*op, std::move(result), std::move(rhs));
    }
    expressionDepth_ = depth;
    return result;
}

std::shared_ptr<Expression> Parser::parseExpression() {
    // Counts active parseExpression calls, including those made for parentheses and function
    // arguments. This is separate from expressionDepth_, which measures the tree that is built.
    const NestingGuard guard(expressionNesting_, kMaxExpressionDepth);
    if (guard.exceeded()) {
        error(current(), depthMessage());
    }
    // A lone literal (most gate arguments and indices) skips the descent through every level.
    if (isLiteral(current().kind) && endsExpression(peek().kind)) {
        const Token literal = current();
        scan();
        expressionDepth_ = 1;
        if (literal.kind == Kind::FloatLiteral) {
            return std::make_shared<Constant>(literal.realValue);
        }
        return std::make_shared<Constant>(literal.value, literal.isSigned);
    }
    std::shared_ptr<Expression> result;
    std::size_t depth = 0;
    const Token first = current();
    // A leading "-", "!" or "~" applies to a whole term, so "-a*b" becomes the negation of a*b.
    // The scanner usually folds a minus written right before digits into the literal, so this
    // branch mostly sees forms like "-pi".
    if (first.kind == Kind::Minus || first.kind == Kind::ExclamationPoint ||
        first.kind == Kind::Tilde) {
        scan();
        std::shared_ptr<Expression> operand = term();
        depth = deeper(first, expressionDepth_);
        const UnaryOp op = first.kind == Kind::Minus              ? UnaryOp::Negate
                           : first.kind == Kind::ExclamationPoint ? UnaryOp::LogicalNot
                                                                  : UnaryOp::BitwiseNot;
        result = std::make_shared<UnaryExpression>(std::move(operand), op);
    } else {
        result = comparison();
        depth = expressionDepth_;
    }
    // Additive operators join comparison-level operands, and each right operand's depth plus one
    // is folded into the maximum, as parseBinaryLevel does.
    while (const auto op = additiveOperator(current().kind)) {
        const Token operatorToken = current();
        scan();
        std::shared_ptr<Expression> rhs = comparison();
        depth = std::max(depth, deeper(operatorToken, expressionDepth_));
        result = std::make_shared<BinaryExpression>(*op, std::move(result), std::move(rhs));
    }
    expressionDepth_ = depth;
    return result;
}

std::shared_ptr<Expression> Parser::comparison() {
    return parseBinaryLevel(&Parser::term, comparisonOperator);
}

std::shared_ptr<Expression> Parser::term() {
    return parseBinaryLevel(&Parser::factor, multiplicativeOperator);
}

std::shared_ptr<Expression> Parser::factor() {
    // "^" binds tighter than a minus sign before it and groups to the right: -2^2 is -(2^2),
    // 2^3^2 is 2^(3^2), and an exponent may carry its own sign (2^-1).
    const Token first = current();
    // The scanner leaves "-x" and "- 2" as a separate Minus token; it negates the whole following
    // factor, so "-x^2" is -(x^2). The guard bounds chains such as "----x".
    if (first.kind == Kind::Minus) {
        const NestingGuard guard(expressionNesting_, kMaxExpressionDepth);
        if (guard.exceeded()) {
            error(first, depthMessage());
        }
        scan();
        std::shared_ptr<Expression> operand = factor();
        expressionDepth_ = deeper(first, expressionDepth_);
        return std::make_shared<UnaryExpression>(std::move(operand), UnaryOp::Negate);
    }
    // A literal scanned as "-2" and followed by "^" is split into its magnitude, and the negation
    // is added after the power is built. Without "^" after it, the literal keeps its sign, as with
    // the exponent in "2^-1".
    const bool negatedBase = isNegativeLiteral(first) && peek().kind == Kind::Caret;
    std::shared_ptr<Expression> base;
    if (negatedBase) {
        scan();
        base = magnitudeOf(first);
        expressionDepth_ = 1;
    } else {
        base = exponentiation();
    }
    // Without "^", the primary is returned with the depth exponentiation set.
    if (current().kind != Kind::Caret) {
        return base;
    }
    const std::size_t baseDepth = expressionDepth_;
    const Token caret = current();
    // The guard covers the recursion into the exponent, so a long "2^2^2^..." chain is bounded by
    // nesting as well as by depth.
    const NestingGuard guard(expressionNesting_, kMaxExpressionDepth);
    if (guard.exceeded()) {
        error(caret, depthMessage());
    }
    scan();
    std::shared_ptr<Expression> exponent = factor();
    // Trace of "-2^2": the base 2 and the exponent 2 are each at depth 1, so the power is at
    // max(1, 2) = 2, and the added negation then brings it to 3.
    std::size_t depth = std::max(baseDepth, deeper(caret, expressionDepth_));
    std::shared_ptr<Expression> power =
        std::make_shared<BinaryExpression>(BinaryOp::Power, std::move(base), std::move(exponent));
    if (negatedBase) {
        depth = deeper(first, depth);
        power = std::make_shared<UnaryExpression>(std::move(power), UnaryOp::Negate);
    }
    expressionDepth_ = depth;
    return power;
}

// Reads one primary (a boolean, name, literal, parenthesised expression or function call) and sets
// expressionDepth_ for the node it returns.
std::shared_ptr<Expression> Parser::exponentiation() {
    const Token token = current();
    switch (token.kind) {
        case Kind::True:
        case Kind::False:
            scan();
            expressionDepth_ = 1;
            return std::make_shared<Constant>(token.kind == Kind::True);
        case Kind::LParen: {
            scan();
            // Parentheses add no node, so the inner expression keeps the depth parseExpression
            // left. The nesting is still counted by that call's guard.
            std::shared_ptr<Expression> inner = parseExpression();
            expect(Kind::RParen);
            return inner;
        }
        case Kind::Identifier:
            scan();
            expressionDepth_ = 1;
            return std::make_shared<IdentifierExpression>(std::string(token.text));
        case Kind::IntegerLiteral:
            scan();
            expressionDepth_ = 1;
            return std::make_shared<Constant>(token.value, token.isSigned);
        case Kind::FloatLiteral:
            scan();
            expressionDepth_ = 1;
            return std::make_shared<Constant>(token.realValue);
        default:
            break;
    }
    if (const auto function = functionOperator(token.kind)) {
        scan();
        expect(Kind::LParen);
        std::shared_ptr<Expression> argument = parseExpression();
        expect(Kind::RParen);
        // A function call sits one level above its argument, so "sin(x)" has depth 2.
        expressionDepth_ = deeper(token, expressionDepth_);
        return std::make_shared<UnaryExpression>(std::move(argument), *function);
    }
    // Reached by any token that cannot begin an operand, such as ")" or ";".
    error(token, "Expected expression, got " + token.toString() + ".");
}

// Reads a single modifier without its trailing "@"; parseGateCallStatement expects the "@" after
// each one.
std::shared_ptr<GateModifier> Parser::parseGateModifier() {
    const Token token = current();
    switch (token.kind) {
        case Kind::Inv:
            scan();
            return std::make_shared<InvGateModifier>();
        case Kind::Pow: {
            scan();
            expect(Kind::LParen);
            std::shared_ptr<Expression> exponent = parseExpression();
            expect(Kind::RParen);
            return std::make_shared<PowGateModifier>(std::move(exponent));
        }
        case Kind::Ctrl:
        case Kind::NegCtrl: {
            scan();
            // The count stays null for a bare "ctrl" or "negctrl". The boolean passed on is true
            // only for ctrl.
            std::shared_ptr<Expression> count;
            if (current().kind == Kind::LParen) {
                scan();
                count = parseExpression();
                expect(Kind::RParen);
            }
            return std::make_shared<CtrlGateModifier>(token.kind == Kind::Ctrl, std::move(count));
        }
        default:
            error(token, "Expected gate modifier");
    }
}

std::shared_ptr<GateOperand> Parser::parseGateOperand() {
    // "q" gives an operand with a null index, and "q[i+1]" gives one whose index can be any
    // expression.
    const Token name = expect(Kind::Identifier);
    std::shared_ptr<Expression> index;
    if (current().kind == Kind::LBracket) {
        scan();
        index = parseExpression();
        expect(Kind::RBracket);
    }
    return std::make_shared<GateOperand>(std::string(name.text), std::move(index));
}

std::shared_ptr<MeasureExpression> Parser::parseMeasureExpression() {
    expect(Kind::Measure);
    return std::make_shared<MeasureExpression>(parseGateOperand());
}

std::shared_ptr<DeclarationExpression> Parser::parseDeclarationExpression() {
    const Token token = current();
    // A declaration value is either a measure expression or an ordinary expression. A "[" at the
    // start is reported as an error.
    if (token.kind == Kind::Measure) {
        return std::make_shared<DeclarationExpression>(parseMeasureExpression());
    }
    if (token.kind == Kind::LBracket) {
        error(token, "Array expressions not supported yet");
    }
    return std::make_shared<DeclarationExpression>(parseExpression());
}

std::shared_ptr<Expression> Parser::parseTypeDesignator() {
    // Both brackets are consumed, and only the expression between them is returned.
    expect(Kind::LBracket);
    std::shared_ptr<Expression> designator = parseExpression();
    expect(Kind::RBracket);
    return designator;
}

}  // namespace qasm
