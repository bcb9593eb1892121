// The SABRE router: prepares a chip (fidelity filtering, component selection, adjacency and
// hop distances) and routes circuits of one- and two-qubit gates on it by inserting swaps
// chosen with a look-ahead heuristic and per-qubit decay.
//
//   before, on the line 0-1-2 with logical 0, 1 on physical 0, 2:  cx q[0],q[1];
//   after:                                                          swap q[0],q[1];
//                                                                   cx q[1],q[2];
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "mapping/mapping_utils.hpp"

namespace vexa {

/// Hop distances between the dense ids of a prepared chip, read as `table[x][y]`. They sit in one
/// row-major block of one byte per pair when every pair is connected and their distances fit (a
/// quarter of the memory keeps the block in cache on a large chip), else of ints holding the
/// router's "unreachable" value for pairs without a path.
class HopTable {
  public:
    /// One row, read by column.
    class Row {
      public:
        Row(const HopTable& table, size_t x) : table_(&table), x_(x) {}
        int operator[](size_t y) const { return table_->at(x_, y); }
        size_t size() const { return table_->width; }

      private:
        const HopTable* table_;
        size_t x_;
    };

    Row operator[](size_t x) const { return Row(*this, x); }
    size_t size() const { return width; }
    bool empty() const { return width == 0; }
    int at(size_t x, size_t y) const {
        const size_t i = x * width + y;
        return bytes.empty() ? ints[i] : bytes[i];
    }

    /// The number of ids; rows and columns both.
    size_t width = 0;
    /// The byte block, empty when `ints` holds the distances instead.
    std::vector<std::uint8_t> bytes;
    std::vector<int> ints;
};

class SABRE {
  public:
    /// Hop distance standing for "unreachable".
    static constexpr int kUnreachable = 1000000;
    /// Default look-ahead set size.
    static constexpr int kDefaultExtensionSize = 20;
    /// Default weight of the look-ahead term of the cost.
    static constexpr double kDefaultWeight = 0.5;
    /// Default per-swap decay increment.
    static constexpr double kDefaultDecay = 0.001;
    /// Default balance of fidelity against density in the dense layout.
    static constexpr double kDefaultFidelityWeight = 0.5;

    int max_physical_id = 0;
    int num_logical = 0;
    CouplingList coupling_list;
    std::vector<double> edge_fidelities;
    std::vector<double> single_qubit_fidelities;
    double fidelity_threshold = 0.0;
    int extension_size = kDefaultExtensionSize;
    double weight = kDefaultWeight;
    double decay = kDefaultDecay;
    double fidelity_weight = kDefaultFidelityWeight;
    std::string layout_method;
    std::vector<int> target_bits;
    std::vector<std::vector<int>> adjacency;
    std::vector<std::vector<bool>> adjacency_matrix;
    HopTable distance;
    std::vector<int> l2p;
    std::vector<int> p2l;
    std::vector<Node*> front_layer;
    OperationList physical_gates;
    std::vector<int> final_mapping;
    std::vector<int> initial_mapping;
    bool logical_remapped = false;
    IdRemap logical_remap;
    int chip_max_id = 0;
    /// Within a routing call, the candidate swaps of the blocked front: its first entries, as
    /// many as there are candidates (the list is sized for every coupling edge).
    std::vector<std::pair<int, int>> candidate_swaps;
    std::vector<std::vector<Node*>> front_by_qubit;
    std::vector<std::vector<Node*>> extended_by_qubit;
    std::vector<int> ext_pending;
    std::vector<int> ext_touched;

    /// Prepares the chip. A negative `fidelity_threshold` is resolved from the edge fidelities
    /// (mean minus population deviation, 0.3 to 0.9; 0 without positive fidelities). Without
    /// target bits, weak edges and qubits are filtered (under the adaptive threshold never down
    /// to no edge at all, and qubits without a fidelity never count as weak) and the largest
    /// component is kept; with target bits, only edges between target bits are kept. Pairs of
    /// a qubit with itself are ignored. Throws std::invalid_argument for a negative qubit id,
    /// and the ChipCalibration size error when filtering meets lists of different lengths.
    SABRE(const CouplingList& coupling_list,
          const std::vector<double>& edge_fidelities,
          const std::vector<double>& single_qubit_fidelities,
          const std::string& layout_method,
          const std::vector<int>& target_bits,
          double fidelity_threshold,
          double fidelity_weight,
          int extension_size,
          double weight,
          double decay);

