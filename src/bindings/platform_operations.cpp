/*
 * Builds operations in the platform package's own form by calling its create_gate, imported on
 * request, with a str name, a list of int targets and a list of float params.
 */
#include "bindings/platform_operations.hpp"

namespace nb = nanobind;

namespace vexa::bindings {

nb::object platform_create_gate() {
    return nb::module_::import_(kPlatformGateModule).attr("create_gate");
}

nb::object make_platform_operation(nb::handle create_gate,
                                   const std::string& name,
                                   const std::vector<int>& targets,
                                   const std::vector<double>& params) {
    nb::list py_targets;
    for (int t : targets) {
        py_targets.append(nb::int_(t));
    }
    nb::list py_params;
    for (double p : params) {
        py_params.append(nb::float_(p));
    }
    nb::str py_name(name.data(), name.size());
    // The call gives a new reference, or null with a Python error set; steal takes ownership, and
    // the null case is raised just below as python_error.
    nb::object made = nb::steal(PyObject_CallFunctionObjArgs(
        create_gate.ptr(), py_name.ptr(), py_targets.ptr(), py_params.ptr(), nullptr));
    if (!made.is_valid()) {
        throw nb::python_error();
    }
    return made;
}

}  // namespace vexa::bindings
