/*
 * Translates parsed OpenQASM statements into operations appended to a QuantumComputation target.
 * Each statement enters through processStatement. A gate call whose arguments and indices are
 * literals goes straight to gate emission. Any other statement passes, in order, through constant
 * folding, type checking and visitor dispatch. Declarations add registers to the target and record
 * the statement in a stack of scopes. Measurement, reset and barrier resolve operands through a
 * one-entry register cache and charge a text-size-based operation budget before emitting. Gate
 * definitions go into a copy of the built-in table made on the first definition. Every error
 * throws CompilerError, which processStatement prints and rethrows.
 */
#include "import/openqasm_parser.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/non_gate_operations.hpp"
#include "core/stop_point.hpp"
#include "import/operation_arena.hpp"

namespace {

using qasm::DebugInfo;

// Far beyond any device or simulator; it bounds the two layout maps, which hold an entry per
// declared qubit, at about 100 MB, and every index fits the int in which it leaves the import.
constexpr std::uint64_t kMaxQubits = std::uint64_t{1} << 20;

// Every text gets this budget plus kOperationsPerByte operations per byte. For a 1000-byte text
// the limit is 1,048,576 + 1,024,000 = 2,072,576 operations.
constexpr std::uint64_t kBaseOperationLimit = std::uint64_t{1} << 20;
constexpr std::uint64_t kOperationsPerByte = 1024;

// Wraps a double as a folded constant, the form the constant-evaluation scopes store.
qasm::const_eval::ConstEvalValue float_value(double value) {
    return qasm::const_eval::ConstEvalValue(value);
}

}  // namespace

// Starts with one declaration scope for the global level. Gate lookups go to the shared built-in
// table until a gate definition forces a private copy.
OpenQasmParser::OpenQasmParser(qc::QuantumComputation* target_in)
    : constEvalPass(),
      typeCheckPass(&constEvalPass),
      declarationScopes(1),
      target(target_in),
      gateTable(&qasm::BuiltinGateTable) {
    // Seeds the built-in constants into the outermost scope of the folding pass and into the type
    // checker's environment, so both passes resolve these names.
    for (const auto& [builtin_name, entry] : initializeBuiltins()) {
        constEvalPass.scopes.back().try_emplace(builtin_name, entry.first);
        typeCheckPass.env.try_emplace(builtin_name, entry.second);
    }
}

// Builds the constant table on the first call; every later call and every parser shares the same
// instance.
const std::map<std::string,
               std::pair<qasm::const_eval::ConstEvalValue, qasm::type_checking::InferredType>>&
OpenQasmParser::initializeBuiltins() {
    // Never destroyed: an import may still run on another thread while the process exits.
    static const auto& builtins = *new auto([] {
        // One 64-bit float type object is shared by every built-in constant.
        const std::shared_ptr<qasm::Type<std::uint64_t>> float64 =
            std::make_shared<qasm::DesignatedType<std::uint64_t>>(qasm::DesignatedTy::Float, 64);
        std::map<std::string,
                 std::pair<qasm::const_eval::ConstEvalValue, qasm::type_checking::InferredType>>
            table;
        const std::pair<const char*, double> values[] = {
            {"pi", 3.141592653589793},
            {"\u03c0", 3.141592653589793},
            {"tau", 6.283185307179586},
            {"\u03c4", 6.283185307179586},
            {"euler", 2.718281828459045},
        };
        for (const auto& [constant_name, value] : values) {
            // Each constant is bound to its value, typed as a 64-bit float.
            table.try_emplace(constant_name,
                              float_value(value),
                              qasm::type_checking::InferredType{false, float64});
        }
        return table;
    }());
    return builtins;
}

// Saturates instead of overflowing. When textBytes * 1024 would exceed what remains below the
// maximum after the base budget, the limit becomes the largest uint64 value.
std::uint64_t OpenQasmParser::operationLimitFor(std::size_t textBytes) {
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - kBaseOperationLimit;
    if (textBytes > room / kOperationsPerByte) return std::numeric_limits<std::uint64_t>::max();
    return kBaseOperationLimit + kOperationsPerByte * textBytes;
}

void OpenQasmParser::countOperations(std::size_t count, const DebugInfo& debugInfo) {
    // The test is written as a subtraction, so that emittedOperations + count can never wrap
    // around. The position reported is the whole statement's when one is being processed.
    if (count > operationLimit || emittedOperations > operationLimit - count) {
        error("Gate expansion exceeds the limit of " + std::to_string(operationLimit) +
                  " operations.",
              statementPosition != nullptr ? *statementPosition : debugInfo);
    }
    emittedOperations += count;
}

