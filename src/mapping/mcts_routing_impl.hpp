// The inner state of CppMCTSRouting: coupling-graph caches, the per-node front-layer state,
// the search tree and the operations that grow and read it. Only the router's sources and its
// tests include this header.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mapping/mcts_random_engine.hpp"
#include "mapping/mcts_routing.hpp"
#include "mapping/mcts_tree_store.hpp"

namespace vexa {

struct CppMCTSRouting::Impl {
    /// Hop distance between physical qubits that cannot reach each other.
    static constexpr int kUnreachable = 536870911;

    /// The circuit state of one search node: placement, pending holders and the ready nodes.
    struct FrontCircuitState {
        const Impl* owner = nullptr;
        int remaining = 0;
        std::vector<int> l2p;
        std::vector<int> p2l;
        /// Per logical qubit, the pending node that is next to use it, -1 when none.
        std::vector<int> holder;
        /// Ready nodes in the order in which they became ready.
        std::vector<int> front_layer;

        /// Fresh state for the start of the circuit, placement still empty. Throws
        /// std::runtime_error "FrontCircuitState owner is null" without an owner.
        void init();
        /// Executes the ready node at position i of `front_layer`.
        void execute_gate_index(int i);
        /// The physical positions of the two qubits of each of the next k two-qubit nodes that
        /// would execute without a SWAP (one-qubit nodes are passed over uncounted), as (first
        /// qubits, second qubits). Throws std::runtime_error "Empty front layer" when no node
        /// is ready while some remain.
        std::pair<std::vector<int>, std::vector<int>> get_future_cx_fix_num(int k) const;
        /// The nodes whose pairs get_future_cx_fix_num(k) returns, in its order, into `nodes`
        /// (cleared first). They depend on the ready nodes and holders alone, not on the
        /// placement. Throws as get_future_cx_fix_num does.
        void future_pair_nodes(int k, std::vector<int>& nodes) const;
        /// The depth-mode look-ahead; walks and returns the same as get_future_cx_fix_num.
        std::pair<std::vector<int>, std::vector<int>> get_future_cx_fix_num_with_single(
            int k) const;
    };

    struct TreeNode {
        std::int64_t id = -1;
        std::int64_t parent = -1;
        FrontCircuitState state;
        std::vector<std::int64_t> children;
        std::optional<std::pair<int, int>> swap;
        std::vector<int> executed;
        int added_cx = 0;
        double local_score = 0.0;
        double score = 0.0;
        int visits = 0;
        int remaining = 0;
        /// The depth bookkeeping below is filled in depth mode only.
        std::vector<double> qubit_depths;
        double depth_increase = 0.0;
        double depth = 0.0;
    };

    explicit Impl(int selec_times_value);

