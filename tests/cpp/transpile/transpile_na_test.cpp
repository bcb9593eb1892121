// The neutral-atom pipeline: random circuits on random devices come back in the basis, replay
// atom by atom with every two-qubit gate on a coupled operate pair and keep their unitary; the
// second optimizer stage keeps every MOVE where routing put it; the stage order shows in which
// error wins.
#include "transpile/transpile_na.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "support/case_name.hpp"
#include "support/na_devices.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::unitary_part;
using Basis = std::vector<std::string>;

// The property test picks a basis by round % 4, so over 40 rounds each basis is used ten times at
// every level. The fourth basis has ecr as its only two-qubit gate.
const std::vector<Basis>& bases() {
    static const std::vector<Basis> kBases{
        {"cx", "rz", "sx", "x"}, {"cz", "rx", "ry", "rz"}, {"cx", "u3"}, {"ecr", "rz", "sx", "x"}};
    return kBases;
}

// Two coupled operate sites and room for `qubits` atoms in storage.
NAQpuConfig pair_device(int qubits) {
    // Every atom gets the same error of 0.01. There are two operate sites joined by the single
    // coupler {0, 1}.
    return test_support::na_device(
        std::vector<double>(static_cast<std::size_t>(qubits), 0.01), 2, {{0, 1}});
}

// The defaults are level 1, the first basis and the "default" mapping type. Note that the qubit
// count comes before the basis here, but after the list in the call it forwards to.
TranspileResult run(const OperationList& ops,
                    int qubits,
                    const NAQpuConfig& device,
                    int opt_level = 1,
                    const Basis& basis = bases()[0],
                    const std::string& type = "default") {
    return transpile_na_from_ir(ops, qubits, basis, device, opt_level, type);
}

OperationList moves_of(const OperationList& ops) {
    OperationList moves;
    // Keeps the MOVE operations in their original order without copying them, so the resulting
    // lists can be compared entry by entry.
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(moves), [](const auto& op) {
        return op->name == "move";
    });
    return moves;
}

// Copies of the operations other than MOVE, with sites from `first_site` on shifted to 0.
OperationList moves_removed(const OperationList& ops, int first_site) {
    OperationList kept;
    for (const auto& op : ops) {
        if (op->name != "move") {
            // Each operation is cloned so that shifting its targets never renames the caller's
            // objects. The tests later check that the originals keep their sites.
            auto copy = op->clone();
            for (int& target : copy->targets) {
                // For example, with first_site 1000, the sites 1000, 1003 and 1007 become 0, 3 and
                // 7, which fit an 8-qubit unitary. MOVEs are dropped because their targets are not
                // gate qubits.
                target -= first_site;
            }
            kept.push_back(copy);
        }
    }
    return kept;
}

::testing::AssertionResult in_basis_or_move(const OperationList& ops, const Basis& basis) {
    std::set<std::string> allowed(basis.begin(), basis.end());
    // Besides the basis, only measure, reset, sync and move may appear. The first operation
    // outside this set is reported with its index and name.
    allowed.insert({"measure", "reset", "sync", "move"});
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (allowed.count(ops[i]->name) == 0) {
            return ::testing::AssertionFailure()
                   << "operation " << i << " (" << ops[i]->name << ") is outside the basis";
        }
    }
    return ::testing::AssertionSuccess();
}

// A random circuit with an occasional gate of three qubits, which the expansion stage splits.
// The routing builder gives every gate an angle; the rules match a gate only with the parameter
// count of its name, so fixed gates lose theirs.
OperationList random_circuit(std::mt19937& rng, int qubits) {
    // Only these rotation names keep the angle drawn by the generator; every other gate is rebuilt
    // without parameters.
    static const std::set<std::string> kRotations{"rz", "ry", "rzz", "cp"};
    OperationList ops = test_support::random_na_circuit(rng, qubits, 30, false);
    for (auto& op : ops) {
        if (kRotations.count(op->name) == 0) {
            op = create_gate(op->name, op->targets, {}, false);
        }
    }
    // The targets 0, qubits - 1 and 1 are distinct only when there are at least three qubits; with
    // 3 qubits they are 0, 2 and 1.
    if (qubits >= 3) {
        // The upper bound is inclusive, so the ccx can also land after the last gate, though
        // always before the measurements appended below.
        std::uniform_int_distribution<std::size_t> at(0, ops.size());
        ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(at(rng)),
                   create_gate("ccx", {0, qubits - 1, 1}, {}, false));
    }
    for (int q = 0; q < qubits; ++q) {
        ops.push_back(create_gate("measure", {q}, {}, false));
    }
    return ops;
}

