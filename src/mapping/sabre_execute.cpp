// SABRE's entry for whole circuits: operations in, laid out, routed and rebuilt.
#include <algorithm>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "core/stop_point.hpp"
#include "mapping/sabre.hpp"
#include "mapping/sabre_layout.hpp"
#include "mapping/vf2_layout.hpp"

namespace vexa {

namespace {

// restore_base_operation for the routed gates, which die right after. The factory builds the
// same class for every gate of a name, so the first gate of each name finds out, on copies of
// its lists, whether the name builds and whether its class is a gate; later gates of a name
// that builds hand their lists over and skip the type test. A name that does not build takes
// restore_base_operation's fallback, which needs the lists intact.
class RoutedGateRebuilder {
  public:
    // Names are matched by exact string equality in a linear scan over the names recorded so far.
    // After this call the gate's targets and arg_value may have been moved out.
    std::shared_ptr<BaseOperation> operator()(GateOperation& gate) {
        const auto seen = std::find_if(
            names_.begin(), names_.end(), [&](const Name& n) { return n.name == gate.name; });
        if (seen != names_.end()) {
            if (!seen->builds) return restore_base_operation(gate);
            auto op =
                create_gate(gate.name, std::move(gate.targets), std::move(gate.arg_value), false);
            // The static_cast is justified by is_gate, which the first gate of this name
            // established with a dynamic_cast. The hermitian flag is copied over by hand because
            // create_gate is not given it.
            if (seen->is_gate) static_cast<GateOperation*>(op.get())->hermitian = gate.hermitian;
            return op;
        }
        std::shared_ptr<BaseOperation> op;
        try {
            // Only std::runtime_error counts as "does not build". Any other exception from
            // create_gate propagates out of the rebuilder.
            op = create_gate(gate.name, gate.targets, gate.arg_value, false);
        } catch (const std::runtime_error&) {
            // The failure is recorded, so later gates of this name go straight to the fallback
            // without calling the factory again.
            names_.push_back({gate.name, false, false});
            return restore_base_operation(gate);
        }
        auto* restored = dynamic_cast<GateOperation*>(op.get());
        if (restored != nullptr) restored->hermitian = gate.hermitian;
        names_.push_back({gate.name, true, restored != nullptr});
        return op;
    }

