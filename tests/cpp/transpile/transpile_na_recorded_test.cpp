// The neutral-atom pipeline against outputs recorded from an earlier build: seeded circuits on
// seeded devices at every level. A change to how the second optimizer stage is run must give
// the same operations, in the same order, with the same targets and parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "support/na_devices.hpp"
#include "support/output_hash.hpp"
#include "transpile/transpile_na.hpp"

namespace vexa {
namespace {

// The position of each basis in this list is the b in every "_bN" key of kRecorded, so reordering
// or inserting a basis would pair each recorded hash with a different basis. The list is a
// function-local static, built once on first call and shared by every case.
const std::vector<std::vector<std::string>>& bases() {
    static const std::vector<std::vector<std::string>> kBases{
        {"cx", "rz", "sx", "x"}, {"cz", "rx", "ry", "rz"}, {"cx", "u3"}};
    return kBases;
}

// A device of `atoms` storage sites and a side x side operate grid.
NAQpuConfig grid_device(int atoms, int side) {
    std::vector<double> errors;
    // Each atom's error rate depends only on its index, not on any generator: 0.001 + (i * 7919 %
    // 1000) * 1e-5, which always lies between 0.001 and 0.01099. For example, atom 1 gets 0.001 +
    // 919e-5 = 0.01019 and atom 2 gets 0.001 + 838e-5 = 0.00938, so the device is the same on
    // every run.
    for (int i = 0; i < atoms; ++i) errors.push_back(0.001 + (i * 7919 % 1000) * 1e-5);
    std::vector<std::pair<int, int>> couplers;
    // Operate sites are numbered row-major as r * side + c. Each site is coupled only to its right
    // and lower neighbours, so no pair is listed twice and a grid has 2 * side * (side - 1)
    // couplers. For side 4 that is 24, and site 5 couples to 6 and 9.
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const int here = r * side + c;
            if (c + 1 < side) couplers.emplace_back(here, here + 1);
            if (r + 1 < side) couplers.emplace_back(here, here + side);
        }
    }
    // The helper receives the per-atom errors, a count of side * side operate sites, the grid
    // couplers and the atom count.
    return test_support::na_device(errors, side * side, couplers, atoms);
}

// The generator is taken by reference, so the draws made here continue the caller's stream.
// Whatever the caller drew before, such as a device, changes this circuit.
OperationList circuit(std::mt19937& rng, int qubits, int gates) {
    static const std::vector<std::string> kFixed{"h", "x", "t", "s", "cx", "cz", "swap", "cy"};
    OperationList ops = test_support::random_na_circuit(rng, qubits, gates, false);
    for (auto& op : ops) {
        // Gates named in kFixed are rebuilt with an empty parameter list, which drops any
        // arguments the generator attached. All other names keep their arg_value as drawn.
        const bool fixed = std::find(kFixed.begin(), kFixed.end(), op->name) != kFixed.end();
        if (fixed) op = create_gate(op->name, op->targets, {}, false);
    }
    // A final measurement of every qubit is appended in qubit order, with no classical bit given,
    // so each output ends with these measurements.
    for (int q = 0; q < qubits; ++q) ops.push_back(create_gate("measure", {q}, {}, false));
    return ops;
}

// Folds, in list order, each operation's name, then its targets, then its parameters. The
// operation type and classical bits are not added, so only a change in name, target, parameter or
// order changes this hash.
std::uint64_t hash_of(const OperationList& ops) {
    test_support::OutputHash h;
    for (const auto& op : ops) {
        h.add_text(op->name);
        for (int t : op->targets) h.add_int(t);
        for (double p : op->arg_value) h.add_double(p);
    }
    return h.value();
}

