// Applies symbolic decomposition tables to operation lists: each matching operation's formal
// qubits and parameters are bound to its targets and values, every parameter expression is
// evaluated and the replacement gates are built through create_gate.
//
//     table {cz() q0,q1 -> h() q1 | cx() q0,q1 | h() q1}
//     before: cz q[3],q[5];        after: h q[5]; cx q[3],q[5]; h q[5];
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/base_operation.hpp"
#include "decomposition/equivalence_graph.hpp"

namespace vexa {

/// One token of a compiled parameter expression, in reverse-Polish order.
struct ExprToken {
    int kind = 0;        ///< 0 number, 1 name, 2 operator
    double value = 0.0;  ///< the number, for kind 0
    std::string name;    ///< the identifier, for kind 1
    char op = 0;         ///< '+', '-', '*', '/' or '~' (unary minus), for kind 2
};

/// A compiled expression: tokens in reverse-Polish order.
using CompiledExpr = std::vector<ExprToken>;

/// Rule application. Stateless; expressions are compiled once per distinct text and thread,
/// in a per-thread cache that lives as long as the thread.
class RuleApplier {
  public:
    /// The value of `expression` (numbers, names, + - * /, unary minus, parentheses) with
    /// names bound by `parameters`; "pi" and "e" always denote the constants. Throws
    /// std::runtime_error "Expr parse error: <text>", "Unknown parameter: <name>",
    /// "Expr evaluation stack underflow" or "Expr evaluation error".
    double eval_expr(const std::string& expression,
                     const std::unordered_map<std::string, double>& parameters) const;

    /// A new list in which every operation matching a table key by name, qubit count and
    /// parameter count is replaced by the key's evaluated expansion; every other operation is
    /// the caller's own object. Application is one level deep. Throws std::runtime_error for
    /// expression errors and unbound qubit names ("Unknown qubit: <name>") and what
    /// create_gate throws for the replacement gates.
    OperationList apply_with_decomposition_table(const OperationList& operations,
                                                 const DecompositionTable& table) const;

    /// The operations that replace `operation` by the rule `source` -> `replacement`. Throws
    /// std::runtime_error "Qubit size mismatch" or "Param size mismatch" when the counts
    /// differ, and the errors of apply_with_decomposition_table.
    OperationList apply_one_rule(const BaseOperation& operation,
                                 const ParamGate& source,
                                 const std::vector<ParamGate>& replacement) const;

    /// Rewrites every operation outside `basis` by its rule in `rules`, recursively, memoised
    /// per name, targets and values. Throws std::runtime_error "Cannot decompose gate '<name>'
    /// into target basis [...]: no decomposition rule found" for a name without a rule.
    OperationList apply_path(const OperationList& operations,
                             const std::vector<std::string>& basis,
                             const RuleDictionary& rules) const;
};

}  // namespace vexa
