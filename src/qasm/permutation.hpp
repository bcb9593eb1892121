// The form of an initial layout or an output permutation: qubit index to qubit index, ordered.
#pragma once

#include <cstdint>
#include <map>

namespace qc {

using Permutation = std::map<std::uint32_t, std::uint32_t>;

}  // namespace qc
