// The circuit as a directed acyclic graph: one input and one output node per wire, one node
// per operation, an edge from each node to the next node on each of its wires. Every
// optimization pass works on this form; its default topological order is the order in which
// the optimizer hands the circuit back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "core/quantum_circuit.hpp"
#include "optimizer/dag_circuit_order.hpp"
#include "optimizer/dag_node.hpp"
#include "optimizer/multi_graph.hpp"
#include "optimizer/phase_exchange_pool.hpp"

namespace vexa {

class DAGCircuit {
  public:
    /// One edge as `edges` reports it.
    struct EdgeTriple {
        DAGNode* src;
        DAGNode* dst;
        int wire;
    };
    /// Sort key of the topological orders; an empty function stands for the nodes' own keys.
    using KeyFunction = std::function<std::string(const DAGNode*)>;

    std::string name;
    /// Wires made by add_qubits (and the extra wires of circuit_to_dag), in creation order.
    std::vector<int> qubits;
    std::set<int> wires;
    std::map<int, DAGInNode*> input_map;
    std::map<int, DAGOutNode*> output_map;
    /// Read it freely, but change it only through the members of this class: they count the
    /// changes by which the default order knows to sort again.
    MultiGraph graph;
    /// Operation name -> number of live operation nodes of that name (never 0). Read it freely,
    /// but change it only through the members of this class: a removal finds its count by the
    /// name kind its node carries, through entries of this map it keeps track of.
    std::unordered_map<std::string, int> op_counts;

    DAGCircuit() = default;
    DAGCircuit(DAGCircuit&&) noexcept = default;
    DAGCircuit& operator=(DAGCircuit&&) noexcept = default;
    DAGCircuit(const DAGCircuit&) = delete;
    DAGCircuit& operator=(const DAGCircuit&) = delete;

    // ---- Structure -------------------------------------------------------------------------

