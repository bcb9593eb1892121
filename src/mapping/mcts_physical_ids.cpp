/*
 * Lets the MCTS router work on a small, dense range of physical ids when the architecture graph's
 * ids are sparse, and maps its output back to the caller's ids. The constructor decides whether to
 * renumber and, if it does, builds renumbered copies of the config, graph and layout; the router
 * must then be given those copies. restore and restore_message then translate the router's result
 * and error text. to_dense and to_caller are inverse lookups over the sorted ids_ plus the beyond_
 * list.
 */
#include "mapping/mcts_physical_ids.hpp"

#include <algorithm>

namespace vexa {

// The ids in use are graph nodes and edge ends; placement entries count only up to the largest
// graph id, and negative ids are never collected.
MCTSPhysicalRenumbering::MCTSPhysicalRenumbering(
    const MCTSSearchConfig& config,
    const MCTSArchitectureGraph& graph,
    const std::unordered_map<int, int>& initial_layout) {
    std::vector<int> ids;
    for (int node : graph.nodes) {
        if (node >= 0) ids.push_back(node);
    }
    for (const auto& [a, b] : graph.edges) {
        // A negative edge end leaves ids_ empty, so active() stays false.
        if (a < 0 || b < 0) return;
        ids.push_back(a);
        ids.push_back(b);
    }
    if (ids.empty()) return;
    const int largest = *std::max_element(ids.begin(), ids.end());
    for (int p : config.init_mapping) {
        if (p >= 0 && p <= largest) ids.push_back(p);
    }
    for (const auto& [k, v] : initial_layout) {
        if (v >= 0 && v <= largest) ids.push_back(v);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // The test uses the largest id but the count after duplicates are removed. For example, ids
    // {0, 1000, 1001}: 1001 > 2*3 + 64 = 70, so the graph is renumbered. With 20 ids and a largest
    // id of 100, 100 <= 104, so it is not.
    if (static_cast<std::size_t>(largest) <= 2 * ids.size() + kSlack) return;
    // ids_ is filled only here, so the copies below exist only when active() is true, and to_dense
    // must not run before this line.
    ids_ = std::move(ids);

    config_ = config;
    for (int& p : config_.init_mapping) p = to_dense(p);
    for (int node : graph.nodes) {
        if (node >= 0) graph_.nodes.push_back(to_dense(node));
    }
    for (const auto& [a, b] : graph.edges) graph_.edges.emplace_back(to_dense(a), to_dense(b));
    for (const auto& [k, v] : initial_layout) initial_layout_.emplace(k, to_dense(v));
}

// ids_ is sorted and unique, so a binary search gives each graph id its rank. Negative ids pass
// through unchanged.
int MCTSPhysicalRenumbering::to_dense(int id) {
    if (id < 0) return id;
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it != ids_.end() && *it == id) return static_cast<int>(it - ids_.begin());
    // Beyond the graph: kept apart from every dense id, so the router treats it as before.
    const auto known = std::find(beyond_.begin(), beyond_.end(), id);
    // With ids_ of size 3, the first unseen id 5000 becomes 3, then 6000 becomes 4, and 5000 seen
    // again gives 3 again.
    if (known != beyond_.end()) return static_cast<int>(ids_.size() + (known - beyond_.begin()));
    beyond_.push_back(id);
    return static_cast<int>(ids_.size() + beyond_.size() - 1);
}

// This inverts to_dense. An id past both ranges is returned unchanged.
int MCTSPhysicalRenumbering::to_caller(int id) const {
    if (id < 0) return id;
    const auto index = static_cast<std::size_t>(id);
    if (index < ids_.size()) return ids_[index];
    if (index - ids_.size() < beyond_.size()) return beyond_[index - ids_.size()];
    return id;
}

MCTSRoutingResult MCTSPhysicalRenumbering::restore(MCTSRoutingResult result) const {
    for (MCTSGateSpec& gate : result.gates) {
        for (int& t : gate.targets) t = to_caller(t);
    }
    for (auto& [k, v] : result.final_layout) v = to_caller(v);
    return result;
}

std::string MCTSPhysicalRenumbering::restore_message(const std::string& message) const {
    for (const char* prefix : {"init_mapping entry is not a physical qubit: ",
                               "init_mapping places two qubits on physical qubit "}) {
        const std::string text(prefix);
        if (message.rfind(text, 0) != 0) continue;
        // std::stoi throws when the text after the prefix is not an int or is out of range; the
        // message is then returned as it was.
        try {
            return text + std::to_string(to_caller(std::stoi(message.substr(text.size()))));
        } catch (const std::exception&) {
            return message;
        }
    }
    return message;
}

}  // namespace vexa
