// Expansions of the gates of three to five qubits into one- and two-qubit gates.
#include <stdexcept>

#include "core/gates.hpp"

namespace vexa {

#define VEXA_PENDING(Class)                                               \
    OperationList Class::decompose_to_1q2q() const {                      \
        throw std::logic_error(#Class " expansion is not available yet"); \
    }
VEXA_PENDING(CCX)
VEXA_PENDING(CCZ)
VEXA_PENDING(CSWAP)
VEXA_PENDING(RCCX)
VEXA_PENDING(RC3X)
VEXA_PENDING(C3X)
VEXA_PENDING(C3SQRTX)
VEXA_PENDING(C4X)
#undef VEXA_PENDING

}  // namespace vexa
