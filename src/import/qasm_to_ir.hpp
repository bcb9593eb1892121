// OpenQASM text to the system's circuit form: the operation list and the qubit count.
#pragma once

#include <string_view>
#include <utility>

#include "core/base_operation.hpp"

namespace vexa {

/// Imports the OpenQASM 2.0 or 3.0 program `text` and returns its operations in source order
/// with the number of declared qubits. Throws qasm::CompilerError for syntax and import errors
/// (printed on standard error first), qc::QFRException for register errors, and the operation
/// classes' std::invalid_argument; no partial result survives a failure. The work is bounded by
/// the text: at most 2^20 + 1,024 operations per byte of `text`, 2^20 qubits and 1,024 include
/// directives, each past its bound a positioned qasm::CompilerError. Reentrant.
std::pair<OperationList, int> qasm_to_ir(std::string_view text);

}  // namespace vexa
