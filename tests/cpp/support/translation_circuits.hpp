// Random circuits over the fifty gates of the operation model, for the basis-translation tests:
// seeded, with random angles, on distinct random targets.
#pragma once

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "support/unitary_oracle.hpp"

namespace test_support {

/// The fifty gate names (the lists' upper-case aliases left out).
inline std::vector<std::string> fifty_gate_names() {
    std::vector<std::string> names;
    for (const auto& name : vexa::AllGateNames) {
        if (name != "U" && name != "CX") {
            names.push_back(name);
        }
    }
    return names;
}

/// Number of parameters of the gate `name`.
inline int gate_parameter_count(const std::string& name) {
    if (name == "cu") return 4;
    if (name == "u" || name == "u3" || name == "cu3") return 3;
    if (name == "r" || name == "u2") return 2;
    static const std::vector<std::string> one{
        "p", "rx", "ry", "rz", "u1", "cp", "crx", "cry", "crz", "cu1", "rxx", "ryy", "rzz", "rzx"};
    return std::find(one.begin(), one.end(), name) != one.end() ? 1 : 0;
}

/// `length` gates drawn from `names` on `num_qubits` qubits (at least the widest gate's).
inline vexa::OperationList random_circuit(std::mt19937& rng,
                                          int num_qubits,
                                          int length,
                                          const std::vector<std::string>& names) {
    std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    std::vector<int> qubits(static_cast<std::size_t>(num_qubits));
    std::iota(qubits.begin(), qubits.end(), 0);
    vexa::OperationList circuit;
    for (int i = 0; i < length; ++i) {
        const std::string& name = names[pick(rng)];
        std::shuffle(qubits.begin(), qubits.end(), rng);
        const std::vector<int> targets(qubits.begin(), qubits.begin() + gate_arity(name));
        std::vector<double> values;
        for (int k = 0; k < gate_parameter_count(name); ++k) {
            values.push_back(angle(rng));
        }
        circuit.push_back(vexa::create_gate(name, targets, values, false));
    }
    return circuit;
}

}  // namespace test_support
