// The front-layer scheduling of NADefaultRoute.
#include <vector>

#include "mapping/na_default_route.hpp"

namespace vexa {

std::vector<int> NADefaultRoute::get_front_layer() const {
    std::vector<int> ready;
    for (size_t i = 0; i < work_nodes.size(); ++i) {
        if (work_nodes[i].in_degree == 0 && !work_nodes[i].ops.empty()) {
            ready.push_back(static_cast<int>(i));
        }
    }
    return ready;
}

std::pair<int, std::vector<int>> NADefaultRoute::get_max_common() {
    int best = -1;
    std::vector<int> group;
    for (int index : front_layer) {
        const NADagNode& node = dag_nodes[static_cast<size_t>(index)];
        if (node.qubits.size() == 1) {
            if (best < 0 || dag_nodes[static_cast<size_t>(best)].ops.size() < node.ops.size()) {
                best = index;
            }
        } else {
            group.push_back(index);
        }
    }
    if (best >= 0) {
        return {1, {best}};
    }
    return {2, std::move(group)};
}

OperationList NADefaultRoute::execute_with_opt() {
    get_init_mapping();
    // The ready sets make the same choice as get_max_common over get_front_layer: the first
    // of the one-qubit nodes with the most operations, otherwise every ready node, ascending.
    while (!ready_singles_.empty() || !ready_multis_.empty()) {
        if (!ready_singles_.empty()) {
            execute_single_node(dag_nodes[static_cast<size_t>(ready_singles_.begin()->second)]);
            continue;
        }
        std::vector<NADagNode> group;
        group.reserve(ready_multis_.size());
        for (int index : ready_multis_) {
            group.push_back(dag_nodes[static_cast<size_t>(index)]);
        }
        execute_multi_nodes(group);
    }
    front_layer.clear();
    routed_ops.insert(routed_ops.end(), measures.begin(), measures.end());
    finalize_gates();
    return routed_ops;
}

}  // namespace vexa
