// Test-only extension modules: they run the module's real execution step with registrations
// that fail, so tests can observe what `import` reports. Each registration announces itself on
// standard output, which shows whether the step stopped at the failing one.
#include <nanobind/nanobind.h>

#include <array>
#include <stdexcept>

#include "bindings/execution_step.hpp"

namespace nb = nanobind;

namespace {

using vexa::bindings::Registration;

void announce(const char* registration) {
    PySys_WriteStdout("registration ran: %s\n", registration);
}

void registers_first(nb::module_& m) {
    announce("first");
    m.attr("first_registered") = true;
}

#if defined(HP_FAIL_WITH_PYTHON_ERROR)
// Assigning an attribute on None raises AttributeError inside the binding library.
void registration_fails(nb::module_& m) {
    announce("python_error");
    nb::setattr(nb::none(), "registered", m);
}
#else
void registration_fails(nb::module_& /*m*/) {
    announce("std_exception");
    throw std::runtime_error("registration failed on purpose");
}
#endif

void registers_after_failure(nb::module_& m) {
    announce("after_failure");
    m.attr("after_failure_registered") = true;
}

}  // namespace

constexpr std::array<Registration, 3> kRegistrations{
    registers_first, registration_fails, registers_after_failure};

NB_MODULE(HP_TEST_MODULE_NAME, m) { vexa::bindings::run_execution_step(m, kRegistrations); }
