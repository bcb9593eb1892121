// Native side of bench/dag_bench.py: reads a circuit written by the script (one gate per line:
// name, qubits, then parameters), builds its DAG and walks the default topological order, and
// prints the times and the peak memory the DAG added as one JSON line.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/gate_factory.hpp"
#include "optimizer/dag_circuit.hpp"

namespace {

/// A field of /proc/self/status in kB.
long status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return 0;
}

/// Resets the peak resident size, so that VmHWM measures only what follows.
void reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: hp_dag_bench CIRCUIT_FILE [REPEAT]\n";
        return 2;
    }
    const int repeat = argc > 2 ? std::stoi(argv[2]) : 1;
    std::ifstream in(argv[1]);
    vexa::OperationList ops;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        int arity = 0;
        int nparams = 0;
        fields >> name >> arity >> nparams;
        std::vector<int> targets(arity);
        for (int& t : targets) {
            fields >> t;
        }
        std::vector<double> params(nparams);
        for (double& p : params) {
            fields >> p;
        }
        ops.push_back(vexa::create_gate(name, targets, params, false));
    }
    double best_build = 1e30;
    double best_walk = 1e30;
    long peak_kb = 0;
    std::size_t walked = 0;
    for (int r = 0; r < repeat; ++r) {
        reset_peak();
        const long before = status_kb("VmRSS:");
        auto t0 = std::chrono::steady_clock::now();
        vexa::DAGCircuit dag = vexa::DAGCircuit::ir_to_dag(ops);
        auto t1 = std::chrono::steady_clock::now();
        std::vector<vexa::DAGOpNode*> order = dag.topological_op_nodes();
        auto t2 = std::chrono::steady_clock::now();
        walked = order.size();
        peak_kb = std::max(peak_kb, status_kb("VmHWM:") - before);
        best_build = std::min(best_build, std::chrono::duration<double>(t1 - t0).count());
        best_walk = std::min(best_walk, std::chrono::duration<double>(t2 - t1).count());
    }
    std::printf("{\"ops\": %zu, \"build_s\": %.6f, \"walk_s\": %.6f, \"peak_kb\": %ld}\n",
                walked,
                best_build,
                best_walk,
                peak_kb);
    return walked == ops.size() ? 0 : 1;
}
