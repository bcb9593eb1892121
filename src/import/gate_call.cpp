// Gate calls of the importer: resolution through the gate table, count and modifier checks,
// parameter folding, operand broadcasting and duplicate checks, and the application of a
// built-in or compound gate record.
#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "import/gate_emission.hpp"
#include "import/openqasm_parser.hpp"
#include "import/operation_arena.hpp"

namespace {

using qasm::DebugInfo;

// Names resolved only when absent from the gate table: evaluateGateCall builds a fresh compound
// definition for each call through getMcGateDefinition, sized by that call's operand count.
constexpr std::array<std::string_view, 5> kMcFamilies = {
    "mcx", "mcx_gray", "mcx_vchain", "mcx_recursive", "mcphase"};

// Nested expansions deeper than this would exhaust the stack long before any real circuit
// needs them.
constexpr std::size_t kMaxGateNesting = 256;

// Booleans map to 1.0 or 0.0. An unsigned integer is read through std::uint64_t, so its unsigned
// value is what gets converted.
double to_double(const qasm::const_eval::ConstEvalValue& value) {
    using Kind = qasm::const_eval::ConstEvalValue::Kind;
    switch (value.kind) {
        case Kind::SignedInteger:
            return static_cast<double>(std::get<0>(value.value));
        case Kind::UnsignedInteger:
            return static_cast<double>(static_cast<std::uint64_t>(std::get<0>(value.value)));
        case Kind::FloatingPoint:
            return std::get<1>(value.value);
        case Kind::Boolean:
            return std::get<2>(value.value) ? 1.0 : 0.0;
    }
    // Reached only for a kind outside the four listed.
    return 0.0;
}

// C + n in decimal, exact for any n.
std::string sum_to_string(std::size_t c, std::uint64_t n) {
    // Summed in 128 bits so c + n cannot wrap: c = 1 and n = 2^64 - 1 print 18446744073709551616.
    unsigned __int128 sum = static_cast<unsigned __int128>(c) + n;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(sum % 10)));
        sum /= 10;
    } while (sum != 0);
    return digits;
}

// The same test at every broadcast step, with the messages of the single-qubit-pair cases.
void check_duplicates(const std::vector<std::uint32_t>& controls,
                      const std::vector<std::uint32_t>& targets,
                      const DebugInfo& position) {
    // Fewer than two qubits cannot repeat.
    const std::size_t total = controls.size() + targets.size();
    if (total < 2) return;
    // With exactly two qubits the message names the pair. A control equal to the target gives the
    // operands message, and two equal targets or two equal controls name their list.
    if (total == 2) {
        if (controls.size() == 1 && controls[0] == targets[0]) {
            OpenQasmParser::error("Duplicate qubit in gate operands.", position);
        }
        if (targets.size() == 2 && targets[0] == targets[1]) {
            OpenQasmParser::error("Duplicate qubit in target list.", position);
        }
        if (controls.size() == 2 && controls[0] == controls[1]) {
            OpenQasmParser::error("Duplicate qubit in control list.", position);
        }
        return;
    }
    // Controls first, then targets: the first qubit met again names its list.
    const auto repeats = [&](std::size_t index) {
        const std::uint32_t qubit =
            index < controls.size() ? controls[index] : targets[index - controls.size()];
        for (std::size_t earlier = 0; earlier < index; ++earlier) {
            const std::uint32_t other =
                earlier < controls.size() ? controls[earlier] : targets[earlier - controls.size()];
            if (other == qubit) return true;
        }
        return false;
    };
    // Up to sixteen qubits, a quadratic scan in combined order avoids a hash set. With controls
    // {1} and targets {2, 1}, the first repeat is at combined index 2, a target, so the
    // target-list message is chosen.
    if (total <= 16) {
        for (std::size_t i = 0; i < total; ++i) {
            if (repeats(i)) {
                OpenQasmParser::error(i < controls.size() ? "Duplicate qubit in control list."
                                                          : "Duplicate qubit in target list.",
                                      position);
            }
        }
        return;
    }
    // Larger lists insert controls, then targets, into a set. The first failed insert is the same
    // qubit the scan would find, so the message is the same.
    std::unordered_set<std::uint32_t> seen;
    seen.reserve(total);
    for (const std::uint32_t qubit : controls) {
        if (!seen.insert(qubit).second) {
            OpenQasmParser::error("Duplicate qubit in control list.", position);
        }
    }
    for (const std::uint32_t qubit : targets) {
        if (!seen.insert(qubit).second) {
            OpenQasmParser::error("Duplicate qubit in target list.", position);
        }
    }
}

