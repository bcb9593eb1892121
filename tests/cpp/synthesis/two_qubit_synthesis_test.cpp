#include "synthesis/two_qubit_synthesis.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "core/gate_factory.hpp"
#include "support/synthesis_matrices.hpp"
#include "synthesis/weyl_decomposition.hpp"

namespace {

using test_support::circuit_matrix;
using test_support::oracle_gate;
using test_support::phase_distance;
using test_support::SynMatrix;
using vexa::BasisSet;
using vexa::OperationList;

constexpr double kPi = std::numbers::pi;

int count_named(const OperationList& ops, const std::string& name) {
    int n = 0;
    for (const auto& op : ops) n += op->name == name ? 1 : 0;
    return n;
}

int count_two_qubit(const OperationList& ops) {
    int n = 0;
    for (const auto& op : ops) n += op->targets.size() == 2 ? 1 : 0;
    return n;
}

std::vector<std::string> names(const OperationList& ops) {
    std::vector<std::string> out;
    for (const auto& op : ops) out.push_back(op->name);
    return out;
}

// Puts the synthesized gates on qubits (0, 1) of a two-qubit oracle circuit whatever q0 and q1
// were, so the rebuilt matrix is comparable with the input.
SynMatrix rebuilt(const OperationList& ops, int q0, int q1) {
    OperationList moved;
    for (const auto& op : ops) {
        auto copy = op->clone();
        for (int& t : copy->targets) t = t == q0 ? 0 : (t == q1 ? 1 : -1);
        moved.push_back(copy);
    }
    return circuit_matrix(moved, 2);
}

struct BasisCase {
    std::string name;
    BasisSet basis;
    std::string entangler;  // the two-qubit gate the basis writes CX blocks with
    int entanglers_per_cx;
};

const std::vector<BasisCase>& basis_cases() {
    static const std::vector<BasisCase> cases = {
        {"absent", std::nullopt, "cx", 1},
        {"u3_cx", std::set<std::string>{"u3", "cx"}, "cx", 1},
        {"rz_ry_cx", std::set<std::string>{"rz", "ry", "cx"}, "cx", 1},
        {"rx_ry_cz", std::set<std::string>{"rx", "ry", "cz"}, "cz", 1},
        {"h_cz_rz_ry", std::set<std::string>{"h", "cz", "rz", "ry"}, "cz", 1},
        {"rz_rx_iswap", std::set<std::string>{"rz", "rx", "iswap"}, "iswap", 2},
        {"u_ecr", std::set<std::string>{"u", "ecr"}, "ecr", 1},
        {"cx_rz_sx_x", std::set<std::string>{"cx", "rz", "sx", "x"}, "cx", 1},
        {"cz_rz_sx_x", std::set<std::string>{"cz", "rz", "sx", "x"}, "cz", 1},
        {"ecr_rz_sx_x", std::set<std::string>{"ecr", "rz", "sx", "x"}, "ecr", 1},
        {"h_s_t_cx_rz", std::set<std::string>{"h", "s", "t", "cx", "rz"}, "cx", 1},
        {"cz_u3", std::set<std::string>{"cz", "u3"}, "cz", 1},
        {"p_sx_cz", std::set<std::string>{"p", "sx", "cz"}, "cz", 1},
        {"u1_u2_cx", std::set<std::string>{"u1", "u2", "cx"}, "cx", 1},
        {"unusable_basis", std::set<std::string>{"t", "sx"}, "cx", 1},
    };
    return cases;
}

// Property over the hard cases and seeded Haar-random unitaries: every basis rebuilds the input
// up to global phase, and uses exactly the CX count its Weyl coefficients call for.
TEST(TwoQubitSynthesis, RebuildsEveryCaseInEveryBasisWithTheNeededCxCount) {
    for (const auto& c : test_support::two_qubit_cases(60, 2024)) {
        const vexa::WeylDecomposition w = vexa::weyl_decompose(c.matrix);
        const int needed = vexa::select_best_nbasis(w.a, w.b, w.c, 0.0);
        for (const auto& b : basis_cases()) {
            SCOPED_TRACE(c.name + " in basis " + b.name);
            const OperationList ops = vexa::two_qubit_unitary_to_basis(c.matrix, 0, 1, b.basis);
            EXPECT_LT(phase_distance(rebuilt(ops, 0, 1), c.matrix), 1e-7);
            if (vexa::matrix_utils::is_identity(c.matrix, 1e-10)) {
                EXPECT_TRUE(ops.empty());
                continue;
            }
            if (ops.size() == 1 && ops[0]->targets.size() == 2) {
                // Recognised as a whole: only a gate the basis offers.
                EXPECT_TRUE(!b.basis || b.basis->count(ops[0]->name) ||
                            (ops[0]->name == "cx" && b.name == "unusable_basis"))
                    << ops[0]->name;
                continue;
            }
            EXPECT_EQ(count_two_qubit(ops), needed * b.entanglers_per_cx);
            EXPECT_EQ(count_named(ops, b.entangler), needed * b.entanglers_per_cx);
            if (!b.basis) continue;
            const bool usable = b.name != "unusable_basis";
            for (const auto& op : ops) {
                if (usable) {
                    EXPECT_TRUE(b.basis->count(op->name)) << op->name;
                } else {
                    EXPECT_TRUE(op->name == "u3" || op->name == "cx") << op->name;
                }
            }
        }
    }
}

// Counting agrees with the gates the synthesis writes wherever it answers, and answers for the
// u3 and pulse forms whenever the basis has cx.
TEST(TwoQubitSynthesis, GateCountsMatchTheGatesWritten) {
    std::vector<SynMatrix> matrices;
    for (const auto& c : test_support::two_qubit_cases(60, 77)) matrices.push_back(c.matrix);
    // Local unitaries, whose one-qubit factors sit at the identity or close to it.
    const OperationList nearly_identity = {vexa::create_gate("u3", {0}, {1e-13, 0.0, 0.0}, false)};
    const OperationList local = {vexa::create_gate("u3", {0}, {0.3, 0.1, 0.2}, false),
                                 vexa::create_gate("u3", {1}, {0.0, 0.0, 1e-13}, false)};
    matrices.push_back(circuit_matrix(nearly_identity, 2));
    matrices.push_back(circuit_matrix(local, 2));
    for (const SynMatrix& m : matrices) {
        const auto u = vexa::matrix_utils::fixed::from_matrix<4>(m);
        for (const auto& b : basis_cases()) {
            SCOPED_TRACE("basis " + b.name);
            const vexa::detail::SingleQubitForm form = vexa::detail::single_qubit_form(b.basis);
            const auto counts = vexa::detail::two_qubit_gate_counts(u, b.basis, form);
            vexa::detail::GateRecords gates;
            vexa::detail::two_qubit_unitary_to_basis(u, 0, 1, b.basis, form, gates);
            if (b.name == "absent" || b.name == "u3_cx" || b.name == "cx_rz_sx_x" ||
                b.name == "h_s_t_cx_rz") {
                ASSERT_TRUE(counts.has_value());
            }
            if (!counts) continue;
            EXPECT_EQ(counts->total, gates.size());
            std::size_t one = 0;
            std::size_t two = 0;
            for (const auto& g : gates) {
                if (g.target_count == 2) {
                    ++two;
                    EXPECT_STREQ(g.name, counts->two_qubit_name);
                } else {
                    ++one;
                    const std::string name = g.name;
                    if (form.family == vexa::detail::SingleQubitForm::Family::kU3) {
                        EXPECT_EQ(name, "u3");
                    } else {
                        EXPECT_TRUE(name == form.z || name == form.pulse ||
                                    (form.use_x && name == "x"))
                            << name;
                    }
                }
            }
            EXPECT_EQ(counts->one_qubit, one);
            EXPECT_EQ(counts->two_qubit, two);
        }
    }
}

// A count told when to stop gives the full two-qubit count and a total that reaches the bound
// exactly when the full total does, never above the full one; without stopping it is the full
// count. Blocks around a class of three cx, whose factors sit near the identity, are among the
// cases, so that both ways of answering come up.
TEST(TwoQubitSynthesis, CountsStoppedAtABoundDecideAsTheFullCount) {
    std::vector<SynMatrix> matrices;
    for (const auto& c : test_support::two_qubit_cases(40, 91)) matrices.push_back(c.matrix);
    const SynMatrix three = test_support::product(
        {oracle_gate("rxx", {0.8}), oracle_gate("ryy", {0.3}), oracle_gate("rzz", {0.1})});
    const SynMatrix two =
        test_support::product({oracle_gate("rxx", {0.8}), oracle_gate("ryy", {0.3})});
    std::mt19937_64 rng(5);
    for (const SynMatrix* core : {&three, &two}) {
        matrices.push_back(*core);
        const SynMatrix side = vexa::matrix_utils::tensor_product(
            test_support::haar_unitary(2, rng), test_support::haar_unitary(2, rng));
        matrices.push_back(test_support::product({side, *core}));
        matrices.push_back(test_support::product({*core, side}));
        matrices.push_back(test_support::product({side, *core, side}));
    }
    int stopped = 0;
    int full = 0;
    for (const SynMatrix& m : matrices) {
        const auto u = vexa::matrix_utils::fixed::from_matrix<4>(m);
        for (const auto& b : basis_cases()) {
            const vexa::detail::SingleQubitForm form = vexa::detail::single_qubit_form(b.basis);
            const auto whole = vexa::detail::two_qubit_gate_counts(u, b.basis, form);
            for (std::size_t enough = 0; enough <= 12; ++enough) {
                SCOPED_TRACE("basis " + b.name + ", bound " + std::to_string(enough));
                const auto counts = vexa::detail::two_qubit_gate_counts(u, b.basis, form, enough);
                ASSERT_EQ(counts.has_value(), whole.has_value());
                if (!counts) continue;
                EXPECT_FALSE(whole->partial);
                EXPECT_EQ(counts->two_qubit, whole->two_qubit);
                EXPECT_EQ(counts->two_qubit_name, whole->two_qubit_name);
                EXPECT_EQ(counts->total >= enough, whole->total >= enough);
                EXPECT_LE(counts->total, whole->total);
                EXPECT_LE(counts->one_qubit, whole->one_qubit);
                EXPECT_EQ(counts->total, counts->one_qubit + counts->two_qubit);
                if (counts->partial) {
                    ++stopped;
                    EXPECT_GE(counts->total, enough);
                } else {
                    ++full;
                    EXPECT_EQ(counts->total, whole->total);
                    EXPECT_EQ(counts->one_qubit, whole->one_qubit);
                }
            }
        }
    }
    EXPECT_GT(stopped, 0);
    EXPECT_GT(full, 0);
}

// Into u3 the one-qubit factors between the cx are counted from the interaction's coefficients:
// sweeps of each coefficient in fine steps across the chamber and past its edges, and classes
// of three cx with the two smaller coefficients within 1e-4 of zero (where a factor between
// the cx turns little), between local one-qubit unitaries so that the outer factors vary too,
// give the counts of the gates written, whole and stopped at every bound.
TEST(TwoQubitSynthesis, U3CountsAlongSweepsOfTheCoefficientsMatchTheGatesWritten) {
    std::mt19937_64 rng(13);
    const std::array<double, 3> base = {0.61, 0.37, 0.19};
    const std::vector<std::array<double, 3>> small = {
        {0.6, 2e-5, 1e-5}, {0.6, 1e-5, -5e-6}, {0.5, 3e-6, 2e-6}, {0.7, 8e-5, 7e-5}};
    for (int coefficient = 0; coefficient < 4; ++coefficient) {
        const int steps = coefficient < 3 ? 240 : static_cast<int>(3 * small.size()) - 1;
        for (int step = 0; step <= steps; ++step) {
            std::array<double, 3> abc = base;
            if (coefficient < 3) {
                abc[static_cast<std::size_t>(coefficient)] = -0.2 + 1.2 * step / 240.0;
            } else {
                abc = small[static_cast<std::size_t>(step / 3)];
            }
            const SynMatrix core = test_support::product({oracle_gate("rxx", {2.0 * abc[0]}),
                                                          oracle_gate("ryy", {2.0 * abc[1]}),
                                                          oracle_gate("rzz", {2.0 * abc[2]})});
            const SynMatrix m =
                step % 3 == 0 ? core
                              : test_support::product({vexa::matrix_utils::tensor_product(
                                                           test_support::haar_unitary(2, rng),
                                                           test_support::haar_unitary(2, rng)),
                                                       core});
            const auto u = vexa::matrix_utils::fixed::from_matrix<4>(m);
            for (const auto& b : basis_cases()) {
                if (b.name != "absent" && b.name != "u3_cx") continue;
                SCOPED_TRACE("basis " + b.name + ", coefficient " + std::to_string(coefficient) +
                             ", step " + std::to_string(step));
                const vexa::detail::SingleQubitForm form = vexa::detail::single_qubit_form(b.basis);
                vexa::detail::GateRecords gates;
                vexa::detail::two_qubit_unitary_to_basis(u, 0, 1, b.basis, form, gates);
                const auto whole = vexa::detail::two_qubit_gate_counts(u, b.basis, form);
                ASSERT_TRUE(whole.has_value());
                EXPECT_EQ(whole->total, gates.size());
                for (std::size_t enough = 0; enough <= 11; ++enough) {
                    const auto counts =
                        vexa::detail::two_qubit_gate_counts(u, b.basis, form, enough);
                    ASSERT_TRUE(counts.has_value());
                    EXPECT_EQ(counts->total >= enough, gates.size() >= enough) << enough;
                    EXPECT_LE(counts->total, gates.size()) << enough;
                }
            }
        }
    }
}

// The count of `u` equals the gates written for it, and a count stopped at any bound up to 11
// decides as the written gates do and never exceeds them.
void expect_counts_of_written(const vexa::matrix_utils::fixed::Mat4& u,
                              const BasisSet& basis,
                              const vexa::detail::SingleQubitForm& form,
                              const vexa::detail::GateRecords& written) {
    const auto whole = vexa::detail::two_qubit_gate_counts(u, basis, form);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->total, written.size());
    for (std::size_t enough = 0; enough <= 11; ++enough) {
        const auto counts = vexa::detail::two_qubit_gate_counts(u, basis, form, enough);
        ASSERT_TRUE(counts.has_value());
        EXPECT_EQ(counts->total >= enough, written.size() >= enough) << enough;
        EXPECT_LE(counts->total, written.size()) << enough;
    }
}

