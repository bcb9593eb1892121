// Prints syntax trees as compact text, so that parser tests compare one string: binary nodes as
// op(lhs, rhs), unary nodes as op(x), integers signed ("-1", "+2") or unsigned ("2"), floats
// with an "f" suffix, one statement per line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qasm/expression.hpp"
#include "qasm/statement.hpp"

namespace test_support {

std::string printExpression(const std::shared_ptr<qasm::Expression>& expression);
std::string printStatement(const std::shared_ptr<qasm::Statement>& statement);
std::string printStatements(const std::vector<std::shared_ptr<qasm::Statement>>& statements);

/// Parses `text` and prints every statement; a CompilerError comes out as "error: " + what().
std::string parseAndPrint(const std::string& text);

}  // namespace test_support
