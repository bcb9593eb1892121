/*
 * Defines the constructors, kind numbers and names of the expression classes, and the readers of a
 * Constant's value. Each class reports a fixed kind number equal to its Kind enumerator, and
 * ExpressionVisitor::visit, foldLeftChain and the BinaryExpression destructor cast by that number
 * alone. The destructor unlinks the left operand chain in a loop. A Constant holds one variant
 * alternative, with flags telling which one and how an integer is read.
 */
#include "qasm/expression.hpp"

#include <utility>

namespace qasm {

BinaryExpression::BinaryExpression(Op op_,
                                   std::shared_ptr<Expression> lhs_,
                                   std::shared_ptr<Expression> rhs_)
    : op(op_), lhs(std::move(lhs_)), rhs(std::move(rhs_)) {}
BinaryExpression::~BinaryExpression() {
    // A flat chain a + b + c + ... is as deep as it is long; destroying it by recursion could
    // exhaust the stack. Each node taken over here is released with its left operand detached.
    std::shared_ptr<Expression> next = std::move(lhs);
    // A node is taken over only while this chain is its sole owner; a node shared elsewhere stays
    // with its other owner. A node that is not binary ends the loop and is released when `next`
    // goes out of scope. For a+b+c+d, the loop visits the nodes a+b+c, then a+b, then stops at the
    // leaf a.
    while (next && next.use_count() == 1 && next->kindOrdinal() == 0) {
        // The left operand is moved out before `next` is reassigned. The node released by that
        // assignment then has a null left operand, so its own destructor does not walk the chain
        // again.
        std::shared_ptr<Expression> following =
            std::move(static_cast<BinaryExpression&>(*next).lhs);
        next = std::move(following);
    }
}
// Must stay 0, because every cast to BinaryExpression tests for this number.
std::uint8_t BinaryExpression::kindOrdinal() const { return 0; }
Expression::Kind BinaryExpression::kind() const { return Kind::BinaryExpression; }
std::string BinaryExpression::getName() { return "BinaryExpr"; }

UnaryExpression::UnaryExpression(std::shared_ptr<Expression> operand_, Op op_)
    : operand(std::move(operand_)), op(op_) {}
std::uint8_t UnaryExpression::kindOrdinal() const { return 1; }
Expression::Kind UnaryExpression::kind() const { return Kind::UnaryExpression; }
std::string UnaryExpression::getName() { return "UnaryExpr"; }

Constant::Constant(std::int64_t value, bool isSigned_)
    : val(value), isSigned(isSigned_), isFp(false), isBool(false) {}
// A double is flagged signed, and asFP returns it unchanged.
Constant::Constant(double value) : val(value), isSigned(true), isFp(true), isBool(false) {}
Constant::Constant(bool value) : val(value), isSigned(false), isFp(false), isBool(true) {}
std::uint8_t Constant::kindOrdinal() const { return 2; }
Expression::Kind Constant::kind() const { return Kind::Constant; }
std::string Constant::getName() { return "Constant"; }
std::int64_t Constant::getSInt() const { return std::get<0>(val); }
// Reads the same bits as unsigned: a stored -1 gives 18446744073709551615.
std::uint64_t Constant::getUInt() const { return static_cast<std::uint64_t>(std::get<0>(val)); }
double Constant::getFP() const { return std::get<1>(val); }
bool Constant::getBool() const { return std::get<2>(val); }
double Constant::asFP() const {
    if (isFp) {
        return getFP();
    }
    // An unsigned constant whose top bit is set converts to about 1.8e19, not to a negative
    // number. A boolean has no integer alternative, so getUInt throws std::bad_variant_access.
    if (isSigned) {
        return static_cast<double>(getSInt());
    }
    return static_cast<double>(getUInt());
}

IdentifierExpression::IdentifierExpression(std::string identifier_)
    : identifier(std::move(identifier_)) {}
std::uint8_t IdentifierExpression::kindOrdinal() const { return 3; }
Expression::Kind IdentifierExpression::kind() const { return Kind::IdentifierExpression; }
std::string IdentifierExpression::getName() { return "IdentifierExpr (" + identifier + ")"; }

IdentifierList::IdentifierList(std::vector<std::shared_ptr<IdentifierExpression>> identifiers_)
    : identifiers(std::move(identifiers_)) {}
std::uint8_t IdentifierList::kindOrdinal() const { return 4; }
Expression::Kind IdentifierList::kind() const { return Kind::IdentifierList; }
std::string IdentifierList::getName() { return "IdentifierList"; }

GateOperand::GateOperand(std::string identifier_, std::shared_ptr<Expression> expression_)
    : identifier(std::move(identifier_)), expression(std::move(expression_)) {}

MeasureExpression::MeasureExpression(std::shared_ptr<GateOperand> operand_)
    : operand(std::move(operand_)) {}
std::uint8_t MeasureExpression::kindOrdinal() const { return 5; }
Expression::Kind MeasureExpression::kind() const { return Kind::MeasureExpression; }
std::string MeasureExpression::getName() { return "MeasureExpression"; }

DeclarationExpression::DeclarationExpression(std::shared_ptr<Expression> expression_)
    : expression(std::move(expression_)) {}

PowGateModifier::PowGateModifier(std::shared_ptr<Expression> expression_)
    : expression(std::move(expression_)) {}

CtrlGateModifier::CtrlGateModifier(bool ctrlType_, std::shared_ptr<Expression> nControls_)
    : ctrlType(ctrlType_), nControls(std::move(nControls_)) {}

}  // namespace qasm
