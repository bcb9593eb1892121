// Read-only walks over a large operation list, split into consecutive ranges that run on
// threads of their own: the optimizer's preparation before its chunk threads start would
// otherwise keep every other core waiting.
#pragma once

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "core/stop_point.hpp"

namespace vexa {

/// Fewest items a range is given before another thread is used: below it, starting a thread
/// costs more than the walk it takes over.
inline constexpr std::size_t kMinItemsPerRange = 16384;

/// The number of ranges walk_in_ranges cuts `count` items into with at most `threads` threads.
inline std::size_t range_count(std::size_t count, std::size_t threads) {
    const std::size_t most = count / kMinItemsPerRange;
    return threads < most ? (threads == 0 ? 1 : threads) : (most == 0 ? 1 : most);
}

/// Calls body(k, helper) for k in [0, count): k = 0 on this thread, each other one on a thread
/// of its own (`helper` true), or on this one when none can be started. All are done before it
/// returns, and the first failure in order of k is rethrown.
template <class Body>
void run_on_threads(std::size_t count, const Body& body) {
    std::vector<std::exception_ptr> failures(count);
    const auto run = [&](std::size_t k, bool helper) {
        try {
            body(k, helper);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(count == 0 ? 0 : count - 1);
    for (std::size_t k = 1; k < count; ++k) {
        try {
            helpers.push_back(counted_work_thread([&run, k] { run(k, true); }));
        } catch (...) {
            run(k, false);
        }
    }
    if (count > 0) run(0, false);
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

/// Calls body(k, begin, end) for the range_count(count, threads) consecutive ranges k of
/// [0, count), the first on this thread and each other one on a thread of its own (on this one
/// when none can be started); the threads see this thread's stop scope. All are done before it
/// returns, and the first failure in range order is rethrown.
template <class Body>
void walk_in_ranges(std::size_t count, std::size_t threads, const Body& body) {
    const std::size_t ranges = range_count(count, threads);
    if (ranges == 1) {
        body(std::size_t{0}, std::size_t{0}, count);
        return;
    }
    StopScope* const scope = StopScope::current();
    run_on_threads(ranges, [&](std::size_t k, bool helper) {
        const auto walk = [&] { body(k, count * k / ranges, count * (k + 1) / ranges); };
        if (helper) {
            const StopScopeShare share(scope);
            walk();
        } else {
            walk();
        }
    });
}

}  // namespace vexa
