// Turns a built-in gate kind into an operation of the operation model: directly, or, for a call
// with added controls or an inversion, through the controlled or inverse gate class that
// expresses exactly that unitary.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/base_operation.hpp"
#include "import/op_type.hpp"

namespace qasm {

/// A gate as an uncontrolled base kind plus the controls that lead its qubit list, e.g. ccx as
/// x with 2 controls, cu3 as U3 with 1 control. `reverseTargets` marks a form whose qubits are
/// taken in reverse order (the inverse of dcx).
struct GateForm {
    qc::OpType base;
    std::size_t controls;
    std::vector<double> parameters;
    bool reverseTargets = false;
};

/// The new operation of the class that `kind` selects, over `qubits` (controls first) with
/// `parameters`; nullptr for a kind no operation class represents ("gphase", "teleportation",
/// ...). The class's own std::invalid_argument passes through for a wrong qubit count.
std::shared_ptr<vexa::BaseOperation> makeStandardOperation(qc::OpType kind,
                                                           std::vector<int> qubits,
                                                           std::vector<double> parameters);

/// Whether makeStandardOperation builds an operation for `kind`.
bool hasOperationClass(qc::OpType kind);

/// `kind` split into its base kind and the controls it carries itself.
GateForm baseForm(qc::OpType kind, std::vector<double> parameters);

/// The form of the inverse unitary (s to sdg, rotation angles negated, u3(θ,φ,λ) to
/// u3(-θ,-λ,-φ), self-inverse gates unchanged); empty when no supported gate expresses it.
std::optional<GateForm> inverseForm(const GateForm& form);

/// The kind of the gate class that applies `form.base` under `form.controls` controls, with the
/// parameters that class takes, or empty when there is none (e.g. p under 2 controls).
std::optional<std::pair<qc::OpType, std::vector<double>>> controlledKind(const GateForm& form);

/// The phase that a diagonal one-qubit base (p, z, s, sdg, t, tdg) puts on |1>, or empty for any
/// other base.
std::optional<double> phaseAngle(const GateForm& form);

/// The phase `lambda` on `target` under all of `controls` (two to four), as cp gates and
/// multi-controlled x gates: no class holds a phase under more than one control, but
/// mcphase on up to five qubits must import exactly.
vexa::OperationList multiControlledPhase(const std::vector<int>& controls,
                                         int target,
                                         double lambda);

}  // namespace qasm
