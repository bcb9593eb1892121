#include "optimizer/rz_commute_optimization.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "core/gate_factory.hpp"
#include "core/stop_point.hpp"
#include "optimizer/operation_prefetch.hpp"
#include "optimizer/phase_exchange_pool.hpp"
#include "optimizer/walk_origins.hpp"

namespace vexa {

namespace {

/// The templates, made once: building their circuits is a good part of a small call's set-up,
/// and each call (on each of its threads) makes its passes anew. Never destroyed: worker
/// threads of a call still running at exit may read them.
const std::vector<OptimizingTemplate>& shared_templates() {
    static const auto& kTemplates =
        *new std::vector<OptimizingTemplate>(generate_rz_commute_templates());
    return kTemplates;
}

/// How many nodes of the order ahead the walk asks memory for.
constexpr std::size_t kFetchAhead = 8;

constexpr double kZeroAngle = 1e-8;

/// Whether the node's operation is named rz, told by its name kind alone: the scans over every
/// node then read no other gate's operation.
bool named_rz(const DAGOpNode& node) {
    static const int kRzKind = gate_name_kind("rz");
    return node.name_kind == kRzKind;
}

/// An rz with its qubit and its angle, the only kind this pass reads or writes. Inlined
/// always: the scans test every node with it.
[[gnu::always_inline]] inline bool well_formed_rz(const DAGOpNode& node) {
    return named_rz(node) && node.qargs.size() == 1 && !node.op->arg_value.empty();
}

/// Whether the rz would be dropped by the zero test.
bool zero_angle(const DAGOpNode& r) { return std::fabs(r.op->arg_value[0]) <= kZeroAngle; }

/// By slot kind tag, whether a walk can go on at a node: an rz, or a node some template
/// starts at. Most walks end at a node of neither, which the tag tells without the node.
class WalkTags {
  public:
    explicit WalkTags(const std::vector<OptimizingTemplate>& templates) {
        go_on_.fill(0);
        go_on_[MultiGraph::NodeSlot::op_tag(gate_name_kind("rz"))] = 1;
        for (const OptimizingTemplate& t : templates) {
            go_on_[t.start_tag()] = 1;
        }
        // An input or output node ends the walk whatever starts a template.
        go_on_[MultiGraph::NodeSlot::kNotOpTag] = 0;
    }
    bool go_on(std::uint8_t tag) const { return go_on_[tag] != 0; }

  private:
    std::array<char, 256> go_on_;
};

/// The rz that the walk from `r` along its qubit ends at, past the first matching template at
/// each step; null when the wire ends or nothing matches first. `tags` are the templates'.
DAGOpNode* walk_to_rz(const DAGCircuit& dag,
                      const std::vector<OptimizingTemplate>& templates,
                      const WalkTags& tags,
                      DAGOpNode* r) {
    const int q = r->qargs[0];
    DAGOpNode* cursor = r;
    while (true) {
        const int next_id = dag.graph.neighbour_on_wire(cursor->id, q, true);
        if (next_id < 0) {
            return nullptr;
        }
        const MultiGraph::NodeSlot& slot = dag.graph.slots[static_cast<std::size_t>(next_id)];
        if (!tags.go_on(slot.kind_tag())) {
            return nullptr;
        }
        auto* next = static_cast<DAGOpNode*>(slot.node.get());
        if (named_rz(*next)) {
            return well_formed_rz(*next) ? next : nullptr;
        }
        DAGOpNode* moved = nullptr;
        for (const OptimizingTemplate& t : templates) {
            moved = t.match_end(dag, next, q, -1);
            if (moved != nullptr) {
                break;
            }
        }
        if (moved == nullptr) {
            return nullptr;
        }
        cursor = moved;
    }
}

/// The scans work on the rz, about one node in five, and read each one's operation and angle,
/// both scattered over the heap. Nodes pass through this ring on their way to the work: an
/// rz's operation is asked for as it comes in, its angle a few rz later, and it comes out a
/// few rz later still, in the order the nodes came in. On a graph that outgrows the cache the
/// walk from an rz along its wire also waits at its first step for the next node's slot: then
/// the rz's slot is asked for with its operation, the slots its out-edges lead to with its
/// angle, the nodes in those slots a few rz later again, and the rz comes out last. Asks only;
/// changes nothing. `kFar` for a graph that outgrows the cache (see with_ring).
template <bool kFar>
class RzFetchRing {
  public:
    /// Over a graph of at least kRingFromSlots slots, a ring that asks ahead; below, the rz go
    /// straight through.
    explicit RzFetchRing(const MultiGraph& graph)
        : graph_(graph), fetch_(graph.slots.size() >= kRingFromSlots) {}

