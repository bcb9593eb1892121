// Levels 2 and 3 of the pipeline on the bundled 27-qubit chip: level 3 resynthesizes in the
// device basis without ever adding two-qubit gates over level 2, and the result of every level
// is one that a level-1 run leaves as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mapping/chip_calibration.hpp"
#include "optimizer/optimizer.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/transpile_checks.hpp"
#include "transpile/transpile.hpp"

namespace vexa {
namespace {

using Basis = std::vector<std::string>;

// Built once; every test below runs each of these bases, and basis[0] serves as the trace label.
const std::vector<Basis>& device_bases() {
    static const std::vector<Basis> kBases{
        {"cx", "rz", "sx", "x"}, {"h", "s", "t", "cx", "rz"}, {"cz", "u3"}};
    return kBases;
}

// Loaded from the bundled examples directory on first call and shared by every test afterwards.
const ChipCalibration& bundled_chip() {
    static const ChipCalibration kChip =
        load_chip_calibration(std::string(HP_EXAMPLES_DIR) + "/chip_27q_heavy_hex.csv");
    return kChip;
}

// Passes the chip's coupling list and fidelities with the vf2_layout method; run_ir passes the
// same trailing arguments, so the two helpers differ only in taking QASM text or an operation
// list.
TranspileResult run(const std::string& body, const Basis& basis, int level, bool fast_mode) {
    const ChipCalibration& chip = bundled_chip();
    return transpile_from_qasm(body,
                               basis,
                               level,
                               chip.coupling_list,
                               chip.edge_fidelities,
                               chip.single_qubit_fidelities,
                               "vf2_layout",
                               {},
                               1,
                               fast_mode,
                               -1.0,
                               0.5);
}

TranspileResult run_ir(
    const OperationList& ops, int num_qubits, const Basis& basis, int level, bool fast_mode) {
    const ChipCalibration& chip = bundled_chip();
    return transpile_from_ir(ops,
                             num_qubits,
                             basis,
                             level,
                             chip.coupling_list,
                             chip.edge_fidelities,
                             chip.single_qubit_fidelities,
                             "vf2_layout",
                             {},
                             1,
                             fast_mode,
                             -1.0,
                             0.5);
}

// Declares only a quantum register, so these programs hold no measurements into classical bits.
std::string program(int num_qubits, const std::string& gates) {
    return "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[" + std::to_string(num_qubits) + "];\n" +
           gates;
}

// Counts operations with exactly two targets; a gate on three targets is not counted.
int two_qubit_count(const OperationList& ops) {
    int count = 0;
    for (const auto& op : ops) count += op->targets.size() == 2 ? 1 : 0;
    return count;
}

/// The result's gates (measurements left out), re-optimized at level 1, are the same list.
::testing::AssertionResult level_one_finds_nothing(const TranspileResult& result,
                                                   const Basis& basis) {
    OperationList gates;
    for (const auto& op : result.basis_gate_list) {
        if (op->name != "measure") gates.push_back(op);
    }
    // The basis vector becomes the set the optimizer takes; comparing QASM text means any change,
    // a removed gate, reordering or altered parameter, fails the assertion.
    const OperationList again =
        optimize(gates, 1, false, std::set<std::string>(basis.begin(), basis.end()), 1, false);
    const std::string before = test_support::qasm_text(gates);
    const std::string after = test_support::qasm_text(again);
    if (before != after) {
        // The failure shows the list before and after so the rewrite level 1 found can be read
        // off.
        return ::testing::AssertionFailure() << before << "-> level 1 ->\n" << after;
    }
    return ::testing::AssertionSuccess();
}

// A cx followed by a routing swap that starts with the same cx, and phases that the basis
// translation writes as whole turns.
const char* const kControlledPhases =
    "cu1(pi/2) q[1],q[0]; cu1(pi/4) q[2],q[0]; cu1(pi/2) q[2],q[1]; cu1(pi/4) q[3],q[1];"
    " cu1(pi/2) q[3],q[2];\n";

// Two qubits, five cx: one block, which at most three cx express.
const char* const kFiveCx =
    "cx q[0],q[1]; ry(0.3) q[0]; rx(0.2) q[1]; cx q[1],q[0]; ry(0.7) q[1];"
    " cx q[0],q[1]; rx(1.1) q[0]; cx q[1],q[0]; ry(0.4) q[0]; cx q[0],q[1];\n";

TEST(TranspileLevels, FixedProgramsLeaveNothingForLevelOne) {
    for (const Basis& basis : device_bases()) {
        for (int level = 1; level <= 3; ++level) {
            for (bool fast : {true, false}) {
                if (level == 1 && fast) continue;  // one sweep by request
                SCOPED_TRACE(basis[0] + " level " + std::to_string(level) + (fast ? " fast" : ""));
                const TranspileResult phases =
                    run(program(4, kControlledPhases), basis, level, fast);
                EXPECT_TRUE(test_support::all_in_basis(phases.basis_gate_list, basis));
                EXPECT_TRUE(level_one_finds_nothing(phases, basis));
                const TranspileResult five = run(program(2, kFiveCx), basis, level, fast);
                EXPECT_TRUE(test_support::all_in_basis(five.basis_gate_list, basis));
                EXPECT_TRUE(level_one_finds_nothing(five, basis));
                // Only level 3 is held to the bound; two_qubit_count sees the basis's cx or cz
                // gates since these are the two-target operations left.
                if (level == 3) {
                    EXPECT_LE(two_qubit_count(five.basis_gate_list), 3);
                }
            }
        }
    }
}

TEST(TranspileLevels, FixedProgramsKeepTheirUnitaryAtLevelThree) {
    for (const Basis& basis : device_bases()) {
        for (const auto& [qubits, body] :
             {std::pair{4, kControlledPhases}, std::pair{2, kFiveCx}}) {
            const std::string text = program(qubits, body);
            // Level 3 in fast mode only; the unitary is compared against the operations parsed
            // from the body, through the result's qubit mappings.
            const TranspileResult result = run(text, basis, 3, true);
            EXPECT_TRUE(test_support::same_circuit_through_mappings(
                test_support::qasm_ops(body), qubits, result))
                << basis[0];
        }
    }
}

// Random programs: level 3 never has more two-qubit gates than level 2, both keep the
// unitary, and level 1 finds nothing in either.
TEST(TranspileLevels, RandomProgramsLevelThreeNeverLosesToLevelTwo) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        test_support::RandomCircuitOptions options;
        // Seeds give 3, 4, 2, 3, 4, 2 qubits, keeping every circuit small.
        options.num_qubits = 2 + static_cast<int>(seed % 3);
        options.num_ops = 40;
        const OperationList input = test_support::random_circuit(seed, options);
        for (const Basis& basis : device_bases()) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " basis " + basis[0]);
            const TranspileResult two = run_ir(input, options.num_qubits, basis, 2, true);
            // Level 3 runs in fast mode on odd seeds and in full mode on even ones, while level 2
            // is always fast.
            const TranspileResult three = run_ir(input, options.num_qubits, basis, 3, seed % 2);
            EXPECT_LE(two_qubit_count(three.basis_gate_list), two_qubit_count(two.basis_gate_list));
            for (const TranspileResult* r : {&two, &three}) {
                EXPECT_TRUE(test_support::all_in_basis(r->basis_gate_list, basis));
                EXPECT_TRUE(level_one_finds_nothing(*r, basis));
                EXPECT_TRUE(
                    test_support::same_circuit_through_mappings(input, options.num_qubits, *r));
            }
        }
    }
}

}  // namespace
}  // namespace vexa
