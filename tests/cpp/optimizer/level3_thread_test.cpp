// Level 3 on the layer-chunked threaded path, forced onto small circuits by low per-thread
// thresholds: each worker runs its own unitary synthesis.
#include <gtest/gtest.h>

#include <cstdint>

#include "optimizer/optimizer.hpp"
#include "support/block_circuits.hpp"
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

// Levels 2 and 3 on the threaded path with qubits spread over indices above 40, where the
// phase-polynomial parities of each worker must stay exact.
TEST(Level3ThreadTest, FarApartQubits) {
    const std::vector<int> labels = {41, 95, 63, 64, 127, 128, 300, 47};
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        const int n = 2 + static_cast<int>(seed % 7);
        const std::vector<int> used(labels.begin(), labels.begin() + n);
        OperationList ops = test_support::relabel(
            test_support::random_named_circuit(seed, {"cx", "cx", "rz", "rz", "x", "h"}, n, 48),
            used);
        const auto expected = test_support::labelled_unitary(ops, used);
        for (int level : {2, 3}) {
            OperationList out =
                detail::optimize(ops, level, false, std::nullopt, 3, false, nullptr, false, kTiny);
            EXPECT_TRUE(test_support::same_unitary_up_to_phase(
                test_support::labelled_unitary(out, used), expected, 1e-6))
                << "seed " << seed << " level " << level;
        }
    }
}

}  // namespace
}  // namespace vexa
