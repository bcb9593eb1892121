// The unitary of a block of DAG operation nodes over the block's own qubits, numbered locally:
// what the unitary-synthesis pass resynthesises.
#pragma once

#include <array>
#include <complex>
#include <memory>
#include <optional>
#include <span>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "optimizer/dag_node.hpp"
#include "synthesis/fixed_matrix.hpp"
#include "synthesis/gate_to_matrix.hpp"
#include "synthesis/matrix_utils.hpp"

namespace vexa::matrix_utils {

/// The 2^n x 2^n product of the nodes' gates in list order (later gates to the left), n the
/// number of entries of `qubit_mapping` (global qubit -> local index 0..n-1); local qubit 0 is
/// the most significant bit of the index, and a two-qubit gate puts its first qubit on the more
/// significant of its two bits. A node is placed by its qargs (its operation's targets when it
/// has none). Throws std::runtime_error "compute_block_unitary: qubit <q> not found in
/// qubit_mapping for gate <name>" for an unmapped qubit, std::invalid_argument
/// "compute_block_unitary: unsupported gate <name> on <k> qubits" for a node on neither one
/// nor two qubits or whose matrix does not fit its qubits, std::invalid_argument
/// "compute_block_unitary: qubit_mapping does not number its qubits 0..<n-1>" when the local
/// indices are not distinct values in that range, and the errors of gate_to_matrix.
Matrix compute_block_unitary(const std::vector<DAGOpNode*>& nodes,
                             const std::unordered_map<int, int>& qubit_mapping);

namespace detail {

/// The matrices of one-qubit gates by node id, for the many blocks of one synthesis run that
/// share nodes. Valid while no node's operation changes; cleared between runs.
struct GateMatrixCache {
    /// Ids per chunk of matrices: a chunk is made when its first matrix is stored, so the ids
    /// a run meets never move matrices already stored, and room no id uses is never taken.
    static constexpr std::size_t kChunkShift = 10;
    static constexpr std::size_t kChunkIds = std::size_t{1} << kChunkShift;

    std::vector<char> known;
    /// Per chunk of kChunkIds ids (null until one of them is stored) the matrices' four
    /// entries as real and imaginary parts, for the ids with `known` set.
    std::vector<std::unique_ptr<double[]>> chunks;
    /// The class of the last parameterless two-qubit gate met in a block (null: none yet) and
    /// its finite matrix, which every object of that class shares: most blocks hold cx or cz.
    /// It depends on no node, so it outlives clear().
    const std::type_info* fixed_two_qubit_type = nullptr;
    SmallGateMatrix fixed_two_qubit_matrix{};
    /// That matrix as a two-qubit product applies it, made on first use: indexed by whether
    /// the gate's first qubit is the block's second, its entries with rows and columns in the
    /// product's order and whether the product skips each.
    struct OrderedGate {
        SmallGateMatrix entries;
        std::array<bool, 16> skip;
    };
    std::array<OrderedGate, 2> fixed_two_qubit_ordered{};
    std::array<bool, 2> fixed_two_qubit_ordered_made{};

    /// Makes `type`'s finite `matrix` the class's matrix.
    void set_fixed_two_qubit(const std::type_info& type, const SmallGateMatrix& matrix) {
        fixed_two_qubit_type = &type;
        fixed_two_qubit_matrix = matrix;
        fixed_two_qubit_ordered_made = {false, false};
    }

    void clear() { known.assign(known.size(), 0); }
    /// The matrix of node `id` (known[id] set).
    const double* matrix(std::size_t id) const {
        return chunks[id >> kChunkShift].get() + 8 * (id & (kChunkIds - 1));
    }
    /// Stores the matrix of node `id`, making room first when the id lies past it.
    void store(std::size_t id, const std::complex<double>* entries) {
        if (id >= known.size()) {
            make_room(id);
        }
        std::unique_ptr<double[]>& chunk = chunks[id >> kChunkShift];
        if (chunk == nullptr) {
            chunk = std::make_unique_for_overwrite<double[]>(8 * kChunkIds);
        }
        double* parts = chunk.get() + 8 * (id & (kChunkIds - 1));
        for (std::size_t k = 0; k < 4; ++k) {
            parts[2 * k] = entries[k].real();
            parts[2 * k + 1] = entries[k].imag();
        }
        known[id] = 1;
    }
    /// Grows the flags to hold node `id`, with a chunk slot for every chunk they reach.
    void make_room(std::size_t id);
};

/// compute_block_unitary for a block on the one qubit `qubits` holds (or the two, first the
/// more significant), each local index being the qubit's position in the list: the same matrix
/// bit for bit, with the same errors, on fixed-size storage and without a mapping to build.
/// With `cache`, one-qubit gate matrices are read from it and stored in it.
fixed::Mat2 one_qubit_block_unitary(std::span<DAGOpNode* const> nodes,
                                    const std::vector<int>& qubits,
                                    GateMatrixCache* cache = nullptr);
fixed::Mat4 two_qubit_block_unitary(std::span<DAGOpNode* const> nodes,
                                    const std::vector<int>& qubits,
                                    GateMatrixCache* cache = nullptr);

/// For a block on the two `qubits` of one-qubit gates and exactly one gate on both: that
/// gate's matrix (row by row, in its class's own bit order) when every node's matrix is finite;
/// nullopt for any other block or a matrix entry that is not finite. The nodes' matrices are
/// read as two_qubit_block_unitary reads them, with its errors and `cache`. The block's unitary
/// is then that gate between one-qubit unitaries, so both share every local invariant.
std::optional<SmallGateMatrix> lone_two_qubit_gate(std::span<DAGOpNode* const> nodes,
                                                   const std::vector<int>& qubits,
                                                   GateMatrixCache* cache = nullptr);

}  // namespace detail

}  // namespace vexa::matrix_utils
