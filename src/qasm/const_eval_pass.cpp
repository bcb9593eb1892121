/*
 * Folds constant expressions in the syntax tree. Each statement visits its expressions, resolves
 * identifiers through a stack of scopes filled by const declarations, and replaces every
 * expression that yields a value with a Constant node. Values carry a kind (signed, unsigned,
 * floating or boolean) and a width. Binary operators dispatch on the two kinds: integers wrap and
 * are cut to the wider operand width, while floats follow IEEE rules. For gate arguments, a scope
 * guard switches realArithmetic_ to realArguments around each evaluation. Failures raise
 * ConstEvalError, which processStatement turns into a positioned CompilerError; direct arguments
 * instead yield no value.
 */
#include "qasm/const_eval_pass.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "qasm/compiler_error.hpp"

namespace qasm::const_eval {

namespace {

using Op = BinaryExpression::Op;
using UnaryOp = UnaryExpression::Op;
using Value = ConstEvalValue;

// A value as a syntax-tree constant: integers keep their signedness, a boolean becomes the
// unsigned integer 0 or 1; the width is dropped.
std::shared_ptr<Constant> toConstant(const Value& value) {
    switch (value.kind) {
        case Value::SignedInteger:
            return std::make_shared<Constant>(std::get<0>(value.value), true);
        case Value::UnsignedInteger:
            return std::make_shared<Constant>(std::get<0>(value.value), false);
        case Value::FloatingPoint:
            return std::make_shared<Constant>(std::get<1>(value.value));
        // The boolean case falls out of the switch, so the function has a return on every path.
        case Value::Boolean:
            break;
    }
    return std::make_shared<Constant>(std::int64_t{std::get<2>(value.value) ? 1 : 0}, false);
}

// An unsigned value is stored in the int64 slot and is read back as uint64 first, so the pattern
// of all ones gives about 1.8e19 rather than -1. Any other kind reads the floating slot, so
// callers pass only integers or floats.
double toDouble(const Value& value) {
    switch (value.kind) {
        case Value::SignedInteger:
            return static_cast<double>(std::get<0>(value.value));
        case Value::UnsignedInteger:
            return static_cast<double>(static_cast<std::uint64_t>(std::get<0>(value.value)));
        default:
            return std::get<1>(value.value);
    }
}

// The value of a minus sign before `value`; none for a boolean.
std::optional<Value> negated(Value value) {
    if (value.kind == Value::SignedInteger) {
        // Unsigned negation: the most negative value stays itself without overflow.
        value.value = static_cast<std::int64_t>(
            std::uint64_t{0} - static_cast<std::uint64_t>(std::get<0>(value.value)));
        return value;
    }
    if (value.kind == Value::UnsignedInteger) {
        // -(1) is the signed -1; a magnitude beyond the signed range keeps its value as a
        // double instead of wrapping into a positive number.
        const auto magnitude = static_cast<std::uint64_t>(std::get<0>(value.value));
        // Magnitudes up to 2^63 fit in the signed range: 2^63 negates to -9223372036854775808.
        // From 2^63+1 upward the result is a double, so the negation of 18446744073709551615 is
        // about -1.8e19.
        if (magnitude <= std::uint64_t{1} << 63) {
            value.kind = Value::SignedInteger;
            value.value = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
            return value;
        }
        return Value(-static_cast<double>(magnitude));
    }
    if (value.kind == Value::FloatingPoint) {
        value.value = -std::get<1>(value.value);
        return value;
    }
    // Booleans have no minus sign; the caller gets no value rather than an error.
    return std::nullopt;
}

// Switches the pass to the arithmetic of gate arguments for one evaluation.
class ArgumentArithmetic {
  public:
    // The flag's current value is saved before it is overwritten. Nested guards therefore restore
    // each outer setting in reverse order, even when evaluation throws. Copying is deleted so that
    // only one object restores a given save.
    ArgumentArithmetic(bool& flag, bool real) : flag_(flag), saved_(flag) { flag_ = real; }
    ~ArgumentArithmetic() { flag_ = saved_; }
    ArgumentArithmetic(const ArgumentArithmetic&) = delete;
    ArgumentArithmetic& operator=(const ArgumentArithmetic&) = delete;

