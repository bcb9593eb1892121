// Measurements and resets in the middle of a circuit, through every router and both transpile
// pipelines: the routed circuit, simulated with every measurement branch, must give each
// classical bit string the probability the input gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "import/qasm_to_ir.hpp"
#include "mapping/greedy_routing.hpp"
#include "mapping/na_mapping.hpp"
#include "mapping/sabre.hpp"
#include "optimizer/optimizer.hpp"
#include "support/case_name.hpp"
#include "support/measurement_oracle.hpp"
#include "support/na_devices.hpp"
#include "support/routing_builders.hpp"
#include "transpile/transpile.hpp"
#include "transpile/transpile_na.hpp"

namespace {

using test_support::Edges;
using test_support::outcome_distribution;
using test_support::same_outcomes;
using vexa::OperationList;

// Basis gate names given to every transpile entry point in this file.
const std::vector<std::string> kBasis = {"cx", "rz", "sx", "x"};

/// A connected chip of `n` qubits: a random spanning tree plus a few extra edges.
Edges random_chip(std::mt19937& rng, int n) {
    // Qubit q is joined to a random lower qubit, so every qubit reaches 0 and the chip is
    // connected. Then up to n extra edges are drawn: a draw of the same qubit twice is dropped,
    // while repeats or reversed copies of existing edges are kept. With n = 1 the chip has no
    // edges.
    Edges edges;
    for (int q = 1; q < n; ++q) {
        edges.emplace_back(std::uniform_int_distribution<int>(0, q - 1)(rng), q);
    }
    const int extra = std::uniform_int_distribution<int>(0, n)(rng);
    for (int i = 0; i < extra; ++i) {
        const int a = std::uniform_int_distribution<int>(0, n - 1)(rng);
        const int b = std::uniform_int_distribution<int>(0, n - 1)(rng);
        if (a != b) edges.emplace_back(a, b);
    }
    return edges;
}

std::shared_ptr<vexa::Measure> measure(int q, int c) {
    return std::make_shared<vexa::Measure>(std::vector<int>{q}, std::vector<int>{c});
}

/// Random gates with up to four measurements and resets among them, then measurements of some
/// qubits. Classical bits are drawn from as many as there are qubits, so several measurements
/// often write one bit.
OperationList random_mid_circuit(std::mt19937& rng,
                                 int qubits,
                                 int gates,
                                 double two_qubit_share = 0.5) {
    // The gate list comes from the shared random circuit builder seeded by one draw of rng, so
    // every later draw here depends on that one. Before each gate, a draw of 0 adds a measurement
    // and a draw of 1 adds a reset, each about one time in ten, until four have been added in
    // total.
    const auto routing = test_support::random_circuit(qubits, gates, rng(), two_qubit_share);
    std::uniform_int_distribution<int> qubit(0, qubits - 1);
    std::uniform_int_distribution<int> kind(0, 9);
    OperationList ops;
    int mid = 0;
    for (const auto& g : routing) {
        const int k = kind(rng);
        if (mid < 4 && k == 0) {
            ops.push_back(measure(qubit(rng), qubit(rng)));
            ++mid;
        } else if (mid < 4 && k == 1) {
            ops.push_back(std::make_shared<vexa::Reset>(std::vector<int>{qubit(rng)}));
            ++mid;
        }
        ops.push_back(vexa::create_gate(g.name, g.targets, g.arg_value, false));
    }
    // This closing measurement is added unconditionally, so at least one measurement follows the
    // last gate even if every per-qubit draw misses. Each qubit is then measured with a chance of
    // 6 in 10.
    ops.push_back(measure(qubit(rng), qubit(rng)));
    for (int q = 0; q < qubits; ++q) {
        if (kind(rng) < 6) ops.push_back(measure(q, qubit(rng)));
    }
    return ops;
}

// Gives each router fresh operation objects, so nothing a router does to the list it is handed can
// reach the circuit that later runs are compared against. Measurements are copy-constructed to
// keep their bits, resets are recognised by name, and every other operation is rebuilt from its
// name, targets and arguments.
OperationList copies(const OperationList& ops) {
    OperationList out;
    for (const auto& op : ops) {
        if (const auto* m = dynamic_cast<const vexa::Measure*>(op.get())) {
            out.push_back(std::make_shared<vexa::Measure>(*m));
        } else if (op->name == "reset") {
            out.push_back(std::make_shared<vexa::Reset>(op->targets));
        } else {
            out.push_back(vexa::create_gate(op->name, op->targets, op->arg_value, false));
        }
    }
    return out;
}

/// The circuit of a neutral-atom route read back on logical qubits, checked move by move.
OperationList logical_of_na_route(const OperationList& routed,
                                  const vexa::NAQpuConfig& device,
                                  int qubits) {
    // Replays the route from the home sites expected_homes gives for this many qubits and keeps
    // only the logical circuit, so the result is simulated on qubits qubits like the input.
    return test_support::replay_na_route(
               routed, device, test_support::expected_homes(device, qubits))
        .logical;
}

// Each round uses 2 to 8 logical qubits on a chip with 0 to 2 spare qubits, with the layout
// alternating between the two names. The routed gates must sit on coupled pairs and give the
// input's outcome distribution over all chip qubits.
TEST(MidCircuitMeasurement, SabreKeepsOutcomeDistribution) {
    std::mt19937 rng(3210);
    for (int round = 0; round < 60; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 8)(rng);
        const Edges chip = random_chip(rng, qubits + std::uniform_int_distribution<int>(0, 2)(rng));
        // Every fifth circuit has one-qubit gates only and is placed without routing, every
        // third on the qubits of highest fidelity.
        const OperationList circuit =
            random_mid_circuit(rng, qubits, 24, round % 5 == 4 ? 0.0 : 0.5);
        // Computed from the original circuit before any copy is routed, with as many bits as
        // qubits because random_mid_circuit draws bits from that range.
        const auto expected = outcome_distribution(circuit, qubits, qubits);
        std::vector<double> fidelities;
        // Fidelities, one per chip qubit between 0.9 and 1, are given only in rounds 2, 5, 8 and
        // so on; other rounds pass an empty list.
        if (round % 3 == 2) {
            for (int q = 0; q < test_support::chip_size(chip); ++q) {
                fidelities.push_back(std::uniform_real_distribution<double>(0.9, 1.0)(rng));
            }
        }
        const char* layout = round % 2 == 0 ? "vf2_layout" : "dense_layout";
        SCOPED_TRACE("round " + std::to_string(round) + ", " + layout);
        vexa::SABRE router(chip,
                           {},
                           fidelities,
                           layout,
                           {},
                           0.0,
                           0.5,
                           vexa::SABRE::kDefaultExtensionSize,
                           vexa::SABRE::kDefaultWeight,
                           vexa::SABRE::kDefaultDecay);
        router.execute(copies(circuit));
        const OperationList routed = router.get_physical_gates();
        // all_on_coupled_pairs is called here with plain operation values, so each shared pointer
        // is dereferenced into a separate list.
        std::vector<vexa::BaseOperation> plain;
        for (const auto& op : routed) plain.push_back(*op);
        EXPECT_TRUE(test_support::all_on_coupled_pairs(plain, chip));
        EXPECT_TRUE(same_outcomes(
            expected, outcome_distribution(routed, test_support::chip_size(chip), qubits)));
    }
}

