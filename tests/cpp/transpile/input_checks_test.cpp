// Bad operations and chip descriptions are refused with a message naming them, while the same
// call with valid input gives what it gave before.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "support/case_name.hpp"
#include "support/routing_builders.hpp"
#include "transpile/krvs_verifier.hpp"
#include "transpile/pelta_verifier.hpp"
#include "transpile/transpile.hpp"
#include "transpile/transpile_na.hpp"
#include "transpile/transpile_stages.hpp"

namespace vexa {
namespace {

// Sorted basis names shared by the transpile rows and the stage tests.
const std::vector<std::string> kBasis{"cx", "rz", "sx", "x"};

// One transpile_from_ir call: its input operations, the optimisation level and the exact
// std::invalid_argument text expected.
struct GateRow {
    const char* label;
    OperationList ops;
    int opt_level;
    // Empty when the call succeeds.
    std::string message;
};

class TranspileGateCheckTest : public ::testing::TestWithParam<GateRow> {};

TEST_P(TranspileGateCheckTest, RefusesGatesWithTheWrongParameters) {
    const GateRow& row = GetParam();
    // Two qubits on a two-bit line chip with every other argument fixed; only ops and opt_level
    // vary by row.
    const auto run = [&] {
        return transpile_from_ir(row.ops,
                                 2,
                                 kBasis,
                                 row.opt_level,
                                 test_support::line_chip(2),
                                 {},
                                 {},
                                 "sabre",
                                 {},
                                 1,
                                 false,
                                 -1.0,
                                 0.5);
    };
    // Accepted rows: every output operation must be a measure or carry a basis name.
    if (row.message.empty()) {
        const TranspileResult result = run();
        for (const auto& op : result.basis_gate_list) {
            EXPECT_TRUE(op->name == "measure" ||
                        std::set<std::string>(kBasis.begin(), kBasis.end()).count(op->name) != 0)
                << op->name;
        }
        return;
    }
    // Refused rows must throw std::invalid_argument with exactly the row's text; any other
    // exception type escapes the catch and fails the test.
    try {
        run();
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), row.message);
    }
}

// u3 with one parameter is refused at level 1 and level 3 alike, while three parameters pass; rz
// without an angle is refused, and a NaN angle is refused with nan named in the message.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    TranspileGateCheckTest,
    ::testing::Values(
        GateRow{"u3_one_parameter",
                {std::make_shared<U3>(std::vector<int>{0}, std::vector<double>{0.5})},
                1,
                "Invalid number of parameters for gate u3: expected 3, got 1"},
        GateRow{"u3_one_parameter_level3",
                {std::make_shared<U3>(std::vector<int>{0}, std::vector<double>{0.5})},
                3,
                "Invalid number of parameters for gate u3: expected 3, got 1"},
        GateRow{"u3_three_parameters",
                {std::make_shared<U3>(std::vector<int>{0}, std::vector<double>{0.5, 0.1, 0.2})},
                3,
                ""},
        GateRow{"rz_without_angle",
                {create_gate("rz", {0}, {}, false)},
                1,
                "Invalid number of parameters for gate rz: expected 1, got 0"},
        GateRow{"rz_with_angle",
                {create_gate("rz", {0}, {0.3}, false), create_gate("cx", {0, 1}, {}, false)},
                1,
                ""},
        GateRow{"nan_angle",
                {create_gate("rx", {1}, {std::nan("")}, false)},
                1,
                "Invalid parameter for gate rx: nan is not a finite angle"}),
    test_support::CaseName());

