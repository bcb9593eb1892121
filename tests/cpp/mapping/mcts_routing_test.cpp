// CppMCTSRouting end to end through its public interface. The router seeds itself from the
// random device, so these tests check properties of whatever route it finds: every two-qubit
// gate sits on a coupling edge, the routed circuit means the input up to the final layout,
// the search finishes, and the inputs it cannot route are rejected with their messages.
#include "mapping/mcts_routing.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <string>

#include "support/case_name.hpp"
#include "support/mcts_circuits.hpp"

namespace {

using test_support::McGates;
using vexa::CppMCTSRouting;
using vexa::MCTSArchitectureGraph;
using vexa::MCTSSearchConfig;

// Each key i from 0 to n-1 maps to physical i. In EmptyDependencyGraphRoutesNothing this layout,
// not init_mapping, comes back as the final layout.
std::unordered_map<int, int> identity_layout(int n) {
    std::unordered_map<int, int> layout;
    for (int i = 0; i < n; ++i) layout[i] = i;
    return layout;
}

// The layout that follows every logical qubit: virtual i starts where init_mapping puts it.
std::unordered_map<int, int> layout_of(const std::vector<int>& init_mapping) {
    // Keys are the logical indices 0..size-1, so a final layout read back from the router can be
    // compared against init by routed_matches_input without any renumbering.
    std::unordered_map<int, int> layout;
    for (std::size_t i = 0; i < init_mapping.size(); ++i) {
        layout[static_cast<int>(i)] = init_mapping[i];
    }
    return layout;
}

// One parameter row. num_gates goes to random_circuit, group_single is the third argument of
// mcts_config, and options runs on the finished config, so it overrides only the fields it sets.
struct OracleCase {
    const char* label;
    MCTSArchitectureGraph graph;
    int num_gates;
    bool group_single;
    void (*options)(MCTSSearchConfig&);
};

// Each option function leaves every other field as mcts_config built it. defaults changes nothing,
// so it checks the config exactly as built.
void defaults(MCTSSearchConfig&) {}
void depth_mode(MCTSSearchConfig& c) { c.objective = "depth"; }
void no_hash(MCTSSearchConfig& c) { c.use_hash = false; }
// Turns pruning off and sets score_layer to 0 together, so one row covers both settings at their
// lowest.
void no_prune_no_layers(MCTSSearchConfig& c) {
    c.use_prune = false;
    c.score_layer = 0;
}
// Selection ranks children by value alone, with weight 0.0. mode_sim gives 3 rollouts over a
// window of 2; its second pair holds rollouts first and window second, as the rejection messages
// below confirm.
void greedy_selection_short_rollouts(MCTSSearchConfig& c) {
    c.select_mode = {"value", 0.0};
    c.mode_sim = {"fix_cx_num", {3, 2}};
}
// Depth objective without the hash table, with 5 rollouts over a window of 4, so depth scoring is
// tried on the general bookkeeping.
void depth_without_hash(MCTSSearchConfig& c) {
    c.objective = "depth";
    c.use_hash = false;
    c.mode_sim = {"fix_cx_num", {5, 4}};
}

// Each OracleCase becomes its own test instance named by its label.
class MctsOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(MctsOracle, RoutedCircuitMeansTheInputOnCoupledPairs) {
    const OracleCase& row = GetParam();
    const int n = static_cast<int>(row.graph.nodes.size());
    // One router serves all six seeds, so anything a call leaves behind in it would show up as a
    // failure on a later seed.
    CppMCTSRouting router(5);
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The circuit uses the seed and the placement uses seed + 100, so the two are drawn
        // independently.
        const McGates input = test_support::random_circuit(n, row.num_gates, seed);
        const std::vector<int> init = test_support::random_permutation(n, seed + 100);
        MCTSSearchConfig config = test_support::mcts_config(input, init, row.group_single);
        row.options(config);
        // The layout passed in is the same placement as init_mapping, key i on init[i], so
        // routed_matches_input can start from init.
        const auto result = router.execute_routing(config, row.graph, layout_of(init), n);
        EXPECT_TRUE(test_support::gates_on_coupling(result.gates, row.graph, n));
        // The oracle multiplies out the routed gates up to the final layout, which is why only
        // small chips are listed below. Gate count check: 30 input gates plus 2 SWAPs give 36
        // gates, and 36 - 30 = 6 is a multiple of 3.
        EXPECT_TRUE(
            test_support::routed_matches_input(input, result.gates, init, result.final_layout));
        // Each SWAP arrives as three "cx" beside the input's own gates.
        EXPECT_EQ((static_cast<int>(result.gates.size()) - row.num_gates) % 3, 0);
    }
}

