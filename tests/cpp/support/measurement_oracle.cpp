/*
 * Computes the exact distribution of classical bit strings for a circuit of gates, measurements
 * and resets by simulating one state vector per measurement branch. A backward pass first marks
 * measurements whose qubit nothing later touches; these only log which qubit to read. Other
 * measurements and resets split every branch through project into renormalised outcome branches
 * weighted by their probability, and gates go through apply_unitary on each branch. At the end
 * each branch's basis states become bit strings by replaying its write log, and same_outcomes
 * compares two such maps.
 */
#include "support/measurement_oracle.hpp"

#include <cmath>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/non_gate_operations.hpp"
#include "support/unitary_oracle.hpp"

namespace test_support {

namespace {

// Weight below which a projected outcome or a final basis state is dropped, so branches of zero
// probability are never carried.
constexpr double kNegligible = 1e-14;

/// One write into a classical bit: a known value, or the value qubit `qubit` has at the end.
struct Write {
    int bit;
    int value;
    // Index of the qubit to read from the final basis state, or -1 when value already holds the
    // found bit.
    int qubit;
};

// One measurement history: probability is the chance of reaching it, state is kept at norm 1, and
// log lists its bit writes in circuit order.
struct Branch {
    double probability;
    std::vector<Complex> state;
    std::vector<Write> log;
};

void apply_unitary(std::vector<Complex>& state, const Unitary& u, const std::vector<int>& targets) {
    // Target b maps to bit b of the local index j, so targets[0] is the least significant bit of
    // the matrix index; for targets {2, 0}, offset = {0, 0b100, 0b001, 0b101} and mask = 0b101.
    const std::size_t sub = std::size_t{1} << targets.size();
    std::size_t mask = 0;
    std::vector<std::size_t> offset(sub, 0);
    for (std::size_t b = 0; b < targets.size(); ++b) {
        mask |= std::size_t{1} << targets[b];
        for (std::size_t j = 0; j < sub; ++j) {
            if ((j >> b) & 1U) offset[j] |= std::size_t{1} << targets[b];
        }
    }
    std::vector<Complex> in(sub);
    for (std::size_t base = 0; base < state.size(); ++base) {
        // Only bases with every target bit clear start a group, so each group of sub amplitudes is
        // updated once; in is filled first so the writes below do not feed into later rows.
        if ((base & mask) != 0) continue;
        for (std::size_t j = 0; j < sub; ++j) in[j] = state[base | offset[j]];
        for (std::size_t r = 0; r < sub; ++r) {
            Complex sum = 0.0;
            for (std::size_t c = 0; c < sub; ++c) sum += u(r, c) * in[c];
            state[base | offset[r]] = sum;
        }
    }
}

/// The branch with qubit `q` found in `outcome`, renormalised, or none when that outcome has
/// no weight. A reset turns the found 1 back into 0.
bool project(const Branch& from, int q, int outcome, bool reset, Branch& to) {
    const std::size_t bit = std::size_t{1} << q;
    double weight = 0.0;
    for (std::size_t i = 0; i < from.state.size(); ++i) {
        if (((i & bit) != 0) == (outcome == 1)) weight += std::norm(from.state[i]);
    }
    // A zero-weight outcome makes no branch, so measuring a qubit known to be 0 leaves the branch
    // count unchanged.
    if (weight < kNegligible) return false;
    const double scale = 1.0 / std::sqrt(weight);
    // The probability multiplies by the weight and the state is scaled by 1/sqrt(weight): |+>
    // measured gives two branches of probability 0.5, each with amplitude 1.
    to.probability = from.probability * weight;
    to.log = from.log;
    to.state.assign(from.state.size(), 0.0);
    for (std::size_t i = 0; i < from.state.size(); ++i) {
        if (((i & bit) != 0) != (outcome == 1)) continue;
        // Only indices matching the outcome survive, so clearing the bit on reset never maps two
        // of them onto the same slot.
        to.state[reset ? (i & ~bit) : i] = from.state[i] * scale;
    }
    return true;
}

}  // namespace

OutcomeDistribution outcome_distribution(const vexa::OperationList& ops,
                                         int num_qubits,
                                         int num_bits) {
    // Measurements after which their qubit is left alone are read off the final state.
    std::vector<char> deferred(ops.size(), 0);
    std::set<int> touched_later;
    // Walks backwards, collecting qubits used by later gates, resets or moves; later measurements
    // do not count, so two final measurements of one qubit are both deferred.
    for (std::size_t i = ops.size(); i-- > 0;) {
        const auto& op = *ops[i];
        if (op.name == "sync") continue;
        if (op.name == "measure") {
            deferred[i] = touched_later.count(op.targets.at(0)) == 0 ? 1 : 0;
            continue;
        }
        touched_later.insert(op.targets.begin(), op.targets.end());
    }

    std::vector<Branch> branches(1);
    branches[0].probability = 1.0;
    branches[0].state.assign(std::size_t{1} << num_qubits, 0.0);
    branches[0].state[0] = 1.0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const auto& op = *ops[i];
        // Targets are checked even on sync, before it is skipped.
        for (int t : op.targets) {
            if (t < 0 || t >= num_qubits) {
                throw std::invalid_argument("target outside the register: " + op.name);
            }
        }
        if (op.name == "sync") continue;
        if (op.name == "move") throw std::invalid_argument("moves are not simulated");
        // A multi-target reset projects each qubit in turn with reset on, branching on both
        // outcomes but writing no bits.
        if (op.name == "reset" && op.targets.size() > 1) {
            for (int q : op.targets) {
                std::vector<Branch> next;
                for (const auto& branch : branches) {
                    for (int outcome : {0, 1}) {
                        Branch split;
                        if (project(branch, q, outcome, true, split))
                            next.push_back(std::move(split));
                    }
                }
                branches = std::move(next);
            }
            continue;
        }
        if (op.name == "measure" || op.name == "reset") {
            // Only the first target of a measure or of a single reset is used.
            const int q = op.targets.at(0);
            const bool reset = op.name == "reset";
            const std::vector<int> bits = reset ? std::vector<int>{} : vexa::classical_bits_of(op);
            for (int c : bits) {
                if (c < 0 || c >= num_bits) {
                    throw std::invalid_argument("classical bit outside the register");
                }
            }
            if (!reset && deferred[i] != 0) {
                for (auto& branch : branches) {
                    // A deferred write stores the qubit to read at the end; its value field is not
                    // used.
                    for (int c : bits) branch.log.push_back({c, 0, q});
                }
                continue;
            }
            // Each branch splits into at most two, so k branched measurements and resets give at
            // most 2^k branches.
            std::vector<Branch> next;
            for (const auto& branch : branches) {
                for (int outcome : {0, 1}) {
                    Branch split;
                    if (!project(branch, q, outcome, reset, split)) continue;
                    for (int c : bits) split.log.push_back({c, outcome, -1});
                    next.push_back(std::move(split));
                }
            }
            branches = std::move(next);
            continue;
        }
        const Unitary u = gate_unitary(op.name, op.arg_value);
        for (auto& branch : branches) apply_unitary(branch.state, u, op.targets);
    }

