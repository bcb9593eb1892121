// The records the importer resolves gate names to: built-in gates with their control, target
// and parameter counts and kind, and gates with a body (defined in the text or generated for a
// multi-controlled family). BuiltinGateTable is the constant map every import starts from.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/op_type.hpp"

namespace qasm {

class QuantumStatement;

/// Shared base of the records; `gateType` is 0 for a StandardGate, 1 for a CompoundGate, and
/// the gate application dispatches on it.
class Gate {
  public:
    int gateType = 0;

    virtual ~Gate() = default;
    /// How many leading operands of a call are the gate's own controls.
    virtual std::size_t getNControls() const = 0;
    /// How many operands follow the own controls as targets.
    virtual std::size_t getNTargets() const = 0;
    /// How many parameters a call must supply.
    virtual std::size_t getNParameters() const = 0;

  protected:
    explicit Gate(int gate_type) : gateType(gate_type) {}
    Gate(const Gate&) = default;
    Gate& operator=(const Gate&) = default;
};

/// A built-in gate; never changes after construction.
class StandardGate : public Gate {
  public:
    std::size_t nControls;
    std::size_t nTargets;
    std::size_t nParameters;
    qc::OpType type;

    StandardGate(std::size_t n_controls,
                 std::size_t n_targets,
                 std::size_t n_parameters,
                 qc::OpType op_type);

    std::size_t getNControls() const override;
    std::size_t getNTargets() const override;
    std::size_t getNParameters() const override;
};

/// A gate with a body. Every operand of a call is a target, one per name of `targetNames`.
/// The body statements are shared with the syntax tree they came from.
class CompoundGate : public Gate {
  public:
    std::vector<std::string> parameterNames;
    std::vector<std::string> targetNames;
    std::vector<std::shared_ptr<QuantumStatement>> body;

    CompoundGate(std::vector<std::string> parameter_names,
                 std::vector<std::string> target_names,
                 std::vector<std::shared_ptr<QuantumStatement>> body_statements);

    /// Always 0.
    std::size_t getNControls() const override;
    std::size_t getNTargets() const override;
    std::size_t getNParameters() const override;
};

/// Gate name (exact, case-sensitive) to its record.
using GateTable = std::unordered_map<std::string, std::shared_ptr<Gate>>;

/// The built-in gates, all StandardGate records; built when the module is loaded and only read
/// afterwards, never destroyed (an import may still run on another thread while the process
/// exits). An import that defines gates works on its own copy.
extern const GateTable& BuiltinGateTable;

}  // namespace qasm