// Eight small chips, each of up to seven qubits, each paired with a different option mix.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    MctsOracle,
    ::testing::Values(
        OracleCase{"line5_defaults", test_support::line_graph(5), 30, false, defaults},
        OracleCase{"line5_grouped", test_support::line_graph(5), 30, true, defaults},
        OracleCase{"ring6_depth", test_support::ring_graph(6), 30, false, depth_mode},
        OracleCase{"grid2x3_no_hash", test_support::grid_graph(2, 3), 30, true, no_hash},
        OracleCase{
            "line6_no_prune_no_layers", test_support::line_graph(6), 30, false, no_prune_no_layers},
        OracleCase{"line4_greedy_selection",
                   test_support::line_graph(4),
                   25,
                   false,
                   greedy_selection_short_rollouts},
        OracleCase{
            "grid2x3_depth_no_hash", test_support::grid_graph(2, 3), 25, true, depth_without_hash},
        OracleCase{"line7_long", test_support::line_graph(7), 60, false, defaults}),
    test_support::CaseName{});

// Larger chips than the oracle can multiply out: every two-qubit gate on an edge, every input
// gate emitted once, and the search ends.
TEST(MctsRouting, LargerChipsKeepEveryGateOnTheCoupling) {
    // Twenty qubits are too many for the oracle, so this test checks only coupling, gate count and
    // layout size.
    CppMCTSRouting router(5);
    const MCTSArchitectureGraph graph = test_support::grid_graph(4, 5);
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const McGates input = test_support::random_circuit(20, 150, seed);
        const auto init = test_support::random_permutation(20, seed);
        const auto result = router.execute_routing(
            test_support::mcts_config(input, init, true), graph, layout_of(init), 20);
        EXPECT_TRUE(test_support::gates_on_coupling(result.gates, graph, 20));
        // At least the 150 input gates, and a multiple of three more, one set per SWAP.
        EXPECT_EQ((static_cast<int>(result.gates.size()) - 150) % 3, 0);
        EXPECT_GE(static_cast<int>(result.gates.size()), 150);
        // num_q_vir is 20 and the layout has keys 0..19, so all 20 keys must come back.
        EXPECT_EQ(result.final_layout.size(), 20u);
    }
}

