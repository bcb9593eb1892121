#include "optimizer/hadamard_gate_reduction.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <unordered_map>

#include "core/gate_names.hpp"
#include "core/stop_point.hpp"
#include "optimizer/operation_prefetch.hpp"
#include "optimizer/walk_origins.hpp"

namespace vexa {

namespace {

/// The templates and the operations of each one's pattern and replacement in order, made once:
/// building the circuits and ordering them is a good part of a small call's set-up, and each
/// call (on each of its threads) makes its passes anew and runs them in several sweeps.
struct SharedTemplates {
    std::vector<OptimizingTemplate> templates;
    /// Per template, its replacement's operations in order; empty without a replacement.
    std::vector<std::vector<const DAGOpNode*>> replacement_orders;
    /// Per template, its pattern's operations in order.
    std::vector<std::vector<const DAGOpNode*>> pattern_orders;
    /// Per template, the most steps along wires, either way, from its start node to another
    /// node of its pattern: a match reads no node farther from where it starts.
    std::vector<int> reach;
};

/// Never destroyed: worker threads of a call still running at exit may read them. A stop
/// requested while they are made ends the making (the orders' walks heed it): what was made
/// is freed, and the next call makes them again.
const SharedTemplates& shared_templates() {
    static const SharedTemplates& kShared = *[] {
        auto made = std::make_unique<SharedTemplates>(
            SharedTemplates{generate_hadamard_gate_templates(), {}, {}, {}});
        for (const OptimizingTemplate& t : made->templates) {
            made->replacement_orders.push_back(t.replacement ? t.replacement->topological_op_nodes()
                                                             : std::vector<const DAGOpNode*>{});
            made->pattern_orders.push_back(t.pattern.topological_op_nodes());
            made->reach.push_back(pattern_reach(t));
        }
        return made.release();
    }();
    return kShared;
}

/// How many candidates ahead a scan asks memory for.
constexpr std::size_t kFetchAhead = 8;

/// Asks for the slots of the nodes next to `node` on its first wire, both ways: a match's
/// first step goes to one of them, and on a DAG too large for the caches that slot lies
/// anywhere in memory. The node and its slot should be in the cache. Asks only; changes
/// nothing.
[[gnu::always_inline]] inline void fetch_wire_neighbours(const MultiGraph& graph,
                                                         const DAGOpNode& node) {
    if (node.qargs.empty()) {
        return;
    }
    const int wire = node.qargs[0];
    const MultiGraph::NodeSlot& slot = graph.slots[static_cast<std::size_t>(node.id)];
    for (const Edge& e : slot.out) {
        if (e.wire == wire) {
            __builtin_prefetch(&graph.slots[static_cast<std::size_t>(e.node)]);
            break;
        }
    }
    for (const Edge& e : slot.in) {
        if (e.wire == wire) {
            __builtin_prefetch(&graph.slots[static_cast<std::size_t>(e.node)]);
            break;
        }
    }
}

/// For a scan at candidate `k` of `candidates`: a match first waits for the candidate's
/// node, then for its slot, and on a graph that outgrows the cache for the slot of a wire
/// neighbour, each far apart in memory. The node 3 * kFetchAhead ahead is asked for, the slot
/// of the one 2 * kFetchAhead ahead, whose node has come by then, and with `far` the
/// neighbours' slots of the one kFetchAhead ahead. Asks only; changes nothing.
[[gnu::always_inline]] inline void fetch_candidates_ahead(const MultiGraph& graph,
                                                          const std::vector<DAGOpNode*>& candidates,
                                                          std::size_t k,
                                                          bool far) {
    const std::size_t n = candidates.size();
    if (k + 3 * kFetchAhead < n) {
        __builtin_prefetch(candidates[k + 3 * kFetchAhead]);
    }
    if (k + 2 * kFetchAhead < n) {
        __builtin_prefetch(&graph.slots[candidates[k + 2 * kFetchAhead]->id]);
    }
    if (far && k + kFetchAhead < n) {
        fetch_wire_neighbours(graph, *candidates[k + kFetchAhead]);
    }
}

/// The operation node after node `id` on `wire`; the caller knows there is one.
DAGOpNode* neighbour_op(const DAGCircuit& dag, int id, int wire) {
    const int next = dag.graph.neighbour_on_wire(id, wire, true);
    return static_cast<DAGOpNode*>(dag.graph.slots[next].node.get());
}

/// Appends each node of `order` that can start a template to the list of its start name
/// (`tag_of` gives the list's index, or -1), and with `kPlaced` writes each node's place in
/// `order` into `place`, by id. Flattened: a call to push_back per start node cost more than
/// the rest of the loop.
template <bool kPlaced, class TagOf>
[[gnu::flatten]] void split_by_start_name(const std::vector<DAGOpNode*>& order,
                                          const TagOf& tag_of,
                                          std::vector<std::vector<DAGOpNode*>>& lists,
                                          std::vector<int>& place) {
    int at = 0;
    for (DAGOpNode* node : order) {
        if constexpr (kPlaced) {
            place[node->id] = at++;
        }
        const int tag = tag_of(node);
        if (tag >= 0) {
            lists[tag].push_back(node);
        }
    }
}

/// The same for the operation nodes of the DAG in slot order, without places. Only the nodes
/// whose slot's kind tag `may_start` marks can start a template: the others are passed over
/// without reading them.
template <class TagOf>
[[gnu::flatten]] void gather_by_start_name(const DAGCircuit& dag,
                                           const TagOf& tag_of,
                                           const std::vector<char>& may_start,
                                           std::vector<std::vector<DAGOpNode*>>& lists) {
    for (const auto& slot : dag.graph.slots) {
        if (slot.alive() && may_start[slot.kind_tag()] != 0) {
            auto* node = static_cast<DAGOpNode*>(slot.node.get());
            const int tag = tag_of(node);
            if (tag >= 0) {
                lists[tag].push_back(node);
            }
        }
    }
}

/// The same for the operation nodes at most `radius` steps along edges, either way, from a
/// live node of `touched`, each once, in the order the steps reach them.
template <class TagOf>
void gather_near_touched(const DAGCircuit& dag,
                         const std::vector<int>& touched,
                         int radius,
                         const TagOf& tag_of,
                         const std::vector<char>& may_start,
                         std::vector<std::vector<DAGOpNode*>>& lists) {
    const auto& slots = dag.graph.slots;
    for (const int id : nodes_within_steps(dag, touched, radius)) {
        const auto& slot = slots[static_cast<std::size_t>(id)];
        if (may_start[slot.kind_tag()] != 0) {
            auto* node = static_cast<DAGOpNode*>(slot.node.get());
            const int tag = tag_of(node);
            if (tag >= 0) {
                lists[static_cast<std::size_t>(tag)].push_back(node);
            }
        }
    }
}

bool matches_at(const DAGCircuit& dag, const OptimizingTemplate& t, DAGOpNode* node) {
    return !node->qargs.empty() && t.matches(dag, node, node->qargs[0]);
}

/// The first template from `from` on among the `possible` ones that matches at some node in
/// the DAG as it is, or the template count when none does. Every start node that was in the
/// DAG before slot `from_slot` is in `known` (per start name, as start_of gives a template's):
/// the nodes there that are not removed and the later slots are all that is read, in one walk
/// that tries every template at each node, where a walk per template would fetch the same
/// nodes again.
std::size_t first_matching_template(const DAGCircuit& dag,
                                    const std::vector<const OptimizingTemplate*>& selected,
                                    const std::vector<char>& possible,
                                    const std::vector<int>& start_of,
                                    const std::vector<std::string>& start_names,
                                    std::size_t from,
                                    const std::vector<std::vector<DAGOpNode*>>& known,
                                    std::size_t from_slot,
                                    const std::vector<char>& may_start) {
    std::size_t best = selected.size();
    // Per start name, its templates from `from` on, in order.
    std::vector<std::vector<std::size_t>> named(start_names.size());
    for (std::size_t i = from; i < selected.size(); ++i) {
        if (possible[i] != 0) {
            named[static_cast<std::size_t>(start_of[i])].push_back(i);
        }
    }
    // Only the templates before the best found so far can still lower it.
    const auto try_at = [&](const std::vector<std::size_t>& templates, DAGOpNode* node) {
        for (const std::size_t i : templates) {
            if (i >= best) {
                return;
            }
            if (matches_at(dag, *selected[i], node)) {
                best = i;
                return;
            }
        }
    };
    // Most tries end at the first step, on a wire neighbour's slot: on a graph that outgrows
    // the cache, asked for ahead.
    const bool far = dag.graph.slots.size() >= kOutOfCacheSlots;
    for (std::size_t tag = 0; tag < known.size(); ++tag) {
        const std::vector<DAGOpNode*>& nodes = known[tag];
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            if (named[tag].empty() || named[tag].front() >= best) {
                break;
            }
            if (far && k + kFetchAhead < nodes.size()) {
                fetch_wire_neighbours(dag.graph, *nodes[k + kFetchAhead]);
            }
            if (nodes[k]->mark != -1) {
                try_at(named[tag], nodes[k]);
            }
        }
    }
    std::vector<int> start_kinds(start_names.size());
    for (std::size_t tag = 0; tag < start_names.size(); ++tag) {
        start_kinds[tag] = gate_name_kind(start_names[tag]);
    }
    for (std::size_t k = from_slot; k < dag.graph.slots.size(); ++k) {
        const auto& slot = dag.graph.slots[k];
        if (!slot.alive() || may_start[slot.kind_tag()] == 0) {
            continue;
        }
        auto* node = static_cast<DAGOpNode*>(slot.node.get());
        for (std::size_t tag = 0; tag < start_names.size(); ++tag) {
            const bool is_named = start_kinds[tag] != kOtherGateKind
                                      ? node->name_kind == start_kinds[tag]
                                      : node->op->name == start_names[tag];
            if (is_named) {
                try_at(named[tag], node);
            }
        }
    }
    return best;
}

/// Whether the operations of `dag` form one chain on a single wire; their count in `length`,
/// the wire in `wire`.
bool one_wire_chain(const DAGCircuit& dag, std::size_t& length, int& wire) {
    length = 0;
    wire = -1;
    for (const auto& slot : dag.graph.slots) {
        if (!slot.alive() || !slot.node->is_op()) {
            continue;
        }
        const auto* node = static_cast<const DAGOpNode*>(slot.node.get());
        if (node->qargs.size() != 1 || (wire >= 0 && node->qargs[0] != wire)) {
            return false;
        }
        wire = node->qargs[0];
        ++length;
    }
    return length > 0;
}

/// Whether a rewrite by `t` keeps the default order but for the nodes it exchanges: a chain on
/// one wire put in the place of a chain as long on that wire gives a graph of the same shape
/// with the same sort keys, and as two ready operations never share a key (they would share a
/// wire), node ids never decide between them, so the new nodes take the old ones' places.
bool keeps_order_shape(const OptimizingTemplate& t) {
    std::size_t pattern_length = 0;
    std::size_t replacement_length = 0;
    int pattern_wire = -1;
    int replacement_wire = -1;
    return t.replacement && one_wire_chain(t.pattern, pattern_length, pattern_wire) &&
           one_wire_chain(*t.replacement, replacement_length, replacement_wire) &&
           pattern_length == replacement_length && pattern_wire == replacement_wire;
}

/// Whether a rewrite by a template of these orders (pattern, replacement) keeps the default
/// order but for the nodes it exchanges and two it takes out: a pattern a b X c d, where a, b,
/// c and d act on one wire alone and X on it and others, put in as a' X' c', with a' and c' on
/// that wire and X' on X's qubits. A one-qubit node is the smallest ready one when taken, and
/// the node after it on its wire becomes ready then with the same key, which no other ready
/// node holds: so a b and c d are taken back to back, a' becomes ready when a would and
/// everything ready after a' is what was ready after a b, X' after X, c' after c d, and the
/// new order is the old one with a' in the place of a b, X' in X's and c' in that of c d.
bool merges_order_shape(const std::vector<const DAGOpNode*>& pattern,
                        const std::vector<const DAGOpNode*>& replacement) {
    if (pattern.size() != 5 || replacement.size() != 3 || pattern[0]->qargs.size() != 1) {
        return false;
    }
    const int wire = pattern[0]->qargs[0];
    const auto on_wire_alone = [wire](const DAGOpNode* n) {
        return n->qargs.size() == 1 && n->qargs[0] == wire;
    };
    const DAGOpNode* x = pattern[2];
    const DAGOpNode* x_new = replacement[1];
    bool same = x->qargs.size() == x_new->qargs.size() && x->qargs.size() >= 2;
    bool on_wire = false;
    for (std::size_t j = 0; same && j < x->qargs.size(); ++j) {
        same = x->qargs[j] == x_new->qargs[j];
        on_wire = on_wire || x->qargs[j] == wire;
    }
    return same && on_wire && on_wire_alone(pattern[1]) && on_wire_alone(pattern[3]) &&
           on_wire_alone(pattern[4]) && on_wire_alone(replacement[0]) &&
           on_wire_alone(replacement[2]);
}

}  // namespace

