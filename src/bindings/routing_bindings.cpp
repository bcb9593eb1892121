// Python bindings of the calibration loading, layouts and routers. The superconducting side is
// not built yet; the neutral-atom functions are registered last.
#include "bindings/na_routing_bindings.hpp"
#include "bindings/registration.hpp"

namespace vexa::bindings {

void bind_routing(nanobind::module_& m) { bind_na_routing(m); }

}  // namespace vexa::bindings
