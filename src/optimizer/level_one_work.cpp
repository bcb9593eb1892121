#include "optimizer/level_one_work.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "optimizer/operation_prefetch.hpp"

namespace vexa {

namespace {

/// Calls visit(node) for every live operation node until it returns true.
template <typename Visit>
bool any_op_node(const DAGCircuit& dag, Visit&& visit) {
    for (const auto& slot : dag.graph.slots) {
        if (!slot.alive() || !slot.node->is_op()) {
            continue;
        }
        const auto* node = static_cast<const DAGOpNode*>(slot.node.get());
        if (node->mark != -1 && visit(*node)) {
            return true;
        }
    }
    return false;
}

/// The operation node that directly follows `node` on every one of its wires, or null.
/// Inlined into the local work, which asks it of every gate it takes.
[[gnu::always_inline]] inline const DAGOpNode* whole_successor(const DAGCircuit& dag,
                                                               const DAGOpNode& node) {
    const EdgeList& out = dag.graph.slots[node.id].out;
    if (out.empty() || out.size() != node.qargs.size()) {
        return nullptr;
    }
    const int next = out.front().node;
    for (const Edge& e : out) {
        if (e.node != next) {
            return nullptr;
        }
    }
    const DAGNode* successor = dag.graph[next];
    if (successor == nullptr || !successor->is_op()) {
        return nullptr;
    }
    return static_cast<const DAGOpNode*>(successor);
}

/// The one-qubit operation node after `node` on its single wire, or null.
const DAGOpNode* next_on_wire(const DAGCircuit& dag, const DAGOpNode& node) {
    if (node.qargs.size() != 1) {
        return nullptr;
    }
    const DAGOpNode* next = whole_successor(dag, node);
    return next != nullptr && next->qargs.size() == 1 ? next : nullptr;
}

/// The kind a node named `name` carries, or kOtherGateKind when no node can carry one.
int node_kind_of(const std::string& name) {
    const int kind = gate_name_kind(name);
    return kind > INT8_MAX ? kOtherGateKind : kind;
}

/// The rules of an inverse-cancellation pass and the names of a merging pass, laid out for
/// one test per node: by name kind when every name of the rules has one, so that most nodes are
/// judged without reading their operation; by name text otherwise.
struct LocalRules {
    std::map<std::string, int> self_inverse;  // name -> qubit count
    std::vector<std::tuple<std::string, std::string, int>> pairs;
    // By kind: the qubit count of a self-inverse rule (-1 for none), whether a merging or a
    // periodic name; the pairs by kinds. Used only when `by_kind` holds.
    std::vector<int> self_arity_by_kind;
    std::vector<std::tuple<int, int, int>> pair_kinds;
    std::vector<char> merging_by_kind;
    std::vector<char> periodic_by_kind;
    bool by_kind = true;
    const AdjacentPhaseOptPass& merging;

    LocalRules(const InverseCancellation& pass, const AdjacentPhaseOptPass& merging_pass)
        : self_arity_by_kind(AllGateNames.size(), -1),
          merging_by_kind(AllGateNames.size(), 0),
          periodic_by_kind(AllGateNames.size(), 0),
          merging(merging_pass) {
        const auto known = [this](const std::string& name) {
            const int kind = node_kind_of(name);
            by_kind = by_kind && kind != kOtherGateKind;
            return kind;
        };
        for (const std::string& name : pass.self_inverse_names) {
            const int arity = pass.self_inverse_arity(name);
            self_inverse.emplace(name, arity);
            const int kind = known(name);
            if (kind != kOtherGateKind) self_arity_by_kind[kind] = arity;
        }
        for (const auto& rule : pass.inverse_pairs) {
            const int arity = static_cast<int>(rule.gate.operation_type);
            pairs.emplace_back(rule.gate.name, rule.inverse->name, arity);
            pairs.emplace_back(rule.inverse->name, rule.gate.name, arity);
            const int g = known(rule.gate.name);
            const int v = known(rule.inverse->name);
            pair_kinds.emplace_back(g, v, arity);
            pair_kinds.emplace_back(v, g, arity);
        }
        for (const std::string& name : merging.phase_gate_names) {
            const int kind = known(name);
            if (kind != kOtherGateKind) merging_by_kind[kind] = 1;
        }
        for (const std::string& name : periodic_rotation_names()) {
            const int kind = known(name);
            if (kind != kOtherGateKind) periodic_by_kind[kind] = 1;
        }
    }

