// The table build of EquivalenceGraph: the chosen rules expanded down to basis gates, with
// parameters rewritten into expressions over each source's formal names.
#include <algorithm>
#include <stdexcept>

#include "decomposition/equivalence_graph.hpp"
#include "decomposition/name_list_text.hpp"

namespace vexa {

namespace {

// Never destroyed: worker threads of a call still running at exit may read it.
const std::vector<std::string>& kAlwaysInBasis =
    *new std::vector<std::string>({"measure", "reset", "sync", "move"});

// Only ASCII letters, digits and underscore count as word characters; any other byte, including
// non-ASCII bytes, is a non-word character.
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A word boundary before position `at` of `text`, as a regular expression's \b sees it.
bool word_boundary(const std::string& text, std::size_t at) {
    // The outside of the text counts as non-word, so in "theta/2" there is a boundary at 0 and at
    // 5 but none at 2.
    const bool before = at > 0 && is_word_char(text[at - 1]);
    const bool after = at < text.size() && is_word_char(text[at]);
    return before != after;
}

// Replaces every whole-word occurrence of `name` (a word boundary on both sides, leftmost
// first, without overlaps) by `placeholder`. Plain scanning: the pattern is a literal.
std::string replace_whole_word(const std::string& text,
                               const std::string& name,
                               const std::string& placeholder) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    // The loop runs up to i == text.size() so that a name ending the text still matches. Example:
    // name "theta" with placeholder "P" turns "theta/2+thetax" into "P/2+thetax", because the 'x'
    // after the second theta is a word character.
    while (i <= text.size()) {
        if (text.compare(i, name.size(), name) == 0 && word_boundary(text, i) &&
            word_boundary(text, i + name.size())) {
            out += placeholder;
            // An empty name matches at every boundary; since i is not advanced there, the
            // character is still copied below and the loop moves on by one.
            if (!name.empty()) {
                i += name.size();
                continue;
            }
        }
        if (i < text.size()) {
            out += text[i];
        }
        ++i;
    }
    return out;
}

}  // namespace

DecomposeRules EquivalenceGraph::build_full_decomposition_table(
    const std::vector<std::string>& gate_names,
    const std::vector<std::string>& basis,
    bool mapping_enabled,
    bool move_based_mapping) const {
    // This is a copy so that "swap" can be appended; if gate_names already holds swap, it appears
    // twice and the checks below handle it once.
    std::vector<std::string> requested = gate_names;
    // Routing may insert swaps, which must then be translatable too.
    if (mapping_enabled && !move_based_mapping) {
        requested.emplace_back("swap");
    }
    std::vector<std::string> extended_basis = basis;
    // Each always-present name is added once, and only when the caller's basis lacks it, so the
    // search and the checks treat it as a basis gate.
    for (const auto& name : kAlwaysInBasis) {
        if (std::find(basis.begin(), basis.end(), name) == basis.end()) {
            extended_basis.push_back(name);
        }
    }
    const RuleDictionary chosen_rules =
        get_optimal_decomposition_rule_dictionary(requested, extended_basis);
    const std::unordered_set<std::string> basis_set(extended_basis.begin(), extended_basis.end());

    DecomposeRules result;
    auto& [table, sizes] = result;
    // The memo is shared by all requested gates of this build, so a sub-gate met again with the
    // same qubits and parameters is expanded once.
    DecompositionTable memo;
    std::unordered_set<ParamGate, ParamGateHash> visiting;
    std::vector<std::string> unresolved;
    for (const auto& name : requested) {
        if (basis_set.contains(name)) {
            sizes[name] = 1;
            continue;
        }
        const auto rule = chosen_rules.find(name);
        // Names are collected here instead of thrown, so the error lists every unreachable name at
        // once.
        if (rule == chosen_rules.end()) {
            unresolved.push_back(name);
            continue;
        }
        // The key is the rule's own source with its formal names, e.g. h() q0, so the parameters
        // of the expansion stay expressions over those names.
        const ParamGate& key = rule->second.source;
        // A name requested twice is expanded only once; its size is already set.
        if (table.contains(key)) {
            continue;
        }
        auto expansion = expand_gate_recursive(key, chosen_rules, basis_set, memo, visiting);
        // The size adds one for the source gate: h, expanding into the five gates rz, sx, rz, sx,
        // rz, gets 6.
        sizes[name] = static_cast<int>(expansion.size()) + 1;
        table.emplace(key, std::move(expansion));
    }

    if (!unresolved.empty()) {
        std::string message = "Cannot decompose gate(s) [" + detail::comma_joined(unresolved) +
                              "] into target basis [" + detail::sorted_comma_joined(basis_set) +
                              "]. ";
        const bool swap_unresolved =
            std::find(unresolved.begin(), unresolved.end(), "swap") != unresolved.end();
        // The swap-specific hint appears only when swap failed and neither cx nor cz is a basis
        // gate; every other failure gets the generic hint.
        if (swap_unresolved && !basis_set.contains("cx") && !basis_set.contains("cz")) {
            message +=
                "SWAP decomposition requires a two-qubit gate (cx or cz) in the target basis "
                "(swap -> cx -> cz), but neither is present; either add cx/cz to the basis gate "
                "set or disable mapping for this device";
        } else {
            message +=
                "no decomposition path from the target basis to these gate(s); check that the "
                "basis gate set is complete";
        }
        throw std::runtime_error(message);
    }
    return result;
}