    /// Adds the wire's input and output nodes joined by one edge. Throws std::invalid_argument
    /// "duplicate wire <w>" when the wire exists; the DAG is then unchanged.
    void add_wire(int wire);
    /// Adds wires 0..n-1 (nothing for n <= 0) and lists them in `qubits`. Throws
    /// "duplicate wire <w>" for the first that exists, before adding any.
    void add_qubits(int n);
    /// Appends `op` at the end of its wires (`qargs`, or the operation's targets when empty)
    /// and returns the new node. Throws std::invalid_argument "duplicate qubit argument <q>"
    /// when a wire is named twice and std::out_of_range "map::at" for a wire that does not
    /// exist; in both cases before anything is stored. `op` must not be null.
    DAGOpNode* apply_operation_back(std::shared_ptr<BaseOperation> op, std::vector<int> qargs);
    /// The same at the start of its wires.
    DAGOpNode* apply_operation_front(std::shared_ptr<BaseOperation> op, std::vector<int> qargs);
    /// Adds wires 0 up to the largest target and appends every operation in list order. The
    /// DAG must not hold these wires yet.
    void build_from_operations(const OperationList& ops);
    /// Makes this DAG what ir_to_dag(ops) would make, reusing the storage of its graph. The
    /// nodes held now are destroyed first, so `ops` must not depend on them to stay alive.
    void rebuild_from_operations(const OperationList& ops);
    /// The same, moving the operations into the nodes: `ops` is left holding null pointers, and
    /// no reference to an operation is taken and dropped again for the list.
    void rebuild_from_operations(OperationList&& ops);
    /// rebuild_from_operations(std::move(ops)) for `ops` that are the operations of the
    /// default order, in it, except that each three at the positions `merged` lists (ascending
    /// positions of the first of three one-qubit gates on one wire, next to each other in that
    /// order) are one gate on the same wire. The default order of the new DAG is then the old
    /// one with those three merged, and is taken over instead of sorted again.
    void rebuild_merging_in_default_order(OperationList&& ops,
                                          const std::vector<std::size_t>& merged);
    /// What rebuild_merging_in_default_order would make of the operations of the default
    /// order with each three at the positions `merged` replaced by the gate at the same index
    /// of `gates` (a one-qubit gate on the three's wire), made where the DAG stands: the nodes
    /// kept are numbered anew in the new order and joined as a build joins them, the new gates
    /// put into the first node of their three. Returns the new gates' node ids, ascending, and
    /// leaves `gates` empty. Returns nullopt, changing nothing, where a rebuild would not give
    /// that DAG with its order taken over (a node whose qubits are not its operation's
    /// targets, wires not numbered as a build numbers them, an idle highest wire, an order not
    /// current): the caller rebuilds then. Node pointers into the DAG stay valid but for the
    /// nodes merged away.
    /// With keep_node_ids_in_merges(true), the same merge leaves every other node where it is
    /// instead (and notes the changed neighbours where they are being noted): the two gates after
    /// the first of each three are removed and the first takes the new gate, each in-list is put in
    /// its node's qubits' order as the rebuild's are, and the ids returned are the new gates' own.
    /// The DAG then differs from the rebuild's in its ids and the order of out-lists alone, and
    /// node_ids_stale() tells so until the next rebuild.
    std::optional<std::vector<int>> merge_in_default_order(const std::vector<std::size_t>& merged,
                                                           OperationList& gates);
    /// Lets merge_in_default_order keep node ids (see there). For a run that, after such a
    /// merge, orders nodes by their ids only in the level-1 local work, which takes them in
    /// the default order instead while node_ids_stale(), and reads out-lists only as sets.
    void keep_node_ids_in_merges(bool keep) { keep_ids_in_merges_ = keep; }
    /// Whether a merge kept node ids that a rebuild would have numbered in the default order.
    bool node_ids_stale() const { return node_ids_stale_; }
    /// The sort keys a DAG has met, with their ranks and the build's table of keys by qubits.
    /// A key is the text of a qubit list alone, so a DAG on the same register meets most of
    /// another's keys again: started from them, its build neither formats nor hashes those,
    /// and its first order ranks only the keys it adds.
    struct SortKeys {
        struct Entry {
            std::size_t hash;
            int index;
        };
        std::vector<std::string> keys;
        std::vector<Entry> index;
        std::vector<int> rank;
        std::vector<int> by_qubits;
        std::size_t table_wires = 0;
    };
    /// The keys this DAG has met, which it then no longer holds: for a DAG whose orders are
    /// no longer asked for, as the last step before it goes.
    SortKeys take_sort_keys();
    /// A new DAG holding `ops` (shared, not copied). Errors of apply_operation_back pass
    /// through.
    static DAGCircuit ir_to_dag(const OperationList& ops);
    /// ir_to_dag for `ops` whose targets all lie in 0..largest_target, at least one reaching it,
    /// as a walk over them found: the build then reads each operation's targets once instead
    /// of walking them for the largest first. A negative `largest_target` tells nothing.
    static DAGCircuit ir_to_dag(const OperationList& ops, int largest_target);
    /// ir_to_dag(ops, largest_target) started from `keys` that another DAG met (see SortKeys):
    /// the same DAG, orders and all. Its builds give the slots room for `spare_eighths` eighths
    /// more nodes than they store, for a caller whose passes will add that many.
    static DAGCircuit ir_to_dag(const OperationList& ops,
                                int largest_target,
                                SortKeys&& keys,
                                std::size_t spare_eighths = 1);
    /// ir_to_dag of the circuit's operations, with at least the circuit's number of wires.
    static DAGCircuit circuit_to_dag(const QuantumCircuit& circuit);

    /// Number of live operation nodes.
    int size() const;
    /// Largest number of operation nodes on one input-to-output path; 0 without operations.
    int depth() const;
    /// Number of wires.
    int width() const;
    void increment_op(const std::shared_ptr<BaseOperation>& op);
    /// Erases the entry at a count of 1 or less; an absent name is ignored.
    void decrement_op(const std::shared_ptr<BaseOperation>& op);

