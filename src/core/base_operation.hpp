// Roots of the operation class tree: the plain operation every circuit element is, and the
// unitary gate that the fifty gate classes derive from.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/operation_type.hpp"

namespace vexa {

class BaseOperation;
using OperationList = std::vector<std::shared_ptr<BaseOperation>>;

/// A named operation on qubits with real parameters. All fields are public and stay writable;
/// nothing re-checks them after construction.
class BaseOperation {
  public:
    std::string name;
    std::vector<int> targets;
    std::vector<double> arg_value;
    OperationType operation_type;

    /// Stores the fields as given; checks nothing.
    BaseOperation(std::string_view name,
                  std::vector<int> targets,
                  std::vector<double> arg_value,
                  OperationType operation_type);
    BaseOperation(const BaseOperation&) = default;
    BaseOperation(BaseOperation&&) noexcept = default;
    BaseOperation& operator=(const BaseOperation&) = default;
    BaseOperation& operator=(BaseOperation&&) noexcept = default;
    virtual ~BaseOperation() = default;

    /// One OpenQASM statement without line end, e.g. "cx q[0],q[1];". Names are lowered and
    /// "sync" is written as "barrier". Throws std::runtime_error when there are no targets.
    virtual std::string to_openqasm(const std::string& qubit_prefix) const;

    /// A copy of the BaseOperation part only, as a new plain BaseOperation.
    virtual std::shared_ptr<BaseOperation> clone() const;

    /// "[0, 1]".
    std::string targets_to_string() const;
    /// "[π/2, 0.1000]": multiples of π/4 up to ±π as symbols, otherwise 4 decimals.
    std::string arg_value_to_string() const;

  protected:
    /// Marks the constructors that take their lists over from the caller.
    struct TakenLists {};

    /// As the public constructor, but taking the lists over in place. Inline, so that a gate
    /// class's constant name is copied without a call.
    BaseOperation(TakenLists,
                  std::string_view name_in,
                  std::vector<int>&& targets_in,
                  std::vector<double>&& arg_value_in,
                  OperationType operation_type_in)
        : name(name_in),
          targets(std::move(targets_in)),
          arg_value(std::move(arg_value_in)),
          operation_type(operation_type_in) {}

    /// The text shared by every class's to_string: prefix + "targets=[..], arg_value=[..])".
    std::string repr_with_prefix(std::string_view class_name) const;
};

/// A unitary gate. Its constructor requires a positive operation type equal to the number of
/// targets, except for the name "sync".
class GateOperation : public BaseOperation {
  public:
    bool hermitian;

    /// Throws std::invalid_argument "Unsupported operation type for gate: <name>" for a
    /// non-positive type, "Invalid number of targets for gate: <name>" for a type that differs
    /// from the number of targets.
    GateOperation(std::string_view name,
                  std::vector<int> targets,
                  std::vector<double> arg_value,
                  OperationType operation_type = SINGLE_QUBIT_OPERATION,
                  bool hermitian = true);

    /// The gate as one- and two-qubit operations, in circuit order. The default is a single
    /// plain GateOperation copy, validated again on construction.
    virtual OperationList decompose_to_1q2q() const;

    /// The arity check run by the constructor.
    void validate_params() const;

  protected:
    /// The gate classes' constructor, with the public one's check: the arity alone is compared
    /// here, and only a gate that fails it runs validate_params, which raises its error.
    GateOperation(TakenLists,
                  std::string_view name_in,
                  std::vector<int>&& targets_in,
                  std::vector<double>&& arg_value_in,
                  OperationType operation_type_in,
                  bool hermitian_in)
        : BaseOperation(TakenLists{},
                        name_in,
                        std::move(targets_in),
                        std::move(arg_value_in),
                        operation_type_in),
          hermitian(hermitian_in) {
        if (static_cast<int>(operation_type) <= 0 ||
            static_cast<std::size_t>(operation_type) != targets.size()) {
            validate_params();
        }
    }
};

namespace detail {

/// Symbol for a parameter within 1e-10 of ±π, ±π/2 or ±π/4 (tested in that order), or an
/// empty view. `repr` selects the "π" forms of to_string, otherwise the "pi" words of OpenQASM.
std::string_view angle_symbol(double value, bool repr);

/// Fixed-point text with `decimals` digits, locale independent, keeping a negative zero's sign.
std::string fixed_decimal(double value, int decimals);

}  // namespace detail

}  // namespace vexa
