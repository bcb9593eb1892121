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

// The binding library's own str conversion, without its per-call dispatch: a device names
// thousands of sites.
bool read_str(nb::handle value, std::string& out) {
    if (!PyUnicode_Check(value.ptr())) return false;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    out.assign(text, static_cast<std::size_t>(size));
    return true;
}

std::string site_name(nb::handle value, const char* key, const char* expected) {
    std::string name;
    if (!read_str(value, name)) wrong_type(key, expected);
    return name;
}

constexpr const char* kCouplers = "a dict whose values are pairs of str";

// A plain list or tuple of two str, the usual coupler; anything else takes the general path.
bool read_str_pair(nb::handle ends, std::vector<std::string>& sites) {
    PyObject* seq = ends.ptr();
    const bool list = PyList_CheckExact(seq);
    if (!list && !PyTuple_CheckExact(seq)) return false;
    if ((list ? PyList_GET_SIZE(seq) : PyTuple_GET_SIZE(seq)) != 2) return false;
    sites.resize(2);
    for (Py_ssize_t i = 0; i < 2; ++i) {
        PyObject* item = list ? PyList_GET_ITEM(seq, i) : PyTuple_GET_ITEM(seq, i);
        if (!read_str(item, sites[static_cast<std::size_t>(i)])) {
            wrong_type("coupler_map", kCouplers);
        }
    }
    return true;
}

std::vector<std::string> site_names(const nb::dict& qpu_cfg, const char* key) {
    constexpr const char* kExpected = "a list of str";
    nb::list sites;
    if (!nb::try_cast(required_item(qpu_cfg, key), sites)) wrong_type(key, kExpected);
    std::vector<std::string> names;
    names.reserve(sites.size());
    // Reading a str runs no Python code, so the list cannot change under the loop.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(sites.ptr()); ++i) {
        names.push_back(site_name(PyList_GET_ITEM(sites.ptr(), i), key, kExpected));
    }
    return names;
}

}  // namespace

NAQpuConfig parse_qpu_cfg(const nb::dict& qpu_cfg) {
    NAQpuConfig config;
    config.storage_area = site_names(qpu_cfg, "storage_area");
    config.operate_area = site_names(qpu_cfg, "operate_area");

    nb::dict couplers;
    if (!nb::try_cast(required_item(qpu_cfg, "coupler_map"), couplers)) {
        wrong_type("coupler_map", kCouplers);
    }
    for (const auto& [name, ends] : couplers) {
        // A str would otherwise convert as a sequence of one-character site names.
        std::vector<std::string> sites;
        if (!read_str_pair(ends, sites) &&
            (PyUnicode_Check(ends.ptr()) || PyBytes_Check(ends.ptr()) ||
             !nb::try_cast(ends, sites))) {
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
        if (PyFloat_CheckExact(error.ptr())) {
            value = PyFloat_AS_DOUBLE(error.ptr());
        } else if (!nb::try_cast(error, value)) {
            wrong_type("readout_error", kErrors);
        }
        config.readout_error[site_name(site, "readout_error", kErrors)] = value;
    }
    return config;
}

}  // namespace vexa::bindings
