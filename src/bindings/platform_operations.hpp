// The platform package's own operation objects, built from routed gates by the bindings that
// hand their results back in the platform's form.
#pragma once

#include <nanobind/nanobind.h>

#include <string>
#include <vector>

namespace vexa::bindings {

/// The platform module whose create_gate builds the returned operations; imported at call time
/// so the extension loads without it.
inline constexpr const char* kPlatformGateModule = "zu_vexa.common.krvs.gate_operation";

/// Imports the platform module and returns its create_gate; the import's error propagates.
nanobind::object platform_create_gate();

/// Calls `create_gate(name, targets, params)` positionally with a str, a list of int and a list
/// of float, and returns what it made. An exception raised by create_gate propagates as
/// nanobind::python_error.
nanobind::object make_platform_operation(nanobind::handle create_gate,
                                         const std::string& name,
                                         const std::vector<int>& targets,
                                         const std::vector<double>& params);

}  // namespace vexa::bindings
