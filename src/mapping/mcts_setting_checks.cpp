/*
 * Validates an MCTSSearchConfig before a search by throwing std::invalid_argument for a negative
 * score_layer or a mode_sim rollout count or window below 1, and by passing the select_mode
 * constant and both decay rates to require_number.
 */
#include "mapping/mcts_setting_checks.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "mapping/setting_checks.hpp"

namespace vexa {

void check_mcts_settings(const MCTSSearchConfig& config) {
    if (config.score_layer < 0) {
        throw std::invalid_argument("score_layer must be 0 or more, got " +
                                    std::to_string(config.score_layer));
    }
    const auto [rollouts, window] = config.mode_sim.second;
    // Both numbers of the pair must be at least 1, so a setting such as (0, 3) is rejected.
    if (rollouts < 1 || window < 1) {
        throw std::invalid_argument("mode_sim rollouts and window must be at least 1, got (" +
                                    std::to_string(rollouts) + ", " + std::to_string(window) + ")");
    }
    require_number("select_mode constant", config.select_mode.second);
    require_number("score_decay_rate_size", config.score_decay_rate_size);
    require_number("score_decay_rate_depth", config.score_decay_rate_depth);
}

}  // namespace vexa
