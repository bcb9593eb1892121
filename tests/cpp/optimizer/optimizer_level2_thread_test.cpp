// Level 2 on the layer-chunked threaded path, forced onto small circuits by low per-thread
// thresholds: every chunk runs the whole level-2 list on its own thread.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "optimizer/optimizer.hpp"
#include "support/level2_circuits.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

// Thresholds low enough that the 40-operation circuits below are split into layer chunks on
// threads rather than run serially.
constexpr detail::ChunkThresholds kTiny{4, 4};

TEST(OptimizerLevel2ThreadTest, OracleWithAndWithoutBases) {
    // An empty basis runs the plain level-2 list; each set both supplies the random circuit's gate
    // names and bounds the output's gates.
    const BasisGates bases[] = {
        std::nullopt,
        std::set<std::string>{"cx", "rz", "sx", "x"},
        std::set<std::string>{"cx", "u3"},
        std::set<std::string>{"cz", "rz", "sx", "x"},
        std::set<std::string>{"h", "s", "sdg", "t", "tdg", "z", "x", "cx", "rz"},
        std::set<std::string>{"h", "s", "cx"},
    };
    const std::set<std::string> all = {
        "h", "x", "z", "s", "sdg", "t", "tdg", "sx", "rz", "rx", "u1", "cx", "cz", "swap", "ccx"};
    for (const BasisGates& basis : bases) {
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            const int n = 2 + static_cast<int>(seed % 7);
            // Drawing gates from the basis itself keeps the input within it, so any gate outside
            // the basis in the output came from the optimizer.
            OperationList ops =
                test_support::random_level2_circuit(seed, n, 40, basis ? *basis : all);
            // Computed once per seed and compared against the outputs of both thread counts.
            const auto expected = test_support::circuit_unitary(ops, n);
            for (std::size_t threads : {2u, 8u}) {
                OptimizeMetrics metrics;
                OperationList out =
                    detail::optimize(ops, 2, false, basis, threads, false, &metrics, true, kTiny);
                // Chunking must never grow the list, the same bound the serial oracle tests hold.
                EXPECT_LE(out.size(), ops.size());
                EXPECT_TRUE(test_support::same_unitary_up_to_phase(
                    test_support::circuit_unitary(out, n), expected, 1e-8))
                    << "seed " << seed << " threads " << threads << "\n"
                    << test_support::qasm_text(ops) << "->\n"
                    << test_support::qasm_text(out);
                if (basis) {
                    EXPECT_TRUE(test_support::within_basis(out, *basis))
                        << "seed " << seed << "\n"
                        << test_support::qasm_text(out);
                }
                // Although analysis is requested, the chunked threaded path records no per-pass
                // counts, so the map stays empty.
                EXPECT_TRUE(metrics.pass_reduced.empty());
            }
        }
    }
}

}  // namespace
}  // namespace vexa
