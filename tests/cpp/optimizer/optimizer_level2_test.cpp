// Level 2 as a whole against the unitary oracle: over seeded random circuits with the level-2
// sub-circuits planted often, with and without a basis, the optimized list has the unitary of
// the input up to global phase, never more operations, and no gate outside the basis.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "core/gate_factory.hpp"
#include "optimizer/optimizer.hpp"
#include "support/case_name.hpp"
#include "support/level2_circuits.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::qasm_ops;
using test_support::qasm_text;

struct Level2Case {
    const char* label;
    const char* input;
    BasisGates basis;
    const char* expected;
};

class Level2Cases : public ::testing::TestWithParam<Level2Case> {};

TEST_P(Level2Cases, TextInTextOut) {
    const Level2Case& c = GetParam();
    EXPECT_EQ(qasm_text(optimize(qasm_ops(c.input), 2, false, c.basis, 1, false)), c.expected);
}

using Names = std::set<std::string>;

INSTANTIATE_TEST_SUITE_P(
    OptimizerLevel2,
    Level2Cases,
    ::testing::Values(
        Level2Case{"CxConjugated",
                   "h q[0]; h q[1]; cx q[0],q[1]; h q[0]; h q[1];",
                   std::nullopt,
                   "cx q[1],q[0];\n"},
        // t and tdg become rz, meet across the cx and vanish.
        Level2Case{
            "PhasesAcrossCx", "t q[0]; cx q[0],q[1]; tdg q[0];", std::nullopt, "cx q[0],q[1];\n"},
        Level2Case{"CxPairAcrossPhase",
                   "cx q[0],q[1]; s q[0]; x q[1]; cx q[0],q[1];",
                   std::nullopt,
                   "s q[0];\nx q[1];\n"},
        // Back to phase gates only when the basis holds all five.
        Level2Case{
            "RzStaysRz", "s q[0]; h q[1];", Names{"rz", "h", "cx"}, "rz(pi/2) q[0];\nh q[1];\n"},
        // Without rz in the basis the phase gates are never turned into rz.
        Level2Case{"NoRzInBasis",
                   "s q[0]; cx q[0],q[1]; s q[0];",
                   Names{"s", "sdg", "cx"},
                   "s q[0];\ncx q[0],q[1];\ns q[0];\n"},
        Level2Case{"HshWithoutSdg",
                   "h q[0]; s q[0]; h q[0];",
                   Names{"h", "s"},
                   "h q[0];\ns q[0];\nh q[0];\n"}),
    test_support::CaseName());

const std::set<std::string> kLevel2Names = {
    "h", "x", "y", "z", "s", "sdg", "t", "tdg", "sx", "rz", "rx", "u1", "cx", "cz", "swap", "ccx"};

struct BasisCase {
    const char* label;
    std::set<std::string> basis;
};

const BasisCase kBases[] = {
    {"CxRzSxX", {"cx", "rz", "sx", "x"}},
    {"CxU3", {"cx", "u3"}},
    {"CzRzSxX", {"cz", "rz", "sx", "x"}},
    {"HSCx", {"h", "s", "cx"}},
    {"CliffordTRz", {"h", "s", "sdg", "t", "tdg", "z", "x", "cx", "rz"}},
    {"CliffordTWithoutRz", {"h", "s", "sdg", "t", "tdg", "z", "x", "cx"}},
    {"HalfPhaseGatesAndRz", {"h", "x", "cx", "rz", "s", "sdg"}},
};

::testing::AssertionResult keeps_meaning(const OperationList& in,
                                         const OperationList& out,
                                         int num_qubits) {
    if (out.size() > in.size()) {
        return ::testing::AssertionFailure() << out.size() << " operations from " << in.size();
    }
    return test_support::same_unitary_up_to_phase(test_support::circuit_unitary(out, num_qubits),
                                                  test_support::circuit_unitary(in, num_qubits),
                                                  1e-8);
}

