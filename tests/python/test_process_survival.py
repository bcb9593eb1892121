"""Ordinary inputs and ordinary uses of Python that must leave the interpreter alive: large
results under memory limits, sparse qubit ids, MCTS settings at and beyond their bounds, and
Ctrl-C during long native calls. Whatever may kill the process runs in a child interpreter."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import high_performance as hp

MODULE_DIR = os.path.dirname(hp.__file__)


def run_child(code, *args, timeout=120):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (MODULE_DIR, env.get("PYTHONPATH", "")) if p)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)],
                          capture_output=True, text=True, env=env, timeout=timeout)


# Each call returns a list of operations far larger than its input, so that a memory limit can
# fall between the native work and the Python list.
LARGE_RESULTS = [
    pytest.param(
        """
        def call():
            result = hp.transpile_from_ir([hp.C4X([0, 1, 2, 3, 4])] * 2000, 5,
                                          ["cx", "rz", "sx", "x"], 0, [], num_threads=1)
            return result.basis_gate_list
        """, id="transpile_from_ir"),
    pytest.param(
        """
        def gate(name):
            g = hp.ParamGate()
            g.name, g.qubits, g.params = name, ["q0"], []
            return g
        table = {gate("h"): [gate("x")] * 20000}
        def call():
            return hp.Decomposer().apply_decompose_rules([hp.H([0])] * 20, table)
        """, id="apply_decompose_rules"),
    pytest.param(
        """
        ops = [hp.H([0])] * 300000
        def call():
            return hp.optimize(ops, 0)
        """, id="optimize"),
]

MEMORY_CHILD = """
    import resource, sys
    import high_performance as hp
    {setup}
    size = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status")
                if line.startswith("VmSize"))
    limit = size + int(sys.argv[1]) * 2**20
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        print("ok", len(call()))
    except MemoryError:
        print("MemoryError")
"""


@pytest.mark.parametrize("setup", LARGE_RESULTS)
def test_large_results_under_memory_limits_raise_memory_error(setup):
    code = MEMORY_CHILD.format(setup=textwrap.indent(textwrap.dedent(setup), "    ").strip())
    outcomes = set()
    for megabytes in (20, 60, 120, 250, 1000):
        result = run_child(code, megabytes)
        assert result.returncode == 0, (megabytes, result.stderr[-2000:])
        assert result.stdout.split()[0] in ("ok", "MemoryError"), (megabytes, result.stdout)
        outcomes.add(result.stdout.split()[0])
    assert outcomes == {"ok", "MemoryError"}


MCTS_LIMIT_CHILD = """
    import sys
    sys.path.insert(0, {tests!r})
    sys.path.insert(0, {stubs!r})
    import high_performance as hp
    from test_mcts_routing import search_tree_of, grid, identity
    # Three interactions on a 3x3 grid that need swaps.
    gates = [("cx", [0, 8], []), ("cx", [2, 6], []), ("cx", [1, 7], [])]
    tree = search_tree_of(gates, 9)
    {setting}
    try:
        operations, _ = hp.CppMCTSRouting({selec_times}).execute_routing(
            tree, grid(3, 3), identity(9), 9, [])
        print("ok", sum(op.name == "cx" for op in operations))
    except ValueError as error:
        print("ValueError", error)
