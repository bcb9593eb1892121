// Python bindings of the line-based file loaders. The subsystem is not built yet, so its
// registration adds nothing; it keeps its place in the execution step's order.
#include "bindings/registration.hpp"

namespace vexa::bindings {

void bind_file_loaders(nanobind::module_& /*m*/) {}

}  // namespace vexa::bindings
