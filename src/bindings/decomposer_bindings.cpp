// Python bindings of the basis translation. The subsystem is not built yet, so its registration
// adds nothing; it keeps its place in the execution step's order.
#include "bindings/registration.hpp"

namespace vexa::bindings {

void bind_decomposer(nanobind::module_& /*m*/) {}

}  // namespace vexa::bindings
