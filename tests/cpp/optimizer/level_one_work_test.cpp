// The level-1 work a higher level finishes in place: after it, neither inverse cancellation
// nor rotation merging removes anything, and the circuit keeps its unitary.
#include "optimizer/level_one_work.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/gates.hpp"
#include "optimizer/cx_commute_optimization.hpp"
#include "optimizer/equivalence_pass.hpp"
#include "optimizer/hadamard_gate_reduction.hpp"
#include "optimizer/phase_polynomial_merging.hpp"
#include "optimizer/rz_commute_optimization.hpp"
#include "support/block_circuits.hpp"
#include "support/level2_circuits.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using Rule = InverseCancellation::InverseGateRule;

std::vector<Rule> driver_rules() {
    return {Rule(GateOperation(H({0}))),
            Rule(GateOperation(CX({0, 1}))),
            Rule(GateOperation(S({0})), GateOperation(SDG({0}))),
            Rule(GateOperation(T({0})), GateOperation(TDG({0}))),
            Rule(GateOperation(X({0}))),
            Rule(GateOperation(Y({0}))),
            Rule(GateOperation(Z({0}))),
            Rule(GateOperation(SWAP({0, 1}))),
            Rule(GateOperation(CZ({0, 1}))),
            Rule(GateOperation(CCX({0, 1, 2})))};
}

OperationList operations(DAGCircuit& dag) {
    OperationList out;
    for (const DAGOpNode* node : dag.topological_op_nodes()) out.push_back(node->op);
    return out;
}

/// The same gates in the same order: names, targets and angles bit for bit.
void expect_same_gates(const OperationList& a, const OperationList& b, std::uint32_t seed) {
    ASSERT_EQ(a.size(), b.size()) << "seed " << seed;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(a[i]->name == b[i]->name && a[i]->targets == b[i]->targets &&
                    a[i]->arg_value == b[i]->arg_value)
            << "seed " << seed << " gate " << i;
    }
}

struct LocalCase {
    const char* label;
    const char* body;
    const char* expected;
};

TEST(LevelOneWork, LocalCases) {
    const std::vector<LocalCase> cases = {
        {"nested_pairs",
         "h q[0]; cx q[0],q[1]; rz(0.3) q[1]; rz(-0.3) q[1]; cx q[0],q[1]; h q[0]; t q[0];",
         "t q[0];\n"},
        {"phase_pair", "s q[0]; sdg q[0]; x q[0];", "x q[0];\n"},
        {"reversed_cx_stays", "cx q[0],q[1]; cx q[1],q[0];", "cx q[0],q[1];\ncx q[1],q[0];\n"},
        {"whole_turn_exposes_pair",
         "cz q[0],q[1]; p(2*pi) q[1]; cz q[0],q[1]; h q[1];",
         "h q[1];\n"},
        {"merge_chain", "rx(0.1) q[0]; rx(0.2) q[0]; rx(0.3) q[0];", "rx(0.60000000) q[0];\n"},
        {"controlled_half_period_stays",
         "crz(pi) q[0],q[1]; crz(pi) q[0],q[1];",
         "crz(6.28318531) q[0],q[1];\n"},
        {"controlled_period_goes",
         "crz(2*pi) q[0],q[1]; crz(2*pi) q[0],q[1]; h q[0];",
         "h q[0];\n"},
    };
    const InverseCancellation cancellation(driver_rules(), false);
    const AdjacentPhaseOptPass merging(false);
    for (const LocalCase& c : cases) {
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::qasm_ops(c.body));
        remove_local_level_one_work(dag, cancellation, merging);
        EXPECT_EQ(test_support::qasm_text(operations(dag)), c.expected) << c.label;
    }
}

// A rule on a name the gate tables do not know makes every test go by name text; the result
// is the one the passes give.
TEST(LevelOneWork, RuleOnAnUnknownNameCancelsByText) {
    std::vector<Rule> rules = driver_rules();
    rules.emplace_back(GateOperation("mirror", {0}, {}));
    const InverseCancellation cancellation(rules, false);
    const AdjacentPhaseOptPass merging(false);
    const auto mirror = [](int q) {
        return std::make_shared<GateOperation>(
            "mirror", std::vector<int>{q}, std::vector<double>{});
    };
    OperationList ops = test_support::qasm_ops("h q[0]; rz(0.25) q[1];");
    ops.push_back(mirror(0));
    ops.push_back(mirror(0));
    for (const auto& op : test_support::qasm_ops("h q[0]; rz(0.5) q[1]; x q[1]; x q[1];")) {
        ops.push_back(op);
    }
    ops.push_back(mirror(1));
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    EXPECT_EQ(remove_local_level_one_work(dag, cancellation, merging), 7);
    const OperationList left = operations(dag);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->name, "rz");
    EXPECT_DOUBLE_EQ(left[0]->arg_value[0], 0.75);
    EXPECT_EQ(left[1]->name, "mirror");
}

