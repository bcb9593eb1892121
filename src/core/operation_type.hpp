// The kind of an operation; for a gate it is also the number of qubits it acts on.
#pragma once

#include <cstdint>

namespace vexa {

enum OperationType : std::int32_t {
    MEASURE = 0,
    SINGLE_QUBIT_OPERATION = 1,
    DOUBLE_QUBIT_OPERATION = 2,
    TRIPLE_QUBIT_OPERATION = 3,
    FOUR_QUBIT_OPERATION = 4,
    FIVE_QUBIT_OPERATION = 5,
    SYNC = -1,
    MOVE = -2,
    RESET = -3,
};

}  // namespace vexa
