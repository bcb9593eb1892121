"""CppMCTSRouting as it reaches Python: the class and its keyword names, what it reads of the
caller's duck-typed search tree and architecture graph, the calls of the platform module's
create_gate (a stand-in under tests/python/stubs), the measure objects it rewrites, the error
types and messages, and the interpreter lock released around the search."""

import random
import sys
import threading
import time

import pytest

import high_performance as hp



class DependencyGraph:
    """A stand-in dependency graph: `nodes` maps each key to its data, the neighbour lists are
    reached through methods, and every method call is recorded."""

    def __init__(self, nodes, successors, num_q_log):
        self.nodes = nodes
        self._successors = successors
        self._predecessors = {key: [] for key in nodes}
        for key, targets in successors.items():
            for target in targets:
                self._predecessors[target].append(key)
        self.num_q_log = num_q_log
        self.calls = []
        self.last_read = None

    def successors(self, key):
        self.calls.append(("successors", key))
        self.last_read = time.perf_counter()
        return iter(self._successors.get(key, []))

    def predecessors(self, key):
        self.calls.append(("predecessors", key))
        self.last_read = time.perf_counter()
        return iter(self._predecessors[key])


class SearchTree:
    """A stand-in search tree with the option attributes at the platform's defaults."""

    def __init__(self, dg, init_mapping):
        self.DG = dg
        self.objective = "size"
        self.select_mode = ["KS", 20.0]
        self.mode_BP = ["globalscore"]
        self.mode_decision = ["global_score"]
        self.mode_sim = ["fix_cx_num", [50, 10]]
        self.score_layer = 5
        self.use_prune = True
        self.use_hash = True
        self.init_mapping = init_mapping
        self.score_decay_rate_size = 0.7
        self.score_decay_rate_depth = 0.85


class ArchitectureGraph:
    def __init__(self, nodes, edges):
        self.nodes = nodes
        self.edges = edges


class Measure:
    def __init__(self, targets):
        self.targets = targets


def line(n):
    return ArchitectureGraph(list(range(n)), [(i, i + 1) for i in range(n - 1)])


def grid(rows, cols):
    edges = []
    for r in range(rows):
        for c in range(cols):
            q = r * cols + c
            if c + 1 < cols:
                edges.append((q, q + 1))
            if r + 1 < rows:
                edges.append((q, q + cols))
    return ArchitectureGraph(list(range(rows * cols)), edges)


def search_tree_of(gates, num_qubits, init_mapping=None):
    """One dependency-graph node per gate, linked along each qubit's wire."""
    nodes, successors, last = {}, {}, {}
    for key, (name, targets, params) in enumerate(gates):
        nodes[key] = {
            "qubits": list(targets),
            "num_gate_2q": 1 if len(targets) == 2 else 0,
            "gates": [(name, list(targets), list(params))],
        }
        successors[key] = []
        for q in targets:
            if q in last and key not in successors[last[q]]:
                successors[last[q]].append(key)
            last[q] = key
    if init_mapping is None:
        init_mapping = list(range(num_qubits))
    return SearchTree(DependencyGraph(nodes, successors, num_qubits), init_mapping)


def identity(n):
    return {i: i for i in range(n)}


NO_SWAP_GATES = [("h", [0], []), ("cx", [0, 1], []), ("rz", [1], [0.25]), ("cz", [1, 2], [])]


def test_class_and_property():
    assert hp.CppMCTSRouting.__doc__ == "C++ implementation of MCTS routing"
    router = hp.CppMCTSRouting()
    assert router.selec_times == 5
    router.selec_times = 12
    assert router.selec_times == 12
    assert hp.CppMCTSRouting(selec_times=3).selec_times == 3
    with pytest.raises(TypeError):
        router.selec_times = "5"
    assert router.selec_times == 12
    with pytest.raises(TypeError):
        hp.CppMCTSRouting(2.5)


def test_signature():
    doc = hp.CppMCTSRouting.execute_routing.__doc__
    assert doc.startswith(
        "execute_routing(self, search_tree: object, ag: object, initial_layout: dict, "
        "num_q_vir: int, measure_ops: list) -> tuple"
    )


