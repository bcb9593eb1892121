// VF2 layout against placements recorded from an earlier build: seeded interaction graphs
// (pieces of the chip under a random relabelling, random circuits, shapes that cannot embed)
// on lines, rings, grids and the heavy-hex chip, with and without fidelities. A change that
// only makes the search faster must return the same placement for every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mapping/vf2_layout.hpp"
#include "support/output_hash.hpp"
#include "support/routing_builders.hpp"

namespace {

using test_support::Edges;
using vexa::GateOperation;

// One row's arguments to vf2_layout_mapping, in call order. Each fidelity list is empty when the
// row has none: edge fidelities are indexed like `chip`, single fidelities by chip qubit.
// `num_logical` may exceed the qubits that appear in two-qubit gates.
struct Vf2Input {
    std::vector<GateOperation> gates;
    Edges chip;
    std::vector<double> edge_fidelities;
    std::vector<double> single_fidelities;
    int num_logical = 0;
};

// `size` chip qubits reached by a random walk and some of the chip edges among them, numbered
// in a random order, with `extra` one-qubit-only logical qubits.
std::vector<GateOperation> chip_piece(const Edges& chip, int size, int extra, std::mt19937& rng) {
    // The adjacency lists hold each chip edge in both directions, so the walk below can step
    // either way along it.
    const int n = test_support::chip_size(chip);
    std::vector<std::vector<int>> adjacent(n);
    for (const auto& [a, b] : chip) {
        adjacent[a].push_back(b);
        adjacent[b].push_back(a);
    }
    std::vector<int> order;
    std::vector<int> label(n, -1);
    int at = std::uniform_int_distribution<int>(0, n - 1)(rng);
    // The walk labels each qubit on its first visit, with the next index in discovery order. It
    // stops once `size` qubits are labelled or after 100000 steps, so on a chip whose reachable
    // part is smaller than `size`, `order` ends up shorter than `size`.
    for (int steps = 0; static_cast<int>(order.size()) < size && steps < 100000; ++steps) {
        if (label[at] < 0) {
            label[at] = static_cast<int>(order.size());
            order.push_back(at);
        }
        const auto& next = adjacent[at];
        at = next[std::uniform_int_distribution<size_t>(0, next.size() - 1)(rng)];
    }
    // `relabel` is a random permutation of 0 .. order.size()+extra-1. Walk label i becomes logical
    // qubit relabel[i], and the extra qubits take the last `extra` entries. Example: 3 walked
    // qubits and extra 1 shuffle {0,1,2,3}, and the lone h lands on relabel[3].
    std::vector<int> relabel(order.size() + extra);
    std::iota(relabel.begin(), relabel.end(), 0);
    std::shuffle(relabel.begin(), relabel.end(), rng);
    std::vector<GateOperation> gates;
    std::bernoulli_distribution keep(0.7);
    std::uniform_int_distribution<int> repeat(1, 3);
    for (const auto& [a, b] : chip) {
        // `keep(rng)` is drawn only for edges with both ends walked, because of the short-circuit.
        // Changing this test or the order of draws here shifts every later draw of the shared
        // generator, and with it every recorded row after this one.
        if (label[a] < 0 || label[b] < 0 || !keep(rng)) continue;
        // Each kept chip edge becomes 1 to 3 identical cx gates between the relabelled ends. The
        // interaction graph is therefore always a subgraph of the walked piece.
        const int times = repeat(rng);
        for (int t = 0; t < times; ++t) {
            gates.push_back(test_support::cx(relabel[label[a]], relabel[label[b]]));
        }
    }
    // Extra logical qubits get only an h, so they take part in no two-qubit interaction.
    for (int k = 0; k < extra; ++k) {
        gates.push_back(test_support::one("h", relabel[order.size() + k]));
    }
    // The final shuffle also consumes the generator, and it leaves gate order unrelated to the
    // walk.
    std::shuffle(gates.begin(), gates.end(), rng);
    return gates;
}

// One cx per pair, control first. Logical qubits are numbered exactly as in the pair list.
std::vector<GateOperation> shape(const Edges& pairs) {
    std::vector<GateOperation> gates;
    for (const auto& [a, b] : pairs) gates.push_back(test_support::cx(a, b));
    return gates;
}

Edges path_pairs(int n) { return test_support::line_chip(n); }
Edges cycle_pairs(int n) { return test_support::ring_chip(n); }

Edges star_pairs(int leaves) {
    Edges pairs;
    // Centre 0 with leaves 1..leaves: star_pairs(4) gives 0-1, 0-2, 0-3, 0-4.
    for (int k = 1; k <= leaves; ++k) pairs.emplace_back(0, k);
    return pairs;
}

// A complete binary tree of n vertices.
Edges tree_pairs(int n) {
    Edges pairs;
    // Vertex k hangs under (k-1)/2: k=1,2 under 0, k=3,4 under 1, k=5,6 under 2. For n=15 this
    // gives four full levels.
    for (int k = 1; k < n; ++k) pairs.emplace_back((k - 1) / 2, k);
    return pairs;
}

std::vector<double> random_fidelities(size_t count, std::mt19937& rng, bool with_dead) {
    std::uniform_real_distribution<double> f(0.9, 0.999);
    std::bernoulli_distribution dead(0.05);
    std::vector<double> out;
    // Each value is uniform in [0.9, 0.999). With `with_dead`, each value is first given a 5%
    // chance of being 0.0 instead. `dead(rng)` is drawn only when `with_dead` is set, so the two
    // modes consume the generator differently.
    for (size_t i = 0; i < count; ++i) out.push_back(with_dead && dead(rng) ? 0.0 : f(rng));
    return out;
}

struct Chip {
    const char* name;
    Edges edges;
};

// Built once, on the first call. The order of this list fixes the order of rows, which kRecorded
// must follow entry for entry.
const std::vector<Chip>& chips() {
    static const std::vector<Chip> kChips{{"line12", test_support::line_chip(12)},
                                          {"ring13", test_support::ring_chip(13)},
                                          {"grid4x5", test_support::grid_chip(4, 5)},
                                          {"grid6x6", test_support::grid_chip(6, 6)},
                                          {"hex127", test_support::heavy_hex_127()}};
    return kChips;
}

// Every recorded row: name and input.
std::vector<std::pair<std::string, Vf2Input>> recorded_inputs() {
    // Per chip there are six seeds of four rows each (three piece variants, then one random
    // circuit), followed by eight shapes. That is 32 rows per chip and 160 in all, laid out in the
    // order kRecorded lists them.
    std::vector<std::pair<std::string, Vf2Input>> rows;
    for (const Chip& chip : chips()) {
        const int n = test_support::chip_size(chip.edges);
        for (unsigned seed = 1; seed <= 6; ++seed) {
            // The chip size is mixed into the seed so that each chip draws its own stream. For
            // line12 and seed 1 the seed is 7919 + 12 = 7931.
            std::mt19937 rng(seed * 7919u + static_cast<unsigned>(n));
            // Piece size runs from 2 up to the chip size, capped at 24: at most 12 on line12 and
            // at most 24 on hex127.
            const int size = std::uniform_int_distribution<int>(2, std::min(n, 24))(rng);
            // Seeds 3 and 6 give no extra qubits, seeds 1 and 4 give one, seeds 2 and 5 give two.
            // The count never exceeds the chip qubits the piece leaves free, so a piece covering
            // the whole chip gets none.
            const int extra = std::min(n - size, static_cast<int>(seed % 3));
            // All three variants draw from one generator in sequence. Variants 1 and 2 therefore
            // get fresh pieces rather than variant 0's piece with fidelities added.
            for (int variant = 0; variant < 3; ++variant) {
                Vf2Input in;
                in.chip = chip.edges;
                in.gates = chip_piece(chip.edges, size, extra, rng);
                in.num_logical = size + extra;
                // Variant 0 has no fidelities. Variant 1 has edge fidelities that are never zero.
                // Variant 2 has edge fidelities that may be 0.0, plus nonzero per-qubit
                // fidelities.
                if (variant >= 1) {
                    in.edge_fidelities = random_fidelities(chip.edges.size(), rng, variant == 2);
                }
                if (variant == 2) {
                    in.single_fidelities = random_fidelities(static_cast<size_t>(n), rng, false);
                }
                rows.emplace_back(std::string(chip.name) + "_piece_s" + std::to_string(seed) +
                                      "_v" + std::to_string(variant),
                                  in);
            }
            Vf2Input random;
            random.chip = chip.edges;
            // 4 + seed logical qubits, capped at the chip size: seed 6 gives 10 qubits on every
            // chip here.
            random.num_logical = std::min(n, 4 + static_cast<int>(seed));
            random.gates =
                test_support::random_circuit(random.num_logical, 2 * random.num_logical, seed);
            rows.emplace_back(std::string(chip.name) + "_random_s" + std::to_string(seed), random);
        }
        // odd_cycle takes min(n,11) rounded down to odd, which is 11 for every chip here.
        // even_cycle takes min(n,12) rounded down to even, which is 12 here. The triangle and odd
        // cycles have no counterpart in the bipartite chips; the ring13 chip, with 13 qubits, is
        // the one odd ring.
        const std::vector<std::pair<std::string, Edges>> shapes{
            {"path", path_pairs(std::min(n, 20))},
            {"full_path", path_pairs(n)},
            {"odd_cycle", cycle_pairs(std::min(n, 11) - (std::min(n, 11) % 2 == 0 ? 1 : 0))},
            {"even_cycle", cycle_pairs(std::min(n, 12) - (std::min(n, 12) % 2))},
            {"star4", star_pairs(4)},
            {"star5", star_pairs(std::min(n - 1, 5))},
            {"tree15", tree_pairs(std::min(n, 15))},
            {"triangle", cycle_pairs(3)}};
        for (const auto& [label, pairs] : shapes) {
            Vf2Input in;
            in.chip = chip.edges;
            in.gates = shape(pairs);
            // The logical count is read from the pairs themselves, for example 3 for the triangle
            // and 15 for tree15.
            in.num_logical = test_support::chip_size(pairs);
            rows.emplace_back(std::string(chip.name) + "_" + label, in);
        }
    }
    return rows;
}

struct Recorded {
    const char* name;
    std::uint64_t hash;
};

// Recorded from the search before it learnt to give up early.
const std::vector<Recorded> kRecorded{
    {"line12_piece_s1_v0", 0xa5bcf089827b6421ull},  {"line12_piece_s1_v1", 0x4cbdc942ad674be1ull},
    {"line12_piece_s1_v2", 0x3b4a20d016319645ull},  {"line12_random_s1", 0xa8c7f832281a39c5ull},
    {"line12_piece_s2_v0", 0xb48a7e207b5776c5ull},  {"line12_piece_s2_v1", 0x11ca59cd3b60fbc5ull},
    {"line12_piece_s2_v2", 0x3fbc41083302238full},  {"line12_random_s2", 0xa8c7f832281a39c5ull},
    {"line12_piece_s3_v0", 0x967f0be8fc4bd585ull},  {"line12_piece_s3_v1", 0x9e6bc83161064e8dull},
    {"line12_piece_s3_v2", 0xe8440a969028c904ull},  {"line12_random_s3", 0xa8c7f832281a39c5ull},
    {"line12_piece_s4_v0", 0x80b29675379b9929ull},  {"line12_piece_s4_v1", 0x9fd3dd761cab0de9ull},
    {"line12_piece_s4_v2", 0x2ea94266ae01f9e9ull},  {"line12_random_s4", 0xa8c7f832281a39c5ull},
    {"line12_piece_s5_v0", 0x85d29d7a35ff0ec2ull},  {"line12_piece_s5_v1", 0x2d195e9ca01a6600ull},
    {"line12_piece_s5_v2", 0x9b55f6e28634dde8ull},  {"line12_random_s5", 0xbb4af2341b2c5864ull},
    {"line12_piece_s6_v0", 0x3836b487583e8fc5ull},  {"line12_piece_s6_v1", 0x2429d657bce36503ull},
    {"line12_piece_s6_v2", 0xdef05a8ce11cba0eull},  {"line12_random_s6", 0xa8c7f832281a39c5ull},
    {"line12_path", 0xf406d978d75732c9ull},         {"line12_full_path", 0xf406d978d75732c9ull},
    {"line12_odd_cycle", 0xa8c7f832281a39c5ull},    {"line12_even_cycle", 0xa8c7f832281a39c5ull},
    {"line12_star4", 0xa8c7f832281a39c5ull},        {"line12_star5", 0xa8c7f832281a39c5ull},
    {"line12_tree15", 0xa8c7f832281a39c5ull},       {"line12_triangle", 0xa8c7f832281a39c5ull},
    {"ring13_piece_s1_v0", 0x130b8376f025bc0eull},  {"ring13_piece_s1_v1", 0x57a3a22537dd8344ull},
    {"ring13_piece_s1_v2", 0xc59efde49df3232bull},  {"ring13_random_s1", 0xa8c7f832281a39c5ull},
    {"ring13_piece_s2_v0", 0x7a3eb9850679a8c2ull},  {"ring13_piece_s2_v1", 0x6165fc006c5d2562ull},
    {"ring13_piece_s2_v2", 0xcf027d6752fc4909ull},  {"ring13_random_s2", 0xa8c7f832281a39c5ull},
    {"ring13_piece_s3_v0", 0x9de395923d018784ull},  {"ring13_piece_s3_v1", 0xc77da47709e02a04ull},
    {"ring13_piece_s3_v2", 0x46776dc666e0a944ull},  {"ring13_random_s3", 0xa8c7f832281a39c5ull},
    {"ring13_piece_s4_v0", 0x422d76bf2966668dull},  {"ring13_piece_s4_v1", 0x379ab0b5bd2bb5e6ull},
    {"ring13_piece_s4_v2", 0x2c9c5898ba3f15e2ull},  {"ring13_random_s4", 0xa8c7f832281a39c5ull},
    {"ring13_piece_s5_v0", 0x7c1bac063e49fdc1ull},  {"ring13_piece_s5_v1", 0xd2cb47f92c175b4eull},
    {"ring13_piece_s5_v2", 0xa8c7f832281a39c5ull},  {"ring13_random_s5", 0xf352ab14f0f6bd60ull},
    {"ring13_piece_s6_v0", 0x95e734aa3466bceeull},  {"ring13_piece_s6_v1", 0x9af3900bac2161c7ull},
    {"ring13_piece_s6_v2", 0xb2177dbe6b426ce0ull},  {"ring13_random_s6", 0xa8c7f832281a39c5ull},
    {"ring13_path", 0x0a06b1856fb83524ull},         {"ring13_full_path", 0x0a06b1856fb83524ull},
    {"ring13_odd_cycle", 0xa8c7f832281a39c5ull},    {"ring13_even_cycle", 0xa8c7f832281a39c5ull},
    {"ring13_star4", 0xa8c7f832281a39c5ull},        {"ring13_star5", 0xa8c7f832281a39c5ull},
    {"ring13_tree15", 0xa8c7f832281a39c5ull},       {"ring13_triangle", 0xa8c7f832281a39c5ull},
    {"grid4x5_piece_s1_v0", 0x90a941cfea9a57b8ull}, {"grid4x5_piece_s1_v1", 0xd0b962946bc2b01bull},
    {"grid4x5_piece_s1_v2", 0xf921b6dee4fe9c13ull}, {"grid4x5_random_s1", 0x57f8a8bf6d02c302ull},
    {"grid4x5_piece_s2_v0", 0x4553b4aa1990284eull}, {"grid4x5_piece_s2_v1", 0x554e8e66c4759ab8ull},
    {"grid4x5_piece_s2_v2", 0x7ed35ce84b544698ull}, {"grid4x5_random_s2", 0xf221dd08dadf3249ull},
    {"grid4x5_piece_s3_v0", 0x4534dd2267277325ull}, {"grid4x5_piece_s3_v1", 0x43f71c404a4086dcull},
    {"grid4x5_piece_s3_v2", 0x2af17519e388276aull}, {"grid4x5_random_s3", 0xa8c7f832281a39c5ull},
    {"grid4x5_piece_s4_v0", 0xa8c7f832281a39c5ull}, {"grid4x5_piece_s4_v1", 0x217bc602967b3fc7ull},
    {"grid4x5_piece_s4_v2", 0x70d54385560ecdd5ull}, {"grid4x5_random_s4", 0x10170504e1774582ull},
    {"grid4x5_piece_s5_v0", 0x2020ea5c89e9aa4cull}, {"grid4x5_piece_s5_v1", 0x99296da13a4b4a28ull},
    {"grid4x5_piece_s5_v2", 0xbf1cdb119ce9e5bbull}, {"grid4x5_random_s5", 0x321df3e1c9e3ad05ull},
    {"grid4x5_piece_s6_v0", 0x4a668acb45316b40ull}, {"grid4x5_piece_s6_v1", 0x00156e8129877a4dull},
    {"grid4x5_piece_s6_v2", 0xd97f5c745604000aull}, {"grid4x5_random_s6", 0xa8c7f832281a39c5ull},
    {"grid4x5_path", 0x79d553c0efad9b51ull},        {"grid4x5_full_path", 0x79d553c0efad9b51ull},
    {"grid4x5_odd_cycle", 0xa8c7f832281a39c5ull},   {"grid4x5_even_cycle", 0x2cb235cfa3b314c9ull},
    {"grid4x5_star4", 0x33431975b490ab6eull},       {"grid4x5_star5", 0xa8c7f832281a39c5ull},
    {"grid4x5_tree15", 0xb2ded994789e444bull},      {"grid4x5_triangle", 0xa8c7f832281a39c5ull},
    {"grid6x6_piece_s1_v0", 0xf9e717137cbd31a0ull}, {"grid6x6_piece_s1_v1", 0xd22b60125faa9228ull},
    {"grid6x6_piece_s1_v2", 0x19c8910337742b2bull}, {"grid6x6_random_s1", 0x142b7795670c65ccull},
    {"grid6x6_piece_s2_v0", 0xaed30f400b7d0e60ull}, {"grid6x6_piece_s2_v1", 0xcf519e663d45296aull},
    {"grid6x6_piece_s2_v2", 0x07a7b9eff380f388ull}, {"grid6x6_random_s2", 0xde013a68b1fa5d8dull},
    {"grid6x6_piece_s3_v0", 0x606b89a00a1572d2ull}, {"grid6x6_piece_s3_v1", 0x6bf14e71bcaa0db4ull},
    {"grid6x6_piece_s3_v2", 0xa8c7f832281a39c5ull}, {"grid6x6_random_s3", 0xa8c7f832281a39c5ull},
    {"grid6x6_piece_s4_v0", 0x9636de468382dfe9ull}, {"grid6x6_piece_s4_v1", 0x5bc194338e4fb8baull},
    {"grid6x6_piece_s4_v2", 0x84aed5c71b8aae28ull}, {"grid6x6_random_s4", 0x897f631b63215069ull},
    {"grid6x6_piece_s5_v0", 0xa148c05679555496ull}, {"grid6x6_piece_s5_v1", 0x612c662729ea2651ull},
    {"grid6x6_piece_s5_v2", 0x035a3368cd61c2d1ull}, {"grid6x6_random_s5", 0x2179e633a79fbee4ull},
    {"grid6x6_piece_s6_v0", 0xf23e3c1f1b301f04ull}, {"grid6x6_piece_s6_v1", 0x8ec7ffed04825c26ull},
    {"grid6x6_piece_s6_v2", 0xf82728703b9dbe84ull}, {"grid6x6_random_s6", 0xa8c7f832281a39c5ull},
    {"grid6x6_path", 0x1319020a612c8891ull},        {"grid6x6_full_path", 0x9c5d7504fb195c41ull},
    {"grid6x6_odd_cycle", 0xa8c7f832281a39c5ull},   {"grid6x6_even_cycle", 0x337adb87ad10c8e9ull},
    {"grid6x6_star4", 0xb7bb2bb3003eda65ull},       {"grid6x6_star5", 0xa8c7f832281a39c5ull},
    {"grid6x6_tree15", 0xacd2bb313c61d702ull},      {"grid6x6_triangle", 0xa8c7f832281a39c5ull},
    {"hex127_piece_s1_v0", 0x9ef1d4b56f989cedull},  {"hex127_piece_s1_v1", 0x814743d5f9cfc5d3ull},
    {"hex127_piece_s1_v2", 0xaf4c235486f86d73ull},  {"hex127_random_s1", 0xa8c7f832281a39c5ull},
    {"hex127_piece_s2_v0", 0x00dd9440b1d26b8aull},  {"hex127_piece_s2_v1", 0xf69f8ddc306f8745ull},
    {"hex127_piece_s2_v2", 0x0dfe07df4e0d1a32ull},  {"hex127_random_s2", 0x43f7ba5da51ea2edull},
    {"hex127_piece_s3_v0", 0xaec0a3263937c38aull},  {"hex127_piece_s3_v1", 0xf39b46e72aae9ab0ull},
    {"hex127_piece_s3_v2", 0x6ead0ae564436ccaull},  {"hex127_random_s3", 0xa8c7f832281a39c5ull},
    {"hex127_piece_s4_v0", 0x9d3286d9c5b7c254ull},  {"hex127_piece_s4_v1", 0xa5a08d30c31f4ba9ull},
    {"hex127_piece_s4_v2", 0x280bc3271c93f134ull},  {"hex127_random_s4", 0xa8c7f832281a39c5ull},
    {"hex127_piece_s5_v0", 0xcbc41fab5976f8e7ull},  {"hex127_piece_s5_v1", 0x6a6f9367a7333c99ull},
    {"hex127_piece_s5_v2", 0x4a1069023addde77ull},  {"hex127_random_s5", 0x3148392706d551a2ull},
    {"hex127_piece_s6_v0", 0x8bd1a0f6bfc43592ull},  {"hex127_piece_s6_v1", 0xbfbb3079d79de656ull},
    {"hex127_piece_s6_v2", 0x2e65d93c1ef2f92bull},  {"hex127_random_s6", 0xa8c7f832281a39c5ull},
    {"hex127_path", 0x5e9e3b5396db2ce2ull},         {"hex127_full_path", 0xa8c7f832281a39c5ull},
    {"hex127_odd_cycle", 0xa8c7f832281a39c5ull},    {"hex127_even_cycle", 0x642aae294f27ca7aull},
    {"hex127_star4", 0xa8c7f832281a39c5ull},        {"hex127_star5", 0xa8c7f832281a39c5ull},
    {"hex127_tree15", 0xa8c7f832281a39c5ull},       {"hex127_triangle", 0xa8c7f832281a39c5ull},
};

// The length goes in before the entries, so layouts that differ only in length do not feed the
// same sequence into the hash.
std::uint64_t hash_of(const std::vector<int>& layout) {
    test_support::OutputHash h;
    h.add_int(static_cast<long long>(layout.size()));
    for (int v : layout) h.add_int(v);
    return h.value();
}

TEST(Vf2LayoutRecorded, SamePlacementsAsRecorded) {
    const auto rows = recorded_inputs();
    const bool print = test_support::print_output_hashes();
    // In print mode the row count is not checked, so a changed row list can still have its hashes
    // printed. Otherwise the sizes must agree before kRecorded[i] is indexed.
    if (!print) {
        ASSERT_EQ(rows.size(), kRecorded.size());
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& [name, in] = rows[i];
        const auto layout = vexa::vf2_layout_mapping(
            in.gates, in.chip, in.edge_fidelities, in.single_fidelities, in.num_logical);
        if (print) {
            // Print mode only lists the hashes and never compares them, so the test passes
            // whatever the placements are.
            test_support::print_output_hash(name, hash_of(layout));
            continue;
        }
        // Checking the name first reports a reordered or renamed row at that row, rather than as
        // an unexplained hash mismatch.
        EXPECT_EQ(name, kRecorded[i].name);
        EXPECT_EQ(hash_of(layout), kRecorded[i].hash) << name;
    }
}

}  // namespace

namespace {

// Equal fidelities tie every placement, so the first one found stands, as without fidelities.
TEST(Vf2LayoutRecorded, EqualFidelitiesKeepTheFirstPlacement) {
    for (const auto& [name, in] : recorded_inputs()) {
        // Only rows without edge fidelities take part: variant 0 pieces, random circuits and
        // shapes. Rows that carry fidelities would not compare like with like.
        if (!in.edge_fidelities.empty()) continue;
        // Every chip edge gets the same 0.97, and no single-qubit fidelities are passed. The
        // result must equal that of the call with no fidelities at all.
        const std::vector<double> equal(in.chip.size(), 0.97);
        EXPECT_EQ(vexa::vf2_layout_mapping(in.gates, in.chip, equal, {}, in.num_logical),
                  vexa::vf2_layout_mapping(in.gates, in.chip, {}, {}, in.num_logical))
            << name;
    }
}

}  // namespace