TEST(MidCircuitMeasurement, GreedyRoutingKeepsOutcomeDistribution) {
    std::mt19937 rng(3211);
    for (int round = 0; round < 60; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 8)(rng);
        const Edges chip = random_chip(rng, qubits + std::uniform_int_distribution<int>(0, 2)(rng));
        const OperationList circuit = random_mid_circuit(rng, qubits, 24);
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<vexa::GateOperation> gates;
        // GreedyRouting takes plain gate values. Measurements are packed with measure_routing_gate
        // and everything else, resets included, with to_gate_operation; on the way back, measure
        // entries become Measure objects again with the bits that routing_gate_bits reads out.
        for (const auto& op : circuit) {
            gates.push_back(op->name == "measure" ? vexa::measure_routing_gate(*op)
                                                  : vexa::to_gate_operation(*op));
        }
        vexa::GreedyRouting router(chip);
        router.execute(gates, {});
        OperationList routed;
        for (const auto& g : router.get_physical_gates()) {
            if (g.name == "measure") {
                routed.push_back(
                    std::make_shared<vexa::Measure>(g.targets, vexa::routing_gate_bits(g)));
            } else {
                routed.push_back(std::make_shared<vexa::GateOperation>(g));
            }
        }
        EXPECT_TRUE(test_support::all_on_coupled_pairs(router.get_physical_gates(), chip));
        // The routed side is simulated on the router's own physical qubit count, with the same
        // number of bits as the input.
        EXPECT_TRUE(same_outcomes(outcome_distribution(circuit, qubits, qubits),
                                  outcome_distribution(routed, router.num_physical, qubits)));
    }
}