def test_circuit_without_swaps(gate_module):
    tree = search_tree_of(NO_SWAP_GATES, 3)
    measures = [Measure([0]), Measure([2])]
    operations, layout = hp.CppMCTSRouting().execute_routing(
        search_tree=tree, ag=line(3), initial_layout=identity(3), num_q_vir=3,
        measure_ops=measures,
    )
    assert gate_module.calls == [
        ("h", [0], []), ("cx", [0, 1], []), ("rz", [1], [0.25]), ("cz", [1, 2], []),
    ]
    for name, targets, params in gate_module.calls:
        assert type(name) is str and type(targets) is list and type(params) is list
        assert all(type(t) is int for t in targets) and all(type(p) is float for p in params)
    assert [op.name for op in operations[:4]] == ["h", "cx", "rz", "cz"]
    assert all(type(op) is gate_module.StandInGate for op in operations[:4])
    assert operations[4] is measures[0] and operations[5] is measures[1]
    assert layout == identity(3) and type(layout) is dict
    # The dependency graph was read through its methods, called with Python ints.
    assert ("successors", 0) in tree.DG.calls and ("predecessors", 3) in tree.DG.calls
    assert all(type(key) is int for _, key in tree.DG.calls)


def test_measure_targets_follow_the_final_layout(gate_module):
    tree = search_tree_of([("cx", [0, 1], [])], 2, init_mapping=[3, 2])
    measure = Measure([0, 1, 7])
    operations, layout = hp.CppMCTSRouting().execute_routing(
        tree, line(4), {0: 3, 1: 1}, 2, [measure]
    )
    assert layout == {0: 3, 1: 1}
    assert operations[-1] is measure
    assert measure.targets == [3, 1, 7]
    # Read as an iterable, written back as a list.
    measure = Measure((1,))
    hp.CppMCTSRouting().execute_routing(tree, line(4), {0: 3, 1: 1}, 2, [measure])
    assert measure.targets == [1]


def test_module_measure_objects_are_rewritten_in_place(gate_module):
    tree = search_tree_of([("cx", [0, 1], [])], 2, init_mapping=[3, 2])
    measure = hp.Measure([1], [5])
    operations, _ = hp.CppMCTSRouting().execute_routing(tree, line(4), {0: 3, 1: 2}, 2, [measure])
    assert operations[-1] is measure
    assert measure.targets == [2] and measure.cbits == [5]


def test_repeated_node_key_replaces_the_earlier_record(gate_module):
    class Nodes(dict):
        def __iter__(self):
            yield from super().__iter__()
            yield 0

    tree = search_tree_of(NO_SWAP_GATES, 3)
    tree.DG.nodes = Nodes(tree.DG.nodes)
    hp.CppMCTSRouting().execute_routing(tree, line(3), {}, 0, [])
    assert len(gate_module.calls) == 4
    assert [key for name, key in tree.DG.calls if name == "successors"] == [0, 1, 2, 3, 0]


def test_layout_keeps_keys_below_num_q_vir(gate_module):
    tree = search_tree_of([("cx", [0, 1], [])], 2)
    _, layout = hp.CppMCTSRouting().execute_routing(tree, line(3), {0: 0, 1: 1, 2: 2}, 2, [])
    assert layout == {0: 0, 1: 1}


def _replay(gates, calls, init_mapping, edges):
    """Checks the routed calls against the input: each SWAP (three cx on one edge, emitted as a
    unit) moves qubits; every other call is the next input gate of its qubits, mapped."""
    coupled = {frozenset(e) for e in edges}
    pending = list(gates)
    l2p = list(init_mapping)
    i = 0
    while i < len(calls):
        name, targets, params = calls[i]
        if len(targets) == 2:
            assert frozenset(targets) in coupled, calls[i]
        match = next(
            (k for k, (n, t, p) in enumerate(pending)
             if n == name and [l2p[q] for q in t] == targets and p == params),
            None,
        )
        if match is not None and all(
            not set(pending[k][1]) & set(pending[match][1]) for k in range(match)
        ):
            pending.pop(match)
            i += 1
            continue
        a, b = targets
        assert calls[i:i + 3] == [("cx", [a, b], []), ("cx", [b, a], []), ("cx", [a, b], [])]
        for q, p in enumerate(l2p):
            l2p[q] = b if p == a else a if p == b else p
        i += 3
    assert pending == []
    return l2p


@pytest.mark.parametrize("objective", ["size", "depth"])
def test_routed_calls_sit_on_the_coupling(gate_module, objective):
    rng = random.Random(7)
    gates = []
    for _ in range(40):
        a, b = rng.sample(range(6), 2)
        gates.append(rng.choice([("cx", [a, b], []), ("rzz", [a, b], [0.5]), ("h", [a], [])]))
    init = list(range(6))
    rng.shuffle(init)
    tree = search_tree_of(gates, 6, init_mapping=init)
    tree.objective = objective
    tree.select_mode = ["KS", 10.0]
    tree.mode_sim = ["fix_cx_num", [20, 8]]
    ag = grid(2, 3)
    _, layout = hp.CppMCTSRouting(selec_times=3).execute_routing(
        tree, ag, {i: init[i] for i in range(6)}, 6, []
    )
    final = _replay(gates, gate_module.calls, init, ag.edges)
    assert layout == {i: final[i] for i in range(6)}