    // Read once when a search starts; writes from other threads apply to the next search.
    std::atomic<int> selec_times;
    /// The value of selec_times the running search took at its start.
    int search_selec_times = 1;
    std::unordered_map<int, MCTSDGNode> dg;
    /// The nodes of `dg` by id - dg_index_base when the ids lie close together (empty
    /// otherwise), each with its successors sorted ascending: most look-ups read these.
    struct IndexedNode {
        const MCTSDGNode* node = nullptr;
        std::vector<int> sorted_successors;
    };
    std::vector<IndexedNode> dg_index;
    int dg_index_base = 0;
    std::vector<int> dg_node_ids;
    int num_dg_nodes = 0;
    int num_q_log = 0;
    int num_physical = 0;
    int max_distance = 0;
    int stall_limit = 0;
    int stall_count = 0;
    int progress_count = 0;
    int next_node_id = 0;
    std::vector<std::vector<int>> neighbours;
    std::vector<std::pair<int, int>> edges;
    /// Per physical qubit, the indices into `edges` of the edges that touch it, ascending.
    std::vector<std::vector<int>> incident_edges;
    std::vector<std::vector<int>> distance;
    /// `distance` in one row-major block, for the rollouts' inner loop.
    std::vector<int> distance_flat;
    /// bfs_parent[s][t]: the node before t on the breadth-first path from s, s itself at s,
    /// -1 when t is unreachable. Paths are read off these rows on demand.
    std::vector<std::vector<int>> bfs_parent;
    std::vector<int> init_mapping;
    std::string objective = "size";
    std::pair<std::string, double> select_mode{"KS", 20.0};
    std::string mode_BP = "globalscore";
    std::string mode_decision = "global_score";
    std::pair<std::string, std::pair<int, int>> mode_sim{"fix_cx_num", {50, 10}};
    int score_layer = 5;
    bool use_prune = true;
    bool use_hash = true;
    bool depth_objective = false;
    double score_decay_rate_size = 0.7;
    double score_decay_rate_depth = 0.85;
    double score_decay = 0.7;
    std::int64_t root_id = -1;
    std::int64_t start_id = -1;
    MCTSTreeStore<TreeNode> tree;
    MCTSRandomEngine rng;
    /// The rollouts' moves per ordered pair (e, d) of physical qubits, made when a rollout
    /// first needs them: rollout_move_at[e * num_physical + d] is the pair's offset into
    /// `rollout_moves`, -1 before. At the offset, {flagged, size} of the candidate SWAPs, then
    /// the first candidate, the flagged ones in candidate order and the last candidate, so
    /// that a rank of draw_flagged_rank picks the entry two places further on; without a
    /// flagged candidate, every candidate instead.
    std::vector<int> rollout_move_at;
    std::vector<std::pair<int, int>> rollout_moves;
    /// The same moves for chips of at most `packed_physical_limit` qubits, for each ordered pair
    /// at key e << packed_shift | d. `packed_states` holds the pair's state: kUnmade before the
    /// record is made, kMet for a pair at distance 1, kApart for a pair that can never meet,
    /// kUnpacked for a pair the general path serves, else the flagged count. `packed_moves`
    /// holds the flagged candidates, kPackedSlots words a pair, each as the key of the pair its
    /// SWAP leads to with that pair's state above the key (made before the record), so that a
    /// step reads one word; the first and last candidate, which only a draw at either
    /// end of the range picks, are read from the general moves. Records of 16 bytes keep twice
    /// the pairs of a search in the first-level cache than records with those two would. The
    /// limit bounds the table to 8 MiB; larger chips and a limit of 0 use the general moves
    /// alone, which choose the same SWAPs.
    std::size_t packed_physical_limit = 512;
    /// Keys of chips up to this size leave room for a state in a word.
    static constexpr std::size_t kMaxPackedPhysical = 8192;
    static constexpr std::size_t kPackedSlots = 4;
    static constexpr std::size_t kMaxPackedFlagged = kPackedSlots;
    static constexpr std::uint32_t kUnmade = 0;
    static constexpr std::uint32_t kMet = kMaxPackedFlagged + 1;
    static constexpr std::uint32_t kApart = kMaxPackedFlagged + 2;
    static constexpr std::uint32_t kUnpacked = kMaxPackedFlagged + 3;
    /// A packed candidate word: the key of the pair it leads to, two clear bits, that pair's
    /// state in the 4 bits above, and for 8-bit places the place the moving end leaves from
    /// bit 22 on. The word shifted down by the key's bits thus starts with four times the
    /// state, which is where that state's slots sit in a rank word, and a shift by it needs
    /// no mask, as shifts of 32-bit words count only the low 5 bits.
    static constexpr std::uint32_t kPackedStateMask = 15;
    static constexpr unsigned kPackedStateGap = 2;
    static constexpr unsigned kPackedFromShift = 22;
    std::vector<std::uint32_t> packed_moves;
    std::vector<std::uint8_t> packed_states;
    /// Bits of a pair key per qubit in the packed table.
    unsigned packed_shift = 0;
    /// Where the record of `key` starts in the packed table. Each row of records (one first
    /// place) starts a further 64 bytes on, so that the records of one second place do not
    /// all fall into the same few cache sets.
    static std::size_t packed_record_offset(std::uint32_t key, unsigned shift) {
        return static_cast<std::size_t>(key) * kPackedSlots +
               static_cast<std::size_t>(key >> shift) * kRowSkew;
    }
    static constexpr std::size_t kRowSkew = 16;
    /// The words of the packed table of a chip of n qubits with keys of `shift` bits a place.
    static std::size_t packed_table_size(std::size_t n, unsigned shift) {
        return (n << shift) * kPackedSlots + n * kRowSkew;
    }
    /// Packed rollouts' rows of places (start and current, both ways), kept between calls.
    std::vector<std::uint16_t> rollout_places;
    /// flagged_sums[f]: the running sums draw_flagged reaches at each of f flagged entries.
    std::vector<std::vector<double>> flagged_sums;
    /// Serialises execute_routing calls on one router.
    std::mutex call_mutex;

