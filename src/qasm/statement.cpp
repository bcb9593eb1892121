/*
 * Defines the constructors and the accept methods of the statement classes declared in the header.
 * Each constructor moves its by-value arguments into the fields and hands the position to the
 * Statement or QuantumStatement base. Each accept passes shared_from_this() to the single visitor
 * operation for its own class. This is double dispatch: the statement's dynamic type picks the
 * accept, and accept picks the typed visit call. The visitor therefore gets a shared pointer that
 * keeps the statement alive, but only if a std::shared_ptr already owns it.
 */
#include "qasm/statement.hpp"

#include <utility>

namespace qasm {

// Every derived constructor reaches this one with its position moved in, so the base is the only
// place the position is stored.
Statement::Statement(DebugInfo debugInfo_) : debugInfo(std::move(debugInfo_)) {}

// No part is checked here: the vectors are stored as given and may be empty. For example, a call
// with no modifiers, no arguments and two operands keeps two empty vectors and one of size two.
GateCallStatement::GateCallStatement(DebugInfo debugInfo_,
                                     std::string identifier_,
                                     std::vector<std::shared_ptr<GateModifier>> modifiers_,
                                     std::vector<std::shared_ptr<Expression>> arguments_,
                                     std::vector<std::shared_ptr<GateOperand>> operands_)
    : QuantumStatement(std::move(debugInfo_)),
      identifier(std::move(identifier_)),
      modifiers(std::move(modifiers_)),
      arguments(std::move(arguments_)),
      operands(std::move(operands_)) {}
void GateCallStatement::accept(InstVisitor* visitor) {
    // shared_from_this comes from the enable_shared_from_this<GateCallStatement> base, so the
    // visitor receives a shared_ptr<GateCallStatement> without any cast.
    visitor->visitGateCallStatement(shared_from_this());
}

BarrierStatement::BarrierStatement(DebugInfo debugInfo_,
                                   std::vector<std::shared_ptr<GateOperand>> operands_)
    : QuantumStatement(std::move(debugInfo_)), operands(std::move(operands_)) {}
void BarrierStatement::accept(InstVisitor* visitor) {
    visitor->visitBarrierStatement(shared_from_this());
}

// A reset holds exactly one operand, unlike a barrier, which holds a list.
ResetStatement::ResetStatement(DebugInfo debugInfo_, std::shared_ptr<GateOperand> operand_)
    : QuantumStatement(std::move(debugInfo_)), operand(std::move(operand_)) {}
void ResetStatement::accept(InstVisitor* visitor) {
    visitor->visitResetStatement(shared_from_this());
}

// isOpaque is stored as given alongside the statement list; nothing here ties the flag to whether
// the list is empty.
GateDeclaration::GateDeclaration(DebugInfo debugInfo_,
                                 std::string identifier_,
                                 std::shared_ptr<IdentifierList> parameters_,
                                 std::shared_ptr<IdentifierList> qubits_,
                                 std::vector<std::shared_ptr<QuantumStatement>> statements_,
                                 bool isOpaque_)
    : Statement(std::move(debugInfo_)),
      identifier(std::move(identifier_)),
      parameters(std::move(parameters_)),
      qubits(std::move(qubits_)),
      statements(std::move(statements_)),
      isOpaque(isOpaque_) {}
void GateDeclaration::accept(InstVisitor* visitor) {
    // The visitor operation for this class is named visitGateStatement, not after the class, so
    // searches by class name miss it.
    visitor->visitGateStatement(shared_from_this());
}

// The version is kept as a double parsed from the source.
VersionDeclaration::VersionDeclaration(DebugInfo debugInfo_, double version_)
    : Statement(std::move(debugInfo_)), version(version_) {}
void VersionDeclaration::accept(InstVisitor* visitor) {
    visitor->visitVersionDeclaration(shared_from_this());
}

// The permutation is moved in whole; InitialLayout and OutputPermutation differ only in which
// visitor operation they reach.
InitialLayout::InitialLayout(DebugInfo debugInfo_, qc::Permutation permutation_)
    : Statement(std::move(debugInfo_)), permutation(std::move(permutation_)) {}
void InitialLayout::accept(InstVisitor* visitor) {
    visitor->visitInitialLayout(shared_from_this());
}

OutputPermutation::OutputPermutation(DebugInfo debugInfo_, qc::Permutation permutation_)
    : Statement(std::move(debugInfo_)), permutation(std::move(permutation_)) {}
void OutputPermutation::accept(InstVisitor* visitor) {
    visitor->visitOutputPermutation(shared_from_this());
}

// Either alternative of DeclaredType is accepted, so the same constructor serves the parser and
// the type checker's resolved form.
DeclarationStatement::DeclarationStatement(DebugInfo debugInfo_,
                                           bool isConst_,
                                           DeclaredType type_,
                                           std::string identifier_,
                                           std::shared_ptr<DeclarationExpression> expression_)
    : Statement(std::move(debugInfo_)),
      isConst(isConst_),
      type(std::move(type_)),
      identifier(std::move(identifier_)),
      expression(std::move(expression_)) {}
void DeclarationStatement::accept(InstVisitor* visitor) {
    visitor->visitDeclarationStatement(shared_from_this());
}

// The operator, the target name and the optional index are stored separately, so a visitor can
// tell a plain write from an indexed compound one.
AssignmentStatement::AssignmentStatement(DebugInfo debugInfo_,
                                         Op op_,
                                         std::shared_ptr<IdentifierExpression> identifier_,
                                         std::shared_ptr<Expression> indexExpression_,
                                         std::shared_ptr<DeclarationExpression> expression_)
    : Statement(std::move(debugInfo_)),
      op(op_),
      identifier(std::move(identifier_)),
      indexExpression(std::move(indexExpression_)),
      expression(std::move(expression_)) {}
void AssignmentStatement::accept(InstVisitor* visitor) {
    visitor->visitAssignmentStatement(shared_from_this());
}

// The then and else lists are moved in as given; an if without an else branch simply keeps an
// empty else list.
IfStatement::IfStatement(DebugInfo debugInfo_,
                         std::shared_ptr<Expression> condition_,
                         std::vector<std::shared_ptr<Statement>> thenStatements_,
                         std::vector<std::shared_ptr<Statement>> elseStatements_)
    : Statement(std::move(debugInfo_)),
      condition(std::move(condition_)),
      thenStatements(std::move(thenStatements_)),
      elseStatements(std::move(elseStatements_)) {}
void IfStatement::accept(InstVisitor* visitor) { visitor->visitIfStatement(shared_from_this()); }

}  // namespace qasm
