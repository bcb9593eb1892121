/*
 * Checks both transpile entries against properties rather than fixed outputs. Seeded random
 * programs run over several chips, bases and levels, and each result must stay in the basis, put
 * two-qubit gates only on coupled pairs, and give the same circuit through its initial and final
 * mappings. Call collects the settings of one call, and run_ir and run_qasm forward them with a
 * fixed fidelity threshold and weight. Further tests cover the timing sums, the reported qubit
 * count, translation without a coupling list, an exact error message, and the fidelity threshold.
 * Others check that errors from any stage reach the caller unchanged and that the caller's
 * operation objects are only read.
 */
#include "transpile/transpile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "import/qasm_to_ir.hpp"
#include "mapping/chip_calibration.hpp"
#include "mapping/sabre.hpp"
#include "optimizer/optimizer.hpp"
#include "qasm/compiler_error.hpp"
#include "support/case_name.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/routing_builders.hpp"
#include "support/transpile_checks.hpp"

namespace vexa {
namespace {

using test_support::Edges;
using test_support::qasm_ops;
using Basis = std::vector<std::string>;

// The basis used by default in Call and by the tests that need no other.
const Basis kIbmBasis{"cx", "rz", "sx", "x"};

// Built once on first use. Each property test runs every entry, and the first gate of each basis
// labels the trace.
const std::vector<Basis>& bases() {
    static const std::vector<Basis> kBases{
        kIbmBasis, {"cz", "rx", "ry", "rz"}, {"cx", "u3"}, {"ecr", "rz", "sx", "x"}};
    return kBases;
}

// Settings of one call; the defaults are those of the Python transpile_from_ir.
struct Call {
    Basis basis = kIbmBasis;
    int opt_level = 1;
    Edges coupling;
    std::vector<double> edge_fidelities;
    std::vector<double> single_qubit_fidelities;
    std::string layout_method = "vf2_layout";
    std::vector<int> target_bits;
    // Passed as given, so the run uses whatever thread count the transpiler takes 0 to mean.
    std::size_t num_threads = 0;
    bool fast_mode = false;
};

// Forwards every Call field in the entry's argument order. The last two, threshold -1.0 and weight
// 0.5, are fixed for all calls made through this helper.
TranspileResult run_ir(const OperationList& ops, int num_qubits, const Call& call) {
    return transpile_from_ir(ops,
                             num_qubits,
                             call.basis,
                             call.opt_level,
                             call.coupling,
                             call.edge_fidelities,
                             call.single_qubit_fidelities,
                             call.layout_method,
                             call.target_bits,
                             call.num_threads,
                             call.fast_mode,
                             -1.0,
                             0.5);
}

TranspileResult run_qasm(const std::string& text, const Call& call) {
    return transpile_from_qasm(text,
                               call.basis,
                               call.opt_level,
                               call.coupling,
                               call.edge_fidelities,
                               call.single_qubit_fidelities,
                               call.layout_method,
                               call.target_bits,
                               call.num_threads,
                               call.fast_mode,
                               -1.0,
                               0.5);
}

// A seeded circuit of every gate kind on `num_qubits` qubits, with a barrier inside and, for
// odd seeds, terminal measurements of some qubits into shuffled classical bits.
OperationList random_program(std::uint32_t seed, int num_qubits, int num_ops) {
    // The circuit comes from the shared generator; this function then reseeds its own generator
    // with the same seed for the barrier and measurements.
    test_support::RandomCircuitOptions options;
    options.num_qubits = num_qubits;
    options.num_ops = num_ops;
    OperationList ops = test_support::random_circuit(seed, options);
    std::mt19937 rng(seed);
    std::vector<int> qubits(num_qubits);
    for (int q = 0; q < num_qubits; ++q) qubits[q] = q;
    // The position is drawn from ops.size()+1 choices, so the barrier may also land after the last
    // operation.
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(rng() % (ops.size() + 1)),
               std::make_shared<Sync>(qubits));
    if (seed % 2 == 1) {
        std::vector<int> cbits = qubits;
        std::shuffle(cbits.begin(), cbits.end(), rng);
        for (int q = 0; q < num_qubits; ++q) {
            // Each qubit is measured with probability about two in three. The bit is its shuffled
            // partner plus 2, so with 5 qubits the bits range over 2 to 6 and bits 0 and 1 are
            // never written.
            if (rng() % 3 != 0) {
                ops.push_back(
                    std::make_shared<Measure>(std::vector<int>{q}, std::vector<int>{cbits[q] + 2}));
            }
        }
    }
    return ops;
}

// count values uniform in [low, 0.999); the fixed seed gives the same calibration on every run.
std::vector<double> seeded_fidelities(std::size_t count, double low, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(low, 0.999);
    std::vector<double> out(count);
    for (double& f : out) f = value(rng);
    return out;
}

// ---------------------------------------------------------------------------------------------
// End to end, as properties: basis, coupled pairs, unitary and measurements through the mappings.

struct ChipRow {
    const char* label;
    Edges coupling;
    // The logical qubit count of the program. It can be below the chip size, as in the ring and
    // two-part rows.
    int num_logical;
    // When set, edge and single-qubit fidelities are generated with seeds 7 and 8.
    bool fidelities;
    const char* layout_method;
};

class TranspilePropertyTest : public ::testing::TestWithParam<ChipRow> {};

// Each row runs 3 seeds by 4 bases by 4 levels, which is 48 calls. Seed 2 is the only one with
// fast mode, and seeds 1 and 3 carry measurements.
TEST_P(TranspilePropertyTest, OutputIsInTheBasisOnCoupledPairsAndKeepsTheUnitary) {
    const ChipRow& row = GetParam();
    Call call;
    call.coupling = row.coupling;
    call.layout_method = row.layout_method;
    if (row.fidelities) {
        call.edge_fidelities = seeded_fidelities(row.coupling.size(), 0.9, 7);
        // One single-qubit fidelity per chip qubit, counted by chip_size, not per logical qubit.
        call.single_qubit_fidelities = seeded_fidelities(
            static_cast<std::size_t>(test_support::chip_size(row.coupling)), 0.99, 8);
    }
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const OperationList input = random_program(seed, row.num_logical, 24);
        for (const Basis& basis : bases()) {
            for (int level = 0; level <= 3; ++level) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", basis " + basis[0] + ", level " +
                             std::to_string(level));
                call.basis = basis;
                call.opt_level = level;
                call.fast_mode = seed == 2;
                const TranspileResult result = run_ir(input, row.num_logical, call);
                // The reported count is the program's logical count, not the chip size.
                EXPECT_EQ(result.num_qubits, row.num_logical);
                EXPECT_TRUE(test_support::all_in_basis(result.basis_gate_list, basis));
                // The no_coupling_list row has no edges, so only the basis and unitary checks
                // apply to it.
                if (!row.coupling.empty()) {
                    EXPECT_TRUE(test_support::two_qubit_gates_on_edges(result.basis_gate_list,
                                                                       row.coupling));
                }
                EXPECT_TRUE(
                    test_support::same_circuit_through_mappings(input, row.num_logical, result));
            }
        }
    }
}