    // Set-up (mcts_front_state.cpp, mcts_routing.cpp).
    /// Copies the options, builds the caches, copies the dependency graph, checks the inputs
    /// and clears the tree: everything of a call before its first root.
    void set_up(const MCTSSearchConfig& config,
                const MCTSArchitectureGraph& graph,
                int selec_times_value);
    MCTSRoutingResult execute_routing(const MCTSSearchConfig& config,
                                      const MCTSArchitectureGraph& graph,
                                      const std::unordered_map<int, int>& initial_layout,
                                      int num_q_vir);
    /// Fills num_physical, neighbours, edges, distance and bfs_parent. Throws
    /// std::runtime_error "Architecture graph is empty" and std::invalid_argument for a
    /// negative edge end.
    void build_ag_cache(const MCTSArchitectureGraph& graph);
    /// One shortest path from s to t, both ends included; empty when t is unreachable.
    std::vector<int> shortest_path(int s, int t) const;
    /// Rejects, before any search, the inputs the search relies on without testing them.
    void validate_inputs(int selec_times_value) const;
    void add_depth(TreeNode& node) const;

    // Search loop and tree (mcts_search.cpp).
    /// Sets every field of `node` to its default, keeping the storage of its vectors.
    static void reset_node(TreeNode& node);
    std::optional<std::int64_t> add_node_mcts(std::int64_t parent,
                                              std::optional<std::pair<int, int>> added_swap);
    void run_search();
    std::vector<std::int64_t> active_children(std::int64_t id) const;
    /// Whether active_children(id) would be non-empty, without making the list.
    bool has_active_child(std::int64_t id) const;
    std::pair<std::int64_t, double> pick_best_son(std::int64_t id, bool greedy) const;
    void back_propagation(std::int64_t id);
    void remove_child_link(std::int64_t parent, std::int64_t child);
    void delete_false_leaf(std::int64_t id);
    void erase_subtree(std::int64_t id);
    void fallback();
    MCTSRoutingResult build_routing_result(const std::unordered_map<int, int>& initial_layout,
                                           int num_q_vir) const;
    /// The state key under which hashing identifies a node.
    static std::int64_t state_key(const FrontCircuitState& state);
    /// Fills key_prefix and key_terms from the state of node id and sets key_prefix_node to id.
    void make_key_prefix(std::int64_t id);
    /// While the children of node key_prefix_node are made (-1 otherwise): state_key's running
    /// value over that node's state before each entry of its placement, and after the last.
    /// A child that executes nothing has its parent's ready nodes, so its key resumes there
    /// from the first entry its SWAP moved.
    std::vector<std::uint64_t> key_prefix;
    /// What each entry of that node's placement adds to the running value, by entry.
    std::vector<std::uint64_t> key_terms;
    std::int64_t key_prefix_node = -1;

