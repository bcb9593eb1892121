// One step along a wire of a circuit DAG, for the commutation walks, which take it at every
// gate they pass: DAGCircuit::get_next_op_on_qubit, read where the walks can inline it.
#pragma once

#include <vector>

#include "optimizer/dag_circuit.hpp"

namespace vexa {

/// dag.get_next_op_on_qubit(node, qubit): the next operation on `qubit` after `node`, or null
/// at the end of the wire; throws as that does for a null node or a qubit it does not act on.
inline DAGOpNode* next_op_on_wire(const DAGCircuit& dag, DAGOpNode* node, int qubit) {
    bool acts = false;
    if (node != nullptr) {
        for (int q : node->qargs) {
            acts = acts || q == qubit;
        }
    }
    if (!acts) {
        // The checked call throws the exception it is documented to throw.
        return dag.get_next_op_on_qubit(node, qubit);
    }
    const std::vector<MultiGraph::NodeSlot>& slots = dag.graph.slots;
    for (const Edge& e : slots[static_cast<std::size_t>(node->id)].out) {
        const MultiGraph::NodeSlot& next = slots[static_cast<std::size_t>(e.node)];
        if (e.wire == qubit && next.alive) {
            DAGNode* n = next.node.get();
            return n->is_op() ? static_cast<DAGOpNode*>(n) : nullptr;
        }
    }
    return nullptr;
}

}  // namespace vexa
