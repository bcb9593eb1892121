#include "optimizer/inverse_cancellation.hpp"

#include <iostream>
#include <map>
#include <stdexcept>

#include "core/stop_point.hpp"

namespace vexa {

namespace {

const std::map<std::string, std::string>& inverse_names() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::map<std::string, std::string>& kTable =
        *new std::map<std::string, std::string>(
            {{"s", "sdg"}, {"sdg", "s"}, {"t", "tdg"}, {"tdg", "t"}});
    return kTable;
}

/// The node as an operation node named `name` on `arity` qubits, or null.
DAGOpNode* named_op(DAGNode* node, const std::string& name, int arity) {
    if (node == nullptr || !node->is_op()) {
        return nullptr;
    }
    auto* op_node = static_cast<DAGOpNode*>(node);
    if (op_node->op->name != name || static_cast<int>(op_node->qargs.size()) != arity) {
        return nullptr;
    }
    return op_node;
}

/// For every slot, the index in `names` of its operation's name, or -1: one sequential pass
/// over the nodes, after which the run collection reads a byte per id instead of the node.
std::vector<signed char> name_classes(const DAGCircuit& dag,
                                      const std::vector<const std::string*>& names) {
    const auto& slots = dag.graph.slots;
    std::vector<signed char> cls(slots.size(), -1);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const DAGNode* node = slots[i].node.get();
        if (!node->is_op()) {
            continue;
        }
        const std::string& name = static_cast<const DAGOpNode*>(node)->op->name;
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (name == *names[k]) {
                cls[i] = static_cast<signed char>(k);
                break;
            }
        }
    }
    return cls;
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
    const std::vector<int> order = dag.graph.topo_order();
    int removed = 0;
    if (!self_inverse_names.empty()) {
        removed = run_on_self_inverse(dag, order);
    }
    if (!inverse_pairs.empty()) {
        removed += run_on_inverse_pairs(dag, order);
    }
    if (verbose) {
        std::clog << name() << ": " << removed << " gates reduced\n";
    }
    return removed;
}

std::string InverseCancellation::name() const { return "InverseCancellation"; }

int InverseCancellation::run_on_self_inverse(DAGCircuit& dag, const std::vector<int>& order) const {
    const auto counts = dag.count_ops();
    std::vector<const std::string*> names;
    for (const std::string& g : self_inverse_names) {
        names.push_back(&g);
    }
    const std::vector<signed char> cls = name_classes(dag, names);
    int removed = 0;
    signed char index = -1;
    for (const std::string& g : self_inverse_names) {
        ++index;
        auto count = counts.find(g);
        if (count == counts.end() || count->second <= 1) {
            continue;
        }
        const int arity = self_inverse_arity_.at(g);
        // The graph's runs directly: the same chains as the DAG's run set, without ordering
        // them into a set, and with a name test that hashes nothing.
        auto is_g = [&cls, index](int id) { return cls[id] == index; };
        for (const auto& run : dag.graph.collect_runs_by_id(is_g, &order)) {
            stop_point();
            // Cut the run where the qubits change; each chunk of k equal gates keeps k mod 2.
            std::vector<DAGOpNode*> chunk;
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
                const DAGOpNode* next =
                    i + 1 < run.size() ? named_op(run[i + 1], g, arity) : nullptr;
                if (next == nullptr || next->qargs != node->qargs) {
                    close();
                }
            }
        }
    }
    return removed;
}

int InverseCancellation::run_on_inverse_pairs(DAGCircuit& dag,
                                              const std::vector<int>& order) const {
    const auto counts = dag.count_ops();
    std::vector<const std::string*> names;
    for (const InverseGateRule& rule : inverse_pairs) {
        names.push_back(&rule.gate.name);
        names.push_back(&rule.inverse->name);
    }
    // A name may stand in several rules: each node is classed by its first occurrence, and a
    // rule accepts every index that holds one of its two names.
    const std::vector<signed char> cls = name_classes(dag, names);
    int removed = 0;
    for (const InverseGateRule& rule : inverse_pairs) {
        const std::string& g = rule.gate.name;
        const std::string& v = rule.inverse->name;
        if (counts.count(g) == 0 || counts.count(v) == 0) {
            continue;
        }
        const int arity = static_cast<int>(rule.gate.operation_type);
        auto is_g_or_v = [&cls, &names, &g, &v](int id) {
            const signed char k = cls[id];
            return k >= 0 && (*names[k] == g || *names[k] == v);
        };
        for (const auto& run : dag.graph.collect_runs_by_id(is_g_or_v, &order)) {
            stop_point();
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
        }
    }
    return removed;
}

}  // namespace vexa