// Over seeded random circuits with many echoed gates: afterwards both passes find nothing,
// and the unitary is unchanged.
TEST(LevelOneWork, LeavesNothingForTheTwoPasses) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 4);
        options.num_ops = 50;
        options.echo_percent = 60;
        options.quarter_pi_angles = seed % 2 == 0;
        const OperationList ops = test_support::random_circuit(seed, options);
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        InverseCancellation cancellation(driver_rules(), false);
        AdjacentPhaseOptPass merging(false);
        const int before = dag.size();
        const int removed = remove_local_level_one_work(dag, cancellation, merging);
        EXPECT_EQ(removed, before - dag.size());
        EXPECT_EQ(cancellation.run(dag, std::nullopt), 0) << "seed " << seed;
        EXPECT_EQ(merging.run(dag, std::nullopt), 0) << "seed " << seed;
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(
            test_support::circuit_unitary(operations(dag), options.num_qubits),
            test_support::circuit_unitary(ops, options.num_qubits),
            1e-9))
            << "seed " << seed;
    }
}

// After the local work and an equivalence run that replaced windows, looking only next to
// the replacements removes what the walk over every gate removes, the same gates in the same
// order, over seeded circuits dense in h, x, z and ry.
TEST(LevelOneWork, AfterEquivalenceMatchesTheWholeWalk) {
    const std::vector<std::string> names = {"h", "h", "x", "x", "z", "ry", "rz", "cx", "s", "sdg"};
    int replaced_runs = 0;
    int later_removals = 0;
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        const OperationList ops = test_support::random_named_circuit(
            seed, names, 1 + static_cast<int>(seed % 4), 120, seed % 3 == 0);
        std::vector<OperationList> results;
        std::vector<int> removed;
        for (const bool near : {false, true}) {
            std::vector<std::unique_ptr<OptimizationPass>> passes;
            passes.push_back(std::make_unique<InverseCancellation>(driver_rules(), false));
            passes.push_back(std::make_unique<AdjacentPhaseOptPass>(false));
            passes.push_back(std::make_unique<EquivalencePass>(false));
            auto& equivalence = static_cast<EquivalencePass&>(*passes[2]);
            DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
            remove_local_level_one_work(dag, passes);
            const int rewritten = equivalence.run(dag, std::nullopt);
            ASSERT_TRUE(equivalence.last_replacements().has_value()) << "seed " << seed;
            EXPECT_EQ(static_cast<int>(equivalence.last_replacements()->size()), rewritten / 2);
            if (near && rewritten > 0) ++replaced_runs;
            removed.push_back(near ? remove_local_level_one_work_after_equivalence(dag, passes)
                                   : remove_local_level_one_work(dag, passes));
            results.push_back(operations(dag));
        }
        EXPECT_EQ(removed[0], removed[1]) << "seed " << seed;
        if (removed[1] > 0) ++later_removals;
        expect_same_gates(results[0], results[1], seed);
    }
    EXPECT_GT(replaced_runs, 10);
    EXPECT_GT(later_removals, 3);
}

/// Whether the two graphs hold the same slots, alive alike, with the same edge lists in the
/// same order: what the passes after the local work read.
bool same_graph(const DAGCircuit& a, const DAGCircuit& b) {
    if (a.graph.slots.size() != b.graph.slots.size()) return false;
    for (std::size_t i = 0; i < a.graph.slots.size(); ++i) {
        const auto& x = a.graph.slots[i];
        const auto& y = b.graph.slots[i];
        if (x.alive() != y.alive()) return false;
        if (!x.alive()) continue;
        if (!std::equal(x.in.begin(), x.in.end(), y.in.begin(), y.in.end()) ||
            !std::equal(x.out.begin(), x.out.end(), y.out.begin(), y.out.end())) {
            return false;
        }
    }
    return true;
}

