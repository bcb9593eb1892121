// The MCTS search: node creation with state merging, the decision loop, back-propagation,
// tree maintenance, the forced shortest-path escape and the routed result.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/stop_point.hpp"
#include "mapping/mcts_routing_impl.hpp"

namespace vexa {

using Impl = CppMCTSRouting::Impl;

namespace {

// Progress iterations of one decision that may pass without any new node executing something
// before the search stops waiting and forces shortest-path moves instead (as after too many
// decisions without execution), so a root that can gain no useful child cannot hold it.
constexpr int kIdleIterationLimit = 1000;

// What combine adds for a placement entry before the seed's own shifts.
std::uint64_t key_term(int value) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) + 0x9E3779B9ULL;
}

std::uint64_t combine_term(std::uint64_t seed, std::uint64_t term) {
    return seed ^ (term + (seed << 6) + (seed >> 2));
}

std::uint64_t combine(std::uint64_t seed, int value) { return combine_term(seed, key_term(value)); }

// combine over the entries whose terms are terms[0] to terms[count - 1], in order. Each entry
// waits for the one before, so the loop's own counting is a good part of the work: four
// entries a round cut it.
std::uint64_t combine_terms(std::uint64_t seed, const std::uint64_t* terms, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        seed = combine_term(seed, terms[i]);
        seed = combine_term(seed, terms[i + 1]);
        seed = combine_term(seed, terms[i + 2]);
        seed = combine_term(seed, terms[i + 3]);
    }
    for (; i < count; ++i) seed = combine_term(seed, terms[i]);
    return seed;
}

// The state key's running value after the ready nodes, where the placement's entries start.
std::uint64_t front_key(const std::vector<int>& front_layer) {
    std::uint64_t seed = 0;
    for (int id : front_layer) seed = combine(seed, id);
    return combine(seed, -7);
}

}  // namespace

std::int64_t Impl::state_key(const FrontCircuitState& state) {
    std::uint64_t seed = front_key(state.front_layer);
    for (int p : state.l2p) seed = combine(seed, p);
    return static_cast<std::int64_t>(seed);
}

void Impl::make_key_prefix(std::int64_t id) {
    const FrontCircuitState& state = tree_node(id).state;
    key_prefix.resize(state.l2p.size() + 1);
    key_terms.resize(state.l2p.size());
    std::uint64_t seed = front_key(state.front_layer);
    for (std::size_t i = 0; i < state.l2p.size(); ++i) {
        key_prefix[i] = seed;
        key_terms[i] = key_term(state.l2p[i]);
        seed = combine_term(seed, key_terms[i]);
    }
    key_prefix.back() = seed;
    key_prefix_node = id;
}

void Impl::reset_node(TreeNode& node) {
    // The vectors keep their capacity; every one a new node fills is assigned in full.
    node.id = -1;
    node.parent = -1;
    node.state.owner = nullptr;
    node.state.remaining = 0;
    node.state.l2p.clear();
    node.state.p2l.clear();
    node.state.holder.clear();
    node.state.front_layer.clear();
    node.children.clear();
    node.swap.reset();
    node.executed.clear();
    node.added_cx = 0;
    node.local_score = 0.0;
    node.score = 0.0;
    node.visits = 0;
    node.remaining = 0;
    node.qubit_depths.clear();
    node.depth_increase = 0.0;
    node.depth = 0.0;
}

