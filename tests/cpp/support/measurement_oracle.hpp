// An exact oracle for circuits with measurements and resets: a state-vector simulation that
// follows every measurement branch and returns the probability of each classical bit string.
// Routing must keep this distribution, whatever it does with swaps, moves and placements.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/base_operation.hpp"

namespace test_support {

/// Probability of each classical bit string; character k of a key is bit k.
using OutcomeDistribution = std::map<std::string, double>;

/// The outcome distribution of `ops` on `num_qubits` qubits, all starting in |0>, with
/// `num_bits` classical bits starting at 0. Gates act through gate_unitary (by name, targets
/// and parameters); "sync" does nothing; "measure" writes its outcome into each of its
/// classical bits (vexa::classical_bits_of); "reset" returns its qubit to |0>. A measurement
/// after which no gate or reset touches its qubit is read off the final state instead of being
/// branched on, which keeps the branch count to the mid-circuit measurements and resets.
/// Throws std::invalid_argument for a "move", an unknown gate or a target outside the
/// register, and for a classical bit outside [0, num_bits).
OutcomeDistribution outcome_distribution(const vexa::OperationList& ops,
                                         int num_qubits,
                                         int num_bits);

/// Both distributions give every bit string the same probability, up to `tolerance`.
::testing::AssertionResult same_outcomes(const OutcomeDistribution& expected,
                                         const OutcomeDistribution& actual,
                                         double tolerance = 1e-9);

}  // namespace test_support
