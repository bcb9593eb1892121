// Neutral-atom routing with atom moves. Every atom starts on its home storage site; before an
// operation on two qubits both atoms are brought onto two coupled operate-area sites, moving
// atoms from storage, within the operate area and back home, one MOVE per movement. At the end
// every operation is rewritten from logical qubits to site indices; a MOVE keeps its qubit as
// target and carries its source and destination site indices as parameters.
//
//   before (logical):  h q[0]; cz q[0],q[1];     homes S0, S1; coupler O10-O11
//   after (sites):     h q[0]; move(0,10) q[0]; move(1,11) q[1]; cz q[10],q[11];
#pragma once

#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mapping/na_route.hpp"

namespace vexa {

/// One node of the route's dependency graph: a run of one-qubit operations on one qubit
/// ("single") or one operation on any other number of qubits ("multi").
struct NADagNode {
    OperationList ops;
    /// The targets of the first operation.
    std::vector<int> qubits;
    std::string type;
    /// Index in gates_list of the first operation.
    int first_op = 0;
    /// Nodes that must follow this one, one entry per dependency link.
    std::vector<int> successors;
    /// Links from nodes not yet executed; -1 once executed (kept only in work_nodes).
    int in_degree = 0;
};

class NADefaultRoute : public NARoute {
  public:
    /// Operate-area site of each qubit's atom, by qubit; empty while the atom is at home.
    std::vector<std::string> atom_site;
    /// Qubit on each operate-area site; -1 for an empty site.
    std::unordered_map<std::string, int> site_atom;
    std::vector<NADagNode> dag_nodes;
    /// The dependencies of dag_nodes (first operation, successors and in-degree; no
    /// operations, qubits or type), in which executed nodes are marked with in-degree -1.
    std::vector<NADagNode> work_nodes;
    std::vector<std::shared_ptr<BaseOperation>> measures;
    /// From a node's first_op (an index into gates_list) to its index; -1 where no node starts.
    std::vector<int> node_of_op;
    std::unordered_set<std::string> occupied_sites;
    /// Keys (edge_key) of the edges whose two sites are both empty.
    std::unordered_set<std::string> free_edges;
    /// Sites fixed while one group of nodes is placed.
    std::unordered_set<std::string> locked_sites;
    OperationList routed_ops;
    std::vector<int> front_layer;

    /// The common preparation only; home sites are chosen when execution starts.
    void prepare_data(int num_qubits,
                      const OperationList& gates,
                      const NAQpuConfig& config) override;

    /// Places each two-qubit node alone, in input order; terminal measurements last. Throws
    /// std::runtime_error when a two-qubit operation cannot be placed (an operate area without
    /// couplers), and the errors of put, back and finalize_gates.
    std::pair<OperationList, std::unordered_map<int, int>> execute_with_order() override;

    /// Schedules by front layers: the ready one-qubit node with the most operations first,
    /// otherwise every ready multi-qubit node as one placement group. Same errors as
    /// execute_with_order.
    OperationList execute_with_opt() override;

    /// (nodes, terminal measurements, node index by first_op: -1 where no node starts). "sync" is
    /// dropped; terminal measurements (terminal_measurements) are collected, every other one is a
    /// one-qubit operation of its atom, ordered after the last in-place measurement into its bit.
    /// Throws std::invalid_argument "operation <name> has no targets" and "operation <name>
    /// names qubit <q> twice": neither can be placed.
    std::tuple<std::vector<NADagNode>, OperationList, std::vector<int>> get_rx_dag() const;

    /// Resets the routing state: fresh dependency graph, home sites chosen, all atoms home.
    void get_init_mapping();

    /// Puts q's atom from home onto `site`. Throws std::runtime_error "put: qubit <q> has no
    /// storage mapping".
    void put(int q, const std::string& site);
    /// Sends the atom on `site` home. Throws std::runtime_error "back: qubit <q> has no storage
    /// mapping".
    void back(const std::string& site);
    /// Moves the atom on `from` to the empty site `to`.
    void mov(const std::string& from, const std::string& to);

    /// First neighbour of `site` holding no atom, or "".
    std::string get_empty_neighbor(const std::string& site) const;
    /// First neighbour of `site` that is not locked, or "".
    std::string get_unlocked_neighbor(const std::string& site) const;