enum class OuterStage { first, last };

/// `u` with the one-qubit gates its synthesis writes before the first cx (or after the last)
/// undone, again while the synthesis of what is left still writes some there (at most six
/// times): the split's choice of signs may leave a turn in the rest's own stage.
SynMatrix without_outer_stage(SynMatrix u,
                              const BasisSet& basis,
                              const vexa::detail::SingleQubitForm& form,
                              OuterStage stage) {
    const SynMatrix one = vexa::matrix_utils::identity(2);
    for (int again = 0; again < 6; ++again) {
        vexa::detail::GateRecords gates;
        vexa::detail::two_qubit_unitary_to_basis(
            vexa::matrix_utils::fixed::from_matrix<4>(u), 0, 1, basis, form, gates);
        EXPECT_EQ(count_two_qubit(vexa::detail::to_operations(gates)), 3);
        // The stage's gates g1 ... gn act in that order: a first stage is undone as
        // u g1^-1 ... gn^-1, a last one as g1^-1 ... gn^-1 u.
        auto begin = gates.begin();
        auto end = gates.end();
        if (stage == OuterStage::first) {
            end = begin;
            while (end != gates.end() && end->target_count == 1) ++end;
        } else {
            begin = end;
            while (begin != gates.begin() && (begin - 1)->target_count == 1) --begin;
        }
        if (begin == end) break;
        std::vector<SynMatrix> factors;
        if (stage == OuterStage::first) factors.push_back(u);
        for (auto gate = begin; gate != end; ++gate) {
            const SynMatrix m = vexa::matrix_utils::conjugate_transpose(
                oracle_gate(gate->name,
                            std::vector<double>(gate->params.begin(),
                                                gate->params.begin() + gate->param_count)));
            factors.push_back(gate->targets[0] == 0 ? vexa::matrix_utils::tensor_product(m, one)
                                                    : vexa::matrix_utils::tensor_product(one, m));
        }
        if (stage == OuterStage::last) factors.push_back(u);
        u = test_support::product(factors);
    }
    return u;
}

