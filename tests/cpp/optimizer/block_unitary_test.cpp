#include "optimizer/block_unitary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "support/block_circuits.hpp"
#include "support/synthesis_matrices.hpp"
#include "synthesis/fixed_matrix.hpp"
#include "synthesis/weyl_decomposition.hpp"

namespace vexa {
namespace {

using matrix_utils::compute_block_unitary;
using matrix_utils::Matrix;

/// Free-standing nodes (no DAG needed) owning their operations.
struct Nodes {
    std::vector<std::unique_ptr<DAGOpNode>> owned;
    std::vector<DAGOpNode*> list;

    void add(const std::string& name,
             std::vector<int> targets,
             std::vector<double> params = {},
             bool with_qargs = true) {
        auto op = create_gate(name, targets, params, false);
        owned.push_back(std::make_unique<DAGOpNode>(
            op, with_qargs ? targets : std::vector<int>{}, std::vector<int>{}));
        list.push_back(owned.back().get());
    }
};

/// The 4x4 permutation exchanging basis indices a and b.
Matrix exchange(int a, int b) {
    Matrix m = matrix_utils::identity(4);
    m[a][a] = m[b][b] = 0.0;
    m[a][b] = m[b][a] = 1.0;
    return m;
}

template <class Exception>
void expect_message(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

TEST(BlockUnitary, PartCases) {
    Nodes none;
    EXPECT_EQ(compute_block_unitary(none.list, {{3, 0}, {8, 1}}), matrix_utils::identity(4));
    EXPECT_EQ(compute_block_unitary(none.list, {}), matrix_utils::identity(1));

    const Matrix h = test_support::oracle_gate("h");
    const Matrix i2 = matrix_utils::identity(2);
    Nodes hadamard;
    hadamard.add("h", {4});
    EXPECT_LT(test_support::max_distance(compute_block_unitary(hadamard.list, {{4, 0}, {9, 1}}),
                                         matrix_utils::tensor_product(h, i2)),
              1e-15);
    EXPECT_LT(test_support::max_distance(compute_block_unitary(hadamard.list, {{4, 1}, {9, 0}}),
                                         matrix_utils::tensor_product(i2, h)),
              1e-15);

    Nodes cx;
    cx.add("cx", {5, 7});
    EXPECT_EQ(compute_block_unitary(cx.list, {{5, 0}, {7, 1}}), exchange(2, 3));
    EXPECT_EQ(compute_block_unitary(cx.list, {{5, 1}, {7, 0}}), exchange(1, 3));

    // crx's own matrix has its control on the less significant bit; in the block the control
    // (first qubit) is the more significant one, exactly like cx.
    Nodes crx;
    crx.add("crx", {5, 7}, {3.141592653589793});
    const Matrix u = compute_block_unitary(crx.list, {{5, 0}, {7, 1}});
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const bool mixed = r >= 2 && c >= 2;
            if (!mixed) {
                EXPECT_EQ(u[r][c], std::complex<double>(r == c ? 1.0 : 0.0, 0.0)) << r << c;
            }
        }
    }
    EXPECT_LT(std::abs(u[2][3] - std::complex<double>(0.0, -1.0)), 1e-15);

    // Later gates stand to the left.
    Nodes xz;
    xz.add("x", {2});
    xz.add("z", {2});
    EXPECT_EQ(
        compute_block_unitary(xz.list, {{2, 0}}),
        matrix_utils::multiply(test_support::oracle_gate("z"), test_support::oracle_gate("x")));

