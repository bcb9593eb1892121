// Small fixed sub-circuits that the level-2 passes look for: a pattern circuit, what replaces it
// (for the Hadamard rewrites) or nothing (for the commutation walks), the wire matching starts
// on and the h gates a rewrite saves. Matching is structural: operation names and the wiring
// between the matched operations, never their parameters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "optimizer/dag_circuit.hpp"

namespace vexa {

/// What a DAG node must have to stand for one pattern node, kept apart from the pattern's graph
/// so that a try reads it without the graph's slots.
struct PatternEntry {
    /// The pattern node's operation: its name decides for names without a kind.
    const BaseOperation* op;
    std::size_t arity;
    int name_kind;
    /// An rz, which only matches an operation that carries its angle.
    bool needs_angle;
};

/// get_next_op_on_qubit for a node the caller knows to act on `wire`, without that check: the
/// commutation walks take this step at every gate they pass, and only ever from such nodes.
[[gnu::always_inline]] inline DAGOpNode* next_op_on_wire(const DAGCircuit& dag,
                                                         const DAGOpNode* node,
                                                         int wire) {
    const MultiGraph::NodeSlot* slots = dag.graph.slots.data();
    for (const Edge& e : slots[static_cast<std::size_t>(node->id)].out) {
        const MultiGraph::NodeSlot& next = slots[static_cast<std::size_t>(e.node)];
        if (e.wire == wire && next.alive()) {
            DAGNode* n = next.node.get();
            return n->is_op() ? static_cast<DAGOpNode*>(n) : nullptr;
        }
    }
    return nullptr;
}

class OptimizingTemplate {
  public:
    /// Wires 0 to k-1; operations without parameters. Read by the matching as it was at
    /// construction, together with `anchor_wire`: neither may change afterwards.
    DAGCircuit pattern;
    /// The circuit put in the place of a match, on the same wires; absent for templates that
    /// only commute with something.
    std::optional<DAGCircuit> replacement;
    /// The wire whose first operation starts a match; the commutation walks move along it.
    int anchor_wire;
    /// The number of h gates one rewrite removes; 0 for the commutation templates.
    int credit;

    OptimizingTemplate(DAGCircuit pattern_dag,
                       std::optional<DAGCircuit> replacement_dag,
                       int anchor,
                       int credit_count);
    OptimizingTemplate(DAGCircuit pattern_dag, int anchor, int credit_count);

    /// Matches the pattern in `dag` with its start node (the first operation on `anchor_wire`)
    /// on `node` and `anchor_wire` on the DAG qubit `qubit`. Every pattern operation reachable
    /// from the start node must find the operation that follows (or precedes) its matched
    /// node directly on the corresponding wire, with the same name and the same number of
    /// qubits, the pattern wires landing on one DAG qubit each. Returns pattern node id ->
    /// matched DAG node, or an empty map when there is no match (also for a null `node`, and
    /// for an operation named rz without its angle). Reads `dag` only; throws nothing but
    /// allocation failures.
    std::unordered_map<int, DAGOpNode*> compare(const DAGCircuit& dag,
                                                DAGOpNode* node,
                                                int qubit) const;

    /// Whether compare(dag, node, qubit) would be non-empty, without building its map: a scan
    /// tries every candidate start and matches at few.
    bool matches(const DAGCircuit& dag, DAGOpNode* node, int qubit) const {
        // A node of another kind, or one whose first step fails, is turned away here, without
        // a call: most tries end there.
        if (!can_start(node)) {
            return false;
        }
        if (steps_.empty()) {
            return lone_start_fits(*node, qubit);
        }
        DAGOpNode* first = first_step_end(dag, *node, qubit);
        return first != nullptr && matches_from_start(dag, node, qubit, first);
    }

    /// compare(dag, node, qubit) without building its map: on a match, true and the map's
    /// entries in `match` (cleared first) in the order the map lists them, so that a scan that
    /// rewrites every match it meets matches each once and takes its nodes in compare's order.
    [[gnu::always_inline]] bool match_pairs(const DAGCircuit& dag,
                                            DAGOpNode* node,
                                            int qubit,
                                            std::vector<std::pair<int, DAGOpNode*>>& match) const {
        // Turned away inline as in matches: most tries end there.
        if (!can_start(node)) {
            return false;
        }
        DAGOpNode* first = nullptr;
        if (!steps_.empty()) {
            first = first_step_end(dag, *node, qubit);
            if (first == nullptr) {
                return false;
            }
        }
        return pairs_from_start(dag, node, qubit, first, match);
    }

    /// What a walk along `qubit` needs of compare(dag, node, qubit): the DAG node matched by
    /// last_anchor_node_id(), or null when there is no match or a matched node acts on
    /// `avoid_qubit` (pass a negative qubit to avoid none). Builds no map: the walks call it
    /// at every step.
    DAGOpNode* match_end(const DAGCircuit& dag, DAGOpNode* node, int qubit, int avoid_qubit) const {
        // The walks offer every node on their way, mostly of another kind.
        if (!can_start(node)) {
            return nullptr;
        }
        if (steps_.empty()) {
            return lone_match_end(node, qubit, avoid_qubit);
        }
        DAGOpNode* first = first_step_end(dag, *node, qubit);
        return first != nullptr ? match_end_from_start(dag, node, qubit, avoid_qubit, first)
                                : nullptr;
    }

