// Routes one circuit with the SABRE routing loop (and optionally the greedy router) and prints
// the times, the number of inserted swaps, the output size and depth. Reads from standard input:
//   <num_edges> then that many "a b" lines
//   <num_logical> then that many physical ids (the placement)
//   <num_gates> then that many "<name> <t0> [<t1>]" lines (names of one- or two-qubit gates
//   without parameters, or "rz"/"rzz"/"cp", which get one fixed angle)
// Prints "<router> <seconds> <swaps> <output gates> <depth>" per router. With --dense, first
// times dense_layout_mapping on the circuit and prints "dense_layout <seconds> 0 0 0", then
// routes from that layout instead of the given placement. With --warm, routes once untimed before
// the timed routing, so that the timed call finds the process's heap and caches in use, as the
// peer's call in its long-running interpreter does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "mapping/greedy_routing.hpp"
#include "mapping/sabre.hpp"
#include "mapping/sabre_layout.hpp"

namespace {

size_t depth_of(const std::vector<vexa::GateOperation>& gates) {
    std::vector<size_t> level;
    size_t depth = 0;
    for (const auto& g : gates) {
        size_t at = 0;
        for (int t : g.targets) {
            if (static_cast<size_t>(t) >= level.size()) level.resize(t + 1, 0);
            at = std::max(at, level[t]);
        }
        for (int t : g.targets) level[t] = at + 1;
        depth = std::max(depth, at + 1);
    }
    return depth;
}

void report(const char* name, double seconds, const std::vector<vexa::GateOperation>& out) {
    size_t swaps = 0;
    for (const auto& g : out) swaps += g.name == "swap";
    std::printf("%s %.6f %zu %zu %zu\n", name, seconds, swaps, out.size(), depth_of(out));
}

}  // namespace

int main(int argc, char** argv) {
    bool with_greedy = false;
    bool with_dense = false;
    bool warm = false;
    for (int i = 1; i < argc; ++i) {
        with_greedy |= std::string(argv[i]) == "--greedy";
        with_dense |= std::string(argv[i]) == "--dense";
        warm |= std::string(argv[i]) == "--warm";
    }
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
    std::string line;
    std::getline(std::cin, line);
    for (size_t i = 0; i < num_gates && std::getline(std::cin, line);) {
        if (line.empty()) continue;
        char name[16] = {0};
        int a = -1;
        int b = -1;
        const int read = std::sscanf(line.c_str(), "%15s %d %d", name, &a, &b);
        const std::string gate_name = name;
        std::vector<double> args;
        if (gate_name == "rz" || gate_name == "rzz" || gate_name == "cp") args.push_back(0.5);
        if (read == 3) {
            gates.emplace_back(
                gate_name, std::vector<int>{a, b}, args, vexa::DOUBLE_QUBIT_OPERATION, false);
        } else {
            gates.emplace_back(
                gate_name, std::vector<int>{a}, args, vexa::SINGLE_QUBIT_OPERATION, false);
        }
        ++i;
    }
    if (with_dense) {
        const auto start = std::chrono::steady_clock::now();
        placement =
            vexa::dense_layout_mapping(gates, edges, {}, {}, static_cast<int>(num_logical), 0.5);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("dense_layout %.6f 0 0 0\n", seconds);
    }
    if (warm) {
        vexa::SABRE router(edges, {}, {}, "vf2_layout", {}, -1.0, 0.5, 20, 0.5, 0.001);
        router.num_logical = static_cast<int>(num_logical);
        router.execute_routing(gates, placement);
    }
    {
        const auto start = std::chrono::steady_clock::now();
        vexa::SABRE router(edges, {}, {}, "vf2_layout", {}, -1.0, 0.5, 20, 0.5, 0.001);
        router.num_logical = static_cast<int>(num_logical);
        const auto out = router.execute_routing(gates, placement);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report("sabre", seconds, out);
    }
    if (with_greedy) {
        const auto start = std::chrono::steady_clock::now();
        vexa::GreedyRouting router(edges);
        router.execute(gates, placement);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report("greedy", seconds, router.get_physical_gates());
    }
    return 0;
}
