#include "optimizer/inverse_cancellation.hpp"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/gate_names.hpp"
#include "core/stop_point.hpp"

namespace vexa {

namespace {

/// How many runs ahead of the one worked on the nodes are asked for; their slots twice as far.
constexpr std::size_t kRunsAhead = 4;
/// How many run starts ahead of the one walked from its slot is asked for.
constexpr std::size_t kStartsAhead = 8;

const std::map<std::string, std::string>& inverse_names() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::map<std::string, std::string>& kTable =
        *new std::map<std::string, std::string>(
            {{"s", "sdg"}, {"sdg", "s"}, {"t", "tdg"}, {"tdg", "t"}});
    return kTable;
}

/// A gate name with its kind, so that known names are matched without reading the operation.
struct GateName {
    const std::string& text;
    int kind;

    explicit GateName(const std::string& name) : text(name), kind(gate_name_kind(name)) {}
    bool names(const DAGOpNode& node) const {
        return kind != kOtherGateKind ? node.name_kind == kind : node.op->name == text;
    }
};

/// The node as an operation node named `name` on `arity` qubits, or null.
DAGOpNode* named_op(DAGNode* node, const GateName& name, int arity) {
    if (node == nullptr || !node->is_op()) {
        return nullptr;
    }
    auto* op_node = static_cast<DAGOpNode*>(node);
    if (static_cast<int>(op_node->qargs.size()) != arity || !name.names(*op_node)) {
        return nullptr;
    }
    return op_node;
}

/// For every slot, the index in `names` of its operation's name, or -1: one sequential pass
/// over the nodes, after which the run collection reads a small integer per id instead of the node.
/// Known gate names are matched by their kind; only other names are compared as text.
std::vector<std::int16_t> name_classes(const DAGCircuit& dag,
                                       const std::vector<const std::string*>& names) {
    std::vector<std::int16_t> by_kind(AllGateNames.size(), -1);
    std::vector<std::size_t> others;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const int kind = gate_name_kind(*names[k]);
        if (kind == kOtherGateKind) {
            others.push_back(k);
        } else if (by_kind[kind] < 0) {
            by_kind[kind] = static_cast<std::int16_t>(k);
        }
    }
    const auto& slots = dag.graph.slots;
    std::vector<std::int16_t> cls(slots.size(), -1);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const DAGNode* node = slots[i].node.get();
        if (!node->is_op()) {
            continue;
        }
        const auto* op_node = static_cast<const DAGOpNode*>(node);
        if (op_node->name_kind != kOtherGateKind) {
            cls[i] = by_kind[op_node->name_kind];
            continue;
        }
        for (std::size_t k : others) {
            if (op_node->op->name == *names[k]) {
                cls[i] = static_cast<std::int16_t>(k);
                break;
            }
        }
    }
    return cls;
}

/// The runs of the graph whose nodes are of class `first` or `second`, each started at the
/// next unvisited id of `starts` and followed while a node's alive successors are one node of
/// those classes; appended to `ids` with each run's end in `ends`. Visited ids get `mark`.
void collect_runs(const MultiGraph& graph,
                  const std::vector<int>& starts,
                  const std::vector<std::int16_t>& cls,
                  int first,
                  int second,
                  int mark,
                  std::vector<int>& stamp,
                  std::vector<int>& ids,
                  std::vector<std::size_t>& ends) {
    auto accepted = [&cls, first, second](int id) {
        const int k = cls[id];
        return k == first || k == second;
    };
    for (std::size_t k = 0; k < starts.size(); ++k) {
        stop_point();
        // Starts lie far apart in memory: the slot of one a few places ahead is asked for now,
        // as its out-edges are read when the walk gets there.
        if (k + kStartsAhead < starts.size()) {
            __builtin_prefetch(&graph.slots[static_cast<std::size_t>(starts[k + kStartsAhead])]);
        }
        const int a = starts[k];
        if (stamp[a] == mark) {
            continue;
        }
        int current = a;
        while (stamp[current] != mark && accepted(current)) {
            stamp[current] = mark;
            ids.push_back(current);
            // Most runs end at a successor of another class: the class table tells so without
            // reading the successors' slots for whether they are alive.
            bool next_accepted = false;
            for (const Edge& e : graph.slots[current].out) {
                next_accepted = next_accepted || accepted(e.node);
            }
            if (!next_accepted) {
                break;
            }
            const int only = graph.only_successor(current);
            if (only == -1) {
                break;
            }
            current = only;
        }
        ends.push_back(ids.size());
    }
}