    // A node without qargs is placed by its operation's targets.
    Nodes bare;
    bare.add("cx", {5, 7}, {}, false);
    EXPECT_EQ(compute_block_unitary(bare.list, {{5, 1}, {7, 0}}), exchange(1, 3));
}

TEST(BlockUnitary, Errors) {
    Nodes cx;
    cx.add("cx", {3, 4});
    expect_message<std::runtime_error>(
        [&] {
            compute_block_unitary(cx.list, {{4, 0}});
        },
        "compute_block_unitary: qubit 3 not found in qubit_mapping for gate cx");
    // Products of other widths would be wrong: a three-qubit gate, or a gate whose matrix does
    // not fit its qubits, is refused.
    Nodes ccx;
    ccx.add("ccx", {0, 1, 2});
    expect_message<std::invalid_argument>(
        [&] {
            compute_block_unitary(ccx.list, {{0, 0}, {1, 1}, {2, 2}});
        },
        "compute_block_unitary: unsupported gate ccx on 3 qubits");
    Nodes wide;
    wide.add("x", {0});
    wide.list[0]->qargs = {0, 1};
    expect_message<std::invalid_argument>(
        [&] {
            compute_block_unitary(wide.list, {{0, 0}, {1, 1}});
        },
        "compute_block_unitary: unsupported gate x on 2 qubits");
    // Local indices are shift counts.
    expect_message<std::invalid_argument>(
        [&] {
            compute_block_unitary(cx.list, {{3, 0}, {4, 7}});
        },
        "compute_block_unitary: qubit_mapping does not number its qubits 0..1");
    expect_message<std::invalid_argument>(
        [&] {
            compute_block_unitary(cx.list, {{3, 1}, {4, 1}});
        },
        "compute_block_unitary: qubit_mapping does not number its qubits 0..1");
}

// The oracle: random blocks of every one- and two-qubit gate on two far-apart global qubits
// (mapped either way round) multiply out to the oracle's unitary, in the synthesis order.
TEST(BlockUnitary, MatchesTheOracle) {
    std::vector<std::string> names;
    for (const std::string& name : AllGateNames) {
        if (name != "U" && name != "CX" && test_support::gate_arity(name) <= 2) {
            names.push_back(name);
        }
    }
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        const int n = 1 + static_cast<int>(seed % 2);
        OperationList local = test_support::random_named_circuit(seed, names, n, 12);
        const std::vector<int> labels =
            seed % 4 < 2 ? std::vector<int>{61, 17} : std::vector<int>{17, 61};
        OperationList global = test_support::relabel(local, labels);
        Nodes nodes;
        for (const auto& op : global) {
            nodes.add(op->name, op->targets, op->arg_value);
        }
        std::unordered_map<int, int> mapping;
        for (int k = 0; k < n; ++k) {
            mapping[labels[k]] = k;
        }
        const Matrix expected = test_support::circuit_matrix(local, n);
        EXPECT_LT(test_support::max_distance(compute_block_unitary(nodes.list, mapping), expected),
                  1e-12)
            << "seed " << seed;
    }
}

/// The gates on one or two qubits whose matrices the fixed-size products take.
std::vector<std::string> product_gate_names() {
    std::vector<std::string> names;
    for (const std::string& name : AllGateNames) {
        if (name != "U" && name != "CX" && test_support::gate_arity(name) <= 2) {
            names.push_back(name);
        }
    }
    return names;
}