// Pops the parameter scope and the expansion entry of a compound gate, also on failure.
class ExpansionGuard {
  public:
    // Pushes the gate onto expansionStack and opens a fresh parameter scope; the destructor pops
    // both, so an error thrown while the body is evaluated leaves both stacks as they were.
    // Copying is deleted so each push is popped exactly once.
    ExpansionGuard(OpenQasmParser& parser, const qasm::Gate* gate) : parser_(parser) {
        parser_.expansionStack.push_back(gate);
        parser_.constEvalPass.scopes.emplace_back();
    }
    ExpansionGuard(const ExpansionGuard&) = delete;
    ExpansionGuard& operator=(const ExpansionGuard&) = delete;
    ~ExpansionGuard() {
        parser_.constEvalPass.scopes.pop_back();
        parser_.expansionStack.pop_back();
    }

  private:
    OpenQasmParser& parser_;
};

vexa::OperationList apply_standard_gate(const qasm::StandardGate& gate,
                                        const std::string& identifier,
                                        const std::vector<std::uint32_t>& targets,
                                        const std::vector<std::uint32_t>& controls,
                                        const std::vector<double>& parameters,
                                        const DebugInfo& position,
                                        const OpenQasmParser::CallContext& context) {
    // The qubit layout is inherited controls, then this call's controls, then targets;
    // makeStandardOperation and the controlled forms read the qubits in this order.
    std::vector<int> qubits;
    qubits.reserve(context.controls.size() + controls.size() + targets.size());
    qubits.insert(qubits.end(), context.controls.begin(), context.controls.end());
    qubits.insert(qubits.end(), controls.begin(), controls.end());
    qubits.insert(qubits.end(), targets.begin(), targets.end());
    // Counts the controls beyond the gate's own. For cx called with one ctrl modifier and one
    // inherited control, controls holds 2, context holds 1 and nControls is 1, so added is 2. The
    // count checks in evaluateGateCall keep controls.size() at least nControls.
    const std::size_t added = context.controls.size() + controls.size() - gate.nControls;
    const auto unsupported = [&] {
        OpenQasmParser::error("Unsupported standard gate type: " + qc::opTypeName(gate.type),
                              position);
    };
    // With nothing added and no inversion, the gate's own type is built directly.
    if (added == 0 && !context.inverse) {
        auto operation = qasm::makeStandardOperation(gate.type, std::move(qubits), parameters);
        if (!operation) unsupported();
        return {std::move(operation)};
    }
    if (!qasm::hasOperationClass(gate.type)) unsupported();
    // Otherwise the gate is turned into a form that can be inverted and given more controls, then
    // mapped back to a concrete type.
    qasm::GateForm form = qasm::baseForm(gate.type, parameters);
    if (context.inverse) {
        auto inverse = qasm::inverseForm(form);
        if (!inverse) {
            OpenQasmParser::error(
                "Gate '" + identifier + "' has no inverse among the supported gates.", position);
        }
        form = std::move(*inverse);
    }
    form.controls += added;
    auto controlled = qasm::controlledKind(form);
    const auto phase = qasm::phaseAngle(form);
    // A phase form with no direct controlled type is decomposed when it has two to four controls;
    // the last qubit is the target and the rest are controls.
    if (!controlled && phase && form.controls >= 2 && form.controls <= 4) {
        const int target = qubits.back();
        qubits.pop_back();
        return qasm::multiControlledPhase(qubits, target, *phase);
    }
    if (!controlled) {
        OpenQasmParser::error("Gate '" + identifier + "' with " + std::to_string(form.controls) +
                                  " controls is not supported.",
                              position);
    }
    // Swaps the last two qubits, which are targets because targets come last in the layout.
    if (form.reverseTargets) std::reverse(qubits.end() - 2, qubits.end());
    return {qasm::makeStandardOperation(
        controlled->first, std::move(qubits), std::move(controlled->second))};
}

