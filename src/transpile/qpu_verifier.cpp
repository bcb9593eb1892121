/*
 * Implements the checks every chip family shares. run_checks builds a fresh VerifyState and calls
 * check_qasm_syntax2, the virtual check_topology and the virtual check_depth_and_gate_count in
 * turn, stopping at the first false. Each failing check goes through fail, which sets passed and
 * message on that state. The syntax check fills operations and num_used_qubits, which the topology
 * and count checks read, so it must run first. The constructor validates the params before copying
 * them, and nothing writes the members afterwards.
 */
#include "transpile/qpu_verifier.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "import/qasm_to_ir.hpp"
#include "mapping/mapping_utils.hpp"
#include "transpile/gate_expansion.hpp"

namespace vexa {

namespace {

constexpr std::string_view kDeclaration = "OPENQASM";

// Both helpers compare the operation type's numeric value: above 1 counts as multi-qubit, above 0
// as a gate; lower values take no part in gate counts or depth.
bool is_multi_qubit(const BaseOperation& op) { return static_cast<int>(op.operation_type) > 1; }
bool is_gate(const BaseOperation& op) { return static_cast<int>(op.operation_type) > 0; }

int count_used_qubits(const OperationList& operations) {
    std::unordered_set<int> used;
    for (const auto& op : operations) {
        // A SYNC operation's targets are not counted, so a barrier alone never makes a qubit used.
        if (op->operation_type == SYNC) continue;
        used.insert(op->targets.begin(), op->targets.end());
    }
    return static_cast<int>(used.size());
}

// ASAP layering: a gate sits one layer above the latest of its qubits. Non-gates take no layer.
int gate_depth(const OperationList& operations) {
    std::unordered_map<int, int> layer_of;
    int depth = 0;
    for (const auto& op : operations) {
        if (!is_gate(*op)) continue;
        int layer = 0;
        for (int q : op->targets) {
            const auto it = layer_of.find(q);
            if (it != layer_of.end()) layer = std::max(layer, it->second);
        }
        // Example: h q0; cx q0,q1; h q1 gives layers 1, 2 and 3, so depth 3; an h q2 beside them
        // stays at layer 1.
        ++layer;
        for (int q : op->targets) layer_of[q] = layer;
        depth = std::max(depth, layer);
    }
    return depth;
}

// A coupling edge off the chip would let the topology checks count qubits the chip lacks.
const VerifyParams& checked(const VerifyParams& params) {
    if (params.bits < 0) {
        throw std::invalid_argument("Invalid VerifyParams: bits must not be negative, got " +
                                    std::to_string(params.bits));
    }
    for (const auto& [a, b] : params.coupling_list) {
        if (a < 0 || a >= params.bits || b < 0 || b >= params.bits) {
            throw std::invalid_argument("Invalid VerifyParams: coupling_list edge (" +
                                        std::to_string(a) + ", " + std::to_string(b) +
                                        ") has a qubit outside [0, " + std::to_string(params.bits) +
                                        ")");
        }
    }
    // Returned so the constructor can run the check inside its first member initializer, before
    // any member is copied.
    return params;
}

}  // namespace

QPUVerifier::QPUVerifier(const VerifyParams& params)
    : bits_(checked(params).bits),
      coupling_list_(params.coupling_list),
      edge_fidelities_(params.edge_fidelities),
      single_qubit_fidelities_(params.single_qubit_fidelities),
      target_bits_(params.target_bits) {}

bool QPUVerifier::fail(VerifyState& state, std::string message) {
    state.passed = false;
    state.message = std::move(message);
    return false;
}

VerifyResult QPUVerifier::run_checks(const std::string& qasm, bool verbose) const {
    VerifyState state;
    if (check_qasm_syntax2(qasm, state) && check_topology(state) &&
        check_depth_and_gate_count(state)) {
        // On success no check has touched the state, so passed is still true and message empty.
        return VerifyResult{state.passed, std::move(state.message)};
    }
    // Only failures are printed, and only to standard output.
    if (verbose) std::cout << state.message << std::endl;
    return VerifyResult{state.passed, std::move(state.message)};
}

bool QPUVerifier::check_qasm_syntax2(const std::string& qasm, VerifyState& state) const {
    const size_t declaration = qasm.find(kDeclaration);
    if (declaration == std::string::npos) {
        return fail(state, "QASM syntax error: OPENQASM declaration not found");
    }
    // The version text runs from just after the keyword to the next semicolon; leading spaces and
    // tabs are skipped.
    const size_t version_begin = declaration + kDeclaration.size();
    const size_t semicolon = qasm.find(';', version_begin);
    if (semicolon == std::string::npos) {
        return fail(state, "QASM syntax error: incomplete OPENQASM declaration");
    }
    size_t first = version_begin;
    while (first < semicolon && (qasm[first] == ' ' || qasm[first] == '\t')) ++first;
    if (first == semicolon) return fail(state, "QASM syntax error: missing version number");
    // At most three characters are compared: "2.0" and "2.05" pass, while "2" compares one
    // character against "2.0" and fails.
    if (qasm.compare(first, std::min<size_t>(3, semicolon - first), "2.0") != 0) {
        return fail(state, "QASM syntax error: only OPENQASM 2.0 is supported");
    }

    try {
        state.operations = qasm_to_ir(qasm).first;
    } catch (const std::exception& e) {
        // Some front-end errors own the text what() points into: read it inside the handler.
        const std::string reason = e.what();
        std::cerr << "QASM parse error: " << reason << std::endl;
        // Keeps operations empty after a failed parse, as VerifyState documents, so no later
        // reader sees a partial list.
        state.operations.clear();
        return fail(state, "QASM syntax error: failed to parse circuit");
    }
    // Counted before the measure rules so that the topology checks can read it later.
    state.num_used_qubits = count_used_qubits(state.operations);
    return check_measure_rules(state);
}

bool QPUVerifier::check_measure_rules(VerifyState& state) const {
    std::unordered_set<int> measured;
    bool seen_measure = false;
    for (const auto& op : state.operations) {
        if (op->operation_type == MEASURE) {
            for (int q : op->targets) {
                if (!measured.insert(q).second) {
                    return fail(state,
                                "QASM syntax error: qubit " + std::to_string(q) +
                                    " is measured more than once");
                }
            }
            seen_measure = true;
        } else if (seen_measure) {
            return fail(state,
                        "QASM syntax error: Measure gates must be at the end of the circuit");
        }
    }
    return true;
}

bool QPUVerifier::check_depth_and_gate_count(VerifyState& state) const {
    return check_depth_and_gate_count(200, 200, -1, state);
}

bool QPUVerifier::check_depth_and_gate_count(int max_depth,
                                             int max_two_qubit,
                                             int max_total,
                                             VerifyState& state) const {
    if (max_two_qubit != -1) {
        // Counted on the parsed list, so a three-qubit gate counts once here, whatever it expands
        // into.
        const auto n = std::count_if(state.operations.begin(),
                                     state.operations.end(),
                                     [](const auto& op) { return is_multi_qubit(*op); });
        if (n > max_two_qubit) {
            return fail(state,
                        "Gate count error: " + std::to_string(n) +
                            " multi-qubit gates exceed limit " + std::to_string(max_two_qubit));
        }
    }
    // The expansion runs even when every limit is -1, so its exceptions can escape this check
    // regardless.
    const auto expanded = decompose_gates_to_1q2q(state.operations);
    if (max_two_qubit != -1) {
        // Only DOUBLE_QUBIT_OPERATION counts after expansion: one ccx becomes several two-qubit
        // gates and can exceed a limit that the pre-expansion count met.
        const auto n = std::count_if(expanded.begin(), expanded.end(), [](const auto& op) {
            return op->operation_type == DOUBLE_QUBIT_OPERATION;
        });
        if (n > max_two_qubit) {
            return fail(state,
                        "Gate count error: " + std::to_string(n) +
                            " two-qubit gates after decomposition exceed limit " +
                            std::to_string(max_two_qubit));
        }
    }
    if (max_total != -1) {
        // Counts every operation whose type value is above 0, so measurements and barriers count
        // only if their type values are above 0.
        const auto n = std::count_if(
            expanded.begin(), expanded.end(), [](const auto& op) { return is_gate(*op); });
        if (n > max_total) {
            return fail(
                state,
                "Gate count error: total gate count exceeds limit " + std::to_string(max_total));
        }
    }
    if (max_depth != -1) {
        // Depth is taken on the expanded list, so it reflects the one- and two-qubit gates routing
        // will see.
        const int depth = gate_depth(expanded);
        if (depth > max_depth) {
            return fail(state,
                        "Depth error: circuit depth " + std::to_string(depth) + " exceeds limit " +
                            std::to_string(max_depth));
        }
    }
    return true;
}

bool QPUVerifier::check_target_bits_range(VerifyState& state) const {
    for (int t : target_bits_) {
        if (t < 0 || t >= bits_) {
            return fail(state,
                        "Topology error: target_bit " + std::to_string(t) + " out of range [0, " +
                            std::to_string(bits_) + ")");
        }
    }
    return true;
}

bool QPUVerifier::check_target_bits_range_and_count(VerifyState& state) const {
    if (!check_target_bits_range(state)) return false;
    // An empty list means any placement, so neither the duplicate nor the count rule applies.
    if (target_bits_.empty()) return true;
    std::unordered_set<int> seen;
    for (int t : target_bits_) {
        if (!seen.insert(t).second) return fail(state, "Topology error: duplicate target_bits");
    }
    // Exact equality: one more or one fewer target bit than used qubits fails.
    if (target_bits_.size() != static_cast<size_t>(state.num_used_qubits)) {
        return fail(state, "Topology error: target qubits number mismatch with circuit");
    }
    return true;
}

bool QPUVerifier::has_multi_qubit_gates(const VerifyState& state) const {
    return std::any_of(state.operations.begin(), state.operations.end(), [](const auto& op) {
        return is_multi_qubit(*op);
    });
}

bool QPUVerifier::check_largest_component_sufficient(int needed, VerifyState& state) const {
    // select_largest_component works on a copy, so coupling_list_ stays unchanged for concurrent
    // calls.
    auto largest = coupling_list_;
    select_largest_component(largest);
    std::set<int> qubits;
    for (const auto& [a, b] : largest) {
        qubits.insert(a);
        qubits.insert(b);
    }
    // Qubits are counted from the endpoints of the remaining edges, so with an empty coupling list
    // the count is 0 and only a needed of 0 passes.
    const int count = static_cast<int>(qubits.size());
    if (count >= needed) return true;
    return fail(state,
                "Topology error: circuit requires " + std::to_string(needed) +
                    " qubits, but largest connected component only has " + std::to_string(count));
}

}  // namespace vexa
