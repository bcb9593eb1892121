#include "decomposition/rule_applier.hpp"

#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "core/gates.hpp"
#include "core/stop_point.hpp"
#include "decomposition/name_list_text.hpp"
#include "import/operation_arena.hpp"

namespace vexa {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

bool is_expr_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(char c) { return is_ascii_letter(c) || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_ascii_digit(c); }

[[noreturn]] void reject_expression(const std::string& text) {
    throw std::runtime_error("Expr parse error: " + text);
}

// Numbers are read the same way whatever locale the host process has set.
locale_t c_numeric_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

ExprToken number_token(double value) { return ExprToken{0, value, {}, 0}; }
ExprToken name_token(std::string name) { return ExprToken{1, 0.0, std::move(name), 0}; }
ExprToken operator_token(char op) { return ExprToken{2, 0.0, {}, op}; }

// Shunting-yard over the bytes of `text`. Balance of operands and operators is left to the
// evaluator; everything else that cannot be read is rejected here.
CompiledExpr compile_expr(const std::string& text) {
    CompiledExpr output;
    std::vector<char> stack;
    bool expect_operand = true;
    bool after_operator = false;
    const char* const data = text.c_str();
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = data[i];
        if (is_expr_space(c)) {
            ++i;
            continue;
        }
        if (is_ascii_digit(c) || c == '.') {
            // The text is NUL-terminated, so strtod stops at its end at the latest.
            char* end = nullptr;
            const double value = strtod_l(data + i, &end, c_numeric_locale());
            if (end == data + i) {
                reject_expression(text);
            }
            output.push_back(number_token(value));
            i = static_cast<std::size_t>(end - data);
            expect_operand = false;
            after_operator = false;
            continue;
        }
        if (is_name_start(c)) {
            std::size_t end = i + 1;
            while (end < size && is_name_char(data[end])) {
                ++end;
            }
            output.push_back(name_token(text.substr(i, end - i)));
            i = end;
            expect_operand = false;
            after_operator = false;
            continue;
        }
        switch (c) {
            case '(':
                stack.push_back('(');
                expect_operand = true;
                after_operator = false;
                break;
            case ')':
                if (after_operator) {
                    reject_expression(text);
                }
                while (!stack.empty() && stack.back() != '(') {
                    output.push_back(operator_token(stack.back()));
                    stack.pop_back();
                }
                if (stack.empty()) {
                    reject_expression(text);
                }
                stack.pop_back();
                expect_operand = false;
                break;
            case '+':
            case '-':
            case '*':
            case '/':
                if (expect_operand) {
                    if (c == '-') {
                        stack.push_back('~');
                    } else if (c != '+') {
                        reject_expression(text);
                    }
                } else {
                    const bool additive = c == '+' || c == '-';
                    while (!stack.empty() && stack.back() != '(') {
                        const char top = stack.back();
                        if (top == '~' || additive || top == '*' || top == '/') {
                            output.push_back(operator_token(top));
                            stack.pop_back();
                        } else {
                            break;
                        }
                    }
                    stack.push_back(c);
                    expect_operand = true;
                }
                after_operator = true;
                break;
            default:
                reject_expression(text);
        }
        ++i;
    }
    while (!stack.empty()) {
        if (stack.back() == '(') {
            reject_expression(text);
        }
        output.push_back(operator_token(stack.back()));
        stack.pop_back();
    }
    return output;
}

// Compiled once per distinct text and thread; never evicted. Values of the map are stable in
// memory, so callers may keep pointers to them for the thread's lifetime.
const CompiledExpr& cached_compiled(const std::string& text) {
    thread_local std::unordered_map<std::string, CompiledExpr> cache;
    if (const auto found = cache.find(text); found != cache.end()) {
        return found->second;
    }
    CompiledExpr compiled = compile_expr(text);  // a failure caches nothing
    return cache.emplace(text, std::move(compiled)).first->second;
}

[[noreturn]] void stack_underflow() { throw std::runtime_error("Expr evaluation stack underflow"); }

// One step of an expression bound to one table entry: names resolved to the constants or to
// an index into the operation's parameter values.
struct BoundStep {
    enum Kind : unsigned char { kConstant, kSlot, kUnknown, kNegate, kAdd, kSub, kMul, kDiv };
    Kind kind;
    double value;
    std::size_t slot;
    const std::string* name;
};