// The rows pair each chip with a layout method. Some use every chip qubit (line5), some leave
// qubits free (ring6), and one gives edges by hand as a seven-qubit tree. The list ends with the
// two-part chip and the no-coupling case.
INSTANTIATE_TEST_SUITE_P(
    Chips,
    TranspilePropertyTest,
    ::testing::Values(
        ChipRow{"line5", test_support::line_chip(5), 5, false, "vf2_layout"},
        ChipRow{"ring6", test_support::ring_chip(6), 4, false, "dense_layout"},
        ChipRow{"grid2x4_fidelities", test_support::grid_chip(2, 4), 5, true, "vf2_layout"},
        ChipRow{"heavy_hex7_fidelities",
                {{0, 1}, {1, 2}, {1, 3}, {3, 5}, {4, 5}, {5, 6}},
                5,
                true,
                "dense_layout"},
        ChipRow{
            "two_parts_largest_used", test_support::two_part_chip(3, 4), 4, false, "vf2_layout"},
        ChipRow{"no_coupling_list", {}, 5, false, "vf2_layout"}),
    test_support::CaseName{});

// The bundled calibration (27 qubits): small circuits, simulated on the qubits they reach.
ChipCalibration bundled_chip() {
    return load_chip_calibration(std::string(HP_EXAMPLES_DIR) + "/chip_27q_heavy_hex.csv");
}

