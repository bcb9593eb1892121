/*
 * Builds inputs for the MCTS routing tests and checks routed results. dependency_graph walks the
 * gates in order, keeps the last node that used each qubit and links every new node to those
 * nodes; optional pending lists fold one-qubit gates into the next multi-qubit node. mcts_config
 * wraps that graph with an initial mapping. The graph shapes, random circuit and permutation
 * depend only on their arguments and seed. gates_on_coupling and routed_matches_input judge a
 * routed circuit, the latter by undoing the final placement with swaps and comparing unitaries
 * through the oracle.
 */
#include "support/mcts_circuits.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>

#include "core/base_operation.hpp"
#include "support/unitary_oracle.hpp"

namespace test_support {

namespace {

// Adds the edge from -> to once: a cx(0,1) after a cx(0,1) reaches the same predecessor through
// both qubits, and the second call is skipped, so neither list gets a duplicate.
void link(std::unordered_map<int, vexa::MCTSDGNode>& dg, int from, int to) {
    auto& succ = dg[from].successors;
    if (std::find(succ.begin(), succ.end(), to) != succ.end()) return;
    succ.push_back(to);
    dg[to].predecessors.push_back(from);
}

vexa::OperationList to_operations(const McGates& gates) {
    vexa::OperationList ops;
    for (const auto& g : gates) {
        // The operation type is the gate's target count cast to vexa::OperationType.
        ops.push_back(std::make_shared<vexa::BaseOperation>(
            g.name, g.targets, g.params, static_cast<vexa::OperationType>(g.targets.size())));
    }
    return ops;
}

}  // namespace

std::unordered_map<int, vexa::MCTSDGNode> dependency_graph(const McGates& gates,
                                                           int num_qubits,
                                                           bool group_single) {
    std::unordered_map<int, vexa::MCTSDGNode> dg;
    // last[q] is the id of the newest node on qubit q, -1 before any; pending[q] holds one-qubit
    // gates waiting to join the next node on q.
    std::vector<int> last(num_qubits, -1);
    std::vector<McGates> pending(num_qubits);
    int next_id = 0;
    const auto add_node = [&](std::vector<int> qubits, McGates node_gates) {
        const int id = next_id++;
        auto& node = dg[id];
        node.id = id;
        node.qubits = qubits;
        node.gates = std::move(node_gates);
        // num_gate_2q is 1 only for exactly two qubits, so one-qubit and three-qubit nodes count
        // 0.
        node.num_gate_2q = qubits.size() == 2 ? 1 : 0;
        for (int q : qubits) {
            if (last[q] != -1) link(dg, last[q], id);
            last[q] = id;
        }
    };
    for (const auto& gate : gates) {
        if (gate.targets.size() == 1 && group_single) {
            pending[gate.targets[0]].push_back(gate);
            continue;
        }
        McGates node_gates;
        for (int q : gate.targets) {
            // Pending gates of the first target come before those of the second, and the gate
            // itself comes last, so the order on each qubit is kept.
            node_gates.insert(node_gates.end(), pending[q].begin(), pending[q].end());
            pending[q].clear();
        }
        node_gates.push_back(gate);
        add_node(gate.targets, std::move(node_gates));
    }
    for (int q = 0; q < num_qubits; ++q) {
        // Leftovers get nodes in qubit order after all others; e.g. h(0), cx(0,1), t(1) with
        // grouping gives node 0 = [h, cx] on {0,1} and node 1 = [t] on {1}, linked 0 -> 1.
        for (const auto& gate : pending[q]) add_node({q}, {gate});
    }
    return dg;
}

vexa::MCTSSearchConfig mcts_config(const McGates& gates,
                                   std::vector<int> init_mapping,
                                   bool group_single) {
    vexa::MCTSSearchConfig config;
    // num_q_log is read before init_mapping is moved into the config, because after the move the
    // parameter's size can no longer be relied on.
    config.num_q_log = static_cast<int>(init_mapping.size());
    config.DG = dependency_graph(gates, config.num_q_log, group_single);
    config.init_mapping = std::move(init_mapping);
    return config;
}

vexa::MCTSArchitectureGraph line_graph(int n) {
    vexa::MCTSArchitectureGraph graph;
    for (int i = 0; i < n; ++i) graph.nodes.push_back(i);
    for (int i = 0; i + 1 < n; ++i) graph.edges.emplace_back(i, i + 1);
    return graph;
}

vexa::MCTSArchitectureGraph ring_graph(int n) {
    vexa::MCTSArchitectureGraph graph = line_graph(n);
    // Closes the line into a ring: for n = 3 the edges are 0-1, 1-2 and 2-0.
    graph.edges.emplace_back(n - 1, 0);
    return graph;
}

vexa::MCTSArchitectureGraph grid_graph(int rows, int cols) {
    vexa::MCTSArchitectureGraph graph;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // Row-major ids: in a 2 x 3 grid, node 4 (row 1, column 1) adds an edge only to 5,
            // since its up and left edges were added by nodes 1 and 3.
            const int id = r * cols + c;
            graph.nodes.push_back(id);
            if (c + 1 < cols) graph.edges.emplace_back(id, id + 1);
            if (r + 1 < rows) graph.edges.emplace_back(id, id + cols);
        }
    }
    return graph;
}