/// Calls `check(angle, u, written)` for `u0` with turns by each of `angles` about x and y, on
/// either qubit or both, in place of its first (or last) stage: `u` the turned unitary and
/// `written` its synthesis.
template <typename Check>
void for_each_turned_stage(const SynMatrix& u0,
                           OuterStage stage,
                           const std::vector<double>& angles,
                           const BasisSet& basis,
                           const vexa::detail::SingleQubitForm& form,
                           const Check& check) {
    const SynMatrix one = vexa::matrix_utils::identity(2);
    for (const double angle : angles) {
        for (int side = 0; side < 3; ++side) {
            const SynMatrix turn =
                vexa::matrix_utils::tensor_product(side == 1 ? one : oracle_gate("rx", {angle}),
                                                   side == 2 ? one : oracle_gate("ry", {angle}));
            const auto u = vexa::matrix_utils::fixed::from_matrix<4>(
                stage == OuterStage::first ? test_support::product({u0, turn})
                                           : test_support::product({turn, u0}));
            SCOPED_TRACE("angle " + std::to_string(angle) + ", side " + std::to_string(side));
            vexa::detail::GateRecords written;
            vexa::detail::two_qubit_unitary_to_basis(u, 0, 1, basis, form, written);
            check(angle, u, written);
        }
    }
}

