// Native driver of bench/qasm_real_bench.py: times vexa::qasm_to_ir on one file without the
// Python module, so that the import itself is seen apart from making the Python objects.
//
//     qasm_import_driver <file.qasm> [repeat]
//
// Prints one JSON line: the best import time, the best time to free the result, and the number
// of operations.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "import/qasm_to_ir.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: qasm_import_driver <file.qasm> [repeat]\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    using Clock = std::chrono::steady_clock;
    double best_import = 1e300;
    double best_free = 1e300;
    std::size_t operations = 0;
    for (int i = 0; i < repeat; ++i) {
        const auto start = Clock::now();
        auto result = vexa::qasm_to_ir(text);
        const auto imported = Clock::now();
        operations = result.first.size();
        result.first = {};
        const auto freed = Clock::now();
        best_import =
            std::min(best_import, std::chrono::duration<double>(imported - start).count());
        best_free = std::min(best_free, std::chrono::duration<double>(freed - imported).count());
    }
    std::cout << "{\"seconds\": " << best_import << ", \"free_seconds\": " << best_free
              << ", \"operations\": " << operations << "}\n";
    return 0;
}
