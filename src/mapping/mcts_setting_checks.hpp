// The search options of MCTS routing that no search can honour: a NaN constant poisons every
// score comparison, a negative look-ahead or an empty rollout budget leaves nothing to search.
#pragma once

#include "mapping/mcts_routing.hpp"

namespace vexa {

/// Throws std::invalid_argument naming the option and the allowed values when score_layer is
/// negative, either int of mode_sim is below 1, or the select_mode constant or a decay rate is
/// NaN. Options the search reads in a documented way (any objective string, an unread
/// mode_decision, score_layer 0) pass.
void check_mcts_settings(const MCTSSearchConfig& config);

}  // namespace vexa