// Physical ids up to two billion cost what the qubits cost: the routed circuit, read back on
// ids 0..n-1, passes the same oracle, and the errors about the start placement name the
// caller's ids.
TEST(MctsRouting, SparsePhysicalIdsRouteAsTheirDenseTwin) {
    // Spreads line qubit q to 7 + 333333331q. Qubit 6 lands on 1999999993, still below the int
    // maximum of 2147483647.
    const auto sparse_id = [](int q) { return 7 + 333333331 * q; };
    // Exact inverse of sparse_id, because p - 7 is always a whole multiple of 333333331.
    const auto dense_id = [](int p) { return (p - 7) / 333333331; };
    const MCTSArchitectureGraph dense = test_support::line_graph(7);
    MCTSArchitectureGraph sparse;
    // Same seven-qubit line with every node and edge end relabelled, so a correct router must find
    // the same kind of route.
    for (int q : dense.nodes) sparse.nodes.push_back(sparse_id(q));
    for (const auto& [a, b] : dense.edges) sparse.edges.emplace_back(sparse_id(a), sparse_id(b));
    CppMCTSRouting router(5);
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const McGates input = test_support::random_circuit(7, 30, seed);
        const std::vector<int> init = test_support::random_permutation(7, seed + 100);
        std::vector<int> sparse_init;
        // The placement is relabelled too, since init_mapping and the layout values must name
        // sparse physical ids.
        for (int p : init) sparse_init.push_back(sparse_id(p));
        auto result = router.execute_routing(
            test_support::mcts_config(input, sparse_init), sparse, layout_of(sparse_init), 7);
        // Gate targets come back as sparse physical ids; mapping them to 0..6 lets the dense
        // line's coupling check and the oracle run unchanged.
        for (auto& gate : result.gates) {
            for (int& t : gate.targets) t = dense_id(t);
        }
        // Only values are physical; keys stay logical and need no mapping.
        for (auto& [k, v] : result.final_layout) v = dense_id(v);
        EXPECT_TRUE(test_support::gates_on_coupling(result.gates, dense, 7));
        EXPECT_TRUE(
            test_support::routed_matches_input(input, result.gates, init, result.final_layout));
    }
    const McGates input = {{"cx", {0, 1}, {}}};
    // Returns what() of an invalid_argument, or a marker string when the call returns normally.
    // Any other exception type propagates and fails the test.
    const auto message_of = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "<no exception>";
    };
    // 2000000000 lies between the sparse ids, so it is no node. The message must print the
    // caller's id, not a dense index.
    EXPECT_EQ(
        message_of([&] {
            router.execute_routing(
                test_support::mcts_config(input, {7, 2000000000}), sparse, identity_layout(2), 2);
        }),
        "init_mapping entry is not a physical qubit: 2000000000");
    // sparse_id(3) = 7 + 999999993 = 1000000000, the id the duplicate-placement message must name.
    EXPECT_EQ(message_of([&] {
                  router.execute_routing(
                      test_support::mcts_config(input, {sparse_id(3), sparse_id(3)}),
                      sparse,
                      identity_layout(2),
                      2);
              }),
              "init_mapping places two qubits on physical qubit 1000000000");
}

TEST(MctsRouting, SparseLogicalQubitsOnALargerChip) {
    // Three logical qubits on a nine-qubit line, placed far apart; unused physical qubits
    // stay unplaced.
    const McGates input = {{"cx", {0, 1}, {}}, {"cz", {1, 2}, {}}, {"cx", {2, 0}, {}}};
    // Logical 0, 1, 2 start on physical 0, 8, 4, so every gate needs SWAPs to bring its pair
    // together.
    MCTSSearchConfig config = test_support::mcts_config(input, {0, 8, 4});
    CppMCTSRouting router(3);
    const auto graph = test_support::line_graph(9);
    // num_q_vir is 3, matching the three layout keys.
    const auto result = router.execute_routing(config, graph, {{0, 0}, {1, 8}, {2, 4}}, 3);
    EXPECT_TRUE(test_support::gates_on_coupling(result.gates, graph, 9));
    // Only the three logical keys come back; the six unplaced physical qubits get no entry.
    ASSERT_EQ(result.final_layout.size(), 3u);
}

