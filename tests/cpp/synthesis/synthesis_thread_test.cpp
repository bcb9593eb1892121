// Concurrent synthesis: the seeded diagonalisation and the constants built on first use give
// every thread the results a single thread gets.
#include <gtest/gtest.h>

#include <thread>

#include "support/synthesis_matrices.hpp"
#include "synthesis/eigen.hpp"
#include "synthesis/two_qubit_synthesis.hpp"

namespace {

using test_support::SynMatrix;
using vexa::matrix_utils::multiply;
using vexa::matrix_utils::transpose;

// Holds an operation's name, targets and argument values; the defaulted == compares all three, so
// argument values must match bit for bit.
struct Described {
    std::string name;
    std::vector<int> targets;
    std::vector<double> arg_value;
    bool operator==(const Described&) const = default;
};

// Copies each operation's fields in list order, so two descriptions compare equal only if the
// gates come in the same order.
std::vector<Described> describe(const vexa::OperationList& ops) {
    std::vector<Described> out;
    for (const auto& op : ops) out.push_back({op->name, op->targets, op->arg_value});
    return out;
}

// The first synthesis calls race to build the shared constants; every thread must still get
// the single-threaded result bit for bit.
TEST(TwoQubitSynthesisThreadTest, ConcurrentFirstCallsAgree) {
    std::mt19937_64 rng(101);
    std::vector<SynMatrix> inputs;
    for (int i = 0; i < 8; ++i) inputs.push_back(test_support::haar_unitary(4, rng));
    const vexa::BasisSet basis = std::set<std::string>{"rz", "ry", "cx"};
    // results[t][i] holds thread t's description of input i; each thread pushes only into its own
    // results[t].
    std::vector<std::vector<std::vector<Described>>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop variable changes before the thread runs.
        threads.emplace_back([&, t] {
            for (const auto& u : inputs) {
                results[t].push_back(describe(vexa::two_qubit_unitary_to_basis(u, 0, 1, basis)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The reference runs only after the threads join, so the first synthesis calls in the
        // process are the concurrent ones.
        const auto expected = describe(vexa::two_qubit_unitary_to_basis(inputs[i], 0, 1, basis));
        for (int t = 0; t < 4; ++t) EXPECT_EQ(results[t][i], expected) << "thread " << t;
    }
}

TEST(SimultaneousDiagThreadTest, ConcurrentCallsGiveTheSameResult) {
    std::mt19937_64 rng(29);
    const SynMatrix u = test_support::haar_unitary(4, rng);
    // u^T u uses the plain transpose, so m is complex symmetric: (u^T u)^T = u^T u.
    const SynMatrix m = multiply(transpose(u), u);
    SynMatrix p_ref;
    std::vector<std::complex<double>> d_ref;
    ASSERT_TRUE(vexa::matrix_utils::simultaneous_diag_4x4(m, p_ref, d_ref));
    std::vector<SynMatrix> ps(4);
    std::vector<std::vector<std::complex<double>>> ds(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Every call writes the same ps[t] and ds[t], so only the last of the 20 outputs is
            // compared.
            for (int i = 0; i < 20; ++i) vexa::matrix_utils::simultaneous_diag_4x4(m, ps[t], ds[t]);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        // Exact equality, with no tolerance.
        EXPECT_EQ(ps[t], p_ref);
        EXPECT_EQ(ds[t], d_ref);
    }
}

}  // namespace
