// Compact text of an operation list for test expectations: "cx 0,1; rz(0.5) 2" — name,
// parameters (shortest round-trip form) and targets of each operation, in order.
#pragma once

#include <charconv>
#include <string>

#include "core/base_operation.hpp"

namespace test_support {

inline std::string op_text(const vexa::BaseOperation& op) {
    std::string out = op.name;
    if (!op.arg_value.empty()) {
        out += '(';
        for (std::size_t i = 0; i < op.arg_value.size(); ++i) {
            if (i > 0) out += ',';
            char buffer[32];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, op.arg_value[i]).ptr;
            out.append(buffer, end);
        }
        out += ')';
    }
    out += ' ';
    for (std::size_t i = 0; i < op.targets.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(op.targets[i]);
    }
    return out;
}

inline std::string ops_text(const vexa::OperationList& ops) {
    std::string out;
    for (const auto& op : ops) {
        if (!out.empty()) out += "; ";
        out += op_text(*op);
    }
    return out;
}

}  // namespace test_support
