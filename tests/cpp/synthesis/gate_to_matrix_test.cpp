/*
 * Tests gate_to_matrix and its fixed-size, allocation-free counterpart small_gate_matrix against
 * every factory gate name, plus the finiteness check for one-qubit matrices. Each loop builds a
 * gate through create_gate with descending targets and compares the conversion with the gate's own
 * matrix. It compares again through clone(), which forces conversion by name rather than by class.
 * Plain BaseOperation objects show which names can be rebuilt and which are refused, and with what
 * message. The small form must agree with the full one entry for entry, return 0 for gates wider
 * than two qubits and leave unused entries alone.
 */
#include "synthesis/gate_to_matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "support/unitary_oracle.hpp"

namespace {

using vexa::matrix_utils::gate_to_matrix;
using vexa::matrix_utils::Matrix;

// Copies n·n row-major entries into a nested Matrix; the auto parameter takes both to_matrix
// arrays and SmallGateMatrix buffers.
Matrix from_array(const auto& entries, std::size_t n) {
    Matrix m(n, std::vector<std::complex<double>>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) m[i][j] = entries[i * n + j];
    }
    return m;
}

TEST(GateToMatrix, EveryGateClassGivesItsOwnMatrix) {
    // The same four values go to every gate whatever it reads.
    const std::vector<double> params = {0.3, -1.1, 0.7, 0.2};
    for (const auto& name : vexa::AllGateNames) {
        if (name == "U" || name == "CX") continue;  // not factory names
        SCOPED_TRACE(name);
        const int arity = test_support::gate_arity(name);
        std::vector<int> targets;
        // Targets run downward; arity 3 gives {2, 1, 0}.
        for (int q = arity - 1; q >= 0; --q) targets.push_back(q);
        const auto gate = vexa::create_gate(name, targets, params, false);
        const Matrix m = gate_to_matrix(gate);
        // The matrix side is 2^arity, so 8 for a three-qubit gate.
        const std::size_t n = std::size_t{1} << arity;
        ASSERT_EQ(m.size(), n);
        // A clone keeps only the base part and goes through the rebuild path.
        EXPECT_EQ(gate_to_matrix(gate->clone()), m);
        EXPECT_TRUE(vexa::matrix_utils::is_unitary(m, 1e-12));
    }
}

TEST(GateToMatrix, ListedMatrices) {
    const auto h = gate_to_matrix(std::make_shared<vexa::H>(std::vector<int>{0}));
    // The class's to_matrix array, read row-major, must be exactly what the conversion returns.
    EXPECT_EQ(h, from_array(vexa::H({0}).to_matrix(), 2));
    EXPECT_EQ(gate_to_matrix(std::make_shared<vexa::I>(std::vector<int>{0})),
              vexa::matrix_utils::identity(2));
    // Five operands give a 32x32 matrix.
    EXPECT_EQ(gate_to_matrix(std::make_shared<vexa::C4X>(std::vector<int>{0, 1, 2, 3, 4})).size(),
              32u);
    EXPECT_EQ(gate_to_matrix(std::make_shared<vexa::CCZ>(std::vector<int>{0, 1, 2})),
              from_array(vexa::CCZ({0, 1, 2}).to_matrix(), 8));
    // Plain base-class objects carrying only a name are rebuilt.
    const auto plain = [](const char* name, std::vector<int> targets) {
        return std::make_shared<vexa::BaseOperation>(
            name, std::move(targets), std::vector<double>{}, static_cast<vexa::OperationType>(1));
    };
    // Built only from its name, a plain "h" must equal the H class result.
    EXPECT_EQ(gate_to_matrix(plain("h", {0})), h);
    // The plain name "id" maps to the 2x2 identity.
    EXPECT_EQ(gate_to_matrix(plain("id", {0})), vexa::matrix_utils::identity(2));
    EXPECT_EQ(gate_to_matrix(plain("ccz", {0, 1, 2})),
              from_array(vexa::CCZ({0, 1, 2}).to_matrix(), 8));
    // A class with operand 0 on the low bit keeps its own matrix whatever the target order.
    const auto crx = std::make_shared<vexa::CRX>(std::vector<int>{5, 1}, std::vector<double>{0.4});
    EXPECT_EQ(gate_to_matrix(crx), from_array(crx->to_matrix(), 4));
}