  private:
    bool& flag_;
    bool saved_;
};

[[noreturn]] void overflow() { throw ConstEvalError("Integer overflow in constant evaluation."); }

// Exponent 0 gives 1 even for base 0. Bases 0 and 1 return themselves at once, so a huge exponent
// on them needs no loop.
std::uint64_t unsignedPower(std::uint64_t base, std::uint64_t exponent) {
    if (exponent == 0) {
        return 1;
    }
    if (base <= 1) {
        return base;
    }
    // A base of 2 or more overflows within 64 multiplications, so the loop is short.
    std::uint64_t result = 1;
    // 2^63 = 9223372036854775808 fits; 2^64 overflows on the 64th multiplication and throws.
    for (std::uint64_t i = 0; i < exponent; ++i) {
        if (__builtin_mul_overflow(result, base, &result)) {
            overflow();
        }
    }
    return result;
}

// A zero or negative exponent gives 1, so 2 ** -1 yields 1 here. Bases 0, 1 and -1 are settled
// without looping; -1 alternates by parity.
std::int64_t signedPower(std::int64_t base, std::int64_t exponent) {
    if (exponent <= 0) {
        return 1;
    }
    if (base == 0 || base == 1) {
        return base;
    }
    if (base == -1) {
        return (exponent % 2 == 0) ? 1 : -1;
    }
    // For any other base, |base| is at least 2, so the loop ends or overflows within 64 steps.
    // (-2)^63 equals the signed minimum exactly and succeeds, while 2^63 throws.
    std::int64_t result = 1;
    for (std::int64_t i = 0; i < exponent; ++i) {
        if (__builtin_mul_overflow(result, base, &result)) {
            overflow();
        }
    }
    return result;
}

// Keeps the low `width` bits and sign-extends them through the narrow signed type. At width 8, 300
// becomes 44 and 200 becomes -56. Any width other than 8, 16, 32 or 64 throws.
std::int64_t reduceToWidth(std::uint64_t bits, std::uint64_t width) {
    switch (width) {
        case 64:
            return static_cast<std::int64_t>(bits);
        case 32:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
        case 16:
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
        case 8:
            return static_cast<std::int8_t>(static_cast<std::uint8_t>(bits));
        default:
            throw ConstEvalError("Unsupported bit width.");
    }
}

}  // namespace

ConstEvalValue::ConstEvalValue(std::int64_t value_, bool isSigned, std::uint64_t width_)
    : kind(isSigned ? SignedInteger : UnsignedInteger), value(value_), width(width_) {}

ConstEvalValue::ConstEvalValue(double value_, std::uint64_t width_)
    : kind(FloatingPoint), value(value_), width(width_) {}

ConstEvalValue::ConstEvalValue(bool value_, std::uint64_t width_)
    : kind(Boolean), value(value_), width(width_) {}

// The pass starts with one scope, which scopes.back() in visitDeclarationStatement relies on.
ConstEvalPass::ConstEvalPass() : scopes(1) {}

// A ConstEvalError carries only a message. It is rethrown as a CompilerError with the statement's
// debugInfo, so the report names the file, line, column and include chain. Other exceptions pass
// through unchanged.
void ConstEvalPass::processStatement(Statement& statement) {
    try {
        statement.accept(this);
    } catch (const ConstEvalError& error) {
        throw CompilerError("Constant Evaluation: " + error.message, statement.debugInfo);
    }
}

std::optional<ConstEvalValue> ConstEvalPass::evaluateArgument(
    const std::shared_ptr<Expression>& argument) {
    // The guard holds realArithmetic_ at realArguments only for this visit. It restores the
    // previous value on return or throw, so the folding of operands and modifiers keeps its own
    // setting.
    const ArgumentArithmetic arithmetic(realArithmetic_, realArguments);
    return visit(argument);
}

// Evaluates a flat product or quotient of factors from left to right, then applies the leading
// sign once to the whole. With factors 3 and 4 and divides[1] set, integer arithmetic gives 0.
// When realArguments switches on real arithmetic, the same factors give 0.75.
std::optional<ConstEvalValue> ConstEvalPass::evaluateDirectArgument(
    const DirectArgument& argument) {
    const ArgumentArithmetic arithmetic(realArithmetic_, realArguments);
    std::optional<Value> value;
    try {
        for (std::size_t i = 0; i < argument.factorCount; ++i) {
            const DirectFactor& factor = argument.factors[i];
            std::optional<Value> operand;
            switch (factor.kind) {
                case DirectFactor::Kind::Real:
                    operand = Value(factor.real);
                    break;
                case DirectFactor::Kind::Integer:
                    operand = Value(factor.integer, factor.isSigned);
                    break;
                case DirectFactor::Kind::Name:
                    operand = lookup(factor.name);
                    // A boolean or unknown name is left to the statement, which reports it.
                    if (!operand || operand->kind == Value::Boolean) return std::nullopt;
                    break;
            }
            // The first factor seeds the value, so divides[0] is never read. With factorCount 0
            // the value stays empty and no value is returned.
            value = i == 0 ? *operand
                           : evalBinary(
                                 argument.divides[i] ? Op::Divide : Op::Multiply, *value, *operand);
        }
    } catch (const ConstEvalError&) {
        // The statement reports the fault at its position.
        return std::nullopt;
    }
    // negated is empty only for booleans, and the loop has already turned boolean names away, so a
    // value reaching here keeps one.
    if (value && argument.negated) value = negated(*value);
    return value;
}

std::optional<ConstEvalValue> ConstEvalPass::lookup(std::string_view name) const {
    const std::string key(name);
    // Scopes are searched innermost first, so a name declared in an inner scope shadows the same
    // name in an outer one.
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        if (const auto found = scope->find(key); found != scope->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// An expression is replaced only when it evaluates. A non-constant one stays as written, while
// errors raised by evalBinary still propagate.
void ConstEvalPass::fold(std::shared_ptr<Expression>& slot) {
    if (const auto value = visit(slot)) {
        slot = toConstant(*value);
    }
}

void ConstEvalPass::visitGateCallStatement(std::shared_ptr<GateCallStatement> statement) {
    // Arguments go through the argument arithmetic. Operand index expressions and the pow and ctrl
    // modifier expressions are folded with the pass's current setting instead.
    for (auto& argument : statement->arguments) {
        if (const auto value = evaluateArgument(argument)) {
            argument = toConstant(*value);
        }
    }
    for (const auto& operand : statement->operands) {
        if (operand && operand->expression) {
            fold(operand->expression);
        }
    }
    for (const auto& modifier : statement->modifiers) {
        if (auto* pow = dynamic_cast<PowGateModifier*>(modifier.get())) {
            if (pow->expression) {
                fold(pow->expression);
            }
        } else if (auto* ctrl = dynamic_cast<CtrlGateModifier*>(modifier.get())) {
            if (ctrl->nControls) {
                fold(ctrl->nControls);
            }
        }
    }
}

// Only const declarations are evaluated here. Their initializer must yield a value, which is
// written back as a Constant and bound in the innermost scope, so later identifiers with that name
// resolve to it.
void ConstEvalPass::visitDeclarationStatement(std::shared_ptr<DeclarationStatement> statement) {
    if (!statement->isConst) {
        return;
    }
    if (!statement->expression) {
        throw ConstEvalError("Constant declaration initialization expression must be initialized.");
    }
    const auto value = visit(statement->expression->expression);
    if (!value) {
        throw ConstEvalError("Constant declaration initialization expression must be const.");
    }
    statement->expression->expression = toConstant(*value);
    scopes.back().emplace(statement->identifier, *value);
}

std::optional<ConstEvalValue> ConstEvalPass::visitIdentifierExpression(
    std::shared_ptr<IdentifierExpression> expression) {
    return lookup(expression->identifier);
}

std::optional<ConstEvalValue> ConstEvalPass::visitConstantExpression(
    std::shared_ptr<Constant> expression) {
    // Floating-point constants carry the signed flag too, so they are tested first.
    if (expression->isFp) {
        return Value(expression->getFP());
    }
    if (expression->isSigned) {
        return Value(expression->getSInt(), true);
    }
    if (expression->isBool) {
        return Value(expression->getBool());
    }
    // A constant that is neither floating, signed nor boolean reads as unsigned.
    return Value(expression->getSInt(), false);
}

// Identifier lists and measurements have no compile-time value, so any expression containing one
// is left unfolded.
std::optional<ConstEvalValue> ConstEvalPass::visitIdentifierList(
    std::shared_ptr<IdentifierList> /*expression*/) {
    return std::nullopt;
}

std::optional<ConstEvalValue> ConstEvalPass::visitMeasureExpression(
    std::shared_ptr<MeasureExpression> /*expression*/) {
    return std::nullopt;
}

std::optional<ConstEvalValue> ConstEvalPass::visitUnaryExpression(
    std::shared_ptr<UnaryExpression> expression) {
    auto operand = visit(expression->operand);
    if (!operand) {
        return std::nullopt;
    }
    Value result = *operand;
    const bool isInteger =
        result.kind == Value::SignedInteger || result.kind == Value::UnsignedInteger;
    switch (expression->op) {
        // The bitwise not flips all 64 bits and keeps the operand's kind and width without cutting
        // to the width. On an unsigned value, ~0 gives the all-ones pattern.
        case UnaryOp::BitwiseNot:
            if (!isInteger) {
                return std::nullopt;
            }
            result.value =
                static_cast<std::int64_t>(~static_cast<std::uint64_t>(std::get<0>(result.value)));
            return result;
        case UnaryOp::LogicalNot:
            if (result.kind != Value::Boolean) {
                return std::nullopt;
            }
            result.value = !std::get<2>(result.value);
            return result;
        case UnaryOp::Negate:
            return negated(result);
        // Duration has no constant value in this pass.
        case UnaryOp::DurationOf:
            return std::nullopt;
        default:
            break;
    }
    // The functions are real-valued: an integer argument (sqrt(2), sin(1)) is read as a double.
    if (result.kind == Value::Boolean) {
        return std::nullopt;
    }
    // The result becomes a floating value even for integer input, so sin(0) gives 0.0. As the
    // standard functions do, std::log(0) gives minus infinity and log or sqrt of -1 gives NaN; no
    // error is raised.
    const double x = toDouble(result);
    result = Value(x);
    switch (expression->op) {
        case UnaryOp::Sin:
            result.value = std::sin(x);
            break;
        case UnaryOp::Cos:
            result.value = std::cos(x);
            break;
        case UnaryOp::Tan:
            result.value = std::tan(x);
            break;
        case UnaryOp::Exp:
            result.value = std::exp(x);
            break;
        case UnaryOp::Ln:
            result.value = std::log(x);
            break;
        case UnaryOp::Sqrt:
            result.value = std::sqrt(x);
            break;
        // Any operator not listed above yields no value.
        default:
            return std::nullopt;
    }
    return result;
}

std::optional<ConstEvalValue> ConstEvalPass::visitBinaryExpression(
    std::shared_ptr<BinaryExpression> expression) {
    // The second callback returns false and empties the running value as soon as an operand has
    // none, so one unknown operand leaves the whole expression unfolded. Errors from evalBinary
    // propagate.
    return expression->foldLeftChain(
        [this](const std::shared_ptr<Expression>& innermost) { return visit(innermost); },
        [this](const BinaryExpression& node, std::optional<ConstEvalValue>& value) {
            if (!value) return false;
            const auto rhs = visit(node.rhs);
            if (!rhs) {
                value.reset();
                return false;
            }
            value = evalBinary(node.op, *value, *rhs);
            return true;
        });
}

ConstEvalValue ConstEvalPass::evalBinary(BinaryExpression::Op op,
                                         const ConstEvalValue& lhs,
                                         const ConstEvalValue& rhs) const {
    const auto isInteger = [](const Value& value) {
        return value.kind == Value::SignedInteger || value.kind == Value::UnsignedInteger;
    };
    // A boolean combines only with a boolean. Otherwise the error names both kinds by their
    // numeric enum values.
    if ((lhs.kind == Value::Boolean) != (rhs.kind == Value::Boolean)) {
        throw ConstEvalError("Type mismatch, cannot evaluate binary expression on types " +
                             std::to_string(lhs.kind) + " and " + std::to_string(rhs.kind) + ".");
    }
    // Two integers use wrapping integer arithmetic unless realArithmetic_ is set. The result is
    // signed unless both operands are unsigned, and its width is the wider of the two. For
    // example, an unsigned 8-bit 200 plus a signed 32-bit 100 gives a signed 300 at width 32.
    if (isInteger(lhs) && isInteger(rhs) && !realArithmetic_) {
        const bool isSigned =
            !(lhs.kind == Value::UnsignedInteger && rhs.kind == Value::UnsignedInteger);
        return evalIntExpression(op,
                                 std::get<0>(lhs.value),
                                 std::get<0>(rhs.value),
                                 std::max(lhs.width, rhs.width),
                                 isSigned);
    }
    if (lhs.kind == Value::Boolean && rhs.kind == Value::Boolean) {
        return evalBoolExpression(op, std::get<2>(lhs.value), std::get<2>(rhs.value));
    }
    // Mixed integer and float operands, and two integers under argument arithmetic, are converted
    // to doubles. So 7/2 gives 3.5 here but 3 on the integer path.
    if ((isInteger(lhs) || lhs.kind == Value::FloatingPoint) &&
        (isInteger(rhs) || rhs.kind == Value::FloatingPoint)) {
        return evalFloatExpression(op, toDouble(lhs), toDouble(rhs));
    }
    throw ConstEvalError("Unhandled binary expression type.");
}

ConstEvalValue ConstEvalPass::evalIntExpression(BinaryExpression::Op op,
                                                std::int64_t lhs,
                                                std::int64_t rhs,
                                                std::uint64_t width,
                                                bool isSigned) {
    // Wrapping operations run on the unsigned patterns, so no input reaches signed overflow.
    const auto ul = static_cast<std::uint64_t>(lhs);
    const auto ur = static_cast<std::uint64_t>(rhs);
    std::uint64_t bits = 0;
    switch (op) {
        // Only power checks for overflow and throws; the other operators wrap at 64 bits before
        // the cut to width.
        case Op::Power:
            bits = isSigned ? static_cast<std::uint64_t>(signedPower(lhs, rhs))
                            : unsignedPower(ul, ur);
            break;
        case Op::Add:
            bits = ul + ur;
            break;
        case Op::Subtract:
            bits = ul - ur;
            break;
        case Op::Multiply:
            bits = ul * ur;
            break;
        // Signed division truncates toward zero, as in C++: -7/2 is -3 and -7%2 is -1. A zero
        // divisor throws for both signed and unsigned operands.
        case Op::Divide:
        case Op::Modulo:
            if (ur == 0) {
                throw ConstEvalError("Division by zero.");
            }
            if (!isSigned) {
                bits = op == Op::Divide ? ul / ur : ul % ur;
            } else if (rhs == -1) {
                // The quotient of the smallest value by -1 wraps to itself; the remainder is 0.
                bits = op == Op::Divide ? std::uint64_t{0} - ul : 0;
            } else {
                bits = static_cast<std::uint64_t>(op == Op::Divide ? lhs / rhs : lhs % rhs);
            }
            break;
        // Shift counts are taken modulo 64, so 1 << 65 gives 2 before the cut to width. A signed
        // right shift keeps the sign.
        case Op::LeftShift:
            bits = ul << (ur % 64);
            break;
        case Op::RightShift:
            bits = isSigned ? static_cast<std::uint64_t>(lhs >> (ur % 64)) : ul >> (ur % 64);
            break;
        // Comparisons return booleans that carry the operand width and skip the cut to width.
        case Op::LessThan:
            return Value(isSigned ? lhs < rhs : ul < ur, width);
        case Op::LessThanOrEqual:
            return Value(isSigned ? lhs <= rhs : ul <= ur, width);
        case Op::GreaterThan:
            return Value(isSigned ? lhs > rhs : ul > ur, width);
        case Op::GreaterThanOrEqual:
            return Value(isSigned ? lhs >= rhs : ul >= ur, width);
        // Equality compares raw 64-bit patterns, so a signed -1 equals an unsigned
        // 18446744073709551615.
        case Op::Equal:
            return Value(ul == ur, width);
        case Op::NotEqual:
            return Value(ul != ur, width);
        case Op::BitwiseAnd:
            bits = ul & ur;
            break;
        case Op::BitwiseXor:
            bits = ul ^ ur;
            break;
        case Op::BitwiseOr:
            bits = ul | ur;
            break;
        default:
            throw ConstEvalError("Unsupported binary expression operator on integer.");
    }
    // Every non-comparison result is cut to width here. A width other than 8, 16, 32 or 64 throws
    // even when the arithmetic itself fit.
    return Value(reduceToWidth(bits, width), isSigned, width);
}

// IEEE rules apply: division by zero gives infinity or NaN rather than an error. Modulo uses fmod,
// which keeps the dividend's sign, so fmod(-7.0, 2.0) is -1.0. Comparisons yield booleans of width
// 64, and bitwise and shift operators throw.
ConstEvalValue ConstEvalPass::evalFloatExpression(BinaryExpression::Op op, double lhs, double rhs) {
    switch (op) {
        case Op::Power:
            return Value(std::pow(lhs, rhs));
        case Op::Add:
            return Value(lhs + rhs);
        case Op::Subtract:
            return Value(lhs - rhs);
        case Op::Multiply:
            return Value(lhs * rhs);
        case Op::Divide:
            return Value(lhs / rhs);
        case Op::Modulo:
            return Value(std::fmod(lhs, rhs));
        case Op::LessThan:
            return Value(lhs < rhs, 64);
        case Op::LessThanOrEqual:
            return Value(lhs <= rhs, 64);
        case Op::GreaterThan:
            return Value(lhs > rhs, 64);
        case Op::GreaterThanOrEqual:
            return Value(lhs >= rhs, 64);
        case Op::Equal:
            return Value(lhs == rhs, 64);
        case Op::NotEqual:
            return Value(lhs != rhs, 64);
        default:
            throw ConstEvalError("Unsupported binary expression operator on floating point.");
    }
}

// On single truth values the logical and bitwise forms give the same result. Ordering comparisons
// and arithmetic on booleans throw.
ConstEvalValue ConstEvalPass::evalBoolExpression(BinaryExpression::Op op, bool lhs, bool rhs) {
    switch (op) {
        case Op::Equal:
            return Value(lhs == rhs);
        case Op::NotEqual:
        case Op::BitwiseXor:
            return Value(lhs != rhs);
        case Op::BitwiseAnd:
        case Op::LogicalAnd:
            return Value(lhs && rhs);
        case Op::BitwiseOr:
        case Op::LogicalOr:
            return Value(lhs || rhs);
        default:
            throw ConstEvalError("Unsupported binary expression operator on boolean.");
    }
}

std::shared_ptr<Type<std::uint64_t>> ConstEvalPass::visitDesignatedType(
    DesignatedType<std::shared_ptr<Expression>>* type) {
    // Without a designator, the type is carried over with no width.
    if (!type->designator) {
        return std::make_shared<DesignatedType<std::uint64_t>>(type->type);
    }
    const auto value = visit(type->designator);
    if (!value) {
        throw ConstEvalError("Designator must be a constant expression.");
    }
    // A non-negative signed value is accepted as well as an unsigned one, so the signed constant 8
    // works as a designator. Floats, booleans and negative values throw.
    const bool nonNegative =
        value->kind == Value::UnsignedInteger ||
        (value->kind == Value::SignedInteger && std::get<0>(value->value) >= 0);
    if (!nonNegative) {
        throw ConstEvalError("Designator must be an unsigned integer.");
    }
    return std::make_shared<DesignatedType<std::uint64_t>>(
        type->type, static_cast<std::uint64_t>(std::get<0>(value->value)));
}

std::shared_ptr<Type<std::uint64_t>> ConstEvalPass::visitUnsizedType(
    UnsizedType<std::shared_ptr<Expression>>* type) {
    return std::make_shared<UnsizedType<std::uint64_t>>(type->type);
}

std::shared_ptr<Type<std::uint64_t>> ConstEvalPass::visitArrayType(
    ArrayType<std::shared_ptr<Expression>>* type) {
    // The element type is resolved before the size, so an error in its designator is reported
    // first.
    auto element = type->type->accept(this);
    const auto size = visit(type->size);
    if (!size) {
        throw ConstEvalError("Array size must be a constant expression.");
    }
    // Unlike designators, array sizes must be of unsigned kind, so even a signed 4 is rejected.
    if (size->kind != Value::UnsignedInteger) {
        throw ConstEvalError("Array size must be an unsigned integer.");
    }
    return std::make_shared<ArrayType<std::uint64_t>>(
        std::move(element), static_cast<std::uint64_t>(std::get<0>(size->value)));
}

}  // namespace qasm::const_eval
