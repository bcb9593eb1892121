#include "optimizer/rz_commute_optimization.hpp"

#include <cmath>
#include <iostream>
#include <unordered_map>

#include "core/gate_factory.hpp"

namespace vexa {

namespace {

constexpr double kZeroAngle = 1e-8;

/// An rz with its qubit and its angle, the only kind this pass reads or writes.
bool well_formed_rz(const DAGOpNode& node) {
    return node.op->name == "rz" && node.qargs.size() == 1 && !node.op->arg_value.empty();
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
    for (DAGOpNode* r : dag.topological_op_nodes()) {
        if (r->mark == -1 || !well_formed_rz(*r)) {
            continue;
        }
        if (std::fabs(r->op->arg_value[0]) <= kZeroAngle) {
            dag.remove_op_node(r);
            ++removed;
            continue;
        }
        const int q = r->qargs[0];
        DAGOpNode* cursor = r;
        while (DAGOpNode* next = dag.get_next_op_on_qubit(cursor, q)) {
            if (next->op->name == "rz") {
                if (well_formed_rz(*next)) {
                    std::vector<double> merged = next->op->arg_value;
                    merged[0] += r->op->arg_value[0];
                    next->op = create_gate("rz", next->qargs, merged, false);
                    dag.remove_op_node(r);
                    ++removed;
                }
                break;
            }
            const OptimizingTemplate* taken = nullptr;
            std::unordered_map<int, DAGOpNode*> match;
            for (const OptimizingTemplate& t : templates) {
                match = t.compare(dag, next, q);
                if (!match.empty()) {
                    taken = &t;
                    break;
                }
            }
            if (taken == nullptr) {
                break;
            }
            cursor = match.at(taken->last_anchor_node_id());
        }
    }
    if (verbose) {
        std::clog << name() << ": " << removed << " gates reduced\n";
    }
    return removed;
}

std::string RzCommuteOptimization::name() const { return "RzCommuteOptimization"; }

}  // namespace vexa
