// The entry point of neutral-atom routing: strategy choice, the checks made before any work,
// and what it does to the objects it is given.
#include "mapping/na_mapping.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "support/na_devices.hpp"

namespace vexa {
namespace {

// Builds a plain BaseOperation with no arguments and the single-qubit type tag for every name and
// target count, so a two-target "cz" or a three-target "ccx" carries the same tag as "h".
std::shared_ptr<BaseOperation> op(const std::string& name, std::vector<int> targets) {
    return std::make_shared<BaseOperation>(
        name, std::move(targets), std::vector<double>{}, SINGLE_QUBIT_OPERATION);
}

// Three storage sites whose readout errors rise with their index, and two operate sites coupled as
// the pair 0-1; four qubits need more storage than this device has, as TooFewStorageSites checks.
NAQpuConfig device() { return test_support::na_device({0.01, 0.02, 0.03}, 2, {{0, 1}}); }

// Copies out each target list, so two routings made from different objects can be compared by
// content rather than by pointer.
std::vector<std::vector<int>> targets_of(const OperationList& ops) {
    std::vector<std::vector<int>> out;
    for (const auto& o : ops) {
        out.push_back(o->targets);
    }
    return out;
}

TEST(NAMapping, WithoutMovesTheTypeIsNotLookedAt) {
    const OperationList circuit = {op("h", {0}), op("x", {1})};
    // Routing without moves accepts the type string "xyz", though with moves "Default" is refused
    // below.
    const OperationList routed = na_mapping(circuit, device(), 2, false, "xyz", false);
    ASSERT_EQ(routed.size(), 2u);
    // Fresh objects are needed because the first call rewrote those of circuit; the optimise flag
    // changes nothing on this path either.
    const OperationList again = na_mapping(
        test_support::clone_all({op("h", {0}), op("x", {1})}), device(), 2, false, "xyz", true);
    EXPECT_EQ(targets_of(routed), targets_of(again));
    // The given objects are rewritten in place.
    EXPECT_EQ(circuit[0]->targets, std::vector<int>{0});
    EXPECT_EQ(circuit[1]->targets, std::vector<int>{1});
}

TEST(NAMapping, WithMovesInsertsMoves) {
    const OperationList routed =
        na_mapping({op("cz", {0, 1})}, device(), 2, true, "default", false);
    // One cz becomes three operations: routed[0] is a move, and the gate itself comes last, on
    // targets 100 and 101 rather than on the logical 0 and 1.
    ASSERT_EQ(routed.size(), 3u);
    EXPECT_EQ(routed[0]->name, "move");
    EXPECT_EQ(routed[2]->targets, (std::vector<int>{100, 101}));
}

// One rejected input; message is both the exact what() text expected and, when it holds the word
// "number", the switch that plants a NaN readout error in the device.
struct ErrorCase {
    const char* label;
    OperationList circuit;
    int qubits;
    bool move;
    const char* type;
    const char* message;
};

class NAMappingRejects : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(NAMappingRejects, BeforeAnyWork) {
    const ErrorCase& c = GetParam();
    // Snapshot of the first operation's targets, compared after the throw to show that nothing was
    // rewritten before the check failed.
    const std::vector<int> before = c.circuit.empty() ? std::vector<int>{} : c.circuit[0]->targets;
    NAQpuConfig config = device();
    // Only the NaN row's message contains "number"; the other rows keep the device as built.
    if (std::string(c.message).find("number") != std::string::npos) {
        config.readout_error["S1"] = std::numeric_limits<double>::quiet_NaN();
    }
    try {
        na_mapping(c.circuit, config, c.qubits, c.move, c.type, false);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    if (!c.circuit.empty()) {
        EXPECT_EQ(c.circuit[0]->targets, before);
    }
}

// ThreeTargets is checked with and without moves, so the target-count rule holds on both paths; an
// empty reset is refused here, while an empty sync is dropped in WideAndEmptyBarriersAreDropped.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    NAMappingRejects,
    ::testing::Values(
        ErrorCase{"CapitalDefault",
                  {op("h", {0})},
                  1,
                  true,
                  "Default",
                  "na_mapping_type 'Default' is not supported by the C++ backend; only 'default' "
                  "is available"},
        ErrorCase{"NegativeCount",
                  {op("h", {0})},
                  -2,
                  true,
                  "default",
                  "qbit_num must not be negative, got -2"},
        ErrorCase{"NaNReadoutError",
                  {op("h", {0})},
                  1,
                  false,
                  "default",
                  "readout_error of site S1 is not a number"},
        ErrorCase{"ThreeTargets",
                  {op("h", {0}), op("ccx", {0, 1, 2})},
                  3,
                  true,
                  "default",
                  "operation ccx has 3 targets; neutral-atom routing takes one or two"},
        ErrorCase{"ThreeTargetsWithoutMoves",
                  {op("h", {0}), op("ccx", {0, 1, 2})},
                  3,
                  false,
                  "default",
                  "operation ccx has 3 targets; neutral-atom routing takes one or two"},
        ErrorCase{"NoTargets",
                  {op("h", {0}), op("reset", {})},
                  1,
                  true,
                  "default",
                  "operation reset has no targets"},
        ErrorCase{"OneQubitTwice",
                  {op("h", {0}), op("cz", {1, 1})},
                  2,
                  true,
                  "default",
                  "operation cz names qubit 1 twice"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(NAMapping, WideAndEmptyBarriersAreDropped) {
    const OperationList routed = na_mapping(
        {op("sync", {0, 1, 2}), op("sync", {}), op("h", {2})}, device(), 3, true, "default", false);
    // Both syncs vanish, the three-target one despite the rule that refuses a three-target ccx,
    // and the h on qubit 2 keeps target 2.
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0]->targets, std::vector<int>{2});
}

TEST(NAMapping, TooFewStorageSites) {
    try {
        // An empty circuit still fails: four qubits against three storage sites raise
        // runtime_error, not the invalid_argument of the up-front checks.
        na_mapping({}, device(), 4, true, "default", true);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "not enough qubits, need 4, but only 3");
    }
}

}  // namespace
}  // namespace vexa
