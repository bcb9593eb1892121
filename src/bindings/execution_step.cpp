/*
 * Fills each new module object: the docstring first, then every area's registration function, in
 * array order.
 */
#include "bindings/execution_step.hpp"

namespace vexa::bindings {

void run_execution_step(nanobind::module_& m, std::span<const Registration> registrations) {
    m.attr("__doc__") = nanobind::str(kModuleDoc);
    for (Registration registration : registrations) {
        registration(m);
    }
}

}  // namespace vexa::bindings