struct BoundExpr {
    std::vector<BoundStep> steps;
    bool folded = false;  // `value` holds the result: the expression reads no parameter
    double value = 0.0;
    const std::string* failed_text = nullptr;  // compiles with an error, re-raised when used
};

double run_steps(const std::vector<BoundStep>& steps,
                 const std::vector<double>& values,
                 std::vector<double>& stack) {
    stack.clear();
    for (const BoundStep& step : steps) {
        switch (step.kind) {
            case BoundStep::kConstant:
                stack.push_back(step.value);
                break;
            case BoundStep::kSlot:
                stack.push_back(values[step.slot]);
                break;
            case BoundStep::kUnknown:
                throw std::runtime_error("Unknown parameter: " + *step.name);
            case BoundStep::kNegate:
                if (stack.empty()) {
                    stack_underflow();
                }
                stack.back() = -stack.back();
                break;
            default: {
                if (stack.size() < 2) {
                    stack_underflow();
                }
                const double right = stack.back();
                stack.pop_back();
                double& left = stack.back();
                switch (step.kind) {
                    case BoundStep::kAdd:
                        left = left + right;
                        break;
                    case BoundStep::kSub:
                        left = left - right;
                        break;
                    case BoundStep::kMul:
                        left = left * right;
                        break;
                    default:
                        left = left / right;
                        break;
                }
            }
        }
    }
    if (stack.size() != 1) {
        throw std::runtime_error("Expr evaluation error");
    }
    return stack.back();
}

BoundStep::Kind operator_kind(char op) {
    switch (op) {
        case '~':
            return BoundStep::kNegate;
        case '+':
            return BoundStep::kAdd;
        case '-':
            return BoundStep::kSub;
        case '*':
            return BoundStep::kMul;
        default:
            return BoundStep::kDiv;
    }
}

// Index of the last formal name equal to `name`: a later binding of one name wins.
std::ptrdiff_t last_index_of(const std::vector<std::string>& formals, const std::string& name) {
    for (std::size_t i = formals.size(); i > 0; --i) {
        if (formals[i - 1] == name) {
            return static_cast<std::ptrdiff_t>(i - 1);
        }
    }
    return -1;
}

// The steps of a compiled expression. "pi" and "e" always denote the constants (a binding
// cannot redefine them); `resolve(name, step)` sets the step of any other name. Sets
// `reads_names` when there is such a name.
template <typename Resolve>
std::vector<BoundStep> bind_steps(const CompiledExpr& compiled,
                                  Resolve&& resolve,
                                  bool& reads_names) {
    reads_names = false;
    std::vector<BoundStep> steps;
    steps.reserve(compiled.size());
    for (const ExprToken& token : compiled) {
        BoundStep step{BoundStep::kConstant, 0.0, 0, nullptr};
        if (token.kind == 0) {
            step.value = token.value;
        } else if (token.kind == 1) {
            if (token.name == "pi") {
                step.value = kPi;
            } else if (token.name == "e") {
                step.value = kE;
            } else {
                resolve(token.name, step);
                reads_names = true;
            }
        } else {
            step.kind = operator_kind(token.op);
        }
        steps.push_back(step);
    }
    return steps;
}

BoundExpr bind_expression(const std::string& text, const std::vector<std::string>& formals) {
    BoundExpr bound;
    const CompiledExpr* compiled = nullptr;
    try {
        compiled = &cached_compiled(text);
    } catch (const std::runtime_error&) {
        // Raised again, with the same message, when an operation evaluates this text.
        bound.failed_text = &text;
        return bound;
    }
    bool reads_parameters = false;
    bound.steps = bind_steps(
        *compiled,
        [&formals](const std::string& name, BoundStep& step) {
            if (const auto slot = last_index_of(formals, name); slot >= 0) {
                step.kind = BoundStep::kSlot;
                step.slot = static_cast<std::size_t>(slot);
            } else {
                step.kind = BoundStep::kUnknown;
                step.name = &name;
            }
        },
        reads_parameters);
    if (!reads_parameters) {
        std::vector<double> stack;
        try {
            bound.value = run_steps(bound.steps, {}, stack);
            bound.folded = true;
        } catch (const std::runtime_error&) {
            // Left unfolded: each evaluation raises the error again, in its place.
        }
    }
    return bound;
}