    /// Takes `node` in; returns the rz due for work now, or null.
    [[gnu::always_inline]] DAGOpNode* push(DAGOpNode* node) {
        if (!named_rz(*node)) {
            return nullptr;
        }
        if (!fetch_) {
            return node;
        }
        const MultiGraph::NodeSlot* slots = graph_.slots.data();
        __builtin_prefetch(node->op.get());
        if constexpr (kFar) {
            __builtin_prefetch(&slots[node->id]);
        }
        held_[in_ % kRing] = node;
        ++in_;
        if (in_ > kLag) {
            const DAGOpNode* lagging = held_[(in_ - 1 - kLag) % kRing];
            __builtin_prefetch(lagging->op->arg_value.data());
            if constexpr (kFar) {
                for (const Edge& e : slots[lagging->id].out) {
                    __builtin_prefetch(&slots[e.node]);
                }
            }
        }
        if constexpr (!kFar) {
            return in_ > 2 * kLag ? held_[out_++ % kRing] : nullptr;
        }
        if (in_ > 2 * kLag) {
            for (const Edge& e : slots[held_[(in_ - 1 - 2 * kLag) % kRing]->id].out) {
                __builtin_prefetch(slots[e.node].node.get());
            }
        }
        return in_ > 3 * kLag ? held_[out_++ % kRing] : nullptr;
    }
    /// Once every node is in: the rz still held, one a call, then null.
    DAGOpNode* pop() { return out_ < in_ ? held_[out_++ % kRing] : nullptr; }