    // Expansion and rollout (mcts_expansion.cpp).
    std::vector<std::int64_t> expansion(std::int64_t id);
    /// The look-ahead nodes of the children of one expansion that executed nothing: such a
    /// child has its parent's ready nodes and holders, so they all walk the same nodes.
    struct SharedLookAhead {
        bool made = false;
        std::vector<int> nodes;
    };
    void simulation(std::int64_t id) { simulation(id, nullptr); }
    /// simulation that takes the look-ahead of a child that executed nothing from `shared`
    /// (made by the first such child) when given.
    void simulation(std::int64_t id, SharedLookAhead* shared);
    /// The score below which a candidate without first-layer gain is dropped: the median of
    /// the scores when it is negative, else 0; -infinity without pruning or candidates.
    static double prune_threshold(std::vector<double> scores, bool prune);
    /// The index std::discrete_distribution(weights) draws from `engine`, drawn the same way
    /// (normalised running sums, last one 1.0, one canonical double) but into a reused
    /// buffer instead of a new distribution per draw.
    template <class Engine>
    static std::size_t draw_discrete(const std::vector<double>& weights,
                                     std::vector<double>& cumulative,
                                     Engine& engine);
    /// draw_discrete for weights that are each 0 or 1, given as `flags` (`size` entries of
    /// which `flagged` are set, at least one): the same index from the same draws.
    template <class Engine>
    static std::size_t draw_flagged(const bool* flags,
                                    std::size_t size,
                                    std::size_t flagged,
                                    Engine& engine);
    /// What each flagged entry adds to draw_flagged's running sum.
    static double flagged_share(std::size_t flagged);
    /// Rows of flagged_running_sums are padded to at least this many entries.
    static constexpr std::size_t kFlaggedSumsWidth = 8;
    /// draw_flagged's running sums at each of `flagged` flagged entries, followed by 2.0 (above
    /// every draw) up to kFlaggedSumsWidth entries.
    static std::vector<double> flagged_running_sums(std::size_t flagged);
    /// draw_flagged from the running sums at the flagged entries alone (`sums`, a row of
    /// flagged_running_sums(flagged), among `size` entries): the rank among the flagged entries of
    /// the entry drawn, -1 for the first entry and `flagged` for the last when the draw lands on an
    /// entry that is not flagged; the same draws as draw_flagged.
    template <class Engine>
    static std::ptrdiff_t draw_flagged_rank(const double* sums,
                                            std::size_t flagged,
                                            std::size_t size,
                                            Engine& engine);
    /// A packed step ranks its draw by the top kRankBucketBits bits of the second word alone
    /// whenever every draw with those bits gets the same rank.
    static constexpr unsigned kRankBucketBits = 10;
    static constexpr std::uint32_t kAmbiguousSlot = 15;
    /// Per bucket of 2^kRankBucketBits: in bits 4f to 4f + 3, for f from 1 to
    /// kMaxPackedFlagged flagged entries, one more than the rank rank_of_draw gives every draw
    /// of the bucket, or kAmbiguousSlot when the bucket holds draws of two ranks. Made once,
    /// shared by every router.
    static const std::uint32_t* rank_words();
    /// rank_words as a packed step reads them: per bucket, in bits 4f to 4f + 3, the bucket's
    /// slot for f flagged entries when every draw of the bucket picks a flagged candidate (1 to
    /// f), else 0 (a bucket of two ranks, or draws at either end of the range), so that a step
    /// tests once for the draws it does not serve. Made once, shared by every router.
    static const std::uint32_t* step_words();
    /// One more than rank_of_draw over the running sums of `flagged` (1 to kMaxPackedFlagged)
    /// flagged entries for the draw canonical_double makes of the words (first, second): the
    /// candidate's place after the first candidate in a packed record.
    static std::size_t packed_slot(const std::uint32_t* words,
                                   std::uint32_t first,
                                   std::uint32_t second,
                                   std::size_t flagged) {
        return packed_slot_at(words, first, second, static_cast<std::uint32_t>(4 * flagged));
    }
    /// packed_slot for `flagged` given as 4 * flagged, the place of its slots in a rank word.
    static std::size_t packed_slot_at(const std::uint32_t* words,
                                      std::uint32_t first,
                                      std::uint32_t second,
                                      std::uint32_t nibble) {
        const std::uint32_t slot = words[second >> (32 - kRankBucketBits)] >> nibble & 15u;
        if (slot != kAmbiguousSlot) return slot;
        return static_cast<std::size_t>(exact_packed_rank(first, second, nibble / 4) + 1);
    }
    /// rank_of_draw over `flagged` flagged entries for the draw of the words (first, second).
    static std::ptrdiff_t exact_packed_rank(std::uint32_t first,
                                            std::uint32_t second,
                                            std::size_t flagged);
    /// draw_flagged_rank's answer for the draw p over two or more entries.
    static std::ptrdiff_t rank_of_draw(const double* sums, std::size_t flagged, double p) {
        // The sums rise, so the first one not below the draw is the count of those below it;
        // counting every entry of a padded row leaves no branch on the draw.
        const std::size_t below =
            flagged <= kFlaggedSumsWidth ? count_below(sums, p) : count_below(sums, flagged, p);
        // Between flagged entries the running sum stands still, so only a draw of exactly 0
        // can stop on an entry that is not flagged before the last one.
        return p <= 0.0 ? -1 : static_cast<std::ptrdiff_t>(below);
    }
    /// How many of the kFlaggedSumsWidth entries of `sums` lie below p.
    static std::size_t count_below(const double* sums, double p) {
        std::size_t below = 0;
        for (std::size_t k = 0; k < kFlaggedSumsWidth; ++k) below += sums[k] < p ? 1 : 0;
        return below;
    }
    /// How many of the `count` entries of `sums` lie below p.
    static std::size_t count_below(const double* sums, std::size_t count, double p);
    /// std::generate_canonical<double, 53>(engine), computed the same way without the
    /// library's general set-up.
    template <class Engine>
    static double canonical_double(Engine& engine);
    /// canonical_double for an engine whose next two outputs are `first` and `second`.
    static double canonical_from(std::uint32_t first, std::uint32_t second) {
        // std::generate_canonical<double, 53> on a 32-bit engine: the second word scaled by
        // 2^32 plus the first, divided by 2^64, and a result of 1 moved just below it.
        constexpr double kRange = 4294967296.0;
        double sum = static_cast<double>(first);
        sum += static_cast<double>(second) * kRange;
        const double result = sum / (kRange * kRange);
        return result >= 1.0 ? std::nextafter(1.0, 0.0) : result;
    }
    /// The offset into `rollout_moves` of the moves of the pair standing on e and d, at
    /// distance 2 or more; made on first use.
    std::size_t rollout_moves_of(int e, int d);
    /// Makes the packed record and state of the pair with key `key`, after those of every pair
    /// its flagged SWAPs lead to; returns the state. A made pair is left as it is.
    std::uint8_t pack_rollout_moves(std::uint32_t key);
    /// One rollout SWAP of the general path for the pair standing on e and d, following the
    /// pair and every start qubit through it; false when the pair can come no closer.
    template <class Place>
    bool general_rollout_step(int& e, int& d, Place* pos, Place* at);
    /// sim_function_size over the packed table, with keys of kShift bits per qubit (0: of
    /// packed_shift bits).
    template <unsigned kShift>
    int packed_rollouts(const std::vector<int>& firsts,
                        const std::vector<int>& seconds,
                        const std::vector<int>& positions,
                        int rollouts);
    int sim_function_size(const std::vector<int>& firsts,
                          const std::vector<int>& seconds,
                          const std::vector<int>& positions,
                          int rollouts);

