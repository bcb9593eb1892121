/*
 * Helpers for the routers: converting operations into routing gates and back, ordering
 * measurements by the classical bits they write, and renumbering sparse logical or physical ids
 * into dense ranges and back. Further helpers filter a chip by fidelity or to its largest
 * connected part, check inputs, translate gates to physical qubits and pre-fault large buffers. An
 * IdRemap holds old_to_new (indexed by old id, -1 for gaps), new_to_old and count. The densify
 * functions build such a remap and rewrite ids in place; the restore functions apply new_to_old
 * afterwards, so routing runs between a densify and its matching restore.
 */
#include "mapping/mapping_utils.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/gate_factory.hpp"

namespace vexa {

namespace {

// The names to_gate_operation accepts for an operation without a positive operation type.
bool is_pseudo_gate_name(const std::string& name) {
    return name == "measure" || name == "sync" || name == "reset" || name == "move";
}

void check_targets_non_negative(const std::string& name, const std::vector<int>& targets) {
    for (int t : targets) {
        if (t < 0) throw std::invalid_argument("Negative qubit id in gate: " + name);
    }
}

// Undirected adjacency of the qubits on edges, self-pairs left out, neighbours ascending.
std::map<int, std::vector<int>> sorted_adjacency(const CouplingList& coupling_list) {
    std::map<int, std::vector<int>> adjacency;
    for (const auto& edge : coupling_list) {
        if (is_self_loop(edge)) continue;
        adjacency[edge.first].push_back(edge.second);
        adjacency[edge.second].push_back(edge.first);
    }
    for (auto& [qubit, neighbours] : adjacency) {
        std::sort(neighbours.begin(), neighbours.end());
        // After sorting, unique removes repeated edges and the second copy of an edge given in
        // both orientations.
        neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
    }
    return adjacency;
}

// The dense renumbering of a non-empty id set, ascending.
IdRemap dense_remap_of(const std::set<int>& ids) {
    // Requires a non-empty set. Example: ids {2, 5, 9} give old_to_new of size 10 with [2] = 0,
    // [5] = 1, [9] = 2 and -1 elsewhere, new_to_old = {2, 5, 9} and count = 3.
    IdRemap remap;
    remap.old_to_new.assign(static_cast<size_t>(*ids.rbegin()) + 1, -1);
    for (int id : ids) {
        remap.old_to_new[id] = static_cast<int>(remap.new_to_old.size());
        remap.new_to_old.push_back(id);
    }
    remap.count = static_cast<int>(ids.size());
    return remap;
}

}  // namespace

// A GateOperation is copied unchanged. Any other operation keeps a positive type; with none it
// must be a pseudo gate, which is routed as a single-qubit operation. Either way the result is
// marked hermitian.
GateOperation to_gate_operation(const BaseOperation& op) {
    if (const auto* gate = dynamic_cast<const GateOperation*>(&op)) return *gate;
    OperationType type = op.operation_type;
    if (type <= 0) {
        if (!is_pseudo_gate_name(op.name)) {
            throw std::invalid_argument("Unsupported BaseOperation for SABRE routing: " + op.name);
        }
        type = SINGLE_QUBIT_OPERATION;
    }
    return GateOperation(op.name, op.targets, op.arg_value, type, true);
}

std::vector<char> terminal_measurements(const OperationList& operations) {
    std::vector<char> terminal(operations.size(), 0);
    // Qubits and classical bits that later operations, routed in place, still need.
    std::unordered_set<int> busy_qubits;
    std::unordered_set<int> busy_bits;
    // The scan runs backwards, so each measure already knows what follows it. A measure is
    // terminal when no later non-sync operation targets its qubits and no later non-terminal
    // measure uses its qubits or bits. Terminal measures mark nothing busy. Example: [measure q0
    // -> c0, h q0, measure q1 -> c1] gives terminal flags {0, 0, 1}.
    for (size_t i = operations.size(); i-- > 0;) {
        const BaseOperation& op = *operations[i];
        if (op.name == "sync") continue;
        if (op.name != "measure") {
            busy_qubits.insert(op.targets.begin(), op.targets.end());
            continue;
        }
        const std::vector<int> bits = classical_bits_of(op);
        const bool held =
            std::none_of(op.targets.begin(),
                         op.targets.end(),
                         [&](int q) { return busy_qubits.count(q) != 0; }) &&
            std::none_of(bits.begin(), bits.end(), [&](int c) { return busy_bits.count(c) != 0; });
        if (held) {
            terminal[i] = 1;
        } else {
            busy_qubits.insert(op.targets.begin(), op.targets.end());
            busy_bits.insert(bits.begin(), bits.end());
        }
    }
    return terminal;
}

// The classical bits travel as the gate's parameters, stored as doubles; routing_gate_bits turns
// them back into ints.
GateOperation measure_routing_gate(const BaseOperation& measure) {
    const std::vector<int> bits = classical_bits_of(measure);
    return GateOperation(
        "measure", measure.targets, {bits.begin(), bits.end()}, SINGLE_QUBIT_OPERATION, true);
}

// Without parameters the qubit ids stand in as the bits, so a bare measure of q3 writes bit 3.
std::vector<int> routing_gate_bits(const GateOperation& gate) {
    if (gate.arg_value.empty()) return gate.targets;
    std::vector<int> bits;
    bits.reserve(gate.arg_value.size());
    for (double b : gate.arg_value) bits.push_back(static_cast<int>(b));
    return bits;
}

std::vector<char> measurements_sharing_bits(std::span<const GateOperation> gates) {
    // The one qubit measured into each bit so far, or -1 once two qubits were.
    std::unordered_map<int, int> qubit_of_bit;
    // Names are compared as views, which look at the length first: most gates differ in it.
    const auto is_measure = [](const GateOperation& gate) {
        return std::string_view(gate.name) == "measure" && gate.targets.size() == 1;
    };
    // Only single-target measures count. Example: measure q0 -> c0, measure q1 -> c0 and measure
    // q2 -> c1 map c0 to -1 and c1 to 2; the second pass then flags the first two measures and not
    // the third. A qubit measured twice into the same bit does not count as sharing.
    for (const auto& gate : gates) {
        if (!is_measure(gate)) continue;
        for (int c : routing_gate_bits(gate)) {
            const auto [it, fresh] = qubit_of_bit.emplace(c, gate.targets[0]);
            if (!fresh && it->second != gate.targets[0]) it->second = -1;
        }
    }
    std::vector<char> sharing(gates.size(), 0);
    for (size_t i = 0; i < gates.size(); ++i) {
        const auto& gate = gates[i];
        if (!is_measure(gate)) continue;
        for (int c : routing_gate_bits(gate)) {
            if (qubit_of_bit[c] == -1) sharing[i] = 1;
        }
    }
    return sharing;
}

// Rebuilds the concrete operation through the gate factory. A name the factory rejects with
// std::runtime_error falls back to a plain GateOperation copy; other exceptions propagate.
std::shared_ptr<BaseOperation> restore_base_operation(const GateOperation& gate) {
    std::shared_ptr<BaseOperation> op;
    try {
        op = create_gate(gate.name, gate.targets, gate.arg_value, false);
    } catch (const std::runtime_error&) {
        return std::make_shared<GateOperation>(
            gate.name, gate.targets, gate.arg_value, gate.operation_type, gate.hermitian);
    }
    // The factory result may carry its own hermitian flag; the routed gate's flag overrides it.
    if (auto* restored = dynamic_cast<GateOperation*>(op.get())) {
        restored->hermitian = gate.hermitian;
    }
    return op;
}

// Every target of the gates and the measurements is checked to be non-negative and below the
// logical bound before any renumbering.
IdRemap build_logical_remap(const std::vector<GateOperation>& gates,
                            const std::vector<std::shared_ptr<Measure>>& measurements) {
    std::set<int> ids;
    for (const auto& gate : gates) {
        check_targets_non_negative(gate.name, gate.targets);
        check_logical_id_bound(gate.name, gate.targets);
        ids.insert(gate.targets.begin(), gate.targets.end());
    }
    for (const auto& measure : measurements) {
        check_targets_non_negative(measure->name, measure->targets);
        check_logical_id_bound(measure->name, measure->targets);
        ids.insert(measure->targets.begin(), measure->targets.end());
    }
    // Ids that already fill 0..k-1 need no remap. Example: {0, 1, 2} has largest + 1 = 3 = size
    // and returns IdRemap{}; {0, 2} gives 3 != 2 and is renumbered.
    if (ids.empty() || static_cast<size_t>(*ids.rbegin()) + 1 == ids.size()) return IdRemap{};
    return dense_remap_of(ids);
}

IdRemap densify_logical_qubits(std::vector<GateOperation>& gates,
                               std::vector<std::shared_ptr<Measure>>& measurements) {
    IdRemap remap = build_logical_remap(gates, measurements);
    // Nothing to rewrite when the ids were already dense.
    if (remap.count == 0) return remap;
    for (auto& gate : gates) {
        for (int& t : gate.targets) t = remap.old_to_new[t];
    }
    // The Measure objects themselves are changed, so every holder of these pointers sees the new
    // ids.
    for (auto& measure : measurements) {
        for (int& t : measure->targets) t = remap.old_to_new[t];
    }
    return remap;
}

// Turns a mapping indexed by dense logical id into one indexed by original id, with -1 for unused
// ids. Example: remap {2, 5, 9} and mapping {7, 3, 4} give a vector of size 10 with [2] = 7, [5] =
// 3, [9] = 4. Dense ids beyond the mapping's length stay -1.
std::vector<int> restore_logical_mapping(const IdRemap& remap, const std::vector<int>& mapping) {
    std::vector<int> restored(remap.old_to_new.size(), -1);
    for (int i = 0; i < remap.count && static_cast<size_t>(i) < mapping.size(); ++i) {
        restored[remap.new_to_old[i]] = mapping[i];
    }
    return restored;
}

IdRemap densify_chip_topology(ChipCalibration& chip) {
    check_coupling_ids(chip.coupling_list);
    std::set<int> ids;
    // Self-pair endpoints count as qubits here, as does any qubit with a positive single-qubit
    // fidelity, even without edges.
    for (const auto& [a, b] : chip.coupling_list) {
        ids.insert(a);
        ids.insert(b);
    }
    for (size_t i = 0; i < chip.single_qubit_fidelities.size(); ++i) {
        if (chip.single_qubit_fidelities[i] > 0) ids.insert(static_cast<int>(i));
    }
    // No qubit at all: the chip is emptied so that its lists stay consistent with each other.
    if (ids.empty()) {
        chip.coupling_list.clear();
        chip.edge_fidelities.clear();
        chip.single_qubit_fidelities.clear();
        return IdRemap{};
    }
    IdRemap remap = dense_remap_of(ids);
    // Only the edge endpoints change; edge_fidelities keeps its order, so it stays parallel to
    // coupling_list.
    for (auto& [a, b] : chip.coupling_list) {
        a = remap.old_to_new[a];
        b = remap.old_to_new[b];
    }
    // Single-qubit fidelities move to their new ids; an id past the old list gets 0.0, meaning no
    // value.
    std::vector<double> fidelities(remap.new_to_old.size(), 0.0);
    for (size_t k = 0; k < fidelities.size(); ++k) {
        const auto old = static_cast<size_t>(remap.new_to_old[k]);
        if (old < chip.single_qubit_fidelities.size()) {
            fidelities[k] = chip.single_qubit_fidelities[old];
        }
    }
    chip.single_qubit_fidelities = std::move(fidelities);
    return remap;
}

void restore_physical_ids(const IdRemap& remap,
                          std::vector<GateOperation>& gates,
                          std::vector<int>& ids) {
    // Ids outside the remap, negative ones included, are left as they are.
    const auto restore = [&remap](int& id) {
        if (id >= 0 && static_cast<size_t>(id) < remap.new_to_old.size()) {
            id = remap.new_to_old[id];
        }
    };
    for (auto& gate : gates) {
        for (int& t : gate.targets) restore(t);
    }
    for (int& id : ids) restore(id);
}

// A threshold of 0 or below changes nothing. Otherwise qubits at or below the threshold lose their
// fidelity, and an edge survives only when its own fidelity and both endpoints' fidelities are
// above it. Example: threshold 0.9, edge (0, 1) at 0.95 and qubit fidelities {0.99, 0.85}: qubit 1
// is zeroed and the edge is dropped. Without edge fidelities the edges are left untouched.
void filter_low_fidelity(ChipCalibration& chip, double threshold) {
    if (threshold <= 0) return;
    for (double& f : chip.single_qubit_fidelities) {
        if (f <= threshold) f = 0.0;
    }
    if (chip.edge_fidelities.empty()) return;
    if (chip.coupling_list.empty()) {
        chip.edge_fidelities.clear();
        return;
    }
    const auto& qubit_fidelities = chip.single_qubit_fidelities;
    // An endpoint with no fidelity entry counts as 0.0, so its edges fail the test.
    const auto qubit_fidelity = [&qubit_fidelities](int id) {
        return id >= 0 && static_cast<size_t>(id) < qubit_fidelities.size() ? qubit_fidelities[id]
                                                                            : 0.0;
    };
    size_t kept = 0;
    for (size_t i = 0; i < chip.coupling_list.size(); ++i) {
        // Edges past the end of edge_fidelities are never kept, because both lists are cut to
        // `kept` afterwards.
        if (i >= chip.edge_fidelities.size()) break;
        const auto edge = chip.coupling_list[i];
        const double f = chip.edge_fidelities[i];
        if (f > threshold && qubit_fidelity(edge.first) > threshold &&
            qubit_fidelity(edge.second) > threshold) {
            // Survivors are compacted in place in their original order, keeping the two lists
            // parallel.
            chip.coupling_list[kept] = edge;
            chip.edge_fidelities[kept] = f;
            ++kept;
        }
    }
    chip.coupling_list.resize(kept);
    chip.edge_fidelities.resize(kept);
}

// Keeps the edges with both endpoints in `bits`, in their order, repeats included.
CouplingList edges_within(const CouplingList& coupling_list, const std::vector<int>& bits) {
    const std::unordered_set<int> members(bits.begin(), bits.end());
    CouplingList inner;
    for (const auto& edge : coupling_list) {
        if (members.count(edge.first) != 0 && members.count(edge.second) != 0) {
            inner.push_back(edge);
        }
    }
    return inner;
}

// Breadth-first search over the sorted adjacency; each qubit maps to the start of its search.
// Qubits that appear only in self-pairs are absent from the result.
std::unordered_map<int, int> find_connected_components(const CouplingList& coupling_list) {
    const auto adjacency = sorted_adjacency(coupling_list);
    std::unordered_map<int, int> component;
    std::deque<int> queue;
    // Ascending starts make each start the smallest id of its component.
    for (const auto& [start, unused] : adjacency) {
        if (component.count(start) != 0) continue;
        component[start] = start;
        queue.push_back(start);
        while (!queue.empty()) {
            const int u = queue.front();
            queue.pop_front();
            for (int v : adjacency.at(u)) {
                if (component.emplace(v, start).second) queue.push_back(v);
            }
        }
    }
    return component;
}

namespace {

// The smallest qubit of each qubit's component, by id, over the edges other than self-loops;
// -1 for ids no such edge touches. Empty when the ids are negative or too sparse for a table.
std::vector<int> component_minima(const CouplingList& coupling_list) {
    // Any negative id disables the table, so the caller falls back to the hash-map search.
    int largest = -1;
    for (const auto& [a, b] : coupling_list) {
        if (a < 0 || b < 0) return {};
        largest = std::max({largest, a, b});
    }
    // The table has one slot per id up to the largest; when ids are far sparser than the edges,
    // the hash-map search is used instead.
    if (static_cast<size_t>(largest) > 4 * coupling_list.size() + 1024) return {};
    const auto size = static_cast<size_t>(largest) + 1;
    std::vector<int> parent(size, -1);
    // Union-find with path halving: each step links x to its grandparent before moving there.
    const auto find = [&parent](int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (const auto& edge : coupling_list) {
        if (is_self_loop(edge)) continue;
        for (int x : {edge.first, edge.second}) {
            if (parent[x] == -1) parent[x] = x;
        }
        // The smaller root stays, so every root is its component's smallest qubit.
        const int u = find(edge.first);
        const int v = find(edge.second);
        if (u != v) parent[std::max(u, v)] = std::min(u, v);
    }
    // A final find on every entry leaves each qubit pointing straight at its root, the smallest
    // qubit of its component.
    for (size_t x = 0; x < size; ++x) {
        if (parent[x] != -1) parent[x] = find(static_cast<int>(x));
    }
    return parent;
}

}  // namespace

// Keeps only the edges of the component with the most qubits, ties going to the smaller
// representative. Self-pairs are always dropped, and fidelities, when given, move with their
// edges. Example: (0, 1), (2, 3), (3, 4) form components of sizes 2 and 3, so (2, 3) and (3, 4)
// remain.
void select_largest_component(CouplingList& coupling_list, std::vector<double>& edge_fidelities) {
    if (coupling_list.empty()) return;
    // Components named by their smallest qubit, from a table when the ids allow one.
    const std::vector<int> minima = component_minima(coupling_list);
    std::unordered_map<int, int> component;
    if (minima.empty()) component = find_connected_components(coupling_list);
    const auto component_of = [&](int qubit) {
        if (!minima.empty()) return minima[qubit];
        const auto it = component.find(qubit);
        return it == component.end() ? -1 : it->second;
    };
    int best = -1;
    int best_size = 0;
    if (!minima.empty()) {
        std::vector<int> sizes(minima.size(), 0);
        for (int representative : minima) {
            if (representative >= 0) ++sizes[representative];
        }
        for (size_t representative = 0; representative < sizes.size(); ++representative) {
            // Ascending, so the first of equal sizes is the smallest representative.
            if (sizes[representative] > best_size) {
                best = static_cast<int>(representative);
                best_size = sizes[representative];
            }
        }
    } else {
        std::unordered_map<int, int> sizes;
        // The hash map's order is unspecified, so ties are broken explicitly by the smaller
        // representative.
        for (const auto& [qubit, representative] : component) ++sizes[representative];
        for (const auto& [representative, size] : sizes) {
            if (size > best_size || (size == best_size && representative < best)) {
                best = representative;
                best_size = size;
            }
        }
    }
    const bool move_fidelities = !edge_fidelities.empty();
    size_t kept = 0;
    for (size_t i = 0; i < coupling_list.size(); ++i) {
        const auto edge = coupling_list[i];
        if (is_self_loop(edge)) continue;
        // Both endpoints of a non-self edge share a component, so testing the first endpoint is
        // enough.
        if (component_of(edge.first) != best) continue;
        coupling_list[kept] = edge;
        if (move_fidelities && i < edge_fidelities.size())
            edge_fidelities[kept] = edge_fidelities[i];
        ++kept;
    }
    coupling_list.resize(kept);
    if (move_fidelities) edge_fidelities.resize(kept);
}

void select_largest_component(CouplingList& coupling_list) {
    std::vector<double> none;
    select_largest_component(coupling_list, none);
}

// Throws when the list is empty, when the fidelity list is non-empty and of another length, when
// any id is negative, or when there are fewer distinct qubits on non-self edges than num_logical.
void validate_mapping_inputs(const CouplingList& coupling_list,
                             const std::vector<double>& edge_fidelities,
                             int num_logical) {
    if (coupling_list.empty()) throw std::invalid_argument("coupling_list is empty");
    if (!edge_fidelities.empty() && edge_fidelities.size() != coupling_list.size()) {
        throw std::invalid_argument(
            "edge_fidelities size (" + std::to_string(edge_fidelities.size()) +
            ") != coupling_list size (" + std::to_string(coupling_list.size()) + ")");
    }
    check_coupling_ids(coupling_list);
    std::set<int> qubits;
    for (const auto& edge : coupling_list) {
        if (is_self_loop(edge)) continue;
        qubits.insert(edge.first);
        qubits.insert(edge.second);
    }
    // The size is widened to long long and compared as a signed value, so a negative num_logical
    // always passes.
    if (static_cast<long long>(qubits.size()) < num_logical) {
        throw std::invalid_argument(
            "num_logical (" + std::to_string(num_logical) + ") > available physical qubits (" +
            std::to_string(qubits.size()) +
            "); if fidelity filtering is enabled, try lowering fidelity_threshold");
    }
}

// Candidates are qubits with a positive fidelity that are not excluded, ordered by fidelity from
// best to worst. The stable sort keeps equal fidelities in ascending id order. A negative count
// keeps every candidate.
std::vector<int> select_best_single_qubits(const std::vector<double>& fidelities,
                                           const std::set<int>& excluded,
                                           int count) {
    std::vector<int> candidates;
    for (size_t i = 0; i < fidelities.size(); ++i) {
        if (fidelities[i] > 0 && excluded.count(static_cast<int>(i)) == 0) {
            candidates.push_back(static_cast<int>(i));
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&fidelities](int a, int b) {
        return fidelities[a] > fidelities[b];
    });
    if (count >= 0 && candidates.size() > static_cast<size_t>(count)) candidates.resize(count);
    return candidates;
}

// The message shows the smaller of the pair, which is the negative id, or the more negative one
// when both are negative.
void check_coupling_ids(const CouplingList& coupling_list) {
    for (const auto& [a, b] : coupling_list) {
        if (a < 0 || b < 0) {
            throw std::invalid_argument("Negative qubit id in coupling_list: " +
                                        std::to_string(std::min(a, b)));
        }
    }
}

// The width is checked before the sign, so a malformed gate reports the width first.
void check_routing_gate(const GateOperation& gate, std::string_view router) {
    const auto& t = gate.targets;
    if (t.empty() || t.size() > 2 || (t.size() == 2 && t[0] == t[1])) {
        throw std::invalid_argument(std::string(router) +
                                    " needs one or two distinct qubits for gate: " + gate.name);
    }
    check_targets_non_negative(gate.name, t);
}

int qubit_count_of_gates(std::span<const GateOperation> gates) {
    int largest = -1;
    for (const auto& gate : gates) {
        for (int t : gate.targets) {
            // Below the bound a target passes both checks, so only a gate with one at or above it
            // goes through them, in their order.
            if (t >= kLogicalQubitIdBound) {
                for (int u : gate.targets) {
                    // The count would overflow int and pass for a negative one.
                    if (u == std::numeric_limits<int>::max()) {
                        throw std::invalid_argument("Logical qubit " + std::to_string(u) +
                                                    " of gate " + gate.name +
                                                    " is too large to count qubits up to");
                    }
                }
                check_logical_id_bound(gate.name, gate.targets);
            }
            largest = std::max(largest, t);
        }
    }
    // Example: targets {0, 3} and {5} give 6; no targets at all give 0.
    return largest + 1;
}

void check_logical_id_bound(const std::string& name, const std::vector<int>& targets) {
    for (int t : targets) {
        if (t >= kLogicalQubitIdBound) {
            throw std::invalid_argument("Logical qubit " + std::to_string(t) + " of gate " + name +
                                        " is not below the bound " +
                                        std::to_string(kLogicalQubitIdBound) +
                                        " (2^20) on logical qubit ids");
        }
    }
}

// max_physical_id must be 0 or more, so the table has at least one slot. The returned flags mark
// the physical qubits the placement uses, so the caller can append the free ones.
std::vector<bool> check_placement(const std::vector<int>& placement, int max_physical_id) {
    std::vector<bool> seen(static_cast<size_t>(max_physical_id) + 1, false);
    for (int p : placement) {
        if (p < 0 || p > max_physical_id) {
            throw std::invalid_argument("initial_l2p holds a physical qubit outside the chip: " +
                                        std::to_string(p));
        }
        if (seen[p]) {
            throw std::invalid_argument("initial_l2p holds physical qubit " + std::to_string(p) +
                                        " twice");
        }
        seen[p] = true;
    }
    return seen;
}

// Every logical target must be a valid index into l2p; parameters, type and hermitian flag are
// kept.
GateOperation to_physical_gate(const GateOperation& gate, const std::vector<int>& l2p) {
    std::vector<int> targets(gate.targets.size());
    for (size_t i = 0; i < targets.size(); ++i) targets[i] = l2p[gate.targets[i]];
    return GateOperation(
        gate.name, std::move(targets), gate.arg_value, gate.operation_type, gate.hermitian);
}

// Asks the kernel to map the buffer's pages writable in advance; it does nothing when the platform
// lacks the request.
void prefault_for_writing(const void* data, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Only pages wholly inside the buffer: the ones it shares with its neighbours are not ours.
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes) & ~(page - 1);
    // Example: with 4096-byte pages, a buffer at 5000 of 20000 bytes gives first = 8192 and last =
    // 24576, four whole pages. Ranges shorter than kPrefaultMinPages pages are not worth the call.
    if (last < first || last - first < kPrefaultMinPages * page) return;
    // A kernel without the request refuses it, and the pages then fault in as they are written.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace vexa