    // ---- Queries and orders ----------------------------------------------------------------

    /// Kahn's order taking the ready node with the smallest (key, id), keys compared as byte
    /// strings: "[-1]" < "[0, 10]" < "[0, 1]" < "[0]" < "[10]" < "[1]" < "[]".
    std::vector<DAGNode*> topological_nodes(KeyFunction key = {});
    std::vector<const DAGNode*> topological_nodes(KeyFunction key = {}) const;
    /// The operation nodes of topological_nodes, in that order.
    std::vector<DAGOpNode*> topological_op_nodes(KeyFunction key = {});
    std::vector<const DAGOpNode*> topological_op_nodes(KeyFunction key = {}) const;
    /// topological_op_nodes() without a key, as the DAG holds it: valid until the next edit.
    /// Spares a reader that edits nothing a copy as long as the circuit.
    const std::vector<DAGOpNode*>& default_op_order();
    /// A circuit of max(num_qubits, width()) qubits (width() when num_qubits <= 0) holding the
    /// operations of topological_op_nodes(), shared, not copied.
    std::unique_ptr<QuantumCircuit> dag_to_circuit(int num_qubits) const;

    /// The live node with this id, or null.
    DAGNode* node(int id);
    const DAGNode* node(int id) const;
    /// Live nodes in id order.
    std::vector<DAGNode*> nodes();
    /// Live neighbours in edge-list order, one entry per edge.
    std::vector<DAGNode*> successors(const DAGNode* n) const;
    std::vector<DAGNode*> predecessors(const DAGNode* n) const;
    /// True when `a` has an edge to `b` (is_successor) or `b` to `a` (is_predecessor).
    bool is_successor(const DAGNode* a, const DAGNode* b);
    bool is_predecessor(const DAGNode* a, const DAGNode* b);
    /// The next operation on `qubit` after `node`, or null at the end of the wire. Throws
    /// std::invalid_argument "<qubit> is not in qargs of current node." for a null node or a
    /// qubit the node does not act on.
    DAGOpNode* get_next_op_on_qubit(DAGOpNode* node, int qubit) const;
    /// A copy of op_counts.
    std::unordered_map<std::string, int> count_ops() const;
    /// The nodes along one wire from its input to its output node (operation nodes only when
    /// `only_ops`). Throws std::invalid_argument "The given wire <w> is not present in the
    /// circuit" for an unknown wire.
    std::vector<DAGNode*> nodes_on_wire(int wire, bool only_ops);
    /// The nodes of a longest path, input node first.
    std::vector<DAGNode*> longest_path();
    /// Live operation nodes in id order: all, those on exactly two wires, those on three or
    /// more.
    std::vector<DAGOpNode*> op_nodes();
    std::vector<DAGOpNode*> two_qubit_ops();
    std::vector<DAGOpNode*> multi_qubit_ops();
    /// Operation nodes grouped by the waves of Kahn's algorithm.
    std::vector<std::vector<DAGOpNode*>> layers() const;
    /// The out-edges to live nodes of `nodes` (every live node in id order when null).
    std::vector<EdgeTriple> edges(const std::vector<DAGNode*>* nodes);
    /// Live nodes reachable from `n` (descendants) or reaching it (ancestors), `n` excluded.
    std::set<DAGNode*> descendants(const DAGNode* n);
    std::set<DAGNode*> ancestors(const DAGNode* n);
    /// Disjoint chains of operations whose names are in `names`, started in the order of
    /// `node_ids` (the graph's topo_order when null).
    std::set<std::vector<DAGNode*>> collect_runs(const std::vector<std::string>& names,
                                                 const std::vector<int>* node_ids);

    // ---- Rewriting -------------------------------------------------------------------------