"""

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))

MCTS_SETTINGS = [
    ("selec_times", "pass", "{}", "selec_times must be at most 1000"),
    ("score_layer", "tree.score_layer = {}", "5", "score_layer must be at most 1000"),
    ("rollouts", "tree.mode_sim = ['fix_cx_num', [{}, 10]]", "5",
     "mode_sim rollouts must be at most 1000"),
    ("window", "tree.mode_sim = ['fix_cx_num', [50, {}]]", "5",
     "mode_sim window must be at most 1000"),
]


@pytest.mark.parametrize("setting, assign, selec_times, message", MCTS_SETTINGS,
                         ids=[row[0] for row in MCTS_SETTINGS])
def test_mcts_settings_at_and_beyond_their_bounds(setting, assign, selec_times, message):
    def child(value):
        code = MCTS_LIMIT_CHILD.format(
            tests=TESTS_DIR, stubs=os.path.join(TESTS_DIR, "stubs"),
            setting=assign.format(value), selec_times=selec_times.format(value))
        return run_child(code, timeout=60)

    at_bound = child(1000)
    assert at_bound.returncode == 0, at_bound.stderr[-2000:]
    assert at_bound.stdout.split()[0] == "ok" and int(at_bound.stdout.split()[1]) >= 3
    for beyond in (1001, 2**31 - 1):
        result = child(beyond)
        assert result.returncode == 0, result.stderr[-2000:]
        assert result.stdout == f"ValueError {message}\n"


SPARSE_IDS_CHILD = """
    import resource, sys
    import high_performance as hp
    resource.setrlimit(resource.RLIMIT_AS, (2**30, 2**30))
    far = {far}
    text = ('OPENQASM 2.0;\\ninclude "qelib1.inc";\\nqreg q[3];\\n'
            'h q[0];\\ncx q[0],q[2];\\ncx q[1],q[2];\\ncx q[0],q[1];\\nrz(0.3) q[2];\\n')
    basis = ["cx", "rz", "sx", "x"]
    def spread(q):
        return far if q == 2 else q
    def described(result, rename):
        return ([(op.name, [rename(t) for t in op.targets], op.arg_value)
                 for op in result.basis_gate_list],
                [rename(p) for p in result.initial_mapping],
                [rename(p) for p in result.final_mapping])
    for level in (1, 3):
        for layout in ("vf2_layout", "dense_layout"):
            dense = hp.transpile_from_qasm(text, basis, level, [(0, 1), (1, 2)],
                                           layout_method=layout)
            sparse = hp.transpile_from_qasm(text, basis, level, [(0, 1), (1, far)],
                                            layout_method=layout)
            assert described(sparse, lambda q: q) == described(dense, spread), level
    hp.SABRE([(0, 1), (1, far)])
    assert hp.optimize([hp.H([far]), hp.H([far])], 1) == []
    rz = hp.RZ([far], [0.25])
    out = hp.optimize([hp.CX([far, 7]), rz, hp.RZ([far], [0.5])], 2)
    assert [(op.name, op.targets) for op in out] == [("cx", [far, 7]), ("rz", [far])]
    # An architecture graph reaching up to the id: a line 0 - far - 2 * far.
    sys.path[:0] = [{tests!r}, {stubs!r}]
    from test_mcts_routing import ArchitectureGraph, search_tree_of
    tree = search_tree_of([("cx", [0, 1], [])], 2, init_mapping=[0, 2 * far])
    ops, layout = hp.CppMCTSRouting().execute_routing(
        tree, ArchitectureGraph([0, far, 2 * far], [(0, far), (far, 2 * far)]),
        {{0: 0, 1: 2 * far}}, 2, [])
    coupled = ([0, far], [far, 0], [far, 2 * far], [2 * far, far])
    assert len(ops) == 4 and all(op.targets in coupled for op in ops), [op.targets for op in ops]
    assert layout in ({{0: far, 1: 2 * far}}, {{0: 0, 1: far}})
    print("ok")
