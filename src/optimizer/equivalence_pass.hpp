// Replaces three one-qubit gates in a row on one qubit by one equivalent gate.
//
//     h q[0]; z q[0]; h q[0]; x q[1]; ry(0.3) q[1]; x q[1];   ->   x q[0]; ry(-0.3) q[1];
//
// With a basis, a rewrite is active when the basis holds its gates; without one, when the
// circuit holds them.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "optimizer/optimization_pass.hpp"

namespace vexa {

class EquivalencePass : public OptimizationPass {
  public:
    bool verbose;
    /// Whether a run that rewrites merges its windows where the DAG stands
    /// (DAGCircuit::merge_in_default_order) rather than rebuilding the DAG: the same DAG
    /// either way, but the rebuilt one holds its nodes in memory in their new order, which
    /// whole-DAG passes after it read faster, while the edit costs less itself.
    bool edit_in_place;
    /// Whether a DAG of fewer than kSmallSlots slots is edited in place too: its nodes stay in
    /// the caches between passes whatever their memory order.
    bool edit_small_in_place;
    static constexpr std::size_t kSmallSlots = std::size_t{1} << 14;

    explicit EquivalencePass(bool verbose,
                             bool edit_in_place = false,
                             bool edit_small_in_place = false);

    /// The keys of the active rewrites among "h-z-h", "h-x-h" and "x-ry-x".
    std::set<std::string> get_equivalence_circuits(const DAGCircuit& dag,
                                                   const BasisGates& basis) const;
    /// Applies the active rewrites in one scan of the default order; when anything changed,
    /// `dag` becomes what a rebuild from the rewritten list gives, its nodes numbered anew
    /// (node pointers into it become invalid then). Returns 2 per rewrite.
    int replace_equivalence_circuits(DAGCircuit& dag, const std::set<std::string>& active) const;
    int run(DAGCircuit& dag, const BasisGates& basis) override;
    /// The ids, in the rebuilt DAG, of the gates the last replace_equivalence_circuits put in
    /// place of its windows, ascending; empty when it replaced nothing; nullopt before any run
    /// or when they could not be told.
    const std::optional<std::vector<int>>& last_replacements() const { return last_replacements_; }
    /// "EquivalencePass".
    std::string name() const override;

  private:
    mutable std::optional<std::vector<int>> last_replacements_;
};

}  // namespace vexa
