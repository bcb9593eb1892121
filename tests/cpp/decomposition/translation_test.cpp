// Translation as a property: random circuits over all fifty gates, translated through the
// Decomposer into several bases, hold only basis gates and keep their unitary.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "decomposition/decomposer.hpp"
#include "support/translation_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

// One target basis. The label becomes the test name through the generator at the end of the
// instantiation.
struct BasisCase {
    const char* label;
    std::vector<std::string> basis;
};

class Translation : public ::testing::TestWithParam<BasisCase> {};

TEST_P(Translation, KeepsTheUnitaryWithBasisGatesOnly) {
    const std::vector<std::string>& basis = GetParam().basis;
    const std::set<std::string> allowed(basis.begin(), basis.end());
    const auto names = test_support::fifty_gate_names();
    const Decomposer decomposer;
    // A fixed seed keeps the six random circuits the same on every run, so a failing round can be
    // reproduced.
    std::mt19937 rng(2024);
    for (int round = 0; round < 6; ++round) {
        const OperationList circuit = test_support::random_circuit(rng, 5, 40, names);
        std::vector<std::string> present;
        for (const auto& op : circuit) {
            present.push_back(op->name);
        }
        // Rules are requested only for the names present in this circuit; sizes maps each of them
        // to the count used below.
        const auto [table, sizes] = decomposer.get_decompose_rules(present, basis, true, false);
        const OperationList out = decomposer.apply_decompose_rules(circuit, table);
        // Each operation contributes its size, minus one unless its name is already in the basis.
        // The Hadamard test below shows h with size 6 and a five-gate expansion, so a decomposed
        // gate adds one fewer than its size.
        std::size_t expected_size = 0;
        for (const auto& op : circuit) {
            expected_size +=
                static_cast<std::size_t>(sizes.at(op->name)) - (allowed.contains(op->name) ? 0 : 1);
        }
        EXPECT_EQ(out.size(), expected_size);
        for (const auto& op : out) {
            EXPECT_TRUE(allowed.contains(op->name)) << op->name;
        }
        // The unitary on 5 qubits must match the original's up to global phase, within 1e-8.
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(
            test_support::circuit_unitary(out, 5), test_support::circuit_unitary(circuit, 5), 1e-8))
            << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Bases,
                         Translation,
                         ::testing::Values(BasisCase{"cx_rz_sx_x", {"cx", "rz", "sx", "x"}},
                                           BasisCase{"cz_rz_sx_x", {"cz", "rz", "sx", "x"}},
                                           BasisCase{"cx_u3", {"cx", "u3"}},
                                           BasisCase{"rzz_rx_ry", {"rzz", "rx", "ry"}},
                                           BasisCase{"cx_u", {"cx", "u"}}),
                         [](const ::testing::TestParamInfo<BasisCase>& row) {
                             return std::string(row.param.label);
                         });

TEST(DecomposerTest, HadamardTableThroughTheFacade) {
    const auto [table, sizes] =
        Decomposer().get_decompose_rules({"h"}, {"cx", "rz", "sx", "x"}, true, false);
    // Only h was asked for, yet swap also gets a table entry and a size. h's size of 6 is one more
    // than its five-gate expansion.
    EXPECT_EQ(sizes, (std::unordered_map<std::string, int>{{"h", 6}, {"swap", 4}}));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(ParamGate{"h", {"q0"}, {}}).size(), 5u);
}

}  // namespace
}  // namespace vexa
