// The bases and random circuits of the level-3 oracle tests, shared by the serial and the
// threaded suites.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/base_operation.hpp"
#include "optimizer/optimization_pass.hpp"

namespace test_support {

/// Absent, and the bases a device offers: {"u3","cx"}, {"u","cz"}, {"u3","cz"},
/// {"cx","rz","sx","x"}, {"rx","ry","rz","cx"}.
std::vector<vexa::BasisGates> level3_bases();

/// A seeded random circuit for basis `basis_index` of level3_bases(): gates of every kind
/// when `any_gates`, else only gates of that basis (of every kind without a basis).
vexa::OperationList level3_circuit(
    std::uint32_t seed, std::size_t basis_index, int num_qubits, int num_ops, bool any_gates);

}  // namespace test_support
