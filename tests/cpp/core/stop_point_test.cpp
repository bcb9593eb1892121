#include "core/stop_point.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/gate_factory.hpp"
#include "optimizer/optimizer.hpp"

namespace vexa {
namespace {

OperationList random_ops(int count) {
    std::mt19937 rng(5);
    OperationList ops;
    for (int i = 0; i < count; ++i) {
        const int a = static_cast<int>(rng() % 12);
        const int b = (a + 1 + static_cast<int>(rng() % 11)) % 12;
        ops.push_back(i % 3 == 0 ? create_gate("h", {a}, {}, false)
                                 : create_gate("cx", {a, b}, {}, false));
    }
    return ops;
}

TEST(StopPointTest, NothingHappensWithoutAScope) {
    for (int i = 0; i < 1000; ++i) stop_point();
    EXPECT_EQ(StopScope::current(), nullptr);
}

TEST(StopPointTest, ScopesNestAndRestore) {
    const StopScope outer([] { return false; });
    {
        const StopScope inner([] { return false; });
        EXPECT_EQ(StopScope::current(), &inner);
    }
    EXPECT_EQ(StopScope::current(), &outer);
}

TEST(StopPointTest, CheckRunsAtTheIntervalAndStopsTheWork) {
    int checks = 0;
    StopScope scope([&checks] { return ++checks == 3; });
    const auto start = std::chrono::steady_clock::now();
    try {
        for (;;) stop_point();
    } catch (const WorkStopped&) {
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(checks, 3);
    EXPECT_GE(elapsed, 3 * StopScope::kInterval - std::chrono::milliseconds(1));
    EXPECT_TRUE(scope.stopped());
    EXPECT_THROW(scope.poll_now(), WorkStopped);
}

// Serial and threaded optimizer runs end with WorkStopped once asked, and run to the end when
// the check never asks.
TEST(StopPointTest, OptimizerStopsOnRequest) {
    const OperationList ops = random_ops(60000);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(threads);
        {
            const StopScope scope([] { return true; });
            EXPECT_THROW(optimize(ops, 2, false, std::nullopt, threads, false), WorkStopped);
        }
        {
            const StopScope scope([] { return false; });
            EXPECT_FALSE(optimize(ops, 2, false, std::nullopt, threads, false).empty());
        }
    }
}

}  // namespace
}  // namespace vexa
