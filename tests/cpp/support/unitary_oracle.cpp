/*
 * Builds dense gate and circuit matrices for the tests to compare against. A table maps each gate
 * name to its arity, minimum parameter count and a builder written in textbook order.
 * circuit_unitary applies each operation's matrix in turn to an identity of at most 12 qubits. In
 * circuit_unitary and gate_unitary, operand 0 is the least significant bit of a matrix index, so
 * textbook matrices are reversed with reverse_qubits, a special case of permute_qubits. The
 * difference helpers compare entries exactly or after one global phase, and the gtest assertions
 * wrap them with a tolerance.
 */
#include "support/unitary_oracle.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test_support {

// The matrix starts as the identity; pauli_rotation, swap_gate and controlled rely on that
// starting value. The 12-qubit cap limits the matrix to 4096 × 4096 entries.
Unitary::Unitary(int num_qubits) : num_qubits_(num_qubits) {
    if (num_qubits < 0 || num_qubits > 12) {
        throw std::invalid_argument("unitary oracle: unsupported qubit count");
    }
    dim_ = std::size_t{1} << num_qubits;
    entries_.assign(dim_ * dim_, Complex(0.0, 0.0));
    for (std::size_t k = 0; k < dim_; ++k) entries_[k * dim_ + k] = 1.0;
}

Unitary Unitary::from_row_major(const Complex* entries, std::size_t size) {
    int qubits = 0;
    while ((std::size_t{1} << (2 * qubits)) < size) ++qubits;
    if ((std::size_t{1} << (2 * qubits)) != size) {
        throw std::invalid_argument("unitary oracle: entry count is not a power of four");
    }
    Unitary u(qubits);
    // The identity set up by the constructor is replaced wholesale by the given entries.
    u.entries_.assign(entries, entries + size);
    return u;
}

Unitary Unitary::operator*(const Unitary& other) const {
    if (other.dim_ != dim_) throw std::invalid_argument("unitary oracle: size mismatch");
    Unitary out(num_qubits_);
    for (std::size_t r = 0; r < dim_; ++r) {
        for (std::size_t c = 0; c < dim_; ++c) {
            Complex sum = 0.0;
            // Entry (r, c) is row r of this matrix times column c of other, after the size check
            // above.
            for (std::size_t k = 0; k < dim_; ++k) sum += (*this)(r, k) * other(k, c);
            out(r, c) = sum;
        }
    }
    return out;
}

Unitary Unitary::adjoint() const {
    Unitary out(num_qubits_);
    for (std::size_t r = 0; r < dim_; ++r) {
        for (std::size_t c = 0; c < dim_; ++c) out(r, c) = std::conj((*this)(c, r));
    }
    return out;
}

