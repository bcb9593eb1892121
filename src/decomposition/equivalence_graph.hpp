// The parsed rule library as a graph over gate names, the search for the cheapest rule that
// leads each gate into a basis, and the expansion of the chosen rules into symbolic
// decomposition tables. One graph is built per process and only read afterwards.
//
// Basis {cx, rz, sx, x}, gate names {h}: the table maps
//     h() q0  ->  rz((pi)) q0 | sx() q0 | rz((pi/2)+pi) q0 | sx() q0 | rz(((0))+3*pi) q0
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "decomposition/equivalence_rule.hpp"

namespace vexa {

/// Source gate (formal qubits and parameters) to its expansion into basis gates, whose
/// parameters are expression texts over the source's formal parameter names.
using DecompositionTable = std::unordered_map<ParamGate, std::vector<ParamGate>, ParamGateHash>;

/// A decomposition table and the size map: requested gate name to 1 for a basis gate, or to the
/// number of gates of its expansion plus one.
using DecomposeRules = std::pair<DecompositionTable, std::unordered_map<std::string, int>>;

/// The chosen rule per reached gate name.
using RuleDictionary = std::unordered_map<std::string, EquivalenceRule>;

/// The rule library indexed by source and by replacement gate names. Neither copyable nor
/// movable: the indices point into `rules`.
class EquivalenceGraph {
  public:
    std::vector<EquivalenceRule> rules;
    std::unordered_map<std::string, std::vector<const EquivalenceRule*>> rules_by_source;
    /// One entry per occurrence of the name in a replacement, in library order.
    std::unordered_map<std::string, std::vector<const EquivalenceRule*>> rules_by_target;

    /// Parses every text of EquivalenceLibary in order. Parse errors would propagate.
    EquivalenceGraph();
    EquivalenceGraph(const EquivalenceGraph&) = delete;
    EquivalenceGraph& operator=(const EquivalenceGraph&) = delete;

    /// The number of gates in the rule's replacement.
    double rule_cost(const EquivalenceRule& rule) const;

    /// For every gate name reached from `basis` (cost 0) before all of `sources` are settled,
    /// the rule of least total gate count; ties keep the rule met first. Names that cannot be
    /// reached have no entry. Reads only the graph: safe on many threads at once.
    RuleDictionary get_optimal_decomposition_rule_dictionary(
        const std::vector<std::string>& sources, const std::vector<std::string>& basis) const;

    /// Expands every name of `gate_names` (plus "swap" when `mapping_enabled` and not
    /// `move_based_mapping`) into `basis` extended by measure, reset, sync and move. Throws
    /// std::runtime_error "Cannot decompose gate(s) [...] into target basis [...]. ..." listing
    /// every unresolved name, or the first expansion error met.
    DecomposeRules build_full_decomposition_table(const std::vector<std::string>& gate_names,
                                                  const std::vector<std::string>& basis,
                                                  bool mapping_enabled,
                                                  bool move_based_mapping) const;

    /// The expansion of `gate` into `basis_set` through `chosen_rules`, memoised in `memo` for one
    /// table build; `visiting` holds the gates being expanded. Throws std::runtime_error on a
    /// cycle, a missing rule, a parameter-count mismatch or an unbound qubit name.
    std::vector<ParamGate> expand_gate_recursive(
        const ParamGate& gate,
        const RuleDictionary& chosen_rules,
        const std::unordered_set<std::string>& basis_set,
        DecompositionTable& memo,
        std::unordered_set<ParamGate, ParamGateHash>& visiting) const;

    /// Substitutes, simultaneously and as whole words, every formal name of `formal_to_actual`
    /// in each text by "(" + its actual + ")".
    std::vector<std::string> rewrite_params(
        const std::vector<std::string>& exprs,
        const std::unordered_map<std::string, std::string>& formal_to_actual) const;
};

}  // namespace vexa
