#include "synthesis/gate_to_matrix.hpp"

#include <optional>
#include <stdexcept>
#include <string>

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

// One down-cast test per class, one-qubit classes first; each gate class derives directly
// from GateOperation, so at most one test matches.
template <typename... Classes>
std::optional<Matrix> matrix_of_class(const BaseOperation& op) {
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

std::optional<Matrix> lookup(const BaseOperation& op) {
    return matrix_of_class<H,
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
                           C4X>(op);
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
