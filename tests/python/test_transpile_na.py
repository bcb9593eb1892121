"""transpile_na_from_qasm and transpile_na_from_ir as they reach Python: signatures, docstrings,
defaults and keyword names, the result records, the qpu_cfg dictionary's conversion and errors,
the caller's objects left alone, and the interpreter lock released while the native call runs."""

import math
import sys
import time

import pytest

import high_performance as hp

from helpers import other_threads_run_during

BASIS = ["cx", "rz", "sx", "x"]


def indented(text, tail):
    lines = ["" if line == "" else " " * 8 + line for line in text.split("\n")]
    return "\n" + "\n".join(lines) + "\n" + " " * tail


NA_QASM_DOC = indented("""All-in-one transpile function (neutral-atom NA mapping, single-circuit path).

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
    TranspileResult: Contains basis_gate_list, num_qubits, and timings.""", 6)

NA_IR_DOC = indented("""Transpile a pre-parsed IR with neutral-atom NA mapping (no QASM parsing step).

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
    parse_time is always 0.""", 6)

DEFAULTS = ("qpu_cfg: dict, opt_level: int = 1, na_mapping_type: str = 'default') -> "
            "high_performance.TranspileResult")

GHZ = ('OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[3];\ncreg c[3];\n'
       "h q[0];\ncx q[0],q[1];\ncx q[1],q[2];\nmeasure q[0] -> c[2];\n")


def device(atoms=3, operate=3):
    """Storage S0.. with rising readout errors, a path of operate sites O100.."""
    storage = [f"S{i}" for i in range(atoms)]
    sites = [f"O{100 + i}" for i in range(operate)]
    return {
        "storage_area": storage,
        "operate_area": sites,
        "coupler_map": {f"c{i}": [sites[i], sites[i + 1]] for i in range(operate - 1)},
        "readout_error": {site: 0.01 * (i + 1) for i, site in enumerate(storage)},
    }


def replay(ops, cfg):
    """Follows every atom through the MOVEs from its home; returns the number of moves and
    fails when a two-qubit gate is not on a coupled operate pair."""
    homes = sorted(cfg["readout_error"], key=lambda s: (cfg["readout_error"][s], s))
    site_of = {q: int(site[1:]) for q, site in enumerate(homes)}
    coupled = {(int(a[1:]), int(b[1:])) for a, b in cfg["coupler_map"].values()}
    coupled |= {(b, a) for a, b in coupled}
    moves = 0
    for op in ops:
        if op.name == "move":
            source, destination = op.arg_value
            assert site_of[op.targets[0]] == source
            assert destination not in site_of.values()
            site_of[op.targets[0]] = destination
            moves += 1
            continue
        assert all(site in site_of.values() for site in op.targets), op.name
        if len(op.targets) == 2:
            assert tuple(op.targets) in coupled
    return moves


def test_docstrings_signatures_and_registration_order():
    assert hp.transpile_na_from_qasm.__doc__.endswith(NA_QASM_DOC)
    assert hp.transpile_na_from_ir.__doc__.endswith(NA_IR_DOC)
    first = hp.transpile_na_from_qasm.__doc__.splitlines()[0]
    assert first == ("transpile_na_from_qasm(qasm_string: str, supp_basis_gates: "
                     "collections.abc.Sequence[str], " + DEFAULTS)
    first = hp.transpile_na_from_ir.__doc__.splitlines()[0]
    assert first == ("transpile_na_from_ir(ir_ops: collections.abc.Sequence["
                     "high_performance.BaseOperation], num_qubits: int, supp_basis_gates: "
                     "collections.abc.Sequence[str], " + DEFAULTS)
    names = list(vars(hp))
    order = ["transpile_from_qasm", "transpile_na_from_qasm", "transpile_na_from_ir",
             "transpile_from_ir"]
    assert sorted(order, key=names.index) == order


def test_from_qasm_with_its_required_arguments():
    cfg = device()
    result = hp.transpile_na_from_qasm(GHZ, BASIS, cfg)
    assert type(result) is hp.TranspileResult
    assert result.num_qubits == 3
    assert result.initial_mapping == [] and result.final_mapping == []
    assert result.timings.parse_time > 0.0
    assert math.isclose(result.timings.transpile_time,
                        result.timings.decomposed_time + result.timings.opt_time1
                        + result.timings.mapping_time + result.timings.opt_time2)
    assert {op.name for op in result.basis_gate_list} <= set(BASIS) | {"measure", "move"}
    assert replay(result.basis_gate_list, cfg) > 0
    moves = [op for op in result.basis_gate_list if op.name == "move"]
    assert all(type(op) is hp.Move for op in moves)
    measure = [op for op in result.basis_gate_list if op.name == "measure"]
    assert len(measure) == 1 and type(measure[0]) is hp.Measure and measure[0].cbits == [2]


def test_every_keyword_and_the_default_mapping_type():
    cfg = device()
    by_keyword = hp.transpile_na_from_qasm(qasm_string=GHZ, supp_basis_gates=BASIS, qpu_cfg=cfg,
                                           opt_level=0, na_mapping_type="default")
    positional = hp.transpile_na_from_qasm(GHZ, BASIS, cfg, 0)
    describe = lambda r: [(op.name, op.targets, op.arg_value) for op in r.basis_gate_list]
    assert describe(by_keyword) == describe(positional)
    ops = [hp.H([0]), hp.CX([0, 1])]
    result = hp.transpile_na_from_ir(ir_ops=ops, num_qubits=2, supp_basis_gates=BASIS,
                                     qpu_cfg=cfg, opt_level=3, na_mapping_type="default")
    replay(result.basis_gate_list, cfg)


