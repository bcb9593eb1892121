// Native side of bench/translate_bench.py: reads a circuit (one gate per line: name, target
// count, targets, parameter count, parameters), builds its operations, and prints the best
// time of get_decompose_rules + apply_decompose_rules into the basis given on the command
// line, and the output size.
//
//     translate_bench_driver <circuit file> <repeat> <basis gate>...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "decomposition/decomposer.hpp"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: translate_bench_driver <circuit file> <repeat> <basis gate>...\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    const int repeat = std::stoi(argv[2]);
    const std::vector<std::string> basis(argv + 3, argv + argc);

    vexa::OperationList circuit;
    std::set<std::string> names;
    std::string name;
    while (in >> name) {
        std::size_t count = 0;
        in >> count;
        std::vector<int> targets(count);
        for (auto& target : targets) in >> target;
        in >> count;
        std::vector<double> values(count);
        for (auto& value : values) in >> value;
        circuit.push_back(vexa::create_gate(name, targets, values, false));
        names.insert(name);
    }
    const std::vector<std::string> gate_names(names.begin(), names.end());

    double best = 1e300;
    std::size_t size = 0;
    for (int round = 0; round < repeat; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const vexa::Decomposer decomposer;
        const auto rules = decomposer.get_decompose_rules(gate_names, basis, true, false);
        const vexa::OperationList out = decomposer.apply_decompose_rules(circuit, rules.first);
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(end - start).count());
        size = out.size();
    }
    std::printf("%.6f %zu\n", best, size);
    return 0;
}