    OutcomeDistribution outcomes;
    for (const auto& branch : branches) {
        for (std::size_t index = 0; index < branch.state.size(); ++index) {
            const double p = std::norm(branch.state[index]);
            if (p < kNegligible) continue;
            std::string key(static_cast<std::size_t>(num_bits), '0');
            // Writes replay in order, so a later write to the same bit wins, and a deferred one
            // reads bit write.qubit of the basis index; e.g. h and then a final measure into bit 0
            // on one qubit gives keys 0 and 1 at 0.5 each.
            for (const auto& write : branch.log) {
                const int value =
                    write.qubit >= 0 ? static_cast<int>((index >> write.qubit) & 1U) : write.value;
                key[static_cast<std::size_t>(write.bit)] = value != 0 ? '1' : '0';
            }
            // Different branches or indices that yield one key add up.
            outcomes[key] += branch.probability * p;
        }
    }
    return outcomes;
}

::testing::AssertionResult same_outcomes(const OutcomeDistribution& expected,
                                         const OutcomeDistribution& actual,
                                         double tolerance) {
    // Takes the union of keys and counts a missing entry as 0, so a key present on one side only
    // must have a probability within tolerance; the first mismatch in sorted key order is
    // reported.
    std::set<std::string> keys;
    for (const auto& [key, p] : expected) keys.insert(key);
    for (const auto& [key, p] : actual) keys.insert(key);
    for (const auto& key : keys) {
        const auto e = expected.find(key);
        const auto a = actual.find(key);
        const double pe = e == expected.end() ? 0.0 : e->second;
        const double pa = a == actual.end() ? 0.0 : a->second;
        if (std::abs(pe - pa) > tolerance) {
            return ::testing::AssertionFailure()
                   << "bits " << key << ": expected probability " << pe << ", got " << pa;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace test_support
