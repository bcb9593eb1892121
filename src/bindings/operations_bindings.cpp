// Python bindings of the operation model: the enumeration OperationType, the operation class
// tree, the gate factory, QuantumCircuit and the OpenQASM writers. Operations cross the
// boundary as shared pointers, so Python objects and native holders share one object.
#include <nanobind/nanobind.h>
#include <nanobind/stl/array.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bindings/operation_list.hpp"
#include "bindings/registration.hpp"
#include "bindings/returned_operations.hpp"
#include "core/base_operation.hpp"
#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "core/operation_checks.hpp"
#include "core/qasm_writer.hpp"
#include "core/quantum_circuit.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {

namespace {

// Result lists hand out hundreds of thousands of operations per call. A dead operation object
// of a class is parked (still registered with the binding library) and revived for the next
// one, which spares allocating and registering it anew; at most this many per class, about
// 15 MB of parked objects at the most for one class.
constexpr std::uint32_t kPooledInstances = std::uint32_t{1} << 17;

void bind_operation_roots(nb::module_& m) {
    nb::class_<BaseOperation>(m, "BaseOperation", nb::pooled(kPooledInstances))
        .def(nb::init<std::string_view, std::vector<int>, std::vector<double>, OperationType>(),
             "name"_a,
             "targets"_a,
             "arg_value"_a,
             "operation_type"_a)
        .def_ro("name", &BaseOperation::name)
        .def_rw("targets", &BaseOperation::targets)
        .def_rw("arg_value", &BaseOperation::arg_value)
        .def_ro("operation_type", &BaseOperation::operation_type)
        .def("targets_to_string", &BaseOperation::targets_to_string)
        .def("arg_value_to_string", &BaseOperation::arg_value_to_string)
        .def("__repr__",
             [](const BaseOperation& self) {
                 return self.name + "(targets=" + self.targets_to_string() +
                        ", arg_value=" + self.arg_value_to_string() + ")";
             })
        // The memo is not consulted: a copy path that only knows the base fields yields a
        // plain BaseOperation whatever the class of the copied object.
        .def("__deepcopy__",
             [](const BaseOperation& self, nb::dict /*memo*/) {
                 return BaseOperation(self.name, self.targets, self.arg_value, self.operation_type);
             })
        .def("to_openqasm", &BaseOperation::to_openqasm, "qubit_prefix"_a = std::string("q"));

    nb::class_<GateOperation, BaseOperation>(m, "GateOperation", nb::pooled(kPooledInstances))
        .def(nb::init<std::string_view,
                      std::vector<int>,
                      std::vector<double>,
                      OperationType,
                      bool>(),
             "name"_a,
             "targets"_a,
             "arg_value"_a,
             "operation_type"_a,
             "hermitian"_a = false)
        .def_ro("hermitian", &GateOperation::hermitian)
        .def("decompose_to_1q2q", &GateOperation::decompose_to_1q2q)
        // The copy keeps the gate's own hermitian flag: passes that cancel a gate against
        // itself rely on it, so a copy of S must not claim to be its own inverse.
        .def("__deepcopy__", [](const GateOperation& self, nb::dict /*memo*/) {
            return GateOperation(
                self.name, self.targets, self.arg_value, self.operation_type, self.hermitian);
        });
}

template <typename Gate, int Qubits>
void bind_gate(nb::module_& m, const char* class_name) {
    nb::class_<Gate, GateOperation> cls(m, class_name, nb::pooled(kPooledInstances));
    // The native constructor supplies the operation type equal to the arity.
    cls.def(nb::init<std::vector<int>, std::vector<double>>(),
            "targets"_a,
            "arg_value"_a = std::vector<double>{});
    if constexpr (Qubits >= 2) {
        cls.def(nb::init<std::vector<int>, std::vector<double>, OperationType>(),
                "targets"_a,
                "arg_value"_a,
                "operation_type"_a);
    }
    cls.def("to_matrix", &Gate::to_matrix);
    if constexpr (Qubits >= 3) {
        cls.def("decompose_to_1q2q", &Gate::decompose_to_1q2q);
    }
    cls.def("default_decompose", &Gate::default_decompose);
    cls.def("__repr__", &Gate::to_string);
}

// Sync, Move and Reset share one constructor shape; their native default type is their own.
template <typename Op>
void bind_plain_operation(nb::module_& m, const char* class_name) {
    nb::class_<Op, BaseOperation>(m, class_name, nb::pooled(kPooledInstances))
        .def(nb::init<std::vector<int>, std::vector<double>>(),
             "targets"_a,
             "arg_value"_a = std::vector<double>{})
        .def(nb::init<std::vector<int>, std::vector<double>, OperationType>(),
             "targets"_a,
             "arg_value"_a,
             "operation_type"_a)
        .def("__repr__", &Op::to_string);
}

void bind_non_gate_operations(nb::module_& m) {
    bind_plain_operation<Sync>(m, "Sync");
    nb::class_<Measure, BaseOperation>(m, "Measure", nb::pooled(kPooledInstances))
        .def(nb::init<std::vector<int>, std::vector<int>, OperationType>(),
             "targets"_a,
             "cbits"_a = std::vector<int>{},
             "operation_type"_a = MEASURE)
        .def_rw("cbits", &Measure::cbits)
        .def("__repr__", &Measure::to_string)
        // A measurement's copy must keep the bits it writes: the inherited copy would make it a
        // plain BaseOperation that measures into the qubit's own index.
        .def("__deepcopy__", [](const Measure& self, nb::dict /*memo*/) {
            return std::make_shared<Measure>(self);
        });
    bind_plain_operation<Move>(m, "Move");
    bind_plain_operation<Reset>(m, "Reset");
}

void bind_circuit(nb::module_& m) {
    nb::class_<QuantumCircuit>(m, "QuantumCircuit")
        .def(nb::init<int, int, double>(),
             "num_qubits"_a = 0,
             "num_clbits"_a = 0,
             "global_phase"_a = 0.0)
        .def_static(
            "from_ir",
            [](const OperationList& ir, int num_qubits) {
                return QuantumCircuit::from_ir(require_operations(ir, "ir"), num_qubits);
            },
            "ir"_a,
            "num_qubits"_a = 0)
        .def("append", &QuantumCircuit::append, "operation"_a)
        .def(
            "append_operations",
            [](QuantumCircuit& self, const OperationList& operations) {
                self.append_operations(require_operations(operations, "operations"));
            },
            "operations"_a)
        .def("get_operations",
             [](const QuantumCircuit& self) { return ReturnedOperations<>{self.get_operations()}; })
        .def("num_qubits", &QuantumCircuit::num_qubits)
        .def("num_clbits", &QuantumCircuit::num_clbits)
        .def("global_phase", &QuantumCircuit::global_phase)
        .def("set_global_phase", &QuantumCircuit::set_global_phase, "phase"_a)
        .def("set_num_qubits", &QuantumCircuit::set_num_qubits, "num_qubits"_a)
        .def("set_num_clbits", &QuantumCircuit::set_num_clbits, "num_clbits"_a)
        .def("depth", &QuantumCircuit::depth)
        .def("width", &QuantumCircuit::width)
        .def("size", &QuantumCircuit::size)
        .def("__repr__",
             [](const QuantumCircuit& self) {
                 return "QuantumCircuit(num_qubits=" + std::to_string(self.num_qubits()) +
                        ", num_clbits=" + std::to_string(self.num_clbits()) +
                        ", size=" + std::to_string(self.size()) + ")";
             })
        // The copy shares the operation objects; appending them again re-grows the qubit count
        // to cover every target.
        .def("__deepcopy__", [](const QuantumCircuit& self, nb::dict /*memo*/) {
            auto copy = std::make_shared<QuantumCircuit>(
                self.num_qubits(), self.num_clbits(), self.global_phase());
            copy->append_operations(self.get_operations());
            return copy;
        });
}

void bind_writers(nb::module_& m) {
    m.def(
        "to_qasm2",
        [](const QuantumCircuit& circuit) {
            check_operations(circuit.get_operations());
            return to_qasm2(circuit.get_operations());
        },
        "circuit"_a);
    m.def(
        "to_qasm2",
        [](const OperationList& operations) {
            check_operations(require_operations(operations, "operations"));
            return to_qasm2(operations);
        },
        "operations"_a);
    m.def(
        "to_qasm3",
        [](const QuantumCircuit& circuit) {
            check_operations(circuit.get_operations());
            return to_qasm3(circuit.get_operations());
        },
        "circuit"_a);
    m.def(
        "to_qasm3",
        [](const OperationList& operations) {
            check_operations(require_operations(operations, "operations"));
            return to_qasm3(operations);
        },
        "operations"_a);
    m.def(
        "save_qasm",
        [](const std::string& path, const QuantumCircuit& circuit, const std::string& version) {
            check_operations(circuit.get_operations());
            save_qasm(path, circuit.get_operations(), version);
        },
        "path"_a,
        "circuit"_a,
        "version"_a = std::string("2.0"));
}

}  // namespace

