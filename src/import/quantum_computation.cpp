/*
 * Implements the register-building part of QuantumComputation. Quantum and ancillary registers
 * share one index space, so nqubits + nancillae is the next free index for both, while classical
 * bits are counted separately in nbits. Each add records the register's name and start, then grows
 * the flags and layouts to match.
 */
#include "import/quantum_computation.hpp"

#include <utility>

namespace qc {

// The base class gets a fixed text; the specific message is kept separately and returned by
// what().
QFRException::QFRException(std::string message)
    : std::invalid_argument("QFR Exception"), message_(std::move(message)) {}

const char* QFRException::what() const noexcept { return message_.c_str(); }

std::size_t QuantumComputation::getNops() const { return ops.size(); }

void QuantumComputation::addQubitRegister(std::size_t n, const std::string& reg_name) {
    const std::uint64_t total = nqubits + nancillae;
    if (const auto it = qregs.find(reg_name); it != qregs.end()) {
        // Example: q at start 0 with size 3 and no ancillae gives total 3, so adding 2 more
        // extends q and creates qubits 3 and 4.
        if (std::uint64_t{it->second.start} + it->second.size != total) {
            throw QFRException(
                "[addQubitRegister] Augmenting existing qubit registers is only supported for "
                "the last register in a circuit");
        }
        it->second.size += n;
    } else {
        // After the ancillae, if any, so that no index is shared with them.
        qregs.emplace(reg_name, QubitRegister{static_cast<std::uint32_t>(total), n});
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto j = static_cast<std::uint32_t>(total + i);
        // try_emplace leaves an existing layout entry for that index untouched.
        initialLayout.try_emplace(j, j);
        outputPermutation.try_emplace(j, j);
    }
    nqubits += n;
    // New flag entries are false: plain qubits are neither ancillary nor garbage.
    ancillary.resize(nqubits + nancillae);
    garbage.resize(nqubits + nancillae);
}

void QuantumComputation::addClassicalRegister(std::size_t n, const std::string& reg_name) {
    // The name is tested before the size, and unlike quantum registers a width of 0 is rejected.
    if (cregs.contains(reg_name)) {
        throw QFRException(
            "[addClassicalRegister] Augmenting existing classical registers is currently not "
            "supported");
    }
    if (n == 0) {
        throw QFRException("[addClassicalRegister] New register size must be larger than 0");
    }
    cregs.emplace(reg_name, ClassicalRegister{nbits, n});
    nbits += n;
}

void QuantumComputation::addAncillaryRegister(std::size_t n, const std::string& reg_name) {
    const std::uint64_t total = nqubits + nancillae;
    if (const auto it = ancregs.find(reg_name); it != ancregs.end()) {
        if (std::uint64_t{it->second.start} + it->second.size != total) {
            throw QFRException(
                "[addAncillaryRegister] Augmenting existing ancillary registers is only "
                "supported for the last register in a circuit");
        }
        it->second.size += n;
    } else {
        ancregs.emplace(reg_name, QubitRegister{static_cast<std::uint32_t>(total), n});
    }
    // Resized before the loop because the loop writes ancillary[j] for each new index; garbage
    // entries stay false.
    ancillary.resize(total + n);
    garbage.resize(total + n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto j = static_cast<std::uint32_t>(total + i);
        initialLayout.try_emplace(j, j);
        outputPermutation.try_emplace(j, j);
        ancillary[j] = true;
    }
    nancillae += n;
}

}  // namespace qc
