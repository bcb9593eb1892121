"""Basis translation speed of Decomposer next to Qiskit's BasisTranslator, on the same circuits.

Generates seeded random circuits over all fifty gate kinds (default 10^4 and 10^5 gates on 20
qubits; add 1000000 to --sizes for the largest, about two minutes a round) and translates each
into the basis {cx, rz, sx, x}:

- high_performance from Python: Decomposer().get_decompose_rules(gate names present, basis)
  and then apply_decompose_rules(circuit, table), list of operation objects in and out;
- high_performance natively: the same two calls from C++ (bench/translate_bench_driver.cpp,
  compiled here against the static library of --build-dir), without Python objects;
- Qiskit: its translation stage on a QuantumCircuit built from the same gates, with the
  standard equivalence library: HighLevelSynthesis (needed for c3x and c4x, which Qiskit keeps
  as multi-controlled X without equivalence rules) followed by BasisTranslator. The table shows
  the whole run (DAG conversion in and out, both passes) and BasisTranslator's run alone.

Prints time (best of --repeat), output gate counts and the speed ratios: the Python call
against Qiskit's whole run, and the native call against BasisTranslator's run alone.

    PYTHONPATH=build/release/src python3 bench/translate_bench.py \
        [--sizes 10000 100000 1000000] [--qubits 20] [--repeat 3] [--build-dir build/release]
"""

import argparse
import os
import pathlib
import random
import subprocess
import tempfile
import time

import high_performance as hp

BASIS = ["cx", "rz", "sx", "x"]

# (name, qubits, parameters) of the fifty gates.
GATES = [
    ("x", 1, 0), ("y", 1, 0), ("z", 1, 0), ("h", 1, 0), ("s", 1, 0), ("t", 1, 0), ("p", 1, 1),
    ("u", 1, 3), ("r", 1, 2), ("rx", 1, 1), ("ry", 1, 1), ("rz", 1, 1), ("sx", 1, 0),
    ("sxdg", 1, 0), ("id", 1, 0), ("sdg", 1, 0), ("tdg", 1, 0), ("u1", 1, 1), ("u2", 1, 2),
    ("u3", 1, 3), ("ch", 2, 0), ("crx", 2, 1), ("cry", 2, 1), ("crz", 2, 1), ("cx", 2, 0),
    ("cy", 2, 0), ("cz", 2, 0), ("swap", 2, 0), ("iswap", 2, 0), ("cu1", 2, 1), ("cp", 2, 1),
    ("cs", 2, 0), ("csdg", 2, 0), ("cu3", 2, 3), ("ecr", 2, 0), ("dcx", 2, 0), ("csx", 2, 0),
    ("cu", 2, 4), ("rxx", 2, 1), ("ryy", 2, 1), ("rzz", 2, 1), ("rzx", 2, 1), ("ccx", 3, 0),
    ("ccz", 3, 0), ("cswap", 3, 0), ("rccx", 3, 0), ("rc3x", 4, 0), ("c3x", 4, 0),
    ("c3sqrtx", 4, 0), ("c4x", 5, 0),
]


def generate(gates, qubits, seed):
    rng = random.Random(seed)
    spec = []
    for _ in range(gates):
        name, arity, nparams = rng.choice(GATES)
        spec.append((name, rng.sample(range(qubits), arity),
                     [rng.uniform(-3.14, 3.14) for _ in range(nparams)]))
    return spec


def qiskit_circuit(spec, qubits):
    import qiskit.circuit.library as lib
    from qiskit import QuantumCircuit
    from qiskit.circuit.library.standard_gates import get_standard_gate_name_mapping

    classes = {name: type(gate) for name, gate in get_standard_gate_name_mapping().items()}
    classes.update(rc3x=lib.RC3XGate, c3x=lib.C3XGate, c3sqrtx=lib.C3SXGate, c4x=lib.C4XGate)
    circuit = QuantumCircuit(qubits)
    for name, targets, params in spec:
        circuit.append(classes[name](*params), targets)
    return circuit


