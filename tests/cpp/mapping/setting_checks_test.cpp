/*
 * Checks that the SABRE router constructor, dense_layout_mapping and check_mcts_settings reject
 * bad settings with std::invalid_argument whose exact message names the setting and its value, and
 * accept good ones. Each row pairs a call with the message it must raise, or with an empty message
 * when it must succeed, and one parameterized test runs every row under its label. Helpers build a
 * router on a fixed four-qubit line and an MCTS config that differs from its defaults in one
 * field.
 */
#include "mapping/setting_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/gates.hpp"
#include "mapping/mcts_setting_checks.hpp"
#include "mapping/sabre.hpp"
#include "mapping/sabre_layout.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

const CouplingList kLine{{0, 1}, {1, 2}, {2, 3}};

struct SettingRow {
    const char* label;
    std::function<void()> call;
    std::string message;  // empty when the call succeeds
};

class SettingCheckTest : public ::testing::TestWithParam<SettingRow> {};

TEST_P(SettingCheckTest, NamesTheSetting) {
    const SettingRow& row = GetParam();
    if (row.message.empty()) {
        EXPECT_NO_THROW(row.call());
        return;
    }
    // If nothing is thrown, control reaches FAIL; an exception of another type escapes the catch
    // and the test errors.
    try {
        row.call();
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        // e.what() is a C string, so comparing it with the std::string compares content.
        EXPECT_EQ(e.what(), row.message);
    }
}

// Only threshold, weight, decay and single-qubit fidelities vary; every other constructor argument
// stays fixed, so each row changes one setting.
SABRE sabre(double threshold, double weight, double decay, std::vector<double> singles = {}) {
    return SABRE(kLine, {}, singles, "vf2_layout", {}, threshold, 0.5, 20, weight, decay);
}

MCTSSearchConfig mcts(const std::function<void(MCTSSearchConfig&)>& change) {
    MCTSSearchConfig config;
    change(config);
    return config;
}

INSTANTIATE_TEST_SUITE_P(
    Rows,
    SettingCheckTest,
    ::testing::Values(
        SettingRow{"sabre_defaults", [] { sabre(-1.0, 0.5, 0.001); }, ""},
        SettingRow{"sabre_nan_threshold",
                   [] { sabre(std::nan(""), 0.5, 0.001); },
                   "fidelity_threshold must be a number, got nan"},
        SettingRow{"sabre_nan_weight",
                   [] { sabre(-1.0, std::nan(""), 0.001); },
                   "weight must be a number, got nan"},
        SettingRow{"sabre_full_single_fidelities",
                   [] {
                       sabre(-1.0, 0.5, 0.001, {0.9, 0.9, 0.9, 0.9});
                   },
                   ""},
        SettingRow{"sabre_short_single_fidelities",
                   [] { sabre(-1.0, 0.5, 0.001, {0.9}); },
                   "single_qubit_fidelities has 1 entries, but coupling_list reaches qubit 3"},
        SettingRow{"dense_targets_within",
                   [] {
                       dense_layout_mapping({CX({0, 1})}, kLine, {}, {}, 2, 0.5);
                   },
                   ""},
        SettingRow{"dense_target_beyond",
                   [] {
                       // Qubit 3 exists on kLine but is not below num_logical 2, so the bound is
                       // the logical count, not the chip size.
                       dense_layout_mapping({CX({0, 3})}, kLine, {}, {}, 2, 0.5);
                   },
                   "Logical qubit 3 of gate cx is not below num_logical (2)"},
        SettingRow{"mcts_defaults", [] { check_mcts_settings(MCTSSearchConfig{}); }, ""},
        SettingRow{"mcts_score_layer_negative",
                   [] { check_mcts_settings(mcts([](auto& c) { c.score_layer = -2; })); },
                   "score_layer must be 0 or more, got -2"},
        SettingRow{"mcts_no_rollouts",
                   [] { check_mcts_settings(mcts([](auto& c) { c.mode_sim.second.first = 0; })); },
                   "mode_sim rollouts and window must be at least 1, got (0, 10)"},
        SettingRow{"mcts_nan_decay",
                   [] {
                       // NaN compares false with every bound, so it needs its own rejection by
                       // name.
                       check_mcts_settings(
                           mcts([](auto& c) { c.score_decay_rate_depth = std::nan(""); }));
                   },
                   "score_decay_rate_depth must be a number, got nan"}),
    test_support::CaseName());

}  // namespace
}  // namespace vexa
