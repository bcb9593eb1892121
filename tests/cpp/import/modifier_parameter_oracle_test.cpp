// Imported circuits against the independent unitary oracle: every stack of up to three gate
// modifiers over gates with and without controls of their own (the polarity of each control
// follows operand order), and parameter arithmetic in OpenQASM 2 (real) beside OpenQASM 3
// (integer division kept).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "import/qasm_to_ir.hpp"
#include "support/case_name.hpp"
#include "support/unitary_oracle.hpp"

namespace {

using test_support::circuit_unitary;
using test_support::gate_unitary;
using test_support::Unitary;

// The header of a program of `qubits` qubits in either version.
std::string header(int version, int qubits) {
    return version == 2
               ? "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[" + std::to_string(qubits) + "];\n"
               : "OPENQASM 3.0;\ninclude \"stdgates.inc\";\nqubit[" + std::to_string(qubits) +
                     "] q;\n";
}

// `u` on the qubits above the modifier controls 0 .. k-1, applied when control i reads 1 for
// `positive[i]` and 0 otherwise; the identity on every other basis state.
Unitary under_controls(const Unitary& u, const std::vector<bool>& positive) {
    const int k = static_cast<int>(positive.size());
    Unitary result(k + u.num_qubits());
    std::size_t active = 0;
    for (int i = 0; i < k; ++i) {
        if (positive[i]) active |= std::size_t{1} << i;
    }
    const std::size_t mask = (std::size_t{1} << k) - 1;
    for (std::size_t row = 0; row < result.dim(); ++row) {
        if ((row & mask) != active) continue;
        for (std::size_t col = 0; col < result.dim(); ++col) {
            result(row, col) = (col & mask) == active ? u(row >> k, col >> k) : 0.0;
        }
    }
    return result;
}

struct ModifiedGate {
    const char* name;
    std::vector<double> parameters;
    int own_qubits;    // its own controls and targets
    int max_controls;  // own plus added controls the operation classes can express
};

// Gates without own controls (x, z, p, h, rz, u3, swap) and with one or two (cx, cz, cp, crx,
// ccx, ccz).
const std::vector<ModifiedGate> kModifiedGates = {
    {"x", {}, 1, 4},
    {"z", {}, 1, 4},
    {"s", {}, 1, 4},
    {"p", {0.41}, 1, 4},
    {"h", {}, 1, 1},
    {"rz", {0.73}, 1, 1},
    {"u3", {0.3, -0.8, 1.9}, 1, 1},
    {"swap", {}, 2, 1},
    {"cx", {}, 2, 4},
    {"cz", {}, 2, 4},
    {"cp", {-1.2}, 2, 4},
    {"crx", {0.66}, 2, 1},
    {"ccx", {}, 3, 4},
    {"ccz", {}, 3, 4},
};

int own_controls(const ModifiedGate& gate) {
    const std::string name = gate.name;
    if (name == "ccx" || name == "ccz") return 2;
    if (name.front() == 'c') return 1;
    return 0;
}

std::string parameter_list(const std::vector<double>& parameters) {
    if (parameters.empty()) return "";
    std::string text = "(";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(parameters[i]);
    }
    return text + ")";
}

