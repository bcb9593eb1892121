// Routes one circuit from a fixed placement with the SABRE routing loop (and optionally the
// greedy router) and prints the routing time and the number of inserted swaps. Reads from
// standard input:
//   <num_edges> then that many "a b" lines
//   <num_logical> then that many physical ids (the placement)
//   <num_gates> then that many "a b" lines (two-qubit gates, written as cx)
// Prints: "<router> <seconds> <swaps> <output gates>" per router.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "mapping/greedy_routing.hpp"
#include "mapping/sabre.hpp"

int main(int argc, char** argv) {
    const bool with_greedy = argc > 1 && std::string(argv[1]) == "--greedy";
    std::ios::sync_with_stdio(false);
    size_t num_edges = 0;
    std::cin >> num_edges;
    vexa::CouplingList edges(num_edges);
    for (auto& [a, b] : edges) std::cin >> a >> b;
    size_t num_logical = 0;
    std::cin >> num_logical;
    std::vector<int> placement(num_logical);
    for (int& p : placement) std::cin >> p;
    size_t num_gates = 0;
    std::cin >> num_gates;
    std::vector<vexa::GateOperation> gates;
    gates.reserve(num_gates);
    for (size_t i = 0; i < num_gates; ++i) {
        int a = 0;
        int b = 0;
        std::cin >> a >> b;
        gates.emplace_back("cx",
                           std::vector<int>{a, b},
                           std::vector<double>{},
                           vexa::DOUBLE_QUBIT_OPERATION,
                           true);
    }
    const auto count_swaps = [](const std::vector<vexa::GateOperation>& out) {
        size_t swaps = 0;
        for (const auto& g : out) swaps += g.name == "swap";
        return swaps;
    };
    {
        const auto start = std::chrono::steady_clock::now();
        vexa::SABRE router(edges, {}, {}, "vf2_layout", {}, -1.0, 0.5, 20, 0.5, 0.001);
        router.num_logical = static_cast<int>(num_logical);
        const auto out = router.execute_routing(gates, placement);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("sabre %.6f %zu %zu\n", seconds, count_swaps(out), out.size());
    }
    if (with_greedy) {
        const auto start = std::chrono::steady_clock::now();
        vexa::GreedyRouting router(edges);
        router.execute(gates, placement);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto out = router.get_physical_gates();
        std::printf("greedy %.6f %zu %zu\n", seconds, count_swaps(out), out.size());
    }
    return 0;
}
