/*
 * Creates the process-wide EquivalenceGraph on the first successful Decomposer construction, then
 * forwards both calls: building tables goes to that graph, and applying a table goes to a
 * RuleApplier made for each call.
 */
#include "decomposition/decomposer.hpp"

#include <mutex>
#include <stdexcept>

#include "decomposition/rule_applier.hpp"

namespace vexa {

namespace {

// Guards the one build of the shared graph; a build that throws leaves it to be tried again.
std::once_flag graph_built;

}  // namespace

std::shared_ptr<const EquivalenceGraph> Decomposer::graph_;

Decomposer::Decomposer() {
    // If the graph constructor throws, call_once leaves the flag unset and rethrows, so the next
    // Decomposer tries the build again; graph_ stays null until then.
    std::call_once(graph_built, [] { graph_ = std::make_shared<const EquivalenceGraph>(); });
}

DecomposeRules Decomposer::get_decompose_rules(const std::vector<std::string>& gate_names,
                                               const std::vector<std::string>& basis,
                                               bool mapping_enabled,
                                               bool move_based_mapping) const {
    if (!graph_) {
        throw std::runtime_error("EquivalenceGraph not initialized");
    }
    return graph_->build_full_decomposition_table(
        gate_names, basis, mapping_enabled, move_based_mapping);
}

OperationList Decomposer::apply_decompose_rules(const OperationList& ops,
                                                const DecompositionTable& table) const {
    return RuleApplier().apply_with_decomposition_table(ops, table);
}

}  // namespace vexa