/// Equal down to the bits, so that a signed zero differs from its opposite.
bool same_bits(std::complex<double> a, std::complex<double> b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The fixed-size products the synthesis pass uses, with the qubit list in place of the
// mapping and with or without its cache of gate matrices, give compute_block_unitary's matrix
// bit for bit, signed zeros included, on the same random blocks, and its error for a qubit
// outside the list.
TEST(BlockUnitary, FixedSizeProductsMatchBitForBit) {
    const std::vector<std::string> names = product_gate_names();
    matrix_utils::detail::GateMatrixCache cache;
    int next_id = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        const int n = 1 + static_cast<int>(seed % 2);
        const bool quarter_turns = seed % 3 == 0;  // exact zeros in the products
        const std::vector<int> labels =
            seed % 4 < 2 ? std::vector<int>{61, 17} : std::vector<int>{17, 61};
        const OperationList global = test_support::relabel(
            test_support::random_named_circuit(seed, names, n, 12, quarter_turns), labels);
        Nodes nodes;
        for (const auto& op : global) {
            nodes.add(op->name, op->targets, op->arg_value);
        }
        const std::vector<int> qubits(labels.begin(), labels.begin() + n);
        std::unordered_map<int, int> mapping;
        for (int k = 0; k < n; ++k) {
            mapping[labels[k]] = k;
        }
        for (DAGOpNode* node : nodes.list) {
            node->id = next_id++;  // as in a DAG: the cache goes by node id
        }
        const Matrix expected = compute_block_unitary(nodes.list, mapping);
        // Without a cache, filling the cache, and reading it.
        for (int pass = 0; pass < 3; ++pass) {
            matrix_utils::detail::GateMatrixCache* with = pass == 0 ? nullptr : &cache;
            const Matrix fixed =
                n == 1
                    ? matrix_utils::fixed::to_matrix(
                          matrix_utils::detail::one_qubit_block_unitary(nodes.list, qubits, with))
                    : matrix_utils::fixed::to_matrix(
                          matrix_utils::detail::two_qubit_block_unitary(nodes.list, qubits, with));
            for (std::size_t r = 0; r < expected.size(); ++r) {
                for (std::size_t c = 0; c < expected.size(); ++c) {
                    EXPECT_TRUE(same_bits(fixed[r][c], expected[r][c]))
                        << "seed " << seed << " pass " << pass << " entry " << r << "," << c;
                }
            }
        }
    }
    Nodes cx;
    cx.add("cx", {5, 7});
    try {
        matrix_utils::detail::two_qubit_block_unitary(cx.list, {5, 6});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "compute_block_unitary: qubit 7 not found in qubit_mapping for gate cx");
    }
}

// A block's two-qubit gates of a parameterless class are read from the one matrix the cache
// keeps for the class last met, whether a product or the lone-gate look-up met it: blocks that
// switch between such classes, and between them and gates with parameters, give the uncached
// product bit for bit, and a gate of the cached class on a qubit outside the list fails as it
// does without the cache.
TEST(BlockUnitary, ClassMatricesOfTheCacheGiveTheUncachedBits) {
    std::vector<std::string> one;
    std::vector<std::string> fixed_two;
    std::vector<std::string> all_two;
    for (const std::string& name : product_gate_names()) {
        if (test_support::gate_arity(name) == 1) {
            one.push_back(name);
            continue;
        }
        all_two.push_back(name);
        if (test_support::random_named_circuit(1, {name}, 2, 1)[0]->arg_value.empty()) {
            fixed_two.push_back(name);
        }
    }
    ASSERT_GE(fixed_two.size(), 3u);
    matrix_utils::detail::GateMatrixCache cache;
    int next_id = 0;
    std::mt19937 rng(35);
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        // Runs of one parameterless class, as in a circuit of one basis, with switches between.
        const std::string& kind = seed % 5 < 3 ? fixed_two[seed / 40 % fixed_two.size()]
                                               : all_two[rng() % all_two.size()];
        OperationList local = test_support::random_named_circuit(seed, one, 2, seed % 4);
        for (int k = 0; k < 1 + static_cast<int>(seed % 3); ++k) {
            const OperationList two =
                test_support::random_named_circuit(seed * 7 + k, {kind}, 2, 1, seed % 3 == 0);
            local.insert(local.end(), two.begin(), two.end());
            const OperationList after =
                test_support::random_named_circuit(seed * 11 + k, one, 2, 2, seed % 3 == 0);
            local.insert(local.end(), after.begin(), after.end());
        }
        const std::vector<int> labels =
            seed % 2 == 0 ? std::vector<int>{8, 3} : std::vector<int>{3, 8};
        Nodes nodes;
        for (const auto& op : test_support::relabel(local, labels)) {
            nodes.add(op->name, op->targets, op->arg_value);
        }
        for (DAGOpNode* node : nodes.list) {
            node->id = next_id++;
        }
        if (seed % 4 == 0) {
            // The lone-gate look-up may be the one that meets the class first.
            Nodes lone;
            lone.add(kind, {labels[0], labels[1]});
            lone.owned.back()->id = next_id++;
            matrix_utils::detail::lone_two_qubit_gate(lone.list, labels, &cache);
        }
        const matrix_utils::fixed::Mat4 fresh =
            matrix_utils::detail::two_qubit_block_unitary(nodes.list, labels);
        const matrix_utils::fixed::Mat4 cached =
            matrix_utils::detail::two_qubit_block_unitary(nodes.list, labels, &cache);
        for (std::size_t r = 0; r < 4; ++r) {
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_TRUE(same_bits(cached[r][c], fresh[r][c]))
                    << "seed " << seed << " " << kind << " entry " << r << "," << c;
            }
        }
        Nodes stray;
        stray.add(kind, {labels[0], 5});
        stray.owned.back()->id = next_id++;
        std::string uncached_error;
        try {
            matrix_utils::detail::two_qubit_block_unitary(stray.list, labels);
        } catch (const std::exception& e) {
            uncached_error = e.what();
        }
        ASSERT_FALSE(uncached_error.empty()) << kind;
        expect_message<std::runtime_error>(
            [&] { matrix_utils::detail::two_qubit_block_unitary(stray.list, labels, &cache); },
            uncached_error);
    }
}

