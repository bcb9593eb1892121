// Bench driver for bench/synthesis_bench.py: times two-qubit syntheses of the 4x4 matrices in a
// binary file (per matrix 16 row-major entries, each a real and an imaginary double) and prints
// one JSON object: the best time per synthesis over the repeats and the CX count of each matrix.
#include <chrono>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "synthesis/two_qubit_synthesis.hpp"

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "--dump")) {
        std::cerr << "usage: synthesis_driver <matrices.bin> <repeats> [--dump]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<double> raw;
    double value = 0.0;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) raw.push_back(value);
    const std::size_t count = raw.size() / 32;
    std::vector<vexa::matrix_utils::Matrix> matrices;
    for (std::size_t m = 0; m < count; ++m) {
        vexa::matrix_utils::Matrix u(4, std::vector<std::complex<double>>(4));
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                const std::size_t at = m * 32 + (i * 4 + j) * 2;
                u[i][j] = {raw[at], raw[at + 1]};
            }
        }
        matrices.push_back(std::move(u));
    }
    const int repeats = std::stoi(argv[2]);
    const vexa::BasisSet basis = std::nullopt;
    if (argc == 4) {
        // Every gate with its parameters in hexadecimal, to compare builds bit for bit.
        const std::vector<vexa::BasisSet> bases = {std::nullopt,
                                                   std::set<std::string>{"rz", "ry", "cz"},
                                                   std::set<std::string>{"rx", "ry", "iswap"},
                                                   std::set<std::string>{"rz", "rx", "ecr"}};
        for (const auto& u : matrices) {
            for (const auto& b : bases) {
                for (const auto& op : vexa::two_qubit_unitary_to_basis(u, 0, 1, b)) {
                    std::printf("%s", op->name.c_str());
                    for (int t : op->targets) std::printf(" %d", t);
                    for (double v : op->arg_value) std::printf(" %a", v);
                    std::printf("\n");
                }
                std::printf("--\n");
            }
        }
        return 0;
    }

    std::vector<int> cx_counts;
    for (const auto& u : matrices) {  // also builds the constants before timing
        int cx = 0;
        for (const auto& op : vexa::two_qubit_unitary_to_basis(u, 0, 1, basis)) {
            cx += op->name == "cx" ? 1 : 0;
        }
        cx_counts.push_back(cx);
    }
    double best = 1e300;
    std::size_t sink = 0;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& u : matrices)
            sink += vexa::two_qubit_unitary_to_basis(u, 0, 1, basis).size();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    std::printf(
        "{\"seconds_per_synthesis\": %.9g, \"gates\": %zu, \"cx_counts\": [", best / count, sink);
    for (std::size_t i = 0; i < cx_counts.size(); ++i) {
        std::printf("%s%d", i ? ", " : "", cx_counts[i]);
    }
    std::printf("]}\n");
    return 0;
}
