// Oracles of a transpiled circuit, shared by the transpile tests: every operation in the basis,
// every two-qubit gate on a coupled pair, and the input's unitary and measurements recovered
// through the reported qubit mappings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "core/non_gate_operations.hpp"
#include "support/routing_builders.hpp"
#include "support/unitary_oracle.hpp"
#include "transpile/transpile.hpp"

namespace test_support {

/// Every operation of `ops` is named in `basis` or is a measure, reset or barrier ("sync").
inline ::testing::AssertionResult all_in_basis(const vexa::OperationList& ops,
                                               const std::vector<std::string>& basis) {
    std::set<std::string> allowed(basis.begin(), basis.end());
    allowed.insert({"measure", "reset", "sync"});
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (allowed.count(ops[i]->name) == 0) {
            return ::testing::AssertionFailure()
                   << "operation " << i << " (" << ops[i]->name << ") is outside the basis";
        }
    }
    return ::testing::AssertionSuccess();
}

/// Every operation of `ops` on two or more qubits is a two-qubit gate on an edge of `edges`
/// (either orientation).
inline ::testing::AssertionResult two_qubit_gates_on_edges(const vexa::OperationList& ops,
                                                           const Edges& edges) {
    std::set<std::pair<int, int>> coupled;
    for (const auto& [a, b] : edges) {
        coupled.emplace(a, b);
        coupled.emplace(b, a);
    }
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const auto& t = ops[i]->targets;
        if (ops[i]->name == "sync" || t.size() < 2) continue;
        if (t.size() > 2 || coupled.count({t[0], t[1]}) == 0) {
            return ::testing::AssertionFailure()
                   << "operation " << i << " (" << ops[i]->name << ") is not on a coupled pair";
        }
    }
    return ::testing::AssertionSuccess();
}

