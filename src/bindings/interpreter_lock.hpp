// Native work without the interpreter lock, for the bindings that let other Python threads run
// during a long call.
#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <type_traits>
#include <utility>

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

/// Runs `work` with the interpreter lock released and returns its result; an exception of
/// `work` propagates once the lock is held again. `work` must not touch Python objects. The
/// lock is taken back by a plain call, not by a destructor: a destructor cannot be left by the
/// unwinding that ends a thread at shutdown.
template <typename Work>
std::invoke_result_t<Work&> without_interpreter_lock(Work&& work) {
    prepare_thread_for_exceptions();
    PyThreadState* state = PyEval_SaveThread();
    std::optional<std::invoke_result_t<Work&>> result;
    try {
        result.emplace(work());
    } catch (...) {
        take_lock_back(state);
        throw;
    }
    take_lock_back(state);
    return std::move(*result);
}

}  // namespace vexa::bindings
