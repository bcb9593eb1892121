// Monte-Carlo tree-search routing: the caller hands over a dependency graph of one- and
// two-qubit interaction nodes, a coupling graph and a start placement; the router searches a
// sequence of SWAPs, executes every node as soon as its qubits are adjacent and returns the
// routed gates on physical qubits (each SWAP as three "cx") with the final layout.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexa {

/// One gate of a dependency-graph node: logical targets in the input, physical in the result.
struct MCTSGateSpec {
    std::string name;
    std::vector<int> targets;
    std::vector<double> params;
};

/// A dependency-graph node: one interaction on one or two logical qubits and its gates.
struct MCTSDGNode {
    int id = -1;
    /// One qubit (executable once ready) or two (an interaction of qubits[0] and qubits[1]).
    std::vector<int> qubits;
    /// Every gate of the node in circuit order; targets must be among `qubits`.
    std::vector<MCTSGateSpec> gates;
    std::vector<int> successors;
    std::vector<int> predecessors;
    /// Carried from the input; the search does not read it.
    int num_gate_2q = 0;
};

/// Largest accepted `selec_times`, `score_layer` and rollout count and window of `mode_sim`:
/// the search's work grows with each, and beyond these a call would run for hours.
inline constexpr int kMaxSelecTimes = 1000;
inline constexpr int kMaxScoreLayer = 1000;
inline constexpr int kMaxSimulationRollouts = 1000;
inline constexpr int kMaxSimulationWindow = 1000;

/// The dependency graph and the search options of one routing call.
struct MCTSSearchConfig {
    std::unordered_map<int, MCTSDGNode> DG;
    int num_q_log = 0;
    /// Entry i is the physical qubit of logical qubit i; `num_q_log` distinct entries.
    std::vector<int> init_mapping;
    /// "depth" selects depth mode, "no_swap" requires the start placement to execute every
    /// node; any other value is size mode.
    std::string objective = "size";
    /// Selection rule ("KS" adds the exploration term) and its exploration constant.
    std::pair<std::string, double> select_mode{"KS", 20.0};
    std::string mode_BP = "globalscore";
    std::string mode_decision = "global_score";
    /// Rollout rule, then rollouts per simulation and look-ahead window in nodes.
    std::pair<std::string, std::pair<int, int>> mode_sim{"fix_cx_num", {50, 10}};
    int score_layer = 5;
    bool use_prune = true;
    bool use_hash = true;
    double score_decay_rate_size = 0.7;
    double score_decay_rate_depth = 0.85;
};

/// The coupling graph: physical qubits are 0 to the largest id in `nodes` or `edges`; edges
/// are undirected and their order is the order in which candidate SWAPs are met.
struct MCTSArchitectureGraph {
    std::vector<int> nodes;
    std::vector<std::pair<int, int>> edges;
};

/// The routed gates on physical qubits, in emission order, and the virtual → physical layout
/// after the last SWAP.
struct MCTSRoutingResult {
    std::vector<MCTSGateSpec> gates;
    std::unordered_map<int, int> final_layout;
};

/// The router. Holds its whole search state and a random generator seeded once from the
/// system's random device, so results vary from run to run. Movable, not copyable; a
/// moved-from router may only be destroyed or assigned to. Calls of `execute_routing` on one
/// object are serialised internally, and `selec_times` may be read or written meanwhile.
class CppMCTSRouting {
  public:
    struct Impl;

    /// A router whose decisions each spend `selec_times` progress iterations.
    explicit CppMCTSRouting(int selec_times);
    ~CppMCTSRouting();
    CppMCTSRouting(CppMCTSRouting&&) noexcept;
    CppMCTSRouting& operator=(CppMCTSRouting&&) noexcept;
    CppMCTSRouting(const CppMCTSRouting&) = delete;
    CppMCTSRouting& operator=(const CppMCTSRouting&) = delete;

    int selec_times() const;
    /// Applies from the next search on; a running search keeps the value it started with.
    void set_selec_times(int selec_times);

    /// Routes the dependency graph of `config` on `graph`, starting from config.init_mapping.
    /// `initial_layout` (virtual → physical) is carried through the SWAPs into the result's
    /// final layout; only keys below `num_q_vir` are kept.
    /// Throws std::runtime_error "Architecture graph is empty" for a graph without an id ≥ 0,
    /// std::invalid_argument "<setting> must be at most <bound>" for `selec_times`,
    /// `score_layer` or the rollouts or window of `mode_sim` beyond the bounds above, and
    /// std::invalid_argument for inputs the search cannot route (selec_times below 1, a bad
    /// start placement, malformed nodes or graph, a negative edge end, an interaction whose
    /// qubits lie in different parts of the coupling graph), std::out_of_range for an id that
    /// names no node, and std::runtime_error for the search's own impasses.
    MCTSRoutingResult execute_routing(const MCTSSearchConfig& config,
                                      const MCTSArchitectureGraph& graph,
                                      const std::unordered_map<int, int>& initial_layout,
                                      int num_q_vir);

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vexa
