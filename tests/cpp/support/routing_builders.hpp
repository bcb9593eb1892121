// Builders and checkers shared by the mapping tests: coupling graphs of common chip shapes,
// seeded random circuits of routing gates, and the two oracles of a routed circuit (every
// two-qubit gate on a coupled pair; the logical circuit recovered through the placements).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "core/gate_factory.hpp"
#include "support/unitary_oracle.hpp"

namespace test_support {

using Edges = std::vector<std::pair<int, int>>;

inline vexa::GateOperation cx(int a, int b) {
    return vexa::GateOperation("cx", {a, b}, {}, vexa::DOUBLE_QUBIT_OPERATION);
}
inline vexa::GateOperation one(const char* name, int q) {
    return vexa::GateOperation(name, {q}, {});
}

/// "name t0 t1 ..." for each gate, so that a routed circuit compares as a list of lines.
inline std::vector<std::string> texts(const std::vector<vexa::GateOperation>& gates) {
    std::vector<std::string> out;
    for (const auto& g : gates) {
        std::string text = g.name;
        for (int t : g.targets) text += " " + std::to_string(t);
        out.push_back(text);
    }
    return out;
}

/// The message of the exception `fn` throws, or "<no exception>".
template <class Fn>
std::string message_of(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no exception>";
}

inline Edges line_chip(int n) {
    Edges edges;
    for (int i = 0; i + 1 < n; ++i) edges.emplace_back(i, i + 1);
    return edges;
}

inline Edges ring_chip(int n) {
    Edges edges = line_chip(n);
    edges.emplace_back(n - 1, 0);
    return edges;
}

inline Edges grid_chip(int rows, int cols) {
    Edges edges;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int q = r * cols + c;
            if (c + 1 < cols) edges.emplace_back(q, q + 1);
            if (r + 1 < rows) edges.emplace_back(q, q + cols);
        }
    }
    return edges;
}

/// The 127-qubit heavy-hex lattice: seven rows (14, 15, ..., 15, 14 qubits) joined by bridge
/// qubits at every fourth column, alternating offsets 0 and 2.
inline Edges heavy_hex_127() {
    Edges edges;
    int next = 0;
    std::vector<std::vector<int>> rows;  // column -> qubit id, -1 where a row has no qubit
    for (int r = 0; r < 7; ++r) {
        std::vector<int> row(15, -1);
        const int first = r == 6 ? 1 : 0;
        const int last = r == 0 ? 13 : 14;
        for (int c = first; c <= last; ++c) row[c] = next++;
        for (int c = first; c < last; ++c) edges.emplace_back(row[c], row[c + 1]);
        rows.push_back(row);
        if (r == 6) break;
        const int offset = r % 2 == 0 ? 0 : 2;
        std::vector<int> bridges;
        for (int c = offset; c < 15; c += 4) bridges.push_back(c);
        rows.push_back({});  // bridge placeholders filled below
        rows.back().assign(15, -1);
        for (int c : bridges) rows.back()[c] = next++;
    }
    // Link bridges to the rows above and below.
    for (size_t b = 1; b < rows.size(); b += 2) {
        for (int c = 0; c < 15; ++c) {
            const int q = rows[b][c];
            if (q < 0) continue;
            edges.emplace_back(rows[b - 1][c], q);
            edges.emplace_back(q, rows[b + 1][c]);
        }
    }
    return edges;
}

/// Two lines of `a` and `b` qubits, ids 0..a-1 and a..a+b-1, not joined.
inline Edges two_part_chip(int a, int b) {
    Edges edges = line_chip(a);
    for (int i = 0; i + 1 < b; ++i) edges.emplace_back(a + i, a + i + 1);
    return edges;
}

inline int chip_size(const Edges& edges) {
    int largest = -1;
    for (const auto& [a, b] : edges) largest = std::max({largest, a, b});
    return largest + 1;
}

