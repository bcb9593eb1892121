// The greedy router: runs every front gate whose qubits are coupled, and when none can run
// inserts one swap moving the first blocked gate's first qubit a step towards its second.
//
//   before, on the line 0-1-2-3 with the identity placement:  cx q[0],q[3];
//   after:                                                     swap q[0],q[1];
//                                                              swap q[1],q[2];
//                                                              cx q[2],q[3];
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "mapping/mapping_utils.hpp"

namespace vexa {

class GreedyRouting {
  public:
    /// Final logical-to-physical placement of the last successful execute (empty before).
    std::vector<int> logic2phy;
    /// Final physical-to-logical placement of the same run.
    std::vector<int> phy2logic;
    /// Largest coupling endpoint + 1, at least 1.
    int num_physical = 1;
    std::unordered_map<int, std::unordered_set<int>> coupling_graph;
    std::vector<int> l2p;
    std::vector<int> p2l;
    std::vector<Node*> front_layer;
    std::vector<GateOperation> physical_gates;

    /// Largest accepted physical id. The router and its results are indexed by physical id
    /// (every id up to the largest is a qubit), so its memory follows the largest id; this is
    /// the bound of a loaded chip calibration.
    static constexpr int kMaxQubitId = (1 << 20) - 1;

    /// Throws std::invalid_argument "Negative qubit id in coupling_list: <id>" and "Qubit id
    /// too large in coupling_list: <id>" (above kMaxQubitId).
    explicit GreedyRouting(const CouplingList& coupling_list);

    /// Adds both directions of every pair (pairs of a qubit with itself are ignored) and sets
    /// `num_physical`.
    void build_coupling_graph(const CouplingList& coupling_list);

    /// Routes `gates` (logical one- and two-qubit gates) from `initial_l2p` (completed with the
    /// free physical qubits, ascending; empty means the identity). Fills `physical_gates`,
    /// `logic2phy`, `phy2logic`. A "sync" on other than one or two distinct qubits is dropped.
    /// A "measure" runs in place on its qubit; one whose classical bits (its parameters, or its
    /// qubit without any) a "measure" on another qubit also writes keeps its order among them.
    /// Throws std::invalid_argument "GreedyRouting needs one or two distinct qubits for gate:
    /// <name>", "Negative qubit id in gate: <name>", "Logical qubit out of range in gate:
    /// <name> (qubit <q>, chip of <n> qubits)" (or "..., the coupling list couples no qubits)")
    /// and for a placement entry outside the chip or
    /// repeated; std::runtime_error "GreedyRouting: no path between blocked gate physical qubits"
    /// when a gate spans two parts of the chip.
    void execute(const std::vector<GateOperation>& gates, const std::vector<int>& initial_l2p);

    std::vector<GateOperation> get_physical_gates() const { return physical_gates; }
    /// Largest target + 1 over `gates`, 0 without targets.
    int get_qubit_num_from_ir(const std::vector<GateOperation>& gates) const;
    /// Whether `node`'s qubits are coupled under `l2p` (always for one qubit).
    bool can_execute(const Node* node) const;
    /// `gate` on physical qubits under `l2p`.
    GateOperation phy_gate(const GateOperation& gate) const;
    /// Physical qubits from `from` to `to` inclusive along a shortest path (neighbours in
    /// ascending order). Throws std::runtime_error when there is none.
    std::vector<int> shortest_path_between(int from, int to) const;
    /// The first step of the shortest path between the blocked gate's qubits.
    std::pair<int, int> pick_swap_for_blocked_gate(const Node* node) const;
    /// Exchanges the logical qubits on physical p and q.
    void apply_swap_inplace(int p, int q);

  private:
    // Neighbours of each physical qubit in ascending order, for a reproducible search.
    std::vector<std::vector<int>> sorted_neighbours_;
};

}  // namespace vexa
