// One row per gate class for the table tests: the class's gate name, qubit and parameter
// counts and its matrix's qubit order, with typed access to the class's own members.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gates.hpp"
#include "support/unitary_oracle.hpp"

namespace test_support {

/// Which index bit of a class's to_matrix belongs to targets[0].
enum class MatrixOrder { kFirstHigh, kFirstLow, kSymmetric };

// One table row. The lambdas capture the concrete class G, so a test that holds only a
// BaseOperation can still reach G's own to_matrix, default_decompose and to_string. Each
// dynamic_cast to a reference throws std::bad_cast when the object is not a G.
struct GateCase {
    const char* label;  // the class name
    const char* name;   // the gate name
    // The number of targets the class takes.
    int qubits;
    // The number of arguments the class reads, for example 4 for CU.
    int params;
    MatrixOrder order;
    // Builds a G from targets and arguments, both moved into the constructor.
    std::function<std::shared_ptr<vexa::GateOperation>(std::vector<int>, std::vector<double>)> make;
    // The class's to_matrix read as row-major, in the class's own qubit order.
    std::function<Unitary(const vexa::BaseOperation&)> own_matrix;
    std::function<vexa::OperationList(vexa::BaseOperation&)> default_rule;
    std::function<std::string(const vexa::BaseOperation&)> text;
};

// Fills one row for class G; the label, name, counts and order are stored as given and are not
// checked against G.
template <class G>
GateCase gate_case(const char* label, const char* name, int qubits, int params, MatrixOrder order) {
    return GateCase{
        label,
        name,
        qubits,
        params,
        order,
        [](std::vector<int> targets, std::vector<double> args) {
            return std::make_shared<G>(std::move(targets), std::move(args));
        },
        [](const vexa::BaseOperation& op) {
            return Unitary::from_row_major(dynamic_cast<const G&>(op).to_matrix());
        },
        [](vexa::BaseOperation& op) { return dynamic_cast<G&>(op).default_decompose(); },
        [](const vexa::BaseOperation& op) { return dynamic_cast<const G&>(op).to_string(); },
    };
}

/// All fifty gate classes.
inline std::vector<GateCase> all_gate_cases() {
    using vexa::C4X;
    using vexa::CCX, vexa::CCZ, vexa::CSWAP, vexa::RCCX, vexa::RC3X, vexa::C3X, vexa::C3SQRTX;
    using vexa::CRX, vexa::CRY, vexa::CRZ, vexa::CU1, vexa::CP, vexa::CU3, vexa::CSX, vexa::CU;
    using vexa::CZ, vexa::CX, vexa::CY, vexa::SWAP, vexa::ISWAP, vexa::CH, vexa::CS, vexa::CSDG;
    using vexa::ECR, vexa::DCX, vexa::RXX, vexa::RYY, vexa::RZZ, vexa::RZX;
    using vexa::H, vexa::X, vexa::Y, vexa::Z, vexa::S, vexa::SDG, vexa::T, vexa::TDG;
    using vexa::P, vexa::R, vexa::RX, vexa::RY, vexa::RZ, vexa::SX, vexa::SXDG, vexa::I;
    using vexa::U1, vexa::U2, vexa::U3, vexa::U;
    // Short names for the three orders used in the rows.
    constexpr auto kHigh = MatrixOrder::kFirstHigh;
    constexpr auto kLow = MatrixOrder::kFirstLow;
    constexpr auto kSym = MatrixOrder::kSymmetric;
    // Rows are grouped by qubit count: one, then two, then three to five.
    return {
        gate_case<H>("H", "h", 1, 0, kSym),
        gate_case<X>("X", "x", 1, 0, kSym),
        gate_case<Y>("Y", "y", 1, 0, kSym),
        gate_case<Z>("Z", "z", 1, 0, kSym),
        gate_case<S>("S", "s", 1, 0, kSym),
        gate_case<SDG>("SDG", "sdg", 1, 0, kSym),
        gate_case<T>("T", "t", 1, 0, kSym),
        gate_case<TDG>("TDG", "tdg", 1, 0, kSym),
        gate_case<P>("P", "p", 1, 1, kSym),
        gate_case<R>("R", "r", 1, 2, kSym),
        gate_case<RX>("RX", "rx", 1, 1, kSym),
        gate_case<RY>("RY", "ry", 1, 1, kSym),
        gate_case<RZ>("RZ", "rz", 1, 1, kSym),
        gate_case<SX>("SX", "sx", 1, 0, kSym),
        gate_case<SXDG>("SXDG", "sxdg", 1, 0, kSym),
        gate_case<I>("I", "id", 1, 0, kSym),
        gate_case<U1>("U1", "u1", 1, 1, kSym),
        gate_case<U2>("U2", "u2", 1, 2, kSym),
        gate_case<U3>("U3", "u3", 1, 3, kSym),
        gate_case<U>("U", "u", 1, 3, kSym),
        gate_case<CZ>("CZ", "cz", 2, 0, kSym),
        gate_case<CX>("CX", "cx", 2, 0, kHigh),
        gate_case<CY>("CY", "cy", 2, 0, kHigh),
        gate_case<SWAP>("SWAP", "swap", 2, 0, kSym),
        gate_case<ISWAP>("ISWAP", "iswap", 2, 0, kSym),
        gate_case<CH>("CH", "ch", 2, 0, kHigh),
        gate_case<CS>("CS", "cs", 2, 0, kSym),
        gate_case<CSDG>("CSDG", "csdg", 2, 0, kSym),
        gate_case<CRX>("CRX", "crx", 2, 1, kLow),
        gate_case<CRY>("CRY", "cry", 2, 1, kLow),
        gate_case<CRZ>("CRZ", "crz", 2, 1, kLow),
        gate_case<CU1>("CU1", "cu1", 2, 1, kSym),
        gate_case<CP>("CP", "cp", 2, 1, kSym),
        gate_case<CU3>("CU3", "cu3", 2, 3, kLow),
        gate_case<CSX>("CSX", "csx", 2, 0, kHigh),
        gate_case<CU>("CU", "cu", 2, 4, kLow),
        gate_case<ECR>("ECR", "ecr", 2, 0, kHigh),
        gate_case<DCX>("DCX", "dcx", 2, 0, kLow),
        gate_case<RXX>("RXX", "rxx", 2, 1, kSym),
        gate_case<RYY>("RYY", "ryy", 2, 1, kSym),
        gate_case<RZZ>("RZZ", "rzz", 2, 1, kSym),
        gate_case<RZX>("RZX", "rzx", 2, 1, kLow),
        gate_case<CCX>("CCX", "ccx", 3, 0, kHigh),
        gate_case<CCZ>("CCZ", "ccz", 3, 0, kSym),
        gate_case<CSWAP>("CSWAP", "cswap", 3, 0, kLow),
        gate_case<RCCX>("RCCX", "rccx", 3, 0, kLow),
        gate_case<RC3X>("RC3X", "rc3x", 4, 0, kLow),
        gate_case<C3X>("C3X", "c3x", 4, 0, kLow),
        gate_case<C3SQRTX>("C3SQRTX", "c3sqrtx", 4, 0, kLow),
        gate_case<C4X>("C4X", "c4x", 5, 0, kLow),
    };
}

/// The class's own matrix read in the oracle's order (targets[k] is qubit k).
inline Unitary own_matrix_in_oracle_order(const GateCase& c, const vexa::BaseOperation& op) {
    // Only kFirstHigh rows have their qubits reversed; kFirstLow already puts targets[0] at the
    // oracle's qubit 0, and kSymmetric reads the same either way.
    Unitary m = c.own_matrix(op);
    return c.order == MatrixOrder::kFirstHigh ? reverse_qubits(m) : m;
}

}  // namespace test_support
