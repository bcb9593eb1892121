/*
 * Builds gate lists for circuit tests: reproducible random circuits drawn from a list of gate
 * names, copies with qubits renamed, the unitary of a circuit over a chosen set of qubits, and
 * counts of gates per name. All randomness comes from one mt19937 seeded by the caller, so the
 * same seed and arguments give the same circuit.
 */
#include "support/block_circuits.hpp"

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>

#include "core/gate_factory.hpp"

namespace test_support {

namespace {

int parameter_count(const std::string& name) {
    static const std::map<std::string, int> kCounts = {
        {"p", 1},   {"r", 2},  {"rx", 1},  {"ry", 1},  {"rz", 1},  {"u1", 1},  {"u2", 2},
        {"u3", 3},  {"u", 3},  {"crx", 1}, {"cry", 1}, {"crz", 1}, {"cu1", 1}, {"cp", 1},
        {"cu3", 3}, {"cu", 4}, {"rxx", 1}, {"ryy", 1}, {"rzz", 1}, {"rzx", 1},
    };
    auto it = kCounts.find(name);
    // A name that is not in the table takes no parameters.
    return it == kCounts.end() ? 0 : it->second;
}

}  // namespace

vexa::OperationList random_named_circuit(std::uint32_t seed,
                                         const std::vector<std::string>& names,
                                         int num_qubits,
                                         int num_ops,
                                         bool quarter_pi_angles) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-6.283185307179586, 6.283185307179586);
    std::vector<int> qubits(num_qubits);
    std::iota(qubits.begin(), qubits.end(), 0);
    vexa::OperationList ops;
    std::vector<int> previous;
    while (static_cast<int>(ops.size()) < num_ops) {
        const std::string& name = names[rng() % names.size()];
        const int arity = gate_arity(name);
        // A name wider than the register is skipped and another name is drawn, so the loop ends
        // only once num_ops gates exist.
        if (arity > num_qubits) {
            continue;
        }
        std::vector<int> targets;
        // When the previous gate had the same arity, a third of the time its qubits are reused in
        // shuffled order, so consecutive gates often share qubits. Otherwise the first arity
        // entries of a shuffled register give distinct qubits.
        if (static_cast<int>(previous.size()) == arity && rng() % 3 == 0) {
            targets = previous;
            std::shuffle(targets.begin(), targets.end(), rng);
        } else {
            std::shuffle(qubits.begin(), qubits.end(), rng);
            targets.assign(qubits.begin(), qubits.begin() + arity);
        }
        std::vector<double> params;
        for (int i = 0; i < parameter_count(name); ++i) {
            // Quarter-pi mode gives k * 0.785... - 6.283... for k in 0..16. So k = 0 gives
            // -6.283..., k = 8 gives 0 and k = 16 gives +6.283.... Otherwise angles are uniform
            // over the same range.
            params.push_back(quarter_pi_angles ? static_cast<int>(rng() % 17) * 0.7853981633974483 -
                                                     6.283185307179586
                                               : angle(rng));
        }
        previous = targets;
        ops.push_back(vexa::create_gate(name, targets, params, false));
    }
    return ops;
}

vexa::OperationList relabel(const vexa::OperationList& ops, const std::vector<int>& labels) {
    vexa::OperationList out;
    for (const auto& op : ops) {
        std::vector<int> targets;
        for (int t : op->targets) {
            // at throws std::out_of_range for a target with no label. Otherwise qubit t becomes
            // labels[t].
            targets.push_back(labels.at(t));
        }
        out.push_back(vexa::create_gate(op->name, targets, op->arg_value, false));
    }
    return out;
}

Unitary labelled_unitary(const vexa::OperationList& ops, const std::vector<int>& labels) {
    // Inverts labels, so qubit labels[k] becomes local qubit k. For example, labels {5, 2} maps 5
    // to 0 and 2 to 1, which undoes relabel with the same labels. If a label repeats, the later
    // index wins.
    std::map<int, int> oracle_qubit;
    for (std::size_t k = 0; k < labels.size(); ++k) {
        oracle_qubit[labels[k]] = static_cast<int>(k);
    }
    vexa::OperationList local;
    for (const auto& op : ops) {
        auto copy = op->clone();
        // Targets are renumbered on the clone, not on op itself.
        for (int& t : copy->targets) {
            auto it = oracle_qubit.find(t);
            if (it == oracle_qubit.end()) {
                throw std::invalid_argument("labelled_unitary: unlabelled qubit");
            }
            t = it->second;
        }
        local.push_back(copy);
    }
    return circuit_unitary(local, static_cast<int>(labels.size()));
}

std::map<std::string, int> name_counts(const vexa::OperationList& ops) {
    std::map<std::string, int> counts;
    for (const auto& op : ops) {
        ++counts[op->name];
    }
    return counts;
}

}  // namespace test_support
