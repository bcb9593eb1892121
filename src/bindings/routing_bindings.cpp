// Python bindings of the superconducting side of qubit mapping: the calibration record and its
// loader, the SABRE and greedy routers and the initial layouts. Every binding holds the
// interpreter lock for its whole call.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bindings/interpreter_lock.hpp"
#include "bindings/na_routing_bindings.hpp"
#include "bindings/operation_list.hpp"
#include "bindings/registration.hpp"
#include "bindings/returned_operations.hpp"
#include "core/base_operation.hpp"
#include "core/non_gate_operations.hpp"
#include "core/operation_checks.hpp"
#include "mapping/chip_calibration.hpp"
#include "mapping/greedy_routing.hpp"
#include "mapping/sabre.hpp"
#include "mapping/sabre_layout.hpp"
#include "mapping/vf2_layout.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {

namespace {

// clang-format off
constexpr const char* kLoadChipCalibrationDoc = R"(
        Load chip calibration data from a CSV file (one row per qubit: id, fidelity, edges).

        An empty file, or one holding only the header row, gives an empty calibration.
        A faulty row raises ValueError naming the file, the line and the value.

        Args:
            csv_path (str): Path to the calibration CSV file.

        Returns:
            ChipCalibration: Parsed calibration data.
        )";

// The defaults written in this text are not taken from the code: -1.0, 0.5, 20, 0.5 and 0.001 must
// agree with the threshold literal and the SABRE constants given in bind_routing, or help() shows
// values the call does not use.
constexpr const char* kSabreInitDoc = R"(
            Construct a SABRE router.

            Args:
                coupling_list (list[tuple[int, int]]): Physical qubit connectivity
                    graph.
                edge_fidelities (list[float], optional): Edge fidelity values
                    corresponding to coupling_list. Empty means not used.
                single_qubit_fidelities (list[float], optional): Single-qubit
                    fidelity array indexed by physical qubit ID. Empty means not used.
                layout_method (str, optional): Initial layout method: "vf2_layout"
                    (default) or "dense_layout".
                target_bits (list[int], optional): Target physical qubit IDs. When
                    non-empty, all-1q circuits map to these qubits and 2q circuits
                    route on the induced subgraph of edges between them.
                fidelity_threshold (float, optional): Fidelity threshold for
                    filtering low-fidelity edges. Negative value means adaptive
                    calculation (mean - std, clamped to [0.3, 0.9]).
                    Defaults to -1.0 (adaptive).
                fidelity_weight (float, optional): DenseLayout fidelity weight in [0, 1].
                    0.0 = pure density, 1.0 = pure fidelity. Defaults to 0.5.
                extension_size (int, optional): Size of the lookahead set.
                    Defaults to 20.
                weight (float, optional): Weight between front layer and lookahead
                    cost. Defaults to 0.5.
                decay (float, optional): SWAP decay coefficient. Defaults to 0.001.
            )";

constexpr const char* kSabreExecuteDoc = R"(
            Execute SABRE routing.

            Args:
                gates_list (list[BaseOperation]): Logical operation sequence
                    (may contain measure gates).

            Returns:
                None
            )";

constexpr const char* kSabreGetFinalMappingDoc = R"(
            Get the final logical-to-physical mapping after routing.

            Returns:
                list[int]: The index is logical qubit and value is physical qubit.
            )";

constexpr const char* kSabreGetInitialMappingDoc = R"(
            Get the initial logical-to-physical mapping.

            Must be called after execute().

            Returns:
                list[int]: The index is logical qubit and value is physical qubit.
            )";

constexpr const char* kSabreGetPhysicalGatesDoc = R"(
            Get the sequence of mapped physical gates after routing (including measures).

            Returns:
                list[BaseOperation]: The physical gate sequence.
            )";

constexpr const char* kSabreInitialMappingDoc = R"(
        Get the initial mapping using the SABRE algorithm.

        Args:
            gates_list (list[GateOperation]): Logical gate sequence.
            coupling_list (list[tuple[int, int]]): Physical qubit coupling list.
            initial_layout (list[int], optional): Starting layout for SABRE.
                Defaults to empty.

        Returns:
            list[int]: The initial logical-to-physical mapping.
        )";

