#include "bindings/na_qpu_config.hpp"

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace vexa::bindings {

namespace {

// A plain dictionary lookup: a subclass's __missing__ is not consulted.
nb::handle required_item(const nb::dict& qpu_cfg, const char* key) {
    nb::str name(key);
    PyObject* value = PyDict_GetItemWithError(qpu_cfg.ptr(), name.ptr());
    if (value == nullptr) {
        if (!PyErr_Occurred()) {
            PyErr_SetObject(PyExc_KeyError, name.ptr());
        }
        throw nb::python_error();
    }
    return value;
}

std::vector<std::string> site_names(const nb::dict& qpu_cfg, const char* key) {
    const auto sites = nb::cast<nb::list>(required_item(qpu_cfg, key));
    std::vector<std::string> names;
    names.reserve(sites.size());
    for (size_t i = 0; i < sites.size(); ++i) {
        names.push_back(nb::cast<std::string>(sites[i]));
    }
    return names;
}

}  // namespace

NAQpuConfig parse_qpu_cfg(const nb::dict& qpu_cfg) {
    NAQpuConfig config;
    config.storage_area = site_names(qpu_cfg, "storage_area");
    config.operate_area = site_names(qpu_cfg, "operate_area");

    const auto couplers = nb::cast<nb::dict>(required_item(qpu_cfg, "coupler_map"));
    for (const auto& [name, ends] : couplers) {
        // A str would otherwise convert as a sequence of one-character site names.
        if (PyUnicode_Check(ends.ptr()) || PyBytes_Check(ends.ptr())) {
            throw std::bad_cast();
        }
        auto sites = nb::cast<std::vector<std::string>>(ends);
        if (sites.size() != 2) {
            throw std::invalid_argument("coupler_map entry must have 2 endpoints");
        }
        config.coupler_map.push_back({"", {std::move(sites[0]), std::move(sites[1])}});
    }

    const auto errors = nb::cast<nb::dict>(required_item(qpu_cfg, "readout_error"));
    for (const auto& [site, error] : errors) {
        config.readout_error[nb::cast<std::string>(site)] = nb::cast<double>(error);
    }
    return config;
}

}  // namespace vexa::bindings