    /// Some rule cancels `a` followed by `b` on `qubits` qubits.
    bool cancel(const DAGOpNode& a, const DAGOpNode& b, int qubits) const {
        if (!by_kind) {
            return cancel(a.op->name, b.op->name, qubits);
        }
        // Every rule name has a kind, so a node without one is named by no rule.
        const int ka = a.name_kind;
        const int kb = b.name_kind;
        if (ka == kOtherGateKind || kb == kOtherGateKind) {
            return false;
        }
        if (ka == kb && self_arity_by_kind[ka] != -1) {
            return self_arity_by_kind[ka] == qubits;
        }
        for (const auto& [first, second, arity] : pair_kinds) {
            if (arity == qubits && first == ka && second == kb) {
                return true;
            }
        }
        return false;
    }

    bool cancel(const std::string& a, const std::string& b, int qubits) const {
        if (a == b) {
            const auto it = self_inverse.find(a);
            if (it != self_inverse.end()) {
                return it->second == qubits;
            }
        }
        for (const auto& [first, second, arity] : pairs) {
            if (arity == qubits && first == a && second == b) {
                return true;
            }
        }
        return false;
    }

    /// Both nodes carry the same merging name.
    bool same_merging_name(const DAGOpNode& a, const DAGOpNode& b) const {
        if (!by_kind) {
            return b.op->name == a.op->name && merging.phase_gate_names.count(a.op->name) != 0;
        }
        const int ka = a.name_kind;
        return ka != kOtherGateKind && ka == b.name_kind && merging_by_kind[ka] != 0;
    }

