// An ordered group of owned qc operations that is itself an operation: controls added to the
// group reach every member, and most queries are answered from the members.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "import/qc_operation.hpp"

namespace qc {

class QuantumComputation;

class CompoundOperation : public Operation {
  public:
    /// An empty compound named "Compound operation:" of kind Compound.
    CompoundOperation();
    /// An empty compound that then takes over `operations`, in order.
    explicit CompoundOperation(std::vector<std::unique_ptr<Operation>>&& operations);
    /// Deep copies: every member is cloned.
    CompoundOperation(const CompoundOperation& other);
    CompoundOperation& operator=(const CompoundOperation& other);
    CompoundOperation(CompoundOperation&&) = default;
    CompoundOperation& operator=(CompoundOperation&&) = default;
    ~CompoundOperation() override = default;

    std::unique_ptr<Operation> clone() const override;

    /// The union of the members' used qubits; the compound's own fields are not included.
    std::set<Qubit> getUsedQubits() const override;

    /// Adds `control` to the compound unless present, then to every member.
    void addControl(Control control) override;
    /// Removes the compound's controls one by one, each from every member too.
    void clearControls() override;
    /// Removes exactly `control` from the compound, then from every member. Throws
    /// QFRException "Cannot remove control from compound operation as it is not a control."
    /// when the compound does not hold it; nothing changes then.
    void removeControl(Control control) override;
    /// Removes the control `it` points to from every member, then from the compound.
    Controls::iterator removeControl(Controls::const_iterator it) override;

    /// Maps the compound's own qubits, then every member's; members mapped before a failing
    /// one stay mapped.
    void apply(const Permutation& permutation) override;

    bool isCompoundOperation() const override { return true; }
    bool isNonUnitaryOperation() const override;
    bool isSymbolicOperation() const override;
    bool actsOn(Qubit qubit) const override;

    /// The members' contributions in order.
    void addDepthContribution(std::vector<std::size_t>& depths) const override;

    /// False unless `op` is a compound with as many members, each equal to the member at the
    /// same position under the same permutations.
    bool equals(const Operation& op,
                const Permutation& perm1,
                const Permutation& perm2) const override;
    bool equals(const Operation& op) const override { return equals(op, {}, {}); }

    /// A dashed rule, each member's print on its own line after (prefixWidth - 1) blanks and
    /// ":", and a closing rule without line end. Throws QFRException when `prefixWidth` is 0.
    std::ostream& print(std::ostream& os,
                        const Permutation& permutation,
                        std::size_t prefixWidth,
                        std::size_t nqubits) const override;

    /// Both forward the call to every member in order and write nothing of their own.
    void dumpOpenQASM(std::ostream& os,
                      const RegisterElementNames& qreg,
                      const RegisterElementNames& creg,
                      std::size_t indent,
                      bool openQASM3) const override;
    void dumpKestrelIR(std::ostream& os,
                       const RegisterElementNames& qreg,
                       const RegisterElementNames& creg,
                       std::size_t indent) const override;

    /// Inverts every member and reverses their order.
    void invert() override;

    /// Moves all of `other`'s members, in order, to the end of this compound; `other` keeps
    /// its own fields and no members.
    void merge(CompoundOperation& other);

    /// True for exactly one member that is either not a compound or a convertible compound; an
    /// emptied slot (after a collapse) holds nothing to convert.
    bool isConvertibleToSingleOperation() const;
    /// Moves the innermost single member out (through nested single-member compounds) and
    /// returns it; its slot is left empty. Throws QFRException when the compound is not
    /// convertible.
    std::unique_ptr<Operation> collapseToSingleOperation();

  protected:
    std::vector<std::unique_ptr<Operation>> ops;

    friend struct std::hash<CompoundOperation>;
    // The container counts individual operations by the members of a compound.
    friend class QuantumComputation;
};

}  // namespace qc

/// Combines, member by member in order, the kind, the controls (a negative one flips the low
/// bit), the targets and the parameters; 0 for a compound without members.
template <>
struct std::hash<qc::CompoundOperation> {
    std::size_t operator()(const qc::CompoundOperation& compound) const noexcept;
};