// A call in a gate body without modifiers, of a built-in gate found directly in the table, with
// the right counts, under a call that adds no controls and inverts nothing: the single step of
// the general evaluation (same checks in the same order, same messages), without its lists.
// Returns false, having emitted nothing, when the general evaluation must run instead.
bool try_direct_body_call(OpenQasmParser& parser,
                          const qasm::GateCallStatement& call,
                          const qc::QubitRegisterMap& local,
                          const OpenQasmParser::CallContext& context,
                          vexa::OperationList& result) {
    // Only the plain case qualifies: direct calls enabled, no modifiers, nothing inherited and no
    // inversion, so the single step of the general path would add no controls.
    if (!parser.directCalls || !call.modifiers.empty() || !context.controls.empty() ||
        context.inverse) {
        return false;
    }
    const auto& operands = call.operands;
    const qasm::StandardGate* gate =
        parser.lookupDirectGate(call.identifier, call.arguments.size(), operands.size());
    if (gate == nullptr) return false;
    // An indexed operand leaves the call to the general path, which checks it and reports any
    // error.
    for (const auto& operand : operands) {
        if (operand->expression) return false;
    }
    // Unevaluable arguments fall back so that the general path reports its own message.
    auto parameters = parser.evaluateArguments(call.arguments);
    if (!parameters) return false;
    // emitStandardCall can still return false, with nothing appended to result, when an operand
    // covers more than one qubit.
    return parser.emitStandardCall(*gate, call, local, std::move(*parameters), result);
}

}  // namespace

/// The operations of one application of `gate` to one set of qubits (one broadcast step).
vexa::OperationList applyGate(OpenQasmParser& parser,
                              const std::shared_ptr<qasm::Gate>& gate,
                              const std::string& identifier,
                              const std::vector<std::uint32_t>& targets,
                              const std::vector<std::uint32_t>& controls,
                              const std::vector<double>& parameters,
                              const DebugInfo& position,
                              const OpenQasmParser::CallContext& context) {
    // gateType 0 is a built-in gate and 1 a compound one. Operations of a built-in gate are
    // counted here, which is why evaluateGateCall leaves them out of its own count.
    if (gate->gateType == 0) {
        auto operations = apply_standard_gate(static_cast<const qasm::StandardGate&>(*gate),
                                              identifier,
                                              targets,
                                              controls,
                                              parameters,
                                              position,
                                              context);
        parser.countOperations(operations.size(), position);
        return operations;
    }
    if (gate->gateType != 1) OpenQasmParser::error("Unknown gate type.", position);

    const auto& compound = static_cast<const qasm::CompoundGate&>(*gate);
    // The gate object is searched for among the gates being expanded, so a gate that calls itself,
    // directly or through others, is rejected before its body is entered.
    if (std::find(parser.expansionStack.begin(), parser.expansionStack.end(), gate.get()) !=
        parser.expansionStack.end()) {
        OpenQasmParser::error("Gate '" + identifier + "' is defined recursively.", position);
    }
    // The depth cap is separate from the recursion test, so a long chain of distinct gates fails
    // with its own message.
    if (parser.expansionStack.size() >= kMaxGateNesting) {
        OpenQasmParser::error("Gate '" + identifier + "' nests gate calls too deeply.", position);
    }
    ExpansionGuard guard(parser, gate.get());
    // This is the scope the guard just opened; try_emplace keeps the first value when a parameter
    // name repeats.
    auto& scope = parser.constEvalPass.scopes.back();
    for (std::size_t i = 0; i < compound.parameterNames.size(); ++i) {
        scope.try_emplace(compound.parameterNames[i],
                          qasm::const_eval::ConstEvalValue(parameters[i]));
    }
    // Each target name becomes a one-qubit register at the resolved qubit, so body operands
    // resolve only against the gate's own qubit names.
    qc::QubitRegisterMap local;
    for (std::size_t i = 0; i < compound.targetNames.size(); ++i) {
        local.try_emplace(compound.targetNames[i], qc::QubitRegister{targets[i], 1});
    }
    // Controls accumulate through nesting, inherited ones first, and the inversion flag passes
    // down so that every nested call is inverted too.
    OpenQasmParser::CallContext body_context{context.controls, context.inverse};
    body_context.controls.insert(body_context.controls.end(), controls.begin(), controls.end());
    // Binding the qubits and parameters is work of its own, whatever the body emits.
    parser.countOperations(body_context.controls.size() + targets.size() + parameters.size(),
                           position);

    // An inverted gate is its body reversed, each call inverted.
    const auto& body = compound.body;
    vexa::OperationList result;
    for (std::size_t k = 0; k < body.size(); ++k) {
        // When inverted, the body is walked from its end, and each call is inverted through
        // body_context.
        const auto& statement = body_context.inverse ? body[body.size() - 1 - k] : body[k];
        if (auto barrier = std::dynamic_pointer_cast<qasm::BarrierStatement>(statement)) {
            // A barrier covers this call's controls and targets but not inherited controls, and it
            // counts as at least one operation even with no qubits.
            std::vector<int> qubits(controls.begin(), controls.end());
            qubits.insert(qubits.end(), targets.begin(), targets.end());
            parser.countOperations(std::max<std::size_t>(qubits.size(), 1), position);
            result.push_back(vexa::make_operation<vexa::Sync>(
                std::move(qubits), std::vector<double>{}, vexa::SYNC));
        } else if (auto reset = std::dynamic_pointer_cast<qasm::ResetStatement>(statement)) {
            // Any inherited control or inversion makes a reset in the body an error.
            if (!body_context.controls.empty() || body_context.inverse) {
                OpenQasmParser::error("Gate '" + identifier +
                                          "' resets a qubit and cannot be controlled or inverted.",
                                      position);
            }
            std::vector<std::uint32_t> qubits;
            // The register cache is emptied before and after. Nothing cached outside is used while
            // resolving through local, and nothing set here outlives the statement.
            parser.registerCacheName.clear();
            parser.translateGateOperand(reset->operand->identifier,
                                        reset->operand->expression,
                                        qubits,
                                        local,
                                        reset->debugInfo);
            parser.registerCacheName.clear();
            parser.countOperations(1, position);
            result.push_back(
                vexa::make_operation<vexa::Reset>(std::vector<int>(qubits.begin(), qubits.end()),
                                                  std::vector<double>{},
                                                  vexa::RESET));
        } else if (auto call = std::dynamic_pointer_cast<qasm::GateCallStatement>(statement)) {
            // `local` holds exactly the gate's qubit names, and finds one in logarithmic time.
            for (const auto& operand : call->operands) {
                // Only names of the gate's own qubits are checked; an indexed name outside local
                // goes on to resolution.
                if (operand->expression && local.contains(operand->identifier)) {
                    OpenQasmParser::error("Gate arguments cannot be indexed within gate body.",
                                          position);
                }
            }
            parser.registerCacheName.clear();
            // On success the direct path has already appended its operation, and the general
            // evaluation is skipped.
            if (try_direct_body_call(parser, *call, local, body_context, result)) {
                parser.registerCacheName.clear();
                continue;
            }
            auto operations = parser.evaluateGateCall(
                call, call->identifier, call->arguments, call->operands, local, body_context);
            // An empty expansion is treated as a failure, so a nested call whose expansion emits
            // nothing is reported.
            if (operations.empty()) {
                OpenQasmParser::error("Failed to evaluate gate call in compound gate.", position);
            }
            parser.registerCacheName.clear();
            result.insert(result.end(),
                          std::make_move_iterator(operations.begin()),
                          std::make_move_iterator(operations.end()));
        } else {
            OpenQasmParser::error("Unhandled quantum statement.", position);
        }
    }
    return result;
}

