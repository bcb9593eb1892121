#include "bindings/interpreter_lock.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <exception>

namespace vexa::bindings {

void prepare_thread_for_exceptions() {
    // Reading the count of uncaught exceptions allocates the state; the volatile store keeps
    // the read, which the library declares free of side effects.
    volatile int uncaught = std::uncaught_exceptions();
    (void)uncaught;
}

bool signal_raised_without_lock(PyThreadState*& state) {
    take_lock_back(state);
    const bool raised = PyErr_CheckSignals() != 0;
    state = PyEval_SaveThread();
    return raised;
}

void take_lock_back(PyThreadState* state) {
    try {
        PyEval_RestoreThread(state);
    } catch (abi::__forced_unwind&) {
        // Leaving this handler without rethrowing would abort the process, and rethrowing would
        // reach the binding library's frames; the thread waits here until the process is gone.
        // The workers its call started stop at their next poll, so the exit need not wait for
        // the rest of their work.
        if (StopScope* scope = StopScope::current()) scope->request_stop();
        for (;;) {
            ::pause();
        }
    }
}

}  // namespace vexa::bindings
