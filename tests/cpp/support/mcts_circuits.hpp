// Builders for MCTS routing tests: dependency graphs made from gate lists the way the platform
// builds them (one node per interaction, edges along each qubit's wire), coupling graphs of
// common shapes, seeded random circuits, and checks of a routed result against the input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mapping/mcts_routing.hpp"

namespace test_support {

using McGates = std::vector<vexa::MCTSGateSpec>;

/// A dependency graph of `gates` on `num_qubits` logical qubits, keyed 0, 1, ... in circuit
/// order, each node linked to the previous node of each of its qubits. Two-qubit gates become
/// two-qubit nodes. With `group_single` a one-qubit gate joins the next two-qubit node on its
/// qubit (one-qubit gates left at the end get nodes of their own); otherwise every one-qubit
/// gate is a one-qubit node.
std::unordered_map<int, vexa::MCTSDGNode> dependency_graph(const McGates& gates,
                                                           int num_qubits,
                                                           bool group_single);

/// A config with the default options, `dependency_graph` of `gates` and `init_mapping`;
/// num_q_log is the mapping's length.
vexa::MCTSSearchConfig mcts_config(const McGates& gates,
                                   std::vector<int> init_mapping,
                                   bool group_single = false);

/// Coupling graphs: a line 0-1-...-(n-1), a ring, and a rows x cols grid (row-major ids).
vexa::MCTSArchitectureGraph line_graph(int n);
vexa::MCTSArchitectureGraph ring_graph(int n);
vexa::MCTSArchitectureGraph grid_graph(int rows, int cols);

/// `count` random gates on `num_qubits` qubits, about half of them two-qubit gates, drawn
/// from names the unitary oracle knows, with parameters where the gate takes them.
McGates random_circuit(int num_qubits, int count, std::uint32_t seed);

/// A random permutation of 0..n-1.
std::vector<int> random_permutation(int n, std::uint32_t seed);

/// Every gate of two targets sits on a coupling edge (either direction) and no target lies
/// outside the graph's physical qubits.
::testing::AssertionResult gates_on_coupling(const McGates& routed,
                                             const vexa::MCTSArchitectureGraph& graph,
                                             int num_physical);

/// The routed gates, followed by SWAPs that carry every logical qubit from its final position
/// back to its start, have the unitary of `input` placed by `init_mapping` (logical i on
/// physical init_mapping[i]). `final_layout` maps every logical qubit to its end position;
/// init_mapping must cover every physical qubit.
::testing::AssertionResult routed_matches_input(const McGates& input,
                                                const McGates& routed,
                                                const std::vector<int>& init_mapping,
                                                const std::unordered_map<int, int>& final_layout);

}  // namespace test_support