    /// Sets `max_physical_id`, `adjacency` and `adjacency_matrix` from `edges` (repeats in
    /// either orientation count once). The constructor passes the chip's edges renumbered
    /// densely when its ids are sparse, so that these tables, `distance`, `l2p` and `p2l` use
    /// dense ids; every mapping and gate handed out is in the caller's ids.
    void build_coupling_graph(const CouplingList& edges);
    /// Breadth-first hop distances from every connected qubit into `distance`; kUnreachable
    /// elsewhere.
    void init_distance_matrix();

    /// Routes `gates` (logical one- and two-qubit gates) from `initial_l2p` (caller's physical
    /// ids, converted to dense ids and the result back; empty: the
    /// connected qubits in ascending order; shorter than the circuit: completed with free
    /// neighbours, then free connected qubits) and returns them on physical qubits with the
    /// swaps inserted. Sets `initial_mapping`, `final_mapping`, `l2p`, `p2l`, and
    /// `num_logical` when below 1. "sync" gates are dropped.
    /// Throws std::invalid_argument for a gate not on one or two distinct qubits, a negative or
    /// out-of-range target, or a placement entry outside the chip or repeated;
    /// std::runtime_error for the routing impasses ("SABRE routing stuck: ...") and for too
    /// few physical qubits ("Not enough physical qubits: need <n> but chip has <m>").
    std::vector<GateOperation> execute_routing(const std::vector<GateOperation>& gates,
                                               const std::vector<int>& initial_l2p);
    /// execute_routing on the dense ids of the tables: `initial_l2p`, the result and `l2p`,
    /// `p2l`, `initial_mapping` and `final_mapping` are all dense.
    std::vector<GateOperation> route_on_dense_ids(const std::vector<GateOperation>& gates,
                                                  const std::vector<int>& initial_l2p);

    /// Every coupling edge touching a qubit of a blocked front gate, once, ascending.
    void obtain_swaps(std::vector<std::pair<int, int>>& swaps);
    /// The cost of placement `mapping` (front mean plus weighted look-ahead mean) and the size
    /// of the look-ahead set; refills `front_by_qubit` and `extended_by_qubit`.
    void heuristic_cost(const std::vector<int>& mapping, double& cost, int& extended_count);
    /// The change of the cost if `swap` were applied, from the lists of the two logical qubits
    /// it moves; valid right after heuristic_cost.
    double delta_heuristic_cost(const std::vector<int>& mapping,
                                const std::pair<int, int>& swap,
                                int extended_count) const;
    /// `gate` with every target replaced by its physical qubit under `l2p` (validating
    /// constructor).
    GateOperation phy_gate(const GateOperation& gate) const;
    /// Places entries k..num_logical-1 of `l2p` on free neighbours of the placed qubits, then on
    /// free connected qubits, ascending. Throws std::runtime_error "Not enough physical qubits:
    /// need <n> but chip has <m>".
    void extend_l2p_with_unused_qubits(int k);
    /// Brings the qubits of the nearest blocked front gate next to each other along a shortest
    /// path, appending the swaps to `output`. Throws std::runtime_error when no front gate is
    /// reachable.
    void dijkstra_fallback(std::vector<GateOperation>& output);

    /// Lays out and routes `operations` (logical ids, any operations; barriers are dropped,
    /// terminal measurements move to the end, every other measurement is routed in place on
    /// its qubit with its classical bits): renumbers the logical ids densely (rewriting the
    /// caller's terminal Measure objects), measures every qubit when nothing is measured,
    /// chooses the
    /// placement (VF2 when `layout_method` is "vf2_layout" and it finds one, else the dense
    /// layout), routes, and stores the rebuilt physical operations and both mappings (by the
    /// caller's logical ids, -1 for ids that do not occur).
    /// Throws std::invalid_argument "SABRE routing does not accept null BaseOperation pointers",
    /// the target-bit and layout errors; std::runtime_error for routing impasses.
    void execute(const OperationList& operations);
    /// Places a circuit without multi-qubit gates on the target bits, the best single qubits or
    /// the identity; sets both mappings.
    std::vector<GateOperation> all_single_qubit_mapping(
        const std::vector<GateOperation>& gates,
        const std::vector<std::shared_ptr<Measure>>& measurements);
    /// Largest target + 1 over `gates`, 0 without targets.
    int get_qubit_num_from_ir(const std::vector<GateOperation>& gates) const;