namespace {

// The definitions below are written the way textbooks write them: operand 0 of a gate is the
// most significant (leftmost) factor of a Kronecker product. gate_unitary turns them around.

constexpr double kPi = std::numbers::pi;
const Complex kI(0.0, 1.0);

// The entries are row-major: a and b form the first row, c and d the second.
Unitary matrix2(Complex a, Complex b, Complex c, Complex d) {
    const std::array<Complex, 4> m{a, b, c, d};
    return Unitary::from_row_major(m);
}

Unitary scaled(const Unitary& u, Complex factor) {
    Unitary out = u;
    for (std::size_t r = 0; r < u.dim(); ++r) {
        for (std::size_t c = 0; c < u.dim(); ++c) out(r, c) = factor * u(r, c);
    }
    return out;
}

Unitary sum(const Unitary& a, const Unitary& b) {
    Unitary out = a;
    for (std::size_t r = 0; r < a.dim(); ++r) {
        for (std::size_t c = 0; c < a.dim(); ++c) out(r, c) = a(r, c) + b(r, c);
    }
    return out;
}

Unitary kron(const Unitary& a, const Unitary& b) {
    Unitary out(a.num_qubits() + b.num_qubits());
    for (std::size_t ar = 0; ar < a.dim(); ++ar) {
        for (std::size_t ac = 0; ac < a.dim(); ++ac) {
            for (std::size_t br = 0; br < b.dim(); ++br) {
                for (std::size_t bc = 0; bc < b.dim(); ++bc) {
                    // a supplies the high part of each index, so a is the more significant factor;
                    // for example, kron(X, I) flips the top bit of a two-qubit index.
                    out(ar * b.dim() + br, ac * b.dim() + bc) = a(ar, ac) * b(br, bc);
                }
            }
        }
    }
    return out;
}

// Each Pauli matrix is built once, on the first call, and is then returned by reference.
const Unitary& pauli_i() {
    static const Unitary m = matrix2(1.0, 0.0, 0.0, 1.0);
    return m;
}
const Unitary& pauli_x() {
    static const Unitary m = matrix2(0.0, 1.0, 1.0, 0.0);
    return m;
}
const Unitary& pauli_y() {
    static const Unitary m = matrix2(0.0, -kI, kI, 0.0);
    return m;
}
const Unitary& pauli_z() {
    static const Unitary m = matrix2(1.0, 0.0, 0.0, -1.0);
    return m;
}

// exp(-iθP/2) for a Pauli product P (P² = I): cos(θ/2)·I − i·sin(θ/2)·P.
Unitary pauli_rotation(const Unitary& pauli, double theta) {
    return sum(scaled(Unitary(pauli.num_qubits()), std::cos(theta / 2)),
               scaled(pauli, -kI * std::sin(theta / 2)));
}

// The result is diag(1, e^{iλ}); λ = π/2 gives S and λ = π/4 gives T.
Unitary phase_gate(double lambda) { return matrix2(1.0, 0.0, 0.0, std::polar(1.0, lambda)); }

Unitary hadamard() { return scaled(sum(pauli_x(), pauli_z()), 1.0 / std::sqrt(2.0)); }

// U3(θ, φ, λ) = e^{i(φ+λ)/2} RZ(φ) RY(θ) RZ(λ).
Unitary u3(double theta, double phi, double lambda) {
    return scaled(pauli_rotation(pauli_z(), phi) * pauli_rotation(pauli_y(), theta) *
                      pauli_rotation(pauli_z(), lambda),
                  std::polar(1.0, (phi + lambda) / 2));
}

// √X = e^{iπ/4} RX(π/2).
Unitary sqrt_x() { return scaled(pauli_rotation(pauli_x(), kPi / 2), std::polar(1.0, kPi / 4)); }

// |0⟩⟨0| ⊗ I + |1⟩⟨1| ⊗ U on the control, applied `controls` times.
Unitary controlled(const Unitary& u, int controls = 1) {
    Unitary out = u;
    for (int k = 0; k < controls; ++k) {
        // next starts as the identity, so its upper-left half (new control bit 0) stays the
        // identity and only the lower-right block receives out. The new control becomes the most
        // significant bit, i.e. operand 0, so with several controls they are operands
        // 0..controls−1 and the target comes last.
        Unitary next(out.num_qubits() + 1);
        const std::size_t half = out.dim();
        for (std::size_t r = 0; r < half; ++r) {
            for (std::size_t c = 0; c < half; ++c) next(half + r, half + c) = out(r, c);
        }
        out = next;
    }
    return out;
}

// (I⊗I + X⊗X + Y⊗Y + Z⊗Z) / 2.
Unitary swap_gate() {
    Unitary s = sum(sum(Unitary(2), kron(pauli_x(), pauli_x())),
                    sum(kron(pauli_y(), pauli_y()), kron(pauli_z(), pauli_z())));
    return scaled(s, 0.5);
}

// Multiplies the diagonal entry of basis state `index` by `factor`: a relative phase.
Unitary with_relative_phase(Unitary u, std::size_t index, Complex factor) {
    // The whole row is scaled. That equals scaling only the diagonal entry when the row is an
    // identity row, as at 0b101 in rccx and at 0b1100 and 0b1101 in rc3x, where the controls are
    // not all 1.
    for (std::size_t c = 0; c < u.dim(); ++c) u(index, c) *= factor;
    return u;
}

// params is the minimum count that textbook_unitary checks before build reads p[0], p[1] and so
// on; build returns the matrix in textbook order.
struct GateDefinition {
    int arity;
    std::size_t params;
    std::function<Unitary(const std::vector<double>&)> build;
};

using DefinitionTable = std::map<std::string, GateDefinition, std::less<>>;

// The table is built once, on first use, by the immediately invoked lambda that initialises this
// function-local static.
const DefinitionTable& definitions() {
    static const DefinitionTable table = [] {
        DefinitionTable t;
        // fixed copies m into the closure, so a fixed gate returns the same precomputed matrix and
        // ignores any parameters.
        auto fixed = [&t](const char* name, int arity, Unitary m) {
            t[name] = {arity, 0, [m](const std::vector<double>&) { return m; }};
        };
        auto with = [&t](const char* name, int arity, std::size_t params, auto build) {
            t[name] = {arity, params, build};
        };
        auto rx = [](double a) { return pauli_rotation(pauli_x(), a); };
        auto ry = [](double a) { return pauli_rotation(pauli_y(), a); };
        auto rz = [](double a) { return pauli_rotation(pauli_z(), a); };
        const Unitary s = phase_gate(kPi / 2);
        const Unitary x = pauli_x();

        fixed("id", 1, pauli_i());
        fixed("x", 1, x);
        fixed("y", 1, pauli_y());
        fixed("z", 1, pauli_z());
        fixed("h", 1, hadamard());
        fixed("s", 1, s);
        fixed("sdg", 1, s.adjoint());
        fixed("t", 1, phase_gate(kPi / 4));
        fixed("tdg", 1, phase_gate(-kPi / 4));
        fixed("sx", 1, sqrt_x());
        fixed("sxdg", 1, sqrt_x().adjoint());
        with("rx", 1, 1, [rx](const auto& p) { return rx(p[0]); });
        with("ry", 1, 1, [ry](const auto& p) { return ry(p[0]); });
        with("rz", 1, 1, [rz](const auto& p) { return rz(p[0]); });
        with("p", 1, 1, [](const auto& p) { return phase_gate(p[0]); });
        with("u1", 1, 1, [](const auto& p) { return phase_gate(p[0]); });
        // Rotation by θ about the equator axis at angle φ from X.
        with("r", 1, 2, [](const auto& p) {
            return pauli_rotation(
                sum(scaled(pauli_x(), std::cos(p[1])), scaled(pauli_y(), std::sin(p[1]))), p[0]);
        });
        with("u2", 1, 2, [](const auto& p) { return u3(kPi / 2, p[0], p[1]); });
        with("u3", 1, 3, [](const auto& p) { return u3(p[0], p[1], p[2]); });
        with("u", 1, 3, [](const auto& p) { return u3(p[0], p[1], p[2]); });
        with("U", 1, 3, [](const auto& p) { return u3(p[0], p[1], p[2]); });

        // controlled places the control on operand 0 and the target on operand 1.
        fixed("cx", 2, controlled(x));
        fixed("CX", 2, controlled(x));
        fixed("cy", 2, controlled(pauli_y()));
        fixed("cz", 2, controlled(pauli_z()));
        fixed("ch", 2, controlled(hadamard()));
        fixed("cs", 2, controlled(s));
        fixed("csdg", 2, controlled(s.adjoint()));
        fixed("csx", 2, controlled(sqrt_x()));
        fixed("swap", 2, swap_gate());
        // exp(iπ/4 (X⊗X + Y⊗Y)); the two terms commute.
        fixed("iswap",
              2,
              pauli_rotation(kron(x, x), -kPi / 2) *
                  pauli_rotation(kron(pauli_y(), pauli_y()), -kPi / 2));
        // CX from operand 0 to 1, then from 1 to 0.
        fixed("dcx", 2, (swap_gate() * controlled(x) * swap_gate()) * controlled(x));
        // RZX(π/4), X on operand 0, RZX(−π/4).
        fixed("ecr",
              2,
              pauli_rotation(kron(pauli_z(), x), -kPi / 4) * kron(x, pauli_i()) *
                  pauli_rotation(kron(pauli_z(), x), kPi / 4));
        with("crx", 2, 1, [rx](const auto& p) { return controlled(rx(p[0])); });
        with("cry", 2, 1, [ry](const auto& p) { return controlled(ry(p[0])); });
        with("crz", 2, 1, [rz](const auto& p) { return controlled(rz(p[0])); });
        with("cu1", 2, 1, [](const auto& p) { return controlled(phase_gate(p[0])); });
        with("cp", 2, 1, [](const auto& p) { return controlled(phase_gate(p[0])); });
        with("cu3", 2, 3, [](const auto& p) { return controlled(u3(p[0], p[1], p[2])); });
        // The fourth parameter is a phase on the target matrix; under the control it becomes a
        // relative phase on the controlled block rather than a global one.
        with("cu", 2, 4, [](const auto& p) {
            return controlled(scaled(u3(p[0], p[1], p[2]), std::polar(1.0, p[3])));
        });
        with("rxx", 2, 1, [](const auto& p) {
            return pauli_rotation(kron(pauli_x(), pauli_x()), p[0]);
        });
        with("ryy", 2, 1, [](const auto& p) {
            return pauli_rotation(kron(pauli_y(), pauli_y()), p[0]);
        });
        with("rzz", 2, 1, [](const auto& p) {
            return pauli_rotation(kron(pauli_z(), pauli_z()), p[0]);
        });
        with("rzx", 2, 1, [](const auto& p) {
            return pauli_rotation(kron(pauli_z(), pauli_x()), p[0]);
        });

        // With two controls, operands 0 and 1 are the controls and operand 2 is the target.
        fixed("ccx", 3, controlled(x, 2));
        fixed("ccz", 3, controlled(pauli_z(), 2));
        // cswap puts one control on the two-qubit swap, so it has one control and two targets.
        fixed("cswap", 3, controlled(swap_gate()));
        // Toffoli up to relative phases: Y in place of X on the target, and −1 on |1 0 1⟩.
        fixed("rccx", 3, with_relative_phase(controlled(pauli_y(), 2), 0b101, -1.0));
        // iY on the target under three controls, and iZ on it when the controls read 1 1 0.
        fixed("rc3x",
              4,
              with_relative_phase(
                  with_relative_phase(controlled(scaled(pauli_y(), kI), 3), 0b1100, kI),
                  0b1101,
                  -kI));
        fixed("c3x", 4, controlled(x, 3));
        fixed("c3sqrtx", 4, controlled(sqrt_x(), 3));
        fixed("c4x", 5, controlled(x, 4));
        return t;
    }();
    return table;
}

const GateDefinition& definition(std::string_view name) {
    const DefinitionTable& table = definitions();
    // The comparator std::less<> makes the map transparent, so a string_view key is found without
    // building a std::string; an unknown name throws.
    auto it = table.find(name);
    if (it == table.end()) {
        throw std::invalid_argument("unitary oracle: no definition for " + std::string(name));
    }
    return it->second;
}

// Applies the textbook-ordered gate matrix `g` to the operands `qubits` of every column of `u`.
void apply(Unitary& u, const Unitary& g, const std::vector<int>& qubits) {
    const int k = static_cast<int>(qubits.size());
    const std::size_t local_dim = std::size_t{1} << k;
    // mask marks the target bits. The indices with none of those bits set are the starting points
    // of the groups of local_dim entries.
    std::size_t mask = 0;
    for (int q : qubits) mask |= std::size_t{1} << q;
    // Bit (k-1-j) of a local index is operand j.
    std::vector<std::size_t> offset(local_dim, 0);
    // offset[local] is the global bit pattern of a local index. For qubits {2, 0}, local 0b10
    // (operand 0 set) maps to bit 2, 0b01 maps to bit 0, and 0b11 maps to 0b101.
    for (std::size_t local = 0; local < local_dim; ++local) {
        for (int j = 0; j < k; ++j) {
            if ((local >> (k - 1 - j)) & 1) offset[local] |= std::size_t{1} << qubits[j];
        }
    }
    std::vector<Complex> in(local_dim), out(local_dim);
    // Applying g within every column left-multiplies u by the full gate.
    for (std::size_t col = 0; col < u.dim(); ++col) {
        for (std::size_t base = 0; base < u.dim(); ++base) {
            // Skipping every base that has a target bit set visits each group exactly once, and
            // every entry of a column lies in exactly one group.
            if (base & mask) continue;
            // Gather the group's entries, multiply them by g, then scatter them back, so the bits
            // outside the targets stay fixed.
            for (std::size_t l = 0; l < local_dim; ++l) in[l] = u(base | offset[l], col);
            for (std::size_t r = 0; r < local_dim; ++r) {
                Complex acc = 0.0;
                for (std::size_t c = 0; c < local_dim; ++c) acc += g(r, c) * in[c];
                out[r] = acc;
            }
            for (std::size_t l = 0; l < local_dim; ++l) u(base | offset[l], col) = out[l];
        }
    }
}

Unitary textbook_unitary(std::string_view name, const std::vector<double>& params) {
    const GateDefinition& def = definition(name);
    // Only the first def.params values are read, so extra parameters are ignored. Too few
    // parameters throw before build can index the vector.
    if (params.size() < def.params) {
        throw std::invalid_argument("unitary oracle: too few parameters for " + std::string(name));
    }
    return def.build(params);
}

}  // namespace