TEST(MctsRouting, StartPlacementThatExecutesEverything) {
    // cx(0,1), h(2), cz(1,2), rz(0) on the line 0-1-2, logical i on 2 - i: no SWAP, gates in
    // execution order with mapped targets, and the layout restricted to keys below num_q_vir.
    const McGates input = {
        {"cx", {0, 1}, {}}, {"h", {2}, {}}, {"cz", {1, 2}, {}}, {"rz", {0}, {0.5}}};
    for (const char* objective : {"size", "no_swap", "depth"}) {
        SCOPED_TRACE(objective);
        // init {2,1,0} puts logical 0 on 2, 1 on 1 and 2 on 0, so cx(0,1) and cz(1,2) are already
        // on edges of 0-1-2.
        MCTSSearchConfig config = test_support::mcts_config(input, {2, 1, 0});
        config.objective = objective;
        // A fresh router for each objective keeps the three runs apart.
        CppMCTSRouting router(5);
        const auto result = router.execute_routing(
            config, test_support::line_graph(3), {{0, 0}, {1, 1}, {2, 2}, {5, 1}}, 2);
        // Exactly four gates means no SWAP was inserted under any objective.
        ASSERT_EQ(result.gates.size(), 4u);
        EXPECT_EQ(result.gates[0].name, "cx");
        // cx(0,1) mapped through init: 0 to 2 and 1 to 1.
        EXPECT_EQ(result.gates[0].targets, (std::vector<int>{2, 1}));
        EXPECT_EQ(result.gates[1].name, "h");
        // h(2) lands on physical 0.
        EXPECT_EQ(result.gates[1].targets, (std::vector<int>{0}));
        // rz(0) became ready when cx executed, before cz, which waited for h.
        EXPECT_EQ(result.gates[2].name, "rz");
        // rz(0) lands on physical 2 and keeps its parameter.
        EXPECT_EQ(result.gates[2].targets, (std::vector<int>{2}));
        EXPECT_EQ(result.gates[2].params, (std::vector<double>{0.5}));
        EXPECT_EQ(result.gates[3].name, "cz");
        // cz(1,2) becomes (1,0).
        EXPECT_EQ(result.gates[3].targets, (std::vector<int>{1, 0}));
        // With num_q_vir 2 only keys 0 and 1 survive; key 2 and the stray key 5 are dropped. The
        // values come from the passed layout unchanged, since no SWAP moved them.
        EXPECT_EQ(result.final_layout, (std::unordered_map<int, int>{{0, 0}, {1, 1}}));
    }
}

TEST(MctsRouting, NoSwapObjectiveFailsWhenASwapIsNeeded) {
    const McGates input = {{"cx", {0, 2}, {}}};
    MCTSSearchConfig config = test_support::mcts_config(input, {0, 1, 2});
    config.objective = "no_swap";
    CppMCTSRouting router(5);
    try {
        router.execute_routing(config, test_support::line_graph(3), identity_layout(3), 3);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Fail to find a mapping requiring no swaps.");
    }
}

TEST(MctsRouting, FinalLayoutFollowsTheSwapsAndPassesOtherValuesThrough) {
    // One interaction across a line of four: the start layout's keys below num_q_vir follow
    // their qubits; values outside the chip pass unchanged.
    const McGates input = {{"cx", {0, 3}, {}}};
    // cx(0,3) sits at distance 3 on the four-qubit line, so at least two SWAPs are needed before
    // it can run.
    const std::vector<int> init = {0, 1, 2, 3};
    CppMCTSRouting router(2);
    const auto result = router.execute_routing(test_support::mcts_config(input, init),
                                               test_support::line_graph(4),
                                               {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 99}, {9, 0}},
                                               5);
    // num_q_vir is 5, so key 9 is at or above it and is dropped.
    EXPECT_EQ(result.final_layout.count(9), 0u);
    // Key 4 is below num_q_vir but maps to 99, which is off the chip, so it passes through
    // untouched.
    EXPECT_EQ(result.final_layout.at(4), 99);
    std::unordered_map<int, int> logical = result.final_layout;
    // Key 4 is no qubit of the circuit, so it is removed before the oracle compares the four
    // logical qubits.
    logical.erase(4);
    EXPECT_TRUE(test_support::routed_matches_input(input, result.gates, init, logical));
}

TEST(MctsRouting, EmptyDependencyGraphRoutesNothing) {
    // A default config has an empty dependency graph; only qubit count and placement are set.
    MCTSSearchConfig config;
    config.num_q_log = 2;
    config.init_mapping = {1, 0};
    CppMCTSRouting router(5);
    const auto result =
        router.execute_routing(config, test_support::line_graph(2), identity_layout(2), 2);
    EXPECT_TRUE(result.gates.empty());
    // Nothing routes, and the passed identity layout comes back even though init_mapping is {1,0}.
    EXPECT_EQ(result.final_layout, identity_layout(2));
}