    std::vector<int> get_final_mapping() const { return final_mapping; }
    std::vector<int> get_initial_mapping() const { return initial_mapping; }
    OperationList get_physical_gates() const { return physical_gates; }

  private:
    // The caller's id of every dense id, ascending, when the prepared chip's edge ids are not
    // already 0..n-1; empty otherwise (dense and caller ids agree).
    std::vector<int> chip_ids_;
    // The chip for the layouts in dense ids: edges parallel to `edge_fidelities` and
    // single-qubit fidelities by dense id (used only when chip_ids_ is not empty).
    CouplingList dense_coupling_list_;
    std::vector<double> dense_single_qubit_fidelities_;
    // Largest caller id of the routing graph + 1.
    int physical_id_bound() const;
    // The dense id of caller id `physical`, -1 when no edge of the chip touches it.
    int dense_id(int physical) const;
    // After routing on dense ids: replaces them by the caller's in the targets of `routed`
    // and in `l2p`, `initial_mapping` and `final_mapping` (`p2l` stays dense).
    void restore_chip_ids(std::vector<GateOperation>& routed);
    // The layout refinement routes only for the placement it reaches.
    friend std::vector<int> sabre_initial_mapping(const std::vector<GateOperation>& gates,
                                                  const CouplingList& coupling_list,
                                                  const std::vector<int>& initial_layout);
    // When set, execute_routing builds no output gates except the fallback's swaps; the
    // mappings it leaves are the same.
    bool placement_only_ = false;
    // When set, execute_routing routes `gates` from the last to the first, as it would a
    // reversed copy of them.
    bool reversed_input_ = false;
    // execute_routing routes only the first this many of `gates`, as it would a copy of them.
    size_t routed_length_ = static_cast<size_t>(-1);
    // Set by a caller whose last routing call checked the same gates against the same logical
    // qubit count: the next call does not check them again, and clears it.
    bool gates_checked_ = false;
    // Set by a caller whose gates end with the routing call it makes next, on that call's
    // `gates`: the call moves the routed gates into its output instead of copying them. Each
    // call clears it.
    std::vector<GateOperation>* handed_over_ = nullptr;

    // A routing call gives a node a Node record only while the front layer and the lists that
    // follow it refer to it: from when it joins the front until the first blocked streak after
    // it ran. Records are kept in blocks that never move and are reused from call to call, so
    // a call touches memory for about as many records as its front holds instead of one per
    // gate. The routed gates stay in `gates` until the output is built.
    static constexpr size_t kNodeBlock = 64;
    std::vector<std::vector<Node>> node_blocks_;
    // Records free for reuse, taken from the back: those a streak gives back are taken again
    // before the ones no node of the call has had yet.
    std::vector<Node*> free_nodes_;
    // A record for node `id`, joining the front.
    Node* take_node(int id);
    // By node id, the index in the routing order of the gate it stands for.
    std::vector<int> node_gate_;

