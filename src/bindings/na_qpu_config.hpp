// The neutral-atom device description from its Python form, the qpu_cfg dictionary, shared by
// the routing and the transpile bindings.
#pragma once

#include <nanobind/nanobind.h>

#include "mapping/na_device.hpp"

namespace vexa::bindings {

/// Builds the device from `qpu_cfg`, reading "storage_area", "operate_area" (lists of site
/// names), "coupler_map" (a dict of name -> two site names; the names are dropped) and
/// "readout_error" (a dict of site name -> float), in that order, with the interpreter lock
/// held. A missing key raises the dictionary's KeyError for it (a subclass's __missing__ is not
/// consulted); a value of another type raises the binding library's cast error; a coupler entry
/// without exactly two site names throws std::invalid_argument "coupler_map entry must have 2
/// endpoints".
NAQpuConfig parse_qpu_cfg(const nanobind::dict& qpu_cfg);

}  // namespace vexa::bindings
