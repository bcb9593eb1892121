// The OpenQASM importer: takes the statements of one program as the parser completes them and
// turns them into registers and operations of an import container. Gate calls (resolution,
// modifiers, broadcasting, user-defined and multi-controlled gates) live in gate_call.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "import/gate_records.hpp"
#include "import/quantum_computation.hpp"
#include "qasm/const_eval_pass.hpp"
#include "qasm/parser.hpp"
#include "qasm/statement.hpp"
#include "qasm/type_check_pass.hpp"

class OpenQasmParser : public qasm::InstVisitor, public qasm::DirectGateCallSink {
  public:
    /// What an enclosing call of a compound gate imposes on each call of its body: the controls
    /// it added (positive by now) and whether it is inverted.
    struct CallContext {
        std::vector<std::uint32_t> controls;
        bool inverse = false;
    };

    qasm::const_eval::ConstEvalPass constEvalPass;
    qasm::type_checking::TypeCheckPass typeCheckPass;
    std::vector<std::map<std::string, std::shared_ptr<qasm::DeclarationStatement>>>
        declarationScopes;
    qc::QuantumComputation* target;
    const qasm::GateTable* gateTable;
    std::optional<qasm::GateTable> gateTableCopy;
    bool qasm2Compat = false;
    qc::Permutation initialLayout;
    qc::Permutation outputPermutation;
    std::string registerCacheName;
    std::uint32_t registerCacheStart = 0;
    std::size_t registerCacheSize = 0;
    /// The compound gates being expanded, outermost first; a gate met again is recursive.
    std::vector<const qasm::Gate*> expansionStack;
    /// Most operations this import may emit (see operationLimitFor), and how many it has. A
    /// barrier or reset counts once per qubit it spans, and every application of a gate with a
    /// body counts its qubits and parameters besides what the body emits: the count bounds the
    /// memory and the time of the import, not only the length of its result.
    std::uint64_t operationLimit = operationLimitFor(0);
    std::uint64_t emittedOperations = 0;
    /// The statement being imported; errors of the whole import are reported at it.
    const qasm::DebugInfo* statementPosition = nullptr;
    /// Whether a gate call of a built-in gate whose arguments fold to numbers and whose operands
    /// are single indexed qubits is imported directly (tryDirectGateCall) rather than through the
    /// general call evaluation. Both give the same operations and the same errors; switched off,
    /// every call takes the general road, which tests compare the direct one against.
    bool directCalls = true;

    /// The operation limit of a program of `textBytes` bytes: 2^20 plus 1,024 per byte, far
    /// above the one operation per 15 to 50 bytes of real circuits, yet small enough that gate
    /// definitions calling each other twice per level cannot exhaust memory or time.
    static std::uint64_t operationLimitFor(std::size_t textBytes);

    /// An importer that adds to `target`, which must outlive it; the built-in constants pi, π,
    /// tau, τ and euler are known to both passes from the start.
    explicit OpenQasmParser(qc::QuantumComputation* target);
    OpenQasmParser(const OpenQasmParser&) = delete;
    OpenQasmParser& operator=(const OpenQasmParser&) = delete;
    ~OpenQasmParser() override = default;

    /// Imports one statement: constant folding, type checking, then the statement's visit (a
    /// gate call without modifiers, with numeric literal arguments and literal or no indices
    /// skips both passes). Every qasm::CompilerError is written to standard error as its toString()
    /// and a newline, then rethrown; other exceptions (QFRException, the operation classes'
    /// std::invalid_argument) leave unprinted. Earlier statements' effects stay in `target`.
    void processStatement(std::shared_ptr<qasm::Statement> statement);

    /// Counts `count` more emitted operations. Past `operationLimit` throws qasm::CompilerError
    /// "Gate expansion exceeds the limit of N operations." at the statement being imported (at
    /// `debugInfo` outside processStatement).
    void countOperations(std::size_t count, const qasm::DebugInfo& debugInfo);

