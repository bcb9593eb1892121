// Python bindings of the transpile pipelines: the two result records and the all-in-one
// functions for superconducting chips and neutral-atom devices, which convert their arguments
// with the interpreter lock held and release it for the whole native call.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bindings/interpreter_lock.hpp"
#include "bindings/na_qpu_config.hpp"
#include "bindings/operation_list.hpp"
#include "bindings/operation_snapshot.hpp"
#include "bindings/registration.hpp"
#include "transpile/transpile.hpp"
#include "transpile/transpile_na.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {
namespace {

// A qubit count as the caller wrote it. Any Python int converts, so that one beyond what int
// holds reaches the range check and is refused by name, not as a call matching no signature.
struct QubitCountArgument {
    // A new reference to the int that __index__ produced. It keeps the number alive after
    // conversion, so num_qubits_setting can still print its full text in the range error.
    nb::object number;
};

}  // namespace
}  // namespace vexa::bindings

namespace nanobind::detail {

// nanobind picks a caster by parameter type. This specialization is used wherever a binding takes
// QubitCountArgument, here the num_qubits parameter of both IR functions.
template <>
struct type_caster<vexa::bindings::QubitCountArgument> {
    // Declares the `value` member that from_python fills and gives "int" as the parameter's type
    // name in generated signatures and mismatch messages.
    NB_TYPE_CASTER(vexa::bindings::QubitCountArgument, const_name("int"))

    bool from_python(handle src, uint8_t flags, cleanup_list*) noexcept {
        // A borrowed pointer. The caster takes no ownership of the argument itself, only of the
        // index object made below.
        PyObject* object = src.ptr();
        // As for an int parameter: an int, or with conversion anything with __index__ but a
        // float.
        if (!PyLong_Check(object) && ((flags & static_cast<uint8_t>(cast_flags::convert)) == 0 ||
                                      PyFloat_Check(object) || !PyIndex_Check(object))) {
            // Returning false with no Python error set tells nanobind this argument does not
            // match. For example, 2.0 is refused even when conversion is allowed, and a non-int
            // object with __index__ is accepted only when the convert flag is set.
            return false;
        }
        // Returns a new reference to an int, or null with an exception set when __index__ raises
        // or returns something that is not an int.
        PyObject* index = PyNumber_Index(object);
        if (index == nullptr) {
            // A caster reports failure only through its return value. The pending exception is
            // cleared so it cannot surface later in an unrelated call.
            PyErr_Clear();
            return false;
        }
        // steal takes over the new reference from PyNumber_Index, so it is released exactly once
        // when the argument is destroyed.
        value.number = steal(index);
        return true;
    }
};

}  // namespace nanobind::detail

namespace vexa::bindings {

namespace {

using Edges = std::vector<std::pair<int, int>>;

// Read while the interpreter lock is held; a count beyond int is refused here, any other goes
// to the pipeline's own range check.
int num_qubits_setting(const QubitCountArgument& argument) {
    // Set to +1 or -1 when the int does not fit a long long; the returned value is then -1 and is
    // not used.
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(argument.number.ptr(), &overflow);
    // Worked cases: 3000000000 fits a long long but exceeds 2147483647, so it is refused here;
    // 2**70 sets overflow and is refused as well; 7 and -1 both pass on to the pipeline.
    if (overflow != 0 || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        // nb::str gives the number's Python text, so the message shows the exact digits even for
        // values no C++ integer here could hold.
        throw_num_qubits_out_of_range(nb::str(argument.number).c_str());
    }
    // The cast is exact, because the checks above keep value within int.
    return static_cast<int>(value);
}

// clang-format off
constexpr const char* kTranspileFromQasmDoc = R"(
        All-in-one transpile function (sabre routing, single-circuit path).

        Combines parse + transpile into a single C++ call, avoiding intermediate
        Python/C++ data transfer overhead.

        Args:
            qasm_string (str): QASM circuit string.
            supp_basis_gates (list[str]): Supported basis gate names.
            opt_level (int, optional): Optimization level (0-3). Defaults to 1.
            coupling_list (list[tuple[int, int]], optional): Physical qubit coupling edges
                (must be pre-normalized via normalize_topology). Empty means skip routing.
            edge_fidelities (list[float], optional): Edge fidelity values
                corresponding to coupling_list. Empty means not used.
            single_qubit_fidelities (list[float], optional): Single-qubit
                fidelity array indexed by physical qubit ID. Empty means not used.
            layout_method (str, optional): Initial layout method: "vf2_layout"
                (default) or "dense_layout".
            target_bits (list[int], optional): Target physical qubit IDs.
                When non-empty, all-1q circuits map to these qubits and 2q
                circuits route on the induced subgraph of edges between them.
            num_threads (int, optional): Optimization thread count. 0 = auto
                (hardware_concurrency), 1 = serial, >1 = explicit. Defaults to 0.
            fast_mode (bool, optional): Optimization fast mode. True = run pass
                list only once. Defaults to True.
            fidelity_threshold (float, optional): Fidelity threshold; edges
                below this value are filtered out. Negative value means adaptive
                calculation (mean - std, clamped to [0.3, 0.9]).
                Defaults to -1.0 (adaptive).
            fidelity_weight (float, optional): DenseLayout fidelity weight in [0, 1].
                0.0 = pure density, 1.0 = pure fidelity. Defaults to 0.5.

