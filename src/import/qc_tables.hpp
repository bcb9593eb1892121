// The constant tables of the qc namespace: the four arithmetic operators by symbol and the gate
// kinds by operation name (aliases and several spellings included). Both are built once, before
// main, and never change.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include "import/op_type.hpp"

namespace qc {

/// "+", "-", "*" and "/" to plain IEEE double arithmetic on (a, b); division by zero gives an
/// infinity or NaN, never an error.
extern const std::map<std::string, std::function<double(double, double)>>& _binary_operation;

/// 104 case-sensitive operation names to their kind: "cx" and "CNOT" to CNOT, "u1" to P,
/// "cu1" to CP. Some controlled names map to their target's kind ("cz" to Z); "ccx" is absent.
extern const std::unordered_map<std::string, OpType>& opTypeByName;

}  // namespace qc

namespace sym {

/// The registry of symbolic variable names and their ids. The import road never declares
/// symbolic variables, so both maps stay empty; they are inline so that every including file
/// shares one instance, constructed once before main.
struct Variable {
    inline static std::unordered_map<std::string, std::size_t> registered{};
    inline static std::unordered_map<std::size_t, std::string> names{};
};

}  // namespace sym
