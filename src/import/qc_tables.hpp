// The constant tables of the qc namespace: the four arithmetic operators by symbol and the gate
// kinds by operation name (aliases and several spellings included). Both are built once, before
// main, and never change.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include "import/op_type.hpp"

namespace qc {

/// "+", "-", "*" and "/" to plain IEEE double arithmetic on (a, b); division by zero gives an
/// infinity or NaN, never an error.
extern const std::map<std::string, std::function<double(double, double)>> _binary_operation;

/// 104 case-sensitive operation names to their kind: "cx" and "CNOT" to CNOT, "u1" to P,
/// "cu1" to CP. Some controlled names map to their target's kind ("cz" to Z); "ccx" is absent.
extern const std::unordered_map<std::string, OpType> opTypeByName;

}  // namespace qc
