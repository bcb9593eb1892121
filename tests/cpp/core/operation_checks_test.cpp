/*
 * Runs rows of operations through the operation checks and probes the parameter-count lookup. Each
 * row builds an operation through the gate factory. The test then either expects check_operation
 * to accept it, or expects check_operations to throw the row's exact message when a valid h is
 * placed ahead of it. Bad qubit indices surface as out_of_range and parameter faults as
 * invalid_argument. Further tests walk every gate class from the gate table to confirm each takes
 * exactly its listed parameter count, and feed the name lookup near-miss names.
 */
#include "core/operation_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "core/non_gate_operations.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

// One parameterised case: label names the test instance, and name goes to the gate factory.
struct CheckRow {
    const char* label;
    const char* name;
    std::vector<int> targets;
    std::vector<double> params;
    // Empty when the operation passes.
    std::string message;
};

class OperationCheckTest : public ::testing::TestWithParam<CheckRow> {};

TEST_P(OperationCheckTest, NamesTheOperationAndTheFault) {
    const CheckRow& row = GetParam();
    // Every row, even the unknown name foo, must be buildable by the factory; only the check
    // afterwards may fail.
    const auto op = create_gate(row.name, row.targets, row.params, true);
    if (row.message.empty()) {
        EXPECT_NO_THROW(check_operation(*op));
        return;
    }
    try {
        // A valid h is placed first so the error must come from the second item, showing the list
        // check reaches past the first element and reports the faulty one by name.
        check_operations(OperationList{create_gate("h", {0}, {}, false), op});
        FAIL() << "accepted";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(e.what(), row.message);
        // Index errors must mention qubit, which sets them apart from parameter errors.
        EXPECT_NE(row.message.find("qubit"), std::string::npos);
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), row.message);
    }
}

// Non-finite values are rejected even when the parameter count is right, as the rx and rzz rows
// show.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rows with an empty message must pass; the last two show that an unknown name accepts any number
// of parameters and sync accepts any number of qubits.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    OperationCheckTest,
    ::testing::Values(
        CheckRow{"u3_one_parameter",
                 "u3",
                 {0},
                 {0.5},
                 "Invalid number of parameters for gate u3: expected 3, got 1"},
        CheckRow{"u3_three_parameters", "u3", {0}, {0.1, 0.2, 0.3}, ""},
        CheckRow{"rz_none",
                 "rz",
                 {0},
                 {},
                 "Invalid number of parameters for gate rz: expected 1, got 0"},
        CheckRow{"rz_one", "rz", {0}, {0.25}, ""},
        CheckRow{"cx_surplus",
                 "cx",
                 {0, 1},
                 {1.0},
                 "Invalid number of parameters for gate cx: expected 0, got 1"},
        CheckRow{"cu_three",
                 "cu",
                 {0, 1},
                 {1, 2, 3},
                 "Invalid number of parameters for gate cu: expected 4, got 3"},
        CheckRow{"cu_four", "cu", {0, 1}, {1, 2, 3, 4}, ""},
        CheckRow{"rx_nan",
                 "rx",
                 {0},
                 {kNaN},
                 "Invalid parameter for gate rx: nan is not a finite angle"},
        CheckRow{"rzz_inf",
                 "rzz",
                 {0, 1},
                 {kInf},
                 "Invalid parameter for gate rzz: inf is not a finite angle"},
        CheckRow{"negative_qubit", "cx", {0, -1}, {}, "Invalid qubit index -1 in operation: cx"},
        CheckRow{"measure_negative",
                 "measure",
                 {-2},
                 {},
                 "Invalid qubit index -2 in operation: measure"},
        CheckRow{"unknown_name_any_count", "foo", {0}, {1, 2, 3, 4, 5}, ""},
        CheckRow{"barrier_many_qubits", "sync", {0, 1, 2}, {}, ""}),
    test_support::CaseName());

TEST(GateParameterCountTest, CoversEveryGateClass) {
    struct Gate {
        std::string_view name;
        int qubits;
    };
    std::vector<Gate> gates;
// Each VEXA_GATE entry in the table expands to a push of its name constant and qubit count, so the
// list follows the table without naming gates here.
#define VEXA_GATE(Class, nm, qubits, herm) gates.push_back({gate_name::nm, qubits});
#include "core/gate_table.def"
    // Stops the test if the table's entry count changes, since the loop below would then cover a
    // different set of classes.
    ASSERT_EQ(gates.size(), 50u);
    for (const auto& [name, qubits] : gates) {
        const int count = gate_parameter_count(name);
        ASSERT_GE(count, 0) << name;
        std::vector<int> targets;
        // Targets 0 to qubits-1 are always valid, so a failure can only come from the parameter
        // count.
        for (int q = 0; q < qubits; ++q) targets.push_back(q);
        const auto gate = create_gate(name, targets, std::vector<double>(count, 0.1), false);
        EXPECT_NO_THROW(check_operation(*gate)) << name;
        // One parameter more than the count must be rejected for every class, so no gate accepts a
        // surplus.
        gate->arg_value.push_back(0.1);
        EXPECT_THROW(check_operation(*gate), std::invalid_argument) << name;
    }
    // -1 is returned for names outside the lookup, including U even though U is in the one-qubit
    // name list.
    EXPECT_EQ(gate_parameter_count("U"), -1);
    EXPECT_EQ(gate_parameter_count("measure"), -1);
    EXPECT_EQ(gate_parameter_count("move"), -1);
}

// Names that share bytes, a length or a prefix with a gate name are no gate names.
TEST(GateParameterCountTest, NamesCloseToGateNames) {
    using namespace std::string_view_literals;
    // Embedded NUL bytes, extra leading or trailing bytes, case changes and one-byte extensions
    // all miss, so the lookup compares the whole view, length included; exact names map to their
    // counts, e.g. cu takes 4 and u takes 3.
    const std::pair<std::string_view, int> rows[] = {
        {""sv, -1},       {"\0"sv, -1},       {"h\0"sv, -1},       {"\0h"sv, -1},    {"cu\0"sv, -1},
        {"c3sqrt"sv, -1}, {"c3sqrtxx"sv, -1}, {"c3sqrtx\0"sv, -1}, {"RZ"sv, -1},     {"rz "sv, -1},
        {"u33"sv, -1},    {"sxdgg"sv, -1},    {"iswap"sv, 0},      {"c3sqrtx"sv, 0}, {"cu"sv, 4},
        {"u"sv, 3},       {"r"sv, 2},         {"u2"sv, 2},         {"rzx"sv, 1},     {"cswap"sv, 0},
    };
    for (const auto& [name, count] : rows) {
        EXPECT_EQ(gate_parameter_count(name), count) << "name of " << name.size() << " bytes";
    }
    // A name held past its end: only the view's bytes count.
    const std::string padded = "sxdg";
    // The three-byte view sxd is no name, while the two-byte view sx is one, with 0 parameters;
    // the bytes past each view are ignored.
    EXPECT_EQ(gate_parameter_count(std::string_view(padded.data(), 3)), -1);
    EXPECT_EQ(gate_parameter_count(std::string_view(padded.data(), 2)), 0);
}

}  // namespace
}  // namespace vexa
