// Stopping long native work from outside: the caller sets up a StopScope around the work with
// a check (for the Python bindings: is Ctrl-C pending?), and the work's long loops call
// stop_point(). The check runs on the caller's thread at a fixed time interval; worker threads
// the work starts join the scope and see its shared flag. Without a scope stop_point() does
// nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <type_traits>

namespace vexa {

/// Thrown out of the work once its scope's check asked it to stop.
class WorkStopped : public std::exception {
  public:
    const char* what() const noexcept override { return "Work stopped"; }
};

class StopScope {
  public:
    /// Time between two runs of the check while the work polls.
    static constexpr std::chrono::milliseconds kInterval{20};

    /// Where what stopped work built may be freed.
    enum class Teardown {
        /// On the thread that unwinds: the work may hold objects that must be freed there.
        kInPlace,
        /// On any thread: the work holds only its own data.
        kAnyThread,
    };

    /// Installs the scope on this thread (the previous one returns with the destructor).
    /// `check` returns true to stop the work; it runs on this thread only.
    explicit StopScope(std::function<bool()> check, Teardown teardown = Teardown::kInPlace);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

    /// Runs the check now when this is the installing thread (throwing WorkStopped when it
    /// asks to stop), then throws WorkStopped if the flag is set.
    void poll_now();
    /// poll_now() once kInterval has passed since the last check; the flag is read always.
    void poll();
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
    Teardown teardown() const { return teardown_; }
    /// Sets the flag from any thread: the work and its workers stop at their next poll.
    void request_stop() { stopped_.store(true, std::memory_order_relaxed); }

    /// The scope of this thread, or null.
    static StopScope* current();

  private:
    friend class StopScopeShare;
    std::function<bool()> check_;
    Teardown teardown_;
    std::thread::id owner_;
    std::chrono::steady_clock::time_point next_check_;
    std::atomic<bool> stopped_{false};
    StopScope* previous_;
};

/// Makes `scope` (from StopScope::current() of the thread that starts the worker) this worker
/// thread's scope for its lifetime; a null scope changes nothing.
class StopScopeShare {
  public:
    explicit StopScopeShare(StopScope* scope);
    ~StopScopeShare();
    StopScopeShare(const StopScopeShare&) = delete;
    StopScopeShare& operator=(const StopScopeShare&) = delete;

  private:
    StopScope* previous_;
};

namespace detail {
// Static thread-local storage: the module is loaded at run time, and a variable of the dynamic
// model is allocated on a thread's first use, which aborts the process when memory has run out.
[[gnu::tls_model("initial-exec")]] inline thread_local StopScope* current_stop_scope = nullptr;
[[gnu::tls_model("initial-exec")]] inline thread_local unsigned stop_point_calls = 0;
}  // namespace detail

/// Called from the work's loops, as often as every iteration: costs a thread-local read and a
/// counter unless this thread has a scope, and looks at the clock every 64th call.
/// Throws WorkStopped when the work is to stop.
inline void stop_point() {
    StopScope* scope = detail::current_stop_scope;
    if (scope == nullptr || (++detail::stop_point_calls & 63u) != 0) return;
    scope->poll();
}

namespace detail {
inline std::atomic<int> running_work_threads{0};
}  // namespace detail

/// A thread for the work that counts as running from before it starts until `body` has
/// returned, so that the process's exit can wait for it (wait_for_work_threads): static data
/// such a thread reads must outlive it. Throws what starting a thread throws, uncounted.
template <typename Body>
std::thread counted_work_thread(Body&& body) {
    detail::running_work_threads.fetch_add(1, std::memory_order_relaxed);
    try {
        return std::thread([body = std::forward<Body>(body)]() mutable {
            struct CountOut {
                ~CountOut() {
                    detail::running_work_threads.fetch_sub(1, std::memory_order_release);
                }
            } count_out;
            body();
        });
    } catch (...) {
        detail::running_work_threads.fetch_sub(1, std::memory_order_relaxed);
        throw;
    }
}

/// Returns once no thread of counted_work_thread is running.
void wait_for_work_threads() noexcept;

/// Moves `garbage` to a thread of its own that frees it; `garbage` must hold nothing that has to
/// be freed on this thread. When no thread can be started, whatever was not handed over stays
/// in `garbage`. Never throws.
template <typename T>
void free_on_another_thread(T& garbage) noexcept {
    try {
        auto box = std::make_unique<std::decay_t<T>>(std::move(garbage));
        counted_work_thread([owned = std::move(box)]() mutable { owned.reset(); }).detach();
    } catch (...) {
        // Whatever was not handed over is freed by its owner.
    }
}

/// For a handler of WorkStopped: hands `garbage` (what the stopped work built) to a thread of its
/// own that frees it, when this thread's scope allows teardown on any thread, so that the stop
/// reaches the caller without waiting for the frees. Otherwise `garbage` is left to be freed as
/// usual. Never throws.
template <typename T>
void discard_after_stop(T& garbage) noexcept {
    const StopScope* scope = detail::current_stop_scope;
    if (scope == nullptr || scope->teardown() != StopScope::Teardown::kAnyThread) return;
    free_on_another_thread(garbage);
}

/// Declared after the containers it names: when the work is stopped, it hands them to threads
/// of their own on the way out, so that the stop does not wait for their frees. Only for
/// containers holding the module's own objects, never one the caller shares.
template <typename... Owned>
class FreeElsewhereOnStop {
  public:
    explicit FreeElsewhereOnStop(Owned&... owned) : owned_(owned...) {}
    ~FreeElsewhereOnStop() {
        const StopScope* scope = detail::current_stop_scope;
        if (scope == nullptr || !scope->stopped()) return;
        std::apply([](auto&... each) { (free_on_another_thread(each), ...); }, owned_);
    }
    FreeElsewhereOnStop(const FreeElsewhereOnStop&) = delete;
    FreeElsewhereOnStop& operator=(const FreeElsewhereOnStop&) = delete;

  private:
    std::tuple<Owned&...> owned_;
};

}  // namespace vexa
