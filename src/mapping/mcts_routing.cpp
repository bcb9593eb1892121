// CppMCTSRouting: the public object, the per-call set-up, the coupling-graph caches and the
// input checks the search relies on.
#include "mapping/mcts_routing.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "mapping/mcts_physical_ids.hpp"
#include "mapping/mcts_routing_impl.hpp"
#include "mapping/mcts_setting_checks.hpp"

namespace vexa {

namespace {

// Distances above this are the unreachable marker, never a real hop count.
constexpr int kLargestFiniteDistance = 268435454;

// Builds the common prefix of the dependency-graph error messages, for example "Dependency graph
// node 7".
std::string node_text(int id) { return "Dependency graph node " + std::to_string(id); }

// Takes the list by value, so sorting leaves the node's own list untouched; {3, 1, 3} sorts to {1,
// 3, 3}, where adjacent_find finds the pair.
bool has_duplicates(std::vector<int> ids) {
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

}  // namespace

CppMCTSRouting::Impl::Impl(int selec_times_value) : selec_times(selec_times_value) {
    std::random_device device("default");
    rng.seed(device());
}

// Used when dg_index does not cover an id; throws std::out_of_range for an id that is not in dg.
const MCTSDGNode& CppMCTSRouting::Impl::dg_node_by_map(int id) const {
    auto it = dg.find(id);
    if (it == dg.end()) {
        throw std::out_of_range("Dependency graph has no node " + std::to_string(id));
    }
    return it->second;
}

// Relies on dg_node_ids being sorted ascending, which set_up ensures before calling this, so front
// and back are the lowest and highest ids. Ids 10 to 19 give span 10 ≤ 4·10 + 64, so they are
// indexed from base 10; ids {0, 1000} give span 1001 > 72, so the index stays empty and every
// look-up uses the map.
void CppMCTSRouting::Impl::build_dg_index() {
    dg_index.clear();
    dg_index_base = 0;
    if (dg_node_ids.empty()) return;
    const std::int64_t low = dg_node_ids.front();
    // The span is computed in 64 bits, so ids near the ends of the int range do not overflow.
    const std::int64_t span = static_cast<std::int64_t>(dg_node_ids.back()) - low + 1;
    // Ids far apart keep to the map rather than spend memory on the gaps.
    if (span > 4 * static_cast<std::int64_t>(dg_node_ids.size()) + 64) return;
    dg_index_base = static_cast<int>(low);
    // Slots for ids absent from dg keep node == nullptr, which dg_node and indexed_node treat as
    // "not indexed".
    dg_index.resize(static_cast<std::size_t>(span));
    for (const auto& [id, node] : dg) {
        IndexedNode& entry = dg_index[static_cast<std::size_t>(id - low)];
        // Points into dg's elements, so the index must be rebuilt whenever dg is assigned, as
        // set_up does.
        entry.node = &node;
        entry.sorted_successors = node.successors;
        std::sort(entry.sorted_successors.begin(), entry.sorted_successors.end());
    }
}

// Throws std::out_of_range rather than returning a null node for an id not in the tree.
CppMCTSRouting::Impl::TreeNode& CppMCTSRouting::Impl::tree_node(std::int64_t id) {
    auto* node = tree.find(id);
    if (node == nullptr) {
        throw std::out_of_range("Search tree has no node " + std::to_string(id));
    }
    return *node;
}

const CppMCTSRouting::Impl::TreeNode& CppMCTSRouting::Impl::tree_node(std::int64_t id) const {
    auto* node = tree.find(id);
    if (node == nullptr) {
        throw std::out_of_range("Search tree has no node " + std::to_string(id));
    }
    return *node;
}

// Node ids only widen the range of physical qubits. Nodes {} with edges {(0, 3)} give num_physical
// 4, with qubits 1 and 2 left isolated and unreachable.
void CppMCTSRouting::Impl::build_ag_cache(const MCTSArchitectureGraph& graph) {
    if (graph.nodes.empty() && graph.edges.empty()) {
        throw std::runtime_error("Architecture graph is empty");
    }
    int largest = -1;
    for (int node : graph.nodes) largest = std::max(largest, node);
    for (const auto& [a, b] : graph.edges) largest = std::max({largest, a, b});
    // Reached when every listed id is negative, since max never rises above -1.
    if (largest < 0) throw std::runtime_error("Architecture graph is empty");
    // Checked before any indexing, because a negative end would index outside neighbours.
    for (const auto& [a, b] : graph.edges) {
        if (a < 0 || b < 0) {
            throw std::invalid_argument("Architecture graph edge has a negative end: (" +
                                        std::to_string(a) + ", " + std::to_string(b) + ")");
        }
    }

    num_physical = largest + 1;
    const auto n = static_cast<std::size_t>(num_physical);
    // The rollout move tables depend on num_physical and the distances, so they are dropped on
    // each rebuild.
    rollout_move_at.clear();
    rollout_moves.clear();
    packed_moves.clear();
    packed_states.clear();
    neighbours.assign(n, {});
    incident_edges.assign(n, {});
    edges = graph.edges;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const auto [a, b] = edges[k];
        neighbours[a].push_back(b);
        neighbours[b].push_back(a);
        incident_edges[a].push_back(static_cast<int>(k));
        // A self-loop edge is listed once in incident_edges, even though it appears twice in
        // neighbours.
        if (b != a) incident_edges[b].push_back(static_cast<int>(k));
    }
    distance.assign(n, std::vector<int>(n, kUnreachable));
    distance_flat.assign(n * n, kUnreachable);
    bfs_parent.assign(n, std::vector<int>(n, -1));
    std::vector<int> queue;
    queue.reserve(n);
    // Runs one breadth-first search per source, which costs O(n·(n + E)) in total. The vector
    // serves as a queue through a head index and is reused across sources.
    for (int s = 0; s < num_physical; ++s) {
        std::vector<int>& dist = distance[s];
        std::vector<int>& parent = bfs_parent[s];
        dist[s] = 0;
        parent[s] = s;
        queue.assign(1, s);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const int u = queue[head];
            for (int v : neighbours[u]) {
                // With unit edges, the first discovery of a node is already at its shortest
                // distance, so each node is queued once per source. The first discoverer becomes
                // the parent, so edge order decides which shortest path is recorded.
                if (dist[u] + 1 < dist[v]) {
                    dist[v] = dist[u] + 1;
                    parent[v] = u;
                    queue.push_back(v);
                }
            }
        }
        // Row s lands at offset s·num_physical in the flat block.
        std::copy(dist.begin(),
                  dist.end(),
                  distance_flat.begin() + static_cast<std::ptrdiff_t>(s) * num_physical);
    }
}

