#include "core/stop_point.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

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
// the check never asks. The check first runs once its interval has passed, and a run that ends
// sooner ends normally; so the run to be stopped is one that outlasts the interval many times
// over on any machine (60,000 gates on four threads have ended within it).
TEST(StopPointTest, OptimizerStopsOnRequest) {
    const OperationList ops = random_ops(60000);
    const OperationList long_ops = random_ops(600000);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(threads);
        {
            const StopScope scope([] { return true; });
            EXPECT_THROW(optimize(long_ops, 2, false, std::nullopt, threads, false), WorkStopped);
        }
        {
            const StopScope scope([] { return false; });
            EXPECT_FALSE(optimize(ops, 2, false, std::nullopt, threads, false).empty());
        }
    }
}

// A caller that can no longer run (its thread ended with the interpreter) asks its workers to
// stop from outside; the wait for work threads returns only once they have all ended.
TEST(StopPointTest, RequestedStopEndsTheWorkersAndTheWaitSeesThemEnd) {
    const OperationList ops = random_ops(200000);
    StopScope scope([] { return false; });
    std::atomic<bool> started{false};
    std::thread stopper([&] {
        while (!started.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        scope.request_stop();
    });
    started.store(true);
    EXPECT_THROW(optimize(ops, 2, false, std::nullopt, 4, false), WorkStopped);
    stopper.join();
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    counted_work_thread([&] {
        while (!release.load()) std::this_thread::yield();
        ended.store(true);
    }).detach();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.store(true);
    });
    wait_for_work_threads();
    EXPECT_TRUE(ended.load());
    releaser.join();
}

// One value whose deleter reports the thread that frees it.
std::vector<std::shared_ptr<int>> tracked_data(std::future<std::thread::id>& freed_on) {
    auto freed = std::make_shared<std::promise<std::thread::id>>();
    freed_on = freed->get_future();
    return {std::shared_ptr<int>(new int(1), [freed](int* value) {
        delete value;
        freed->set_value(std::this_thread::get_id());
    })};
}

// What stopped work built is freed on another thread, so the stop need not wait for it; it
// stays with its owner without a stop, and when the scope's work may hold what only this thread
// may free.
TEST(StopPointTest, StoppedWorkFreesWhatItBuiltElsewhere) {
    struct Case {
        const char* name;
        bool stop;
        StopScope::Teardown teardown;
        bool guard;
        bool elsewhere;
    };
    const Case cases[] = {
        {"guard_on_stop", true, StopScope::Teardown::kInPlace, true, true},
        {"guard_without_stop", false, StopScope::Teardown::kInPlace, true, false},
        {"discard_any_thread", true, StopScope::Teardown::kAnyThread, false, true},
        {"discard_in_place", true, StopScope::Teardown::kInPlace, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::future<std::thread::id> freed_on;
        auto data = tracked_data(freed_on);
        {
            StopScope scope([&c] { return c.stop; }, c.teardown);
            try {
                if (c.guard) {
                    const FreeElsewhereOnStop guard(data);
                    scope.poll_now();
                } else {
                    try {
                        scope.poll_now();
                    } catch (const WorkStopped&) {
                        discard_after_stop(data);
                        throw;
                    }
                }
            } catch (const WorkStopped&) {
            }
        }
        EXPECT_EQ(data.empty(), c.elsewhere);
        data.clear();
        ASSERT_EQ(freed_on.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(freed_on.get() != std::this_thread::get_id(), c.elsewhere);
    }
}

}  // namespace
}  // namespace vexa