TEST(TranspileBundledChipTest, RandomCircuitsKeepTheirUnitaryOnTheBundledChip) {
    const ChipCalibration chip = bundled_chip();
    // Guards the load: a missing or short file fails here before any transpile call.
    ASSERT_EQ(chip.single_qubit_fidelities.size(), 27u);
    Call call;
    call.coupling = chip.coupling_list;
    call.edge_fidelities = chip.edge_fidelities;
    call.single_qubit_fidelities = chip.single_qubit_fidelities;
    for (std::uint32_t seed = 11; seed <= 14; ++seed) {
        // Three-qubit programs keep the simulation small. Seeds 11 and 13 are odd, so those
        // programs end in measurements.
        const OperationList input = random_program(seed, 3, 30);
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", level " + std::to_string(level));
            call.opt_level = level;
            const TranspileResult result = run_ir(input, 3, call);
            EXPECT_TRUE(test_support::all_in_basis(result.basis_gate_list, kIbmBasis));
            EXPECT_TRUE(
                test_support::two_qubit_gates_on_edges(result.basis_gate_list, chip.coupling_list));
            EXPECT_TRUE(test_support::same_circuit_through_mappings(input, 3, result));
        }
    }
}

TEST(TranspileBundledChipTest, BundledProgramKeepsItsUnitaryAndClassicalBits) {
    const ChipCalibration chip = bundled_chip();
    // Uses a custom gate, ctrl and inv modifiers, a barrier, and two quantum registers that total
    // 4 qubits. The measurements write c[0] and c[2] only, leaving c[1] untouched.
    const std::string text = R"(OPENQASM 3.0;
include "stdgates.inc";
qubit[3] q;
qubit[1] anc;
bit[3] c;
gate kick(theta) a, b { h a; cp(theta) a, b; h a; }
h q[0];
cx q[0], q[1];
cx q[1], q[2];
barrier q;
x anc[0];
kick(pi / 4) q[0], anc[0];
ctrl @ rz(pi / 8) q[1], anc[0];
inv @ s q[2];
c[0] = measure q[2];
c[2] = measure q[0];
)";
    Call call;
    call.coupling = chip.coupling_list;
    call.edge_fidelities = chip.edge_fidelities;
    call.single_qubit_fidelities = chip.single_qubit_fidelities;
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        call.opt_level = level;
        const TranspileResult result = run_qasm(text, call);
        EXPECT_EQ(result.num_qubits, 4);
        EXPECT_TRUE(test_support::all_in_basis(result.basis_gate_list, kIbmBasis));
        EXPECT_TRUE(
            test_support::two_qubit_gates_on_edges(result.basis_gate_list, chip.coupling_list));
        // The reference is the parsed program, so the check covers the import as well as the later
        // stages.
        EXPECT_TRUE(test_support::same_circuit_through_mappings(qasm_to_ir(text).first, 4, result));
    }
}

// A large chip: the checks that need no simulation, over a wider circuit.
TEST(TranspileBundledChipTest, WideCircuitOnHeavyHex127StaysOnCoupledPairs) {
    const Edges chip = test_support::heavy_hex_127();
    // Seed 4 is even, so random_program adds no measurement; every measurement in the output was
    // added by the transpiler.
    const OperationList input = random_program(4, 20, 400);  // no measurement
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        Call call;
        call.coupling = chip;
        call.opt_level = level;
        const TranspileResult result = run_ir(input, 20, call);
        EXPECT_TRUE(test_support::all_in_basis(result.basis_gate_list, kIbmBasis));
        EXPECT_TRUE(test_support::two_qubit_gates_on_edges(result.basis_gate_list, chip));
        // Both mappings place the twenty logical qubits on distinct physical qubits.
        for (const auto* mapping : {&result.initial_mapping, &result.final_mapping}) {
            ASSERT_EQ(mapping->size(), 20u);
            const std::set<int> distinct(mapping->begin(), mapping->end());
            EXPECT_EQ(distinct.size(), 20u);
            EXPECT_GE(*distinct.begin(), 0);
            EXPECT_LT(*distinct.rbegin(), 127);
        }
        // Unmeasured, every logical qubit is measured where the final mapping puts it.
        std::set<int> measured;
        for (const auto& op : result.basis_gate_list) {
            if (op->name == "measure") measured.insert(op->targets[0]);
        }
        EXPECT_EQ(measured,
                  std::set<int>(result.final_mapping.begin(), result.final_mapping.end()));
    }
}

