// One pass set serving many optimizer calls must give, call after call, what a fresh optimizer
// call gives: the same operations in the same order, the caller's objects passed on where no
// pass replaced them, and the same refusal of a level outside 0..3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/gate_factory.hpp"
#include "optimizer/optimizer.hpp"
#include "support/optimizer_circuits.hpp"

namespace vexa {
namespace {

struct BasisCase {
    const char* name;
    BasisGates basis;
};

const std::vector<BasisCase>& basis_cases() {
    static const std::vector<BasisCase> kCases{
        {"no_basis", std::nullopt},
        {"cx_rz_sx_x", std::set<std::string>{"cx", "rz", "sx", "x"}},
        {"cz_rx_ry_rz", std::set<std::string>{"cz", "rx", "ry", "rz"}},
        {"cz_u3", std::set<std::string>{"cz", "u3"}},
    };
    return kCases;
}

TEST(RepeatedOptimizer, EachCallMatchesAFreshCall) {
    for (int level = 1; level <= 3; ++level) {
        for (const BasisCase& basis : basis_cases()) {
            detail::RepeatedOptimizer repeated(level, basis.basis, 1, false);
            // Short and longer lists in turn, some with measurements, as the stretches of a
            // routed circuit come.
            for (std::uint32_t seed = 1; seed <= 24; ++seed) {
                test_support::RandomCircuitOptions options;
                options.num_qubits = 1 + static_cast<int>(seed % 4);
                options.num_ops = seed % 3 == 0 ? 40 : static_cast<int>(seed % 5);
                options.quarter_pi_angles = seed % 2 == 0;
                OperationList ops = test_support::random_circuit(seed, options);
                if (seed % 4 == 1) ops.push_back(create_gate("measure", {0}, {}, false));
                const std::string label = std::string(basis.name) + " level " +
                                          std::to_string(level) + " seed " + std::to_string(seed);
                const OperationList fresh = optimize(ops, level, false, basis.basis, 1, false);
                const OperationList again = repeated(ops);
                ASSERT_EQ(again.size(), fresh.size()) << label;
                for (std::size_t i = 0; i < fresh.size(); ++i) {
                    EXPECT_EQ(again[i]->name, fresh[i]->name) << label << " op " << i;
                    EXPECT_EQ(again[i]->targets, fresh[i]->targets) << label << " op " << i;
                    EXPECT_EQ(again[i]->arg_value, fresh[i]->arg_value) << label << " op " << i;
                    // A passed-on object is the caller's in both runs.
                    const bool fresh_kept =
                        std::find(ops.begin(), ops.end(), fresh[i]) != ops.end();
                    EXPECT_EQ(again[i] == fresh[i], fresh_kept) << label << " op " << i;
                }
            }
        }
    }
}

TEST(RepeatedOptimizer, RefusesWhatOptimizeRefuses) {
    const OperationList ops{create_gate("h", {0}, {}, false)};
    for (int level : {-1, 4}) {
        detail::RepeatedOptimizer repeated(level, std::nullopt, 0, false);
        EXPECT_THROW(
            {
                try {
                    repeated(ops);
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()),
                              "Unsupported optimization level: " + std::to_string(level));
                    throw;
                }
            },
            std::runtime_error);
    }
    detail::RepeatedOptimizer level_zero(0, std::nullopt, 0, false);
    EXPECT_EQ(level_zero(ops), ops);
}

}  // namespace
}  // namespace vexa
