// Cutting a DAG into blocks: groups of operation nodes of named gates, gathered so that every
// node follows its predecessors, then split into components on disjoint qubits. The passes that
// rewrite whole blocks (phase polynomials, unitary resynthesis) take their blocks from here.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "optimizer/dag_circuit.hpp"

namespace vexa {

/// Operation nodes of one DAG, each after its predecessors within the block.
using Block = std::vector<DAGOpNode*>;

/// The blocks of nodes whose operation name is in `names`, split into components on disjoint
/// qubits; components of fewer than `min_size` nodes are dropped. A node matches only when its
/// operation acts on as many qubits as the node has qubit arguments (a malformed operation is
/// no match). Nodes without qubit arguments appear in no block. Blocks come in the order they
/// were closed, their components in the order of their first node. Only reads `dag`.
std::vector<Block> collect_all_matching_blocks(DAGCircuit& dag,
                                               const std::set<std::string>& names,
                                               std::size_t min_size);

/// The same, but a block grows only while its nodes span at most `max_width` qubits
/// (SIZE_MAX: no limit, the result of collect_all_matching_blocks). A matching node on more
/// than `max_width` qubits joins no block and closes the block being collected, so no block
/// has a gate between its nodes on their wires: each block is one piece of the circuit.
std::vector<Block> collect_interacting_blocks(DAGCircuit& dag,
                                              const std::set<std::string>& names,
                                              std::size_t max_width,
                                              std::size_t min_size);

namespace detail {

/// What collections have learnt of each node id, for one name set: 0 nothing yet, 1 an
/// operation node that matches, 2 one that does not, 3 not an operation node. Valid while no
/// node's operation is replaced or changed (removing nodes and adding new ones is fine).
using MatchCache = std::vector<char>;

/// collect_interacting_blocks that reads and fills `cache`.
std::vector<Block> collect_interacting_blocks(DAGCircuit& dag,
                                              const std::set<std::string>& names,
                                              std::size_t max_width,
                                              std::size_t min_size,
                                              MatchCache& cache);

}  // namespace detail

}  // namespace vexa
