/*
 * Holds an owned, ordered list of member operations and passes most work on to each member in list
 * order: controls, permutations, depth counting, printing, export and inversion. Copying clones
 * every member, so two compounds never share a member object, while merge moves another compound's
 * members onto the end of this one. Member queries such as non-unitary, symbolic and actsOn are
 * true when any one member says so. Collapsing unwraps a chain of single-member compounds down to
 * the innermost non-compound operation. The hash folds one value per member, built from its type,
 * controls, targets and parameters, in member order.
 */
#include "import/compound_operation.hpp"

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>

#include "import/quantum_computation.hpp"

namespace qc {

CompoundOperation::CompoundOperation() {
    name = "Compound operation:";
    type = OpType::Compound;
}

CompoundOperation::CompoundOperation(std::vector<std::unique_ptr<Operation>>&& operations)
    : CompoundOperation() {
    ops = std::move(operations);
}

CompoundOperation::CompoundOperation(const CompoundOperation& other) : Operation(other) {
    ops.reserve(other.ops.size());
    // Operation(other) copies only the base fields, so each member is cloned here to give the copy
    // its own objects.
    for (const auto& member : other.ops) ops.push_back(member->clone());
}

CompoundOperation& CompoundOperation::operator=(const CompoundOperation& other) {
    if (this == &other) return *this;
    Operation::operator=(other);
    // Each slot is then given a fresh clone, and the old member in that slot is destroyed when its
    // pointer is overwritten.
    ops.resize(other.ops.size());
    for (std::size_t i = 0; i < other.ops.size(); ++i) ops[i] = other.ops[i]->clone();
    return *this;
}

std::unique_ptr<Operation> CompoundOperation::clone() const {
    return std::make_unique<CompoundOperation>(*this);
}

std::set<Qubit> CompoundOperation::getUsedQubits() const {
    std::set<Qubit> used;
    // Each member's set is a temporary, so its nodes move into `used` and any qubit already there
    // stays behind and is dropped.
    for (const auto& member : ops) used.merge(member->getUsedQubits());
    return used;
}

void CompoundOperation::addControl(Control control) {
    controls.insert(control);
    for (const auto& member : ops) member->addControl(control);
}

void CompoundOperation::clearControls() {
    while (!controls.empty()) removeControl(controls.cbegin());
}

void CompoundOperation::removeControl(Control control) {
    const auto it = controls.find(control);
    if (it == controls.end()) {
        throw QFRException("Cannot remove control from compound operation as it is not a control.");
    }
    controls.erase(it);
    for (const auto& member : ops) member->removeControl(control);
}

Controls::iterator CompoundOperation::removeControl(Controls::const_iterator it) {
    // Members are updated first because `it` is no longer valid once it has been erased.
    for (const auto& member : ops) member->removeControl(*it);
    return controls.erase(it);
}

void CompoundOperation::apply(const Permutation& permutation) {
    Operation::apply(permutation);
    for (const auto& member : ops) member->apply(permutation);
}

bool CompoundOperation::isNonUnitaryOperation() const {
    return std::any_of(
        ops.begin(), ops.end(), [](const auto& member) { return member->isNonUnitaryOperation(); });
}

bool CompoundOperation::isSymbolicOperation() const {
    return std::any_of(
        ops.begin(), ops.end(), [](const auto& member) { return member->isSymbolicOperation(); });
}

bool CompoundOperation::actsOn(Qubit qubit) const {
    return std::any_of(
        ops.begin(), ops.end(), [qubit](const auto& member) { return member->actsOn(qubit); });
}

// Every member adds its own part to the same depth vector in list order.
void CompoundOperation::addDepthContribution(std::vector<std::size_t>& depths) const {
    for (const auto& member : ops) member->addDepthContribution(depths);
}

bool CompoundOperation::equals(const Operation& op,
                               const Permutation& perm1,
                               const Permutation& perm2) const {
    // Only the members are compared, pairwise and in order; controls and other base fields of the
    // compounds are not checked here.
    const auto* other = dynamic_cast<const CompoundOperation*>(&op);
    if (other == nullptr || other->ops.size() != ops.size()) return false;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (!ops[i]->equals(*other->ops[i], perm1, perm2)) return false;
    }
    return true;
}