    /// Throws "Expected a constant integer expression." at the call's position for a control
    /// count that folds to a boolean, which constant folding would turn into the integer 0 or 1.
    void rejectBooleanControlCounts(const qasm::GateCallStatement& call);

    /// Throws qasm::CompilerError with `message` at `debugInfo`; prints nothing.
    [[noreturn]] static void error(const std::string& message, const qasm::DebugInfo& debugInfo);

    /// `defaultValue` for a null expression, the value of a non-negative integer literal, and
    /// "Expected a constant integer expression." at `debugInfo` for anything else.
    static std::uint64_t evaluatePositiveConstant(
        const std::shared_ptr<qasm::Expression>& expression,
        const qasm::DebugInfo& debugInfo,
        std::uint64_t defaultValue = 0);

    /// Appends the qubits one operand names, resolved in `registers`: all qubits of the register
    /// in order, or the indexed one. Throws a positioned qasm::CompilerError for an unknown
    /// register, an index that is no integer literal or lies outside the register, and a
    /// whole register without qubits.
    void translateGateOperand(const std::string& identifier,
                              const std::shared_ptr<qasm::Expression>& indexExpression,
                              std::vector<std::uint32_t>& qubits,
                              const qc::QubitRegisterMap& registers,
                              const qasm::DebugInfo& debugInfo);

    /// The first qubit and the number of qubits one operand names, with the checks and the
    /// register cache of translateGateOperand; the qubits are consecutive.
    std::pair<std::uint32_t, std::size_t> resolveGateOperand(
        const std::string& identifier,
        const std::shared_ptr<qasm::Expression>& indexExpression,
        const qc::QubitRegisterMap& registers,
        const qasm::DebugInfo& debugInfo);

    /// Measures the operand of `measure` into the bit register `identifier` (the indexed bit,
    /// or the whole register); appends one vexa::Measure per qubit, whose classical bit is the
    /// destination's index over all classical registers in declaration order.
    void visitMeasureAssignment(const std::string& identifier,
                                const std::shared_ptr<qasm::Expression>& indexExpression,
                                const std::shared_ptr<qasm::MeasureExpression>& measure,
                                const qasm::DebugInfo& debugInfo);

    /// Imports `call` (no modifiers; numeric literal arguments; literal indices or none) when it
    /// names a built-in gate directly in the gate table, with its parameter and operand counts,
    /// and every operand names one qubit. Returns false, having changed nothing, when the call
    /// needs the general evaluation; otherwise appends its one operation to `target`, or throws
    /// what visitGateCallStatement would throw for it.
    bool tryDirectGateCall(const qasm::GateCallStatement& call);

    /// A call the parser read without building its statement (see qasm::DirectGateCallSink):
    /// imported as visitGateCallStatement would import it when it names a built-in gate
    /// directly in the gate table with its parameter and operand counts, every operand names
    /// an existing qubit, no qubit repeats and the operation limit has room. Otherwise (and
    /// always without `directCalls`) returns false, having changed nothing but caches, and the
    /// parser hands over the statement, whose import reports the fault.
    bool takeDirectGateCall(const qasm::DirectGateCall& call) override;
    /// True for a built-in gate with an operation class, while direct calls are on.
    bool takesDirectCallsOf(std::string_view name) override;

    /// The record `name` finds in the gate table, or null; remembers recent names so that a
    /// repeated name is found without hashing it.
    const qasm::Gate* lookupGate(std::string_view name);
    /// The built-in gate `name` when it has an operation class and takes exactly `arguments`
    /// parameters and `operands` qubits, so that a plain call of it is one operation; else null.
    const qasm::StandardGate* lookupDirectGate(std::string_view name,
                                               std::size_t arguments,
                                               std::size_t operands);
    /// The one operation of a plain call of the built-in `gate` with these `parameters`,
    /// appended to `out`: operands resolve in `registers`, targets before controls, with the
    /// general evaluation's checks and messages. False, having emitted nothing, when an operand
    /// covers several qubits.
    bool emitStandardCall(const qasm::StandardGate& gate,
                          const qasm::GateCallStatement& call,
                          const qc::QubitRegisterMap& registers,
                          std::vector<double> parameters,
                          vexa::OperationList& out);
    /// The gate-call `arguments` as numbers, or none when one of them is not a constant.
    std::optional<std::vector<double>> evaluateArguments(
        const std::vector<std::shared_ptr<qasm::Expression>>& arguments);

