// Native side of bench/na_routing_bench.py: reads a device file and a circuit file, routes
// copies of the circuit with vexa::na_mapping `repeat` times, and prints the best time in
// seconds, the number of routed operations and the number of MOVEs.
//
// Device file: storage site count, then "name error" per storage site; operate site count, then
// the names; coupler count, then "a b" per coupler. Circuit file: "name q..." per line.
//
//     na_routing_bench_driver <device> <circuit> <qubits> <move 0|1> <optimize 0|1> <repeat>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "mapping/na_mapping.hpp"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: na_routing_bench_driver <device> <circuit> <qubits> <move> "
                     "<optimize> <repeat>\n";
        return 2;
    }
    vexa::NAQpuConfig config;
    std::ifstream device(argv[1]);
    size_t count = 0;
    device >> count;
    for (size_t i = 0; i < count; ++i) {
        std::string site;
        double error = 0;
        device >> site >> error;
        config.storage_area.push_back(site);
        config.readout_error[site] = error;
    }
    device >> count;
    config.operate_area.resize(count);
    for (auto& site : config.operate_area) device >> site;
    device >> count;
    for (size_t i = 0; i < count; ++i) {
        std::string a, b;
        device >> a >> b;
        config.coupler_map.push_back({"", {a, b}});
    }

    vexa::OperationList circuit;
    std::ifstream lines(argv[2]);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::vector<int> targets;
        for (int q; fields >> q;) targets.push_back(q);
        const std::vector<double> params =
            name == "rz" ? std::vector<double>{0.5} : std::vector<double>{};
        circuit.push_back(vexa::create_gate(name, targets, params, false));
    }
    const int qubits = std::stoi(argv[3]);
    const bool move = std::string(argv[4]) == "1";
    const bool optimize = std::string(argv[5]) == "1";
    const int repeat = std::stoi(argv[6]);

    double best = 1e300;
    size_t size = 0, moves = 0;
    for (int round = 0; round < repeat; ++round) {
        vexa::OperationList copies;
        copies.reserve(circuit.size());
        for (const auto& op : circuit) copies.push_back(op->clone());
        const auto start = std::chrono::steady_clock::now();
        const auto routed = vexa::na_mapping(copies, config, qubits, move, "default", optimize);
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(end - start).count());
        size = routed.size();
        moves = static_cast<size_t>(std::count_if(routed.begin(), routed.end(), [](const auto& op) {
            return op->operation_type == vexa::MOVE;
        }));
    }
    std::printf("%.6f %zu %zu\n", best, size, moves);
    return 0;
}
