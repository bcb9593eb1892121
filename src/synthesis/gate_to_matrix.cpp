#include "synthesis/gate_to_matrix.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

/// Copies a gate's entries into `out` when they fit, returning the dimension, else 0.
template <std::size_t N>
std::size_t to_small(const std::array<std::complex<double>, N>& entries, SmallGateMatrix& out) {
    if constexpr (N > std::tuple_size_v<SmallGateMatrix>) {
        return 0;
    } else {
        std::copy(entries.begin(), entries.end(), out.begin());
        return N == 4 ? 2 : 4;
    }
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

    /// exact and derived in one, into `out`: the dimension, 0 for a larger gate, or nothing
    /// when the object is of no gate class.
    static std::optional<std::size_t> small(const BaseOperation& op, SmallGateMatrix& out) {
        // The exact class through one table look-up rather than a comparison per class.
        static const std::unordered_map<const std::type_info*, SmallEntry> kExact = [] {
            std::unordered_map<const std::type_info*, SmallEntry> table;
            (add_small_fill<Classes>(table), ...);
            return table;
        }();
        const auto found = kExact.find(&typeid(op));
        if (found != kExact.end()) {
            const SmallEntry& entry = found->second;
            if (entry.dim != 0 && op.arg_value.empty()) {
                std::copy(entry.constant.begin(),
                          entry.constant.begin() + entry.dim * entry.dim,
                          out.begin());
                return entry.dim;
            }
            return entry.fill(op, out);
        }
        std::optional<std::size_t> dim;
        (small_derived_one<Classes>(op, out, dim), ...);
        return dim;
    }

  private:
    using SmallFill = std::size_t (*)(const BaseOperation&, SmallGateMatrix&);

    // A class's fill, and its matrix without parameters when that is small: a gate's matrix is
    // computed from its parameters alone, so every parameterless object of the class has these
    // entries, taken once from an object of the table's own.
    struct SmallEntry {
        SmallFill fill;
        std::size_t dim = 0;
        SmallGateMatrix constant{};
    };

    template <typename Gate>
    static void add_small_fill(std::unordered_map<const std::type_info*, SmallEntry>& table) {
        if constexpr (!std::is_same_v<Gate, EndOfGates>) {
            SmallEntry entry;
            entry.fill = [](const BaseOperation& op, SmallGateMatrix& out) {
                return to_small(static_cast<const Gate&>(op).to_matrix(), out);
            };
            constexpr std::size_t kEntries =
                std::tuple_size_v<decltype(std::declval<const Gate&>().to_matrix())>;
            if constexpr (kEntries == 4 || kEntries == 16) {
                std::vector<int> targets = {0};
                if (kEntries == 16) targets.push_back(1);
                try {
                    const Gate probe(std::move(targets), {});
                    entry.dim = to_small(probe.to_matrix(), entry.constant);
                } catch (const std::exception&) {
                    entry.dim = 0;
                }
            }
            table.emplace(&typeid(Gate), entry);
        }
    }

    template <typename Gate>
    static void small_derived_one(const BaseOperation& op,
                                  SmallGateMatrix& out,
                                  std::optional<std::size_t>& dim) {
        if constexpr (!std::is_same_v<Gate, EndOfGates>) {
            if (dim.has_value()) return;
            if (const auto* gate = dynamic_cast<const Gate*>(&op)) {
                dim = to_small(gate->to_matrix(), out);
            }
        }
    }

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

std::size_t small_gate_matrix(const std::shared_ptr<BaseOperation>& op, SmallGateMatrix& entries) {
    if (const auto dim = GateClasses::small(*op, entries)) return *dim;
    // Not of a gate class: rebuilt by name, which is rare enough to allocate.
    const Matrix rows = gate_to_matrix(op);
    if (rows.size() > 4) return 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < rows.size(); ++j) entries[i * rows.size() + j] = rows[i][j];
    }
    return rows.size();
}

namespace {

// The gate classes on `width` qubits, for a table that is never destroyed: worker threads of a
// call still running at exit may read it.
const std::unordered_set<const std::type_info*>& gate_classes_on(int width) {
    auto* classes = new std::unordered_set<const std::type_info*>;
#define VEXA_GATE(Class, nm, qubits, herm) \
    if (qubits == width) classes->insert(&typeid(Class));
#include "core/gate_table.def"
    return *classes;
}

}  // namespace

bool one_qubit_matrix_is_finite(const BaseOperation& op) {
    static const std::unordered_set<const std::type_info*>& kOneQubit = gate_classes_on(1);
    if (!kOneQubit.contains(&typeid(op))) {
        return false;
    }
    // Their matrices are cosines, sines and phases of the parameters, halves of them and sums
    // of two, which stay finite below this bound. Written so that a NaN fails.
    for (double p : op.arg_value) {
        if (!(std::abs(p) < 1e300)) {
            return false;
        }
    }
    return true;
}

bool parameterless_two_qubit_gate(const BaseOperation& op) {
    static const std::unordered_set<const std::type_info*>& kTwoQubit = gate_classes_on(2);
    return op.arg_value.empty() && kTwoQubit.contains(&typeid(op));
}

}  // namespace vexa::matrix_utils
