// Symbolic gates and the one-line equivalence rules of basis translation, with the parser of the
// rule language:
//     "cx() q0,q1 -> h() q1 | cz() q0,q1 | h() q1"
// A rule says that its source gate, applied to any qubits and parameter values, equals its
// replacement gates applied in order with the formal names bound to those actuals.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vexa {

/// A gate of the rule language: a name, formal qubit names ("q0", "q1", ...) and parameter
/// texts (formal names in a rule source, arithmetic expressions in a replacement).
struct ParamGate {
    std::string name;
    std::vector<std::string> qubits;
    std::vector<std::string> params;

    /// Field-wise, order-sensitive equality without any normalisation of the texts.
    bool operator==(const ParamGate& other) const = default;
};

/// Hash agreeing with ParamGate equality. It combines the string hashes of the name, the qubit
/// names and the parameter texts by exclusive or, so it ignores the order of the lists.
struct ParamGateHash {
    std::size_t operator()(const ParamGate& gate) const noexcept;
};

/// One equivalence rule: `source` equals `replacement` (first element acts first).
struct EquivalenceRule {
    ParamGate source;
    std::vector<ParamGate> replacement;

    EquivalenceRule() = default;
    EquivalenceRule(ParamGate source_gate, std::vector<ParamGate> replacement_gates);
    /// Parses `text` with parse_dsl. Throws what parse_dsl throws.
    explicit EquivalenceRule(const std::string& text);

    /// Parses one rule text "<block> -> <block> | <block> ...". Empty pieces between '|' are
    /// skipped. Throws std::runtime_error "parse error" for a text without "->" or a block
    /// without "(", and "unmatched parentheses" for a block whose "(" is never closed.
    static EquivalenceRule parse_dsl(const std::string& text);

    /// Parses one block "name(p1, p2, ...) q0,q1". Parameters split at commas outside inner
    /// parentheses; every name, parameter and qubit is trimmed and empty pieces are dropped.
    /// Throws std::runtime_error "parse error" (no "(") or "unmatched parentheses".
    static ParamGate parse_gate_block(const std::string& block);
};

}  // namespace vexa
