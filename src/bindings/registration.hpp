// The registration functions of the module high_performance, one per binding area. The
// execution step calls them in the order declared here; each adds its classes and functions
// to the module and reports a failure by throwing.
#pragma once

#include <nanobind/nanobind.h>

namespace vexa::bindings {

/// Registers the enumeration OperationType and exports its members as module attributes.
/// Must run before bind_operations, whose Measure default is a member of it.
void bind_operation_type(nanobind::module_& m);
/// Registers the operation classes, create_gate, QuantumCircuit and the OpenQASM writers.
void bind_operations(nanobind::module_& m);
/// Registers calibration loading, the layouts and the routers.
void bind_routing(nanobind::module_& m);
/// Registers the line-based file loaders.
void bind_file_loaders(nanobind::module_& m);
/// Registers the Monte-Carlo tree-search router.
void bind_mcts_routing(nanobind::module_& m);
/// Registers qasm_to_ir.
void bind_qasm_to_ir(nanobind::module_& m);
/// Registers ParamGate and Decomposer.
void bind_decomposer(nanobind::module_& m);
/// Registers the optimizer entry points.
void bind_optimize(nanobind::module_& m);
/// Registers the transpile pipeline.
void bind_transpile(nanobind::module_& m);
/// Registers the verifiers.
void bind_verifiers(nanobind::module_& m);

}  // namespace vexa::bindings
