/*
 * Constructors and representation texts of the non-gate operations: each hands BaseOperation a
 * fixed lower-case name, and only Measure checks its targets and fills in a default classical bit.
 */
#include "core/non_gate_operations.hpp"

#include <stdexcept>

namespace vexa {

Sync::Sync(std::vector<int> targets_in, std::vector<double> arg_value_in, OperationType type)
    : BaseOperation("sync", std::move(targets_in), std::move(arg_value_in), type) {}

std::string Sync::to_string() const { return repr_with_prefix("Sync"); }

Measure::Measure(std::vector<int> targets_in, std::vector<int> cbits_in, OperationType type)
    : BaseOperation("measure", std::move(targets_in), {}, type), cbits(std::move(cbits_in)) {
    if (targets.size() != 1) {
        throw std::invalid_argument("Measure targets must have exactly 1 qubit");
    }
    // With no cbits given, the result goes to the classical bit of the same index, so Measure({3})
    // writes c[3].
    if (cbits.empty()) cbits.push_back(targets.front());
}

std::string Measure::to_openqasm(const std::string& qubit_prefix) const {
    // targets and cbits are public and can change after construction, so the empty check and the
    // cbits fallback are repeated here.
    if (targets.empty()) {
        throw std::runtime_error("targets cannot be empty when generating OpenQASM statement.");
    }
    const int cbit = cbits.empty() ? targets.front() : cbits.front();
    return "measure " + qubit_prefix + "[" + std::to_string(targets.front()) + "] -> c[" +
           std::to_string(cbit) + "];";
}

std::string Measure::to_string() const { return repr_with_prefix("Measure"); }

std::vector<int> classical_bits_of(const BaseOperation& op) {
    // Tried first so that a Measure's own cbits win; any other operation named "measure" falls
    // back to its targets.
    if (const auto* measure = dynamic_cast<const Measure*>(&op)) return measure->cbits;
    if (op.name == "measure") return op.targets;
    return {};
}

Move::Move(std::vector<int> targets_in, std::vector<double> arg_value_in, OperationType type)
    : BaseOperation("move", std::move(targets_in), std::move(arg_value_in), type) {}

std::string Move::to_string() const { return repr_with_prefix("Move"); }

Reset::Reset(std::vector<int> targets_in, std::vector<double> arg_value_in, OperationType type)
    : BaseOperation("reset", std::move(targets_in), std::move(arg_value_in), type) {}

std::string Reset::to_string() const { return repr_with_prefix("Reset"); }

}  // namespace vexa