    /// Takes the node out, joining its predecessor and successor on each wire, and sets its
    /// mark to -1; the object lives on with the DAG. Throws std::invalid_argument "The method
    /// remove_op_node only works on DAGOpNodes." for null. A removed node is left alone.
    void remove_op_node(DAGOpNode* node);
    /// remove_op_node(node) for a node whose operation was just merged into `next`, the node
    /// after it on every one of its wires, on the same qubits in the same order. Such a removal
    /// takes the node out of the default order and moves nothing else in it, so while every
    /// edit since the order was sorted is one of these, the next request for the order drops
    /// the nodes from it instead of sorting again. Any other node pair is removed as
    /// remove_op_node removes it.
    void remove_op_node_merged_into(DAGOpNode* node, const DAGOpNode* next);
    /// With `on`, remove_op_node_merged_into leaves the node it removes without an operation
    /// where the node alone held it, for a caller that reads no such node's operation again.
    /// Off in a new DAG; a rebuild keeps the setting.
    void drop_operations_merged_away(bool on) { drop_merged_ops_ = on; }
    /// Starts noting, from now on, the gates whose next gate on some wire or whose own
    /// operation an edit changes: the predecessors of each node removed, the node a removal
    /// merged into and its predecessors, the gates an in-place merge of the default order put
    /// in and theirs. Any other edit of the graph ends the noting.
    void start_noting_changed_neighbours();
    /// The alive operation nodes noted since start_noting_changed_neighbours(), in descending
    /// id order, when every edit since was one that notes; nullopt otherwise. Ends the noting.
    std::optional<std::vector<int>> take_changed_neighbours();
    /// Starts noting, from now on, every node whose own operation or next node on some wire
    /// may change: each node stored or removed, each node whose edges in change, each node the
    /// phase exchange leaves under another name than it found (a gate the exchange to rz renamed
    /// and the exchange back gives the same name again counts as unchanged), and each node
    /// handed to note_op_changed. It follows the change log that a request for the default
    /// order starts: without one since the last rebuild, nothing is noted. A rebuild or
    /// renumbering of the nodes ends the noting, as does a list past a quarter of the slots.
    void start_noting_touched();
    /// The nodes noted since start_noting_touched(), repeats and removed nodes included, in no
    /// order; null when the noting ended. Valid until the next edit.
    const std::vector<int>* touched_nodes();
    /// touched_nodes() for a pass between the exchange to rz and the one back, leaving out the
    /// gates that exchange renamed: each such gate, unless noted otherwise, came back from the
    /// last sweep's exchange under the name it had before it, and so is now the very rz it was
    /// at the same point of that sweep. Leaves the exchange open; null when the noting ended.
    const std::vector<int>* touched_nodes_inside_exchange();
    /// For a pass that put another operation into `node`, or changed its angle, in place: notes
    /// the node when noting is on.
    void note_op_changed(const DAGOpNode& node) { graph.note_touched(node.id); }
    /// Removes the operation nodes of `block` and puts new operations made from `sub`'s
    /// operations (by create_gate, wires mapped by `qubit_map`) in their place. Throws
    /// std::out_of_range "unordered_map::at" for a wire missing from the map or outside the
    /// block, create_gate's errors for unknown names; the DAG is then partly rewritten.
    void replace_block_with_dag(const std::vector<DAGOpNode*>& block,
                                const DAGCircuit& sub,
                                const std::unordered_map<int, int>& qubit_map);
    /// replace_block_with_dag for a block of operation nodes that follow one another on the one
    /// wire `wire` and act on it alone, and new one-qubit operations on that wire in `gates`
    /// (each copied by create_gate in list order): the same nodes, ids and edges, without a DAG
    /// of the new operations. Throws std::invalid_argument "replace_run_on_wire: the block is
    /// not on wire <wire>" (the DAG unchanged) when no node before the run is found on the
    /// wire, create_gate's errors for unknown names.
    void replace_run_on_wire(std::span<DAGOpNode* const> block,
                             const OperationList& gates,
                             int wire);
    /// replace_run_on_wire with operations made for the wire alone (targets exactly {wire}),
    /// stored themselves rather than copied: for a caller that builds them for this place only.
    /// `gates` is left holding empty pointers.
    void replace_run_on_wire_taking(std::span<DAGOpNode* const> block,
                                    OperationList&& gates,
                                    int wire);
    /// replace_block_with_dag with `sub`'s operation nodes given in its default order, for a
    /// caller that puts the same sub-circuit in many places.
    void replace_block_with_ordered(const std::vector<DAGOpNode*>& block,
                                    const std::vector<const DAGOpNode*>& sub_order,
                                    const std::unordered_map<int, int>& qubit_map);
    /// replace_block_with_ordered with operations made for this place only, in the sub-circuit's
    /// default order, each on its targets in the DAG: stored themselves rather than rebuilt from
    /// their names, wires and parameters. `ordered` is left holding empty pointers.
    void replace_block_with_ordered_taking(const std::vector<DAGOpNode*>& block,
                                           OperationList&& ordered);
    /// Puts `op` in the place of the operation of `node`, a node of this DAG, as set_op does,
    /// and keeps the graph's record of the node's kind in step. Counts nothing: the caller
    /// keeps op_counts as before. Every stored node takes a new operation this way.
    void set_node_op(DAGOpNode* node, std::shared_ptr<BaseOperation> op) {
        node->set_op(std::move(op));
        graph.slots[static_cast<std::size_t>(node->id)].in.set_holder_byte(
            MultiGraph::NodeSlot::op_tag(node->name_kind));
    }
    /// Moves one count from `old_op`'s name to `new_op`'s for an exchange between "rz" and
    /// one of "s", "sdg", "t", "tdg", "z". Throws std::invalid_argument "no <old> in the dag."
    /// or "can not convert <old> to <new>.".
    void rename_op(const std::shared_ptr<BaseOperation>& old_op,
                   const std::shared_ptr<BaseOperation>& new_op);
    /// Replaces every s, sdg, t, tdg and z by a new rz of the equivalent angle.
    void parameterize_all_rz();
    /// Replaces every rz whose angle is within `tol` (in units of pi/4) of a multiple of pi/4
    /// by the equivalent phase gate, or removes it at multiples of 2 pi; 3 pi/4 and 5 pi/4
    /// stay rz.
    void deparameterize_all_rz(double tol);
    /// What the last parameterize_all_rz or deparameterize_all_rz did, for a caller that
    /// wants to know whether an exchange and the one back left every operation as it was.
    struct ExchangeRecord {
        /// Calls of either so far.
        std::uint64_t calls = 0;
        /// Nodes the last call gave another operation.
        std::size_t renamed = 0;
        /// For deparameterize_all_rz: every rz it renamed is, field for field, the rz that
        /// parameterize_all_rz writes back for its phase gate. For parameterize_all_rz: every
        /// phase gate it renamed was, field for field, the gate that deparameterize_all_rz
        /// writes back for its rz (false also where one was held elsewhere as well).
        bool restorable = true;
    };
    const ExchangeRecord& last_exchange() const { return last_exchange_; }
    /// Nodes stored and removed so far. Renames and writes into an operation count none:
    /// equal counts at two points mean the same graph, and the same operations only where
    /// every change of an operation in between came with a node stored or removed.
    std::uint64_t graph_edits() const { return changes_; }
    /// Whether default_op_order() would now cost no full sort: the order held is current, or
    /// the edits since are few enough to be brought in by an update.
    bool default_order_is_cheap() const;
    /// New DAGs of consecutive groups of layers, at most max(num_chunks, 1) of them.
    std::vector<DAGCircuit> split_by_layers(int num_chunks);
    /// A new DAG of the operations on exactly two wires (shared, not copied).
    DAGCircuit two_qubit_ops_to_dag();
    /// Takes the default order over edits that since its last request were all exchanges of
    /// one operation node for one new node on the same qubits, in the same place on each of
    /// its wires, and made in the order listed as (old id, new id); a new node may be
    /// exchanged again. No two operations that Kahn's order holds ready at once share a key
    /// (they would share a wire), so ids never decide between ready operations, and a graph of
    /// the same shape and keys has the same order with each new node in its old one's place.
    /// Returns false, changing nothing, where the edits since are not exactly these or the
    /// keys differ; the next request then brings the order up to date as after any edit.
    bool take_order_over_exchanges(const std::vector<std::pair<int, int>>& exchanged);

