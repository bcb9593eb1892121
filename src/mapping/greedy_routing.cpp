/*
 * Routes logical one- and two-qubit gates onto a coupled chip by inserting swaps. The constructor
 * builds an undirected coupling graph and a copy of each qubit's neighbours in ascending order.
 * execute checks every gate and the placement first, then completes the placement, builds a
 * dependency graph of nodes and runs it layer by layer. Each round emits every front node whose
 * two qubits are coupled under l2p; a round with none emits one swap along a shortest path
 * instead. l2p, p2l, front_layer and physical_gates are working state shared by the methods;
 * logic2phy and phy2logic receive copies only at the end of a run.
 */
#include "mapping/greedy_routing.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace vexa {

GreedyRouting::GreedyRouting(const CouplingList& coupling_list) {
    build_coupling_graph(coupling_list);
}

// check_coupling_ids rejects negative ids before the bound is checked, so max(a, b) is tested only
// on non-negative pairs. largest starts at 0, so an empty list still gives num_physical = 1. A
// qubit seen only in a self-pair raises num_physical but gets no neighbours.
void GreedyRouting::build_coupling_graph(const CouplingList& coupling_list) {
    check_coupling_ids(coupling_list);
    for (const auto& [a, b] : coupling_list) {
        if (std::max(a, b) > kMaxQubitId) {
            throw std::invalid_argument("Qubit id too large in coupling_list: " +
                                        std::to_string(std::max(a, b)));
        }
    }
    int largest = 0;
    for (const auto& edge : coupling_list) {
        largest = std::max({largest, edge.first, edge.second});
        if (is_self_loop(edge)) continue;
        coupling_graph[edge.first].insert(edge.second);
        coupling_graph[edge.second].insert(edge.first);
    }
    // The qubit count would overflow int and the tables could not be sized.
    if (largest == std::numeric_limits<int>::max()) {
        throw std::invalid_argument("Physical qubit " + std::to_string(largest) +
                                    " in coupling_list is too large to count qubits up to");
    }
    num_physical = largest + 1;
    // One list per physical id, so the search can index any id below num_physical; qubits without
    // edges keep an empty list.
    sorted_neighbours_.assign(num_physical, {});
    for (const auto& [qubit, neighbours] : coupling_graph) {
        auto& list = sorted_neighbours_[qubit];
        list.assign(neighbours.begin(), neighbours.end());
        std::sort(list.begin(), list.end());
    }
}

int GreedyRouting::get_qubit_num_from_ir(const std::vector<GateOperation>& gates) const {
    return qubit_count_of_gates(gates);
}

// One-qubit nodes always run; a two-qubit node runs when its logical qubits, mapped through l2p,
// are neighbours in the graph.
bool GreedyRouting::can_execute(const Node* node) const {
    if (node == nullptr) return false;
    if (node->bits.size() == 1) return true;
    if (node->bits.size() != 2) {
        throw std::invalid_argument("The number of node.bits is not 1 or 2");
    }
    // The graph holds only qubits on some edge other than a self-pair, so a missing key means no
    // neighbours.
    const auto it = coupling_graph.find(l2p[node->bits[0]]);
    return it != coupling_graph.end() && it->second.count(l2p[node->bits[1]]) != 0;
}

GateOperation GreedyRouting::phy_gate(const GateOperation& gate) const {
    return to_physical_gate(gate, l2p);
}

std::vector<int> GreedyRouting::shortest_path_between(int from, int to) const {
    if (from == to) return {from};
    std::vector<int> parent(num_physical, -1);
    std::vector<bool> visited(num_physical, false);
    std::vector<int> queue{from};
    visited[from] = true;
    for (size_t head = 0; head < queue.size(); ++head) {
        const int u = queue[head];
        for (int v : sorted_neighbours_[u]) {
            if (visited[v]) continue;
            visited[v] = true;
            parent[v] = u;
            if (v == to) {
                std::vector<int> path{to};
                for (int x = to; x != from;) {
                    x = parent[x];
                    path.push_back(x);
                }
                std::reverse(path.begin(), path.end());
                return path;
            }
            queue.push_back(v);
        }
    }
    throw std::runtime_error("GreedyRouting: no path between blocked gate physical qubits");
}

