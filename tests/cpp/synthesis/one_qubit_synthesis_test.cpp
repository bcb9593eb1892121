/*
 * Tests the one-qubit synthesis that turns a 2×2 unitary into gates of a chosen basis. The public
 * single_qubit_unitary_to_basis takes a SynMatrix, a target qubit and an optional set of names,
 * and returns operations. The detail overload takes a fixed 2×2 and a SingleQubitForm and appends
 * GateRecords, which to_operations turns into operations through the gate factory. The checks
 * cover several properties: every output rebuilds its input up to global phase and uses only
 * allowed names within a gate bound, and the detail gate counts agree with the records written.
 * They also cover exact gate lists for known matrices, together with mod_2pi and
 * decompose_single_qubit.
 */
#include "synthesis/one_qubit_synthesis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "support/synthesis_matrices.hpp"

namespace {

using test_support::oracle_gate;
using test_support::SynMatrix;
using vexa::BasisSet;
using vexa::OperationList;

constexpr double kPi = std::numbers::pi;

// A basis to pass in, together with the names the output may then use.
struct Family {
    std::string name;
    BasisSet basis;
    std::set<std::string> allowed;
};

const std::vector<Family>& families() {
    // A basis holding u3 yields u3 even beside rotations, and one holding u yields u. rz with ry
    // gives rz and ry, and adding rx leaves that choice unchanged; rz with rx and rx with ry give
    // their own pairs. No basis, an empty one, or one without these names falls back to u3.
    static const std::vector<Family> list = {
        {"absent", std::nullopt, {"u3"}},
        {"u3_with_rotations", std::set<std::string>{"u3", "rz", "ry"}, {"u3"}},
        {"u", std::set<std::string>{"u", "rz", "ry", "cx"}, {"u"}},
        {"zyz", std::set<std::string>{"rz", "ry"}, {"rz", "ry"}},
        {"zyz_with_rx", std::set<std::string>{"rz", "ry", "rx"}, {"rz", "ry"}},
        {"zxz", std::set<std::string>{"rz", "rx", "cz"}, {"rz", "rx"}},
        {"xyx", std::set<std::string>{"rx", "ry"}, {"rx", "ry"}},
        {"empty_set", std::set<std::string>{}, {"u3"}},
        {"no_family", std::set<std::string>{"h", "cx"}, {"u3"}},
    };
    return list;
}

// The list's unitary on one qubit: its gates moved onto qubit 0.
SynMatrix rebuilt(const OperationList& ops) {
    // The gates target other qubits, so each is cloned and moved to qubit 0 before a one-qubit
    // matrix is built; the input list itself is left untouched.
    OperationList moved;
    for (const auto& op : ops) {
        auto copy = op->clone();
        copy->targets = {0};
        moved.push_back(copy);
    }
    return test_support::circuit_matrix(moved, 1);
}

TEST(SingleQubitSynthesis, EveryFamilyRebuildsEveryCaseUpToPhase) {
    // Each case runs against every family, with the gates placed on qubit 6.
    for (const auto& c : test_support::one_qubit_cases(200, 12)) {
        for (const auto& f : families()) {
            SCOPED_TRACE(c.name + " in " + f.name);
            const OperationList ops = vexa::single_qubit_unitary_to_basis(c.matrix, 6, f.basis);
            // Global phase is free, so the distance is taken up to phase.
            EXPECT_LT(test_support::phase_distance(rebuilt(ops), c.matrix), 1e-11);
            // Every family must manage with at most three gates.
            EXPECT_LE(ops.size(), 3u);
            for (const auto& op : ops) {
                EXPECT_TRUE(f.allowed.count(op->name)) << op->name;
                EXPECT_EQ(op->targets, std::vector<int>{6});
            }
        }
    }
}

// Reduces operations to name and argument pairs so they can be compared with a table.
std::vector<std::pair<std::string, std::vector<double>>> described(const OperationList& ops) {
    std::vector<std::pair<std::string, std::vector<double>>> out;
    for (const auto& op : ops) out.emplace_back(op->name, op->arg_value);
    return out;
}

void expect_gates(const OperationList& ops,
                  const std::vector<std::pair<std::string, std::vector<double>>>& expected) {
    const auto got = described(ops);
    // The sizes are asserted so that the loops below never index past either list.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first) << "gate " << i;
        ASSERT_EQ(got[i].second.size(), expected[i].second.size()) << "gate " << i;
        for (std::size_t k = 0; k < got[i].second.size(); ++k) {
            // Angles are compared within 1e-12, so π and −π count as different.
            EXPECT_NEAR(got[i].second[k], expected[i].second[k], 1e-12) << "gate " << i;
        }
    }
}