    /// The slot kind tag (MultiGraph::NodeSlot::kind_tag) of the nodes that can start a match:
    /// a walk turns a node of another tag away before reading the node.
    std::uint8_t start_tag() const {
        return entries_.empty() ? MultiGraph::NodeSlot::kNotOpTag
                                : MultiGraph::NodeSlot::op_tag(start_kind_);
    }

    /// The first pattern operation on `anchor_wire`, where every match starts; null when the
    /// wire is not in the pattern or carries no operation.
    const DAGOpNode* start_node() const;

    /// The pattern node id of the last pattern operation on `anchor_wire`: where a walk that
    /// moved past a match continues. Throws std::out_of_range when the wire is not in the
    /// pattern.
    int last_anchor_node_id() const;

  private:
    /// One step of a match, the same for every place a match is tried: from the DAG node of
    /// entry `from`, follow local wire `wire` forward or back to the next operation, which must
    /// be the node of entry `known`, or (`known` < 0) can stand for the next entry's pattern
    /// node.
    struct MatchStep {
        int from;
        int wire;
        int known;
        bool forward;
    };
    /// The pattern's nodes in the order a match reaches them, the start node first: their ids,
    /// and their qubits as local wires (numbered in order of first use, the anchor wire 0).
    std::vector<int> entry_ids_;
    std::vector<PatternEntry> entries_;
    std::vector<std::vector<int>> entry_wires_;
    std::vector<MatchStep> steps_;
    int wire_count_ = 0;
    /// The start node's name kind: a node of another kind is turned away before any set-up.
    int start_kind_ = kOtherGateKind;
    /// The entry of last_anchor_node_id(); -1 when there is none.
    int last_entry_ = -1;
    /// Where the first step's wire lies on the start node: kProbeAnchor for the anchor wire,
    /// else its position among the start node's qubits; kNoProbe when there is no step.
    static constexpr int kNoProbe = -2;
    static constexpr int kProbeAnchor = -1;
    int first_step_at_ = kNoProbe;
    /// The anchor wire's position among the start node's qubits.
    int start_anchor_at_ = -1;
    /// The entries in the order compare's map lists them; that order depends only on the
    /// pattern ids and the order they go in, so it is taken once from a map built alike.
    std::vector<int> map_order_;

    /// Whether the DAG node can stand for the pattern node of `entry`. Operations built outside
    /// the gate classes may lack qubits or the angle; those never match, so nothing reads past
    /// their end. Inlined always: it runs at every step of every try.
    [[gnu::always_inline]] static bool same_kind(const PatternEntry& entry, const DAGOpNode* node) {
        if (node == nullptr || node->name_kind != entry.name_kind ||
            node->qargs.size() != entry.arity) {
            return false;
        }
        if (entry.name_kind == kOtherGateKind && node->op->name != entry.op->name) {
            return false;
        }
        return !entry.needs_angle || !node->op->arg_value.empty();
    }

    /// The operation node joined to node `id` by its out-edge (`forward`) or in-edge on
    /// `wire`; null when that edge leads to an input or output node. Following the edge of the
    /// wire itself, not any neighbour that happens to act on the wire, is what makes a match
    /// mean "nothing else in between on this wire".
    [[gnu::always_inline]] static DAGOpNode* op_on_wire(const MultiGraph& graph,
                                                        int id,
                                                        int wire,
                                                        bool forward) {
        const MultiGraph::NodeSlot& slot = graph.slots[static_cast<std::size_t>(id)];
        for (const Edge& e : forward ? slot.out : slot.in) {
            const MultiGraph::NodeSlot& next = graph.slots[static_cast<std::size_t>(e.node)];
            if (e.wire == wire && next.alive()) {
                DAGNode* n = next.node.get();
                return n->is_op() ? static_cast<DAGOpNode*>(n) : nullptr;
            }
        }
        return nullptr;
    }

    /// The id of the live node joined to node `id` by its out-edge (`forward`) or in-edge on
    /// `wire`, as op_on_wire finds it; -1 when there is none.
    [[gnu::always_inline]] static int id_on_wire(const MultiGraph& graph,
                                                 int id,
                                                 int wire,
                                                 bool forward) {
        const MultiGraph::NodeSlot& slot = graph.slots[static_cast<std::size_t>(id)];
        for (const Edge& e : forward ? slot.out : slot.in) {
            if (e.wire == wire && graph.slots[static_cast<std::size_t>(e.node)].alive()) {
                return e.node;
            }
        }
        return -1;
    }

