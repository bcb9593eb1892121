// The body of the module's execution step, shared by high_performance and the test-only
// modules that check how a failing registration surfaces as ImportError.
#pragma once

#include <nanobind/nanobind.h>

#include <span>

namespace vexa::bindings {

using Registration = void (*)(nanobind::module_&);

inline constexpr const char* kModuleDoc = "Binding vexa transpiler cpp functions.";

/// Sets the module docstring, then calls `registrations` in order. The first registration
/// that throws ends the step: the exception propagates and later ones are not called. The
/// caller (the module's execution step) turns it into ImportError.
void run_execution_step(nanobind::module_& m, std::span<const Registration> registrations);

}  // namespace vexa::bindings
