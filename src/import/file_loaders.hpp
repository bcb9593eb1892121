// Readers of simple line-oriented files that do not need the OpenQASM front end: a gate file
// with one gate per line ("h q[0];", "rz(pi/4) q[1];", "cx q[0], q[1];") and the coupler lines
// of a chip configuration file ("coupler_map.C0 = ['Q0', 'Q1']"). Lines they do not recognise
// are passed over silently, except a gate-file line that calls one of the fifty gates but does
// not read as that gate.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// The value of one gate parameter written as a small expression: decimal numbers, "pi",
/// unary minus and plus, "*", "/", "+", "-" and parentheses, e.g. "-pi/2" or "2*(pi+1)".
/// Empty or unreadable text (a name, a missing operand, trailing text, a number beyond the
/// range of a double) gives 0.0; division by zero gives an infinity. Never throws.
double parse_qasm_param(const std::string& text);

/// Reads the gate file `filename`: every line "name q[i];", "name(params) q[i];" or
/// "name q[i], q[j];" (lower-case names, register q) becomes a plain GateOperation of type 1 or
/// 2, in file order; the parenthesised text gives one parameter per comma-separated expression
/// (parse_qasm_param). Lines beginning with "OPENQASM", "include", "qreg", "creg" or "//",
/// blank lines and other lines are skipped, but a line that begins with the name of one of the
/// fifty gates and does not read as that gate on its number of qubits ("ccx q[0],q[1],q[2];",
/// "cx q[0];") throws std::invalid_argument "<file>, line <n>: gate <name> on <k> qubits does
/// not read as a gate line: <line>". Throws std::invalid_argument "embedded null byte" for a
/// file name holding a NUL byte, std::filesystem::filesystem_error (with the reason's error
/// code and the path) when the file cannot be opened or is a directory, and std::out_of_range
/// "<file>, line <n>: qubit index out of the int range: <digits>".
std::vector<GateOperation> load_qasm_to_gate_list(const std::string& filename);

/// Reads the gate file `filename` like load_qasm_to_gate_list but builds each operation with
/// create_gate (unknown names allowed), so "cx" becomes a CX and "measure" a Measure. Also
/// throws the constructors' std::invalid_argument, e.g. for an unknown name on two qubits.
OperationList load_qasm_to_ir(const std::string& filename);

/// Reads the coupling list from the coupler assignments of the configuration file `filename`,
/// one pair per line holding one (the first one counts), in file order; repeated and reversed
/// pairs are all kept. Lines that are empty or begin with '#' are skipped, and so are lines
/// whose qubit numbers are beyond the range of int. Throws for the file name as
/// load_qasm_to_gate_list does; never throws for the file's content.
std::vector<std::pair<int, int>> load_config_file(const std::string& filename);

}  // namespace vexa
