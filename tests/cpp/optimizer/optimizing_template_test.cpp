#include "optimizer/optimizing_template.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "support/level2_circuits.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::circuit_unitary;
using test_support::qasm_ops;

/// New operations of a template circuit, wire w moved to wire_map[w] (when given), every rz
/// given an angle so that the oracle can read it.
OperationList oracle_ops(const DAGCircuit& circuit, const std::vector<int>& wire_map = {}) {
    OperationList ops;
    for (const DAGOpNode* n : circuit.topological_op_nodes()) {
        std::vector<int> targets = n->qargs.to_vector();
        for (int& t : targets) {
            t = wire_map.empty() ? t : wire_map[t];
        }
        std::vector<double> params;
        if (n->op->name == "rz") {
            params.push_back(0.7);
        }
        ops.push_back(create_gate(n->op->name, targets, params, false));
    }
    return ops;
}

OperationList concat(OperationList a, const OperationList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct TemplateList {
    const char* label;
    std::vector<OptimizingTemplate> (*generate)();
    std::size_t size;
};

const TemplateList kLists[] = {
    {"Hadamard", generate_hadamard_gate_templates, 5},
    {"RzCommute", generate_rz_commute_templates, 5},
    {"CxCommuteCtrl", generate_cx_commute_ctrl_templates, 2},
    {"CxCommuteTarg", generate_cx_commute_targ_templates, 3},
};

TEST(OptimizingTemplate, HadamardReplacementsEqualTheirPatterns) {
    const std::vector<int> credits = {1, 1, 4, 2, 2};
    std::vector<OptimizingTemplate> templates = generate_hadamard_gate_templates();
    ASSERT_EQ(templates.size(), 5u);
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const OptimizingTemplate& t = templates[i];
        ASSERT_TRUE(t.replacement.has_value());
        const int n = t.pattern.width();
        EXPECT_TRUE(
            test_support::same_unitary_up_to_phase(circuit_unitary(oracle_ops(*t.replacement), n),
                                                   circuit_unitary(oracle_ops(t.pattern), n)))
            << "template " << i + 1;
        // The credit is the number of h gates the rewrite saves.
        auto h_count = [](const DAGCircuit& c) {
            auto counts = c.count_ops();
            return counts.count("h") ? counts.at("h") : 0;
        };
        EXPECT_EQ(h_count(t.pattern) - h_count(*t.replacement), credits[i]) << "template " << i + 1;
        EXPECT_EQ(t.credit, credits[i]);
        EXPECT_EQ(t.anchor_wire, 0);
    }
}

/// Each commutation pattern commutes with the gate it lets a walk pass: an rz on the anchor
/// wire, or a cx with its control (or target) on the anchor wire and the other qubit on a wire
/// of its own.
TEST(OptimizingTemplate, CommutationPatternsCommute) {
    struct Case {
        const char* label;
        std::vector<OptimizingTemplate> templates;
        std::string gate;  // "rz", "ctrl", "targ"
    };
    Case cases[] = {{"RzCommute", generate_rz_commute_templates(), "rz"},
                    {"CxCommuteCtrl", generate_cx_commute_ctrl_templates(), "ctrl"},
                    {"CxCommuteTarg", generate_cx_commute_targ_templates(), "targ"}};
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.templates.size(); ++i) {
            const OptimizingTemplate& t = c.templates[i];
            EXPECT_FALSE(t.replacement.has_value());
            EXPECT_EQ(t.credit, 0);
            const int n = t.pattern.width() + 1;
            const int extra = n - 1;
            OperationList gate = {c.gate == "rz" ? create_gate("rz", {t.anchor_wire}, {0.3}, false)
                                  : c.gate == "ctrl"
                                      ? create_gate("cx", {t.anchor_wire, extra}, {}, false)
                                      : create_gate("cx", {extra, t.anchor_wire}, {}, false)};
            OperationList pattern = oracle_ops(t.pattern);
            EXPECT_TRUE(test_support::same_unitary(circuit_unitary(concat(gate, pattern), n),
                                                   circuit_unitary(concat(pattern, gate), n)))
                << c.label << " template " << i + 1;
        }
    }
}