// Every modifier stack of length 0 to 3 over ctrl, negctrl and inv, on every gate above, with
// the operands in ascending and in descending qubit order, in both language versions.
TEST(ModifierStacks, PolarityFollowsOperandOrder) {
    const char* const kModifiers[] = {"ctrl", "negctrl", "inv"};
    int checked = 0;
    for (const ModifiedGate& gate : kModifiedGates) {
        for (int length = 0; length <= 3; ++length) {
            int stacks = 1;
            for (int i = 0; i < length; ++i) stacks *= 3;
            for (int code = 0; code < stacks; ++code) {
                std::string prefix;
                std::vector<bool> positive;
                bool inverse = false;
                for (int i = 0, rest = code; i < length; ++i, rest /= 3) {
                    const int m = rest % 3;
                    prefix += std::string(kModifiers[m]) + " @ ";
                    if (m == 2) {
                        inverse = !inverse;
                    } else {
                        positive.push_back(m == 0);
                    }
                }
                if (own_controls(gate) + static_cast<int>(positive.size()) > gate.max_controls) {
                    continue;
                }
                // Single-qubit parameters are written with six decimals; the oracle reads the
                // same rounded values.
                std::vector<double> written;
                for (const double p : gate.parameters)
                    written.push_back(std::stod(std::to_string(p)));
                Unitary base = gate_unitary(gate.name, written);
                if (inverse) base = base.adjoint();
                const Unitary expected = under_controls(base, positive);
                const int n = expected.num_qubits();
                for (const bool descending : {false, true}) {
                    std::string operands;
                    std::vector<int> perm(n);
                    for (int k = 0; k < n; ++k) {
                        const int qubit = descending ? n - 1 - k : k;
                        perm[k] = qubit;
                        operands += (k ? ", q[" : "q[") + std::to_string(qubit) + "]";
                    }
                    const std::string call =
                        prefix + gate.name + parameter_list(gate.parameters) + " " + operands + ";";
                    for (const int version : {2, 3}) {
                        const auto ops = vexa::qasm_to_ir(header(version, n) + call).first;
                        EXPECT_TRUE(test_support::same_unitary(
                            circuit_unitary(ops, n), test_support::permute_qubits(expected, perm)))
                            << "OpenQASM " << version << ": " << call;
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 600);
}

// The cases the fault was found with: the X pair belongs on the modifier's operand.
TEST(ModifierStacks, NegativeControlOfAControlledGateNegatesTheModifierOperand) {
    const auto ops = vexa::qasm_to_ir(header(3, 4) +
                                      "negctrl @ cx q[3], q[2], q[1];\n"
                                      "ctrl @ negctrl @ cx q[0], q[1], q[2], q[3];")
                         .first;
    std::vector<std::string> shape;
    for (const auto& op : ops) {
        std::string text = op->name;
        for (const int t : op->targets) text += " " + std::to_string(t);
        shape.push_back(text);
    }
    EXPECT_EQ(shape,
              (std::vector<std::string>{"x 3", "ccx 3 2 1", "x 3", "x 1", "c3x 0 1 2 3", "x 1"}));
}

struct ParameterRow {
    const char* label;
    std::string statements;     // over qubit q[0]
    std::vector<double> qasm2;  // the parameter of each rz, in order
    std::vector<double> qasm3;
};

class ParameterArithmetic : public ::testing::TestWithParam<ParameterRow> {};

// Each statement list is imported in both versions; its rz gates must carry the row's angles, and
// the circuit's unitary must be that of rz gates with those angles.
TEST_P(ParameterArithmetic, FollowsTheVersionRule) {
    const ParameterRow& row = GetParam();
    for (const int version : {2, 3}) {
        const std::vector<double>& angles = version == 2 ? row.qasm2 : row.qasm3;
        const auto ops = vexa::qasm_to_ir(header(version, 1) + row.statements).first;
        ASSERT_EQ(ops.size(), angles.size()) << "OpenQASM " << version;
        Unitary expected(1);
        for (std::size_t i = 0; i < ops.size(); ++i) {
            EXPECT_EQ(ops[i]->name, "rz");
            ASSERT_EQ(ops[i]->arg_value.size(), 1u);
            EXPECT_DOUBLE_EQ(ops[i]->arg_value[0], angles[i])
                << "OpenQASM " << version << ", gate " << i;
            expected = gate_unitary("rz", {angles[i]}) * expected;
        }
        EXPECT_TRUE(test_support::same_unitary(circuit_unitary(ops, 1), expected))
            << "OpenQASM " << version;
    }
}

constexpr double kPi = std::numbers::pi;

TEST(ParameterArithmetic, U3QuotientsFollowTheVersion) {
    const std::string call = "u3(pi/2, 3/4, 1/3*pi) q[0];";
    EXPECT_TRUE(
        test_support::same_unitary(circuit_unitary(vexa::qasm_to_ir(header(2, 1) + call).first, 1),
                                   gate_unitary("u3", {kPi / 2, 0.75, kPi / 3})));
    EXPECT_TRUE(
        test_support::same_unitary(circuit_unitary(vexa::qasm_to_ir(header(3, 1) + call).first, 1),
                                   gate_unitary("u3", {kPi / 2, 0.0, 0.0})));
}

INSTANTIATE_TEST_SUITE_P(
    Programs,
    ParameterArithmetic,
    ::testing::Values(
        ParameterRow{"HalfIsRealInQasm2", "rz(1/2) q[0];", {0.5}, {0.0}},
        ParameterRow{"QuotientsInU3Positions",
                     "rz(pi/2) q[0]; rz(3/4) q[0]; rz(1/3*pi) q[0];",
                     {kPi / 2, 0.75, kPi / 3},
                     {kPi / 2, 0.0, 0.0}},
        ParameterRow{"DivisionsOfLiterals",
                     "rz(10/4) q[0]; rz(-7/2) q[0]; rz(1/2+1/2) q[0];",
                     {2.5, -3.5, 1.0},
                     {2.0, -3.0, 0.0}},
        ParameterRow{"NegativeExponent", "rz(2^-1) q[0];", {0.5}, {1.0}},
        ParameterRow{"MinusBindsLooserThanPower",
                     "rz(-2^2) q[0]; rz(- 2^2) q[0]; rz((-2)^2) q[0]; rz(-1.5^2) q[0];",
                     {-4.0, -4.0, 4.0, -2.25},
                     {-4.0, -4.0, 4.0, -2.25}},
        ParameterRow{"PowerGroupsToTheRight", "rz(2^3^2 / 256) q[0];", {2.0}, {2.0}},
        ParameterRow{"SubtractionWithoutSpaces",
                     "rz(pi-1) q[0]; rz(3-1) q[0]; rz((pi)-0.5) q[0]; rz(4-2-1) q[0];",
                     {kPi - 1, 2.0, kPi - 0.5, 1.0},
                     {kPi - 1, 2.0, kPi - 0.5, 1.0}},
        ParameterRow{"SubtractionInAGateBody",
                     "gate g(t) a { rz(t-0.5) a; rz(1/2*t) a; }\ng(2) q[0];",
                     {1.5, 1.0},
                     {1.5, 0.0}},
        ParameterRow{"FunctionsOfIntegers",
                     "rz(sqrt(2)) q[0]; rz(sin(1)) q[0]; rz(cos(0)) q[0]; rz(exp(1)) q[0];",
                     {std::sqrt(2.0), std::sin(1.0), 1.0, std::exp(1.0)},
                     {std::sqrt(2.0), std::sin(1.0), 1.0, std::exp(1.0)}},
        ParameterRow{"Negations",
                     "rz(-(1)) q[0]; rz(- 2) q[0]; rz(2*-3) q[0]; rz(-pi) q[0];",
                     {-1.0, -2.0, -6.0, -kPi},
                     {-1.0, -2.0, -6.0, -kPi}},
        ParameterRow{"LongFlatSum",
                     "rz(" +
                         [] {
                             std::string sum = "0";
                             for (int i = 0; i < 1000; ++i) sum += "+1/2";
                             return sum;
                         }() +
                         ") q[0];",
                     {500.0},
                     {0.0}}),
    test_support::CaseName());

}  // namespace
