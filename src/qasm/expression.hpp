// Expressions of the syntax tree, the holders of gate operands and declaration values, the gate
// modifiers, and the expression visitor that tells the expression kinds apart by number.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qasm {

class Expression {
  public:
    enum class Kind : std::uint8_t {
        BinaryExpression = 0,
        UnaryExpression = 1,
        Constant = 2,
        IdentifierExpression = 3,
        IdentifierList = 4,
        MeasureExpression = 5,
    };

    virtual ~Expression() = default;
    /// The kind number the expression visitors dispatch on; equal to kind().
    virtual std::uint8_t kindOrdinal() const = 0;
    virtual Kind kind() const = 0;
    virtual std::string getName() = 0;
};

class BinaryExpression : public Expression, public std::enable_shared_from_this<BinaryExpression> {
  public:
    enum class Op : std::uint32_t {
        Power = 0,
        Add,
        Subtract,
        Multiply,
        Divide,
        Modulo,
        LeftShift,
        RightShift,
        LessThan,
        LessThanOrEqual,
        GreaterThan,
        GreaterThanOrEqual,
        Equal,
        NotEqual,
        BitwiseAnd,
        BitwiseXor,
        BitwiseOr,
        LogicalAnd,
        LogicalOr,
    };

    BinaryExpression(Op op, std::shared_ptr<Expression> lhs, std::shared_ptr<Expression> rhs);
    /// Releases a chain of left operands link by link, without recursion.
    ~BinaryExpression() override;
    BinaryExpression(const BinaryExpression&) = delete;
    BinaryExpression& operator=(const BinaryExpression&) = delete;
    std::uint8_t kindOrdinal() const override;
    Kind kind() const override;
    std::string getName() override;

    Op op;
    std::shared_ptr<Expression> lhs;
    std::shared_ptr<Expression> rhs;

    /// Folds this operator and the chain of binary operators below it on the left, innermost
    /// first, without recursing down the chain (a flat a + b + c + ... is as deep as it is
    /// long): the result starts as `leaf(innermost left operand)`, then `step(node, result)`
    /// runs for each operator upwards until it returns false or the chain ends.
    template <typename Leaf, typename Step>
    auto foldLeftChain(Leaf&& leaf, Step&& step) const;
};

template <typename Leaf, typename Step>
auto BinaryExpression::foldLeftChain(Leaf&& leaf, Step&& step) const {
    // The nodes above the innermost one; empty (no allocation) for a single operator.
    std::vector<const BinaryExpression*> above;
    const BinaryExpression* node = this;
    while (node->lhs && node->lhs->kindOrdinal() == 0) {
        above.push_back(node);
        node = static_cast<const BinaryExpression*>(node->lhs.get());
    }
    auto result = leaf(node->lhs);
    while (step(*node, result) && !above.empty()) {
        node = above.back();
        above.pop_back();
    }
    return result;
}

class UnaryExpression : public Expression, public std::enable_shared_from_this<UnaryExpression> {
  public:
    enum class Op : std::uint32_t {
        BitwiseNot = 0,
        LogicalNot,
        Negate,
        DurationOf,
        Sin,
        Cos,
        Tan,
        Exp,
        Ln,
        Sqrt,
    };

    UnaryExpression(std::shared_ptr<Expression> operand, Op op);
    std::uint8_t kindOrdinal() const override;
    Kind kind() const override;
    std::string getName() override;

    std::shared_ptr<Expression> operand;
    Op op;
};

/// A literal or folded value: an integer (the 64-bit pattern, read as signed or unsigned by
/// `isSigned`), a floating-point number or a boolean.
class Constant : public Expression {
  public:
    Constant(std::int64_t value, bool isSigned);
    explicit Constant(double value);
    explicit Constant(bool value);

    std::uint8_t kindOrdinal() const override;
    Kind kind() const override;
    std::string getName() override;

    /// The integer alternative (the same bits); throw std::bad_variant_access otherwise.
    virtual std::int64_t getSInt() const;
    virtual std::uint64_t getUInt() const;
    /// The floating-point alternative; throws std::bad_variant_access otherwise.
    virtual double getFP() const;
    /// Any numeric constant as a double (an unsigned integer converted as unsigned); throws
    /// std::bad_variant_access for a boolean.
    virtual double asFP() const;
    /// The boolean alternative; throws std::bad_variant_access otherwise.
    virtual bool getBool() const;