  private:
    // builds records whether create_gate succeeded for the name. is_gate records whether the
    // object it returned is a GateOperation; it is always false when builds is false.
    struct Name {
        std::string name;
        bool builds;
        bool is_gate;
    };
    // A circuit uses few names: a list is the cheapest lookup.
    std::vector<Name> names_;
};

}  // namespace

int SABRE::get_qubit_num_from_ir(const std::vector<GateOperation>& gates) const {
    return qubit_count_of_gates(gates);
}

// Each target bit is looked up in the component map of coupling_list and compared with the
// previous bit's component, so one pass finds any split. A bit missing from the map has no edge in
// the induced subgraph. An empty target_bits passes without checks.
void SABRE::check_target_bits_connected() const {
    const auto component = find_connected_components(coupling_list);
    bool first = true;
    int previous = -1;
    for (int bit : target_bits) {
        const auto it = component.find(bit);
        if (it == component.end()) {
            throw std::invalid_argument("target_bits do not form a connected graph: target_bit " +
                                        std::to_string(bit) +
                                        " is isolated in the induced subgraph");
        }
        if (!first && it->second != previous) {
            throw std::invalid_argument("target_bits do not form a connected graph");
        }
        previous = it->second;
        first = false;
    }
}

// Used when no gate acts on more than one qubit, so no swaps are needed and only a placement is
// chosen. The order of preference is target_bits, then the qubits picked by single-qubit fidelity,
// then the identity.
std::vector<GateOperation> SABRE::all_single_qubit_mapping(
    const std::vector<GateOperation>& gates,
    const std::vector<std::shared_ptr<Measure>>& measurements) {
    if (!target_bits.empty()) {
        // The allowed range reaches the larger of chip_max_id and the last fidelity index. For
        // example, chip_max_id 4 with 7 fidelities gives the range [0, 6].
        int bound = chip_max_id;
        if (!single_qubit_fidelities.empty()) {
            bound = std::max(bound, static_cast<int>(single_qubit_fidelities.size()) - 1);
        }
        for (int bit : target_bits) {
            if (bit < 0 || bit > bound) {
                throw std::invalid_argument("target_bit " + std::to_string(bit) +
                                            " out of range [0, " + std::to_string(bound) + "]");
            }
        }
    }
    // Collects the distinct logical qubits touched by gates or measurements, in ascending order.
    // When the circuit had no measurement, execute has already added one per qubit, so all of
    // 0..num_logical-1 are counted.
    std::set<int> used;
    for (const auto& gate : gates) used.insert(gate.targets.begin(), gate.targets.end());
    for (const auto& m : measurements) used.insert(m->targets.begin(), m->targets.end());
    const auto k = static_cast<int>(used.size());

    std::vector<int> places;
    bool chosen = false;
    if (!target_bits.empty()) {
        // Duplicates in target_bits are dropped first, so the count check uses distinct bits only.
        const std::set<int> bits(target_bits.begin(), target_bits.end());
        if (static_cast<int>(bits.size()) < k) {
            throw std::invalid_argument("target_bits count (" + std::to_string(bits.size()) +
                                        ") < circuit qubit count (" + std::to_string(k) +
                                        "); not enough target qubits");
        }
        places.assign(bits.begin(), bits.end());
        chosen = true;
    } else if (!single_qubit_fidelities.empty()) {
        places = select_best_single_qubits(single_qubit_fidelities, {}, k);
        // If fewer than k qubits come back, chosen stays false and the identity layout below is
        // used.
        chosen = static_cast<int>(places.size()) == k;
    }
    if (chosen) {
        // Used qubits and places are paired, both in ascending order. For example, used {0,2,5}
        // with target_bits {7,3,9} maps 0→3, 2→7 and 5→9. Ids at or above num_logical get no
        // entry, and their targets stay as written.
        std::vector<int> mapping(num_logical, -1);
        int i = 0;
        for (int q : used) {
            if (q < num_logical) mapping[q] = places[i];
            ++i;
        }
        std::vector<GateOperation> placed = gates;
        for (auto& gate : placed) {
            for (int& t : gate.targets) {
                if (t >= 0 && t < num_logical && mapping[t] >= 0) t = mapping[t];
            }
        }
        // Both mappings are equal because no swap is inserted.
        final_mapping = mapping;
        initial_mapping = mapping;
        return placed;
    }
    const int chip_size = single_qubit_fidelities.empty()
                              ? chip_max_id + 1
                              : static_cast<int>(single_qubit_fidelities.size());
    if (chip_size < num_logical) {
        throw std::invalid_argument("Circuit requires " + std::to_string(num_logical) +
                                    " qubits, but chip only has " + std::to_string(chip_size) +
                                    " available qubits");
    }
    // Each logical i sits on physical i, and the gates are returned unchanged.
    final_mapping.resize(num_logical);
    for (int i = 0; i < num_logical; ++i) final_mapping[i] = i;
    initial_mapping = final_mapping;
    return gates;
}

void SABRE::execute(const OperationList& operations) {
    // Every pointer is checked before any state is built, so a null anywhere rejects the whole
    // list up front.
    for (const auto& op : operations) {
        stop_point();
        if (!op) {
            throw std::invalid_argument(
                "SABRE routing does not accept null BaseOperation pointers");
        }
    }
    std::vector<GateOperation> gates;
    std::vector<std::shared_ptr<Measure>> measurements;
    std::vector<GateOperation> routed;
    const FreeElsewhereOnStop free_on_stop(gates, routed);
    gates.reserve(operations.size());
    // Terminal measurements are held back and emitted after the routed gates; every other one
    // is routed in place, on its qubit, with its classical bits.
    const std::vector<char> terminal = terminal_measurements(operations);
    bool measured = false;
    bool in_place = false;
    for (size_t i = 0; i < operations.size(); ++i) {
        const auto& op = operations[i];
        // sync operations produce no gate and are dropped.
        if (op->name == "sync") continue;
        if (op->name == "measure") {
            auto measure = std::dynamic_pointer_cast<Measure>(op);
            // An operation named measure that is not a Measure object is rebuilt from its targets
            // only, with no classical bits.
            if (!measure) measure = std::make_shared<Measure>(op->targets);
            // Targets stay writable after construction; the rebuilt measurement reads one.
            if (measure->targets.size() != 1) {
                throw std::invalid_argument("Measure targets must have exactly 1 qubit");
            }
            measured = true;
            if (terminal[i] != 0) {
                measurements.push_back(std::move(measure));
            } else {
                gates.push_back(measure_routing_gate(*measure));
                in_place = true;
            }
            continue;
        }
        if (op->name == "reset" && op->targets.size() > 1) {
            // A register reset acts on each qubit alone; each is routed on its own.
            for (int t : op->targets) {
                gates.emplace_back(
                    "reset", std::vector<int>{t}, op->arg_value, SINGLE_QUBIT_OPERATION, true);
            }
            continue;
        }
        // Single-target resets and every other operation take the generic conversion.
        gates.push_back(to_gate_operation(*op));
    }

    // When the densify count is positive, logical ids were renumbered densely. Otherwise
    // num_logical is one above the largest target seen. For example, gates up to qubit 3 plus a
    // held measurement on 6 give 7.
    logical_remap = densify_logical_qubits(gates, measurements);
    logical_remapped = logical_remap.count > 0;
    if (logical_remapped) {
        num_logical = logical_remap.count;
    } else {
        num_logical = get_qubit_num_from_ir(gates);
        for (const auto& m : measurements) {
            for (int t : m->targets) num_logical = std::max(num_logical, t + 1);
        }
    }
    // A circuit with no measurement gets a terminal measurement on every logical qubit, with no
    // classical bits given.
    if (!measured) {
        for (int q = 0; q < num_logical; ++q) {
            measurements.push_back(std::make_shared<Measure>(std::vector<int>{q}));
        }
    }

    // Any operation_type above SINGLE_QUBIT_OPERATION counts as multi-qubit and sends the circuit
    // through layout and routing.
    const bool multi_qubit = std::any_of(gates.begin(), gates.end(), [](const GateOperation& g) {
        return g.operation_type > SINGLE_QUBIT_OPERATION;
    });
    if (!multi_qubit) {
        routed = all_single_qubit_mapping(gates, measurements);
    } else {
        if (!target_bits.empty()) check_target_bits_connected();
        // The layouts look at the gates only; measurements routed in place take no part.
        std::vector<GateOperation> layout_gates;
        // The filtered copy is made only when in-place measurements exist; otherwise the layouts
        // read gates directly.
        if (in_place) {
            std::copy_if(gates.begin(),
                         gates.end(),
                         std::back_inserter(layout_gates),
                         [](const GateOperation& g) { return g.name != "measure"; });
        }
        const std::vector<GateOperation>& shaping = in_place ? layout_gates : gates;
        // The layouts size their tables by the largest id too: they see the dense chip.
        const bool dense = !chip_ids_.empty();
        const CouplingList& chip_edges = dense ? dense_coupling_list_ : coupling_list;
        const std::vector<double>& chip_fidelities =
            dense ? dense_single_qubit_fidelities_ : single_qubit_fidelities;
        std::vector<int> layout;
        // vf2 is tried only for the exact name "vf2_layout". An empty result, or any other method
        // name, falls back to dense_layout_mapping.
        if (layout_method == "vf2_layout") {
            layout = vf2_layout_mapping(
                shaping, chip_edges, edge_fidelities, chip_fidelities, num_logical);
        }
        if (layout.empty()) {
            layout = dense_layout_mapping(shaping,
                                          chip_edges,
                                          edge_fidelities,
                                          chip_fidelities,
                                          num_logical,
                                          fidelity_weight);
        }
        // The gates end here: the routing takes them over.
        handed_over_ = &gates;
        // Routing runs on dense ids; restore_chip_ids then rewrites the routed targets back to the
        // chip's own ids.
        routed = route_on_dense_ids(gates, layout);
        restore_chip_ids(routed);
    }

    physical_gates.clear();
    physical_gates.reserve(routed.size() + measurements.size());
    RoutedGateRebuilder rebuild;
    for (auto& gate : routed) {
        stop_point();
        // In-place measurements come back as routing gates named measure. They are rebuilt as
        // Measure on the routed qubit, with the classical bits kept by routing_gate_bits.
        if (gate.name == "measure") {
            physical_gates.push_back(
                std::make_shared<Measure>(gate.targets, routing_gate_bits(gate), MEASURE));
        } else {
            physical_gates.push_back(rebuild(gate));
        }
    }
    // Terminal measurements follow all routed gates, on the physical qubit that final_mapping
    // gives for their logical target. For example, with final_mapping {2,0,1}, a measure on
    // logical 1 lands on physical 0. A target outside the mapping is kept as is.
    for (const auto& m : measurements) {
        const int t = m->targets.front();
        const int q =
            t >= 0 && static_cast<size_t>(t) < final_mapping.size() ? final_mapping[t] : t;
        physical_gates.push_back(std::make_shared<Measure>(std::vector<int>{q}, m->cbits, MEASURE));
    }
    // This must come last, because the measurement loop above indexes final_mapping by densified
    // ids.
    if (logical_remapped) {
        final_mapping = restore_logical_mapping(logical_remap, final_mapping);
        initial_mapping = restore_logical_mapping(logical_remap, initial_mapping);
    }
}

// The layout arrives in chip ids and is converted to dense ids, throwing before any routing if one
// is not on the chip. With no chip id table the ids are used unchanged.
std::vector<GateOperation> SABRE::execute_routing(const std::vector<GateOperation>& gates,
                                                  const std::vector<int>& initial_l2p) {
    if (chip_ids_.empty()) return route_on_dense_ids(gates, initial_l2p);
    std::vector<int> dense_l2p;
    dense_l2p.reserve(initial_l2p.size());
    for (int p : initial_l2p) {
        const int d = dense_id(p);
        if (d < 0) {
            throw std::invalid_argument("initial_l2p holds a physical qubit outside the chip: " +
                                        std::to_string(p));
        }
        dense_l2p.push_back(d);
    }
    std::vector<GateOperation> routed = route_on_dense_ids(gates, dense_l2p);
    restore_chip_ids(routed);
    return routed;
}

// A one-shot wrapper: it builds a router from the settings, runs execute, and returns the physical
// operation list.
OperationList sabre_routing(const OperationList& operations,
                            const CouplingList& coupling_list,
                            const std::vector<double>& edge_fidelities,
                            const std::vector<double>& single_qubit_fidelities,
                            const std::string& layout_method,
                            const std::vector<int>& target_bits,
                            double fidelity_threshold,
                            double fidelity_weight,
                            int extension_size,
                            double weight,
                            double decay) {
    SABRE router(coupling_list,
                 edge_fidelities,
                 single_qubit_fidelities,
                 layout_method,
                 target_bits,
                 fidelity_threshold,
                 fidelity_weight,
                 extension_size,
                 weight,
                 decay);
    router.execute(operations);
    // The router ends here: its list moves out instead of being copied.
    return std::move(router.physical_gates);
}

}  // namespace vexa