    // init_distance_matrix's search into distance.bytes, sized for the chip, on a chip where
    // every qubit has an edge: false when some pair is unreachable or its distance may not fit
    // (the table is then incomplete).
    bool fill_byte_hops();
    // fill_byte_hops's searches from the qubits not `derived`, with every qubit's neighbours in
    // kSlots slots (at least its degree): false as fill_byte_hops.
    template <size_t kSlots>
    bool search_hop_rows(std::uint8_t* table,
                         size_t size,
                         const std::vector<char>& derived,
                         std::vector<int>& queue) const;
    // The same into distance.ints, sized for the chip and filled with kUnreachable, which the
    // pairs without a path keep.
    void fill_int_hops();
    // Throws unless the target bits lie in one connected part of the prepared chip.
    void check_target_bits_connected() const;
    // An operation the routing loop emitted: node id and the physical targets it had then;
    // node -1 for swap [first, second]; node -2 - i for the one-qubit gate at index i of the
    // routed gates, which gets no node.
    struct EmittedOp {
        int node;
        int first;
        int second;
    };
    std::vector<EmittedOp> emitted_;
    // Checks `gate` as phy_gate would and records it as `entry` on the current placement.
    void record_gate(const GateOperation& gate, int entry);
    // dijkstra_fallback's swaps, applied and appended to swap_log_ only.
    void bring_nearest_blocked_together();
    // Applies the swap of physical p and q to l2p and p2l.
    void apply_swap(int p, int q);
    // The same within a routing call, leaving placement_hash_ as it was.
    void exchange_places(int p, int q) {
        const int a = p2l[static_cast<size_t>(p)];
        const int b = p2l[static_cast<size_t>(q)];
        if (a >= 0) l2p[static_cast<size_t>(a)] = q;
        if (b >= 0) l2p[static_cast<size_t>(b)] = p;
        std::swap(p2l[static_cast<size_t>(p)], p2l[static_cast<size_t>(q)]);
        std::swap(front_place_[static_cast<size_t>(p)], front_place_[static_cast<size_t>(q)]);
    }
    // The cost from the distance sums of the last heuristic_cost (kept up to date by the loop).
    double current_cost(int extended_count) const;
    // Exact changes of the front and look-ahead distance sums if `swap` were applied.
    std::pair<std::int64_t, std::int64_t> sum_changes(const std::vector<int>& mapping,
                                                      const std::pair<int, int>& swap) const;
    template <class Distance>
    std::pair<std::int64_t, std::int64_t> sum_changes_on(const Distance* dist,
                                                         const std::vector<int>& mapping,
                                                         const std::pair<int, int>& swap) const;
    // Numbers every undirected edge of `adjacency` for the candidate bookkeeping.
    void prepare_edge_ids();
    // Builds the look-ahead lists, the candidates of obtain_swaps (unsorted, each edge once)
    // and their cost changes for a blocked front.
    void start_blocked_streak(int& extended_count);
    // Updates candidates and cost changes after the swap of places p and q, which moved
    // logical a (from p) and b (from q); the swap was edge `swap_edge` (-1 if unknown) and
    // changed the front and look-ahead sums by `swap_sums`. With `streak_ends` (a front gate is
    // ready now, so the next streak scores its candidates before any is chosen), the cost
    // changes are only marked unknown, and the sums that would be worked out anew forgotten.
    void refresh_candidates_after_swap(int p,
                                       int q,
                                       int a,
                                       int b,
                                       int extended_count,
                                       int swap_edge,
                                       std::pair<std::int64_t, std::int64_t> swap_sums,
                                       bool streak_ends);
    // After a stall has undone its streak's swaps and made the fallback's: brings the front sum,
    // the candidates and their cached sums up to date for the qubits on moved_places_.
    void follow_moved_places();
    // The places a stall's swaps touched, each once (marked with the stall's stamp).
    std::vector<int> moved_places_;
    std::vector<std::uint64_t> place_seen_;
    std::uint64_t place_seen_stamp_ = 0;
    void add_candidate(int id);
    void remove_candidate(int id);
    // Whether edge `id` touches a qubit of a two-qubit front gate.
    bool touches_front(int id) const;