// Each gate enters the fixed-size product as fixed::multiply(embedded gate, product so far)
// would take it, bit for bit, signed zeros included: the product touches only the rows the gate
// acts on, and must still add exactly the terms multiply adds, in its order. The embedded gate
// is the product of the one-node block; gates with repeated targets (no qubit arguments) are
// among the cases.
TEST(BlockUnitary, FixedSizeProductsMultiplyGateByGate) {
    const std::vector<std::string> names = product_gate_names();
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        const bool quarter_turns = seed % 3 != 0;  // exact zeros in the products
        const std::vector<int> labels =
            seed % 4 < 2 ? std::vector<int>{61, 17} : std::vector<int>{17, 61};
        const OperationList global = test_support::relabel(
            test_support::random_named_circuit(seed, names, 2, 12, quarter_turns), labels);
        Nodes nodes;
        for (const auto& op : global) {
            nodes.add(op->name, op->targets, op->arg_value);
        }
        if (seed % 10 == 0) {
            nodes.add("cx", {labels[1], labels[1]}, {}, false);
            nodes.add("h", {labels[0]});
        }
        const std::vector<int> qubits(labels.begin(), labels.end());
        matrix_utils::fixed::Mat4 expected{};
        for (std::size_t i = 0; i < 4; ++i) {
            expected[i][i] = 1.0;
        }
        for (DAGOpNode* node : nodes.list) {
            const std::vector<DAGOpNode*> one{node};
            expected = matrix_utils::fixed::multiply(
                matrix_utils::detail::two_qubit_block_unitary(one, qubits), expected);
        }
        const matrix_utils::fixed::Mat4 product =
            matrix_utils::detail::two_qubit_block_unitary(nodes.list, qubits);
        for (std::size_t r = 0; r < 4; ++r) {
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_TRUE(same_bits(product[r][c], expected[r][c]))
                    << "seed " << seed << " entry " << r << "," << c;
            }
        }
    }
}

