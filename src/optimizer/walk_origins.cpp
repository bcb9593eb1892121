#include "optimizer/walk_origins.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vexa {

std::vector<int> nodes_within_steps(const DAGCircuit& dag,
                                    const std::vector<int>& touched,
                                    int radius) {
    const auto& slots = dag.graph.slots;
    // Per slot, the steps left when first reached, plus one (0: not reached yet).
    std::vector<int> left(slots.size(), 0);
    std::vector<int> queue;
    for (const int id : touched) {
        const auto at = static_cast<std::size_t>(id);
        if (id >= 0 && at < slots.size() && slots[at].alive() && left[at] == 0) {
            left[at] = radius + 1;
            queue.push_back(id);
        }
    }
    for (std::size_t k = 0; k < queue.size(); ++k) {
        const auto& slot = slots[static_cast<std::size_t>(queue[k])];
        const int steps = left[static_cast<std::size_t>(queue[k])] - 1;
        if (steps == 0) {
            continue;
        }
        for (const EdgeList* edges : {&slot.in, &slot.out}) {
            for (const Edge& e : *edges) {
                const auto at = static_cast<std::size_t>(e.node);
                if (slots[at].alive() && left[at] == 0) {
                    left[at] = steps;
                    queue.push_back(e.node);
                }
            }
        }
    }
    return queue;
}

bool any_walk_origin_near(const DAGCircuit& dag,
                          const std::vector<int>& touched,
                          std::span<const std::vector<OptimizingTemplate>* const> template_sets,
                          int origin_kind,
                          bool origins_end_walks,
                          const std::function<bool(DAGOpNode*)>& test) {
    // Per template of each set, the most steps its start can lie before its end on the wire:
    // none for a pattern of one operation.
    std::vector<std::vector<int>> spans;
    // And the name kind of its last node on the wire, which a match ends at: a cursor of
    // another known kind ends no match of it.
    std::vector<std::vector<int>> end_kinds;
    int reach = 0;
    for (const std::vector<OptimizingTemplate>* set : template_sets) {
        spans.emplace_back();
        end_kinds.emplace_back();
        for (const OptimizingTemplate& t : *set) {
            spans.back().push_back(std::max(pattern_reach(t), 0));
            reach = std::max(reach, spans.back().back());
            const DAGNode* end =
                t.start_node() != nullptr ? t.pattern.node(t.last_anchor_node_id()) : nullptr;
            end_kinds.back().push_back(end != nullptr && end->is_op()
                                           ? static_cast<const DAGOpNode*>(end)->name_kind
                                           : kOtherGateKind);
        }
    }
    const auto& slots = dag.graph.slots;
    const auto op_at = [&slots](int id) -> DAGOpNode* {
        if (id < 0 || !slots[static_cast<std::size_t>(id)].alive()) {
            return nullptr;
        }
        DAGNode* node = slots[static_cast<std::size_t>(id)].node.get();
        return node->is_op() ? static_cast<DAGOpNode*>(node) : nullptr;
    };
    const auto before_on = [&](const DAGOpNode* n, int wire) {
        return op_at(dag.graph.neighbour_on_wire(n->id, wire, false));
    };
    // Per slot: one bit per set and wire place once the node was traced back as a cursor of
    // that set on its wire among its first kMarkedPlaces (nodes of more wires are traced again
    // each time; each trace still ends), the top bit once tested.
    constexpr std::uint8_t kTested = 0x80;
    constexpr std::size_t kMarkedPlaces = 3;
    const bool marked_sets = template_sets.size() <= 2;
    std::vector<std::uint8_t> seen(slots.size(), 0);
    const auto passes = [&](DAGOpNode* n) {
        std::uint8_t& mark = seen[static_cast<std::size_t>(n->id)];
        if (n->name_kind != origin_kind || (mark & kTested) != 0) {
            return false;
        }
        mark |= kTested;
        return test(n);
    };
    // Cursors to trace back: (node, wire, set). A cursor is the walk's gate or the end of a
    // match of its set that starts at most the template's reach before it on the wire; the
    // cursor before that match is the node before its start.
    struct Cursor {
        DAGOpNode* node;
        int wire;
        std::size_t set;
    };
    std::vector<Cursor> cursors;
    std::vector<DAGOpNode*> back(static_cast<std::size_t>(reach) + 2, nullptr);
    for (const int id : nodes_within_steps(dag, touched, reach + 1)) {
        const MultiGraph::NodeSlot& slot = slots[static_cast<std::size_t>(id)];
        if (slot.node->is_op() && passes(static_cast<DAGOpNode*>(slot.node.get()))) {
            return true;
        }
        // The node is a walk's next operation, or its wire's end, after the node before it.
        for (const Edge& e : slot.in) {
            if (DAGOpNode* before = op_at(e.node)) {
                for (std::size_t set = 0; set < template_sets.size(); ++set) {
                    cursors.push_back({before, e.wire, set});
                }
            }
        }
        while (!cursors.empty()) {
            const Cursor c = cursors.back();
            cursors.pop_back();
            const auto place = static_cast<std::size_t>(
                std::find(c.node->qargs.begin(), c.node->qargs.end(), c.wire) -
                c.node->qargs.begin());
            if (marked_sets && place < kMarkedPlaces) {
                std::uint8_t& mark = seen[static_cast<std::size_t>(c.node->id)];
                const auto bit = static_cast<std::uint8_t>(1u << (c.set * kMarkedPlaces + place));
                if ((mark & bit) != 0) {
                    continue;
                }
                mark |= bit;
            }
            if (passes(c.node)) {
                return true;
            }
            // The nodes before the cursor on the wire, found as far as a match needs them.
            back[0] = c.node;
            std::size_t known = 1;
            const auto back_at = [&](std::size_t d) {
                for (; known <= d; ++known) {
                    back[known] =
                        back[known - 1] != nullptr ? before_on(back[known - 1], c.wire) : nullptr;
                }
                return back[d];
            };
            const std::vector<OptimizingTemplate>& set = *template_sets[c.set];
            for (std::size_t k = 0; k < set.size(); ++k) {
                const int end_kind = end_kinds[c.set][k];
                if (end_kind != kOtherGateKind && c.node->name_kind != kOtherGateKind &&
                    end_kind != c.node->name_kind) {
                    continue;
                }
                for (int d = 0; d <= spans[c.set][k]; ++d) {
                    DAGOpNode* start = back_at(static_cast<std::size_t>(d));
                    DAGOpNode* before =
                        start != nullptr ? back_at(static_cast<std::size_t>(d) + 1) : nullptr;
                    if (start == nullptr || before == nullptr) {
                        break;
                    }
                    // A walk whose next operation is such a gate stops there: no match of
                    // its starts there.
                    if (origins_end_walks && start->name_kind == origin_kind) {
                        continue;
                    }
                    // The wire a walk avoids is left out (-1): avoiding one only matches less.
                    if (set[k].match_end(dag, start, c.wire, -1) == c.node) {
                        cursors.push_back({before, c.wire, c.set});
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace vexa
