// Circuit builders and printers for the DAG and optimizer tests: OpenQASM text in, one
// statement per line out, and seeded random circuits over every gate kind.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "optimizer/dag_circuit.hpp"
#include "optimizer/dag_node.hpp"

namespace test_support {

/// The operations of OpenQASM 2.0 statements `body` on the register q[16] (qelib1 gates;
/// "measure q[i] -> c[i];" with creg c[16]).
vexa::OperationList qasm_ops(const std::string& body);

/// One OpenQASM statement per line ("cx q[0],q[1];\n...").
std::string qasm_text(const vexa::OperationList& ops);

/// The operations of `nodes` as qasm_text prints them.
template <class NodePtr>
std::string nodes_text(const std::vector<NodePtr>& nodes) {
    vexa::OperationList ops;
    for (const auto* n : nodes) {
        if (n->is_op()) {
            ops.push_back(static_cast<const vexa::DAGOpNode*>(n)->op);
        }
    }
    return qasm_text(ops);
}

/// The ids of `nodes`, in order.
template <class NodePtr>
std::vector<int> node_ids(const std::vector<NodePtr>& nodes) {
    std::vector<int> ids;
    for (const auto* n : nodes) {
        ids.push_back(n->id);
    }
    return ids;
}

/// Every slot in id order, with whether it is alive, its node's gate and its edge lists in list
/// order: two DAGs that agree here are the same DAG.
std::string slots_text(const vexa::DAGCircuit& dag);

/// Options of random_circuit.
struct RandomCircuitOptions {
    int num_qubits = 4;
    int num_ops = 40;
    /// Chance, in percent, that an operation repeats or inverts an earlier one on the same
    /// qubits, so that cancelling and merging patterns occur often.
    int echo_percent = 40;
    /// Angles drawn from multiples of pi/4 (else uniform in (-2 pi, 2 pi)).
    bool quarter_pi_angles = false;
};

/// A seeded random circuit of gates of every name (all fifty gate classes) with distinct
/// targets inside num_qubits.
vexa::OperationList random_circuit(std::uint32_t seed, const RandomCircuitOptions& options);

/// For each wire 0..num_qubits-1, the operation objects acting on it, in list order.
std::vector<vexa::OperationList> wire_sequences(const vexa::OperationList& ops, int num_qubits);

/// Each operation's layer counted the plain way, with an ordered map from qubit to its last
/// layer: one more than the deepest layer among its targets.
std::vector<int> layers_by_map(const vexa::OperationList& ops);

/// `count` plain operations named "op", each on rng() % 5 distinct ids drawn from `id`, at most
/// `max_width` of them (so that a narrow id range cannot run out of distinct ids).
vexa::OperationList random_target_ops(std::mt19937& rng,
                                      std::uniform_int_distribution<int>& id,
                                      int count,
                                      int max_width);

}  // namespace test_support