HadamardGateReduction::HadamardGateReduction(bool verbose_flag)
    : templates(shared_templates().templates), verbose(verbose_flag) {}

int HadamardGateReduction::run(DAGCircuit& dag, const BasisGates& basis) {
    return run_with(dag, basis, nullptr);
}

int HadamardGateReduction::run_near(DAGCircuit& dag,
                                    const BasisGates& basis,
                                    const std::vector<int>& touched) {
    return run_with(dag, basis, &touched);
}

int HadamardGateReduction::run_with(DAGCircuit& dag,
                                    const BasisGates& basis,
                                    const std::vector<int>* touched) {
    auto h = dag.op_counts.find("h");
    if (h == dag.op_counts.end() || h->second < 2) {
        return 0;
    }
    std::vector<const OptimizingTemplate*> selected;
    if (basis) {
        std::set<std::string> present;
        for (const std::string& name : *basis) {
            if (dag.op_counts.count(name) != 0) {
                present.insert(name);
            }
        }
        // The pattern must be in the circuit, and the replacement must not leave the basis.
        const std::vector<const OptimizingTemplate*> within_basis =
            filter_templates_by_basis(templates, *basis, false);
        for (const OptimizingTemplate* t : filter_templates_by_basis(templates, present, true)) {
            if (std::find(within_basis.begin(), within_basis.end(), t) != within_basis.end()) {
                selected.push_back(t);
            }
        }
    } else {
        for (const OptimizingTemplate& t : templates) {
            selected.push_back(&t);
        }
    }
    if (selected.empty()) {
        return 0;
    }
    int reduced = 0;
    // Each template scans the DAG's order as the earlier templates left it; a template that
    // rewrote nothing leaves the order as it was, so it is taken again only after a rewrite.
    // Each ordering is split once into the nodes that can start each start name, in order, so
    // that a template visits only those without reading the others' operations again.
    std::vector<std::string> start_names;
    std::vector<int> start_of(selected.size(), -1);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const DAGOpNode* start = selected[i]->start_node();
        if (start == nullptr) {
            continue;
        }
        auto it = std::find(start_names.begin(), start_names.end(), start->op->name);
        start_of[i] = static_cast<int>(it - start_names.begin());
        if (it == start_names.end()) {
            start_names.push_back(start->op->name);
        }
    }
    std::vector<std::vector<DAGOpNode*>> starts(start_names.size());
    // Each replacement's operations in order, as ordered once for the shared templates, which
    // `templates` is and `selected` points into.
    const std::vector<std::vector<const DAGOpNode*>>& orders =
        shared_templates().replacement_orders;
    const std::vector<std::vector<const DAGOpNode*>>& pattern_orders =
        shared_templates().pattern_orders;
    std::vector<std::vector<const DAGOpNode*>> replacement_order(selected.size());
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (selected[i]->replacement) {
            replacement_order[i] = orders[static_cast<std::size_t>(selected[i] - templates.data())];
        }
    }
    // The start-name position of each known gate name.
    std::vector<int> tag_of_kind(AllGateNames.size(), -1);
    for (std::size_t n = start_names.size(); n-- > 0;) {
        const int kind = gate_name_kind(start_names[n]);
        if (kind != kOtherGateKind) {
            tag_of_kind[kind] = static_cast<int>(n);
        }
    }
    // By slot kind tag, whether a node of it can start a template: one of a start name's
    // kind, or of a name without a kind, whose text decides. A start name without a kind is
    // compared with every operation's text, as the operations' fields stay writable.
    std::vector<char> may_start(256, 0);
    may_start[MultiGraph::NodeSlot::op_tag(kOtherGateKind)] = 1;
    const bool by_text = std::any_of(start_names.begin(), start_names.end(), [](const auto& n) {
        return gate_name_kind(n) == kOtherGateKind;
    });
    for (int kind = 0; kind <= INT8_MAX; ++kind) {
        if (by_text || (static_cast<std::size_t>(kind) < tag_of_kind.size() &&
                        tag_of_kind[static_cast<std::size_t>(kind)] >= 0)) {
            may_start[MultiGraph::NodeSlot::op_tag(kind)] = 1;
        }
    }
    const auto tag_of = [&](const DAGOpNode* node) {
        if (node->name_kind != kOtherGateKind) {
            return tag_of_kind[node->name_kind];
        }
        auto it = std::find(start_names.begin(), start_names.end(), node->op->name);
        return it == start_names.end() ? -1 : static_cast<int>(it - start_names.begin());
    };
    // Room in each start list for every node of its name, so that filling it moves no list.
    const auto reserve_by_name = [&](std::vector<std::vector<DAGOpNode*>>& lists) {
        for (std::size_t tag = 0; tag < lists.size(); ++tag) {
            const auto count = dag.op_counts.find(start_names[tag]);
            if (count != dag.op_counts.end()) {
                lists[tag].reserve(static_cast<std::size_t>(count->second));
            }
        }
    };
    bool order_stale = true;
    // Reused by every rewrite of the run.
    std::vector<DAGOpNode*> block;
    std::vector<std::pair<int, DAGOpNode*>> match;
    std::unordered_map<int, int> qubit_map;
    bool ordered = false;
    std::size_t slots_at_order = 0;
    // While every rewrite since the last ordering kept its shape, the default order is that
    // ordering with the new nodes in the places of the old: each node's place by id, and the
    // new nodes that can start a template, with their places, waiting to join `starts`.
    bool shape_kept = false;
    std::vector<int> place;
    std::vector<std::vector<std::pair<int, DAGOpNode*>>> joining(start_names.size());
    std::vector<char> keeps_shape(selected.size(), 0);
    // For those, the replacement's operations, which go on the matched wire one after another.
    std::vector<OperationList> run_gates(selected.size());
    for (std::size_t i = 0; i < selected.size(); ++i) {
        keeps_shape[i] = keeps_order_shape(*selected[i]) ? 1 : 0;
        if (keeps_shape[i] != 0) {
            for (const DAGOpNode* n : replacement_order[i]) {
                run_gates[i].push_back(n->op);
            }
        }
    }
    std::vector<DAGOpNode*> old_chain;
    // While every rewrite since the DAG's order was last asked for kept its shape (keeps_shape
    // or merges_shape), what each did as (old id, new id or RankedOrder::kMergedAway): with
    // them the DAG takes that order over instead of sorting again.
    std::vector<std::pair<int, int>> exchanged;
    bool exchanges_hold = true;
    std::vector<char> merges_shape(selected.size(), 0);
    // For those, each pattern node's place in the pattern's order, by id.
    std::vector<std::vector<int>> pattern_place(selected.size());
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (!selected[i]->replacement) {
            continue;
        }
        const std::vector<const DAGOpNode*>& pattern_order =
            pattern_orders[static_cast<std::size_t>(selected[i] - templates.data())];
        if (!merges_order_shape(pattern_order, replacement_order[i])) {
            continue;
        }
        merges_shape[i] = 1;
        for (std::size_t k = 0; k < pattern_order.size(); ++k) {
            const auto id = static_cast<std::size_t>(pattern_order[k]->id);
            pattern_place[i].resize(std::max(pattern_place[i].size(), id + 1), -1);
            pattern_place[i][id] = static_cast<int>(k);
        }
    }
    // The old nodes of a merges_shape rewrite, in the pattern's order.
    std::vector<DAGOpNode*> merged_block;
    // Before the first ordering, the nodes that can start each start name in slot order, read
    // in one pass over the slots rather than one per template.
    std::vector<std::vector<DAGOpNode*>> unordered_starts;
    std::size_t slots_at_gathering = 0;
    // A pattern with a gate the circuit lacks cannot match: spare the ordering.
    std::vector<char> possible(selected.size(), 0);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        possible[i] = start_of[i] >= 0 ? 1 : 0;
        for (const auto& [name, count] : selected[i]->pattern.op_counts) {
            possible[i] = possible[i] != 0 && dag.op_counts.count(name) != 0 ? 1 : 0;
        }
    }
    // Until a template rewrites something, each one looks at the DAG as it came: the first
    // that matches anywhere is found in one walk over the start nodes of each name, trying
    // every template there, instead of a walk per template that fetches the same nodes again.
    // Most sweeps after the first find no match at all.
    std::size_t first_match = selected.size();
    if (std::find(possible.begin(), possible.end(), 1) != possible.end()) {
        unordered_starts.resize(start_names.size());
        if (touched != nullptr) {
            // The previous run tried every template it held at every start node, or the
            // template could not match then: a pattern gate the circuit lacked is on a node
            // added since. A match reads nodes within its template's reach of its start, and a
            // node whose edges changed is touched or next to a touched one; so a start node
            // farther than that from every touched node matches now as it did not then.
            int reach = 0;
            const std::vector<int>& reaches = shared_templates().reach;
            for (const OptimizingTemplate* t : selected) {
                reach = std::max(reach, reaches[static_cast<std::size_t>(t - templates.data())]);
            }
            gather_near_touched(dag, *touched, reach + 1, tag_of, may_start, unordered_starts);
        } else {
            reserve_by_name(unordered_starts);
            gather_by_start_name(dag, tag_of, may_start, unordered_starts);
        }
        slots_at_gathering = dag.graph.slots.size();
        first_match = first_matching_template(dag,
                                              selected,
                                              possible,
                                              start_of,
                                              start_names,
                                              0,
                                              unordered_starts,
                                              slots_at_gathering,
                                              may_start);
    }
    for (std::size_t i = first_match; i < selected.size(); ++i) {
        const OptimizingTemplate* t = selected[i];
        if (possible[i] == 0) {
            continue;
        }
        if (order_stale) {
            // A template that matches nowhere in the DAG as it is rewrites nothing in a scan
            // in any order and leaves the DAG as it is: go on at the first one that matches
            // somewhere before ordering the whole DAG again. Nodes keep their names here and
            // new ones take new slots, so the nodes of the last ordering and the slots added
            // since hold every node a template can start at.
            if (i != first_match) {
                i = first_matching_template(dag,
                                            selected,
                                            possible,
                                            start_of,
                                            start_names,
                                            i,
                                            ordered ? starts : unordered_starts,
                                            ordered ? slots_at_order : slots_at_gathering,
                                            may_start);
                if (i == selected.size()) {
                    break;
                }
                t = selected[i];
            }
            if (ordered && shape_kept) {
                // Removed nodes stay in `starts` (the scan passes over them), so the new ones
                // only join by place.
                std::vector<DAGOpNode*> merged;
                for (std::size_t tag = 0; tag < starts.size(); ++tag) {
                    std::vector<std::pair<int, DAGOpNode*>>& fresh = joining[tag];
                    if (fresh.empty()) {
                        continue;
                    }
                    std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) {
                        return a.first < b.first;
                    });
                    merged.clear();
                    merged.reserve(starts[tag].size() + fresh.size());
                    std::size_t f = 0;
                    for (DAGOpNode* node : starts[tag]) {
                        while (f < fresh.size() && fresh[f].first < place[node->id]) {
                            merged.push_back(fresh[f++].second);
                        }
                        merged.push_back(node);
                    }
                    for (; f < fresh.size(); ++f) {
                        merged.push_back(fresh[f].second);
                    }
                    starts[tag].swap(merged);
                    fresh.clear();
                }
            } else {
                for (std::vector<DAGOpNode*>& nodes : starts) {
                    nodes.clear();
                }
                // An order an update brings up to date costs less than a walk over it all.
                if (exchanges_hold && !exchanged.empty() && !dag.default_order_is_cheap()) {
                    dag.take_order_over_exchanges(exchanged);
                }
                exchanged.clear();
                exchanges_hold = true;
                reserve_by_name(starts);
                // Places serve only the rewrites that keep the order's shape: without such a
                // template from here on, the order is split into the start lists alone.
                const bool placed = std::find(keeps_shape.begin() + static_cast<std::ptrdiff_t>(i),
                                              keeps_shape.end(),
                                              1) != keeps_shape.end();
                const std::vector<DAGOpNode*>& order = dag.default_op_order();
                // Read in place: nothing edits the DAG while the order is split.
                if (placed) {
                    place.assign(dag.graph.slots.size(), -1);
                    split_by_start_name<true>(order, tag_of, starts, place);
                } else {
                    split_by_start_name<false>(order, tag_of, starts, place);
                }
                shape_kept = placed;
            }
            order_stale = false;
            ordered = true;
            slots_at_order = dag.graph.slots.size();
        }
        const std::vector<DAGOpNode*>& candidates = starts[start_of[i]];
        const bool far = dag.graph.slots.size() >= kOutOfCacheSlots;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            stop_point();
            // The candidates come in the default order, far apart in memory: the ones a few
            // ahead are asked for while this one is tried.
            fetch_candidates_ahead(dag.graph, candidates, k, far);
            DAGOpNode* node = candidates[k];
            if (node->mark == -1 || node->qargs.empty() ||
                !t->match_pairs(dag, node, node->qargs[0], match)) {
                continue;
            }
            block.clear();
            qubit_map.clear();
            for (const auto& [pattern_id, matched] : match) {
                block.push_back(matched);
                if (keeps_shape[i] == 0) {
                    const auto* p = static_cast<const DAGOpNode*>(t->pattern.node(pattern_id));
                    for (std::size_t j = 0; j < p->qargs.size(); ++j) {
                        qubit_map[p->qargs[j]] = matched->qargs[j];
                    }
                }
            }
            if (t->replacement) {
                if (keeps_shape[i] != 0) {
                    // Both chains lie on the one matched wire: the same nodes and edges as a
                    // general block rewrite, without its tables.
                    const int wire = node->qargs[0];
                    if (!shape_kept) {
                        dag.replace_run_on_wire(block, run_gates[i], wire);
                        exchanges_hold = false;
                    } else {
                        // The match is a chain on the start node's wire, starting there.
                        old_chain.assign(1, node);
                        while (old_chain.size() < block.size()) {
                            old_chain.push_back(neighbour_op(dag, old_chain.back()->id, wire));
                        }
                        int cursor = dag.graph.neighbour_on_wire(node->id, wire, false);
                        dag.replace_run_on_wire(block, run_gates[i], wire);
                        place.resize(dag.graph.slots.size(), -1);
                        for (const DAGOpNode* old : old_chain) {
                            cursor = dag.graph.neighbour_on_wire(cursor, wire, true);
                            auto* fresh =
                                static_cast<DAGOpNode*>(dag.graph.slots[cursor].node.get());
                            place[fresh->id] = place[old->id];
                            exchanged.emplace_back(old->id, fresh->id);
                            const int tag = tag_of(fresh);
                            if (tag >= 0) {
                                joining[tag].push_back({place[fresh->id], fresh});
                            }
                        }
                    }
                } else if (merges_shape[i] != 0 && exchanges_hold) {
                    merged_block.assign(block.size(), nullptr);
                    for (const auto& [pattern_id, matched] : match) {
                        merged_block[static_cast<std::size_t>(
                            pattern_place[i][static_cast<std::size_t>(pattern_id)])] = matched;
                    }
                    // The matched nodes follow one another on the first one's wire.
                    const int wire = merged_block[0]->qargs[0];
                    for (std::size_t m = 0; exchanges_hold && m + 1 < merged_block.size(); ++m) {
                        exchanges_hold =
                            dag.graph.neighbour_on_wire(merged_block[m]->id, wire, true) ==
                            merged_block[m + 1]->id;
                    }
                    const std::size_t first_new = dag.graph.slots.size();
                    dag.replace_block_with_ordered(block, replacement_order[i], qubit_map);
                    shape_kept = false;
                    exchanges_hold = exchanges_hold && dag.graph.slots.size() == first_new + 3;
                    const int at = static_cast<int>(first_new);
                    exchanged.insert(exchanged.end(),
                                     {{merged_block[0]->id, at},
                                      {merged_block[1]->id, RankedOrder::kMergedAway},
                                      {merged_block[2]->id, at + 1},
                                      {merged_block[3]->id, at + 2},
                                      {merged_block[4]->id, RankedOrder::kMergedAway}});
                } else {
                    dag.replace_block_with_ordered(block, replacement_order[i], qubit_map);
                    shape_kept = false;
                    exchanges_hold = false;
                }
                order_stale = true;
            }
            reduced += t->credit;
        }
    }
    if (exchanges_hold && !exchanged.empty() && !dag.default_order_is_cheap()) {
        dag.take_order_over_exchanges(exchanged);
    }
    if (verbose) {
        std::clog << name() << ": " << reduced << " gates reduced\n";
    }
    return reduced;
}

std::string HadamardGateReduction::name() const { return "HadamardGateReduction"; }

}  // namespace vexa
