/*
 * Tests the gate factory, create_gate and gate_builder, against the gate table in gate_table.def.
 * Each inclusion of that table expands the VEXA_GATE macro once per gate, which yields one row per
 * class with its name, arity and hermitian flag. Parameterized suites build every table name
 * through both factory entry points. They also compare each class's constructor with the general
 * GateOperation constructor over a range of operation types and target counts, and check the
 * invalid_argument message for wrong counts. Further tests pin the table's size and name
 * uniqueness, the hermitian set, the non-gate operations, and unknown or near-miss names, which
 * raise runtime_error.
 */
#include "core/gate_factory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <typeindex>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

// One row per table entry, where type is the dynamic class the factory must return for label.
struct KnownName {
    std::string label;
    std::type_index type;
    int qubits;
    bool hermitian;
};

// Built from the gate table, so every class is covered; the expectations it cannot restate
// (the class for a name, the flags) are spot-checked separately below.
std::vector<KnownName> known_gate_names() {
    std::vector<KnownName> rows;
// #nm turns the bare name token into the string that the factory is looked up with.
#define VEXA_GATE(Class, nm, qubits, herm) \
    rows.push_back({std::string(#nm), std::type_index(typeid(Class)), qubits, herm});
#include "core/gate_table.def"
    return rows;
}

class FactoryGates : public ::testing::TestWithParam<KnownName> {};

TEST_P(FactoryGates, BuildsTheClassWithItsArityAndFlag) {
    const KnownName& row = GetParam();
    std::vector<int> targets(row.qubits);
    // The targets descend, {3,2,1} for three qubits, so the equality checks below show that the
    // targets are stored in the given order.
    for (int i = 0; i < row.qubits; ++i) targets[i] = row.qubits - i;
    // Two values are passed to every gate whatever it takes, and they must be stored unchanged and
    // not trimmed.
    auto op = create_gate(row.label, targets, {0.5, 0.25}, false);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(std::type_index(typeid(*op)), row.type);
    EXPECT_EQ(op->name, row.label);
    EXPECT_EQ(op->targets, targets);
    EXPECT_EQ(op->arg_value, (std::vector<double>{0.5, 0.25}));
    // Gate types are compared as the qubit count cast to OperationType, so SINGLE_QUBIT_OPERATION
    // is 1 and so on.
    EXPECT_EQ(op->operation_type, static_cast<OperationType>(row.qubits));
    EXPECT_EQ(dynamic_cast<GateOperation&>(*op).hermitian, row.hermitian);

    // The builder receives a temporary copy, so targets stays intact for the comparison that
    // follows.
    const GateBuilder build = gate_builder(row.label);
    ASSERT_NE(build, nullptr);
    auto built = build(std::vector<int>(targets), {0.5, 0.25});
    EXPECT_EQ(std::type_index(typeid(*built)), row.type);
    EXPECT_EQ(built->name, row.label);
    EXPECT_EQ(built->targets, targets);

    // One target too many, all zero, must raise invalid_argument with the gate's name in the
    // message.
    std::vector<int> wrong(row.qubits + 1, 0);
    try {
        create_gate(row.label, wrong, {}, false);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid number of targets for gate: " + row.label);
    }
}

INSTANTIATE_TEST_SUITE_P(AllFifty,
                         FactoryGates,
                         ::testing::ValuesIn(known_gate_names()),
                         test_support::CaseName());

// Every class's constructor, and the general GateOperation constructor with the class's name,
// type and flag: the check the classes run is compared with the general one as the oracle.
struct ClassConstructor {
    std::string label;
    int qubits;
    bool hermitian;
    // make calls the class constructor with one value, 0.5, and the given targets and type.
    std::function<std::shared_ptr<GateOperation>(std::vector<int>, OperationType)> make;
};

std::vector<ClassConstructor> class_constructors() {
    std::vector<ClassConstructor> rows;
// if constexpr is needed because one-qubit classes have no constructor taking a type. With a plain
// if, the discarded branch would still have to compile.
#define VEXA_GATE(Class, nm, qubits, herm)                                                       \
    rows.push_back({std::string(#nm), qubits, herm, [](std::vector<int> t, OperationType type) { \
                        if constexpr (qubits == 1) {                                             \
                            (void)type;                                                          \
                            return std::shared_ptr<GateOperation>(                               \
                                std::make_shared<Class>(std::move(t), std::vector{0.5}));        \
                        } else {                                                                 \
                            return std::shared_ptr<GateOperation>(                               \
                                std::make_shared<Class>(std::move(t), std::vector{0.5}, type));  \
                        }                                                                        \
                    }});
#include "core/gate_table.def"
    return rows;
}

/// What a constructor did: the fields it stored, or the type and text of its error.
std::string outcome(const std::function<std::shared_ptr<GateOperation>()>& make) {
    try {
        const auto op = make();
        // " hermitian" is appended only when the flag is set, so a flag mismatch shows up as a
        // text difference.
        std::string text = op->name + " " + op->targets_to_string() + " " +
                           op->arg_value_to_string() + " " +
                           std::to_string(static_cast<int>(op->operation_type)) +
                           (op->hermitian ? " hermitian" : "");
        return text;
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    }
}

class ClassConstructors : public ::testing::TestWithParam<ClassConstructor> {};

TEST_P(ClassConstructors, CheckTheArityAsTheGeneralConstructorDoes) {
    const ClassConstructor& row = GetParam();
    // A one-qubit class always has type 1; the others take every type, wrong ones included.
    std::vector<OperationType> types = {SINGLE_QUBIT_OPERATION};
    if (row.qubits > 1) {
        // Besides the gate types, the list includes the non-gate types and a value 6 that has no
        // name here.
        types = {SYNC,
                 MEASURE,
                 MOVE,
                 RESET,
                 SINGLE_QUBIT_OPERATION,
                 DOUBLE_QUBIT_OPERATION,
                 TRIPLE_QUBIT_OPERATION,
                 FOUR_QUBIT_OPERATION,
                 FIVE_QUBIT_OPERATION,
                 static_cast<OperationType>(6)};
    }
    int built = 0;
    for (const OperationType type : types) {
        // Counts run from 0 to 6, with odd targets. A count of 3 gives {1,3,5}.
        for (int count = 0; count <= 6; ++count) {
            std::vector<int> targets(count);
            for (int i = 0; i < count; ++i) targets[i] = 2 * i + 1;
            const std::string general = outcome([&] {
                return std::make_shared<GateOperation>(
                    row.label, targets, std::vector{0.5}, type, row.hermitian);
            });
            EXPECT_EQ(outcome([&] { return row.make(targets, type); }), general)
                << "type " << static_cast<int>(type) << ", " << count << " targets";
            // rfind at position 0 is a prefix test. built counts the outcomes that did not start
            // with "invalid_argument".
            built += general.rfind("invalid_argument", 0) != 0;
        }
    }
    // A positive type builds with as many targets and no other count; the rest never build.
    EXPECT_EQ(built, std::count_if(types.begin(), types.end(), [](OperationType type) {
                  return static_cast<int>(type) > 0;
              }));
}

INSTANTIATE_TEST_SUITE_P(AllFifty,
                         ClassConstructors,
                         ::testing::ValuesIn(class_constructors()),
                         test_support::CaseName());

TEST(Factory, GateTableHoldsFiftyDistinctNames) {
    auto rows = known_gate_names();
    EXPECT_EQ(rows.size(), 50u);
    std::set<std::string> names;
    for (const auto& row : rows) names.insert(row.label);
    EXPECT_EQ(names.size(), 50u);
}

TEST(Factory, SpotChecksOfClassesAndFlags) {
    EXPECT_NE(dynamic_cast<I*>(create_gate("id", {0}, {}, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<U*>(create_gate("u", {0}, {1, 2, 3}, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<U3*>(create_gate("u3", {0}, {1, 2, 3}, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<C3SQRTX*>(create_gate("c3sqrtx", {0, 1, 2, 3}, {}, false).get()),
              nullptr);
    // These twelve names are the only ones that may carry the hermitian flag, and every other
    // table row must have it false.
    const std::set<std::string> hermitian = {
        "h", "x", "y", "z", "id", "cz", "cx", "cy", "swap", "ch", "ccx", "ccz"};
    for (const auto& row : known_gate_names()) {
        EXPECT_EQ(row.hermitian, hermitian.count(row.label) == 1) << row.label;
    }
    // An rz built without an angle keeps arg_value empty, so the factory fills in no default.
    auto rz = create_gate("rz", {0}, {}, false);
    EXPECT_TRUE(rz->arg_value.empty());
}

TEST(Factory, NonGateOperations) {
    // For measure the target becomes cbits {2}, and the given 0.5 is dropped.
    auto measure = create_gate("measure", {2}, {0.5}, false);
    auto* m = dynamic_cast<Measure*>(measure.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cbits, (std::vector<int>{2}));
    EXPECT_TRUE(m->arg_value.empty());
    EXPECT_EQ(m->operation_type, MEASURE);

    auto sync = create_gate("sync", {}, {}, false);
    EXPECT_NE(dynamic_cast<Sync*>(sync.get()), nullptr);
    EXPECT_EQ(sync->operation_type, SYNC);
    auto move = create_gate("move", {0, 5}, {1.0}, false);
    EXPECT_NE(dynamic_cast<Move*>(move.get()), nullptr);
    EXPECT_EQ(move->arg_value, (std::vector<double>{1.0}));
    auto reset = create_gate("reset", {1, 2}, {}, false);
    EXPECT_NE(dynamic_cast<Reset*>(reset.get()), nullptr);
    EXPECT_EQ(reset->operation_type, RESET);

    // A measure with two targets is rejected.
    EXPECT_THROW(create_gate("measure", {0, 1}, {}, false), std::invalid_argument);
}

// Names one letter, one byte or one length away from known ones find no builder.
TEST(Factory, NearNamesFindNoBuilder) {
    using namespace std::string_view_literals;
    // "cx\0" is a three-character view with an embedded NUL, so the lookup must respect the view's
    // length. The empty view is included too.
    for (const std::string_view name : {"c"sv,
                                        "cx "sv,
                                        " cx"sv,
                                        "cx\0"sv,
                                        "rxz"sv,
                                        "sdgx"sv,
                                        "c3sqrtxx"sv,
                                        "measures"sv,
                                        "resetx"sv,
                                        "u4"sv,
                                        "ccxx"sv,
                                        "rcc"sv,
                                        ""sv}) {
        EXPECT_EQ(gate_builder(name), nullptr) << "'" << name << "'";
        // invalid_argument is not a runtime_error, so these names must fail the lookup itself and
        // not the target count.
        EXPECT_THROW(create_gate(name, {0}, {}, false), std::runtime_error);
    }
    // These real names sit next to the near misses above and must still be found.
    for (const std::string_view name : {"c3sqrtx"sv, "measure"sv, "reset"sv, "rzx"sv, "u"sv}) {
        EXPECT_NE(gate_builder(name), nullptr) << name;
    }
}

TEST(Factory, UnknownNames) {
    // Lookup is case-sensitive. "i" differs from "id", and the empty name yields the message " is
    // not supported".
    for (const char* name : {"CX", "H", "U", "Measure", "SYNC", "cnot", "i", "barrier", ""}) {
        try {
            create_gate(name, {0}, {}, false);
            FAIL() << "no exception for '" << name << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(name) + " is not supported");
        }
    }
    // With the last argument true, create_gate accepts the unknown "foo". It returns a generic
    // GateOperation that has one-qubit type and is flagged hermitian.
    auto foo = create_gate("foo", {0}, {0.1}, true);
    EXPECT_EQ(std::type_index(typeid(*foo)), std::type_index(typeid(GateOperation)));
    EXPECT_EQ(foo->name, "foo");
    EXPECT_EQ(foo->operation_type, SINGLE_QUBIT_OPERATION);
    EXPECT_TRUE(dynamic_cast<GateOperation&>(*foo).hermitian);
    try {
        // That generic gate rejects two targets with the same message format that the table gates
        // use.
        create_gate("foo", {0, 1}, {}, true);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid number of targets for gate: foo");
    }
}

}  // namespace
}  // namespace vexa