// Builds one gate class from its targets and parameters, in the current operation arena when
// the thread has one.
using GateBuilder = std::shared_ptr<BaseOperation> (*)(std::vector<int>&&, std::vector<double>&&);

// The builder of each gate name, looked up once per rule instead of once per gate; a name
// without one (an operation that is no gate, or no name at all) goes through create_gate.
GateBuilder gate_builder(std::string_view name) {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::unordered_map<std::string_view, GateBuilder>& builders =
        *new std::unordered_map<std::string_view, GateBuilder>([] {
            std::unordered_map<std::string_view, GateBuilder> table;
#define VEXA_GATE(Class, nm, qubits, herm)                                                        \
    table.emplace(gate_name::nm, [](std::vector<int>&& t, std::vector<double>&& a) {              \
        return std::shared_ptr<BaseOperation>(make_operation<Class>(std::move(t), std::move(a))); \
    });
#include "core/gate_table.def"
            return table;
        }());
    const auto found = builders.find(name);
    return found == builders.end() ? nullptr : found->second;
}

struct BoundGate {
    const std::string* name;
    GateBuilder build;                        // null: built through create_gate
    std::vector<std::ptrdiff_t> qubit_slots;  // -1: the formal name is not bound by the key
    const std::vector<std::string>* qubit_names;
    std::vector<BoundExpr> params;
};

// One table entry bound once per call: qubit names resolved to target positions and
// expressions to programs over the operation's parameter values.
struct BoundRule {
    std::vector<BoundGate> gates;
};

BoundRule bind_rule(const ParamGate& source, const std::vector<ParamGate>& replacement) {
    BoundRule rule;
    rule.gates.reserve(replacement.size());
    for (const ParamGate& gate : replacement) {
        BoundGate bound{&gate.name, gate_builder(gate.name), {}, &gate.qubits, {}};
        bound.qubit_slots.reserve(gate.qubits.size());
        for (const auto& qubit : gate.qubits) {
            bound.qubit_slots.push_back(last_index_of(source.qubits, qubit));
        }
        bound.params.reserve(gate.params.size());
        for (const auto& text : gate.params) {
            bound.params.push_back(bind_expression(text, source.params));
        }
        rule.gates.push_back(std::move(bound));
    }
    return rule;
}

double evaluate_bound(const BoundExpr& expr,
                      const std::vector<double>& values,
                      std::vector<double>& stack) {
    if (expr.folded) {
        return expr.value;
    }
    if (expr.failed_text != nullptr) {
        compile_expr(*expr.failed_text);  // throws the compile error
    }
    return run_steps(expr.steps, values, stack);
}

void append_applied(const BoundRule& rule,
                    const BaseOperation& operation,
                    std::vector<double>& stack,
                    OperationList& out) {
    for (const BoundGate& gate : rule.gates) {
        std::vector<int> targets;
        targets.reserve(gate.qubit_slots.size());
        for (std::size_t k = 0; k < gate.qubit_slots.size(); ++k) {
            const std::ptrdiff_t slot = gate.qubit_slots[k];
            if (slot < 0) {
                throw std::runtime_error("Unknown qubit: " + (*gate.qubit_names)[k]);
            }
            targets.push_back(operation.targets[static_cast<std::size_t>(slot)]);
        }
        std::vector<double> values;
        values.reserve(gate.params.size());
        for (const BoundExpr& param : gate.params) {
            values.push_back(evaluate_bound(param, operation.arg_value, stack));
        }
        out.push_back(gate.build != nullptr
                          ? gate.build(std::move(targets), std::move(values))
                          : create_gate(*gate.name, std::move(targets), std::move(values), false));
    }
}

}  // namespace

double RuleApplier::eval_expr(const std::string& expression,
                              const std::unordered_map<std::string, double>& parameters) const {
    const CompiledExpr& compiled = cached_compiled(expression);
    // An unbound name fails at its own step, after any error of the steps before it.
    bool reads_names = false;
    const std::vector<BoundStep> steps = bind_steps(
        compiled,
        [&parameters](const std::string& name, BoundStep& step) {
            if (const auto found = parameters.find(name); found != parameters.end()) {
                step.value = found->second;
            } else {
                step.kind = BoundStep::kUnknown;
                step.name = &name;
            }
        },
        reads_names);
    std::vector<double> stack;
    stack.reserve(compiled.size());
    return run_steps(steps, {}, stack);
}

