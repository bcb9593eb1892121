// The layer-chunked threaded path of the optimizer, forced onto small circuits by low
// per-thread thresholds.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/operation_copy.hpp"
#include "optimizer/layer_chunks.hpp"
#include "optimizer/optimizer.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::qasm_ops;
using test_support::qasm_text;

constexpr detail::ChunkThresholds kTiny{4, 4};

OperationList threaded(const OperationList& ops,
                       std::size_t threads,
                       OptimizeMetrics* metrics = nullptr) {
    return detail::optimize(ops, 1, false, std::nullopt, threads, false, metrics, true, kTiny);
}

TEST(OptimizerThreadTest, OracleOverRandomCircuits) {
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 1 + static_cast<int>(seed % 8);
        options.num_ops = 20 + static_cast<int>(seed % 4) * 10;
        options.quarter_pi_angles = seed % 2 == 1;
        OperationList ops = test_support::random_circuit(seed, options);
        const auto expected = test_support::circuit_unitary(ops, options.num_qubits);
        for (std::size_t threads : {2u, 3u, 8u}) {
            OptimizeMetrics metrics;
            OperationList out = threaded(ops, threads, &metrics);
            EXPECT_LE(out.size(), ops.size());
            EXPECT_TRUE(test_support::same_unitary_up_to_phase(
                test_support::circuit_unitary(out, options.num_qubits), expected, 1e-8))
                << "seed " << seed << " threads " << threads;
            EXPECT_TRUE(metrics.pass_reduced.empty());  // never recorded on this path
        }
    }
}

TEST(OptimizerThreadTest, ChunksAreOptimizedApart) {
    // Eight layers on qubit 0, two chunks: the x pair straddling the cut survives, the pairs
    // inside a chunk cancel.
    OperationList ops =
        qasm_ops("h q[0]; h q[0]; z q[0]; x q[0]; x q[0]; z q[0]; s q[0]; sdg q[0];");
    EXPECT_EQ(qasm_text(threaded(ops, 2)), "z q[0];\nx q[0];\nx q[0];\nz q[0];\n");
    EXPECT_EQ(qasm_text(threaded(ops, 1)), "");
    // Everything in layer 1: one chunk, still run on a worker.
    EXPECT_EQ(qasm_text(threaded(qasm_ops("x q[0]; x q[1]; x q[2]; x q[3]; x q[4];"), 4)),
              "x q[0];\nx q[1];\nx q[2];\nx q[3];\nx q[4];\n");
    // Terminal measurements still come last.
    EXPECT_EQ(qasm_text(threaded(qasm_ops("measure q[0] -> c[0]; h q[1]; h q[1]; x q[1]; x q[2]; "
                                          "x q[2]; y q[1];"),
                                 2)),
              "x q[1];\ny q[1];\nmeasure q[0] -> c[0];\n");
}

/// Puts a copy in place of every operation a chunk's result alone holds, and notes where and
/// how often it was called.
class CopyingHandler : public ChunkResultHandler {
  public:
    void chunk_done(OperationList& result) noexcept override {
        same_thread = same_thread && std::this_thread::get_id() == caller;
        sizes.push_back(result.size());
        for (auto& op : result) {
            if (op.use_count() != 1) continue;
            op = copy_of_same_class(*op);
            placed.insert(op.get());
        }
    }

    std::thread::id caller = std::this_thread::get_id();
    bool same_thread = true;
    std::vector<std::size_t> sizes;
    std::set<const BaseOperation*> placed;
};

TEST(OptimizerThreadTest, HandlerSeesEachChunkOnTheCallingThread) {
    // Merged rotations are new operations that the chunk's result alone holds.
    OperationList ops = qasm_ops(
        "rz(0.5) q[0]; rz(0.25) q[0]; h q[1]; cx q[0],q[1]; rz(0.5) q[1]; rz(0.5) q[1]; "
        "x q[2]; x q[2]; rz(1) q[0]; rz(1) q[0]; cx q[1],q[2]; rz(0.5) q[2]; rz(0.5) q[2];");
    for (std::size_t threads : {2u, 3u}) {
        const std::string expected = qasm_text(threaded(ops, threads));
        CopyingHandler handler;
        const OperationList out = threaded(ops, threads);
        EXPECT_EQ(qasm_text(out), expected) << threads;
        EXPECT_TRUE(handler.same_thread);
        std::size_t total = 0;
        for (std::size_t size : handler.sizes) total += size;
        EXPECT_EQ(handler.sizes.size(), threads);
        EXPECT_EQ(total, out.size());
        std::size_t found = 0;
        for (const auto& op : out) found += handler.placed.count(op.get());
        EXPECT_EQ(found, handler.placed.size());
        EXPECT_GE(found, 2u);
    }
    // Gone with its scope.
    EXPECT_EQ(ChunkResultHandler::current(), nullptr);
}

TEST(OptimizerThreadTest, WorkerFailureReachesTheCaller) {
    // A malformed gate in the second chunk: the first chunk's worker succeeds, every worker is
    // joined, and the failure is rethrown.
    auto twice = create_gate("cx", {0, 1}, {}, false);
    twice->targets = {3, 3};
    OperationList ops = qasm_ops("x q[3]; x q[3]; x q[3]; x q[3]; x q[3]; x q[3];");
    ops.push_back(twice);
    try {
        threaded(ops, 2);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "duplicate qubit argument 3");
    }
    // Failures in two chunks: the first in chunk order wins.
    auto negative = create_gate("x", {0}, {}, false);
    negative->targets = {-1};
    OperationList both = {negative,
                          create_gate("x", {0}, {}, false),
                          create_gate("x", {0}, {}, false),
                          create_gate("x", {0}, {}, false),
                          twice};
    EXPECT_THROW(threaded(both, 2), std::out_of_range);
}

}  // namespace
}  // namespace vexa
