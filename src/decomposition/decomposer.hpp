// The entry point of basis translation: builds decomposition tables for a basis from the one
// process-wide rule graph and applies them to operation lists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "decomposition/equivalence_graph.hpp"

namespace vexa {

/// Stateless facade over the shared rule graph, which the first Decomposer of the process
/// builds exactly once (threads constructing it together wait for that one build).
class Decomposer {
  public:
    /// Builds the shared rule graph unless it exists.
    Decomposer();

    /// The table and size map of EquivalenceGraph::build_full_decomposition_table with the
    /// same arguments. Throws its errors, or std::runtime_error "EquivalenceGraph not
    /// initialized" when no graph exists.
    DecomposeRules get_decompose_rules(const std::vector<std::string>& gate_names,
                                       const std::vector<std::string>& basis,
                                       bool mapping_enabled,
                                       bool move_based_mapping) const;

    /// RuleApplier::apply_with_decomposition_table(ops, table).
    OperationList apply_decompose_rules(const OperationList& ops,
                                        const DecompositionTable& table) const;

  private:
    static std::shared_ptr<const EquivalenceGraph> graph_;
};

}  // namespace vexa
