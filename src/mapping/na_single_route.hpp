// Neutral-atom routing without atom moves: every qubit stays on its home storage site, so only
// single-target operations can run.
//
//   before (logical):  h q[0]; x q[1]; measure q[0];     homes: q0 -> S4, q1 -> S2
//   after (sites):     h q[4]; x q[2]; measure q[4];     (site by site, measures last)
//
// A measurement followed by more work on its qubit, or by another measurement into its bit,
// stays in place, and the circuit then keeps its own order.
#pragma once

#include <unordered_map>
#include <utility>

#include "mapping/na_route.hpp"

namespace vexa {

class NASingleRoute : public NARoute {
  public:
    /// The common preparation, then the choice of home sites.
    void prepare_data(int num_qubits,
                      const OperationList& gates,
                      const NAQpuConfig& config) override;

    /// Rewrites each operation's target to its qubit's home-site index and groups the
    /// operations site by site (sites in the order of their first operation, each group in input
    /// order), terminal measurements last (input order throughout when some measurement stays
    /// in place); returns the very objects of gates_list and an
    /// empty map. Throws std::runtime_error "invalid targets num: <n>, Gate <name> must have
    /// exactly one target" and "logical qubit <q> has no storage mapping", and the errors of
    /// parse_site_index. Operations handled before a failure stay rewritten.
    std::pair<OperationList, std::unordered_map<int, int>> execute_with_order() override;
};

}  // namespace vexa