std::vector<int> CppMCTSRouting::Impl::shortest_path(int s, int t) const {
    std::vector<int> path;
    const std::vector<int>& parent = bfs_parent[s];
    if (parent[t] == -1) return path;
    for (int v = t; v != s; v = parent[v]) path.push_back(v);
    path.push_back(s);
    std::reverse(path.begin(), path.end());
    return path;
}

// Needs num_physical, distance, dg, dg_node_ids and num_q_log already set, which is why set_up
// calls it last.
void CppMCTSRouting::Impl::validate_inputs(int selec_times_value) const {
    if (selec_times_value < 1) throw std::invalid_argument("selec_times must be at least 1");
    const auto require_at_most = [](const char* setting, int value, int bound) {
        if (value > bound) {
            throw std::invalid_argument(std::string(setting) + " must be at most " +
                                        std::to_string(bound));
        }
    };
    require_at_most("selec_times", selec_times_value, kMaxSelecTimes);
    require_at_most("score_layer", score_layer, kMaxScoreLayer);
    require_at_most("mode_sim rollouts", mode_sim.second.first, kMaxSimulationRollouts);
    require_at_most("mode_sim window", mode_sim.second.second, kMaxSimulationWindow);
    if (num_q_log < 0) throw std::invalid_argument("num_q_log must not be negative");
    if (init_mapping.size() != static_cast<std::size_t>(num_q_log)) {
        throw std::invalid_argument("init_mapping must have num_q_log entries");
    }
    // Marks each physical qubit already taken, to catch two logical qubits placed on the same one.
    std::vector<bool> used(num_physical, false);
    for (int p : init_mapping) {
        if (p < 0 || p >= num_physical) {
            throw std::invalid_argument("init_mapping entry is not a physical qubit: " +
                                        std::to_string(p));
        }
        if (used[p]) {
            throw std::invalid_argument("init_mapping places two qubits on physical qubit " +
                                        std::to_string(p));
        }
        used[p] = true;
    }

    std::size_t successor_links = 0;
    std::size_t predecessor_links = 0;
    for (int id : dg_node_ids) {
        const MCTSDGNode& node = dg.at(id);
        const auto& qubits = node.qubits;
        if (qubits.empty() || qubits.size() > 2) {
            throw std::invalid_argument(node_text(id) + " must have one or two qubits");
        }
        for (int q : qubits) {
            if (q < 0 || q >= num_q_log) {
                throw std::invalid_argument(node_text(id) + " has a qubit outside num_q_log");
            }
        }
        if (qubits.size() == 2 && qubits[0] == qubits[1]) {
            throw std::invalid_argument(node_text(id) + " repeats a qubit");
        }
        for (const MCTSGateSpec& gate : node.gates) {
            for (int t : gate.targets) {
                if (std::find(qubits.begin(), qubits.end(), t) == qubits.end()) {
                    throw std::invalid_argument(node_text(id) + " has a gate target " +
                                                std::to_string(t) + " outside its qubits");
                }
            }
        }
        // Rules out repeated ids, which the link-count comparison below depends on.
        if (has_duplicates(node.successors) || has_duplicates(node.predecessors)) {
            throw std::invalid_argument(node_text(id) + " lists a neighbour twice");
        }
        for (int t : node.successors) {
            // dg_node throws std::out_of_range when the successor id names no node.
            const auto& back = dg_node(t).predecessors;
            if (std::find(back.begin(), back.end(), id) == back.end()) {
                throw std::invalid_argument(
                    "Dependency graph successor and predecessor lists disagree at node " +
                    std::to_string(id));
            }
        }
        // Called only for its throw, which checks that every predecessor id names a node.
        for (int p : node.predecessors) dg_node(p);
        successor_links += node.successors.size();
        predecessor_links += node.predecessors.size();
    }
    // Every successor link has its matching predecessor link and no list repeats an id, so
    // equal totals leave no predecessor link without its successor link.
    if (successor_links != predecessor_links) {
        throw std::invalid_argument("Dependency graph successor and predecessor lists disagree");
    }

    // Kahn's walk: every node must be reached, or the graph has a cycle.
    std::unordered_map<int, std::size_t> waiting;
    // A stack is enough here, because only the count of nodes reached matters, not their order.
    std::vector<int> ready;
    for (int id : dg_node_ids) {
        const std::size_t count = dg.at(id).predecessors.size();
        waiting[id] = count;
        if (count == 0) ready.push_back(id);
    }
    std::size_t reached = 0;
    while (!ready.empty()) {
        const int id = ready.back();
        ready.pop_back();
        ++reached;
        for (int t : dg.at(id).successors) {
            // Each link decrements its target exactly once, since the lists hold no duplicates, so
            // a node is pushed at most once.
            if (--waiting[t] == 0) ready.push_back(t);
        }
    }
    if (reached != dg_node_ids.size()) {
        throw std::invalid_argument("Dependency graph has a cycle");
    }

    // SWAPs keep every qubit inside its connected part, so a pair placed in two parts could
    // never meet.
    for (int id : dg_node_ids) {
        // These indices are in range because every qubit is below num_q_log, and init_mapping has
        // exactly num_q_log entries.
        const auto& qubits = dg.at(id).qubits;
        if (qubits.size() == 2 &&
            distance[init_mapping[qubits[0]]][init_mapping[qubits[1]]] == kUnreachable) {
            throw std::invalid_argument(
                node_text(id) + " joins qubits in different parts of the architecture graph");
        }
    }
}

