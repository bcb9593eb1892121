#include "optimizer/optimizing_template.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"

namespace vexa {

namespace {

/// The operation node joined to node `id` by its out-edge (`forward`) or in-edge on `wire`;
/// null when that edge leads to an input or output node. Following the edge of the wire
/// itself, not any neighbour that happens to act on the wire, is what makes a match mean
/// "nothing else in between on this wire".
DAGOpNode* neighbour_on_wire(const MultiGraph& graph, int id, int wire, bool forward) {
    const int next = graph.neighbour_on_wire(id, wire, forward);
    if (next < 0) {
        return nullptr;
    }
    DAGNode* n = graph.slots[next].node.get();
    return n->is_op() ? static_cast<DAGOpNode*>(n) : nullptr;
}

/// Whether the DAG node can stand for the pattern node. Operations built outside the gate
/// classes may lack qubits or the angle; those never match, so nothing reads past their end.
bool same_kind(const DAGOpNode& pattern_node, const DAGOpNode* node) {
    if (node == nullptr || node->name_kind != pattern_node.name_kind ||
        node->qargs.size() != pattern_node.qargs.size()) {
        return false;
    }
    if (node->name_kind == kOtherGateKind && node->op->name != pattern_node.op->name) {
        return false;
    }
    static const int kRz = gate_name_kind("rz");
    return node->name_kind != kRz || !node->op->arg_value.empty();
}

/// A short list kept inline, spilling to the heap only past `N` entries: the working state of
/// one compare call, which runs for every node a pass tries and mostly fails at once.
template <class T, std::size_t N>
class SmallList {
  public:
    void push_back(const T& value) {
        if (size_ < N) {
            inline_[size_] = value;
        } else {
            spill_.push_back(value);
        }
        ++size_;
    }
    std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return i < N ? inline_[i] : spill_[i - N]; }

  private:
    std::array<T, N> inline_{};
    std::vector<T> spill_;
    std::size_t size_ = 0;
};

/// Pattern wire -> DAG qubit; patterns have a handful of wires, so a flat list does.
class WireMap {
  public:
    /// Enters `wire` -> `qubit`; false when the wire already stands for another qubit.
    bool bind(int wire, int qubit) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].first == wire) {
                return entries_[i].second == qubit;
            }
        }
        entries_.push_back({wire, qubit});
        return true;
    }
    /// The qubit of a wire that `bind` entered.
    int at(int wire) const {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].first == wire) {
                return entries_[i].second;
            }
        }
        return -1;  // unreachable: every wire of a matched pattern node is bound first
    }
    /// Binds the pattern node's wires position by position to the DAG node's qubits (same
    /// count, checked by same_kind).
    bool bind_all(const DAGOpNode& pattern_node, const DAGOpNode& node) {
        for (std::size_t i = 0; i < pattern_node.qargs.size(); ++i) {
            if (!bind(pattern_node.qargs[i], node.qargs[i])) {
                return false;
            }
        }
        return true;
    }

  private:
    SmallList<std::pair<int, int>, 4> entries_;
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
      credit(credit_count) {}

OptimizingTemplate::OptimizingTemplate(DAGCircuit pattern_dag, int anchor, int credit_count)
    : OptimizingTemplate(std::move(pattern_dag), std::nullopt, anchor, credit_count) {}

namespace {

using MatchedPair = std::pair<const DAGOpNode*, DAGOpNode*>;
using MatchedPairs = SmallList<MatchedPair, 8>;

/// The matching of OptimizingTemplate::compare, leaving the pattern -> DAG node pairs in the
/// order they were found; false when there is no match.
bool match_pairs(const OptimizingTemplate& t,
                 const DAGCircuit& dag,
                 DAGOpNode* node,
                 int qubit,
                 MatchedPairs& matched) {
    if (node == nullptr) {
        return false;
    }
    const DAGOpNode* start = t.start_node();
    if (start == nullptr || !same_kind(*start, node)) {
        return false;
    }
    WireMap wires;
    wires.bind(t.anchor_wire, qubit);
    if (!wires.bind_all(*start, *node)) {
        return false;
    }
    // The list doubles as the breadth-first queue (entries before `next` are expanded).
    matched.push_back({start, node});
    for (std::size_t next = 0; next < matched.size(); ++next) {
        const auto [p, d] = matched[next];
        for (bool forward : {false, true}) {
            for (int wire : p->qargs) {
                const DAGOpNode* n = neighbour_on_wire(t.pattern.graph, p->id, wire, forward);
                if (n == nullptr) {
                    continue;
                }
                DAGOpNode* m = neighbour_on_wire(dag.graph, d->id, wires.at(wire), forward);
                std::size_t known = 0;
                while (known < matched.size() && matched[known].first != n) {
                    ++known;
                }
                if (known < matched.size()) {
                    if (matched[known].second != m) {
                        return false;
                    }
                    continue;
                }
                if (!same_kind(*n, m) || !wires.bind_all(*n, *m)) {
                    return false;
                }
                matched.push_back({n, m});
            }
        }
    }
    return true;
}

}  // namespace

std::unordered_map<int, DAGOpNode*> OptimizingTemplate::compare(const DAGCircuit& dag,
                                                                DAGOpNode* node,
                                                                int qubit) const {
    MatchedPairs matched;
    if (!match_pairs(*this, dag, node, qubit, matched)) {
        return {};
    }
    std::unordered_map<int, DAGOpNode*> match;
    match.reserve(matched.size());
    for (std::size_t i = 0; i < matched.size(); ++i) {
        match.emplace(matched[i].first->id, matched[i].second);
    }
    return match;
}

DAGOpNode* OptimizingTemplate::match_end(const DAGCircuit& dag,
                                         DAGOpNode* node,
                                         int qubit,
                                         int avoid_qubit) const {
    MatchedPairs matched;
    if (!match_pairs(*this, dag, node, qubit, matched)) {
        return nullptr;
    }
    const int last = last_anchor_node_id();
    DAGOpNode* end = nullptr;
    for (std::size_t i = 0; i < matched.size(); ++i) {
        DAGOpNode* d = matched[i].second;
        if (std::find(d->qargs.begin(), d->qargs.end(), avoid_qubit) != d->qargs.end()) {
            return nullptr;
        }
        if (matched[i].first->id == last) {
            end = d;
        }
    }
    return end;
}

const DAGOpNode* OptimizingTemplate::start_node() const {
    auto input = pattern.input_map.find(anchor_wire);
    if (input == pattern.input_map.end()) {
        return nullptr;
    }
    return neighbour_on_wire(pattern.graph, input->second->id, anchor_wire, true);
}

int OptimizingTemplate::last_anchor_node_id() const {
    const DAGOutNode* out = pattern.output_map.at(anchor_wire);
    return pattern.graph.slots[out->id].in.at(0).node;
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