struct LevelCase {
    const char* label;
    int opt_level;
};

class TranspileNAProperty : public ::testing::TestWithParam<LevelCase> {};

TEST_P(TranspileNAProperty, InBasisReplaysOnCoupledPairsAndKeepsTheUnitary) {
    const int level = GetParam().opt_level;
    // Each level gets its own seed, 5150 + level, so the four instances test different circuits
    // and devices.
    std::mt19937 rng(5150 + static_cast<unsigned>(level));
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Between 2 and 5 qubits are drawn. The device is drawn before the circuit, both from this
        // generator.
        const int qubits = std::uniform_int_distribution<int>(2, 5)(rng);
        const NAQpuConfig device = test_support::random_na_device(rng, qubits);
        const OperationList circuit = random_circuit(rng, qubits);
        // The targets are copied before the run so that, afterwards, the test can show the
        // caller's shared operations were not relabelled in place.
        std::vector<std::vector<int>> targets_before;
        for (const auto& op : circuit) {
            targets_before.push_back(op->targets);
        }
        const Basis& basis = bases()[static_cast<std::size_t>(round) % bases().size()];

        const TranspileResult result = run(circuit, qubits, device, level, basis);

        // The caller's count comes back unchanged. The mappings are empty, and parse_time is zero
        // because no text was parsed.
        EXPECT_EQ(result.num_qubits, qubits);
        EXPECT_TRUE(result.initial_mapping.empty());
        EXPECT_TRUE(result.final_mapping.empty());
        EXPECT_EQ(result.timings.parse_time, 0.0);
        EXPECT_TRUE(in_basis_or_move(result.basis_gate_list, basis));
        // The routed list is replayed from the expected home of each qubit, turning site-level
        // operations back into logical ones for the comparisons below.
        const auto replay = test_support::replay_na_route(
            result.basis_gate_list, device, test_support::expected_homes(device, qubits));
        // Only the unitary parts are compared, up to global phase, with a tolerance of 1e-7.
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(
            test_support::circuit_unitary(unitary_part(circuit), qubits),
            test_support::circuit_unitary(unitary_part(replay.logical), qubits),
            1e-7));
        std::vector<int> measured;
        for (const auto& op : replay.logical) {
            if (op->name == "measure") {
                measured.push_back(op->targets[0]);
            }
        }
        // After sorting, the list must equal 0..qubits-1, so a lost measurement and a duplicated
        // one both fail.
        std::sort(measured.begin(), measured.end());
        std::vector<int> all(static_cast<std::size_t>(qubits));
        for (int q = 0; q < qubits; ++q) {
            all[static_cast<std::size_t>(q)] = q;
        }
        EXPECT_EQ(measured, all);
        for (std::size_t i = 0; i < circuit.size(); ++i) {
            EXPECT_EQ(circuit[i]->targets, targets_before[i]) << "the caller's operation " << i;
        }
        // Stops after the first failing round, so a single fault does not repeat across all 40
        // rounds.
        if (HasFailure()) {
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels,
                         TranspileNAProperty,
                         ::testing::Values(LevelCase{"Level0", 0},
                                           LevelCase{"Level1", 1},
                                           LevelCase{"Level2", 2},
                                           LevelCase{"Level3", 3}),
                         test_support::CaseName{});