// After a whole level-1 sweep (cancellation, rotation merging, equivalence), the local work
// that looks only at the gates the sweep's edits noted removes what the walk over every gate
// removes: the same gates, angles bit for bit, and the same graph down to its edge lists.
TEST(LevelOneWork, AfterASweepTheNotedGatesMatchTheWholeWalk) {
    const std::vector<std::string> names = {
        "h", "h", "x", "x", "z", "ry", "rz", "rx", "cx", "s", "sdg", "t", "tdg", "crz", "cz"};
    int with_work = 0;
    for (std::uint32_t seed = 1; seed <= 160; ++seed) {
        const bool quarter = seed % 2 == 0;
        const OperationList ops =
            seed % 3 == 0 ? test_support::random_named_circuit(
                                seed, names, 1 + static_cast<int>(seed % 4), 150, quarter)
                          : test_support::random_circuit(
                                seed, {2 + static_cast<int>(seed % 4), 120, 60, quarter});
        std::vector<OperationList> results;
        std::vector<int> removed;
        std::vector<DAGCircuit> dags;
        for (const bool noted : {false, true}) {
            std::vector<std::unique_ptr<OptimizationPass>> passes;
            passes.push_back(std::make_unique<InverseCancellation>(driver_rules(), false));
            passes.push_back(std::make_unique<AdjacentPhaseOptPass>(false));
            passes.push_back(std::make_unique<EquivalencePass>(false, true));
            DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
            for (const auto& pass : passes) pass->run(dag, std::nullopt);
            const auto& cancellation = static_cast<const InverseCancellation&>(*passes[0]);
            const auto& merging = static_cast<const AdjacentPhaseOptPass&>(*passes[1]);
            removed.push_back(noted ? remove_local_level_one_work(dag, passes)
                                    : remove_local_level_one_work(dag, cancellation, merging));
            results.push_back(operations(dag));
            dags.push_back(std::move(dag));
        }
        EXPECT_EQ(removed[0], removed[1]) << "seed " << seed;
        if (removed[0] > 0) ++with_work;
        EXPECT_TRUE(same_graph(dags[0], dags[1])) << "seed " << seed;
        expect_same_gates(results[0], results[1], seed);
    }
    EXPECT_GT(with_work, 20);
}

/// The passes of a level-2 sweep, in the driver's order, the level-1 ones first.
std::vector<std::unique_ptr<OptimizationPass>> level_two_passes() {
    std::vector<std::unique_ptr<OptimizationPass>> passes;
    passes.push_back(std::make_unique<InverseCancellation>(driver_rules(), false));
    passes.push_back(std::make_unique<AdjacentPhaseOptPass>(false));
    passes.push_back(std::make_unique<EquivalencePass>(false, false, true));
    passes.push_back(std::make_unique<HadamardGateReduction>(false));
    passes.push_back(std::make_unique<RzCommuteOptimization>(false));
    passes.push_back(std::make_unique<CxCommuteOptimization>(false));
    passes.push_back(std::make_unique<PhasePolynomialMerging>(false));
    return passes;
}

/// The steps of a level-2 sweep after the settled ones: the equivalence pass, the Hadamard
/// reduction, the exchange to rz, the three rz-side passes and, with `back`, the exchange back
/// (a basis without every phase gate keeps the rz).
void run_level_two_steps(DAGCircuit& dag,
                         const std::vector<std::unique_ptr<OptimizationPass>>& passes,
                         bool back) {
    passes[2]->run(dag, std::nullopt);
    passes[3]->run(dag, std::nullopt);
    dag.parameterize_all_rz();
    for (std::size_t i = 4; i < 7; ++i) passes[i]->run(dag, std::nullopt);
    if (back) dag.deparameterize_all_rz(1e-8);
}

/// Two DAGs of one circuit, each with level-2 passes of its own, after the first steps of a
/// sweep and the local work: the two sides a comparison then runs differently.
struct TwoSides {
    std::vector<DAGCircuit> dags;
    std::vector<std::vector<std::unique_ptr<OptimizationPass>>> pass_sets;
};

TwoSides settled_sides(const OperationList& ops) {
    TwoSides sides;
    for (int side = 0; side < 2; ++side) {
        sides.pass_sets.push_back(level_two_passes());
        sides.dags.push_back(DAGCircuit::ir_to_dag(ops));
        for (std::size_t i = 0; i < 4; ++i) {
            sides.pass_sets[side][i]->run(sides.dags[side], std::nullopt);
        }
        remove_local_level_one_work(sides.dags[side], sides.pass_sets[side]);
    }
    return sides;
}