// Throws for a name that has no definition.
int gate_arity(std::string_view name) { return definition(name).arity; }

Unitary gate_unitary(std::string_view name, const std::vector<double>& params) {
    // Reversing moves textbook operand 0 from the most significant bit to the least significant
    // one, matching the order circuit_unitary uses for targets [0, 1, ...].
    return reverse_qubits(textbook_unitary(name, params));
}

Unitary circuit_unitary(const vexa::OperationList& ops, int num_qubits) {
    // Each gate left-multiplies the running matrix, so the result is G_last···G_first and the
    // first operation acts first.
    Unitary u(num_qubits);
    for (const auto& op : ops) {
        if (!op) throw std::invalid_argument("unitary oracle: null operation");
        // Barriers, named sync, have no matrix and are skipped.
        if (op->name == "sync") continue;
        const GateDefinition& def = definition(op->name);
        if (static_cast<int>(op->targets.size()) != def.arity) {
            throw std::invalid_argument("unitary oracle: wrong target count for " + op->name);
        }
        // seen is a bit set of the targets checked so far; with at most 12 qubits it fits in a
        // size_t. A repeated or out-of-range target throws.
        std::size_t seen = 0;
        for (int q : op->targets) {
            if (q < 0 || q >= num_qubits || ((seen >> q) & 1)) {
                throw std::invalid_argument("unitary oracle: bad target for " + op->name);
            }
            seen |= std::size_t{1} << q;
        }
        // apply takes the textbook matrix: operand j of the gate lands on bit targets[j].
        apply(u, textbook_unitary(op->name, op->arg_value), op->targets);
    }
    return u;
}