def test_options_are_read_by_position_from_lists_or_tuples(gate_module):
    tree = search_tree_of(NO_SWAP_GATES, 3)
    tree.select_mode = ("value", 1)
    tree.mode_BP = ("globalscore", "ignored")
    tree.mode_sim = ("fix_cx_num", (5, 2))
    hp.CppMCTSRouting().execute_routing(tree, line(3), {}, 0, [])
    assert len(gate_module.calls) == 4


@pytest.mark.parametrize(
    "attribute, value",
    [
        ("select_mode", ["KS"]),
        ("mode_BP", []),
        ("mode_decision", []),
        ("mode_sim", ["fix_cx_num"]),
        ("mode_sim", ["fix_cx_num", [20]]),
    ],
    ids=["select_mode", "mode_BP", "mode_decision", "mode_sim", "mode_sim_inner"],
)
def test_short_option_lists_are_rejected(gate_module, attribute, value):
    tree = search_tree_of(NO_SWAP_GATES, 3)
    setattr(tree, attribute, value)
    with pytest.raises(IndexError, match="has too few items"):
        hp.CppMCTSRouting().execute_routing(tree, line(3), {}, 0, [])
    assert gate_module.calls == []


def test_short_gate_tuple_is_rejected(gate_module):
    tree = search_tree_of(NO_SWAP_GATES, 3)
    tree.DG.nodes[0]["gates"] = [("h", [0])]
    with pytest.raises(IndexError, match="Gate tuple has too few items"):
        hp.CppMCTSRouting().execute_routing(tree, line(3), {}, 0, [])


@pytest.mark.parametrize(
    "mutate",
    [
        lambda t, ag: setattr(t, "use_hash", 1),
        lambda t, ag: setattr(t, "use_prune", "yes"),
        lambda t, ag: setattr(ag, "edges", [(0, 1, 2)]),
        lambda t, ag: t.DG.nodes[0].__setitem__("gates", tuple(t.DG.nodes[0]["gates"])),
        lambda t, ag: t.DG.nodes[0].__setitem__("gates", [["h", [0], []]]),
        lambda t, ag: setattr(t, "score_layer", 2.0),
        lambda t, ag: setattr(t, "objective", b"size"),
    ],
    ids=["use_hash_int", "use_prune_str", "three_item_edge", "gates_tuple", "gate_list_item",
         "score_layer_float", "objective_bytes"],
)
def test_values_that_do_not_convert(gate_module, mutate):
    tree = search_tree_of(NO_SWAP_GATES, 3)
    ag = line(3)
    mutate(tree, ag)
    with pytest.raises(RuntimeError):
        hp.CppMCTSRouting().execute_routing(tree, ag, {}, 0, [])
    assert gate_module.calls == []


def test_missing_attributes_and_items_raise_unchanged(gate_module):
    tree = search_tree_of(NO_SWAP_GATES, 3)
    del tree.score_layer
    with pytest.raises(AttributeError, match="score_layer"):
        hp.CppMCTSRouting().execute_routing(tree, line(3), {}, 0, [])
    tree = search_tree_of(NO_SWAP_GATES, 3)
    del tree.DG.nodes[1]["num_gate_2q"]
    with pytest.raises(KeyError, match="num_gate_2q"):
        hp.CppMCTSRouting().execute_routing(tree, line(3), {}, 0, [])


def test_argument_types_and_keywords(gate_module):
    router = hp.CppMCTSRouting()
    tree = search_tree_of(NO_SWAP_GATES, 3)
    with pytest.raises(TypeError):
        router.execute_routing(tree, line(3), [(0, 0)], 0, [])
    with pytest.raises(TypeError):
        router.execute_routing(tree, line(3), {}, 0, ())
    with pytest.raises(TypeError):
        router.execute_routing(tree, line(3), {}, 0)
    with pytest.raises(TypeError):
        router.execute_routing(tree, line(3), {}, 0, [], extra=1)

    class Layout(dict):
        pass

    class Measures(list):
        pass

    operations, layout = router.execute_routing(
        search_tree=tree, ag=line(3), initial_layout=Layout({0: 0}), num_q_vir=1,
        measure_ops=Measures(),
    )
    assert len(operations) == 4 and layout == {0: 0}