// Between level-2 sweeps, the local work that looks only next to the nodes the DAG noted as
// touched since its last run removes what the walk over every gate removes, sweep after sweep:
// the same count, the same gates with angles bit for bit, and the same graph down to its edge
// lists. The circuits plant the sub-circuits the level-2 passes rewrite, and half their angles
// are multiples of pi/4, so that the exchange back gives merged rotations new names; a third
// of them run without the exchange back, so that merged rz of whole turns stay for the work.
TEST(LevelOneWork, AfterLevelTwoStepsTheTouchedGatesMatchTheWholeWalk) {
    const std::set<std::string> names = {
        "h", "x", "z", "s", "sdg", "t", "tdg", "rz", "rx", "cx", "cz", "swap", "ccx"};
    int followed = 0;
    int with_work = 0;
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        const int qubits = 2 + static_cast<int>(seed % 6);
        const OperationList ops = test_support::random_level2_circuit(
            seed, qubits, 60 + 7 * static_cast<int>(seed), names);
        auto [dags, pass_sets] = settled_sides(ops);
        dags[1].start_noting_touched();
        for (int sweep = 0; sweep < 3; ++sweep) {
            for (int side = 0; side < 2; ++side) {
                run_level_two_steps(dags[side], pass_sets[side], seed % 3 != 0);
            }
            if (dags[1].touched_nodes() != nullptr) ++followed;
            const int whole = remove_local_level_one_work(dags[0], pass_sets[0]);
            const int near = remove_local_level_one_work_after_touches(dags[1], pass_sets[1]);
            dags[1].start_noting_touched();
            EXPECT_EQ(whole, near) << "seed " << seed << " sweep " << sweep;
            if (near > 0) ++with_work;
            EXPECT_TRUE(same_graph(dags[0], dags[1])) << "seed " << seed << " sweep " << sweep;
            expect_same_gates(operations(dags[0]), operations(dags[1]), seed);
        }
    }
    EXPECT_GT(followed, 200);
    EXPECT_GT(with_work, 20);
}

// The Hadamard reduction that looks for its first match only near the nodes touched since its
// last run began does what the whole run does, sweep after sweep: the same count and the same
// graph down to its edge lists. A sweep whose equivalence pass renumbered the nodes runs whole.
TEST(LevelOneWork, HadamardReductionNearTheTouchedGatesMatchesTheWholeRun) {
    const std::set<std::string> names = {
        "h", "x", "z", "s", "sdg", "t", "tdg", "rz", "rx", "cx", "cz", "swap", "ccx"};
    int near_runs = 0;
    int near_matches = 0;
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        const int qubits = 2 + static_cast<int>(seed % 6);
        const OperationList ops = test_support::random_level2_circuit(
            seed + 500, qubits, 60 + 7 * static_cast<int>(seed), names);
        auto [dags, pass_sets] = settled_sides(ops);
        auto& near_pass = static_cast<HadamardGateReduction&>(*pass_sets[1][3]);
        const auto& near_equivalence = static_cast<const EquivalencePass&>(*pass_sets[1][2]);
        // The nodes touched from before the last Hadamard run on, once it ran.
        std::optional<std::vector<int>> window;
        dags[1].start_noting_touched();
        for (int sweep = 0; sweep < 4; ++sweep) {
            const std::vector<int>* since = dags[1].touched_nodes();
            std::optional<std::vector<int>> before;
            if (window && since != nullptr) before = *since;
            dags[1].start_noting_touched();
            std::vector<int> results;
            for (int side = 0; side < 2; ++side) {
                DAGCircuit& dag = dags[side];
                const auto& passes = pass_sets[side];
                passes[2]->run(dag, std::nullopt);
                const std::vector<int>* now = side == 1 ? dag.touched_nodes() : nullptr;
                if (side == 1 && before && now != nullptr && near_equivalence.last_replacements() &&
                    near_equivalence.last_replacements()->empty()) {
                    before->insert(before->end(), now->begin(), now->end());
                    results.push_back(near_pass.run_near(dag, std::nullopt, *before));
                    ++near_runs;
                    if (results.back() > 0) ++near_matches;
                } else {
                    results.push_back(passes[3]->run(dag, std::nullopt));
                }
                dag.parameterize_all_rz();
                for (std::size_t i = 4; i < 7; ++i) passes[i]->run(dag, std::nullopt);
                dag.deparameterize_all_rz(1e-8);
                remove_local_level_one_work(dag, passes);
            }
            window.emplace();
            EXPECT_EQ(results[0], results[1]) << "seed " << seed << " sweep " << sweep;
            EXPECT_TRUE(same_graph(dags[0], dags[1])) << "seed " << seed << " sweep " << sweep;
            expect_same_gates(operations(dags[0]), operations(dags[1]), seed);
        }
    }
    EXPECT_GT(near_runs, 150);
    EXPECT_GT(near_matches, 10);
}