// Each circuit goes through all four levels, 0 to 3, on a chip with one spare qubit, and the
// basis-gate output is simulated on every chip qubit.
TEST(MidCircuitMeasurement, TranspileKeepsOutcomeDistributionAtEveryLevel) {
    std::mt19937 rng(3212);
    for (int round = 0; round < 16; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 6)(rng);
        const Edges chip = random_chip(rng, qubits + 1);
        const OperationList circuit = random_mid_circuit(rng, qubits, 16);
        const auto expected = outcome_distribution(circuit, qubits, qubits);
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE("round " + std::to_string(round) + ", level " + std::to_string(level));
            const auto result = vexa::transpile_from_ir(copies(circuit),
                                                        qubits,
                                                        kBasis,
                                                        level,
                                                        chip,
                                                        {},
                                                        {},
                                                        "vf2_layout",
                                                        {},
                                                        1,
                                                        false,
                                                        0.0,
                                                        0.5);
            EXPECT_TRUE(
                same_outcomes(expected,
                              outcome_distribution(
                                  result.basis_gate_list, test_support::chip_size(chip), qubits)));
        }
    }
}

// na_mapping runs with and without its optimise flag. Then the full neutral-atom transpile runs at
// levels 0 and 3 only, since that loop steps by 3. Every output is mapped back to logical qubits
// before it is simulated.
TEST(MidCircuitMeasurement, NeutralAtomRoutingKeepsOutcomeDistribution) {
    std::mt19937 rng(3213);
    for (int round = 0; round < 40; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 8)(rng);
        const vexa::NAQpuConfig device = test_support::random_na_device(rng, qubits);
        const OperationList circuit = random_mid_circuit(rng, qubits, 24);
        const auto expected = outcome_distribution(circuit, qubits, qubits);
        for (bool optimize : {false, true}) {
            SCOPED_TRACE("round " + std::to_string(round) + (optimize ? ", optimised" : ""));
            const OperationList routed =
                vexa::na_mapping(copies(circuit), device, qubits, true, "default", optimize);
            EXPECT_TRUE(same_outcomes(
                expected,
                outcome_distribution(logical_of_na_route(routed, device, qubits), qubits, qubits)));
        }
        for (int level = 0; level <= 3; level += 3) {
            SCOPED_TRACE("round " + std::to_string(round) + ", level " + std::to_string(level));
            const auto result = vexa::transpile_na_from_ir(
                copies(circuit), qubits, kBasis, device, level, "default");
            EXPECT_TRUE(same_outcomes(
                expected,
                outcome_distribution(
                    logical_of_na_route(result.basis_gate_list, device, qubits), qubits, qubits)));
        }
    }
}

// Only operations with a single target are kept, which drops every multi-qubit gate but keeps
// measurements and resets. The route is built with na_mapping's fourth argument false, and
// one-qubit circuits are allowed here, unlike in the other random tests.
TEST(MidCircuitMeasurement, SingleSiteRouteKeepsOutcomeDistribution) {
    std::mt19937 rng(3214);
    for (int round = 0; round < 30; ++round) {
        const int qubits = std::uniform_int_distribution<int>(1, 6)(rng);
        const vexa::NAQpuConfig device = test_support::random_na_device(rng, qubits);
        OperationList circuit;
        for (const auto& op : random_mid_circuit(rng, qubits, 20)) {
            if (op->targets.size() == 1) circuit.push_back(op);
        }
        const OperationList routed =
            vexa::na_mapping(copies(circuit), device, qubits, false, "default", false);
        EXPECT_TRUE(same_outcomes(
            outcome_distribution(circuit, qubits, qubits),
            outcome_distribution(logical_of_na_route(routed, device, qubits), qubits, qubits)))
            << "round " << round;
    }
}

