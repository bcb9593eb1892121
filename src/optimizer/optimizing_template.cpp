#include "optimizer/optimizing_template.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"

namespace vexa {

namespace {

/// Working storage of one match kept on the stack for the small patterns there are, so that the
/// walks, which try templates at every step and mostly fail at once, allocate nothing.
template <class T>
class ScratchArray {
  public:
    explicit ScratchArray(std::size_t size) : data_(inline_) {
        if (size > kInline) {
            heap_ = std::make_unique<T[]>(size);
            data_ = heap_.get();
        }
    }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    T* data() { return data_; }

  private:
    static constexpr std::size_t kInline = 16;
    T inline_[kInline];
    std::unique_ptr<T[]> heap_;
    T* data_;
};

/// Local wire -> DAG qubit, for the wires bound so far.
class WireBinding {
  public:
    explicit WireBinding(std::size_t wires) : qubit_(wires), bound_(wires) {
        std::fill(bound_.data(), bound_.data() + wires, 0);
    }
    /// Enters `wire` -> `qubit`; false when the wire already stands for another qubit.
    bool bind(int wire, int qubit) {
        if (bound_.data()[wire] != 0) {
            return qubit_.data()[wire] == qubit;
        }
        bound_.data()[wire] = 1;
        qubit_.data()[wire] = qubit;
        return true;
    }
    int at(int wire) { return qubit_.data()[wire]; }

