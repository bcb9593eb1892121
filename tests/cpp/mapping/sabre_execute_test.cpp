/*
 * Exercises SABRE::execute and sabre_routing end to end on chips given as edge lists. Small cases
 * pin exact outputs: target_bits validation, placement of one-qubit and sparse circuits, and
 * measurement handling, with terminal ones moved last onto the final mapping, others kept in
 * place, and one measurement per logical qubit appended when the circuit has none. Property cases
 * route random circuits with barriers and terminal measurements on several chips and check
 * coupling, the logical circuit through the mappings, and the measurements. Chips with far-apart
 * ids must route exactly as their dense renumbering.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "mapping/sabre.hpp"
#include "support/case_name.hpp"
#include "support/routing_builders.hpp"

namespace vexa {
namespace {

using test_support::message_of;

using test_support::Edges;

// Fixes every tuning argument after target_bits and passes no edge fidelities, so tests vary only
// chip, qubit fidelities, target bits and layout; SabreRoutingReturnsTheRoutersResult repeats the
// same values for sabre_routing.
SABRE make_router(const Edges& edges,
                  const std::vector<double>& qubit_fidelities = {},
                  const std::vector<int>& target_bits = {},
                  const std::string& layout = "vf2_layout") {
    return SABRE(edges, {}, qubit_fidelities, layout, target_bits, -1.0, 0.5, 20, 0.5, 0.001);
}

std::shared_ptr<BaseOperation> op(const char* name, std::vector<int> targets) {
    return create_gate(name, std::move(targets), {}, false);
}

// Renders each operation as "name t1 t2", with " -> c1 ..." added for a Measure, so whole outputs
// compare as strings.
std::vector<std::string> texts(const OperationList& ops) {
    std::vector<std::string> out;
    for (const auto& o : ops) {
        std::string text = o->name;
        for (int t : o->targets) text += " " + std::to_string(t);
        if (const auto* m = dynamic_cast<const Measure*>(o.get())) {
            text += " ->";
            for (int c : m->cbits) text += " " + std::to_string(c);
        }
        out.push_back(text);
    }
    return out;
}

TEST(SabreExecuteTest, TargetBitsMustBeConnected) {
    // Two separate components: target bits drawn from both are refused, and bit 7, with no edge on
    // this chip, is reported as isolated in the subgraph the target bits induce.
    const Edges chip{{0, 1}, {5, 6}};
    auto split = make_router(chip, {}, {0, 1, 5, 6});
    EXPECT_EQ(message_of([&] {
                  split.execute({op("cx", {0, 1})});
              }),
              "target_bits do not form a connected graph");
    auto isolated = make_router(chip, {}, {0, 1, 7});
    EXPECT_EQ(message_of([&] {
                  isolated.execute({op("cx", {0, 1})});
              }),
              "target_bits do not form a connected graph: target_bit 7 is isolated in the induced "
              "subgraph");
}

TEST(SabreExecuteTest, SparseOneQubitCircuitOnTheBestQubit) {
    // Qubit fidelities 0.9, 0.99 and 0.0: the circuit uses only logical qubit 4, which is placed
    // on physical 1, the qubit of highest fidelity.
    auto router = make_router({{0, 1}, {1, 2}}, {0.9, 0.99, 0.0});
    // Built with targets only; the output shows it writes bit 4.
    auto measure = std::make_shared<Measure>(std::vector<int>{4});
    router.execute({op("h", {4}), measure});
    EXPECT_EQ(texts(router.get_physical_gates()),
              (std::vector<std::string>{"h 1", "measure 1 -> 4"}));
    // Mappings are indexed by the caller's logical ids up to the largest, 4, with -1 for ids the
    // circuit never uses.
    EXPECT_EQ(router.get_final_mapping(), (std::vector<int>{-1, -1, -1, -1, 1}));
    EXPECT_EQ(router.get_initial_mapping(), (std::vector<int>{-1, -1, -1, -1, 1}));
    EXPECT_EQ(measure->targets, (std::vector<int>{0}));  // the caller's object was renumbered
    // The routed measurement is a new object, not the caller's.
    EXPECT_NE(router.get_physical_gates()[1], measure);
    // The routed h keeps its concrete gate class.
    EXPECT_NE(dynamic_cast<H*>(router.get_physical_gates()[0].get()), nullptr);
}

TEST(SabreExecuteTest, UnmeasuredCircuitGetsMeasuredThroughTheFinalMapping) {
    auto router = make_router(test_support::line_chip(3));
    // No measurement in the input, so each logical qubit q is measured into bit q at its final
    // place; the sync does not appear among the three outputs.
    router.execute({op("cx", {0, 1}), std::make_shared<Sync>(std::vector<int>{0, 1})});
    const auto out = texts(router.get_physical_gates());
    const auto& fm = router.get_final_mapping();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].rfind("cx", 0), 0u);
    EXPECT_EQ(out[1], "measure " + std::to_string(fm[0]) + " -> 0");
    EXPECT_EQ(out[2], "measure " + std::to_string(fm[1]) + " -> 1");
}

TEST(SabreExecuteTest, TerminalMeasurementsMoveLastAndOthersStayInPlace) {
    auto router = make_router(test_support::line_chip(3));
    router.execute({op("h", {0}),
                    std::make_shared<Measure>(std::vector<int>{0}, std::vector<int>{2}),
                    std::make_shared<Sync>(std::vector<int>{0, 1}),
                    op("cx", {1, 2}),
                    std::make_shared<Measure>(std::vector<int>{0}, std::vector<int>{0})});
    const auto out = texts(router.get_physical_gates());
    // The sync is dropped again, and both measurements of qubit 0 end the output in input order,
    // bit 2 before bit 0.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2].substr(out[2].size() - 4), "-> 2");
    EXPECT_EQ(out[3].substr(out[3].size() - 4), "-> 0");

    // A measurement followed by a gate on its qubit, or by a measurement of another qubit into
    // its bit, keeps its place, on the physical qubit that holds its logical qubit then.
    router.execute({op("x", {0}),
                    std::make_shared<Measure>(std::vector<int>{0}, std::vector<int>{1}),
                    op("x", {0}),
                    std::make_shared<Measure>(std::vector<int>{2}, std::vector<int>{0}),
                    std::make_shared<Measure>(std::vector<int>{1}, std::vector<int>{0}),
                    op("cx", {0, 2}),
                    std::make_shared<Measure>(std::vector<int>{0}, std::vector<int>{2})});
    const auto in_place = texts(router.get_physical_gates());
    std::vector<std::string> measurements;
    for (const auto& text : in_place) {
        if (text.rfind("measure", 0) == 0) measurements.push_back(text);
    }
    ASSERT_EQ(measurements.size(), 4u);
    const auto at = [&](const std::string& text) {
        return std::find(in_place.begin(), in_place.end(), text) - in_place.begin();
    };
    const auto& l2p = router.get_initial_mapping();
    const std::string first = "measure " + std::to_string(l2p[0]) + " -> 1";
    // The first three outputs are asserted on qubit 0's initial place, as no swap can come before
    // the leading x.
    EXPECT_EQ(in_place.front(), "x " + std::to_string(l2p[0]));
    EXPECT_EQ(in_place[1], first);
    EXPECT_EQ(in_place[2], "x " + std::to_string(l2p[0]));
    EXPECT_LT(at("measure " + std::to_string(l2p[2]) + " -> 0"),
              at("measure " + std::to_string(l2p[1]) + " -> 0"));
    // The terminal measurement goes on qubit 0's final place, after cx 0 2 may have moved it.
    EXPECT_EQ(in_place.back(),
              "measure " + std::to_string(router.get_final_mapping()[0]) + " -> 2");
    EXPECT_EQ(message_of([&] {
                  // A null pointer anywhere in the list makes execute throw with this message.
                  router.execute({op("h", {0}), nullptr});
              }),
              "SABRE routing does not accept null BaseOperation pointers");
}

TEST(SabreExecuteTest, SingleQubitPlacements) {
    auto targeted = make_router(test_support::line_chip(4), {}, {3, 2});
    targeted.execute({op("h", {0}), op("x", {1})});
    // With target bits 3 and 2, logical 0 lands on 2 and logical 1 on 3, and the appended
    // measurements follow on those places.
    EXPECT_EQ(texts(targeted.get_physical_gates()),
              (std::vector<std::string>{"h 2", "x 3", "measure 2 -> 0", "measure 3 -> 1"}));
    auto too_few = make_router(test_support::line_chip(4), {}, {3});
    EXPECT_EQ(message_of([&] {
                  too_few.execute({op("h", {0}), op("x", {1})});
              }),
              "target_bits count (1) < circuit qubit count (2); not enough target qubits");
    auto out_of_range = make_router(test_support::line_chip(4), {}, {9});
    EXPECT_EQ(message_of([&] { out_of_range.execute({op("h", {0})}); }),
              "target_bit 9 out of range [0, 3]");
    auto small = make_router(test_support::line_chip(2));
    EXPECT_EQ(message_of([&] {
                  small.execute({op("h", {0}), op("h", {1}), op("h", {2})});
              }),
              "Circuit requires 3 qubits, but chip only has 2 available qubits");
    auto identity = make_router(test_support::line_chip(3));
    identity.execute({op("h", {0}), op("h", {1}), op("h", {2})});
    // A circuit of only one-qubit gates using all three qubits keeps the identity placement.
    EXPECT_EQ(identity.get_final_mapping(), (std::vector<int>{0, 1, 2}));
    // Sparse ids are placed densely and reported by the caller's ids.
    identity.execute({op("h", {0}), op("h", {2})});
    // Logical 0 and 2 take physical 0 and 1; the unused id 1 maps to -1.
    EXPECT_EQ(identity.get_final_mapping(), (std::vector<int>{0, -1, 1}));
}

TEST(SabreExecuteTest, EdgeFidelitiesWithoutQubitFidelitiesStillRoute) {
    SABRE router({{0, 1}, {1, 2}}, {0.95, 0.97}, {}, "vf2_layout", {}, -1.0, 0.5, 20, 0.5, 0.001);
    router.execute({op("cx", {0, 1}), op("cx", {1, 2})});
    // Five outputs are the two cx gates plus one appended measurement for each of the three
    // qubits, so the line chip needs no swap.
    EXPECT_EQ(router.get_physical_gates().size(), 5u);
}

TEST(SabreExecuteTest, SabreRoutingReturnsTheRoutersResult) {
    const auto ops = OperationList{op("cx", {0, 2}), op("cx", {0, 1}), op("cx", {1, 2})};
    // sabre_routing with the same arguments as make_router and dense_layout must give the same
    // operations as the SABRE object.
    const auto routed = sabre_routing(
        ops, test_support::line_chip(4), {}, {}, "dense_layout", {}, -1.0, 0.5, 20, 0.5, 0.001);
    auto router = make_router(test_support::line_chip(4), {}, {}, "dense_layout");
    router.execute(ops);
    EXPECT_EQ(texts(routed), texts(router.get_physical_gates()));
}

// Random circuits with barriers and terminal measurements through execute: coupled pairs, the
// unitary through the returned mappings, and measurements on the final places.
struct ExecuteCase {
    const char* label;
    Edges chip;
    int num_logical;
    std::string layout;
};

class SabreExecutePropertyTest : public ::testing::TestWithParam<ExecuteCase> {};

TEST_P(SabreExecutePropertyTest, RoutedCircuitKeepsUnitaryAndMeasurements) {
    const auto& row = GetParam();
    const int num_physical = test_support::chip_size(row.chip);
    // Eight seeds per chip; each builds a random circuit, adds a sync on a gate's targets about
    // once in seven gates, and measures qubits in descending order into bits q + 10, so the check
    // below sees input order rather than sorted order.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const auto gates = test_support::random_circuit(row.num_logical, 30, seed, 0.5);
        OperationList ops;
        std::mt19937 rng(seed);
        for (const auto& g : gates) {
            ops.push_back(create_gate(g.name, g.targets, g.arg_value, false));
            if (rng() % 7 == 0) ops.push_back(std::make_shared<Sync>(g.targets));
        }
        for (int q = row.num_logical - 1; q >= 0; --q) {
            ops.push_back(std::make_shared<Measure>(std::vector<int>{q}, std::vector<int>{q + 10}));
        }
        auto router = make_router(row.chip, {}, {}, row.layout);
        router.execute(ops);
        const auto& out = router.get_physical_gates();
        std::vector<GateOperation> routed;
        size_t k = 0;
        // Outputs before the first measurement are the routed gates; the rest are the
        // measurements.
        for (; k < out.size() && out[k]->name != "measure"; ++k) {
            routed.push_back(*std::dynamic_pointer_cast<GateOperation>(out[k]));
        }
        ASSERT_TRUE(test_support::all_on_coupled_pairs(routed, row.chip)) << seed;
        const auto& initial = router.get_initial_mapping();
        const auto& final_mapping = router.get_final_mapping();
        ASSERT_TRUE(
            test_support::same_logical_circuit(gates, routed, initial, final_mapping, num_physical))
            << seed;
        ASSERT_TRUE(
            test_support::same_unitary_through_placements(gates, routed, initial, num_physical))
            << seed;
        // Each logical qubit is measured once in the input, so nothing is appended and exactly
        // num_logical measurements remain.
        ASSERT_EQ(out.size() - k, static_cast<size_t>(row.num_logical));
        for (int i = 0; i < row.num_logical; ++i) {
            const auto* m = dynamic_cast<const Measure*>(out[k + i].get());
            ASSERT_NE(m, nullptr);
            // The i-th output measurement is the i-th of the input, qubit num_logical - 1 - i, now
            // on that qubit's final place and still writing bit q + 10; e.g. with 5 qubits the
            // first is qubit 4.
            const int q = row.num_logical - 1 - i;
            EXPECT_EQ(m->targets, (std::vector<int>{final_mapping[q]}));
            EXPECT_EQ(m->cbits, (std::vector<int>{q + 10}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chips,
    SabreExecutePropertyTest,
    ::testing::Values(ExecuteCase{"Line6Vf2", test_support::line_chip(6), 5, "vf2_layout"},
                      ExecuteCase{"Line6Dense", test_support::line_chip(6), 5, "dense_layout"},
                      ExecuteCase{"Ring7", test_support::ring_chip(7), 6, "vf2_layout"},
                      ExecuteCase{"Grid2x4", test_support::grid_chip(2, 4), 7, "vf2_layout"},
                      ExecuteCase{"TwoParts", test_support::two_part_chip(3, 6), 5, "vf2_layout"}),
    test_support::CaseName());

TEST(SabreExecuteLargeTest, HeavyHexThroughExecute) {
    const auto chip = test_support::heavy_hex_127();
    // On the 127-qubit heavy-hex chip, 20 qubits leave spare places and 127 fill the chip;
    // appended measurements are filtered out before the coupling and logical-circuit checks.
    for (int n : {20, 127}) {
        const auto gates = test_support::random_circuit(n, 800, 5, 0.7);
        OperationList ops;
        for (const auto& g : gates)
            ops.push_back(create_gate(g.name, g.targets, g.arg_value, false));
        auto router = make_router(chip);
        router.execute(ops);
        std::vector<GateOperation> routed;
        for (const auto& o : router.get_physical_gates()) {
            if (o->name != "measure")
                routed.push_back(*std::dynamic_pointer_cast<GateOperation>(o));
        }
        ASSERT_TRUE(test_support::all_on_coupled_pairs(routed, chip));
        ASSERT_TRUE(test_support::same_logical_circuit(
            gates, routed, router.get_initial_mapping(), router.get_final_mapping(), 127));
    }
}

// Chip ids far apart must cost what the qubits cost, and route exactly as the same chip
// renumbered 0..n-1 does (renumbering keeps the order of ids, so every choice by id agrees).
TEST(SabreExecuteTest, SparseChipRoutesAsItsDenseRenumbering) {
    // Maps dense id q to 11 + 4099 q, e.g. 0 to 11 and 11 to 45100, which keeps the order of ids.
    const auto sparse_id = [](int q) { return 11 + 4099 * q; };
    for (const bool with_fidelities : {false, true}) {
        for (const char* layout : {"vf2_layout", "dense_layout"}) {
            for (unsigned seed = 1; seed <= 6; ++seed) {
                SCOPED_TRACE(std::string(layout) + " seed " + std::to_string(seed) +
                             (with_fidelities ? " with fidelities" : ""));
                const Edges dense_chip = test_support::grid_chip(3, 4);
                Edges sparse_chip;
                for (const auto& [a, b] : dense_chip) {
                    sparse_chip.emplace_back(sparse_id(a), sparse_id(b));
                }
                std::vector<double> dense_fidelities;
                std::vector<double> sparse_fidelities;
                if (with_fidelities) {
                    std::mt19937 rng(seed);
                    std::uniform_real_distribution<double> fidelity(0.9, 1.0);
                    // Sparse fidelities are indexed by physical id, so the vector runs to 45100
                    // with zero for ids not on the chip.
                    sparse_fidelities.assign(static_cast<size_t>(sparse_id(11)) + 1, 0.0);
                    for (int q = 0; q < 12; ++q) {
                        dense_fidelities.push_back(fidelity(rng));
                        sparse_fidelities[sparse_id(q)] = dense_fidelities.back();
                    }
                }
                OperationList circuit;
                for (const auto& gate :
                     test_support::random_circuit(7, 40, seed, seed % 2 == 0 ? 0.5 : 0.8)) {
                    circuit.push_back(create_gate(gate.name, gate.targets, gate.arg_value, false));
                }
                auto dense = make_router(dense_chip, dense_fidelities, {}, layout);
                auto sparse = make_router(sparse_chip, sparse_fidelities, {}, layout);
                // adjacency has one entry per chip qubit, not one per id up to 45100.
                EXPECT_EQ(sparse.adjacency.size(), 12u);
                dense.execute(circuit);
                sparse.execute(circuit);

                std::vector<std::string> expected;
                for (const auto& o : dense.get_physical_gates()) {
                    std::string text = o->name;
                    for (int t : o->targets) text += " " + std::to_string(sparse_id(t));
                    expected.push_back(text);
                }
                std::vector<std::string> got;
                for (const auto& o : sparse.get_physical_gates()) {
                    std::string text = o->name;
                    for (int t : o->targets) text += " " + std::to_string(t);
                    got.push_back(text);
                }
                EXPECT_EQ(got, expected);
                // Dense mappings are translated into sparse ids, leaving -1 for unused logical
                // ids, and must then equal the sparse router's own.
                for (auto [mine, theirs] :
                     {std::pair{sparse.get_initial_mapping(), dense.get_initial_mapping()},
                      std::pair{sparse.get_final_mapping(), dense.get_final_mapping()}}) {
                    for (int& p : theirs) p = p < 0 ? p : sparse_id(p);
                    EXPECT_EQ(mine, theirs);
                }
            }
        }
    }
}

TEST(SabreExecuteTest, InitialPlacementOnSparseChipUsesTheCallersIds) {
    auto router = make_router({{5, 900}, {900, 70000}});
    // Initial mapping in chip ids: logical 0 on 5, 1 on 70000, 2 on 900; cx 0 1 needs 5 next to
    // 70000, so a swap of 900 and 70000 brings logical 1 to 900, and cx 1 2 then runs on 900 and
    // 70000.
    const auto routed =
        router.execute_routing({test_support::cx(0, 1), test_support::cx(1, 2)}, {5, 70000, 900});
    EXPECT_EQ(test_support::texts(routed),
              (std::vector<std::string>{"swap 900 70000", "cx 5 900", "cx 900 70000"}));
    EXPECT_EQ(router.get_initial_mapping(), (std::vector<int>{5, 70000, 900}));
    // After the swap logical 1 sits on 900 and logical 2 on 70000.
    EXPECT_EQ(router.get_final_mapping(), (std::vector<int>{5, 900, 70000}));
    EXPECT_EQ(message_of([&] {
                  // Id 6 is not on the chip, though it lies between the smallest and largest ids.
                  router.execute_routing({test_support::cx(0, 1)}, {5, 6});
              }),
              "initial_l2p holds a physical qubit outside the chip: 6");
}

}  // namespace
}  // namespace vexa