/// Removes the circuit's one y with the DAG noting the nodes it touches from just before, and
/// returns those nodes, for a near run to start from.
std::vector<int> remove_the_y_noting_touched(DAGCircuit& dag) {
    dag.default_op_order();
    dag.start_noting_touched();
    DAGOpNode* blocker = nullptr;
    for (DAGOpNode* node : dag.default_op_order()) {
        if (node->op->name == "y") blocker = node;
    }
    EXPECT_NE(blocker, nullptr);
    if (blocker == nullptr) return {};
    dag.remove_op_node(blocker);
    const std::vector<int>* touched = dag.touched_nodes();
    EXPECT_NE(touched, nullptr);
    return touched != nullptr ? *touched : std::vector<int>{};
}

// A rewrite of the Hadamard reduction that looks only near the touched nodes makes a new h that
// a later template then starts at: the run follows its own edits and finds that match too,
// doing what the whole run does.
TEST(LevelOneWork, HadamardReductionNearTheTouchedGatesFollowsItsOwnRewrites) {
    struct Case {
        const char* circuit;
        int reduced;
    };
    const Case cases[] = {
        // Without the y, h s h becomes sdg h sdg, and the new h, its sdg and the last h are
        // h sdg h. (A template runs only when the circuit holds its pattern's gates: hence the
        // sdg on another wire.)
        {"x q[0]; h q[0]; s q[0]; y q[0]; h q[0]; h q[0]; x q[0]; sdg q[1];", 2},
        // The new h, its sdg, the cx and the s h after it are h sdg cx s h on the target.
        {"h q[1]; s q[1]; y q[1]; h q[1]; cx q[0],q[1]; s q[1]; h q[1]; z q[0]; sdg q[2];", 3},
    };
    for (const Case& c : cases) {
        std::vector<int> results;
        std::vector<DAGCircuit> dags;
        for (int side = 0; side < 2; ++side) {
            const std::vector<std::unique_ptr<OptimizationPass>> passes = level_two_passes();
            auto& hadamard = static_cast<HadamardGateReduction&>(*passes[3]);
            dags.push_back(DAGCircuit::ir_to_dag(test_support::qasm_ops(c.circuit)));
            DAGCircuit& dag = dags.back();
            EXPECT_EQ(hadamard.run(dag, std::nullopt), 0) << c.circuit;
            const std::vector<int> near = remove_the_y_noting_touched(dag);
            results.push_back(side == 0 ? hadamard.run(dag, std::nullopt)
                                        : hadamard.run_near(dag, std::nullopt, near));
        }
        EXPECT_EQ(results[0], c.reduced) << c.circuit;
        EXPECT_EQ(results[1], c.reduced) << c.circuit;
        EXPECT_TRUE(same_graph(dags[0], dags[1])) << c.circuit;
        expect_same_gates(operations(dags[0]), operations(dags[1]), 0);
    }
}

// The rz and cx commutations that, after a sweep in which they ran, walk only from the gates
// whose walks meet the nodes touched since to learn whether they have anything to do, do what
// the whole runs do, sweep after sweep: the same counts and the same graph down to its edge
// lists. A sweep whose equivalence pass renumbered the nodes runs whole.
TEST(LevelOneWork, CommutationsNearTheTouchedGatesMatchTheWholeRuns) {
    const std::set<std::string> names = {
        "h", "x", "z", "s", "sdg", "t", "tdg", "rz", "rx", "cx", "cz", "swap", "ccx"};
    int near_runs = 0;
    int near_changes = 0;
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        const int qubits = 2 + static_cast<int>(seed % 6);
        const OperationList ops = test_support::random_level2_circuit(
            seed + 900, qubits, 60 + 7 * static_cast<int>(seed), names);
        auto [dags, pass_sets] = settled_sides(ops);
        const auto& near_equivalence = static_cast<const EquivalencePass&>(*pass_sets[1][2]);
        // The nodes touched from before the last sweep's commutations to its local work.
        std::optional<std::vector<int>> window;
        dags[1].start_noting_touched();
        for (int sweep = 0; sweep < 4; ++sweep) {
            std::vector<int> results;
            for (int side = 0; side < 2; ++side) {
                DAGCircuit& dag = dags[side];
                const auto& passes = pass_sets[side];
                passes[2]->run(dag, std::nullopt);
                passes[3]->run(dag, std::nullopt);
                dag.parameterize_all_rz();
                const bool ids_kept = near_equivalence.last_replacements() &&
                                      near_equivalence.last_replacements()->empty();
                for (std::size_t i = 4; i < 6; ++i) {
                    const std::vector<int>* now = side == 1 && window && ids_kept
                                                      ? dag.touched_nodes_inside_exchange()
                                                      : nullptr;
                    if (now == nullptr) {
                        results.push_back(passes[i]->run(dag, std::nullopt));
                        continue;
                    }
                    std::vector<int> touched = *window;
                    touched.insert(touched.end(), now->begin(), now->end());
                    results.push_back(i == 4 ? static_cast<RzCommuteOptimization&>(*passes[i])
                                                   .run_near(dag, std::nullopt, touched)
                                             : static_cast<CxCommuteOptimization&>(*passes[i])
                                                   .run_near(dag, std::nullopt, touched));
                    ++near_runs;
                    if (results.back() > 0) ++near_changes;
                }
                passes[6]->run(dag, std::nullopt);
                dag.deparameterize_all_rz(1e-8);
                remove_local_level_one_work(dag, passes);
            }
            const std::vector<int>* since = dags[1].touched_nodes();
            window.reset();
            if (since != nullptr) window = *since;
            dags[1].start_noting_touched();
            EXPECT_EQ(results[0], results[2]) << "seed " << seed << " sweep " << sweep;
            EXPECT_EQ(results[1], results[3]) << "seed " << seed << " sweep " << sweep;
            EXPECT_TRUE(same_graph(dags[0], dags[1])) << "seed " << seed << " sweep " << sweep;
            expect_same_gates(operations(dags[0]), operations(dags[1]), seed);
        }
    }
    EXPECT_GT(near_runs, 200);
    EXPECT_GT(near_changes, 10);
}