  private:
    ScratchArray<int> qubit_;
    ScratchArray<char> bound_;
};

struct GateSpec {
    const char* name;
    std::vector<int> targets;
};

/// The DAG of parameterless gates on wires 0 up to the largest target, in list order.
DAGCircuit circuit_of(const std::vector<GateSpec>& gates) {
    OperationList ops;
    ops.reserve(gates.size());
    for (const GateSpec& g : gates) {
        ops.push_back(create_gate(g.name, g.targets, {}, false));
    }
    return DAGCircuit::ir_to_dag(ops);
}

}  // namespace

OptimizingTemplate::OptimizingTemplate(DAGCircuit pattern_dag,
                                       std::optional<DAGCircuit> replacement_dag,
                                       int anchor,
                                       int credit_count)
    : pattern(std::move(pattern_dag)),
      replacement(std::move(replacement_dag)),
      anchor_wire(anchor),
      credit(credit_count) {
    plan_matching();
}

OptimizingTemplate::OptimizingTemplate(DAGCircuit pattern_dag, int anchor, int credit_count)
    : OptimizingTemplate(std::move(pattern_dag), std::nullopt, anchor, credit_count) {}

void OptimizingTemplate::plan_matching() {
    const DAGOpNode* start = start_node();
    if (start == nullptr) {
        return;
    }
    // The breadth-first walk over the pattern that every match repeats over the DAG: which
    // pattern node each step meets, and whether it was met before, depends on the pattern
    // alone, so it is walked here once.
    std::vector<int> pattern_wires{anchor_wire};
    const auto local = [&pattern_wires](int wire) {
        auto it = std::find(pattern_wires.begin(), pattern_wires.end(), wire);
        if (it == pattern_wires.end()) {
            pattern_wires.push_back(wire);
            return static_cast<int>(pattern_wires.size()) - 1;
        }
        return static_cast<int>(it - pattern_wires.begin());
    };
    std::vector<const DAGOpNode*> entries;
    static const int kRz = gate_name_kind("rz");
    const auto add_entry = [&](const DAGOpNode* n) {
        entries.push_back(n);
        entries_.push_back({n->op.get(), n->qargs.size(), n->name_kind, n->name_kind == kRz});
        entry_ids_.push_back(n->id);
        std::vector<int>& wires = entry_wires_.emplace_back();
        for (int q : n->qargs) {
            wires.push_back(local(q));
        }
    };
    add_entry(start);
    start_kind_ = start->name_kind;
    const std::vector<int>& start_local = entry_wires_.front();
    const auto anchor_at = std::find(start_local.begin(), start_local.end(), 0);
    if (anchor_at != start_local.end()) {
        start_anchor_at_ = static_cast<int>(anchor_at - start_local.begin());
    }
    // Each operation has one edge in and one out per qubit, so a step back along a wire that an
    // earlier step took forward (or the other way round) can only meet the node that step
    // started from: such steps are left out of the plan. Entries are met in order, so the entry
    // a new step meets is the next one (`to` is its index before it is entered).
    struct Traversal {
        int from;
        int wire;
        bool forward;
        int to;
    };
    std::vector<Traversal> met;
    const auto met_before = [&met](const Traversal& step) {
        return std::any_of(met.begin(), met.end(), [&step](const Traversal& t) {
            return t.from == step.to && t.to == step.from && t.wire == step.wire &&
                   t.forward != step.forward;
        });
    };
    for (std::size_t next = 0; next < entries.size(); ++next) {
        const DAGOpNode* p = entries[next];
        for (bool forward : {false, true}) {
            for (int wire : p->qargs) {
                const DAGOpNode* n = op_on_wire(pattern.graph, p->id, wire, forward);
                if (n == nullptr) {
                    continue;
                }
                auto known = std::find(entries.begin(), entries.end(), n);
                const bool is_new = known == entries.end();
                const Traversal t{static_cast<int>(next),
                                  local(wire),
                                  forward,
                                  static_cast<int>(known - entries.begin())};
                if (is_new || !met_before(t)) {
                    steps_.push_back({t.from, t.wire, is_new ? -1 : t.to, t.forward});
                    met.push_back(t);
                }
                if (is_new) {
                    add_entry(n);
                }
            }
        }
    }
    wire_count_ = static_cast<int>(pattern_wires.size());
    if (!steps_.empty()) {
        // The walk starts at the start node, and the first node it meets is new.
        const int wire = steps_.front().wire;
        const std::vector<int>& start_wires = entry_wires_.front();
        const auto at = std::find(start_wires.begin(), start_wires.end(), wire);
        first_step_at_ = wire == 0 ? kProbeAnchor : static_cast<int>(at - start_wires.begin());
    }
    // Built as compare builds its map, with the same keys in the same order.
    std::unordered_map<int, int> by_id;
    by_id.reserve(entry_ids_.size());
    for (std::size_t i = 0; i < entry_ids_.size(); ++i) {
        by_id.emplace(entry_ids_[i], static_cast<int>(i));
    }
    for (const auto& id_entry : by_id) {
        map_order_.push_back(id_entry.second);
    }
    const int last = last_anchor_node_id();
    auto at = std::find(entry_ids_.begin(), entry_ids_.end(), last);
    last_entry_ = at == entry_ids_.end() ? -1 : static_cast<int>(at - entry_ids_.begin());
}

bool OptimizingTemplate::match_entries(const DAGCircuit& dag,
                                       DAGOpNode* node,
                                       int qubit,
                                       DAGOpNode** matched,
                                       DAGOpNode* first) const {
    // Most tries end at the start node or its first step, before any working storage is set
    // up: taken first, without the bindings below (when they fail, there is no match either).
    if (first == nullptr) {
        if (!can_start(node)) {
            return false;
        }
        if (!steps_.empty()) {
            first = first_step_end(dag, *node, qubit);
            if (first == nullptr) {
                return false;
            }
        }
    }
    WireBinding wires(static_cast<std::size_t>(wire_count_));
    // Binds the entry's wires position by position to the DAG node's qubits (same count,
    // checked by same_kind).
    const auto bind_all = [&](std::size_t entry, const DAGOpNode& m) {
        const std::vector<int>& local = entry_wires_[entry];
        for (std::size_t i = 0; i < local.size(); ++i) {
            if (!wires.bind(local[i], m.qargs[i])) {
                return false;
            }
        }
        return true;
    };
    wires.bind(0, qubit);
    if (!bind_all(0, *node)) {
        return false;
    }
    matched[0] = node;
    std::size_t count = 1;
    if (steps_.empty()) {
        return true;
    }
    // The first step meets a new node, which `first` is: the bindings made, the step leaves
    // the start on the qubit first_step_end took.
    if (!bind_all(1, *first)) {
        return false;
    }
    matched[count++] = first;
    for (auto it = steps_.begin() + 1; it != steps_.end(); ++it) {
        const MatchStep& step = *it;
        const int from = matched[step.from]->id;
        if (step.known >= 0) {
            // Told by id: the matched node is alive and an operation, so it is the node there
            // exactly when its id is.
            if (id_on_wire(dag.graph, from, wires.at(step.wire), step.forward) !=
                matched[step.known]->id) {
                return false;
            }
            continue;
        }
        DAGOpNode* m = op_of_kind_on_wire(
            dag.graph, from, wires.at(step.wire), step.forward, entries_[count].name_kind);
        if (!same_kind(entries_[count], m) || !bind_all(count, *m)) {
            return false;
        }
        matched[count++] = m;
    }
    return true;
}

bool OptimizingTemplate::pairs_from_start(const DAGCircuit& dag,
                                          DAGOpNode* node,
                                          int qubit,
                                          DAGOpNode* first,
                                          std::vector<std::pair<int, DAGOpNode*>>& match) const {
    ScratchArray<DAGOpNode*> matched(entry_ids_.size());
    if (!match_entries(dag, node, qubit, matched.data(), first)) {
        return false;
    }
    match.clear();
    for (int entry : map_order_) {
        match.emplace_back(entry_ids_[static_cast<std::size_t>(entry)],
                           matched.data()[static_cast<std::size_t>(entry)]);
    }
    return true;
}

std::unordered_map<int, DAGOpNode*> OptimizingTemplate::compare(const DAGCircuit& dag,
                                                                DAGOpNode* node,
                                                                int qubit) const {
    ScratchArray<DAGOpNode*> matched(entry_ids_.size());
    if (!match_entries(dag, node, qubit, matched.data(), nullptr)) {
        return {};
    }
    std::unordered_map<int, DAGOpNode*> match;
    match.reserve(entry_ids_.size());
    for (std::size_t i = 0; i < entry_ids_.size(); ++i) {
        match.emplace(entry_ids_[i], matched.data()[i]);
    }
    return match;
}

bool OptimizingTemplate::matches_from_start(const DAGCircuit& dag,
                                            DAGOpNode* node,
                                            int qubit,
                                            DAGOpNode* first) const {
    ScratchArray<DAGOpNode*> matched(entry_ids_.size());
    return match_entries(dag, node, qubit, matched.data(), first);
}

DAGOpNode* OptimizingTemplate::match_end_from_start(
    const DAGCircuit& dag, DAGOpNode* node, int qubit, int avoid_qubit, DAGOpNode* first) const {
    ScratchArray<DAGOpNode*> matched(entry_ids_.size());
    if (!match_entries(dag, node, qubit, matched.data(), first)) {
        return nullptr;
    }
    for (std::size_t i = 0; i < entry_ids_.size(); ++i) {
        const DAGOpNode* d = matched.data()[i];
        if (std::find(d->qargs.begin(), d->qargs.end(), avoid_qubit) != d->qargs.end()) {
            return nullptr;
        }
    }
    return last_entry_ >= 0 ? matched.data()[last_entry_] : nullptr;
}

const DAGOpNode* OptimizingTemplate::start_node() const {
    auto input = pattern.input_map.find(anchor_wire);
    if (input == pattern.input_map.end()) {
        return nullptr;
    }
    return op_on_wire(pattern.graph, input->second->id, anchor_wire, true);
}

int OptimizingTemplate::last_anchor_node_id() const {
    const DAGOutNode* out = pattern.output_map.at(anchor_wire);
    return pattern.graph.slots[out->id].in.at(0).node;
}

int pattern_reach(const OptimizingTemplate& t) {
    const DAGOpNode* start = t.start_node();
    if (start == nullptr) {
        return -1;
    }
    const MultiGraph& graph = t.pattern.graph;
    std::vector<int> distance(graph.slots.size(), -1);
    std::vector<int> queue{start->id};
    distance[static_cast<std::size_t>(start->id)] = 0;
    int reach = 0;
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const int id = queue[at];
        const int d = distance[static_cast<std::size_t>(id)];
        reach = std::max(reach, d);
        for (const EdgeList* edges : {&graph.slots[id].in, &graph.slots[id].out}) {
            for (const Edge& e : *edges) {
                const DAGNode* next = graph.slots[e.node].node.get();
                if (next != nullptr && next->is_op() &&
                    distance[static_cast<std::size_t>(e.node)] < 0) {
                    distance[static_cast<std::size_t>(e.node)] = d + 1;
                    queue.push_back(e.node);
                }
            }
        }
    }
    return reach;
}

