/*
 * Supplies the bases and the seeded random circuits of the level-3 oracle tests, choosing between
 * the general random_circuit and the basis-restricted random_named_circuit.
 */
#include "support/level3_cases.hpp"

#include "support/block_circuits.hpp"
#include "support/optimizer_circuits.hpp"

namespace test_support {

std::vector<vexa::BasisGates> level3_bases() {
    using Names = std::set<std::string>;
    return {std::nullopt,
            Names{"u3", "cx"},
            Names{"u", "cz"},
            Names{"u3", "cz"},
            Names{"cx", "rz", "sx", "x"},
            Names{"rx", "ry", "rz", "cx"}};
}

vexa::OperationList level3_circuit(
    std::uint32_t seed, std::size_t basis_index, int num_qubits, int num_ops, bool any_gates) {
    // at() throws std::out_of_range for an index past the six bases; index 0 is the absent basis.
    const vexa::BasisGates basis = level3_bases().at(basis_index);
    if (any_gates || !basis) {
        RandomCircuitOptions options;
        options.num_qubits = num_qubits;
        options.num_ops = num_ops;
        // Even seeds use quarter-pi angles here, while the basis path below uses them when the
        // seed is a multiple of 3.
        options.quarter_pi_angles = seed % 2 == 0;
        return random_circuit(seed, options);
    }
    // Names come out of the set in sorted order, so the list for a basis is the same on every run.
    std::vector<std::string> names(basis->begin(), basis->end());
    if (num_qubits < 2) {
        std::erase_if(names, [](const std::string& n) { return n == "cx" || n == "cz"; });
    } else {
        // Two-qubit gates as often as all one-qubit ones together, as in device circuits.
        const std::string two = basis->count("cx") != 0 ? "cx" : "cz";
        // Adds basis->size()-1 extra copies of the two-qubit name: for {cx, rz, sx, x} the list
        // becomes cx, rz, sx, x, cx, cx, cx.
        for (std::size_t i = 1; i < basis->size(); ++i) {
            names.push_back(two);
        }
    }
    return random_named_circuit(seed, names, num_qubits, num_ops, seed % 3 == 0);
}

}  // namespace test_support
