#include "synthesis/gate_to_matrix.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"

namespace vexa::matrix_utils {

namespace {

template <std::size_t N>
Matrix to_rows(const std::array<std::complex<double>, N>& entries) {
    std::size_t n = 1;
    while (n * n < N) n *= 2;
    Matrix result(n, std::vector<std::complex<double>>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) result[i][j] = entries[i * n + j];
    }
    return result;
}

// The gate classes, one-qubit classes first; each derives directly from GateOperation, so at
// most one down-cast test matches.
template <typename... Classes>
struct GateClassList {
    /// The class whose type is exactly the object's, found by comparing type_info addresses
    /// alone: the common case costs no down-cast (each class's type_info is emitted once, with
    /// its vtable, so equal types share it).
    static std::optional<Matrix> exact(const BaseOperation& op) {
        const std::type_info& type = typeid(op);
        std::optional<Matrix> result;
        ((result.has_value() || &type != &typeid(Classes)
              ? void()
              : void(result = to_rows(static_cast<const Classes&>(op).to_matrix()))),
         ...);
        return result;
    }

    /// One down-cast test per class, for objects of classes derived from a gate class.
    static std::optional<Matrix> derived(const BaseOperation& op) {
        std::optional<Matrix> result;
        ((result.has_value() ? void()
                             : [&] {
                                   if (const auto* gate = dynamic_cast<const Classes*>(&op)) {
                                       result = to_rows(gate->to_matrix());
                                   }
                               }()),
         ...);
        return result;
    }
};

using GateClasses = GateClassList<H,
                                  X,
                                  Y,
                                  Z,
                                  S,
                                  SDG,
                                  T,
                                  TDG,
                                  P,
                                  R,
                                  RX,
                                  RY,
                                  RZ,
                                  SX,
                                  SXDG,
                                  I,
                                  U1,
                                  U2,
                                  U3,
                                  U,
                                  CZ,
                                  CX,
                                  CY,
                                  SWAP,
                                  ISWAP,
                                  CH,
                                  CS,
                                  CSDG,
                                  CRX,
                                  CRY,
                                  CRZ,
                                  CU1,
                                  CP,
                                  CU3,
                                  CSX,
                                  CU,
                                  ECR,
                                  DCX,
                                  RXX,
                                  RYY,
                                  RZZ,
                                  RZX,
                                  CCX,
                                  CCZ,
                                  CSWAP,
                                  RCCX,
                                  RC3X,
                                  C3X,
                                  C3SQRTX,
                                  C4X>;

std::optional<Matrix> lookup(const BaseOperation& op) {
    if (auto exact = GateClasses::exact(op)) return exact;
    return GateClasses::derived(op);
}

}  // namespace

Matrix gate_to_matrix(const std::shared_ptr<BaseOperation>& op) {
    if (auto direct = lookup(*op)) return std::move(*direct);
    std::optional<Matrix> rebuilt;
    try {
        const auto gate = create_gate(op->name, op->targets, op->arg_value, false);
        rebuilt = lookup(*gate);
    } catch (const std::exception&) {
        rebuilt.reset();
    }
    if (!rebuilt) throw std::runtime_error("Unsupported gate for matrix conversion: " + op->name);
    return std::move(*rebuilt);
}

}  // namespace vexa::matrix_utils