/// Each template, laid on other qubits inside a larger circuit with gates before and after it
/// on its wires, matches at its start node with one entry per pattern operation.
TEST(OptimizingTemplate, MatchesEmbeddedPatterns) {
    const std::vector<int> wire_map = {5, 2, 7};
    for (const TemplateList& list : kLists) {
        std::vector<OptimizingTemplate> templates = list.generate();
        ASSERT_EQ(templates.size(), list.size) << list.label;
        for (std::size_t i = 0; i < templates.size(); ++i) {
            const OptimizingTemplate& t = templates[i];
            OperationList pattern = oracle_ops(t.pattern, wire_map);
            OperationList ops = qasm_ops("y q[5]; y q[2]; y q[7]; cx q[0],q[1]; swap q[3],q[4];");
            ops = concat(ops, pattern);
            ops = concat(ops, qasm_ops("y q[5]; y q[2]; y q[7]; ccx q[0],q[1],q[3];"));
            DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
            // The start node: the first pattern operation on the anchor wire.
            DAGOpNode* start = nullptr;
            std::map<const BaseOperation*, DAGOpNode*> by_op;
            for (DAGOpNode* n : dag.op_nodes()) {
                by_op[n->op.get()] = n;
            }
            for (const auto& op : pattern) {
                if (start == nullptr && op->targets.end() != std::find(op->targets.begin(),
                                                                       op->targets.end(),
                                                                       wire_map[t.anchor_wire])) {
                    start = by_op.at(op.get());
                }
            }
            auto match = t.compare(dag, start, wire_map[t.anchor_wire]);
            EXPECT_EQ(match.size(), pattern.size()) << list.label << " template " << i + 1;
            for (const auto& [pattern_id, node] : match) {
                const auto* p = static_cast<const DAGOpNode*>(t.pattern.node(pattern_id));
                EXPECT_EQ(p->op->name, node->op->name);
                ASSERT_EQ(p->qargs.size(), node->qargs.size());
                for (std::size_t k = 0; k < p->qargs.size(); ++k) {
                    EXPECT_EQ(wire_map[p->qargs[k]], node->qargs[k]);
                }
            }
            // Anchored on a qubit the start node does not act on: no match.
            EXPECT_TRUE(t.compare(dag, start, 3).empty());
        }
    }
}

/// The DAG of `body`, with its operation nodes in the order of the input list.
struct Searched {
    DAGCircuit dag;
    std::vector<DAGOpNode*> by_index;
};

Searched searched(const std::string& body) {
    OperationList ops = qasm_ops(body);
    Searched s{DAGCircuit::ir_to_dag(ops), {}};
    std::map<const BaseOperation*, DAGOpNode*> by_op;
    for (DAGOpNode* n : s.dag.op_nodes()) {
        by_op[n->op.get()] = n;
    }
    for (const auto& op : ops) {
        s.by_index.push_back(by_op.at(op.get()));
    }
    return s;
}

TEST(OptimizingTemplate, MatchEdgeCases) {
    std::vector<OptimizingTemplate> hadamard = generate_hadamard_gate_templates();
    std::vector<OptimizingTemplate> rz = generate_rz_commute_templates();
    {
        // A t between the h and the cx breaks the adjacency on wire 0.
        Searched s = searched("h q[0]; h q[1]; t q[0]; cx q[0],q[1]; h q[0]; h q[1];");
        EXPECT_TRUE(hadamard[2].compare(s.dag, s.by_index[0], 0).empty());
        Searched ok = searched("h q[0]; h q[1]; cx q[0],q[1]; h q[0]; h q[1];");
        EXPECT_EQ(hadamard[2].compare(ok.dag, ok.by_index[0], 0).size(), 5u);
    }
    {
        // cx anchored at its control matches from the control only.
        Searched s = searched("cx q[5],q[2];");
        EXPECT_EQ(rz[2].compare(s.dag, s.by_index[0], 5).size(), 1u);
        EXPECT_TRUE(rz[2].compare(s.dag, s.by_index[0], 2).empty());
    }
    {
        // Wire 1 would have to be both 3 and 4.
        Searched s = searched("cx q[3],q[4]; cx q[4],q[3]; cx q[3],q[4];");
        EXPECT_TRUE(rz[3].compare(s.dag, s.by_index[0], 4).empty());
        Searched ok = searched("cx q[3],q[4]; cx q[4],q[6]; cx q[3],q[4];");
        EXPECT_EQ(rz[3].compare(ok.dag, ok.by_index[0], 4).size(), 3u);
    }
    {
        // cx rz cx matches with any angle, only when nothing else acts between the two cx.
        Searched s = searched("cx q[1],q[2]; rz(0.123) q[2]; cx q[1],q[2];");
        EXPECT_EQ(rz[1].compare(s.dag, s.by_index[0], 2).size(), 3u);
        Searched on_control = searched("cx q[1],q[2]; rz(0.1) q[2]; x q[1]; cx q[1],q[2];");
        EXPECT_TRUE(rz[1].compare(on_control.dag, on_control.by_index[0], 2).empty());
        Searched on_target = searched("cx q[1],q[2]; rz(0.1) q[2]; x q[2]; cx q[1],q[2];");
        EXPECT_TRUE(rz[1].compare(on_target.dag, on_target.by_index[0], 2).empty());
    }
    {
        // A null node, and a name mismatch at the start node.
        Searched s = searched("x q[0]; h q[0]; s q[0]; h q[0];");
        EXPECT_TRUE(hadamard[0].compare(s.dag, nullptr, 0).empty());
        EXPECT_TRUE(hadamard[0].compare(s.dag, s.by_index[0], 0).empty());
        EXPECT_EQ(hadamard[0].compare(s.dag, s.by_index[1], 0).size(), 3u);
    }
}