/// The transpiled `result` does what `input` (gates, barriers and terminal measurements on
/// `num_logical` qubits) does: started with logical qubit l on physical initial_mapping[l] and
/// every other physical qubit in |0>, it ends with the input's state on final_mapping[l] and
/// |0> elsewhere (one global phase for all inputs), and measures final_mapping[l] into the bits
/// the input measured l into. Without a routing (empty mappings) physical qubit l is logical
/// qubit l. A routed circuit without measurements measures each used logical qubit into the bit
/// of its rank among them. Only the physical qubits the result touches are simulated; more than
/// `max_qubits` of them fail the check.
inline ::testing::AssertionResult same_circuit_through_mappings(const vexa::OperationList& input,
                                                                int num_logical,
                                                                const vexa::TranspileResult& result,
                                                                int max_qubits = 10) {
    const bool routed = !result.initial_mapping.empty() || !result.final_mapping.empty();
    const auto placed = [&](const std::vector<int>& mapping, int l) {
        if (!routed) return l;
        return l < static_cast<int>(mapping.size()) ? mapping[l] : -1;
    };
    using Measurement = std::pair<int, std::vector<int>>;
    vexa::OperationList in_gates;
    vexa::OperationList out_gates;
    std::vector<Measurement> in_measures;
    std::multiset<Measurement> out_measures;
    for (const auto& op : input) {
        if (op->name == "measure") {
            in_measures.emplace_back(op->targets.at(0),
                                     dynamic_cast<const vexa::Measure&>(*op).cbits);
        } else {
            in_gates.push_back(op);
        }
    }
    for (const auto& op : result.basis_gate_list) {
        if (op->name != "measure") {
            out_gates.push_back(op);
            continue;
        }
        const auto* measure = dynamic_cast<const vexa::Measure*>(op.get());
        if (measure == nullptr) {
            return ::testing::AssertionFailure() << "a measurement lost its classical bits";
        }
        out_measures.emplace(measure->targets.at(0), measure->cbits);
    }

    // Logical qubits with a place; the others must be idle.
    std::vector<int> used;
    for (int l = 0; l < num_logical; ++l) {
        const int start = placed(result.initial_mapping, l);
        const int end = placed(result.final_mapping, l);
        if ((start < 0) != (end < 0)) {
            return ::testing::AssertionFailure() << "logical qubit " << l << " placed only once";
        }
        if (start >= 0) {
            used.push_back(l);
            continue;
        }
        for (const auto& op : input) {
            if (std::count(op->targets.begin(), op->targets.end(), l) != 0) {
                return ::testing::AssertionFailure() << "logical qubit " << l << " is used but "
                                                     << "has no place";
            }
        }
    }
    std::map<int, int> compact;  // physical qubit -> simulated qubit
    for (int l : used) {
        compact[placed(result.initial_mapping, l)] = 0;
        compact[placed(result.final_mapping, l)] = 0;
    }
    for (const auto& op : result.basis_gate_list) {
        for (int t : op->targets) compact[t] = 0;
    }
    int next = 0;
    for (auto& entry : compact) entry.second = next++;
    if (next > max_qubits) {
        return ::testing::AssertionFailure() << "the result touches " << next << " qubits";
    }
    std::vector<int> rank(num_logical, -1);
    for (std::size_t i = 0; i < used.size(); ++i) rank[used[i]] = static_cast<int>(i);

    const auto relabel = [](const vexa::OperationList& ops, auto&& index_of) {
        vexa::OperationList out;
        for (const auto& op : ops) {
            std::vector<int> targets;
            for (int t : op->targets) targets.push_back(index_of(t));
            out.push_back(std::make_shared<vexa::BaseOperation>(
                op->name, targets, op->arg_value, op->operation_type));
        }
        return out;
    };
    const int m = static_cast<int>(used.size());
    const Unitary logical =
        circuit_unitary(relabel(in_gates, [&](int t) { return rank.at(t); }), m);
    const Unitary physical =
        circuit_unitary(relabel(out_gates, [&](int t) { return compact.at(t); }), next);

    const auto index_on = [&](std::size_t bits, const std::vector<int>& mapping) {
        std::size_t index = 0;
        for (int i = 0; i < m; ++i) {
            if ((bits >> i) & 1) index |= std::size_t{1} << compact.at(placed(mapping, used[i]));
        }
        return index;
    };
    const std::size_t dim = std::size_t{1} << m;
    Complex overlap = 0.0;
    for (std::size_t j = 0; j < dim; ++j) {
        const std::size_t column = index_on(j, result.initial_mapping);
        for (std::size_t i = 0; i < dim; ++i) {
            overlap +=
                std::conj(logical(i, j)) * physical(index_on(i, result.final_mapping), column);
        }
    }
    if (std::abs(overlap) < 0.5 * static_cast<double>(dim)) {
        return ::testing::AssertionFailure() << "the result does not implement the input";
    }
    const Complex phase = overlap / std::abs(overlap);
    double worst = 0.0;
    std::vector<Complex> expected(physical.dim());
    for (std::size_t j = 0; j < dim; ++j) {
        std::fill(expected.begin(), expected.end(), Complex(0.0));
        for (std::size_t i = 0; i < dim; ++i) {
            expected[index_on(i, result.final_mapping)] = phase * logical(i, j);
        }
        const std::size_t column = index_on(j, result.initial_mapping);
        for (std::size_t r = 0; r < physical.dim(); ++r) {
            worst = std::max(worst, std::abs(physical(r, column) - expected[r]));
        }
    }
    if (worst > 1e-7) {
        return ::testing::AssertionFailure() << "the result differs from the input by " << worst;
    }

    std::multiset<Measurement> expected_measures;
    for (const auto& [l, cbits] : in_measures) {
        expected_measures.emplace(placed(result.final_mapping, l), cbits);
    }
    if (in_measures.empty() && routed) {
        for (int i = 0; i < m; ++i) {
            expected_measures.emplace(placed(result.final_mapping, used[i]), std::vector<int>{i});
        }
    }
    if (expected_measures != out_measures) {
        return ::testing::AssertionFailure() << "the measurements differ from the input's";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace test_support