// Recorded before the second stage ran on all stretches at once. The rows of levels 2 and 3 were
// recorded again when those levels began to finish the level-1 work in place and to resynthesize
// in device bases; the routing they follow is unchanged.
const std::map<std::string, std::uint64_t> kRecorded{
    {"random_s1_l0_b0", 0xd8f90825e572035eull}, {"grid_s1_l0_b0", 0xdb3c4874e7b611e1ull},
    {"random_s1_l0_b1", 0x102271458dd3156bull}, {"grid_s1_l0_b1", 0xfe742afed5a8917aull},
    {"random_s1_l0_b2", 0xc238e1955ddd9aa5ull}, {"grid_s1_l0_b2", 0xe401d19a5c1b3670ull},
    {"random_s1_l1_b0", 0xde021064066b6c79ull}, {"grid_s1_l1_b0", 0x60987377f9fd5e94ull},
    {"random_s1_l1_b1", 0x4c76d009400e51d4ull}, {"grid_s1_l1_b1", 0x48af58d525211aadull},
    {"random_s1_l1_b2", 0xa111223867811d19ull}, {"grid_s1_l1_b2", 0x66f155d37717d0dfull},
    {"random_s1_l2_b0", 0xde021064066b6c79ull}, {"grid_s1_l2_b0", 0xf3509b70e72a6f2bull},
    {"random_s1_l2_b1", 0x4c76d009400e51d4ull}, {"grid_s1_l2_b1", 0x48af58d525211aadull},
    {"random_s1_l2_b2", 0xa111223867811d19ull}, {"grid_s1_l2_b2", 0x66f155d37717d0dfull},
    {"random_s1_l3_b0", 0xe961a1dd22793de4ull}, {"grid_s1_l3_b0", 0x80cfeebbdf014c88ull},
    {"random_s1_l3_b1", 0x94df35aeb094cf56ull}, {"grid_s1_l3_b1", 0x4065a750514e5d1full},
    {"random_s1_l3_b2", 0x79ee8d6698846315ull}, {"grid_s1_l3_b2", 0x1dbe26730e0f4bf5ull},
    {"random_s2_l0_b0", 0x62ad3c3a84f9219full}, {"grid_s2_l0_b0", 0x15e1aeb311c520e6ull},
    {"random_s2_l0_b1", 0xb4299c896545fa87ull}, {"grid_s2_l0_b1", 0x5d82618d021e01faull},
    {"random_s2_l0_b2", 0x3a6dd7c335d137c7ull}, {"grid_s2_l0_b2", 0x86cb5bd3d8bf09f2ull},
    {"random_s2_l1_b0", 0xd350a0e1c9b53bf5ull}, {"grid_s2_l1_b0", 0xc4cacd83c10c6c86ull},
    {"random_s2_l1_b1", 0x0df424396a802260ull}, {"grid_s2_l1_b1", 0x46965195cfc61f3bull},
    {"random_s2_l1_b2", 0x1982593af34bb35bull}, {"grid_s2_l1_b2", 0xfc070472615ee9dcull},
    {"random_s2_l2_b0", 0x5d26caeaebf2788full}, {"grid_s2_l2_b0", 0xffa950233913c8e4ull},
    {"random_s2_l2_b1", 0x0df424396a802260ull}, {"grid_s2_l2_b1", 0x46965195cfc61f3bull},
    {"random_s2_l2_b2", 0x1982593af34bb35bull}, {"grid_s2_l2_b2", 0xfc070472615ee9dcull},
    {"random_s2_l3_b0", 0x1091d2479639a343ull}, {"grid_s2_l3_b0", 0xf985ae6ba1d4c8b1ull},
    {"random_s2_l3_b1", 0x2b0b643a4c4383adull}, {"grid_s2_l3_b1", 0xeb086c4e816310b6ull},
    {"random_s2_l3_b2", 0x109d009808735163ull}, {"grid_s2_l3_b2", 0x8761c3c9f17d932bull},
    {"random_s3_l0_b0", 0xc2657f3459371719ull}, {"grid_s3_l0_b0", 0x13fc00353daf5e35ull},
    {"random_s3_l0_b1", 0x0d2f1420d075c642ull}, {"grid_s3_l0_b1", 0x3626f2bb6ba20ee4ull},
    {"random_s3_l0_b2", 0xab24505cf02e0a50ull}, {"grid_s3_l0_b2", 0xadafb2865dbf8646ull},
    {"random_s3_l1_b0", 0xbb3d208bf8bf296aull}, {"grid_s3_l1_b0", 0x85a7b733e5ea9656ull},
    {"random_s3_l1_b1", 0x54dc3018c691724dull}, {"grid_s3_l1_b1", 0xc516de4e6b818344ull},
    {"random_s3_l1_b2", 0x941c2b97f9985ed5ull}, {"grid_s3_l1_b2", 0x94fc41b7a8dfd283ull},
    {"random_s3_l2_b0", 0x84b0895942647165ull}, {"grid_s3_l2_b0", 0x20227599dbd29645ull},
    {"random_s3_l2_b1", 0x54dc3018c691724dull}, {"grid_s3_l2_b1", 0xc516de4e6b818344ull},
    {"random_s3_l2_b2", 0x941c2b97f9985ed5ull}, {"grid_s3_l2_b2", 0x94fc41b7a8dfd283ull},
    {"random_s3_l3_b0", 0x7f8179f0aee7f575ull}, {"grid_s3_l3_b0", 0x66852a312ed7ae10ull},
    {"random_s3_l3_b1", 0x4be0abef89a2cd2aull}, {"grid_s3_l3_b1", 0xb65137e8f80491dcull},
    {"random_s3_l3_b2", 0x5ca141198202a94dull}, {"grid_s3_l3_b2", 0x70b2969a2f7cb305ull},
    {"random_s4_l0_b0", 0xcdb8c753fbf7c6e2ull}, {"grid_s4_l0_b0", 0xd95a1b13a498bcf4ull},
    {"random_s4_l0_b1", 0xd87ff37c36a2014full}, {"grid_s4_l0_b1", 0xb35d90ca704d436eull},
    {"random_s4_l0_b2", 0xfe42a6b85e01af7bull}, {"grid_s4_l0_b2", 0x112abfce10689486ull},
    {"random_s4_l1_b0", 0xa01bb1eeb9843e97ull}, {"grid_s4_l1_b0", 0x9c09761d97a032ffull},
    {"random_s4_l1_b1", 0x5beec1d5b3f3c952ull}, {"grid_s4_l1_b1", 0x496a5ca3c43c3be9ull},
    {"random_s4_l1_b2", 0x2665c161f835b958ull}, {"grid_s4_l1_b2", 0xf1e69177652d7e20ull},
    {"random_s4_l2_b0", 0x9e52aa1039aa7f3bull}, {"grid_s4_l2_b0", 0x82ed36ec08bfab2full},
    {"random_s4_l2_b1", 0x5beec1d5b3f3c952ull}, {"grid_s4_l2_b1", 0x496a5ca3c43c3be9ull},
    {"random_s4_l2_b2", 0x2665c161f835b958ull}, {"grid_s4_l2_b2", 0xf1e69177652d7e20ull},
    {"random_s4_l3_b0", 0x78b1789fba1dc453ull}, {"grid_s4_l3_b0", 0xa4c92ddbe67e6f4eull},
    {"random_s4_l3_b1", 0x3b8d475dc361a757ull}, {"grid_s4_l3_b1", 0xbc4bebce2b4681a4ull},
    {"random_s4_l3_b2", 0xe01cd2c3478503bdull}, {"grid_s4_l3_b2", 0x03bd7c6ece1df798ull},
    {"random_s5_l0_b0", 0xf4702a2382f1b4a2ull}, {"grid_s5_l0_b0", 0x39c3a896cb36d837ull},
    {"random_s5_l0_b1", 0x0eeb1e8eaef1fcfeull}, {"grid_s5_l0_b1", 0xbf888b9928494e78ull},
    {"random_s5_l0_b2", 0x11b4512ec81f05c0ull}, {"grid_s5_l0_b2", 0xa1c01df57b7e3d8cull},
    {"random_s5_l1_b0", 0xb02c4211dda39e76ull}, {"grid_s5_l1_b0", 0xaa8a88dd5615bb4full},
    {"random_s5_l1_b1", 0x43620e1662907bf6ull}, {"grid_s5_l1_b1", 0xf2c481e6d021fac8ull},
    {"random_s5_l1_b2", 0xfb38c4a085ad806aull}, {"grid_s5_l1_b2", 0x4ec9d2b036c43053ull},
    {"random_s5_l2_b0", 0x6752aed24b968406ull}, {"grid_s5_l2_b0", 0xda62a0e89af7d05cull},
    {"random_s5_l2_b1", 0x43620e1662907bf6ull}, {"grid_s5_l2_b1", 0xf2c481e6d021fac8ull},
    {"random_s5_l2_b2", 0xfb38c4a085ad806aull}, {"grid_s5_l2_b2", 0x4ec9d2b036c43053ull},
    {"random_s5_l3_b0", 0xf9d9c07f206da1c2ull}, {"grid_s5_l3_b0", 0x32bc15064d5a0b1full},
    {"random_s5_l3_b1", 0xacd11f7bc140ce2full}, {"grid_s5_l3_b1", 0x0f1ff0540cfa729dull},
    {"random_s5_l3_b2", 0xec08f6e8642b9329ull}, {"grid_s5_l3_b2", 0x5abc9b7112ea8b51ull},
    {"random_s6_l0_b0", 0x20b8b8c89ba96bbcull}, {"grid_s6_l0_b0", 0xd265229d50f4fc66ull},
    {"random_s6_l0_b1", 0xb3be1d5cf4d78f38ull}, {"grid_s6_l0_b1", 0xaa2f36ceff084ca9ull},
    {"random_s6_l0_b2", 0x453a4d6f2e2fb35cull}, {"grid_s6_l0_b2", 0xc65477bd22c5d375ull},
    {"random_s6_l1_b0", 0xaa3f58f591bf756full}, {"grid_s6_l1_b0", 0x298a055009514f53ull},
    {"random_s6_l1_b1", 0x27ae7df10f4cc265ull}, {"grid_s6_l1_b1", 0x28b8200edd61c676ull},
    {"random_s6_l1_b2", 0xe99e76428df74b30ull}, {"grid_s6_l1_b2", 0xcada82d70144a0a3ull},
    {"random_s6_l2_b0", 0x2dfb3255632196b7ull}, {"grid_s6_l2_b0", 0x42727fcc5f2eeea0ull},
    {"random_s6_l2_b1", 0x27ae7df10f4cc265ull}, {"grid_s6_l2_b1", 0x28b8200edd61c676ull},
    {"random_s6_l2_b2", 0xe99e76428df74b30ull}, {"grid_s6_l2_b2", 0xcada82d70144a0a3ull},
    {"random_s6_l3_b0", 0x57d5f082710f7821ull}, {"grid_s6_l3_b0", 0x99a134673b406c26ull},
    {"random_s6_l3_b1", 0xfb99e1f3bdbbd14aull}, {"grid_s6_l3_b1", 0x4033e944519207a8ull},
    {"random_s6_l3_b2", 0xa715f8354f9bd46eull}, {"grid_s6_l3_b2", 0x3812631a69a0d64aull},
    {"random_s7_l0_b0", 0x7638be11a299e9a6ull}, {"grid_s7_l0_b0", 0x40879427cb79a18bull},
    {"random_s7_l0_b1", 0xa9bd70391e74fbbdull}, {"grid_s7_l0_b1", 0x0a50ced04caf4cd9ull},
    {"random_s7_l0_b2", 0xf0eeef13196f22f7ull}, {"grid_s7_l0_b2", 0xd03ed33096b880c5ull},
    {"random_s7_l1_b0", 0x16583de9db422175ull}, {"grid_s7_l1_b0", 0xc290c1bad38408f0ull},
    {"random_s7_l1_b1", 0xfdbde5d7f166b6aaull}, {"grid_s7_l1_b1", 0xf65f59c616455524ull},
    {"random_s7_l1_b2", 0xaeabde006ca2d06cull}, {"grid_s7_l1_b2", 0xc180768a4a624fa4ull},
    {"random_s7_l2_b0", 0xf326608500a75ed5ull}, {"grid_s7_l2_b0", 0x1237fc5774429d29ull},
    {"random_s7_l2_b1", 0xfdbde5d7f166b6aaull}, {"grid_s7_l2_b1", 0xf65f59c616455524ull},
    {"random_s7_l2_b2", 0xaeabde006ca2d06cull}, {"grid_s7_l2_b2", 0xc180768a4a624fa4ull},
    {"random_s7_l3_b0", 0xbb87addf061d2d32ull}, {"grid_s7_l3_b0", 0x26dc5ccc6389fb37ull},
    {"random_s7_l3_b1", 0xe6b65690a3c7c7d3ull}, {"grid_s7_l3_b1", 0xbe66b81546494972ull},
    {"random_s7_l3_b2", 0x7cff6d22106bf0ddull}, {"grid_s7_l3_b2", 0xceef499b4e54d7cdull},
    {"random_s8_l0_b0", 0x186299ab8e6bfb84ull}, {"grid_s8_l0_b0", 0xea2867f9b4035be5ull},
    {"random_s8_l0_b1", 0xca2fc4d8cf576b94ull}, {"grid_s8_l0_b1", 0x7adcb9c234475514ull},
    {"random_s8_l0_b2", 0xda8eb0562bd0c8aeull}, {"grid_s8_l0_b2", 0xdd2d3adf9f6e40bcull},
    {"random_s8_l1_b0", 0x78f0aece9d61d364ull}, {"grid_s8_l1_b0", 0xa4ff21babe4bfd35ull},
    {"random_s8_l1_b1", 0xcdeaf955d7eaa980ull}, {"grid_s8_l1_b1", 0x1a83d4dc73af7054ull},
    {"random_s8_l1_b2", 0x44f6e9fc99443ae3ull}, {"grid_s8_l1_b2", 0xc0cc0e6db4d35a56ull},
    {"random_s8_l2_b0", 0x78f0aece9d61d364ull}, {"grid_s8_l2_b0", 0xc30ddcc919481437ull},
    {"random_s8_l2_b1", 0xcdeaf955d7eaa980ull}, {"grid_s8_l2_b1", 0x1a83d4dc73af7054ull},
    {"random_s8_l2_b2", 0x44f6e9fc99443ae3ull}, {"grid_s8_l2_b2", 0xc0cc0e6db4d35a56ull},
    {"random_s8_l3_b0", 0x436d99e3f066550bull}, {"grid_s8_l3_b0", 0x2104de86c9f1bde5ull},
    {"random_s8_l3_b1", 0x8694b4e3bcaebf44ull}, {"grid_s8_l3_b1", 0x876dae528e4a3b34ull},
    {"random_s8_l3_b2", 0xbe44acb4af7e668full}, {"grid_s8_l3_b2", 0xf81a06121f169013ull},
};

