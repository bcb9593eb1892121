// Python bindings of neutral-atom routing. Both functions route copies of the caller's
// operations with the interpreter lock held, then build each result operation through the
// platform module's create_gate, imported on every call once the routing has succeeded.
#include "bindings/na_routing_bindings.hpp"

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/interpreter_lock.hpp"
#include "bindings/na_qpu_config.hpp"
#include "bindings/operation_list.hpp"
#include "bindings/platform_operations.hpp"
#include "core/base_operation.hpp"
#include "core/non_gate_operations.hpp"
#include "core/operation_checks.hpp"
#include "mapping/na_mapping.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {

namespace {

// Docstring of na_routing, attached to the binding as written.
constexpr const char* kNaRoutingDoc = R"(
        Execute neutral atom routing.

        Dispatches to a concrete NARoute strategy based on na_support_move and
        na_mapping_type, mirroring the Python-side MappingFactory dispatch:

        * na_support_move=False -> NASingleRoute: single-qubit-only layout that
          maps logical qubits to the storage area by ascending readout error.
        * na_support_move=True, na_mapping_type="default" -> NADefaultRoute:
          full two-qubit routing that inserts MOVE operations to shuttle atoms
          between the storage and operate areas so two-qubit gates act on
          adjacent sites.

        Args:
            gates_list (list[BaseOperation]): Logical operation sequence.
                Each operation's targets are logical qubit indices.
            qpu_cfg (dict): QPU configuration with keys ``storage_area``,
                ``operate_area``, ``coupler_map`` and ``readout_error``.
            qbit_num (int): Number of logical qubits.
            na_support_move (bool, optional): Whether the device supports MOVE
                + two-qubit gates. False selects NASingleRoute; True selects
                NADefaultRoute (requires na_mapping_type="default"). Defaults to
                False.
            na_mapping_type (str, optional): NA mapping algorithm type; only
                "default" is supported by the C++ backend. Defaults to
                "default".
            optimize (bool, optional): Whether to enable the overlap
                optimization (``execute_with_opt``). Strategies without one fall
                back to ``execute_with_order``. Defaults to False.

        Returns:
            tuple[list[BaseOperation], dict]: The mapped operation sequence
            (with MOVE operations and physical qubit targets when
            na_support_move is True) and an empty final layout dict.
        )";

// Docstring of cpp_na_default_routing, the wrapper that fixes MOVE support on and the mapping type
// to "default".
constexpr const char* kCppNaDefaultRoutingDoc = R"(
        Execute neutral-atom default routing (NADefaultRoute).

        Thin wrapper around ``na_routing`` fixed to the "default" NA mapping
        strategy with MOVE support enabled, exposing only the inputs a
        single-circuit neutral-atom mapping needs. Inserts MOVE operations to
        shuttle atoms between the storage and operate areas so that two-qubit
        gates act on adjacent sites.

        Args:
            gates_list (list[BaseOperation]): Logical operation sequence.
                Each operation's targets are logical qubit indices.
            qpu_cfg (dict): QPU configuration with keys ``storage_area``,
                ``operate_area``, ``coupler_map`` and ``readout_error``.
            qbit_num (int): Number of logical qubits.
            optimize (bool, optional): Whether to enable the overlap
                optimization (``execute_with_opt``). Defaults to False.

        Returns:
            tuple[list[BaseOperation], dict]: The mapped operation sequence
            (with MOVE operations and physical qubit targets) and an empty
            final layout dict.
        )";

// Validates and copies the operations, parses the device, routes with the lock held, then turns
// each routed operation into a platform object. The second tuple item is always an empty dict.
nb::tuple run_na_routing(const std::vector<BaseOperation*>& gates,
                         const nb::dict& qpu_cfg,
                         int qbit_num,
                         bool na_support_move,
                         const std::string& na_mapping_type,
                         bool optimize) {
    // Routing rewrites the targets of what it is given; the caller's objects stay logical.
    OperationList copies;
    copies.reserve(gates.size());
    for (const BaseOperation* op : gates) {
        // A null entry is rejected before any routing work starts.
        if (op == nullptr) {
            throw std::invalid_argument("na_routing received a null BaseOperation");
        }
        // Every operation is checked before qpu_cfg is parsed, so an invalid operation raises
        // ahead of any configuration error.
        check_operation(*op);
        // A measurement keeps its classical bits: a plain base copy would rewire the results.
        if (const auto* measure = dynamic_cast<const Measure*>(op)) {
            copies.push_back(std::make_shared<Measure>(*measure));
        } else {
            copies.push_back(op->clone());
        }
    }
    // Parsing happens only after all the copies exist. A bad qpu_cfg therefore raises before
    // routing, with the copies freed by their normal destruction.
    const NAQpuConfig config = parse_qpu_cfg(qpu_cfg);
    OperationList routed;
    try {
        // The lock stays held during routing. Stop points inside na_mapping check for signals, and
        // Ctrl-C raises KeyboardInterrupt instead of returning a result.
        routed = with_signal_checks([&] {
            return na_mapping(copies, config, qbit_num, na_support_move, na_mapping_type, optimize);
        });

        // Everything from here on runs only after na_mapping has returned successfully.
        require_room_for_python_operations(routed.size());
        const nb::object create_gate = platform_create_gate();
        nb::list result;
        for (const auto& op : routed) {
            // Each routed operation is rebuilt from just its name, targets and arg_value.
            nb::object made =
                make_platform_operation(create_gate, op->name, op->targets, op->arg_value);
            if (const auto* measure = dynamic_cast<const Measure*>(op.get())) {
                // An empty cbits list is left as create_gate set it, and is not overwritten.
                if (!measure->cbits.empty()) made.attr("cbits") = nb::cast(measure->cbits);
            }
            result.append(made);
        }
        return nb::make_tuple(result, nb::dict());
    } catch (...) {
        // Both lists hold the module's own objects only; a caller stopping the call with
        // Ctrl-C need not wait for them to be freed.
        free_on_another_thread(copies);
        // If na_mapping itself failed, routed is still empty and only the copies are handed off.
        free_on_another_thread(routed);
        throw;
    }
}

}  // namespace

// Defaults: no MOVE support, mapping type "default", no optimisation.
void bind_na_routing(nb::module_& m) {
    m.def("na_routing",
          &run_na_routing,
          "gates_list"_a,
          "qpu_cfg"_a,
          "qbit_num"_a,
          "na_support_move"_a = false,
          "na_mapping_type"_a = "default",
          "optimize"_a = false,
          kNaRoutingDoc);
    m.def(
        "cpp_na_default_routing",
        [](const std::vector<BaseOperation*>& gates,
           const nb::dict& qpu_cfg,
           int qbit_num,
           bool optimize) {
            // Fixes na_support_move to true and the mapping type to "default", which selects the
            // MOVE-inserting strategy.
            return run_na_routing(gates, qpu_cfg, qbit_num, true, "default", optimize);
        },
        "gates_list"_a,
        "qpu_cfg"_a,
        "qbit_num"_a,
        "optimize"_a = false,
        kCppNaDefaultRoutingDoc);
}

}  // namespace vexa::bindings
