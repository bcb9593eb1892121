"""optimize, optimize_with_analysis and OptimizeMetrics as they reach Python: signatures and
docstrings, defaults and keyword names, result classes and object identity, error types and
texts, and the interpreter lock released while the native call runs."""

import collections
import collections.abc
import gc
import hashlib
import math
import os
import random
import sys
import threading
import time

import pytest

import high_performance as hp

from helpers import other_threads_run_during, run_python

OPTIMIZE_DOC = (
    "\n"
    "        对 IR 执行优化.\n"
    "\n"
    "        opt_level:\n"
    "          0 - 不做优化\n"
    "          1 - InverseCancellation + AdjacentPhaseOptPass + EquivalencePass\n"
    "          2 - Level 1 + HadamardGateReduction + RzCommuteOptimization\n"
    "              + CxCommuteOptimization + PhasePolynomialMerging\n"
    "          3 - Level 2 + UnitarySynthesis\n"
    "\n"
    "        num_threads:\n"
    "          1 - 串行（默认）\n"
    "          0 - 自动并行（线程数取硬件并发数）\n"
    "          >1 - 指定线程数并行\n"
    "\n"
    "        Args:\n"
    "            ir (list[BaseOperation]): 待优化的操作序列\n"
    "            opt_level (int, optional): 优化级别. Defaults to 1.\n"
    "            verbose (bool, optional): 是否打印优化详情. Defaults to False.\n"
    "            basis_gates (set[str] | None, optional): basis gate 过滤集合.\n"
    "            num_threads (int, optional): 并行线程数：1=串行，0=自动，>1=指定. Defaults to 1.\n"
    "            fast_mode (bool, optional): true=只跑一轮, false=跑到收敛. Defaults to False.\n"
    "\n"
    "        Returns:\n"
    "            list[BaseOperation]: 优化后的操作序列\n"
    "      "
)

ANALYSIS_DOC = (
    "\n"
    "        执行优化并返回逐 pass 统计信息.\n"
    "\n"
    "        参数同 optimize, 额外启用 analysis 模式：\n"
    "        逐 pass 记录耗时和减少门数（仅串行模式有效）。\n"
    "\n"
    "        Returns:\n"
    "            tuple[list[BaseOperation], OptimizeMetrics]:\n"
    "                (optimized_ops, metrics)\n"
    "      "
)

LEVEL1 = {"AdjacentPhaseOpt", "EquivalencePass", "InverseCancellation"}


def test_docstrings_and_signatures():
    assert hp.optimize.__doc__.endswith(OPTIMIZE_DOC)
    assert hp.optimize_with_analysis.__doc__.endswith(ANALYSIS_DOC)
    for function, result in ((hp.optimize, "list[high_performance.BaseOperation]"),
                             (hp.optimize_with_analysis, "tuple")):
        first = function.__doc__.splitlines()[0]
        assert "(ir: " in first
        assert ("opt_level: int = 1, verbose: bool = False, basis_gates: "
                in first)
        assert "= None, num_threads: int = 1, fast_mode: bool = False)" in first
        assert first.endswith("-> " + result)
    assert hp.OptimizeMetrics.pass_time_ms.__doc__ == "各 pass 耗时 (ms)"
    assert hp.OptimizeMetrics.pass_reduced.__doc__ == "各 pass 减少的门数"


def test_results_and_identity():
    h, x, rz1, rz2, measure = hp.H([0]), hp.X([1]), hp.RZ([2], [0.3]), hp.RZ([2], [0.4]), \
        hp.Measure([1])
    ops = [h, hp.H([0]), x, rz1, rz2, measure]
    out = hp.optimize(ops)
    assert type(out) is list
    assert out[0] is x and out[-1] is measure  # untouched: the caller's very objects
    merged = out[1]
    assert type(merged) is hp.RZ and merged is not rz2
    assert merged.arg_value == [pytest.approx(0.7)]
    assert rz1.arg_value == [0.3] and rz2.arg_value == [0.4]  # never written
    assert [type(op) for op in ops] == [hp.H, hp.H, hp.X, hp.RZ, hp.RZ, hp.Measure]
    assert len(ops) == 6

    zero = hp.optimize(ir=ops, opt_level=0)
    assert zero is not ops and all(a is b for a, b in zip(zero, ops, strict=True))
    assert hp.optimize(()) == []
    assert hp.optimize((hp.H([0]), hp.H([0])), opt_level=1, verbose=False, basis_gates=None,
                       num_threads=0, fast_mode=True) == []


