// The front-layer state of an MCTS search node (which dependency-graph nodes are ready, who
// holds each logical qubit next), its look-ahead, and the per-node depth bookkeeping.
#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "mapping/mcts_routing_impl.hpp"

namespace vexa {

using Impl = CppMCTSRouting::Impl;

// Every mapping slot is reset to -1, so qubits must be placed after this call. The front layer
// holds the nodes with no predecessors, in dg_node_ids order.
void Impl::FrontCircuitState::init() {
    if (owner == nullptr) throw std::runtime_error("FrontCircuitState owner is null");
    remaining = owner->num_dg_nodes;
    l2p.assign(owner->num_q_log, -1);
    p2l.assign(owner->num_physical, -1);
    holder.assign(owner->num_q_log, -1);
    front_layer.clear();
    for (int id : owner->dg_node_ids) {
        if (owner->dg_node(id).predecessors.empty()) front_layer.push_back(id);
    }

    // Hand every qubit to the first node that uses it, walking from the front in id order.
    std::set<int> worklist(front_layer.begin(), front_layer.end());
    // A node counts as visited once its qubits have been handed out; a successor becomes ready
    // only when all of its predecessors are visited.
    std::unordered_set<int> visited;
    int assigned = 0;
    // The std::set pops the lowest ready id first. The loop stops once every logical qubit has a
    // holder. Example: node 0 on {0,1} and its successor node 1 on {1,2}. Popping 0 gives
    // holder[0]=holder[1]=0 and queues 1. Popping 1 gives holder[2]=1.
    while (!worklist.empty() && assigned < owner->num_q_log) {
        const int h = *worklist.begin();
        worklist.erase(worklist.begin());
        visited.insert(h);
        const MCTSDGNode& node = owner->dg_node(h);
        for (int q : node.qubits) {
            if (holder[q] == -1) {
                holder[q] = h;
                ++assigned;
            }
        }
        for (int t : node.successors) {
            if (visited.count(t) != 0) continue;
            const auto& preds = owner->dg_node(t).predecessors;
            const bool all_done = std::all_of(
                preds.begin(), preds.end(), [&](int p) { return visited.count(p) != 0; });
            if (all_done) worklist.insert(t);
        }
    }
}

// Here i is a position in front_layer, not a node id, and it must be in range. The executed node
// frees its qubits, and each of its successors, lowest id first, claims any freed qubit still
// unheld.
void Impl::FrontCircuitState::execute_gate_index(int i) {
    remaining -= 1;
    const int a = front_layer[i];
    front_layer.erase(front_layer.begin() + i);
    const MCTSDGNode& node = owner->dg_node(a);
    for (int q : node.qubits) holder[q] = -1;
    const IndexedNode* indexed = owner->indexed_node(a);
    std::vector<int> unindexed;
    // Without an index entry, the successors are sorted here, so the lowest id still claims a
    // freed qubit first.
    if (indexed == nullptr) {
        unindexed = node.successors;
        std::sort(unindexed.begin(), unindexed.end());
    }
    for (int f : indexed != nullptr ? indexed->sorted_successors : unindexed) {
        const auto& qubits = owner->dg_node(f).qubits;
        for (int q : qubits) {
            if (holder[q] == -1) holder[q] = f;
        }
        // A successor enters the front layer only when it holds all its qubits. If it lacks one,
        // it stays out until the node holding that qubit executes and hands the qubit on.
        if (std::all_of(qubits.begin(), qubits.end(), [&](int q) { return holder[q] == f; })) {
            front_layer.push_back(f);
        }
    }
}

// The front layer is executed always at index 0 on a copy, and up to k two-qubit nodes are
// collected in that order. If k <= 0 the list is empty, and the walk also ends when no nodes
// remain. It throws if nodes remain but none is ready.
void Impl::FrontCircuitState::future_pair_nodes(int k, std::vector<int>& nodes) const {
    nodes.clear();
    if (k <= 0) return;
    // The walk moves no qubit: it copies only what executing nodes changes.
    FrontCircuitState copy;
    copy.owner = owner;
    copy.remaining = remaining;
    copy.holder = holder;
    copy.front_layer = front_layer;
    int steps = 0;
    while (copy.remaining > 0) {
        if (copy.front_layer.empty()) throw std::runtime_error("Empty front layer");
        const int g = copy.front_layer[0];
        // A one-qubit node has no pair to bring together; it only unblocks what follows.
        const bool is_pair = owner->dg_node(g).qubits.size() == 2;
        if (is_pair) nodes.push_back(g);
        copy.execute_gate_index(0);
        if (is_pair && ++steps >= k) break;
    }
}

// Returns parallel vectors of the current physical positions of each collected node's first and
// second qubit. Example: logical (3,5) with l2p[3]=7 and l2p[5]=2 appends 7 and 2. An unplaced
// qubit gives -1.
std::pair<std::vector<int>, std::vector<int>> Impl::FrontCircuitState::get_future_cx_fix_num(
    int k) const {
    std::pair<std::vector<int>, std::vector<int>> pairs;
    std::vector<int> nodes;
    future_pair_nodes(k, nodes);
    pairs.first.reserve(nodes.size());
    pairs.second.reserve(nodes.size());
    for (int g : nodes) {
        const auto& qubits = owner->dg_node(g).qubits;
        pairs.first.push_back(l2p[qubits[0]]);
        pairs.second.push_back(l2p[qubits[1]]);
    }
    return pairs;
}

std::pair<std::vector<int>, std::vector<int>>
Impl::FrontCircuitState::get_future_cx_fix_num_with_single(int k) const {
    // The walk collects only two-qubit nodes, so one-qubit nodes are skipped here too.
    return get_future_cx_fix_num(k);
}

// Depths are per physical qubit. A root starts at zero; a child copies its parent's depths.
// depth_increase counts only the growth from the SWAP. Example: parent [2,5,1] with swap (0,2)
// gives [5,5,5], an increase of 0. With swap (1,2) it gives [2,8,8], an increase of 3.
void Impl::add_depth(TreeNode& node) const {
    if (node.parent == -1) {
        node.qubit_depths.assign(num_physical, 0.0);
        node.depth_increase = 0.0;
    } else {
        const TreeNode& parent = tree_node(node.parent);
        node.qubit_depths = parent.qubit_depths;
        const double parent_max =
            *std::max_element(parent.qubit_depths.begin(), parent.qubit_depths.end());
        double before = parent_max;
        if (node.swap) {
            const auto [a, b] = *node.swap;
            const double m = std::max(node.qubit_depths[a], node.qubit_depths[b]);
            node.qubit_depths[a] = node.qubit_depths[b] = m + 3.0;
            before = *std::max_element(node.qubit_depths.begin(), node.qubit_depths.end());
        }
        node.depth_increase = std::max(0.0, before - parent_max);
    }
    // Executed gates are placed with this node's own mapping. One-qubit gates add 1; two-qubit
    // gates bring both qubits to their max plus 1; gates with other target counts are ignored.
    const std::vector<int>& l2p = node.state.l2p;
    for (int id : node.executed) {
        for (const MCTSGateSpec& gate : dg_node(id).gates) {
            if (gate.targets.size() == 1) {
                node.qubit_depths[l2p[gate.targets[0]]] += 1.0;
            } else if (gate.targets.size() == 2) {
                double& d0 = node.qubit_depths[l2p[gate.targets[0]]];
                double& d1 = node.qubit_depths[l2p[gate.targets[1]]];
                d0 = d1 = std::max(d0, d1) + 1.0;
            }
        }
    }
    // qubit_depths is empty only when num_physical was zero at the root.
    node.depth = node.qubit_depths.empty()
                     ? 0.0
                     : *std::max_element(node.qubit_depths.begin(), node.qubit_depths.end());
}

}  // namespace vexa