/// A seeded random circuit of one- and two-qubit gates (with parameters where the gate takes
/// them) on qubits 0..num_qubits-1; `two_qubit_share` of them act on two qubits.
inline std::vector<vexa::GateOperation> random_circuit(int num_qubits,
                                                       int num_gates,
                                                       unsigned seed,
                                                       double two_qubit_share = 0.5) {
    static const std::vector<std::pair<std::string, int>> kOneQubit = {
        {"h", 0}, {"x", 0}, {"s", 0}, {"t", 0}, {"sx", 0}, {"rz", 1}, {"ry", 1}, {"u3", 3}};
    static const std::vector<std::pair<std::string, int>> kTwoQubit = {
        {"cx", 0}, {"cz", 0}, {"cy", 0}, {"rzz", 1}, {"cp", 1}, {"iswap", 0}, {"ch", 0}};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::uniform_int_distribution<int> qubit(0, num_qubits - 1);
    std::vector<vexa::GateOperation> gates;
    for (int i = 0; i < num_gates; ++i) {
        const bool two = num_qubits > 1 && coin(rng) < two_qubit_share;
        const auto& table = two ? kTwoQubit : kOneQubit;
        const auto& [name, params] =
            table[std::uniform_int_distribution<size_t>(0, table.size() - 1)(rng)];
        std::vector<double> args;
        for (int k = 0; k < params; ++k) args.push_back(angle(rng));
        std::vector<int> targets{qubit(rng)};
        if (two) {
            int b = qubit(rng);
            while (b == targets[0]) b = qubit(rng);
            targets.push_back(b);
        }
        gates.emplace_back(name,
                           targets,
                           args,
                           two ? vexa::DOUBLE_QUBIT_OPERATION : vexa::SINGLE_QUBIT_OPERATION,
                           false);
    }
    return gates;
}

/// Every operation of `routed` that acts on two qubits acts on an edge of `edges` (either
/// orientation).
template <class Op>
::testing::AssertionResult all_on_coupled_pairs(const std::vector<Op>& routed, const Edges& edges) {
    std::set<std::pair<int, int>> coupled;
    for (const auto& [a, b] : edges) {
        coupled.emplace(a, b);
        coupled.emplace(b, a);
    }
    for (size_t i = 0; i < routed.size(); ++i) {
        const auto& t = routed[i].targets;
        if (t.size() == 2 && coupled.count({t[0], t[1]}) == 0) {
            return ::testing::AssertionFailure() << "gate " << i << " (" << routed[i].name
                                                 << ") on uncoupled pair " << t[0] << "," << t[1];
        }
    }
    return ::testing::AssertionSuccess();
}

