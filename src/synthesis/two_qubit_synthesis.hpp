// Two-qubit synthesis: a 4x4 unitary on two qubits as at most three CX-equivalent gates with
// one-qubit gates between them, chosen from the Weyl-chamber coefficients of the unitary.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "core/base_operation.hpp"
#include "synthesis/matrix_utils.hpp"
#include "synthesis/one_qubit_synthesis.hpp"
#include "synthesis/weyl_decomposition.hpp"

namespace vexa {

/// The fixed one-qubit factors that turn k CX gates into the canonical interaction: derived
/// from the Weyl decomposition of CX itself.
struct CxBasisFactors {
    matrix_utils::Matrix k1_left_inv;
    matrix_utils::Matrix k1_right_inv;
    matrix_utils::Matrix k2_left_inv;
    matrix_utils::Matrix k2_right_inv;
    matrix_utils::Matrix cx3_stage3_left;
    matrix_utils::Matrix cx3_stage3_right;
    matrix_utils::Matrix cx3_stage2_left;
    matrix_utils::Matrix cx3_stage2_right_a;
    matrix_utils::Matrix cx3_stage2_right_b;
    matrix_utils::Matrix cx3_stage1_left_a;
    matrix_utils::Matrix cx3_stage1_left_b;
    matrix_utils::Matrix cx3_stage1_right_a;
    matrix_utils::Matrix cx3_stage1_right_b;
    matrix_utils::Matrix cx3_stage0_left;
    matrix_utils::Matrix cx3_stage0_right;
    matrix_utils::Matrix cx2_stage2_left;
    matrix_utils::Matrix cx2_stage2_right;
    matrix_utils::Matrix cx2_stage1_left_a;
    matrix_utils::Matrix cx2_stage1_left_b;
    matrix_utils::Matrix cx2_stage1_right_a;
    matrix_utils::Matrix cx2_stage1_right_b;
    matrix_utils::Matrix cx2_stage0_left;
    matrix_utils::Matrix cx2_stage0_right;
};

/// Weyl factors of a 4x4 unitary in product form and the number of entangling gates needed.
struct TwoQubitDecomposition {
    matrix_utils::Matrix k1;  ///< k1_left ⊗ k1_right
    matrix_utils::Matrix k2;  ///< k2_left ⊗ k2_right
    matrix_utils::Matrix identity_a;
    matrix_utils::Matrix identity_b;
    double a;
    double b;
    double c;
    int basis_gate_count;
    double global_phase;
};

/// Number of basis gates (0 to 3) to use for a target with Weyl coefficients (a, b, c) when the
/// basis gate has (pi/4, basis_b, 0): the smallest count whose expected fidelity is within 1e-12
/// of the best.
int select_best_nbasis(double a, double b, double c, double basis_b);

/// New gates in circuit order on (q0, q1), q0 the more significant bit of U's index, equal to
/// the 4x4 unitary U up to global phase: empty for the identity (within 1e-10), one gate when U
/// is "cx", "cz", "swap", "iswap" or "ecr" up to phase (those in the basis), otherwise k CX
/// blocks (written in the basis) with one-qubit gates from single_qubit_unitary_to_basis.
/// Passes on the errors of weyl_decompose; U's size and unitarity are not checked.
OperationList two_qubit_unitary_to_basis(const matrix_utils::Matrix& U,
                                         int q0,
                                         int q1,
                                         const BasisSet& basis);

namespace detail {

/// two_qubit_unitary_to_basis with the one-qubit form of `basis` taken once by the caller,
/// appending the gates to `out`.
void two_qubit_unitary_to_basis(const matrix_utils::Matrix& U,
                                int q0,
                                int q1,
                                const BasisSet& basis,
                                const SingleQubitForm& form,
                                GateRecords& out);

/// The same for U on fixed-size storage.
void two_qubit_unitary_to_basis(const matrix_utils::fixed::Mat4& U,
                                int q0,
                                int q1,
                                const BasisSet& basis,
                                const SingleQubitForm& form,
                                GateRecords& out);

/// The same for a U already known not to be the identity within 1e-10.
void two_qubit_non_identity_to_basis(const matrix_utils::fixed::Mat4& U,
                                     int q0,
                                     int q1,
                                     const BasisSet& basis,
                                     const SingleQubitForm& form,
                                     GateRecords& out);

/// Which of the gates the synthesis writes whole ("cx", "cz", "swap", "iswap", "ecr", in that
/// order) `basis` holds, all of them without a basis: read off the basis once for the many
/// syntheses of one caller.
using HeldDirectGates = std::array<bool, 5>;
HeldDirectGates held_direct_gates(const BasisSet& basis);

/// two_qubit_non_identity_to_basis for a U that is none of the direct gates in `basis`, from
/// its Weyl stages as two_qubit_gate_counts left them: the same gates bit for bit, without
/// taking U apart a second time.
/// `held` is held_direct_gates(basis).
void two_qubit_stages_to_basis(const WeylStages& stages,
                               int q0,
                               int q1,
                               const BasisSet& basis,
                               const HeldDirectGates& held,
                               const SingleQubitForm& form,
                               GateRecords& out);

/// The gates two_qubit_unitary_to_basis writes for a unitary, counted rather than written.
struct TwoQubitGateCounts {
    std::size_t total = 0;
    std::size_t one_qubit = 0;  // all of the one-qubit form's gates
    std::size_t two_qubit = 0;  // all named two_qubit_name
    const char* two_qubit_name = nullptr;
    /// Counting stopped early: total and one_qubit are lower bounds (see below).
    bool partial = false;
};

/// What detail::two_qubit_unitary_to_basis(U, q0, q1, basis, form, out) would append, with
/// the same errors, for the u3 and pulse forms when every two-qubit gate it writes is one cx or
/// direct gate; nullopt (and nothing computed) for any other form or basis. Most one-qubit
/// factors into u3 are counted from their middle angle alone, so this costs well under the
/// synthesis.
std::optional<TwoQubitGateCounts> two_qubit_gate_counts(const matrix_utils::fixed::Mat4& U,
                                                        const BasisSet& basis,
                                                        const SingleQubitForm& form);

/// The same, except that once the number of two-qubit gates is known, counting may stop as
/// soon as `enough` gates are counted: then `partial` is set, total is `enough` or more and
/// total and one_qubit are at most the full counts (two_qubit and its name are exact). Whether
/// the full total reaches `enough` is thus always answered. A factor not needed is not split,
/// and the split's error, which no unitary U (within rounding) raises, does not come then.
std::optional<TwoQubitGateCounts> two_qubit_gate_counts(const matrix_utils::fixed::Mat4& U,
                                                        const BasisSet& basis,
                                                        const SingleQubitForm& form,
                                                        std::size_t enough);

/// The same with held_direct_gates(basis) in `held`, leaving in `stages` the Weyl stages of U
/// where it took U apart (U then is neither the identity nor a direct gate in `basis`), for
/// two_qubit_stages_to_basis; `stages` is otherwise left empty.
std::optional<TwoQubitGateCounts> two_qubit_gate_counts(const matrix_utils::fixed::Mat4& U,
                                                        const HeldDirectGates& held,
                                                        const SingleQubitForm& form,
                                                        std::size_t enough,
                                                        std::optional<WeylStages>& stages);

}  // namespace detail

/// The Weyl factors of U in product form. Throws std::invalid_argument "Matrix must be 4x4 for
/// two-qubit decomposition" unless U has 4 rows and a first row of 4 entries; passes on the
/// errors of weyl_decompose.
TwoQubitDecomposition decompose_two_qubit(const matrix_utils::Matrix& U);

}  // namespace vexa