void bind_operation_type(nb::module_& m) {
    nb::enum_<OperationType>(m, "OperationType")
        .value("MEASURE", MEASURE)
        .value("SINGLE_QUBIT_OPERATION", SINGLE_QUBIT_OPERATION)
        .value("DOUBLE_QUBIT_OPERATION", DOUBLE_QUBIT_OPERATION)
        .value("TRIPLE_QUBIT_OPERATION", TRIPLE_QUBIT_OPERATION)
        .value("FOUR_QUBIT_OPERATION", FOUR_QUBIT_OPERATION)
        .value("FIVE_QUBIT_OPERATION", FIVE_QUBIT_OPERATION)
        .value("SYNC", SYNC)
        .value("MOVE", MOVE)
        // Every Reset carries this type; without a member, reading it back would raise.
        .value("RESET", RESET)
        .export_values();
}

void bind_operations(nb::module_& m) {
    bind_operation_roots(m);
#define VEXA_GATE(Class, nm, qubits, herm) bind_gate<Class, qubits>(m, #Class);
#include "core/gate_table.def"
    bind_non_gate_operations(m);
    m.def("create_gate",
          &create_gate,
          "name"_a,
          "targets"_a = std::vector<int>{},
          "arg_value"_a = std::vector<double>{},
          "allow_undefined"_a = false,
          "Create a gate or operation instance by name.");
    bind_circuit(m);
    bind_writers(m);
}

}  // namespace vexa::bindings
