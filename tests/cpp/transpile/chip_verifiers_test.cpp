/*
 * Runs the Pelta and KRVS chip verifiers side by side over table rows, checking each family's
 * exact verdict on the same OpenQASM text and chip parameters. Each row pairs a VerifyParams built
 * by chip() with a program() text and two expected messages, where an empty message means the
 * circuit passes. The rows cover qubit counts, connected components, target_bits packing and the
 * gate-count and depth limits, which is where the two families differ. Pelta's packing is also
 * timed on many equal pieces and compared with a brute-force packing on seeded random instances.
 * The limit checks are then called one at a time on an already parsed state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/case_name.hpp"
#include "transpile/krvs_verifier.hpp"
#include "transpile/pelta_verifier.hpp"

namespace vexa {
namespace {

using Edges = std::vector<std::pair<int, int>>;

std::string program(int qubits, const std::string& body) {
    // Both registers get the same size, so measure q -> c in a body pairs qubit i with bit i.
    return "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[" + std::to_string(qubits) +
           "];\ncreg c[" + std::to_string(qubits) + "];\n" + body;
}

// Gives the empty string when times is zero or negative.
std::string repeat(const std::string& statement, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += statement;
    return text;
}

// Edges and target_bits default to empty, so chip(n) describes n bits with no coupling and an
// empty target_bits list.
VerifyParams chip(int bits, Edges edges = {}, std::vector<int> target_bits = {}) {
    VerifyParams params;
    params.bits = bits;
    params.coupling_list = std::move(edges);
    params.target_bits = std::move(target_bits);
    return params;
}

struct ChipCase {
    const char* label;
    VerifyParams params;
    std::string qasm;
    std::string pelta;  // expected message, empty when the circuit passes
    // The KRVS verdict, with the same convention as pelta.
    std::string krvs;
};

class ChipVerifiersTest : public ::testing::TestWithParam<ChipCase> {};

// passed is checked apart from the message, so a row with an empty message also requires the pass
// flag, not just an empty text.
TEST_P(ChipVerifiersTest, BothFamiliesGiveTheirVerdict) {
    const auto& row = GetParam();
    const auto pelta = PeltaVerifier(row.params).verify(row.qasm, false);
    EXPECT_EQ(pelta.message, row.pelta) << "Pelta";
    EXPECT_EQ(pelta.passed, row.pelta.empty()) << "Pelta";
    const auto krvs = KRVSVerifier(row.params).verify(row.qasm, false);
    EXPECT_EQ(krvs.message, row.krvs) << "KRVS";
    EXPECT_EQ(krvs.passed, row.krvs.empty()) << "KRVS";
}

const std::string kNoQubits = "Topology error: circuit has no qubits";
const std::string kCannotMap = "Topology error: circuit topology cannot be mapped onto target_bits";
const std::string kNotConnected = "Topology error: target_bits do not form a connected graph";

// needs(3, 2) is the message for a circuit using three qubits on a two-bit chip.
std::string needs(int n, int bits) {
    return "Topology error: circuit requires " + std::to_string(n) + " qubits, but chip only has " +
           std::to_string(bits);
}
// In these rows this count is the size of the largest connected piece of the coupling graph, not
// the chip's bit count.
std::string component_has(int n, int count) {
    return "Topology error: circuit requires " + std::to_string(n) +
           " qubits, but largest connected component only has " + std::to_string(count);
}

// Three qubits with single-qubit gates only; the next constant adds one cx, which makes q0 and q1
// one interacting group of two.
const std::string kThreeSingles = program(3, "h q[0];\nx q[1];\nh q[2];\n");
const std::string kThreeSinglesAndCx = kThreeSingles + "cx q[0],q[1];\n";
const std::string kTwoPairs = program(4, "cx q[0],q[1];\ncx q[2],q[3];\n");
// Every pair interacts, so all three qubits form one group of three.
const std::string kTriangle = program(3, "cx q[0],q[1];\ncx q[1],q[2];\ncx q[2],q[0];\n");

// Where the verdicts split: Pelta reports no qubits for a barrier-only circuit, which KRVS passes;
// with a multi-qubit gate Pelta compares against the largest component and KRVS against bits; with
// a multi-qubit gate KRVS requires connected target_bits, while Pelta only needs each interacting
// group inside one connected piece of targets, shape aside, so the triangle fits a path. Pelta
// checks target_bit range before circuit width, and KRVS does the reverse. In packing_backtracks,
// groups 3, 2 and 2 fit pieces 4 and 3 only as 3 into 3 and both 2s into 4.
INSTANTIATE_TEST_SUITE_P(
    Topology,
    ChipVerifiersTest,
    ::testing::Values(
        ChipCase{
            "declarations_and_barriers_only", chip(0), program(3, "barrier q;\n"), kNoQubits, ""},
        ChipCase{
            "single_qubit_gates_beyond_bits", chip(2), kThreeSingles, needs(3, 2), needs(3, 2)},
        ChipCase{"multi_qubit_gate_without_coupling",
                 chip(2),
                 kThreeSinglesAndCx,
                 component_has(3, 0),
                 needs(3, 2)},
        ChipCase{"largest_component_holds_all",
                 chip(5, {{0, 1}, {1, 2}, {3, 4}}),
                 kThreeSinglesAndCx,
                 "",
                 ""},
        ChipCase{"largest_component_too_small",
                 chip(5, {{0, 1}, {3, 4}}),
                 kThreeSinglesAndCx,
                 component_has(3, 2),
                 component_has(3, 2)},
        ChipCase{"two_pairs_into_two_pairs",
                 chip(4, {{0, 1}, {2, 3}}, {0, 1, 2, 3}),
                 kTwoPairs,
                 "",
                 kNotConnected},
        ChipCase{"two_pairs_into_three_and_one",
                 chip(4, {{0, 1}, {1, 2}}, {0, 1, 2, 3}),
                 kTwoPairs,
                 kCannotMap,
                 kNotConnected},
        ChipCase{"two_pairs_into_a_path",
                 chip(4, {{0, 1}, {1, 2}, {2, 3}}, {3, 1, 0, 2}),
                 kTwoPairs,
                 "",
                 ""},
        ChipCase{"triangle_onto_path", chip(3, {{0, 1}, {1, 2}}, {0, 1, 2}), kTriangle, "", ""},
        ChipCase{"group_larger_than_every_piece",
                 chip(3, {{0, 1}}, {0, 1, 2}),
                 program(3, "cx q[0],q[1];\ncx q[1],q[2];\n"),
                 kCannotMap,
                 kNotConnected},
        ChipCase{"pair_and_single_into_pair_and_isolated_bit",
                 chip(10, {{4, 5}}, {4, 5, 9}),
                 program(3, "cx q[0],q[1];\nh q[2];\n"),
                 "",
                 kNotConnected},
        // First fit puts 3 into 4 and a 2 into 3, then must move the 3 to fit the last 2.
        ChipCase{"packing_backtracks",
                 chip(7, {{0, 1}, {1, 2}, {2, 3}, {4, 5}, {5, 6}}, {0, 1, 2, 3, 4, 5, 6}),
                 program(7, "cx q[0],q[1];\nccx q[0],q[1],q[2];\ncx q[3],q[4];\ncx q[5],q[6];\n"),
                 "",
                 kNotConnected},
        ChipCase{"targets_connected_only_through_outside_qubit",
                 chip(3, {{0, 1}, {1, 2}}, {0, 2}),
                 program(2, "cx q[0],q[1];\n"),
                 kCannotMap,
                 kNotConnected},
        ChipCase{"unconnected_targets_without_multi_qubit_gates",
                 chip(3, {{0, 1}, {1, 2}}, {0, 2}),
                 program(2, "h q[0];\nh q[1];\n"),
                 "",
                 ""},
        ChipCase{"target_bit_on_no_edge",
                 chip(4, {{0, 1}, {1, 2}}, {0, 1, 3}),
                 program(3, "cx q[0],q[1];\nh q[2];\n"),
                 "",
                 kNotConnected},
        ChipCase{"more_qubits_than_bits_before_target_range",
                 chip(3, {{0, 1}}, {0, 1, 2, 9}),
                 program(4, "cx q[0],q[1];\ncx q[2],q[3];\n"),
                 "Topology error: target_bit 9 out of range [0, 3)",
                 needs(4, 3)},
        ChipCase{"target_bits_mismatch",
                 chip(4, {{0, 1}}, {0, 1, 2}),
                 program(2, "cx q[0],q[1];\n"),
                 "Topology error: target qubits number mismatch with circuit",
                 "Topology error: target qubits number mismatch with circuit"}),
    test_support::CaseName{});

// The path 0-1-2 on three bits, which every circuit in the limit rows fits.
const VerifyParams kPair = chip(3, {{0, 1}, {1, 2}});

// The limits seen here are 200 multi-qubit gates and depth 200 in both families, plus a total of
// 500 gates in KRVS alone. 400 cx on one pair would also reach depth 400, yet the gate count is
// what both report. 167 rounds of three h make 501 gates at depth 167. 166 rounds plus two h make
// exactly 500, and since the three measures are not counted, both pass.
INSTANTIATE_TEST_SUITE_P(
    Limits,
    ChipVerifiersTest,
    ::testing::Values(ChipCase{"multi_qubit_before_total",
                               kPair,
                               program(2, repeat("cx q[0],q[1];\n", 400)),
                               "Gate count error: 400 multi-qubit gates exceed limit 200",
                               "Gate count error: 400 multi-qubit gates exceed limit 200"},
                      ChipCase{"total_limit_is_krvs_only",
                               kPair,
                               program(3, repeat("h q[0];\nh q[1];\nh q[2];\n", 167)),
                               "",
                               "Gate count error: total gate count exceeds limit 500"},
                      ChipCase{"measurements_do_not_count",
                               kPair,
                               program(3,
                                       repeat("h q[0];\nh q[1];\nh q[2];\n", 166) +
                                           "h q[0];\nh q[1];\n" + "measure q -> c;\n"),
                               "",
                               ""},
                      ChipCase{"depth_limit_both",
                               kPair,
                               program(1, repeat("h q[0];\n", 201)),
                               "Depth error: circuit depth 201 exceeds limit 200",
                               "Depth error: circuit depth 201 exceeds limit 200"}),
    test_support::CaseName{});

// m pairs of target bits in paths of three plus m isolated bits cannot take 2m interacting
// pairs: each path holds one pair. Trying every order of the equal paths would never finish.
TEST(PeltaPackingTest, EqualComponentsAreTriedOnce) {
    // 160 qubits in 80 interacting pairs meet 160 target bits: 40 paths of three (bits 0 to 119)
    // and 40 isolated bits (120 to 159). Each path takes one pair and leaves one bit over, and
    // isolated bits take none, so only 40 pairs fit and the verdict must be kCannotMap.
    constexpr int kPaths = 40;
    constexpr int kQubits = 4 * kPaths;
    std::string body;
    for (int i = 0; i < kQubits; i += 2) {
        body += "cx q[" + std::to_string(i) + "],q[" + std::to_string(i + 1) + "];\n";
    }
    Edges edges;
    std::vector<int> target_bits;
    for (int p = 0; p < kPaths; ++p) {
        const int a = 3 * p;
        edges.push_back({a, a + 1});
        edges.push_back({a + 1, a + 2});
        target_bits.insert(target_bits.end(), {a, a + 1, a + 2});
    }
    // The isolated bits bring the target count up to the circuit's 160 qubits, since a count
    // mismatch would be reported with a different message.
    for (int p = 0; p < kPaths; ++p) target_bits.push_back(3 * kPaths + p);
    const auto result =
        PeltaVerifier(chip(kQubits, edges, target_bits)).verify(program(kQubits, body), false);
    EXPECT_EQ(result.message, kCannotMap);
}

// Seeded random circuits and target-bit pieces against an exhaustive packing written here.
int find_root(std::vector<int>& parent, int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    // Path halving points each visited node at its grandparent while walking, so parent changes as
    // it is read; x stops at the entry equal to its own index.
    return x;
}

// Union-find over n nodes: each edge joins two roots, then every node is counted under its root.
// Non-roots keep a zero count and are erased, so one size remains per component, singletons
// included, in root-index order. For n = 4 and edges (0,1) and (1,2), node 2 becomes the root of
// three nodes and node 3 stays alone, giving {3, 1}.
std::vector<int> group_sizes(int n, const Edges& edges) {
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    for (const auto& [a, b] : edges) parent[find_root(parent, a)] = find_root(parent, b);
    std::vector<int> sizes(n, 0);
    for (int i = 0; i < n; ++i) ++sizes[find_root(parent, i)];
    sizes.erase(std::remove(sizes.begin(), sizes.end(), 0), sizes.end());
    return sizes;
}

// Backtracking: groups[index] goes into each room with space in turn, the next group is tried
// recursively, and the room is restored before the next try, so every assignment is reached and
// order cannot hide a fit. The cost is exponential in the group count, which the small n here
// keeps bounded.
bool fits_exhaustively(const std::vector<int>& groups, std::vector<int>& room, size_t index) {
    if (index == groups.size()) return true;
    for (auto& r : room) {
        if (r < groups[index]) continue;
        r -= groups[index];
        const bool ok = fits_exhaustively(groups, room, index + 1);
        r += groups[index];
        if (ok) return true;
    }
    return false;
}

TEST(PeltaPackingTest, RandomInstancesMatchExhaustivePacking) {
    std::mt19937 rng(2718);
    int passes = 0;
    for (int round = 0; round < 300; ++round) {
        // n runs from 3 to 10.
        const int n = 3 + static_cast<int>(rng() % 8);
        // Logical interactions among qubits 0..n-1.
        Edges pairs;
        std::string body;
        // Every qubit gets an h, so the circuit uses all n qubits and matches the n target bits.
        for (int q = 0; q < n; ++q) body += "h q[" + std::to_string(q) + "];\n";
        const int gates = 1 + static_cast<int>(rng() % n);
        for (int g = 0; g < gates; ++g) {
            const int a = static_cast<int>(rng() % n);
            // b is drawn from n - 1 values and shifted past a, so it never equals a and stays in
            // [0, n); for example, a = 2 with a draw of 2 gives b = 3.
            int b = static_cast<int>(rng() % (n - 1));
            if (b >= a) ++b;
            pairs.push_back({a, b});
            body += "cx q[" + std::to_string(a) + "],q[" + std::to_string(b) + "];\n";
        }
        // n target bits out of a chip of 2n qubits, joined by random edges (some to outsiders).
        const int bits = 2 * n;
        std::vector<int> physical(bits);
        std::iota(physical.begin(), physical.end(), 0);
        std::shuffle(physical.begin(), physical.end(), rng);
        // The first n shuffled ids become targets, and the other n bits are outsiders.
        const std::vector<int> targets(physical.begin(), physical.begin() + n);
        Edges coupling;
        Edges inner;  // the same edges on target positions 0..n-1
        // Zero to 2n - 1 draws; self-loops are skipped, while duplicate or reversed edges can
        // occur.
        const int edges = static_cast<int>(rng() % (2 * n));
        for (int e = 0; e < edges; ++e) {
            const int a = static_cast<int>(rng() % bits);
            const int b = static_cast<int>(rng() % bits);
            if (a == b) continue;
            coupling.push_back({a, b});
            // find yields n when the id is not a target, so only edges between two targets reach
            // inner, renumbered to target positions.
            const auto ia = std::find(targets.begin(), targets.end(), a) - targets.begin();
            const auto ib = std::find(targets.begin(), targets.end(), b) - targets.begin();
            if (ia < n && ib < n) inner.push_back({static_cast<int>(ia), static_cast<int>(ib)});
        }

        // Only groups of two or more need a connected piece; single qubits fill whatever target
        // bits are left, since the targets number exactly n.
        std::vector<int> groups;
        for (int size : group_sizes(n, pairs)) {
            if (size > 1) groups.push_back(size);
        }
        // Each room is a connected piece of the subgraph on targets alone, so edges through
        // outsiders join nothing.
        auto room = group_sizes(n, inner);
        const bool expected = fits_exhaustively(groups, room, 0);
        passes += expected;

        const auto result =
            PeltaVerifier(chip(bits, coupling, targets)).verify(program(n, body), false);
        EXPECT_EQ(result.passed, expected) << "round " << round << ": " << result.message;
        if (!expected) {
            // A failing instance must be refused for packing, not with another topology message.
            EXPECT_EQ(result.message, kCannotMap) << "round " << round;
        }
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(passes, 30);
    // With 300 rounds, these bounds require at least 31 passes and at least 31 failures.
    EXPECT_LT(passes, 270);
}

TEST(ChipVerifiersTest, LimitsOfEachFamily) {
    const PeltaVerifier pelta(kPair);
    const KRVSVerifier krvs(kPair);
    // 300 h gates plus one cx: 301 gates, depth 151 and a single multi-qubit gate.
    const std::string text = program(2, repeat("h q[0];\nh q[1];\n", 150) + "cx q[0],q[1];\n");
    VerifyState pelta_state;
    // Parsing fills pelta_state once, and the copy gives KRVS the same parsed circuit.
    ASSERT_TRUE(pelta.check_qasm_syntax2(text, pelta_state));
    VerifyState krvs_state = pelta_state;
    // 301 gates: within Pelta's limits, above none of KRVS's but the total.
    EXPECT_TRUE(pelta.check_depth_and_gate_count(pelta_state));
    EXPECT_TRUE(krvs.check_depth_and_gate_count(krvs_state));
    // Of the three counts only the 301 total exceeds 300, so setting the third limit to 300 is
    // what turns the verdict to a failure.
    EXPECT_FALSE(krvs.check_depth_and_gate_count(-1, -1, 300, krvs_state));
}

}  // namespace
}  // namespace vexa