// Turns around the angles where a u3 factor stops being written: none, near 1e-6 and near a
// half turn.
const std::vector<double> kU3StageTurns = {
    0.0, 1e-9, 4e-7, 9.9999e-7, 1e-6, 1.00001e-6, 3e-6, 0.3, 2.99999, 3.0, 3.00001};

// Into u3 the factors before the first cx are counted from the first columns of the split's
// factors where both certainly turn. Unitaries whose first stage is undone and replaced by
// turns around the angles where a factor stops being written (near 0 and near a half turn),
// the identity included, give the counts of the gates written, whole and stopped at every
// bound.
TEST(TwoQubitSynthesis, U3CountsOfFirstStagesNearTheIdentityMatchTheGatesWritten) {
    namespace fixed = vexa::matrix_utils::fixed;
    const BasisSet basis = std::set<std::string>{"u3", "cx"};
    const vexa::detail::SingleQubitForm form = vexa::detail::single_qubit_form(basis);
    std::mt19937_64 rng(29);
    int unwritten_first_stages = 0;
    for (int trial = 0; trial < 12; ++trial) {
        // The first stage acts first: a unitary times its inverse leaves the rest, whose own
        // first stage may still be a turn by a half (the split's choice of signs), undone again.
        const SynMatrix u0 =
            without_outer_stage(test_support::haar_unitary(4, rng), basis, form, OuterStage::first);
        SCOPED_TRACE("trial " + std::to_string(trial));
        for_each_turned_stage(
            u0,
            OuterStage::first,
            kU3StageTurns,
            basis,
            form,
            [&](double angle, const fixed::Mat4& u, const vexa::detail::GateRecords& written) {
                unwritten_first_stages += angle == 0.0 && written.front().target_count == 2;
                expect_counts_of_written(u, basis, form, written);
            });
    }
    // The identity in place of the first stage writes no gate before the first cx.
    EXPECT_GT(unwritten_first_stages, 0);
}

// Into u3 the factors after the last cx are counted from the first rows of the split's
// factors where both certainly turn. Unitaries whose last stage is undone and replaced by
// turns around the angles where a factor stops being written, the identity included, give the
// counts of the gates written, whole and stopped at every bound.
TEST(TwoQubitSynthesis, U3CountsOfLastStagesNearTheIdentityMatchTheGatesWritten) {
    namespace fixed = vexa::matrix_utils::fixed;
    const BasisSet basis = std::set<std::string>{"u3", "cx"};
    const vexa::detail::SingleQubitForm form = vexa::detail::single_qubit_form(basis);
    std::mt19937_64 rng(31);
    int unwritten_last_stages = 0;
    for (int trial = 0; trial < 12; ++trial) {
        // The last stage acts last: its inverse times the unitary leaves the rest, whose own
        // last stage may still hold a turn by a half (the folds' choice of signs), undone again;
        // one such turn tends to stay.
        const SynMatrix u0 =
            without_outer_stage(test_support::haar_unitary(4, rng), basis, form, OuterStage::last);
        SCOPED_TRACE("trial " + std::to_string(trial));
        for_each_turned_stage(
            u0,
            OuterStage::last,
            kU3StageTurns,
            basis,
            form,
            [&](double angle, const fixed::Mat4& u, const vexa::detail::GateRecords& written) {
                const bool two_written = written.size() >= 3 &&
                                         written[written.size() - 1].target_count == 1 &&
                                         written[written.size() - 2].target_count == 1;
                unwritten_last_stages += angle == 0.0 && !two_written;
                expect_counts_of_written(u, basis, form, written);
            });
    }
    // With the last stage undone a factor of it goes unwritten: fewer than two gates follow the
    // last cx.
    EXPECT_GT(unwritten_last_stages, 0);
}

// Turns around the angles where a pulse factor's count from below changes (none, a quarter
// turn, a half turn) and where the rows or columns stop settling it. tan(angle / 2)^2 is 0.8
// at about 1.4611 and 1.25 at about 1.6805.
const std::vector<double> kPulseStageTurns = {0.0,
                                              1e-9,
                                              9.9999e-7,
                                              1e-6,
                                              3e-6,
                                              0.3,
                                              1.45,
                                              1.4611,
                                              1.47,
                                              1.5707963267948966 - 1e-9,
                                              1.5707963267948966,
                                              1.5707963267948966 + 1e-9,
                                              1.67,
                                              1.6805,
                                              1.69,
                                              2.99999,
                                              3.0,
                                              2 * 1.5707963267948966};

