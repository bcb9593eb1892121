// The import container's own operation model: an operation on qubit indices with a set of
// positive or negative controls, ordered targets, real parameters and a gate kind. Concrete
// operations derive from qc::Operation; the system itself ships only qc::CompoundOperation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "import/op_type.hpp"
#include "qasm/permutation.hpp"

namespace qc {
class CompoundOperation;
}  // namespace qc

template <>
struct std::hash<qc::CompoundOperation>;

namespace qc {

using Qubit = std::uint32_t;
using Targets = std::vector<Qubit>;

/// One control of an operation: the qubit and whether it triggers on |1> or on |0>.
struct Control {
    enum class Type : std::uint8_t { Negative = 0, Positive = 1 };

    Qubit qubit = 0;
    Type type = Type::Positive;

    bool operator==(const Control&) const = default;
};

/// Orders controls by qubit, then a negative control before a positive one; also compares a
/// control with a bare qubit index, so a control set can be searched by qubit alone.
struct CompareControl {
    using is_transparent = void;
    bool operator()(const Control& lhs, const Control& rhs) const {
        return lhs.qubit != rhs.qubit ? lhs.qubit < rhs.qubit : lhs.type < rhs.type;
    }
    bool operator()(const Control& lhs, Qubit rhs) const { return lhs.qubit < rhs; }
    bool operator()(Qubit lhs, const Control& rhs) const { return lhs < rhs.qubit; }
};

using Controls = std::set<Control, CompareControl>;

/// Pairs of (register name, element name), e.g. ("q", "q[2]"), one per register element in
/// index order.
using RegisterElementNames = std::vector<std::pair<std::string, std::string>>;

/// An operation on qubit indices. A new operation has no controls, targets or parameters, kind
/// None and an empty name. Permutations passed to its operations map a qubit to a qubit; an
/// empty permutation leaves every qubit as it is, and a non-empty one that lacks a used qubit
/// makes the operation throw std::out_of_range.
class Operation {
  public:
    virtual ~Operation() = default;

    /// A new copy of the same dynamic type.
    virtual std::unique_ptr<Operation> clone() const = 0;

    virtual const Targets& getTargets() const { return targets; }
    virtual Targets& getTargets() { return targets; }
    virtual std::size_t getNtargets() const { return targets.size(); }
    virtual const Controls& getControls() const { return controls; }
    virtual Controls& getControls() { return controls; }
    virtual std::size_t getNcontrols() const { return controls.size(); }
    virtual OpType getType() const { return type; }

    /// The target and control qubits together.
    virtual std::set<Qubit> getUsedQubits() const;

    virtual void setTargets(const Targets& newTargets) { targets = newTargets; }
    /// Replaces the controls through clearControls and addControl, so derived classes see each
    /// change.
    virtual void setControls(const Controls& newControls);
    virtual void addControl(Control control) = 0;
    virtual void clearControls() = 0;
    virtual void removeControl(Control control) = 0;
    /// Removes the control `it` points to; returns the iterator after it.
    virtual Controls::iterator removeControl(Controls::const_iterator it) = 0;

    /// Sets the kind and the name to the kind's printed name. Throws std::invalid_argument
    /// "Invalid OpType!" for a kind without one.
    virtual void setGate(OpType kind);
    virtual void setParameter(const std::vector<double>& newParameters) {
        parameter = newParameters;
    }

    /// Maps the targets, then the controls, through `permutation`. A qubit missing from a
    /// non-empty permutation throws std::out_of_range; the targets are stored before the
    /// controls are mapped.
    virtual void apply(const Permutation& permutation);

    virtual bool isUnitary() const { return true; }
    virtual bool isStandardOperation() const { return false; }
    virtual bool isCompoundOperation() const { return false; }
    virtual bool isNonUnitaryOperation() const { return false; }
    virtual bool isClassicControlledOperation() const { return false; }
    virtual bool isSymbolicOperation() const { return false; }
    virtual bool isControlled() const { return !controls.empty(); }

    /// True when `qubit` is a target or the qubit of a control of either polarity.
    virtual bool actsOn(Qubit qubit) const;

    /// Moves every used qubit's depth to one more than the largest depth among them; a barrier
    /// changes nothing. Throws std::out_of_range, before any change, when `depths` has no entry
    /// for a used qubit.
    virtual void addDepthContribution(std::vector<std::size_t>& depths) const;

    /// Same kind, same number of controls, equal parameters (NaN never equal), equal controls
    /// after mapping this one's through `perm1` and `op`'s through `perm2`, and equal target
    /// sets after the same mapping (order and repetition ignored). Names are not compared.
    virtual bool equals(const Operation& op,
                        const Permutation& perm1,
                        const Permutation& perm2) const;
    virtual bool equals(const Operation& op) const { return equals(op, {}, {}); }

    /// Writes the non-zero-terminated parameter list "  p: (a) (b) ", nothing when every
    /// parameter is zero.
    virtual std::ostream& printParameters(std::ostream& os) const;

    /// Writes one coloured cell of width 4 per qubit line (the kind's label on targets, "c" on
    /// positive controls, "|" elsewhere), then the parameters; no line end. While it runs the
    /// standard output stream prints numbers with 20 digits. Throws std::invalid_argument
    /// "Invalid OpType!" for a kind without a printed name.
    virtual std::ostream& print(std::ostream& os,
                                const Permutation& permutation,
                                std::size_t prefixWidth,
                                std::size_t nqubits) const;

    virtual bool isKestrel1levelCombineGateType() const { return false; }
    virtual void dumpKestrel1levelCombineGateType(std::ostream& /*os*/) const {}

    /// Writes the operation in the OpenQASM form of the derived class.
    virtual void dumpOpenQASM(std::ostream& os,
                              const RegisterElementNames& qreg,
                              const RegisterElementNames& creg,
                              std::size_t indent,
                              bool openQASM3) const = 0;
    /// Writes the operation in the Kestrel form of the derived class.
    virtual void dumpKestrelIR(std::ostream& os,
                               const RegisterElementNames& qreg,
                               const RegisterElementNames& creg,
                               std::size_t indent) const = 0;

    /// Replaces the operation by its inverse.
    virtual void invert() = 0;

    virtual bool operator==(const Operation& rhs) const { return equals(rhs); }

  protected:
    Operation() = default;
    Operation(const Operation&) = default;
    Operation& operator=(const Operation&) = default;
    Operation(Operation&&) = default;
    Operation& operator=(Operation&&) = default;

    /// The targets mapped through `permutation`, in order.
    Targets permutedTargets(const Permutation& permutation) const;
    /// The controls mapped through `permutation`, types kept.
    Controls permutedControls(const Permutation& permutation) const;

    Controls controls;
    Targets targets;
    std::vector<double> parameter;
    OpType type = OpType::None;
    std::string name;

    // The compound's hash reads its members' parameters.
    friend struct std::hash<CompoundOperation>;
};

}  // namespace qc
