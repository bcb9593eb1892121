// An independent unitary oracle for tests: the unitary of a small circuit computed from gate
// definitions written out here (Paulis, exponentials of Pauli products, controlled versions
// of 2x2 matrices), never from the gate classes' own to_matrix. Tests of decompositions,
// optimization, translation and routing use it to show that a circuit keeps its meaning.
//
// Qubit order convention, used by every function here: qubit q is bit q of a basis index
// (qubit 0 is the least significant bit). For a gate, operand k of its targets is bit k of
// the index of its own matrix.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/base_operation.hpp"

namespace test_support {

using Complex = std::complex<double>;

/// A square complex matrix on a number of qubits, stored row-major.
class Unitary {
  public:
    /// The identity on `num_qubits` qubits (0 to 12).
    explicit Unitary(int num_qubits);

    /// Copies a row-major array of 4^n entries. Throws std::invalid_argument when the size is
    /// not a power of four.
    static Unitary from_row_major(const Complex* entries, std::size_t size);
    template <std::size_t N>
    static Unitary from_row_major(const std::array<Complex, N>& entries) {
        return from_row_major(entries.data(), N);
    }

    int num_qubits() const { return num_qubits_; }
    std::size_t dim() const { return dim_; }
    Complex& operator()(std::size_t row, std::size_t col) { return entries_[row * dim_ + col]; }
    Complex operator()(std::size_t row, std::size_t col) const {
        return entries_[row * dim_ + col];
    }
    const std::vector<Complex>& entries() const { return entries_; }

    /// Matrix product (this · other). Throws std::invalid_argument on differing sizes.
    Unitary operator*(const Unitary& other) const;
    /// Conjugate transpose.
    Unitary adjoint() const;

  private:
    int num_qubits_;
    std::size_t dim_;
    std::vector<Complex> entries_;
};

/// The unitary of the gate `name` (the fifty gate names and the upper-case "U" and "CX") with
/// parameters `params`, on its own operands: operand k is qubit k. Parameters beyond those the
/// gate reads are ignored. Throws std::invalid_argument for an unknown name or too few
/// parameters.
Unitary gate_unitary(std::string_view name, const std::vector<double>& params);

/// Number of operands the gate `name` acts on; throws std::invalid_argument for unknown names.
int gate_arity(std::string_view name);

/// The unitary of `ops` applied in list order (first element first) to `num_qubits` qubits.
/// Each operation is read by its name, targets and arg_value alone (any class, including plain
/// BaseOperation copies). "sync" acts as the identity. Throws std::invalid_argument for
/// measure, reset, move, unknown names, a target count that differs from the gate's operands,
/// and targets that repeat or lie outside [0, num_qubits).
Unitary circuit_unitary(const vexa::OperationList& ops, int num_qubits);

/// Relabels qubits: qubit k of `u` becomes qubit perm[k] of the result. Throws
/// std::invalid_argument unless perm is a permutation of 0..n-1.
Unitary permute_qubits(const Unitary& u, const std::vector<int>& perm);

/// Reverses the qubit order, turning a matrix whose operand 0 is the most significant index bit
/// into this file's convention (and back).
Unitary reverse_qubits(const Unitary& u);

/// Largest absolute entry difference; infinity when the sizes differ.
double max_abs_difference(const Unitary& a, const Unitary& b);

/// Largest absolute entry difference after multiplying `b` by the unit phase that best matches
/// it to `a` (read off their largest entries); infinity when the sizes differ.
double phase_aligned_difference(const Unitary& a, const Unitary& b);

/// Equal entry by entry, within `tolerance`, global phase included.
::testing::AssertionResult same_unitary(const Unitary& a,
                                        const Unitary& b,
                                        double tolerance = 1e-9);

/// Equal up to one global phase factor, within `tolerance`.
::testing::AssertionResult same_unitary_up_to_phase(const Unitary& a,
                                                    const Unitary& b,
                                                    double tolerance = 1e-9);

/// U · U† is the identity within `tolerance`.
::testing::AssertionResult is_unitary(const Unitary& u, double tolerance = 1e-12);

}  // namespace test_support