// For unitaries of `trials` seeded ones whose outer stage is undone and replaced by each of
// kPulseStageTurns: the counts of the gates written, whole and stopped at every bound up to
// past the whole count (pulses write up to five gates a factor). Returns how many of those
// syntheses write fewer than six gates in that stage.
int expect_pulse_counts_of_turned_stages(const BasisSet& basis,
                                         OuterStage stage,
                                         int trials,
                                         std::uint64_t seed) {
    namespace fixed = vexa::matrix_utils::fixed;
    const vexa::detail::SingleQubitForm form = vexa::detail::single_qubit_form(basis);
    std::mt19937_64 rng(seed);
    int short_stages = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // The stage undone may still leave a turn in the rest's own (the folds' and the split's
        // choice of signs), undone again.
        const SynMatrix u0 =
            without_outer_stage(test_support::haar_unitary(4, rng), basis, form, stage);
        SCOPED_TRACE("trial " + std::to_string(trial));
        for_each_turned_stage(
            u0,
            stage,
            kPulseStageTurns,
            basis,
            form,
            [&](double, const fixed::Mat4& u, const vexa::detail::GateRecords& written) {
                std::size_t in_stage = 0;
                if (stage == OuterStage::last) {
                    for (auto gate = written.rbegin();
                         gate != written.rend() && gate->target_count == 1;
                         ++gate) {
                        ++in_stage;
                    }
                } else {
                    for (auto gate = written.begin();
                         gate != written.end() && gate->target_count == 1;
                         ++gate) {
                        ++in_stage;
                    }
                }
                short_stages += in_stage < 6 ? 1 : 0;
                const auto whole = vexa::detail::two_qubit_gate_counts(u, basis, form);
                ASSERT_TRUE(whole.has_value());
                EXPECT_EQ(whole->total, written.size());
                for (std::size_t enough = 0; enough <= written.size() + 1; ++enough) {
                    const auto counts = vexa::detail::two_qubit_gate_counts(u, basis, form, enough);
                    ASSERT_TRUE(counts.has_value());
                    EXPECT_EQ(counts->total >= enough, written.size() >= enough) << enough;
                    EXPECT_LE(counts->total, written.size()) << enough;
                }
            });
    }
    return short_stages;
}

// Into {cx, rz, sx, x} the factors after the last cx are first counted from below from the
// first rows of the split's factors. Unitaries whose last stage is undone and replaced by turns
// around the angles where that count changes (none, a quarter turn, a half turn) and where the
// rows stop settling it give the counts of the gates written, whole and stopped at every bound.
TEST(TwoQubitSynthesis, PulseCountsOfLastStagesNearQuarterTurnsMatchTheGatesWritten) {
    const BasisSet basis = std::set<std::string>{"cx", "rz", "sx", "x"};
    // Quarter turns and turns by nothing write fewer than three gates a factor after the last
    // cx.
    EXPECT_GT(expect_pulse_counts_of_turned_stages(basis, OuterStage::last, 10, 37), 50);
}

// Into the pulse forms the factors before the first cx are counted from below from the first
// columns of the split's factors, and the constant factor between the last two cx once per
// form. In each pulse form (sx with and without x, h), unitaries whose first or last stage is
// undone and replaced by turns around the angles where the count from below changes give the
// counts of the gates written, whole and stopped at every bound.
TEST(TwoQubitSynthesis, PulseCountsOfOuterStagesInEveryPulseFormMatchTheGatesWritten) {
    const std::vector<std::pair<std::string, BasisSet>> bases = {
        {"sx and x", std::set<std::string>{"cx", "rz", "sx", "x"}},
        {"sx", std::set<std::string>{"cx", "rz", "sx"}},
        {"h", std::set<std::string>{"cx", "rz", "h"}},
    };
    for (const auto& [name, basis] : bases) {
        ASSERT_EQ(vexa::detail::single_qubit_form(basis).family,
                  vexa::detail::SingleQubitForm::Family::kPulses)
            << name;
        for (const OuterStage stage : {OuterStage::first, OuterStage::last}) {
            SCOPED_TRACE(name + (stage == OuterStage::first ? ", first stage" : ", last stage"));
            // Quarter turns and turns by nothing write fewer than three gates a factor there.
            EXPECT_GT(expect_pulse_counts_of_turned_stages(basis, stage, 4, 41), 20);
        }
    }
}

TEST(TwoQubitSynthesis, HaarRandomUnitariesNeedThreeCx) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 50; ++i) {
        const SynMatrix u = test_support::haar_unitary(4, rng);
        const OperationList ops = vexa::two_qubit_unitary_to_basis(u, 3, 5, std::nullopt);
        EXPECT_EQ(count_named(ops, "cx"), 3);
        EXPECT_LT(phase_distance(rebuilt(ops, 3, 5), u), 1e-7);
        for (const auto& op : ops) {
            if (op->name == "cx") {
                EXPECT_EQ(op->targets, (std::vector<int>{3, 5}));
            }
        }
    }
}

