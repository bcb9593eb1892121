// Native work without the interpreter lock, for the bindings that let other Python threads run
// during a long call.
#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <type_traits>
#include <utility>

#include "core/stop_point.hpp"

namespace vexa::bindings {

/// Takes the interpreter lock back after PyEval_SaveThread. While the interpreter shuts down,
/// CPython ends a thread that asks for the lock by unwinding its stack; the binding library's
/// call frames catch every exception and cannot let that unwinding pass, so such a thread stops
/// here for good instead, and the process exits without it. Returns with the lock held otherwise.
void take_lock_back(PyThreadState* state);

/// Makes the C++ runtime set up this thread's exception state now. The runtime library is loaded
/// with the module, so that state is allocated on a thread's first throw; when that throw
/// reports exhausted memory, the allocation fails too and the process aborts. Called before
/// work that may run memory out, it moves the allocation to a moment when memory is there.
void prepare_thread_for_exceptions();

/// Takes the lock back for a moment to run the handlers of pending signals, then releases it
/// again (`state` is updated). Returns true when a handler raised, KeyboardInterrupt for
/// Ctrl-C; the exception stays set on this thread.
bool signal_raised_without_lock(PyThreadState*& state);

/// Runs `work` with the interpreter lock held, checking for pending signals every
/// StopScope::kInterval from the work's stop points; an exception a signal handler raised
/// (KeyboardInterrupt for Ctrl-C) is raised in Python in place of the result.
template <typename Work>
std::invoke_result_t<Work&> with_signal_checks(Work&& work) {
    try {
        const StopScope scope([] { return PyErr_CheckSignals() != 0; });
        return work();
    } catch (const WorkStopped&) {
        throw nanobind::python_error();
    }
}

namespace lock_detail {
// The state that without_interpreter_lock saved on this thread, while its work runs.
[[gnu::tls_model("initial-exec")]] inline thread_local PyThreadState** released_state = nullptr;

/// Names the released state for the work's lifetime.
class ReleasedState {
  public:
    explicit ReleasedState(PyThreadState** state) : previous_(released_state) {
        released_state = state;
    }
    ~ReleasedState() { released_state = previous_; }
    ReleasedState(const ReleasedState&) = delete;
    ReleasedState& operator=(const ReleasedState&) = delete;

  private:
    PyThreadState** previous_;
};
}  // namespace lock_detail

/// From work that without_interpreter_lock runs on this thread: runs `work` (which must not
/// throw) with the interpreter lock held, releasing it again afterwards, and returns true.
/// Returns false without running it on a thread that holds no released lock.
template <typename Work>
bool with_interpreter_lock_for_a_moment(Work&& work) noexcept {
    PyThreadState** const state = lock_detail::released_state;
    if (state == nullptr) return false;
    take_lock_back(*state);
    work();
    *state = PyEval_SaveThread();
    return true;
}

/// Runs `work` with the interpreter lock released and returns its result; an exception of
/// `work` propagates once the lock is held again. Every StopScope::kInterval the work's stop
/// points take the lock back to run pending signal handlers; when one raises (Ctrl-C), the
/// work stops and that exception is raised. `work` must not touch Python objects. The
/// lock is taken back by a plain call, not by a destructor: a destructor cannot be left by the
/// unwinding that ends a thread at shutdown.
template <typename Work>
std::invoke_result_t<Work&> without_interpreter_lock(Work&& work) {
    prepare_thread_for_exceptions();
    PyThreadState* state = PyEval_SaveThread();
    std::optional<std::invoke_result_t<Work&>> result;
    try {
        // Work without the lock holds no Python object, so a stop may leave its frees to
        // another thread.
        const StopScope scope([&state] { return signal_raised_without_lock(state); },
                              StopScope::Teardown::kAnyThread);
        const lock_detail::ReleasedState released(&state);
        result.emplace(work());
    } catch (const WorkStopped&) {
        take_lock_back(state);
        throw nanobind::python_error();
    } catch (...) {
        take_lock_back(state);
        throw;
    }
    take_lock_back(state);
    return std::move(*result);
}

}  // namespace vexa::bindings
