// The neutral-atom pipeline on larger seeded circuits against outputs recorded from an earlier
// build: devices of hundreds to thousands of atoms, thousands of MOVEs, measurements and resets
// in the middle of the circuit (some into a shared classical bit) and barriers, so that a change
// to how routing or the second optimizer stage is run must keep every operation, its order,
// targets, parameters and classical bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "support/na_devices.hpp"
#include "support/output_hash.hpp"
#include "transpile/transpile_na.hpp"

namespace vexa {
namespace {

// `atoms` storage sites and a square operate grid of about atoms / 4 sites numbered after them.
NAQpuConfig square_device(int atoms) {
    const int side = std::max(2, static_cast<int>(std::ceil(std::sqrt(atoms / 4.0))));
    std::vector<double> errors;
    for (int i = 0; i < atoms; ++i) errors.push_back(0.001 + (i * 7919 % 1000) * 1e-5);
    std::vector<std::pair<int, int>> couplers;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const int here = r * side + c;
            if (c + 1 < side) couplers.emplace_back(here, here + 1);
            if (r + 1 < side) couplers.emplace_back(here, here + side);
        }
    }
    return test_support::na_device(errors, side * side, couplers, atoms);
}

// A one-qubit gate before each cz on a random pair, then every qubit measured.
OperationList layered_circuit(std::mt19937& rng, int qubits, int gates) {
    std::uniform_int_distribution<int> qubit(0, qubits - 1);
    OperationList ops;
    for (int g = 0; g < gates; ++g) {
        const int a = qubit(rng);
        int b = qubit(rng);
        while (b == a) b = qubit(rng);
        if (rng() % 2 == 0) {
            ops.push_back(create_gate("h", {a}, {}, false));
        } else {
            ops.push_back(create_gate("rz", {a}, {0.3}, false));
        }
        ops.push_back(create_gate("cz", {a, b}, {}, false));
    }
    for (int q = 0; q < qubits; ++q) ops.push_back(create_gate("measure", {q}, {}, false));
    return ops;
}

// The random circuit of the routing tests with cancelling pairs, measurements into the qubit's
// own bit or into bit 0, and resets mixed in; the measurements are left in place by routing.
OperationList mixed_circuit(std::mt19937& rng, int qubits, int gates) {
    static const std::vector<std::string> kFixed{"h", "x", "t", "s", "cx", "cz", "swap", "cy"};
    OperationList ops = test_support::random_na_circuit(rng, qubits, gates, false);
    std::uniform_int_distribution<int> qubit(0, qubits - 1);
    OperationList mixed;
    for (auto& op : ops) {
        if (std::find(kFixed.begin(), kFixed.end(), op->name) != kFixed.end()) {
            op = create_gate(op->name, op->targets, {}, false);
        }
        mixed.push_back(op);
        const unsigned roll = rng() % 40;
        const int q = op->targets[0];
        if (roll == 0) {
            mixed.push_back(create_gate("measure", {q}, {}, false));
        } else if (roll == 1) {
            mixed.push_back(std::make_shared<Measure>(std::vector<int>{q}, std::vector<int>{0}));
        } else if (roll == 2) {
            mixed.push_back(create_gate("reset", {qubit(rng)}, {}, false));
        } else if (roll < 6) {
            mixed.push_back(create_gate(op->name, op->targets, op->arg_value, false));
        } else if (roll < 8) {
            mixed.push_back(create_gate("x", {q}, {}, false));
        }
    }
    for (int q = 0; q < qubits; ++q) mixed.push_back(create_gate("measure", {q}, {}, false));
    return mixed;
}

std::uint64_t hash_of(const OperationList& ops) {
    test_support::OutputHash h;
    h.add(ops.size());
    for (const auto& op : ops) {
        h.add_text(op->name);
        h.add_int(op->operation_type);
        for (int t : op->targets) h.add_int(t);
        for (double p : op->arg_value) h.add_double(p);
        for (int c : classical_bits_of(*op)) h.add_int(c);
    }
    return h.value();
}

struct Case {
    const char* name;
    int atoms;
    int gates;
    bool mixed;
    unsigned seed;
};

const Case kCases[] = {
    {"layered_2000_atoms", 2000, 3000, false, 11},
    {"layered_300_atoms", 300, 2000, false, 12},
    {"mixed_200_atoms", 200, 2500, true, 13},
    {"mixed_40_atoms", 40, 1500, true, 14},
};

