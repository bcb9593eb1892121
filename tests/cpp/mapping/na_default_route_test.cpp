// Neutral-atom routing with MOVE insertion: the exact routes of small circuits, the placement
// primitives, both schedules and the errors.
#include "mapping/na_default_route.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "support/na_devices.hpp"

namespace vexa {
namespace {

// Every gate built here has no parameters, so expected summaries show empty params except where a
// Move supplies them.
std::shared_ptr<BaseOperation> gate(const std::string& name, std::vector<int> targets) {
    return create_gate(name, std::move(targets), {}, false);
}

// (name, targets, parameters) of each routed operation, for one comparison.
struct Routed {
    std::string name;
    std::vector<int> targets;
    std::vector<double> params;
    // The defaulted equality compares name, targets and params together, so one EXPECT_EQ on two
    // vectors of Routed checks order and content at once.
    bool operator==(const Routed&) const = default;
};

// gtest finds this PrintTo by argument-dependent lookup in the same namespace and uses it in
// failure messages in place of a raw byte dump.
void PrintTo(const Routed& r, std::ostream* os) {
    *os << r.name << " [";
    for (int t : r.targets) *os << t << " ";
    *os << "] (";
    for (double p : r.params) *os << p << " ";
    *os << ")";
}

// For a MOVE, arg_value holds the source and destination site indices: {0, 10} in the first test
// takes qubit 0 from S0 to O10.
std::vector<Routed> summary(const OperationList& ops) {
    std::vector<Routed> out;
    for (const auto& op : ops) {
        out.push_back({op->name, op->targets, op->arg_value});
    }
    return out;
}

// S0 (0.01) and S1 (0.02) homes; operate sites O10 and O11 with one coupler.
NAQpuConfig pair_device() {
    NAQpuConfig config;
    config.storage_area = {"S0", "S1"};
    config.operate_area = {"O10", "O11"};
    // The single coupler makes O10 and O11 the only pair of sites where any two-qubit gate can
    // run.
    config.coupler_map = {{"c", {"O10", "O11"}}};
    // Only storage sites carry a readout_error; the lower error of S0 makes it the home of qubit
    // 0, and S1 the home of qubit 1.
    config.readout_error = {{"S0", 0.01}, {"S1", 0.02}};
    return config;
}

// prepare_data must run before the execute call; only the routed list, the first of the returned
// pair, is kept.
OperationList route_ordered(const OperationList& circuit, const NAQpuConfig& config, int qubits) {
    NADefaultRoute route;
    route.prepare_data(qubits, circuit, config);
    return route.execute_with_order().first;
}

TEST(NADefaultRoute, BringsAPairTogether) {
    const OperationList circuit = {
        gate("h", {0}), gate("cz", {0, 1}), gate("measure", {0}), gate("measure", {1})};
    // Trace: h runs on qubit 0 at home index 0, then both atoms move to O10 and O11, and cz and
    // both measurements use site indices 10 and 11.
    EXPECT_EQ(summary(route_ordered(test_support::clone_all(circuit), pair_device(), 2)),
              (std::vector<Routed>{{"h", {0}, {}},
                                   {"move", {0}, {0, 10}},
                                   {"move", {1}, {1, 11}},
                                   {"cz", {10, 11}, {}},
                                   {"measure", {10}, {}},
                                   {"measure", {11}, {}}}));
    // The MOVEs are Move objects of type MOVE; the gates are the caller's objects.
    NADefaultRoute route;
    // This second run routes the caller's own objects, so the identity check below compares
    // against them.
    route.prepare_data(2, circuit, pair_device());
    const OperationList routed = route.execute_with_order().first;
    EXPECT_NE(dynamic_cast<Move*>(routed[1].get()), nullptr);
    EXPECT_EQ(routed[1]->operation_type, MOVE);
    // The comparison is by shared_ptr, so it passes only when the routed cz is the caller's object
    // and not a copy.
    EXPECT_EQ(routed[3], circuit[1]);
}

TEST(NADefaultRoute, AdjacentPairMovesNothingMore) {
    const OperationList circuit = {gate("cz", {0, 1}), gate("cx", {1, 0}), gate("x", {1})};
    // Once the pair sits on O10 and O11, cx and x reuse those sites with no further MOVE, and cx
    // keeps its target order 11, 10.
    EXPECT_EQ(summary(route_ordered(circuit, pair_device(), 2)),
              (std::vector<Routed>{{"move", {0}, {0, 10}},
                                   {"move", {1}, {1, 11}},
                                   {"cz", {10, 11}, {}},
                                   {"cx", {11, 10}, {}},
                                   {"x", {11}, {}}}));
}

TEST(NADefaultRoute, SendsAnUnneededAtomHomeFirst) {
    NAQpuConfig config = pair_device();
    config.storage_area.push_back("S2");
    config.readout_error["S2"] = 0.03;
    // With S2 added, qubit 2 gets S2 as its home, and the second cz needs O11, which qubit 1 still
    // holds.
    const OperationList circuit = {gate("cz", {0, 1}), gate("cz", {0, 2})};
    const auto routed = summary(route_ordered(circuit, config, 3));
    // Six operations: two MOVEs, cz, qubit 1 home, qubit 2 in, cz; qubit 0 never leaves O10.
    ASSERT_EQ(routed.size(), 6u);
    EXPECT_EQ(routed[3], (Routed{"move", {1}, {11, 1}}));  // qubit 1 back to S1
    EXPECT_EQ(routed[4], (Routed{"move", {2}, {2, 11}}));  // qubit 2 next to qubit 0
    EXPECT_EQ(routed[5], (Routed{"cz", {10, 11}, {}}));
}

// A measurement followed by more work on its qubit stays in place.
TEST(NADefaultRoute, PassThroughsDroppedBarriersAndMeasurementInPlace) {
    const OperationList circuit = {
        gate("measure", {1}),
        gate("sync", {0, 1}),
        gate("x", {1}),
        std::make_shared<Move>(std::vector<int>{7}, std::vector<double>{3, 4}),
        gate("cz", {0, 1})};
    // sync is absent from the output, the ready-made Move on qubit 7 passes through with its own
    // params, and only the cz causes new MOVEs.
    EXPECT_EQ(summary(route_ordered(circuit, pair_device(), 2)),
              (std::vector<Routed>{{"measure", {1}, {}},
                                   {"x", {1}, {}},
                                   {"move", {7}, {3, 4}},
                                   {"move", {0}, {0, 10}},
                                   {"move", {1}, {1, 11}},
                                   {"cz", {10, 11}, {}}}));
}

TEST(NADefaultRoute, OneQubitOnlyQubitsStayHome) {
    const OperationList circuit = {gate("x", {1}), gate("h", {0}), gate("h", {0})};
    // The ordered strategy keeps circuit order, and no qubit here ever leaves its home because
    // none takes part in a two-qubit gate.
    EXPECT_EQ(summary(route_ordered(circuit, pair_device(), 2)),
              (std::vector<Routed>{{"x", {1}, {}}, {"h", {0}, {}}, {"h", {0}, {}}}));
    NADefaultRoute route;
    route.prepare_data(2, circuit, pair_device());
    // The node of qubit 0 holds two operations and goes first.
    EXPECT_EQ(summary(route.execute_with_opt()),
              (std::vector<Routed>{{"h", {0}, {}}, {"h", {0}, {}}, {"x", {1}, {}}}));
}

TEST(NADefaultRoute, ThirdTargetFollowsItsAtom) {
    NAQpuConfig config = pair_device();
    config.storage_area.push_back("S2");
    config.readout_error["S2"] = 0.03;
    const OperationList circuit = {gate("ccx", {0, 1, 2})};
    // Only the first two targets are brought to the coupler; target 2 is rewritten to the index of
    // its atom's site, still S2.
    EXPECT_EQ(summary(route_ordered(circuit, config, 3)),
              (std::vector<Routed>{
                  {"move", {0}, {0, 10}}, {"move", {1}, {1, 11}}, {"ccx", {10, 11, 2}, {}}}));
}

TEST(NADefaultRoute, OptimisedGroupMovesBothPairsFirst) {
    NAQpuConfig config = test_support::na_device({0.01, 0.02, 0.03, 0.04}, 4, {{0, 1}, {2, 3}});
    const OperationList circuit = {gate("cz", {0, 1}), gate("cz", {2, 3})};
    NADefaultRoute route;
    route.prepare_data(4, circuit, config);
    // The optimised strategy places the whole group before emitting either cz, so all four MOVEs
    // come first.
    const auto routed = summary(route.execute_with_opt());
    ASSERT_EQ(routed.size(), 6u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(routed[i].name, "move");
    }
    EXPECT_EQ(routed[4].name, "cz");
    EXPECT_EQ(routed[5].name, "cz");
    // Front-layer order: the pair of qubits 0 and 1 first, on whichever free edge came first.
    const std::vector<int> first = routed[4].targets;
    EXPECT_TRUE(first == (std::vector<int>{100, 101}) || first == (std::vector<int>{102, 103}));
    // Two different edges are used, since both pairs are placed before either gate runs.
    EXPECT_NE(routed[4].targets, routed[5].targets);
}

TEST(NADefaultRoute, EqualSinglesGoInIndexOrder) {
    const OperationList circuit = {gate("x", {1}), gate("y", {0})};
    NADefaultRoute route;
    route.prepare_data(2, circuit, pair_device());
    // The two nodes are the same size, so they keep circuit order: x on qubit 1 precedes y on
    // qubit 0 despite the lower qubit number.
    EXPECT_EQ(summary(route.execute_with_opt()),
              (std::vector<Routed>{{"x", {1}, {}}, {"y", {0}, {}}}));
}

// Path O100 - O101 - O102 - O103; q2 on O100, q0 on O101, q1 on O102, q3 on O103. Placing the
// group {cz q0,q1; cz q2,q3}: the first pair is already adjacent and keeps its sites, so the
// second can use neither O101 nor O102 and waits; it must not send q0 home.
TEST(NADefaultRoute, AdjacentPairOfAGroupLocksItsSites) {
    const NAQpuConfig config =
        test_support::na_device({0.01, 0.02, 0.03, 0.04}, 4, {{0, 1}, {1, 2}, {2, 3}});
    const OperationList circuit = {gate("cz", {0, 1}), gate("cz", {2, 3})};
    NADefaultRoute route;
    route.prepare_data(4, circuit, config);
    // get_init_mapping runs before the puts so that they start from the initial layout.
    route.get_init_mapping();
    route.put(0, "O101");
    route.put(1, "O102");
    route.put(2, "O100");
    route.put(3, "O103");
    // The count is taken after the puts, so only what execute_multi_nodes adds is measured.
    const size_t before = route.routed_ops.size();
    route.execute_multi_nodes(route.dag_nodes);
    EXPECT_EQ(route.atom_site[0], "O101");
    EXPECT_EQ(route.atom_site[1], "O102");
    EXPECT_TRUE(route.locked_sites.count("O101") && route.locked_sites.count("O102"));
    // The second pair was sent home and its operation not emitted.
    EXPECT_EQ(route.atom_site[2], "");
    EXPECT_EQ(route.atom_site[3], "");
    // Three additions: two MOVEs sending qubits 2 and 3 home, then the cz of the first pair.
    ASSERT_EQ(route.routed_ops.size(), before + 3);
    EXPECT_EQ(route.routed_ops.back(), circuit[0]);
    EXPECT_EQ(route.work_nodes[1].in_degree, 0);
    // The second cz stays unexecuted with no pending predecessors, so it forms the next front
    // layer alone.
    EXPECT_EQ(route.get_front_layer(), std::vector<int>{1});
}

TEST(NADefaultRoute, EdgeKeys) {
    // The key does not depend on argument order; sorting is by string, so "O10" comes before "O2".
    EXPECT_EQ(NADefaultRoute::edge_key("O2", "O10"), NADefaultRoute::edge_key("O10", "O2"));
    // A key is the two sorted names joined by one NUL byte, built here with an explicit length
    // because a plain literal would stop at the NUL.
    EXPECT_EQ(NADefaultRoute::edge_key("b", "a"), std::string("a\0b", 3));
    EXPECT_EQ(NADefaultRoute::parse_edge_key(std::string("a\0b", 3)),
              (std::pair<std::string, std::string>{"a", "b"}));
    // A key without a NUL parses as the whole string and an empty second name.
    EXPECT_EQ(NADefaultRoute::parse_edge_key("ab"),
              (std::pair<std::string, std::string>{"ab", ""}));
    EXPECT_EQ(NADefaultRoute::sorted_edge("z", "y"),
              (std::pair<std::string, std::string>{"y", "z"}));
}

// label names the instantiated case, optimize picks execute_with_opt over execute_with_order, and
// message must equal what() exactly.
struct ErrorCase {
    const char* label;
    OperationList circuit;
    bool optimize;
    const char* message;
};

class NADefaultRouteErrors : public ::testing::TestWithParam<ErrorCase> {};

// Storage S0..S2 with errors for two of them only; operate area O10, O11 without couplers
// unless the case is about homes.
TEST_P(NADefaultRouteErrors, Reported) {
    const ErrorCase& c = GetParam();
    NAQpuConfig config = pair_device();
    // S2 gets no readout_error, so qubit 2 has no home in every case.
    config.storage_area.push_back("S2");
    // The coupler is removed only for cases about it, so the other cases still reach placement and
    // fail there.
    const bool no_coupler = std::string(c.message).find("coupler") != std::string::npos;
    if (no_coupler) {
        config.coupler_map.clear();
    }
    NADefaultRoute route;
    route.prepare_data(3, c.circuit, config);
    try {
        if (c.optimize) {
            route.execute_with_opt();
        } else {
            route.execute_with_order();
        }
        // FAIL() returns from the test instead of throwing, so the catch below does not absorb it.
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    NADefaultRouteErrors,
    ::testing::Values(
        ErrorCase{"NoCouplerOrdered",
                  {gate("h", {0}), gate("cz", {0, 1})},
                  false,
                  "cannot place operation cz on qubits 0 and 1: the operate area has no coupler"},
        ErrorCase{"NoCouplerOptimised",
                  {gate("cx", {1, 0})},
                  true,
                  "cannot place operation cx on qubits 1 and 0: the operate area has no coupler"},
        ErrorCase{"PutWithoutHome",
                  {gate("cz", {2, 0})},
                  false,
                  "put: qubit 2 has no storage mapping: 2 of 3 storage sites have a readout_error "
                  "entry, none for S2"},
        ErrorCase{"FinalizeWithoutHome",
                  {gate("x", {2})},
                  true,
                  "finalize: qubit 2 has no physical mapping"},
        ErrorCase{"NoTargets",
                  {std::make_shared<BaseOperation>(
                      "x", std::vector<int>{}, std::vector<double>{}, SINGLE_QUBIT_OPERATION)},
                  false,
                  "operation x has no targets"},
        ErrorCase{"OneQubitTwice",
                  {std::make_shared<BaseOperation>(
                      "cz", std::vector<int>{1, 1}, std::vector<double>{}, DOUBLE_QUBIT_OPERATION)},
                  true,
                  "operation cz names qubit 1 twice"}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace vexa