TEST(OptimizerLevel2Oracle, WithoutBasis) {
    OptimizeMetrics metrics;
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        const int n = 2 + static_cast<int>(seed % 7);
        OperationList ops = test_support::random_level2_circuit(
            seed, n, 20 + static_cast<int>(seed % 5) * 10, kLevel2Names);
        OperationList out = optimize(ops, 2, false, std::nullopt, 1, seed % 4 == 0, &metrics, true);
        EXPECT_TRUE(keeps_meaning(ops, out, n)) << "seed " << seed << "\n"
                                                << qasm_text(ops) << "->\n"
                                                << qasm_text(out);
    }
    // The circuits exercise every level-2 pass, not only the level-1 ones.
    for (const char* label :
         {"HadamardGateReduction", "RzCommuteOptimization", "CxCommuteOptimization"}) {
        EXPECT_GT(metrics.pass_reduced[label], 200) << label;
    }
}

TEST(OptimizerLevel2Oracle, EveryGateKind) {
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 1 + static_cast<int>(seed % 8);
        options.num_ops = 10 + static_cast<int>(seed % 5) * 10;
        options.quarter_pi_angles = seed % 2 == 0;
        OperationList ops = test_support::random_circuit(seed, options);
        OperationList out = optimize(ops, 2, false, std::nullopt, 1, false);
        EXPECT_TRUE(keeps_meaning(ops, out, options.num_qubits)) << "seed " << seed << "\n"
                                                                 << qasm_text(ops) << "->\n"
                                                                 << qasm_text(out);
    }
}

TEST(OptimizerLevel2Oracle, WithBases) {
    for (const BasisCase& c : kBases) {
        for (std::uint32_t seed = 1; seed <= 30; ++seed) {
            const int n = 2 + static_cast<int>(seed % 7);
            OperationList ops = test_support::random_level2_circuit(seed, n, 40, c.basis);
            ASSERT_TRUE(test_support::within_basis(ops, c.basis)) << c.label;
            OperationList out = optimize(ops, 2, false, c.basis, 1, seed % 3 == 0);
            EXPECT_TRUE(keeps_meaning(ops, out, n)) << c.label << " seed " << seed << "\n"
                                                    << qasm_text(ops) << "->\n"
                                                    << qasm_text(out);
            EXPECT_TRUE(test_support::within_basis(out, c.basis))
                << c.label << " seed " << seed << "\n"
                << qasm_text(out);
        }
    }
}

/// Name, targets and parameter bits of every operation, one line each.
std::string exact_text(const OperationList& ops) {
    std::ostringstream text;
    for (const auto& op : ops) {
        text << op->name;
        for (int q : op->targets) {
            text << ' ' << q;
        }
        for (double a : op->arg_value) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &a, sizeof bits);
            text << " #" << bits;
        }
        text << '\n';
    }
    return text.str();
}

/// Runs `optimize` with verbose logging, which runs every step of every sweep, the log
/// captured and dropped.
OperationList optimize_running_every_step(const OperationList& ops,
                                          int level,
                                          const BasisGates& basis) {
    std::ostringstream log;
    std::streambuf* const clog_buffer = std::clog.rdbuf(log.rdbuf());
    std::streambuf* const cout_buffer = std::cout.rdbuf(log.rdbuf());
    OperationList out = optimize(ops, level, true, basis, 1, false);
    std::clog.rdbuf(clog_buffer);
    std::cout.rdbuf(cout_buffer);
    return out;
}

// Sweeps that repeat an earlier sweep's input to their last rz-side steps skip those
// steps; small circuits of several sweeps hit that often. The steps would have changed nothing,
// so the operations come out bit for bit as when every step runs.
TEST(OptimizerLevel2Oracle, SkippedRepeatsChangeNothing) {
    struct Setting {
        int level;
        BasisGates basis;
        std::set<std::string> names;
    };
    const std::set<std::string> level2_gates = {
        "h", "x", "z", "s", "sdg", "t", "tdg", "rz", "cx", "cz", "swap"};
    const Setting settings[] = {
        {2, std::nullopt, level2_gates},
        {2, kBases[0].basis, kBases[0].basis},
        {2, kBases[4].basis, kBases[4].basis},
        {3, kBases[0].basis, kBases[0].basis},
    };
    for (const Setting& setting : settings) {
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            const int n = 3 + static_cast<int>(seed % 6);
            const OperationList ops =
                test_support::random_level2_circuit(seed, n, 80 + 35 * (seed % 3), setting.names);
            const OperationList out = optimize(ops, setting.level, false, setting.basis, 1, false);
            EXPECT_EQ(exact_text(out),
                      exact_text(optimize_running_every_step(ops, setting.level, setting.basis)))
                << "level " << setting.level << " seed " << seed;
            EXPECT_TRUE(keeps_meaning(ops, out, n))
                << "level " << setting.level << " seed " << seed;
        }
    }
}