// Stubs make map an identity and make optimize_mapped return a fixed list, so the final basis
// check alone decides the outcome for that list, whatever the h input was.
TEST(TranspileBasisCheckTest, AGateLeftOutsideTheBasisIsAnError) {
    const auto run = [](OperationList leftover) {
        detail::PipelineStages stages;
        stages.map = [](const OperationList& expanded, TranspileResult&) { return expanded; };
        stages.optimize_mapped =
            [leftover](const OperationList&, int, const BasisGates&, std::size_t, bool) {
                return leftover;
            };
        TranspileResult result;
        detail::run_transpile_stages({create_gate("h", {0}, {}, false)},
                                     kBasis,
                                     1,
                                     stages,
                                     detail::TranspileClock::now(),
                                     result);
        return result;
    };
    try {
        // rz is in the basis and u3 is not, so the message names u3.
        run({create_gate("rz", {0}, {0.1}, false), create_gate("u3", {0}, {1, 2, 3}, false)});
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Transpiled circuit holds a gate outside the basis gates: u3");
    }
    // sync, reset and measure are outside kBasis yet pass. EXPECT_EQ on shared_ptr elements
    // compares addresses, so the very objects the stub returned come out.
    const OperationList allowed{create_gate("rz", {0}, {0.1}, false),
                                create_gate("sync", {0}, {}, false),
                                create_gate("reset", {0}, {}, false),
                                create_gate("measure", {0}, {}, false)};
    EXPECT_EQ(run(allowed).basis_gate_list, allowed);
    // The same move operation is refused with the last argument false and accepted with it true.
    EXPECT_THROW(detail::require_basis_output({create_gate("move", {0}, {}, false)}, {"rz"}, false),
                 std::runtime_error);
    EXPECT_NO_THROW(
        detail::require_basis_output({create_gate("move", {0}, {}, false)}, {"rz"}, true));
    // A name accepted once is accepted again; one outside the basis after it is still caught.
    EXPECT_THROW(detail::require_basis_output({create_gate("rz", {0}, {0.1}, false),
                                               create_gate("rz", {1}, {0.2}, false),
                                               create_gate("h", {0}, {}, false)},
                                              {"rz"},
                                              false),
                 std::runtime_error);
}

// The pipeline's own import is released after the first stage, with the same result as a list
// the caller keeps.
TEST(TranspileStagesTest, AnImportedListIsReleasedAfterTheFirstStage) {
    // Builds a fresh list on each call, so the kept run and the imported run share no objects.
    const auto input = [] {
        return OperationList{create_gate("h", {0}, {}, false),
                             create_gate("cx", {0, 1}, {}, false),
                             create_gate("measure", {1}, {}, false)};
    };
    const auto run = [](const OperationList& ops, OperationList* imported) {
        detail::PipelineStages stages;
        stages.map = [](const OperationList& expanded, TranspileResult&) { return expanded; };
        stages.optimize_mapped =
            [](const OperationList& applied, int, const BasisGates&, std::size_t, bool) {
                return applied;
            };
        TranspileResult result;
        detail::run_transpile_stages(
            ops, kBasis, 0, stages, detail::TranspileClock::now(), result, imported);
        return result;
    };
    const OperationList kept = input();
    // Without an imported pointer the caller's list stays intact, still holding three entries.
    const TranspileResult reference = run(kept, nullptr);
    EXPECT_EQ(kept.size(), 3u);
    OperationList imported = input();
    // The list is passed both as the input and as imported, so the two arguments name the same
    // vector; afterwards it is empty, and the result still matches the kept run by name and
    // targets.
    const TranspileResult released = run(imported, &imported);
    EXPECT_TRUE(imported.empty());
    ASSERT_EQ(released.basis_gate_list.size(), reference.basis_gate_list.size());
    for (std::size_t i = 0; i < reference.basis_gate_list.size(); ++i) {
        EXPECT_EQ(released.basis_gate_list[i]->name, reference.basis_gate_list[i]->name);
        EXPECT_EQ(released.basis_gate_list[i]->targets, reference.basis_gate_list[i]->targets);
    }
}

// ---------------------------------------------------------------------------------------------
// Verifier parameters.

std::string program(int qubits, const std::string& body) {
    // Unlike the chip test's helper, this declares no classical register.
    return "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[" + std::to_string(qubits) + "];\n" +
           body;
}