// The program reads c[0] = 1 and c[1] = 0; moving the first measurement behind the second x
// would read c[0] = 0.
constexpr const char* kMeasureThenReuse = R"(OPENQASM 2.0;
include "qelib1.inc";
qreg q[2];
creg c[2];
x q[0];
measure q[0] -> c[0];
x q[0];
cz q[0], q[1];
measure q[0] -> c[1];
)";

TEST(MidCircuitMeasurement, NeutralAtomEntryPointsKeepMeasurementBeforeReuse) {
    const vexa::NAQpuConfig device =
        test_support::na_device({0.01, 0.02, 0.03}, 4, {{0, 1}, {1, 2}, {2, 3}});
    const auto [ops, count] = vexa::qasm_to_ir(kMeasureThenReuse);
    const test_support::OutcomeDistribution expected = {{"10", 1.0}};
    // Checks the expected distribution against the input itself, so a wrong expectation fails here
    // rather than looking like a pipeline failure.
    ASSERT_TRUE(same_outcomes(expected, outcome_distribution(ops, 2, 2)));
    // Every level goes through both the text and the IR neutral-atom entry points, each read back
    // to logical qubits; na_mapping is then tried with and without optimisation.
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const auto from_text =
            vexa::transpile_na_from_qasm(kMeasureThenReuse, kBasis, device, level, "default");
        EXPECT_TRUE(same_outcomes(
            expected,
            outcome_distribution(logical_of_na_route(from_text.basis_gate_list, device, 2), 2, 2)));
        const auto from_ir =
            vexa::transpile_na_from_ir(copies(ops), 2, kBasis, device, level, "default");
        EXPECT_TRUE(same_outcomes(
            expected,
            outcome_distribution(logical_of_na_route(from_ir.basis_gate_list, device, 2), 2, 2)));
    }
    for (bool optimize : {false, true}) {
        const OperationList routed =
            vexa::na_mapping(copies(ops), device, 2, true, "default", optimize);
        EXPECT_TRUE(same_outcomes(
            expected, outcome_distribution(logical_of_na_route(routed, device, 2), 2, 2)));
    }
}

// Programs in the style of public benchmarks: a qubit measured and used again, corrections
// without conditions after measurements, resets then reuse, and two measurements into one bit.
struct ProgramCase {
    const char* label;
    const char* qasm;
};

// In two_measurements_into_one_bit, m[0] first gets 0 from q[2] and then 1 from q[0], so it ends
// as 1 only if the two measurements keep their order.
const ProgramCase kPrograms[] = {
    {"teleport_style", R"(OPENQASM 2.0;
include "qelib1.inc";
qreg q[3];
creg c[3];
ry(0.7) q[0];
h q[1];
cx q[1], q[2];
cx q[0], q[1];
h q[0];
measure q[0] -> c[0];
measure q[1] -> c[1];
cx q[1], q[2];
cz q[0], q[2];
measure q[2] -> c[2];
)"},
    {"key_distribution_style", R"(OPENQASM 2.0;
include "qelib1.inc";
qreg q[4];
creg a[4];
creg b[4];
x q[1];
h q[2];
h q[3];
measure q -> a;
h q[0];
h q[3];
cx q[0], q[1];
measure q -> b;
)"},
    {"syndrome_style", R"(OPENQASM 2.0;
include "qelib1.inc";
qreg d[3];
qreg anc[2];
creg syn[2];
creg out[3];
ry(0.4) d[0];
cx d[0], d[1];
cx d[0], d[2];
x d[1];
cx d[0], anc[0];
cx d[1], anc[0];
cx d[1], anc[1];
cx d[2], anc[1];
measure anc -> syn;
reset anc;
cx d[0], anc[0];
cx d[2], anc[0];
measure anc[0] -> syn[0];
x d[1];
measure d -> out;
)"},
    {"reset_then_reuse", R"(OPENQASM 2.0;
include "qelib1.inc";
qreg q[2];
creg c[3];
h q[0];
cx q[0], q[1];
measure q[1] -> c[0];
reset q[1];
x q[1];
cx q[1], q[0];
measure q[0] -> c[1];
measure q[1] -> c[2];
)"},
    {"two_measurements_into_one_bit", R"(OPENQASM 2.0;
include "qelib1.inc";
qreg q[3];
creg m[1];
creg c[1];
x q[0];
measure q[2] -> m[0];
measure q[0] -> m[0];
measure q[0] -> c[0];
)"},
};

