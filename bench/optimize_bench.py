"""Optimization speed at levels 1 and 2 next to Qiskit, on the same circuits.

Generates random circuits (default 10^3, 10^4 and 10^5 gates on 100 qubits; pass --gates to
add 10^6) and times both sides in one process over --rounds interleaved rounds (the side that
goes first alternates), reporting the median, the spread (fastest and slowest round) and the
output size (gates, two-qubit gates, depth) beside each time. Our time includes building the
Python result list.

Level 1 (--levels 1): circuits of the gates the level-1 passes rewrite, with about a third of
the gates repeating or inverting the gate just before them on the same qubits.
  - ours, one thread:  high_performance.optimize(ops, opt_level=1, num_threads=1)
  - ours, all threads: high_performance.optimize(ops, opt_level=1, num_threads=0), with
    --all-threads
  - Qiskit: a PassManager looping InverseCancellation (h, x, y, z, cx, cz, swap, ccx and the
    pairs s/sdg, t/tdg) and Optimize1qGatesDecomposition until the size stops changing
    (Size, FixedPoint), which is the optimization loop of Qiskit's level 1 without a coupling
    map, layout or basis translation.

Level 2 (--levels 2): circuits of h, x, s, sdg, t, tdg, z, rz, cx, cz and swap, where about a
third of the draws plant a small sub-circuit that the level-2 passes rewrite (h s h, a cx
conjugated by h, rz gates on both sides of commuting cx gates, cx pairs around commuting
gates).
  - ours, one thread:  high_performance.optimize(ops, opt_level=2, num_threads=1)
  - ours, all threads: high_performance.optimize(ops, opt_level=2, num_threads=0), with
    --all-threads
  - Qiskit: qiskit.transpile(qc, optimization_level=2), no coupling map, no basis.

    PYTHONPATH=build/release/src python3 bench/optimize_bench.py [--gates 1000,10000,100000]
        [--qubits 100] [--rounds 5] [--levels 1,2] [--all-threads]
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

GATES = [
    ("h", 1, 0), ("x", 1, 0), ("y", 1, 0), ("z", 1, 0), ("s", 1, 0), ("sdg", 1, 0),
    ("t", 1, 0), ("tdg", 1, 0), ("rx", 1, 1), ("ry", 1, 1), ("rz", 1, 1), ("cx", 2, 0),
    ("cz", 2, 0), ("swap", 2, 0), ("crz", 2, 1), ("ccx", 3, 0),
]
INVERSE = {"s": "sdg", "sdg": "s", "t": "tdg", "tdg": "t"}


def write_circuit(path, qubits, gates, seed=7):
    rng = random.Random(seed)
    lines = []
    previous = None
    for _ in range(gates):
        if previous is not None and rng.random() < 0.35:
            name, targets, params = previous
            name = INVERSE.get(name, name)
            params = [rng.uniform(-3.14, 3.14) for _ in params]
        else:
            name, arity, nparams = rng.choice(GATES)
            targets = rng.sample(range(qubits), arity)
            params = [rng.uniform(-3.14, 3.14) for _ in range(nparams)]
        previous = (name, targets, params)
        lines.append(" ".join([name, str(len(targets)), str(len(params))]
                              + [str(t) for t in targets] + [repr(p) for p in params]))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


# Level 2: gates on local wires 0..2, laid on random distinct qubits.
MOTIFS = [
    [("h", [0]), ("s", [0]), ("h", [0])],
    [("h", [0]), ("sdg", [0]), ("h", [0])],
    [("h", [0]), ("h", [1]), ("cx", [0, 1]), ("h", [0]), ("h", [1])],
    [("h", [1]), ("s", [1]), ("cx", [0, 1]), ("sdg", [1]), ("h", [1])],
    [("rz", [0]), ("cx", [0, 1]), ("rz", [0])],
    [("rz", [1]), ("cx", [0, 1]), ("rz", [1]), ("cx", [0, 1]), ("rz", [1])],
    [("t", [0]), ("h", [0]), ("x", [0]), ("h", [0]), ("tdg", [0])],
    [("cx", [0, 1]), ("rz", [0]), ("x", [1]), ("cx", [0, 1])],
    [("cx", [0, 1]), ("cx", [0, 2]), ("cx", [0, 1])],
    [("cx", [0, 1]), ("h", [1]), ("cx", [1, 2]), ("h", [1]), ("cx", [0, 1])],
]
LEVEL2_GATES = [
    ("h", 1, 0), ("x", 1, 0), ("z", 1, 0), ("s", 1, 0), ("sdg", 1, 0), ("t", 1, 0),
    ("tdg", 1, 0), ("rz", 1, 1), ("cx", 2, 0), ("cz", 2, 0), ("swap", 2, 0),
]


def write_level2_circuit(path, qubits, gates, seed=11):
    rng = random.Random(seed)
    lines = []

    def emit(name, targets):
        params = [rng.uniform(-3.14, 3.14)] if name == "rz" else []
        lines.append(" ".join([name, str(len(targets)), str(len(params))]
                              + [str(t) for t in targets] + [repr(p) for p in params]))

    while len(lines) < gates:
        if rng.random() < 0.35:
            wires = rng.sample(range(qubits), 3)
            for name, local in rng.choice(MOTIFS):
                emit(name, [wires[w] for w in local])
        else:
            name, arity, _ = rng.choice(LEVEL2_GATES)
            emit(name, rng.sample(range(qubits), arity))
    with open(path, "w") as out:
        out.write("\n".join(lines[:gates]) + "\n")


CHILD = r"""
import json, statistics, sys, time