    void visitGateStatement(std::shared_ptr<qasm::GateDeclaration> statement) override;
    void visitVersionDeclaration(std::shared_ptr<qasm::VersionDeclaration> statement) override;
    void visitDeclarationStatement(std::shared_ptr<qasm::DeclarationStatement> statement) override;
    void visitInitialLayout(std::shared_ptr<qasm::InitialLayout> statement) override;
    void visitOutputPermutation(std::shared_ptr<qasm::OutputPermutation> statement) override;
    void visitGateCallStatement(std::shared_ptr<qasm::GateCallStatement> statement) override;
    void visitAssignmentStatement(std::shared_ptr<qasm::AssignmentStatement> statement) override;
    void visitBarrierStatement(std::shared_ptr<qasm::BarrierStatement> statement) override;
    void visitResetStatement(std::shared_ptr<qasm::ResetStatement> statement) override;
    void visitIfStatement(std::shared_ptr<qasm::IfStatement> statement) override;

    /// The operations of one gate call, resolved in `registers` (the container's quantum
    /// registers, or a gate body's own operand map). Throws a positioned qasm::CompilerError at
    /// `call`'s position for every fault of the call; appends nothing anywhere.
    vexa::OperationList evaluateGateCall(
        const std::shared_ptr<qasm::GateCallStatement>& call,
        const std::string& identifier,
        const std::vector<std::shared_ptr<qasm::Expression>>& arguments,
        const std::vector<std::shared_ptr<qasm::GateOperand>>& operands,
        const qc::QubitRegisterMap& registers);
    /// The same inside the expansion of a compound gate whose call imposes `context`.
    vexa::OperationList evaluateGateCall(
        const std::shared_ptr<qasm::GateCallStatement>& call,
        const std::string& identifier,
        const std::vector<std::shared_ptr<qasm::Expression>>& arguments,
        const std::vector<std::shared_ptr<qasm::GateOperand>>& operands,
        const qc::QubitRegisterMap& registers,
        const CallContext& context);

    /// A new compound record for a call of the multi-controlled family `family` ("mcx",
    /// "mcx_gray", "mcx_vchain", "mcx_recursive", "mcphase") with `operandCount` operands: one x
    /// (p(x) for mcphase) under the number of controls the family uses.
    static std::shared_ptr<qasm::Gate> getMcGateDefinition(const std::string& family,
                                                           std::size_t operandCount,
                                                           const qasm::DebugInfo& position);

    /// For a name in the gate table, the name without its leading "c"s and their count when that
    /// shorter name is in the table too; otherwise the name itself and 0.
    std::pair<std::string, std::size_t> parseGateIdentifierCompatMode(
        const std::string& identifier);

    /// The five built-in constants with their values and types, built on the first call.
    static const std::map<
        std::string,
        std::pair<qasm::const_eval::ConstEvalValue, qasm::type_checking::InferredType>>&
    initializeBuiltins();

  private:
    // Recently found gate names, each in the slot a cheap function of its length and its first
    // and last characters picks. Cleared whenever the gate table changes.
    struct GateCacheEntry {
        std::string name;
        const qasm::Gate* gate = nullptr;
    };
    static constexpr std::size_t kGateCacheSlots = 64;
    std::array<GateCacheEntry, kGateCacheSlots> gateCache_;
    // Operand qubits of the direct call being imported, kept to spare an allocation per call.
    std::vector<std::uint32_t> directControls_;
    std::vector<std::uint32_t> directTargets_;
};