class ProgramThroughPipelines : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramThroughPipelines, KeepsOutcomeDistribution) {
    const auto& program = GetParam();
    const auto [ops, count] = vexa::qasm_to_ir(program.qasm);
    // bits is one past the highest classical bit index any operation writes, so a highest index of
    // 2 gives 3. count serves as the qubit count for every simulation below.
    int bits = 0;
    for (const auto& op : ops) {
        for (int c : vexa::classical_bits_of(*op)) bits = std::max(bits, c + 1);
    }
    const auto expected = outcome_distribution(ops, count, bits);
    // The superconducting chip is a line with one qubit more than the program, so its output is
    // simulated on count + 1 qubits. The neutral-atom device gets a list of count copies of 0.01.
    const Edges chip = test_support::line_chip(count + 1);
    const vexa::NAQpuConfig device =
        test_support::na_device(std::vector<double>(count, 0.01), 4, {{0, 1}, {1, 2}, {2, 3}});
    // At each level the program goes through the optimizer alone, the superconducting transpile
    // and the neutral-atom transpile, and each result is compared with the same expected
    // distribution. The text streamed after each check names which one failed.
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_TRUE(same_outcomes(
            expected,
            outcome_distribution(
                vexa::optimize(copies(ops), level, false, std::nullopt, 1, false), count, bits)))
            << "optimizer";
        const auto routed = vexa::transpile_from_qasm(
            program.qasm, kBasis, level, chip, {}, {}, "vf2_layout", {}, 1, false, 0.0, 0.5);
        EXPECT_TRUE(
            same_outcomes(expected, outcome_distribution(routed.basis_gate_list, count + 1, bits)))
            << "superconducting";
        const auto atoms =
            vexa::transpile_na_from_qasm(program.qasm, kBasis, device, level, "default");
        EXPECT_TRUE(same_outcomes(
            expected,
            outcome_distribution(
                logical_of_na_route(atoms.basis_gate_list, device, count), count, bits)))
            << "neutral atom";
    }
}

// Each program becomes one case of the parameterised test, named through CaseName.
INSTANTIATE_TEST_SUITE_P(Programs,
                         ProgramThroughPipelines,
                         ::testing::ValuesIn(kPrograms),
                         test_support::CaseName{});