def gates(path):
    for line in open(path):
        f = line.split()
        arity, nparams = int(f[1]), int(f[2])
        yield f[0], [int(t) for t in f[3:3 + arity]], [float(p) for p in f[3 + arity:3 + arity + nparams]]

path, qubits, rounds, level = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
all_threads = sys.argv[5] == "1"
import high_performance as hp
from qiskit import QuantumCircuit, transpile
qc = QuantumCircuit(qubits)
for name, targets, params in gates(path):
    getattr(qc, name)(*params, *targets)
ops = [hp.create_gate(name, targets, params) for name, targets, params in gates(path)]

if level == 2:
    def run_qiskit():
        return transpile(qc, optimization_level=2)
else:
    from qiskit.circuit.library import (HGate, XGate, YGate, ZGate, CXGate, CZGate, SwapGate,
                                        CCXGate, SGate, SdgGate, TGate, TdgGate)
    from qiskit.passmanager.flow_controllers import DoWhileController
    from qiskit.transpiler import PassManager
    from qiskit.transpiler.passes import (FixedPoint, InverseCancellation,
                                          Optimize1qGatesDecomposition, Size)
    def run_qiskit():
        rules = [HGate(), XGate(), YGate(), ZGate(), CXGate(), CZGate(), SwapGate(), CCXGate(),
                 (SGate(), SdgGate()), (TGate(), TdgGate())]
        pm = PassManager()
        pm.append(DoWhileController(
            [InverseCancellation(rules), Optimize1qGatesDecomposition(), Size(),
             FixedPoint("size")],
            do_while=lambda property_set: not property_set["size_fixed_point"]))
        return pm.run(qc)

def ours(threads):
    # The Python list the caller receives is part of the time.
    return lambda: hp.optimize(ops, opt_level=level, num_threads=threads)

def our_size(out):
    depth = {}
    for op in out:
        targets = list(op.targets)
        d = 1 + max((depth.get(t, 0) for t in targets), default=0)
        for t in targets:
            depth[t] = d
    return {"gates": len(out), "2q": sum(1 for op in out if len(op.targets) == 2),
            "depth": max(depth.values(), default=0)}

def qiskit_size(out):
    return {"gates": out.size(), "2q": out.num_nonlocal_gates(), "depth": out.depth()}

sides = [("qiskit", run_qiskit, qiskit_size), ("ours1", ours(1), our_size)]
if all_threads:
    sides.append(("ours_all", ours(0), our_size))
times = {name: [] for name, _, _ in sides}
sizes = {}
for r in range(rounds):
    # Alternate who goes first so that neither side always runs on a warmer machine.
    order = sides if r % 2 == 0 else sides[::-1]
    for name, run, size in order:
        t0 = time.perf_counter()
        out = run()
        times[name].append(time.perf_counter() - t0)
        if name not in sizes:
            sizes[name] = size(out)
        del out
result = {"before": len(ops)}
for name in times:
    t = times[name]
    result[name] = {"median": statistics.median(t), "min": min(t), "max": max(t), **sizes[name]}
print(json.dumps(result))
"""


def measure(path, qubits, rounds, level, all_threads):
    done = subprocess.run([sys.executable, "-c", CHILD, path, str(qubits), str(rounds),
                           str(level), "1" if all_threads else "0"],
                          capture_output=True, text=True, env=dict(os.environ))
    if done.returncode != 0:
        sys.exit(f"bench failed:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gates", default="1000,10000,100000")
    parser.add_argument("--qubits", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--levels", default="1,2")
    parser.add_argument("--all-threads", action="store_true",
                        help="also time our optimizer on every hardware thread")
    args = parser.parse_args()
    labels = {"qiskit": "Qiskit", "ours1": "ours 1 thr", "ours_all": "ours all thr"}
    writers = {1: write_circuit, 2: write_level2_circuit}
    with tempfile.TemporaryDirectory() as tmp:
        for level in [int(v) for v in args.levels.split(",")]:
            peer = "Qiskit's level-1 loop" if level == 1 else "qiskit.transpile level 2"
            print(f"level-{level} optimization vs {peer}, {args.qubits} qubits, "
                  f"{args.rounds} interleaved rounds in one process, median (min-max), "
                  f"{os.cpu_count()} hardware threads")
            header = (f"{'gates':>8} | {'side':<12} {'median s':>9} {'min-max s':>17} | "
                      f"{'gates':>7} {'2q':>6} {'depth':>6} | {'vs Qiskit':>9}")
            print(header)
            print("-" * len(header))
            for gates in [int(g) for g in args.gates.split(",")]:
                path = os.path.join(tmp, f"l{level}_c{gates}.txt")
                writers[level](path, args.qubits, gates)
                result = measure(path, args.qubits, args.rounds, level, args.all_threads)
                qiskit_time = result["qiskit"]["median"]
                for side in ("qiskit", "ours1", "ours_all"):
                    if side not in result:
                        continue
                    r = result[side]
                    spread = f"{r['min']:.4f}-{r['max']:.4f}"
                    print(f"{gates:>8} | {labels[side]:<12} {r['median']:>9.4f} {spread:>17} | "
                          f"{r['gates']:>7} {r['2q']:>6} {r['depth']:>6} | "
                          f"{qiskit_time / r['median']:>8.2f}x", flush=True)
            print()


if __name__ == "__main__":
    main()
