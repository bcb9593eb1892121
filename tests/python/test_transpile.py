"""transpile_from_qasm, transpile_from_ir, TranspileTimings and TranspileResult as they reach
Python: signatures and docstrings, defaults and keyword names, result classes, records that share
their timings, error types and texts, the caller's objects left alone, and the interpreter lock
released while the native call runs."""

import hashlib
import math
import pathlib
import random
import subprocess
import sys
import time

import pytest

import high_performance as hp

from helpers import other_threads_run_during

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
BASIS = ["cx", "rz", "sx", "x"]
STAGES = ["parse_time", "opt_time1", "decompose_1q2q_time", "decompose_rule_time",
          "mapping_time", "decompose_apply_time", "decomposed_time", "opt_time2",
          "transpile_time", "total_time"]


def indented(text, tail):
    lines = ["" if line == "" else " " * 8 + line for line in text.split("\n")]
    return "\n" + "\n".join(lines) + "\n" + " " * tail


QASM_DOC = indented("""All-in-one transpile function (sabre routing, single-circuit path).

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
    TranspileResult: Contains basis_gate_list, num_qubits, and timings.""", 14)

IR_DOC = indented("""Transpile a pre-parsed IR (no QASM parsing step).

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
    TranspileResult: Contains basis_gate_list, num_qubits, and timings.""", 14)

DEFAULTS = ("opt_level: int = 1, coupling_list: collections.abc.Sequence[tuple[int, int]] = [], "
            "edge_fidelities: collections.abc.Sequence[float] = [], single_qubit_fidelities: "
            "collections.abc.Sequence[float] = [], layout_method: str = 'vf2_layout', "
            "target_bits: collections.abc.Sequence[int] = [], num_threads: int = 0, "
            "fast_mode: bool = {}, fidelity_threshold: float = -1.0, "
            "fidelity_weight: float = 0.5) -> high_performance.TranspileResult")

GHZ = ('OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[3];\ncreg c[3];\n'
       "h q[0];\ncx q[0],q[1];\ncx q[1],q[2];\nmeasure q[0] -> c[2];\n")
LINE = [(0, 1), (1, 2), (2, 3)]


def test_docstrings_and_signatures():
    assert hp.transpile_from_qasm.__doc__.endswith(QASM_DOC)
    assert hp.transpile_from_ir.__doc__.endswith(IR_DOC)
    first = hp.transpile_from_qasm.__doc__.splitlines()[0]
    assert first == ("transpile_from_qasm(qasm_string: str, supp_basis_gates: "
                     "collections.abc.Sequence[str], " + DEFAULTS.format("True"))
    first = hp.transpile_from_ir.__doc__.splitlines()[0]
    assert first == ("transpile_from_ir(ir_ops: collections.abc.Sequence["
                     "high_performance.BaseOperation], num_qubits: int, supp_basis_gates: "
                     "collections.abc.Sequence[str], " + DEFAULTS.format("False"))
    assert hp.TranspileTimings.__doc__ == "Timing breakdown for each transpile stage."
    assert hp.TranspileResult.__doc__ == "Result of the all-in-one transpile function."


def test_new_records_are_empty():
    timings = hp.TranspileTimings()
    assert [getattr(timings, stage) for stage in STAGES] == [0.0] * 10
    result = hp.TranspileResult()
    assert result.basis_gate_list == []
    assert result.num_qubits == 0
    assert result.timings.total_time == 0.0
    assert result.initial_mapping == [] and result.final_mapping == []


def test_timings_refer_into_their_record():
    result = hp.TranspileResult()
    timings = result.timings
    timings.opt_time2 = 2  # an int converts
    assert result.timings.opt_time2 == 2.0 and type(result.timings.opt_time2) is float
    del result
    assert timings.opt_time2 == 2.0  # kept alive by the view
    result = hp.transpile_from_qasm(GHZ, BASIS)
    assert result.timings.total_time > 0.0
    result.timings = hp.TranspileTimings()
    assert [getattr(result.timings, stage) for stage in STAGES] == [0.0] * 10