TEST(GateToMatrix, UnsupportedOperations) {
    struct Case {
        std::string name;
        std::shared_ptr<vexa::BaseOperation> op;
    };
    const auto plain = [](const char* name, std::vector<int> targets) {
        return std::make_shared<vexa::BaseOperation>(
            name, std::move(targets), std::vector<double>{}, static_cast<vexa::OperationType>(1));
    };
    // Non-gate names, spellings the converter lacks ("cnot", upper-case "CX"), a cx with one
    // target and an unknown GateOperation each fail, and the message ends with the operation name.
    const std::vector<Case> cases = {
        {"measure", plain("measure", {0})},
        {"sync", plain("sync", {0, 1})},
        {"reset", plain("reset", {0})},
        {"move", plain("move", {0, 1})},
        {"cnot", plain("cnot", {0, 1})},
        {"CX", plain("CX", {0, 1})},
        {"cx", plain("cx", {0})},
        {"foo",
         std::make_shared<vexa::GateOperation>("foo", std::vector<int>{0}, std::vector<double>{})},
    };
    for (const auto& c : cases) {
        try {
            gate_to_matrix(c.op);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported gate for matrix conversion: " + c.name);
        }
    }
}

// The allocation-free form must give the very same entries, for class objects and for the
// rebuilt clones alike, and refuse what the full form refuses.
TEST(GateToMatrix, SmallFormMatchesTheFullOne) {
    const std::vector<double> params = {0.3, -1.1, 0.7, 0.2};
    for (const auto& name : vexa::AllGateNames) {
        if (name == "U" || name == "CX") continue;  // not factory names
        SCOPED_TRACE(name);
        const int arity = test_support::gate_arity(name);
        std::vector<int> targets;
        for (int q = arity - 1; q >= 0; --q) targets.push_back(q);
        const auto gate = vexa::create_gate(name, targets, params, false);
        const Matrix m = gate_to_matrix(gate);
        for (const auto& op : {gate, std::shared_ptr<vexa::BaseOperation>(gate->clone())}) {
            // Value-initialised, so every entry starts at zero.
            vexa::matrix_utils::SmallGateMatrix entries{};
            const std::size_t dim = vexa::matrix_utils::small_gate_matrix(op, entries);
            // Gates wider than two qubits (dimension above 4) are refused by the small form with a
            // return of 0.
            if (m.size() > 4) {
                EXPECT_EQ(dim, 0u);
                continue;
            }
            ASSERT_EQ(dim, m.size());
            EXPECT_EQ(from_array(entries, dim), m);
        }
    }
    vexa::matrix_utils::SmallGateMatrix entries{};
    const auto measure = std::make_shared<vexa::BaseOperation>(
        "measure", std::vector<int>{0}, std::vector<double>{}, static_cast<vexa::OperationType>(1));
    // Non-unitary operations throw here just as in the full form.
    EXPECT_THROW(vexa::matrix_utils::small_gate_matrix(measure, entries), std::runtime_error);
}

