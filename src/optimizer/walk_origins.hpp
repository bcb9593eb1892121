// Where a commutation walk can find something new: the gates near the nodes an edit touched,
// and the gates whose walks pass them.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "optimizer/optimizing_template.hpp"

namespace vexa {

/// The live nodes at most `radius` steps along edges, either way, from a live node of
/// `touched` (ids; repeats, removed nodes and ids past the slots allowed), each once, in the
/// order the steps reach them.
std::vector<int> nodes_within_steps(const DAGCircuit& dag,
                                    const std::vector<int>& touched,
                                    int radius);

/// Whether `touched` is short enough against the graph that tracing the walks near its nodes
/// costs less than walking from every gate of a kind: a touched node brings about seven
/// cursors to trace back, each costing about what a walk from a gate costs.
inline bool few_enough_touched(const DAGCircuit& dag, const std::vector<int>& touched) {
    return touched.size() * 32 <= dag.graph.slots.size();
}

/// A walk from a gate along one of its wires goes from a cursor, the gate at first, to the
/// next operation on that wire, and past a sub-circuit that a template of one set matches there
/// (OptimizingTemplate::match_end on the wire) to the match's end, the next cursor; with
/// `origins_end_walks`, a walk whose next operation is of name kind `origin_kind` goes no
/// further. Whether `test` holds for one of the live operation nodes of name kind `origin_kind`
/// that are within reach of `touched` themselves, or from which such a walk over any one of
/// `template_sets` can meet, as a next operation or as the wire's end, a node within reach:
/// within the templates' largest pattern_reach plus one step of a node of `touched`. Each is
/// tested at most once, in no set order, up to the first that passes. Every other such node's
/// walks read only nodes and edges no touched node is next to, so they go as they went before
/// the edits. More may be tested than can walk anywhere new.
bool any_walk_origin_near(const DAGCircuit& dag,
                          const std::vector<int>& touched,
                          std::span<const std::vector<OptimizingTemplate>* const> template_sets,
                          int origin_kind,
                          bool origins_end_walks,
                          const std::function<bool(DAGOpNode*)>& test);

}  // namespace vexa
