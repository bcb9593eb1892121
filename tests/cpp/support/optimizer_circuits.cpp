/*
 * Helpers for the optimizer tests that turn OpenQASM bodies into operation lists on a fixed
 * 16-qubit register, print operation lists and DAG slots as comparable text, and build seeded
 * random circuits. random_circuit mixes uniform draws over the gate names with echoes of recent
 * operations, so that cancelling and merging patterns are common. wire_sequences and layers_by_map
 * give plain reference answers to compare against the DAG's own wire orders and layers.
 */
#include "support/optimizer_circuits.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "import/qasm_to_ir.hpp"
#include "support/unitary_oracle.hpp"

namespace test_support {

vexa::OperationList qasm_ops(const std::string& body) {
    // The fixed header declares q[16] and c[16], so `body` may only name indexes 0..15; qasm_to_ir
    // returns a pair and only its first member, the operations, is kept.
    return vexa::qasm_to_ir("OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[16];\ncreg c[16];\n" +
                            body)
        .first;
}

std::string qasm_text(const vexa::OperationList& ops) {
    std::string text;
    for (const auto& op : ops) {
        text += op->to_openqasm("q");
        text += '\n';
    }
    return text;
}

std::string slots_text(const vexa::DAGCircuit& dag) {
    std::string text;
    for (std::size_t id = 0; id < dag.graph.slots.size(); ++id) {
        const vexa::MultiGraph::NodeSlot& slot = dag.graph.slots[id];
        // Dead slots stay in the listing with an "x:" mark and their edges, so slot ids line up
        // between two dumps.
        text += std::to_string(id) + (slot.alive() ? ":" : "x:");
        // Slots with no node, or with a non-operation node, print only their edge lists.
        if (slot.node != nullptr && slot.node->is_op()) {
            const vexa::BaseOperation& op = *static_cast<const vexa::DAGOpNode&>(*slot.node).op;
            text += " " + op.name;
            for (int t : op.targets) {
                text += " " + std::to_string(t);
            }
            for (double a : op.arg_value) {
                text += " " + std::to_string(a);
            }
        }
        for (const vexa::Edge& e : slot.in) {
            text += " <" + std::to_string(e.node) + "/" + std::to_string(e.wire);
        }
        for (const vexa::Edge& e : slot.out) {
            text += " >" + std::to_string(e.node) + "/" + std::to_string(e.wire);
        }
        text += "\n";
    }
    return text;
}

namespace {

/// Number of parameters a gate name reads.
int parameter_count(const std::string& name) {
    // Looked up linearly; any name not listed reads no parameters, so "h" gives 0 while "cu" gives
    // 4.
    static const std::vector<std::pair<std::string, int>> kCounts = {
        {"p", 1},  {"r", 2},   {"rx", 1}, {"ry", 1},  {"rz", 1},  {"u1", 1},  {"u2", 2},
        {"u3", 3}, {"u", 3},   {"U", 3},  {"crx", 1}, {"cry", 1}, {"crz", 1}, {"cu1", 1},
        {"cp", 1}, {"cu3", 3}, {"cu", 4}, {"rxx", 1}, {"ryy", 1}, {"rzz", 1}, {"rzx", 1},
    };
    for (const auto& [n, c] : kCounts) {
        if (n == name) {
            return c;
        }
    }
    return 0;
}

/// The inverse name of the phase gates, or the name itself.
std::string inverse_name(const std::string& name) {
    if (name == "s") return "sdg";
    if (name == "sdg") return "s";
    if (name == "t") return "tdg";
    if (name == "tdg") return "t";
    return name;
}

}  // namespace

vexa::OperationList random_circuit(std::uint32_t seed, const RandomCircuitOptions& options) {
    std::mt19937 rng(seed);
    std::vector<std::string> names;
    // Only gates that fit on num_qubits are kept, so a later draw can always find enough distinct
    // targets.
    for (const std::string& name : vexa::AllGateNames) {
        // The upper-case spellings are aliases of u and cx; keep one name per gate.
        if (name != "U" && name != "CX" && gate_arity(name) <= options.num_qubits) {
            names.push_back(name);
        }
    }
    // The gates the level-1 passes look for, drawn more often.
    static const std::vector<std::string> kFavoured = {"h",
                                                       "x",
                                                       "z",
                                                       "s",
                                                       "sdg",
                                                       "t",
                                                       "tdg",
                                                       "rz",
                                                       "rx",
                                                       "ry",
                                                       "u1",
                                                       "cx",
                                                       "cz",
                                                       "swap",
                                                       "crz",
                                                       "crx",
                                                       "cry",
                                                       "ccx",
                                                       "y"};
    // Each favoured name is added once more, so one already taken from AllGateNames is drawn twice
    // as often as the others.
    for (const std::string& name : kFavoured) {
        if (gate_arity(name) <= options.num_qubits) {
            names.push_back(name);
        }
    }
    std::uniform_real_distribution<double> angle(-6.283185307179586, 6.283185307179586);
    auto draw_angle = [&] {
        if (options.quarter_pi_angles) {
            // k = rng() % 17 runs from 0 to 16, giving k·pi/4 − 2pi over [−2pi, 2pi] inclusive;
            // for example, k = 8 gives 0 and k = 10 gives pi/2.
            return static_cast<int>(rng() % 17) * 0.7853981633974483 - 6.283185307179586;
        }
        return angle(rng);
    };
    std::vector<int> qubits(options.num_qubits);
    std::iota(qubits.begin(), qubits.end(), 0);
    vexa::OperationList ops;
    while (static_cast<int>(ops.size()) < options.num_ops) {
        // An echo never happens for the first operation; with echo_percent 40, a roll of 0..99
        // below 40 echoes, so about 40% of the later operations are echoes.
        if (!ops.empty() && static_cast<int>(rng() % 100) < options.echo_percent) {
            // The echo copies one of the last three operations, or fewer when the list is shorter.
            // It keeps the same targets, swaps s/t with their daggers half the time and redraws
            // each parameter with chance one half.
            std::size_t window = std::min<std::size_t>(ops.size(), 3);
            const auto& earlier = ops[ops.size() - 1 - rng() % window];
            std::string name = earlier->name;
            if (rng() % 2 == 0) {
                name = inverse_name(name);
            }
            std::vector<double> params = earlier->arg_value;
            for (double& p : params) {
                if (rng() % 2 == 0) {
                    p = draw_angle();
                }
            }
            ops.push_back(vexa::create_gate(name, earlier->targets, params, false));
            continue;
        }
        const std::string& name = names[rng() % names.size()];
        int arity = gate_arity(name);
        // Shuffling and then taking the first `arity` entries gives distinct targets in random
        // order.
        std::shuffle(qubits.begin(), qubits.end(), rng);
        std::vector<int> targets(qubits.begin(), qubits.begin() + arity);
        std::vector<double> params;
        for (int i = 0; i < parameter_count(name); ++i) {
            params.push_back(draw_angle());
        }
        ops.push_back(vexa::create_gate(name, targets, params, false));
    }
    return ops;
}

std::vector<vexa::OperationList> wire_sequences(const vexa::OperationList& ops, int num_qubits) {
    std::vector<vexa::OperationList> wires(num_qubits);
    for (const auto& op : ops) {
        for (int t : op->targets) {
            // at() throws for a target outside 0..num_qubits-1; an operation on several qubits is
            // pushed, as the same shared object, onto each of its wires.
            wires.at(t).push_back(op);
        }
    }
    return wires;
}

std::vector<int> layers_by_map(const vexa::OperationList& ops) {
    std::map<int, int> last;
    std::vector<int> layers;
    layers.reserve(ops.size());
    for (const auto& op : ops) {
        int layer = 0;
        // last[q] starts at 0 for an unseen qubit. For cx 0,1 then h 1 then h 0, the layers are 1,
        // 2, 2; an operation with no targets gets layer 1.
        for (int q : op->targets) layer = std::max(layer, last[q]);
        ++layer;
        for (int q : op->targets) last[q] = layer;
        layers.push_back(layer);
    }
    return layers;
}

vexa::OperationList random_target_ops(std::mt19937& rng,
                                      std::uniform_int_distribution<int>& id,
                                      int count,
                                      int max_width) {
    vexa::OperationList ops;
    for (int i = 0; i < count; ++i) {
        std::vector<int> targets;
        // The width runs from 0 to 4, capped by max_width. The loop below redraws duplicates until
        // it has enough, so `id`'s range must hold at least `width` distinct values for it to end.
        const int width = std::min(static_cast<int>(rng() % 5), max_width);
        while (static_cast<int>(targets.size()) < width) {
            const int q = id(rng);
            if (std::find(targets.begin(), targets.end(), q) == targets.end()) {
                targets.push_back(q);
            }
        }
        // The operations carry no parameters and a default OperationType, so only their targets
        // and order matter to the tests that use them.
        ops.push_back(std::make_shared<vexa::BaseOperation>(
            "op", targets, std::vector<double>{}, vexa::OperationType{}));
    }
    return ops;
}

}  // namespace test_support
