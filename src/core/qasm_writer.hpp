// Writes operation lists as OpenQASM 2.0 or 3.0 programs with one qubit register q and one
// classical register c.
#pragma once

#include <string>
#include <string_view>

#include "core/base_operation.hpp"

namespace vexa {

namespace detail {

/// Lowers ASCII letters only; other bytes are copied unchanged.
std::string to_lower(std::string_view text);
/// The statement of one operation without line end. Measurements and resets are written here
/// with the registers q and c (a reset writes one "reset q[i];" per target, joined by "\n");
/// everything else through to_openqasm("q"). Throws std::runtime_error for no targets.
std::string convert_op_to_qasm2(const BaseOperation& operation);
/// The same text as convert_op_to_qasm2.
std::string convert_op_to_qasm3(const BaseOperation& operation);

}  // namespace detail

/// "OPENQASM 2.0;" program; both registers cover the largest qubit index, and the classical
/// register also every classical bit written. Throws std::invalid_argument "Invalid operation
/// type!" for a null item.
std::string to_qasm2(const OperationList& operations);
/// "OPENQASM 3.0;" program with the same statements.
std::string to_qasm3(const OperationList& operations);
/// Writes the program of `version` ("2..." or "3...") to `path`. Throws std::invalid_argument
/// "Unknown QASM version: <version>", std::invalid_argument "embedded null byte" for a path
/// holding a NUL byte, std::runtime_error "Failed to open file: <path>" or "Failed to write
/// file: <path>". The text is produced before the file is touched.
void save_qasm(const std::string& path,
               const OperationList& operations,
               const std::string& version);

}  // namespace vexa