    // Per logical qubit, the other qubit of its gate in front_by_qubit (a qubit has at most
    // one front gate; -1 for none) and of each gate in extended_by_qubit.
    std::vector<int> front_partner_;
    std::vector<std::vector<int>> extended_partners_;
    int hops(int x, int y) const {
        return distance.at(static_cast<size_t>(x), static_cast<size_t>(y));
    }
    std::int64_t front_sum_ = 0;
    std::int64_t extended_sum_ = 0;
    // Per edge id, its exact sum changes as last computed; they hold while the stamp equals
    // sums_epoch_. A swap clears the stamps of the edges it rescores, a changed partner list
    // those at the qubit's place, and anything else moving qubits all of them at once.
    std::vector<std::pair<std::int64_t, std::int64_t>> edge_sums_;
    std::vector<std::uint64_t> edge_sums_epoch_;
    std::uint64_t sums_epoch_ = 1;
    // The qubits that had look-ahead lists at the previous heuristic_cost.
    std::vector<int> previous_extended_filled_;
    // Whether the previous heuristic_cost filled extended_by_qubit (it does outside a routing
    // call only).
    bool extended_lists_filled_ = false;
    // Per logical qubit, while heuristic_cost refills the look-ahead partner lists in place: how
    // many it has written, and whether any differs from the previous call's list.
    std::vector<size_t> partner_cursor_;
    std::vector<char> partner_changed_;
    // Set by the routing loop when the front lists and front_sum_ still describe the front of
    // the last blocked streak (no swap since but its own), so that heuristic_cost only applies
    // the gates that left or joined the front since.
    bool front_lists_follow_ = false;
    bool front_lists_valid_ = false;
    std::vector<Node*> front_left_;
    std::vector<Node*> front_joined_;
    // heuristic_cost's look-ahead search within a routing call: fills the partner lists and
    // gives the size and distance sum of the look-ahead set. While extended_sum_follows_ is
    // set, `extended_sum` comes in as the last set's distance sum on the placement now.
    void search_lookahead_on_dag(const std::vector<int>& mapping,
                                 int& extended_count,
                                 std::int64_t& extended_sum);
    // Set by each search and cleared by a stall: the routing loop has kept extended_sum_ up to
    // date with every swap since the last search, so the next search need only add the
    // distances of the gates that joined the set and take off those of the gates that left.
    bool extended_sum_follows_ = false;
    // Set by each search and cleared when a gate with successors runs (which alone changes what
    // a search reaches: gates join the front only as successors of one that ran) and by each
    // routing call: while it stands, the front's gates that have successors are those of the
    // last search, in the same order, with the same unexecuted counts, so the search would find
    // the same set in the same order.
    bool lookahead_stands_ = false;
    // Forgets the sum changes of the edges at the place of logical `q`.
    void forget_sums_at(int q);
    // The same within a routing call, where every logical qubit has a place and the tables
    // are sized for the chip, so nothing needs checking.
    void forget_placed_sums_at(int q) {
        for (int id : edge_id_[static_cast<size_t>(l2p[static_cast<size_t>(q)])]) {
            edge_sums_epoch_[static_cast<size_t>(id)] = 0;
        }
    }
    // The same for both qubits of one of the call's own nodes.
    void forget_placed_sums_of(const Node* node) {
        const auto [first, second] = own_qubits(node);
        forget_placed_sums_at(first);
        if (second >= 0) forget_placed_sums_at(second);
    }
    // Forgets them for every qubit whose look-ahead partners differ from the previous call's.
    void forget_changed_partner_sums();
    // search_lookahead_on_dag's bookkeeping: the two-qubit nodes of the last look-ahead set in
    // the order they joined (the first lookahead_set_size_ entries), and per node id the stamp
    // of the last search whose set held it (the tables are reset by each routing call); per
    // logical qubit the stamp of the last search that rewrote its partner list, and scratch for
    // the qubits rewritten.
    std::vector<int> lookahead_set_;
    size_t lookahead_set_size_ = 0;
    // The search's buffer for its set, one entry per node; the search hands it over as the new
    // set and keeps the old set's buffer for the next search.
    std::vector<int> lookahead_set_scratch_;
    std::vector<std::uint64_t> lookahead_member_;
    std::uint64_t lookahead_previous_stamp_ = 0;
    std::vector<std::uint64_t> partner_list_changed_;
    std::vector<int> changed_lists_;
    // Set while extended_filled_ may miss qubits whose lists a routing call's searches wrote.
    bool extended_filled_stale_ = false;
    std::uint64_t partner_search_stamp_ = 0;
    // Per physical qubit, the ids of its edges (parallel to `adjacency`), and per id its ends.
    std::vector<std::vector<int>> edge_id_;
    std::vector<std::pair<int, int>> edge_ends_;
    // Per edge id its index in candidate_swaps, or -1.
    std::vector<int> edge_slot_;
    // The number of candidates: the first this many entries of candidate_swaps and of the lists
    // parallel to it, which are sized for every edge.
    size_t candidate_count_ = 0;
    // Parallel to candidate_swaps: edge id and, in a streak that does not group them, cost
    // change (a grouped candidate's is its group's, which the streak's start updates for all).
    std::vector<int> candidate_edge_;
    std::vector<double> candidate_delta_;
    // Per physical qubit: whether the qubit on it belongs to a two-qubit front gate. Kept by
    // place, moving with the swaps, so that testing an edge reads its two ends only.
    std::vector<char> front_place_;
    // The qubits front_place_ and front_of_ mark, so that a streak clears only those.
    std::vector<int> front_marked_;

