/*
 * Walks each statement through the visitor interfaces, infers an InferredType for every expression
 * and checks that each type is used where it is allowed. Declarations add names to the shared env
 * map, which identifier expressions, measure expressions and assignments read back; gate bodies
 * see their parameters and qubits only while they are being visited. Most faults go through
 * error(), which records the first message and lets the walk continue. processStatement turns a
 * recorded fault, a TypeCheckError or a ConstEvalError into one CompilerError at the statement's
 * position. A failed inference travels upward as isError, so an operator does not report a second
 * fault for it.
 */
#include "qasm/type_check_pass.hpp"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

#include "qasm/compiler_error.hpp"

namespace qasm::type_checking {

namespace {

using Op = BinaryExpression::Op;
using UnaryOp = UnaryExpression::Op;
using Resolved = Type<std::uint64_t>;
using Designated = DesignatedType<std::uint64_t>;
using Unsized = UnsizedType<std::uint64_t>;

InferredType inferred(std::shared_ptr<Resolved> type) {
    return InferredType{false, std::move(type)};
}

// The marker that an error was already reported; callers test isError before touching the null
// type.
InferredType failed() { return InferredType{true, nullptr}; }

std::shared_ptr<Resolved> designated(DesignatedTy kind, std::uint64_t width) {
    return std::make_shared<Designated>(kind, width);
}

std::shared_ptr<Resolved> boolType() { return std::make_shared<Unsized>(UnsizedTy::Bool); }

// Whether an inference succeeded with a type of the unsigned integer kind.
bool isUintResult(const InferredType& result) {
    return !result.isError && result.type && result.type->isUint();
}

}  // namespace

TypeCheckPass::TypeCheckPass(const_eval::ConstEvalPass* constEvalPass_)
    : constEvalPass(constEvalPass_) {}

void TypeCheckPass::processStatement(Statement& statement) {
    try {
        statement.accept(this);
    } catch (const TypeCheckError& typeCheckError) {
        throw CompilerError("Type Check Error: " + typeCheckError.message, statement.debugInfo);
    } catch (const ConstEvalError& constEvalError) {
        // Resolving a declared type evaluates its designator.
        throw CompilerError("Constant Evaluation: " + constEvalError.message, statement.debugInfo);
    }
    // Checked only after the visit returns. This method does not clear hasError, so once an error
    // is recorded every later call throws too unless the owner resets the flag.
    if (hasError) {
        throw CompilerError(failureMessage(), statement.debugInfo);
    }
}

std::string TypeCheckPass::failureMessage() const { return "Type check failed.\n" + firstError; }

void TypeCheckPass::error(const std::string& message) {
    std::cerr << "Type check error: " << message << '\n';
    // Only the first message is kept for failureMessage; later ones still reach standard error.
    if (!hasError) {
        firstError = message;
    }
    hasError = true;
}

void TypeCheckPass::positionLine(const Statement& statement) {
    std::cerr << "  " << statement.debugInfo.toString() << '\n';
}

InferredType TypeCheckPass::visitConstantExpression(std::shared_ptr<Constant> expression) {
    if (expression->isFp) {
        return inferred(designated(DesignatedTy::Float, 64));
    }
    if (expression->isBool) {
        return inferred(boolType());
    }
    // The width follows the magnitude. A signed constant above 2147483647, such as 3000000000, is
    // int[64], and smaller ones are int[32]. An unsigned constant above 4294967295 becomes
    // uint[64].
    if (expression->isSigned) {
        return inferred(
            designated(DesignatedTy::Int, expression->getSInt() > 2147483647 ? 64 : 32));
    }
    return inferred(
        designated(DesignatedTy::Uint, expression->getUInt() > 4294967295ULL ? 64 : 32));
}

InferredType TypeCheckPass::visitIdentifierExpression(
    std::shared_ptr<IdentifierExpression> expression) {
    // Returns the stored inference as it is, so every use of a name shares the same type object.
    if (const auto found = env.find(expression->identifier); found != env.end()) {
        return found->second;
    }
    error("Unknown identifier '" + expression->identifier + "'.");
    return failed();
}

InferredType TypeCheckPass::visitIdentifierList(std::shared_ptr<IdentifierList> /*expression*/) {
    throw TypeCheckError("TypeCheckPass::visitIdentifierList not implemented");
}

InferredType TypeCheckPass::visitMeasureExpression(std::shared_ptr<MeasureExpression> expression) {
    const GateOperand& operand = *expression->operand;
    // An indexed operand names a single bit, so the result is bit[1]. The index is visited only
    // for its own errors; its type is not checked here.
    if (operand.expression) {
        visit(operand.expression);
        return inferred(designated(DesignatedTy::Bit, 1));
    }
    const auto found = env.find(operand.identifier);
    if (found == env.end()) {
        error("Unknown identifier '" + operand.identifier + "'.");
        return failed();
    }
    // A stored failure yields a failure with no new message. Otherwise a register of n qubits
    // measures into bit[n], with n taken from the stored type's designator.
    if (!found->second.type) {
        return failed();
    }
    return inferred(designated(DesignatedTy::Bit, found->second.type->getDesignator()));
}

InferredType TypeCheckPass::visitBinaryExpression(std::shared_ptr<BinaryExpression> expression) {
    // The first lambda infers the operand it is handed. The second combines the running result
    // with the node's visited right operand through inferBinary and always returns true.
    return expression->foldLeftChain(
        [this](const std::shared_ptr<Expression>& innermost) { return visit(innermost); },
        [this](const BinaryExpression& node, InferredType& result) {
            result = inferBinary(node.op, result, visit(node.rhs));
            return true;
        });
}

InferredType TypeCheckPass::inferBinary(BinaryExpression::Op op,
                                        const InferredType& lhs,
                                        const InferredType& rhs) {
    // The right operand's failure is returned first. Either way the fault was already reported, so
    // nothing new is printed.
    if (rhs.isError) {
        return rhs;
    }
    if (lhs.isError) {
        return lhs;
    }
    std::shared_ptr<Resolved> type;
    // In the shown types isNumber holds only for DesignatedType, which makes the casts below
    // valid. The kind is the right one when the right is float or the left is uint, and the left
    // one otherwise; the width is the larger. So int[32] with uint[64] gives int[64], uint[32]
    // with int[32] gives int[32], and int[64] with float[32] gives float[64].
    if (lhs.type->isNumber() && rhs.type->isNumber()) {
        const auto& left = static_cast<const Designated&>(*lhs.type);
        const auto& right = static_cast<const Designated&>(*rhs.type);
        const DesignatedTy kind =
            (right.type == DesignatedTy::Float || left.type == DesignatedTy::Uint) ? right.type
                                                                                   : left.type;
        type = designated(kind, std::max(left.designator, right.designator));
    } else if (*lhs.type == *rhs.type) {
        type = lhs.type;
    } else {
        error("Type mismatch in binary expression: " + lhs.type->toString() + ", " +
              rhs.type->toString() + ".");
        return failed();
    }

    switch (op) {
        case Op::Power:
        case Op::Add:
        case Op::Subtract:
        case Op::Multiply:
        case Op::Divide:
        case Op::Modulo:
        case Op::LeftShift:
        case Op::RightShift:
            if (!type->isNumber()) {
                error("Cannot apply arithmetic operation to non-numeric type.");
                return failed();
            }
            return inferred(type);
        // Comparisons yield bool and refuse only bool operands, so two durations may be compared.
        case Op::LessThan:
        case Op::LessThanOrEqual:
        case Op::GreaterThan:
        case Op::GreaterThanOrEqual:
            if (type->isBool()) {
                error("Cannot compare boolean types.");
                return failed();
            }
            return inferred(boolType());
        // Equality accepts any pair that got past the type match above.
        case Op::Equal:
        case Op::NotEqual:
            return inferred(boolType());
        case Op::BitwiseAnd:
        case Op::BitwiseXor:
        case Op::BitwiseOr:
            if (!type->isNumber()) {
                error("Cannot apply bitwise operation to non-numeric type.");
                return failed();
            }
            return inferred(type);
        case Op::LogicalAnd:
        case Op::LogicalOr:
            if (!type->isBool()) {
                error("Cannot apply logical operation to non-boolean type.");
                return failed();
            }
            return inferred(type);
    }
    // Reached for an operator not listed above; the combined type is returned without a check.
    return inferred(type);
}

InferredType TypeCheckPass::visitUnaryExpression(std::shared_ptr<UnaryExpression> expression) {
    // The operand is visited before the switch, so its errors are reported whatever the operator
    // is.
    const InferredType operand = visit(expression->operand);
    switch (expression->op) {
        case UnaryOp::BitwiseNot:
            if (operand.isError) {
                return operand;
            }
            if (!operand.type->isNumber()) {
                error("Cannot apply bitwise not to non-numeric type.");
                return failed();
            }
            return operand;
        case UnaryOp::LogicalNot:
            if (operand.isError) {
                return operand;
            }
            if (!operand.type->isBool()) {
                error("Cannot apply logical not to non-boolean type.");
                return failed();
            }
            return operand;
        // Negation passes the operand's inference through unchanged, including a failure.
        case UnaryOp::Negate:
            return operand;
        // Yields duration without looking at the operand's result.
        case UnaryOp::DurationOf:
            return inferred(std::make_shared<Unsized>(UnsizedTy::Duration));
        // Every other operator yields float[64].
        default:
            return inferred(designated(DesignatedTy::Float, 64));
    }
}

void TypeCheckPass::visitGateCallStatement(std::shared_ptr<GateCallStatement> statement) {
    // Only the arguments are type checked. Their results are dropped, so a failed argument shows
    // only through hasError.
    for (const auto& argument : statement->arguments) {
        visit(argument);
    }
}

void TypeCheckPass::checkOperandIndices(const std::vector<std::shared_ptr<GateOperand>>& operands) {
    for (const auto& operand : operands) {
        // Null entries and operands without an index expression have nothing to check.
        if (!operand || !operand->expression) {
            continue;
        }
        const InferredType index = visit(operand->expression);
        // A failed index was reported by its own visit, so only a successful non-uint index adds
        // this message.
        if (!index.isError && !index.type->isUint()) {
            error("Index must be an unsigned integer");
        }
    }
}

void TypeCheckPass::visitBarrierStatement(std::shared_ptr<BarrierStatement> statement) {
    checkOperandIndices(statement->operands);
}

void TypeCheckPass::visitResetStatement(std::shared_ptr<ResetStatement> statement) {
    checkOperandIndices({statement->operand});
}

void TypeCheckPass::visitIfStatement(std::shared_ptr<IfStatement> statement) {
    const InferredType condition = visit(statement->condition);
    // Both branches run in the same env with no scope of their own, so a declaration inside a
    // branch stays visible after the if.
    if (!condition.isError && !condition.type->isBool()) {
        error("Condition expression must be bool.");
    }
    for (const auto& inner : statement->thenStatements) {
        inner->accept(this);
    }
    for (const auto& inner : statement->elseStatements) {
        inner->accept(this);
    }
}

void TypeCheckPass::visitAssignmentStatement(std::shared_ptr<AssignmentStatement> statement) {
    // A bad index ends the check before the value is visited, so the value's own errors are not
    // reported for this statement.
    if (statement->indexExpression) {
        const InferredType index = visit(statement->indexExpression);
        if (!index.isError && !index.type->isUint()) {
            error("Index must be an unsigned integer.");
            positionLine(*statement);
            return;
        }
    }
    // The value is inferred before the target is looked up, so its errors are printed ahead of an
    // unknown-target message.
    const InferredType value = visit(statement->expression->expression);
    const auto target = env.find(statement->identifier->identifier);
    if (target == env.end()) {
        error("Unknown identifier '" + statement->identifier->identifier + "'.");
        positionLine(*statement);
        return;
    }
    // A failed value was already reported; a target whose stored type is null is skipped without a
    // message.
    if (value.isError || !target->second.type) {
        return;
    }
    // fits is asked of the target's type, so an int[64] target accepts a uint[32] value but not
    // the reverse.
    if (!target->second.type->fits(*value.type)) {
        error("Type mismatch in assignment. Expected '" + target->second.type->toString() +
              "', found '" + value.type->toString() + "'.");
        positionLine(*statement);
    }
}

void TypeCheckPass::visitDeclarationStatement(std::shared_ptr<DeclarationStatement> statement) {
    const auto parsed = std::get<0>(statement->type);
    // The designator expression is inferred first and must be uint. A failure inside its own visit
    // also ends here, with this second message.
    if (parsed->allowsDesignator()) {
        if (auto designator = parsed->getDesignator()) {
            if (!isUintResult(visit(designator))) {
                error("Designator expression type check failed.");
                positionLine(*statement);
                return;
            }
        }
    }
    // constEvalPass evaluates the designator to a number. A null result is thrown rather than
    // merely reported, and processStatement turns it into a CompilerError.
    std::shared_ptr<Resolved> resolved = parsed->accept(constEvalPass);
    if (!resolved) {
        throw TypeCheckError("Expression in types must be const.");
    }
    statement->type = resolved;
    if (statement->expression) {
        // The initialiser is inferred before the name is added, so it sees an earlier entry for
        // the same name, if there is one, rather than this declaration.
        const InferredType value = visit(statement->expression->expression);
        if (!value.isError && !resolved->fits(*value.type)) {
            error("Type mismatch in declaration statement: Expected '" + resolved->toString() +
                  "', found '" + value.type->toString() + "'.");
        }
    }
    // The name is added even after a mismatch. std::map::emplace leaves an existing entry in
    // place, so a repeated name keeps its first type.
    env.emplace(statement->identifier, InferredType{false, resolved});
}

void TypeCheckPass::visitGateStatement(std::shared_ptr<GateDeclaration> statement) {
    // The parameters and qubits are visible only inside the body, even when it throws.
    struct RestoreEnv {
        std::map<std::string, InferredType>& env;
        std::map<std::string, InferredType> saved;
        ~RestoreEnv() { env = std::move(saved); }
    } restore{env, env};
    for (const auto& parameter : statement->parameters->identifiers) {
        // Every parameter is typed float[64] and every qubit qubit[1], so measuring a gate qubit
        // yields bit[1].
        env.emplace(parameter->identifier, inferred(designated(DesignatedTy::Float, 64)));
    }
    for (const auto& qubit : statement->qubits->identifiers) {
        env.emplace(qubit->identifier, inferred(designated(DesignatedTy::Qubit, 1)));
    }
    for (const auto& inner : statement->statements) {
        inner->accept(this);
    }
}

void TypeCheckPass::visitVersionDeclaration(std::shared_ptr<VersionDeclaration> /*statement*/) {}

void TypeCheckPass::visitInitialLayout(std::shared_ptr<InitialLayout> /*statement*/) {}

void TypeCheckPass::visitOutputPermutation(std::shared_ptr<OutputPermutation> /*statement*/) {}

}  // namespace qasm::type_checking