// Same argument list and defaults as the constructor's text above, since sabre_routing is bound
// with the same defaults; a change to one set of defaults needs both docstrings and both bindings
// updated.
constexpr const char* kSabreRoutingDoc = R"(
        Execute SABRE routing.

        Args:
            gates_list (list[BaseOperation]): Logical operation sequence.
            coupling_list (list[tuple[int, int]]): Physical qubit coupling list.
            edge_fidelities (list[float], optional): Edge fidelity array
                (corresponds to coupling_list). Empty means no fidelity.
            single_qubit_fidelities (list[float], optional): Single-qubit
                fidelity array. Empty means not used.
            layout_method (str, optional): Initial layout method: "vf2_layout"
                (default) or "dense_layout".
            target_bits (list[int], optional): Target physical qubit IDs. When
                non-empty, all-1q circuits map to these qubits and 2q circuits
                route on the induced subgraph of edges between them.
            fidelity_threshold (float, optional): Fidelity threshold for
                filtering low-fidelity edges. Negative value means adaptive
                calculation (mean - std, clamped to [0.3, 0.9]).
                Defaults to -1.0 (adaptive).
            fidelity_weight (float, optional): DenseLayout fidelity weight in [0, 1].
                Defaults to 0.5.
            extension_size (int, optional): Size of the lookahead set.
                Defaults to 20.
            weight (float, optional): Weight between front layer and lookahead cost.
                Defaults to 0.5.
            decay (float, optional): SWAP decay coefficient. Defaults to 0.001.

        Returns:
            list[BaseOperation]: The routed physical operation sequence.
        )";

constexpr const char* kDenseLayoutMappingDoc = R"(
        Compute initial layout using DenseLayout + SABRE refinement.

        Two-step process:
        1. DenseLayout: find the densest connected subgraph in the coupling map
        2. SABRE refinement: use forward-backward routing to optimize qubit arrangement

        Args:
            gates_list (list[GateOperation]): Logical gate sequence.
            coupling_list (list[tuple[int, int]]): Physical coupling list (directed).
            edge_fidelities (list[float]): Edge fidelities corresponding to coupling_list.
                Pass empty list to disable fidelity-aware scoring.
            single_qubit_fidelities (list[float]): Single-qubit fidelity array
                indexed by physical qubit ID.
            num_logical (int): Number of logical qubits declared in the circuit.
            fidelity_weight (float, optional): Fidelity weight in [0, 1] for subgraph scoring.
                0.0 = pure density, 1.0 = pure fidelity. Defaults to 0.5.

        Returns:
            list[int]: The initial logical-to-physical mapping.
        )";

constexpr const char* kVf2LayoutMappingDoc = R"(
        Compute initial layout using VF2 subgraph isomorphism.

        Attempts to find a "perfect" embedding where all two-qubit gates can
        execute directly on the coupling graph without any SWAP. If multiple
        valid embeddings exist, the one with the lowest error rate is chosen.
        Returns an empty list if no perfect embedding is found.

        Args:
            gates_list (list[GateOperation]): Logical gate sequence.
            coupling_list (list[tuple[int, int]]): Physical coupling list (directed).
            edge_fidelities (list[float]): Edge fidelities corresponding to
                coupling_list. Pass empty list to disable fidelity-aware scoring.
            single_qubit_fidelities (list[float]): Single-qubit fidelity array
                indexed by physical qubit ID.
            num_logical (int): Number of logical qubits declared in the circuit.

        Returns:
            list[int]: The initial logical-to-physical mapping, or empty if
            no perfect embedding exists.
        )";

// clang-format on

using Pairs = std::vector<std::pair<int, int>>;
using Doubles = std::vector<double>;
using Ints = std::vector<int>;
using Gates = std::vector<GateOperation>;

// The router works on copies. A measurement keeps its classical bits and a gate its hermitian
// flag: a plain base copy would lose both, rewiring results and letting later passes cancel
// gates that are not their own inverse.
std::shared_ptr<BaseOperation> routing_copy(const BaseOperation& op) {
    // Only targets, cbits and operation_type are carried into the new Measure; any other state the
    // measurement holds starts from Measure's constructor. The Measure test comes first, so a
    // measurement never reaches the branch below.
    if (const auto* measure = dynamic_cast<const Measure*>(&op)) {
        return std::make_shared<Measure>(measure->targets, measure->cbits, measure->operation_type);
    }
    if (const auto* gate = dynamic_cast<const GateOperation*>(&op)) {
        // The full copy constructor keeps every field of the gate, its hermitian flag included, in
        // a new object not shared with the caller.
        return std::make_shared<GateOperation>(*gate);
    }
    // Any other operation copies itself through its own clone.
    return op.clone();
}