    /// Brings the atoms on `a` and `b` onto coupled sites and locks the two; false when no
    /// neighbour of either can be used (nothing changed then).
    bool mov_to_neighbors(const std::string& a, const std::string& b);
    /// Puts q next to the atom on `site`; false when `site` has no empty neighbour.
    bool put_to_neighbors1(const std::string& site, int q);
    /// Puts q0 and q1 on the ends of a free edge; false when there is none.
    bool put_to_neighbors2(int q0, int q1);

    /// Sends home every atom no node of `nodes` uses.
    void pre_back(std::span<const NADagNode> nodes);
    /// Places the first two qubits of each node; returns copies of the nodes left unplaced.
    std::vector<NADagNode> mov_multi_nodes(std::span<const NADagNode> nodes);
    /// Places a group and emits the operations of its placed nodes after all its MOVEs. Throws
    /// std::runtime_error "cannot place operation <name> on qubits <q0> and <q1>: the operate
    /// area has no coupler" when nothing could ever place a node of the group.
    void execute_multi_nodes(std::span<const NADagNode> nodes);
    /// Emits a one-qubit node where its atom is.
    void execute_single_node(const NADagNode& node);
    /// Marks a node of work_nodes executed and releases its successors.
    void remove_dag_opt_node(int index);
    /// Removes the node that starts at `first_op`, if one does.
    void remove_node_of_op(int first_op);

    /// Ascending indices of the ready nodes of work_nodes.
    std::vector<int> get_front_layer() const;
    /// The next step chosen from front_layer: (1, {best one-qubit node}) or (2, group).
    std::pair<int, std::vector<int>> get_max_common();

    /// Replays routed_ops, rewriting targets to site indices and filling MOVE parameters.
    /// Throws std::runtime_error "finalize: qubit <q> has no physical mapping".
    void finalize_gates();

    static std::pair<std::string, std::string> sorted_edge(const std::string& a,
                                                           const std::string& b);
    /// Both orders of a pair give the same key: the smaller name, NUL, the larger.
    static std::string edge_key(const std::string& a, const std::string& b);
    /// Splits a key at its first NUL; (key, "") without one.
    static std::pair<std::string, std::string> parse_edge_key(const std::string& key);

  private:
    /// Creates a MOVE of q (parameters filled by finalize_gates) and records its sites.
    std::shared_ptr<BaseOperation> make_move(int q, const std::string& from, const std::string& to);
    /// A MOVE this route made, with its source and destination site indices. Each MOVE goes
    /// onto routed_ops as it is made, so these follow the order of the MOVEs there.
    struct MadeMove {
        const BaseOperation* op;
        int from;
        int to;
    };
    std::vector<MadeMove> made_moves_;

    // Operate sites by index, so that a placement asks about neighbours without hashing names.
    // occupied_ and edge_free_ follow occupied_sites and free_edges through every change the
    // route makes; the sets stay, as their order decides which site or edge is taken first.
    std::unordered_map<std::string, int> site_ids_;
    std::vector<std::string> site_names_;
    /// Per site: its neighbours in the order graph.neighbors lists them, and the edge to each.
    std::vector<std::vector<int>> site_neighbors_;
    std::vector<std::vector<int>> site_edges_;
    /// Per edge: its key in free_edges.
    std::vector<std::string> edge_keys_;
    std::vector<char> occupied_;
    std::vector<char> edge_free_;
    /// Indexes the sites and edges of the device; called when free_edges holds every edge.
    void index_sites();
    /// The index of `site`; -1 for a site that is neither in the operate area nor coupled.
    int site_id(const std::string& site) const;
    void occupy(const std::string& site);
    void vacate(const std::string& site);
    /// Takes the edges of `site` out of free_edges.
    void close_edges(const std::string& site);
    /// Puts the edges of `site` to empty sites into free_edges.
    void open_edges(const std::string& site);
    void lock(const std::string& site) { locked_sites.insert(site); }

    // The nodes of work_nodes that became ready, kept up to date by remove_dag_opt_node while
    // execute_with_opt runs, so that a step costs logarithmic time instead of a scan of every
    // node. One-qubit nodes wait in a heap keyed (operation count, -index): its top is the best
    // single. Multi-qubit nodes collect in newly_ready_multis_ and join the sorted
    // ready_multis_ at the next group step. Executed entries are dropped when met.
    bool tracking_ready_ = false;
    std::vector<std::pair<int, int>> ready_singles_;
    std::vector<int> ready_multis_;
    std::vector<int> newly_ready_multis_;
    void track_ready(int index);

    std::vector<int> needed_buffer_;
    std::vector<std::string> leaving_buffer_;
};

}  // namespace vexa