// Levels 1 to 3 share the first stage, so routing sees the same list: the MOVEs of the three
// results must be the same, in the same order, whatever the second stage did between them.
TEST(TranspileNA, SecondStageKeepsTheMovesOfTheRouting) {
    std::mt19937 rng(31);
    for (int round = 0; round < 20; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 5)(rng);
        const NAQpuConfig device = test_support::random_na_device(rng, qubits);
        const OperationList circuit = random_circuit(rng, qubits);
        // Level 1 is the reference. The sizes are asserted first, so the indexed loop stays in
        // range.
        const OperationList reference = moves_of(run(circuit, qubits, device, 1).basis_gate_list);
        for (int level : {2, 3}) {
            const OperationList moves =
                moves_of(run(circuit, qubits, device, level).basis_gate_list);
            ASSERT_EQ(moves.size(), reference.size()) << "round " << round << ", level " << level;
            for (std::size_t i = 0; i < moves.size(); ++i) {
                // Targets and arguments are compared together; the MOVE objects themselves may
                // differ.
                EXPECT_EQ(std::tie(moves[i]->targets, moves[i]->arg_value),
                          std::tie(reference[i]->targets, reference[i]->arg_value))
                    << "round " << round << ", level " << level << ", move " << i;
            }
        }
    }
}

// h on a site, a MOVE, h on the same site: the two h act on different atoms when the MOVE
// changes who sits there, so they must not cancel across it; without the MOVE they do.
TEST(TranspileNA, OptimizerDoesNotReachAcrossAMove) {
    // Each call builds a new h object on site 100, so the two h gates are distinct pointers.
    const auto h = [] { return create_gate("h", {100}, {}, false); };
    const auto move = std::make_shared<Move>(std::vector<int>{0}, std::vector<double>{100, 0});
    const OperationList across{h(), move, h()};
    const OperationList optimized =
        detail::optimize_between_moves(across, 1, std::nullopt, 1, false);
    // EXPECT_EQ on shared pointers compares identity, so the very same objects must come back in
    // the same order, not copies.
    ASSERT_EQ(optimized.size(), 3u);
    EXPECT_EQ(optimized[0], across[0]);
    EXPECT_EQ(optimized[1], move);
    EXPECT_EQ(optimized[2], across[2]);

    // With the MOVE first, both h gates fall in one stretch and cancel, leaving the MOVE object
    // alone.
    const OperationList within{move, h(), h()};
    const OperationList cancelled =
        detail::optimize_between_moves(within, 1, std::nullopt, 1, false);
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0], move);
}

// Each stretch is optimized on dense labels; every object, kept or new, leaves with its sites.
TEST(TranspileNA, StretchesKeepTheirSites) {
    const auto move = std::make_shared<Move>(std::vector<int>{0}, std::vector<double>{0, 1000});
    const auto rz = [](int site, double angle) {
        return create_gate("rz", {site}, {angle}, false);
    };
    // The sites are sparse: the two rz on 1000 can merge, and the cx gates join 1000, 1003 and
    // 1007 on either side of the MOVE.
    const OperationList routed{rz(1000, 0.25),
                               rz(1000, 0.5),
                               create_gate("cx", {1007, 1000}, {}, false),
                               move,
                               create_gate("h", {1003}, {}, false),
                               create_gate("cx", {1003, 1007}, {}, false)};
    for (int level : {1, 2, 3}) {
        const OperationList optimized =
            detail::optimize_between_moves(routed, level, std::nullopt, 1, false);
        // The non-MOVE sites must be exactly {1000, 1003, 1007}, so every operation optimized on
        // dense labels, old or new, must be mapped back.
        std::set<int> sites;
        for (const auto& op : optimized) {
            if (op->name != "move") {
                sites.insert(op->targets.begin(), op->targets.end());
            }
        }
        EXPECT_EQ(sites, (std::set<int>{1000, 1003, 1007})) << "level " << level;
        // The caller's cx gates must keep their targets, so relabelling must happen on copies.
        EXPECT_EQ(routed[2]->targets, (std::vector<int>{1007, 1000}));
        EXPECT_EQ(routed[5]->targets, (std::vector<int>{1003, 1007}));
        // Both lists are shifted down by 1000 with MOVEs removed, then compared as 8-qubit
        // unitaries within 1e-9.
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(
            test_support::circuit_unitary(moves_removed(routed, 1000), 8),
            test_support::circuit_unitary(moves_removed(optimized, 1000), 8),
            1e-9))
            << "level " << level;
    }
    // Level 7 must throw. Afterwards the caller's list must still carry its original sites.
    EXPECT_THROW(detail::optimize_between_moves(routed, 7, std::nullopt, 1, false),
                 std::runtime_error);
    EXPECT_EQ(routed[0]->targets, (std::vector<int>{1000}));
    EXPECT_EQ(routed[5]->targets, (std::vector<int>{1003, 1007}));
}

