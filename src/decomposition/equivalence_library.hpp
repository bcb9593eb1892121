// The built-in equivalence rules every translation into a basis is built from: 90 texts of the
// rule language, 50 source gates, parsed once by the rule graph in this order.
#pragma once

#include <string>
#include <vector>

namespace vexa {

/// The 90 built-in rule texts, in library order (entries 15 and 27 are equal). Built by static
/// initialisation and read-only afterwards.
extern const std::vector<std::string>& EquivalenceLibary;

}  // namespace vexa