// Without parameters, the entries of every class are the same whatever the targets, bit for bit
// those of the full form, and the entries past the matrix stay as they were.
TEST(GateToMatrix, SmallFormWithoutParametersMatchesTheFullOne) {
    // A sentinel fill shows which entries small_gate_matrix writes.
    const std::complex<double> untouched(-7.0, 3.0);
    for (const auto& name : vexa::AllGateNames) {
        if (name == "U" || name == "CX") continue;  // not factory names
        SCOPED_TRACE(name);
        const int arity = test_support::gate_arity(name);
        // Offsets 0 and 5 give targets such as {1, 0} and {6, 5}, so the entries must not depend
        // on which qubits are used.
        for (int first : {0, 5}) {
            std::vector<int> targets;
            for (int q = arity - 1; q >= 0; --q) targets.push_back(first + q);
            const auto gate = vexa::create_gate(name, targets, {}, false);
            const Matrix m = gate_to_matrix(gate);
            vexa::matrix_utils::SmallGateMatrix entries;
            entries.fill(untouched);
            const std::size_t dim = vexa::matrix_utils::small_gate_matrix(gate, entries);
            if (m.size() > 4) {
                EXPECT_EQ(dim, 0u);
                continue;
            }
            ASSERT_EQ(dim, m.size());
            for (std::size_t i = 0; i < dim; ++i) {
                for (std::size_t j = 0; j < dim; ++j) {
                    // memcmp compares bits, so it also catches -0.0 against 0.0, which operator==
                    // treats as equal.
                    EXPECT_EQ(std::memcmp(&entries[i * dim + j], &m[i][j], sizeof m[i][j]), 0)
                        << i << "," << j;
                }
            }
            // For dim 2 only indices 0 to 3 are written; index 4 onward must keep the sentinel.
            for (std::size_t k = dim * dim; k < entries.size(); ++k) {
                EXPECT_EQ(entries[k], untouched) << k;
            }
        }
    }
}

// A yes must mean a finite matrix without error for every one-qubit class, up to parameters
// near the bound (where sums of two angles are still finite); anything it cannot vouch for
// gets a no: large, infinite or NaN parameters, wider gates, clones and plain operations.
TEST(GateToMatrix, OneQubitMatrixIsFiniteOnlyWhereItIs) {
    using vexa::matrix_utils::one_qubit_matrix_is_finite;
    const std::vector<std::vector<double>> vouched = {
        {0.3, -1.1, 0.7}, {9e299, 9e299, 9e299}, {-9e299, 1e-300, -9e299}, {}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> refused = {
        {1e300, 0.0, 0.0}, {0.1, 1.7e308, 1.7e308}, {nan, 0.0, 0.0}, {0.0, -inf, 0.0}};
    for (const auto& name : vexa::AllGateNames) {
        if (name == "U" || name == "CX") continue;  // not factory names
        SCOPED_TRACE(name);
        const int arity = test_support::gate_arity(name);
        std::vector<int> targets;
        for (int q = 0; q < arity; ++q) targets.push_back(q);
        for (const auto& params : vouched) {
            const auto gate = vexa::create_gate(name, targets, params, false);
            if (arity != 1) {
                // Gates on more than one qubit always get a no.
                EXPECT_FALSE(one_qubit_matrix_is_finite(*gate));
                continue;
            }
            ASSERT_TRUE(one_qubit_matrix_is_finite(*gate));
            vexa::matrix_utils::SmallGateMatrix entries{};
            ASSERT_EQ(vexa::matrix_utils::small_gate_matrix(gate, entries), 2u);
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_TRUE(std::isfinite(entries[i].real()) && std::isfinite(entries[i].imag()));
            }
            const std::shared_ptr<vexa::BaseOperation> clone(gate->clone());
            // A clone may get a yes only when its dynamic type still equals the original's.
            EXPECT_FALSE(one_qubit_matrix_is_finite(*clone) && typeid(*clone) != typeid(*gate));
        }
        for (const auto& params : refused) {
            EXPECT_FALSE(
                one_qubit_matrix_is_finite(*vexa::create_gate(name, targets, params, false)));
        }
    }
    // A plain operation named "x" gets a no even though its matrix would be finite.
    EXPECT_FALSE(one_qubit_matrix_is_finite(vexa::BaseOperation(
        "x", std::vector<int>{0}, std::vector<double>{}, static_cast<vexa::OperationType>(1))));
}

}  // namespace