// Every seed builds two cases: a small random device with a small circuit, and a fixed 60-atom
// grid with a 400-gate circuit. Each is transpiled at levels 0 to 3 with all three bases, so one
// seed checks 24 recorded rows.
TEST(TranspileNARecorded, SameOutputAsRecorded) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        // The device is drawn before the circuit from this one generator, so swapping the two
        // calls would change both and every "random" row.
        std::mt19937 rng(seed);
        // This gives between 2 and 7 qubits. For example, seed 1 gives 3, seed 4 gives 6, seed 6
        // gives 2 and seed 8 gives 4.
        const int qubits = 2 + static_cast<int>(seed % 6);
        const NAQpuConfig random_device = test_support::random_na_device(rng, qubits);
        const OperationList ops = circuit(rng, qubits, 40);
        // There are 4 x 4 = 16 operate sites with 24 couplers for 60 atoms, and the device is
        // identical for every seed.
        const NAQpuConfig big_device = grid_device(60, 4);
        // A separate generator, offset by 100, keeps the big circuit independent of how many draws
        // the small device and circuit used.
        std::mt19937 big_rng(seed + 100);
        const OperationList big_ops = circuit(big_rng, 60, 400);
        for (int level = 0; level <= 3; ++level) {
            for (size_t b = 0; b < bases().size(); ++b) {
                // For example, seed 3 at level 2 with basis 1 gives "_s3_l2_b1". The key must
                // match kRecorded exactly.
                const std::string suffix = "_s" + std::to_string(seed) + "_l" +
                                           std::to_string(level) + "_b" + std::to_string(b);
                // Both pipelines run for each level and basis on the same inputs, because the ops
                // and devices are built once per seed outside these loops.
                const std::vector<std::pair<std::string, std::uint64_t>> outputs{
                    {"random" + suffix,
                     hash_of(transpile_na_from_ir(
                                 ops, qubits, bases()[b], random_device, level, "default")
                                 .basis_gate_list)},
                    {"grid" + suffix,
                     hash_of(
                         transpile_na_from_ir(big_ops, 60, bases()[b], big_device, level, "default")
                             .basis_gate_list)}};
                for (const auto& [name, value] : outputs) {
                    // Each output is looked up by its name in the recorded table, one row at a
                    // time.
                    test_support::check_recorded(kRecorded, name, value);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vexa
