// Levels 2 and 3 in device bases, against the unitary oracle: the result keeps the unitary and
// the basis, level 3 never has more two-qubit gates than level 2, and no level leaves anything
// for a level-1 run of its result.
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "optimizer/optimizer.hpp"
#include "support/block_circuits.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::qasm_ops;
using test_support::qasm_text;

struct DeviceBasis {
    const char* label;
    std::set<std::string> names;
};

const std::vector<DeviceBasis>& device_bases() {
    static const std::vector<DeviceBasis> kBases = {
        {"cx_rz_sx_x", {"cx", "rz", "sx", "x"}},
        {"h_s_t_cx_rz", {"h", "s", "t", "cx", "rz"}},
        {"cz_u3", {"cz", "u3"}},
    };
    return kBases;
}

/// A device circuit: gates of the basis only, two-qubit ones as often as all others together.
OperationList device_circuit(std::uint32_t seed, const DeviceBasis& basis, int n, int num_ops) {
    std::vector<std::string> names(basis.names.begin(), basis.names.end());
    const std::string two = basis.names.count("cx") != 0 ? "cx" : "cz";
    for (std::size_t i = 1; i < basis.names.size(); ++i) {
        names.push_back(two);
    }
    return test_support::random_named_circuit(seed, names, n, num_ops, seed % 3 == 0);
}

int two_qubit_count(const OperationList& ops) {
    int count = 0;
    for (const auto& op : ops) count += op->targets.size() == 2 ? 1 : 0;
    return count;
}

::testing::AssertionResult within(const OperationList& ops, const std::set<std::string>& basis) {
    for (const auto& op : ops) {
        if (basis.count(op->name) == 0) {
            return ::testing::AssertionFailure() << op->name << " is outside the basis";
        }
    }
    return ::testing::AssertionSuccess();
}

/// The same gates, targets and parameters, bit for bit, in the same order.
::testing::AssertionResult same_list(const OperationList& a, const OperationList& b) {
    const std::string ta = qasm_text(a);
    const std::string tb = qasm_text(b);
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << "\n"
                                             << ta << "->\n"
                                             << tb;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i]->name != b[i]->name || a[i]->targets != b[i]->targets ||
            a[i]->arg_value != b[i]->arg_value) {
            return ::testing::AssertionFailure() << "operation " << i << " differs\n"
                                                 << ta << "->\n"
                                                 << tb;
        }
    }
    return ::testing::AssertionSuccess();
}

// Two-qubit synthesis drops terms of about 1e-7, hence the tolerance.
TEST(DeviceBasisLevels, KeepUnitaryAndBasisAndLevel3NeverLosesTwoQubitGates) {
    for (const DeviceBasis& basis : device_bases()) {
        const BasisGates gates(basis.names);
        for (std::uint32_t seed = 1; seed <= 24; ++seed) {
            const int n = 2 + static_cast<int>(seed % 4);
            const OperationList ops = device_circuit(seed, basis, n, 48);
            const auto expected = test_support::circuit_unitary(ops, n);
            const OperationList two = optimize(ops, 2, false, gates, 1, false);
            const OperationList three = optimize(ops, 3, false, gates, 1, seed % 4 == 0);
            for (const OperationList* out : {&two, &three}) {
                SCOPED_TRACE(std::string(basis.label) + " seed " + std::to_string(seed) +
                             (out == &two ? " level 2" : " level 3"));
                EXPECT_TRUE(test_support::same_unitary_up_to_phase(
                    test_support::circuit_unitary(*out, n), expected, 1e-6))
                    << qasm_text(ops) << "->\n"
                    << qasm_text(*out);
                EXPECT_TRUE(within(*out, basis.names));
            }
            EXPECT_LE(two_qubit_count(three), two_qubit_count(two))
                << basis.label << " seed " << seed;
        }
    }
}