Unitary permute_qubits(const Unitary& u, const std::vector<int>& perm) {
    const int n = u.num_qubits();
    if (static_cast<int>(perm.size()) != n) {
        throw std::invalid_argument("unitary oracle: permutation size mismatch");
    }
    std::vector<bool> used(n, false);
    for (int p : perm) {
        if (p < 0 || p >= n || used[p]) {
            throw std::invalid_argument("unitary oracle: not a permutation");
        }
        used[p] = true;
    }
    // Bit k of an index moves to bit perm[k]. For n = 2 and perm {1, 0}, index 0b01 becomes 0b10.
    auto map_index = [&](std::size_t index) {
        std::size_t mapped = 0;
        for (int k = 0; k < n; ++k) {
            if ((index >> k) & 1) mapped |= std::size_t{1} << perm[k];
        }
        return mapped;
    };
    Unitary out(n);
    for (std::size_t r = 0; r < u.dim(); ++r) {
        // Mapping rows and columns by the same permutation is conjugation by the permutation
        // matrix.
        for (std::size_t c = 0; c < u.dim(); ++c) out(map_index(r), map_index(c)) = u(r, c);
    }
    return out;
}

Unitary reverse_qubits(const Unitary& u) {
    std::vector<int> perm(u.num_qubits());
    // Bit k trades places with bit n−1−k; for three qubits, bits 0 and 2 swap and bit 1 stays.
    for (int k = 0; k < u.num_qubits(); ++k) perm[k] = u.num_qubits() - 1 - k;
    return permute_qubits(u, perm);
}