"""


@pytest.mark.parametrize("far", [30000, 50000, 2**20 - 1, 10**7, 10**9])
def test_sparse_qubit_ids_cost_what_the_qubits_cost(far):
    code = SPARSE_IDS_CHILD.format(far=far, tests=TESTS_DIR, stubs=os.path.join(TESTS_DIR, "stubs"))
    result = run_child(code, timeout=60)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout == "ok\n"


MUTATION_CHILD = """
    import threading, time
    import high_performance as hp
    ops = [hp.CX([i % 5, (i + 1) % 5]) if i % 3 else hp.RZ([i % 5], [0.1]) for i in range(20000)]
    stop = time.monotonic() + {seconds}
    calls = []
    def mutate():
        # Ever longer parameter lists, so that the vectors are freed and allocated anew.
        size = 1
        while time.monotonic() < stop:
            size = size % 4000 + 1
            for op in ops[::3]:
                if len(op.targets) == 2:
                    op.targets = [op.targets[1], op.targets[0]]
                op.arg_value = [0.1] * size
    def call(run):
        while time.monotonic() < stop:
            try:
                calls.append(len(run()))
            except (ValueError, RuntimeError):
                calls.append(-1)
    runs = [
        lambda: hp.transpile_from_ir(ops, 5, ["cx", "rz", "sx", "x"], 1, [(0, 1), (1, 2), (2, 3),
                                     (3, 4)], num_threads=2).basis_gate_list,
        lambda: hp.optimize(ops, 2, num_threads=2),
        lambda: hp.optimize_with_analysis(ops, 1)[0],
    ]
    threads = [threading.Thread(target=mutate)] + [threading.Thread(target=call, args=(r,))
                                                   for r in runs]
    for t in threads: t.start()
    for t in threads: t.join()
    print("ok", len(calls) > 0)
"""


def test_operations_reassigned_during_calls_never_crash():
    # Another thread replaces targets and parameters (freeing the old vectors) while calls that
    # release the interpreter lock work on the same objects.
    for _ in range(3):
        result = run_child(MUTATION_CHILD.format(seconds=1.5), timeout=120)
        assert result.returncode == 0, result.stderr[-2000:]
        assert result.stdout == "ok True\n"


SIGINT_CHILD = """
    import random, sys, time
    sys.path[:0] = [{tests!r}, {stubs!r}]
    import high_performance as hp
    from test_mcts_routing import search_tree_of, grid as mcts_grid, identity

    def random_ops(count, qubits):
        rnd = random.Random(1)
        out = []
        for _ in range(count):
            r = rnd.random()
            if r < 0.5:
                out.append(hp.CX(rnd.sample(range(qubits), 2)))
            elif r < 0.75:
                out.append(hp.RZ([rnd.randrange(qubits)], [r]))
            else:
                out.append(hp.H([rnd.randrange(qubits)]))
        return out

    def qasm_of(ops, qubits):
        lines = ['OPENQASM 2.0;', 'include "qelib1.inc";', f"qreg q[{{qubits}}];"]
        for op in ops:
            params = f"({{op.arg_value[0]}})" if op.arg_value else ""
            lines.append(op.name + params + " " + ",".join(f"q[{{t}}]" for t in op.targets) + ";")
        return "\\n".join(lines)

    chip = [(r * 7 + c, r * 7 + c + 1) for r in range(7) for c in range(6)]
    chip += [(r * 7 + c, r * 7 + c + 7) for r in range(6) for c in range(7)]
    sites = [f"O{{100 + i}}" for i in range(30)]
    cfg = {{"storage_area": [f"S{{i}}" for i in range(30)], "operate_area": sites,
            "coupler_map": {{f"c{{i}}": [sites[i], sites[i + 1]] for i in range(29)}},
            "readout_error": {{f"S{{i}}": 0.01 for i in range(30)}}}}
    basis = ["cx", "rz", "sx", "x"]
    ops = random_ops(300000, 40)
    text = qasm_of(ops[:150000], 40)
    na_ops = random_ops(80000, 30)
    na_text = qasm_of(na_ops * 2, 30)
    rnd = random.Random(3)
    tree = search_tree_of([("cx", rnd.sample(range(36), 2), []) for _ in range(600)], 36)
    # The neutral-atom, MCTS and optimizer calls take longer inputs than the rest: with the
    # shorter ones they can finish before the signal comes.
    calls = {{
        "transpile_from_qasm": lambda: hp.transpile_from_qasm(text, basis, 1, chip),
        "transpile_from_ir": lambda: hp.transpile_from_ir(ops, 40, basis, 1, chip),
        "transpile_na_from_qasm": lambda: hp.transpile_na_from_qasm(na_text, basis, cfg, 1),
        "transpile_na_from_ir": lambda: hp.transpile_na_from_ir(na_ops * 3, 30, basis, cfg, 1),
        "optimize": lambda: hp.optimize(ops * 3, 2),
        "optimize_on_threads": lambda: hp.optimize(ops * 3, 2, num_threads=2),
        "optimize_with_analysis": lambda: hp.optimize_with_analysis(ops * 3, 2),
        "CppMCTSRouting.execute_routing": lambda: hp.CppMCTSRouting().execute_routing(
            tree, mcts_grid(6, 6), identity(36), 36, []),
        "sabre_routing": lambda: hp.sabre_routing(ops, chip),
        "SABRE.execute": lambda: hp.SABRE(chip).execute(ops),
        "na_routing": lambda: hp.na_routing(na_ops, cfg, 30, True),
        "cpp_na_default_routing": lambda: hp.cpp_na_default_routing(na_ops, cfg, 30),
    }}
    before = [(op.targets, op.arg_value) for op in ops + na_ops]
    for name in sys.argv[1:]:
        print("go", flush=True)
        try:
            calls[name]()
            print("finished", time.monotonic(), flush=True)
        except KeyboardInterrupt:
            print("interrupted", time.monotonic(), flush=True)
    assert before == [(op.targets, op.arg_value) for op in ops + na_ops]
    print("unchanged", flush=True)
