// Python binding of the Monte-Carlo tree-search router. The caller's search-tree and
// architecture-graph objects are duck-typed: only the attributes and items listed below are
// read, all of them while the interpreter lock is held. The search itself runs without the
// lock; the routed gates become the platform package's own operation objects through its
// create_gate, imported at call time.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bindings/interpreter_lock.hpp"
#include "bindings/operation_list.hpp"
#include "bindings/platform_operations.hpp"
#include "bindings/registration.hpp"
#include "mapping/mcts_routing.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {

namespace {

// Item `index` of a list or tuple read by position; a shorter sequence is an IndexError rather
// than a read past its end.
nb::object item_at(nb::handle sequence, std::size_t index, const char* what) {
    // PyObject_Length returns -1 with a Python exception already set, for example on an object
    // without a length, and python_error rethrows that exception unchanged.
    const Py_ssize_t length = PyObject_Length(sequence.ptr());
    if (length < 0) throw nb::python_error();
    // The comparison is safe only after the negative case is gone. Example: a one-item select_mode
    // read at index 1 gives 1 <= 1 and throws.
    if (static_cast<std::size_t>(length) <= index) {
        throw std::out_of_range(std::string(what) + " has too few items");
    }
    return sequence[index];
}

// int(x) of the Python object, then the binding library's int conversion.
int python_int(nb::handle value) { return nb::cast<int>(nb::int_(value)); }

// Iterates any Python iterable, such as the result of successors(). Each item must convert to int
// directly; unlike python_int, there is no int() coercion first.
std::vector<int> int_list(nb::handle iterable) {
    std::vector<int> values;
    for (nb::handle value : iterable) values.push_back(nb::cast<int>(value));
    return values;
}

// Builds one dependency-graph node. The id comes from int(key); qubits, num_gate_2q and gates come
// from the node's data mapping; the neighbour ids come from DG's successors and predecessors.
MCTSDGNode read_node(nb::handle dg, nb::handle nodes, nb::handle key) {
    MCTSDGNode node;
    node.id = python_int(key);
    // The lookup uses the caller's own key rather than the converted id, so it finds the node
    // however the graph keyed it.
    const nb::object data = nodes.attr("__getitem__")(key);
    node.qubits = nb::cast<std::vector<int>>(data["qubits"]);
    node.num_gate_2q = nb::cast<int>(data["num_gate_2q"]);
    const nb::list gates = nb::cast<nb::list>(data["gates"]);
    node.gates.reserve(gates.size());
    for (nb::handle gate : gates) {
        const nb::tuple spec = nb::cast<nb::tuple>(gate);
        // Only the first three items of a gate tuple are read, as (name, qubits, params); any
        // further items are ignored.
        if (spec.size() < 3) throw std::out_of_range("Gate tuple has too few items");
        node.gates.push_back({nb::cast<std::string>(spec[0]),
                              nb::cast<std::vector<int>>(spec[1]),
                              nb::cast<std::vector<double>>(spec[2])});
    }
    // The neighbour queries receive the converted int id, not the original key.
    const nb::int_ id(node.id);
    node.successors = int_list(dg.attr("successors")(id));
    node.predecessors = int_list(dg.attr("predecessors")(id));
    return node;
}

// Reads all settings while the lock is held. A missing attribute surfaces as AttributeError, and a
// short sequence as the out_of_range from item_at.
MCTSSearchConfig read_search_tree(nb::handle search_tree) {
    MCTSSearchConfig config;
    const nb::object dg = search_tree.attr("DG");
    const nb::object nodes = dg.attr("nodes");
    for (nb::handle key : nodes) {
        MCTSDGNode node = read_node(dg, nodes, key);
        const int id = node.id;
        // Two keys with the same int() value keep the node that was read last.
        config.DG.insert_or_assign(id, std::move(node));
    }
    // num_q_log is read from the graph object, not from the search tree.
    config.num_q_log = python_int(dg.attr("num_q_log"));

    config.objective = nb::cast<std::string>(search_tree.attr("objective"));
    const nb::object select_mode = search_tree.attr("select_mode");
    // select_mode is read as (name, number). Only its first two items are used, and any extra
    // items are ignored.
    config.select_mode = {nb::cast<std::string>(item_at(select_mode, 0, "select_mode")),
                          nb::cast<double>(item_at(select_mode, 1, "select_mode"))};
    // Only the first item of mode_BP and of mode_decision is used.
    config.mode_BP = nb::cast<std::string>(item_at(search_tree.attr("mode_BP"), 0, "mode_BP"));
    config.mode_decision =
        nb::cast<std::string>(item_at(search_tree.attr("mode_decision"), 0, "mode_decision"));
    const nb::object mode_sim = search_tree.attr("mode_sim");
    // mode_sim is read as (name, (a, b)). Example: ("s", (3, 5)) becomes {"s", {3, 5}}.
    const nb::object sim_counts = item_at(mode_sim, 1, "mode_sim");
    config.mode_sim = {nb::cast<std::string>(item_at(mode_sim, 0, "mode_sim")),
                       {nb::cast<int>(item_at(sim_counts, 0, "mode_sim[1]")),
                        nb::cast<int>(item_at(sim_counts, 1, "mode_sim[1]"))}};
    config.score_layer = nb::cast<int>(search_tree.attr("score_layer"));
    config.use_prune = nb::cast<bool>(search_tree.attr("use_prune"));
    config.use_hash = nb::cast<bool>(search_tree.attr("use_hash"));
    config.init_mapping = nb::cast<std::vector<int>>(search_tree.attr("init_mapping"));
    config.score_decay_rate_size = nb::cast<double>(search_tree.attr("score_decay_rate_size"));
    config.score_decay_rate_depth = nb::cast<double>(search_tree.attr("score_decay_rate_depth"));
    return config;
}

MCTSArchitectureGraph read_architecture_graph(nb::handle ag) {
    MCTSArchitectureGraph graph;
    graph.nodes = int_list(ag.attr("nodes"));
    for (nb::handle edge : ag.attr("edges")) {
        graph.edges.push_back(nb::cast<std::pair<int, int>>(edge));
    }
    return graph;
}

// Reads every Python input while the lock is held, routes without the lock, then takes the lock
// back to build the Python results. It returns (operations, final_layout).
nb::tuple execute_routing(CppMCTSRouting& router,
                          nb::handle search_tree,
                          nb::handle ag,
                          const nb::dict& initial_layout,
                          int num_q_vir,
                          const nb::list& measure_ops) {
    const MCTSSearchConfig config = read_search_tree(search_tree);
    const MCTSArchitectureGraph graph = read_architecture_graph(ag);
    std::unordered_map<int, int> layout;
    // The layout is converted before routing starts, so a bad entry raises before any search work
    // is done.
    for (auto [key, value] : initial_layout) {
        int virtual_qubit = 0;
        int physical_qubit = 0;
        // A failed conversion would otherwise surface as a bare std::bad_cast.
        if (!nb::try_cast(key, virtual_qubit) || !nb::try_cast(value, physical_qubit)) {
            throw nb::type_error("initial_layout must map int to int");
        }
        layout.emplace(virtual_qubit, physical_qubit);
    }

    // The router serialises overlapping calls on one object itself.
    MCTSRoutingResult result = without_interpreter_lock(
        [&] { return router.execute_routing(config, graph, layout, num_q_vir); });

    // The room check runs before any Python object is made for the routed gates.
    require_room_for_python_operations(result.gates.size());
    // create_gate is imported once per call and reused for every gate.
    const nb::object create_gate = platform_create_gate();
    nb::list operations;
    for (const MCTSGateSpec& gate : result.gates) {
        operations.append(
            make_platform_operation(create_gate, gate.name, gate.targets, gate.params));
    }

    // The final layout goes back as a fresh dict of Python ints.
    nb::dict final_layout;
    for (const auto& [virtual_qubit, physical] : result.final_layout) {
        final_layout[nb::int_(virtual_qubit)] = nb::int_(physical);
    }

    // Every new target list is built before the first is assigned, so a measure object with
    // unreadable targets leaves all of them as they were.
    std::vector<std::pair<nb::object, nb::list>> measures;
    measures.reserve(measure_ops.size());
    // Each measure target is translated through the final layout, and a target missing from it is
    // kept as given. Example: final layout {0: 3} turns targets [0, 1] into [3, 1].
    for (nb::handle measure : measure_ops) {
        nb::list targets;
        for (nb::handle target : measure.attr("targets")) {
            const int t = nb::cast<int>(target);
            const auto found = result.final_layout.find(t);
            targets.append(nb::int_(found == result.final_layout.end() ? t : found->second));
        }
        measures.emplace_back(nb::borrow(measure), std::move(targets));
    }
    // The caller's own measure objects are changed and appended, not copies of them. They come
    // after all routed gates, in their given order.
    for (auto& [measure, targets] : measures) {
        measure.attr("targets") = targets;
        operations.append(measure);
    }
    return nb::make_tuple(operations, final_layout);
}

}  // namespace

// The selec_times property simply forwards to the router's getter and setter. The constructor's
// default for it is 5.
void bind_mcts_routing(nb::module_& m) {
    nb::class_<CppMCTSRouting>(m, "CppMCTSRouting", "C++ implementation of MCTS routing")
        .def(nb::init<int>(), "selec_times"_a = 5)
        .def_prop_rw(
            "selec_times",
            [](const CppMCTSRouting& router) { return router.selec_times(); },
            [](CppMCTSRouting& router, int value) { router.set_selec_times(value); })
        .def("execute_routing",
             &execute_routing,
             "search_tree"_a,
             "ag"_a,
             "initial_layout"_a,
             "num_q_vir"_a,
             "measure_ops"_a);
}

}  // namespace vexa::bindings
