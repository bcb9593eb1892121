// The file formats the import container names for dumping and importing; only the two
// OpenQASM formats are written and read, the others are recognised and passed over.
#pragma once

#include <cstdint>

namespace qc {

enum class Format : std::uint8_t {
    Real = 0,
    OpenQASM2 = 1,
    OpenQASM3 = 2,
    GRCS = 3,
    TFC = 4,
    QC = 5,
    Tensor = 6,
};

}  // namespace qc
