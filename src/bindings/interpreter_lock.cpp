#include "bindings/interpreter_lock.hpp"

#include <cxxabi.h>
#include <unistd.h>

namespace vexa::bindings {

void take_lock_back(PyThreadState* state) {
    try {
        PyEval_RestoreThread(state);
    } catch (abi::__forced_unwind&) {
        // Leaving this handler without rethrowing would abort the process, and rethrowing would
        // reach the binding library's frames; the thread waits here until the process is gone.
        for (;;) {
            ::pause();
        }
    }
}

}  // namespace vexa::bindings