// Top-level calls resolve against the circuit's registers with an empty context; a single
// operation is pushed without the range insert.
void OpenQasmParser::visitGateCallStatement(std::shared_ptr<qasm::GateCallStatement> statement) {
    auto operations = evaluateGateCall(statement,
                                       statement->identifier,
                                       statement->arguments,
                                       statement->operands,
                                       target->qregs,
                                       CallContext{});
    if (operations.size() == 1) {
        target->ops.push_back(std::move(operations.front()));
        return;
    }
    target->ops.insert(target->ops.end(),
                       std::make_move_iterator(operations.begin()),
                       std::make_move_iterator(operations.end()));
}

// A small direct-mapped cache sits in front of the table. The slot comes from the length and the
// first and last characters, and each slot holds one name, replaced whenever a miss finds a gate
// for that slot. Names missing from the table are never cached, so every such lookup searches the
// table again.
const qasm::Gate* OpenQasmParser::lookupGate(std::string_view name) {
    if (name.empty()) return nullptr;
    const std::size_t slot = (name.size() * 31 + static_cast<unsigned char>(name.front()) * 7 +
                              static_cast<unsigned char>(name.back())) %
                             kGateCacheSlots;
    GateCacheEntry& entry = gateCache_[slot];
    if (entry.gate != nullptr && entry.name == name) return entry.gate;
    const auto it = gateTable->find(std::string(name));
    if (it == gateTable->end()) return nullptr;
    entry.name = name;
    entry.gate = it->second.get();
    return entry.gate;
}

// Accepts only a built-in gate whose parameter count and control-plus-target count match the call
// exactly. Anything else gives nullptr, so callers fall back to the general evaluation, which
// reports the mismatch.
const qasm::StandardGate* OpenQasmParser::lookupDirectGate(std::string_view name,
                                                           std::size_t arguments,
                                                           std::size_t operands) {
    const qasm::Gate* gate = lookupGate(name);
    if (gate == nullptr || gate->gateType != 0) return nullptr;
    const auto& standard = static_cast<const qasm::StandardGate&>(*gate);
    if (standard.nParameters != arguments || standard.nControls + standard.nTargets != operands) {
        return nullptr;
    }
    return &standard;
}