std::vector<ParamGate> EquivalenceGraph::expand_gate_recursive(
    const ParamGate& gate,
    const RuleDictionary& chosen_rules,
    const std::unordered_set<std::string>& basis_set,
    DecompositionTable& memo,
    std::unordered_set<ParamGate, ParamGateHash>& visiting) const {
    // Recursion ends at basis gates, which are kept with their actual qubits and parameter texts.
    if (basis_set.contains(gate.name)) {
        return {gate};
    }
    if (const auto known = memo.find(gate); known != memo.end()) {
        return known->second;
    }
    // A gate that reappears inside its own expansion would recurse forever; visiting holds the
    // chain of gates currently being expanded.
    if (visiting.contains(gate)) {
        throw std::runtime_error("cycle detected at gate " + gate.name);
    }
    const auto found = chosen_rules.find(gate.name);
    if (found == chosen_rules.end()) {
        throw std::runtime_error("Cannot decompose gate '" + gate.name + "' into target basis [" +
                                 detail::sorted_comma_joined(basis_set) +
                                 "]: no decomposition rule found");
    }
    const EquivalenceRule& rule = found->second;

    std::unordered_map<std::string, std::string> param_binding;
    // A rule source without parameters binds nothing, and any parameters on the gate are then
    // ignored; otherwise the two counts must match.
    if (!rule.source.params.empty()) {
        if (rule.source.params.size() != gate.params.size()) {
            throw std::runtime_error("parameter mismatch for gate " + gate.name);
        }
        for (std::size_t i = 0; i < rule.source.params.size(); ++i) {
            param_binding[rule.source.params[i]] = gate.params[i];
        }
    }
    // The gate is inserted only after the parameter check and before the replacements recurse, so
    // any repeat of this exact gate deeper down is caught.
    visiting.insert(gate);

    // A gate with fewer qubits than the rule's source leaves the extra formal names unbound;
    // the replacement gates that use them are rejected below.
    std::unordered_map<std::string, std::string> qubit_binding;
    const std::size_t bound = std::min(rule.source.qubits.size(), gate.qubits.size());
    for (std::size_t i = 0; i < bound; ++i) {
        qubit_binding[rule.source.qubits[i]] = gate.qubits[i];
    }

    std::vector<ParamGate> expansion;
    for (const auto& step : rule.replacement) {
        ParamGate actual;
        actual.name = step.name;
        actual.qubits.reserve(step.qubits.size());
        for (const auto& formal : step.qubits) {
            const auto qubit = qubit_binding.find(formal);
            if (qubit == qubit_binding.end()) {
                throw std::runtime_error("qubit mapping missing: " + formal);
            }
            actual.qubits.push_back(qubit->second);
        }
        // Example: gate u2(0, pi) q0 with the rule u2(phi,lam) -> u3(pi/2,phi,lam) binds phi to 0
        // and lam to pi, giving u3(pi/2, (0), (pi)) q0.
        actual.params = rewrite_params(step.params, param_binding);
        auto part = expand_gate_recursive(actual, chosen_rules, basis_set, memo, visiting);
        expansion.insert(expansion.end(),
                         std::make_move_iterator(part.begin()),
                         std::make_move_iterator(part.end()));
    }

    // Only a fully expanded gate is memoised and removed from the chain; a throw above propagates
    // out of the whole table build.
    visiting.erase(gate);
    memo.emplace(gate, expansion);
    return expansion;
}

std::vector<std::string> EquivalenceGraph::rewrite_params(
    const std::vector<std::string>& exprs,
    const std::unordered_map<std::string, std::string>& formal_to_actual) const {
    // The map's order is unspecified, and only lengths are ordered; two distinct names of equal
    // length cannot contain each other as whole words.
    std::vector<std::pair<std::string, std::string>> pairs(formal_to_actual.begin(),
                                                           formal_to_actual.end());
    // Longer names first, so that no name is replaced inside a longer one it is part of.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.first.size() > b.first.size();
    });
    std::vector<std::string> placeholders;
    placeholders.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        placeholders.push_back("__TMP_" + std::to_string(i) + "__");
    }

    std::vector<std::string> rewritten;
    rewritten.reserve(exprs.size());
    for (const auto& expr : exprs) {
        std::string text = expr;
        // Two passes make the substitution simultaneous: an actual that mentions another
        // formal name is not substituted again.
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // Example: binding phi to lam and lam to phi turns "phi-lam" into two placeholders
            // here, and into "(lam)-(phi)" after the second pass.
            text = replace_whole_word(text, pairs[i].first, placeholders[i]);
        }
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // The parentheses keep precedence: with theta bound to a+b, -theta/2 becomes -(a+b)/2.
            const std::string replacement = "(" + pairs[i].second + ")";
            std::size_t at = 0;
            // The search resumes after the inserted text, so an actual that itself contains the
            // placeholder is not replaced again.
            while ((at = text.find(placeholders[i], at)) != std::string::npos) {
                text.replace(at, placeholders[i].size(), replacement);
                at += replacement.size();
            }
        }
        rewritten.push_back(std::move(text));
    }
    return rewritten;
}

}  // namespace vexa
