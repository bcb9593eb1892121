// One CppMCTSRouting shared by several threads: overlapping execute_routing calls are
// serialised by the router, and selec_times may be read and written while searches run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mapping/mcts_routing.hpp"
#include "support/mcts_circuits.hpp"

namespace {

// Four workers route their own circuits through one shared router while a fifth thread keeps
// rewriting selec_times; each result is then checked against its own inputs.
TEST(MctsRoutingThreadTest, OverlappingCallsOnOneRouterEachRouteTheirCircuit) {
    vexa::CppMCTSRouting router(2);
    const auto graph = test_support::grid_graph(2, 3);
    constexpr int kThreads = 4;
    std::vector<test_support::McGates> inputs;
    std::vector<std::vector<int>> inits;
    for (int i = 0; i < kThreads; ++i) {
        // Arguments that vary with i give each worker its own circuit and start permutation, so
        // results crossed between calls would fail the checks.
        inputs.push_back(test_support::random_circuit(6, 30, 40 + i));
        inits.push_back(test_support::random_permutation(6, 80 + i));
    }
    std::vector<vexa::MCTSRoutingResult> results(kThreads);
    std::atomic<bool> running{true};
    // Toggling between 2 and 3 until workers finish makes reads and writes of selec_times overlap
    // the searches.
    std::thread flipper([&] {
        while (running.load()) router.set_selec_times(router.selec_times() == 2 ? 3 : 2);
    });
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i) {
        workers.emplace_back([&, i] {
            std::unordered_map<int, int> layout;
            // Logical q starts on inits[i][q], the same placement the config carries.
            for (int q = 0; q < 6; ++q) layout[q] = inits[i][q];
            results[i] = router.execute_routing(
                test_support::mcts_config(inputs[i], inits[i]), graph, layout, 6);
        });
    }
    for (auto& worker : workers) worker.join();
    // The flipper stops only after every worker has joined, so it runs for the whole of each
    // search.
    running.store(false);
    flipper.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        // Every routed gate must act on coupled physical qubits of the 2×3 grid.
        EXPECT_TRUE(test_support::gates_on_coupling(results[i].gates, graph, 6));
        EXPECT_TRUE(test_support::routed_matches_input(
            inputs[i], results[i].gates, inits[i], results[i].final_layout));
    }
}

}  // namespace