// A gate removed far along a commutation walk, past more gates than a touched node's
// neighbourhood holds, lets the walk reach an rz to merge with or a cx partner: the run that
// walks only from the gates whose walks meet the touched nodes finds it too, and does what the
// whole run does.
TEST(LevelOneWork, CommutationNearATouchedGateFindsTheWalksThatPassIt) {
    struct Case {
        const char* circuit;
        std::size_t pass;  // in level_two_passes()
        int removed;
    };
    const Case cases[] = {
        // rz on the control of a run of cx.
        {"rz(0.3) q[0]; cx q[0],q[1]; cx q[0],q[2]; cx q[0],q[3]; cx q[0],q[4]; cx q[0],q[1];"
         " cx q[0],q[2]; cx q[0],q[3]; cx q[0],q[4]; y q[0]; rz(0.4) q[0];",
         4,
         1},
        // rz on a target between h gates, and past h x h.
        {"rz(0.3) q[1]; h q[1]; cx q[0],q[1]; h q[1]; h q[1]; x q[1]; h q[1]; h q[1];"
         " cx q[2],q[1]; h q[1]; y q[1]; rz(0.4) q[1];",
         4,
         1},
        // A cx whose control walks past rz and cx of the same control, and whose target walks
        // past x and cx of the same target.
        {"cx q[0],q[1]; rz(0.1) q[0]; cx q[0],q[2]; cx q[0],q[3]; cx q[0],q[4]; cx q[0],q[5];"
         " rz(0.2) q[0]; y q[0]; x q[1]; cx q[6],q[1]; cx q[7],q[1]; cx q[8],q[1]; cx q[9],q[1];"
         " x q[1]; cx q[0],q[1];",
         5,
         2},
    };
    for (const Case& c : cases) {
        std::vector<int> results;
        std::vector<DAGCircuit> dags;
        for (int side = 0; side < 2; ++side) {
            const std::vector<std::unique_ptr<OptimizationPass>> passes = level_two_passes();
            dags.push_back(DAGCircuit::ir_to_dag(test_support::qasm_ops(c.circuit)));
            DAGCircuit& dag = dags.back();
            EXPECT_EQ(passes[c.pass]->run(dag, std::nullopt), 0) << c.circuit;
            // The y blocks the walk.
            const std::vector<int> near = remove_the_y_noting_touched(dag);
            if (side == 0) {
                results.push_back(passes[c.pass]->run(dag, std::nullopt));
            } else if (c.pass == 4) {
                results.push_back(static_cast<RzCommuteOptimization&>(*passes[c.pass])
                                      .run_near(dag, std::nullopt, near));
            } else {
                results.push_back(static_cast<CxCommuteOptimization&>(*passes[c.pass])
                                      .run_near(dag, std::nullopt, near));
            }
        }
        EXPECT_EQ(results[0], c.removed) << c.circuit;
        EXPECT_EQ(results[1], c.removed) << c.circuit;
        EXPECT_TRUE(same_graph(dags[0], dags[1])) << c.circuit;
    }
}