class ListOfOps(list):
    pass


class SequenceOfOps(collections.abc.Sequence):
    def __init__(self, items):
        self.items = list(items)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


@pytest.mark.parametrize("form", [list, tuple, ListOfOps, SequenceOfOps])
def test_every_sequence_form_gives_back_the_callers_objects(form):
    x, rz, measure, cx, h = hp.X([1]), hp.RZ([2], [0.3]), hp.Measure([3]), hp.CX([4, 5]), \
        hp.H([4])
    ops = form([hp.H([0]), x, cx, hp.H([0]), h, rz, cx, measure])
    for out in (hp.optimize(ops), hp.optimize_with_analysis(ops)[0]):
        assert type(out) is list
        # One object given twice comes back twice.
        assert [id(op) for op in out] == [id(op) for op in (x, rz, cx, h, cx, measure)]
    with pytest.raises(TypeError, match=r"^ir\[2\] must be an operation, not None$"):
        hp.optimize(form([x, rz, None]))


@pytest.mark.parametrize("form", [list, tuple, ListOfOps, SequenceOfOps])
@pytest.mark.parametrize("level,threads,count", [(0, 1, 50), (1, 1, 50), (1, 2, 70000)])
def test_the_result_holds_one_reference_per_place(form, level, threads, count):
    # Each place of the result holds one reference to its object, the input's own hold theirs,
    # and nothing is left over once the result goes: the same object given at several places,
    # a measurement and gates that cancel included.
    repeated, measure = hp.RY([40], [0.5]), hp.Measure([3])
    ops = reorderable_circuit(count, 5)
    for at in (0, len(ops) // 3, len(ops) // 2, len(ops)):
        ops[at:at] = [repeated, hp.CX([40, 1])]
    ops += [hp.H([0]), hp.H([0]), measure]
    ops = form(ops)
    watched = {id(op): op for op in ops}
    before = {key: sys.getrefcount(op) for key, op in watched.items()}
    out = hp.optimize(ops, opt_level=level, num_threads=threads)
    places = collections.Counter(id(op) for op in out)
    assert places[id(repeated)] == 4 and places[id(measure)] == 1
    assert all(sys.getrefcount(op) == before[key] + places[key] for key, op in watched.items())
    del out
    assert all(sys.getrefcount(op) == before[key] for key, op in watched.items())


def test_python_subclasses_and_unready_objects_in_the_input():
    # Objects of the module's own classes and of Python subclasses of them convert alike; an
    # object whose native part was never made is refused as before, not read.
    class Tagged(hp.CX):
        pass

    tagged, h = Tagged([0, 1]), hp.H([2])
    plain = [hp.CX([0, 1]), h, hp.CX([0, 1]), tagged, hp.RZ([1], [0.25])]
    out = hp.optimize(plain, opt_level=1)
    # The subclass object cancels against the cx just before it, as a plain cx would.
    assert [id(op) for op in out] == [id(plain[0]), id(plain[4]), id(h)]
    twice = [tagged, h, Tagged([0, 1])]
    assert [id(op) for op in hp.optimize(twice, opt_level=1)] == [id(h)]
    unready = hp.CX.__new__(hp.CX)
    with pytest.warns(RuntimeWarning, match="uninitialized instance"):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            hp.optimize([hp.H([0]), unready])


@pytest.mark.parametrize("ir", ["hx", b"hx", {0: hp.H([0])}, 5, iter([hp.H([0])])])
def test_what_is_no_sequence_of_operations_is_refused(ir):
    for function in (hp.optimize, hp.optimize_with_analysis):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            function(ir)


def reorderable_circuit(count, seed):
    # Nothing here cancels or merges, but the optimizer hands it back in its own order.
    rng = random.Random(seed)
    last = {}
    ops = []
    while len(ops) < count:
        if rng.random() < 0.4:
            a, b = rng.sample(range(30), 2)
            if last.get(a) == ("cx", a, b) or last.get(b) == ("cx", a, b):
                continue
            ops.append(hp.CX([a, b]))
            last[a] = last[b] = ("cx", a, b)
        else:
            q = rng.randrange(30)
            name = "ry" if last.get(q) == ("rx",) else "rx"
            ops.append((hp.RY if name == "ry" else hp.RX)([q], [rng.uniform(0.1, 3.0)]))
            last[q] = (name,)
    return ops


@pytest.mark.parametrize("count, threads", [(6000, 1), (70000, 2), (130000, 0)])
def test_reordered_result_is_the_callers_objects(count, threads):
    # Each item must still be the very object the caller passed, found again among thousands,
    # also when several threads copy the input, optimize it in chunks and look the copies up.
    ops = reorderable_circuit(count, 5)
    for level in (1, 2):
        out = hp.optimize(ops, opt_level=level, num_threads=threads)
        # In a long circuit a few cx pairs still meet across the rotations that commute away.
        assert len(out) > 0.99 * len(ops)
        assert [id(op) for op in out] != [id(op) for op in ops[: len(out)]]  # reordered
        assert len(set(map(id, out))) == len(out)
        assert set(map(id, out)) <= set(map(id, ops))


def merging_circuit(count, seed):
    # Gates that the passes cancel, merge and rewrite, so that the result mixes the caller's
    # objects with many that the work made.
    rng = random.Random(seed)
    names = ["h", "x", "z", "s", "sdg", "t", "tdg", "rz", "rx", "cx", "cz", "swap"]
    ops = []
    previous = None
    while len(ops) < count:
        if previous is not None and rng.random() < 0.35:
            name, targets = previous
        else:
            name = rng.choice(names)
            targets = rng.sample(range(40), 2 if name in ("cx", "cz", "swap") else 1)
        params = [rng.uniform(-3.0, 3.0)] if name in ("rz", "rx") else []
        ops.append(hp.create_gate(name, targets, params))
        previous = (name, targets)
    return ops


def digest(text):
    return hashlib.sha256(text.encode()).hexdigest()[:16]


@pytest.mark.parametrize("level, threads, count, items, made", [
    (1, 2, 70000, "9154d182f7510f96", "56039ec86d0628e6"),
    (2, 2, 70000, "6dbd7f4e0414ec3d", "584b045da3040241"),
    (2, 3, 100000, "0e48ed6ddc6b35ce", "2def18a198e1d35c"),
])
def test_threaded_result_is_as_recorded(level, threads, count, items, made):
    # Recorded on the code that made every new Python object after the last chunk ended: each
    # item's class and values, and where each of the caller's own objects comes back.
    if (os.cpu_count() or 1) < threads:
        pytest.skip("fewer hardware threads than chunks")
    ops = merging_circuit(count, 3)
    position = {id(op): i for i, op in enumerate(ops)}
    out = hp.optimize(ops, opt_level=level, num_threads=threads)
    assert len(set(map(id, out))) == len(out)
    own = [position.get(id(op), -1) for op in out]
    assert 1000 < own.count(-1) < len(out)
    assert digest("\n".join(
        f"{type(op).__name__} {op.name} {list(op.targets)} {[p.hex() for p in op.arg_value]}"
        for op in out)) == items
    assert digest(repr(own)) == made


def test_a_large_serial_call_finds_the_callers_objects_without_its_list_of_copies():
    # From half a million gates a serial call frees its list of copies once the graph holds
    # them and finds each copy again at its place in the blocks. A measurement is copied on its
    # own, which keeps the list: at the end of the circuit it changes nothing before it, so the
    # two calls must agree item for item, down to which of the caller's objects comes back.
    ops = merging_circuit((1 << 19) + 5000, 7)
    position = {id(op): i for i, op in enumerate(ops)}

    def items(out):
        return [(position.get(id(op), -1), type(op).__name__, op.name, list(op.targets),
                 [p.hex() for p in op.arg_value]) for op in out]

    for level in (1, 2):
        measure = hp.Measure([0], [0])
        given_up = hp.optimize(ops, opt_level=level, num_threads=1)
        kept = hp.optimize(ops + [measure], opt_level=level, num_threads=1)
        assert kept[-1] is measure
        assert items(given_up) == items(kept[:-1])
        assert 1000 < sum(1 for op in given_up if id(op) not in position) < len(given_up)


@pytest.mark.parametrize("threads, count", [(1, 3000), (2, 70000)])
@pytest.mark.parametrize("spacing", [100, 1000003])
def test_far_apart_qubits_optimize_as_their_dense_twin(threads, count, spacing):
    # What the copies tell of the ids in use (gathered range by range when several threads
    # copy them) decides the dense renumbering: a circuit on far-apart ids gives what its twin
    # on 0..79 gives, on the far ids, with the caller's own objects in the same places. Ids a
    # hundred apart are listed in a table by id; ids a million apart are sorted instead. The
    # second half of the list acts on qubits the first never touches, so that each half's
    # ids must reach the decision.
    def far(q):
        return spacing * q + 3

    dense = merging_circuit(count // 2, 5) + [
        hp.create_gate(op.name, [q + 40 for q in op.targets], list(op.arg_value))
        for op in merging_circuit(count - count // 2, 6)]
    sparse = [hp.create_gate(op.name, [far(q) for q in op.targets], list(op.arg_value))
              for op in dense]
    dense_at = {id(op): i for i, op in enumerate(dense)}
    sparse_at = {id(op): i for i, op in enumerate(sparse)}
    for level in (1, 2):
        want = hp.optimize(dense, opt_level=level, num_threads=threads)
        got = hp.optimize(sparse, opt_level=level, num_threads=threads)
        assert [(op.name, [far(q) for q in op.targets], list(op.arg_value)) for op in want] == \
            [(op.name, list(op.targets), list(op.arg_value)) for op in got]
        assert [dense_at.get(id(op), -1) for op in want] == \
            [sparse_at.get(id(op), -1) for op in got]


@pytest.mark.parametrize("threads", [1, 2])
def test_measurements_and_repeated_objects_come_back_as_given(threads):
    # Measurements (mid-circuit ones in the work, final ones held out) and an object given at
    # several places, spread over a list of many thousands, each come back as given.
    rng = random.Random(11)
    ops = reorderable_circuit(70000, 9)
    repeated = hp.RY([40], [0.5])
    extras = [hp.Measure([rng.randrange(30)]) for _ in range(300)]
    extras += [hp.Measure([q]) for q in range(30, 40)]
    for op in extras:
        ops.insert(rng.randrange(len(ops) + 1), op)
    for q in (3, 4, 5):  # a cx after each keeps the three apart
        at = rng.randrange(len(ops) + 1)
        ops[at:at] = [repeated, hp.CX([40, q])]
    out = hp.optimize(ops, opt_level=1, num_threads=threads)
    ids = set(map(id, ops))
    assert all(id(op) in ids for op in out)
    assert sum(op is repeated for op in out) == 3
    measured = [op for op in out if type(op) is hp.Measure]
    assert sorted(map(id, measured)) == sorted(id(op) for op in extras[:310])


def test_mid_circuit_measurement_stays_in_place():
    ops = [hp.X([0]), hp.Measure([0]), hp.X([0])]
    out = hp.optimize(ops)
    assert all(a is b for a, b in zip(out, ops, strict=True))


def test_with_analysis():
    ops, metrics = hp.optimize_with_analysis([])
    assert ops == []
    assert type(metrics) is hp.OptimizeMetrics
    assert metrics.pass_reduced == dict.fromkeys(sorted(LEVEL1), 0)
    assert set(metrics.pass_time_ms) == LEVEL1
    assert all(isinstance(v, float) and v >= 0 for v in metrics.pass_time_ms.values())

    result = hp.optimize_with_analysis([hp.H([0]), hp.H([0]), hp.X([1])], opt_level=2)
    assert type(result) is tuple and len(result) == 2
    out, metrics = result
    assert [type(op) for op in out] == [hp.X]
    assert metrics.pass_reduced["InverseCancellation"] == 2
    assert not any(key.startswith("_") for key in metrics.pass_reduced)
    first = metrics.pass_time_ms
    assert first == metrics.pass_time_ms and first is not metrics.pass_time_ms
    first.clear()
    assert metrics.pass_time_ms
    with pytest.raises(AttributeError):
        metrics.pass_reduced = {}
    with pytest.raises(TypeError):
        hp.OptimizeMetrics()


def test_level3_results_are_gate_classes():
    out, metrics = hp.optimize_with_analysis([hp.H([0]), hp.T([0]), hp.CZ([0, 1])], opt_level=3,
                                             basis_gates={"u3", "cx"})
    assert {type(op) for op in out} <= {hp.U3, hp.CX}
    assert any(type(op) is hp.CX for op in out)
    assert "UnitarySynthesis" in metrics.pass_reduced


def test_basis_gates_forms():
    pair = [hp.H([0]), hp.H([0])]
    # The synthesis bases select the unitary synthesis alone: it keeps a cz pair of the basis,
    # which the ordinary list cancels.
    cz_pair = [hp.CZ([0, 1]), hp.CZ([0, 1])]
    for basis in ({"u", "cz"}, ["u", "cz"], ("u3", "cz"), frozenset({"u", "cz"})):
        assert len(hp.optimize(cz_pair, basis_gates=basis)) == 2
    assert hp.optimize(cz_pair, basis_gates={"u", "cz", "measure"}) == []
    assert hp.optimize(pair, basis_gates=set()) == []


@pytest.mark.parametrize("kwargs", [
    {"verbose": 1}, {"fast_mode": 0}, {"num_threads": -1}, {"opt_level": 2**31},
    {"basis_gates": ["u", 3]}, {"basis_gates": 5}, {"opt_level": "1"},
])
def test_conversion_errors(kwargs):
    with pytest.raises(TypeError):
        hp.optimize([hp.H([0])], **kwargs)
    with pytest.raises(TypeError):
        hp.optimize_with_analysis([hp.H([0])], **kwargs)


def test_errors():
    for level in (4, -1):
        with pytest.raises(RuntimeError) as info:
            hp.optimize([hp.H([0])], opt_level=level)
        assert str(info.value) == f"Unsupported optimization level: {level}"
    with pytest.raises(RuntimeError, match="^Unsupported optimization level: 7$"):
        hp.optimize_with_analysis([], opt_level=7)
    with pytest.raises(TypeError, match=r"ir\[1\] must be an operation, not None"):
        hp.optimize([hp.H([0]), None])
    with pytest.raises(TypeError):
        hp.optimize([1])
    cx = hp.CX([0, 1])
    cx.targets = [1, 1]
    with pytest.raises(ValueError, match="^duplicate qubit argument 1$"):
        hp.optimize([cx])
    with pytest.raises(IndexError, match="^Invalid qubit index -1 in operation: h$"):
        hp.optimize([hp.H([-1])])


@pytest.mark.parametrize("threads", [1, 2, 4])
def test_the_first_faulty_operation_is_reported_at_any_thread_count(threads):
    # Long enough for several threads to take and check the copies; the faults sit in
    # different threads' ranges, the later ones first in the range of their own thread.
    ops = [hp.H([q % 50]) for q in range(120000)]
    ops[119990] = hp.H([-5])
    ops[70000] = hp.create_gate("rz", [3], [float("nan")])
    ops[95000] = hp.H([-4])
    with pytest.raises(ValueError, match="^Invalid parameter for gate rz: nan is not a finite"):
        hp.optimize(ops, num_threads=threads)
    ops[70000] = hp.H([-3])
    with pytest.raises(IndexError, match="^Invalid qubit index -3 in operation: h$"):
        hp.optimize(ops, num_threads=threads)


def test_threads_give_a_valid_result():
    # Large enough for two threads: the result keeps the gate count no larger.
    ops = [hp.H([q % 50]) for q in range(70000)]
    out = hp.optimize(ops, num_threads=2)
    assert len(out) <= len(ops)
    assert all(type(op) is hp.H for op in out)
    out, metrics = hp.optimize_with_analysis(ops, num_threads=2)
    if len(out) != 0:  # a chunk boundary may keep one h per qubit
        assert metrics.pass_reduced == {}


def test_other_threads_run_while_it_optimizes():
    # A circuit the native call takes a while on and that converts back quickly.
    count = 20000
    while True:
        ops = [hp.RZ([q % 7], [0.1]) for q in range(count)]
        start = time.perf_counter()
        hp.optimize(ops)
        if time.perf_counter() - start > 0.3 or count > 2_000_000:
            break
        count *= 2
    # With the lock held for the call, no tick could fall in its middle half.
    _, ran = other_threads_run_during(lambda: hp.optimize(ops))
    assert ran


def test_angles_survive_the_round_trip():
    out = hp.optimize([hp.CRZ([0, 1], [math.pi]), hp.CRZ([0, 1], [math.pi])])
    assert len(out) == 1 and type(out[0]) is hp.CRZ
    assert out[0].arg_value == [pytest.approx(2 * math.pi)]


@pytest.mark.parametrize("level", [1, 2])
def test_made_operations_outlive_the_input_and_its_copies(level):
    # Rotations that merge and h-z-h stretches that become x: the work makes new operations
    # from its copies of the input, and those must stand alone once the call is over.
    ops = []
    for q in range(3):
        ops += [hp.RZ([q], [0.25]), hp.RZ([q], [0.5]), hp.H([q]), hp.Z([q]), hp.H([q]),
                hp.CX([q, (q + 1) % 3])]
    out = hp.optimize(ops, opt_level=level, num_threads=1)
    del ops
    gc.collect()
    seen = sorted((op.name, tuple(op.targets), tuple(round(a, 12) for a in op.arg_value))
                  for op in out)
    assert seen == sorted([("rz", (q,), (0.75,)) for q in range(3)]
                          + [("x", (q,), ()) for q in range(3)]
                          + [("cx", (q, (q + 1) % 3), ()) for q in range(3)])


def varied_circuit(count, seed, changed=False):
    # The gates of merging_circuit with wider gates, three-angle rotations and measurements
    # among them, so that a place in the list holds another class, more targets or more
    # angles than it did in an earlier call; `changed` then gives some of the objects other
    # targets and angles, as another thread could between calls.
    rng = random.Random(seed)
    ops = merging_circuit(count, seed)
    for i in rng.sample(range(count), count // 10):
        pick = rng.randrange(3)
        if pick == 0:
            ops[i] = hp.create_gate("ccx", rng.sample(range(40), 3), [])
        elif pick == 1:
            angles = [rng.uniform(-3.0, 3.0) for _ in range(3)]
            ops[i] = hp.create_gate("u3", [rng.randrange(40)], angles)
        else:
            ops[i] = hp.Measure([rng.randrange(40)])
    for op in ops[::7] if changed else []:
        if op.name in ("rz", "rx"):
            op.arg_value = [op.arg_value[0] / 3.0]
        elif op.name in ("cx", "cz", "swap"):
            op.targets = list(reversed(op.targets))
    return ops


def described(out, ops):
    position = {id(op): i for i, op in enumerate(ops)}
    return [(type(op).__name__, op.name, list(op.targets), [p.hex() for p in op.arg_value],
             position.get(id(op), -1)) for op in out]


def call_result(out, ops, digest):
    text = repr(described(out, ops))
    return hashlib.sha256(text.encode()).hexdigest() if digest else text


def expect_each_call_as_in_a_fresh_interpreter(steps, digest):
    # Each (level, count, seed, changed, threads) call of `steps`, made one after another here,
    # against the same call made first in a fresh interpreter: items, values and which of the
    # caller's objects come back (as a hash of them where `digest`).
    in_a_row = []
    for level, count, seed, changed, threads in steps:
        ops = varied_circuit(count, seed, changed)
        out = hp.optimize(ops, opt_level=level, num_threads=threads)
        in_a_row.append(call_result(out, ops, digest))
    here = os.path.dirname(os.path.abspath(__file__))
    for (level, count, seed, changed, threads), got in zip(steps, in_a_row):
        fresh = run_python(
            f"import sys\nsys.path.insert(0, {here!r})\nimport test_optimize as t\n"
            f"ops = t.varied_circuit({count}, {seed}, {changed})\n"
            f"out = t.hp.optimize(ops, opt_level={level}, num_threads={threads})\n"
            f"print(t.call_result(out, ops, {digest}))",
            os.path.dirname(hp.__file__))
        assert fresh.returncode == 0, fresh.stderr
        assert got == fresh.stdout.strip(), (level, count, seed, changed, threads)


def test_calls_in_a_row_give_what_each_gives_in_a_fresh_interpreter():
    # One call after another, of other lengths, other gates at the same places, the caller's
    # objects changed between calls and a threaded call among serial ones, must each give what
    # the same call gives as the first of a fresh interpreter.
    expect_each_call_as_in_a_fresh_interpreter(
        [(1, 9000, 21, False, 1), (1, 5000, 22, False, 1), (2, 12000, 23, False, 1),
         (1, 9000, 21, True, 1), (2, 700, 24, False, 1), (1, 9000, 22, False, 2),
         (1, 9000, 22, False, 1)], digest=False)


def test_threaded_calls_among_serial_ones_give_what_each_gives_in_a_fresh_interpreter():
    # Long enough that num_threads above 1 runs in chunks: a threaded call writes over the
    # copies a serial call left and leaves its own for the next, serial or threaded, so each
    # call must still give what it gives as the first of a fresh interpreter.
    expect_each_call_as_in_a_fresh_interpreter(
        [(1, 9000, 31, False, 1), (1, 70000, 32, False, 2), (1, 70000, 32, True, 1),
         (2, 64000, 33, False, 3), (1, 70000, 34, False, 2), (1, 9000, 31, True, 2),
         (2, 66000, 35, False, 1)], digest=True)


def test_level_3_calls_in_a_row_give_what_each_gives_in_a_fresh_interpreter():
    # The synthesis makes most of a level-3 result and passes the rest of the caller's
    # operations on: calls at level 3 among calls at the other levels, on copies an earlier call
    # left, must each give what they give as the first call of a fresh interpreter.
    expect_each_call_as_in_a_fresh_interpreter(
        [(3, 9000, 51, False, 1), (3, 5000, 52, False, 1), (1, 9000, 51, True, 1),
         (3, 9000, 51, True, 1), (2, 700, 53, False, 1), (3, 9000, 52, False, 2),
         (3, 9000, 52, False, 1)], digest=False)


@pytest.mark.parametrize("level", [1, 2, 3])
def test_a_result_stays_as_it_was_when_the_next_call_writes_over_the_copies(level):
    # The next call of as many operations writes its copies where this call's were: no object
    # of this call's result may be one of them.
    ops = varied_circuit(6000, 61)
    out = hp.optimize(ops, opt_level=level, num_threads=1)
    before = described(out, ops)
    hp.optimize(varied_circuit(6000, 62, changed=True), opt_level=level, num_threads=1)
    gc.collect()
    assert described(out, ops) == before


def test_serial_calls_on_several_python_threads_at_once_give_each_its_own_result():
    # Serial calls overlap while each runs without the interpreter lock; whichever takes the
    # copies an earlier call left, each must give what it gives alone.
    circuits = [varied_circuit(4000 + 1500 * k, 40 + k) for k in range(4)]
    alone = [described(hp.optimize(ops, opt_level=1 + k % 2, num_threads=1), ops)
             for k, ops in enumerate(circuits)]
    results = [[] for _ in circuits]

    def work(k):
        for _ in range(6):
            out = hp.optimize(circuits[k], opt_level=1 + k % 2, num_threads=1)
            results[k].append(described(out, circuits[k]))

    workers = [threading.Thread(target=work, args=(k,)) for k in range(len(circuits))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for k, got in enumerate(results):
        assert got == [alone[k]] * 6, k