@pytest.mark.parametrize(
    "mutate, error, message",
    [
        (lambda t, ag: setattr(ag, "edges", []) or setattr(ag, "nodes", []), RuntimeError,
         "Architecture graph is empty"),
        (lambda t, ag: setattr(t, "init_mapping", [0, 1]), ValueError,
         "init_mapping must have num_q_log entries"),
        (lambda t, ag: setattr(t, "init_mapping", [0, 1, 1]), ValueError,
         "init_mapping places two qubits on physical qubit 1"),
        (lambda t, ag: t.DG._successors[3].append(9), IndexError,
         "Dependency graph has no node 9"),
        (lambda t, ag: setattr(ag, "edges", [(0, 1)]), ValueError,
         "Dependency graph node 3 joins qubits in different parts of the architecture graph"),
        (lambda t, ag: setattr(t, "mode_BP", ["other"]) or setattr(t, "init_mapping", [0, 2, 1]),
         RuntimeError, "Unsupported BP method"),
        (lambda t, ag: setattr(t, "objective", "no_swap") or setattr(t, "init_mapping", [0, 2, 1]),
         RuntimeError, "Fail to find a mapping requiring no swaps."),
    ],
    ids=["empty_graph", "short_mapping", "repeated_mapping", "unknown_successor",
         "disconnected", "bp_method", "no_swap"],
)
def test_native_errors(gate_module, mutate, error, message):
    tree = search_tree_of(NO_SWAP_GATES, 3)
    ag = line(3)
    mutate(tree, ag)
    measure = Measure([0])
    with pytest.raises(error) as info:
        hp.CppMCTSRouting().execute_routing(tree, ag, identity(3), 3, [measure])
    assert str(info.value) == message
    assert gate_module.calls == [] and measure.targets == [0]


def test_selec_times_below_one_is_rejected(gate_module):
    router = hp.CppMCTSRouting(selec_times=0)
    with pytest.raises(ValueError, match="selec_times must be at least 1"):
        router.execute_routing(search_tree_of(NO_SWAP_GATES, 3), line(3), {}, 0, [])


def test_failing_create_gate_leaves_measures_untouched(gate_module):
    gate_module.fail_on = "rz"
    measure = Measure([1])
    with pytest.raises(LookupError, match="stand-in refuses rz"):
        hp.CppMCTSRouting().execute_routing(
            search_tree_of(NO_SWAP_GATES, 3), line(3), {1: 2}, 3, [measure]
        )
    assert measure.targets == [1]


def test_missing_platform_module(monkeypatch):
    for name in [n for n in sys.modules if n.split(".")[0] == "zu_vexa"]:
        monkeypatch.delitem(sys.modules, name)
    monkeypatch.setitem(sys.modules, "zu_vexa", None)
    measure = Measure([0])
    with pytest.raises(ImportError):
        hp.CppMCTSRouting().execute_routing(
            search_tree_of(NO_SWAP_GATES, 3), line(3), {0: 1}, 3, [measure]
        )
    assert measure.targets == [0]


def _long_search():
    rng = random.Random(3)
    gates = []
    for _ in range(400):
        a, b = rng.sample(range(20), 2)
        gates.append(("cx", [a, b], []))
    init = list(range(20))
    rng.shuffle(init)
    return gates, init


def test_other_threads_run_during_the_search(gate_module):
    gates, init = _long_search()
    tree = search_tree_of(gates, 20, init_mapping=init)
    first_gate = []
    real_create_gate = gate_module.create_gate

    def timed_create_gate(name, targets, params):
        if not first_gate:
            first_gate.append(time.perf_counter())
        return real_create_gate(name, targets, params)

    gate_module.create_gate = timed_create_gate
    ticks = []
    done = threading.Event()

    def ticker():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        hp.CppMCTSRouting().execute_routing(tree, grid(4, 5), {}, 0, [])
    finally:
        done.set()
        thread.join()
    # Between the last read of the caller's graph and the first create_gate call only the
    # native search runs; with the lock held there, no tick could fall inside it.
    begin, end = tree.DG.last_read, first_gate[0]
    assert end > begin
    assert any(begin < t < end for t in ticks)


def test_concurrent_calls_on_one_router(gate_module):
    gates, init = _long_search()
    router = hp.CppMCTSRouting(selec_times=2)
    results, errors = [], []

    def route():
        try:
            tree = search_tree_of(gates, 20, init_mapping=init)
            results.append(
                router.execute_routing(tree, grid(4, 5), {i: init[i] for i in range(20)}, 20, [])
            )
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=route) for _ in range(3)]
    for t in threads:
        t.start()
    # The property may be read and written while searches run.
    while any(t.is_alive() for t in threads):
        router.selec_times = 3 if router.selec_times == 2 else 2
        time.sleep(0.001)
    for t in threads:
        t.join()
    assert errors == []
    assert len(results) == 3
    coupled = {frozenset(e) for e in grid(4, 5).edges}
    for operations, layout in results:
        assert sorted(layout) == list(range(20))
        assert sorted(layout.values()) == list(range(20))
        assert all(frozenset(op.targets) in coupled for op in operations)