/// The ids of the operation nodes noted as touched, ascending, each once; the wire nodes noted
/// are left out.
std::vector<int> touched_ops(DAGCircuit& dag) {
    const std::vector<int>* touched = dag.touched_nodes();
    if (touched == nullptr) return {-1};
    std::vector<int> ids;
    for (const int id : *touched) {
        const DAGNode* node = dag.graph[id];
        if (node == nullptr || node->is_op()) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The exchange to rz and back notes only the gates it leaves under another name: a phase gate
// whose rz changed its angle in between, an rz that comes back as a phase gate, and a phase
// gate whose rz no longer is one; renaming alone, or a changed angle that keeps the name, notes
// nothing.
TEST(LevelOneWork, ExchangeNotesTheGatesItRenames) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::qasm_ops(
        "s q[0]; rz(0.3) q[1]; rz(pi/2) q[2]; t q[3]; z q[4]; sdg q[5]; tdg q[0];"));
    std::vector<DAGOpNode*> by_qubit(6, nullptr);
    for (DAGOpNode* node : dag.default_op_order()) {
        if (by_qubit[node->qargs[0]] == nullptr) by_qubit[node->qargs[0]] = node;
    }
    dag.start_noting_touched();
    dag.parameterize_all_rz();
    dag.deparameterize_all_rz(1e-8);
    // rz(pi/2) on q[2] comes back as s; the rest as they were.
    EXPECT_EQ(touched_ops(dag), std::vector<int>{by_qubit[2]->id});

    dag.start_noting_touched();
    dag.parameterize_all_rz();
    by_qubit[3]->op->arg_value[0] += 0.7853981633974483;  // t becomes s
    dag.note_op_changed(*by_qubit[3]);
    by_qubit[1]->op->arg_value[0] = 0.25;  // stays rz
    by_qubit[4]->op->arg_value[0] = 1.0;   // z stays rz(1.0)
    dag.deparameterize_all_rz(1e-8);
    EXPECT_EQ(by_qubit[3]->op->name, "s");
    EXPECT_EQ(by_qubit[4]->op->name, "rz");
    EXPECT_EQ(touched_ops(dag), (std::vector<int>{by_qubit[3]->id, by_qubit[4]->id}));

    // A reader between the two exchanges sees every renamed gate noted.
    dag.start_noting_touched();
    dag.parameterize_all_rz();
    const std::vector<int> open = touched_ops(dag);
    EXPECT_EQ(open.size(), 5u);  // s, s, s, sdg, tdg renamed to rz

    // A rebuild ends the noting, and without the change log an order starts, none begins.
    dag.start_noting_touched();
    dag.rebuild_from_operations(operations(dag));
    EXPECT_EQ(dag.touched_nodes(), nullptr);
    dag.start_noting_touched();
    EXPECT_EQ(dag.touched_nodes(), nullptr);
    dag.default_op_order();
    dag.start_noting_touched();
    EXPECT_NE(dag.touched_nodes(), nullptr);
}

// A pass that changes an rotation's angle in place notes the gate, though the graph around it
// stays as it was: the rz commutation (the rz merged into the later one across a cx control),
// phase-polynomial merging (the sum kept in the first rz of a parity) and rotation merging.
TEST(LevelOneWork, AnglesChangedInPlaceAreNoted) {
    struct Case {
        const char* label;
        const char* body;
        std::size_t pass;  // in level_two_passes()
        int kept_qubit;    // the qubit of the rotation that takes the sum
    };
    const std::vector<Case> cases = {
        {"rz_commutation", "rz(0.1) q[0]; cx q[0],q[1]; rz(0.2) q[0];", 4, 0},
        {"phase_polynomial", "rz(0.1) q[0]; x q[1]; rz(0.2) q[0]; h q[0];", 6, 0},
        {"rotation_merging", "rx(0.1) q[0]; rx(0.2) q[0]; h q[0];", 1, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::unique_ptr<OptimizationPass>> passes = level_two_passes();
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::qasm_ops(c.body));
        dag.default_op_order();  // the noting follows the change log an order starts
        dag.start_noting_touched();
        ASSERT_EQ(passes[c.pass]->run(dag, std::nullopt), 1) << c.label;
        const DAGOpNode* kept = nullptr;
        for (const DAGOpNode* node : dag.default_op_order()) {
            if (node->qargs[0] == c.kept_qubit && !node->op->arg_value.empty()) kept = node;
        }
        ASSERT_NE(kept, nullptr) << c.label;
        EXPECT_NEAR(kept->op->arg_value[0], 0.3, 1e-12) << c.label;
        const std::vector<int> touched = touched_ops(dag);
        EXPECT_TRUE(std::find(touched.begin(), touched.end(), kept->id) != touched.end())
            << c.label;
    }
}

