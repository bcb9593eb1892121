// Seeded random circuits for the level-2 optimizer tests: gates drawn from a chosen name set,
// with the sub-circuits the level-2 passes look for (h-conjugations, commuting cx and rz
// chains) planted often, so that the passes fire on most inputs.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/base_operation.hpp"

namespace test_support {

/// `num_ops` or a few more operations on qubits 0..num_qubits-1 (at least 2), every name in
/// `names` (a subset of h, x, y, z, s, sdg, t, tdg, sx, sxdg, rz, rx, ry, u1, u3, cx, cz, swap,
/// ccx; the rest are ignored). Planted sub-circuits use only names of `names`.
vexa::OperationList random_level2_circuit(std::uint32_t seed,
                                          int num_qubits,
                                          int num_ops,
                                          const std::set<std::string>& names);

/// Every operation's name is in `basis`.
bool within_basis(const vexa::OperationList& ops, const std::set<std::string>& basis);

}  // namespace test_support
