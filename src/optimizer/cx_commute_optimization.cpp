#include "optimizer/cx_commute_optimization.hpp"

#include <iostream>

#include "core/stop_point.hpp"
#include "optimizer/walk_origins.hpp"

namespace vexa {

namespace {

/// The templates of each wire, made once: building their circuits is a good part of a small
/// call's set-up, and each call (on each of its threads) makes its passes anew. Never
/// destroyed: worker threads of a call still running at exit may read them.
const std::vector<OptimizingTemplate>& shared_ctrl_templates() {
    static const auto& kTemplates =
        *new std::vector<OptimizingTemplate>(generate_cx_commute_ctrl_templates());
    return kTemplates;
}

const std::vector<OptimizingTemplate>& shared_targ_templates() {
    static const auto& kTemplates =
        *new std::vector<OptimizingTemplate>(generate_cx_commute_targ_templates());
    return kTemplates;
}

/// How many nodes of the order ahead the walk asks memory for.
constexpr std::size_t kFetchAhead = 8;

/// The node a walk on `qubit` continues from after the first template of `candidates` that
/// matches at `next` without touching `other`; null when none does.
DAGOpNode* walk_past(const DAGCircuit& dag,
                     const std::vector<OptimizingTemplate>& candidates,
                     DAGOpNode* next,
                     int qubit,
                     int other) {
    for (const OptimizingTemplate& t : candidates) {
        if (DAGOpNode* end = t.match_end(dag, next, qubit, other)) {
            return end;
        }
    }
    return nullptr;
}

/// Whether the node's operation is named cx, told by its name kind alone: the scans over every
/// node then read no other gate's operation.
bool named_cx(const DAGOpNode& x) {
    static const int kCxKind = gate_name_kind("cx");
    return x.name_kind == kCxKind;
}

/// A cx with its two qubits, the only kind this pass walks.
bool well_formed_cx(const DAGOpNode& x) { return named_cx(x) && x.qargs.size() == 2; }

/// The equal cx that the two walks from `x` meet at, or null.
DAGOpNode* find_partner(const DAGCircuit& dag,
                        const std::vector<OptimizingTemplate>& ctrl_templates,
                        const std::vector<OptimizingTemplate>& targ_templates,
                        DAGOpNode* x) {
    const int c = x->qargs[0];
    const int t = x->qargs[1];
    DAGOpNode* ctrl_cursor = x;
    DAGOpNode* targ_cursor = x;
    // The walk reads the DAG only, so a side's next node changes only when that side moves,
    // and a control side that was blocked once stays blocked: neither is looked at again.
    DAGOpNode* next_c = nullptr;
    DAGOpNode* next_t = nullptr;
    bool ctrl_moved = true;
    bool targ_moved = true;
    bool ctrl_blocked = false;
    while (true) {
        stop_point();
        if (ctrl_moved) {
            next_c = next_op_on_wire(dag, ctrl_cursor, c);
            ctrl_moved = false;
        }
        if (next_c == nullptr) {
            return nullptr;
        }
        if (targ_moved) {
            next_t = next_op_on_wire(dag, targ_cursor, t);
            targ_moved = false;
        }
        if (next_t == nullptr) {
            return nullptr;
        }
        if (next_c == next_t && named_cx(*next_c) && next_c->qargs == x->qargs) {
            return next_c;
        }
        // The control side first; the target cursor moves only while the control is blocked.
        DAGOpNode* moved = ctrl_blocked ? nullptr : walk_past(dag, ctrl_templates, next_c, c, t);
        if (moved != nullptr) {
            ctrl_cursor = moved;
            ctrl_moved = true;
        } else if (DAGOpNode* moved_t = walk_past(dag, targ_templates, next_t, t, c)) {
            ctrl_blocked = true;
            targ_cursor = moved_t;
            targ_moved = true;
        } else {
            return nullptr;
        }
    }
}

/// The scans walk from each cx along its two wires, and every step waits first for the next
/// node's slot and then for the node, far apart in memory. The cx pass through this ring on
/// their way to the walks: a cx's slot is asked for as it comes in, the slots its out-edges
/// lead to a few cx later, the nodes in those slots a few cx later again, and the cx comes
/// out last, in the order the nodes came in. Asks only; changes nothing.
class CxFetchRing {
  public:
    /// Over a graph of at least kRingFromSlots slots, a ring that asks ahead; below, the cx
    /// go straight through.
    explicit CxFetchRing(const MultiGraph& graph)
        : graph_(graph), fetch_(graph.slots.size() >= kRingFromSlots) {}

    /// Takes `node` in; returns the cx due for a walk now, or null.
    [[gnu::always_inline]] DAGOpNode* push(DAGOpNode* node) {
        if (!well_formed_cx(*node)) {
            return nullptr;
        }
        if (!fetch_) {
            return node;
        }
        const MultiGraph::NodeSlot* slots = graph_.slots.data();
        __builtin_prefetch(&slots[node->id]);
        held_[in_ % kRing] = node;
        ++in_;
        if (in_ > kLag) {
            for (const Edge& e : slots[held_[(in_ - 1 - kLag) % kRing]->id].out) {
                __builtin_prefetch(&slots[e.node]);
            }
        }
        if (in_ > 2 * kLag) {
            for (const Edge& e : slots[held_[(in_ - 1 - 2 * kLag) % kRing]->id].out) {
                __builtin_prefetch(slots[e.node].node.get());
            }
        }
        return in_ > 3 * kLag ? held_[out_++ % kRing] : nullptr;
    }
    /// Once every node is in: the cx still held, one a call, then null.
    DAGOpNode* pop() { return out_ < in_ ? held_[out_++ % kRing] : nullptr; }

