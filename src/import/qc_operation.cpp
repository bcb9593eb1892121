/*
 * Implements the shared behaviour of qc::Operation: the used-qubit set, mapping through a
 * permutation, depth bookkeeping, comparison and a text rendering with one cell per qubit line.
 * permutedTargets and permutedControls are the common path: apply, equals and print all map qubits
 * through them, and the helper permuted treats an empty permutation as the identity. print holds
 * the standard output precision at 20 through a scoped guard, draws one cell per line and then
 * hands off to printParameters.
 */
#include "import/qc_operation.hpp"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string_view>

namespace qc {

namespace {

// An empty permutation means identity; otherwise at() throws std::out_of_range for a qubit without
// an entry.
Qubit permuted(const Permutation& permutation, Qubit qubit) {
    return permutation.empty() ? qubit : permutation.at(qubit);
}

// The cell label of a target: short forms where the printed name would not fit the cell.
std::string label(OpType kind) {
    // Kinds not listed here fall back to their printed name, so an unnamed kind throws from here
    // during print.
    switch (kind) {
        case OpType::GPhase:
            return "GPh";
        case OpType::Barrier:
            return "====";
        case OpType::SXdg:
            return "sxd";
        case OpType::SWAP:
            return "sw";
        case OpType::iSWAP:
            return "isw";
        case OpType::iSWAPdg:
            return "isd";
        case OpType::Peres:
            return "pr";
        case OpType::Peresdg:
            return "prd";
        case OpType::XXminusYY:
            return "x-y";
        case OpType::XXplusYY:
            return "x+y";
        case OpType::Measure:
            return "msr";
        case OpType::Reset:
            return "rst";
        case OpType::Teleportation:
            return "tel";
        default:
            return opTypeName(kind);
    }
}

// Numbers printed to the standard output stream get 20 digits while a print runs.
class StdoutPrecision {
  public:
    // precision(20) returns the previous precision, which is kept and restored by the destructor
    // even when print throws; copying is deleted so that the restore happens exactly once.
    StdoutPrecision() : saved_(std::cout.precision(20)) {}
    StdoutPrecision(const StdoutPrecision&) = delete;
    StdoutPrecision& operator=(const StdoutPrecision&) = delete;
    ~StdoutPrecision() { std::cout.precision(saved_); }

