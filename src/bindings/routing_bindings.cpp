// Python bindings of the calibration loading, layouts and routers. The subsystem is not built yet,
// so its registration adds nothing; it keeps its place in the execution step's order.
#include "bindings/registration.hpp"

namespace vexa::bindings {

void bind_routing(nanobind::module_& /*m*/) {}

}  // namespace vexa::bindings