// Leaves target_bits empty; only the bit count and the coupling list are under test.
VerifyParams chip(int bits, std::vector<std::pair<int, int>> edges) {
    VerifyParams params;
    params.bits = bits;
    params.coupling_list = std::move(edges);
    return params;
}

struct ParamsRow {
    const char* label;
    VerifyParams params;
    std::string message;  // empty when both verifiers accept the parameters
};

class VerifierParamsTest : public ::testing::TestWithParam<ParamsRow> {};

TEST_P(VerifierParamsTest, RefusesCouplingsOffTheChip) {
    const ParamsRow& row = GetParam();
    // Accepted parameters must let both verifiers pass a single cx on two qubits.
    if (row.message.empty()) {
        EXPECT_TRUE(PeltaVerifier(row.params).verify(program(2, "cx q[0],q[1];\n"), false).passed);
        EXPECT_TRUE(KRVSVerifier(row.params).verify(program(2, "cx q[0],q[1];\n"), false).passed);
        return;
    }
    // Refused parameters must make each family's constructor throw std::invalid_argument with the
    // same text, so verify is never reached.
    for (int family = 0; family < 2; ++family) {
        try {
            if (family == 0) {
                PeltaVerifier verifier(row.params);
            } else {
                KRVSVerifier verifier(row.params);
            }
            FAIL() << "accepted, family " << family;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), row.message);
        }
    }
}

// Edge ids must lie in [0, bits): -1 and an id equal to bits are both refused, any edge on a
// zero-bit chip is refused, and a negative bit count is refused on its own.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    VerifierParamsTest,
    ::testing::Values(
        ParamsRow{"edges_on_the_chip", chip(3, {{0, 1}, {1, 2}}), ""},
        ParamsRow{"negative_id",
                  chip(3, {{0, 1}, {-1, 2}}),
                  "Invalid VerifyParams: coupling_list edge (-1, 2) has a qubit outside [0, 3)"},
        ParamsRow{"id_equal_to_bits",
                  chip(3, {{0, 1}, {2, 3}}),
                  "Invalid VerifyParams: coupling_list edge (2, 3) has a qubit outside [0, 3)"},
        ParamsRow{"edges_on_an_empty_chip",
                  chip(0, {{0, 1}}),
                  "Invalid VerifyParams: coupling_list edge (0, 1) has a qubit outside [0, 0)"},
        ParamsRow{"negative_bits",
                  chip(-1, {}),
                  "Invalid VerifyParams: bits must not be negative, got -1"}),
    test_support::CaseName());

TEST(PeltaChipSizeTest, ACircuitWiderThanTheChipNeverPasses) {
    // A coupling list longer than the chip once let a five-qubit chain pass on three bits.
    std::vector<std::pair<int, int>> line;
    // Nine edges reach up to qubit 9, which is off a three-bit chip, so construction throws.
    for (int q = 0; q + 1 < 10; ++q) line.emplace_back(q, q + 1);
    EXPECT_THROW(PeltaVerifier(chip(3, line)), std::invalid_argument);
    // Keeps only the edges 0-1 and 1-2, both on the chip.
    line.resize(2);
    const std::string chain =
        program(5, "cx q[0],q[1];\ncx q[1],q[2];\ncx q[2],q[3];\ncx q[3],q[4];\n");
    // A five-qubit chain on three bits fails in both families.
    for (const auto& result : {PeltaVerifier(chip(3, line)).verify(chain, false),
                               KRVSVerifier(chip(3, line)).verify(chain, false)}) {
        EXPECT_FALSE(result.passed);
    }
    // Default parameters give a largest component of 0 qubits, so even a single cx fails with the
    // component message.
    const auto empty = PeltaVerifier(VerifyParams{}).verify(program(2, "cx q[0],q[1];\n"), false);
    EXPECT_FALSE(empty.passed);
    EXPECT_EQ(empty.message,
              "Topology error: circuit requires 2 qubits, but largest connected component only "
              "has 0");
}

}  // namespace
}  // namespace vexa