TEST(OptimizingTemplate, MalformedOperationsNeverMatch) {
    std::vector<OptimizingTemplate> rz = generate_rz_commute_templates();
    std::vector<OptimizingTemplate> ctrl = generate_cx_commute_ctrl_templates();
    auto plain = [](const char* name, std::vector<int> targets, std::vector<double> params) {
        return std::make_shared<BaseOperation>(
            name, std::move(targets), std::move(params), SINGLE_QUBIT_OPERATION);
    };
    // A "cx" on one qubit against the two-qubit pattern cx.
    DAGCircuit narrow = DAGCircuit::ir_to_dag({plain("cx", {0}, {})});
    EXPECT_TRUE(ctrl[0].compare(narrow, narrow.op_nodes()[0], 0).empty());
    EXPECT_FALSE(ctrl[0].matches(narrow, narrow.op_nodes()[0], 0));
    EXPECT_EQ(ctrl[0].match_end(narrow, narrow.op_nodes()[0], 0, -1), nullptr);
    std::vector<std::pair<int, DAGOpNode*>> pairs;
    EXPECT_FALSE(ctrl[0].match_pairs(narrow, narrow.op_nodes()[0], 0, pairs));
    // An rz without its angle, as the start node and inside cx rz cx.
    DAGCircuit bare = DAGCircuit::ir_to_dag({plain("rz", {0}, {})});
    EXPECT_TRUE(ctrl[1].compare(bare, bare.op_nodes()[0], 0).empty());
    EXPECT_FALSE(ctrl[1].matches(bare, bare.op_nodes()[0], 0));
    EXPECT_EQ(ctrl[1].match_end(bare, bare.op_nodes()[0], 0, -1), nullptr);
    EXPECT_FALSE(ctrl[1].match_pairs(bare, bare.op_nodes()[0], 0, pairs));
    OperationList inside = qasm_ops("cx q[0],q[1];");
    inside.push_back(plain("rz", {1}, {}));
    inside.push_back(create_gate("cx", {0, 1}, {}, false));
    DAGCircuit with_bare = DAGCircuit::ir_to_dag(inside);
    EXPECT_TRUE(rz[1].compare(with_bare, with_bare.topological_op_nodes()[0], 1).empty());
    EXPECT_FALSE(rz[1].matches(with_bare, with_bare.topological_op_nodes()[0], 1));
    EXPECT_FALSE(rz[1].match_pairs(with_bare, with_bare.topological_op_nodes()[0], 1, pairs));
    // An anchor wire the pattern does not have.
    OptimizingTemplate odd(DAGCircuit::ir_to_dag(qasm_ops("x q[0];")), 3, 0);
    DAGCircuit x = DAGCircuit::ir_to_dag(qasm_ops("x q[0];"));
    EXPECT_TRUE(odd.compare(x, x.op_nodes()[0], 0).empty());
}

