#include "synthesis/gate_to_matrix.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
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

// Closes the class list below, which the gate table writes with a comma after each class.
struct EndOfGates {};

// The gate classes of the gate table; each derives directly from GateOperation, so at most one
// down-cast test matches.
template <typename... Classes>
struct GateClassList {
    /// The class whose type is exactly the object's, found by comparing type_info addresses
    /// alone: the common case costs no down-cast (each class's type_info is emitted once, with
    /// its vtable, so equal types share it).
    static std::optional<Matrix> exact(const BaseOperation& op) {
        const std::type_info& type = typeid(op);
        std::optional<Matrix> result;
        (exact_one<Classes>(type, op, result), ...);
        return result;
    }

    /// One down-cast test per class, for objects of classes derived from a gate class.
    static std::optional<Matrix> derived(const BaseOperation& op) {
        std::optional<Matrix> result;
        (derived_one<Classes>(op, result), ...);
        return result;
    }

  private:
    template <typename Gate>
    static void exact_one(const std::type_info& type,
                          const BaseOperation& op,
                          std::optional<Matrix>& result) {
        if constexpr (!std::is_same_v<Gate, EndOfGates>) {
            if (!result.has_value() && &type == &typeid(Gate)) {
                result = to_rows(static_cast<const Gate&>(op).to_matrix());
            }
        }
    }

    template <typename Gate>
    static void derived_one(const BaseOperation& op, std::optional<Matrix>& result) {
        if constexpr (!std::is_same_v<Gate, EndOfGates>) {
            if (result.has_value()) return;
            if (const auto* gate = dynamic_cast<const Gate*>(&op)) {
                result = to_rows(gate->to_matrix());
            }
        }
    }
};

using GateClasses = GateClassList<
#define VEXA_GATE(Class, nm, qubits, herm) Class,
#include "core/gate_table.def"
    EndOfGates>;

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
