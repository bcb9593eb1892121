/*
 * Tests the routing helpers one at a time: conversion between operations and routing gates,
 * renumbering of sparse logical and physical ids and its reversal, fidelity filtering, connected
 * components, input validation, single-qubit selection, the per-gate and qubit-count checks, and
 * write-prefaulting a buffer. Each test calls a helper on a hand-built input and compares the
 * result or the exact exception message. The densify and restore helpers are checked in pairs,
 * with the remap table from one fed to the other.
 */
#include "mapping/mapping_utils.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "support/routing_builders.hpp"

namespace vexa {
namespace {

using test_support::message_of;

using Edges = std::vector<std::pair<int, int>>;

TEST(ToGateOperationTest, ConvertsOperationsIntoRoutingGates) {
    // Reset becomes a hermitian one-qubit gate named reset. Sync keeps all three targets even
    // though it is typed single-qubit. CX becomes an object of exactly GateOperation, not a
    // subclass.
    const auto reset = to_gate_operation(Reset({3}));
    EXPECT_EQ(reset.name, "reset");
    EXPECT_EQ(reset.operation_type, SINGLE_QUBIT_OPERATION);
    EXPECT_TRUE(reset.hermitian);
    const auto sync = to_gate_operation(Sync({0, 1, 2}));
    EXPECT_EQ(sync.operation_type, SINGLE_QUBIT_OPERATION);
    EXPECT_EQ(sync.targets, (std::vector<int>{0, 1, 2}));
    const auto cx = to_gate_operation(CX({4, 2}));
    EXPECT_EQ(typeid(cx), typeid(GateOperation));
    EXPECT_EQ(cx.targets, (std::vector<int>{4, 2}));
    // An unknown operation of MEASURE type is refused, and the message names it.
    EXPECT_EQ(message_of([] { to_gate_operation(BaseOperation("foo", {0}, {}, MEASURE)); }),
              "Unsupported BaseOperation for SABRE routing: foo");
    // A plain operation of positive type goes through the validating constructor.
    EXPECT_EQ(message_of(
                  [] { to_gate_operation(BaseOperation("foo", {0}, {}, DOUBLE_QUBIT_OPERATION)); }),
              "Invalid number of targets for gate: foo");
}

TEST(RestoreBaseOperationTest, RebuildsTheGateClassByName) {
    // The class is chosen by gate name: swap gives a SWAP that keeps hermitian false, measure
    // gives a Measure, and an unknown name stays a GateOperation with its name.
    const auto swap =
        restore_base_operation(GateOperation("swap", {0, 1}, {}, DOUBLE_QUBIT_OPERATION, false));
    ASSERT_NE(dynamic_cast<SWAP*>(swap.get()), nullptr);
    EXPECT_FALSE(dynamic_cast<SWAP*>(swap.get())->hermitian);
    const auto unknown = restore_base_operation(GateOperation("mygate", {2}, {0.5}));
    EXPECT_EQ(typeid(*unknown), typeid(GateOperation));
    EXPECT_EQ(unknown->name, "mygate");
    const auto measure = restore_base_operation(GateOperation("measure", {2}, {}));
    EXPECT_NE(dynamic_cast<Measure*>(measure.get()), nullptr);
}

TEST(LogicalRemapTest, DenseIdsStayAndSparseIdsAreRenumbered) {
    std::vector<GateOperation> gates{GateOperation("cx", {0, 2}, {}, DOUBLE_QUBIT_OPERATION)};
    std::vector<std::shared_ptr<Measure>> measures{std::make_shared<Measure>(std::vector<int>{1})};
    // The gate and the measure use ids 0 to 2, which are already dense, so count is 0 and the
    // targets stay as they are.
    EXPECT_EQ(densify_logical_qubits(gates, measures).count, 0);
    EXPECT_EQ(gates[0].targets, (std::vector<int>{0, 2}));

    // Ids 3 and 7 become 0 and 1. old_to_new spans ids 0 to 7 with -1 for unused ones, and
    // new_to_old lists the used ids in ascending order. Gate and measure targets are rewritten,
    // but classical bits are not.
    gates = {GateOperation("h", {3}, {})};
    measures = {std::make_shared<Measure>(std::vector<int>{7}, std::vector<int>{5})};
    const auto remap = densify_logical_qubits(gates, measures);
    EXPECT_EQ(remap.old_to_new, (std::vector<int>{-1, -1, -1, 0, -1, -1, -1, 1}));
    EXPECT_EQ(remap.new_to_old, (std::vector<int>{3, 7}));
    EXPECT_EQ(remap.count, 2);
    EXPECT_EQ(gates[0].targets, (std::vector<int>{0}));
    EXPECT_EQ(measures[0]->targets, (std::vector<int>{1}));
    EXPECT_EQ(measures[0]->cbits, (std::vector<int>{5}));
    // Maps back: new 0 (old 3) goes to physical 5 and new 1 (old 7) to physical 2, with -1 at
    // every other old id.
    EXPECT_EQ(restore_logical_mapping(remap, {5, 2}),
              (std::vector<int>{-1, -1, -1, 5, -1, -1, -1, 2}));

    gates = {GateOperation("h", {-1}, {})};
    EXPECT_EQ(message_of([&] { build_logical_remap(gates, {}); }), "Negative qubit id in gate: h");
}

TEST(ChipTopologyTest, DensifyAndRestorePhysicalIds) {
    // Physical 1 has single-qubit fidelity 0.7 and no edge, yet it is kept, while physical 0, at
    // 0.0, is dropped. The kept ids 1, 10, 11 and 12 become 0 to 3.
    ChipCalibration chip({{10, 12}, {12, 11}}, {0.9, 0.8}, {0.0, 0.7});
    const auto remap = densify_chip_topology(chip);
    EXPECT_EQ(remap.new_to_old, (std::vector<int>{1, 10, 11, 12}));
    // The edges are renamed 10 to 1, 12 to 3 and 11 to 2. The single-qubit table is reindexed by
    // new id, with 0 for ids that had no value, and the edge fidelities keep their order.
    EXPECT_EQ(chip.coupling_list, (Edges{{1, 3}, {3, 2}}));
    EXPECT_EQ(chip.single_qubit_fidelities, (std::vector<double>{0.7, 0, 0, 0}));
    EXPECT_EQ(chip.edge_fidelities, (std::vector<double>{0.9, 0.8}));
    std::vector<GateOperation> gates{GateOperation("cx", {1, 3}, {}, DOUBLE_QUBIT_OPERATION)};
    std::vector<int> ids{0, -1, 4};
    // Physical 0 maps back to 1; -1 and 4, which is not below count 4, are left as they are.
    restore_physical_ids(remap, gates, ids);
    EXPECT_EQ(gates[0].targets, (std::vector<int>{10, 12}));
    EXPECT_EQ(ids, (std::vector<int>{1, -1, 4}));

    ChipCalibration empty({}, {}, {0.0});
    // With no edges and only a zero fidelity no qubit is kept, and the single-qubit table is
    // emptied.
    EXPECT_EQ(densify_chip_topology(empty).count, 0);
    EXPECT_TRUE(empty.single_qubit_fidelities.empty());
}

TEST(FilterLowFidelityTest, ThresholdRules) {
    ChipCalibration untouched({{0, 1}}, {0.1}, {0.1, 0.1});
    // A threshold of 0 or below changes nothing, even though every fidelity is 0.1.
    filter_low_fidelity(untouched, 0.0);
    filter_low_fidelity(untouched, -1.0);
    EXPECT_EQ(untouched.coupling_list.size(), 1u);
    EXPECT_EQ(untouched.single_qubit_fidelities, (std::vector<double>{0.1, 0.1}));

    ChipCalibration chip(
        {{0, 1}, {0, 2}, {2, 5}, {2, 0}}, {0.99, 0.95, 0.99, 0.9}, {0.95, 0.9, 0.99});
    filter_low_fidelity(chip, 0.9);
    // Qubit 1, at exactly 0.9, is zeroed, so a fidelity must exceed the threshold to stay.
    EXPECT_EQ(chip.single_qubit_fidelities, (std::vector<double>{0.95, 0.0, 0.99}));
    // (0,1): qubit 1 fails; (2,5): 5 has no value; (2,0): edge fidelity equals the threshold.
    EXPECT_EQ(chip.coupling_list, (Edges{{0, 2}}));
    EXPECT_EQ(chip.edge_fidelities, (std::vector<double>{0.95}));

    // With both fidelity tables empty the edge is kept at threshold 0.9, unlike the edge to 5
    // above, whose qubit had no value in a nonempty table.
    ChipCalibration no_edge_fidelities({{0, 1}}, {0.1}, {});
    no_edge_fidelities.edge_fidelities.clear();
    filter_low_fidelity(no_edge_fidelities, 0.9);
    EXPECT_EQ(no_edge_fidelities.coupling_list.size(), 1u);
}

TEST(ComponentsTest, RepresentativesAndLargestComponent) {
    // Each qubit on an edge maps to a representative of its component, here the smallest id: 3 for
    // qubits 5, 3 and 9, and 1 for qubits 1 and 2.
    const auto components = find_connected_components({{5, 3}, {3, 9}, {1, 2}, {4, 4}});
    EXPECT_EQ(components.size(), 5u);  // the self-pair adds nothing
    EXPECT_EQ(components.at(5), 3);
    EXPECT_EQ(components.at(9), 3);
    EXPECT_EQ(components.at(2), 1);
    EXPECT_TRUE(find_connected_components({}).empty());

    Edges edges{{0, 1}, {2, 3}, {3, 4}};
    std::vector<double> fidelities{0.9, 0.8, 0.7};
    // The edges and their fidelities are filtered in step. Part 2-3-4 has three qubits against
    // two, so its edges and their 0.8 and 0.7 remain.
    select_largest_component(edges, fidelities);
    EXPECT_EQ(edges, (Edges{{2, 3}, {3, 4}}));
    EXPECT_EQ(fidelities, (std::vector<double>{0.8, 0.7}));

    // Equal sizes: the component of the smallest qubit wins.
    Edges ties{{7, 8}, {0, 1}};
    select_largest_component(ties);
    EXPECT_EQ(ties, (Edges{{0, 1}}));
}

TEST(ComponentsTest, LargestComponentAlikeForCompactAndSparseIds) {
    // Compact ids take a table, ids spread far apart a map; both must keep the same edges.
    // Graphs of several parts with ties in size, repeated edges and self-pairs.
    std::mt19937 rng(3504);
    constexpr int kSpread = 1000003;
    for (int round = 0; round < 200; ++round) {
        // Each round draws 1 to 40 edges on 2 to 31 qubits, with self-pairs and repeats allowed.
        // Each fidelity is its edge's index, so the kept values show which edges survived.
        const int qubits = 2 + static_cast<int>(rng() % 30);
        const int count = 1 + static_cast<int>(rng() % 40);
        Edges compact;
        std::vector<double> fidelities;
        for (int e = 0; e < count; ++e) {
            compact.emplace_back(static_cast<int>(rng() % qubits),
                                 static_cast<int>(rng() % qubits));
            fidelities.push_back(e);
        }
        Edges sparse;
        // Scaling by kSpread keeps the graph and edge order while putting ids a million apart. The
        // largest id, 30 * 1000003, still fits in int.
        for (const auto& [a, b] : compact) sparse.emplace_back(a * kSpread, b * kSpread);
        std::vector<double> sparse_fidelities = fidelities;
        select_largest_component(compact, fidelities);
        select_largest_component(sparse, sparse_fidelities);
        Edges back;
        for (const auto& [a, b] : sparse) back.emplace_back(a / kSpread, b / kSpread);
        EXPECT_EQ(back, compact) << "round " << round;
        EXPECT_EQ(sparse_fidelities, fidelities) << "round " << round;
    }
}

TEST(ValidateMappingInputsTest, MessagesInOrder) {
    // Each call breaks one rule, and the exact message of that rule is expected.
    EXPECT_EQ(message_of([] { validate_mapping_inputs({}, {}, 1); }), "coupling_list is empty");
    EXPECT_EQ(message_of([] {
                  validate_mapping_inputs({{0, 1}}, {0.9, 0.8}, 1);
              }),
              "edge_fidelities size (2) != coupling_list size (1)");
    EXPECT_EQ(message_of([] {
                  validate_mapping_inputs({{0, 1}}, {}, 3);
              }),
              "num_logical (3) > available physical qubits (2); if fidelity filtering is "
              "enabled, try lowering fidelity_threshold");
    EXPECT_EQ(message_of([] {
                  // The self-pair on qubit 2 adds no available qubit, so the count stays 2.
                  validate_mapping_inputs({{0, 1}, {2, 2}}, {}, 3);
              }),
              "num_logical (3) > available physical qubits (2); if fidelity filtering is "
              "enabled, try lowering fidelity_threshold");
    EXPECT_EQ(message_of([] {
                  validate_mapping_inputs({{0, -4}}, {}, 1);
              }),
              "Negative qubit id in coupling_list: -4");
    EXPECT_NO_THROW(validate_mapping_inputs({{0, 1}}, {}, 2));
}

TEST(SelectBestSingleQubitsTest, HighestFidelityFirstWithoutExcluded) {
    // Qubit 3 is excluded and qubit 1 has fidelity 0, so only 2 and 0 come back, by falling
    // fidelity, fewer than the 5 asked for.
    EXPECT_EQ(select_best_single_qubits({0.9, 0.0, 0.95, 0.99}, {3}, 5), (std::vector<int>{2, 0}));
    // For equal fidelities of 0.9, qubit 0 comes ahead of qubit 1.
    EXPECT_EQ(select_best_single_qubits({0.9, 0.9, 0.95}, {}, 2), (std::vector<int>{2, 0}));
    EXPECT_TRUE(select_best_single_qubits({}, {}, 3).empty());
}

TEST(CheckRoutingGateTest, OnlyOneOrTwoDistinctQubits) {
    // The label passed in, here R, opens each message. Three targets, a repeated target and an
    // empty target list are all refused.
    EXPECT_NO_THROW(check_routing_gate(GateOperation("h", {0}, {}), "R"));
    EXPECT_EQ(
        message_of([] {
            check_routing_gate(GateOperation("ccx", {0, 1, 2}, {}, TRIPLE_QUBIT_OPERATION), "R");
        }),
        "R needs one or two distinct qubits for gate: ccx");
    EXPECT_EQ(message_of([] {
                  check_routing_gate(GateOperation("cx", {1, 1}, {}, DOUBLE_QUBIT_OPERATION), "R");
              }),
              "R needs one or two distinct qubits for gate: cx");
    EXPECT_EQ(message_of([] { check_routing_gate(GateOperation("sync", {}, {}), "R"); }),
              "R needs one or two distinct qubits for gate: sync");
}

TEST(QubitCountOfGatesTest, LargestTargetPlusOneAndTheFirstOffendingGatesMessage) {
    const auto cx = [](int a, int b) {
        return GateOperation("cx", {a, b}, {}, DOUBLE_QUBIT_OPERATION, false);
    };
    // By the messages below, kLogicalQubitIdBound is 1048576, that is 2^20.
    const int bound = kLogicalQubitIdBound;
    const int largest_int = std::numeric_limits<int>::max();
    // The count is the largest target plus one: target 7 of h gives 8, and bound - 1 gives bound.
    EXPECT_EQ(qubit_count_of_gates({}), 0);
    EXPECT_EQ(
        qubit_count_of_gates(std::vector<GateOperation>{cx(3, 0), GateOperation("h", {7}, {})}), 8);
    EXPECT_EQ(qubit_count_of_gates(std::vector<GateOperation>{cx(0, bound - 1)}), bound);
    const auto message = [](std::vector<GateOperation> gates) {
        return message_of([&gates] { qubit_count_of_gates(gates); });
    };
    const std::string too_large =
        "Logical qubit 2147483647 of gate cx is too large to count "
        "qubits up to";
    const std::string above_bound =
        "Logical qubit 1048576 of gate cx is not below the bound "
        "1048576 (2^20) on logical qubit ids";
    // An id equal to the bound is refused, so ids must stay below it.
    EXPECT_EQ(message({cx(0, bound)}), above_bound);
    // Within a gate the largest int is reported before an id above the bound ahead of it.
    EXPECT_EQ(message({cx(bound, largest_int)}), too_large);
    EXPECT_EQ(message({cx(largest_int, bound)}), too_large);
    // The first offending gate decides.
    EXPECT_EQ(message({cx(0, 1), cx(2, bound), cx(0, largest_int)}), above_bound);
    EXPECT_EQ(message({cx(largest_int, 0), cx(bound, 1)}), too_large);
}

TEST(PrefaultForWritingTest, LeavesTheBufferAndItsNeighboursAsTheyWere) {
    // Larger than the threshold for pages of up to 64 KiB, filled with a seeded pattern, and
    // advised over ranges that start and end inside pages, one below the threshold and an empty
    // one: every byte must read as before.
    constexpr size_t kSize = 4 << 20;
    std::mt19937 rng(11);
    std::vector<unsigned char> buffer(kSize);
    for (auto& byte : buffer) byte = static_cast<unsigned char>(rng());
    const std::vector<unsigned char> before = buffer;
    // Offsets 3, kSize / 2 + 1 and 5 all start off page boundaries, and kSize - 7 bytes from
    // offset 3 end 4 bytes before the end of the buffer.
    prefault_for_writing(buffer.data() + 3, kSize - 7);
    prefault_for_writing(buffer.data() + kSize / 2 + 1, kSize / 4);
    prefault_for_writing(buffer.data() + 5, 100);
    prefault_for_writing(buffer.data(), 0);
    EXPECT_EQ(buffer, before);
}

}  // namespace
}  // namespace vexa
