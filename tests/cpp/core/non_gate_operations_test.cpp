/*
 * Checks the measure, sync, reset and move operations: their names, kinds, default fields,
 * constructor checks, and the OpenQASM and debug text each produces.
 */
#include "core/non_gate_operations.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vexa {
namespace {

TEST(Measure, ConstructionFillsCbitsFromTheTarget) {
    // With no classical bits given, cbits copies the target list, so qubit 3 writes bit 3.
    Measure m({3});
    EXPECT_EQ(m.name, "measure");
    EXPECT_EQ(m.cbits, (std::vector<int>{3}));
    EXPECT_TRUE(m.arg_value.empty());
    EXPECT_EQ(m.operation_type, MEASURE);
    EXPECT_EQ(m.to_openqasm("q"), "measure q[3] -> c[3];");
    EXPECT_EQ(m.to_string(), "Measure(targets=[3], arg_value=[])");

    Measure two_bits({0}, {1, 2});
    EXPECT_EQ(two_bits.cbits, (std::vector<int>{1, 2}));
    // Only the first classical bit appears in the OpenQASM line; bit 2 is kept but not written.
    EXPECT_EQ(two_bits.to_openqasm("r"), "measure r[0] -> c[1];");
}

TEST(Measure, RequiresExactlyOneTarget) {
    // Both an empty list and a two-qubit list must be rejected with the same message.
    for (const std::vector<int>& targets : {std::vector<int>{}, std::vector<int>{0, 1}}) {
        try {
            Measure m(targets);
            FAIL() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Measure targets must have exactly 1 qubit");
        }
    }
}

TEST(Measure, ChangedFieldsAfterConstruction) {
    Measure m({4}, {1});
    // With cbits emptied, the writer falls back to the target index, so bit 4 is written.
    m.cbits.clear();
    EXPECT_EQ(m.to_openqasm("q"), "measure q[4] -> c[4];");
    m.targets.clear();
    // An empty target list is caught only when text is generated, as runtime_error, not at
    // construction.
    EXPECT_THROW(m.to_openqasm("q"), std::runtime_error);
}

TEST(NonGateOperations, DefaultsAndTexts) {
    Sync sync({0, 1});
    EXPECT_EQ(sync.operation_type, SYNC);
    EXPECT_EQ(sync.to_openqasm("q"), "barrier q[0],q[1];");
    EXPECT_EQ(sync.to_string(), "Sync(targets=[0, 1], arg_value=[])");
    // Sync accepts an empty target list at construction.
    EXPECT_NO_THROW(Sync({}));

    Reset reset({2});
    // Compares the raw enum value, pinning reset's kind to -3.
    EXPECT_EQ(static_cast<int>(reset.operation_type), -3);
    EXPECT_EQ(reset.to_openqasm("q"), "reset q[2];");
    EXPECT_EQ(reset.to_string(), "Reset(targets=[2], arg_value=[])");

    Move move({0, 5}, {1.5707963267948966});
    EXPECT_EQ(move.operation_type, MOVE);
    // The angle 1.5707963267948966 is printed symbolically, as pi/2 in OpenQASM and π/2 in the
    // debug text.
    EXPECT_EQ(move.to_openqasm("q"), "move(pi/2) q[0],q[5];");
    EXPECT_EQ(move.to_string(), "Move(targets=[0, 5], arg_value=[π/2])");
}

}  // namespace
}  // namespace vexa
