#include "optimizer/block_unitary.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "synthesis/fixed_matrix.hpp"
#include "synthesis/gate_to_matrix.hpp"

namespace vexa::matrix_utils {

namespace {

using Complex = std::complex<double>;

/// The two-qubit classes whose matrices put their first target on the less significant bit.
bool first_target_low(std::string_view name) {
    return name == "crx" || name == "cry" || name == "crz" || name == "cu3" || name == "cu" ||
           name == "dcx" || name == "rzx";
}

/// One node's gate with the local bit positions of its qubits (counted from the least
/// significant bit), its own index order already taken into account.
struct PlacedGate {
    Matrix gate;
    int high = 0;  // bit of the gate's more significant index bit
    int low = 0;   // bit of its less significant one; unused for one qubit
    bool two = false;
};

/// Global qubit -> local index through the mapping, -1 when absent.
struct MapLookup {
    const std::unordered_map<int, int>& mapping;
    int operator()(int q) const {
        const auto it = mapping.find(q);
        return it == mapping.end() ? -1 : it->second;
    }
};

/// The same through the list of the block's qubits, a qubit's local index being its position.
struct ListLookup {
    const std::vector<int>& qubits;
    int operator()(int q) const {
        for (std::size_t i = 0; i < qubits.size(); ++i) {
            if (qubits[i] == q) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

/// Sets `placed`'s bit positions from the node's qubits in an n-qubit block, after checking
/// that every qubit is in the mapping and that the gate is a one- or two-qubit matrix of
/// dimension `gate_dim`.
template <class Placed, class Lookup>
[[gnu::always_inline]] inline void locate(
    const DAGOpNode& node, Lookup lookup, int n, std::size_t gate_dim, Placed& placed) {
    const BaseOperation& op = *node.op;
    const std::span<const int> qubits =
        node.qargs.empty() ? std::span<const int>(op.targets)
                           : std::span<const int>(node.qargs.data(), node.qargs.size());
    std::array<int, 2> local{};
    for (std::size_t i = 0; i < qubits.size(); ++i) {
        int index = lookup(qubits[i]);
        if (index < 0 && i < op.targets.size()) {
            index = lookup(op.targets[i]);
        }
        if (index < 0) {
            throw std::runtime_error("compute_block_unitary: qubit " + std::to_string(qubits[i]) +
                                     " not found in qubit_mapping for gate " + op.name);
        }
        if (i < local.size()) {
            local[i] = index;
        }
    }
    const std::size_t k = qubits.size();
    const std::size_t dim = std::size_t{1} << (k < 3 ? k : 0);
    // Only one- and two-qubit matrices are placed; anything else would be a wrong product.
    if ((k != 1 && k != 2) || gate_dim != dim) {
        throw std::invalid_argument("compute_block_unitary: unsupported gate " + op.name + " on " +
                                    std::to_string(k) + " qubits");
    }
    placed.high = n - 1 - local[0];
    if (k == 1) {
        return;
    }
    placed.two = true;
    placed.low = n - 1 - local[1];
    if (first_target_low(op.name)) {
        std::swap(placed.high, placed.low);
    }
}

PlacedGate place(const DAGOpNode& node, const std::unordered_map<int, int>& mapping, int n) {
    PlacedGate placed{gate_to_matrix(node.op)};
    const bool square = !placed.gate.empty() && placed.gate[0].size() == placed.gate.size();
    locate(node, MapLookup{mapping}, n, square ? placed.gate.size() : 0, placed);
    return placed;
}

/// The gate's index of an N-index: its bits at `high` and `low` (or `high` alone).
template <class Gate>
std::size_t gate_index(const Gate& g, std::size_t r) {
    const std::size_t hi = (r >> g.high) & 1u;
    return g.two ? 2 * hi + ((r >> g.low) & 1u) : hi;
}

/// Whether r and c agree outside the gate's bits.
template <class Gate>
bool agree_elsewhere(const Gate& g, std::size_t r, std::size_t c) {
    std::size_t mask = std::size_t{1} << g.high;
    if (g.two) {
        mask |= std::size_t{1} << g.low;
    }
    return ((r ^ c) & ~mask) == 0;
}

/// A placed gate of one or two qubits held without allocating: what the one- and two-qubit
/// blocks, by far the most common, are multiplied from.
struct SmallPlacedGate {
    SmallGateMatrix gate;
    std::size_t dim = 0;
    int high = 0;
    int low = 0;
    bool two = false;
    bool class_matrix = false;  // gate is the cache's matrix of a parameterless class
};

/// place() for a block of n <= 2 qubits, with its checks and messages, into `placed`: only
/// the gate's dim x dim entries are written, and only those are read, so a product reuses one
/// placement from node to node instead of clearing a fresh one.
template <class Lookup>
[[gnu::always_inline]] inline void place_small_into(const DAGOpNode& node,
                                                    Lookup lookup,
                                                    int n,
                                                    detail::GateMatrixCache* cache,
                                                    SmallPlacedGate& placed) {
    placed.high = 0;
    placed.low = 0;
    placed.two = false;
    placed.class_matrix = false;
    const auto id = static_cast<std::size_t>(node.id);
    if (cache != nullptr && node.id >= 0 && id < cache->known.size() && cache->known[id] != 0) {
        const double* parts = cache->matrix(id);
        for (std::size_t k = 0; k < 4; ++k) {
            placed.gate[k] = std::complex<double>(parts[2 * k], parts[2 * k + 1]);
        }
        placed.dim = 2;
    } else if (cache != nullptr && cache->fixed_two_qubit_type == &typeid(*node.op) &&
               node.op->arg_value.empty()) {
        // Every object of a parameterless class has the same matrix, so the class's one copy
        // stands for the node's: most blocks hold several cx.
        placed.gate = cache->fixed_two_qubit_matrix;
        placed.dim = 4;
        placed.class_matrix = true;
    } else {
        placed.dim = small_gate_matrix(node.op, placed.gate);
        if (cache != nullptr && node.id >= 0 && placed.dim == 2) {
            cache->store(id, placed.gate.data());
        } else if (cache != nullptr && placed.dim == 4 && parameterless_two_qubit_gate(*node.op) &&
                   std::all_of(placed.gate.begin(), placed.gate.end(), [](std::complex<double> x) {
                       return std::isfinite(x.real()) && std::isfinite(x.imag());
                   })) {
            cache->set_fixed_two_qubit(typeid(*node.op), placed.gate);
        }
    }
    locate(node, lookup, n, placed.dim, placed);
}

template <class Lookup>
SmallPlacedGate place_small(const DAGOpNode& node,
                            Lookup lookup,
                            int n,
                            detail::GateMatrixCache* cache) {
    SmallPlacedGate placed;
    place_small_into(node, lookup, n, cache, placed);
    return placed;
}

/// The gate embedded into the N x N identity.
template <class Square>
void embed(const PlacedGate& g, std::size_t size, Square& e) {
    for (std::size_t r = 0; r < size; ++r) {
        for (std::size_t c = 0; c < size; ++c) {
            e[r][c] = agree_elsewhere(g, r, c) ? g.gate[gate_index(g, r)][gate_index(g, c)]
                                               : std::complex<double>(0.0, 0.0);
        }
    }
}

/// apply_placed for any placement: each row against every column that agrees with it outside
/// the gate's bits, in ascending order.
template <std::size_t N>
[[gnu::always_inline]] inline void apply_placed_any(const SmallPlacedGate& g, fixed::Square<N>& u) {
    std::array<std::array<double, N>, N> u_re;
    std::array<std::array<double, N>, N> u_im;
    for (std::size_t j = 0; j < N; ++j) {
        for (std::size_t k = 0; k < N; ++k) {
            u_re[j][k] = u[j][k].real();
            u_im[j][k] = u[j][k].imag();
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        std::array<double, N> re{};
        std::array<double, N> im{};
        const std::size_t row = gate_index(g, i) * g.dim;
        for (std::size_t j = 0; j < N; ++j) {
            if (!agree_elsewhere(g, i, j)) continue;
            const std::complex<double> x = g.gate[row + gate_index(g, j)];
            if (fixed::magnitude_below(x, 1e-15)) continue;
            const double xr = x.real();
            const double xi = x.imag();
            for (std::size_t k = 0; k < N; ++k) {
                re[k] += xr * u_re[j][k] - xi * u_im[j][k];
                im[k] += xr * u_im[j][k] + xi * u_re[j][k];
            }
        }
        for (std::size_t k = 0; k < N; ++k) u[i][k] = std::complex<double>(re[k], im[k]);
    }
}

/// apply_placed for a gate of D = 2^k entries a side: the rows that agree outside the gate's
/// bits form groups of D, and each new row of a group is a sum over the old rows of its group
/// alone, taken in ascending order as multiply takes the columns of e.
template <std::size_t N, std::size_t D>
[[gnu::always_inline]] inline void apply_placed_groups(const SmallPlacedGate& g,
                                                       fixed::Square<N>& u) {
    std::size_t mask = std::size_t{1} << g.high;
    if (g.two) {
        mask |= std::size_t{1} << g.low;
    }
    // The settings of the gate's bits in ascending order, the gate's index of each, and which
    // gate entries multiply skips.
    std::array<std::size_t, D> setting{};
    std::array<std::size_t, D> index{};
    std::size_t bits = 0;
    for (std::size_t a = 0; a < D; ++a) {
        setting[a] = bits;
        index[a] = gate_index(g, bits);
        bits = (bits - mask) & mask;
    }
    std::array<std::array<bool, D>, D> skip{};
    for (std::size_t a = 0; a < D; ++a) {
        for (std::size_t b = 0; b < D; ++b) {
            skip[a][b] = fixed::magnitude_below(g.gate[index[a] * D + index[b]], 1e-15);
        }
    }
    for (std::size_t rest = 0; rest < N; ++rest) {
        if ((rest & mask) != 0) continue;
        std::array<std::array<double, N>, D> old_re;
        std::array<std::array<double, N>, D> old_im;
        for (std::size_t b = 0; b < D; ++b) {
            const auto& row = u[rest | setting[b]];
            for (std::size_t k = 0; k < N; ++k) {
                old_re[b][k] = row[k].real();
                old_im[b][k] = row[k].imag();
            }
        }
        for (std::size_t a = 0; a < D; ++a) {
            std::array<double, N> re{};
            std::array<double, N> im{};
            for (std::size_t b = 0; b < D; ++b) {
                if (skip[a][b]) continue;
                const std::complex<double> x = g.gate[index[a] * D + index[b]];
                const double xr = x.real();
                const double xi = x.imag();
                for (std::size_t k = 0; k < N; ++k) {
                    re[k] += xr * old_re[b][k] - xi * old_im[b][k];
                    im[k] += xr * old_im[b][k] + xi * old_re[b][k];
                }
            }
            auto& row = u[rest | setting[a]];
            for (std::size_t k = 0; k < N; ++k) row[k] = std::complex<double>(re[k], im[k]);
        }
    }
}

/// u = e·u for the gate embedded into the N x N identity as e, with exactly the operations of
/// fixed::multiply(e, u) in its order: the entries of e outside the gate's bits are zero, which
/// multiply skips, so only the gate's own entries are visited.
template <std::size_t N>
[[gnu::always_inline]] inline void apply_placed(const SmallPlacedGate& g, fixed::Square<N>& u) {
    if (g.two && g.high == g.low) {
        // A gate whose two targets fall on one bit (a node placed by repeated targets): no
        // groups of four rows, so every pair of rows is looked at.
        apply_placed_any(g, u);
    } else if (g.two) {
        if constexpr (N >= 4) {
            apply_placed_groups<N, 4>(g, u);
        }
    } else {
        apply_placed_groups<N, 2>(g, u);
    }
}

using fixed::Lanes4;

/// A 4 x 4 product with its real and imaginary parts apart, row by row, as apply_placed_groups
/// splits them for each gate: kept apart across the whole product, and every sum over a row's
/// four entries taken in vector lanes.
struct SplitRows4 {
    std::array<Lanes4, 4> re;
    std::array<Lanes4, 4> im;
};

/// rows[a] = sum over b of gate[a][b]·old[b], b ascending, gate entries below 1e-15 in
/// magnitude skipped and each sum started at +0: apply_placed_groups' sums for one group of D
/// rows, whose gate entries are already in the group's row order.
template <std::size_t D>
[[gnu::always_inline]] inline void apply_group4(const std::array<Complex, D * D>& gate,
                                                const std::array<bool, D * D>& skip,
                                                const std::array<std::size_t, D>& rows,
                                                SplitRows4& u) {
    std::array<Lanes4, D> old_re;
    std::array<Lanes4, D> old_im;
    for (std::size_t b = 0; b < D; ++b) {
        old_re[b] = u.re[rows[b]];
        old_im[b] = u.im[rows[b]];
    }
    for (std::size_t a = 0; a < D; ++a) {
        Lanes4 re = {0.0, 0.0, 0.0, 0.0};
        Lanes4 im = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t b = 0; b < D; ++b) {
            if (skip[a * D + b]) continue;
            const double xr = gate[a * D + b].real();
            const double xi = gate[a * D + b].imag();
            re += xr * old_re[b] - xi * old_im[b];
            im += xr * old_im[b] + xi * old_re[b];
        }
        u.re[rows[a]] = re;
        u.im[rows[a]] = im;
    }
}

/// A two-qubit gate's entries in the order apply_placed_groups takes them on a two-qubit block
/// (bits 0 and 1 are the gate's: one group, its rows in ascending order, and the gate's index
/// of row a has the bit at `high` as its more significant bit), and whether each is skipped.
inline void order_two_qubit_gate(const SmallPlacedGate& g,
                                 std::array<Complex, 16>& gate,
                                 std::array<bool, 16>& skip) {
    std::array<std::size_t, 4> index{};
    for (std::size_t a = 0; a < 4; ++a) index[a] = gate_index(g, a);
    for (std::size_t a = 0; a < 4; ++a) {
        for (std::size_t b = 0; b < 4; ++b) {
            gate[a * 4 + b] = g.gate[index[a] * 4 + index[b]];
            skip[a * 4 + b] = fixed::magnitude_below(gate[a * 4 + b], 1e-15);
        }
    }
}

/// apply_placed on a two-qubit product kept apart (see SplitRows4), the same bits; the gate
/// of a parameterless class takes its entries in order from `cache`.
[[gnu::always_inline]] inline void apply_placed_split4(const SmallPlacedGate& g,
                                                       detail::GateMatrixCache* cache,
                                                       SplitRows4& u) {
    if (g.two && g.high == g.low) {
        fixed::Mat4 m;
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t k = 0; k < 4; ++k) m[i][k] = Complex(u.re[i][k], u.im[i][k]);
        }
        apply_placed_any(g, m);
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t k = 0; k < 4; ++k) {
                u.re[i][k] = m[i][k].real();
                u.im[i][k] = m[i][k].imag();
            }
        }
        return;
    }
    if (g.two) {
        if (g.class_matrix && cache != nullptr) {
            // Most blocks hold several gates of the class: each order is made once.
            const std::size_t order = g.high == 1 ? 0 : 1;
            auto& ordered = cache->fixed_two_qubit_ordered[order];
            if (!cache->fixed_two_qubit_ordered_made[order]) {
                order_two_qubit_gate(g, ordered.entries, ordered.skip);
                cache->fixed_two_qubit_ordered_made[order] = true;
            }
            apply_group4<4>(ordered.entries, ordered.skip, {0, 1, 2, 3}, u);
            return;
        }
        std::array<Complex, 16> gate;
        std::array<bool, 16> skip;
        order_two_qubit_gate(g, gate, skip);
        apply_group4<4>(gate, skip, {0, 1, 2, 3}, u);
        return;
    }
    const std::array<Complex, 4> gate = {g.gate[0], g.gate[1], g.gate[2], g.gate[3]};
    std::array<bool, 4> skip;
    for (std::size_t k = 0; k < 4; ++k) skip[k] = fixed::magnitude_below(gate[k], 1e-15);
    // The two groups of rows that differ only in the gate's bit, the lower row first.
    const std::size_t mask = std::size_t{1} << g.high;
    const std::size_t other = mask ^ 3u;
    apply_group4<2>(gate, skip, {0, mask}, u);
    apply_group4<2>(gate, skip, {other, other | mask}, u);
}

/// The product of a two-qubit block, bit for bit product_fixed<4>'s.
template <class Lookup>
[[gnu::always_inline]] inline fixed::Mat4 product_split4(std::span<DAGOpNode* const> nodes,
                                                         Lookup lookup,
                                                         detail::GateMatrixCache* cache) {
    SplitRows4 u;
    for (std::size_t i = 0; i < 4; ++i) {
        u.re[i] = Lanes4{0.0, 0.0, 0.0, 0.0};
        u.im[i] = Lanes4{0.0, 0.0, 0.0, 0.0};
        u.re[i][i] = 1.0;
    }
    SmallPlacedGate placed;
    for (const DAGOpNode* node : nodes) {
        place_small_into(*node, lookup, 2, cache, placed);
        apply_placed_split4(placed, cache, u);
    }
    fixed::Mat4 result;
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t k = 0; k < 4; ++k) result[i][k] = Complex(u.re[i][k], u.im[i][k]);
    }
    return result;
}