def test_from_ir_keeps_the_count_and_the_callers_objects():
    cfg = device(atoms=4)
    h, cx, measure = hp.H([0]), hp.CX([0, 2]), hp.Measure([2], [1])
    result = hp.transpile_na_from_ir([h, cx, measure], 4, BASIS, cfg)
    assert result.num_qubits == 4  # the caller's count, as given
    assert result.timings.parse_time == 0.0
    assert result.initial_mapping == [] and result.final_mapping == []
    assert not any(out is op for out in result.basis_gate_list for op in (h, cx, measure))
    assert (h.targets, cx.targets, measure.targets, measure.cbits) == ([0], [0, 2], [2], [1])
    replay(result.basis_gate_list, cfg)


def test_no_platform_module_is_needed():
    hp.transpile_na_from_ir([hp.CX([0, 1])], 2, BASIS, device(atoms=2))
    assert not any(name == "zu_vexa" or name.startswith("zu_vexa.") for name in sys.modules)


def test_basis_without_cx_or_cz_when_no_gate_needs_them():
    result = hp.transpile_na_from_ir([hp.H([0]), hp.T([1])], 2, ["rz", "sx", "x"], device(2))
    assert {op.name for op in result.basis_gate_list} <= {"rz", "sx", "x", "move"}
    with pytest.raises(RuntimeError, match=r"^Cannot decompose gate\(s\) \[swap\]"):
        hp.transpile_from_ir([hp.H([0])], 1, ["rz", "sx", "x"])


@pytest.mark.parametrize("function, args, keywords", [
    ("transpile_na_from_qasm", (GHZ, BASIS, [("storage_area", [])]), {}),
    ("transpile_na_from_qasm", (GHZ, BASIS, device()), {"opt_level": None}),
    ("transpile_na_from_qasm", (GHZ, BASIS, device()), {"na_mapping_type": None}),
    ("transpile_na_from_qasm", (b"OPENQASM 2.0;", BASIS, device()), {}),
    ("transpile_na_from_qasm", (GHZ, "cx", device()), {}),
    ("transpile_na_from_ir", ([hp.H([0])], None, BASIS, device()), {}),
    ("transpile_na_from_ir", ([1], 1, BASIS, device()), {}),
    ("transpile_na_from_ir", ([hp.H([0])], 1, BASIS, None), {}),
])
def test_arguments_that_do_not_convert(function, args, keywords):
    with pytest.raises(TypeError):
        getattr(hp, function)(*args, **keywords)


def test_errors_reach_python_with_their_messages():
    cfg = device()
    with pytest.raises(ValueError, match="^na_mapping_type 'Default' is not supported by the "
                                         "C\\+\\+ backend; only 'default' is available$"):
        hp.transpile_na_from_qasm(GHZ, BASIS, cfg, na_mapping_type="Default")
    with pytest.raises(RuntimeError, match="^Unsupported optimization level: 4$"):
        hp.transpile_na_from_qasm(GHZ, BASIS, cfg, opt_level=4)
    with pytest.raises(RuntimeError, match="^Unsupported optimization level: -1$"):
        hp.transpile_na_from_ir([hp.H([0])], 1, BASIS, cfg, opt_level=-1)
    with pytest.raises(TypeError, match=r"ir_ops\[1\] must be an operation, not None"):
        hp.transpile_na_from_ir([hp.H([0]), None], 1, BASIS, cfg)
    with pytest.raises(RuntimeError, match="Expected"):
        hp.transpile_na_from_qasm("OPENQASM 2.0;\nqreg q[1];\nU(0,0,0) q[0]\n", BASIS, cfg)


def test_qpu_cfg_errors_come_first():
    bad = device()
    bad["coupler_map"]["c9"] = ["O100", "O101", "O102"]
    with pytest.raises(ValueError, match="^coupler_map entry must have 2 endpoints$"):
        hp.transpile_na_from_qasm("not a program", BASIS, bad, opt_level=-1)
    missing = device()
    del missing["readout_error"]
    with pytest.raises(KeyError, match="readout_error"):
        hp.transpile_na_from_ir([hp.H([0])], 1, BASIS, missing, na_mapping_type="Default")


def test_other_threads_run_while_it_transpiles():
    cfg = device(atoms=6, operate=4)
    count = 500
    while True:
        ops = []
        for i in range(count):
            a, b = i % 6, (i * 5 + 1) % 6
            ops.append(hp.CX([a, b if b != a else (a + 1) % 6]))
            ops.append(hp.RZ([a], [0.1 * (i % 7)]))
        start = time.perf_counter()
        hp.transpile_na_from_ir(ops, 6, BASIS, cfg)
        if time.perf_counter() - start > 0.3 or count > 200_000:
            break
        count *= 2
    # With the lock held for the call, no tick could fall in its middle half.
    _, ran = other_threads_run_during(lambda: hp.transpile_na_from_ir(ops, 6, BASIS, cfg))
    assert ran


MEASURE_THEN_REUSE = ('OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[2];\ncreg c[2];\n'
                      "x q[0];\nmeasure q[0] -> c[0];\nx q[0];\ncz q[0], q[1];\n"
                      "measure q[0] -> c[1];\n")


@pytest.mark.parametrize("level", [0, 1, 2, 3])
def test_a_measurement_before_reuse_stays_in_place(level):
    cfg = device(2, 2)
    ops = hp.transpile_na_from_qasm(MEASURE_THEN_REUSE, BASIS, cfg, level).basis_gate_list
    replay(ops, cfg)
    at = [i for i, op in enumerate(ops) if op.name == "measure"]
    assert [ops[i].cbits for i in at] == [[0], [1]]
    # The second x and the cz run between the two measurements.
    assert at[1] - at[0] > 2
