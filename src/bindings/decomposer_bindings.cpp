// Python bindings of the basis translation: the symbolic gate ParamGate and the Decomposer
// facade. Tables cross the boundary by value, as dicts of ParamGate keys and lists.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/unordered_map.h>
#include <nanobind/stl/vector.h>

#include <string>
#include <vector>

#include "bindings/operation_list.hpp"
#include "bindings/registration.hpp"
#include "bindings/returned_operations.hpp"
#include "core/operation_checks.hpp"
#include "decomposition/decomposer.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {

void bind_decomposer(nb::module_& m) {
    nb::class_<ParamGate>(m, "ParamGate")
        .def(nb::init<>())
        .def_rw("name", &ParamGate::name)
        .def_rw("qubits", &ParamGate::qubits)
        .def_rw("params", &ParamGate::params);

    nb::class_<Decomposer>(m, "Decomposer")
        .def(nb::init<>())
        // Positional only: the parameters carry no keyword names. "swap" is always requested,
        // as routing may insert it.
        .def("get_decompose_rules",
             [](const Decomposer& self,
                const std::vector<std::string>& gate_names,
                const std::vector<std::string>& basis) {
                 return self.get_decompose_rules(gate_names, basis, true, false);
             })
        .def(
            "apply_decompose_rules",
            [](const Decomposer& self,
               const OperationList& circuit,
               const DecompositionTable& table) {
                const OperationList& checked = require_operations(circuit, "circuit");
                check_operations(checked);
                return ReturnedOperations<>{self.apply_decompose_rules(checked, table)};
            },
            "circuit"_a,
            "table"_a);
}

}  // namespace vexa::bindings