// Stops at the first argument that is not a constant and returns no list without reporting
// anything; the general path reports it.
std::optional<std::vector<double>> OpenQasmParser::evaluateArguments(
    const std::vector<std::shared_ptr<qasm::Expression>>& arguments) {
    std::vector<double> parameters;
    parameters.reserve(arguments.size());
    for (const auto& argument : arguments) {
        const auto value = constEvalPass.evaluateArgument(argument);
        if (!value) return std::nullopt;
        parameters.push_back(to_double(*value));
    }
    return parameters;
}

bool OpenQasmParser::takesDirectCallsOf(std::string_view name) {
    if (!directCalls) return false;
    const qasm::Gate* gate = lookupGate(name);
    return gate != nullptr && gate->gateType == 0;
}

// Handles a pre-split call of indexed operands with no statement object. It returns false before
// anything is emitted for an unknown register, an index past the register, a repeated qubit, an
// unevaluable argument, a gate that cannot be built or a reached operation limit.
bool OpenQasmParser::takeDirectGateCall(const qasm::DirectGateCall& call) {
    if (!directCalls) return false;
    const qasm::StandardGate* gate =
        lookupDirectGate(call.name, call.argumentCount, call.operandCount);
    if (gate == nullptr || emittedOperations >= operationLimit) return false;
    const auto& standard = *gate;
    std::vector<int> qubits;
    qubits.reserve(call.operandCount);
    const auto& registers = target->qregs;
    for (std::size_t i = 0; i < call.operandCount; ++i) {
        const std::string_view name = call.registers[i];
        // Consecutive operands in one register reuse the cached start and size. The cache persists
        // across calls until cleared, so a call on a register just used by the previous call does
        // no map lookup.
        if (registerCacheName.empty() || name != registerCacheName) {
            const auto it = registers.find(name);
            if (it == registers.end()) return false;
            registerCacheName = it->first;
            registerCacheStart = it->second.start;
            registerCacheSize = it->second.size;
        }
        if (call.indices[i] >= registerCacheSize) return false;
        // A register maps to a contiguous range starting at start, so index i is qubit start + i.
        const int qubit = static_cast<int>(registerCacheStart + call.indices[i]);
        // A repeated qubit is an error the statement reports with its list's name.
        for (const int earlier : qubits) {
            if (earlier == qubit) return false;
        }
        qubits.push_back(qubit);
    }
    std::vector<double> parameters(call.argumentCount);
    for (std::size_t i = 0; i < call.argumentCount; ++i) {
        const qasm::DirectArgument& argument = call.arguments[i];
        // A real literal is copied directly, skipping constant evaluation.
        if (argument.isRealLiteral()) {
            parameters[i] = argument.factors[0].real;
            continue;
        }
        const auto value = constEvalPass.evaluateDirectArgument(argument);
        if (!value) return false;
        parameters[i] = to_double(*value);
    }
    auto operation =
        qasm::makeStandardOperation(standard.type, std::move(qubits), std::move(parameters));
    if (!operation) return false;
    // This path never calls countOperations, so it counts its one operation itself.
    ++emittedOperations;
    target->ops.push_back(std::move(operation));
    return true;
}

// The general evaluation of the same call, step by step: the parameter and operand counts hold,
// the parameters are numbers, the targets resolve before the controls (so the first faulty
// operand is the same), no operand broadcasts, and the one application of the gate adds no
// control and inverts nothing.
bool OpenQasmParser::tryDirectGateCall(const qasm::GateCallStatement& call) {
    // Requires every operand to be indexed, since a bare register name could broadcast.
    const auto& operands = call.operands;
    const qasm::StandardGate* gate =
        lookupDirectGate(call.identifier, call.arguments.size(), operands.size());
    if (gate == nullptr) return false;
    for (const auto& operand : operands) {
        if (!operand->expression) return false;
    }
    auto parameters = evaluateArguments(call.arguments);
    if (!parameters) return false;
    return emitStandardCall(*gate, call, target->qregs, std::move(*parameters), target->ops);
}