// The count agrees with the gates written, also for matrices at and near the identity, where
// the middle angle alone cannot decide.
TEST(SingleQubitSynthesis, U3GateCountMatchesTheGatesWritten) {
    std::vector<SynMatrix> matrices;
    for (const auto& c : test_support::one_qubit_cases(200, 31)) matrices.push_back(c.matrix);
    // Middle angles sit at 0, tiny values, and at or just beside 1e-6 and 3, up to π; the outer
    // angles sit at or just beside 0, π and 2π.
    for (double theta : {0.0,
                         1e-13,
                         1e-9,
                         5e-7,
                         1e-6 * (1.0 - 1e-9),
                         1e-6,
                         1e-6 * (1.0 + 1e-9),
                         1e-6 * (1.0 + 1e-4),
                         2.999,
                         3.0 * (1.0 - 1e-9),
                         3.0,
                         3.0 * (1.0 + 1e-9),
                         3.1,
                         kPi - 1e-13,
                         kPi}) {
        for (double phi : {0.0, 1e-13, 0.4, -kPi}) {
            for (double lam : {0.0, -1e-13, kPi, 2.0 * kPi - 1e-14}) {
                matrices.push_back(oracle_gate("u3", {theta, phi, lam}));
            }
        }
    }
    for (const SynMatrix& m : matrices) {
        // The detail API works on the fixed 2×2 form; the predicted count must equal the number of
        // records written exactly.
        const auto fixed = vexa::matrix_utils::fixed::from_matrix<2>(m);
        vexa::detail::GateRecords gates;
        vexa::detail::single_qubit_unitary_to_basis(
            fixed, 0, vexa::detail::SingleQubitForm{}, gates);
        EXPECT_EQ(vexa::detail::single_qubit_u3_gate_count(fixed), gates.size());
    }
}

// The pulse forms' count from below never exceeds the gates written, and meets them for most
// matrices; the cases put the middle angle at and next to 0, a quarter and a half turn, next to
// 1e-6 and 3 (where the angle stops being told from the magnitudes alone), and the outer angles
// at and next to the values where a phase gate drops out.
TEST(SingleQubitSynthesis, PulseGatesAtLeastNeverExceedTheGatesWritten) {
    std::vector<SynMatrix> matrices;
    for (const auto& c : test_support::one_qubit_cases(200, 41)) matrices.push_back(c.matrix);
    const double quarter = kPi / 2.0;
    // The grid alone adds 16·7·6 = 672 matrices to the seeded cases.
    for (double theta : {0.0,
                         1e-13,
                         1e-6 * (1.0 - 1e-4),
                         1e-6 * (1.0 + 1e-4),
                         1e-5,
                         0.7,
                         quarter - 1e-8,
                         quarter - 1e-13,
                         quarter,
                         quarter + 1e-9,
                         quarter + 1e-7,
                         2.9,
                         3.0 - 1e-5,
                         3.0 + 1e-5,
                         kPi - 1e-13,
                         kPi}) {
        for (double phi : {0.0, 1e-13, 1e-7, -quarter, quarter, kPi, 0.4}) {
            for (double lam : {0.0, -1e-13, quarter, -quarter + 1e-13, kPi, 1.3}) {
                matrices.push_back(oracle_gate("u3", {theta, phi, lam}));
            }
        }
    }
    using Pulses = vexa::detail::SingleQubitForm;
    // Each form gives its family, phase-gate name, pulse name and whether x may be used, read back
    // below as family, z, pulse and use_x.
    const std::vector<Pulses> forms = {
        {Pulses::Family::kPulses, "rz", "sx", true},
        {Pulses::Family::kPulses, "rz", "sx", false},
        {Pulses::Family::kPulses, "p", "h", false},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(std::string(form.pulse) + (form.use_x ? " with x" : ""));
        std::size_t met = 0;
        for (const SynMatrix& m : matrices) {
            const auto fixed = vexa::matrix_utils::fixed::from_matrix<2>(m);
            vexa::detail::GateRecords gates;
            vexa::detail::single_qubit_unitary_to_basis(fixed, 0, form, gates);
            // single_qubit_gates_at_least is only a lower bound, while single_qubit_gate_count
            // must be exact.
            const std::size_t at_least = vexa::detail::single_qubit_gates_at_least(fixed, form);
            EXPECT_LE(at_least, gates.size());
            EXPECT_EQ(vexa::detail::single_qubit_gate_count(fixed, form), gates.size());
            met += at_least == gates.size() ? 1 : 0;
        }
        EXPECT_GT(met, matrices.size() / 2);
        // Away from those values the count from below is the count.
        std::mt19937_64 rng(8);
        // Haar samples avoid the special angles, so for them the bound must equal the written
        // count.
        for (int k = 0; k < 100; ++k) {
            const auto fixed =
                vexa::matrix_utils::fixed::from_matrix<2>(test_support::haar_unitary(2, rng));
            vexa::detail::GateRecords gates;
            vexa::detail::single_qubit_unitary_to_basis(fixed, 0, form, gates);
            EXPECT_EQ(vexa::detail::single_qubit_gates_at_least(fixed, form), gates.size());
        }
    }
}

