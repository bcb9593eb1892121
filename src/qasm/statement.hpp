// Statements of the syntax tree, the statement visitors and the compiler-pass interface. Every
// statement carries the position of its first token and is visited by double dispatch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "qasm/compiler_error.hpp"
#include "qasm/expression.hpp"
#include "qasm/permutation.hpp"
#include "qasm/types.hpp"

namespace qasm {

// Declared ahead because Statement::accept takes it, while InstVisitor's operations name the
// statement classes defined below.
class InstVisitor;

// Root of the hierarchy. It holds only the position and the accept hook and does not inherit
// enable_shared_from_this itself; each concrete class adds that base for its own type.
class Statement {
  public:
    explicit Statement(DebugInfo debugInfo);
    // Virtual so that deleting a statement through a Statement pointer, as the lists in
    // IfStatement hold them, also destroys the derived fields.
    virtual ~Statement() = default;
    /// Calls the visitor's operation for the statement's class with a shared pointer to the
    /// statement; throws std::bad_weak_ptr when no shared pointer owns it.
    virtual void accept(InstVisitor* visitor) = 0;

    DebugInfo debugInfo;
};

/// The statements allowed in a gate body.
class QuantumStatement : public Statement {
  public:
    using Statement::Statement;
};

// Inherits enable_shared_from_this for its own type so that shared_from_this returns
// shared_ptr<GateCallStatement>. Every concrete class below repeats this pattern.
class GateCallStatement : public QuantumStatement,
                          public std::enable_shared_from_this<GateCallStatement> {
  public:
    GateCallStatement(DebugInfo debugInfo,
                      std::string identifier,
                      std::vector<std::shared_ptr<GateModifier>> modifiers,
                      std::vector<std::shared_ptr<Expression>> arguments,
                      std::vector<std::shared_ptr<GateOperand>> operands);
    void accept(InstVisitor* visitor) override;

    std::string identifier;
    std::vector<std::shared_ptr<GateModifier>> modifiers;
    // Classical parameter expressions of the call, kept apart from the quantum operands that
    // follow.
    std::vector<std::shared_ptr<Expression>> arguments;
    std::vector<std::shared_ptr<GateOperand>> operands;
};

class BarrierStatement : public QuantumStatement,
                         public std::enable_shared_from_this<BarrierStatement> {
  public:
    BarrierStatement(DebugInfo debugInfo, std::vector<std::shared_ptr<GateOperand>> operands);
    void accept(InstVisitor* visitor) override;

    std::vector<std::shared_ptr<GateOperand>> operands;
};

class ResetStatement : public QuantumStatement,
                       public std::enable_shared_from_this<ResetStatement> {
  public:
    ResetStatement(DebugInfo debugInfo, std::shared_ptr<GateOperand> operand);
    void accept(InstVisitor* visitor) override;

    std::shared_ptr<GateOperand> operand;
};

// Derives from Statement rather than QuantumStatement, so the typed body list of another gate
// declaration cannot hold it.
class GateDeclaration : public Statement, public std::enable_shared_from_this<GateDeclaration> {
  public:
    GateDeclaration(DebugInfo debugInfo,
                    std::string identifier,
                    std::shared_ptr<IdentifierList> parameters,
                    std::shared_ptr<IdentifierList> qubits,
                    std::vector<std::shared_ptr<QuantumStatement>> statements,
                    bool isOpaque);
    void accept(InstVisitor* visitor) override;

    std::string identifier;
    std::shared_ptr<IdentifierList> parameters;
    std::shared_ptr<IdentifierList> qubits;
    // Holds QuantumStatements only: gate calls, barriers and resets, the three QuantumStatement
    // classes shown.
    std::vector<std::shared_ptr<QuantumStatement>> statements;
    bool isOpaque;
};

class VersionDeclaration : public Statement,
                           public std::enable_shared_from_this<VersionDeclaration> {
  public:
    VersionDeclaration(DebugInfo debugInfo, double version);
    void accept(InstVisitor* visitor) override;

    double version;
};

class InitialLayout : public Statement, public std::enable_shared_from_this<InitialLayout> {
  public:
    InitialLayout(DebugInfo debugInfo, qc::Permutation permutation);
    void accept(InstVisitor* visitor) override;

    qc::Permutation permutation;
};

class OutputPermutation : public Statement, public std::enable_shared_from_this<OutputPermutation> {
  public:
    OutputPermutation(DebugInfo debugInfo, qc::Permutation permutation);
    void accept(InstVisitor* visitor) override;

