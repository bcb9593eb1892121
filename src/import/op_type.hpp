// The gate kinds the importer's gate records carry, and their printed names.
#pragma once

#include <cstdint>
#include <string>

namespace qc {

// Values 40 to 44 and 50 are unused; the printed names are those of opTypeName.
enum class OpType : std::uint8_t {
    None = 0,
    GPhase = 1,
    I = 2,
    Barrier = 3,
    H = 4,
    X = 5,
    Y = 6,
    Z = 7,
    S = 8,
    Sdg = 9,
    T = 10,
    Tdg = 11,
    V = 12,
    Vdg = 13,
    U = 14,
    U2 = 15,
    P = 16,
    SX = 17,
    SXdg = 18,
    RX = 19,
    RY = 20,
    RZ = 21,
    SWAP = 22,
    iSWAP = 23,
    iSWAPdg = 24,
    Peres = 25,
    Peresdg = 26,
    DCX = 27,
    ECR = 28,
    RXX = 29,
    RYY = 30,
    RZZ = 31,
    RZX = 32,
    XXminusYY = 33,
    XXplusYY = 34,
    Compound = 35,
    Measure = 36,
    Reset = 37,
    Teleportation = 38,
    ClassicControlled = 39,
    CNOT = 45,
    TOFFOLI = 46,
    CZ = 47,
    U3 = 48,
    CU = 49,
    CH = 51,
    CRX = 52,
    CRY = 53,
    CRZ = 54,
    RCCX = 55,
    RC3X = 56,
    CP = 57,
    CSWAP = 58,
    C3X = 59,
    CY = 60,
    CSX = 61,
    C3SQRTX = 62,
    CU3 = 63,
    C4X = 64,
    CS = 65,
    CSdg = 66,
    CCZ = 67,
    R = 68,
    W = 69,
};

/// The printed name of `type`, e.g. "CNOT" for 45 or "BARRIER" for 3.
/// Throws std::invalid_argument "Invalid OpType!" for a value without a name.
std::string opTypeName(OpType type);

}  // namespace qc