def test_operations_become_one_list_handed_out_on_every_read():
    result = hp.transpile_from_qasm(GHZ, BASIS)
    operations = result.basis_gate_list
    assert result.basis_gate_list is operations and len(operations) > 0
    assert all(a is b for a, b in zip(operations, result.basis_gate_list))
    assert hp.TranspileResult().basis_gate_list is not hp.TranspileResult().basis_gate_list


def test_record_fields_are_writable():
    result = hp.TranspileResult()
    h = hp.H([0])
    result.basis_gate_list = (h, hp.Measure([0]))
    assert result.basis_gate_list[0] is h
    result.num_qubits = 3
    result.initial_mapping = (2, 0)
    result.final_mapping = [0, 2]
    assert (result.num_qubits, result.initial_mapping, result.final_mapping) == (3, [2, 0], [0, 2])
    with pytest.raises(TypeError):
        result.basis_gate_list = [1]
    assert result.basis_gate_list[0] is h


def test_from_qasm_with_its_required_arguments_skips_routing():
    result = hp.transpile_from_qasm(GHZ, BASIS)
    assert type(result) is hp.TranspileResult
    assert result.num_qubits == 3
    assert result.initial_mapping == [] and result.final_mapping == []
    assert result.timings.parse_time > 0.0
    names = {op.name for op in result.basis_gate_list}
    assert names <= set(BASIS) | {"measure"}
    measure = result.basis_gate_list[-1]
    assert type(measure) is hp.Measure and measure.targets == [0] and measure.cbits == [2]
    # Unrouted, the gates already in the basis stay the plain copies of the expansion stage.
    assert [type(op) for op in result.basis_gate_list[-3:]] == [hp.GateOperation] * 2 + [hp.Measure]
    assert all(isinstance(op, hp.GateOperation) for op in result.basis_gate_list[:-1])
    result = hp.transpile_from_qasm(GHZ, BASIS, coupling_list=LINE)
    assert all(type(op) in (hp.CX, hp.RZ, hp.SX, hp.X, hp.Measure)
               for op in result.basis_gate_list)


def test_from_qasm_with_every_keyword():
    result = hp.transpile_from_qasm(
        qasm_string=GHZ, supp_basis_gates=BASIS, opt_level=0, coupling_list=LINE,
        edge_fidelities=[0.99, 0.98, 0.97], single_qubit_fidelities=[0.999] * 4,
        layout_method="dense_layout", target_bits=[], num_threads=1, fast_mode=False,
        fidelity_threshold=0.5, fidelity_weight=0.25)
    assert len(result.initial_mapping) == 3 and len(result.final_mapping) == 3
    coupled = set(LINE) | {(b, a) for a, b in LINE}
    assert all(tuple(op.targets) in coupled
               for op in result.basis_gate_list if len(op.targets) == 2)


def test_from_ir_with_its_required_arguments():
    ops = [hp.H([0]), hp.CX([0, 2]), hp.Measure([2], [0])]
    result = hp.transpile_from_ir(ops, 7, BASIS)
    assert type(result) is hp.TranspileResult
    assert result.num_qubits == 7  # the caller's count, as given
    assert result.timings.parse_time == 0.0
    assert result.initial_mapping == []
    assert result.basis_gate_list[-1].cbits == [0]
    result = hp.transpile_from_ir(
        ir_ops=ops, num_qubits=3, supp_basis_gates=BASIS, opt_level=2, coupling_list=LINE,
        edge_fidelities=[], single_qubit_fidelities=[], layout_method="vf2_layout",
        target_bits=[0, 1, 2], num_threads=0, fast_mode=True, fidelity_threshold=-1.0,
        fidelity_weight=0.5)
    # Logical qubit 1 is idle and has no place.
    assert result.initial_mapping[1] == -1
    assert {result.initial_mapping[0], result.initial_mapping[2]} <= {0, 1, 2}


@pytest.mark.parametrize("function, args, keywords", [
    ("transpile_from_ir", ([hp.H([0])], 1, BASIS), {"fast_mode": 1}),
    ("transpile_from_ir", ([hp.H([0])], 1, BASIS), {"num_threads": -1}),
    ("transpile_from_ir", ([hp.H([0])], None, BASIS), {}),
    ("transpile_from_ir", ([1], 1, BASIS), {}),
    ("transpile_from_qasm", (GHZ, BASIS), {"fast_mode": 0}),
    ("transpile_from_qasm", (GHZ, BASIS), {"coupling_list": None}),
    ("transpile_from_qasm", (GHZ, BASIS), {"coupling_list": [(0, 1, 2)]}),
    ("transpile_from_qasm", (b"OPENQASM 2.0;", BASIS), {}),
    ("transpile_from_qasm", (GHZ, "cx"), {}),
])
def test_arguments_that_do_not_convert(function, args, keywords):
    with pytest.raises(TypeError):
        getattr(hp, function)(*args, **keywords)