double max_abs_difference(const Unitary& a, const Unitary& b) {
    // A size mismatch gives infinity, so every finite tolerance fails. Otherwise the entries are
    // compared flat, in row-major order.
    if (a.dim() != b.dim()) return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (std::size_t k = 0; k < a.entries().size(); ++k) {
        worst = std::max(worst, std::abs(a.entries()[k] - b.entries()[k]));
    }
    return worst;
}

double phase_aligned_difference(const Unitary& a, const Unitary& b) {
    if (a.dim() != b.dim()) return std::numeric_limits<double>::infinity();
    // The largest entry of b fixes the phase most reliably.
    std::size_t pivot = 0;
    for (std::size_t k = 0; k < b.entries().size(); ++k) {
        // The strict > keeps the first of several entries with equal magnitude.
        if (std::abs(b.entries()[k]) > std::abs(b.entries()[pivot])) pivot = k;
    }
    const Complex ratio = a.entries()[pivot] / b.entries()[pivot];
    // A zero ratio (a is zero at the pivot) or a non-finite one (b all zero gives 0/0) has no
    // usable phase, so the difference is infinity.
    if (std::abs(ratio) == 0.0 || !std::isfinite(std::abs(ratio))) {
        return std::numeric_limits<double>::infinity();
    }
    // Normalising to unit modulus removes only the phase, so any mismatch in magnitude still shows
    // in the comparison.
    const Complex phase = ratio / std::abs(ratio);
    double worst = 0.0;
    for (std::size_t k = 0; k < a.entries().size(); ++k) {
        worst = std::max(worst, std::abs(a.entries()[k] - phase * b.entries()[k]));
    }
    return worst;
}

namespace {

::testing::AssertionResult verdict(double difference, double tolerance, const char* what) {
    // A NaN difference fails too, because NaN <= tolerance is false.
    if (difference <= tolerance) return ::testing::AssertionSuccess();
    std::ostringstream text;
    text << "unitaries differ " << what << ": largest entry difference " << difference
         << " > tolerance " << tolerance;
    return ::testing::AssertionFailure() << text.str();
}

}  // namespace

::testing::AssertionResult same_unitary(const Unitary& a, const Unitary& b, double tolerance) {
    return verdict(max_abs_difference(a, b), tolerance, "exactly");
}

::testing::AssertionResult same_unitary_up_to_phase(const Unitary& a,
                                                    const Unitary& b,
                                                    double tolerance) {
    return verdict(phase_aligned_difference(a, b), tolerance, "up to global phase");
}

::testing::AssertionResult is_unitary(const Unitary& u, double tolerance) {
    // U·U† equals the identity exactly when U is unitary, so the largest deviation from the
    // identity measures how far U is from unitary.
    return verdict(max_abs_difference(u * u.adjoint(), Unitary(u.num_qubits())),
                   tolerance,
                   "from the identity after U·U†");
}

}  // namespace test_support