def best_of(repeat, run):
    best, result = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def bench_ours(spec, repeat):
    ops = [hp.create_gate(name, targets, params) for name, targets, params in spec]
    names = sorted({name for name, _, _ in spec})
    decomposer = hp.Decomposer()

    def run():
        table, _ = decomposer.get_decompose_rules(names, BASIS)
        return decomposer.apply_decompose_rules(ops, table)

    seconds, out = best_of(repeat, run)
    assert all(op.name in BASIS for op in out)
    return seconds, len(out)


REPO = pathlib.Path(__file__).resolve().parents[1]


def native_driver(build_dir):
    """Compiles the native driver when it is missing or older than its inputs."""
    source = REPO / "bench" / "translate_bench_driver.cpp"
    library = build_dir / "src" / "libhp_core.a"
    binary = build_dir / "translate_bench_driver"
    if not binary.exists() or binary.stat().st_mtime < max(source.stat().st_mtime,
                                                           library.stat().st_mtime):
        subprocess.run([os.environ.get("CXX", "c++"), "-O3", "-std=c++20", f"-I{REPO / 'src'}",
                        str(source), str(library), "-o", str(binary)], check=True)
    return binary


def bench_native(binary, spec, repeat):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        for name, targets, params in spec:
            f.write(f"{name} {len(targets)} {' '.join(map(str, targets))} {len(params)} "
                    f"{' '.join(repr(p) for p in params)}\n")
    try:
        out = subprocess.run([str(binary), f.name, str(repeat), *BASIS], check=True,
                             capture_output=True, text=True).stdout.split()
    finally:
        os.unlink(f.name)
    return float(out[0]), int(out[1])


def bench_qiskit(spec, qubits, repeat):
    from qiskit.circuit.equivalence_library import StandardEquivalenceLibrary
    from qiskit.converters import circuit_to_dag, dag_to_circuit
    from qiskit.transpiler.passes import BasisTranslator, HighLevelSynthesis

    circuit = qiskit_circuit(spec, qubits)
    best_total, best_bt, size = float("inf"), float("inf"), 0
    for _ in range(repeat):
        start = time.perf_counter()
        dag = circuit_to_dag(circuit)
        dag = HighLevelSynthesis(equivalence_library=StandardEquivalenceLibrary,
                                 basis_gates=BASIS).run(dag)
        bt_start = time.perf_counter()
        dag = BasisTranslator(StandardEquivalenceLibrary, BASIS).run(dag)
        bt_end = time.perf_counter()
        out = dag_to_circuit(dag)
        end = time.perf_counter()
        best_total = min(best_total, end - start)
        best_bt = min(best_bt, bt_end - bt_start)
        size = out.size()
    return best_total, best_bt, size


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[10_000, 100_000])
    parser.add_argument("--qubits", type=int, default=20)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--build-dir", type=pathlib.Path, default=REPO / "build" / "release")
    args = parser.parse_args()

    binary = native_driver(args.build_dir.resolve())
    print(f"basis {BASIS}, {args.qubits} qubits, best of {args.repeat}; times in seconds")
    header = (f"{'gates':>9} | {'ours py':>8} {'native':>8} {'ours out':>9} | {'qiskit':>8} "
              f"{'BT only':>8} {'qiskit out':>10} | {'py/qiskit':>9} {'native/BT':>9}")
    print(header)
    print("-" * len(header))
    for size in args.sizes:
        spec = generate(size, args.qubits, seed=size)
        native, native_out = bench_native(binary, spec, args.repeat)
        ours, ours_out = bench_ours(spec, args.repeat)
        assert native_out == ours_out
        total, bt, qiskit_out = bench_qiskit(spec, args.qubits, args.repeat)
        print(f"{size:>9} | {ours:>8.3f} {native:>8.3f} {ours_out:>9} | {total:>8.3f} "
              f"{bt:>8.3f} {qiskit_out:>10} | {total / ours:>8.1f}x {bt / native:>8.1f}x",
              flush=True)


if __name__ == "__main__":
    main()
