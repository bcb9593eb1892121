// MCTS routing against results recorded from an earlier build: with the random generator
// seeded, the same circuit, chip and options must give the same gates and final layout. A
// change that only makes the search cheaper must keep every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mapping/mcts_routing_impl.hpp"
#include "support/mcts_circuits.hpp"
#include "support/output_hash.hpp"

namespace {

using Impl = vexa::CppMCTSRouting::Impl;
using vexa::MCTSArchitectureGraph;
using vexa::MCTSSearchConfig;

void defaults(MCTSSearchConfig&) {}
void depth_mode(MCTSSearchConfig& c) { c.objective = "depth"; }
void no_hash(MCTSSearchConfig& c) { c.use_hash = false; }
void no_prune(MCTSSearchConfig& c) { c.use_prune = false; }
void greedy_selection(MCTSSearchConfig& c) {
    c.select_mode = {"value", 0.0};
    c.mode_sim = {"fix_cx_num", {8, 4}};
}

struct Row {
    const char* label;
    MCTSArchitectureGraph graph;
    int num_gates;
    bool group_single;
    int selec_times;
    void (*options)(MCTSSearchConfig&);
};

std::vector<Row> rows() {
    return {{"line6_defaults", test_support::line_graph(6), 40, false, 5, defaults},
            {"ring8_grouped", test_support::ring_graph(8), 50, true, 5, defaults},
            {"grid3x3_depth", test_support::grid_graph(3, 3), 40, false, 4, depth_mode},
            {"grid3x4_no_hash", test_support::grid_graph(3, 4), 50, true, 4, no_hash},
            {"grid4x4_no_prune", test_support::grid_graph(4, 4), 60, false, 3, no_prune},
            {"line8_greedy", test_support::line_graph(8), 50, false, 5, greedy_selection},
            {"grid4x5_defaults", test_support::grid_graph(4, 5), 80, false, 5, defaults},
            {"grid10x10_defaults", test_support::grid_graph(10, 10), 22, false, 5, defaults}};
}

// Recorded before the search's bookkeeping was made cheaper.
const std::map<std::string, std::uint64_t> kRecorded{
    {"line6_defaults_s1", 0x393dacc565fe1497ull},
    {"line6_defaults_s2", 0x10ba572fc65d822bull},
    {"line6_defaults_s3", 0x6bb6ddb9f068ae4bull},
    {"ring8_grouped_s1", 0x77f7586dd8738c57ull},
    {"ring8_grouped_s2", 0xb99c9ac401c68009ull},
    {"ring8_grouped_s3", 0x9f137b89ed5465bcull},
    {"grid3x3_depth_s1", 0x53e28a49341309a2ull},
    {"grid3x3_depth_s2", 0x320f76e8fb2a5803ull},
    {"grid3x3_depth_s3", 0x32a1bf59abcc909aull},
    {"grid3x4_no_hash_s1", 0xe3e02a7e6b0d8e97ull},
    {"grid3x4_no_hash_s2", 0x6a05f555139dc7ccull},
    {"grid3x4_no_hash_s3", 0x7ca91215d72acc5aull},
    {"grid4x4_no_prune_s1", 0xfb5e107c45b2812full},
    {"grid4x4_no_prune_s2", 0x5124b471b94f6f67ull},
    {"grid4x4_no_prune_s3", 0xc4190db1a9b8b77aull},
    {"line8_greedy_s1", 0x47d59cb0aeec4761ull},
    {"line8_greedy_s2", 0x3fee464e226cbf11ull},
    {"line8_greedy_s3", 0x29f9279a54e34c32ull},
    {"grid4x5_defaults_s1", 0xaeb2a9e8c96b6feeull},
    {"grid4x5_defaults_s2", 0xd8b728c47ba6377dull},
    {"grid4x5_defaults_s3", 0x9516f2d03806a262ull},
    {"grid10x10_defaults_s1", 0x757af5d7f73b8b78ull},
    {"grid10x10_defaults_s2", 0x83eada0a53da072eull},
    {"grid10x10_defaults_s3", 0x64798a7323d3a125ull},
};

// The same dependency graph with every node id sent through an increasing map that spreads the
// ids far apart (and below zero), so that the search keeps their order but cannot index them.
void spread_node_ids(MCTSSearchConfig& config) {
    const auto spread = [](int id) { return id * 1000003 - 5; };
    std::unordered_map<int, vexa::MCTSDGNode> spread_graph;
    for (auto [id, node] : config.DG) {
        node.id = spread(id);
        for (int& s : node.successors) s = spread(s);
        for (int& p : node.predecessors) p = spread(p);
        spread_graph[spread(id)] = std::move(node);
    }
    config.DG = std::move(spread_graph);
}

// The hash of the routed gates and final layout of one row and seed; `general_path` keeps every
// rollout off the packed table, `spread_ids` spreads the node ids.
std::uint64_t routed_hash(const Row& row,
                          std::uint32_t seed,
                          bool general_path,
                          bool spread_ids = false) {
    const int n = static_cast<int>(row.graph.nodes.size());
    const auto input = test_support::random_circuit(n, row.num_gates, seed);
    const auto init = test_support::random_permutation(n, seed + 50);
    MCTSSearchConfig config = test_support::mcts_config(input, init, row.group_single);
    row.options(config);
    if (spread_ids) spread_node_ids(config);
    std::unordered_map<int, int> layout;
    for (int i = 0; i < n; ++i) layout[i] = init[static_cast<size_t>(i)];
    Impl impl(row.selec_times);
    impl.rng.seed(seed * 1000003u);
    if (general_path) impl.packed_physical_limit = 0;
    const auto result = impl.execute_routing(config, row.graph, layout, n);
    test_support::OutputHash h;
    for (const auto& gate : result.gates) {
        h.add_text(gate.name);
        for (int t : gate.targets) h.add_int(t);
        for (double p : gate.params) h.add_double(p);
    }
    std::map<int, int> final_layout(result.final_layout.begin(), result.final_layout.end());
    for (const auto& [v, p] : final_layout) {
        h.add_int(v);
        h.add_int(p);
    }
    return h.value();
}

std::string case_name(const Row& row, std::uint32_t seed) {
    return std::string(row.label) + "_s" + std::to_string(seed);
}

TEST(MctsRecorded, SameRoutingForTheSameSeed) {
    for (const Row& row : rows()) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const std::string name = case_name(row, seed);
            const std::uint64_t hash = routed_hash(row, seed, false);
            test_support::check_recorded(kRecorded, name, hash);
        }
    }
}

// Rollouts that skip the packed table must route exactly as recorded too.
TEST(MctsRecorded, SameRoutingOnTheGeneralRolloutPath) {
    for (const Row& row : rows()) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const std::string name = case_name(row, seed);
            const auto it = kRecorded.find(name);
            ASSERT_NE(it, kRecorded.end()) << name;
            EXPECT_EQ(routed_hash(row, seed, true), it->second) << name;
        }
    }
}

// Node ids far apart are looked up through the graph's map instead of the dense index; the
// routing must not change.
TEST(MctsRecorded, SameRoutingWithSpreadNodeIds) {
    for (const Row& row : rows()) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const std::string name = case_name(row, seed);
            const auto it = kRecorded.find(name);
            ASSERT_NE(it, kRecorded.end()) << name;
            EXPECT_EQ(routed_hash(row, seed, false, true), it->second) << name;
        }
    }
}

}  // namespace
