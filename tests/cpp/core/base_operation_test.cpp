/*
 * Tests the text forms and checks of BaseOperation and GateOperation: argument and target text,
 * the OpenQASM statement, clone, the name and arity check in the GateOperation constructor, and
 * the default decompose_to_1q2q. Two parameterized tables feed the argument formats and the arity
 * cases, and test_support::CaseName turns each label into the test name.
 */
#include "core/base_operation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

constexpr double kPi = 3.141592653589793;

// One argument list and its two expected renderings: repr has four decimals and π multiples, and
// qasm_params is the parenthesised OpenQASM form with eight decimals and pi multiples, empty when
// there are no arguments.
struct ArgTextCase {
    const char* label;
    std::vector<double> args;
    const char* repr;
    const char* qasm_params;
};

class ArgText : public ::testing::TestWithParam<ArgTextCase> {};

TEST_P(ArgText, ReprAndOpenQasmForms) {
    const ArgTextCase& c = GetParam();
    // A bare BaseOperation named rz with one target, so only the shared formatting runs and no
    // gate check is involved.
    BaseOperation op("rz", {0}, c.args, SINGLE_QUBIT_OPERATION);
    EXPECT_EQ(op.arg_value_to_string(), c.repr);
    EXPECT_EQ(op.to_openqasm("q"), std::string("rz") + c.qasm_params + " q[0];");
}

// near_pi lies about 2e-13 above kPi and still prints as π, while outside_tolerance lies 2e-10
// above and prints as 3.1416, so the π match has a tolerance between the two. A -0.0 keeps its
// sign, -1e-6 shows as -0.0000 in repr but as -0.00000100 in OpenQASM, and NaN prints as nan in
// both.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ArgText,
    ::testing::Values(
        ArgTextCase{"empty", {}, "[]", ""},
        ArgTextCase{"pi", {kPi}, "[π]", "(pi)"},
        ArgTextCase{"near_pi", {3.14159265359}, "[π]", "(pi)"},
        ArgTextCase{"minus_pi", {-kPi}, "[-π]", "(-pi)"},
        ArgTextCase{"half_pi_and_tenth", {kPi / 2, 0.1}, "[π/2, 0.1000]", "(pi/2,0.10000000)"},
        ArgTextCase{"quarter", {1.0, -kPi / 4}, "[1.0000, -π/4]", "(1.00000000,-pi/4)"},
        ArgTextCase{"minus_half", {-kPi / 2, kPi / 4}, "[-π/2, π/4]", "(-pi/2,pi/4)"},
        ArgTextCase{"plain", {3.14, 2.5}, "[3.1400, 2.5000]", "(3.14000000,2.50000000)"},
        ArgTextCase{
            "negative_zero", {-0.0, -1e-6}, "[-0.0000, -0.0000]", "(-0.00000000,-0.00000100)"},
        ArgTextCase{"outside_tolerance", {kPi + 2e-10}, "[3.1416]", "(3.14159265)"},
        ArgTextCase{"nan", {std::numeric_limits<double>::quiet_NaN()}, "[nan]", "(nan)"}),
    test_support::CaseName());

// Targets print exactly as given, negative values included, with no check on them.
TEST(BaseOperation, TargetsText) {
    EXPECT_EQ(BaseOperation("x", {}, {}, SINGLE_QUBIT_OPERATION).targets_to_string(), "[]");
    EXPECT_EQ(BaseOperation("x", {0, 1, -3}, {}, SINGLE_QUBIT_OPERATION).targets_to_string(),
              "[0, 1, -3]");
}

// The name is lowercased (RZ gives rz), and both the Sync class and a BaseOperation named Sync of
// type SYNC print as barrier. The register name comes from the argument.
TEST(BaseOperation, OpenQasmStatement) {
    EXPECT_EQ(CX({0, 1}).to_openqasm("q"), "cx q[0],q[1];");
    EXPECT_EQ(U3({0}, {kPi / 2, 0.1, -kPi}).to_openqasm("q"), "u3(pi/2,0.10000000,-pi) q[0];");
    EXPECT_EQ(Sync({0, 1, 2}).to_openqasm("q"), "barrier q[0],q[1],q[2];");
    EXPECT_EQ(BaseOperation("Sync", {0}, {}, SYNC).to_openqasm("q"), "barrier q[0];");
    EXPECT_EQ(BaseOperation("RZ", {0}, {0.5}, SINGLE_QUBIT_OPERATION).to_openqasm("q"),
              "rz(0.50000000) q[0];");
    EXPECT_EQ(H({0}).to_openqasm("r"), "h r[0];");
    EXPECT_EQ(Reset({0}).to_openqasm("q"), "reset q[0];");
    EXPECT_EQ(Move({0, 5}, {}).to_openqasm("q"), "move q[0],q[5];");
}

