/*
 * Builds a graph of the logical qubits that share two-qubit gates and a graph of the chip's
 * coupled qubits, rejects hopeless cases with cheap size and structure tests, then runs Boost's
 * VF2 subgraph monomorphism over them. Each embedding the search reports is scored by
 * MatchCallback and the lowest kept in a shared Vf2ResultState. BudgetedVertexCheck counts
 * candidate pairs and throws to abandon the search once a limit is reached. Context, result and
 * budget sit behind shared pointers because the search copies its functors. Logical qubits left
 * idle then take the remaining chip qubits, highest single-qubit fidelity first.
 */
#include "mapping/vf2_layout.hpp"

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/vf2_sub_graph_iso.hpp>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "mapping/vf2_feasibility.hpp"

namespace vexa {

namespace {

using Graph = boost::adjacency_list<boost::listS, boost::vecS, boost::undirectedS>;

// Once this many embeddings are scored, the callback stops the search, unless first_is_final
// already stopped it at the first.
constexpr int kEmbeddingLimit = 10000;

// A search that has found nothing after this many feasibility checks (or this many per vertex
// of both graphs, if more) is taken to have none to find: one that does find a placement
// rarely needs more than a few thousand, and a hopeless one ends within milliseconds.
constexpr std::int64_t kFirstEmbeddingBudget = 100'000;
// Example: 5 interacting logical qubits and 27 chip qubits give 50 x 32 = 1600, below 100000, so
// the first-placement limit is min(state_budget, 100000).
constexpr std::int64_t kFirstEmbeddingBudgetPerVertex = 50;

// Distinct ids in ascending order, numbered both ways.
struct IdIndex {
    std::unordered_map<int, int> index_of;
    std::vector<int> id_of;

    // Sorting and deduplicating gives each id its rank: ids {4, 2, 4, 7} yield id_of {2, 4, 7} and
    // index_of 2->0, 4->1, 7->2.
    void build(const std::vector<int>& ids) {
        id_of = ids;
        std::sort(id_of.begin(), id_of.end());
        id_of.erase(std::unique(id_of.begin(), id_of.end()), id_of.end());
        for (size_t i = 0; i < id_of.size(); ++i) index_of[id_of[i]] = static_cast<int>(i);
    }
};

// Collisions only slow lookups; keys are still compared in full by the map.
struct PairHash {
    size_t operator()(const std::pair<int, int>& p) const {
        return static_cast<size_t>(p.first) ^ (static_cast<size_t>(p.second) << 16);
    }
};

// Holds references to locals of vf2_layout_mapping_with_budget, so it is only valid while that
// call runs.
struct Vf2Context {
    // Keys are ordered (min, max) pairs of small-graph vertex indices.
    const std::map<std::pair<int, int>, int>& counts;  // by interaction vertex pair
    const std::unordered_map<std::pair<int, int>, double, PairHash>& edge_cost;
    const IdIndex& logical;
    int num_logical;
    // True when no later embedding can score strictly lower than the first.
    bool first_is_final;
};

struct Vf2ResultState {
    double best_score = std::numeric_limits<double>::max();
    // Holds chip vertex indices, not chip ids, until the final conversion.
    std::vector<int> best_mapping;  // by logical id: chip vertex index, -1 when idle
    int embeddings = 0;
};

// Copies share one context and one result, whatever copies the search makes.
struct MatchCallback {
    std::shared_ptr<const Vf2Context> context;
    std::shared_ptr<Vf2ResultState> result;