McGates random_circuit(int num_qubits, int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_int_distribution<int> qubit(0, num_qubits - 1);
    static const char* const kOne[] = {"h", "s", "t", "x", "sx"};
    static const char* const kOneParam[] = {"rz", "rx", "ry"};
    static const char* const kTwo[] = {"cx", "cz", "cy", "swap", "ch"};
    static const char* const kTwoParam[] = {"rzz", "crz", "cp"};
    McGates gates;
    for (int i = 0; i < count; ++i) {
        // Kinds 0 and 1 make a one-qubit gate, 2 a two-qubit gate without an angle and 3 one with
        // an angle, so about half are two-qubit; with one qubit every gate is one-qubit, which
        // also keeps the redraw loop below from spinning.
        const int kind = static_cast<int>(random() % 4);
        if (kind < 2 || num_qubits < 2) {
            const int q = qubit(random);
            if (random() % 2 == 0) {
                gates.push_back({kOne[random() % 5], {q}, {}});
            } else {
                gates.push_back({kOneParam[random() % 3], {q}, {angle(random)}});
            }
        } else {
            const int a = qubit(random);
            int b = qubit(random);
            while (b == a) b = qubit(random);
            if (kind == 2) {
                gates.push_back({kTwo[random() % 5], {a, b}, {}});
            } else {
                gates.push_back({kTwoParam[random() % 3], {a, b}, {angle(random)}});
            }
        }
    }
    return gates;
}

std::vector<int> random_permutation(int n, std::uint32_t seed) {
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    std::mt19937 random(seed);
    std::shuffle(perm.begin(), perm.end(), random);
    return perm;
}

::testing::AssertionResult gates_on_coupling(const McGates& routed,
                                             const vexa::MCTSArchitectureGraph& graph,
                                             int num_physical) {
    // Targets are range-checked on every gate; only gates of exactly two targets are then looked
    // up in the edge list, in either direction, by a linear scan.
    for (std::size_t i = 0; i < routed.size(); ++i) {
        const auto& t = routed[i].targets;
        for (int q : t) {
            if (q < 0 || q >= num_physical) {
                return ::testing::AssertionFailure()
                       << "gate " << i << " (" << routed[i].name << ") targets " << q;
            }
        }
        if (t.size() != 2) continue;
        const bool coupled =
            std::any_of(graph.edges.begin(), graph.edges.end(), [&](const auto& e) {
                return (e.first == t[0] && e.second == t[1]) ||
                       (e.first == t[1] && e.second == t[0]);
            });
        if (!coupled) {
            return ::testing::AssertionFailure() << "gate " << i << " (" << routed[i].name
                                                 << ") on uncoupled " << t[0] << ", " << t[1];
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult routed_matches_input(const McGates& input,
                                                const McGates& routed,
                                                const std::vector<int>& init_mapping,
                                                const std::unordered_map<int, int>& final_layout) {
    const int n = static_cast<int>(init_mapping.size());
    // at[p]: the logical qubit standing on p after the routed circuit.
    std::vector<int> at(n, -1);
    for (int i = 0; i < n; ++i) {
        auto it = final_layout.find(i);
        // Fails when logical i has no entry, or its end position lies outside [0, n) or is already
        // taken, so at ends up a permutation.
        if (it == final_layout.end() || it->second < 0 || it->second >= n || at[it->second] != -1) {
            return ::testing::AssertionFailure() << "final layout is no permutation at " << i;
        }
        at[it->second] = i;
    }
    McGates undo = routed;
    // With init_mapping a permutation, each swap brings logical i home for good, since a later
    // swap for j touches only j's position and j's home, neither of which holds an already placed
    // logical. For init [0,1] and final {0:1, 1:0}, at = [1,0] and one swap(1,0) is added.
    for (int i = 0; i < n; ++i) {
        const int home = init_mapping[i];
        if (at[home] == i) continue;
        const int p = static_cast<int>(std::find(at.begin(), at.end(), i) - at.begin());
        undo.push_back({"swap", {p, home}, {}});
        std::swap(at[p], at[home]);
    }
    // The expected unitary is the input's on n qubits, placed by init_mapping through
    // permute_qubits; the comparison tolerance is 1e-8.
    const Unitary expected = permute_qubits(circuit_unitary(to_operations(input), n), init_mapping);
    return same_unitary(circuit_unitary(to_operations(undo), n), expected, 1e-8);
}

}  // namespace test_support