// The u3 form writes only u3, and a pulse form only its phase gate, its pulse and, when it may,
// x: the synthesis pass takes a one-qubit synthesis to be inside any basis that holds those
// names without looking at its gates. The cases are the edge cases above (turns at and next to
// 0, a quarter and a half, outer angles where a phase gate drops out) and random unitaries.
TEST(SingleQubitSynthesis, FormsWriteOnlyTheirOwnNames) {
    std::vector<SynMatrix> matrices;
    for (const auto& c : test_support::one_qubit_cases(200, 43)) matrices.push_back(c.matrix);
    const double quarter = kPi / 2.0;
    for (double theta : {0.0, 1e-13, 1e-6, quarter - 1e-13, quarter, quarter + 1e-9, 2.9, kPi}) {
        for (double phi : {0.0, 1e-13, -quarter, quarter, kPi, 0.4}) {
            for (double lam : {0.0, -1e-13, quarter, -quarter + 1e-13, kPi, 1.3}) {
                matrices.push_back(oracle_gate("u3", {theta, phi, lam}));
            }
        }
    }
    std::mt19937_64 rng(17);
    for (int k = 0; k < 200; ++k) matrices.push_back(test_support::haar_unitary(2, rng));
    using Form = vexa::detail::SingleQubitForm;
    // The u3 form needs no phase or pulse name, hence the null pointers.
    const std::vector<Form> forms = {
        {Form::Family::kU3, nullptr, nullptr, false},
        {Form::Family::kPulses, "rz", "sx", true},
        {Form::Family::kPulses, "rz", "sx", false},
        {Form::Family::kPulses, "p", "h", false},
        {Form::Family::kPulses, "p", "sx", true},
    };
    for (const auto& form : forms) {
        // own starts as the u3 form's single name and is replaced for pulse forms.
        std::set<std::string> own = {"u3"};
        if (form.family == Form::Family::kPulses) {
            own = {form.z, form.pulse};
            if (form.use_x) own.insert("x");
        }
        // The trace label is the first name in sorted order followed by the count: {rz, sx, x}
        // gives rz3, {h, p} gives h2 and {u3} gives u31.
        SCOPED_TRACE(*own.begin() + std::to_string(own.size()));
        for (const SynMatrix& m : matrices) {
            vexa::detail::GateRecords gates;
            // Qubit 3 is arbitrary, since only the names are checked.
            vexa::detail::single_qubit_unitary_to_basis(
                vexa::matrix_utils::fixed::from_matrix<2>(m), 3, form, gates);
            for (const auto& gate : gates) {
                EXPECT_TRUE(own.contains(gate.name)) << gate.name;
            }
        }
    }
}