        Returns:
            TranspileResult: Contains basis_gate_list, num_qubits, and timings.
              )";

// Passed to m.def for transpile_na_from_qasm as its docstring; its stated defaults match the ones
// given to m.def there.
constexpr const char* kTranspileNaFromQasmDoc = R"(
        All-in-one transpile function (neutral-atom NA mapping, single-circuit path).

        Same pipeline as ``transpile`` (sabre) but the routing stage dispatches
        via ``na_mapping`` using ``na_mapping_type`` (with MOVE support enabled),
        inserting MOVE operations between the storage and operate areas so that
        two-qubit gates act on adjacent sites.

        Args:
            qasm_string (str): QASM circuit string.
            supp_basis_gates (list[str]): Supported basis gate names.
            qpu_cfg (dict): Neutral-atom QPU configuration with keys
                ``storage_area``, ``operate_area``, ``coupler_map`` and
                ``readout_error``.
            opt_level (int, optional): Optimization level (0-3). Defaults to 1.
            na_mapping_type (str, optional): NA mapping algorithm type; only
                "default" is supported by the C++ backend. Defaults to "default".

        Returns:
            TranspileResult: Contains basis_gate_list, num_qubits, and timings.
      )";

// The docstring of transpile_na_from_ir. Its argument order (ir_ops, num_qubits, supp_basis_gates,
// qpu_cfg, ...) follows the names registered in m.def.
constexpr const char* kTranspileNaFromIrDoc = R"(
        Transpile a pre-parsed IR with neutral-atom NA mapping (no QASM parsing step).

        Same pipeline as ``transpile_na_from_qasm`` but skips the QASM parse step.
        The caller supplies the already-parsed operation list and the logical
        qubit count directly.

        Args:
            ir_ops (list[BaseOperation]): Pre-parsed operation list (IR).
            num_qubits (int): Number of logical qubits in the circuit.
            supp_basis_gates (list[str]): Supported basis gate names.
            qpu_cfg (dict): Neutral-atom QPU configuration with keys
                ``storage_area``, ``operate_area``, ``coupler_map`` and
                ``readout_error``.
            opt_level (int, optional): Optimization level (0-3). Defaults to 1.
            na_mapping_type (str, optional): NA mapping algorithm type; only
                "default" is supported by the C++ backend. Defaults to "default".

        Returns:
            TranspileResult: Contains basis_gate_list, num_qubits, and timings.
            parse_time is always 0.
      )";

// The defaults listed here mirror the "_a =" values of transpile_from_ir below, where fast_mode
// defaults to False, unlike True for transpile_from_qasm. A change to one needs the same change in
// the other.
constexpr const char* kTranspileFromIrDoc = R"(
        Transpile a pre-parsed IR (no QASM parsing step).

        Same pipeline as ``transpile`` but skips the QASM parse step.
        The caller supplies the already-parsed operation list and the
        logical qubit count directly.

        Args:
            ir_ops (list[BaseOperation]): Pre-parsed operation list (IR).
            num_qubits (int): Number of logical qubits in the circuit.
            supp_basis_gates (list[str]): Supported basis gate names.
            opt_level (int, optional): Optimization level (0-3). Defaults to 1.
            coupling_list (list[tuple[int, int]]): Physical qubit coupling
                edges (must be pre-normalized via normalize_topology).
            edge_fidelities (list[float], optional): Edge fidelity values
                corresponding to coupling_list. Empty means not used.
            single_qubit_fidelities (list[float], optional): Single-qubit
                fidelity array indexed by physical qubit ID. Empty means not used.
            num_threads (int, optional): Optimization thread count. 0 = auto,
                1 = serial, >1 = explicit. Defaults to 0.
            fast_mode (bool, optional): Optimization fast mode. True = run pass
                list only once. Defaults to False.

        Returns:
            TranspileResult: Contains basis_gate_list, num_qubits, and timings.
              )";
// clang-format on

