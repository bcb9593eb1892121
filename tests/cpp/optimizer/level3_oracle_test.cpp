// Level 3 against the unitary oracle: random circuits, with and without device bases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "optimizer/optimizer.hpp"
#include "support/level3_cases.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::qasm_text;

/// Every gate of `ops` is in the basis.
::testing::AssertionResult within(const OperationList& ops, const BasisGates& basis) {
    for (const auto& op : ops) {
        if (basis && basis->count(op->name) == 0) {
            return ::testing::AssertionFailure() << op->name << " is outside the basis";
        }
    }
    return ::testing::AssertionSuccess();
}

// Two-qubit synthesis drops terms of about 1e-7, hence the tolerance.
TEST(Level3Oracle, RandomCircuitsAndBases) {
    const std::vector<BasisGates> bases = test_support::level3_bases();
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        // Up to six qubits, and eight now and then (the oracle's cost grows fast with width).
        const int n = seed % 10 == 0 ? 8 : 1 + static_cast<int>(seed % 6);
        for (std::size_t b = 0; b < bases.size(); ++b) {
            for (bool any_gates : {true, false}) {
                OperationList ops = test_support::level3_circuit(seed, b, n, 36, any_gates);
                const auto expected = test_support::circuit_unitary(ops, n);
                OperationList out = optimize(ops, 3, false, bases[b], 1, seed % 5 == 0);
                EXPECT_TRUE(test_support::same_unitary_up_to_phase(
                    test_support::circuit_unitary(out, n), expected, 1e-6))
                    << "seed " << seed << " basis " << b << "\n"
                    << qasm_text(ops) << "->\n"
                    << qasm_text(out);
                if (!any_gates) {
                    EXPECT_TRUE(within(out, bases[b])) << "seed " << seed << " basis " << b;
                }
            }
        }
    }
}

int two_qubit_count(const OperationList& ops) {
    int count = 0;
    for (const auto& op : ops) count += op->targets.size() == 2 ? 1 : 0;
    return count;
}

// Device circuits never get worse: every replacement of a block of basis gates has fewer
// two-qubit gates, or as many and fewer gates, and the other passes only remove gates.
TEST(Level3Oracle, BasisCircuitsNeverGrow) {
    const std::vector<BasisGates> bases = test_support::level3_bases();
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        for (std::size_t b = 1; b < bases.size(); ++b) {
            OperationList ops = test_support::level3_circuit(seed, b, 4, 60, false);
            const OperationList out = optimize(ops, 3, false, bases[b], 1, false);
            const int before = two_qubit_count(ops);
            const int after = two_qubit_count(out);
            EXPECT_LE(after, before) << "seed " << seed << " basis " << b;
            if (after == before) {
                EXPECT_LE(out.size(), ops.size()) << "seed " << seed << " basis " << b;
            }
        }
    }
}

// A logged run skips no step (every step writes its line), so it is the reference for the
// steps a quiet run leaves out: the level-1 work after a last sweep that gave the DAG back
// as the local work left it, the synthesis's own check included.
TEST(Level3Oracle, QuietRunsGiveWhatLoggedRunsGive) {
    const std::vector<BasisGates> bases = test_support::level3_bases();
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        const int n = 2 + static_cast<int>(seed % 5);
        for (std::size_t b = 0; b < bases.size(); ++b) {
            const OperationList ops = test_support::level3_circuit(seed, b, n, 60, seed % 3 == 0);
            const OperationList quiet = optimize(ops, 3, false, bases[b], 1, false);
            ::testing::internal::CaptureStderr();
            const OperationList logged = optimize(ops, 3, true, bases[b], 1, false);
            ::testing::internal::GetCapturedStderr();
            // Names, wires and parameters bit for bit.
            bool same = quiet.size() == logged.size();
            for (std::size_t i = 0; same && i < quiet.size(); ++i) {
                const BaseOperation& x = *quiet[i];
                const BaseOperation& y = *logged[i];
                // An empty list may hand memcmp a null pointer, which it must not get.
                same =
                    x.name == y.name && x.targets == y.targets &&
                    x.arg_value.size() == y.arg_value.size() &&
                    (x.arg_value.empty() || std::memcmp(x.arg_value.data(),
                                                        y.arg_value.data(),
                                                        x.arg_value.size() * sizeof(double)) == 0);
            }
            EXPECT_TRUE(same) << "seed " << seed << " basis " << b << "\n"
                              << qasm_text(quiet) << "against\n"
                              << qasm_text(logged);
        }
    }
}

}  // namespace
}  // namespace vexa
