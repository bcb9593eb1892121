/*
 * Builds the text forms and gate checks of the operation classes. Both to_openqasm and
 * arg_value_to_string first look each parameter up with angle_symbol and fall back to
 * fixed_decimal when it has no symbol: 8 decimals for OpenQASM, 4 for the repr text.
 * GateOperation's constructor compares the type with the target count once and calls
 * validate_params only when that comparison fails, so that function raises the error. The default
 * decompose_to_1q2q builds a new GateOperation from the copied fields, which runs the same check
 * again.
 */
#include "core/base_operation.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace vexa {

namespace detail {

std::string_view angle_symbol(double value, bool repr) {
    constexpr double kPi = 3.141592653589793;
    constexpr double kTol = 1e-10;
    struct Row {
        double angle;
        std::string_view repr_text;
        std::string_view qasm_text;
    };
    static constexpr std::array<Row, 6> kRows{{
        {kPi, "π", "pi"},
        {-kPi, "-π", "-pi"},
        {kPi / 2, "π/2", "pi/2"},
        {-kPi / 2, "-π/2", "-pi/2"},
        {kPi / 4, "π/4", "pi/4"},
        {-kPi / 4, "-π/4", "-pi/4"},
    }};
    for (const Row& row : kRows) {
        // Tolerance example: 1.5707963268 differs from π/2 by about 5e-11 and gives "π/2" or
        // "pi/2", while 0.785 matches no row and gets no symbol.
        if (std::abs(value - row.angle) < kTol) {
            return repr ? row.repr_text : row.qasm_text;
        }
    }
    // An empty view means no symbol; both callers test .empty() and then format the number
    // instead.
    return {};
}

std::string fixed_decimal(double value, int decimals) {
    // NaN and the infinities get fixed spellings before to_chars is reached, and signbit keeps a
    // negative NaN's sign.
    if (std::isnan(value)) {
        return std::signbit(value) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // 309 integer digits plus sign, point and decimals always fit.
    std::array<char, 400> buffer{};
    // Rounds to `decimals` places. For example, 0.1 with 4 gives "0.1000" and -0.0 gives
    // "-0.0000".
    auto result = std::to_chars(
        buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    // to_chars writes no terminator; result.ptr marks the end of the text.
    return std::string(buffer.data(), result.ptr);
}

}  // namespace detail

BaseOperation::BaseOperation(std::string_view name_in,
                             std::vector<int> targets_in,
                             std::vector<double> arg_value_in,
                             OperationType operation_type_in)
    : name(name_in),
      targets(std::move(targets_in)),
      arg_value(std::move(arg_value_in)),
      operation_type(operation_type_in) {}

std::string BaseOperation::targets_to_string() const {
    std::string out = "[";
    for (size_t i = 0; i < targets.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(targets[i]);
    }
    out += "]";
    return out;
}

std::string BaseOperation::arg_value_to_string() const {
    std::string out = "[";
    for (size_t i = 0; i < arg_value.size(); ++i) {
        if (i > 0) out += ", ";
        std::string_view symbol = detail::angle_symbol(arg_value[i], true);
        // Example: {π/2, 0.1} gives "[π/2, 0.1000]".
        out += symbol.empty() ? detail::fixed_decimal(arg_value[i], 4) : std::string(symbol);
    }
    out += "]";
    return out;
}

std::string BaseOperation::repr_with_prefix(std::string_view class_name) const {
    std::string out(class_name);
    out += "(targets=";
    out += targets_to_string();
    out += ", arg_value=";
    out += arg_value_to_string();
    out += ")";
    return out;
}

std::string BaseOperation::to_openqasm(const std::string& qubit_prefix) const {
    if (targets.empty()) {
        throw std::runtime_error("targets cannot be empty when generating OpenQASM statement.");
    }
    std::string statement;
    statement.reserve(name.size() + 16 * targets.size() + 16 * arg_value.size());
    for (char c : name) {
        // Lowers ASCII letters only, so "CX" becomes "cx"; any other byte is copied unchanged.
        statement += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // Compared after lowering, so "SYNC" is written as "barrier" too.
    if (statement == "sync") statement = "barrier";
    if (!arg_value.empty()) {
        statement += '(';
        for (size_t i = 0; i < arg_value.size(); ++i) {
            if (i > 0) statement += ',';
            std::string_view symbol = detail::angle_symbol(arg_value[i], false);
            // Example: rz with {π/2} on target 0 and prefix "q" gives "rz(pi/2) q[0];"; with 0.1
            // instead it gives "rz(0.10000000) q[0];".
            statement += symbol.empty() ? detail::fixed_decimal(arg_value[i], 8) : symbol;
        }
        statement += ')';
    }
    statement += ' ';
    for (size_t i = 0; i < targets.size(); ++i) {
        if (i > 0) statement += ',';
        statement += qubit_prefix;
        statement += '[';
        statement += std::to_string(targets[i]);
        statement += ']';
    }
    statement += ';';
    return statement;
}

std::shared_ptr<BaseOperation> BaseOperation::clone() const {
    // The cast copies only the BaseOperation part, so a derived object that does not override
    // clone loses its extra fields and its type.
    return std::make_shared<BaseOperation>(static_cast<const BaseOperation&>(*this));
}

GateOperation::GateOperation(std::string_view name_in,
                             std::vector<int> targets_in,
                             std::vector<double> arg_value_in,
                             OperationType operation_type_in,
                             bool hermitian_in)
    : BaseOperation(name_in, std::move(targets_in), std::move(arg_value_in), operation_type_in),
      hermitian(hermitian_in) {
    // validate_params lets every gate through whose type is its number of targets.
    if (static_cast<int>(operation_type) <= 0 ||
        static_cast<std::size_t>(operation_type) != targets.size()) {
        // Example: type 2 with targets {0, 1} skips this call, while type 2 with targets {0}
        // enters it and throws "Invalid number of targets".
        validate_params();
    }
}

void GateOperation::validate_params() const {
    // "sync" is accepted whatever its type or target count, for example a sync on five qubits.
    if (std::string_view(name) == "sync") return;
    // Tested before the count, so a non-positive type reports "Unsupported operation type" even
    // when the targets are empty.
    if (static_cast<int>(operation_type) <= 0) {
        throw std::invalid_argument("Unsupported operation type for gate: " + name);
    }
    if (static_cast<size_t>(operation_type) != targets.size()) {
        throw std::invalid_argument("Invalid number of targets for gate: " + name);
    }
}

OperationList GateOperation::decompose_to_1q2q() const {
    // Not a braced list: its element would be copied out of the initializer list.
    OperationList out;
    // Exactly one element is ever added.
    out.reserve(1);
    // Copies every field, hermitian included. The copy's type is plain GateOperation, so a derived
    // class's own type does not carry over.
    out.push_back(
        std::make_shared<GateOperation>(name, targets, arg_value, operation_type, hermitian));
    return out;
}

}  // namespace vexa
