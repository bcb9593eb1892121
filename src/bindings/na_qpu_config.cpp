#include "bindings/na_qpu_config.hpp"

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstddef>
#include <stdexcept>
#include <string>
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

// A failed conversion would otherwise surface as a bare std::bad_cast.
[[noreturn]] void wrong_type(const char* key, const char* expected) {
    throw nb::type_error((std::string("qpu_cfg[\"") + key + "\"] must be " + expected).c_str());
}

std::string site_name(nb::handle value, const char* key, const char* expected) {
    std::string name;
    if (!nb::try_cast(value, name)) wrong_type(key, expected);
    return name;
}

std::vector<std::string> site_names(const nb::dict& qpu_cfg, const char* key) {
    constexpr const char* kExpected = "a list of str";
    nb::list sites;
    if (!nb::try_cast(required_item(qpu_cfg, key), sites)) wrong_type(key, kExpected);
    std::vector<std::string> names;
    names.reserve(sites.size());
    for (size_t i = 0; i < sites.size(); ++i) {
        names.push_back(site_name(sites[i], key, kExpected));
    }
    return names;
}

}  // namespace

NAQpuConfig parse_qpu_cfg(const nb::dict& qpu_cfg) {
    NAQpuConfig config;
    config.storage_area = site_names(qpu_cfg, "storage_area");
    config.operate_area = site_names(qpu_cfg, "operate_area");

    constexpr const char* kCouplers = "a dict whose values are pairs of str";
    nb::dict couplers;
    if (!nb::try_cast(required_item(qpu_cfg, "coupler_map"), couplers)) {
        wrong_type("coupler_map", kCouplers);
    }
    for (const auto& [name, ends] : couplers) {
        // A str would otherwise convert as a sequence of one-character site names.
        std::vector<std::string> sites;
        if (PyUnicode_Check(ends.ptr()) || PyBytes_Check(ends.ptr()) ||
            !nb::try_cast(ends, sites)) {
            wrong_type("coupler_map", kCouplers);
        }
        if (sites.size() != 2) {
            throw std::invalid_argument("coupler_map entry must have 2 endpoints");
        }
        config.coupler_map.push_back({"", {std::move(sites[0]), std::move(sites[1])}});
    }

    constexpr const char* kErrors = "a dict of str to float";
    nb::dict errors;
    if (!nb::try_cast(required_item(qpu_cfg, "readout_error"), errors)) {
        wrong_type("readout_error", kErrors);
    }
    for (const auto& [site, error] : errors) {
        double value = 0.0;
        if (!nb::try_cast(error, value)) wrong_type("readout_error", kErrors);
        config.readout_error[site_name(site, "readout_error", kErrors)] = value;
    }
    return config;
}

}  // namespace vexa::bindings