/// Cuts a run of `g` gates where the qubits change; each chunk of k equal gates keeps k mod 2.
int cancel_self_inverse_run(DAGCircuit& dag,
                            const std::vector<DAGNode*>& run,
                            const GateName& g,
                            int arity,
                            std::vector<DAGOpNode*>& chunk) {
    int removed = 0;
    chunk.clear();
    auto close = [&] {
        const std::size_t k = chunk.size();
        for (std::size_t i = k % 2; i < k; ++i) {
            dag.remove_op_node(chunk[i]);
        }
        removed += static_cast<int>(k - k % 2);
        chunk.clear();
    };
    for (std::size_t i = 0; i < run.size(); ++i) {
        DAGOpNode* node = named_op(run[i], g, arity);
        if (node == nullptr) {
            if (!chunk.empty()) {
                close();
            }
            continue;
        }
        chunk.push_back(node);
        const DAGOpNode* next = i + 1 < run.size() ? named_op(run[i + 1], g, arity) : nullptr;
        if (next == nullptr || next->qargs != node->qargs) {
            close();
        }
    }
    return removed;
}

/// Removes each gate named `g` or `v` directly followed by its partner on the same qubits.
int cancel_pair_run(DAGCircuit& dag,
                    const std::vector<DAGNode*>& run,
                    const GateName& g,
                    const GateName& v,
                    int arity) {
    int removed = 0;
    std::size_t i = 0;
    while (i + 1 < run.size()) {
        DAGOpNode* a = named_op(run[i], g, arity);
        DAGOpNode* b = named_op(run[i + 1], v, arity);
        if (a == nullptr || b == nullptr) {
            a = named_op(run[i], v, arity);
            b = named_op(run[i + 1], g, arity);
        }
        if (a != nullptr && b != nullptr && a->qargs == b->qargs) {
            dag.remove_op_node(a);
            dag.remove_op_node(b);
            removed += 2;
            i += 2;
        } else {
            ++i;
        }
    }
    return removed;
}

}  // namespace

InverseCancellation::InverseCancellation(const std::vector<InverseGateRule>& rules,
                                         bool verbose_flag)
    : verbose(verbose_flag) {
    for (const InverseGateRule& rule : rules) {
        if (rule.inverse) {
            if (!is_inverse(rule.gate, rule.inverse)) {
                throw std::invalid_argument("Gate " + rule.gate.name + " and " +
                                            rule.inverse->name + " are not inverse.");
            }
            inverse_pairs.push_back(rule);
        } else {
            if (!is_inverse(rule.gate, std::nullopt)) {
                throw std::invalid_argument("Gate " + rule.gate.name + " is not self-inverse");
            }
            self_inverse_names.insert(rule.gate.name);
            self_inverse_arity_[rule.gate.name] = static_cast<int>(rule.gate.operation_type);
        }
    }
}

bool InverseCancellation::is_inverse(const GateOperation& gate,
                                     const std::optional<GateOperation>& inverse) const {
    if (!inverse) {
        return gate.hermitian;
    }
    if (inverse->operation_type != gate.operation_type) {
        return false;
    }
    if (inverse->name == gate.name) {
        return gate.hermitian;
    }
    auto it = inverse_names().find(gate.name);
    return it != inverse_names().end() && it->second == inverse->name;
}