    std::variant<std::int64_t, double, bool> val;
    bool isSigned;
    bool isFp;
    bool isBool;
};

class IdentifierExpression : public Expression,
                             public std::enable_shared_from_this<IdentifierExpression> {
  public:
    explicit IdentifierExpression(std::string identifier);
    std::uint8_t kindOrdinal() const override;
    Kind kind() const override;
    std::string getName() override;

    std::string identifier;
};

class IdentifierList : public Expression, public std::enable_shared_from_this<IdentifierList> {
  public:
    IdentifierList() = default;
    explicit IdentifierList(std::vector<std::shared_ptr<IdentifierExpression>> identifiers);
    std::uint8_t kindOrdinal() const override;
    Kind kind() const override;
    std::string getName() override;

    std::vector<std::shared_ptr<IdentifierExpression>> identifiers;
};

/// A qubit or register named in a statement, with its index (null when the whole register is
/// meant).
struct GateOperand {
    GateOperand(std::string identifier, std::shared_ptr<Expression> expression);

    std::string identifier;
    std::shared_ptr<Expression> expression;
};

class MeasureExpression : public Expression,
                          public std::enable_shared_from_this<MeasureExpression> {
  public:
    explicit MeasureExpression(std::shared_ptr<GateOperand> operand);
    std::uint8_t kindOrdinal() const override;
    Kind kind() const override;
    std::string getName() override;

    std::shared_ptr<GateOperand> operand;
};

/// The value of a declaration initialiser or an assignment: an ordinary expression or a measure.
class DeclarationExpression {
  public:
    explicit DeclarationExpression(std::shared_ptr<Expression> expression);
    virtual ~DeclarationExpression() = default;

    std::shared_ptr<Expression> expression;
};

class GateModifier : public std::enable_shared_from_this<GateModifier> {
  public:
    virtual ~GateModifier() = default;
};

class InvGateModifier : public GateModifier {};

class PowGateModifier : public GateModifier {
  public:
    explicit PowGateModifier(std::shared_ptr<Expression> expression);

    std::shared_ptr<Expression> expression;
};

class CtrlGateModifier : public GateModifier {
  public:
    /// `ctrlType` is true for ctrl, false for negctrl; `nControls` is null when no count was
    /// written.
    CtrlGateModifier(bool ctrlType, std::shared_ptr<Expression> nControls);

    bool ctrlType;
    std::shared_ptr<Expression> nControls;
};

template <typename T>
class ExpressionVisitor {
  public:
    virtual ~ExpressionVisitor() = default;

    virtual T visitBinaryExpression(std::shared_ptr<BinaryExpression> expression) = 0;
    virtual T visitUnaryExpression(std::shared_ptr<UnaryExpression> expression) = 0;
    virtual T visitConstantExpression(std::shared_ptr<Constant> expression) = 0;
    virtual T visitIdentifierExpression(std::shared_ptr<IdentifierExpression> expression) = 0;
    virtual T visitIdentifierList(std::shared_ptr<IdentifierList> expression) = 0;
    virtual T visitMeasureExpression(std::shared_ptr<MeasureExpression> expression) = 0;

    /// Calls the visit operation of the expression's class. Throws std::runtime_error
    /// "Expression is null" for a null expression and "Unhandled expression type." for an
    /// unknown kind number.
    T visit(const std::shared_ptr<Expression>& expression) {
        if (!expression) {
            throw std::runtime_error("Expression is null");
        }
        switch (static_cast<unsigned>(expression->kindOrdinal())) {
            case 0:
                return visitBinaryExpression(
                    std::static_pointer_cast<BinaryExpression>(expression));
            case 1:
                return visitUnaryExpression(std::static_pointer_cast<UnaryExpression>(expression));
            case 2:
                return visitConstantExpression(std::static_pointer_cast<Constant>(expression));
            case 3:
                return visitIdentifierExpression(
                    std::static_pointer_cast<IdentifierExpression>(expression));
            case 4:
                return visitIdentifierList(std::static_pointer_cast<IdentifierList>(expression));
            case 5:
                return visitMeasureExpression(
                    std::static_pointer_cast<MeasureExpression>(expression));
            default:
                throw std::runtime_error("Unhandled expression type.");
        }
    }
};

}  // namespace qasm