def test_errors_reach_python_with_their_messages():
    with pytest.raises(TypeError, match=r"ir_ops\[1\] must be an operation, not None"):
        hp.transpile_from_ir([hp.H([0]), None], 1, BASIS)
    with pytest.raises(RuntimeError, match="^Unsupported optimization level: -1$"):
        hp.transpile_from_qasm(GHZ, BASIS, opt_level=-1)
    with pytest.raises(RuntimeError, match=r"^Cannot decompose gate\(s\) \[swap\]"):
        hp.transpile_from_ir([hp.X([0])], 1, ["rz", "sx", "x"])
    with pytest.raises(ValueError, match=r"^num_logical \(3\) > available physical qubits \(2\)"):
        hp.transpile_from_qasm(GHZ, BASIS, coupling_list=[(0, 1)])
    with pytest.raises(RuntimeError, match="Expected"):
        hp.transpile_from_qasm("OPENQASM 2.0;\nqreg q[1];\nU(0,0,0) q[0]\n", BASIS)


def test_callers_objects_are_left_alone():
    rz1, rz2, t1, t2 = hp.RZ([1], [0.25]), hp.RZ([1], [0.5]), hp.T([0]), hp.T([0])
    measure = hp.Measure([2], [0])
    ops = [rz1, rz2, t1, t2, hp.CX([0, 2]), hp.CCX([0, 1, 2]), measure]
    for level in range(4):
        for coupling in ([], LINE):
            result = hp.transpile_from_ir(ops, 3, BASIS, opt_level=level, coupling_list=coupling)
            assert not any(out is op for out in result.basis_gate_list for op in ops)
    assert rz1.arg_value == [0.25] and rz2.arg_value == [0.5]
    assert t1.name == "t" and t1.arg_value == [] and measure.targets == [2]
    assert measure.cbits == [0]


def test_other_threads_run_while_it_transpiles():
    # A program the native call takes a while on.
    count = 2000
    while True:
        body = "".join(f"cx q[{i % 5}],q[{(i * 3 + 1) % 5 if i % 5 != (i * 3 + 1) % 5 else 0}];"
                       f"rz({0.1 * (i % 7)}) q[{i % 5}];\n" for i in range(count))
        program = 'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[5];\n' + body
        start = time.perf_counter()
        hp.transpile_from_qasm(program, BASIS, coupling_list=LINE + [(3, 4)])
        if time.perf_counter() - start > 0.3 or count > 500_000:
            break
        count *= 2
    # With the lock held for the call, no tick could fall in its middle half.
    _, ran = other_threads_run_during(lambda: hp.transpile_from_qasm(program, BASIS, coupling_list=LINE + [(3, 4)]))
    assert ran


def test_bundled_demo_transpiles_for_the_bundled_chip():
    chip = hp.load_chip_calibration(str(EXAMPLES / "chip_27q_heavy_hex.csv"))
    result = hp.transpile_from_qasm((EXAMPLES / "ghz_phase_estimation.qasm").read_text(), BASIS,
                                    coupling_list=chip.coupling_list,
                                    edge_fidelities=chip.edge_fidelities,
                                    single_qubit_fidelities=chip.single_qubit_fidelities)
    coupled = {tuple(edge) for edge in chip.coupling_list}
    coupled |= {(b, a) for a, b in coupled}
    assert all(tuple(op.targets) in coupled
               for op in result.basis_gate_list if len(op.targets) == 2)
    assert sorted(op.cbits[0] for op in result.basis_gate_list if op.name == "measure") == \
        [0, 1, 2]
    assert math.isclose(result.timings.transpile_time,
                        result.timings.decomposed_time + result.timings.opt_time1
                        + result.timings.mapping_time + result.timings.opt_time2)
    demo = subprocess.run([sys.executable, str(EXAMPLES / "transpile_demo.py")],
                          capture_output=True, text=True, timeout=120)
    assert demo.returncode == 0, demo.stderr
    assert "OPENQASM 2.0;" in demo.stdout and "total_time" in demo.stdout
    assert "logical -> physical after routing:" in demo.stdout