/// The product on fixed-size storage for the one- and two-qubit blocks the passes hand in,
/// bit for bit the product of the embedded gates by multiply.
template <std::size_t N, class Lookup>
[[gnu::always_inline]] inline fixed::Square<N> product_fixed(
    std::span<DAGOpNode* const> nodes,
    Lookup lookup,
    int n,
    detail::GateMatrixCache* cache = nullptr) {
    fixed::Square<N> u{};
    for (std::size_t i = 0; i < N; ++i) {
        u[i][i] = 1.0;
    }
    SmallPlacedGate placed;
    for (const DAGOpNode* node : nodes) {
        place_small_into(*node, lookup, n, cache, placed);
        apply_placed(placed, u);
    }
    return u;
}

}  // namespace

void detail::GateMatrixCache::make_room(std::size_t id) {
    const std::size_t size = std::max(id + 1, 2 * known.size());
    known.resize(size, 0);
    chunks.resize((size + kChunkIds - 1) >> kChunkShift);
}

fixed::Mat2 detail::one_qubit_block_unitary(std::span<DAGOpNode* const> nodes,
                                            const std::vector<int>& qubits,
                                            GateMatrixCache* cache) {
    return product_fixed<2>(nodes, ListLookup{qubits}, 1, cache);
}

namespace {

fixed::Mat4 two_qubit_product_plain(std::span<DAGOpNode* const> nodes,
                                    const std::vector<int>& qubits,
                                    detail::GateMatrixCache* cache) {
    return product_split4(nodes, ListLookup{qubits}, cache);
}

HP_TARGET_AVX2 fixed::Mat4 two_qubit_product_avx2(std::span<DAGOpNode* const> nodes,
                                                  const std::vector<int>& qubits,
                                                  detail::GateMatrixCache* cache) {
    return product_split4(nodes, ListLookup{qubits}, cache);
}

}  // namespace

