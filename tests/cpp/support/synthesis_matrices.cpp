/*
 * Produces the matrices the synthesis tests feed in and check against: Haar-random unitaries built
 * by Gram-Schmidt, tiny unitary perturbations, and named one- and two-qubit hard cases built from
 * the unitary oracle's gates. The oracle indexes operand 0 as the least significant bit, so every
 * oracle matrix passes through to_synthesis_order, which reverses the qubits into the synthesis
 * convention; from_synthesis_order undoes this. Each case list draws all its randomness from one
 * generator seeded per call, in a fixed order, so a given seed and count reproduce the same cases.
 * max_distance and phase_distance compare results either exactly or up to one global phase.
 */
#include "support/synthesis_matrices.hpp"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace test_support {

namespace {

using vexa::matrix_utils::multiply;
using vexa::matrix_utils::tensor_product;

SynMatrix closest_unitary_perturbation(const SynMatrix& m, double scale, std::mt19937_64& rng) {
    // A unitary within `scale` of m: m times exp(i·H) for a small random Hermitian H.
    const std::size_t n = m.size();
    // The noise is scaled down by 4n so that H stays small. Each noise entry has modulus at most
    // about 0.94·scale/(4n), so each entry of H is below about 0.47·scale/n.
    const SynMatrix noise = random_perturbation(n, scale / (4.0 * n), rng);
    SynMatrix h(n, std::vector<Complex>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // Adding the conjugate transpose makes H Hermitian (h[j][i] is the conjugate of h[i][j]),
        // and that is what makes exp(iH) unitary.
        for (std::size_t j = 0; j < n; ++j) h[i][j] = noise[i][j] + std::conj(noise[j][i]);
    }
    // exp(iH) by its series; H is tiny, so a few terms reach machine precision.
    SynMatrix e = vexa::matrix_utils::identity(n);
    SynMatrix term = e;
    for (int k = 1; k < 8; ++k) {
        // Each step multiplies the previous term by iH/k, so after step k the term is (iH)^k/k!.
        // The sum e therefore holds the series through k = 7.
        term = vexa::matrix_utils::scalar_multiply(Complex(0.0, 1.0 / k), multiply(term, h));
        e = vexa::matrix_utils::add(e, term);
    }
    // Right-multiplying keeps the result unitary when m is unitary, and the result differs from m
    // by m·(e − I), which is about the size of H.
    return multiply(m, e);
}

}  // namespace

SynMatrix haar_unitary(std::size_t n, std::mt19937_64& rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::vector<Complex>> cols(n, std::vector<Complex>(n));
    for (auto& col : cols) {
        for (auto& entry : col) entry = Complex(normal(rng), normal(rng));
    }
    // Modified Gram-Schmidt over the columns. Each column k has its projections onto the already
    // orthonormal columns 0..k−1 removed one at a time, each using the updated column, and is then
    // scaled to unit length.
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < k; ++j) {
            Complex dot = 0.0;
            for (std::size_t i = 0; i < n; ++i) dot += std::conj(cols[j][i]) * cols[k][i];
            for (std::size_t i = 0; i < n; ++i) cols[k][i] -= dot * cols[j][i];
        }
        double norm = 0.0;
        for (const auto& entry : cols[k]) norm += std::norm(entry);
        norm = std::sqrt(norm);
        for (auto& entry : cols[k]) entry /= norm;
    }
    // The columns were stored as rows of cols, so this transposes them: column j of u is cols[j].
    SynMatrix u(n, std::vector<Complex>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) u[i][j] = cols[j][i];
    }
    return u;
}

SynMatrix random_perturbation(std::size_t n, double scale, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    SynMatrix m(n, std::vector<Complex>(n));
    for (auto& row : m) {
        // The real and imaginary parts each lie in [−scale/1.5, scale/1.5], so the modulus is at
        // most √2/1.5·scale, about 0.94·scale.
        for (auto& entry : row) entry = Complex(uniform(rng), uniform(rng)) * (scale / 1.5);
    }
    return m;
}