# Digests of the result lists of seeded programs (class, name, targets, exact parameters, type,
# hermitian flag and classical bits of every operation), recorded before operation objects
# were recycled between calls.
RING7 = [(q, (q + 1) % 7) for q in range(7)]
RECORDED_LISTS = [
    (0, False, "0d7392038db06860", 1424), (0, True, "0fc1aa9dd9865f24", 1933),
    (1, False, "a4ad74933216f472", 1344), (1, True, "a78a8d26f7777710", 1736),
    (2, False, "05a0f0b8eb8721a0", 1355), (2, True, "f45712962be0ad94", 1806),
    (3, False, "50ab0c94f5a5f2e2", 1343), (3, True, "70bd82a2045c27d1", 1823),
]


def seeded_program(seed):
    rng = random.Random(seed)
    lines = ['OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[7];\ncreg c[7];\n']
    for _ in range(400):
        draw = rng.random()
        if draw < 0.03:
            a, b, c = rng.sample(range(7), 3)
            lines.append(f"ccx q[{a}],q[{b}],q[{c}];\n")
        elif draw < 0.4:
            name = rng.choice(["cx", "cz", "cp(0.3)", "swap", "rzz(1.1)"])
            a, b = rng.sample(range(7), 2)
            lines.append(f"{name} q[{a}],q[{b}];\n")
        else:
            name = rng.choice(["h", "x", "s", "t", "tdg", "rz(0.7)", "ry(-0.2)", "u3(0.1,0.2,0.3)"])
            lines.append(f"{name} q[{rng.randrange(7)}];\n")
    lines += [f"measure q[{q}] -> c[{6 - q}];\n" for q in range(7)]
    return "".join(lines)


def list_digest(operations):
    text = repr([(type(op).__name__, op.name, op.targets, [v.hex() for v in op.arg_value],
                  op.operation_type.value, getattr(op, "hermitian", None),
                  getattr(op, "cbits", None)) for op in operations])
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def test_result_lists_match_the_recorded_ones_while_earlier_results_die_and_live():
    kept = []
    for rounds in range(3):
        for seed, routed, expected, size in RECORDED_LISTS:
            kwargs = {"coupling_list": RING7} if routed else {}
            result = hp.transpile_from_qasm(seeded_program(seed), BASIS, **kwargs)
            operations = result.basis_gate_list
            assert (list_digest(operations), len(operations)) == (expected, size)
            # No object of a living list turns up in another one.
            ids = {id(op) for op in operations}
            assert len(ids) == size
            assert all(ids.isdisjoint(id(op) for op in other) for other in kept)
            if seed % 2 == rounds % 2:
                kept.append(operations)
        kept.clear()


@pytest.mark.parametrize("make, check", [
    pytest.param(lambda: hp.Measure([1]), lambda op: op.cbits == [1] and op.targets == [1],
                 id="measure-without-bits"),
    pytest.param(lambda: hp.GateOperation("cx", [0, 1], [], hp.DOUBLE_QUBIT_OPERATION),
                 lambda op: op.hermitian is False and op.arg_value == [], id="plain-gate"),
    pytest.param(lambda: hp.RZ([2]), lambda op: op.arg_value == [] and op.targets == [2],
                 id="rz-without-angle"),
])
def test_an_object_made_after_others_died_starts_afresh(make, check):
    for _ in range(3):
        spent = [op for _ in range(50)
                 for op in (hp.Measure([5], [4]),
                            hp.GateOperation("cx", [3, 4], [0.5], hp.DOUBLE_QUBIT_OPERATION, True),
                            hp.RZ([7], [0.25]))]
        for op in spent:
            op.targets = [op.targets[0] + 9] + op.targets[1:]
        del spent
        fresh = make()
        assert check(fresh)
        circuit = hp.QuantumCircuit(3, 3, 0.0)
        circuit.append(fresh)
        assert circuit.get_operations()[0] is fresh
