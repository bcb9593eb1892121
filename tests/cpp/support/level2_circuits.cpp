/*
 * Builds seeded random circuits for the level-2 optimizer tests by mixing single gates from a
 * fixed table of kinds with planted multi-gate motifs. random_level2_circuit first filters the
 * kind table and the motif list against the allowed names and the qubit count. It then loops,
 * reshuffling the qubit order each round, so that motif wires and gate targets land on distinct
 * random qubits. within_basis is the matching check that every produced name lies in a basis.
 */
#include "support/level2_circuits.hpp"

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"

namespace test_support {

namespace {

// One entry of the gate table: its name, how many distinct qubits it acts on, and how many angle
// parameters create_gate is given for it.
struct Kind {
    const char* name;
    int arity;
    int params;
};

constexpr Kind kKinds[] = {
    {"h", 1, 0},   {"x", 1, 0},  {"y", 1, 0},    {"z", 1, 0},   {"s", 1, 0},
    {"sdg", 1, 0}, {"t", 1, 0},  {"tdg", 1, 0},  {"sx", 1, 0},  {"sxdg", 1, 0},
    {"rz", 1, 1},  {"rx", 1, 1}, {"ry", 1, 1},   {"u1", 1, 1},  {"u3", 1, 3},
    {"cx", 2, 0},  {"cz", 2, 0}, {"swap", 2, 0}, {"ccx", 3, 0},
};

/// A planted sub-circuit: gates on local wires 0..2.
struct Motif {
    // Each pair is a gate name and its local wires; wire w is later replaced by the w-th qubit of
    // the current shuffle, so a motif's wires always land on distinct qubits.
    std::vector<std::pair<const char*, std::vector<int>>> gates;
};

// A function-local static, so the table is built once on first use; the longest motif has six
// gates, which bounds how far a circuit can overshoot num_ops.
const std::vector<Motif>& motifs() {
    static const std::vector<Motif> kMotifs = {
        {{{"h", {0}}, {"s", {0}}, {"h", {0}}}},
        {{{"h", {0}}, {"sdg", {0}}, {"h", {0}}}},
        {{{"h", {0}}, {"h", {1}}, {"cx", {0, 1}}, {"h", {0}}, {"h", {1}}}},
        {{{"h", {1}}, {"s", {1}}, {"cx", {0, 1}}, {"sdg", {1}}, {"h", {1}}}},
        {{{"h", {1}}, {"sdg", {1}}, {"cx", {0, 1}}, {"s", {1}}, {"h", {1}}}},
        {{{"rz", {1}}, {"h", {1}}, {"cx", {0, 1}}, {"h", {1}}, {"rz", {1}}}},
        {{{"rz", {1}}, {"cx", {0, 1}}, {"rz", {1}}, {"cx", {0, 1}}, {"rz", {1}}}},
        {{{"rz", {0}}, {"cx", {0, 1}}, {"rz", {0}}}},
        {{{"rz", {0}}, {"cx", {1, 0}}, {"cx", {0, 2}}, {"cx", {1, 0}}, {"rz", {0}}}},
        {{{"t", {0}}, {"h", {0}}, {"x", {0}}, {"h", {0}}, {"tdg", {0}}}},
        {{{"cx", {0, 1}}, {"rz", {0}}, {"x", {1}}, {"cx", {0, 1}}}},
        {{{"cx", {0, 1}}, {"cx", {0, 2}}, {"cx", {0, 1}}}},
        {{{"cx", {0, 1}}, {"cx", {2, 1}}, {"cx", {0, 1}}}},
        {{{"cx", {0, 1}}, {"h", {1}}, {"cx", {1, 2}}, {"h", {1}}, {"cx", {0, 1}}}},
        {{{"s", {0}}, {"cx", {0, 1}}, {"sdg", {0}}}},
        {{{"h", {0}}, {"t", {0}}, {"h", {0}}, {"h", {0}}, {"tdg", {0}}, {"h", {0}}}},
    };
    return kMotifs;
}

}  // namespace

vexa::OperationList random_level2_circuit(std::uint32_t seed,
                                          int num_qubits,
                                          int num_ops,
                                          const std::set<std::string>& names) {
    std::mt19937 rng(seed);
    std::vector<Kind> kinds;
    for (const Kind& k : kKinds) {
        // Kinds that need more qubits than exist are dropped, so with one qubit no cx, cz, swap or
        // ccx is drawn; if nothing survives, the loop below never runs and the circuit is empty.
        if (names.count(k.name) != 0 && k.arity <= num_qubits) {
            kinds.push_back(k);
        }
    }
    std::vector<const Motif*> usable;
    for (const Motif& m : motifs()) {
        bool ok = true;
        // A motif is usable only if every gate name is allowed and its highest wire fits; e.g. the
        // motifs with cx(0,2) or cx(1,2) need three qubits.
        for (const auto& [name, wires] : m.gates) {
            ok = ok && names.count(name) != 0;
            for (int w : wires) {
                ok = ok && w < num_qubits;
            }
        }
        if (ok) {
            usable.push_back(&m);
        }
    }
    std::uniform_real_distribution<double> uniform(-3.2, 3.2);
    auto angle = [&] {
        // Half the time a uniform angle in (-3.2, 3.2), otherwise k times the constant step for k
        // drawn from 0..8.
        return rng() % 2 == 0 ? uniform(rng) : static_cast<int>(rng() % 9) * 0.7853981633974483;
    };
    std::vector<int> qubits(num_qubits);
    std::iota(qubits.begin(), qubits.end(), 0);
    vexa::OperationList ops;
    // The size test runs only between rounds, so a planted motif is always kept whole; for num_ops
    // > 0 the result has between num_ops and num_ops+5 operations.
    while (static_cast<int>(ops.size()) < num_ops && !kinds.empty()) {
        std::shuffle(qubits.begin(), qubits.end(), rng);
        // About 35 of 100 rounds plant a motif when any is usable; only the rz gates of a motif
        // get an angle, and its other gates take none.
        if (!usable.empty() && rng() % 100 < 35) {
            for (const auto& [name, wires] : usable[rng() % usable.size()]->gates) {
                std::vector<int> targets;
                for (int w : wires) {
                    targets.push_back(qubits[w]);
                }
                std::vector<double> params;
                if (std::string(name) == "rz") {
                    params.push_back(angle());
                }
                ops.push_back(vexa::create_gate(name, targets, params, false));
            }
            continue;
        }
        const Kind& k = kinds[rng() % kinds.size()];
        // The first arity entries of the fresh shuffle give distinct targets.
        std::vector<int> targets(qubits.begin(), qubits.begin() + k.arity);
        std::vector<double> params;
        for (int i = 0; i < k.params; ++i) {
            params.push_back(angle());
        }
        ops.push_back(vexa::create_gate(k.name, targets, params, false));
    }
    return ops;
}

bool within_basis(const vexa::OperationList& ops, const std::set<std::string>& basis) {
    // An empty operation list passes.
    return std::all_of(
        ops.begin(), ops.end(), [&](const auto& op) { return basis.count(op->name) != 0; });
}

}  // namespace test_support