    // Logical qubits whose front/look-ahead lists are non-empty, so clearing costs what filling
    // did.
    std::vector<int> front_filled_;
    std::vector<int> extended_filled_;
    // Front size at the last heuristic_cost.
    int front_count_ = 0;
    // Breadth-first queue of the look-ahead search, kept to reuse its storage.
    std::vector<Node*> lookahead_queue_;
    // Set while a routing call runs; then, by node id, the qubits (second -1 for a one-qubit
    // node), the unexecuted predecessor count and the successors (ids from successor_start_[id]
    // up to successor_start_[id + 1]).
    bool in_routing_call_ = false;
    std::vector<std::pair<int, int>> dag_bits_;
    // A routing call's own nodes keep their qubits only in dag_bits_ (second -1 for one
    // qubit); nodes given from outside carry them in their bit list.
    std::pair<int, int> qubits_of(const Node* node) const {
        if (in_routing_call_) return dag_bits_[static_cast<size_t>(node->id)];
        return {node->bits[0], node->bits.size() > 1 ? node->bits[1] : -1};
    }
    // Only inside a routing call, where every node is the call's own.
    const std::pair<int, int>& own_qubits(const Node* node) const {
        return dag_bits_[static_cast<size_t>(node->id)];
    }
    std::vector<int> dag_pending_;
    std::vector<int> successor_start_;
    std::vector<int> successor_ids_;
    std::vector<int> lookahead_ids_;
    // Per node id, the look-ahead search's count of predecessors not yet in its set, offset by
    // the base of the search that set it (a routing call's searches only; the tables are reset
    // by each routing call).
    std::vector<std::int64_t> lookahead_left_;
    std::int64_t lookahead_base_ = 0;
    // Per node id, the one-qubit gates emitted right after it (their emitted entries, from
    // attached_start_[id] up to attached_start_[id + 1]), in circuit order.
    std::vector<int> attached_start_;
    std::vector<int> attached_ids_;
    // While the DAG is built: (from, to) of each link and (host, one-qubit entry) of each
    // attachment, in the order made; and the cursor that lays them out by node.
    std::vector<std::pair<int, int>> links_;
    std::vector<std::pair<int, int>> attachments_;
    std::vector<int> lay_out_cursor_;
    // Swaps applied since the last progress, undone in reverse to return to that placement.
    std::vector<std::pair<int, int>> swap_log_;
    // A sum of one mixed value per placed logical qubit, kept up to date by apply_swap within a
    // routing call, so that a blocked streak notices when it returns to an earlier placement.
    std::uint64_t placement_hash_ = 0;
    // The value of logical `a` on place `p` is logical_mix_[a] * place_mix_[p]; the tables only
    // grow, their entries fixed by their index.
    std::vector<std::uint64_t> logical_mix_;
    std::vector<std::uint64_t> place_mix_;
    // Within a blocked streak, per placement hash seen right after a decay reset: the length of
    // swap_log_ at that moment. An open-addressing table whose entries count only while their
    // stamp is the table's: a long streak grows it, and each streak starts afresh by changing
    // the stamp instead of clearing it.
    struct SeenPlacement {
        std::uint64_t hash = 0;
        std::uint64_t stamp = 0;
        size_t log_length = 0;
    };
    std::vector<SeenPlacement> streak_seen_;
    size_t streak_seen_count_ = 0;
    std::uint64_t streak_seen_stamp_ = 1;
    void forget_seen_placements() {
        ++streak_seen_stamp_;
        streak_seen_count_ = 0;
    }
    // Where the probe for `hash` starts: its products carry little in their low bits, so the
    // slot comes from the high bits of a multiplicative mix.
    size_t seen_slot(std::uint64_t hash) const {
        const auto bits = __builtin_ctzll(streak_seen_.size());
        return static_cast<size_t>((hash * 0x9e3779b97f4a7c15ULL) >> (64 - bits));
    }
    // The entry of `hash`, and whether it is new (then holding `log_length`).
    std::pair<SeenPlacement*, bool> see_placement(std::uint64_t hash, size_t log_length);
    // Per physical qubit, scratch for placement_returned; -1 when unused.
    std::vector<int> origin_of_;
    std::vector<int> origin_touched_;
    // A mixed value of the pair (splitmix64's finaliser); -1 for either stands for none.
    static std::uint64_t placement_term(int a, int p);
    // Whether the swaps of swap_log_ from index `from` on leave every logical qubit where it was.
    bool placement_returned(size_t from);

