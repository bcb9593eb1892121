// Native driver for heap profiles of optimization at levels 1 and 2 (valgrind massif or
// heaptrack): reads a circuit written by bench/optimize_bench.py (one gate per line: name,
// qubit count, parameter count, qubits, parameters), copies the operations one by one (the
// Python binding copies them too before it releases the interpreter lock, into shared blocks
// that spare the allocation and the shared owner of each copy: about 32 bytes a gate less),
// optimizes on one thread and prints the resident sizes in kB and the output size as one
// JSON line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/gate_factory.hpp"
#include "core/operation_copy.hpp"
#include "optimizer/optimizer.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: optimize_memory_driver CIRCUIT_FILE LEVEL\n";
        return 2;
    }
    const int level = std::stoi(argv[2]);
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
    const long input_kb = status_kb("VmRSS:");
    vexa::OperationList copies;
    copies.reserve(ops.size());
    for (const auto& op : ops) {
        copies.push_back(vexa::copy_of_same_class(*op));
    }
    const long copies_kb = status_kb("VmRSS:");
    const vexa::OperationList out = vexa::optimize(copies, level, false, {}, 1, false);
    std::printf(
        "{\"gates\": %zu, \"out_gates\": %zu, \"input_kb\": %ld, \"copies_kb\": %ld, "
        "\"peak_kb\": %ld}\n",
        ops.size(),
        out.size(),
        input_kb,
        copies_kb,
        status_kb("VmHWM:"));
    return 0;
}