  private:
    /// The default order as last sorted, good while `order_at_` equals `changes_`, which every
    /// change of the graph through this class bumps: a pass that leaves the DAG as it found it
    /// spares the next one the whole sort, and one that changed a few nodes has only the
    /// stretch of the order they reach sorted again, from the graph's change log.
    RankedOrder default_order_;
    std::uint64_t changes_ = 0;
    std::uint64_t order_at_ = ~std::uint64_t{0};
    /// The nodes remove_op_node_merged_into took out since the order was sorted, while they are
    /// every edit since: order_at_ plus their number is changes_.
    std::vector<int> order_drops_;
    /// Where each of order_drops_ stands in the order, when the merge that dropped them knew;
    /// good only while it is as long as order_drops_.
    std::vector<RankedOrder::DroppedPlace> order_drop_places_;
    /// One bit per slot for the gates noted by start_noting_changed_neighbours(), good while
    /// `noted_at_` equals `changes_`: each noting edit moves it along, any other leaves it behind.
    std::vector<std::uint64_t> noted_;
    std::uint64_t noted_at_ = ~std::uint64_t{0};
    bool keep_ids_in_merges_ = false;
    bool drop_merged_ops_ = false;
    bool node_ids_stale_ = false;
    /// The slots' storage the notes cover, to its capacity.
    const MultiGraph::NodeSlot* noted_slots_ = nullptr;
    /// Notes the operation nodes with an edge into slot `id`.
    void note_predecessors(int id);
    /// Puts the in-list of slot `id` in the order of its node's qubits where it holds one
    /// edge per qubit (true), as a build lays it out; false, leaving it in some order, where it
    /// does not. Any other node's list is left as it is (true).
    bool order_in_list_by_qubits(int id);
    /// merge_in_default_order where node ids are kept; nullopt, changing nothing but the
    /// order of in-lists, where the DAG is not of the shape that takes.
    std::optional<std::vector<int>> merge_keeping_ids(const std::vector<std::size_t>& merged,
                                                      OperationList& gates);
    /// The sort keys met so far, each once, with their ranks in byte order, and per slot the
    /// index of its node's key (-1 for a slot first seen dead). Keys depend on the qubits
    /// alone, so a DAG meets few of them and each sort reads ranks instead of comparing text.
    std::vector<std::string> sort_keys_;
    /// The index of sort_keys_ by text: open addressing with linear probing over a power-of-two
    /// table, each entry the key's hash and its index in sort_keys_ (-1 where empty). Looked up
    /// by the nodes' own key views, so that a node whose key is known costs no copy, and a new
    /// key costs no node of its own, as a DAG meets a couple of thousand keys in every call.
    using KeyEntry = SortKeys::Entry;
    std::vector<KeyEntry> sort_key_index_;
    std::vector<int> sort_key_rank_;
    std::vector<int> slot_key_;
    /// The build's table of the indices in sort_keys_ of the keys of one qubit and of pairs of
    /// qubits (-1 where not met yet), laid out for key_table_wires_ wires; a rebuild keeps it
    /// with the keys.
    std::vector<int> key_by_qubits_;
    std::size_t key_table_wires_ = 0;
    /// How many eighths of the nodes a build stores it leaves room for besides.
    std::size_t spare_eighths_ = 1;
    /// Per slot, whether it holds an operation node, so that the orders sort out the wire
    /// nodes without reading the node objects.
    std::vector<char> slot_is_op_;
    /// What the rz exchange took out, for the exchange back in a later sweep.
    PhaseExchangePool exchange_pool_;
    /// While noting touched nodes: the nodes the last exchange to rz renamed, in slot order,
    /// each with the name kind it had, until the exchange back (or a reader) settles them.
    std::vector<std::pair<int, int>> renamed_to_rz_;
    bool exchange_open_ = false;
    /// Notes every node of renamed_to_rz_ (each left under another name) and empties it.
    void note_open_exchange();
    ExchangeRecord last_exchange_;