    // The cost change of a candidate from its exact changes of the two distance sums.
    double delta_from_sums(std::int64_t front_sum,
                           std::int64_t extended_sum,
                           int extended_count) const;
    // The front and look-ahead sizes of the current streak as divisors of the distance sums (1
    // for an empty set), set when the streak starts.
    double front_divisor_ = 1.0;
    double extended_divisor_ = 1.0;
    // Recomputes the cost change of the candidate in `slot` and files it under its group.
    void score_candidate(size_t slot, int extended_count);
    // Moves the candidate in `slot` to the group of the given sum changes, made when new.
    void file_in_group(size_t slot,
                       std::int64_t front_sum,
                       std::int64_t extended_sum,
                       int extended_count);
    // Takes the candidate in `slot` out of its group.
    void leave_group(size_t slot);
    // The candidate with the smallest (score, pair), score being (change + cost) times the
    // larger decay factor of its two places.
    std::pair<int, int> best_candidate(double cost,
                                       const std::vector<double>& decay_of,
                                       std::span<const int> decayed) const;

    // Within a blocked streak the front and look-ahead sizes are fixed, so candidates with the
    // same exact sum changes have the same cost change: they form a group, a bit set over the
    // edges ranked by pair.
    struct CandidateGroup {
        std::int64_t front_sum = 0;
        std::int64_t extended_sum = 0;
        double delta = 0.0;
        int count = 0;
        std::vector<std::uint64_t> bits;
        // Every word of `bits` below this one is zero; bits.size() when all are. On a large
        // chip most of a group's words are empty, and the search for its first candidate
        // starts here.
        size_t first_word = 0;
    };
    // Whether this streak's candidates are grouped (else best_candidate scans them all).
    bool grouped_ = false;
    // The front and look-ahead sizes of the last streak (-1 before the first of a call).
    int streak_front_count_ = -1;
    int streak_extended_count_ = -1;
    // The first group_keys_.size() groups are in use; the others wait, empty, for reuse.
    std::vector<CandidateGroup> groups_;
    // Group indices by ascending cost change.
    std::vector<int> group_order_;
    // The sums of the groups in use, parallel to the first entries of groups_.
    std::vector<std::pair<std::int64_t, std::int64_t>> group_keys_;
    // Where file_in_group last found the group of some sums, by a slot the sums pick, so that
    // a large streak's many groups are not searched one by one for each candidate. An entry
    // holds while its stamp equals group_index_stamp_, which changes whenever the groups in
    // use are let go.
    struct GroupIndexEntry {
        std::int64_t front_sum = 0;
        std::int64_t extended_sum = 0;
        int group = -1;
        std::uint64_t stamp = 0;
    };
    static constexpr size_t kGroupIndexSize = 128;
    std::vector<GroupIndexEntry> group_index_;
    std::uint64_t group_index_stamp_ = 1;
    // Parallel to candidate_swaps: the candidate's group, or -1.
    std::vector<int> candidate_group_;
    // Edge ids by ascending pair, and the rank of each edge id.
    std::vector<int> rank_edge_;
    std::vector<int> edge_rank_;
    size_t group_words_ = 0;
    // Per logical qubit, the two-qubit front node on it (at most one), valid within a streak.
    std::vector<Node*> front_of_;
    // Per node id, its index in front_layer, valid within a streak.
    std::vector<int> front_pos_;
    // The front's entries from this index on have moved or joined since front_pos_ was written.
    size_t front_pos_from_ = 0;
    // Scratch for a streak that keeps its groups: the slots of the candidates it files again.
    std::vector<int> slots_to_file_;
    // Edges to rescore after a swap, each once (marked with the swap's stamp).
    std::vector<int> refresh_list_;
    std::vector<std::uint64_t> edge_stamp_;
    // Edges whose sums this rescoring works out anew rather than adjusts (same stamp).
    std::vector<std::uint64_t> edge_anew_stamp_;
    std::uint64_t refresh_stamp_ = 0;
};

/// Builds a router with the ten settings, executes `operations` and returns the physical
/// operations (see SABRE::execute).
OperationList sabre_routing(const OperationList& operations,
                            const CouplingList& coupling_list,
                            const std::vector<double>& edge_fidelities,
                            const std::vector<double>& single_qubit_fidelities,
                            const std::string& layout_method,
                            const std::vector<int>& target_bits,
                            double fidelity_threshold,
                            double fidelity_weight,
                            int extension_size,
                            double weight,
                            double decay);

}  // namespace vexa