// A rewrite of the equivalence pass numbers the nodes anew; when nothing was noted before it,
// the noting goes on from the gates it put in, and the local work after it finds the pair one
// of them makes. When something was noted, the noting ends.
TEST(LevelOneWork, EquivalenceRewriteCarriesAnEmptyNotingOver) {
    for (const bool noted_before : {false, true}) {
        const std::vector<std::unique_ptr<OptimizationPass>> passes = level_two_passes();
        DAGCircuit dag = DAGCircuit::ir_to_dag(
            test_support::qasm_ops("x q[0]; h q[0]; z q[0]; h q[0]; t q[1]; s q[1];"));
        ASSERT_EQ(remove_local_level_one_work(dag, passes), 0);
        dag.default_op_order();
        dag.start_noting_touched();
        if (noted_before) dag.note_op_changed(*dag.default_op_order().back());
        ASSERT_EQ(passes[2]->run(dag, std::nullopt), 2);
        if (noted_before) {
            EXPECT_EQ(dag.touched_nodes(), nullptr);
            continue;
        }
        ASSERT_NE(dag.touched_nodes(), nullptr);
        EXPECT_EQ(dag.touched_nodes()->size(), 1u);
        EXPECT_EQ(remove_local_level_one_work_after_touches(dag, passes), 2);
        EXPECT_EQ(dag.size(), 2);
    }
}

// The noted gates are those next to the noted edits, and an edit that notes nothing makes the
// noting void, so that the walk over every gate is taken.
TEST(LevelOneWork, NotingEndsAtAnEditThatNotesNothing) {
    DAGCircuit dag =
        DAGCircuit::ir_to_dag(test_support::qasm_ops("h q[0]; x q[0]; x q[0]; t q[0]; s q[1];"));
    std::vector<DAGOpNode*> order;  // the gates on q[0], in circuit order
    for (DAGOpNode* node : dag.default_op_order()) {
        if (node->qargs[0] == 0) order.push_back(node);
    }
    ASSERT_EQ(order.size(), 4u);
    dag.start_noting_changed_neighbours();
    dag.remove_op_node(order[1]);
    const std::optional<std::vector<int>> noted = dag.take_changed_neighbours();
    ASSERT_TRUE(noted.has_value());
    EXPECT_EQ(*noted, std::vector<int>{order[0]->id});
    EXPECT_FALSE(dag.take_changed_neighbours().has_value());  // taken once

    dag.start_noting_changed_neighbours();
    dag.remove_op_node(order[2]);
    dag.apply_operation_back(std::make_shared<GateOperation>(H({1})), {1});
    EXPECT_FALSE(dag.take_changed_neighbours().has_value());
}

TEST(LevelOneWork, SettledStepsAreTheLeadingCancellationAndMerging) {
    std::vector<std::unique_ptr<OptimizationPass>> all;
    all.push_back(std::make_unique<InverseCancellation>(driver_rules(), false));
    all.push_back(std::make_unique<AdjacentPhaseOptPass>(false));
    all.push_back(std::make_unique<EquivalencePass>(false));
    std::vector<std::unique_ptr<OptimizationPass>> no_merging;
    no_merging.push_back(std::make_unique<InverseCancellation>(driver_rules(), false));
    no_merging.push_back(std::make_unique<EquivalencePass>(false));
    const OptimizationPass* ic = all[0].get();
    const OptimizationPass* apo = all[1].get();
    const OptimizationPass* eq = all[2].get();
    struct Case {
        const char* label;
        std::vector<const OptimizationPass*> steps;
        const std::vector<std::unique_ptr<OptimizationPass>>* passes;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"level_one_list", {ic, apo, eq}, &all, 2},
        {"stops_at_a_step_without_pass", {ic, nullptr, apo}, &all, 1},
        {"equivalence_first", {eq, ic, apo}, &all, 0},
        {"no_local_work_without_merging", {ic, eq}, &no_merging, 0},
        {"empty", {}, &all, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(steps_settled_by_local_work(c.steps, *c.passes), c.expected) << c.label;
    }
}

TEST(LevelOneWork, EquivalenceTestIsFalseOnlyWithoutPatterns) {
    const EquivalencePass pass(false);
    const auto may = [&](const char* body) {
        const DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::qasm_ops(body));
        return may_find_work(pass, dag, std::nullopt);
    };
    EXPECT_TRUE(may("h q[0]; z q[0]; h q[0];"));
    EXPECT_TRUE(may("x q[1]; ry(0.2) q[1]; x q[1];"));
    EXPECT_FALSE(may("h q[0]; z q[1]; h q[0];"));
    EXPECT_FALSE(may("h q[0]; cx q[0],q[1]; z q[0]; h q[0];"));
    EXPECT_FALSE(may("h q[0]; s q[0]; h q[0];"));
}

}  // namespace
}  // namespace vexa
