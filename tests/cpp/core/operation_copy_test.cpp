/*
 * Checks that copy_of_same_class returns a fresh operation of the same dynamic class as its
 * source, with every field equal and no list shared. The cases cover each class in the gate table,
 * built through the table's macro, plus the generic gate, the four non-gate operations and the
 * base class. Two classes defined only in this file show the other side of the rule: their copies
 * come back as a plain BaseOperation holding the same base fields.
 */
#include "core/operation_copy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

// Classes from elsewhere: their copies keep only the BaseOperation part.
class DerivedFromRz : public RZ {
  public:
    using RZ::RZ;
};

// Reuses the base constructor unchanged; its only role is to have a dynamic type the copier does
// not know.
class DerivedFromBase : public BaseOperation {
  public:
    using BaseOperation::BaseOperation;
};

// copied_as is the dynamic type the copy must have, which differs from the built type for the two
// local classes.
struct CopyCase {
    std::string label;
    // A factory rather than an object, so each test instance gets its own fresh original.
    std::function<std::shared_ptr<BaseOperation>()> make;
    std::type_index copied_as;
};

std::vector<CopyCase> copy_cases() {
    std::vector<CopyCase> rows;
// For each table entry, targets count down from 7 in steps of 2 (7, 5, 3 for a three-qubit gate),
// so they are distinct and unsorted; every class gets the same two parameters whatever its
// expected count, as copying does not check them.
#define VEXA_GATE(Class, nm, qubits, herm)                                                         \
    rows.push_back({#Class,                                                                        \
                    [] {                                                                           \
                        std::vector<int> targets(qubits);                                          \
                        for (int i = 0; i < qubits; ++i) targets[i] = 7 - 2 * i;                   \
                        return std::shared_ptr<BaseOperation>(                                     \
                            std::make_shared<Class>(std::move(targets), std::vector{0.25, -1.5})); \
                    },                                                                             \
                    std::type_index(typeid(Class))});
#include "core/gate_table.def"
    rows.push_back(
        {"GateOperation",
         [] {
             // foo with two targets uses the GateOperation constructor that takes the name, kind
             // and hermitian flag directly.
             return std::make_shared<GateOperation>(
                 "foo", std::vector{3, 1}, std::vector{0.5}, DOUBLE_QUBIT_OPERATION, false);
         },
         std::type_index(typeid(GateOperation))});
    // Bit 9 differs from target 4, so a copy that rebuilt cbits from the target would fail the
    // cbits check.
    rows.push_back({"Measure",
                    [] { return std::make_shared<Measure>(std::vector{4}, std::vector{9}); },
                    std::type_index(typeid(Measure))});
    rows.push_back({"Sync",
                    [] {
                        return std::make_shared<Sync>(std::vector{0, 2, 5});
                    },
                    std::type_index(typeid(Sync))});
    rows.push_back({"Move",
                    [] {
                        return std::make_shared<Move>(std::vector{1, 8}, std::vector{2.0, 3.0});
                    },
                    std::type_index(typeid(Move))});
    rows.push_back({"Reset",
                    [] { return std::make_shared<Reset>(std::vector{6}); },
                    std::type_index(typeid(Reset))});
    rows.push_back({"BaseOperation",
                    [] {
                        return std::make_shared<BaseOperation>(
                            "bar", std::vector{2}, std::vector{1.0}, SINGLE_QUBIT_OPERATION);
                    },
                    std::type_index(typeid(BaseOperation))});
    // The copy must be a plain BaseOperation, not an RZ, although DerivedFromRz derives from RZ.
    rows.push_back({"DerivedFromRz",
                    [] {
                        return std::shared_ptr<BaseOperation>(
                            std::make_shared<DerivedFromRz>(std::vector{3}, std::vector{0.75}));
                    },
                    std::type_index(typeid(BaseOperation))});
    // An empty parameter list and the MOVE kind must still carry over into the base copy.
    rows.push_back({"DerivedFromBase",
                    [] {
                        return std::shared_ptr<BaseOperation>(std::make_shared<DerivedFromBase>(
                            "baz", std::vector{1, 4}, std::vector<double>{}, MOVE));
                    },
                    std::type_index(typeid(BaseOperation))});
    return rows;
}

class Copies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(Copies, KeepTheClassOfOursAndEveryField) {
    const CopyCase& row = GetParam();
    const std::shared_ptr<BaseOperation> original = row.make();
    const std::shared_ptr<BaseOperation> copy = copy_of_same_class(*original);
    ASSERT_NE(copy, nullptr);
    // Different addresses show the copy is a new object, not the original pointer returned again.
    EXPECT_NE(copy.get(), original.get());
    EXPECT_EQ(std::type_index(typeid(*copy)), row.copied_as);
    EXPECT_EQ(copy->name, original->name);
    EXPECT_EQ(copy->targets, original->targets);
    EXPECT_EQ(copy->arg_value, original->arg_value);
    EXPECT_EQ(copy->operation_type, original->operation_type);
    // The hermitian flag and cbits are compared only when the copy has the class that holds them.
    if (const auto* gate = dynamic_cast<const GateOperation*>(copy.get())) {
        EXPECT_EQ(gate->hermitian, dynamic_cast<const GateOperation&>(*original).hermitian);
    }
    if (const auto* measure = dynamic_cast<const Measure*>(copy.get())) {
        EXPECT_EQ(measure->cbits, dynamic_cast<const Measure&>(*original).cbits);
    }
    // The copy owns its lists: writing them leaves the original as it was.
    const std::vector<int> targets = original->targets;
    // Changing the copy's targets and name must leave the original's, checked against the saved
    // list, unchanged.
    copy->targets.push_back(99);
    copy->name += "_copy";
    EXPECT_EQ(original->targets, targets);
    EXPECT_NE(original->name, copy->name);
}

// ValuesIn takes the rows built by copy_cases, one test instance per class.
INSTANTIATE_TEST_SUITE_P(EveryClass,
                         Copies,
                         ::testing::ValuesIn(copy_cases()),
                         test_support::CaseName());

}  // namespace
}  // namespace vexa