std::ostream& CompoundOperation::print(std::ostream& os,
                                       const Permutation& permutation,
                                       std::size_t prefixWidth,
                                       std::size_t nqubits) const {
    // A width of 0 would make the prefix length wrap around. For example, width 3 gives two spaces
    // before each ':'.
    if (prefixWidth == 0) {
        throw QFRException("[print] The prefix width of a compound operation must be at least 1");
    }
    const std::string prefix(prefixWidth - 1, ' ');
    // With nqubits 2, the opening rule is 8 dashes and the closing rule is 9 dashes after the
    // prefix.
    os << std::string(4 * nqubits, '-') << "\n";
    for (const auto& member : ops) {
        os << prefix << ":";
        member->print(os, permutation, prefixWidth, nqubits);
        os << "\n";
    }
    return os << prefix << std::string(4 * nqubits + 1, '-');
}

void CompoundOperation::dumpOpenQASM(std::ostream& os,
                                     const RegisterElementNames& qreg,
                                     const RegisterElementNames& creg,
                                     std::size_t indent,
                                     bool openQASM3) const {
    for (const auto& member : ops) member->dumpOpenQASM(os, qreg, creg, indent, openQASM3);
}

void CompoundOperation::dumpKestrelIR(std::ostream& os,
                                      const RegisterElementNames& qreg,
                                      const RegisterElementNames& creg,
                                      std::size_t indent) const {
    for (const auto& member : ops) member->dumpKestrelIR(os, qreg, creg, indent);
}

void CompoundOperation::invert() {
    for (const auto& member : ops) member->invert();
    // The inverse of a sequence is each member inverted, applied in reverse order.
    std::reverse(ops.begin(), ops.end());
}

void CompoundOperation::merge(CompoundOperation& other) {
    ops.reserve(ops.size() + other.ops.size());
    std::move(other.ops.begin(), other.ops.end(), std::back_inserter(ops));
    // The moved-from pointers in `other` are null, so clearing leaves it empty instead of holding
    // null members.
    other.ops.clear();
}

bool CompoundOperation::isConvertibleToSingleOperation() const {
    // True only for exactly one non-null member that is either not a compound or is itself
    // convertible, checked recursively.
    if (ops.size() != 1 || ops.front() == nullptr) return false;
    const auto* nested = dynamic_cast<const CompoundOperation*>(ops.front().get());
    return nested == nullptr || nested->isConvertibleToSingleOperation();
}

std::unique_ptr<Operation> CompoundOperation::collapseToSingleOperation() {
    if (!isConvertibleToSingleOperation()) {
        throw QFRException(
            "[collapseToSingleOperation] Compound operation is not convertible to a single "
            "operation");
    }
    if (auto* nested = dynamic_cast<CompoundOperation*>(ops.front().get())) {
        return nested->collapseToSingleOperation();
    }
    // The member is moved out, so this compound is left holding a single null member.
    return std::move(ops.front());
}

}  // namespace qc

namespace {

constexpr std::size_t kGoldenRatio = 0x9e3779b97f4a7c15ULL;

void combine(std::size_t& seed, std::size_t value) {
    // The shifted seed terms make the result depend on the order of the values combined.
    seed ^= value + kGoldenRatio + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t std::hash<qc::CompoundOperation>::operator()(
    const qc::CompoundOperation& compound) const noexcept {
    std::size_t result = 0;
    for (const auto& member : compound.ops) {
        std::size_t memberHash = 0;
        combine(memberHash, static_cast<std::uint8_t>(member->getType()));
        for (const qc::Control& control : member->getControls()) {
            combine(memberHash, control.qubit);
            // Flipping the low bit lets a negative control usually hash differently from a
            // positive control on the same qubit.
            if (control.type == qc::Control::Type::Negative) memberHash ^= 1U;
        }
        for (const qc::Qubit target : member->getTargets()) combine(memberHash, target);
        for (const double value : member->parameter) {
            combine(memberHash, std::hash<double>{}(value));
        }
        // Member hashes are folded in list order, so reordering members changes the hash, and an
        // empty compound hashes to 0.
        combine(result, memberHash);
    }
    return result;
}