"""

LONG_CALLS = ["transpile_from_qasm", "transpile_from_ir", "transpile_na_from_qasm",
              "transpile_na_from_ir", "optimize", "optimize_on_threads",
              "optimize_with_analysis", "CppMCTSRouting.execute_routing", "sabre_routing",
              "SABRE.execute", "na_routing", "cpp_na_default_routing"]


def test_ctrl_c_interrupts_every_long_call_at_once():
    # One child runs every call in turn; this process sends SIGINT 0.3 s into each and times
    # the KeyboardInterrupt on the shared monotonic clock.
    code = textwrap.dedent(SIGINT_CHILD.format(tests=TESTS_DIR,
                                               stubs=os.path.join(TESTS_DIR, "stubs")))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (MODULE_DIR, env.get("PYTHONPATH", "")) if p)
    child = subprocess.Popen([sys.executable, "-c", code, *LONG_CALLS], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    latencies = {}
    try:
        for name in LONG_CALLS:
            assert child.stdout.readline() == "go\n", child.stderr.read()[-2000:]
            time.sleep(0.3)
            sent = time.monotonic()
            os.kill(child.pid, signal.SIGINT)
            outcome, at = child.stdout.readline().split()
            assert outcome == "interrupted", name
            latencies[name] = float(at) - sent
        assert child.stdout.readline() == "unchanged\n", child.stderr.read()[-2000:]
    finally:
        child.kill()
        child.wait()
    slow = {name: round(t, 3) for name, t in latencies.items() if t > 0.5}
    assert not slow, latencies


def test_greedy_routing_refuses_ids_beyond_a_calibration():
    # Its tables and results are indexed by physical id; the id is refused before any is sized.
    with pytest.raises(ValueError, match="^Qubit id too large in coupling_list: 1000000000$"):
        hp.GreedyRouting([(0, 1), (10**9, 10**9 - 1)])
    assert hp.GreedyRouting([(0, 1), (1, 2**20 - 1)]).phy2logic == []


LOGICAL_ID_CHILD = """
    import resource, sys
    import high_performance as hp
    resource.setrlimit(resource.RLIMIT_AS, (2**30, 2**30))
    chip = [(0, 1), (1, 2)]
    calls = {
        "transpile_from_ir": lambda ops: hp.transpile_from_ir(ops, 2, ["cx", "rz", "sx", "x"], 1,
                                                              chip),
        "sabre_routing": lambda ops: hp.sabre_routing(ops, chip),
        "SABRE.execute": lambda ops: hp.SABRE(chip).execute(ops),
        "sabre_initial_mapping": lambda ops: hp.sabre_initial_mapping(ops, chip),
        "GreedyRouting.execute": lambda ops: hp.GreedyRouting(chip).execute(ops),
    }
    try:
        calls[sys.argv[1]]([hp.H([0]), hp.CX([0, int(sys.argv[2])])])
        print("returned")
    except ValueError as error:
        print("ValueError", error)
