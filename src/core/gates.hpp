// The fifty gate classes. Each fixes its name, arity and hermitian flag (gate_table.def) and
// carries its matrix, its representation text and its default decomposition.
#pragma once

#include <array>
#include <complex>
#include <string>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// Row-major unitary of a gate on `Qubits` qubits.
template <int Qubits>
using GateMatrix = std::array<std::complex<double>, (std::size_t{1} << (2 * Qubits))>;

// One-qubit classes take no operation type: it is always SINGLE_QUBIT_OPERATION.
#define VEXA_DECLARE_ONE_QUBIT_GATE(Class)                                            \
    class Class : public GateOperation {                                              \
      public:                                                                         \
        /** Throws std::invalid_argument unless there is exactly one target. */       \
        explicit Class(std::vector<int> targets, std::vector<double> arg_value = {}); \
        /** The 2x2 unitary, computed from arg_value alone. */                        \
        GateMatrix<1> to_matrix() const;                                              \
        std::string to_string() const;                                                \
        /** New operations in circuit order whose product is the matrix. */           \
        OperationList default_decompose();                                            \
    };

// Larger classes take an operation type defaulting to their arity; only the Python
// constructor passes another value.
#define VEXA_DECLARE_GATE_MEMBERS(Class, Qubits)                                       \
  public:                                                                              \
    /** Throws std::invalid_argument when the type is not positive or differs from     \
        the number of targets. */                                                      \
    explicit Class(std::vector<int> targets,                                           \
                   std::vector<double> arg_value = {},                                 \
                   OperationType operation_type = static_cast<OperationType>(Qubits)); \
    GateMatrix<Qubits> to_matrix() const;                                              \
    std::string to_string() const;                                                     \
    OperationList default_decompose();

#define VEXA_DECLARE_TWO_QUBIT_GATE(Class)  \
    class Class : public GateOperation {    \
        VEXA_DECLARE_GATE_MEMBERS(Class, 2) \
    };

// Gates of three to five qubits also expand themselves into one- and two-qubit gates.
#define VEXA_DECLARE_MULTI_QUBIT_GATE(Class, Qubits)      \
    class Class : public GateOperation {                  \
        VEXA_DECLARE_GATE_MEMBERS(Class, Qubits)          \
        OperationList decompose_to_1q2q() const override; \
    };

VEXA_DECLARE_ONE_QUBIT_GATE(H)
VEXA_DECLARE_ONE_QUBIT_GATE(X)
VEXA_DECLARE_ONE_QUBIT_GATE(Y)
VEXA_DECLARE_ONE_QUBIT_GATE(Z)
VEXA_DECLARE_ONE_QUBIT_GATE(S)
VEXA_DECLARE_ONE_QUBIT_GATE(SDG)
VEXA_DECLARE_ONE_QUBIT_GATE(T)
VEXA_DECLARE_ONE_QUBIT_GATE(TDG)
VEXA_DECLARE_ONE_QUBIT_GATE(P)
VEXA_DECLARE_ONE_QUBIT_GATE(R)
VEXA_DECLARE_ONE_QUBIT_GATE(RX)
VEXA_DECLARE_ONE_QUBIT_GATE(RY)
VEXA_DECLARE_ONE_QUBIT_GATE(RZ)
VEXA_DECLARE_ONE_QUBIT_GATE(SX)
VEXA_DECLARE_ONE_QUBIT_GATE(SXDG)
VEXA_DECLARE_ONE_QUBIT_GATE(I)
VEXA_DECLARE_ONE_QUBIT_GATE(U1)
VEXA_DECLARE_ONE_QUBIT_GATE(U2)
VEXA_DECLARE_ONE_QUBIT_GATE(U3)
VEXA_DECLARE_ONE_QUBIT_GATE(U)

VEXA_DECLARE_TWO_QUBIT_GATE(CZ)
VEXA_DECLARE_TWO_QUBIT_GATE(CX)
VEXA_DECLARE_TWO_QUBIT_GATE(CY)
VEXA_DECLARE_TWO_QUBIT_GATE(SWAP)
VEXA_DECLARE_TWO_QUBIT_GATE(ISWAP)
VEXA_DECLARE_TWO_QUBIT_GATE(CH)
VEXA_DECLARE_TWO_QUBIT_GATE(CS)
VEXA_DECLARE_TWO_QUBIT_GATE(CSDG)
VEXA_DECLARE_TWO_QUBIT_GATE(CRX)
VEXA_DECLARE_TWO_QUBIT_GATE(CRY)
VEXA_DECLARE_TWO_QUBIT_GATE(CRZ)
VEXA_DECLARE_TWO_QUBIT_GATE(CU1)
VEXA_DECLARE_TWO_QUBIT_GATE(CP)
VEXA_DECLARE_TWO_QUBIT_GATE(CU3)
VEXA_DECLARE_TWO_QUBIT_GATE(CSX)
VEXA_DECLARE_TWO_QUBIT_GATE(CU)
VEXA_DECLARE_TWO_QUBIT_GATE(ECR)
VEXA_DECLARE_TWO_QUBIT_GATE(DCX)
VEXA_DECLARE_TWO_QUBIT_GATE(RXX)
VEXA_DECLARE_TWO_QUBIT_GATE(RYY)
VEXA_DECLARE_TWO_QUBIT_GATE(RZZ)
VEXA_DECLARE_TWO_QUBIT_GATE(RZX)

VEXA_DECLARE_MULTI_QUBIT_GATE(CCX, 3)
VEXA_DECLARE_MULTI_QUBIT_GATE(CCZ, 3)
VEXA_DECLARE_MULTI_QUBIT_GATE(CSWAP, 3)
VEXA_DECLARE_MULTI_QUBIT_GATE(RCCX, 3)
VEXA_DECLARE_MULTI_QUBIT_GATE(RC3X, 4)
VEXA_DECLARE_MULTI_QUBIT_GATE(C3X, 4)
VEXA_DECLARE_MULTI_QUBIT_GATE(C3SQRTX, 4)
VEXA_DECLARE_MULTI_QUBIT_GATE(C4X, 5)

#undef VEXA_DECLARE_ONE_QUBIT_GATE
#undef VEXA_DECLARE_GATE_MEMBERS
#undef VEXA_DECLARE_TWO_QUBIT_GATE
#undef VEXA_DECLARE_MULTI_QUBIT_GATE

}  // namespace vexa