fixed::Mat4 detail::two_qubit_block_unitary(std::span<DAGOpNode* const> nodes,
                                            const std::vector<int>& qubits,
                                            GateMatrixCache* cache) {
    static const auto chosen =
        fixed::avx2_available() ? two_qubit_product_avx2 : two_qubit_product_plain;
    return chosen(nodes, qubits, cache);
}

std::optional<SmallGateMatrix> detail::lone_two_qubit_gate(std::span<DAGOpNode* const> nodes,
                                                           const std::vector<int>& qubits,
                                                           GateMatrixCache* cache) {
    // The gates are read as the product reads them, in its order, so that an error comes as
    // the product would give it.
    std::optional<SmallGateMatrix> lone;
    bool finite = true;
    for (const DAGOpNode* node : nodes) {
        if (node->qargs.size() == 1 && ListLookup{qubits}(node->qargs[0]) >= 0 &&
            one_qubit_matrix_is_finite(*node->op)) {
            continue;  // placed without error, with finite entries, on one qubit
        }
        SmallPlacedGate placed;
        const BaseOperation& op = *node->op;
        if (cache != nullptr && cache->fixed_two_qubit_type == &typeid(op) &&
            op.arg_value.empty()) {
            // The class's shared matrix, computed and found finite before; only the placement,
            // with its checks, depends on the node.
            placed.gate = cache->fixed_two_qubit_matrix;
            placed.dim = 4;
            locate(*node, ListLookup{qubits}, 2, placed.dim, placed);
        } else {
            placed = place_small(*node, ListLookup{qubits}, 2, cache);
            const std::size_t entries = placed.dim * placed.dim;
            bool entries_finite = true;
            for (std::size_t i = 0; i < entries; ++i) {
                entries_finite = entries_finite && std::isfinite(placed.gate[i].real()) &&
                                 std::isfinite(placed.gate[i].imag());
            }
            finite = finite && entries_finite;
            if (cache != nullptr && entries_finite && placed.dim == 4 &&
                parameterless_two_qubit_gate(op)) {
                cache->set_fixed_two_qubit(typeid(op), placed.gate);
            }
        }
        if (!placed.two) {
            continue;
        }
        if (lone || placed.high == placed.low) {
            return std::nullopt;  // not one gate on both qubits among one-qubit gates
        }
        lone = placed.gate;
    }
    if (!finite) {
        return std::nullopt;
    }
    return lone;
}