TEST(TranspileNA, AnUnsupportedLevelFailsAlsoWhenTheCircuitBeginsWithAMove) {
    const auto move = std::make_shared<Move>(std::vector<int>{0}, std::vector<double>{0, 100});
    EXPECT_THROW(
        {
            try {
                // The list holds only a MOVE, but the level must still be rejected with this exact
                // message. The error is rethrown so EXPECT_THROW sees it.
                detail::optimize_between_moves({move}, 4, std::nullopt, 1, false);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unsupported optimization level: 4");
                throw;
            }
        },
        std::runtime_error);
}

// Which error wins tells the stages apart: the first optimizer stage, then the rules, then the
// mapping, then the second optimizer stage.
struct ErrorCase {
    const char* label;
    int opt_level;
    std::string mapping_type;
    // When set, an rzz gate is added and the basis becomes {"cx", "h"}, so the decomposition rules
    // fail with "Cannot decompose".
    bool undecomposable_gate;
    std::string message;
};

class TranspileNAErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TranspileNAErrors, StageOrderDecidesTheError) {
    const ErrorCase& c = GetParam();
    // The h and cx are in the first basis, so without rzz only the mapping type or the level can
    // fail.
    OperationList circuit{create_gate("h", {0}, {}, false), create_gate("cx", {0, 1}, {}, false)};
    if (c.undecomposable_gate) {
        circuit.push_back(create_gate("rzz", {0, 1}, {0.5}, false));
    }
    const NAQpuConfig device = pair_device(2);
    const Basis basis = c.undecomposable_gate ? Basis{"cx", "h"} : bases()[0];
    try {
        run(circuit, 2, device, c.opt_level, basis, c.mapping_type);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // Only a prefix as long as the expected message is compared, so a longer message with that
        // start still passes.
        EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
}

const char* const kTypeMessage =
    "na_mapping_type 'Default' is not supported by the C++ backend; only 'default' is available";

// For example, at level 4, "Default" yields the mapping message while "default" yields the level
// message, so the mapping check runs before the second stage. At level -1 with rzz, the level
// error wins over "Cannot decompose".
INSTANTIATE_TEST_SUITE_P(
    Stages,
    TranspileNAErrors,
    ::testing::Values(
        ErrorCase{"CapitalDefaultFailsInMapping", 1, "Default", false, kTypeMessage},
        ErrorCase{"OtherTypeFailsInMapping",
                  1,
                  "zoned",
                  false,
                  "na_mapping_type 'zoned' is not supported by the C++ backend"},
        ErrorCase{
            "NegativeLevelBeforeRules", -1, "Default", true, "Unsupported optimization level: -1"},
        ErrorCase{"RulesBeforeMapping", 1, "Default", true, "Cannot decompose"},
        ErrorCase{"MappingBeforeSecondStage", 4, "Default", false, kTypeMessage},
        ErrorCase{"LevelAboveThreeAfterMapping",
                  4,
                  "default",
                  false,
                  "Unsupported optimization level: 4"}),
    test_support::CaseName{});

TEST(TranspileNA, MappingTypeIsCheckedWithInvalidArgument) {
    const OperationList circuit{create_gate("cx", {0, 1}, {}, false)};
    // A wrong mapping type must surface as std::invalid_argument, not only as some runtime error.
    EXPECT_THROW(run(circuit, 2, pair_device(2), 1, bases()[0], "Default"), std::invalid_argument);
}

// Without couplers no two-qubit operation can be placed: routing fails before the second stage.
TEST(TranspileNA, UnroutableDeviceFailsBeforeTheSecondStage) {
    const OperationList circuit{create_gate("cx", {0, 1}, {}, false)};
    // Without couplers, routing must fail. Level 4 is passed so that, if the second stage ran
    // first, its level message would show up instead.
    const NAQpuConfig device = test_support::na_device({0.01, 0.02}, 2, {});
    try {
        run(circuit, 2, device, 4);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("Unsupported optimization level"), std::string::npos)
            << e.what();
    }
}