TEST(MctsRouting, SelecTimesPropertyAndMoves) {
    CppMCTSRouting router(5);
    EXPECT_EQ(router.selec_times(), 5);
    router.set_selec_times(12);
    EXPECT_EQ(router.selec_times(), 12);
    // Move construction keeps the value set through the setter.
    CppMCTSRouting moved(std::move(router));
    EXPECT_EQ(moved.selec_times(), 12);
    CppMCTSRouting other(1);
    // Move assignment replaces the target's own selec_times of 1.
    other = std::move(moved);
    EXPECT_EQ(other.selec_times(), 12);
    // A router stays usable after a failed call and after repeated calls.
    const McGates input = {{"cx", {0, 2}, {}}, {"cx", {1, 0}, {}}};
    MCTSSearchConfig config = test_support::mcts_config(input, {0, 1, 2});
    // An empty chip raises runtime_error ("Architecture graph is empty" in the rejection table),
    // and the same router must still route afterwards.
    EXPECT_THROW(other.execute_routing(config, MCTSArchitectureGraph{}, {}, 3), std::runtime_error);
    for (int i = 0; i < 3; ++i) {
        const auto result =
            other.execute_routing(config, test_support::line_graph(3), identity_layout(3), 3);
        EXPECT_TRUE(test_support::routed_matches_input(
            input, result.gates, {0, 1, 2}, result.final_layout));
    }
}

// Inputs the search cannot route, each with the error it raises before searching.
struct RejectCase {
    // Names the generated test instance.
    const char* label;
    // Edits the base config, the chip or the selec_times before the router is built.
    void (*mutate)(MCTSSearchConfig&, MCTSArchitectureGraph&, int&);
    const char* message;
    // Which exception family the message must arrive in. Rows that omit it expect
    // invalid_argument.
    enum Kind { kInvalid, kRuntime, kRange } kind = kInvalid;
};

// The config yields node 0 (first cx) with successor node 1 (second cx); the table rows edit those
// two nodes by id.
MCTSSearchConfig reject_base() {
    // cx(0,1) then cx(1,2) on the line 0-1-2-3.
    return test_support::mcts_config({{"cx", {0, 1}, {}}, {"cx", {1, 2}, {}}}, {0, 1, 2});
}

class MctsRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(MctsRejects, BeforeAnySearch) {
    const RejectCase& row = GetParam();
    MCTSSearchConfig config = reject_base();
    MCTSArchitectureGraph graph = test_support::line_graph(4);
    int selec_times = 5;
    row.mutate(config, graph, selec_times);
    // The router is built outside the try, so the constructor must accept a selec_times of 0 or
    // 1001 and leave the rejection to execute_routing.
    CppMCTSRouting router(selec_times);
    try {
        // Identity placement of three logical qubits on the four-qubit line.
        router.execute_routing(config, graph, identity_layout(3), 3);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        // Each handler also checks the kind, so a right message in the wrong exception family
        // still fails.
        EXPECT_EQ(row.kind, RejectCase::kInvalid);
        EXPECT_STREQ(e.what(), row.message);
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(row.kind, RejectCase::kRange);
        EXPECT_STREQ(e.what(), row.message);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(row.kind, RejectCase::kRuntime);
        EXPECT_STREQ(e.what(), row.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    MctsRejects,
    ::testing::Values(
        RejectCase{"selec_times_zero",
                   [](MCTSSearchConfig&, MCTSArchitectureGraph&, int& s) { s = 0; },
                   "selec_times must be at least 1"},
        RejectCase{
            "selec_times_beyond_bound",
            [](MCTSSearchConfig&, MCTSArchitectureGraph&, int& s) { s = vexa::kMaxSelecTimes + 1; },
            "selec_times must be at most 1000"},
        RejectCase{
            "score_layer_beyond_bound",
            [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) { c.score_layer = 2147483647; },
            "score_layer must be at most 1000"},
        RejectCase{"rollouts_beyond_bound",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Rollouts are the first number of the mode_sim pair.
                       c.mode_sim.second.first = 1000000000;
                   },
                   "mode_sim rollouts must be at most 1000"},
        RejectCase{"window_beyond_bound",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Window is the second number; one past its bound is rejected with the
                       // bound in the message.
                       c.mode_sim.second.second = vexa::kMaxSimulationWindow + 1;
                   },
                   "mode_sim window must be at most 1000"},
        RejectCase{"empty_graph",
                   [](MCTSSearchConfig&, MCTSArchitectureGraph& g, int&) { g = {}; },
                   "Architecture graph is empty",
                   RejectCase::kRuntime},
        RejectCase{"only_negative_ids",
                   [](MCTSSearchConfig&, MCTSArchitectureGraph& g, int&) {
                       // Nodes {-1} and edge (-2,-3): with only negative ids the chip counts as
                       // empty, and that is what is reported rather than the negative edge end.
                       g = {{-1}, {{-2, -3}}};
                   },
                   "Architecture graph is empty",
                   RejectCase::kRuntime},
        RejectCase{
            "negative_edge_end",
            [](MCTSSearchConfig&, MCTSArchitectureGraph& g, int&) { g.edges.emplace_back(-1, 2); },
            "Architecture graph edge has a negative end: (-1, 2)"},
        RejectCase{
            "short_init_mapping",
            [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) { c.init_mapping.pop_back(); },
            "init_mapping must have num_q_log entries"},
        RejectCase{"init_mapping_off_chip",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) { c.init_mapping[2] = 4; },
                   "init_mapping entry is not a physical qubit: 4"},
        RejectCase{
            "init_mapping_negative",
            [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) { c.init_mapping[0] = -1; },
            "init_mapping entry is not a physical qubit: -1"},
        RejectCase{"init_mapping_repeats",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       c.init_mapping = {0, 3, 3};
                   },
                   "init_mapping places two qubits on physical qubit 3"},
        RejectCase{"node_without_qubits",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Gates are cleared along with qubits, so the qubit count is the only error
                       // in the node.
                       c.DG[1].qubits.clear();
                       c.DG[1].gates.clear();
                   },
                   "Dependency graph node 1 must have one or two qubits"},
        RejectCase{"node_of_three_qubits",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Three qubits in one node exceed the two-qubit limit, even though all of
                       // them are valid.
                       c.DG[1].qubits = {0, 1, 2};
                   },
                   "Dependency graph node 1 must have one or two qubits"},
        RejectCase{"qubit_beyond_num_q_log",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Qubit 3 is outside num_q_log, which is 3 here, so the valid ids are 0..2.
                       c.DG[1].qubits = {1, 3};
                   },
                   "Dependency graph node 1 has a qubit outside num_q_log"},
        RejectCase{"repeated_qubit",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // The gate targets change with the qubits, so the repeat is the only error
                       // the node carries.
                       c.DG[0].qubits = {1, 1};
                       c.DG[0].gates[0].targets = {1, 1};
                   },
                   "Dependency graph node 0 repeats a qubit"},
        RejectCase{"gate_target_outside_node",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Node 0 holds qubits 0 and 1, so an h on qubit 2 lies outside it.
                       c.DG[0].gates.push_back({"h", {2}, {}});
                   },
                   "Dependency graph node 0 has a gate target 2 outside its qubits"},
        RejectCase{"successor_unknown",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Id 7 names no node; unknown ids raise out_of_range, not invalid_argument.
                       c.DG[1].successors.push_back(7);
                   },
                   "Dependency graph has no node 7",
                   RejectCase::kRange},
        RejectCase{"predecessor_unknown",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Unknown predecessor ids fail the same way as unknown successors.
                       c.DG[0].predecessors.push_back(8);
                   },
                   "Dependency graph has no node 8",
                   RejectCase::kRange},
        RejectCase{
            "successor_without_predecessor_link",
            [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) { c.DG[1].predecessors.clear(); },
            "Dependency graph successor and predecessor lists disagree at node 0"},
        RejectCase{
            "predecessor_without_successor_link",
            [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) { c.DG[0].successors.clear(); },
            "Dependency graph successor and predecessor lists disagree"},
        RejectCase{"repeated_successor",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Node 0 now lists successor 1 twice, while node 1's predecessor list stays
                       // as built.
                       c.DG[0].successors.push_back(1);
                   },
                   "Dependency graph node 0 lists a neighbour twice"},
        RejectCase{"cycle",
                   [](MCTSSearchConfig& c, MCTSArchitectureGraph&, int&) {
                       // Both link lists are updated together, so they still agree and only the
                       // cycle 0 to 1 to 0 is wrong.
                       c.DG[1].successors.push_back(0);
                       c.DG[0].predecessors.push_back(1);
                   },
                   "Dependency graph has a cycle"},
        RejectCase{"disconnected_pair",
                   [](MCTSSearchConfig&, MCTSArchitectureGraph& g, int&) {
                       // Two components, {0,1} and {2,3}. Node 1 is cx(1,2) on physical 1 and 2,
                       // which sit in different components.
                       g = {{0, 1, 2, 3}, {{0, 1}, {2, 3}}};
                   },
                   "Dependency graph node 1 joins qubits in different parts of the "
                   "architecture graph"},
        RejectCase{"edgeless_chip",
                   [](MCTSSearchConfig&, MCTSArchitectureGraph& g, int&) {
                       // With no edges every qubit stands alone, so node 0's pair on physical 0
                       // and 1 cannot meet.
                       g = {{0, 1, 2}, {}};
                   },
                   "Dependency graph node 0 joins qubits in different parts of the "
                   "architecture graph"}),
    test_support::CaseName{});