std::optional<std::int64_t> Impl::add_node_mcts(std::int64_t parent,
                                                std::optional<std::pair<int, int>> added_swap) {
    if (parent != -1 && !added_swap) throw std::runtime_error("Either added_swap must be provided");
    // Taking a place moves no stored node, so the parent stays here until the child is stored.
    TreeNode* const p = parent != -1 ? &tree_node(parent) : nullptr;
    // The child is built in the place the store keeps it in, so that no node is moved to store
    // it; a child merged away gives its place back, with its storage, to the next one.
    const std::uint32_t place = tree.take_place();
    TreeNode& n = tree.at_place(place);
    reset_node(n);
    n.parent = parent;
    n.state.owner = this;
    FrontCircuitState& state = n.state;
    // The first placement entry that differs from the parent's.
    std::size_t first_moved = 0;
    // The logical qubits the SWAP moves, -1 for an empty place.
    int la = -1;
    int lb = -1;
    if (parent == -1) {
        state.init();
        for (int i = 0; i < num_q_log; ++i) {
            state.l2p[i] = init_mapping[i];
            state.p2l[init_mapping[i]] = i;
        }
    } else {
        // A child starts from its parent's state; a fresh init would be overwritten anyway.
        state.remaining = p->state.remaining;
        state.l2p = p->state.l2p;
        state.p2l = p->state.p2l;
        state.holder = p->state.holder;
        state.front_layer = p->state.front_layer;
        const auto [a, b] = *added_swap;
        n.swap = added_swap;
        la = state.p2l[a];
        lb = state.p2l[b];
        state.p2l[a] = lb;
        state.p2l[b] = la;
        if (la != -1) state.l2p[la] = b;
        if (lb != -1) state.l2p[lb] = a;
        first_moved = state.l2p.size();
        if (la != -1) first_moved = static_cast<std::size_t>(la);
        if (lb != -1) first_moved = std::min(first_moved, static_cast<std::size_t>(lb));
    }

    for (std::size_t i = 0; i < state.front_layer.size();) {
        const int g = state.front_layer[i];
        const auto& qubits = dg_node(g).qubits;
        bool executable = qubits.size() == 1;
        if (!executable) {
            const int p0 = state.l2p[qubits[0]];
            const int p1 = state.l2p[qubits[1]];
            executable = p0 >= 0 && p1 >= 0 && distance[p0][p1] == 1;
        }
        if (executable) {
            state.execute_gate_index(static_cast<int>(i));
            n.executed.push_back(g);
        } else {
            ++i;
        }
    }

    if (parent == -1) {
        n.added_cx = 0;
        if (objective == "no_swap" && state.remaining > 0) {
            tree.give_back(place);
            throw std::runtime_error("Fail to find a mapping requiring no swaps.");
        }
    } else {
        n.added_cx = p->added_cx + 3;
    }
    n.local_score = n.score = static_cast<double>(n.executed.size());
    n.remaining = state.remaining;
    // Depths steer only the depth objective; a size search never reads them.
    if (depth_objective) add_depth(n);

    std::int64_t id;
    if (!use_hash) {
        id = next_node_id++;
        n.id = id;
        tree.store_at(id, place);
        if (p != nullptr) p->children.push_back(id);
        if (n.local_score >= 1.0) progress_count += 1;
        return id;
    }
    if (parent != -1 && parent == key_prefix_node && n.executed.empty()) {
        // Same ready nodes as the parent, so the key runs as the parent's did up to the first
        // entry the SWAP moved, and on over the parent's terms with the moved entries' own.
        const auto set_moved_terms = [&](const std::vector<int>& l2p) {
            if (la != -1) key_terms[la] = key_term(l2p[la]);
            if (lb != -1) key_terms[lb] = key_term(l2p[lb]);
        };
        set_moved_terms(state.l2p);
        id = static_cast<std::int64_t>(combine_terms(key_prefix[first_moved],
                                                     key_terms.data() + first_moved,
                                                     key_terms.size() - first_moved));
        set_moved_terms(p->state.l2p);
    } else {
        id = state_key(state);
    }
    n.id = id;
    TreeNode* found = tree.find(id);
    if (found == nullptr) {
        tree.store_at(id, place);
        if (p != nullptr) p->children.push_back(id);
        if (n.local_score >= 1.0) progress_count += 1;
        return id;
    }
    TreeNode& old = *found;
    const bool better = depth_objective ? n.depth < old.depth : n.added_cx < old.added_cx;
    if (!better) {
        tree.give_back(place);
        return std::nullopt;
    }
    const std::int64_t old_parent = old.parent;
    n.children.swap(old.children);
    n.score = (old.score - old.local_score) + n.local_score;
    std::swap(old, n);
    tree.give_back(place);
    remove_child_link(old_parent, id);
    if (parent != -1) {
        auto& siblings = tree_node(parent).children;
        if (std::find(siblings.begin(), siblings.end(), id) == siblings.end()) {
            siblings.push_back(id);
        }
    }
    delete_false_leaf(old_parent);
    if (tree_node(id).local_score >= 1.0) progress_count += 1;
    return id;
}