// The order of steps matters: the caches come before validation, which reads distance and
// num_physical; dg_node_ids are sorted before build_dg_index; and num_q_log is set before
// validate_inputs.
void CppMCTSRouting::Impl::set_up(const MCTSSearchConfig& config,
                                  const MCTSArchitectureGraph& graph,
                                  int selec_times_value) {
    objective = config.objective;
    select_mode = config.select_mode;
    mode_BP = config.mode_BP;
    mode_decision = config.mode_decision;
    mode_sim = config.mode_sim;
    score_layer = config.score_layer;
    use_prune = config.use_prune;
    use_hash = config.use_hash;
    init_mapping = config.init_mapping;
    score_decay_rate_size = config.score_decay_rate_size;
    score_decay_rate_depth = config.score_decay_rate_depth;
    // Any objective other than "depth", including "no_swap", uses the size decay rate.
    depth_objective = objective == "depth";
    score_decay = depth_objective ? score_decay_rate_depth : score_decay_rate_size;

    build_ag_cache(graph);

    dg = config.DG;
    dg_node_ids.clear();
    dg_node_ids.reserve(dg.size());
    for (const auto& entry : dg) dg_node_ids.push_back(entry.first);
    std::sort(dg_node_ids.begin(), dg_node_ids.end());
    num_dg_nodes = static_cast<int>(dg_node_ids.size());
    build_dg_index();
    num_q_log = config.num_q_log;

    // Only finite distances count, since kUnreachable lies above kLargestFiniteDistance. A line of
    // 4 qubits gives max_distance 3 and stall_limit 6.
    max_distance = 0;
    for (const auto& row : distance) {
        for (int d : row) {
            if (d <= kLargestFiniteDistance) max_distance = std::max(max_distance, d);
        }
    }
    stall_limit = 2 * max_distance;

    // search_selec_times is taken only once the value has passed validation.
    validate_inputs(selec_times_value);
    search_selec_times = selec_times_value;

    // Clears the per-call search counters and the tree left over from a previous call.
    stall_count = 0;
    progress_count = 0;
    next_node_id = 0;
    key_prefix_node = -1;
    tree.clear();
    root_id = -1;
    start_id = -1;
}

