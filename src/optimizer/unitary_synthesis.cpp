#include "optimizer/unitary_synthesis.hpp"

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "core/gate_names.hpp"
#include "optimizer/block_unitary.hpp"
#include "synthesis/one_qubit_synthesis.hpp"
#include "synthesis/two_qubit_synthesis.hpp"

namespace vexa {

namespace {

const std::set<std::string>& one_qubit_names() {
    static const std::set<std::string> kNames(SingleQubitGateNames.begin(),
                                              SingleQubitGateNames.end());
    return kNames;
}

const std::set<std::string>& all_names() {
    static const std::set<std::string> kNames(AllGateNames.begin(), AllGateNames.end());
    return kNames;
}

/// The block's qubits in order of first use and their local numbering.
struct BlockQubits {
    std::vector<int> list;
    std::unordered_map<int, int> mapping;
};

/// The block's qubits, or nothing (an empty list) as soon as there are more than `limit`.
bool block_qubits(const Block& block, std::size_t limit, BlockQubits& out) {
    out.list.clear();
    out.mapping.clear();
    for (const DAGOpNode* node : block) {
        for (int q : node->qargs) {
            if (out.mapping.try_emplace(q, static_cast<int>(out.list.size())).second) {
                out.list.push_back(q);
                if (out.list.size() > limit) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool in_basis(const BasisGates& basis, const std::string& name) { return basis->count(name) != 0; }

/// Some node of the block names a gate outside the (present) basis.
bool block_leaves_basis(const Block& block, const BasisGates& basis) {
    if (!basis) {
        return false;
    }
    for (const DAGOpNode* node : block) {
        if (!in_basis(basis, node->op->name)) {
            return true;
        }
    }
    return false;
}

/// Every gate of the list is in the basis (always, without a basis).
bool all_in_basis(const OperationList& gates, const BasisGates& basis) {
    if (!basis) {
        return true;
    }
    for (const auto& gate : gates) {
        if (!in_basis(basis, gate->name)) {
            return false;
        }
    }
    return true;
}

/// Puts `gates` (on global qubits) in the place of `block`: they are copied onto local qubits
/// into a DAG of their own, which the DAG's block replacement maps back.
void replace_with_gates(DAGCircuit& dag,
                        const Block& block,
                        const OperationList& gates,
                        const BlockQubits& qubits) {
    DAGCircuit sub;
    sub.add_qubits(static_cast<int>(qubits.list.size()));
    for (const auto& gate : gates) {
        std::shared_ptr<BaseOperation> copy = gate->clone();
        for (int& t : copy->targets) {
            t = qubits.mapping.at(t);
        }
        sub.apply_operation_back(std::move(copy), {});
    }
    std::unordered_map<int, int> inverse;
    for (const auto& [global, local] : qubits.mapping) {
        inverse.emplace(local, global);
    }
    dag.replace_block_with_dag(block, sub, inverse);
}

}  // namespace

UnitarySynthesis::UnitarySynthesis(const BasisGates& basis,
                                   double approximation,
                                   std::size_t max_qubits,
                                   bool verbose)
    : basis_(basis), approximation_(approximation), max_qubits_(max_qubits), verbose_(verbose) {}

OperationList UnitarySynthesis::synthesize_1q(const matrix_utils::Matrix& U, int qubit) const {
    return single_qubit_unitary_to_basis(U, qubit, basis_);
}

OperationList UnitarySynthesis::synthesize_2q(const matrix_utils::Matrix& U, int q0, int q1) const {
    return two_qubit_unitary_to_basis(U, q0, q1, basis_);
}

OperationList UnitarySynthesis::synthesize_block(const matrix_utils::Matrix& U,
                                                 const std::vector<int>& qubits) const {
    if (U.size() == 2 && U[0].size() == 2) {
        if (qubits.empty()) {
            throw std::invalid_argument("synthesize_block: 2x2 matrix requires 1 qubit");
        }
        return synthesize_1q(U, qubits[0]);
    }
    if (U.size() == 4 && U[0].size() == 4) {
        if (qubits.size() < 2) {
            throw std::invalid_argument("synthesize_block: 4x4 matrix requires 2 qubits");
        }
        return synthesize_2q(U, qubits[0], qubits[1]);
    }
    throw std::invalid_argument("synthesize_block: unsupported dimension " +
                                std::to_string(U.size()));
}

const OperationList& UnitarySynthesis::remembered_synthesis(const matrix_utils::Matrix& U,
                                                            const std::vector<int>& qubits) {
    // The synthesis is deterministic in the matrix's exact bits and the qubits (the basis is
    // the object's own), so an entry stands for a recomputation exactly.
    std::string key;
    key.reserve(qubits.size() * sizeof(int) + U.size() * U.size() * sizeof(double) * 2);
    for (int q : qubits) {
        key.append(reinterpret_cast<const char*>(&q), sizeof q);
    }
    key.push_back('|');
    for (const auto& row : U) {
        key.append(reinterpret_cast<const char*>(row.data()),
                   row.size() * sizeof(std::complex<double>));
    }
    auto it = memo_.find(key);
    if (it == memo_.end()) {
        it = memo_.emplace(std::move(key), synthesize_block(U, qubits)).first;
    }
    return it->second;
}

int UnitarySynthesis::synthesize_and_replace(DAGCircuit& dag,
                                             const Block& block,
                                             const BasisGates& basis) {
    BlockQubits qubits;
    if (!block_qubits(block, max_qubits_, qubits)) {
        return 0;
    }
    const matrix_utils::Matrix U = matrix_utils::compute_block_unitary(block, qubits.mapping);
    const OperationList& gates = remembered_synthesis(U, qubits.list);
    const std::size_t old_count = block.size();
    const std::size_t new_count = gates.size();
    // Nothing outside the basis may come in, or the device could not run the result (and a
    // block could be rewritten back and forth forever).
    if (!all_in_basis(gates, basis)) {
        return 0;
    }
    const bool leaves_basis = block_leaves_basis(block, basis);
    bool replace;
    if (new_count == 0) {
        replace = leaves_basis;
    } else if (new_count < old_count) {
        int two_qubit = 0;
        for (const DAGOpNode* node : block) {
            two_qubit += node->qargs.size() == 2 ? 1 : 0;
        }
        const bool all_in = basis && !leaves_basis;
        replace = !(two_qubit == 1 && all_in);
    } else {
        replace = leaves_basis;
    }
    if (!replace) {
        return 0;
    }
    replace_with_gates(dag, block, gates, qubits);
    return static_cast<int>(old_count) - static_cast<int>(new_count);
}

int UnitarySynthesis::run(DAGCircuit& dag, const BasisGates& basis) {
    const BasisGates& effective = basis ? basis : basis_;
    int total = 0;
    auto phase = [&](const std::set<std::string>& names, std::size_t width, std::size_t min_size) {
        bool changed = false;
        while (true) {
            const std::vector<Block> blocks =
                collect_interacting_blocks(dag, names, width, min_size);
            bool any = false;
            for (const Block& block : blocks) {
                const int r = synthesize_and_replace(dag, block, effective);
                if (r != 0) {
                    any = true;
                    total += r;
                }
            }
            if (!any) {
                return changed;
            }
            changed = true;
        }
    };
    bool changed = true;
    while (changed) {
        const bool one = phase(one_qubit_names(), 1, 2);
        const bool two = phase(all_names(), 2, 1);
        changed = one || two;
    }
    if (verbose_) {
        std::clog << name() << ": " << total << " gates reduced\n";
    }
    return total;
}

std::string UnitarySynthesis::name() const { return "UnitarySynthesis"; }

ConsolidateBlocks::ConsolidateBlocks(const BasisGates& basis,
                                     double approximation,
                                     std::size_t min_block_size)
    : basis_(basis), approximation_(approximation), min_block_size_(min_block_size) {}

int ConsolidateBlocks::run(DAGCircuit& dag, const BasisGates& basis) {
    const BasisGates& effective = basis ? basis : basis_;
    int total = 0;
    while (true) {
        const std::vector<Block> blocks =
            collect_interacting_blocks(dag, all_names(), 2, min_block_size_);
        bool replaced = false;
        for (const Block& block : blocks) {
            BlockQubits qubits;
            if (!block_qubits(block, 2, qubits)) {
                continue;
            }
            const matrix_utils::Matrix U =
                matrix_utils::compute_block_unitary(block, qubits.mapping);
            const OperationList gates = UnitarySynthesis(effective, approximation_, 2, false)
                                            .synthesize_block(U, qubits.list);
            const bool shrinks = !gates.empty() && gates.size() < block.size();
            if (!all_in_basis(gates, effective) ||
                !(block_leaves_basis(block, effective) || shrinks)) {
                continue;
            }
            replace_with_gates(dag, block, gates, qubits);
            total += static_cast<int>(block.size()) - static_cast<int>(gates.size());
            replaced = true;
            break;
        }
        if (!replaced) {
            return total;
        }
    }
}

OperationList decompose_unitary(const matrix_utils::Matrix& U,
                                const std::set<std::string>& basis,
                                const std::vector<int>& qubits) {
    if (U.empty() || U[0].empty()) {
        throw std::invalid_argument("decompose_unitary: empty matrix");
    }
    if (!matrix_utils::is_unitary(U, 1e-8)) {
        throw std::invalid_argument("decompose_unitary: matrix is not unitary");
    }
    const BasisGates wrapped(basis);
    const std::size_t n = U.size();
    if (n == 2) {
        return single_qubit_unitary_to_basis(U, qubits.empty() ? 0 : qubits[0], wrapped);
    }
    if (n == 4) {
        return two_qubit_unitary_to_basis(
            U, qubits.empty() ? 0 : qubits[0], qubits.size() < 2 ? 1 : qubits[1], wrapped);
    }
    throw std::invalid_argument("decompose_unitary: unsupported dimension " + std::to_string(n) +
                                " (only 2x2 and 4x4 are supported)");
}

}  // namespace vexa