TEST(SingleQubitSynthesis, ListedCases) {
    const BasisSet zyz = std::set<std::string>{"rz", "ry"};
    const BasisSet xyx = std::set<std::string>{"rx", "ry"};
    const BasisSet zxz = std::set<std::string>{"rz", "rx"};
    // Written out: scaling the identity by -1 would give off-diagonal -0.0, whose argument is pi.
    const SynMatrix minus_i = {{-1.0, 0.0}, {0.0, -1.0}};
    struct Case {
        std::string name;
        SynMatrix u;
        BasisSet basis;
        std::vector<std::pair<std::string, std::vector<double>>> expected;
    };
    const std::vector<Case> cases = {
        {"identity_absent", oracle_gate("id"), std::nullopt, {}},
        {"identity_xyx", oracle_gate("id"), xyx, {}},
        {"minus_identity_absent", minus_i, std::nullopt, {{"u3", {0, -kPi, -kPi}}}},
        {"minus_identity_zyz", minus_i, zyz, {}},
        {"z_absent", oracle_gate("z"), std::nullopt, {{"u3", {0, 0, -kPi}}}},
        {"z_zyz", oracle_gate("z"), zyz, {{"rz", {-kPi}}}},
        {"z_xyx", oracle_gate("z"), xyx, {{"rx", {-kPi}}, {"ry", {kPi}}}},
        {"x_zyz", oracle_gate("x"), zyz, {{"rz", {-kPi}}, {"ry", {kPi}}}},
        {"x_xyx", oracle_gate("x"), xyx, {{"rx", {-kPi}}}},
        {"h_zyz", oracle_gate("h"), zyz, {{"ry", {-kPi / 2}}, {"rz", {-kPi}}}},
        {"rz_zyz", oracle_gate("rz", {0.3}), zyz, {{"rz", {0.3}}}},
        {"rz_xyx",
         oracle_gate("rz", {0.3}),
         xyx,
         {{"rx", {-kPi / 2}}, {"ry", {0.3}}, {"rx", {kPi / 2}}}},
        {"rx_zxz", oracle_gate("rx", {0.3}), zxz, {{"rx", {0.3}}}},
        {"ry_zxz",
         oracle_gate("ry", {0.3}),
         zxz,
         {{"rz", {-kPi / 2}}, {"rx", {0.3}}, {"rz", {kPi / 2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The gates go on qubit 0, and expect_gates checks names and angles in order.
        expect_gates(vexa::single_qubit_unitary_to_basis(c.u, 0, c.basis), c.expected);
    }
}

// A generic u3 matrix yields one three-argument gate, u3 or u by the rule in families(). Names are
// case-sensitive, so upper-case names fall back to u3.
TEST(SingleQubitSynthesis, FamilyChoiceAndGateClasses) {
    const SynMatrix u = oracle_gate("u3", {0.4, 0.5, 0.6});
    struct Case {
        std::string name;
        BasisSet basis;
        std::string first;
    };
    const std::vector<Case> cases = {
        {"u3_and_rotations", std::set<std::string>{"u3", "rz", "ry"}, "u3"},
        {"u_and_rotations", std::set<std::string>{"u", "rz", "ry"}, "u"},
        {"h_cx", std::set<std::string>{"h", "cx"}, "u3"},
        {"empty", std::set<std::string>{}, "u3"},
        {"upper_case_names_ignored", std::set<std::string>{"U", "RZ", "RY"}, "u3"},
    };
    for (const auto& c : cases) {
        const OperationList ops = vexa::single_qubit_unitary_to_basis(u, 2, c.basis);
        ASSERT_EQ(ops.size(), 1u) << c.name;
        EXPECT_EQ(ops[0]->name, c.first) << c.name;
        EXPECT_EQ(ops[0]->arg_value.size(), 3u);
    }
    const OperationList u3 = vexa::single_qubit_unitary_to_basis(u, 0, std::nullopt);
    // The name alone is not enough: the operations must be of the concrete gate classes.
    EXPECT_NE(dynamic_cast<vexa::U3*>(u3[0].get()), nullptr);
    const OperationList u_gate =
        vexa::single_qubit_unitary_to_basis(u, 0, std::set<std::string>{"u"});
    EXPECT_NE(dynamic_cast<vexa::U*>(u_gate[0].get()), nullptr);
    const OperationList rotations =
        vexa::single_qubit_unitary_to_basis(u, 0, std::set<std::string>{"rz", "ry"});
    ASSERT_EQ(rotations.size(), 3u);
    EXPECT_NE(dynamic_cast<vexa::RZ*>(rotations[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<vexa::RY*>(rotations[1].get()), nullptr);
}

// Device bases: a phase gate with sx (and x), u1 with u2, a phase gate with h.
struct DeviceFamily {
    std::string name;
    std::set<std::string> basis;
    std::set<std::string> allowed;
    std::size_t most;
};

const std::vector<DeviceFamily>& device_families() {
    // Pulse families may need five gates, as in the generic case below (rz sx rz sx rz); u1 with
    // u2 needs at most two.
    static const std::vector<DeviceFamily> list = {
        {"rz_sx_x", {"cx", "rz", "sx", "x"}, {"rz", "sx", "x"}, 5},
        {"rz_sx", {"rz", "sx", "cz"}, {"rz", "sx"}, 5},
        {"p_sx_x", {"p", "sx", "x", "cx"}, {"p", "sx", "x"}, 5},
        {"u1_sx", {"u1", "sx"}, {"u1", "sx"}, 5},
        {"u1_u2", {"u1", "u2", "cx"}, {"u1", "u2"}, 2},
        {"rz_h", {"h", "s", "t", "cx", "rz"}, {"rz", "h"}, 5},
    };
    return list;
}

TEST(SingleQubitSynthesis, DeviceFamiliesRebuildEveryCaseUpToPhase) {
    for (const auto& c : test_support::one_qubit_cases(200, 31)) {
        for (const auto& f : device_families()) {
            SCOPED_TRACE(c.name + " in " + f.name);
            const OperationList ops = vexa::single_qubit_unitary_to_basis(c.matrix, 3, f.basis);
            EXPECT_LT(test_support::phase_distance(rebuilt(ops), c.matrix), 1e-11);
            EXPECT_LE(ops.size(), f.most);
            for (const auto& op : ops) {
                EXPECT_TRUE(f.allowed.count(op->name)) << op->name;
                EXPECT_EQ(op->targets, std::vector<int>{3});
            }
        }
    }
}

// The short forms: a lone phase gate for a diagonal unitary, one pulse between phase gates at
// a quarter turn, x for a half turn where x is allowed.
TEST(SingleQubitSynthesis, DeviceFamilyShortForms) {
    struct Case {
        std::string name;
        SynMatrix u;
        std::set<std::string> basis;
        std::string names;
    };
    const std::set<std::string> ibm{"cx", "rz", "sx", "x"};
    const std::set<std::string> clifford_t{"h", "s", "t", "cx", "rz"};
    // Expected names are space-separated in order, in their shortest form. The identity writes
    // nothing, h in {cx, rz, sx, x} becomes rz sx rz, and y becomes rz x. Without x, a half turn
    // takes two sx pulses, and a basis holding u3 keeps u3 even beside sx and rz.
    const std::vector<Case> cases = {
        {"identity", oracle_gate("id"), ibm, ""},
        {"rz", oracle_gate("rz", {0.3}), ibm, "rz"},
        {"z_as_p", oracle_gate("z"), {"p", "sx"}, "p"},
        {"t_as_u1", oracle_gate("t"), {"u1", "u2"}, "u1"},
        {"sx", oracle_gate("sx"), ibm, "sx"},
        {"h", oracle_gate("h"), ibm, "rz sx rz"},
        {"quarter_turn", oracle_gate("u3", {kPi / 2, 0.2, 0.7}), ibm, "rz sx rz"},
        {"x", oracle_gate("x"), ibm, "x"},
        {"y", oracle_gate("y"), ibm, "rz x"},
        {"half_turn_without_x", oracle_gate("u3", {kPi, 0.2, 0.7}), {"rz", "sx"}, "rz sx sx rz"},
        {"generic", oracle_gate("u3", {0.4, 0.5, 0.6}), ibm, "rz sx rz sx rz"},
        {"h_itself", oracle_gate("h"), clifford_t, "h"},
        {"rx_in_h", oracle_gate("rx", {0.4}), clifford_t, "h rz h"},
        {"quarter_turn_u2", oracle_gate("u3", {kPi / 2, 0.2, 0.7}), {"u1", "u2"}, "u2"},
        {"generic_u2", oracle_gate("u3", {0.4, 0.5, 0.6}), {"u1", "u2"}, "u2 u2"},
        {"u3_keeps_its_row", oracle_gate("u3", {0.4, 0.5, 0.6}), {"u3", "sx", "rz"}, "u3"},
    };
    for (const auto& c : cases) {
        const OperationList ops = vexa::single_qubit_unitary_to_basis(c.u, 0, c.basis);
        std::string names;
        // Joins the names with single spaces, with no leading space.
        for (const auto& op : ops) names += (names.empty() ? "" : " ") + op->name;
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_LT(test_support::phase_distance(rebuilt(ops), c.u), 1e-11) << c.name;
    }
}

// Records of more names than are kept at once, repeated: each operation is what create_gate
// builds from its record, of the right class and with its targets and values.
TEST(ToOperations, BuildsWhatCreateGateBuildsFromEachRecord) {
    using vexa::detail::GateRecord;
    // Distinct constants of equal text are looked up each by their own address.
    static const char kRzAgain[] = "rz";
    // The fields are name, two target slots, three parameter slots, and how many of each are used;
    // the records mix one-qubit gates with two-qubit cx and ecr and a three-valued u3.
    const std::vector<GateRecord> records = {
        {"rz", {0, 0}, {0.5, 0, 0}, 1, 1},
        {"sx", {1, 0}, {}, 1, 0},
        {"cx", {1, 0}, {}, 2, 0},
        {"x", {0, 0}, {}, 1, 0},
        {"u3", {2, 0}, {0.1, 0.2, 0.3}, 1, 3},
        {"rz", {2, 0}, {-0.25, 0, 0}, 1, 1},
        {"ecr", {0, 2}, {}, 2, 0},
        {kRzAgain, {1, 0}, {1.5, 0, 0}, 1, 1},
        {"sx", {0, 0}, {}, 1, 0},
        {"cx", {2, 1}, {}, 2, 0},
    };
    const OperationList ops = vexa::detail::to_operations(records);
    ASSERT_EQ(ops.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const GateRecord& r = records[i];
        // Only the first target_count targets and param_count values count, so the first record
        // becomes rz on qubit 0 with 0.5.
        const std::vector<int> targets(r.targets.begin(), r.targets.begin() + r.target_count);
        const std::vector<double> params(r.params.begin(), r.params.begin() + r.param_count);
        const auto expected = vexa::create_gate(r.name, targets, params, false);
        // typeid of the dereferenced pointers compares the dynamic classes.
        EXPECT_EQ(typeid(*ops[i]), typeid(*expected)) << i;
        EXPECT_EQ(ops[i]->name, expected->name) << i;
        EXPECT_EQ(ops[i]->targets, expected->targets) << i;
        EXPECT_EQ(ops[i]->arg_value, expected->arg_value) << i;
    }
}

// A bad record after a good one makes to_operations throw, carrying the factory's runtime_error
// message.
TEST(ToOperations, AnUnknownNameRaisesTheFactorysError) {
    const std::vector<vexa::detail::GateRecord> records = {{"rz", {0, 0}, {0.5, 0, 0}, 1, 1},
                                                           {"nope", {0, 0}, {}, 1, 0}};
    try {
        vexa::detail::to_operations(records);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "nope is not supported");
    }
}

// mod_2pi(x, tol) maps into [−π, π). π itself wraps to −π, and so does π − 5e-13 with tol 1e-12,
// though it stays put with tol 0; 7 maps to 7 − 2π ≈ 0.717.
TEST(Mod2Pi, WrapsIntoTheHalfOpenInterval) {
    EXPECT_EQ(vexa::mod_2pi(kPi, 0.0), -kPi);
    EXPECT_EQ(vexa::mod_2pi(-kPi, 0.0), -kPi);
    EXPECT_EQ(vexa::mod_2pi(-kPi, 1e-12), -kPi);
    const double just_below = kPi - 5e-13;
    EXPECT_EQ(vexa::mod_2pi(just_below, 1e-12), -kPi);
    EXPECT_NEAR(vexa::mod_2pi(just_below, 0.0), just_below, 1e-15);
    EXPECT_NEAR(vexa::mod_2pi(3.0, 0.0), 3.0, 1e-15);
    EXPECT_NEAR(vexa::mod_2pi(-3.0, 0.0), -3.0, 1e-15);
    EXPECT_NEAR(vexa::mod_2pi(7.0, 0.0), 7.0 - 2 * kPi, 1e-15);
    EXPECT_NEAR(vexa::mod_2pi(-7.0, 0.0), -7.0 + 2 * kPi, 1e-15);
}

// Checks the Euler convention: θ lies in [0, π], and e^{i·phase} times rz(φ), ry(θ), rz(λ),
// combined by test_support::product, matches u within 1e-13.
TEST(DecomposeSingleQubit, AnglesRebuildTheMatrix) {
    std::mt19937_64 rng(4);
    for (int i = 0; i < 100; ++i) {
        const SynMatrix u = test_support::haar_unitary(2, rng);
        const vexa::EulerAngles e = vexa::decompose_single_qubit(u);
        EXPECT_GE(e.theta, 0.0);
        EXPECT_LE(e.theta, kPi);
        const SynMatrix back = vexa::matrix_utils::scalar_multiply(
            std::polar(1.0, e.phase),
            test_support::product({oracle_gate("rz", {e.phi}),
                                   oracle_gate("ry", {e.theta}),
                                   oracle_gate("rz", {e.lam})}));
        EXPECT_LT(test_support::max_distance(back, u), 1e-13);
    }
}

}  // namespace
