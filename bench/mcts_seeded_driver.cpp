// Seeded MCTS routing for bench/mcts_seeded_bench.py: a side x side grid, `gates` random cx
// gates (one dependency-graph node each), the trivial placement, default options and the
// router's generator seeded, so that two builds can be timed on the same search. Prints the
// seconds of execute_routing, the routed gate and SWAP counts and a hash of the routed gates.
//
// With a fifth argument "outputs" it also prints how many generator outputs the search drew
// (found by replaying the seeded stream, so it works on any build); each rollout step draws
// two.
//
//     mcts_seeded_driver <side> <gates> <selec_times> <seed> [outputs]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "mapping/mcts_routing_impl.hpp"

int main(int argc, char** argv) {
    const bool count_outputs = argc == 6 && std::strcmp(argv[5], "outputs") == 0;
    if (argc != 5 && !count_outputs) {
        std::fprintf(stderr, "usage: %s side gates selec_times seed [outputs]\n", argv[0]);
        return 2;
    }
    const int side = std::atoi(argv[1]);
    const int gates = std::atoi(argv[2]);
    const int selec_times = std::atoi(argv[3]);
    const auto seed = static_cast<unsigned>(std::atoi(argv[4]));
    const int n = side * side;
    vexa::MCTSArchitectureGraph graph;
    for (int i = 0; i < n; ++i) graph.nodes.push_back(i);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const int q = r * side + c;
            if (c + 1 < side) graph.edges.emplace_back(q, q + 1);
            if (r + 1 < side) graph.edges.emplace_back(q, q + side);
        }
    }
    std::mt19937 rng(seed);
    vexa::MCTSSearchConfig config;
    config.num_q_log = n;
    std::map<int, int> last;
    for (int k = 0; k < gates; ++k) {
        const int a = static_cast<int>(rng() % n);
        int b = static_cast<int>(rng() % n);
        while (b == a) b = static_cast<int>(rng() % n);
        vexa::MCTSDGNode node;
        node.id = k;
        node.qubits = {a, b};
        node.num_gate_2q = 1;
        node.gates.push_back({"cx", {a, b}, {}});
        for (int q : {a, b}) {
            const auto it = last.find(q);
            if (it != last.end()) {
                auto& successors = config.DG[it->second].successors;
                if (std::find(successors.begin(), successors.end(), k) == successors.end()) {
                    successors.push_back(k);
                    node.predecessors.push_back(it->second);
                }
            }
            last[q] = k;
        }
        config.DG[k] = node;
    }
    std::unordered_map<int, int> layout;
    for (int i = 0; i < n; ++i) {
        config.init_mapping.push_back(i);
        layout[i] = i;
    }
    vexa::CppMCTSRouting::Impl router(selec_times);
    router.rng.seed(seed);
    const auto start = std::chrono::steady_clock::now();
    const auto result = router.execute_routing(config, graph, layout, n);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unsigned long long hash = 1469598103934665603ull;
    for (const auto& gate : result.gates) {
        for (int t : gate.targets) hash = (hash ^ static_cast<unsigned>(t)) * 1099511628211ull;
    }
    std::printf("%.6f %zu %zu %016llx",
                seconds,
                result.gates.size(),
                (result.gates.size() - static_cast<std::size_t>(gates)) / 3,
                hash);
    if (count_outputs) {
        // The router's next outputs, found again in a fresh stream of the same seed.
        auto after = router.rng;
        std::uint32_t next[3];
        for (auto& word : next) word = static_cast<std::uint32_t>(after());
        std::mt19937 replay(seed);
        std::uint32_t window[3] = {static_cast<std::uint32_t>(replay()),
                                   static_cast<std::uint32_t>(replay()),
                                   static_cast<std::uint32_t>(replay())};
        unsigned long long drawn = 0;
        while (window[0] != next[0] || window[1] != next[1] || window[2] != next[2]) {
            window[0] = window[1];
            window[1] = window[2];
            window[2] = static_cast<std::uint32_t>(replay());
            ++drawn;
        }
        std::printf(" %llu", drawn);
    }
    std::printf("\n");
    return 0;
}