// Routes copies of the caller's operations and returns the routed sequence as a new Python list;
// the caller's objects are only read, by check_operation and routing_copy. Checking, copying and
// routing run inside one signal-checked call, so an interrupt can end any of them.
nb::list sabre_routing_binding(const std::vector<BaseOperation*>& gates_list,
                               const Pairs& coupling_list,
                               const Doubles& edge_fidelities,
                               const Doubles& single_qubit_fidelities,
                               const std::string& layout_method,
                               const Ints& target_bits,
                               double fidelity_threshold,
                               double fidelity_weight,
                               int extension_size,
                               double weight,
                               double decay) {
    // Declared outside the try so the catch still owns the copies made before a failure, however
    // far the loop got.
    OperationList copies;
    // Lives outside the lambda so its result reaches the conversion below after the signal checks
    // end.
    OperationList routed;
    try {
        routed = with_signal_checks([&] {
            // One allocation for the whole list: the count of copies never exceeds the count of
            // items in gates_list.
            copies.reserve(gates_list.size());
            for (const BaseOperation* op : gates_list) {
                // Reached once per item before it is checked, so an interrupt can end the loop
                // between items.
                stop_point();
                // Tested before check_operation dereferences the pointer; nanobind raises
                // std::invalid_argument in Python as ValueError.
                if (op == nullptr)
                    throw std::invalid_argument("sabre_routing received a null BaseOperation");
                // A rejected item stops the call before routing begins; the copies of the items
                // before it go to the catch.
                check_operation(*op);
                // Copies are appended in the caller's order, so position k of copies stands for
                // item k of gates_list.
                copies.push_back(routing_copy(*op));
            }
            // The router sees only the copies, with every parameter passed through unchanged; the
            // threshold, weights and layout method are interpreted inside sabre_routing.
            return sabre_routing(copies,
                                 coupling_list,
                                 edge_fidelities,
                                 single_qubit_fidelities,
                                 layout_method,
                                 target_bits,
                                 fidelity_threshold,
                                 fidelity_weight,
                                 extension_size,
                                 weight,
                                 decay);
        });
    } catch (...) {
        // The copies are the module's own objects; a caller stopping the call with Ctrl-C need
        // not wait for them to be freed.
        free_on_another_thread(copies);
        // The original exception, whether an interrupt, a rejected item or a routing failure,
        // continues to Python once the copies are handed off.
        throw;
    }
    // On success this list's references are dropped on the calling thread before conversion; any
    // copy the routed list also holds stays alive through routed.
    copies.clear();
    // The routed operations move into their Python objects; routed is left for the conversion to
    // own.
    return operations_to_python(std::move(routed));
}

}  // namespace