    /// Brings default_order_ up to date: sorts again only after a change.
    void update_default_order();
    /// Brings default_order_ up to date by dropping order_drops_ from it, when they are every
    /// edit since it was sorted; false, changing nothing, otherwise.
    bool drop_merged_from_order();
    /// Gives every slot past those slot_key_ covers its key index and operation flag. A build
    /// does it as it stores each node, while the node is still in the cache.
    void note_slot_keys();
    /// The index in sort_keys_ of `key`, entered there when new.
    int sort_key_index(std::string_view key);
    /// build_from_operations, moving each operation out of `take` (which is `ops`) when given.
    /// `key_hint`, when given, holds per operation the index in sort_keys_ its key is expected
    /// to have: a node whose key the table by qubits does not know has its text compared with
    /// that key alone, instead of hashed into the map of every key met. An `expected_largest`
    /// of 0 or more is taken for the largest target of `ops`; when it is not, the build stops,
    /// the operations are moved back into `take`, and false is returned: the DAG must then be
    /// cleared for a build without it.
    bool build_from(const OperationList& ops,
                    OperationList* take,
                    const std::vector<int>* key_hint = nullptr,
                    int expected_largest = -1);
    /// Empties the DAG for a rebuild, keeping its graph's storage and the sort keys met.
    void clear_for_rebuild();
    /// The node ids of the given end map for `qargs`, after checking that no wire repeats.
    template <class Map>
    std::vector<int> end_ids(const Map& ends, const std::vector<int>& qargs) const;
    /// Per name kind, the op_counts entry of the kind's name, once a node of it was counted or
    /// taken off: a removal then counts its node out by the kind it carries, without hashing
    /// and comparing the name's text or reading the operation. An entry's place stays where it
    /// is while others come and go, so only erasing an entry clears the table.
    using KindCounts = std::array<std::pair<const std::string, int>*, 128>;
    KindCounts count_of_kind_{};
    /// Stores a node of `op` on `qargs` and counts its operation, through count_of_kind_ when
    /// `by_kind` and the node's name has a kind.
    DAGOpNode* store_op_node(std::shared_ptr<BaseOperation> op,
                             QubitList qargs,
                             bool by_kind = false);
    /// Counts the operation of a node just stored, as store_op_node does.
    void count_node(const DAGOpNode& node, bool by_kind);
    /// The same for a build, through count_of_kind_, the qubits copied from `qargs`.
    DAGOpNode* store_built_node(std::shared_ptr<BaseOperation>&& op, const std::vector<int>& qargs);
    /// Removes the run of replace_run_on_wire and returns the node before it on the wire, with
    /// its error when there is none.
    int remove_run_on_wire(std::span<DAGOpNode* const> block, int wire);
};

// Defined here so that the commutation walks, which take this step at every gate they pass,
// can inline it.
inline DAGOpNode* DAGCircuit::get_next_op_on_qubit(DAGOpNode* node, int qubit) const {
    bool acts = false;
    if (node != nullptr) {
        for (int q : node->qargs) {
            acts = acts || q == qubit;
        }
    }
    if (!acts) {
        throw std::invalid_argument(std::to_string(qubit) + " is not in qargs of current node.");
    }
    const int next_id = graph.neighbour_on_wire(node->id, qubit, true);
    if (next_id < 0) {
        return nullptr;
    }
    DAGNode* next = graph.slots[next_id].node.get();
    return next->is_op() ? static_cast<DAGOpNode*>(next) : nullptr;
}

}  // namespace vexa