// The swap moves the logical qubit of bits[0] one step along the path towards bits[1]. Each such
// swap shortens the distance between the pair by one, so a later round can run the gate.
std::pair<int, int> GreedyRouting::pick_swap_for_blocked_gate(const Node* node) const {
    if (node == nullptr || node->bits.size() != 2) {
        throw std::invalid_argument("GreedyRouting: blocked gate must be a two-qubit gate");
    }
    const auto path = shortest_path_between(l2p[node->bits[0]], l2p[node->bits[1]]);
    if (path.size() < 2) {
        throw std::runtime_error("GreedyRouting: shortest path is too short for swap insertion");
    }
    return {path[0], path[1]};
}

// Both logical qubits are read before anything is written. Example: p2l = {5, 7}, swap(0, 1) gives
// p2l = {7, 5}, l2p[5] = 1 and l2p[7] = 0.
void GreedyRouting::apply_swap_inplace(int p, int q) {
    const int a = p2l[p];
    const int b = p2l[q];
    p2l[p] = b;
    p2l[q] = a;
    l2p[a] = q;
    l2p[b] = p;
}

void GreedyRouting::execute(const std::vector<GateOperation>& gates,
                            const std::vector<int>& initial_l2p) {
    // Every gate is checked before any state changes.
    std::vector<bool> routed(gates.size(), true);
    // A barrier of an invalid width is only marked here and skipped later, so check_routing_gate
    // never sees it.
    for (size_t i = 0; i < gates.size(); ++i) {
        const auto& gate = gates[i];
        const auto& t = gate.targets;
        // A barrier of another width orders nothing here; it is the one thing dropped.
        if (gate.name == "sync" && (t.empty() || t.size() > 2 || (t.size() == 2 && t[0] == t[1]))) {
            routed[i] = false;
            continue;
        }
        check_routing_gate(gate, "GreedyRouting");
        for (int q : t) {
            // Logical ids must be below the physical count, because the completed l2p has exactly
            // num_physical entries and is indexed by logical id.
            if (q >= num_physical) {
                throw std::invalid_argument(
                    "Logical qubit out of range in gate: " + gate.name + " (qubit " +
                    std::to_string(q) + ", " +
                    (coupling_graph.empty()
                         ? std::string("the coupling list couples no qubits")
                         : "chip of " + std::to_string(num_physical) + " qubits") +
                    ")");
            }
        }
    }
    // The returned flags mark the physical qubits the given placement already uses.
    const std::vector<bool> taken = check_placement(initial_l2p, num_physical - 1);

    const int n = get_qubit_num_from_ir(gates);
    // Free physical qubits are appended in ascending order. Example: 4 qubits and initial_l2p =
    // {2} give l2p = {2, 0, 1, 3}; an empty placement gives the identity.
    l2p = initial_l2p;
    for (int p = 0; p < num_physical; ++p) {
        if (!taken[p]) l2p.push_back(p);
    }
    p2l.assign(num_physical, 0);
    // p2l is the inverse of l2p; every physical qubit appears once in l2p, so every entry is
    // written.
    for (size_t i = 0; i < l2p.size(); ++i) p2l[l2p[i]] = static_cast<int>(i);
    front_layer.clear();
    physical_gates.clear();
    physical_gates.reserve(std::max<size_t>(64, 2 * gates.size()));

    std::vector<std::unique_ptr<Node>> nodes;
    nodes.reserve(gates.size());
    // The last node that touched each logical qubit, used to link each new node to its
    // predecessors.
    std::vector<Node*> last_node(std::max(n, 0), nullptr);
    // A measurement sharing a classical bit with one on another qubit gets a node of its own,
    // after the last node of its qubit and the last such measurement of each of its bits.
    const std::vector<char> ordered_by_bits = measurements_sharing_bits(gates);
    std::unordered_map<int, Node*> last_writer;
    for (size_t i = 0; i < gates.size(); ++i) {
        if (!routed[i]) continue;
        nodes.push_back(std::make_unique<Node>(gates[i]));
        Node* node = nodes.back().get();
        // A plain one-qubit gate never gets a node of its own. It rides on its qubit's last node
        // and is emitted right after that node. With no earlier node it is emitted now, before any
        // swap, when l2p still holds the initial placement.
        if (node->bits.size() == 1 && ordered_by_bits[i] == 0) {
            if (Node* last = last_node[node->bits[0]]) {
                last->attached_gates.push_back(node);
            } else {
                physical_gates.push_back(phy_gate(node->gate));
            }
            continue;
        }
        std::vector<Node*> before;
        for (int bit : node->bits) before.push_back(last_node[bit]);
        if (ordered_by_bits[i] != 0) {
            for (int c : routing_gate_bits(gates[i])) {
                Node*& writer = last_writer[c];
                before.push_back(writer);
                writer = node;
            }
        }
        // Each predecessor is linked once, so pre_number counts distinct predecessors. Example:
        // two successive cx q[0],q[1] give before = {A, A}, and the second node gets count 1.
        int count = 0;
        for (Node* last : before) {
            if (last != nullptr &&
                std::find(last->successors.begin(), last->successors.end(), node) ==
                    last->successors.end()) {
                last->successors.push_back(node);
                ++count;
            }
        }
        for (int bit : node->bits) last_node[bit] = node;
        node->pre_number = count;
        if (count == 0) front_layer.push_back(node);
    }

    std::vector<Node*> executed;
    std::vector<Node*> next_front;
    // Each round either runs at least one node or inserts one swap.
    while (!front_layer.empty()) {
        executed.clear();
        for (Node* node : front_layer) {
            if (!can_execute(node)) continue;
            executed.push_back(node);
            // l2p does not change within a round, so every gate of the round, attached ones
            // included, maps under the same placement.
            physical_gates.push_back(phy_gate(node->gate));
            for (const Node* attached : node->attached_gates) {
                if (attached == nullptr) {
                    throw std::invalid_argument("The attached gate is not a valid Node");
                }
                physical_gates.push_back(phy_gate(attached->gate));
            }
        }
        if (!executed.empty()) {
            // Executed nodes are never looked at again; the mark keeps the rest in order.
            for (Node* node : executed) node->pre_number = -1;
            next_front.clear();
            for (Node* node : front_layer) {
                if (node->pre_number != -1) next_front.push_back(node);
            }
            // A successor whose last predecessor just ran joins the next front, after the
            // surviving nodes.
            for (Node* node : executed) {
                for (Node* successor : node->successors) {
                    if (--successor->pre_number < 0) {
                        throw std::invalid_argument("The pre_number of node is negative");
                    }
                    if (successor->pre_number == 0) next_front.push_back(successor);
                }
            }
            front_layer.swap(next_front);
            continue;
        }
        // The swap is chosen only for the first two-qubit node of the front, in front order.
        const auto blocked = std::find_if(front_layer.begin(), front_layer.end(), [](Node* node) {
            return node->bits.size() == 2;
        });
        if (blocked == front_layer.end()) {
            throw std::runtime_error(
                "GreedyRouting: front layer is blocked but no two-qubit gate found");
        }
        const auto [p, q] = pick_swap_for_blocked_gate(*blocked);
        apply_swap_inplace(p, q);
        // The targets are already physical, so the swap bypasses phy_gate.
        physical_gates.emplace_back(
            "swap", std::vector<int>{p, q}, std::vector<double>{}, DOUBLE_QUBIT_OPERATION, false);
    }
    // The results are published only after the loop finishes; a throw during routing leaves
    // logic2phy and phy2logic as they were.
    phy2logic = p2l;
    logic2phy = l2p;
    front_layer.clear();
}

}  // namespace vexa
