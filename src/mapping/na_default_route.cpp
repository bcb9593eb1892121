#include "mapping/na_default_route.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_set>

#include "core/non_gate_operations.hpp"
#include "core/stop_point.hpp"
#include "mapping/mapping_utils.hpp"

namespace vexa {

namespace {

// Never destroyed: worker threads of a call still running at exit may read it.
const std::string& kAtHome = *new std::string();

}  // namespace

void NADefaultRoute::prepare_data(int num_qubits,
                                  const OperationList& gates,
                                  const NAQpuConfig& config) {
    prepare_common(num_qubits, gates, config);
}

std::tuple<std::vector<NADagNode>, OperationList, std::vector<int>> NADefaultRoute::get_rx_dag()
    const {
    std::vector<NADagNode> nodes;
    // At most a node an operation: no node is moved while the list grows.
    nodes.reserve(gates_list.size());
    OperationList measured;
    std::vector<int> first_op_node(gates_list.size(), -1);
    // Qubit -> last node that touched it (-1 for none): dense for the circuit's qubits, a map
    // for any other id, which routing refuses later.
    std::vector<int> last_dense(static_cast<size_t>(std::max(qbit_num, 0)), -1);
    std::unordered_map<int, int> last_sparse;
    const auto last_of = [&](int q) {
        if (q >= 0 && q < qbit_num) return last_dense[static_cast<size_t>(q)];
        const auto it = last_sparse.find(q);
        return it == last_sparse.end() ? -1 : it->second;
    };
    const auto set_last = [&](int q, int node) {
        if (q >= 0 && q < qbit_num) {
            last_dense[static_cast<size_t>(q)] = node;
        } else {
            last_sparse[q] = node;
        }
    };
    // Terminal measurements go last; any other one runs in place on its atom. One whose
    // classical bit another measurement in place also writes starts a node of its own, after
    // the node of the bit's last such measurement.
    const std::vector<char> terminal = terminal_measurements(gates_list);
    std::unordered_map<int, int> last_writer;  // classical bit -> node of its last writer

    for (size_t i = 0; i < gates_list.size(); ++i) {
        const auto& op = gates_list[i];
        const int index = static_cast<int>(i);
        if (op->name == "sync") {
            continue;
        }
        if (op->name == "measure" && terminal[i] != 0) {
            measured.push_back(op);
            continue;
        }
        const auto& targets = op->targets;
        if (targets.size() == 1) {
            const int t = targets[0];
            const std::vector<int> bits = classical_bits_of(*op);
            std::vector<int> writers;
            for (int c : bits) {
                auto writer = last_writer.find(c);
                if (writer != last_writer.end()) writers.push_back(writer->second);
            }
            const int last = last_of(t);
            const bool joins =
                last >= 0 && nodes[static_cast<size_t>(last)].type == "single" &&
                std::all_of(writers.begin(), writers.end(), [&](int w) { return w == last; });
            const int node_index = joins ? last : static_cast<int>(nodes.size());
            for (int c : bits) last_writer[c] = node_index;
            if (joins) {
                nodes[static_cast<size_t>(last)].ops.push_back(op);
                continue;
            }
            NADagNode node{{op}, {t}, "single", index, {}, 0};
            if (last >= 0) {
                writers.push_back(last);
            }
            std::sort(writers.begin(), writers.end());
            writers.erase(std::unique(writers.begin(), writers.end()), writers.end());
            for (int w : writers) {
                ++node.in_degree;
                nodes[w].successors.push_back(node_index);
            }
            nodes.push_back(std::move(node));
            set_last(t, node_index);
            first_op_node[i] = node_index;
            continue;
        }

        // A node without qubits or with one atom twice has no placement.
        if (targets.empty()) {
            throw std::invalid_argument("operation " + op->name + " has no targets");
        }
        // Operations name few qubits: a scan of the earlier ones finds the first repeat.
        for (size_t k = 1; k < targets.size(); ++k) {
            if (std::find(targets.begin(),
                          targets.begin() + static_cast<std::ptrdiff_t>(k),
                          targets[k]) != targets.begin() + static_cast<std::ptrdiff_t>(k)) {
                throw std::invalid_argument("operation " + op->name + " names qubit " +
                                            std::to_string(targets[k]) + " twice");
            }
        }
        const int node_index = static_cast<int>(nodes.size());
        nodes.push_back(NADagNode{{op}, targets, "multi", index, {}, 0});
        first_op_node[i] = node_index;
        for (int t : targets) {
            const int last = last_of(t);
            if (last >= 0 && last != node_index) {
                nodes[static_cast<size_t>(last)].successors.push_back(node_index);
                ++nodes[static_cast<size_t>(node_index)].in_degree;
            }
            set_last(t, node_index);
        }
    }
    return {std::move(nodes), std::move(measured), std::move(first_op_node)};
}

void NADefaultRoute::get_init_mapping() {
    std::tie(dag_nodes, measures, node_of_op) = get_rx_dag();
    // Routing reads only the dependencies of the working nodes: a copy of every node's
    // operations would cost a count update on each operation and a list per node.
    work_nodes.clear();
    work_nodes.reserve(dag_nodes.size());
    for (const auto& node : dag_nodes) {
        work_nodes.push_back(NADagNode{{}, {}, {}, node.first_op, node.successors, node.in_degree});
    }
    select_storage();

    atom_site.assign(static_cast<std::size_t>(std::max(qbit_num, 0)), kAtHome);
    site_atom.clear();
    for (const auto& site : qpu_cfg.operate_area) {
        site_atom[site] = -1;
    }
    occupied_sites.clear();
    free_edges.clear();
    for (const auto& [u, neighbours] : graph.adjacency) {
        for (const auto& v : neighbours) {
            free_edges.insert(edge_key(u, v));
        }
    }
    index_sites();
    locked_sites.clear();
    routed_ops.clear();
    made_moves_.clear();

    tracking_ready_ = false;
    ready_singles_.clear();
    ready_multis_.clear();
    newly_ready_multis_.clear();
}

std::shared_ptr<BaseOperation> NADefaultRoute::make_move(int q,
                                                         const std::string& from,
                                                         const std::string& to) {
    auto move = std::make_shared<Move>(std::vector<int>{q}, std::vector<double>{0.0, 0.0}, MOVE);
    made_moves_.push_back({move.get(), parse_site_index(from), parse_site_index(to)});
    return move;
}

void NADefaultRoute::put(int q, const std::string& site) {
    auto home = storage_mapping.find(q);
    if (home == storage_mapping.end()) {
        throw std::runtime_error("put: " + missing_home(q));
    }
    routed_ops.push_back(make_move(q, home->second, site));
    // A qubit with a home is below qbit_num.
    atom_site[static_cast<std::size_t>(q)] = site;
    site_atom[site] = q;
    occupy(site);
    close_edges(site);
}

void NADefaultRoute::back(const std::string& site) {
    const int q = site_atom[site];
    auto home = storage_mapping.find(q);
    if (home == storage_mapping.end()) {
        throw std::runtime_error("back: " + missing_home(q));
    }
    routed_ops.push_back(make_move(q, site, home->second));
    atom_site[static_cast<std::size_t>(q)] = kAtHome;
    site_atom[site] = -1;
    vacate(site);
    open_edges(site);
}

void NADefaultRoute::mov(const std::string& from, const std::string& to) {
    const int q = site_atom[from];
    routed_ops.push_back(make_move(q, from, to));
    // The atom on `from` was put there, so its qubit has a home and is below qbit_num.
    atom_site.at(static_cast<std::size_t>(q)) = to;
    site_atom[from] = -1;
    site_atom[to] = q;
    vacate(from);
    occupy(to);
    open_edges(from);
    close_edges(to);
}

void NADefaultRoute::index_sites() {
    site_ids_.clear();
    site_names_.clear();
    const auto add = [this](const std::string& site) {
        if (site_ids_.emplace(site, static_cast<int>(site_names_.size())).second) {
            site_names_.push_back(site);
        }
    };
    for (const auto& site : qpu_cfg.operate_area) add(site);
    for (const auto& [site, neighbours] : graph.adjacency) add(site);
    site_neighbors_.assign(site_names_.size(), {});
    site_edges_.assign(site_names_.size(), {});
    edge_keys_.clear();
    // An edge is numbered when met from its first end; its key is built once.
    std::unordered_map<std::uint64_t, int> edge_of_pair;
    for (std::size_t id = 0; id < site_names_.size(); ++id) {
        // In the set's own order, which decides which neighbour is taken first.
        for (const auto& n : graph.neighbors(site_names_[id])) {
            const int other = site_ids_.at(n);
            const auto low = static_cast<std::uint64_t>(std::min(static_cast<int>(id), other));
            const auto high = static_cast<std::uint64_t>(std::max(static_cast<int>(id), other));
            const auto [it, added] =
                edge_of_pair.emplace(low << 32 | high, static_cast<int>(edge_keys_.size()));
            if (added) edge_keys_.push_back(edge_key(site_names_[id], n));
            site_neighbors_[id].push_back(other);
            site_edges_[id].push_back(it->second);
        }
    }
    occupied_.assign(site_names_.size(), 0);
    // Every edge is free at the start.
    edge_free_.assign(edge_keys_.size(), 1);
}

int NADefaultRoute::site_id(const std::string& site) const {
    const auto it = site_ids_.find(site);
    return it == site_ids_.end() ? -1 : it->second;
}

void NADefaultRoute::occupy(const std::string& site) {
    occupied_sites.insert(site);
    if (const int id = site_id(site); id >= 0) occupied_[static_cast<std::size_t>(id)] = 1;
}

void NADefaultRoute::vacate(const std::string& site) {
    occupied_sites.erase(site);
    if (const int id = site_id(site); id >= 0) occupied_[static_cast<std::size_t>(id)] = 0;
}

// A site without an index has no coupler, so no edge of it is in free_edges.
void NADefaultRoute::close_edges(const std::string& site) {
    const int id = site_id(site);
    if (id < 0) return;
    for (const int e : site_edges_[static_cast<std::size_t>(id)]) {
        if (edge_free_[static_cast<std::size_t>(e)] != 0) {
            free_edges.erase(edge_keys_[static_cast<std::size_t>(e)]);
            edge_free_[static_cast<std::size_t>(e)] = 0;
        }
    }
}

void NADefaultRoute::open_edges(const std::string& site) {
    const int id = site_id(site);
    if (id < 0) return;
    const auto& neighbours = site_neighbors_[static_cast<std::size_t>(id)];
    const auto& edges = site_edges_[static_cast<std::size_t>(id)];
    for (std::size_t k = 0; k < neighbours.size(); ++k) {
        const auto e = static_cast<std::size_t>(edges[k]);
        if (occupied_[static_cast<std::size_t>(neighbours[k])] == 0 && edge_free_[e] == 0) {
            free_edges.insert(edge_keys_[e]);
            edge_free_[e] = 1;
        }
    }
}

std::string NADefaultRoute::get_empty_neighbor(const std::string& site) const {
    if (const int id = site_id(site); id >= 0) {
        for (const int n : site_neighbors_[static_cast<std::size_t>(id)]) {
            if (occupied_[static_cast<std::size_t>(n)] == 0) {
                return site_names_[static_cast<std::size_t>(n)];
            }
        }
        return {};
    }
    for (const auto& n : graph.neighbors(site)) {
        if (occupied_sites.count(n) == 0) {
            return n;
        }
    }
    return {};
}

std::string NADefaultRoute::get_unlocked_neighbor(const std::string& site) const {
    for (const auto& n : graph.neighbors(site)) {
        if (locked_sites.count(n) == 0) {
            return n;
        }
    }
    return {};
}

bool NADefaultRoute::mov_to_neighbors(const std::string& a, const std::string& b) {
    if (graph.is_adjacent(a, b)) {
        // Locked like every other placement, so that a later node of the same group cannot
        // send an atom of this pair home.
        lock(a);
        lock(b);
        return true;
    }
    if (std::string n = get_empty_neighbor(a); !n.empty()) {
        mov(b, n);
        lock(a);
        lock(n);
        return true;
    }
    if (std::string n = get_empty_neighbor(b); !n.empty()) {
        mov(a, n);
        lock(b);
        lock(n);
        return true;
    }
    if (std::string n = get_unlocked_neighbor(a); !n.empty()) {
        back(n);
        mov(b, n);
        lock(a);
        lock(n);
        return true;
    }
    if (std::string n = get_unlocked_neighbor(b); !n.empty()) {
        back(n);
        mov(a, n);
        lock(b);
        lock(n);
        return true;
    }
    return false;
}

bool NADefaultRoute::put_to_neighbors1(const std::string& site, int q) {
    const std::string n = get_empty_neighbor(site);
    if (n.empty()) {
        return false;
    }
    put(q, n);
    lock(site);
    lock(n);
    return true;
}

bool NADefaultRoute::put_to_neighbors2(int q0, int q1) {
    if (free_edges.empty()) {
        return false;
    }
    const std::string key = *free_edges.begin();
    const auto [x, y] = parse_edge_key(key);
    free_edges.erase(key);
    // Keys in free_edges are edges of indexed sites; the first names one.
    if (const int id = site_id(x); id >= 0) {
        const auto& neighbours = site_neighbors_[static_cast<std::size_t>(id)];
        const int other = site_id(y);
        for (std::size_t k = 0; k < neighbours.size(); ++k) {
            if (neighbours[k] == other) {
                edge_free_[static_cast<std::size_t>(site_edges_[static_cast<std::size_t>(id)][k])] =
                    0;
            }
        }
    }
    put(q0, x);
    put(q1, y);
    lock(x);
    lock(y);
    return true;
}

void NADefaultRoute::pre_back(std::span<const NADagNode> nodes) {
    // Buffers of the route: a circuit sends atoms home before each of its two-qubit gates.
    std::vector<int>& needed = needed_buffer_;
    needed.clear();
    for (const auto& node : nodes) {
        needed.insert(needed.end(), node.qubits.begin(), node.qubits.end());
    }
    std::sort(needed.begin(), needed.end());
    // Sending one atom home changes no other site's atom, so the sites to empty can be chosen
    // first, in the set's order, and emptied after.
    std::vector<std::string>& leaving = leaving_buffer_;
    leaving.clear();
    for (const auto& site : occupied_sites) {
        if (!std::binary_search(needed.begin(), needed.end(), site_atom[site])) {
            leaving.push_back(site);
        }
    }
    for (const auto& site : leaving) {
        back(site);
    }
}

std::vector<NADagNode> NADefaultRoute::mov_multi_nodes(std::span<const NADagNode> nodes) {
    pre_back(nodes);
    auto site_of = [this](int q) -> const std::string& {
        return q >= 0 && static_cast<std::size_t>(q) < atom_site.size()
                   ? atom_site[static_cast<std::size_t>(q)]
                   : kAtHome;
    };
    std::vector<NADagNode> failed;
    for (const auto& node : nodes) {
        const int q0 = node.qubits[0];
        const int q1 = node.qubits[1];
        // Copies: the placement below changes atom_site.
        const std::string s0 = site_of(q0);
        const std::string s1 = site_of(q1);
        bool placed;
        if (!s0.empty() && !s1.empty()) {
            placed = mov_to_neighbors(s0, s1);
        } else if (!s0.empty()) {
            placed = put_to_neighbors1(s0, q1);
        } else if (!s1.empty()) {
            placed = put_to_neighbors1(s1, q0);
        } else {
            placed = put_to_neighbors2(q0, q1);
        }
        if (!placed) {
            failed.push_back(node);
        }
    }
    return failed;
}

void NADefaultRoute::execute_multi_nodes(std::span<const NADagNode> nodes) {
    locked_sites.clear();
    const std::vector<NADagNode> failed = mov_multi_nodes(nodes);
    if (!failed.empty() && graph.adjacency.empty()) {
        // No coupler: no later step could place it either.
        const NADagNode& node = failed.front();
        throw std::runtime_error("cannot place operation " + node.ops.front()->name +
                                 " on qubits " + std::to_string(node.qubits[0]) + " and " +
                                 std::to_string(node.qubits[1]) +
                                 ": the operate area has no coupler");
    }
    std::unordered_set<int> failed_first_ops;
    for (const auto& node : failed) {
        failed_first_ops.insert(node.first_op);
        for (int q : node.qubits) {
            if (q >= 0 && static_cast<std::size_t>(q) < atom_site.size() &&
                !atom_site[static_cast<std::size_t>(q)].empty()) {
                back(std::string(atom_site[static_cast<std::size_t>(q)]));
            }
        }
    }
    for (const auto& node : nodes) {
        if (failed_first_ops.count(node.first_op) != 0) {
            continue;
        }
        routed_ops.insert(routed_ops.end(), node.ops.begin(), node.ops.end());
        remove_node_of_op(node.first_op);
    }
}

void NADefaultRoute::execute_single_node(const NADagNode& node) {
    routed_ops.insert(routed_ops.end(), node.ops.begin(), node.ops.end());
    remove_node_of_op(node.first_op);
}

void NADefaultRoute::track_ready(int index) {
    const NADagNode& node = dag_nodes[static_cast<size_t>(index)];
    if (node.qubits.size() == 1) {
        ready_singles_.emplace_back(static_cast<int>(node.ops.size()), -index);
        std::push_heap(ready_singles_.begin(), ready_singles_.end());
    } else {
        newly_ready_multis_.push_back(index);
    }
}

void NADefaultRoute::remove_node_of_op(int first_op) {
    if (first_op < 0 || static_cast<std::size_t>(first_op) >= node_of_op.size()) return;
    if (const int index = node_of_op[static_cast<std::size_t>(first_op)]; index >= 0) {
        remove_dag_opt_node(index);
    }
}

void NADefaultRoute::remove_dag_opt_node(int index) {
    if (index < 0 || index >= static_cast<int>(work_nodes.size())) {
        return;
    }
    NADagNode& node = work_nodes[static_cast<size_t>(index)];
    const int count = static_cast<int>(work_nodes.size());
    for (int s : node.successors) {
        if (s >= 0 && s < count && work_nodes[static_cast<size_t>(s)].in_degree > 0) {
            if (--work_nodes[static_cast<size_t>(s)].in_degree == 0 && tracking_ready_) {
                track_ready(s);
            }
        }
    }
    node.ops.clear();
    node.successors.clear();
    node.qubits.clear();
    node.in_degree = -1;
}

std::pair<OperationList, std::unordered_map<int, int>> NADefaultRoute::execute_with_order() {
    get_init_mapping();
    for (const auto& node : dag_nodes) {
        stop_point();
        if (node.qubits.size() == 1) {
            execute_single_node(node);
        } else {
            execute_multi_nodes(std::span<const NADagNode>(&node, 1));
        }
    }
    routed_ops.insert(routed_ops.end(), measures.begin(), measures.end());
    finalize_gates();
    // The list is handed over, not copied: a copy costs a count update on every operation,
    // and its original would cost as many again when the route is freed.
    return {std::move(routed_ops), {}};
}

void NADefaultRoute::finalize_gates() {
    // The site index each qubit's atom is on during the replay; every logical qubit with a home
    // is below qbit_num.
    constexpr int kNoSite = -1;
    std::vector<int> position(static_cast<std::size_t>(std::max(qbit_num, 0)), kNoSite);
    for (const auto& [q, site] : storage_mapping) {
        if (q >= 0 && q < qbit_num) position[static_cast<std::size_t>(q)] = parse_site_index(site);
    }
    std::size_t next_move = 0;
    for (const auto& op : routed_ops) {
        if (op->operation_type == MOVE) {
            if (next_move < made_moves_.size() && made_moves_[next_move].op == op.get()) {
                const MadeMove& move = made_moves_[next_move++];
                const int q = op->targets[0];
                if (q >= 0 && q < qbit_num) position[static_cast<std::size_t>(q)] = move.to;
                op->arg_value = {static_cast<double>(move.from), static_cast<double>(move.to)};
            }
            continue;
        }
        const auto site_of = [&](int t) {
            return t >= 0 && t < qbit_num ? position[static_cast<std::size_t>(t)] : kNoSite;
        };
        // Every target is checked before any is rewritten, so a refused operation keeps its
        // qubits; the rewrite then happens in place.
        for (int t : op->targets) {
            if (site_of(t) == kNoSite) {
                throw std::runtime_error("finalize: qubit " + std::to_string(t) +
                                         " has no physical mapping");
            }
        }
        for (int& t : op->targets) {
            t = site_of(t);
        }
    }
}

std::pair<std::string, std::string> NADefaultRoute::sorted_edge(const std::string& a,
                                                                const std::string& b) {
    if (b < a) {
        return {b, a};
    }
    return {a, b};
}

std::string NADefaultRoute::edge_key(const std::string& a, const std::string& b) {
    const bool swapped = b < a;
    const std::string& first = swapped ? b : a;
    const std::string& second = swapped ? a : b;
    std::string key;
    key.reserve(first.size() + second.size() + 1);
    key += first;
    key += '\0';
    key += second;
    return key;
}

std::pair<std::string, std::string> NADefaultRoute::parse_edge_key(const std::string& key) {
    const size_t nul = key.find('\0');
    if (nul == std::string::npos) {
        return {key, std::string()};
    }
    return {key.substr(0, nul), key.substr(nul + 1)};
}

}  // namespace vexa