// A circuit on two qubits is one block at level 3: at most three entangling gates remain.
TEST(DeviceBasisLevels, TwoQubitCircuitsComeDownToThreeEntanglingGates) {
    for (const DeviceBasis& basis : device_bases()) {
        const BasisGates gates(basis.names);
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            const OperationList ops = device_circuit(seed, basis, 2, 80);
            const OperationList out = optimize(ops, 3, false, gates, 1, false);
            EXPECT_LE(two_qubit_count(out), 3) << basis.label << " seed " << seed;
            EXPECT_TRUE(test_support::same_unitary_up_to_phase(
                test_support::circuit_unitary(out, 2), test_support::circuit_unitary(ops, 2), 1e-6))
                << basis.label << " seed " << seed;
        }
    }
}

// Running level 1 on the result of any level finds nothing more to do.
TEST(DeviceBasisLevels, LevelOneFindsNothingInAnyResult) {
    std::vector<BasisGates> bases{std::nullopt};
    for (const DeviceBasis& basis : device_bases()) bases.emplace_back(basis.names);
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 5);
        options.num_ops = 60;
        options.quarter_pi_angles = seed % 2 == 0;
        const OperationList any = test_support::random_circuit(seed, options);
        for (std::size_t b = 0; b < bases.size(); ++b) {
            const OperationList ops =
                b == 0 ? any : device_circuit(seed, device_bases()[b - 1], options.num_qubits, 60);
            for (int level = 1; level <= 3; ++level) {
                for (bool fast : {false, true}) {
                    if (level == 1 && fast) continue;  // one sweep by request
                    const OperationList out = optimize(ops, level, false, bases[b], 1, fast);
                    EXPECT_TRUE(same_list(optimize(out, 1, false, bases[b], 1, false), out))
                        << "seed " << seed << " basis " << b << " level " << level
                        << (fast ? " fast" : "");
                }
            }
        }
    }
}

struct IdentityCase {
    const char* label;
    const char* body;
    /// Names of the gates that remain, in order.
    const char* expected;
    /// Checked at levels 1 to this.
    int up_to_level;
};

std::string names_of(const OperationList& ops) {
    std::string out;
    for (const auto& op : ops) out += (out.empty() ? "" : " ") + op->name;
    return out;
}

// Rotations by whole periods vanish from level 1 on, alone or merged; the controlled x, y and
// z rotations only at multiples of 4 pi, where they are exactly the identity.
TEST(DeviceBasisLevels, WholePeriodRotationsVanishFromLevelOne) {
    const std::vector<IdentityCase> cases = {
        {"rz_4pi", "rz(4*pi) q[0]; h q[0];", "h", 3},
        {"rx_minus_2pi", "rx(-2*pi) q[1]; h q[0];", "h", 3},
        {"ry_2pi_merged", "ry(pi) q[0]; ry(pi) q[0]; h q[0];", "h", 3},
        {"p_2pi", "p(2*pi) q[0]; h q[0];", "h", 3},
        {"u1_6pi", "u1(6*pi) q[0]; h q[0];", "h", 3},
        {"cp_2pi", "cp(2*pi) q[0],q[1]; h q[0];", "h", 3},
        {"cu1_minus_2pi", "cu1(-2*pi) q[0],q[1]; h q[0];", "h", 3},
        {"crz_4pi", "crz(4*pi) q[0],q[1]; h q[0];", "h", 3},
        {"crz_2pi_stays", "crz(2*pi) q[0],q[1];", "crz", 2},
        {"cry_2pi_stays", "cry(-2*pi) q[0],q[1];", "cry", 2},
        {"near_turn_stays", "rz(6.2831) q[0]; h q[0];", "rz h", 2},
    };
    for (const IdentityCase& c : cases) {
        for (int level = 1; level <= c.up_to_level; ++level) {
            EXPECT_EQ(names_of(optimize(qasm_ops(c.body), level, false, std::nullopt, 1, false)),
                      c.expected)
                << c.label << " level " << level;
        }
    }
}

}  // namespace
}  // namespace vexa
