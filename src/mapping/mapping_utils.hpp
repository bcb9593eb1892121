// Helpers the routers, the layouts and the verifiers share: the routing DAG node, dense
// renumbering of qubit ids, conversion between circuit operations and routing gates, fidelity
// filtering and connected components of a chip, and checks of layout inputs.
#pragma once

#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "core/non_gate_operations.hpp"
#include "mapping/chip_calibration.hpp"

namespace vexa {

using CouplingList = std::vector<std::pair<int, int>>;

/// One gate of a router's dependency DAG. `successors` and `attached_gates` point at other
/// nodes of the same router, so a node must not move while others refer to it.
struct Node {
    GateOperation gate;
    std::vector<int> bits;
    /// Later two-qubit nodes that depend directly on this one, each once, in link order.
    std::vector<Node*> successors;
    /// One-qubit nodes emitted right after this node, in circuit order.
    std::vector<Node*> attached_gates;
    /// Predecessors not yet executed (SABRE also marks executed nodes with -2).
    int pre_number = 0;
    /// Index in the router's node list, or -1.
    int id = -1;

    explicit Node(const GateOperation& g) : gate(g), bits(g.targets) {}
    /// For a router that keeps each node's qubits in a table of its own: `bits` stays empty.
    struct WithoutBits {};
    Node(const GateOperation& g, WithoutBits) : gate(g) {}
};

/// Dense renumbering of qubit ids in ascending order of the old ids. `count` 0 means nothing
/// was renumbered, and then both vectors are empty.
struct IdRemap {
    /// Indexed by old id: the dense id, or -1 for an id that does not occur.
    std::vector<int> old_to_new;
    /// Indexed by dense id: the old id (ascending).
    std::vector<int> new_to_old;
    int count = 0;
};

/// A routing copy of `op`: gates are copied as plain GateOperation values; other operations of
/// type 1 or more, and "measure", "sync", "reset", "move" (as type 1), go through the
/// validating GateOperation constructor with hermitian true. Throws std::invalid_argument
/// "Unsupported BaseOperation for SABRE routing: <name>" for any other operation.
GateOperation to_gate_operation(const BaseOperation& op);

/// Per operation of `operations`, whether it is a measurement a router may hold back and emit
/// after everything it routes: no later operation other than a barrier or another held-back
/// measurement acts on its qubit, and no measurement routed in place after it writes one of its
/// classical bits. Moving such a measurement to the end changes no outcome.
std::vector<char> terminal_measurements(const OperationList& operations);

/// A measurement as a routing gate: "measure" on its qubit (type 1, hermitian), its classical
/// bits carried as the parameters.
GateOperation measure_routing_gate(const BaseOperation& measure);

/// The classical bits of a "measure" routing gate: its parameters, or its qubit when it has none.
std::vector<int> routing_gate_bits(const GateOperation& gate);

/// Per gate of `gates`, whether it is a "measure" writing a classical bit that a "measure" on
/// another qubit also writes. Routers give those measurements a place in their dependency order
/// through the bit; any other measurement keeps its order by riding on its qubit alone.
std::vector<char> measurements_sharing_bits(std::span<const GateOperation> gates);

/// The operation of `gate`'s own class, built by name; a name the factory does not know gives a
/// plain GateOperation. Gates keep the hermitian flag of `gate`.
std::shared_ptr<BaseOperation> restore_base_operation(const GateOperation& gate);

/// The dense renumbering of every target of `gates` and `measurements` (empty when the ids are
/// already 0..n-1). Throws std::invalid_argument "Negative qubit id in gate: <name>" and the
/// check_logical_id_bound error.
IdRemap build_logical_remap(const std::vector<GateOperation>& gates,
                            const std::vector<std::shared_ptr<Measure>>& measurements);

/// Renumbers the targets of `gates` and of the shared measurement objects in place (their
/// classical bits stay); returns the remap used.
IdRemap densify_logical_qubits(std::vector<GateOperation>& gates,
                               std::vector<std::shared_ptr<Measure>>& measurements);

/// `mapping` (by dense id) re-indexed by old id, -1 for ids that did not occur.
std::vector<int> restore_logical_mapping(const IdRemap& remap, const std::vector<int>& mapping);

/// Renumbers the chip's physical ids (edge ends and qubits with a positive fidelity) densely,
/// in place; returns the remap.
IdRemap densify_chip_topology(ChipCalibration& chip);

/// Maps every gate target and every entry of `ids` that is a dense id back to its old id.
void restore_physical_ids(const IdRemap& remap,
                          std::vector<GateOperation>& gates,
                          std::vector<int>& ids);

/// Zeroes single-qubit fidelities at or below `threshold`, then keeps only the edges whose
/// fidelity and both end fidelities are above it (a qubit beyond the list counts as 0). Does
/// nothing for a threshold of 0 or less; keeps the edges when there are no edge fidelities.
void filter_low_fidelity(ChipCalibration& chip, double threshold);

/// Each qubit on an edge mapped to the smallest id of its connected component. Self-pairs are
/// ignored.
std::unordered_map<int, int> find_connected_components(const CouplingList& coupling_list);

/// The edges of `coupling_list` with both ends in `bits`, in their order.
CouplingList edges_within(const CouplingList& coupling_list, const std::vector<int>& bits);

/// Keeps only the edges of the largest connected component (the one holding the smallest qubit
/// among equally large ones), moving their fidelities along when the list is not empty.
/// Self-pairs are dropped.
void select_largest_component(CouplingList& coupling_list, std::vector<double>& edge_fidelities);
void select_largest_component(CouplingList& coupling_list);

/// Throws std::invalid_argument "coupling_list is empty", "edge_fidelities size (<n>) !=
/// coupling_list size (<m>)" or "num_logical (<n>) > available physical qubits (<m>); if
/// fidelity filtering is enabled, try lowering fidelity_threshold", in that order of checks,
/// and "Negative qubit id in coupling_list: <id>" before counting qubits.
void validate_mapping_inputs(const CouplingList& coupling_list,
                             const std::vector<double>& edge_fidelities,
                             int num_logical);

/// Up to `count` physical ids not in `excluded` with a fidelity above 0, highest fidelity
/// first (ascending id among equals).
std::vector<int> select_best_single_qubits(const std::vector<double>& fidelities,
                                           const std::set<int>& excluded,
                                           int count);

/// Throws std::invalid_argument "Negative qubit id in coupling_list: <id>" for the first
/// negative endpoint.
void check_coupling_ids(const CouplingList& coupling_list);

/// True for a pair of one qubit with itself, which no graph of a router or layout keeps.
inline bool is_self_loop(const std::pair<int, int>& edge) { return edge.first == edge.second; }

/// Throws std::invalid_argument "<router> needs one or two distinct qubits for gate: <name>"
/// unless `gate` names one qubit, or two different ones, and "Negative qubit id in gate:
/// <name>" for a negative target.
void check_routing_gate(const GateOperation& gate, std::string_view router);

/// Logical qubit ids lie below this bound, the importer's qubit limit. Mappings are indexed by
/// logical id, so an unbounded id would size them by the id rather than by the qubits used.
inline constexpr int kLogicalQubitIdBound = 1 << 20;

/// Throws std::invalid_argument "Logical qubit <id> of gate <name> is not below the bound
/// 1048576 (2^20) on logical qubit ids" for a target at or above kLogicalQubitIdBound.
void check_logical_id_bound(const std::string& name, const std::vector<int>& targets);

/// Largest target + 1 over `gates`, 0 without targets. Throws std::invalid_argument naming the
/// gate for a target of the largest int, whose count would not fit, and the
/// check_logical_id_bound error for any other target at or above the bound.
int qubit_count_of_gates(std::span<const GateOperation> gates);

/// Throws std::invalid_argument "initial_l2p holds a physical qubit outside the chip: <p>" for
/// an entry outside 0..max_physical_id and "initial_l2p holds physical qubit <p> twice" for a
/// repeat, at the first faulty entry; returns, per physical qubit, whether `placement` uses it.
std::vector<bool> check_placement(const std::vector<int>& placement, int max_physical_id);

/// `gate` with every target replaced by its physical qubit under `l2p` (validating
/// constructor).
GateOperation to_physical_gate(const GateOperation& gate, const std::vector<int>& l2p);

/// Asks the system to map, ready for writing, the whole pages inside [data, data + bytes) of a
/// buffer the caller owns and is about to fill: one call instead of a page fault per page of a
/// fresh buffer. Leaves the contents as they are; does nothing for a range of under
/// kPrefaultMinPages pages or where the system offers no such request (Linux before 5.14).
void prefault_for_writing(const void* data, size_t bytes);

/// Below this many whole pages a buffer faults its pages in one by one: the call costs more.
inline constexpr size_t kPrefaultMinPages = 16;

}  // namespace vexa
