/*
 * Parses the rule texts of the library into ParamGate values: a source block, then "->", then
 * replacement blocks separated by "|". It also hashes ParamGate for the unordered containers of
 * the graph code. A block is a name, then the parameters inside the first balanced parentheses
 * split at top-level commas, then the comma-separated qubits after them. Blanks are trimmed and
 * empty pieces are dropped.
 */
#include "decomposition/equivalence_rule.hpp"

#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vexa {

namespace {

bool is_rule_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trim_rule_text(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_rule_blank(text[begin])) {
        ++begin;
    }
    while (end > begin && is_rule_blank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// Dropping empty pieces gives h() no parameters and ignores a trailing comma in a qubit list.
void append_trimmed_piece(std::vector<std::string>& pieces, std::string_view piece) {
    std::string trimmed = trim_rule_text(piece);
    if (!trimmed.empty()) {
        pieces.push_back(std::move(trimmed));
    }
}

}  // namespace

std::size_t ParamGateHash::operator()(const ParamGate& gate) const noexcept {
    const std::hash<std::string> hash;
    // XOR ignores order: cx on q0,q1 and cx on q1,q0 hash alike, and two equal strings cancel each
    // other out.
    std::size_t value = hash(gate.name);
    for (const auto& qubit : gate.qubits) {
        value ^= hash(qubit);
    }
    for (const auto& param : gate.params) {
        value ^= hash(param);
    }
    return value;
}

EquivalenceRule::EquivalenceRule(ParamGate source_gate, std::vector<ParamGate> replacement_gates)
    : source(std::move(source_gate)), replacement(std::move(replacement_gates)) {}

EquivalenceRule::EquivalenceRule(const std::string& text) {
    // Errors from parse_dsl propagate, so no rule is built from a malformed text.
    EquivalenceRule parsed = parse_dsl(text);
    source = std::move(parsed.source);
    replacement = std::move(parsed.replacement);
}

ParamGate EquivalenceRule::parse_gate_block(const std::string& block) {
    const std::string text = trim_rule_text(block);
    // A block without '(' is rejected, so gates without parameters must still be written as
    // name().
    const std::size_t open = text.find('(');
    if (open == std::string::npos) {
        throw std::runtime_error("parse error");
    }
    std::size_t close = std::string::npos;
    int depth = 0;
    // Finds the ')' that matches the first '(': in u(-theta/2,0,-(phi + lam)/2) q1, the ')' after
    // lam only lowers the depth to 1.
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')') {
            if (depth == 1) {
                close = i;
                break;
            }
            --depth;
        }
    }
    if (close == std::string::npos) {
        throw std::runtime_error("unmatched parentheses");
    }

    ParamGate gate;
    // The name is whatever precedes '(', trimmed; it is not checked.
    gate.name = trim_rule_text(std::string_view(text).substr(0, open));

    // Commas inside inner parentheses belong to the expression ("-(phi + lam)/2").
    const std::string_view inner = std::string_view(text).substr(open + 1, close - open - 1);
    std::size_t piece_start = 0;
    int inner_depth = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '(') {
            ++inner_depth;
        } else if (inner[i] == ')') {
            --inner_depth;
        } else if (inner[i] == ',' && inner_depth == 0) {
            append_trimmed_piece(gate.params, inner.substr(piece_start, i - piece_start));
            piece_start = i + 1;
        }
    }
    append_trimmed_piece(gate.params, inner.substr(piece_start));

    // Everything after the closing parenthesis, e.g. " q0,q1", is the qubit list.
    const std::string_view operands = std::string_view(text).substr(close + 1);
    std::size_t start = 0;
    while (start <= operands.size()) {
        const std::size_t comma = operands.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? operands.size() : comma;
        append_trimmed_piece(gate.qubits, operands.substr(start, end - start));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return gate;
}

EquivalenceRule EquivalenceRule::parse_dsl(const std::string& text) {
    const std::size_t arrow = text.find("->");
    if (arrow == std::string::npos) {
        throw std::runtime_error("parse error");
    }
    EquivalenceRule rule;
    rule.source = parse_gate_block(text.substr(0, arrow));

    const std::string_view rest = std::string_view(text).substr(arrow + 2);
    std::size_t start = 0;
    // An empty right-hand side yields a rule with no replacement gates, and the empty text between
    // adjacent bars is skipped.
    while (start < rest.size()) {
        const std::size_t bar = rest.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? rest.size() : bar;
        // Untrimmed emptiness: a piece of blanks only is parsed and rejected.
        if (end > start) {
            rule.replacement.push_back(
                parse_gate_block(std::string(rest.substr(start, end - start))));
        }
        if (bar == std::string_view::npos) {
            break;
        }
        start = bar + 1;
    }
    return rule;
}

}  // namespace vexa