// The cache hands back every stored matrix bit for bit whatever order and spread the ids come
// in (on both sides of its chunk edges, far past the ids stored before, signed zeros and NaN
// parts included), knows no id it was not given, and after clear() knows none until each is
// stored again, when the new matrix is the one read.
TEST(BlockUnitary, GateMatrixCacheKeepsEachIdsMatrix) {
    using Cache = matrix_utils::detail::GateMatrixCache;
    const std::size_t chunk = Cache::kChunkIds;
    std::vector<std::size_t> ids = {0,
                                    1,
                                    chunk - 1,
                                    chunk,
                                    chunk + 1,
                                    3 * chunk - 1,
                                    7 * chunk + 5,
                                    40 * chunk + 3,
                                    5,
                                    2 * chunk};
    std::mt19937 rng(29);
    for (int k = 0; k < 300; ++k) {
        ids.push_back(rng() % (64 * chunk));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::shuffle(ids.begin(), ids.end(), rng);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    const auto entries_for = [&](std::size_t id, int round) {
        std::array<std::complex<double>, 4> m{};
        for (std::size_t k = 0; k < 4; ++k) {
            m[k] = {part(rng), part(rng)};
        }
        if (id % 7 == 0) {
            m[1] = {-0.0, 0.0};
            m[2] = {std::numeric_limits<double>::quiet_NaN(), -0.0};
        }
        m[3] += static_cast<double>(round);
        return m;
    };
    Cache cache;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::array<std::complex<double>, 4>> stored;
        for (std::size_t at = 0; at < ids.size(); ++at) {
            stored.push_back(entries_for(ids[at], round));
            cache.store(ids[at], stored.back().data());
            // Every id stored so far keeps its matrix as later ones grow the cache.
            const std::size_t check = rng() % (at + 1);
            const double* parts = cache.matrix(ids[check]);
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_TRUE(same_bits({parts[2 * k], parts[2 * k + 1]}, stored[check][k]))
                    << "round " << round << " id " << ids[check];
            }
        }
        std::size_t known = 0;
        for (std::size_t id = 0; id < cache.known.size(); ++id) {
            known += cache.known[id] != 0 ? 1 : 0;
        }
        EXPECT_EQ(known, ids.size());
        for (std::size_t at = 0; at < ids.size(); ++at) {
            ASSERT_LT(ids[at], cache.known.size());
            EXPECT_NE(cache.known[ids[at]], 0);
            const double* parts = cache.matrix(ids[at]);
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_TRUE(same_bits({parts[2 * k], parts[2 * k + 1]}, stored[at][k]))
                    << "round " << round << " id " << ids[at];
            }
        }
        cache.clear();
        EXPECT_EQ(std::count(cache.known.begin(), cache.known.end(), 1), 0);
    }
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

double overlap_of(const matrix_utils::SmallGateMatrix& entries) {
    matrix_utils::fixed::Mat4 m;
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            m[r][c] = entries[4 * r + c];
        }
    }
    return detail::local_class_overlap(m);
}

// The synthesis decides a block of one two-qubit gate among one-qubit gates by that gate
// alone: its overlap with the local class must be the whole block's, in either orientation
// and for every gate kind, and a block of any other shape or with a broken matrix is not
// decided that way.
TEST(LoneTwoQubitGate, SharesTheBlocksOverlapAndTurnsOtherBlocksAway) {
    std::vector<std::string> one;
    std::vector<std::string> two;
    for (const std::string& name : product_gate_names()) {
        (test_support::gate_arity(name) == 1 ? one : two).push_back(name);
    }
    matrix_utils::detail::GateMatrixCache cache;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        OperationList local = test_support::random_named_circuit(seed, one, 2, 1 + seed % 5);
        const OperationList middle =
            test_support::random_named_circuit(seed + 1000, {two[seed % two.size()]}, 2, 1);
        local.insert(local.end(), middle.begin(), middle.end());
        const OperationList after =
            test_support::random_named_circuit(seed + 2000, one, 2, seed % 4);
        local.insert(local.end(), after.begin(), after.end());
        const std::vector<int> labels =
            seed % 2 == 0 ? std::vector<int>{8, 3} : std::vector<int>{3, 8};
        Nodes nodes;
        for (const auto& op : test_support::relabel(local, labels)) {
            nodes.add(op->name, op->targets, op->arg_value);
        }
        const auto gate = matrix_utils::detail::lone_two_qubit_gate(nodes.list, labels, &cache);
        ASSERT_TRUE(gate.has_value()) << "seed " << seed;
        const double expected = detail::local_class_overlap(
            matrix_utils::fixed::from_matrix<4>(test_support::circuit_matrix(local, 2)));
        EXPECT_NEAR(overlap_of(*gate), expected, 1e-12)
            << "seed " << seed << " " << middle[0]->name;
    }

    Nodes both;
    both.add("u3", {4}, {0.1, 0.2, 0.3});
    both.add("cx", {4, 9});
    both.add("cz", {9, 4});
    EXPECT_FALSE(matrix_utils::detail::lone_two_qubit_gate(both.list, {4, 9}).has_value());
    Nodes none;
    none.add("h", {4});
    none.add("x", {9});
    EXPECT_FALSE(matrix_utils::detail::lone_two_qubit_gate(none.list, {4, 9}).has_value());
    Nodes broken;
    broken.add("cx", {4, 9});
    broken.add("rz", {9}, {std::numeric_limits<double>::quiet_NaN()});
    EXPECT_FALSE(matrix_utils::detail::lone_two_qubit_gate(broken.list, {4, 9}).has_value());
    // Finite angles whose sum is not: the phase of the sum is NaN.
    Nodes overflowing;
    overflowing.add("u3", {4}, {0.1, 1.7e308, 1.7e308});
    overflowing.add("cz", {4, 9});
    EXPECT_FALSE(matrix_utils::detail::lone_two_qubit_gate(overflowing.list, {4, 9}).has_value());
}

