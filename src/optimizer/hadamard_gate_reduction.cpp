#include "optimizer/hadamard_gate_reduction.hpp"

#include <algorithm>
#include <iostream>
#include <set>
#include <unordered_map>

namespace vexa {

HadamardGateReduction::HadamardGateReduction(bool verbose_flag)
    : templates(generate_hadamard_gate_templates()), verbose(verbose_flag) {}

int HadamardGateReduction::run(DAGCircuit& dag, const BasisGates& basis) {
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
    for (const OptimizingTemplate* t : selected) {
        for (DAGOpNode* node : dag.topological_op_nodes()) {
            if (node->mark == -1 || node->qargs.empty()) {
                continue;
            }
            std::unordered_map<int, DAGOpNode*> match = t->compare(dag, node, node->qargs[0]);
            if (match.empty()) {
                continue;
            }
            std::vector<DAGOpNode*> block;
            block.reserve(match.size());
            std::unordered_map<int, int> qubit_map;
            for (const auto& [pattern_id, matched] : match) {
                block.push_back(matched);
                const auto* p = static_cast<const DAGOpNode*>(t->pattern.node(pattern_id));
                for (std::size_t i = 0; i < p->qargs.size(); ++i) {
                    qubit_map[p->qargs[i]] = matched->qargs[i];
                }
            }
            if (t->replacement) {
                dag.replace_block_with_dag(block, *t->replacement, qubit_map);
            }
            reduced += t->credit;
        }
    }
    if (verbose) {
        std::clog << name() << ": " << reduced << " gates reduced\n";
    }
    return reduced;
}

std::string HadamardGateReduction::name() const { return "HadamardGateReduction"; }

}  // namespace vexa