// These rules pass validation and raise only when the search reaches them, hence runtime_error
// after routing starts.
TEST(MctsRouting, UnsupportedRulesRaiseOnFirstUse) {
    const McGates input = {{"cx", {0, 2}, {}}, {"cx", {0, 1}, {}}};
    struct Row {
        void (*mutate)(MCTSSearchConfig&);
        const char* message;
    };
    const Row rows[] = {
        {[](MCTSSearchConfig& c) { c.mode_BP = "local"; }, "Unsupported BP method"},
        {[](MCTSSearchConfig& c) {
             // The rollout and window counts are in range; only the method name is rejected.
             c.mode_sim = {"random", {5, 1}};
         },
         "Unsupported simulation method"},
    };
    for (const Row& row : rows) {
        MCTSSearchConfig config = test_support::mcts_config(input, {0, 1, 2});
        row.mutate(config);
        CppMCTSRouting router(5);
        try {
            router.execute_routing(config, test_support::line_graph(3), identity_layout(3), 3);
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining rows.
            ADD_FAILURE() << "no error for " << row.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST(MctsRouting, DegenerateInputsFinish) {
    // selec_times 1 is the smallest value the router accepts.
    CppMCTSRouting router(1);
    // Only one-qubit nodes on an edgeless chip; one node shared by a whole circuit of gates;
    // a nodes-only graph larger than the circuit.
    McGates singles = {{"h", {0}, {}}, {"x", {1}, {}}, {"rz", {0}, {0.1}}};
    // Only single-qubit gates, so the edgeless three-qubit chip needs no coupling and all three
    // gates come out.
    auto result = router.execute_routing(test_support::mcts_config(singles, {2, 0}),
                                         MCTSArchitectureGraph{{0, 1, 2}, {}},
                                         identity_layout(2),
                                         2);
    EXPECT_EQ(result.gates.size(), 3u);

    // A long chain of interactions between the two ends of a long line, selec_times 1.
    McGates chain;
    // Alternates cx(0,1) and cz(1,0): twenty two-qubit gates on the same pair.
    for (int i = 0; i < 20; ++i) chain.push_back({i % 2 ? "cz" : "cx", {i % 2, 1 - i % 2}, {}});
    std::vector<int> init(10);
    std::iota(init.begin(), init.end(), 0);
    // Swapping entries 1 and 9 puts logical 1 on physical 9, at the far end of the line from
    // logical 0 on physical 0.
    std::swap(init[1], init[9]);
    result = router.execute_routing(
        test_support::mcts_config(chain, init), test_support::line_graph(10), layout_of(init), 10);
    // Only coupling is checked here; the other asserts cover termination and gate count.
    EXPECT_TRUE(test_support::gates_on_coupling(result.gates, test_support::line_graph(10), 10));
}

}  // namespace
