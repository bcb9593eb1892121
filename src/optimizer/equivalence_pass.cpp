#include "optimizer/equivalence_pass.hpp"

#include <algorithm>
#include <climits>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/stop_point.hpp"

namespace vexa {

namespace {

/// A gate name tested by a node's name kind where it has one, so that the scan reads the
/// operation objects only of the windows whose names match.
struct NodeName {
    const char* text;
    int kind;

    explicit NodeName(const char* name) : text(name), kind(gate_name_kind(name)) {
        if (kind > INT8_MAX) kind = kOtherGateKind;
    }
    bool names(const DAGOpNode& node) const {
        return kind != kOtherGateKind ? node.name_kind == kind : node.op->name == text;
    }
};

}  // namespace

EquivalencePass::EquivalencePass(bool verbose_flag, bool in_place, bool small_in_place)
    : verbose(verbose_flag), edit_in_place(in_place), edit_small_in_place(small_in_place) {}

std::set<std::string> EquivalencePass::get_equivalence_circuits(const DAGCircuit& dag,
                                                                const BasisGates& basis) const {
    auto has = [&](const char* name) {
        return basis ? basis->count(name) != 0 : dag.op_counts.count(name) != 0;
    };
    std::set<std::string> active;
    if (basis) {
        if (has("h") && has("z") && has("x")) {
            active.insert("h-z-h");
            active.insert("h-x-h");
        }
    } else {
        if (has("h") && has("z")) {
            active.insert("h-z-h");
        }
        if (has("h") && has("x")) {
            active.insert("h-x-h");
        }
    }
    if (has("x") && has("ry")) {
        active.insert("x-ry-x");
    }
    return active;
}

int EquivalencePass::replace_equivalence_circuits(DAGCircuit& dag,
                                                  const std::set<std::string>& active) const {
    last_replacements_.emplace();
    if (active.empty()) {
        return 0;
    }
    // Read in place: nothing below changes the graph before the rebuild, which is the first
    // to drop the order, and a copy as long as the circuit would sit on top of the DAG and the
    // rewritten list at the pass's highest point.
    const std::vector<DAGOpNode*>& nodes = dag.default_op_order();
    const std::size_t n = nodes.size();
    if (n == 0) {
        return 0;
    }
    const bool hzh = active.count("h-z-h") != 0;
    const bool hxh = active.count("h-x-h") != 0;
    const bool xryx = active.count("x-ry-x") != 0;
    const NodeName h("h");
    const NodeName x("x");
    const NodeName z("z");
    const NodeName ry("ry");
    // The windows that match and what replaces each, found before anything is copied: most
    // runs after the first sweep find none and leave the DAG alone.
    std::vector<std::pair<std::size_t, std::shared_ptr<BaseOperation>>> rewrites;
    std::size_t i = 0;
    while (i < n) {
        stop_point();
        if (i + 2 < n && nodes[i]->qargs.size() == 1 && nodes[i + 1]->qargs.size() == 1 &&
            nodes[i + 2]->qargs.size() == 1 && nodes[i]->qargs[0] == nodes[i + 1]->qargs[0] &&
            nodes[i]->qargs[0] == nodes[i + 2]->qargs[0]) {
            const DAGOpNode& na = *nodes[i];
            const DAGOpNode& nb = *nodes[i + 1];
            const DAGOpNode& nc = *nodes[i + 2];
            const bool h_z_h = hzh && h.names(na) && z.names(nb) && h.names(nc);
            const bool h_x_h = hxh && h.names(na) && x.names(nb) && h.names(nc);
            const bool x_ry_x = xryx && x.names(na) && ry.names(nb) && x.names(nc);
            std::shared_ptr<BaseOperation> replacement;
            // A gate whose targets do not match its single wire is malformed: no match.
            if ((h_z_h || h_x_h || x_ry_x) && na.op->targets.size() == 1) {
                const BaseOperation& a = *na.op;
                const BaseOperation& b = *nb.op;
                if (h_z_h) {
                    replacement = create_gate("x", a.targets, {}, false);
                } else if (h_x_h) {
                    replacement = create_gate("z", a.targets, {}, false);
                } else if (!b.arg_value.empty()) {
                    replacement = create_gate("ry", a.targets, {-b.arg_value[0]}, false);
                }
            }
            if (replacement) {
                rewrites.emplace_back(i, std::move(replacement));
                i += 3;
                continue;
            }
        }
        ++i;
    }
    if (rewrites.empty()) {
        return 0;
    }
    // Both edits below number the nodes anew, which ends the noting of touched nodes. When
    // nothing was noted yet, the gates put in are all that changed: each keeps its place in the
    // order, every other gate its operation and the operations after it.
    const std::vector<int>* touched = dag.touched_nodes();
    const bool carry_noting = touched != nullptr && touched->empty();
    const auto note_replacements = [&] {
        if (!carry_noting || !last_replacements_) {
            return;
        }
        dag.start_noting_touched();
        for (const int id : *last_replacements_) {
            dag.note_op_changed(*static_cast<const DAGOpNode*>(dag.graph.slots[id].node.get()));
        }
    };
    std::vector<std::size_t> merged;
    merged.reserve(rewrites.size());
    OperationList gates;
    gates.reserve(rewrites.size());
    for (auto& [at, gate] : rewrites) {
        merged.push_back(at);
        gates.push_back(std::move(gate));
    }
    // Most runs replace a few dozen windows in a DAG of many thousand gates: made where the
    // DAG stands, the edit spares building every node again.
    if (edit_in_place || (edit_small_in_place && dag.graph.slots.size() < kSmallSlots)) {
        if (std::optional<std::vector<int>> ids = dag.merge_in_default_order(merged, gates)) {
            last_replacements_ = std::move(*ids);
            note_replacements();
            return static_cast<int>(2 * merged.size());
        }
    }
    for (std::size_t k = 0; k < rewrites.size(); ++k) {
        rewrites[k].second = std::move(gates[k]);
    }
    // The old nodes go with the rebuild, so their operations are moved out rather than shared.
    OperationList out;
    out.reserve(n - 2 * rewrites.size());
    std::vector<std::size_t> placed;
    placed.reserve(rewrites.size());
    i = 0;
    for (auto& [at, gate] : rewrites) {
        for (; i < at; ++i) {
            out.push_back(std::move(nodes[i]->op));
        }
        placed.push_back(out.size());
        out.push_back(std::move(gate));
        i = at + 3;
    }
    for (; i < n; ++i) {
        out.push_back(std::move(nodes[i]->op));
    }
    std::vector<const BaseOperation*> placed_ops;
    placed_ops.reserve(placed.size());
    for (std::size_t k : placed) {
        placed_ops.push_back(out[k].get());
    }
    const std::size_t out_size = out.size();
    // In the old graph's storage: holding both graphs would raise the peak memory of the
    // call by the size of the new one, and fresh memory costs a page fault per page. Moved
    // in, the operations are not referenced once more by the list and let go again with it,
    // which would visit every operation's counter scattered over the heap a second time.
    dag.rebuild_merging_in_default_order(std::move(out), merged);
    // The rebuild gives the operations the last slots, in list order; each is checked.
    const auto& slots = dag.graph.slots;
    const std::size_t first = slots.size() - std::min(slots.size(), out_size);
    std::vector<int>& ids = *last_replacements_;
    for (std::size_t j = 0; j < placed.size(); ++j) {
        const std::size_t id = first + placed[j];
        const DAGNode* node = id < slots.size() ? slots[id].node.get() : nullptr;
        if (node == nullptr || !node->is_op() ||
            static_cast<const DAGOpNode*>(node)->op.get() != placed_ops[j]) {
            last_replacements_.reset();
            break;
        }
        ids.push_back(static_cast<int>(id));
    }
    note_replacements();
    return static_cast<int>(2 * rewrites.size());
}

int EquivalencePass::run(DAGCircuit& dag, const BasisGates& basis) {
    int removed = replace_equivalence_circuits(dag, get_equivalence_circuits(dag, basis));
    if (verbose) {
        std::clog << name() << ": " << removed << " gates reduced\n";
    }
    return removed;
}

std::string EquivalencePass::name() const { return "EquivalencePass"; }

}  // namespace vexa
