// Transpile calls on several threads at once, as Python threads make them with the interpreter
// lock released: they share the caller's operation list and the rule graph, and must neither
// write the one nor disturb each other's results.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/optimizer_circuits.hpp"
#include "support/routing_builders.hpp"
#include "transpile/transpile.hpp"

namespace vexa {
namespace {

const std::vector<std::string> kBasis{"cx", "rz", "sx", "x"};

std::string run(const OperationList& ops) {
    const TranspileResult result = transpile_from_ir(ops,
                                                     6,
                                                     kBasis,
                                                     1,
                                                     test_support::grid_chip(2, 4),
                                                     {},
                                                     {},
                                                     "vf2_layout",
                                                     {},
                                                     1,
                                                     false,
                                                     -1.0,
                                                     0.5);
    std::string text = test_support::qasm_text(result.basis_gate_list);
    for (int p : result.initial_mapping) text += std::to_string(p) + " ";
    for (int p : result.final_mapping) text += std::to_string(p) + " ";
    return text;
}

TEST(TranspileThreadTest, ConcurrentCallsOnOneSharedListAgreeWithASerialCall) {
    test_support::RandomCircuitOptions options;
    options.num_qubits = 6;
    options.num_ops = 300;
    options.echo_percent = 60;
    const OperationList shared = test_support::random_circuit(21, options);
    const std::string expected = run(shared);

    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = run(shared); });
    }
    for (auto& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace vexa