TEST(TwoQubitSynthesis, CountsFollowTheInteraction) {
    std::mt19937_64 rng(11);
    const auto local = [&]() {
        return vexa::matrix_utils::tensor_product(test_support::haar_unitary(2, rng),
                                                  test_support::haar_unitary(2, rng));
    };
    struct Case {
        std::string name;
        SynMatrix interaction;
        int cx_count;
    };
    const std::vector<Case> cases = {
        {"product", vexa::matrix_utils::identity(4), 0},
        {"cx_like", oracle_gate("cx"), 1},
        {"two_cx",
         test_support::product({oracle_gate("rxx", {0.8}), oracle_gate("ryy", {0.3})}),
         2},
        {"three_cx",
         test_support::product(
             {oracle_gate("rxx", {0.8}), oracle_gate("ryy", {0.3}), oracle_gate("rzz", {0.1})}),
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SynMatrix u = test_support::product({local(), c.interaction, local()});
        const OperationList ops = vexa::two_qubit_unitary_to_basis(u, 0, 1, std::nullopt);
        EXPECT_EQ(count_named(ops, "cx"), c.cx_count);
        EXPECT_LT(phase_distance(rebuilt(ops, 0, 1), u), 1e-7);
    }
}

TEST(TwoQubitSynthesis, DirectGatesAndTheirBasisFilter) {
    struct Case {
        std::string name;
        SynMatrix u;
        BasisSet basis;
        std::vector<std::string> expected;
    };
    const std::complex<double> phase = std::polar(1.0, 0.7);
    const std::vector<Case> cases = {
        {"near_identity",
         vexa::matrix_utils::add(
             vexa::matrix_utils::identity(4),
             vexa::matrix_utils::scalar_multiply(1e-11, vexa::matrix_utils::identity(4))),
         std::set<std::string>{"rz"},
         {}},
        {"cx", oracle_gate("cx"), std::nullopt, {"cx"}},
        {"swap", oracle_gate("swap"), std::nullopt, {"swap"}},
        {"cz_times_phase",
         vexa::matrix_utils::scalar_multiply(phase, oracle_gate("cz")),
         std::nullopt,
         {"cz"}},
        {"iswap", oracle_gate("iswap"), std::nullopt, {"iswap"}},
        {"ecr", oracle_gate("ecr"), std::nullopt, {"ecr"}},
        {"cz_in_basis", oracle_gate("cz"), std::set<std::string>{"cz", "u3"}, {"cz"}},
        {"cx_reversed_k1",
         test_support::to_synthesis_order(
             test_support::permute_qubits(test_support::gate_unitary("cx", {}), {1, 0})),
         std::nullopt,
         {"u3", "u3", "cx", "u3", "u3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OperationList ops = vexa::two_qubit_unitary_to_basis(c.u, 4, 2, c.basis);
        EXPECT_EQ(names(ops), c.expected);
        if (c.expected.size() == 1) {
            EXPECT_EQ(ops[0]->targets, (std::vector<int>{4, 2}));
        }
        EXPECT_LT(phase_distance(rebuilt(ops, 4, 2), c.u), 1e-7);
    }
}

// A direct gate times a phase and a small one-qubit rotation on either side is written as that
// gate exactly when the comparison up to phase within 1e-8 says so: rotations about x and y
// move its zero entries, those about z only its nonzero ones.
TEST(TwoQubitSynthesis, SlightlyRotatedDirectGatesFollowTheComparisonUpToPhase) {
    namespace mu = vexa::matrix_utils;
    const std::complex<double> phase = std::polar(1.0, -2.1);
    for (const std::string gate : {"cx", "cz", "swap", "iswap", "ecr"}) {
        const SynMatrix exact = mu::scalar_multiply(phase, oracle_gate(gate));
        int recognised = 0;
        int not_recognised = 0;
        for (const std::string axis : {"rx", "ry", "rz"}) {
            for (const double angle : {4e-9, 3e-7, 0.4}) {
                const SynMatrix r = oracle_gate(axis, {angle});
                for (const bool first : {true, false}) {
                    SCOPED_TRACE(gate + " " + axis + " " + std::to_string(angle));
                    const SynMatrix local = first ? mu::tensor_product(r, mu::identity(2))
                                                  : mu::tensor_product(mu::identity(2), r);
                    const SynMatrix u = mu::multiply(exact, local);
                    const bool close = mu::is_close_up_to_phase(u, oracle_gate(gate), 1e-8);
                    const OperationList ops =
                        vexa::two_qubit_unitary_to_basis(u, 0, 1, std::nullopt);
                    const bool whole = ops.size() == 1 && ops[0]->name == gate;
                    EXPECT_EQ(whole, close);
                    EXPECT_LT(phase_distance(rebuilt(ops, 0, 1), u), 1e-7);
                    (whole ? recognised : not_recognised) += 1;
                }
            }
        }
        EXPECT_GT(recognised, 0);
        EXPECT_GT(not_recognised, 0);
    }
}

// The synthesis from the Weyl stages the counts leave writes the gates of the synthesis from
// the unitary, bit for bit; where the counts leave none the unitary is the identity or a direct
// gate in the basis.
TEST(TwoQubitSynthesis, SynthesisFromTheStagesOfTheCountsWritesTheSameGates) {
    std::vector<SynMatrix> matrices;
    for (const auto& c : test_support::two_qubit_cases(40, 515)) matrices.push_back(c.matrix);
    matrices.push_back(oracle_gate("cx"));
    matrices.push_back(oracle_gate("cz"));
    matrices.push_back(vexa::matrix_utils::identity(4));
    int from_stages = 0;
    for (const SynMatrix& m : matrices) {
        const auto u = vexa::matrix_utils::fixed::from_matrix<4>(m);
        for (const auto& b : basis_cases()) {
            SCOPED_TRACE("basis " + b.name);
            const vexa::detail::SingleQubitForm form = vexa::detail::single_qubit_form(b.basis);
            const vexa::detail::HeldDirectGates held = vexa::detail::held_direct_gates(b.basis);
            vexa::detail::GateRecords expected;
            vexa::detail::two_qubit_unitary_to_basis(u, 3, 1, b.basis, form, expected);
            for (const std::size_t enough : {std::size_t{2}, std::size_t{7}, SIZE_MAX}) {
                std::optional<vexa::detail::WeylStages> stages;
                const auto counts =
                    vexa::detail::two_qubit_gate_counts(u, held, form, enough, stages);
                if (!stages) {
                    // Not counted at all for this form, or settled before the split.
                    if (counts) {
                        EXPECT_LE(expected.size(), 1U);
                    }
                    continue;
                }
                ++from_stages;
                vexa::detail::GateRecords gates;
                vexa::detail::two_qubit_stages_to_basis(*stages, 3, 1, b.basis, held, form, gates);
                ASSERT_EQ(gates.size(), expected.size());
                for (std::size_t i = 0; i < gates.size(); ++i) {
                    EXPECT_STREQ(gates[i].name, expected[i].name);
                    EXPECT_EQ(gates[i].targets, expected[i].targets);
                    EXPECT_EQ(gates[i].target_count, expected[i].target_count);
                    EXPECT_EQ(gates[i].param_count, expected[i].param_count);
                    EXPECT_EQ(std::memcmp(gates[i].params.data(),
                                          expected[i].params.data(),
                                          sizeof(double) * gates[i].param_count),
                              0);
                }
            }
        }
    }
    EXPECT_GT(from_stages, 0);
}

// A weak interaction whose fidelity loss is below 1e-12 is dropped: the result is a product
// circuit, accurate to the size of the interaction only.
TEST(TwoQubitSynthesis, NegligibleInteractionIsDropped) {
    const SynMatrix u = oracle_gate("cp", {3e-6});
    const OperationList ops = vexa::two_qubit_unitary_to_basis(u, 0, 1, std::nullopt);
    EXPECT_EQ(count_two_qubit(ops), 0);
    EXPECT_LT(phase_distance(rebuilt(ops, 0, 1), u), 1e-6);
}

TEST(TwoQubitSynthesis, SwapWithoutSwapInTheBasisTakesThreeCx) {
    const BasisSet basis = std::set<std::string>{"u3", "cx"};
    const OperationList ops = vexa::two_qubit_unitary_to_basis(oracle_gate("swap"), 0, 1, basis);
    EXPECT_EQ(count_named(ops, "cx"), 3);
    EXPECT_EQ(count_named(ops, "cx") + count_named(ops, "u3"), static_cast<int>(ops.size()));
}

TEST(TwoQubitSynthesis, CxBlocksInCzBases) {
    std::mt19937_64 rng(5);
    const SynMatrix u = test_support::haar_unitary(4, rng);
    const OperationList with_u3 =
        vexa::two_qubit_unitary_to_basis(u, 0, 1, std::set<std::string>{"u3", "cz"});
    for (std::size_t i = 0; i < with_u3.size(); ++i) {
        if (with_u3[i]->name != "cz") continue;
        // The target's Hadamard before and after the cz, as separate gate objects.
        ASSERT_GT(i, 0u);
        ASSERT_LT(i + 1, with_u3.size());
        EXPECT_EQ(with_u3[i - 1]->name, "u3");
        EXPECT_EQ(with_u3[i - 1]->targets, std::vector<int>{1});
        EXPECT_EQ(with_u3[i + 1]->name, "u3");
        EXPECT_EQ(with_u3[i + 1]->arg_value, with_u3[i - 1]->arg_value);
        EXPECT_NE(with_u3[i + 1].get(), with_u3[i - 1].get());
    }
    const OperationList with_h =
        vexa::two_qubit_unitary_to_basis(u, 0, 1, std::set<std::string>{"h", "cz", "rz", "ry"});
    int cz = 0;
    for (std::size_t i = 0; i < with_h.size(); ++i) {
        if (with_h[i]->name != "cz") continue;
        ++cz;
        EXPECT_EQ(with_h[i - 1]->name, "h");
        EXPECT_EQ(with_h[i + 1]->name, "h");
        EXPECT_EQ(with_h[i + 1]->targets, std::vector<int>{1});
    }
    EXPECT_EQ(cz, 3);
}

TEST(TwoQubitSynthesis, RepeatsExactly) {
    std::mt19937_64 rng(99);
    const SynMatrix u = test_support::haar_unitary(4, rng);
    const OperationList first = vexa::two_qubit_unitary_to_basis(u, 0, 1, std::nullopt);
    const OperationList second = vexa::two_qubit_unitary_to_basis(u, 0, 1, std::nullopt);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i]->name, second[i]->name);
        EXPECT_EQ(first[i]->arg_value, second[i]->arg_value);  // bit for bit
    }
}