/// Reads `routed` (physical gates with "swap"s) back to logical gates by following the swaps
/// from `initial` (logical -> physical, over `num_physical` qubits) and checks that every
/// logical qubit sees the same gates in the same order as in `input`, and that the placement
/// reached is `final`. Inserted swaps are those named "swap" beyond the input's own swaps,
/// recognised by consuming the input's gates per qubit.
inline ::testing::AssertionResult same_logical_circuit(
    const std::vector<vexa::GateOperation>& input,
    const std::vector<vexa::GateOperation>& routed,
    const std::vector<int>& initial,
    const std::vector<int>& final_mapping,
    int num_physical) {
    const int num_logical = static_cast<int>(initial.size());
    std::vector<int> p2l(num_physical, -1);
    for (int l = 0; l < num_logical; ++l) p2l[initial[l]] = l;
    std::vector<int> l2p = initial;
    // Per logical qubit, the indexes of the input gates on it, in order.
    std::vector<std::vector<size_t>> expected(num_logical);
    for (size_t i = 0; i < input.size(); ++i) {
        for (int t : input[i].targets) expected[t].push_back(i);
    }
    std::vector<size_t> cursor(num_logical, 0);
    const auto next_is = [&](int l, size_t gate) {
        return cursor[l] < expected[l].size() && expected[l][cursor[l]] == gate;
    };
    for (size_t k = 0; k < routed.size(); ++k) {
        const auto& g = routed[k];
        std::vector<int> logical;
        for (int p : g.targets) logical.push_back(p2l[p]);
        // A gate of the input is matched when it is next on each of its qubits.
        bool matched = false;
        if (std::all_of(logical.begin(), logical.end(), [](int l) { return l >= 0; })) {
            const size_t candidate = expected[logical[0]].size() > cursor[logical[0]]
                                         ? expected[logical[0]][cursor[logical[0]]]
                                         : input.size();
            if (candidate < input.size() && input[candidate].targets == logical &&
                input[candidate].name == g.name && input[candidate].arg_value == g.arg_value &&
                std::all_of(
                    logical.begin(), logical.end(), [&](int l) { return next_is(l, candidate); })) {
                for (int l : logical) ++cursor[l];
                matched = true;
            }
        }
        if (matched) continue;
        if (g.name != "swap" || g.targets.size() != 2) {
            return ::testing::AssertionFailure()
                   << "routed gate " << k << " (" << g.name << ") is out of order";
        }
        const int p = g.targets[0];
        const int q = g.targets[1];
        std::swap(p2l[p], p2l[q]);
        if (p2l[p] >= 0) l2p[p2l[p]] = p;
        if (p2l[q] >= 0) l2p[p2l[q]] = q;
    }
    for (int l = 0; l < num_logical; ++l) {
        if (cursor[l] != expected[l].size()) {
            return ::testing::AssertionFailure() << "logical qubit " << l << " lost gates";
        }
    }
    if (l2p != final_mapping) {
        return ::testing::AssertionFailure() << "final mapping differs from the swaps' result";
    }
    return ::testing::AssertionSuccess();
}

/// The unitary check: `routed` on `num_physical` qubits, followed by swaps that return every
/// wire to its starting place, equals `input` with logical qubit l relabelled as initial[l]
/// (up to global phase). Ancilla wires fill the free physical qubits.
inline ::testing::AssertionResult same_unitary_through_placements(
    const std::vector<vexa::GateOperation>& input,
    const std::vector<vexa::GateOperation>& routed,
    const std::vector<int>& initial,
    int num_physical) {
    // Wire w starts on start[w]; logical qubits first, then ancillas on the free qubits.
    std::vector<int> start = initial;
    std::vector<bool> used(num_physical, false);
    for (int p : initial) used[p] = true;
    for (int p = 0; p < num_physical; ++p) {
        if (!used[p]) start.push_back(p);
    }
    vexa::OperationList routed_ops;
    std::vector<int> wire_at(num_physical);
    for (int w = 0; w < num_physical; ++w) wire_at[start[w]] = w;
    for (const auto& g : routed) {
        routed_ops.push_back(std::make_shared<vexa::BaseOperation>(g));
        if (g.name == "swap") std::swap(wire_at[g.targets[0]], wire_at[g.targets[1]]);
    }
    // Swap every wire back home.
    for (int p = 0; p < num_physical; ++p) {
        while (start[wire_at[p]] != p) {
            const int home = start[wire_at[p]];
            routed_ops.push_back(
                std::make_shared<vexa::BaseOperation>("swap",
                                                      std::vector<int>{p, home},
                                                      std::vector<double>{},
                                                      vexa::DOUBLE_QUBIT_OPERATION));
            std::swap(wire_at[p], wire_at[home]);
        }
    }
    vexa::OperationList input_ops;
    for (const auto& g : input) input_ops.push_back(std::make_shared<vexa::BaseOperation>(g));
    const Unitary logical = circuit_unitary(input_ops, num_physical);
    const Unitary expected = permute_qubits(logical, start);
    return same_unitary_up_to_phase(circuit_unitary(routed_ops, num_physical), expected, 1e-8);
}

}  // namespace test_support