    qc::Permutation permutation;
};

// The declared type starts as alternative 0 and is replaced by alternative 1 in place, so code
// reading it must handle both alternatives.
class DeclarationStatement : public Statement,
                             public std::enable_shared_from_this<DeclarationStatement> {
  public:
    /// Alternative 0 as parsed, alternative 1 once the type checker has resolved it.
    using DeclaredType = std::variant<std::shared_ptr<Type<std::shared_ptr<Expression>>>,
                                      std::shared_ptr<Type<std::uint64_t>>>;

    DeclarationStatement(DebugInfo debugInfo,
                         bool isConst,
                         DeclaredType type,
                         std::string identifier,
                         std::shared_ptr<DeclarationExpression> expression);
    void accept(InstVisitor* visitor) override;

    bool isConst;
    DeclaredType type;
    std::string identifier;
    std::shared_ptr<DeclarationExpression> expression;
};

class AssignmentStatement : public Statement,
                            public std::enable_shared_from_this<AssignmentStatement> {
  public:
    // The values follow declaration order from 0 as a 32-bit unsigned number: PlusAssignment is 1,
    // and PowerAssignment is 12. Inserting an entry therefore renumbers every later one.
    enum class Op : std::uint32_t {
        Assignment = 0,
        PlusAssignment,
        MinusAssignment,
        TimesAssignment,
        DivAssignment,
        BitwiseAndAssignment,
        BitwiseOrAssignment,
        BitwiseNotAssignment,
        BitwiseXorAssignment,
        LeftShiftAssignment,
        RightShiftAssignment,
        ModuloAssignment,
        PowerAssignment,
    };

    AssignmentStatement(DebugInfo debugInfo,
                        Op op,
                        std::shared_ptr<IdentifierExpression> identifier,
                        std::shared_ptr<Expression> indexExpression,
                        std::shared_ptr<DeclarationExpression> expression);
    void accept(InstVisitor* visitor) override;

    Op op;
    std::shared_ptr<IdentifierExpression> identifier;
    // The index of an indexed target, kept apart from the name so that the identifier expression
    // stays a bare name.
    std::shared_ptr<Expression> indexExpression;
    std::shared_ptr<DeclarationExpression> expression;
};

// Unlike a gate body, both branches are lists of Statement and can hold any statement class,
// including declarations.
class IfStatement : public Statement, public std::enable_shared_from_this<IfStatement> {
  public:
    IfStatement(DebugInfo debugInfo,
                std::shared_ptr<Expression> condition,
                std::vector<std::shared_ptr<Statement>> thenStatements,
                std::vector<std::shared_ptr<Statement>> elseStatements);
    void accept(InstVisitor* visitor) override;

    std::shared_ptr<Expression> condition;
    std::vector<std::shared_ptr<Statement>> thenStatements;
    std::vector<std::shared_ptr<Statement>> elseStatements;
};

// One pure operation per concrete statement class, ten in all. Adding a statement class needs a
// new operation here, an empty one in DefaultInstVisitor and a handler in each visitor that must
// see it.
class InstVisitor {
  public:
    virtual void visitGateStatement(std::shared_ptr<GateDeclaration> statement) = 0;
    virtual void visitVersionDeclaration(std::shared_ptr<VersionDeclaration> statement) = 0;
    virtual void visitDeclarationStatement(std::shared_ptr<DeclarationStatement> statement) = 0;
    virtual void visitInitialLayout(std::shared_ptr<InitialLayout> statement) = 0;
    virtual void visitOutputPermutation(std::shared_ptr<OutputPermutation> statement) = 0;
    virtual void visitGateCallStatement(std::shared_ptr<GateCallStatement> statement) = 0;
    virtual void visitAssignmentStatement(std::shared_ptr<AssignmentStatement> statement) = 0;
    virtual void visitBarrierStatement(std::shared_ptr<BarrierStatement> statement) = 0;
    virtual void visitResetStatement(std::shared_ptr<ResetStatement> statement) = 0;
    virtual void visitIfStatement(std::shared_ptr<IfStatement> statement) = 0;
    virtual ~InstVisitor() = default;
};

/// Visits every statement class and does nothing; passes override what they handle.
class DefaultInstVisitor : public InstVisitor {
  public:
    // Empty bodies ignore the statement entirely and do not descend into gate bodies or if
    // branches; a pass that must reach nested statements overrides these and walks the lists
    // itself.
    void visitGateStatement(std::shared_ptr<GateDeclaration> /*statement*/) override {}
    void visitVersionDeclaration(std::shared_ptr<VersionDeclaration> /*statement*/) override {}
    void visitDeclarationStatement(std::shared_ptr<DeclarationStatement> /*statement*/) override {}
    void visitInitialLayout(std::shared_ptr<InitialLayout> /*statement*/) override {}
    void visitOutputPermutation(std::shared_ptr<OutputPermutation> /*statement*/) override {}
    void visitGateCallStatement(std::shared_ptr<GateCallStatement> /*statement*/) override {}
    void visitAssignmentStatement(std::shared_ptr<AssignmentStatement> /*statement*/) override {}
    void visitBarrierStatement(std::shared_ptr<BarrierStatement> /*statement*/) override {}
    void visitResetStatement(std::shared_ptr<ResetStatement> /*statement*/) override {}
    void visitIfStatement(std::shared_ptr<IfStatement> /*statement*/) override {}
};

// Unlike the visitors, a pass takes the statement by reference; calling accept from inside still
// requires the statement to be owned by a shared pointer, since accept relies on shared_from_this.
class CompilerPass {
  public:
    virtual ~CompilerPass() = default;
    /// Runs the pass over one statement.
    virtual void processStatement(Statement& statement) = 0;
};

}  // namespace qasm