TEST(SelectBestNbasis, CountsAtTheChamberCorners) {
    struct Case {
        std::string name;
        double a, b, c;
        int expected;
    };
    const std::vector<Case> cases = {
        {"zero", 0, 0, 0, 0},
        {"cx", kPi / 4, 0, 0, 1},
        {"iswap", kPi / 4, kPi / 4, 0, 2},
        {"swap", kPi / 4, kPi / 4, kPi / 4, 3},
        {"c_below_threshold", 0.3, 0.2, 1e-6, 2},
        {"c_above_threshold", 0.3, 0.2, 2e-6, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vexa::select_best_nbasis(c.a, c.b, c.c, 0.0), c.expected) << c.name;
    }
}

// The rule written out from its fidelities (the first count whose fidelity is within 1e-12 of
// the best), over coefficients inside, at the edges of and outside the Weyl chamber: c down to
// where two basis gates do, and a and b where a third gate stops being needed.
TEST(SelectBestNbasis, AgreesWithItsFidelitiesEverywhere) {
    const auto oracle = [](double a, double b, double c) {
        const auto sq = [](double x) { return x * x; };
        const double q = kPi / 4;
        const std::array<double, 4> f = {
            (sq(4 * std::cos(a) * std::cos(b) * std::cos(c)) +
             sq(4 * std::sin(a) * std::sin(b) * std::sin(c)) + 4) /
                20,
            (sq(4 * std::cos(q - a) * std::cos(-b) * std::cos(c)) +
             sq(4 * std::sin(q - a) * std::sin(-b) * std::sin(c)) + 4) /
                20,
            (sq(4 * std::cos(c)) + 4) / 20,
            1.0};
        double best = f[0];
        int k = 0;
        for (int i = 1; i < 4; ++i) {
            if (f[static_cast<std::size_t>(i)] > best + 1e-12) {
                best = f[static_cast<std::size_t>(i)];
                k = i;
            }
        }
        return k;
    };
    const std::vector<double> as = {-0.2, -0.1, 0.0, 1e-7, 0.3, kPi / 4, 0.885, 0.9, 1.6, 3.0};
    const std::vector<double> bs = {-0.9, -0.885, -0.3, 0.0, 1e-7, 0.2, kPi / 4, 0.885, 0.9, 1.6};
    const std::vector<double> cs = {0.0,
                                    1e-7,
                                    1e-6,
                                    2e-6,
                                    9.9e-5,
                                    1e-4,
                                    0.01,
                                    0.5,
                                    1.5,
                                    1.51,
                                    3.1,
                                    kPi,
                                    -1e-4,
                                    -0.3,
                                    -1.5,
                                    -3.1};
    int three = 0;
    for (double a : as) {
        for (double b : bs) {
            for (double c : cs) {
                const int k = vexa::select_best_nbasis(a, b, c, 0.0);
                EXPECT_EQ(k, oracle(a, b, c)) << a << " " << b << " " << c;
                three += k == 3 ? 1 : 0;
            }
        }
    }
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> any(-3.2, 3.2);
    for (int i = 0; i < 20000; ++i) {
        const double a = any(rng);
        const double b = any(rng);
        const double c = any(rng) * (i % 2 == 0 ? 1.0 : 1e-4);
        EXPECT_EQ(vexa::select_best_nbasis(a, b, c, 0.0), oracle(a, b, c))
            << a << " " << b << " " << c;
    }
    EXPECT_GT(three, 100);
}