    template <class SmallToLarge, class LargeToSmall>
    bool operator()(const SmallToLarge& phi, const LargeToSmall& /*inverse*/) const {
        // Example: a pair with 3 gates placed on an edge of fidelity 0.99 adds 3 x 0.01 = 0.03.
        // Without fidelities edge_cost is empty and every score is 0.
        double score = 0.0;
        for (const auto& [pair, count] : context->counts) {
            int x = static_cast<int>(get(phi, pair.first));
            int y = static_cast<int>(get(phi, pair.second));
            // Ordering the pair matches the (min, max) keys of edge_cost.
            if (x > y) std::swap(x, y);
            const auto it = context->edge_cost.find({x, y});
            if (it != context->edge_cost.end()) score += count * it->second;
        }
        // The strict comparison keeps the earliest of equally scored embeddings.
        if (score < result->best_score) {
            result->best_score = score;
            result->best_mapping.assign(context->num_logical, -1);
            // Small vertex k is logical qubit id_of[k]; logical qubits without two-qubit gates
            // keep -1.
            for (size_t k = 0; k < context->logical.id_of.size(); ++k) {
                result->best_mapping[context->logical.id_of[k]] =
                    static_cast<int>(get(phi, static_cast<Graph::vertex_descriptor>(k)));
            }
        }
        ++result->embeddings;
        // Returning false ends vf2_subgraph_mono.
        if (context->first_is_final) return false;
        return result->embeddings < kEmbeddingLimit;
    }
};

// Thrown to unwind out of the Boost search, which has no other way to be cut off from a vertex
// check.
struct BudgetSpent {};

// Feasibility checks spent so far and the two limits on them: one for the search until its
// first embedding, one for the whole search.
struct SearchBudget {
    std::int64_t used = 0;
    std::int64_t until_first;
    std::int64_t total;
};

// Counts feasibility checks and abandons the search by throwing BudgetSpent once a limit is
// reached, since no later check could succeed anyway.
struct BudgetedVertexCheck {
    std::shared_ptr<SearchBudget> budget;
    std::shared_ptr<const Vf2ResultState> result;
    // Passed as the vertex equivalence; it always accepts, so it constrains nothing and only
    // counts.
    template <class V, class W>
    bool operator()(V, W) const {
        SearchBudget& b = *budget;
        // Before any embedding the tighter until_first limit applies, afterwards only total. The
        // test precedes the increment, so exactly that many checks pass.
        if (b.used >= b.total || (result->embeddings == 0 && b.used >= b.until_first)) {
            throw BudgetSpent{};
        }
        ++b.used;
        return true;
    }
};

// Parallel edges (a repeated coupling such as (0,1) and (1,0)) and self-loops are dropped, giving
// the sorted duplicate-free lists embedding_ruled_out expects.
NeighbourLists neighbour_lists(const Graph& graph) {
    NeighbourLists lists(boost::num_vertices(graph));
    for (auto [it, end] = boost::edges(graph); it != end; ++it) {
        const int u = static_cast<int>(boost::source(*it, graph));
        const int v = static_cast<int>(boost::target(*it, graph));
        if (u == v) continue;
        lists[u].push_back(v);
        lists[v].push_back(u);
    }
    for (auto& adjacent : lists) {
        std::sort(adjacent.begin(), adjacent.end());
        adjacent.erase(std::unique(adjacent.begin(), adjacent.end()), adjacent.end());
    }
    return lists;
}

// With every edge cost equal, every embedding's score is the same sum of the same terms in the
// same order, so no embedding after the first can score strictly lower.
bool all_costs_equal(const std::unordered_map<std::pair<int, int>, double, PairHash>& edge_cost) {
    // An empty map counts as all equal. Values are compared exactly with the first entry.
    return std::all_of(edge_cost.begin(), edge_cost.end(), [&](const auto& entry) {
        return entry.second == edge_cost.begin()->second;
    });
}

}  // namespace

namespace detail {

std::vector<int> vf2_layout_mapping_with_budget(const std::vector<GateOperation>& gates,
                                                const CouplingList& coupling_list,
                                                const std::vector<double>& edge_fidelities,
                                                const std::vector<double>& single_qubit_fidelities,
                                                int num_logical,
                                                std::int64_t state_budget) {
    // Returns before any validation, so no input error is raised here.
    if (num_logical <= 0) return {};
    validate_mapping_inputs(coupling_list, edge_fidelities, num_logical);

    std::map<std::pair<int, int>, int> interaction;
    std::vector<int> interacting;
    for (const auto& gate : gates) {
        if (gate.operation_type != DOUBLE_QUBIT_OPERATION) continue;
        check_routing_gate(gate, "vf2_layout_mapping");
        const int a = gate.targets[0];
        const int b = gate.targets[1];
        for (int q : {a, b}) {
            if (q >= num_logical) {
                throw std::invalid_argument("Logical qubit " + std::to_string(q) + " of gate " +
                                            gate.name + " is not below num_logical (" +
                                            std::to_string(num_logical) + ")");
            }
        }
        interacting.push_back(a);
        interacting.push_back(b);
        // Gates on (a, b) and (b, a) count toward the same pair.
        ++interaction[{std::min(a, b), std::max(a, b)}];
    }
    IdIndex logical;
    logical.build(interacting);
    // A circuit without two-qubit gates gives an empty result.
    if (interaction.empty()) return {};
    Graph small(logical.id_of.size());
    std::map<std::pair<int, int>, int> counts;
    for (const auto& [pair, count] : interaction) {
        const int u = logical.index_of.at(pair.first);
        const int v = logical.index_of.at(pair.second);
        boost::add_edge(u, v, small);
        counts[{std::min(u, v), std::max(u, v)}] = count;
    }

    // Endpoints of edges with fidelity 0 or less are still indexed, so those qubits stay vertices
    // and can hold idle logical qubits, only without that edge.
    std::vector<int> endpoints;
    for (const auto& edge : coupling_list) {
        if (is_self_loop(edge)) continue;
        endpoints.push_back(edge.first);
        endpoints.push_back(edge.second);
    }
    IdIndex physical;
    physical.build(endpoints);
    Graph large(physical.id_of.size());
    std::unordered_map<std::pair<int, int>, double, PairHash> edge_cost;
    const bool with_fidelities = !edge_fidelities.empty();
    for (size_t i = 0; i < coupling_list.size(); ++i) {
        const auto edge = coupling_list[i];
        if (is_self_loop(edge)) continue;
        if (with_fidelities && edge_fidelities[i] <= 0) continue;
        const int u = physical.index_of.at(edge.first);
        const int v = physical.index_of.at(edge.second);
        boost::add_edge(u, v, large);
        if (with_fidelities && edge_fidelities[i] > 0) {
            edge_cost[{std::min(u, v), std::max(u, v)}] = 1 - edge_fidelities[i];
        }
    }
    // Idle logical qubits need free chip vertices too; with at least num_logical chip vertices,
    // the free list below always has enough for every -1 entry.
    if (static_cast<int>(physical.id_of.size()) < num_logical) return {};
    if (boost::num_edges(small) > boost::num_edges(large)) return {};
    if (embedding_ruled_out(neighbour_lists(small), neighbour_lists(large))) return {};

    auto context = std::make_shared<const Vf2Context>(Vf2Context{
        counts, edge_cost, logical, num_logical, !with_fidelities || all_costs_equal(edge_cost)});
    auto result = std::make_shared<Vf2ResultState>();
    const auto sized =
        kFirstEmbeddingBudgetPerVertex *
        static_cast<std::int64_t>(boost::num_vertices(small) + boost::num_vertices(large));
    auto budget = std::make_shared<SearchBudget>(SearchBudget{
        0, std::min(state_budget, std::max(kFirstEmbeddingBudget, sized)), state_budget});
    try {
        boost::vf2_subgraph_mono(small,
                                 large,
                                 MatchCallback{context, result},
                                 boost::get(boost::vertex_index, small),
                                 boost::get(boost::vertex_index, large),
                                 boost::vertex_order_by_mult(small),
                                 boost::always_equivalent(),
                                 BudgetedVertexCheck{budget, result});
    } catch (const BudgetSpent&) {
        // The best placement seen so far, if any, stands.
    }
    // A spent budget with no placement found reads as "no placement".
    std::vector<int> mapping = result->best_mapping;
    // Empty when no embedding was found before the search ended or its budget ran out.
    if (mapping.empty()) return {};

    std::vector<bool> taken(physical.id_of.size(), false);
    for (int v : mapping) {
        if (v >= 0) taken[v] = true;
    }
    std::vector<int> free_vertices;
    for (size_t v = 0; v < taken.size(); ++v) {
        if (!taken[v]) free_vertices.push_back(static_cast<int>(v));
    }
    if (!single_qubit_fidelities.empty()) {
        const auto fidelity = [&](int v) {
            const auto id = static_cast<size_t>(physical.id_of[v]);
            return id < single_qubit_fidelities.size() ? single_qubit_fidelities[id] : 0.0;
        };
        // The stable sort keeps ascending index order among equal fidelities; chip ids beyond the
        // fidelity list count as 0.0 and go last.
        std::stable_sort(free_vertices.begin(), free_vertices.end(), [&](int x, int y) {
            return fidelity(x) > fidelity(y);
        });
    }
    size_t next_free = 0;
    for (int& v : mapping) {
        if (v < 0) v = free_vertices[next_free++];
    }
    // Converts chip vertex indices back to chip ids.
    for (int& v : mapping) v = physical.id_of[v];
    return mapping;
}

}  // namespace detail

std::vector<int> vf2_layout_mapping(const std::vector<GateOperation>& gates,
                                    const CouplingList& coupling_list,
                                    const std::vector<double>& edge_fidelities,
                                    const std::vector<double>& single_qubit_fidelities,
                                    int num_logical) {
    // Uses the default whole-search budget of detail::kVf2StateBudget.
    return detail::vf2_layout_mapping_with_budget(gates,
                                                  coupling_list,
                                                  edge_fidelities,
                                                  single_qubit_fidelities,
                                                  num_logical,
                                                  detail::kVf2StateBudget);
}

}  // namespace vexa
