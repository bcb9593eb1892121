// Test helpers of the synthesis tests: seeded Haar-random unitaries, the fixed hard cases, and
// conversions between synthesis matrices and the unitary oracle's matrices.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "support/unitary_oracle.hpp"
#include "synthesis/matrix_utils.hpp"

namespace test_support {

using SynMatrix = vexa::matrix_utils::Matrix;

/// A Haar-random n x n unitary drawn from `rng` (Gram-Schmidt on a complex Gaussian matrix).
SynMatrix haar_unitary(std::size_t n, std::mt19937_64& rng);

/// A random n x n complex matrix whose entries have magnitude at most `scale`.
SynMatrix random_perturbation(std::size_t n, double scale, std::mt19937_64& rng);

/// The oracle's matrix of `u` with operand 0 on the most significant index bit (the synthesis
/// convention).
SynMatrix to_synthesis_order(const Unitary& u);

/// The synthesis matrix `m` (operand 0 most significant) as an oracle matrix in the oracle's own
/// convention (operand 0 least significant).
Unitary from_synthesis_order(const SynMatrix& m);

/// The unitary of `ops` on `num_qubits` qubits with qubit 0 the most significant index bit.
SynMatrix circuit_matrix(const vexa::OperationList& ops, int num_qubits);

/// The oracle's matrix of a named gate on its operands [0, 1, ...], operand 0 most significant.
SynMatrix oracle_gate(const std::string& name, const std::vector<double>& params = {});

/// Matrix product, a unitary product of a list in order (first factor leftmost).
SynMatrix product(const std::vector<SynMatrix>& factors);

/// Largest entry distance of a and b after removing the best global phase; infinity on shape
/// mismatch.
double phase_distance(const SynMatrix& a, const SynMatrix& b);

/// Largest entry distance of a and b.
double max_distance(const SynMatrix& a, const SynMatrix& b);

/// A named 4x4 test unitary (the hard cases and random ones).
struct NamedUnitary {
    std::string name;
    SynMatrix matrix;
};

/// Hard two-qubit cases: identity, CX both ways, CZ, SWAP, iSWAP, products of one-qubit gates,
/// near-degenerate spectra, matrices within 1e-9 of those, and `random_count` Haar-random ones;
/// all seeded by `seed`.
std::vector<NamedUnitary> two_qubit_cases(int random_count, unsigned seed);

/// Hard one-qubit cases (identity, -I, Paulis, H, S, T, rotations by 0, pi and tiny angles,
/// matrices within 1e-9 of those) and `random_count` Haar-random ones.
std::vector<NamedUnitary> one_qubit_cases(int random_count, unsigned seed);

}  // namespace test_support