    /// op_on_wire where the caller wants an operation of name kind `kind` only: null also when
    /// the node there is of another kind, told by its slot's kind tag without reading the node
    /// object, which a match at most places never needs.
    [[gnu::always_inline]] static DAGOpNode* op_of_kind_on_wire(
        const MultiGraph& graph, int id, int wire, bool forward, int kind) {
        const MultiGraph::NodeSlot& slot = graph.slots[static_cast<std::size_t>(id)];
        for (const Edge& e : forward ? slot.out : slot.in) {
            const MultiGraph::NodeSlot& next = graph.slots[static_cast<std::size_t>(e.node)];
            if (e.wire == wire && next.alive()) {
                return next.kind_tag() == MultiGraph::NodeSlot::op_tag(kind)
                           ? static_cast<DAGOpNode*>(next.node.get())
                           : nullptr;
            }
        }
        return nullptr;
    }

    /// Whether `node` can stand for the start node.
    [[gnu::always_inline]] bool can_start(const DAGOpNode* node) const {
        return node != nullptr && node->name_kind == start_kind_ && !entries_.empty() &&
               same_kind(entries_[0], node);
    }

    /// For a start node and a pattern of more than one operation: the operation that the first
    /// step of a match meets (leaving the start on the qubit that the bindings give that step's
    /// wire) when it can stand for the next pattern node, else null. A match needs it, and most
    /// tries fail here, so the scans take it inline before the rest of a match is set up, and
    /// the match goes on from it.
    [[gnu::always_inline]] DAGOpNode* first_step_end(const DAGCircuit& dag,
                                                     const DAGOpNode& node,
                                                     int qubit) const {
        const int wire_qubit = first_step_at_ == kProbeAnchor
                                   ? qubit
                                   : node.qargs[static_cast<std::size_t>(first_step_at_)];
        DAGOpNode* next = op_of_kind_on_wire(
            dag.graph, node.id, wire_qubit, steps_.front().forward, entries_[1].name_kind);
        return same_kind(entries_[1], next) ? next : nullptr;
    }

    /// For a pattern of one operation, whose match is the start node alone: whether the wires
    /// bind, that is, whether the anchor wire's place on `node` holds `qubit` (every other
    /// wire is bound there for the first time). Spares the walks, which mostly offer such
    /// patterns, the set-up of a general match.
    bool lone_start_fits(const DAGOpNode& node, int qubit) const {
        return start_anchor_at_ < 0 ||
               node.qargs[static_cast<std::size_t>(start_anchor_at_)] == qubit;
    }

    /// match_end for a pattern of one operation, on a node that can start it. Inline: the
    /// commutation walks offer most of their nodes to such patterns, and a call cost about as
    /// much as the test.
    DAGOpNode* lone_match_end(DAGOpNode* node, int qubit, int avoid_qubit) const {
        if (!lone_start_fits(*node, qubit) ||
            std::find(node->qargs.begin(), node->qargs.end(), avoid_qubit) != node->qargs.end()) {
            return nullptr;
        }
        return last_entry_ == 0 ? node : nullptr;
    }
    /// matches and match_end for a start node whose first step meets `first`.
    bool matches_from_start(const DAGCircuit& dag,
                            DAGOpNode* node,
                            int qubit,
                            DAGOpNode* first) const;
    DAGOpNode* match_end_from_start(
        const DAGCircuit& dag, DAGOpNode* node, int qubit, int avoid_qubit, DAGOpNode* first) const;
    /// match_pairs for a start node whose first step meets `first` (null for a pattern of one
    /// operation).
    bool pairs_from_start(const DAGCircuit& dag,
                          DAGOpNode* node,
                          int qubit,
                          DAGOpNode* first,
                          std::vector<std::pair<int, DAGOpNode*>>& match) const;

    /// Walks the pattern once to fill the members above.
    void plan_matching();
    /// The DAG nodes of the match with its start on `node` and `anchor_wire` on `qubit`, by
    /// entry, in `matched` (as long as entry_ids_); false when there is none. A non-null
    /// `first` is first_step_end(dag, *node, qubit), taken by the caller for a node that can
    /// start the pattern.
    bool match_entries(const DAGCircuit& dag,
                       DAGOpNode* node,
                       int qubit,
                       DAGOpNode** matched,
                       DAGOpNode* first) const;
};

/// The templates, in list order, whose pattern names (and, unless `pattern_only`, replacement
/// names) all lie in `basis`. The pointers point into `templates`.
std::vector<const OptimizingTemplate*> filter_templates_by_basis(
    const std::vector<OptimizingTemplate>& templates,
    const std::set<std::string>& basis,
    bool pattern_only);

/// The most steps along the edges of `t`'s pattern, either way, from its start node to
/// another operation node; -1 without a start node. A match at a node reads no node farther
/// from it.
int pattern_reach(const OptimizingTemplate& t);

/// h s h, h sdg h, a cx conjugated by h on both qubits, and a cx target between h s and
/// sdg h (or h sdg and s h), each with its cheaper replacement (equal up to global phase).
std::vector<OptimizingTemplate> generate_hadamard_gate_templates();
/// Sub-circuits that commute with an rz on their anchor wire.
std::vector<OptimizingTemplate> generate_rz_commute_templates();
/// Sub-circuits that commute with a cx whose control is on their anchor wire.
std::vector<OptimizingTemplate> generate_cx_commute_ctrl_templates();
/// Sub-circuits that commute with a cx whose target is on their anchor wire.
std::vector<OptimizingTemplate> generate_cx_commute_targ_templates();

}  // namespace vexa