std::vector<const OptimizingTemplate*> filter_templates_by_basis(
    const std::vector<OptimizingTemplate>& templates,
    const std::set<std::string>& basis,
    bool pattern_only) {
    std::vector<const OptimizingTemplate*> selected;
    selected.reserve(templates.size());
    for (const OptimizingTemplate& t : templates) {
        std::set<std::string> names;
        for (const auto& [name, count] : t.pattern.count_ops()) {
            names.insert(name);
        }
        if (!pattern_only && t.replacement) {
            for (const auto& [name, count] : t.replacement->count_ops()) {
                names.insert(name);
            }
        }
        if (std::includes(basis.begin(), basis.end(), names.begin(), names.end())) {
            selected.push_back(&t);
        }
    }
    return selected;
}

std::vector<OptimizingTemplate> generate_hadamard_gate_templates() {
    std::vector<OptimizingTemplate> templates;
    templates.emplace_back(circuit_of({{"h", {0}}, {"s", {0}}, {"h", {0}}}),
                           circuit_of({{"sdg", {0}}, {"h", {0}}, {"sdg", {0}}}),
                           0,
                           1);
    templates.emplace_back(circuit_of({{"h", {0}}, {"sdg", {0}}, {"h", {0}}}),
                           circuit_of({{"s", {0}}, {"h", {0}}, {"s", {0}}}),
                           0,
                           1);
    templates.emplace_back(
        circuit_of({{"h", {0}}, {"h", {1}}, {"cx", {0, 1}}, {"h", {0}}, {"h", {1}}}),
        circuit_of({{"cx", {1, 0}}}),
        0,
        4);
    templates.emplace_back(
        circuit_of({{"h", {1}}, {"s", {1}}, {"cx", {0, 1}}, {"sdg", {1}}, {"h", {1}}}),
        circuit_of({{"sdg", {1}}, {"cx", {0, 1}}, {"s", {1}}}),
        0,
        2);
    templates.emplace_back(
        circuit_of({{"h", {1}}, {"sdg", {1}}, {"cx", {0, 1}}, {"s", {1}}, {"h", {1}}}),
        circuit_of({{"s", {1}}, {"cx", {0, 1}}, {"sdg", {1}}}),
        0,
        2);
    return templates;
}

