// Registration of the neutral-atom routing functions, called at the end of bind_routing.
#pragma once

#include <nanobind/nanobind.h>

namespace vexa::bindings {

/// Registers na_routing and cpp_na_default_routing.
void bind_na_routing(nanobind::module_& m);

}  // namespace vexa::bindings