SynMatrix to_synthesis_order(const Unitary& u) {
    // The oracle puts operand 0 on the least significant index bit. Reversing the qubits moves it
    // to the most significant bit before the entries are copied out.
    const Unitary r = reverse_qubits(u);
    SynMatrix m(r.dim(), std::vector<Complex>(r.dim()));
    for (std::size_t i = 0; i < r.dim(); ++i) {
        for (std::size_t j = 0; j < r.dim(); ++j) m[i][j] = r(i, j);
    }
    return m;
}

Unitary from_synthesis_order(const SynMatrix& m) {
    std::vector<Complex> flat;
    // The rows are concatenated in row-major order, so from_row_major sees n·n entries and rejects
    // any count that is not a power of four.
    for (const auto& row : m) flat.insert(flat.end(), row.begin(), row.end());
    return reverse_qubits(Unitary::from_row_major(flat.data(), flat.size()));
}

SynMatrix circuit_matrix(const vexa::OperationList& ops, int num_qubits) {
    return to_synthesis_order(circuit_unitary(ops, num_qubits));
}

SynMatrix oracle_gate(const std::string& name, const std::vector<double>& params) {
    // gate_unitary reverses the textbook definition and to_synthesis_order reverses it again, so
    // the result is the gate's textbook matrix, with operand 0 as the leftmost Kronecker factor.
    return to_synthesis_order(gate_unitary(name, params));
}

SynMatrix product(const std::vector<SynMatrix>& factors) {
    // Factors are multiplied left to right; acting on a vector, the last factor applies first.
    SynMatrix result = factors.front();
    for (std::size_t i = 1; i < factors.size(); ++i) result = multiply(result, factors[i]);
    return result;
}

double max_distance(const SynMatrix& a, const SynMatrix& b) {
    // A mismatch in row count or in any row's length gives infinity, so a shape error fails every
    // finite tolerance.
    if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < a[i].size(); ++j) {
            worst = std::max(worst, std::abs(a[i][j] - b[i][j]));
        }
    }
    return worst;
}

double phase_distance(const SynMatrix& a, const SynMatrix& b) {
    if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
    Complex overlap = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // overlap is tr(b†a), and its unit phase is the global phase that minimises the Frobenius
        // distance between a and phase·b. For a = i·b the overlap is i·‖b‖², so phase = i and the
        // distance is 0.
        for (std::size_t j = 0; j < a[i].size(); ++j) overlap += a[i][j] * std::conj(b[i][j]);
    }
    // A zero overlap leaves no phase to choose, so b is compared unscaled.
    const Complex phase = std::abs(overlap) > 0.0 ? overlap / std::abs(overlap) : 1.0;
    return max_distance(a, vexa::matrix_utils::scalar_multiply(phase, b));
}

std::vector<NamedUnitary> one_qubit_cases(int random_count, unsigned seed) {
    std::mt19937_64 rng(seed);
    const double pi = std::numbers::pi;
    // The tiny and near-π angles sit 1e-13 from 0 and π. minus_identity and phase_times_y differ
    // from identity and y only by a global phase.
    std::vector<NamedUnitary> cases = {
        {"identity", oracle_gate("id")},
        {"minus_identity", vexa::matrix_utils::scalar_multiply(-1.0, oracle_gate("id"))},
        {"x", oracle_gate("x")},
        {"y", oracle_gate("y")},
        {"z", oracle_gate("z")},
        {"h", oracle_gate("h")},
        {"s", oracle_gate("s")},
        {"tdg", oracle_gate("tdg")},
        {"sx", oracle_gate("sx")},
        {"rz_pi", oracle_gate("rz", {pi})},
        {"ry_pi", oracle_gate("ry", {pi})},
        {"rx_pi", oracle_gate("rx", {pi})},
        {"rx_tiny", oracle_gate("rx", {1e-13})},
        {"ry_near_pi", oracle_gate("ry", {pi - 1e-13})},
        {"rz_0.3", oracle_gate("rz", {0.3})},
        {"u3_mixed", oracle_gate("u3", {1.1, -2.5, 3.0})},
        {"phase_times_y", vexa::matrix_utils::scalar_multiply(Complex(0.0, 1.0), oracle_gate("y"))},
    };
    // The count is taken before the loop, so the perturbed copies appended inside it are not
    // perturbed again. These perturbations draw from rng before any Haar draw.
    const std::size_t fixed = cases.size();
    for (std::size_t i = 0; i < fixed; ++i) {
        cases.push_back({cases[i].name + "_perturbed",
                         closest_unitary_perturbation(cases[i].matrix, 1e-9, rng)});
    }
    for (int i = 0; i < random_count; ++i) {
        cases.push_back({"haar_" + std::to_string(i), haar_unitary(2, rng)});
    }
    return cases;
}

