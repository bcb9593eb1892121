// Type checking of the supported OpenQASM subset: infers the type of every expression, checks
// unsigned indices, Boolean conditions, fitting assignments and initialisers and operand types,
// keeps the declared names with their types, and stores each declaration's resolved type in it.
// Most problems are reported on standard error and set `hasError`; the statement goes on.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "qasm/const_eval_pass.hpp"
#include "qasm/expression.hpp"
#include "qasm/statement.hpp"
#include "qasm/types.hpp"

/// Raised by type checking for the two faults it does not merely report; consumers read
/// `message` (what() is not replaced).
struct TypeCheckError : public std::exception {
    explicit TypeCheckError(std::string text) : message(std::move(text)) {}
    std::string message;
};

namespace qasm::type_checking {

struct InferredType {
    /// The inference failed and its error has already been reported.
    bool isError = false;
    /// Null after a failure.
    std::shared_ptr<Type<std::uint64_t>> type;
};

class TypeCheckPass : public CompilerPass,
                      public InstVisitor,
                      public ExpressionVisitor<InferredType> {
  public:
    /// `constEvalPass` resolves declared types; it is not owned and must outlive this pass.
    explicit TypeCheckPass(const_eval::ConstEvalPass* constEvalPass);
    ~TypeCheckPass() override = default;

    /// Runs the pass over `statement`. Throws CompilerError at the statement's position:
    /// failureMessage() once any error has been reported, "Type Check Error: <message>" for a
    /// TypeCheckError and "Constant Evaluation: <message>" for a ConstEvalError of a type's
    /// resolution.
    void processStatement(Statement& statement) override;

    void visitGateStatement(std::shared_ptr<GateDeclaration> statement) override;
    void visitVersionDeclaration(std::shared_ptr<VersionDeclaration> statement) override;
    /// Resolves the declared type and stores it in the statement (alternative 1); a declaration
    /// already resolved throws std::bad_variant_access.
    void visitDeclarationStatement(std::shared_ptr<DeclarationStatement> statement) override;
    void visitInitialLayout(std::shared_ptr<InitialLayout> statement) override;
    void visitOutputPermutation(std::shared_ptr<OutputPermutation> statement) override;
    void visitGateCallStatement(std::shared_ptr<GateCallStatement> statement) override;
    void visitAssignmentStatement(std::shared_ptr<AssignmentStatement> statement) override;
    void visitBarrierStatement(std::shared_ptr<BarrierStatement> statement) override;
    void visitResetStatement(std::shared_ptr<ResetStatement> statement) override;
    void visitIfStatement(std::shared_ptr<IfStatement> statement) override;

    InferredType visitBinaryExpression(std::shared_ptr<BinaryExpression> expression) override;
    InferredType visitUnaryExpression(std::shared_ptr<UnaryExpression> expression) override;
    InferredType visitConstantExpression(std::shared_ptr<Constant> expression) override;
    InferredType visitIdentifierExpression(
        std::shared_ptr<IdentifierExpression> expression) override;
    /// Throws TypeCheckError "TypeCheckPass::visitIdentifierList not implemented".
    InferredType visitIdentifierList(std::shared_ptr<IdentifierList> expression) override;
    InferredType visitMeasureExpression(std::shared_ptr<MeasureExpression> expression) override;

    /// Writes "Type check error: <message>" to standard error and sets `hasError`; the first
    /// message is kept in `firstError`.
    void error(const std::string& message);

    /// "Type check failed." and, on the next line, the first error reported: the reason reaches
    /// callers that never see standard error.
    std::string failureMessage() const;

    bool hasError = false;
    /// The message of the error that set `hasError`; empty while none was reported.
    std::string firstError;
    /// Every name in scope with its type; the owner seeds it before the first statement.
    std::map<std::string, InferredType> env;
    const_eval::ConstEvalPass* constEvalPass;

  private:
    // The second line of the errors that name the statement's position.
    static void positionLine(const Statement& statement);
    // The type of `lhs op rhs` from the operands' inferred types.
    InferredType inferBinary(BinaryExpression::Op op,
                             const InferredType& lhs,
                             const InferredType& rhs);
    void checkOperandIndices(const std::vector<std::shared_ptr<GateOperand>>& operands);
};

}  // namespace qasm::type_checking