// The lock is held for the whole call, so a second call on the same router waits. selec_times is
// read exactly once, at the start.
MCTSRoutingResult CppMCTSRouting::Impl::execute_routing(
    const MCTSSearchConfig& config,
    const MCTSArchitectureGraph& graph,
    const std::unordered_map<int, int>& initial_layout,
    int num_q_vir) {
    const std::lock_guard<std::mutex> lock(call_mutex);
    set_up(config, graph, selec_times.load());
    // The root has no parent and no SWAP, and it is both the root and the start of the search.
    root_id = start_id = *add_node_mcts(-1, std::nullopt);
    run_search();
    return build_routing_result(initial_layout, num_q_vir);
}

// The selec_times value is only stored here; it is checked at each call.
CppMCTSRouting::CppMCTSRouting(int selec_times) : impl_(std::make_unique<Impl>(selec_times)) {}
CppMCTSRouting::~CppMCTSRouting() = default;
// A moved-from router has a null impl_.
CppMCTSRouting::CppMCTSRouting(CppMCTSRouting&&) noexcept = default;
CppMCTSRouting& CppMCTSRouting::operator=(CppMCTSRouting&&) noexcept = default;

// Atomic and taken without the call lock, so it can be read or written while a call runs.
int CppMCTSRouting::selec_times() const { return impl_->selec_times.load(); }

void CppMCTSRouting::set_selec_times(int selec_times) { impl_->selec_times.store(selec_times); }

MCTSRoutingResult CppMCTSRouting::execute_routing(
    const MCTSSearchConfig& config,
    const MCTSArchitectureGraph& graph,
    const std::unordered_map<int, int>& initial_layout,
    int num_q_vir) {
    // Settings are checked before any renumbering or search.
    check_mcts_settings(config);
    const MCTSPhysicalRenumbering renumbering(config, graph, initial_layout);
    // When no renumbering applies, the caller's inputs are routed as given.
    if (!renumbering.active()) {
        return impl_->execute_routing(config, graph, initial_layout, num_q_vir);
    }
    try {
        // Routes the renumbered inputs, then maps the result back through restore.
        return renumbering.restore(impl_->execute_routing(
            renumbering.config(), renumbering.graph(), renumbering.initial_layout(), num_q_vir));
    } catch (const std::invalid_argument& error) {
        // Only std::invalid_argument has its message passed through restore_message before being
        // rethrown; other exceptions propagate unchanged.
        throw std::invalid_argument(renumbering.restore_message(error.what()));
    }
}

}  // namespace vexa