// No "swap" is needed: a basis without cx or cz works when the circuit's own gates can be
// decomposed into it.
TEST(TranspileNA, BasisWithoutCxOrCzServesCircuitsThatNeedNeither) {
    const OperationList one_qubit{create_gate("h", {0}, {}, false),
                                  create_gate("t", {1}, {}, false),
                                  create_gate("measure", {0}, {}, false)};
    // There is no two-qubit gate in the basis, and none is needed, because h and t use only one
    // qubit.
    const Basis single{"rz", "sx", "x"};
    const TranspileResult result = run(one_qubit, 2, pair_device(2), 1, single);
    EXPECT_TRUE(in_basis_or_move(result.basis_gate_list, single));

    const OperationList entangling{create_gate("h", {0}, {}, false),
                                   create_gate("cx", {0, 1}, {}, false)};
    const Basis ecr{"ecr", "rz", "sx", "x"};
    const NAQpuConfig device = pair_device(2);
    // The cx must become ecr gates plus one-qubit gates. The non-empty MOVE list shows that
    // routing ran.
    const TranspileResult routed = run(entangling, 2, device, 1, ecr);
    EXPECT_TRUE(in_basis_or_move(routed.basis_gate_list, ecr));
    EXPECT_FALSE(moves_of(routed.basis_gate_list).empty());
    const auto replay = test_support::replay_na_route(
        routed.basis_gate_list, device, test_support::expected_homes(device, 2));
    EXPECT_TRUE(test_support::same_unitary_up_to_phase(
        test_support::circuit_unitary(entangling, 2),
        test_support::circuit_unitary(unitary_part(replay.logical), 2),
        1e-7));
}

TEST(TranspileNA, FromQasmTakesTheImportersCountAndTimesEveryStage) {
    const std::string text = R"(OPENQASM 2.0;
include "qelib1.inc";
qreg q[3];
creg c[3];
h q[0];
cx q[0],q[2];
ccx q[0],q[1],q[2];
measure q -> c;
)";
    const NAQpuConfig device = test_support::na_device({0.01, 0.02, 0.03}, 3, {{0, 1}, {1, 2}});
    // The qubit count is not passed in: the 3 comes from the qreg, and level 2 runs every stage.
    const TranspileResult result = transpile_na_from_qasm(text, bases()[0], device, 2, "default");
    EXPECT_EQ(result.num_qubits, 3);
    EXPECT_TRUE(result.initial_mapping.empty());
    EXPECT_TRUE(result.final_mapping.empty());
    const TranspileTimings& t = result.timings;
    EXPECT_GT(t.parse_time, 0.0);
    // The timing sums are checked with exact equality, so each total must be stored as the sum of
    // its parts.
    EXPECT_EQ(t.decomposed_time,
              t.decompose_rule_time + t.decompose_1q2q_time + t.decompose_apply_time);
    EXPECT_EQ(t.transpile_time, t.decomposed_time + t.opt_time1 + t.mapping_time + t.opt_time2);
    EXPECT_GE(t.total_time, t.transpile_time);
    EXPECT_GT(t.mapping_time, 0.0);
    const auto replay = test_support::replay_na_route(
        result.basis_gate_list, device, test_support::expected_homes(device, 3));
    // The three-qubit ccx and the cx on the path 0-1-2 need moved atoms, so the replay must count
    // at least one MOVE.
    EXPECT_GT(replay.moves, 0);
    EXPECT_TRUE(in_basis_or_move(result.basis_gate_list, bases()[0]));
}

// The caller's qubit count is returned and handed to routing as given.
TEST(TranspileNA, FromIrReturnsTheCallersCount) {
    const OperationList circuit{create_gate("x", {0}, {}, false)};
    const TranspileResult result = run(circuit, 3, pair_device(3), 0);
    EXPECT_EQ(result.num_qubits, 3);
    EXPECT_EQ(result.timings.parse_time, 0.0);
    // At level 0, x is already in the first basis, and a single result shows that no MOVE is
    // emitted without a two-qubit gate.
    ASSERT_EQ(result.basis_gate_list.size(), 1u);
    EXPECT_EQ(result.basis_gate_list[0]->name, "x");
}

}  // namespace
}  // namespace vexa
