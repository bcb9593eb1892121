#include "optimizer/rz_commute_optimization.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/gate_factory.hpp"
#include "core/stop_point.hpp"
#include "optimizer/phase_exchange_pool.hpp"

namespace vexa {

namespace {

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

/// The rz that the walk from `r` along its qubit ends at, past the first matching template at
/// each step; null when the wire ends or nothing matches first.
DAGOpNode* walk_to_rz(const DAGCircuit& dag,
                      const std::vector<OptimizingTemplate>& templates,
                      DAGOpNode* r) {
    const int q = r->qargs[0];
    DAGOpNode* cursor = r;
    while (DAGOpNode* next = next_op_on_wire(dag, cursor, q)) {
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
    return nullptr;
}

/// Whether some rz would be dropped or merged in the DAG as it is. When none would, a run in
/// any order changes nothing, so the ordering of the whole DAG can be spared.
bool any_change(const DAGCircuit& dag, const std::vector<OptimizingTemplate>& templates) {
    for (const auto& slot : dag.graph.slots) {
        if (!slot.alive() || !slot.node->is_op()) {
            continue;
        }
        auto* r = static_cast<DAGOpNode*>(slot.node.get());
        if (well_formed_rz(*r) && (zero_angle(*r) || walk_to_rz(dag, templates, r) != nullptr)) {
            return true;
        }
    }
    return false;
}

}  // namespace

RzCommuteOptimization::RzCommuteOptimization(bool verbose_flag)
    : templates(generate_rz_commute_templates()), verbose(verbose_flag) {}

int RzCommuteOptimization::run(DAGCircuit& dag, const BasisGates& /*basis*/) {
    auto rz = dag.op_counts.find("rz");
    if (rz == dag.op_counts.end() || rz->second <= 1 || templates.empty()) {
        return 0;
    }
    int removed = 0;
    if (any_change(dag, templates)) {
        const std::vector<DAGOpNode*> order = dag.topological_op_nodes();
        for (std::size_t k = 0; k < order.size(); ++k) {
            // The order moves from wire to wire, far apart in memory: a node a few ahead
            // is asked for while this one is worked on.
            if (k + kFetchAhead < order.size()) {
                __builtin_prefetch(order[k + kFetchAhead]);
            }
            DAGOpNode* r = order[k];
            stop_point();
            if (r->mark == -1 || !well_formed_rz(*r)) {
                continue;
            }
            if (zero_angle(*r)) {
                dag.remove_op_node(r);
                ++removed;
                continue;
            }
            if (DAGOpNode* next = walk_to_rz(dag, templates, r)) {
                // An rz that nothing else holds takes the sum in place of a new one.
                const std::vector<int>& targets = next->op->targets;
                if (reusable_as(next->op, rz_prototype()) && targets.size() == next->qargs.size() &&
                    std::equal(targets.begin(), targets.end(), next->qargs.begin())) {
                    next->op->arg_value[0] += r->op->arg_value[0];
                } else {
                    std::vector<double> merged = next->op->arg_value;
                    merged[0] += r->op->arg_value[0];
                    next->set_op(create_gate("rz", next->qargs.to_vector(), merged, false));
                }
                dag.remove_op_node(r);
                ++removed;
            }
        }
    }
    if (verbose) {
        std::clog << name() << ": " << removed << " gates reduced\n";
    }
    return removed;
}

std::string RzCommuteOptimization::name() const { return "RzCommuteOptimization"; }

}  // namespace vexa