// ---------------------------------------------------------------------------------------------
// The stage records.

TEST(TranspileTest, TimingsAreSumsOfTheirStagesInTheStatedOrder) {
    Call call;
    // A four-qubit line: cx q[0],q[3] spans non-adjacent qubits and the ccx needs decomposing, so
    // routing and decomposition both do work.
    call.coupling = test_support::line_chip(4);
    const std::string text =
        "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[4];\nh q[0];\ncx q[0],q[3];\n"
        "ccx q[1],q[2],q[3];\n";
    for (const TranspileResult& result :
         {run_qasm(text, call), run_ir(qasm_ops("h q[0];"), 1, call)}) {
        const TranspileTimings& t = result.timings;
        for (double d : {t.parse_time,
                         t.opt_time1,
                         t.decompose_1q2q_time,
                         t.decompose_rule_time,
                         t.mapping_time,
                         t.decompose_apply_time,
                         t.opt_time2}) {
            EXPECT_GE(d, 0.0);
        }
        // Exact equality on doubles holds only if the totals are built as these sums in this
        // order, since floating-point addition changes with grouping.
        EXPECT_EQ(t.decomposed_time,
                  t.decompose_rule_time + t.decompose_1q2q_time + t.decompose_apply_time);
        EXPECT_EQ(t.transpile_time, t.decomposed_time + t.opt_time1 + t.mapping_time + t.opt_time2);
        // The 1e-9 slack absorbs rounding between the separately summed parts and the total.
        EXPECT_GE(t.total_time + 1e-9, t.parse_time + t.transpile_time);
        EXPECT_GT(t.total_time, 0.0);
    }
}

TEST(TranspileTest, FromIrReportsNoParseTimeAndTheCallersQubitCount) {
    Call call;
    call.coupling = test_support::line_chip(5);
    // The count is returned as given even though the operations reach qubit 3.
    const TranspileResult result = run_ir(qasm_ops("cx q[3],q[0];"), 1, call);
    EXPECT_EQ(result.timings.parse_time, 0.0);
    EXPECT_EQ(result.num_qubits, 1);
    EXPECT_GT(run_qasm("OPENQASM 2.0;\nqreg q[6];\nU(0,0,0) q[0];\n", call).timings.parse_time,
              0.0);
    // The text entry takes its count from the qreg declaration, here 6, even though only qubit 0
    // is used.
    EXPECT_EQ(run_qasm("OPENQASM 2.0;\nqreg q[6];\nU(0,0,0) q[0];\n", call).num_qubits, 6);
}

TEST(TranspileTest, EmptyCouplingListTranslatesWithoutRouting) {
    Call call;
    const OperationList input =
        qasm_ops("h q[0];\nbarrier q[0],q[2];\ncx q[0],q[2];\nmeasure q[2] -> c[5];");
    const TranspileResult result = run_ir(input, 3, call);
    EXPECT_TRUE(result.initial_mapping.empty());
    EXPECT_TRUE(result.final_mapping.empty());
    EXPECT_TRUE(test_support::all_in_basis(result.basis_gate_list, kIbmBasis));
    // Without routing the barrier stays and no measurement is added.
    const std::string text = test_support::qasm_text(result.basis_gate_list);
    EXPECT_NE(text.find("barrier q[0],q[2];"), std::string::npos) << text;
    EXPECT_TRUE(test_support::same_circuit_through_mappings(input, 3, result));
}

TEST(TranspileTest, SwapMustBeTranslatableAlsoWithoutACouplingList) {
    Call call;
    // The basis has no two-qubit gate. The check is that the exact message is raised even when
    // there is no coupling list.
    call.basis = {"rz", "sx", "x"};
    try {
        run_ir(qasm_ops("h q[0];"), 1, call);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The message lists the given basis together with measure, move, reset and sync, sorted by
        // name.
        EXPECT_STREQ(error.what(),
                     "Cannot decompose gate(s) [swap] into target basis [measure, move, reset, rz, "
                     "sx, sync, x]. SWAP decomposition requires a two-qubit gate (cx or cz) in the "
                     "target basis (swap -> cx -> cz), but neither is present; either add cx/cz to "
                     "the basis gate set or disable mapping for this device");
    }
}

