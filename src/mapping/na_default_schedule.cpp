// The front-layer scheduling of NADefaultRoute.
#include <algorithm>
#include <vector>

#include "mapping/na_default_route.hpp"

namespace vexa {

std::vector<int> NADefaultRoute::get_front_layer() const {
    std::vector<int> ready;
    for (size_t i = 0; i < work_nodes.size(); ++i) {
        // An executed node is marked with in-degree -1.
        if (work_nodes[i].in_degree == 0) {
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
    tracking_ready_ = true;
    for (int i : get_front_layer()) {
        track_ready(i);
    }
    auto executed = [this](int index) {
        return work_nodes[static_cast<size_t>(index)].in_degree < 0;
    };
    // The same choice as get_max_common over get_front_layer: the first of the ready one-qubit
    // nodes with the most operations, otherwise every ready node in ascending order.
    while (true) {
        while (!ready_singles_.empty() && executed(-ready_singles_.front().second)) {
            std::pop_heap(ready_singles_.begin(), ready_singles_.end());
            ready_singles_.pop_back();
        }
        if (!ready_singles_.empty()) {
            const int best = -ready_singles_.front().second;
            std::pop_heap(ready_singles_.begin(), ready_singles_.end());
            ready_singles_.pop_back();
            execute_single_node(dag_nodes[static_cast<size_t>(best)]);
            continue;
        }
        // Nodes left unplaced by the last group stay ready; newly ready ones join in order.
        std::erase_if(ready_multis_, executed);
        std::sort(newly_ready_multis_.begin(), newly_ready_multis_.end());
        const size_t kept = ready_multis_.size();
        ready_multis_.insert(
            ready_multis_.end(), newly_ready_multis_.begin(), newly_ready_multis_.end());
        newly_ready_multis_.clear();
        std::inplace_merge(
            ready_multis_.begin(), ready_multis_.begin() + kept, ready_multis_.end());
        if (ready_multis_.empty()) {
            break;
        }
        // The placement reads only these fields of a node.
        std::vector<NADagNode> group;
        group.reserve(ready_multis_.size());
        for (int index : ready_multis_) {
            const NADagNode& node = dag_nodes[static_cast<size_t>(index)];
            group.push_back(NADagNode{node.ops, node.qubits, node.type, node.first_op, {}, 0});
        }
        execute_multi_nodes(group);
    }
    tracking_ready_ = false;
    routed_ops.insert(routed_ops.end(), measures.begin(), measures.end());
    finalize_gates();
    return routed_ops;
}

}  // namespace vexa