bool OpenQasmParser::emitStandardCall(const qasm::StandardGate& gate,
                                      const qasm::GateCallStatement& call,
                                      const qc::QubitRegisterMap& registers,
                                      std::vector<double> parameters,
                                      vexa::OperationList& out) {
    const auto& operands = call.operands;
    const DebugInfo& position = call.debugInfo;
    // The two member buffers are reused across calls and cleared here.
    directTargets_.clear();
    directControls_.clear();
    // Returns whether the operand resolved to exactly one qubit; the first qubit is appended
    // either way.
    const auto translate = [&](const qasm::GateOperand& operand, std::vector<std::uint32_t>& list) {
        const auto [first, count] =
            resolveGateOperand(operand.identifier, operand.expression, registers, position);
        list.push_back(first);
        return count == 1;
    };
    // Targets before controls, as the general evaluation resolves them (so the first faulty
    // operand is the same); an operand of several qubits would broadcast.
    for (std::size_t i = gate.nControls; i < operands.size(); ++i) {
        if (!translate(*operands[i], directTargets_)) return false;
    }
    for (std::size_t i = 0; i < gate.nControls; ++i) {
        if (!translate(*operands[i], directControls_)) return false;
    }
    // Checked once, as in the single broadcast step of the general path.
    check_duplicates(directControls_, directTargets_, position);
    // Controls first, then targets, matching apply_standard_gate's layout when nothing is added.
    std::vector<int> qubits;
    qubits.reserve(operands.size());
    qubits.insert(qubits.end(), directControls_.begin(), directControls_.end());
    qubits.insert(qubits.end(), directTargets_.begin(), directTargets_.end());
    auto operation =
        qasm::makeStandardOperation(gate.type, std::move(qubits), std::move(parameters));
    if (!operation) {
        error("Unsupported standard gate type: " + qc::opTypeName(gate.type), position);
    }
    countOperations(1, position);
    out.push_back(std::move(operation));
    return true;
}

vexa::OperationList OpenQasmParser::evaluateGateCall(
    const std::shared_ptr<qasm::GateCallStatement>& call,
    const std::string& identifier,
    const std::vector<std::shared_ptr<qasm::Expression>>& arguments,
    const std::vector<std::shared_ptr<qasm::GateOperand>>& operands,
    const qc::QubitRegisterMap& registers) {
    // The plain overload: no inherited controls and no inversion.
    return evaluateGateCall(call, identifier, arguments, operands, registers, CallContext{});
}