/// Phase gates, rz by eighths of a turn and cx, each gate often following an earlier one on
/// the same wires: the local work merges rz into quarter turns that the next exchange back
/// makes into phase gates, and last sweeps often change nothing.
OperationList phase_gate_circuit(std::uint32_t seed, int num_qubits, int num_ops) {
    std::mt19937 rng(seed);
    const char* const names[] = {"h", "x", "s", "sdg", "t", "tdg", "z", "rz", "rz", "cx", "cx"};
    OperationList ops;
    std::vector<int> last_wires = {0};
    while (static_cast<int>(ops.size()) < num_ops) {
        const std::string name = names[rng() % std::size(names)];
        std::vector<int> targets;
        if (rng() % 2 == 0) {
            targets.push_back(last_wires[rng() % last_wires.size()]);
        } else {
            targets.push_back(static_cast<int>(rng() % static_cast<unsigned>(num_qubits)));
        }
        if (name == "cx") {
            const int other = static_cast<int>(rng() % static_cast<unsigned>(num_qubits - 1));
            targets.push_back(other >= targets[0] ? other + 1 : other);
            if (rng() % 2 == 0) {
                std::swap(targets[0], targets[1]);
            }
        }
        std::vector<double> params;
        if (name == "rz") {
            params.push_back(static_cast<int>(rng() % 17 - 8) * 0.39269908169872414);
        }
        ops.push_back(create_gate(name, targets, params, false));
        last_wires = targets;
    }
    return ops;
}

// A call whose last sweep gives back the DAG that the local work left, renamed back and forth
// into rz and the phase gates alone, ends without the level-1 steps after the sweeps: they
// would find nothing. Where the sweep changed something, or renamed back an rz that was no
// phase gate before, they run, so the operations come out as when every step runs.
TEST(OptimizerLevel2Oracle, QuietLastSweepEndsTheCall) {
    // The second sweep rewrites h s h (exposed when the first removed the cx pair) into
    // sdg h sdg, which leaves the DAG no smaller: the level-1 steps after it cancel s sdg.
    const OperationList exposed =
        qasm_ops("s q[0]; h q[0]; s q[0]; cx q[0],q[1]; x q[1]; cx q[0],q[1]; h q[0];");
    const BasisGates no_rz = Names{"h", "s", "sdg", "cx", "x"};
    const OperationList exposed_out = optimize(exposed, 2, false, no_rz, 1, false);
    EXPECT_EQ(qasm_text(exposed_out), "h q[0];\nsdg q[0];\nx q[1];\n");
    EXPECT_EQ(exact_text(exposed_out), exact_text(optimize_running_every_step(exposed, 2, no_rz)));
    EXPECT_TRUE(keeps_meaning(exposed, exposed_out, 2));
    const std::set<std::string> clifford_t = {"h", "s", "sdg", "t", "tdg", "z", "x", "cx", "rz"};
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        const int n = 2 + static_cast<int>(seed % 4);
        const OperationList ops = phase_gate_circuit(seed, n, 30 + 10 * static_cast<int>(seed % 5));
        const BasisGates basis = seed % 3 == 0 ? BasisGates(clifford_t) : std::nullopt;
        const OperationList out = optimize(ops, 2, false, basis, 1, false);
        ASSERT_EQ(exact_text(out), exact_text(optimize_running_every_step(ops, 2, basis)))
            << "seed " << seed << "\n"
            << qasm_text(ops);
        ASSERT_TRUE(keeps_meaning(ops, out, n)) << "seed " << seed;
    }
}

}  // namespace
}  // namespace vexa