int InverseCancellation::run(DAGCircuit& dag, const BasisGates& /*basis*/) {
    // This run leaves no cancellation behind but next to the changes it and the passes after
    // it make: the local level-1 work that follows the sweep looks at those gates alone.
    dag.start_noting_changed_neighbours();
    const std::vector<int> order = dag.graph.topo_order();
    int removed = 0;
    if (self_inverse_names.empty() && inverse_pairs.empty()) {
        if (verbose) {
            std::clog << name() << ": " << removed << " gates reduced\n";
        }
        return removed;
    }
    // The rules in the order they are applied: the self-inverse names, then the pairs. Names
    // are never changed by a removal, so every node is classed once and each rule's
    // candidates are listed in one walk of the order; a rule then starts its runs only at its
    // own candidates, in the order the whole-order walk would reach them.
    std::vector<const std::string*> names;
    auto class_of = [&names](const std::string& n) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (*names[k] == n) {
                return static_cast<int>(k);
            }
        }
        names.push_back(&n);
        return static_cast<int>(names.size()) - 1;
    };
    struct Rule {
        int first;
        int second;  // equal to first for a self-inverse rule
    };
    std::vector<Rule> rules;
    for (const std::string& g : self_inverse_names) {
        const int k = class_of(g);
        rules.push_back({k, k});
    }
    for (const InverseGateRule& rule : inverse_pairs) {
        const int g = class_of(rule.gate.name);
        rules.push_back({g, class_of(rule.inverse->name)});
    }
    const std::vector<std::int16_t> cls = name_classes(dag, names);
    // The rules naming each class, ascending, so that a node is offered to those alone.
    std::vector<std::vector<std::size_t>> rules_of_class(names.size());
    for (std::size_t r = 0; r < rules.size(); ++r) {
        rules_of_class[rules[r].first].push_back(r);
        if (rules[r].second != rules[r].first) {
            rules_of_class[rules[r].second].push_back(r);
        }
    }
    std::vector<std::vector<int>> candidates(rules.size());
    for (int a : order) {
        const int k = cls[a];
        if (k < 0) {
            continue;
        }
        for (std::size_t r : rules_of_class[k]) {
            candidates[r].push_back(a);
        }
    }
    // Scratch shared by every rule: visit stamps (the rule's index + 1) and the runs as one
    // flat id list with run ends.
    std::vector<int> stamp(dag.graph.slots.size(), 0);
    // Whether a class has an alive node when the pairs begin: a pair rule missing one of its
    // names is skipped, as judged before any pair is removed.
    std::vector<char> present;
    std::vector<int> run_ids;
    std::vector<std::size_t> run_ends;
    std::vector<std::pair<std::size_t, std::size_t>> long_runs;
    std::vector<DAGNode*> run;
    std::vector<DAGOpNode*> chunk;
    const std::size_t self_rules = self_inverse_names.size();
    auto it = self_inverse_names.begin();
    for (std::size_t r = 0; r < rules.size(); ++r) {
        const int first = rules[r].first;
        const int second = rules[r].second;
        const std::vector<int>& ids = candidates[r];
        const bool self = r < self_rules;
        const std::string& g = self ? *it++ : inverse_pairs[r - self_rules].gate.name;
        const std::string& v = self ? g : inverse_pairs[r - self_rules].inverse->name;
        if (self) {
            // With fewer than two alive gates of the name nothing can cancel.
            std::size_t alive = 0;
            for (std::size_t k = 0; k < ids.size() && alive <= 1; ++k) {
                alive += dag.graph.slots[ids[k]].alive() ? 1 : 0;
            }
            if (alive <= 1) {
                continue;
            }
        } else {
            if (present.empty()) {
                present.assign(names.size(), 0);
                for (std::size_t q = self_rules; q < rules.size(); ++q) {
                    for (int id : candidates[q]) {
                        if (dag.graph.slots[id].alive()) {
                            present[cls[id]] = 1;
                        }
                    }
                }
            }
            if (!present[first] || !present[second]) {
                continue;
            }
        }
        const int mark = static_cast<int>(r) + 1;
        run_ids.clear();
        run_ends.clear();
        collect_runs(dag.graph, ids, cls, first, second, mark, stamp, run_ids, run_ends);
        const GateName g_name(g);
        const GateName v_name(v);
        const int arity = self
                              ? self_inverse_arity_.at(g)
                              : static_cast<int>(inverse_pairs[r - self_rules].gate.operation_type);
        // Only runs of two or more gates can cancel. Their slots and nodes lie far apart, so
        // those of the runs a few places ahead are asked for while one is worked on.
        long_runs.clear();
        std::size_t begin = 0;
        for (std::size_t end : run_ends) {
            if (end - begin >= 2) {
                long_runs.emplace_back(begin, end);
            }
            begin = end;
        }
        for (std::size_t j = 0; j < long_runs.size(); ++j) {
            stop_point();
            if (j + 2 * kRunsAhead < long_runs.size()) {
                const auto [from, to] = long_runs[j + 2 * kRunsAhead];
                for (std::size_t i = from; i < to; ++i) {
                    __builtin_prefetch(&dag.graph.slots[run_ids[i]]);
                }
            }
            if (j + kRunsAhead < long_runs.size()) {
                const auto [from, to] = long_runs[j + kRunsAhead];
                for (std::size_t i = from; i < to; ++i) {
                    __builtin_prefetch(dag.graph.slots[run_ids[i]].node.get());
                }
                // A removal joins the nodes around the run: their slots are written then.
                for (const Edge& e : dag.graph.slots[run_ids[from]].in) {
                    __builtin_prefetch(&dag.graph.slots[static_cast<std::size_t>(e.node)]);
                }
                for (const Edge& e : dag.graph.slots[run_ids[to - 1]].out) {
                    __builtin_prefetch(&dag.graph.slots[static_cast<std::size_t>(e.node)]);
                }
            }
            const auto [first_id, end] = long_runs[j];
            run.clear();
            for (std::size_t i = first_id; i < end; ++i) {
                run.push_back(dag.graph.slots[run_ids[i]].node.get());
            }
            removed += self ? cancel_self_inverse_run(dag, run, g_name, arity, chunk)
                            : cancel_pair_run(dag, run, g_name, v_name, arity);
        }
    }
    if (verbose) {
        std::clog << name() << ": " << removed << " gates reduced\n";
    }
    return removed;
}

std::string InverseCancellation::name() const { return "InverseCancellation"; }

}  // namespace vexa