vexa::OperationList OpenQasmParser::evaluateGateCall(
    const std::shared_ptr<qasm::GateCallStatement>& call,
    const std::string& identifier,
    const std::vector<std::shared_ptr<qasm::Expression>>& arguments,
    const std::vector<std::shared_ptr<qasm::GateOperand>>& operands,
    const qc::QubitRegisterMap& registers,
    const CallContext& context) {
    const DebugInfo& position = call->debugInfo;

    std::shared_ptr<qasm::Gate> gate;
    std::size_t compat_controls = 0;
    // Resolution order: the gate table first, then the multi-controlled families, whose definition
    // is built anew for this call's operand count.
    if (const auto it = gateTable->find(identifier); it != gateTable->end()) {
        gate = it->second;
    } else if (std::find(kMcFamilies.begin(), kMcFamilies.end(), identifier) != kMcFamilies.end()) {
        gate = getMcGateDefinition(identifier, operands.size(), position);
    } else {
        if (qasm2Compat) {
            const auto [renamed, count] = parseGateIdentifierCompatMode(identifier);
            if (const auto it2 = gateTable->find(renamed); it2 != gateTable->end()) {
                gate = it2->second;
                compat_controls = count;
            }
        }
        if (!gate) error("Usage of unknown gate '" + identifier + "'.", position);
    }

    // The parameter count is checked before any operand or modifier is looked at.
    if (gate->getNParameters() != arguments.size()) {
        error("Gate '" + identifier + "' takes " + std::to_string(gate->getNParameters()) +
                  " parameters, but " + std::to_string(arguments.size()) + " were supplied.",
              position);
    }

    const std::size_t n_operands = operands.size();
    // Controls the gate itself expects, plus any counted from the identifier in compatibility
    // mode; modifier controls are added below.
    std::size_t n_controls = gate->getNControls() + compat_controls;
    if (n_operands < n_controls) {
        error("Gate '" + identifier + "' takes " + std::to_string(n_controls) +
                  " controls, but only " + std::to_string(n_operands) + " qubits were supplied.",
              position);
    }
    // Polarity of every control operand in operand order: the modifiers' operands come first, in
    // modifier order, then the gate's own controls, which are always positive. Empty while no
    // modifier adds controls.
    std::vector<bool> positive;
    const std::size_t own_controls = n_controls;
    bool inverse = false;
    for (const auto& modifier : call->modifiers) {
        if (const auto* ctrl = dynamic_cast<const qasm::CtrlGateModifier*>(modifier.get())) {
            std::uint64_t count = 1;
            // A ctrl without an argument adds one control; an argument must evaluate to a
            // non-negative integer constant.
            if (ctrl->nControls) {
                const auto value = constEvalPass.visit(ctrl->nControls);
                using Kind = qasm::const_eval::ConstEvalValue::Kind;
                const bool is_count =
                    value &&
                    (value->kind == Kind::UnsignedInteger ||
                     (value->kind == Kind::SignedInteger && std::get<0>(value->value) >= 0));
                if (!is_count) error("Expected a constant integer expression.", position);
                count = static_cast<std::uint64_t>(std::get<0>(value->value));
            }
            // n_controls never exceeds n_operands here, so the subtraction cannot wrap.
            // sum_to_string prints the requested total exactly: ctrl(18446744073709551615) @ cx
            // gives 18446744073709551616.
            if (count > n_operands - n_controls) {
                error("Gate '" + identifier + "' takes " + sum_to_string(n_controls, count) +
                          " controls, but only " + std::to_string(n_operands) + " were supplied.",
                      position);
            }
            // ctrlType is recorded count times, in modifier order, which matches the order of the
            // control operands.
            positive.insert(positive.end(), count, ctrl->ctrlType);
            n_controls += count;
        } else if (dynamic_cast<const qasm::InvGateModifier*>(modifier.get())) {
            // Each inv flips the flag, so two of them cancel.
            inverse = !inverse;
        } else {
            error("Only ctrl/negctrl/inv modifiers are supported.", position);
        }
    }

    // The gate's own controls follow as positive, matching their operand positions after the
    // modifiers' operands. If no modifier added controls, positive stays empty and no x gates are
    // emitted.
    if (!positive.empty()) positive.insert(positive.end(), own_controls, true);

    if (n_operands - n_controls != gate->getNTargets()) {
        error("Gate '" + identifier + "' takes " + std::to_string(gate->getNTargets()) +
                  " targets, but " + std::to_string(n_operands - n_controls) + " were supplied.",
              position);
    }

    // Evaluated once and reused at every broadcast step.
    std::vector<double> parameters;
    parameters.reserve(arguments.size());
    for (const auto& argument : arguments) {
        const auto value = constEvalPass.evaluateArgument(argument);
        if (!value) {
            error("Only const expressions are supported as gate parameters, but found '" +
                      argument->getName() + "'.",
                  position);
        }
        parameters.push_back(to_double(*value));
    }

    // First qubit of every operand; operands over wider registers step through them together.
    std::vector<std::uint32_t> targets;
    std::vector<std::uint32_t> controls;
    targets.reserve(n_operands - n_controls);
    controls.reserve(n_controls);
    // width is the common width of all multi-qubit operands; single-qubit operands repeat at every
    // step. For cx q, r[0] with q three qubits wide, width becomes 3 and the steps are cx
    // q[0],r[0], cx q[1],r[0] and cx q[2],r[0].
    std::size_t width = 1;
    const auto translate = [&](const qasm::GateOperand& operand, std::vector<std::uint32_t>& list) {
        const auto [first, count] =
            resolveGateOperand(operand.identifier, operand.expression, registers, position);
        list.push_back(first);
        if (count > 1) {
            if (width != 1 && width != count) {
                error("When broadcasting, all registers must be of the same width.", position);
            }
            width = count;
            return true;
        }
        return false;
    };
    std::vector<std::size_t> broadcast_targets;
    std::vector<std::size_t> broadcast_controls;
    // Targets are resolved before controls, so a faulty target is reported ahead of a faulty
    // control.
    for (std::size_t i = n_controls; i < n_operands; ++i) {
        if (translate(*operands[i], targets)) broadcast_targets.push_back(targets.size() - 1);
    }
    for (std::size_t i = 0; i < n_controls; ++i) {
        if (translate(*operands[i], controls)) broadcast_controls.push_back(controls.size() - 1);
    }

    // This call's inversion combines with the inherited one by exclusive or.
    const CallContext call_context{context.controls, context.inverse != inverse};
    vexa::OperationList result;
    for (std::size_t step = 0; step < width; ++step) {
        const std::size_t sizeBefore = result.size();
        // Checked at every step, since a fixed operand can meet a stepped one: cx q, q[1] fails at
        // step 1.
        check_duplicates(controls, targets, position);
        // A negative control is a positive one between two x on its qubit.
        for (std::size_t i = 0; i < positive.size(); ++i) {
            if (!positive[i]) {
                result.push_back(
                    vexa::make_operation<vexa::X>(std::vector<int>{static_cast<int>(controls[i])}));
            }
        }
        auto operations = applyGate(
            *this, gate, identifier, targets, controls, parameters, position, call_context);
        // applyGate has already counted these, so only the surrounding x gates are counted below.
        const std::size_t applied = operations.size();  // counted by the application
        if (result.empty()) {
            result = std::move(operations);
        } else {
            result.insert(result.end(),
                          std::make_move_iterator(operations.begin()),
                          std::make_move_iterator(operations.end()));
        }
        for (std::size_t i = 0; i < positive.size(); ++i) {
            if (!positive[i]) {
                result.push_back(
                    vexa::make_operation<vexa::X>(std::vector<int>{static_cast<int>(controls[i])}));
            }
        }
        countOperations(result.size() - sizeBefore - applied, position);
        // Stepped operands advance together to the next qubit of their registers.
        for (const std::size_t i : broadcast_targets) ++targets[i];
        for (const std::size_t i : broadcast_controls) ++controls[i];
    }
    return result;
}