    /// False only when the node's name is none that is_whole_period_rotation accepts.
    bool may_be_periodic(const DAGOpNode& node) const {
        const int kind = node.name_kind;
        return !by_kind || (kind != kOtherGateKind && periodic_by_kind[kind] != 0);
    }
};

/// A rotation with its angle and its number of targets (two for the controlled ones), as
/// the merging pass accepts it.
bool well_formed_rotation(const BaseOperation& op) {
    const std::size_t arity = op.name[0] == 'c' ? 2 : 1;
    return !op.arg_value.empty() && op.targets.size() == arity;
}

}  // namespace

bool may_find_work(const EquivalencePass& pass, const DAGCircuit& dag, const BasisGates& basis) {
    const std::set<std::string> active = pass.get_equivalence_circuits(dag, basis);
    if (active.empty()) {
        return false;
    }
    const bool hzh = active.count("h-z-h") != 0;
    const bool hxh = active.count("h-x-h") != 0;
    const bool xryx = active.count("x-ry-x") != 0;
    return any_op_node(dag, [&](const DAGOpNode& node) {
        const std::string& a = node.op->name;
        if (a != "h" && a != "x") {
            return false;
        }
        const DAGOpNode* second = next_on_wire(dag, node);
        const DAGOpNode* third = second == nullptr ? nullptr : next_on_wire(dag, *second);
        if (third == nullptr || third->op->name != a) {
            return false;
        }
        const std::string& b = second->op->name;
        return (a == "h" && ((hzh && b == "z") || (hxh && b == "x"))) ||
               (a == "x" && xryx && b == "ry");
    });
}

namespace {

/// How many gates ahead of the one looked at the local work asks for the node after a gate;
/// for that node's slot twice as far.
constexpr std::size_t kLocalAhead = 8;

/// The local work starting from `pending`, taken from the back. A gate that has nothing to do
/// when taken is left alone, and a gate gets something to do only from a change next to it,
/// which takes it again at once; so a start list holding every gate with something to do, in
/// descending id order, gives the walk over all gates.
int remove_local_work_from(DAGCircuit& dag,
                           const InverseCancellation& cancellation,
                           const AdjacentPhaseOptPass& merging,
                           std::vector<int> pending) {
    if (dag.node_ids_stale()) {
        // The ids a rebuild would have given follow the default order: the walk takes the
        // gates in that order instead of their own ids'. A bit a slot, and the list refilled
        // in place, as this runs where a call's memory peaks.
        std::vector<std::uint64_t> listed(dag.graph.slots.size() / 64 + 1, 0);
        for (const int id : pending) {
            const auto at = static_cast<std::size_t>(id);
            listed[at / 64] |= std::uint64_t{1} << (at % 64);
        }
        pending.clear();
        const std::vector<DAGOpNode*>& order = dag.default_op_order();
        for (std::size_t k = order.size(); k-- > 0;) {
            const auto at = static_cast<std::size_t>(order[k]->id);
            if ((listed[at / 64] >> (at % 64) & 1u) != 0) {
                pending.push_back(order[k]->id);
            }
        }
    }
    const LocalRules rules(cancellation, merging);
    // After a removal the gates before it may meet new neighbours: look at them again.
    const auto revisit_before = [&](const DAGOpNode& node) {
        for (const Edge& e : dag.graph.slots[node.id].in) {
            const DAGNode* before = dag.graph[e.node];
            if (before != nullptr && before->is_op()) {
                pending.push_back(e.node);
            }
        }
    };
    int removed = 0;
    const auto& slots = dag.graph.slots;
    // Beyond the caches the gate taken waits on memory too: for its node, and for a gate that
    // may be a whole period, for the angle list of its operation. The node is asked for with
    // the node after it, and the operation's list half as far ahead, once the node is in.
    const bool far = slots.size() >= kOutOfCacheSlots;
    while (!pending.empty()) {
        // Each gate reads the node that follows it, far away in memory: that node's slot is
        // asked for a few gates ahead, and the node itself once the slot is in.
        const std::size_t count = pending.size();
        if (count > 2 * kLocalAhead) {
            const EdgeList& out =
                slots[static_cast<std::size_t>(pending[count - 2 * kLocalAhead])].out;
            if (!out.empty()) {
                __builtin_prefetch(&slots[static_cast<std::size_t>(out.front().node)]);
            }
        }
        if (count > kLocalAhead) {
            const MultiGraph::NodeSlot& ahead =
                slots[static_cast<std::size_t>(pending[count - kLocalAhead])];
            if (!ahead.out.empty()) {
                __builtin_prefetch(
                    slots[static_cast<std::size_t>(ahead.out.front().node)].node.get());
            }
            if (far) {
                __builtin_prefetch(ahead.node.get());
            }
        }
        if (far && count > kLocalAhead / 2) {
            const DAGNode* ahead = dag.graph[pending[count - kLocalAhead / 2]];
            if (ahead != nullptr && ahead->is_op()) {
                const auto& gate = *static_cast<const DAGOpNode*>(ahead);
                if (rules.may_be_periodic(gate) && gate.op != nullptr) {
                    __builtin_prefetch(&gate.op->arg_value);
                }
            }
        }
        DAGNode* raw = dag.graph[pending.back()];
        pending.pop_back();
        if (raw == nullptr || !raw->is_op()) {
            continue;
        }
        auto* node = static_cast<DAGOpNode*>(raw);
        if (node->mark == -1) {
            continue;
        }
        // By kind, a node that may be periodic carries one of the periodic names: the name is
        // not looked up again.
        if (rules.may_be_periodic(*node) && !node->op->arg_value.empty() &&
            (rules.by_kind ? is_whole_period_of_periodic_name(*node->op)
                           : is_whole_period_rotation(*node->op))) {
            revisit_before(*node);
            dag.remove_op_node(node);
            removed += 1;
            continue;
        }
        auto* next = const_cast<DAGOpNode*>(whole_successor(dag, *node));
        if (next == nullptr) {
            continue;
        }
        // The conditions are those of the two passes, no stricter, so none of their work is
        // left behind.
        if (next->qargs == node->qargs &&
            rules.cancel(*node, *next, static_cast<int>(node->qargs.size()))) {
            revisit_before(*node);
            dag.remove_op_node(node);
            dag.remove_op_node(next);
            removed += 2;
            continue;
        }
        if (!rules.same_merging_name(*node, *next)) {
            continue;
        }
        const BaseOperation& op = *node->op;
        const std::string& name = op.name;
        if (next->op->targets == op.targets && well_formed_rotation(op) &&
            well_formed_rotation(*next->op)) {
            std::vector<double> merged = next->op->arg_value;
            merged[0] += op.arg_value[0];
            dag.set_node_op(next, create_gate(name, next->op->targets, std::move(merged), false));
            revisit_before(*node);
            dag.remove_op_node_merged_into(node, next);
            removed += 1;
            pending.push_back(next->id);
        }
    }
    return removed;
}

/// The level-1 passes of a pass set (the last of each kind), null where it has none.
struct LevelOnePasses {
    const InverseCancellation* cancellation = nullptr;
    const AdjacentPhaseOptPass* merging = nullptr;
    const EquivalencePass* equivalence = nullptr;
};

LevelOnePasses find_level_one_passes(const std::vector<std::unique_ptr<OptimizationPass>>& passes) {
    LevelOnePasses found;
    for (const auto& pass : passes) {
        if (const auto* c = dynamic_cast<const InverseCancellation*>(pass.get())) {
            found.cancellation = c;
        } else if (const auto* m = dynamic_cast<const AdjacentPhaseOptPass*>(pass.get())) {
            found.merging = m;
        } else if (const auto* e = dynamic_cast<const EquivalencePass*>(pass.get())) {
            found.equivalence = e;
        }
    }
    return found;
}

/// Appends the operation nodes with an edge into the alive node `id`.
void push_gates_before(const DAGCircuit& dag, int id, std::vector<int>& pending) {
    for (const Edge& e : dag.graph.slots[static_cast<std::size_t>(id)].in) {
        const DAGNode* before = dag.graph[e.node];
        if (before != nullptr && before->is_op()) {
            pending.push_back(e.node);
        }
    }
}

/// `ids` in descending order, each once: the order the walk over all gates takes them in.
std::vector<int> descending_unique(std::vector<int>& ids) {
    std::sort(ids.begin(), ids.end(), std::greater<>());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return std::move(ids);
}

}  // namespace

int remove_local_level_one_work(DAGCircuit& dag,
                                const InverseCancellation& cancellation,
                                const AdjacentPhaseOptPass& merging) {
    std::vector<int> pending;
    pending.reserve(static_cast<std::size_t>(dag.graph.live_count));
    for (std::size_t i = dag.graph.slots.size(); i-- > 0;) {
        const auto& slot = dag.graph.slots[i];
        if (slot.alive() && slot.node->is_op()) {
            pending.push_back(static_cast<int>(i));
        }
    }
    return remove_local_work_from(dag, cancellation, merging, std::move(pending));
}

int remove_local_level_one_work_after_equivalence(
    DAGCircuit& dag, const std::vector<std::unique_ptr<OptimizationPass>>& passes) {
    const auto [cancellation, merging, equivalence] = find_level_one_passes(passes);
    if (cancellation == nullptr || merging == nullptr) {
        return 0;
    }
    if (equivalence == nullptr || !equivalence->last_replacements()) {
        return remove_local_level_one_work(dag, *cancellation, *merging);
    }
    // A replacement changed its own gate and the next gate of the gate before it; every other
    // gate keeps its operation and its next gates, so it still has nothing to do.
    std::vector<int> pending;
    for (int id : *equivalence->last_replacements()) {
        pending.push_back(id);
        push_gates_before(dag, id, pending);
    }
    return remove_local_work_from(dag, *cancellation, *merging, descending_unique(pending));
}

int remove_local_level_one_work(DAGCircuit& dag,
                                const std::vector<std::unique_ptr<OptimizationPass>>& passes) {
    const LevelOnePasses found = find_level_one_passes(passes);
    std::optional<std::vector<int>> changed = dag.take_changed_neighbours();
    if (found.cancellation == nullptr || found.merging == nullptr) {
        return 0;
    }
    // With these three passes alone, a sweep runs the cancellation, the rotation merging and
    // the equivalence pass in that order. The first two leave nothing to do but next to their
    // own edits, and every edit since the cancellation began was noted, the equivalence pass's
    // too: a gate noted nowhere has nothing to do, and the walk over all gates leaves it alone.
    if (changed && found.equivalence != nullptr && passes.size() == 3) {
        return remove_local_work_from(
            dag, *found.cancellation, *found.merging, std::move(*changed));
    }
    return remove_local_level_one_work(dag, *found.cancellation, *found.merging);
}

int remove_local_level_one_work_after_touches(
    DAGCircuit& dag, const std::vector<std::unique_ptr<OptimizationPass>>& passes) {
    const std::vector<int>* touched = dag.touched_nodes();
    if (touched == nullptr) {
        return remove_local_level_one_work(dag, passes);
    }
    const auto [cancellation, merging, equivalence] = find_level_one_passes(passes);
    // As the walk over every gate does, which reads no changed neighbours here.
    dag.take_changed_neighbours();
    if (cancellation == nullptr || merging == nullptr) {
        return 0;
    }
    // A gate has work only through its operation, the gate after it on all its wires, and that
    // gate's operation. The walk that left none found each of them as it is now unless the
    // gate was noted (its operation changed, or it is new) or the gate after it was (a changed
    // edge into it, a changed operation, or new): so the noted gates and the gates with an edge
    // into a noted node, removed ones' successors included, hold every gate with work. (A
    // rotation merged into the next gate takes out the gate right before it, so the graph
    // notes the gate that took the sum.)
    const auto& slots = dag.graph.slots;
    std::vector<int> pending;
    pending.reserve(2 * touched->size());
    for (const int id : *touched) {
        const auto at = static_cast<std::size_t>(id);
        if (at >= slots.size() || !slots[at].alive()) {
            continue;
        }
        if (slots[at].node->is_op()) {
            pending.push_back(id);
        }
        push_gates_before(dag, id, pending);
    }
    return remove_local_work_from(dag, *cancellation, *merging, descending_unique(pending));
}

std::size_t steps_settled_by_local_work(
    const std::vector<const OptimizationPass*>& steps,
    const std::vector<std::unique_ptr<OptimizationPass>>& passes) {
    bool cancellation = false;
    bool merging = false;
    for (const auto& p : passes) {
        cancellation = cancellation || dynamic_cast<const InverseCancellation*>(p.get()) != nullptr;
        merging = merging || dynamic_cast<const AdjacentPhaseOptPass*>(p.get()) != nullptr;
    }
    if (!cancellation || !merging) {
        return 0;
    }
    // The local work tests exactly what these two passes test (adjacent gates on the same
    // qubits under the same rules, whole periods, equal rotations) until nothing is left, so
    // a run of either finds a DAG in which it removes nothing.
    std::size_t settled = 0;
    while (settled < steps.size() &&
           (dynamic_cast<const InverseCancellation*>(steps[settled]) != nullptr ||
            dynamic_cast<const AdjacentPhaseOptPass*>(steps[settled]) != nullptr)) {
        ++settled;
    }
    return settled;
}

int finish_level_one_work(DAGCircuit& dag,
                          const std::vector<std::unique_ptr<OptimizationPass>>& passes,
                          const BasisGates& basis,
                          const std::function<int(bool)>& run_level_one) {
    const auto [cancellation, merging, equivalence] = find_level_one_passes(passes);
    const bool local = cancellation != nullptr && merging != nullptr && equivalence != nullptr;
    int total = 0;
    while (true) {
        if (local) {
            total += remove_local_level_one_work(dag, *cancellation, *merging);
            if (!may_find_work(*equivalence, dag, basis)) {
                return total;
            }
        }
        // Level-1 passes only ever remove gates, so this ends.
        const int removed = run_level_one(local);
        total += removed;
        if (removed == 0) {
            return total;
        }
    }
}

}  // namespace vexa