// Both measurements write c[0], and the program leaves the second one's 1 there. The second
// has no two-qubit gate before it on its qubit, so only the bit orders it after the first.
TEST(MidCircuitMeasurement, MeasurementsIntoOneBitKeepTheirOrderInEveryRouter) {
    // q0 stays 0 through the cx, so the first measurement writes 0 to c[0], and the second then
    // writes 1 from q2, which the first x flipped. In the other order c[0] would end as 0, and the
    // result would read 00, not 10.
    const OperationList circuit = {vexa::create_gate("x", {2}, {}, false),
                                   vexa::create_gate("cx", {0, 1}, {}, false),
                                   measure(0, 0),
                                   vexa::create_gate("x", {0}, {}, false),
                                   measure(2, 0),
                                   vexa::create_gate("x", {2}, {}, false),
                                   measure(1, 1)};
    const test_support::OutcomeDistribution expected = {{"10", 1.0}};
    ASSERT_TRUE(same_outcomes(expected, outcome_distribution(circuit, 3, 2)));
    // A line of four qubits, one more than the circuit uses, so the SABRE and greedy outputs are
    // simulated on 4 qubits.
    const Edges chip = test_support::line_chip(4);
    for (const char* layout : {"vf2_layout", "dense_layout"}) {
        vexa::SABRE router(chip,
                           {},
                           {},
                           layout,
                           {},
                           0.0,
                           0.5,
                           vexa::SABRE::kDefaultExtensionSize,
                           vexa::SABRE::kDefaultWeight,
                           vexa::SABRE::kDefaultDecay);
        router.execute(copies(circuit));
        EXPECT_TRUE(
            same_outcomes(expected, outcome_distribution(router.get_physical_gates(), 4, 2)))
            << layout;
    }
    // The same conversion to plain gates and back as in the greedy routing test.
    std::vector<vexa::GateOperation> gates;
    for (const auto& op : circuit) {
        gates.push_back(op->name == "measure" ? vexa::measure_routing_gate(*op)
                                              : vexa::to_gate_operation(*op));
    }
    vexa::GreedyRouting greedy(chip);
    greedy.execute(gates, {});
    OperationList greedy_routed;
    for (const auto& g : greedy.get_physical_gates()) {
        if (g.name == "measure") {
            greedy_routed.push_back(
                std::make_shared<vexa::Measure>(g.targets, vexa::routing_gate_bits(g)));
        } else {
            greedy_routed.push_back(std::make_shared<vexa::GateOperation>(g));
        }
    }
    EXPECT_TRUE(same_outcomes(expected, outcome_distribution(greedy_routed, 4, 2))) << "greedy";
    const vexa::NAQpuConfig device =
        test_support::na_device({0.01, 0.02, 0.03}, 4, {{0, 1}, {1, 2}, {2, 3}});
    // The neutral-atom route is built for 3 logical qubits and read back to them before
    // simulation, with and without optimisation.
    for (bool optimize : {false, true}) {
        const OperationList routed =
            vexa::na_mapping(copies(circuit), device, 3, true, "default", optimize);
        EXPECT_TRUE(same_outcomes(
            expected, outcome_distribution(logical_of_na_route(routed, device, 3), 3, 2)))
            << "neutral atom" << (optimize ? ", optimised" : "");
    }
    for (int level = 0; level <= 3; ++level) {
        EXPECT_TRUE(same_outcomes(
            expected,
            outcome_distribution(
                vexa::optimize(copies(circuit), level, false, std::nullopt, 1, false), 3, 2)))
            << "optimizer level " << level;
        // Worker threads each take a run of circuit layers.
        EXPECT_TRUE(same_outcomes(
            expected,
            outcome_distribution(
                vexa::detail::optimize(
                    copies(circuit), level, false, std::nullopt, 4, false, nullptr, false, {1, 1}),
                3,
                2)))
            << "optimizer level " << level << " in chunks";
    }
}

// No operation here measures. x and cx set qubits 0 and 1 to 1, and h leaves qubit 2 even, so the
// expected halves of 110 and 111 rest on the router measuring every qubit at the end. The list is
// passed without copies since nothing else reads it.
TEST(MidCircuitMeasurement, ProgramWithoutMeasurementIsMeasuredAtTheEnd) {
    OperationList circuit = {vexa::create_gate("x", {0}, {}, false),
                             vexa::create_gate("cx", {0, 1}, {}, false),
                             vexa::create_gate("h", {2}, {}, false)};
    vexa::SABRE router(test_support::line_chip(3),
                       {},
                       {},
                       "dense_layout",
                       {},
                       0.0,
                       0.5,
                       vexa::SABRE::kDefaultExtensionSize,
                       vexa::SABRE::kDefaultWeight,
                       vexa::SABRE::kDefaultDecay);
    router.execute(circuit);
    const test_support::OutcomeDistribution expected = {{"110", 0.5}, {"111", 0.5}};
    EXPECT_TRUE(same_outcomes(expected, outcome_distribution(router.get_physical_gates(), 3, 3)));
}

}  // namespace