// Builds a compound gate over operands q0 to q(n-1) whose body is one call: ctrl(k-1) @ x on the
// first k operands, or ctrl(k-1) @ p(x) for mcphase with its parameter x.
std::shared_ptr<qasm::Gate> OpenQasmParser::getMcGateDefinition(const std::string& family,
                                                                std::size_t operandCount,
                                                                const DebugInfo& position) {
    const std::size_t n = operandCount;
    std::size_t k = n;
    if (family == "mcx_vchain") {
        // mcx_vchain acts on (n + 2) - (n + 1) / 2 operands and leaves the rest untouched: n = 5
        // gives k = 4, so ctrl(3) @ x on q0 to q3.
        k = (n + 2) - (n + 1) / 2;
    } else if (family == "mcx_recursive" && n > 5) {
        // mcx_recursive with more than five operands leaves the last one out: n = 6 gives ctrl(4)
        // @ x on q0 to q4.
        k = n - 1;
    }
    std::vector<std::string> target_names;
    target_names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string operand_name = std::to_string(i);
        operand_name.insert(operand_name.begin(), 'q');
        target_names.push_back(std::move(operand_name));
    }

    const bool phase = family == "mcphase";
    std::vector<std::shared_ptr<qasm::QuantumStatement>> body;
    // Without operands there is nothing to apply the gate to.
    if (k > 0) {
        std::vector<std::shared_ptr<qasm::GateOperand>> operands;
        // min keeps the operand list within the n generated names.
        for (std::size_t i = 0; i < std::min(n, k); ++i) {
            operands.push_back(std::make_shared<qasm::GateOperand>(target_names[i], nullptr));
        }
        std::vector<std::shared_ptr<qasm::GateModifier>> modifiers{
            std::make_shared<qasm::CtrlGateModifier>(
                true, std::make_shared<qasm::Constant>(static_cast<std::int64_t>(k - 1), false))};
        std::vector<std::shared_ptr<qasm::Expression>> arguments;
        if (phase) arguments.push_back(std::make_shared<qasm::IdentifierExpression>("x"));
        body.push_back(std::make_shared<qasm::GateCallStatement>(position,
                                                                 phase ? "p" : "x",
                                                                 std::move(modifiers),
                                                                 std::move(arguments),
                                                                 std::move(operands)));
    }
    // A new definition is built on every call, and nothing is cached.
    return std::make_shared<qasm::CompoundGate>(
        phase ? std::vector<std::string>{"x"} : std::vector<std::string>{},
        std::move(target_names),
        std::move(body));
}

// Splits leading 'c's off a name, but only for a name in the table whose remainder is also in the
// table. With both "ccx" and "x" present, "ccx" gives {"x", 2}; otherwise the name comes back
// unchanged with 0.
std::pair<std::string, std::size_t> OpenQasmParser::parseGateIdentifierCompatMode(
    const std::string& identifier) {
    if (!gateTable->contains(identifier)) return {identifier, 0};
    const std::size_t count = identifier.find_first_not_of('c');
    // A name made only of 'c's, or one not starting with 'c', is not split.
    if (count == std::string::npos || count == 0) return {identifier, 0};
    std::string shortened = identifier.substr(count);
    if (gateTable->contains(shortened)) return {std::move(shortened), count};
    return {identifier, 0};
}