OperationList RuleApplier::apply_with_decomposition_table(const OperationList& operations,
                                                          const DecompositionTable& table) const {
    struct Candidate {
        const ParamGate* source;
        const std::vector<ParamGate>* replacement;
        std::unique_ptr<BoundRule> bound;  // made on the first match
    };
    std::unordered_map<std::string_view, std::vector<Candidate>> index;
    for (const auto& [source, replacement] : table) {
        index[source.name].push_back(Candidate{&source, &replacement, nullptr});
    }

    // Matching first lets the result be sized once: expansions make it many times longer
    // than the input.
    std::vector<Candidate*> matches(operations.size(), nullptr);
    std::size_t total = 0;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const auto& operation = operations[i];
        if (operation && !index.empty()) {
            if (const auto found = index.find(operation->name); found != index.end()) {
                for (Candidate& candidate : found->second) {
                    if (candidate.source->qubits.size() == operation->targets.size() &&
                        candidate.source->params.size() == operation->arg_value.size()) {
                        matches[i] = &candidate;
                        break;
                    }
                }
            }
        }
        total += matches[i] == nullptr ? 1 : matches[i]->replacement->size();
    }

    OperationList result;
    result.reserve(total);
    std::vector<double> stack;
    stack.reserve(16);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        Candidate* const match = matches[i];
        if (match == nullptr) {
            result.push_back(operations[i]);
            continue;
        }
        if (!match->bound) {
            match->bound =
                std::make_unique<BoundRule>(bind_rule(*match->source, *match->replacement));
        }
        append_applied(*match->bound, *operations[i], stack, result);
    }
    return result;
}

OperationList RuleApplier::apply_one_rule(const BaseOperation& operation,
                                          const ParamGate& source,
                                          const std::vector<ParamGate>& replacement) const {
    if (source.qubits.size() != operation.targets.size()) {
        throw std::runtime_error("Qubit size mismatch");
    }
    if (source.params.size() != operation.arg_value.size()) {
        throw std::runtime_error("Param size mismatch");
    }
    OperationList result;
    std::vector<double> stack;
    append_applied(bind_rule(source, replacement), operation, stack, result);
    return result;
}

OperationList RuleApplier::apply_path(const OperationList& operations,
                                      const std::vector<std::string>& basis,
                                      const RuleDictionary& rules) const {
    using Key = std::tuple<std::string, std::vector<int>, std::vector<double>>;
    const std::unordered_set<std::string> basis_set(basis.begin(), basis.end());
    std::map<Key, OperationList> memo;
    std::set<Key> in_progress;

    OperationList result;
    // Expands one operation into `out`; recursion depth is bounded by the rule chain.
    auto expand = [&](auto&& self,
                      const std::shared_ptr<BaseOperation>& operation,
                      OperationList& out) -> void {
        if (!operation || basis_set.contains(operation->name)) {
            out.push_back(operation);
            return;
        }
        Key key{operation->name, operation->targets, operation->arg_value};
        if (const auto known = memo.find(key); known != memo.end()) {
            // Fresh objects for every occurrence: the output never holds one object twice.
            for (const auto& done : known->second) {
                out.push_back(create_gate(done->name, done->targets, done->arg_value, false));
            }
            return;
        }
        const auto rule = rules.find(operation->name);
        if (rule == rules.end()) {
            throw std::runtime_error("Cannot decompose gate '" + operation->name +
                                     "' into target basis [" + detail::sorted_comma_joined(basis) +
                                     "]: no decomposition rule found");
        }
        // A dictionary whose rules lead back to a gate being expanded would recurse forever.
        if (!in_progress.insert(key).second) {
            throw std::runtime_error("cycle detected at gate " + operation->name);
        }
        OperationList expanded;
        for (const auto& part :
             apply_one_rule(*operation, rule->second.source, rule->second.replacement)) {
            self(self, part, expanded);
        }
        in_progress.erase(key);
        out.insert(out.end(), expanded.begin(), expanded.end());
        memo.emplace(std::move(key), std::move(expanded));
    };
    for (const auto& operation : operations) {
        stop_point();
        expand(expand, operation, result);
    }
    return result;
}

}  // namespace vexa