TEST(TranspileTest, LevelZeroWithoutRoutingReturnsTheSameGatesAsNewObjects) {
    Call call;
    call.opt_level = 0;
    const OperationList input =
        qasm_ops("x q[1];\nsx q[1];\ncx q[1],q[0];\nrz(0.5) q[0];\nx q[1];");
    const TranspileResult result = run_ir(input, 2, call);
    EXPECT_EQ(test_support::qasm_text(result.basis_gate_list), test_support::qasm_text(input));
    for (const auto& op : result.basis_gate_list) {
        // std::count on shared pointers compares addresses, so this fails if any input object
        // appears in the output.
        EXPECT_EQ(std::count(input.begin(), input.end(), op), 0) << op->name;
    }
}

TEST(TranspileTest, FidelityThresholdReachesTheRouter) {
    // A ring whose edge 3-0 is poor; a circuit coupling every pair uses it unless filtered.
    OperationList input;
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            if (a != b) input.push_back(create_gate("cx", {a, b}, {}, false));
        }
    }
    // Transpiles the all-pairs circuit on a four-qubit ring whose last edge has fidelity 0.7. It
    // reports whether any output operation targets qubits 0 and 3 in either order.
    const auto uses_poor_edge = [&](double threshold, double weight) {
        const TranspileResult result = transpile_from_ir(input,
                                                         4,
                                                         kIbmBasis,
                                                         1,
                                                         test_support::ring_chip(4),
                                                         {0.99, 0.99, 0.99, 0.7},
                                                         {},
                                                         "vf2_layout",
                                                         {},
                                                         1,
                                                         false,
                                                         threshold,
                                                         weight);
        return std::any_of(
            result.basis_gate_list.begin(), result.basis_gate_list.end(), [](const auto& op) {
                return op->targets == std::vector<int>{0, 3} ||
                       op->targets == std::vector<int>{3, 0};
            });
    };
    // A threshold of 0.9 is above the poor edge's 0.7. Threshold 0 with weight 0.9 leaves the edge
    // usable.
    EXPECT_FALSE(uses_poor_edge(0.9, 0.0));
    EXPECT_TRUE(uses_poor_edge(0.0, 0.9));
}

// ---------------------------------------------------------------------------------------------
// Errors pass through unchanged, from whichever stage raises them.

// The type name and message of what `stage` throws.
std::string thrown_by(const std::function<void()>& stage) {
    try {
        stage();
    } catch (const std::exception& error) {
        // typeid of a reference to a polymorphic type gives the dynamic type. Its name is
        // compiler-specific, but both sides of each comparison come from the same build.
        return std::string(typeid(error).name()) + ": " + error.what();
    }
    // Tells "no exception" apart from any thrown message.
    return "nothing";
}

struct ErrorRow {
    const char* label;
    std::string qasm;
    int opt_level;
    Edges coupling;
    // The same error raised by the stage itself.
    std::function<void()> stage;
};

class TranspileErrorTest : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(TranspileErrorTest, ReachesTheCallerUnchanged) {
    const ErrorRow& row = GetParam();
    Call call;
    call.opt_level = row.opt_level;
    call.coupling = row.coupling;
    const std::string expected = thrown_by(row.stage);
    // Guards the row: if the stage threw nothing, an equal "nothing" from the entries would pass
    // silently.
    ASSERT_NE(expected, "nothing");
    EXPECT_EQ(thrown_by([&] { run_qasm(row.qasm, call); }), expected);
    // The syntax row fails in qasm_to_ir itself, so no operation list can be built for it.
    if (row.label != std::string("syntax")) {
        const auto [ops, num_qubits] = qasm_to_ir(row.qasm);
        EXPECT_EQ(thrown_by([&] { run_ir(ops, num_qubits, call); }), expected);
    }
}

// Four qubits with cx on 0-1, 2-3 and 0-3. On the three-qubit line this gives more logical qubits
// than the chip has.
const std::string kFourQubits =
    "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[4];\ncx q[0],q[1];\ncx q[2],q[3];\n"
    "cx q[0],q[3];\n";