std::vector<OptimizingTemplate> generate_rz_commute_templates() {
    std::vector<OptimizingTemplate> templates;
    templates.emplace_back(circuit_of({{"h", {1}}, {"cx", {0, 1}}, {"h", {1}}}), 1, 0);
    templates.emplace_back(circuit_of({{"cx", {0, 1}}, {"rz", {1}}, {"cx", {0, 1}}}), 1, 0);
    templates.emplace_back(circuit_of({{"cx", {0, 1}}}), 0, 0);
    templates.emplace_back(circuit_of({{"cx", {1, 0}}, {"cx", {0, 2}}, {"cx", {1, 0}}}), 0, 0);
    templates.emplace_back(circuit_of({{"h", {0}}, {"x", {0}}, {"h", {0}}}), 0, 0);
    return templates;
}

std::vector<OptimizingTemplate> generate_cx_commute_ctrl_templates() {
    std::vector<OptimizingTemplate> templates;
    templates.emplace_back(circuit_of({{"cx", {0, 1}}}), 0, 0);
    templates.emplace_back(circuit_of({{"rz", {0}}}), 0, 0);
    return templates;
}

std::vector<OptimizingTemplate> generate_cx_commute_targ_templates() {
    std::vector<OptimizingTemplate> templates;
    templates.emplace_back(circuit_of({{"cx", {0, 1}}}), 1, 0);
    templates.emplace_back(circuit_of({{"h", {0}}, {"cx", {0, 1}}, {"h", {0}}}), 0, 0);
    templates.emplace_back(circuit_of({{"x", {0}}}), 0, 0);
    return templates;
}

}  // namespace vexa