std::vector<NamedUnitary> two_qubit_cases(int random_count, unsigned seed) {
    std::mt19937_64 rng(seed);
    // Each call draws two fresh one-qubit Haar unitaries from rng, so each use below gets its own
    // local layer. A braced list is evaluated left to right, which fixes the order of these draws
    // for a given seed.
    const auto local = [&]() { return tensor_product(haar_unitary(2, rng), haar_unitary(2, rng)); };
    std::vector<NamedUnitary> cases = {
        {"identity", vexa::matrix_utils::identity(4)},
        {"phase_identity",
         vexa::matrix_utils::scalar_multiply(Complex(0.0, 1.0), vexa::matrix_utils::identity(4))},
        {"cx", oracle_gate("cx")},
        {"cx_reversed", to_synthesis_order(permute_qubits(gate_unitary("cx", {}), {1, 0}))},
        {"cz", oracle_gate("cz")},
        {"swap", oracle_gate("swap")},
        {"iswap", oracle_gate("iswap")},
        {"ecr", oracle_gate("ecr")},
        {"dcx", oracle_gate("dcx")},
        {"cx_cx_reversed",
         multiply(oracle_gate("cx"),
                  to_synthesis_order(permute_qubits(gate_unitary("cx", {}), {1, 0})))},
        {"h_x_product", tensor_product(oracle_gate("h"), oracle_gate("x"))},
        {"random_product", local()},
        {"local_cx_local", product({local(), oracle_gate("cx"), local()})},
        {"local_swap_local", product({local(), oracle_gate("swap"), local()})},
        {"local_iswap_local", product({local(), oracle_gate("iswap"), local()})},
        {"rzz_tiny", oracle_gate("rzz", {1e-7})},
        {"rxx_0.4", oracle_gate("rxx", {0.4})},
        {"crz_0.5", oracle_gate("crz", {0.5})},
        {"cp_near_zero", oracle_gate("cp", {2e-7})},
        {"canonical_0.3_0.2_-0.1",
         product(
             {oracle_gate("rxx", {-0.6}), oracle_gate("ryy", {-0.4}), oracle_gate("rzz", {0.2})})},
        {"canonical_pi_boundary",
         product({local(),
                  oracle_gate("rxx", {-2.0 * std::numbers::pi}),
                  oracle_gate("ryy", {-0.2}),
                  oracle_gate("rzz", {-0.2}),
                  local()})},
        {"degenerate_spectrum_0.2_0.2_0.2",
         product({local(),
                  oracle_gate("rxx", {-0.4}),
                  oracle_gate("ryy", {-0.4}),
                  oracle_gate("rzz", {-0.4}),
                  local()})},
        {"near_degenerate_spectrum",
         product({local(),
                  oracle_gate("rxx", {-0.4}),
                  oracle_gate("ryy", {-0.4 + 1e-9}),
                  oracle_gate("rzz", {-0.4 - 1e-9}),
                  local()})},
    };
    // As in one_qubit_cases, the perturbed copies cover only the fixed cases, and they draw from
    // rng after every local() draw above.
    const std::size_t fixed = cases.size();
    for (std::size_t i = 0; i < fixed; ++i) {
        cases.push_back({cases[i].name + "_perturbed",
                         closest_unitary_perturbation(cases[i].matrix, 1e-9, rng)});
    }
    for (int i = 0; i < random_count; ++i) {
        cases.push_back({"haar_" + std::to_string(i), haar_unitary(4, rng)});
    }
    return cases;
}

}  // namespace test_support
