// The shared rule graph under threads: two threads construct the process's first Decomposer
// together and translate at once; the graph is built once and both see the same tables.
#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decomposition/decomposer.hpp"
#include "support/translation_circuits.hpp"

namespace vexa {
namespace {

TEST(DecomposerThreadTest, TwoThreadsConstructTheFirstDecomposerTogether) {
    const std::vector<std::string> basis{"cx", "rz", "sx", "x"};
    const auto names = test_support::fifty_gate_names();
    std::mt19937 rng(7);
    const OperationList circuit = test_support::random_circuit(rng, 5, 200, names);

    std::latch start(2);
    DecomposeRules rules[2];
    std::vector<std::string> outputs[2];
    auto work = [&](int k) {
        start.arrive_and_wait();
        const Decomposer decomposer;
        rules[k] = decomposer.get_decompose_rules(names, basis, true, false);
        for (const auto& op : decomposer.apply_decompose_rules(circuit, rules[k].first)) {
            outputs[k].push_back(op->to_openqasm("q"));
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();

    EXPECT_EQ(rules[0].first, rules[1].first);
    EXPECT_EQ(rules[0].second, rules[1].second);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_GT(outputs[0].size(), circuit.size());
}

}  // namespace
}  // namespace vexa