// Registers the calibration class, the two router classes and five module functions, then hands
// the module to bind_na_routing.
void bind_routing(nb::module_& m) {
    // The constructor takes the three lists positionally in the order coupling, edge fidelities,
    // single-qubit fidelities. Through the STL casters each read of a def_rw field returns a new
    // Python list, so appending to it leaves the stored vector as it was; only assigning a whole
    // list to the attribute changes it.
    nb::class_<ChipCalibration>(
        m,
        "ChipCalibration",
        "Chip calibration data: coupling graph + edge fidelities + single-qubit fidelities")
        .def(nb::init<Pairs, Doubles, Doubles>(),
             "coupling_list"_a,
             "edge_fidelities"_a,
             "single_qubit_fidelities"_a)
        .def_rw("coupling_list", &ChipCalibration::coupling_list)
        .def_rw("edge_fidelities", &ChipCalibration::edge_fidelities)
        .def_rw("single_qubit_fidelities", &ChipCalibration::single_qubit_fidelities);

    // Bound as the C++ function itself: whatever it throws reaches Python through nanobind's
    // exception translation, and its ChipCalibration result comes back as an instance of the class
    // registered above.
    m.def("load_chip_calibration", &load_chip_calibration, "csv_path"_a, kLoadChipCalibrationDoc);

    // The argument names here must stay in the same order as the nb::init types. Defaults for
    // fidelity weight, extension size, weight and decay come from SABRE's constants, so they
    // follow changes there, while the layout method and threshold are written out and repeated at
    // sabre_routing below.
    nb::class_<SABRE>(m, "SABRE", "SABRE quantum routing algorithm")
        .def(nb::init<const Pairs&,
                      const Doubles&,
                      const Doubles&,
                      const std::string&,
                      const Ints&,
                      double,
                      double,
                      int,
                      double,
                      double>(),
             "coupling_list"_a,
             "edge_fidelities"_a = Doubles{},
             "single_qubit_fidelities"_a = Doubles{},
             "layout_method"_a = std::string("vf2_layout"),
             "target_bits"_a = Ints{},
             "fidelity_threshold"_a = -1.0,
             "fidelity_weight"_a = SABRE::kDefaultFidelityWeight,
             "extension_size"_a = SABRE::kDefaultExtensionSize,
             "weight"_a = SABRE::kDefaultWeight,
             "decay"_a = SABRE::kDefaultDecay,
             kSabreInitDoc)
        .def(
            "execute",
            [](SABRE& self, const OperationList& gates_list) {
                // Unlike sabre_routing, the list converts to shared pointers to the caller's own
                // objects, with no check_operation or routing_copy, so the router receives those
                // objects themselves. The call returns None; results are read afterwards through
                // the getters, whose physical gates leave through ReturnedOperations and its
                // error-raising conversion.
                with_signal_checks([&] { self.execute(gates_list); });
            },
            "gates_list"_a,
            kSabreExecuteDoc)
        .def("get_final_mapping", &SABRE::get_final_mapping, kSabreGetFinalMappingDoc)
        .def("get_initial_mapping", &SABRE::get_initial_mapping, kSabreGetInitialMappingDoc)
        .def(
            "get_physical_gates",
            [](const SABRE& self) { return ReturnedOperations<>{self.get_physical_gates()}; },
            kSabreGetPhysicalGatesDoc);

    // get_physical_gates goes through returned_gates, which wraps each returned gate in a shared
    // object of its own before conversion. The two mapping properties return a copy of the
    // router's vector at each access, so changing the Python list never changes the router.
    nb::class_<GreedyRouting>(
        m,
        "GreedyRouting",
        "Greedy blocked-gate routing: insert a SWAP only when a gate is blocked")
        .def(nb::init<const Pairs&>(), "coupling_list"_a)
        .def("execute", &GreedyRouting::execute, "gates_list"_a, "initial_l2p"_a = Ints{})
        .def("get_physical_gates",
             [](const GreedyRouting& self) { return returned_gates(self.get_physical_gates()); })
        .def_prop_ro("logic2phy", [](const GreedyRouting& self) { return self.logic2phy; })
        .def_prop_ro("phy2logic", [](const GreedyRouting& self) { return self.phy2logic; });

    // Bound directly, with an empty initial layout as the default.
    m.def("sabre_initial_mapping",
          &sabre_initial_mapping,
          "gates_list"_a,
          "coupling_list"_a,
          "initial_layout"_a = Ints{},
          kSabreInitialMappingDoc);
    // Bound through the wrapper above, not sabre_routing itself, so the caller's operations are
    // checked and copied first; its defaults repeat the SABRE constructor's.
    m.def("sabre_routing",
          &sabre_routing_binding,
          "gates_list"_a,
          "coupling_list"_a,
          "edge_fidelities"_a = Doubles{},
          "single_qubit_fidelities"_a = Doubles{},
          "layout_method"_a = std::string("vf2_layout"),
          "target_bits"_a = Ints{},
          "fidelity_threshold"_a = -1.0,
          "fidelity_weight"_a = SABRE::kDefaultFidelityWeight,
          "extension_size"_a = SABRE::kDefaultExtensionSize,
          "weight"_a = SABRE::kDefaultWeight,
          "decay"_a = SABRE::kDefaultDecay,
          kSabreRoutingDoc);
    // Both fidelity lists and num_logical have no default and must be passed; only fidelity_weight
    // shares SABRE's default.
    m.def("dense_layout_mapping",
          &dense_layout_mapping,
          "gates_list"_a,
          "coupling_list"_a,
          "edge_fidelities"_a,
          "single_qubit_fidelities"_a,
          "num_logical"_a,
          "fidelity_weight"_a = SABRE::kDefaultFidelityWeight,
          kDenseLayoutMappingDoc);
    // Takes the same required arguments as dense_layout_mapping but no fidelity weight.
    m.def("vf2_layout_mapping",
          &vf2_layout_mapping,
          "gates_list"_a,
          "coupling_list"_a,
          "edge_fidelities"_a,
          "single_qubit_fidelities"_a,
          "num_logical"_a,
          kVf2LayoutMappingDoc);
    // The neutral-atom entry points come last.
    bind_na_routing(m);
}

}  // namespace vexa::bindings