std::vector<std::int64_t> Impl::active_children(std::int64_t id) const {
    std::vector<std::int64_t> result;
    const TreeNode* node = tree.find(id);
    if (node == nullptr) return result;
    for (std::int64_t child : node->children) {
        if (tree.count(child) != 0) result.push_back(child);
    }
    return result;
}

bool Impl::has_active_child(std::int64_t id) const {
    const TreeNode* node = tree.find(id);
    if (node == nullptr) return false;
    for (std::int64_t child : node->children) {
        if (tree.count(child) != 0) return true;
    }
    return false;
}

std::pair<std::int64_t, double> Impl::pick_best_son(std::int64_t id, bool greedy) const {
    std::int64_t best = -1;
    double best_value = 0.0;
    const TreeNode* node = tree.find(id);
    if (node == nullptr) return {best, best_value};
    const int parent_visits = node->visits;
    // The parent's share of the exploration term is the same for every child.
    const bool explore = !greedy && select_mode.first == "KS";
    const double log_visits = explore ? std::log(std::max(parent_visits, 1)) : 0.0;
    // One look-up per child: links to nodes no longer in the tree are passed over.
    for (std::int64_t child_id : node->children) {
        const TreeNode* found = tree.find(child_id);
        if (found == nullptr) continue;
        const TreeNode& child = *found;
        double value = child.score;
        if (depth_objective) value *= std::pow(score_decay_rate_depth, child.depth_increase);
        if (explore) {
            value += select_mode.second * std::sqrt(log_visits / (child.visits + 0.001));
        }
        if (best == -1 || value > best_value) {
            best = child_id;
            best_value = value;
        }
    }
    return {best, best_value};
}

void Impl::back_propagation(std::int64_t id) {
    if (mode_BP != "globalscore") throw std::runtime_error("Unsupported BP method");
    const TreeNode& node = tree_node(id);
    double value = node.score;
    double factor = depth_objective ? std::pow(score_decay, node.depth_increase) : score_decay;
    std::int64_t p = node.parent;
    while (p != -1 && p != root_id) {
        TreeNode& q = tree_node(p);
        const double w = value * factor + q.local_score;
        if (w <= q.score) break;
        q.score = w;
        value = w;
        if (depth_objective) factor = std::pow(score_decay, q.depth_increase);
        p = q.parent;
    }
}

void Impl::remove_child_link(std::int64_t parent, std::int64_t child) {
    if (parent == -1) return;
    TreeNode* node = tree.find(parent);
    if (node == nullptr) return;
    auto& children = node->children;
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
}

void Impl::erase_subtree(std::int64_t id) {
    const TreeNode* node = tree.find(id);
    if (node == nullptr) return;
    remove_child_link(node->parent, id);
    // Iterative, since a subtree can be as deep as the moves of many decisions.
    std::vector<std::int64_t> pending{id};
    while (!pending.empty()) {
        const std::int64_t current = pending.back();
        pending.pop_back();
        const TreeNode* found = tree.find(current);
        if (found == nullptr) continue;
        for (std::int64_t child : found->children) pending.push_back(child);
        tree.erase(current);
    }
}

void Impl::delete_false_leaf(std::int64_t id) {
    while (id != -1 && id != root_id && tree.count(id) != 0 && !has_active_child(id)) {
        const std::int64_t parent = tree_node(id).parent;
        remove_child_link(parent, id);
        tree.erase(id);
        if (parent == -1) return;
        id = parent;
    }
}

