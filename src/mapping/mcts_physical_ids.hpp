// Dense physical ids for MCTS routing on an architecture graph whose ids are sparse: the
// router's tables are sized by the largest id squared, so such a graph is routed as its dense
// renumbering (ascending, so that every order by id stays the same) and the result mapped back.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "mapping/mcts_routing.hpp"

namespace vexa {

class MCTSPhysicalRenumbering {
  public:
    /// Renumbers when the largest id of the graph exceeds twice the number of ids in use (graph
    /// nodes and edge ends, start placement and layout entries up to the largest graph id)
    /// plus kSlack; otherwise, and for a graph with a negative edge end (which the router
    /// rejects), active() is false and nothing is copied.
    MCTSPhysicalRenumbering(const MCTSSearchConfig& config,
                            const MCTSArchitectureGraph& graph,
                            const std::unordered_map<int, int>& initial_layout);

    static constexpr std::size_t kSlack = 64;

    bool active() const { return !ids_.empty(); }
    const MCTSSearchConfig& config() const { return config_; }
    const MCTSArchitectureGraph& graph() const { return graph_; }
    const std::unordered_map<int, int>& initial_layout() const { return initial_layout_; }

    /// `result` with gate targets and layout values back in the caller's ids.
    MCTSRoutingResult restore(MCTSRoutingResult result) const;
    /// The router's message about a physical qubit, naming the caller's id.
    std::string restore_message(const std::string& message) const;

  private:
    int to_dense(int id);
    int to_caller(int id) const;

    std::vector<int> ids_;
    // Entries beyond the largest graph id get ids from ids_.size() on, in order of appearance.
    std::vector<int> beyond_;
    MCTSSearchConfig config_;
    MCTSArchitectureGraph graph_;
    std::unordered_map<int, int> initial_layout_;
};

}  // namespace vexa