  private:
    std::streamsize saved_;
};

// Written after every cell so that the colour of one cell never carries into the next.
constexpr std::string_view kReset = "\033[0m";

}  // namespace

// A set, so the qubits come out ascending and a qubit that is both target and control appears
// once.
std::set<Qubit> Operation::getUsedQubits() const {
    std::set<Qubit> used(getTargets().begin(), getTargets().end());
    for (const Control& control : getControls()) used.insert(control.qubit);
    return used;
}

void Operation::setControls(const Controls& newControls) {
    clearControls();
    // Goes through the virtual clearControls and addControl rather than assigning the member, so a
    // derived class's bookkeeping runs.
    for (const Control& control : newControls) addControl(control);
}

void Operation::setGate(OpType kind) {
    name = opTypeName(kind);
    type = kind;
}

Targets Operation::permutedTargets(const Permutation& permutation) const {
    Targets mapped;
    mapped.reserve(getTargets().size());
    // Order and repeated targets are kept as they are.
    for (const Qubit target : getTargets()) mapped.push_back(permuted(permutation, target));
    return mapped;
}

Controls Operation::permutedControls(const Permutation& permutation) const {
    Controls mapped;
    for (const Control& control : getControls()) {
        // Two controls mapped onto the same qubit with the same type collapse into one entry, so
        // the result can be smaller than the source.
        mapped.insert(Control{permuted(permutation, control.qubit), control.type});
    }
    return mapped;
}

void Operation::apply(const Permutation& permutation) {
    if (permutation.empty()) return;
    getTargets() = permutedTargets(permutation);
    getControls() = permutedControls(permutation);
}

bool Operation::actsOn(Qubit qubit) const {
    const Targets& used = getTargets();
    return std::find(used.begin(), used.end(), qubit) != used.end() ||
           getControls().contains(qubit);
}

// Example: depths {2, 5, 1} and an operation on qubits 0 and 2 give deepest = 2, so both become 3
// and qubit 1 stays 5. Every index is checked in the first loop before any write.
void Operation::addDepthContribution(std::vector<std::size_t>& depths) const {
    if (getType() == OpType::Barrier) return;
    const std::set<Qubit> used = getUsedQubits();
    std::size_t deepest = 0;
    for (const Qubit qubit : used) {
        if (qubit >= depths.size()) {
            throw std::out_of_range("[addDepthContribution] No depth entry for qubit " +
                                    std::to_string(qubit));
        }
        deepest = std::max(deepest, depths[qubit]);
    }
    for (const Qubit qubit : used) depths[qubit] = deepest + 1;
}

// Control counts are compared first, so controls are only mapped when both sides have some.
// Parameters compare as whole vectors: {0.5} and {0.5, 0} differ. Targets compare as sets: {0, 1}
// equals {1, 0}.
bool Operation::equals(const Operation& op,
                       const Permutation& perm1,
                       const Permutation& perm2) const {
    if (getType() != op.getType() || getNcontrols() != op.getNcontrols()) return false;
    if (parameter != op.parameter) return false;  // element-wise double equality
    if (getNcontrols() != 0 && permutedControls(perm1) != op.permutedControls(perm2)) {
        return false;
    }
    const Targets mine = permutedTargets(perm1);
    const Targets theirs = op.permutedTargets(perm2);
    return std::set<Qubit>(mine.begin(), mine.end()) ==
           std::set<Qubit>(theirs.begin(), theirs.end());
}

std::ostream& Operation::printParameters(std::ostream& os) const {
    if (isClassicControlledOperation()) {
        // Example: parameters {3, 2, 1} print "  c[3 ... 4] == 1"; with a second value of 1 only "
        // c[3] == 1". at() throws when fewer than three parameters exist.
        os << "  c[" << parameter.at(0);
        if (parameter.at(1) != 1.0) os << " ... " << (parameter.at(0) + parameter.at(1) - 1);
        os << "] == " << parameter.at(2);
        return os;
    }
    // One past the last non-zero parameter: trailing zeros are left out.
    std::size_t end = parameter.size();
    while (end > 0 && parameter[end - 1] == 0.0) --end;
    if (end == 0) return os;
    // Example: {0.5, 0, 0} prints "  p: (0.5) ", and {0, 0.3} prints "  p: (0) (0.3) ".
    os << "  p: (" << parameter[0] << ") ";
    for (std::size_t j = 1; j < end; ++j) os << "(" << parameter[j] << ") ";
    return os;
}

std::ostream& Operation::print(std::ostream& os,
                               const Permutation& permutation,
                               std::size_t /*prefixWidth*/,
                               std::size_t nqubits) const {
    // The precision is set on std::cout, not on os, so output to another stream keeps that
    // stream's own precision.
    const StdoutPrecision precision;
    const Targets mappedTargets = permutedTargets(permutation);
    const Controls mappedControls = permutedControls(permutation);
    for (std::size_t line = 0; line < nqubits; ++line) {
        const bool isTarget =
            std::find(mappedTargets.begin(), mappedTargets.end(), line) != mappedTargets.end();
        // A target wins over a control on the same line. The control test runs only when the line
        // fits in a Qubit, so a line beyond that range never wraps onto a low qubit. Negative
        // controls fall through to "|".
        if (isTarget) {
            if (getType() == OpType::ClassicControlled) {
                // The name is shown without its first two characters; substr throws when the name
                // is shorter than two.
                os << "\033[1m\033[35m" << std::setw(4) << name.substr(2);
            } else if (getType() == OpType::Barrier) {
                os << "\033[1m\033[32m" << std::setw(4) << label(getType());
            } else {
                os << "\033[1m\033[36m" << std::setw(4) << label(getType());
            }
        } else if (line <= Qubit(-1) && mappedControls.contains(Control{static_cast<Qubit>(line),
                                                                        Control::Type::Positive})) {
            os << "\033[32m" << std::setw(4) << "c";
        } else {
            os << std::setw(4) << "|";
        }
        os << kReset;
    }
    printParameters(os);
    return os;
}

}  // namespace qc
