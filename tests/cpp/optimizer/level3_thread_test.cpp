// Level 3 on the layer-chunked threaded path, forced onto small circuits by low per-thread
// thresholds: each worker runs its own unitary synthesis.
#include <gtest/gtest.h>

#include <cstdint>

#include "optimizer/optimizer.hpp"
#include "support/level3_cases.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

constexpr detail::ChunkThresholds kTiny{4, 4};

TEST(Level3ThreadTest, OracleOverRandomCircuitsAndBases) {
    const std::vector<BasisGates> bases = test_support::level3_bases();
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const int n = 2 + static_cast<int>(seed % 7);
        for (std::size_t b = 0; b < bases.size(); ++b) {
            OperationList ops = test_support::level3_circuit(seed, b, n, 48, seed % 2 == 0);
            const auto expected = test_support::circuit_unitary(ops, n);
            for (std::size_t threads : {2u, 5u}) {
                OperationList out = detail::optimize(
                    ops, 3, false, bases[b], threads, false, nullptr, false, kTiny);
                EXPECT_TRUE(test_support::same_unitary_up_to_phase(
                    test_support::circuit_unitary(out, n), expected, 1e-6))
                    << "seed " << seed << " basis " << b << " threads " << threads << "\n"
                    << test_support::qasm_text(ops);
            }
        }
    }
}

}  // namespace
}  // namespace vexa
