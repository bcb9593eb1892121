// Operations that are not unitary gates: barrier, measurement, neutral-atom move and reset.
// Later stages recognise them by name ("sync", "measure", "move", "reset").
#pragma once

#include <string>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// A barrier; written as "barrier". Accepts any targets, parameters and type.
class Sync : public BaseOperation {
  public:
    explicit Sync(std::vector<int> targets,
                  std::vector<double> arg_value = {},
                  OperationType operation_type = SYNC);
    std::string to_string() const;
};

/// A measurement of one qubit into the classical bit cbits[0] (the qubit's own index when
/// constructed without cbits).
class Measure : public BaseOperation {
  public:
    std::vector<int> cbits;

    /// Throws std::invalid_argument "Measure targets must have exactly 1 qubit".
    explicit Measure(std::vector<int> targets,
                     std::vector<int> cbits = {},
                     OperationType operation_type = MEASURE);
    /// "measure q[3] -> c[1];" (the classical register is always c).
    std::string to_openqasm(const std::string& qubit_prefix) const override;
    std::string to_string() const;
};

/// The classical bits a measurement writes: a Measure's `cbits`, the qubit's own index for any
/// other operation named "measure", none for any other operation.
std::vector<int> classical_bits_of(const BaseOperation& op);

/// A neutral-atom MOVE between sites; accepts anything.
class Move : public BaseOperation {
  public:
    Move(std::vector<int> targets,
         std::vector<double> arg_value,
         OperationType operation_type = MOVE);
    std::string to_string() const;
};

/// A qubit reset; accepts anything.
class Reset : public BaseOperation {
  public:
    explicit Reset(std::vector<int> targets,
                   std::vector<double> arg_value = {},
                   OperationType operation_type = RESET);
    std::string to_string() const;
};

}  // namespace vexa
