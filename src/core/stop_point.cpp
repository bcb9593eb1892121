/*
 * A scope links itself in front of its thread's current scope and unlinks when destroyed, so
 * scopes must end in reverse order of creation, on the thread that made them. poll reads the
 * shared flag on any thread. The check itself runs only on the owner thread, once the interval has
 * passed.
 */
#include "core/stop_point.hpp"

#include <chrono>
#include <thread>
#include <utility>

namespace vexa {

StopScope::StopScope(std::function<bool()> check, Teardown teardown)
    : check_(std::move(check)),
      teardown_(teardown),
      owner_(std::this_thread::get_id()),
      next_check_(std::chrono::steady_clock::now() + kInterval),
      previous_(detail::current_stop_scope) {
    detail::current_stop_scope = this;
}

StopScope::~StopScope() { detail::current_stop_scope = previous_; }

StopScope* StopScope::current() { return detail::current_stop_scope; }

void StopScope::poll_now() {
    if (!stopped() && check_ && std::this_thread::get_id() == owner_) {
        next_check_ = std::chrono::steady_clock::now() + kInterval;
        if (check_()) stopped_.store(true, std::memory_order_relaxed);
    }
    if (stopped()) throw WorkStopped();
}

void StopScope::poll() {
    if (stopped()) throw WorkStopped();
    if (std::this_thread::get_id() != owner_) return;
    if (std::chrono::steady_clock::now() < next_check_) return;
    poll_now();
}

StopScopeShare::StopScopeShare(StopScope* scope) : previous_(detail::current_stop_scope) {
    if (scope != nullptr) detail::current_stop_scope = scope;
}

StopScopeShare::~StopScopeShare() { detail::current_stop_scope = previous_; }

void wait_for_work_threads() noexcept {
    // The acquire load pairs with the release decrement made after a counted thread's body
    // returns, so that thread's work is visible once this returns.
    while (detail::running_work_threads.load(std::memory_order_acquire) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace vexa
