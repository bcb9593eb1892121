// Neutral-atom routing without moves: targets become home-site indices, operations are grouped
// site by site with measurements last, and anything but a single target is refused.
#include "mapping/na_single_route.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "support/na_devices.hpp"

namespace vexa {
namespace {

// Uses the gate factory, so operations are the concrete gate classes, each with no arguments.
std::shared_ptr<BaseOperation> gate(const std::string& name, std::vector<int> targets) {
    return create_gate(name, std::move(targets), {}, false);
}

// Homes: qubit 0 -> S2 (lowest error), qubit 1 -> S0, qubit 2 -> S1.
NAQpuConfig three_sites() { return test_support::na_device({0.02, 0.03, 0.01}, 2, {{0, 1}}); }

TEST(NASingleRoute, GroupsBySiteAndPutsMeasurementsLast) {
    const OperationList circuit = {
        gate("h", {0}), gate("x", {1}), gate("measure", {1}), gate("z", {0}), gate("measure", {0})};
    NASingleRoute route;
    route.prepare_data(3, circuit, three_sites());
    // The routed list comes first; the second part of the pair is empty for this circuit.
    const auto [routed, order] = route.execute_with_order();
    EXPECT_TRUE(order.empty());
    ASSERT_EQ(routed.size(), 5u);
    // The very objects, rewritten in place.
    for (const auto& op : routed) {
        EXPECT_NE(std::find(circuit.begin(), circuit.end(), op), circuit.end());
    }
    // Measurements follow all site groups in input order: qubit 1's measurement (input 2) comes
    // before qubit 0's (input 4), on home sites 0 and 2.
    EXPECT_EQ(routed[3], circuit[2]);
    EXPECT_EQ(routed[4], circuit[4]);
    EXPECT_EQ(circuit[2]->targets, std::vector<int>{0});
    EXPECT_EQ(circuit[4]->targets, std::vector<int>{2});
    // Site groups in the order of their first operation, each in input order.
    EXPECT_EQ(routed[0], circuit[0]);
    // Qubit 0's home S2 holds the first operation, so its group h, z comes before qubit 1's x on
    // S0.
    EXPECT_EQ(routed[1], circuit[3]);
    EXPECT_EQ(routed[2], circuit[1]);
    EXPECT_EQ(circuit[0]->targets, std::vector<int>{2});
    EXPECT_EQ(circuit[1]->targets, std::vector<int>{0});
}

TEST(NASingleRoute, MeasurementFollowedByWorkKeepsTheCircuitOrder) {
    const OperationList circuit = {gate("h", {0}),
                                   gate("measure", {1}),
                                   gate("x", {1}),
                                   gate("z", {0}),
                                   gate("measure", {0}),
                                   gate("measure", {1})};
    NASingleRoute route;
    route.prepare_data(3, circuit, three_sites());
    const auto routed = route.execute_with_order().first;
    // A measurement of qubit 1 followed by an x on that qubit stops the grouping: the output keeps
    // the input order, though targets are still rewritten to home sites.
    EXPECT_EQ(routed, circuit);
    EXPECT_EQ(circuit[1]->targets, std::vector<int>{0});
    EXPECT_EQ(circuit[5]->targets, std::vector<int>{0});
}

TEST(NASingleRoute, EmptyCircuitAndSingleTargetSync) {
    NASingleRoute empty;
    empty.prepare_data(2, {}, three_sites());
    // An empty circuit routes to an empty list without error.
    EXPECT_TRUE(empty.execute_with_order().first.empty());

    const OperationList circuit = {gate("sync", {0}), gate("h", {0})};
    NASingleRoute route;
    route.prepare_data(1, circuit, three_sites());
    // A one-target sync is routed like any gate, to qubit 0's home site 2; execute_with_opt
    // returns the routed list directly.
    const OperationList routed = route.execute_with_opt();
    ASSERT_EQ(routed.size(), 2u);
    EXPECT_EQ(routed[0]->name, "sync");
    EXPECT_EQ(routed[0]->targets, std::vector<int>{2});
}

struct ErrorCase {
    const char* label;
    OperationList circuit;
    int qubits;
    // The exact runtime_error text expected from execute_with_order.
    const char* message;
};

class NASingleRouteErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(NASingleRouteErrors, Reported) {
    NAQpuConfig config = three_sites();
    config.storage_area.push_back("S3");  // a fourth storage site without readout error
    NASingleRoute route;
    // prepare_data accepts every row; each error is raised only once execute_with_order runs.
    route.prepare_data(GetParam().qubits, GetParam().circuit, config);
    try {
        route.execute_with_order();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// Two and three targets are both refused with the count in the message; qubit 3 is refused because
// S3, added without a readout_error entry, gives it no storage mapping.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    NASingleRouteErrors,
    ::testing::Values(ErrorCase{"TwoQubitGate",
                                {gate("h", {0}), gate("cz", {0, 1})},
                                2,
                                "invalid targets num: 2, Gate cz must have exactly one target"},
                      ErrorCase{"WideBarrier",
                                {gate("sync", {0, 1, 2})},
                                3,
                                "invalid targets num: 3, Gate sync must have exactly one target"},
                      ErrorCase{"QubitWithoutHome",
                                {gate("x", {0}), gate("x", {3})},
                                4,
                                "logical qubit 3 has no storage mapping: 3 of 4 storage sites "
                                "have a readout_error entry, none for S3"}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace vexa