// The walks' light match against the full one, at every node and qubit of seeded circuits that
// plant the commuting sub-circuits: the same end node, and null exactly where compare finds
// nothing or a matched node acts on the avoided qubit. The scans' test of a start agrees with
// compare too, for the Hadamard templates as well.
TEST(OptimizingTemplate, MatchEndAgreesWithCompare) {
    std::vector<OptimizingTemplate> templates = generate_rz_commute_templates();
    for (auto make : {generate_cx_commute_ctrl_templates,
                      generate_cx_commute_targ_templates,
                      generate_hadamard_gate_templates}) {
        for (OptimizingTemplate& t : make()) {
            templates.push_back(std::move(t));
        }
    }
    int ends = 0;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        DAGCircuit dag = DAGCircuit::ir_to_dag(
            test_support::random_level2_circuit(seed, 4, 120, {"h", "x", "s", "rz", "cx", "cz"}));
        for (DAGOpNode* node : dag.op_nodes()) {
            for (int q : node->qargs) {
                for (const OptimizingTemplate& t : templates) {
                    const std::unordered_map<int, DAGOpNode*> match = t.compare(dag, node, q);
                    EXPECT_EQ(t.matches(dag, node, q), !match.empty())
                        << "seed " << seed << " node " << node->id << " qubit " << q;
                    for (int avoid : {-1, 0, 1, 2, 3}) {
                        DAGOpNode* expected = nullptr;
                        if (!match.empty()) {
                            expected = match.at(t.last_anchor_node_id());
                            for (const auto& [id, m] : match) {
                                if (std::find(m->qargs.begin(), m->qargs.end(), avoid) !=
                                    m->qargs.end()) {
                                    expected = nullptr;
                                }
                            }
                        }
                        EXPECT_EQ(t.match_end(dag, node, q, avoid), expected)
                            << "seed " << seed << " node " << node->id << " qubit " << q;
                        ends += expected != nullptr ? 1 : 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(ends, 100);  // the planted sub-circuits match often
}

// The scans' single match against the map: at every node and qubit of seeded circuits, a match
// exactly where compare finds one, with the map's entries in the order the map lists them (the
// Hadamard rewrite takes its nodes in that order), and a buffer left from an earlier match
// replaced, not added to.
TEST(OptimizingTemplate, MatchPairsListCompare) {
    std::vector<OptimizingTemplate> templates = generate_hadamard_gate_templates();
    for (auto make : {generate_rz_commute_templates,
                      generate_cx_commute_ctrl_templates,
                      generate_cx_commute_targ_templates}) {
        for (OptimizingTemplate& t : make()) {
            templates.push_back(std::move(t));
        }
    }
    int found = 0;
    std::vector<std::pair<int, DAGOpNode*>> pairs;
    for (std::uint32_t seed = 11; seed <= 16; ++seed) {
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_level2_circuit(
            seed, 4, 150, {"h", "x", "s", "sdg", "rz", "cx", "cz"}));
        for (DAGOpNode* node : dag.op_nodes()) {
            for (int q : node->qargs) {
                for (const OptimizingTemplate& t : templates) {
                    const std::unordered_map<int, DAGOpNode*> match = t.compare(dag, node, q);
                    const bool matched = t.match_pairs(dag, node, q, pairs);
                    ASSERT_EQ(matched, !match.empty())
                        << "seed " << seed << " node " << node->id << " qubit " << q;
                    if (!matched) {
                        continue;
                    }
                    const std::vector<std::pair<int, DAGOpNode*>> listed(match.begin(),
                                                                         match.end());
                    EXPECT_EQ(pairs, listed)
                        << "seed " << seed << " node " << node->id << " qubit " << q;
                    found += t.replacement ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(found, 20);  // the Hadamard patterns are planted often enough to match
}

/// The operation node joined to `node` on `wire` forward or back, or null; the graph read in
/// the plainest way, apart from the matcher's own steps.
const DAGOpNode* wire_neighbour(const DAGCircuit& dag,
                                const DAGOpNode* node,
                                int wire,
                                bool forward) {
    const int id = dag.graph.neighbour_on_wire(node->id, wire, forward);
    if (id < 0 || !dag.graph.slots[static_cast<std::size_t>(id)].node->is_op()) {
        return nullptr;
    }
    return static_cast<const DAGOpNode*>(dag.graph.slots[static_cast<std::size_t>(id)].node.get());
}

/// The match as the matcher's contract words it, found by spreading from the start over every
/// wire edge of every matched pattern node and checking each one, the edges back to nodes
/// already matched included: pattern id -> DAG node, empty when some edge fails.
std::map<int, const DAGOpNode*> edge_by_edge_match(const OptimizingTemplate& t,
                                                   const DAGCircuit& dag,
                                                   const DAGOpNode* node,
                                                   int qubit) {
    const DAGOpNode* start = t.start_node();
    std::map<int, const DAGOpNode*> match;
    std::map<int, int> qubit_of_wire{{t.anchor_wire, qubit}};
    const auto take = [&](const DAGOpNode* p, const DAGOpNode* d) {
        if (d == nullptr || d->op->name != p->op->name || d->qargs.size() != p->qargs.size()) {
            return false;
        }
        for (std::size_t k = 0; k < p->qargs.size(); ++k) {
            const auto [at, added] = qubit_of_wire.emplace(p->qargs[k], d->qargs[k]);
            if (!added && at->second != d->qargs[k]) {
                return false;
            }
        }
        match.emplace(p->id, d);
        return true;
    };
    if (start == nullptr || !take(start, node)) {
        return {};
    }
    std::vector<const DAGOpNode*> open{start};
    while (!open.empty()) {
        const DAGOpNode* p = open.back();
        open.pop_back();
        for (int wire : p->qargs) {
            for (bool forward : {false, true}) {
                const DAGOpNode* pn = wire_neighbour(t.pattern, p, wire, forward);
                if (pn == nullptr) {
                    continue;
                }
                const DAGOpNode* dn =
                    wire_neighbour(dag, match.at(p->id), qubit_of_wire.at(wire), forward);
                const auto known = match.find(pn->id);
                if (known != match.end()) {
                    if (known->second != dn) {
                        return {};
                    }
                } else if (take(pn, dn)) {
                    open.push_back(pn);
                } else {
                    return {};
                }
            }
        }
    }
    return match;
}

// Every template at every node and qubit of seeded circuits dense in cx, whose wires cross
// often, against a matcher that checks every edge of the pattern: the same nodes, or none.
// Near misses (another operation between two matched ones on a wire that a match reaches by
// two routes) are planted explicitly too.
TEST(OptimizingTemplate, CompareChecksEveryPatternEdge) {
    std::vector<OptimizingTemplate> templates;
    for (auto make : {generate_rz_commute_templates,
                      generate_cx_commute_ctrl_templates,
                      generate_cx_commute_targ_templates,
                      generate_hadamard_gate_templates}) {
        for (OptimizingTemplate& t : make()) {
            templates.push_back(std::move(t));
        }
    }
    std::vector<OperationList> circuits = {
        qasm_ops("cx q[3],q[4]; cx q[4],q[6]; x q[4]; cx q[3],q[4];"),
        qasm_ops("cx q[3],q[4]; cx q[4],q[6]; cx q[3],q[4];"),
        qasm_ops("cx q[0],q[1]; rz(0.2) q[1]; h q[1]; cx q[0],q[1];"),
        qasm_ops("h q[1]; cx q[0],q[1]; x q[0]; h q[1];"),
    };
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        circuits.push_back(
            test_support::random_level2_circuit(seed, 3, 150, {"h", "x", "s", "sdg", "rz", "cx"}));
    }
    int matched = 0;
    int refused = 0;
    for (const OperationList& ops : circuits) {
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        for (DAGOpNode* node : dag.op_nodes()) {
            for (int q : node->qargs) {
                for (const OptimizingTemplate& t : templates) {
                    const std::map<int, const DAGOpNode*> expected =
                        edge_by_edge_match(t, dag, node, q);
                    const std::unordered_map<int, DAGOpNode*> found = t.compare(dag, node, q);
                    const std::map<int, const DAGOpNode*> ordered(found.begin(), found.end());
                    EXPECT_EQ(ordered, expected) << "node " << node->id << " qubit " << q;
                    EXPECT_EQ(t.matches(dag, node, q), !expected.empty());
                    if (!expected.empty()) {
                        ++matched;
                    } else if (node->op->name == t.start_node()->op->name) {
                        ++refused;
                    }
                }
            }
        }
    }
    EXPECT_GT(matched, 100);
    EXPECT_GT(refused, 100);
    // The planted near miss: the x between the second and the last cx on q[4].
    DAGCircuit near = DAGCircuit::ir_to_dag(circuits[0]);
    DAGCircuit exact = DAGCircuit::ir_to_dag(circuits[1]);
    EXPECT_TRUE(templates[3].compare(near, near.topological_op_nodes()[0], 4).empty());
    EXPECT_EQ(templates[3].compare(exact, exact.topological_op_nodes()[0], 4).size(), 3u);
}

TEST(OptimizingTemplate, FilterByBasis) {
    std::vector<OptimizingTemplate> hadamard = generate_hadamard_gate_templates();
    EXPECT_TRUE(filter_templates_by_basis(hadamard, {}, true).empty());
    auto selected = filter_templates_by_basis(hadamard, {"h", "s"}, true);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], &hadamard[0]);
    // With the replacement's names counted, sdg is missing.
    EXPECT_TRUE(filter_templates_by_basis(hadamard, {"h", "s"}, false).empty());
    auto all = filter_templates_by_basis(hadamard, {"h", "s", "sdg", "cx"}, false);
    ASSERT_EQ(all.size(), 5u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i], &hadamard[i]);
    }
    EXPECT_EQ(filter_templates_by_basis(hadamard, {"h", "cx"}, true),
              std::vector<const OptimizingTemplate*>{&hadamard[2]});
}

}  // namespace
}  // namespace vexa