const std::vector<std::vector<std::string>>& bases() {
    static const std::vector<std::vector<std::string>> kBases{{"cx", "rz", "sx", "x"},
                                                              {"cz", "rx", "ry", "rz"}};
    return kBases;
}

// Recorded before routing and the second optimizer stage were made faster.
const std::map<std::string, std::uint64_t> kRecorded{
    {"layered_2000_atoms_l0_b0", 0x32cb6662bdfe8816ull},
    {"layered_2000_atoms_l0_b1", 0xa9504063bd78c0e4ull},
    {"layered_2000_atoms_l1_b0", 0x9a55ccc7ea9b1ff7ull},
    {"layered_2000_atoms_l1_b1", 0x738439aa17b34bf9ull},
    {"layered_2000_atoms_l2_b0", 0x9a55ccc7ea9b1ff7ull},
    {"layered_2000_atoms_l2_b1", 0x738439aa17b34bf9ull},
    {"layered_2000_atoms_l3_b0", 0xac8216a7a2758e8bull},
    {"layered_2000_atoms_l3_b1", 0xe88a61cd2f593811ull},
    {"layered_300_atoms_l0_b0", 0x3508a6e0f15921c4ull},
    {"layered_300_atoms_l0_b1", 0x1017bd954863febdull},
    {"layered_300_atoms_l1_b0", 0xd626be9c379a3e8bull},
    {"layered_300_atoms_l1_b1", 0x9f4b71dd5bfb3164ull},
    {"layered_300_atoms_l2_b0", 0xc837ea7d696b700full},
    {"layered_300_atoms_l2_b1", 0x9f4b71dd5bfb3164ull},
    {"layered_300_atoms_l3_b0", 0x045bf5af2c8c37afull},
    {"layered_300_atoms_l3_b1", 0x3945962352fcfdd8ull},
    {"mixed_200_atoms_l0_b0", 0xe50cd442e234f9e3ull},
    {"mixed_200_atoms_l0_b1", 0x711e917d71c44960ull},
    {"mixed_200_atoms_l1_b0", 0xfe6bd13ec9d16f0cull},
    {"mixed_200_atoms_l1_b1", 0xfcc1266d35d4857bull},
    {"mixed_200_atoms_l2_b0", 0xaa3044de80a7b825ull},
    {"mixed_200_atoms_l2_b1", 0xfcc1266d35d4857bull},
    {"mixed_200_atoms_l3_b0", 0x49204fada9b489a6ull},
    {"mixed_200_atoms_l3_b1", 0xe41b8b5f55949c79ull},
    {"mixed_40_atoms_l0_b0", 0xbc62793bc9936035ull},
    {"mixed_40_atoms_l0_b1", 0x504e51258d126226ull},
    {"mixed_40_atoms_l1_b0", 0xb6ef132ed518c853ull},
    {"mixed_40_atoms_l1_b1", 0x2247d853dd082083ull},
    {"mixed_40_atoms_l2_b0", 0x14582a52861c197bull},
    {"mixed_40_atoms_l2_b1", 0x2247d853dd082083ull},
    {"mixed_40_atoms_l3_b0", 0x2e2eea429565cb56ull},
    {"mixed_40_atoms_l3_b1", 0x52aa123b1d1f435dull},
};

TEST(TranspileNALargeRecorded, SameOutputAsRecorded) {
    for (const Case& c : kCases) {
        std::mt19937 rng(c.seed);
        const OperationList ops =
            c.mixed ? mixed_circuit(rng, c.atoms, c.gates) : layered_circuit(rng, c.atoms, c.gates);
        const NAQpuConfig device = square_device(c.atoms);
        for (int level = 0; level <= 3; ++level) {
            for (size_t b = 0; b < bases().size(); ++b) {
                const std::string name =
                    std::string(c.name) + "_l" + std::to_string(level) + "_b" + std::to_string(b);
                const std::uint64_t value =
                    hash_of(transpile_na_from_ir(ops, c.atoms, bases()[b], device, level, "default")
                                .basis_gate_list);
                test_support::check_recorded(kRecorded, name, value);
            }
        }
    }
}

}  // namespace
}  // namespace vexa