void Impl::run_search() {
    for (;;) {
        if (tree_node(root_id).remaining < 1) return;

        int idle = 0;
        bool stalled = false;
        while (progress_count < search_selec_times) {
            stop_point();
            const int before = progress_count;
            std::int64_t c = root_id;
            for (auto best = pick_best_son(c, false); best.first != -1;
                 best = pick_best_son(c, false)) {
                c = best.first;
                tree_node(c).visits += 1;
            }
            expansion(c);
            if (progress_count != before) {
                idle = 0;
            } else if (++idle >= kIdleIterationLimit) {
                stalled = true;
                break;
            }
        }

        if (stalled) {
            progress_count = 0;
            fallback();
            stall_count = 0;
            continue;
        }
        const auto children = active_children(root_id);
        if (children.empty()) {
            // The root's children can vanish after progress was counted (merged states take
            // their nodes away); start the decision over rather than loop on it.
            progress_count = 0;
            continue;
        }
        const std::int64_t winner = pick_best_son(root_id, true).first;
        progress_count = 0;
        for (std::int64_t child : children) {
            if (child != winner) erase_subtree(child);
        }
        tree_node(root_id).children.assign(1, winner);

        if (tree_node(winner).local_score == 0.0) {
            stall_count += 1;
        } else {
            stall_count = 0;
        }
        if (stall_count < stall_limit) {
            root_id = winner;
        } else {
            fallback();
            stall_count = 0;
        }
    }
}

void Impl::fallback() {
    std::int64_t c = root_id;
    std::int64_t b = -1;
    while (c != start_id) {
        const TreeNode& node = tree_node(c);
        if (node.local_score != 0.0) break;
        b = c;
        c = node.parent;
    }

    const TreeNode& anchor = tree_node(c);
    int best_distance = std::numeric_limits<int>::max();
    int pa = -1;
    int pb = -1;
    for (int g : anchor.state.front_layer) {
        const auto& qubits = dg_node(g).qubits;
        if (qubits.size() != 2) continue;
        const int a = anchor.state.l2p[qubits[0]];
        const int b_pos = anchor.state.l2p[qubits[1]];
        if (distance[a][b_pos] < best_distance) {
            best_distance = distance[a][b_pos];
            pa = a;
            pb = b_pos;
        }
    }
    if (pa == -1) throw std::runtime_error("No executable vertex found");

    root_id = c;
    if (b != -1) erase_subtree(b);
    // Whatever else hangs below the new root belongs to the abandoned search.
    for (std::int64_t child : active_children(c)) erase_subtree(child);

    std::vector<int> path = shortest_path(pa, pb);
    bool from_front = true;
    for (int step = 1; step < best_distance; ++step) {
        std::pair<int, int> swap;
        if (from_front) {
            swap = {path[0], path[1]};
            path.erase(path.begin());
        } else {
            swap = {path[path.size() - 1], path[path.size() - 2]};
            path.pop_back();
        }
        from_front = !from_front;
        const auto id = add_node_mcts(root_id, swap);
        if (!id) throw std::runtime_error("Fallback expansion failed");
        root_id = *id;
    }
    if (tree_node(root_id).local_score == 0.0) throw std::runtime_error("Fallback error!");
}

MCTSRoutingResult Impl::build_routing_result(const std::unordered_map<int, int>& initial_layout,
                                             int num_q_vir) const {
    MCTSRoutingResult result;
    std::vector<std::pair<int, int>> swaps;
    std::int64_t id = start_id;
    for (;;) {
        const TreeNode& node = tree_node(id);
        if (node.swap) {
            const auto [a, b] = *node.swap;
            swaps.push_back(*node.swap);
            result.gates.push_back({"cx", {a, b}, {}});
            result.gates.push_back({"cx", {b, a}, {}});
            result.gates.push_back({"cx", {a, b}, {}});
        }
        for (int executed : node.executed) {
            for (const MCTSGateSpec& gate : dg_node(executed).gates) {
                MCTSGateSpec routed{gate.name, {}, gate.params};
                routed.targets.reserve(gate.targets.size());
                for (int t : gate.targets) routed.targets.push_back(node.state.l2p[t]);
                result.gates.push_back(std::move(routed));
            }
        }
        const auto children = active_children(id);
        if (children.empty()) break;
        if (children.size() > 1) throw std::runtime_error("Multiple successors found");
        id = children[0];
    }

    std::vector<int> perm(num_physical);
    for (int i = 0; i < num_physical; ++i) perm[i] = i;
    for (const auto& [a, b] : swaps) std::swap(perm[a], perm[b]);
    std::vector<int> pos(num_physical);
    for (int i = 0; i < num_physical; ++i) pos[perm[i]] = i;
    for (const auto& [k, v] : initial_layout) {
        if (k >= num_q_vir) continue;
        result.final_layout[k] = (v >= 0 && v < num_physical) ? pos[v] : v;
    }
    return result;
}

}  // namespace vexa