// A cache that served many blocks before gives every lone gate, with or without parameters,
// the bits and errors a look without the cache gives, also when the kind changes from one
// block to the next.
TEST(LoneTwoQubitGate, CachedBlocksGiveTheBitsAndErrorsOfUncachedOnes) {
    std::vector<std::string> one;
    std::vector<std::string> two;
    for (const std::string& name : product_gate_names()) {
        (test_support::gate_arity(name) == 1 ? one : two).push_back(name);
    }
    matrix_utils::detail::GateMatrixCache cache;
    std::mt19937 rng(34);
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        // Mostly runs of the same kind, as in a circuit of one basis, with switches between.
        const std::string& kind = seed % 7 < 4 ? two[0] : two[rng() % two.size()];
        OperationList local = test_support::random_named_circuit(seed, one, 2, seed % 3);
        const OperationList middle = test_support::random_named_circuit(seed + 1000, {kind}, 2, 1);
        local.insert(local.end(), middle.begin(), middle.end());
        const std::vector<int> labels =
            seed % 2 == 0 ? std::vector<int>{6, 1} : std::vector<int>{1, 6};
        Nodes nodes;
        for (const auto& op : test_support::relabel(local, labels)) {
            nodes.add(op->name, op->targets, op->arg_value);
        }
        const auto cached = matrix_utils::detail::lone_two_qubit_gate(nodes.list, labels, &cache);
        const auto fresh = matrix_utils::detail::lone_two_qubit_gate(nodes.list, labels);
        ASSERT_EQ(cached.has_value(), fresh.has_value()) << "seed " << seed << " " << kind;
        if (fresh) {
            EXPECT_EQ(std::memcmp(cached->data(), fresh->data(), sizeof(*fresh)), 0)
                << "seed " << seed << " " << kind;
        }
        // The same gate on a qubit outside the list fails as it does without the cache.
        Nodes stray;
        stray.add(middle[0]->name, {labels[0], 5}, middle[0]->arg_value);
        std::string uncached_error;
        try {
            matrix_utils::detail::lone_two_qubit_gate(stray.list, labels);
        } catch (const std::exception& e) {
            uncached_error = e.what();
        }
        ASSERT_FALSE(uncached_error.empty()) << kind;
        expect_message<std::runtime_error>(
            [&] { matrix_utils::detail::lone_two_qubit_gate(stray.list, labels, &cache); },
            uncached_error);
    }
}

}  // namespace
}  // namespace vexa