INSTANTIATE_TEST_SUITE_P(
    Stages,
    TranspileErrorTest,
    ::testing::Values(ErrorRow{"syntax",
                               "OPENQASM 2.0;\nqreg q[2];\nCX q[0],q[1]\n",
                               1,
                               {},
                               [] { qasm_to_ir("OPENQASM 2.0;\nqreg q[2];\nCX q[0],q[1]\n"); }},
                      ErrorRow{"negative_level_in_the_first_stage",
                               kFourQubits,
                               -1,
                               test_support::line_chip(3),
                               [] { optimize({}, -1, false, std::nullopt, 1, false); }},
                      // Level 4 passes the first stage, so the router's error comes first...
                      ErrorRow{"router_before_level_four",
                               kFourQubits,
                               4,
                               test_support::line_chip(3),
                               [] {
                                   sabre_routing(qasm_ops("cx q[0],q[1];\ncx q[2],q[3];"),
                                                 test_support::line_chip(3),
                                                 {},
                                                 {},
                                                 "vf2_layout",
                                                 {},
                                                 -1.0,
                                                 0.5,
                                                 20,
                                                 0.5,
                                                 0.001);
                               }},
                      // ...and with a chip large enough the second stage raises it.
                      ErrorRow{"level_four_in_the_second_stage",
                               kFourQubits,
                               4,
                               test_support::line_chip(4),
                               [] { optimize({}, 4, false, std::nullopt, 1, false); }}),
    test_support::CaseName{});

// ---------------------------------------------------------------------------------------------
// The caller's operations are only read, by every stage and at every level.

struct Snapshot {
    // The dynamic type name, so replacing an object with one of another type is also caught.
    std::string type;
    std::string name;
    std::vector<int> targets;
    std::vector<double> arg_value;
    OperationType operation_type;
    // Classical bits are read only from Measure objects; for every other operation they stay
    // empty.
    std::vector<int> cbits;
    // The defaulted comparison checks every field, so any change in one operation's values fails
    // the match.
    bool operator==(const Snapshot&) const = default;
};

// Copies values out of the caller's objects, so a later write to them shows up as a difference.
std::vector<Snapshot> snapshot(const OperationList& ops) {
    std::vector<Snapshot> out;
    for (const auto& op : ops) {
        const auto* measure = dynamic_cast<const Measure*>(op.get());
        out.push_back({typeid(*op).name(),
                       op->name,
                       op->targets,
                       op->arg_value,
                       op->operation_type,
                       measure ? measure->cbits : std::vector<int>{}});
    }
    return out;
}

TEST(TranspileTest, CallersObjectsAreNeverWritten) {
    // Merging patterns (repeated rotations, phase pairs) and measurements on sparse ids, which
    // the router renumbers.
    OperationList input = qasm_ops(
        "rz(0.3) q[2];\nrz(0.4) q[2];\nt q[4];\nt q[4];\ncrz(0.5) q[2],q[4];\n"
        "crz(0.25) q[2],q[4];\nu3(0.1,0.2,0.3) q[0];\nu3(0.4,0.5,0.6) q[0];\ncx q[0],q[4];\n"
        "p(0.2) q[0];\nu1(0.3) q[0];\nmeasure q[4] -> c[1];\nmeasure q[2] -> c[0];");
    // The random part is generated with echo_percent 60 and placed before the hand-written
    // patterns.
    test_support::RandomCircuitOptions options;
    options.num_qubits = 5;
    options.num_ops = 60;
    options.echo_percent = 60;
    const OperationList more = test_support::random_circuit(3, options);
    input.insert(input.begin(), more.begin(), more.end());
    const std::vector<Snapshot> before = snapshot(input);
    // Every level runs both with no coupling list and on a six-qubit line, the latter routing five
    // logical qubits.
    for (const Edges& chip : {Edges{}, test_support::line_chip(6)}) {
        for (int level = 0; level <= 3; ++level) {
            Call call;
            call.coupling = chip;
            call.opt_level = level;
            const TranspileResult result = run_ir(input, 5, call);
            // Checks the values after each level, so a write made at any level is caught there.
            EXPECT_EQ(snapshot(input), before) << "level " << level;
            for (const auto& op : result.basis_gate_list) {
                // Also requires that no output pointer is an input pointer, so later edits to the
                // result cannot reach the caller's objects.
                EXPECT_EQ(std::count(input.begin(), input.end(), op), 0);
            }
        }
    }
}

}  // namespace
}  // namespace vexa