"""

BEYOND_THE_BOUND = "Logical qubit {} of gate cx is not below the bound 1048576 (2^20) on logical " \
    "qubit ids"
# The greedy router sizes its tables by the chip and refuses a logical id beyond it first.
LOGICAL_ID_ENTRY_POINTS = [
    ("transpile_from_ir", BEYOND_THE_BOUND),
    ("sabre_routing", BEYOND_THE_BOUND),
    ("SABRE.execute", BEYOND_THE_BOUND),
    ("sabre_initial_mapping", BEYOND_THE_BOUND),
    ("GreedyRouting.execute", "Logical qubit out of range in gate: cx (qubit {}, chip of 3 qubits)"),
]


@pytest.mark.parametrize("entry, message", LOGICAL_ID_ENTRY_POINTS,
                         ids=[e[0] for e in LOGICAL_ID_ENTRY_POINTS])
@pytest.mark.parametrize("far", [2**20, 10**9, 2**31 - 2])
def test_logical_ids_at_or_beyond_the_bound_are_refused_before_sizing(entry, message, far):
    # Mappings are indexed by logical id; an id past the bound is refused, not allocated for.
    result = run_child(LOGICAL_ID_CHILD, entry, far, timeout=60)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout == f"ValueError {message.format(far)}\n"


def test_sparse_logical_ids_below_the_bound_route_as_their_renumbering():
    far = 2**20 - 1
    sparse_ids = {0: 0, 1: 5, 2: far}
    chip = [(0, 1), (1, 2), (2, 3)]
    basis = ["cx", "rz", "sx", "x"]

    def circuit(ids):
        return [hp.H([ids[0]]), hp.CX([ids[0], ids[2]]), hp.CX([ids[1], ids[2]]),
                hp.RZ([ids[2]], [0.3]), hp.CX([ids[0], ids[1]])]

    def gates(ops):
        return [(op.name, op.targets, op.arg_value) for op in ops]

    def spread(mapping):
        restored = [-1] * (far + 1)
        for dense, sparse in sparse_ids.items():
            restored[sparse] = mapping[dense]
        return restored

    dense_ids = {0: 0, 1: 1, 2: 2}
    for layout in ("vf2_layout", "dense_layout"):
        dense = hp.transpile_from_ir(circuit(dense_ids), 3, basis, 1, chip, layout_method=layout)
        sparse = hp.transpile_from_ir(circuit(sparse_ids), 3, basis, 1, chip,
                                      layout_method=layout)
        assert gates(sparse.basis_gate_list) == gates(dense.basis_gate_list)
        assert sparse.initial_mapping == spread(dense.initial_mapping)
        assert sparse.final_mapping == spread(dense.final_mapping)
        assert gates(hp.sabre_routing(circuit(sparse_ids), chip, layout_method=layout)) == \
            gates(hp.sabre_routing(circuit(dense_ids), chip, layout_method=layout))
    router, dense_router = hp.SABRE(chip), hp.SABRE(chip)
    router.execute(circuit(sparse_ids))
    dense_router.execute(circuit(dense_ids))
    assert gates(router.get_physical_gates()) == gates(dense_router.get_physical_gates())
    assert router.get_final_mapping() == spread(dense_router.get_final_mapping())