    const MCTSDGNode& dg_node(int id) const {
        const auto slot = static_cast<std::size_t>(static_cast<std::int64_t>(id) - dg_index_base);
        if (slot < dg_index.size() && dg_index[slot].node != nullptr) return *dg_index[slot].node;
        return dg_node_by_map(id);
    }
    /// dg_node through `dg` itself. Throws std::out_of_range for an id that names no node.
    const MCTSDGNode& dg_node_by_map(int id) const;
    /// The indexed entry of a node id, nullptr when the ids are not indexed.
    const IndexedNode* indexed_node(int id) const {
        const auto slot = static_cast<std::size_t>(static_cast<std::int64_t>(id) - dg_index_base);
        return slot < dg_index.size() && dg_index[slot].node != nullptr ? &dg_index[slot] : nullptr;
    }
    /// Fills dg_index from `dg` and dg_node_ids.
    void build_dg_index();
    TreeNode& tree_node(std::int64_t id);
    const TreeNode& tree_node(std::int64_t id) const;
};

template <class Engine>
std::size_t CppMCTSRouting::Impl::draw_discrete(const std::vector<double>& weights,
                                                std::vector<double>& cumulative,
                                                Engine& engine) {
    if (weights.size() < 2) return 0;
    double sum = 0.0;
    for (double w : weights) sum += w;
    // 0 / sum and 1 / sum are all a rollout's weights produce; dividing once gives the same
    // doubles as dividing per entry.
    const double share = 1.0 / sum;
    cumulative.resize(weights.size());
    double running = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double w = weights[i];
        if (w == 1.0) {
            running += share;
        } else if (w != 0.0) {
            running += w / sum;
        }
        cumulative[i] = running;
    }
    cumulative.back() = 1.0;
    const double p = std::generate_canonical<double, std::numeric_limits<double>::digits>(engine);
    return static_cast<std::size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), p) -
                                    cumulative.begin());
}

template <class Engine>
double CppMCTSRouting::Impl::canonical_double(Engine& engine) {
    static_assert(Engine::max() - Engine::min() == 0xffffffffu, "a 32-bit engine");
    // Through 32 bits, which hold every draw, the conversion is one instruction.
    const auto first = static_cast<std::uint32_t>(engine() - Engine::min());
    const auto second = static_cast<std::uint32_t>(engine() - Engine::min());
    return canonical_from(first, second);
}

template <class Engine>
std::size_t CppMCTSRouting::Impl::draw_flagged(const bool* flags,
                                               std::size_t size,
                                               std::size_t flagged,
                                               Engine& engine) {
    if (size < 2) return 0;
    // The weights sum to `flagged` exactly, and each flagged one adds 1 / sum to the running
    // sums, the last of which is 1. Those sums rise up to the last entry and the draw is below
    // 1, so the first sum not below the draw is where a binary search over them would land.
    const double share = flagged_share(flagged);
    const double p = canonical_double(engine);
    double running = 0.0;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (flags[i]) running += share;
        if (running >= p) return i;
    }
    return size - 1;
}

template <class Engine>
std::ptrdiff_t CppMCTSRouting::Impl::draw_flagged_rank(const double* sums,
                                                       std::size_t flagged,
                                                       std::size_t size,
                                                       Engine& engine) {
    if (size < 2) return 0;
    return rank_of_draw(sums, flagged, canonical_double(engine));
}

}  // namespace vexa
