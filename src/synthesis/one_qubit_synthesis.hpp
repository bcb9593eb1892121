// One-qubit Euler synthesis: Z-Y-Z angles of a 2x2 unitary and its rewriting as a short list
// of "u3", "u" or rotation gates drawn from a basis gate set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "synthesis/fixed_matrix.hpp"
#include "synthesis/matrix_utils.hpp"

namespace vexa {

/// U = e^(i·phase)·Rz(phi)·Ry(theta)·Rz(lam), theta in [0, pi]; phi and lam are not wrapped.
struct EulerAngles {
    double theta;
    double phi;
    double lam;
    double phase;
};

/// Optional basis gate set; absent means no restriction.
using BasisSet = std::optional<std::set<std::string>>;

/// `angle` wrapped into [-pi, pi); a result within `atol` below +pi (strictly) becomes -pi.
double mod_2pi(double angle, double atol);

/// The Euler angles of the 2x2 unitary U (only its four entries are read; nothing is checked).
EulerAngles decompose_single_qubit(const matrix_utils::Matrix& U);

/// New one-qubit gates on `qubit`, in circuit order, equal to the 2x2 unitary U up to global
/// phase: one "u3" (basis absent, holding "u3", or without a usable family), one "u", or
/// Z-Y-Z, Z-X-Z or X-Y-X rotations ("rz"/"ry"/"rx") with numerically zero rotations dropped.
/// Device bases without those are served next, first match: a phase gate ("rz", else "p",
/// else "u1") with "sx" as z·sx·z·sx·z (a lone z when diagonal, z·sx·z at a quarter turn,
/// z·x at a half turn when "x" is there); "u1" with "u2" (u1, one u2, or two u2); a phase gate
/// with "h" as z·h·z·h·z (z·h·z at a quarter turn). Empty when U is recognised as the
/// identity. Raises nothing.
OperationList single_qubit_unitary_to_basis(const matrix_utils::Matrix& U,
                                            int qubit,
                                            const BasisSet& basis);

namespace detail {

/// A gate the synthesis writes, held by value: its name and its one or two targets and up to
/// three parameters, all an operation is built from. Most syntheses of the optimizer are only
/// measured and never become operations, so they are kept in this form until one does.
struct GateRecord {
    const char* name;
    std::array<int, 2> targets;
    std::array<double, 3> params;
    std::uint8_t target_count;
    std::uint8_t param_count;
};
using GateRecords = std::vector<GateRecord>;

/// The operations of `gates`, in order, each built as create_gate builds it from its name (with
/// its error for an unknown one).
OperationList to_operations(const GateRecords& gates);

/// Which gates single_qubit_unitary_to_basis writes for one basis, read off the basis once so
/// that the many syntheses of one caller do not look the same names up again and again.
struct SingleQubitForm {
    enum class Family { kU3, kU, kZyz, kZxz, kXyx, kPulses, kU1U2 };
    Family family = Family::kU3;
    const char* z = nullptr;      // kPulses: the phase gate
    const char* pulse = nullptr;  // kPulses: "sx" or "h"
    bool use_x = false;           // kPulses: a half turn may be written with "x"
};

/// The form single_qubit_unitary_to_basis uses for `basis`.
SingleQubitForm single_qubit_form(const BasisSet& basis);

/// single_qubit_unitary_to_basis on fixed-size storage, for the synthesis's own hot path.
OperationList single_qubit_unitary_to_basis(const matrix_utils::fixed::Mat2& U,
                                            int qubit,
                                            const BasisSet& basis);

/// The same with the basis's form taken once by the caller.
OperationList single_qubit_unitary_to_basis(const matrix_utils::fixed::Mat2& U,
                                            int qubit,
                                            const SingleQubitForm& form);

/// The same gates appended to `out`.
void single_qubit_unitary_to_basis(const matrix_utils::fixed::Mat2& U,
                                   int qubit,
                                   const SingleQubitForm& form,
                                   GateRecords& out);

/// How many gates single_qubit_unitary_to_basis(U, qubit, form, out) appends for the u3 form
/// (0 or 1), telling most matrices apart by their middle angle alone.
std::size_t single_qubit_u3_gate_count(const matrix_utils::fixed::Mat2& U);

/// Whether single_qubit_u3_gate_count is 1 for every unitary U whose first column is a nonzero
/// multiple of (x0, x1) give or take 1e-13 of that multiple's length in each entry: the squared
/// magnitudes of (x0, x1) lie 1e-4 (relative) inside the band that count takes for certain.
bool u3_count_certainly_one(std::complex<double> x0, std::complex<double> x1);

/// Whether single_qubit_u3_gate_count is 1 for every U within 1e-5 of its length of a multiple
/// of a unitary whose first row is a nonzero multiple of (x0, x1) give or take 1e-5 of that
/// multiple's length in each entry: the squared magnitudes lie far inside the certain band, so
/// that the first row's tell the first column's apart as well.
bool u3_count_certainly_one_by_row(std::complex<double> x0, std::complex<double> x1);

/// Whether single_qubit_gates_at_least(U, form) is 3 or more for a pulse form, for every U as
/// u3_count_certainly_one_by_row takes them: the middle angle certainly lies in its band and
/// certainly away from a quarter turn.
bool pulse_count_certainly_three_by_row(std::complex<double> x0, std::complex<double> x1);

/// Whether single_qubit_gates_at_least(U, form) is 3 or more for a pulse form, for every U as
/// u3_count_certainly_one takes them: the middle angle certainly lies in its band and certainly
/// away from a quarter turn.
bool pulse_count_certainly_three(std::complex<double> x0, std::complex<double> x1);

/// How many gates single_qubit_unitary_to_basis(U, qubit, form, out) appends.
std::size_t single_qubit_gate_count(const matrix_utils::fixed::Mat2& U,
                                    const SingleQubitForm& form);

/// A number of gates single_qubit_unitary_to_basis(U, qubit, form, out) appends at least, told
/// from the middle angle alone: the count itself for the u3 form; for the pulse forms the
/// pulses and the middle phase gate, and each outer phase gate whose angle is certainly clear
/// of zero (most are); 0 for the other forms.
std::size_t single_qubit_gates_at_least(const matrix_utils::fixed::Mat2& U,
                                        const SingleQubitForm& form);

}  // namespace detail

}  // namespace vexa
