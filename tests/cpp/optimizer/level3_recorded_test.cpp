// Level 3 against outputs recorded from an earlier build, on circuits long and dense enough that
// the resynthesis goes round many times: layers of random two-qubit unitaries on random qubit
// pairs written in u3 and cx (the shape of quantum-volume circuits), and random device-basis
// circuits. Work that only makes the resynthesis cheaper must give the same operations, in the
// same order, with the same targets and parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "optimizer/optimizer.hpp"
#include "support/block_circuits.hpp"
#include "support/output_hash.hpp"

namespace vexa {
namespace {

constexpr detail::ChunkThresholds kSmallChunks{400, 400};

std::uint64_t hash_of(const OperationList& ops) {
    test_support::OutputHash h;
    h.add(ops.size());
    for (const auto& op : ops) {
        h.add_text(op->name);
        for (int t : op->targets) h.add_int(t);
        for (double p : op->arg_value) h.add_double(p);
    }
    return h.value();
}

/// `layers` layers; in each, the qubits are shuffled and every pair gets a random two-qubit
/// unitary as u3, u3, then three times cx followed by u3 on both qubits.
OperationList layered_two_qubit_unitaries(std::uint32_t seed, int num_qubits, int layers) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.141592653589793, 3.141592653589793);
    std::vector<int> qubits(num_qubits);
    std::iota(qubits.begin(), qubits.end(), 0);
    OperationList ops;
    auto u3 = [&](int q) {
        ops.push_back(create_gate("u3", {q}, {angle(rng), angle(rng), angle(rng)}, false));
    };
    for (int layer = 0; layer < layers; ++layer) {
        std::shuffle(qubits.begin(), qubits.end(), rng);
        for (int i = 0; i + 1 < num_qubits; i += 2) {
            const int a = qubits[i];
            const int b = qubits[i + 1];
            u3(a);
            u3(b);
            for (int k = 0; k < 3; ++k) {
                ops.push_back(create_gate(
                    "cx", k % 2 == 0 ? std::vector<int>{a, b} : std::vector<int>{b, a}, {}, false));
                u3(a);
                u3(b);
            }
        }
    }
    return ops;
}

struct Case {
    std::string name;
    OperationList ops;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"layered_q10", layered_two_qubit_unitaries(31, 10, 40)});
    out.push_back({"layered_q17", layered_two_qubit_unitaries(32, 17, 30)});
    out.push_back({"layered_q24", layered_two_qubit_unitaries(35, 24, 80)});
    out.push_back({"u3_cx_random",
                   test_support::random_named_circuit(33, {"u3", "cx", "cx"}, 12, 4000, false)});
    out.push_back({"device_random",
                   test_support::random_named_circuit(
                       34, {"cx", "rz", "sx", "x", "cx", "cx"}, 9, 4000, true)});
    return out;
}

const std::vector<BasisGates>& bases() {
    static const std::vector<BasisGates> kBases{std::nullopt,
                                                std::set<std::string>{"cx", "rz", "sx", "x"},
                                                std::set<std::string>{"u3", "cx"}};
    return kBases;
}

// Recorded before the resynthesis kept its look-ups in binary keys.
const std::map<std::string, std::uint64_t> kRecorded{
    {"layered_q10_b0_serial", 0x9115d59914821cbbull},
    {"layered_q10_b0_threads", 0x7bd204291c957a6bull},
    {"layered_q10_b1_serial", 0x467534221f31d6a5ull},
    {"layered_q10_b1_threads", 0xc28dcfba4e17cbdeull},
    {"layered_q10_b2_serial", 0x9115d59914821cbbull},
    {"layered_q10_b2_threads", 0x7bd204291c957a6bull},
    {"layered_q17_b0_serial", 0x83445f123c772ccfull},
    {"layered_q17_b0_threads", 0x7ff1ac7365f468a1ull},
    {"layered_q17_b1_serial", 0x99c9ca4bdb685fbbull},
    {"layered_q17_b1_threads", 0x0701c04707a02e24ull},
    {"layered_q17_b2_serial", 0x83445f123c772ccfull},
    {"layered_q17_b2_threads", 0x7ff1ac7365f468a1ull},
    {"layered_q24_b0_serial", 0xa5a0e0ebe9a65b4full},
    {"layered_q24_b0_threads", 0xf0fa91a60c2b9b4eull},
    {"layered_q24_b1_serial", 0xc24744b85f9dc5e9ull},
    {"layered_q24_b1_threads", 0x5da3fdea3cb94e58ull},
    {"layered_q24_b2_serial", 0xa5a0e0ebe9a65b4full},
    {"layered_q24_b2_threads", 0xf0fa91a60c2b9b4eull},
    {"u3_cx_random_b0_serial", 0x15c535c203f9414full},
    {"u3_cx_random_b0_threads", 0x85558d31f30cf2d5ull},
    {"u3_cx_random_b1_serial", 0x7d9d36cf1e1f0167ull},
    {"u3_cx_random_b1_threads", 0xdce8a554a8eee51bull},
    {"u3_cx_random_b2_serial", 0x2a6ceca394f8e91full},
    {"u3_cx_random_b2_threads", 0xa213029465997b85ull},
    {"device_random_b0_serial", 0x6f8746e971bcbd49ull},
    {"device_random_b0_threads", 0x83e34d3616a6e91full},
    {"device_random_b1_serial", 0x9bd2ba6d7a355930ull},
    {"device_random_b1_threads", 0xe4c02df77983128dull},
    {"device_random_b2_serial", 0xa0acec033bb55366ull},
    {"device_random_b2_threads", 0x13617ea301ef8d85ull},
};

TEST(Level3Recorded, SameOutputAsRecorded) {
    for (const Case& c : cases()) {
        for (std::size_t b = 0; b < bases().size(); ++b) {
            const std::string prefix = c.name + "_b" + std::to_string(b);
            const std::vector<std::pair<std::string, std::uint64_t>> outputs{
                {prefix + "_serial", hash_of(optimize(c.ops, 3, false, bases()[b], 1, false))},
                {prefix + "_threads",
                 hash_of(detail::optimize(
                     c.ops, 3, false, bases()[b], 2, false, nullptr, false, kSmallChunks))}};
            for (const auto& [name, value] : outputs) {
                test_support::check_recorded(kRecorded, name, value);
            }
        }
    }
}

}  // namespace
}  // namespace vexa
