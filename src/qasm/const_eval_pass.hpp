// Compile-time evaluation of OpenQASM expressions: folds literals, named constants and operators,
// rewrites the foldable expressions of gate calls and constant declarations into constants in
// place, keeps the named constants in a stack of scopes, and resolves the designators of parsed
// types into sizes. An expression without a compile-time value is no error: it stays as it is.
//   const int n = 2 ^ 3;  rx(pi / 2) q[n - 1];   becomes   const int n = 8;  rx(1.5707...) q[7];
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qasm/direct_gate_call.hpp"
#include "qasm/expression.hpp"
#include "qasm/statement.hpp"
#include "qasm/types.hpp"

/// Raised by constant evaluation; consumers read `message` (what() is not replaced).
struct ConstEvalError : public std::exception {
    explicit ConstEvalError(std::string text) : message(std::move(text)) {}
    std::string message;
};

namespace qasm::const_eval {

struct ConstEvalValue {
    enum Kind : std::uint32_t {
        SignedInteger = 0,
        UnsignedInteger = 1,
        FloatingPoint = 2,
        Boolean = 3,
    };

    /// An integer value of either integer kind is stored as its 64-bit pattern.
    ConstEvalValue(std::int64_t value, bool isSigned, std::uint64_t width = 64);
    explicit ConstEvalValue(double value, std::uint64_t width = 64);
    explicit ConstEvalValue(bool value, std::uint64_t width = 1);

    Kind kind;
    std::variant<std::int64_t, double, bool> value;
    std::uint64_t width;
};

class ConstEvalPass : public CompilerPass,
                      public DefaultInstVisitor,
                      public ExpressionVisitor<std::optional<ConstEvalValue>>,
                      public TypeVisitor<std::shared_ptr<Expression>> {
  public:
    /// Starts with one empty scope, the global scope.
    ConstEvalPass();
    ~ConstEvalPass() override = default;

    /// Runs the pass over `statement`; a ConstEvalError becomes a CompilerError
    /// "Constant Evaluation: <message>" at the statement's position.
    void processStatement(Statement& statement) override;

    /// Records a constant declaration's value in the innermost scope (the first value of a name
    /// stays) and replaces its initialiser by a constant. Throws ConstEvalError for a constant
    /// declaration without initialiser or with a non-constant one.
    void visitDeclarationStatement(std::shared_ptr<DeclarationStatement> statement) override;
    /// Replaces every foldable argument (evaluated by evaluateArgument), operand index, pow
    /// exponent and control count by a constant; an evaluation error ends the visit with the
    /// earlier replacements kept.
    void visitGateCallStatement(std::shared_ptr<GateCallStatement> statement) override;

    std::optional<ConstEvalValue> visitBinaryExpression(
        std::shared_ptr<BinaryExpression> expression) override;
    std::optional<ConstEvalValue> visitUnaryExpression(
        std::shared_ptr<UnaryExpression> expression) override;
    std::optional<ConstEvalValue> visitConstantExpression(
        std::shared_ptr<Constant> expression) override;
    std::optional<ConstEvalValue> visitIdentifierExpression(
        std::shared_ptr<IdentifierExpression> expression) override;
    std::optional<ConstEvalValue> visitIdentifierList(
        std::shared_ptr<IdentifierList> expression) override;
    std::optional<ConstEvalValue> visitMeasureExpression(
        std::shared_ptr<MeasureExpression> expression) override;

    /// Resolve a parsed type into a new resolved type; the parsed type is not changed. Throw
    /// ConstEvalError when a designator or array size is not a constant unsigned integer.
    std::shared_ptr<Type<std::uint64_t>> visitDesignatedType(
        DesignatedType<std::shared_ptr<Expression>>* type) override;
    std::shared_ptr<Type<std::uint64_t>> visitUnsizedType(
        UnsizedType<std::shared_ptr<Expression>>* type) override;
    std::shared_ptr<Type<std::uint64_t>> visitArrayType(
        ArrayType<std::shared_ptr<Expression>>* type) override;

    /// Integer arithmetic in 64 bits, wrapping; a comparison gives a Boolean of `width`, any
    /// other result is reduced to `width` (8, 16, 32 or 64). Throws ConstEvalError for division
    /// or modulo by zero, an overflowing power, logical operators and other widths.
    static ConstEvalValue evalIntExpression(BinaryExpression::Op op,
                                            std::int64_t lhs,
                                            std::int64_t rhs,
                                            std::uint64_t width,
                                            bool isSigned);
    /// Double arithmetic; throws ConstEvalError for shift, bitwise and logical operators.
    static ConstEvalValue evalFloatExpression(BinaryExpression::Op op, double lhs, double rhs);
    /// Equality, inequality, and, or and exclusive or of two booleans; throws ConstEvalError for
    /// every other operator.
    static ConstEvalValue evalBoolExpression(BinaryExpression::Op op, bool lhs, bool rhs);

    /// The value of a gate-call argument: as visit, but in real arithmetic when
    /// `realArguments` is set (1/2 is 0.5, 2^-1 is 0.5).
    std::optional<ConstEvalValue> evaluateArgument(const std::shared_ptr<Expression>& argument);

    /// The value of an argument of the direct form, as evaluateArgument gives it for the same
    /// expression; none where that would give none or throw (the statement then reports it),
    /// and none for a boolean or unknown name.
    std::optional<ConstEvalValue> evaluateDirectArgument(const DirectArgument& argument);

    /// OpenQASM 2 has no integer type: its gate parameters are real numbers, so integer
    /// operands of their arithmetic are taken as doubles. OpenQASM 3 keeps integer arithmetic.
    bool realArguments = false;

    /// Named constants, innermost scope last. The owner seeds the global scope and pushes and
    /// pops scopes around gate expansions; the pass only adds entries to the innermost one.
    std::vector<std::map<std::string, ConstEvalValue>> scopes;

  private:
    // The named constant of the innermost scope that has it.
    std::optional<ConstEvalValue> lookup(std::string_view name) const;
    // Replaces `slot` by a constant when it folds.
    void fold(std::shared_ptr<Expression>& slot);
    // `lhs op rhs` by the kinds of the operands.
    ConstEvalValue evalBinary(BinaryExpression::Op op,
                              const ConstEvalValue& lhs,
                              const ConstEvalValue& rhs) const;

    // Set while a gate-call argument of an OpenQASM 2 program is evaluated.
    bool realArithmetic_ = false;
};

}  // namespace qasm::const_eval