  private:
    static constexpr std::size_t kLag = 4;
    static constexpr std::size_t kRing = 16;
    // Below this many slots the nodes and operations mostly stay in the cache between sweeps,
    // and the ring costs more than the waits it spares.
    static constexpr std::size_t kRingFromSlots = std::size_t{1} << 15;
    const MultiGraph& graph_;
    bool fetch_;
    DAGOpNode* held_[kRing] = {};
    std::size_t in_ = 0;
    std::size_t out_ = 0;
};

/// `scan` with the ring for `graph`: one for a graph that outgrows the cache, whose walks also
/// wait on their first steps, or one for a graph that does not. Each scan is made once for
/// each, so that the smaller graphs' rings test nothing more per rz.
template <class Scan>
auto with_ring(const MultiGraph& graph, Scan&& scan) {
    if (graph.slots.size() >= kOutOfCacheSlots) {
        return scan(RzFetchRing<true>(graph));
    }
    return scan(RzFetchRing<false>(graph));
}

/// Whether the rz would be dropped or merged in the DAG as it is. Inlined always: the scan
/// tests every rz with it.
[[gnu::always_inline]] inline bool would_change(const DAGCircuit& dag,
                                                const std::vector<OptimizingTemplate>& templates,
                                                const WalkTags& tags,
                                                DAGOpNode* r) {
    return well_formed_rz(*r) && (zero_angle(*r) || walk_to_rz(dag, templates, tags, r) != nullptr);
}

/// Whether some rz would be dropped or merged in the DAG as it is. When none would, a run in
/// any order changes nothing, so the ordering of the whole DAG can be spared. Kept out of
/// line, so that the scan compiles as it would alone.
[[gnu::noinline]] bool any_change(const DAGCircuit& dag,
                                  const std::vector<OptimizingTemplate>& templates,
                                  const WalkTags& tags) {
    const auto changes = [&](DAGOpNode* r) { return would_change(dag, templates, tags, r); };
    // The test reads the DAG only, so the rz may wait in the ring.
    return with_ring(dag.graph, [&](auto ring) {
        static const int kRzKind = gate_name_kind("rz");
        for (const auto& slot : dag.graph.slots) {
            // The ring takes only rz: the others' nodes are passed over by their slots' tags.
            if (!slot.alive_op_of_kind(kRzKind)) {
                continue;
            }
            DAGOpNode* r = ring.push(static_cast<DAGOpNode*>(slot.node.get()));
            if (r != nullptr && changes(r)) {
                return true;
            }
        }
        while (DAGOpNode* r = ring.pop()) {
            if (changes(r)) {
                return true;
            }
        }
        return false;
    });
}

/// any_change for a DAG that differs from one on which no rz would change only at the nodes
/// in `touched`: the rz whose walks meet a node near them are all that is read.
bool any_change_near(const DAGCircuit& dag,
                     const std::vector<OptimizingTemplate>& templates,
                     const WalkTags& tags,
                     const std::vector<int>& touched) {
    static const int kRzKind = gate_name_kind("rz");
    const std::vector<OptimizingTemplate>* sets[] = {&templates};
    return any_walk_origin_near(dag, touched, sets, kRzKind, true, [&](DAGOpNode* r) {
        return would_change(dag, templates, tags, r);
    });
}

}  // namespace

RzCommuteOptimization::RzCommuteOptimization(bool verbose_flag)
    : templates(shared_templates()), verbose(verbose_flag) {}

int RzCommuteOptimization::run(DAGCircuit& dag, const BasisGates& /*basis*/) {
    return run_with(dag, nullptr);
}

int RzCommuteOptimization::run_near(DAGCircuit& dag,
                                    const BasisGates& /*basis*/,
                                    const std::vector<int>& touched) {
    return run_with(dag, &touched);
}

int RzCommuteOptimization::run_with(DAGCircuit& dag, const std::vector<int>* touched) {
    auto rz = dag.op_counts.find("rz");
    if (rz == dag.op_counts.end() || rz->second <= 1 || templates.empty()) {
        tried_ = false;
        return 0;
    }
    int removed = 0;
    const WalkTags tags(templates);
    // Each rz the previous run tried had nothing to do after its turn, and the edits since,
    // that run's own included, reach only the walks that meet a node near a touched one. A
    // run that tried none (too few rz) leaves nothing known.
    const bool near = touched != nullptr && tried_;
    tried_ = true;
    if (near ? any_change_near(dag, templates, tags, *touched) : any_change(dag, templates, tags)) {
        const std::vector<DAGOpNode*> order = dag.topological_op_nodes();
        // Work on an rz reads or edits only it, the rz its walk ends at and the DAG's edges, not
        // the name kinds the ring reads, so the rz may wait in the ring. Removed nodes keep
        // their objects.
        const auto work = [&](DAGOpNode* r) {
            if (r->mark == -1 || !well_formed_rz(*r)) {
                return;
            }
            if (zero_angle(*r)) {
                dag.remove_op_node(r);
                ++removed;
                return;
            }
            if (DAGOpNode* next = walk_to_rz(dag, templates, tags, r)) {
                // An rz that nothing else holds takes the sum in place of a new one.
                const std::vector<int>& targets = next->op->targets;
                if (reusable_as(next->op, rz_prototype()) && targets.size() == next->qargs.size() &&
                    std::equal(targets.begin(), targets.end(), next->qargs.begin())) {
                    next->op->arg_value[0] += r->op->arg_value[0];
                } else {
                    std::vector<double> merged = next->op->arg_value;
                    merged[0] += r->op->arg_value[0];
                    dag.set_node_op(next,
                                    create_gate("rz", next->qargs.to_vector(), merged, false));
                }
                dag.note_op_changed(*next);
                dag.remove_op_node(r);
                ++removed;
            }
        };
        // The order's bounds, read once: the work between its steps is opaque to the compiler.
        DAGOpNode* const* const nodes = order.data();
        const std::size_t count = order.size();
        with_ring(dag.graph, [&](auto ring) {
            for (std::size_t k = 0; k < count; ++k) {
                // The order moves from wire to wire, far apart in memory: a node a few ahead
                // is asked for while this one is worked on.
                if (k + kFetchAhead < count) {
                    __builtin_prefetch(nodes[k + kFetchAhead]);
                }
                stop_point();
                if (DAGOpNode* r = ring.push(nodes[k])) {
                    work(r);
                }
            }
            while (DAGOpNode* r = ring.pop()) {
                work(r);
            }
        });
    }
    if (verbose) {
        std::clog << name() << ": " << removed << " gates reduced\n";
    }
    return removed;
}

std::string RzCommuteOptimization::name() const { return "RzCommuteOptimization"; }

}  // namespace vexa