Matrix compute_block_unitary(const std::vector<DAGOpNode*>& nodes,
                             const std::unordered_map<int, int>& qubit_mapping) {
    const int n = static_cast<int>(qubit_mapping.size());
    // The local indices become shift counts: they must number the qubits 0..n-1.
    std::vector<char> used(qubit_mapping.size(), 0);
    for (const auto& [global, index] : qubit_mapping) {
        if (index < 0 || index >= n || used[index] != 0) {
            throw std::invalid_argument(
                "compute_block_unitary: qubit_mapping does not number its qubits 0.." +
                std::to_string(n - 1));
        }
        used[index] = 1;
    }
    if (n == 1) {
        return fixed::to_matrix(product_fixed<2>(nodes, MapLookup{qubit_mapping}, n));
    }
    if (n == 2) {
        return fixed::to_matrix(product_fixed<4>(nodes, MapLookup{qubit_mapping}, n));
    }
    const std::size_t size = std::size_t{1} << n;
    Matrix u = identity(size);
    Matrix e(size, std::vector<std::complex<double>>(size));
    for (const DAGOpNode* node : nodes) {
        const PlacedGate g = place(*node, qubit_mapping, n);
        embed(g, size, e);
        u = multiply(e, u);
    }
    return u;
}

}  // namespace vexa::matrix_utils