// Always throws. Callers treat the code after an error call as reached only when the check passed.
void OpenQasmParser::error(const std::string& message, const DebugInfo& debugInfo) {
    throw qasm::CompilerError(message, debugInfo);
}

namespace {

// A boolean literal is also a Constant, but it is excluded here.
bool is_numeric_constant(const qasm::Expression& expression) {
    return expression.kind() == qasm::Expression::Kind::Constant &&
           !static_cast<const qasm::Constant&>(expression).isBool;
}

// A call without modifiers whose arguments and indices are literals (`cx q[0], q[1];`,
// `rz(0.5) q[2];`): folding would only copy each number and no check can fail, so the passes
// have nothing to do. A boolean argument is left to them, as folding turns it into an integer.
bool is_simple_gate_call(const qasm::GateCallStatement& call) {
    // Any modifier (ctrl, inv, pow) needs the folding and checking passes.
    if (!call.modifiers.empty()) return false;
    for (const auto& argument : call.arguments) {
        if (!is_numeric_constant(*argument)) return false;
    }
    for (const auto& operand : call.operands) {
        // An operand without an index names a whole register and keeps the call simple. A computed
        // index does not.
        if (operand->expression &&
            operand->expression->kind() != qasm::Expression::Kind::Constant) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Routes one statement, either directly to gate emission or through the folding and checking
// passes and then the visitor.
void OpenQasmParser::processStatement(std::shared_ptr<qasm::Statement> statement) {
    vexa::stop_point();
    // Points into the statement, which the shared_ptr keeps alive for this call. countOperations
    // and others report this position.
    statementPosition = &statement->debugInfo;
    // Cleared on every way out, so that no position outlives its statement.
    struct ClearPosition {
        const DebugInfo*& slot;
        ~ClearPosition() { slot = nullptr; }
    } clearPosition{statementPosition};
    try {
        const auto call = std::dynamic_pointer_cast<qasm::GateCallStatement>(statement);
        if (call && is_simple_gate_call(*call)) {
            // When direct emission is disabled or tryDirectGateCall declines the call, the general
            // visitor path handles it.
            if (!directCalls || !tryDirectGateCall(*call)) visitGateCallStatement(call);
            return;
        }
        // Must run before folding. Folding turns a boolean control count such as ctrl(true) into
        // the integer 1, after which it could no longer be told apart.
        if (call) rejectBooleanControlCounts(*call);
        constEvalPass.processStatement(*statement);
        // Folding turned arguments such as pi/4 into numbers: the type check of numbers finds
        // nothing, so the call is as simple as one written with numbers.
        if (directCalls && call && is_simple_gate_call(*call)) {
            if (!tryDirectGateCall(*call)) visitGateCallStatement(call);
            return;
        }
        // Only statements that are still not simple after folding are type-checked and then
        // dispatched to the matching visit method.
        typeCheckPass.processStatement(*statement);
        statement->accept(this);
    } catch (const qasm::CompilerError& e) {
        // Prints the error and rethrows the same exception, so the caller still receives it.
        std::cerr << e.toString() << '\n';
        throw;
    }
}

void OpenQasmParser::rejectBooleanControlCounts(const qasm::GateCallStatement& call) {
    for (const auto& modifier : call.modifiers) {
        const auto* ctrl = dynamic_cast<const qasm::CtrlGateModifier*>(modifier.get());
        if (!ctrl || !ctrl->nControls) continue;
        std::optional<qasm::const_eval::ConstEvalValue> value;
        try {
            // Evaluates only the control count, without changing the statement.
            value = constEvalPass.visit(ctrl->nControls);
        } catch (const ConstEvalError&) {
            continue;  // reported by the pass itself
        }
        // A count that folds to a boolean is rejected even though folding would have accepted it
        // as an integer.
        if (value && value->kind == qasm::const_eval::ConstEvalValue::Boolean) {
            error("Expected a constant integer expression.", call.debugInfo);
        }
    }
}

std::uint64_t OpenQasmParser::evaluatePositiveConstant(
    const std::shared_ptr<qasm::Expression>& expression,
    const DebugInfo& debugInfo,
    std::uint64_t defaultValue) {
    // No expression means the caller's default, such as an absent index.
    if (!expression) return defaultValue;
    if (expression->kind() == qasm::Expression::Kind::Constant) {
        const auto& constant = static_cast<const qasm::Constant&>(*expression);
        // A floating-point or boolean literal is no index.
        if (!constant.isFp && !constant.isBool) return constant.getUInt();
    }
    // Reached for a non-literal expression, a floating-point literal or a boolean literal.
    error("Expected a constant integer expression.", debugInfo);
}

// Returns the first qubit and the count: the whole register without an index, one qubit with one.
// A one-entry cache of the last register name skips the map lookup when the same register is used
// repeatedly.
std::pair<std::uint32_t, std::size_t> OpenQasmParser::resolveGateOperand(
    const std::string& identifier,
    const std::shared_ptr<qasm::Expression>& indexExpression,
    const qc::QubitRegisterMap& registers,
    const DebugInfo& debugInfo) {
    std::uint32_t first = 0;
    std::size_t width = 0;
    if (!registerCacheName.empty() && identifier == registerCacheName) {
        first = registerCacheStart;
        width = registerCacheSize;
    } else {
        const auto it = registers.find(identifier);
        if (it == registers.end()) error("Usage of unknown quantum register.", debugInfo);
        first = it->second.start;
        width = it->second.size;
        registerCacheName = identifier;
        registerCacheStart = first;
        registerCacheSize = width;
    }
    if (!indexExpression) {
        if (width == 0) {
            // A whole-register operand over a zero-width register would expand to no qubits, so it
            // is rejected.
            error("Quantum register '" + identifier + "' has no qubits.", debugInfo);
        }
        return {first, width};
    }
    const std::uint64_t index = evaluatePositiveConstant(indexExpression, debugInfo);
    // For a register starting at 5 with width 3, q[2] yields {7, 1} and q[3] is rejected.
    if (index >= width) {
        error("Index expression must be smaller than the width of the quantum register.",
              debugInfo);
    }
    return {first + static_cast<std::uint32_t>(index), 1};
}

// Appends rather than replaces, so the operands of a barrier accumulate in order in one vector.
void OpenQasmParser::translateGateOperand(const std::string& identifier,
                                          const std::shared_ptr<qasm::Expression>& indexExpression,
                                          std::vector<std::uint32_t>& qubits,
                                          const qc::QubitRegisterMap& registers,
                                          const DebugInfo& debugInfo) {
    const auto [first, count] =
        resolveGateOperand(identifier, indexExpression, registers, debugInfo);
    for (std::size_t i = 0; i < count; ++i) {
        qubits.push_back(first + static_cast<std::uint32_t>(i));
    }
}

void OpenQasmParser::visitDeclarationStatement(
    std::shared_ptr<qasm::DeclarationStatement> statement) {
    const std::string& identifier = statement->identifier;
    const DebugInfo& position = statement->debugInfo;
    // Every scope is searched, so redeclaring a name from an outer scope is rejected as well as a
    // duplicate in the current one.
    for (const auto& scope : declarationScopes) {
        if (scope.contains(identifier)) {
            error("Identifier '" + identifier + "' already declared.", position);
        }
    }
    const auto* resolved =
        std::get_if<std::shared_ptr<qasm::Type<std::uint64_t>>>(&statement->type);
    const auto sized =
        resolved ? std::dynamic_pointer_cast<qasm::DesignatedType<std::uint64_t>>(*resolved)
                 : nullptr;
    // Only a resolved DesignatedType carries a size; anything else is rejected.
    if (!sized) error("Only sized types are supported.", position);
    const std::uint64_t size = sized->getDesignator();
    switch (sized->type) {
        case qasm::DesignatedTy::Qubit:
            // Checked before anything is allocated for the register.
            if (target->nqubits + target->nancillae > kMaxQubits ||
                size > kMaxQubits - (target->nqubits + target->nancillae)) {
                error("Quantum register '" + identifier + "' is too large.", position);
            }
            target->addQubitRegister(size, identifier);
            // The cache is seeded only while empty, so it starts at the first qubit register
            // declared.
            if (registerCacheName.empty()) {
                if (const auto it = target->qregs.find(identifier); it != target->qregs.end()) {
                    registerCacheName = identifier;
                    registerCacheStart = it->second.start;
                    registerCacheSize = it->second.size;
                }
            }
            break;
        case qasm::DesignatedTy::Bit:
        case qasm::DesignatedTy::Int:
        case qasm::DesignatedTy::Uint:
            // Checked by subtraction, so adding the register's size to nbits cannot wrap around.
            if (size > std::numeric_limits<std::uint64_t>::max() - target->nbits) {
                error("Classical register '" + identifier + "' is too large.", position);
            }
            target->addClassicalRegister(size, identifier);
            break;
        // A float declaration adds no register; only its scope entry is recorded below.
        case qasm::DesignatedTy::Float:
            break;
        case qasm::DesignatedTy::Angle:
            error("Angle type is currently not supported.", position);
    }
    // Recorded in the innermost scope, where visitMeasureAssignment later looks up its type.
    declarationScopes.back().emplace(identifier, statement);

    // A measure initializer becomes measurements. Any other initializer is accepted only on a
    // const declaration and emits nothing here.
    if (!statement->expression) return;
    if (auto measure =
            std::dynamic_pointer_cast<qasm::MeasureExpression>(statement->expression->expression)) {
        visitMeasureAssignment(identifier, nullptr, measure, position);
    } else if (!statement->isConst) {
        error("Only measure statements are supported for initialization.", position);
    }
}

// The only classical assignment translated is a measurement into a bit register.
void OpenQasmParser::visitAssignmentStatement(
    std::shared_ptr<qasm::AssignmentStatement> statement) {
    const auto measure =
        statement->expression
            ? std::dynamic_pointer_cast<qasm::MeasureExpression>(statement->expression->expression)
            : nullptr;
    if (!measure) error("Classical computation not supported.", statement->debugInfo);
    visitMeasureAssignment(statement->identifier->identifier,
                           statement->indexExpression,
                           measure,
                           statement->debugInfo);
}

void OpenQasmParser::visitMeasureAssignment(
    const std::string& identifier,
    const std::shared_ptr<qasm::Expression>& indexExpression,
    const std::shared_ptr<qasm::MeasureExpression>& measure,
    const DebugInfo& debugInfo) {
    std::shared_ptr<qasm::DeclarationStatement> declaration;
    // Searches from the innermost scope outward, so the nearest declaration of the name decides
    // its type.
    for (auto scope = declarationScopes.rbegin(); scope != declarationScopes.rend(); ++scope) {
        if (const auto it = scope->find(identifier); it != scope->end()) {
            declaration = it->second;
            break;
        }
    }
    if (!declaration) error("Usage of unknown identifier '" + identifier + "'.", debugInfo);
    const auto* resolved =
        std::get_if<std::shared_ptr<qasm::Type<std::uint64_t>>>(&declaration->type);
    if (!resolved || !*resolved || !(*resolved)->isBit()) {
        error("Measure expression can only be assigned to a bit register.", debugInfo);
    }

    std::vector<std::uint32_t> qubits;
    const auto& operand = *measure->operand;
    translateGateOperand(operand.identifier, operand.expression, qubits, target->qregs, debugInfo);
    // Charges one operation per measured qubit before any is emitted.
    countOperations(qubits.size(), debugInfo);

    const auto creg = target->cregs.find(identifier);
    if (creg == target->cregs.end()) error("Usage of unknown classical register.", debugInfo);
    // A bit's number counts over all classical registers in declaration order, the register's
    // start being the bits declared before it.
    std::uint64_t first_bit = creg->second.start;
    std::uint64_t bits = creg->second.size;
    // With an index only one bit is written. For register c starting at bit 4, c[1] gives
    // first_bit 5 and bits 1, so the quantum operand must also be a single qubit.
    if (indexExpression) {
        const std::uint64_t index = evaluatePositiveConstant(indexExpression, debugInfo, 0);
        if (index >= creg->second.size) {
            error("Index expression must be smaller than the width of the classical register.",
                  debugInfo);
        }
        first_bit += index;
        bits = 1;
    }
    if (bits != qubits.size()) {
        error(
            "Classical and quantum register must have the same width in measure statement. "
            "Classical register '" +
                identifier + "' has " + std::to_string(bits) + " bits, but quantum register '" +
                operand.identifier + "' has " + std::to_string(qubits.size()) + " qubits.",
            debugInfo);
    }
    // The last bit written is first_bit + bits - 1, which must still fit in an int.
    if (first_bit + bits > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + 1) {
        error("Classical bit index of register '" + identifier + "' exceeds the supported range.",
              debugInfo);
    }
    // Pairs qubit i with bit first_bit + i, one Measure operation each.
    for (std::size_t i = 0; i < qubits.size(); ++i) {
        target->ops.push_back(
            vexa::make_operation<vexa::Measure>(std::vector<int>{static_cast<int>(qubits[i])},
                                                std::vector<int>{static_cast<int>(first_bit + i)},
                                                vexa::MEASURE));
    }
}

namespace {

// Converts to the int indices the operation classes take. Register sizes are bounded by
// kMaxQubits, so each value fits.
std::vector<int> as_ints(const std::vector<std::uint32_t>& qubits) {
    return {qubits.begin(), qubits.end()};
}

}  // namespace

// A whole register becomes one Reset operation over all of its qubits, charged as max(count, 1)
// operations.
void OpenQasmParser::visitResetStatement(std::shared_ptr<qasm::ResetStatement> statement) {
    std::vector<std::uint32_t> qubits;
    translateGateOperand(statement->operand->identifier,
                         statement->operand->expression,
                         qubits,
                         target->qregs,
                         statement->debugInfo);
    countOperations(std::max<std::size_t>(qubits.size(), 1), statement->debugInfo);
    target->ops.push_back(
        vexa::make_operation<vexa::Reset>(as_ints(qubits), std::vector<double>{}, vexa::RESET));
}

void OpenQasmParser::visitBarrierStatement(std::shared_ptr<qasm::BarrierStatement> statement) {
    std::vector<std::uint32_t> qubits;
    // All operands go into one Sync operation. A barrier with no operands still counts as one
    // operation.
    for (const auto& operand : statement->operands) {
        translateGateOperand(
            operand->identifier, operand->expression, qubits, target->qregs, statement->debugInfo);
    }
    countOperations(std::max<std::size_t>(qubits.size(), 1), statement->debugInfo);
    target->ops.push_back(
        vexa::make_operation<vexa::Sync>(as_ints(qubits), std::vector<double>{}, vexa::SYNC));
}

void OpenQasmParser::visitVersionDeclaration(std::shared_ptr<qasm::VersionDeclaration> statement) {
    // Any version below 3.0 switches on OpenQASM 2 naming for gate definitions, and the folding
    // pass's realArguments setting.
    if (statement->version < 3.0) {
        qasm2Compat = true;
        constEvalPass.realArguments = true;
    }
}

void OpenQasmParser::visitIfStatement(std::shared_ptr<qasm::IfStatement> statement) {
    error("If statements are not supported in the current QASM to IR conversion.",
          statement->debugInfo);
}

// Allows a single layout statement per import; a second one raises an error.
void OpenQasmParser::visitInitialLayout(std::shared_ptr<qasm::InitialLayout> statement) {
    if (!initialLayout.empty()) {
        error("Multiple initial layout specifications found.", statement->debugInfo);
    }
    initialLayout = statement->permutation;
}

void OpenQasmParser::visitOutputPermutation(std::shared_ptr<qasm::OutputPermutation> statement) {
    if (!outputPermutation.empty()) {
        error("Multiple output permutation specifications found.", statement->debugInfo);
    }
    outputPermutation = statement->permutation;
}

void OpenQasmParser::visitGateStatement(std::shared_ptr<qasm::GateDeclaration> statement) {
    const DebugInfo& position = statement->debugInfo;
    // An opaque declaration adds nothing. It is accepted only for a name the current table already
    // knows.
    if (statement->isOpaque) {
        if (!gateTable->contains(statement->identifier)) {
            error("Unsupported opaque gate '" + statement->identifier + "'.", position);
        }
        return;
    }
    std::string gate_name = statement->identifier;
    // In compatibility mode the declared name is reduced to the first part returned by
    // parseGateIdentifierCompatMode before the table is searched.
    if (qasm2Compat) gate_name = parseGateIdentifierCompatMode(gate_name).first;
    if (const auto it = gateTable->find(gate_name); it != gateTable->end()) {
        // Definitions of built-in gates (the include files define some) are ignored.
        if (it->second->gateType == 0) return;
        error("Gate '" + gate_name + "' already declared.", position);
    }
    // Hashed, so that a signature of many names is checked in linear time.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> parameter_names;
    parameter_names.reserve(statement->parameters->identifiers.size());
    for (const auto& parameter : statement->parameters->identifiers) {
        if (!seen.insert(parameter->identifier).second) {
            error("Parameter '" + parameter->identifier + "' already declared.", position);
        }
        parameter_names.push_back(parameter->identifier);
    }
    seen.clear();
    std::vector<std::string> qubit_names;
    qubit_names.reserve(statement->qubits->identifiers.size());
    for (const auto& qubit : statement->qubits->identifiers) {
        if (!seen.insert(qubit->identifier).second) {
            error("QBit '" + qubit->identifier + "' already declared.", position);
        }
        qubit_names.push_back(qubit->identifier);
    }
    auto gate = std::make_shared<qasm::CompoundGate>(
        std::move(parameter_names), std::move(qubit_names), statement->statements);
    // The first definition copies the built-in table and redirects gateTable to the copy, so the
    // shared table is never modified.
    if (!gateTableCopy) {
        gateTableCopy.emplace(qasm::BuiltinGateTable);
        gateTable = &*gateTableCopy;
    }
    gateTableCopy->emplace(std::move(gate_name), std::move(gate));
    // Clears every cached gate lookup, so no entry resolved before this definition is reused.
    gateCache_.fill(GateCacheEntry{});
}
