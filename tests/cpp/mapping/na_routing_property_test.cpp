// Neutral-atom routing as a property: random circuits on random devices, routed with and without
// the front-layer scheduling, replayed atom by atom. Every MOVE starts where its atom is and
// lands on a free site, every two-qubit gate runs on a coupled operate pair, and the circuit's
// unitary and its measurements are kept.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mapping/na_default_route.hpp"
#include "mapping/na_mapping.hpp"
#include "support/case_name.hpp"
#include "support/na_devices.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::clone_all;
using test_support::unitary_part;

struct ScheduleCase {
    const char* label;
    bool optimize;
};

class NARoutingProperty : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(NARoutingProperty, MovesAreConsistentGatesCoupledAndMeaningKept) {
    std::mt19937 rng(GetParam().optimize ? 4041 : 4040);
    for (int round = 0; round < 150; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 6)(rng);
        const NAQpuConfig config = test_support::random_na_device(rng, qubits);
        const OperationList circuit = test_support::random_na_circuit(rng, qubits, 40, true);
        SCOPED_TRACE("round " + std::to_string(round));

        const OperationList routed =
            na_mapping(clone_all(circuit), config, qubits, true, "default", GetParam().optimize);
        const auto replay = test_support::replay_na_route(
            routed, config, test_support::expected_homes(config, qubits));

        EXPECT_TRUE(test_support::same_unitary_up_to_phase(
            test_support::circuit_unitary(unitary_part(circuit), qubits),
            test_support::circuit_unitary(unitary_part(replay.logical), qubits)));

        // Measurements come last, in input order, each on its own qubit's atom.
        std::vector<int> measured;
        for (const auto& op : replay.logical) {
            if (op->name == "measure") {
                measured.push_back(op->targets[0]);
            } else {
                EXPECT_TRUE(measured.empty()) << op->name << " after a measurement";
            }
        }
        std::vector<int> all(static_cast<size_t>(qubits));
        for (int q = 0; q < qubits; ++q) {
            all[static_cast<size_t>(q)] = q;
        }
        EXPECT_EQ(measured, all);
    }
}

INSTANTIATE_TEST_SUITE_P(Schedules,
                         NARoutingProperty,
                         ::testing::Values(ScheduleCase{"Ordered", false},
                                           ScheduleCase{"Optimised", true}),
                         test_support::CaseName{});

// The incremental ready sets of execute_with_opt must make the same choices as the scan of
// get_front_layer and get_max_common, step by step.
TEST(NARoutingProperty, OptimisedScheduleMatchesTheFrontLayerScan) {
    std::mt19937 rng(77);
    for (int round = 0; round < 100; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 8)(rng);
        const NAQpuConfig config = test_support::random_na_device(rng, qubits);
        const OperationList circuit = test_support::random_na_circuit(rng, qubits, 60, true);

        NADefaultRoute fast;
        fast.prepare_data(qubits, clone_all(circuit), config);
        const OperationList fast_out = fast.execute_with_opt();

        NADefaultRoute scan;
        scan.prepare_data(qubits, clone_all(circuit), config);
        scan.get_init_mapping();
        scan.front_layer = scan.get_front_layer();
        while (!scan.front_layer.empty()) {
            const auto [kind, indices] = scan.get_max_common();
            std::vector<NADagNode> nodes;
            for (int i : indices) {
                nodes.push_back(scan.dag_nodes[static_cast<size_t>(i)]);
            }
            if (kind == 1) {
                scan.execute_single_node(nodes.front());
            } else {
                scan.execute_multi_nodes(nodes);
            }
            scan.front_layer = scan.get_front_layer();
        }
        scan.routed_ops.insert(scan.routed_ops.end(), scan.measures.begin(), scan.measures.end());
        scan.finalize_gates();

        ASSERT_EQ(fast_out.size(), scan.routed_ops.size()) << "round " << round;
        for (size_t i = 0; i < fast_out.size(); ++i) {
            const auto& a = fast_out[i];
            const auto& b = scan.routed_ops[i];
            EXPECT_EQ(std::tie(a->name, a->targets, a->arg_value),
                      std::tie(b->name, b->targets, b->arg_value))
                << "round " << round << ", operation " << i;
        }
    }
}

// Groups of the optimised schedule place several pairs at once; on a crowded operate area the
// later pairs of a group must not send home an atom of a pair already placed (an adjacent pair
// locks its sites too).
TEST(NARoutingProperty, CrowdedOperateAreaKeepsPlacedPairs) {
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        const int qubits = std::uniform_int_distribution<int>(4, 7)(rng);
        // A path of three or four operate sites: a group rarely fits at once.
        const int sites = std::uniform_int_distribution<int>(3, 4)(rng);
        std::vector<std::pair<int, int>> path;
        for (int s = 0; s + 1 < sites; ++s) {
            path.emplace_back(s, s + 1);
        }
        const NAQpuConfig config = test_support::na_device(
            std::vector<double>(static_cast<size_t>(qubits), 0.01), sites, path);
        const OperationList circuit = test_support::random_na_circuit(rng, qubits, 50, false);
        const OperationList routed =
            na_mapping(clone_all(circuit), config, qubits, true, "default", true);
        const auto replay = test_support::replay_na_route(
            routed, config, test_support::expected_homes(config, qubits));
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(
            test_support::circuit_unitary(unitary_part(circuit), qubits),
            test_support::circuit_unitary(unitary_part(replay.logical), qubits)))
            << "round " << round;
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace vexa