// The record Python sees: the operations become one Python list when the native call returns,
// and every read of basis_gate_list hands out that same list.
struct TranspileResultObject : TranspileResult {
    // Used when Python calls TranspileResult() directly. nb::list() creates a Python object, which
    // is possible because nanobind holds the interpreter lock while constructing.
    TranspileResultObject() : operations(nb::list()) {}
    // Runs only after without_interpreter_lock has returned, so the lock is held again while
    // operations_to_python builds Python objects. The base is initialized first, so
    // basis_gate_list here is this object's own inherited member, moved from.
    explicit TranspileResultObject(TranspileResult&& native)
        : TranspileResult(std::move(native)),
          operations(operations_to_python(std::move(basis_gate_list))) {}

    // Python reads the operations only through this list. Changes Python makes to a returned list
    // show up in later reads, and the base's basis_gate_list is not consulted again.
    nb::list operations;
};

}  // namespace

// Registers the timing and result records, then the four pipeline entry points. Each one converts
// its arguments with the lock held, runs the native pipeline without it, and wraps the result in a
// TranspileResultObject.
void bind_transpile(nb::module_& m) {
    // Every timing field is read-write, and Python can create an empty TranspileTimings.
    nb::class_<TranspileTimings>(
        m, "TranspileTimings", "Timing breakdown for each transpile stage.")
        .def(nb::init<>())
        .def_rw("parse_time", &TranspileTimings::parse_time)
        .def_rw("opt_time1", &TranspileTimings::opt_time1)
        .def_rw("decompose_1q2q_time", &TranspileTimings::decompose_1q2q_time)
        .def_rw("decompose_rule_time", &TranspileTimings::decompose_rule_time)
        .def_rw("mapping_time", &TranspileTimings::mapping_time)
        .def_rw("decompose_apply_time", &TranspileTimings::decompose_apply_time)
        .def_rw("decomposed_time", &TranspileTimings::decomposed_time)
        .def_rw("opt_time2", &TranspileTimings::opt_time2)
        .def_rw("transpile_time", &TranspileTimings::transpile_time)
        .def_rw("total_time", &TranspileTimings::total_time);

    // Exposed to Python under the base's name. num_qubits, timings and the mappings are members of
    // the TranspileResult base and are reached through the derived object; only basis_gate_list
    // goes through the held Python list.
    nb::class_<TranspileResultObject>(
        m, "TranspileResult", "Result of the all-in-one transpile function.")
        .def(nb::init<>())
        .def_prop_rw(
            "basis_gate_list",
            [](const TranspileResultObject& self) { return self.operations; },
            [](TranspileResultObject& self, const OperationList& operations) {
                // Copies the converted list, since operations_to_python is handed an rvalue, and
                // replaces the held Python list. Lists returned by earlier reads are no longer the
                // current one, and the base's basis_gate_list is left as it was.
                self.operations = operations_to_python(OperationList(operations));
            })
        .def_rw("num_qubits", &TranspileResult::num_qubits)
        .def_rw("timings", &TranspileResult::timings)
        .def_rw("initial_mapping", &TranspileResult::initial_mapping)
        .def_rw("final_mapping", &TranspileResult::final_mapping);

    // nanobind converts every argument to a C++ value before the body runs, so the lock-free
    // lambda touches only C++ data. It captures by reference, which stays valid because its result
    // is used before the body returns.
    m.def(
        "transpile_from_qasm",
        [](const std::string& qasm_string,
           const std::vector<std::string>& supp_basis_gates,
           int opt_level,
           const Edges& coupling_list,
           const std::vector<double>& edge_fidelities,
           const std::vector<double>& single_qubit_fidelities,
           const std::string& layout_method,
           const std::vector<int>& target_bits,
           std::size_t num_threads,
           bool fast_mode,
           double fidelity_threshold,
           double fidelity_weight) {
            // The wrapper is built from the value without_interpreter_lock returns, so its Python
            // list is created only after the native call has finished.
            return TranspileResultObject(without_interpreter_lock([&] {
                return transpile_from_qasm(qasm_string,
                                           supp_basis_gates,
                                           opt_level,
                                           coupling_list,
                                           edge_fidelities,
                                           single_qubit_fidelities,
                                           layout_method,
                                           target_bits,
                                           num_threads,
                                           fast_mode,
                                           fidelity_threshold,
                                           fidelity_weight);
            }));
        },
        "qasm_string"_a,
        "supp_basis_gates"_a,
        "opt_level"_a = 1,
        "coupling_list"_a = Edges{},
        "edge_fidelities"_a = std::vector<double>{},
        "single_qubit_fidelities"_a = std::vector<double>{},
        "layout_method"_a = "vf2_layout",
        "target_bits"_a = std::vector<int>{},
        "num_threads"_a = 0,
        "fast_mode"_a = true,
        "fidelity_threshold"_a = -1.0,
        "fidelity_weight"_a = 0.5,
        kTranspileFromQasmDoc);

    // The neutral-atom variant of the QASM path: no coupling or fidelity arguments, and a dict
    // qpu_cfg that is converted before the native call.
    m.def(
        "transpile_na_from_qasm",
        [](const std::string& qasm_string,
           const std::vector<std::string>& supp_basis_gates,
           const nb::dict& qpu_cfg,
           int opt_level,
           const std::string& na_mapping_type) {
            // parse_qpu_cfg reads a Python dict, so it must run while the lock is still held. Any
            // exception it throws leaves before the pipeline starts.
            const NAQpuConfig config = parse_qpu_cfg(qpu_cfg);
            // config is captured by reference; it lives in this frame for the whole native call.
            return TranspileResultObject(without_interpreter_lock([&] {
                return transpile_na_from_qasm(
                    qasm_string, supp_basis_gates, config, opt_level, na_mapping_type);
            }));
        },
        "qasm_string"_a,
        "supp_basis_gates"_a,
        "qpu_cfg"_a,
        "opt_level"_a = 1,
        "na_mapping_type"_a = "default",
        kTranspileNaFromQasmDoc);

    // The IR form of the neutral-atom path: the steps that read Python objects run first, in
    // order, and only C++ values cross into the lock-free call.
    m.def(
        "transpile_na_from_ir",
        [](const OperationList& ir_ops,
           const QubitCountArgument& num_qubits_argument,
           const std::vector<std::string>& supp_basis_gates,
           const nb::dict& qpu_cfg,
           int opt_level,
           const std::string& na_mapping_type) {
            // Checked first, so an out-of-range count is reported before ir_ops or qpu_cfg is
            // examined. For example, num_qubits=2**40 fails here even when qpu_cfg is malformed.
            const int num_qubits = num_qubits_setting(num_qubits_argument);
            // Built from ir_ops while the lock is held. The native call below reads only
            // snapshot.operations(), never ir_ops.
            const OperationSnapshot snapshot(require_operations(ir_ops, "ir_ops"));
            // Parsed last among the lock-held steps, after the count and the operations have been
            // accepted.
            const NAQpuConfig config = parse_qpu_cfg(qpu_cfg);
            // snapshot, config and num_qubits are all locals of this frame, captured by reference
            // and alive until the result is wrapped.
            return TranspileResultObject(without_interpreter_lock([&] {
                // The IR pipeline takes the logical qubit count as given, since no parse step
                // derives it.
                return transpile_na_from_ir(snapshot.operations(),
                                            num_qubits,
                                            supp_basis_gates,
                                            config,
                                            opt_level,
                                            na_mapping_type);
            }));
        },
        "ir_ops"_a,
        "num_qubits"_a,
        "supp_basis_gates"_a,
        "qpu_cfg"_a,
        "opt_level"_a = 1,
        "na_mapping_type"_a = "default",
        kTranspileNaFromIrDoc);

    // Same parameters and defaults as transpile_from_qasm, except that ir_ops and num_qubits
    // replace qasm_string and fast_mode defaults to false.
    m.def(
        "transpile_from_ir",
        [](const OperationList& ir_ops,
           const QubitCountArgument& num_qubits_argument,
           const std::vector<std::string>& supp_basis_gates,
           int opt_level,
           const Edges& coupling_list,
           const std::vector<double>& edge_fidelities,
           const std::vector<double>& single_qubit_fidelities,
           const std::string& layout_method,
           const std::vector<int>& target_bits,
           std::size_t num_threads,
           bool fast_mode,
           double fidelity_threshold,
           double fidelity_weight) {
            // As in transpile_na_from_ir, the count is checked before the operations are read.
            const int num_qubits = num_qubits_setting(num_qubits_argument);
            // The snapshot gives the lock-free call a view that no longer reads the Python list.
            const OperationSnapshot snapshot(require_operations(ir_ops, "ir_ops"));
            // The result is wrapped only after the lock is taken back, as in the other three
            // functions.
            return TranspileResultObject(without_interpreter_lock([&] {
                return transpile_from_ir(snapshot.operations(),
                                         num_qubits,
                                         supp_basis_gates,
                                         opt_level,
                                         coupling_list,
                                         edge_fidelities,
                                         single_qubit_fidelities,
                                         layout_method,
                                         target_bits,
                                         num_threads,
                                         fast_mode,
                                         fidelity_threshold,
                                         fidelity_weight);
            }));
        },
        "ir_ops"_a,
        "num_qubits"_a,
        "supp_basis_gates"_a,
        "opt_level"_a = 1,
        "coupling_list"_a = Edges{},
        "edge_fidelities"_a = std::vector<double>{},
        "single_qubit_fidelities"_a = std::vector<double>{},
        "layout_method"_a = "vf2_layout",
        "target_bits"_a = std::vector<int>{},
        "num_threads"_a = 0,
        "fast_mode"_a = false,
        "fidelity_threshold"_a = -1.0,
        "fidelity_weight"_a = 0.5,
        kTranspileFromIrDoc);
}

}  // namespace vexa::bindings
