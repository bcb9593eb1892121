// Bench driver for bench/optimize_level3_bench.py: reads an OpenQASM file with qasm_to_ir and
// prints one JSON object: the best wall time of level-3 optimization into a basis with the
// given thread count, the operation and two-qubit counts before and after, and the time per
// block synthesis (the input's blocks of at most two qubits, each multiplied out and
// resynthesised once, timed alone).
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>

#include "core/gate_names.hpp"
#include "import/qasm_to_ir.hpp"
#include "optimizer/block_collection.hpp"
#include "optimizer/block_unitary.hpp"
#include "optimizer/optimizer.hpp"
#include "optimizer/unitary_synthesis.hpp"

namespace {

std::size_t two_qubit_count(const vexa::OperationList& ops) {
    return static_cast<std::size_t>(std::count_if(
        ops.begin(), ops.end(), [](const auto& op) { return op->targets.size() == 2; }));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: level3_driver <file.qasm> <basis,comma,separated> <threads> "
                     "<repeats>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    std::set<std::string> names;
    std::stringstream basis_text(argv[2]);
    for (std::string name; std::getline(basis_text, name, ',');) {
        names.insert(name);
    }
    const vexa::BasisGates basis = names;
    const std::size_t threads = std::stoul(argv[3]);
    const int repeats = std::stoi(argv[4]);

    const vexa::OperationList ops = vexa::qasm_to_ir(text.str()).first;
    double best = 1e300;
    vexa::OperationList out;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        out = vexa::optimize(ops, 3, false, basis, threads, false);
        best = std::min(best, seconds_since(start));
    }

    // One synthesis per block of the input, timed on its own.
    vexa::DAGCircuit dag = vexa::DAGCircuit::ir_to_dag(ops);
    const std::set<std::string> all(vexa::AllGateNames.begin(), vexa::AllGateNames.end());
    const std::vector<vexa::Block> blocks = vexa::collect_interacting_blocks(dag, all, 2, 1);
    vexa::UnitarySynthesis pass(basis, 1.0, 2, false);
    std::size_t gates = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const vexa::Block& block : blocks) {
        std::vector<int> qubits;
        std::unordered_map<int, int> mapping;
        for (const vexa::DAGOpNode* node : block) {
            for (int q : node->qargs) {
                if (mapping.try_emplace(q, static_cast<int>(qubits.size())).second) {
                    qubits.push_back(q);
                }
            }
        }
        const auto u = vexa::matrix_utils::compute_block_unitary(block, mapping);
        gates += pass.synthesize_block(u, qubits).size();
    }
    const double per_block = blocks.empty() ? 0.0 : seconds_since(start) / blocks.size();

    std::cout << "{\"seconds\": " << best << ", \"before\": " << ops.size()
              << ", \"before_2q\": " << two_qubit_count(ops) << ", \"after\": " << out.size()
              << ", \"after_2q\": " << two_qubit_count(out) << ", \"blocks\": " << blocks.size()
              << ", \"block_us\": " << per_block * 1e6 << ", \"block_gates\": " << gates << "}\n";
    return 0;
}