TEST(DecomposeTwoQubit, ProductFormAndCounts) {
    EXPECT_THROW(
        {
            try {
                vexa::decompose_two_qubit(vexa::matrix_utils::identity(2));
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Matrix must be 4x4 for two-qubit decomposition");
                throw;
            }
        },
        std::invalid_argument);
    EXPECT_EQ(vexa::decompose_two_qubit(oracle_gate("cx")).basis_gate_count, 1);
    EXPECT_EQ(vexa::decompose_two_qubit(vexa::matrix_utils::identity(4)).basis_gate_count, 0);
    EXPECT_EQ(vexa::decompose_two_qubit(oracle_gate("iswap")).basis_gate_count, 2);
    EXPECT_EQ(vexa::decompose_two_qubit(oracle_gate("swap")).basis_gate_count, 3);

    std::mt19937_64 rng(3);
    const SynMatrix u = test_support::haar_unitary(4, rng);
    const vexa::TwoQubitDecomposition d = vexa::decompose_two_qubit(u);
    EXPECT_EQ(d.identity_a, vexa::matrix_utils::identity(4));
    EXPECT_EQ(d.identity_b, vexa::matrix_utils::identity(4));
    const SynMatrix interaction = test_support::product({oracle_gate("rxx", {-2 * d.a}),
                                                         oracle_gate("ryy", {-2 * d.b}),
                                                         oracle_gate("rzz", {-2 * d.c})});
    const SynMatrix back = vexa::matrix_utils::scalar_multiply(
        std::polar(1.0, d.global_phase), test_support::product({d.k1, interaction, d.k2}));
    EXPECT_LT(test_support::max_distance(back, u), 1e-12);
}

// The unitary synthesis keeps a block of one two-qubit gate unsynthesised when its overlap with
// the local class is below one half, which is sound only if the synthesis never writes such a
// unitary without a two-qubit gate.
TEST(LocalClassOverlap, BelowOneHalfTheSynthesisAlwaysWritesATwoQubitGate) {
    std::mt19937_64 rng(23);
    const BasisSet basis = std::set<std::string>{"u3", "cx"};
    const auto local = [&]() {
        return vexa::matrix_utils::tensor_product(test_support::haar_unitary(2, rng),
                                                  test_support::haar_unitary(2, rng));
    };
    const auto overlap = [](const SynMatrix& u) {
        return vexa::detail::local_class_overlap(vexa::matrix_utils::fixed::from_matrix<4>(u));
    };
    for (int i = 0; i < 100; ++i) {
        EXPECT_NEAR(overlap(local()), 1.0, 1e-12);
        for (const char* name : {"cx", "cz"}) {
            SCOPED_TRACE(name);
            const SynMatrix u = test_support::product({local(), oracle_gate(name), local()});
            EXPECT_LT(overlap(u), 1e-12);
            EXPECT_GE(count_two_qubit(vexa::two_qubit_unitary_to_basis(u, 0, 1, basis)), 1);
        }
    }
    // Weak interactions around the strength below which the synthesis drops them.
    int dropped = 0;
    for (const char* name : {"cp", "rzz", "rxx"}) {
        for (double theta : {1e-8, 1e-6, 3e-6, 1e-5, 1e-4, 1e-2, 0.5, kPi / 2, kPi}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(theta));
            const SynMatrix u =
                test_support::product({local(), oracle_gate(name, {theta}), local()});
            if (count_two_qubit(vexa::two_qubit_unitary_to_basis(u, 0, 1, basis)) == 0) {
                ++dropped;
                EXPECT_GT(overlap(u), 1.0 - 1e-9);
            }
        }
    }
    EXPECT_GT(dropped, 3);
    for (const auto& c : test_support::two_qubit_cases(300, 41)) {
        SCOPED_TRACE(c.name);
        if (!(overlap(c.matrix) < 0.5)) continue;
        EXPECT_GE(count_two_qubit(vexa::two_qubit_unitary_to_basis(c.matrix, 0, 1, basis)), 1);
    }
    SynMatrix broken = oracle_gate("cx");
    broken[1][2] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(overlap(broken) < 0.5);
}

}  // namespace