  private:
    static constexpr std::size_t kLag = 3;
    static constexpr std::size_t kRing = 16;
    // Below this many slots the nodes and slots mostly stay in the cache between sweeps, and
    // the ring costs more than the waits it spares.
    static constexpr std::size_t kRingFromSlots = std::size_t{1} << 15;
    const MultiGraph& graph_;
    bool fetch_;
    DAGOpNode* held_[kRing] = {};
    std::size_t in_ = 0;
    std::size_t out_ = 0;
};

/// Whether some cx finds its partner in the DAG as it is. When none does, a run in any order
/// changes nothing, so the ordering of the whole DAG can be spared. Kept out of line, so that
/// the scan compiles as it would alone.
[[gnu::noinline]] bool any_partner(const DAGCircuit& dag,
                                   const std::vector<OptimizingTemplate>& ctrl_templates,
                                   const std::vector<OptimizingTemplate>& targ_templates) {
    // The search reads the DAG only, so the cx may wait in the ring.
    bool any_pair = false;
    CxFetchRing ring(dag.graph);
    const auto has_partner = [&](DAGOpNode* x) {
        return find_partner(dag, ctrl_templates, targ_templates, x) != nullptr;
    };
    static const int kCxKind = gate_name_kind("cx");
    for (const auto& slot : dag.graph.slots) {
        if (any_pair) {
            break;
        }
        // The ring takes only cx: the others' nodes are passed over by their slots' tags.
        if (slot.alive_op_of_kind(kCxKind)) {
            DAGOpNode* x = ring.push(static_cast<DAGOpNode*>(slot.node.get()));
            any_pair = x != nullptr && has_partner(x);
        }
    }
    while (!any_pair) {
        DAGOpNode* x = ring.pop();
        if (x == nullptr) {
            break;
        }
        any_pair = has_partner(x);
    }
    return any_pair;
}

/// any_partner for a DAG that differs from one in which no cx finds its partner only at the
/// nodes in `touched`: the cx whose walks meet a node near them are all that is walked from.
bool any_partner_near(const DAGCircuit& dag,
                      const std::vector<OptimizingTemplate>& ctrl_templates,
                      const std::vector<OptimizingTemplate>& targ_templates,
                      const std::vector<int>& touched) {
    static const int kCxKind = gate_name_kind("cx");
    const std::vector<OptimizingTemplate>* sets[] = {&ctrl_templates, &targ_templates};
    return any_walk_origin_near(dag, touched, sets, kCxKind, false, [&](DAGOpNode* x) {
        return well_formed_cx(*x) &&
               find_partner(dag, ctrl_templates, targ_templates, x) != nullptr;
    });
}

}  // namespace

CxCommuteOptimization::CxCommuteOptimization(bool verbose_flag)
    : ctrl_templates(shared_ctrl_templates()),
      targ_templates(shared_targ_templates()),
      verbose(verbose_flag) {}

int CxCommuteOptimization::run(DAGCircuit& dag, const BasisGates& /*basis*/) {
    return run_with(dag, nullptr);
}

int CxCommuteOptimization::run_near(DAGCircuit& dag,
                                    const BasisGates& /*basis*/,
                                    const std::vector<int>& touched) {
    return run_with(dag, &touched);
}

int CxCommuteOptimization::run_with(DAGCircuit& dag, const std::vector<int>* touched) {
    auto cx = dag.op_counts.find("cx");
    if (cx == dag.op_counts.end() || cx->second <= 1 ||
        (ctrl_templates.empty() && targ_templates.empty())) {
        tried_ = false;
        return 0;
    }
    // Each cx the previous run walked from found no partner after its turn, and the edits
    // since, that run's own included, reach only the walks that meet a node near a touched
    // one. A run that walked from none (too few cx) leaves nothing known.
    const bool near = touched != nullptr && tried_;
    tried_ = true;
    const bool any_pair = near ? any_partner_near(dag, ctrl_templates, targ_templates, *touched)
                               : any_partner(dag, ctrl_templates, targ_templates);
    int removed = 0;
    if (any_pair) {
        const std::vector<DAGOpNode*> order = dag.topological_op_nodes();
        // A walk edits only by removing nodes, which keep their objects, names and qubits:
        // the cx may wait in the ring.
        const auto work = [&](DAGOpNode* x) {
            if (x->mark == -1) {
                return;
            }
            if (DAGOpNode* partner = find_partner(dag, ctrl_templates, targ_templates, x)) {
                dag.remove_op_node(partner);
                dag.remove_op_node(x);
                removed += 2;
            }
        };
        CxFetchRing ring(dag.graph);
        // The order's bounds, read once: the work between its steps is opaque to the compiler.
        DAGOpNode* const* const nodes = order.data();
        const std::size_t count = order.size();
        for (std::size_t k = 0; k < count; ++k) {
            // The order moves from wire to wire, far apart in memory: a node a few ahead
            // is asked for while this one is worked on.
            if (k + kFetchAhead < count) {
                __builtin_prefetch(nodes[k + kFetchAhead]);
            }
            stop_point();
            if (DAGOpNode* x = ring.push(nodes[k])) {
                work(x);
            }
        }
        while (DAGOpNode* x = ring.pop()) {
            work(x);
        }
    }
    if (verbose) {
        std::clog << name() << ": " << removed << " gates reduced\n";
    }
    return removed;
}

std::string CxCommuteOptimization::name() const { return "CxCommuteOptimization"; }

}  // namespace vexa
