// Register and layout bookkeeping of the import container beyond adding whole registers:
// lookups by index, single-qubit insertion and removal, and the merging of split registers.
#include <algorithm>
#include <string>

#include "import/compound_operation.hpp"
#include "import/quantum_computation.hpp"

namespace qc {

namespace {

template <class Map, class Index>
const std::string* registerHolding(const Map& regs, Index index) {
    // Scans in map order and returns the key of the first register whose half-open range [start,
    // start+size) holds index, or nullptr; a register of size 0 holds nothing. The pointer is
    // valid only while the map stays unchanged.
    for (const auto& [regName, reg] : regs) {
        if (reg.start <= index && index < reg.start + reg.size) return &regName;
    }
    return nullptr;
}

}  // namespace

std::size_t QuantumComputation::getNindividualOps() const {
    std::size_t count = 0;
    for (const auto& op : ops) {
        // Only one level is unpacked: [H, Compound{X, Y}] counts 3, an empty compound adds 0, and
        // a compound nested inside another counts as one.
        const auto* compound = dynamic_cast<const CompoundOperation*>(op.get());
        count += compound == nullptr ? 1 : compound->ops.size();
    }
    return count;
}

std::string QuantumComputation::getQubitRegister(Qubit qubit) const {
    const std::string* found = registerHolding(qregs, std::uint64_t{qubit});
    // Qubit registers are searched before ancilla registers, so a qubit covered by both is
    // reported under its qubit register.
    if (found == nullptr) found = registerHolding(ancregs, std::uint64_t{qubit});
    if (found == nullptr) {
        throw QFRException("[getQubitRegister] QBit index " + std::to_string(qubit) +
                           " not found in any register");
    }
    return *found;
}

std::pair<std::string, Qubit> QuantumComputation::getQubitRegisterAndIndex(Qubit qubit) const {
    std::string regName = getQubitRegister(qubit);
    Qubit index = 0;
    if (const auto it = qregs.find(regName); it != qregs.end()) {
        // The index is relative to the register start: with q{3,4}, qubit 5 gives ("q", 2).
        index = qubit - it->second.start;
    } else if (const auto anc = ancregs.find(regName); anc != ancregs.end()) {
        index = qubit - anc->second.start;
    }
    return {std::move(regName), index};
}

std::string QuantumComputation::getClassicalRegister(std::uint64_t bit) const {
    const std::string* found = registerHolding(cregs, bit);
    if (found == nullptr) {
        throw QFRException("[getClassicalRegister] Classical index " + std::to_string(bit) +
                           " not found in any register");
    }
    return *found;
}

std::pair<std::string, std::uint64_t> QuantumComputation::getClassicalRegisterAndIndex(
    std::uint64_t bit) const {
    std::string regName = getClassicalRegister(bit);
    const std::uint64_t index = bit - cregs.at(regName).start;
    return {std::move(regName), index};
}

Qubit QuantumComputation::getIndexFromQubitRegister(
    const std::pair<std::string, Qubit>& element) const {
    // Inverse of getQubitRegisterAndIndex for qubit registers only: ("q", 2) with q{3,4} gives 5.
    // An ancilla register name makes at throw std::out_of_range.
    return static_cast<Qubit>(qregs.at(element.first).start + element.second);
}

std::uint64_t QuantumComputation::getIndexFromClassicalRegister(
    const std::pair<std::string, std::uint64_t>& element) const {
    return cregs.at(element.first).start + element.second;
}

Qubit QuantumComputation::getPhysicalQubitIndex(Qubit logical) const {
    // containsLogicalQubit scans the layout in ascending physical order, so the smallest physical
    // qubit holding logical is returned.
    const auto [found, physical] = containsLogicalQubit(logical);
    if (!found) {
        throw QFRException("[getPhysicalQubitIndex] Logical qubit index " +
                           std::to_string(logical) + " not found in initial layout");
    }
    return *physical;
}

std::pair<bool, std::optional<Qubit>> QuantumComputation::containsLogicalQubit(
    Qubit logical) const {
    for (const auto& [physical, mapped] : initialLayout) {
        if (mapped == logical) return {true, physical};
    }
    return {false, std::nullopt};
}

Qubit QuantumComputation::getHighestLogicalQubitIndex(const Permutation& permutation) {
    Qubit highest = 0;
    // Static. An empty permutation and one whose largest logical index is 0 both give 0.
    for (const auto& [physical, logical] : permutation) highest = std::max(highest, logical);
    return highest;
}

namespace {

// The flags are indexed by logical qubit; an index past them names no qubit of the circuit.
void requireFlag(const std::vector<bool>& flags, Qubit logical, const char* operation) {
    if (logical >= flags.size()) {
        throw QFRException(std::string("[") + operation + "] Logical qubit index " +
                           std::to_string(logical) + " is out of range (" +
                           std::to_string(flags.size()) + " logical qubits)");
    }
}

}  // namespace

void QuantumComputation::setLogicalQubitAncillary(Qubit logical) {
    requireFlag(ancillary, logical, "setLogicalQubitAncillary");
    // The early return keeps a repeated call from moving a second qubit from nqubits to nancillae;
    // the total stays the same.
    if (ancillary[logical]) return;
    ancillary[logical] = true;
    nqubits -= 1;
    nancillae += 1;
}

void QuantumComputation::setLogicalQubitsAncillary(Qubit minLogical, Qubit maxLogical) {
    if (maxLogical < minLogical) return;
    // The flag vector is contiguous, so checking maxLogical covers the whole range.
    requireFlag(ancillary, maxLogical, "setLogicalQubitsAncillary");
    // Counted in 64 bits, so a range ending at the largest index still ends.
    for (std::uint64_t logical = minLogical; logical <= maxLogical; ++logical) {
        setLogicalQubitAncillary(static_cast<Qubit>(logical));
    }
}

void QuantumComputation::setLogicalQubitGarbage(Qubit logical) {
    requireFlag(garbage, logical, "setLogicalQubitGarbage");
    // Unlike the ancilla setter, this has no early return and changes no count. Only the first
    // output entry that names logical, by ascending physical, is erased, so the qubit loses its
    // output position.
    garbage[logical] = true;
    const auto it = std::find_if(outputPermutation.begin(),
                                 outputPermutation.end(),
                                 [logical](const auto& entry) { return entry.second == logical; });
    if (it != outputPermutation.end()) outputPermutation.erase(it);
}

void QuantumComputation::setLogicalQubitsGarbage(Qubit minLogical, Qubit maxLogical) {
    if (maxLogical < minLogical) return;
    requireFlag(garbage, maxLogical, "setLogicalQubitsGarbage");
    for (std::uint64_t logical = minLogical; logical <= maxLogical; ++logical) {
        setLogicalQubitGarbage(static_cast<Qubit>(logical));
    }
}

void QuantumComputation::addQubit(Qubit logical, Qubit physical, std::optional<Qubit> output) {
    // The physical qubit must be free in both maps, and logical may be at most nqubits, the
    // position just after the last data qubit.
    if (initialLayout.contains(physical) || outputPermutation.contains(physical)) {
        throw QFRException(
            "[addQubit] Attempting to insert physical qubit that is already assigned");
    }
    if (logical > nqubits) {
        throw QFRException("[addQubit] There are currently only " + std::to_string(nqubits) +
                           " qubits in the circuit. Adding " + std::to_string(logical) +
                           " is therefore not possible at the moment.");
    }
    addQubitToQubitRegister(qregs, physical, "q");
    nqubits += 1;
    initialLayout.emplace(physical, logical);
    if (output) outputPermutation.emplace(physical, *output);

    const std::uint64_t total = nqubits + nancillae;
    ancillary.resize(total);
    garbage.resize(total);
    // Flags from logical upward shift one place to open a slot. With total 4 and logical 1:
    // flags[3]=flags[2], flags[2]=flags[1], and then flags[1] is cleared. total is at least 1
    // here, so total - 1 cannot wrap.
    for (std::uint64_t i = total - 1; i > logical; --i) {
        ancillary[i] = ancillary[i - 1];
        garbage[i] = garbage[i - 1];
    }
    ancillary[logical] = false;
    garbage[logical] = false;
}

void QuantumComputation::addAncillaryQubit(Qubit physical, std::optional<Qubit> output) {
    if (initialLayout.contains(physical) || outputPermutation.contains(physical)) {
        throw QFRException(
            "[addAncillaryQubit] Attempting to insert physical qubit that is already assigned");
    }
    addQubitToQubitRegister(ancregs, physical, "anc");
    // The ancilla takes the logical index after all data and ancilla qubits: with nqubits 3 and
    // nancillae 1 that index is 4, and the flags grow to 5.
    const std::uint64_t logical = nqubits + nancillae;
    ancillary.resize(logical + 1);
    garbage.resize(logical + 1);
    nancillae += 1;
    ancillary[logical] = true;
    initialLayout.emplace(physical, static_cast<Qubit>(logical));
    if (output) {
        outputPermutation.emplace(physical, *output);
    } else {
        garbage[logical] = true;
    }
}

void QuantumComputation::addQubitToQubitRegister(QubitRegisterMap& regs,
                                                 Qubit physical,
                                                 const std::string& defaultName) {
    bool fitted = false;
    // The first match in map order wins: a register starting at physical+1 grows downward, and one
    // ending just before physical grows upward. Example: with q_l{0,2}, q_h{3,2} and physical 2,
    // q_l comes first in the descending order and grows to {0,3}, and consolidateRegister then
    // merges the two into q{0,5}.
    for (auto& [regName, reg] : regs) {
        if (reg.start == static_cast<Qubit>(physical + 1)) {
            reg.start = physical;
            reg.size += 1;
            fitted = true;
            break;
        }
        if (std::uint64_t{physical} == reg.start + reg.size) {
            reg.size += 1;
            fitted = true;
            break;
        }
    }
    consolidateRegister(regs);
    // Emptiness is tested after consolidation. An unfitted qubit gets its own register named from
    // the default and the physical index, for example "q_7", and try_emplace leaves an existing
    // register of that name unchanged.
    if (regs.empty()) {
        regs.emplace(defaultName, QubitRegister{physical, 1});
    } else if (!fitted) {
        regs.try_emplace(defaultName + "_" + std::to_string(physical), QubitRegister{physical, 1});
    }
}

void QuantumComputation::removeQubitfromQubitRegister(QubitRegisterMap& regs,
                                                      const std::string& reg,
                                                      Qubit index) {
    const auto it = regs.find(reg);
    if (it == regs.end()) {
        throw QFRException("[removeQubitfromQubitRegister] Register " + reg + " not found");
    }
    QubitRegister& entry = it->second;
    if (index >= entry.size) {
        throw QFRException("[removeQubitfromQubitRegister] Index " + std::to_string(index) +
                           " is out of range for register " + reg + " of size " +
                           std::to_string(entry.size));
    }
    if (index == 0) {
        if (entry.size == 1) {
            regs.erase(it);
        } else {
            entry.start += 1;
            entry.size -= 1;
        }
    } else if (index == entry.size - 1) {
        entry.size -= 1;
    } else {
        // An interior removal splits the register into name_l and name_h, which
        // consolidateRegister can join again once the gap is refilled: q{0,5} without index 2
        // becomes q_l{0,2} and q_h{3,2}. whole is copied because erase destroys entry.
        const QubitRegister whole = entry;
        regs.erase(it);
        regs.try_emplace(reg + "_l", QubitRegister{whole.start, index});
        regs.try_emplace(
            reg + "_h",
            QubitRegister{static_cast<Qubit>(whole.start + index + 1), whole.size - index - 1});
    }
}

template <class RegisterType>
void QuantumComputation::consolidateRegister(
    std::map<std::string, RegisterType, std::greater<>>& regs) {
    for (;;) {
        const auto low = std::find_if(regs.begin(), regs.end(), [](const auto& entry) {
            // Names must be longer than "_l" so that a base name remains. The scan restarts from
            // the beginning after each merge, and it returns at the first _l name, in map order,
            // whose _h partner is missing or not adjacent.
            return entry.first.size() > 2 && entry.first.ends_with("_l");
        });
        if (low == regs.end()) return;
        // Copied because the erasures below invalidate low and its key.
        const std::string lowName = low->first;
        const std::string highName = lowName.substr(0, lowName.size() - 1) + "h";
        const auto high = regs.find(highName);
        if (high == regs.end() ||
            std::uint64_t{low->second.start} + low->second.size != high->second.start) {
            return;
        }
        const RegisterType merged{low->second.start, low->second.size + high->second.size};
        // The merged register takes the base name, but try_emplace keeps a register that already
        // holds that name; both halves are erased either way.
        regs.try_emplace(lowName.substr(0, lowName.size() - 2), merged);
        regs.erase(lowName);
        regs.erase(highName);
    }
}

// The template is defined in this file, so its QubitRegister form, used by
// addQubitToQubitRegister, is instantiated here.
template void QuantumComputation::consolidateRegister<QubitRegister>(QubitRegisterMap& regs);

void QuantumComputation::unifyQuantumRegisters(const std::string& regName) {
    // Ancillae become ordinary qubits in one register covering 0 to nqubits+nancillae-1; the
    // ancillary and garbage flags and the layouts are left as they are.
    ancregs.clear();
    qregs.clear();
    nqubits += nancillae;
    nancillae = 0;
    qregs.emplace(regName, QubitRegister{0, nqubits});
}

void QuantumComputation::reset() {
    // name and the ancillary and garbage flags are not cleared. import sets name just before
    // calling this, and addQubit and addAncillaryQubit resize the flags as qubits are added.
    ops.clear();
    nqubits = 0;
    nbits = 0;
    nancillae = 0;
    qregs.clear();
    cregs.clear();
    ancregs.clear();
    initialLayout.clear();
    outputPermutation.clear();
}

}  // namespace qc