// A plain operation and a Sync with no targets both throw a runtime_error with the same message.
TEST(BaseOperation, OpenQasmWithoutTargetsThrows) {
    for (const BaseOperation& op : {BaseOperation("x", {}, {}, SINGLE_QUBIT_OPERATION),
                                    static_cast<BaseOperation>(Sync({}))}) {
        try {
            (void)op.to_openqasm("q");
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "targets cannot be empty when generating OpenQASM statement.");
        }
    }
}

// clone keeps the name, targets and type but returns a plain BaseOperation, so the subclass is
// lost. The cloned Measure still prints as measure because of its type, and its second list does
// not appear in the statement.
TEST(BaseOperation, CloneIsPlainBaseOperation) {
    CX cx({0, 1});
    auto copy = cx.clone();
    EXPECT_EQ(copy->name, "cx");
    EXPECT_EQ(copy->targets, (std::vector<int>{0, 1}));
    EXPECT_EQ(copy->operation_type, DOUBLE_QUBIT_OPERATION);
    EXPECT_EQ(dynamic_cast<GateOperation*>(copy.get()), nullptr);

    Measure measure({3}, {1});
    auto measured = measure.clone();
    EXPECT_EQ(dynamic_cast<Measure*>(measured.get()), nullptr);
    EXPECT_EQ(measured->to_openqasm("q"), "measure q[3];");
}

// error holds the exact invalid_argument message expected.
struct ValidateCase {
    const char* label;
    const char* name;
    std::vector<int> targets;
    OperationType type;
    const char* error;  // nullptr: accepted
};

class Validate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(Validate, ArityCheck) {
    const ValidateCase& c = GetParam();
    // Three arguments are always passed, so only the name, type and target count decide the
    // outcome; the gate is built and then dropped.
    auto build = [&] { GateOperation gate(c.name, c.targets, {0.1, 0.2, 0.3}, c.type); };
    if (c.error == nullptr) {
        EXPECT_NO_THROW(build());
        return;
    }
    try {
        build();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.error);
    }
}

// The name sync passes with any type and any target count, even none, but the match is
// case-sensitive, so SYNC fails. x needs SINGLE_QUBIT_OPERATION and exactly one target, while an
// unknown name such as foo passes.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Validate,
    ::testing::Values(
        ValidateCase{"sync_any_type", "sync", {}, MEASURE, nullptr},
        ValidateCase{"sync_sync_type", "sync", {0, 1, 2}, SYNC, nullptr},
        ValidateCase{"sync_one_qubit_type", "sync", {0, 1}, SINGLE_QUBIT_OPERATION, nullptr},
        ValidateCase{"upper_sync", "SYNC", {0}, SYNC, "Unsupported operation type for gate: SYNC"},
        ValidateCase{"x_sync_type", "x", {0}, SYNC, "Unsupported operation type for gate: x"},
        ValidateCase{"x_measure_type", "x", {0}, MEASURE, "Unsupported operation type for gate: x"},
        ValidateCase{"x_two_targets",
                     "x",
                     {0, 1},
                     SINGLE_QUBIT_OPERATION,
                     "Invalid number of targets for gate: x"},
        ValidateCase{"x_one_target", "x", {0}, SINGLE_QUBIT_OPERATION, nullptr},
        ValidateCase{"foo_three", "foo", {0, 1, 2}, TRIPLE_QUBIT_OPERATION, nullptr}),
    test_support::CaseName());

// The base decompose_to_1q2q, reached here through RZ, returns one new plain GateOperation that
// copies the name, targets, arguments and type, with hermitian false. The copy is validated, so
// giving the rz a second target makes the call throw.
TEST(GateOperation, DefaultDecomposeIsValidatedPlainCopy) {
    RZ rz({4}, {0.25});
    OperationList parts = rz.decompose_to_1q2q();
    ASSERT_EQ(parts.size(), 1u);
    auto* gate = dynamic_cast<GateOperation*>(parts[0].get());
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(dynamic_cast<RZ*>(gate), nullptr);
    EXPECT_NE(parts[0].get(), &rz);
    EXPECT_EQ(gate->name, "rz");
    EXPECT_EQ(gate->targets, (std::vector<int>{4}));
    EXPECT_EQ(gate->arg_value, (std::vector<double>{0.25}));
    EXPECT_EQ(gate->operation_type, SINGLE_QUBIT_OPERATION);
    EXPECT_FALSE(gate->hermitian);

    rz.targets.push_back(5);
    EXPECT_THROW(rz.decompose_to_1q2q(), std::invalid_argument);
}

}  // namespace
}  // namespace vexa
