"""Peak memory of optimization at levels 1 and 2 next to Qiskit, on the circuits of
bench/optimize_bench.py.

Every measurement runs in a child process of its own that imports only its side's library,
builds the input (our list of operations, or Qiskit's QuantumCircuit) from the circuit file, and
makes one call while holding its result:
  - ours:   high_performance.optimize(ops, opt_level=L, num_threads=1); the Python result list
            is held while the peak is read
  - Qiskit: level 1, the loop of bench/optimize_bench.py (InverseCancellation and
            Optimize1qGatesDecomposition until the size stops changing); with
            --qiskit-transpile also qiskit.transpile(qc, optimization_level=1); level 2,
            qiskit.transpile(qc, optimization_level=2); no coupling map, no basis
Figures per child: the resident size after the imports, after the input was built, and the
peak resident size of the process (getrusage ru_maxrss). "call" is the peak minus the resident
size after the input, that is what the call and the held result added; "total" is the whole
peak including the interpreter, the library and the input. Both are given in bytes per input
gate; "input" is what building the input added. The "vs Q" columns divide a side's figure by
Qiskit's, so below 1.00x is less memory than Qiskit. The children run in interleaved rounds
(the side that goes first alternates) and every figure is the median with the spread (smallest
and largest) over the rounds.

    PYTHONPATH=build/release/src python3 bench/optimize_memory_bench.py
        [--gates 100000,1000000] [--qubits 100] [--rounds 3] [--levels 1,2] [--qiskit-transpile]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from optimize_bench import write_circuit, write_level2_circuit  # noqa: E402

CHILD = r"""
import gc, json, resource, sys

def rss_kb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0

def gates(path):
    for line in open(path):
        f = line.split()
        arity, nparams = int(f[1]), int(f[2])
        yield f[0], [int(t) for t in f[3:3 + arity]], [float(p) for p in f[3 + arity:3 + arity + nparams]]

path, qubits, level, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
if side == "ours":
    import high_performance as hp
else:
    from qiskit import QuantumCircuit, transpile
gc.collect()
imports_kb = rss_kb()

if side == "ours":
    ops = [hp.create_gate(name, targets, params) for name, targets, params in gates(path)]
    count = len(ops)
    run = lambda: hp.optimize(ops, opt_level=level, num_threads=1)
else:
    qc = QuantumCircuit(qubits)
    for name, targets, params in gates(path):
        getattr(qc, name)(*params, *targets)
    count = qc.size()
    if side == "qiskit_transpile" or level == 2:
        run = lambda: transpile(qc, optimization_level=level)
    else:
        from qiskit.circuit.library import (HGate, XGate, YGate, ZGate, CXGate, CZGate,
                                            SwapGate, CCXGate, SGate, SdgGate, TGate, TdgGate)
        from qiskit.passmanager.flow_controllers import DoWhileController
        from qiskit.transpiler import PassManager
        from qiskit.transpiler.passes import (FixedPoint, InverseCancellation,
                                              Optimize1qGatesDecomposition, Size)
        def run():
            rules = [HGate(), XGate(), YGate(), ZGate(), CXGate(), CZGate(), SwapGate(),
                     CCXGate(), (SGate(), SdgGate()), (TGate(), TdgGate())]
            pm = PassManager()
            pm.append(DoWhileController(
                [InverseCancellation(rules), Optimize1qGatesDecomposition(), Size(),
                 FixedPoint("size")],
                do_while=lambda property_set: not property_set["size_fixed_point"]))
            return pm.run(qc)
gc.collect()
input_kb = rss_kb()
out = run()
peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
size = len(out) if side == "ours" else out.size()
print(json.dumps({"gates": count, "imports_kb": imports_kb, "input_kb": input_kb,
                  "peak_kb": peak_kb, "out_gates": size}))
"""


def measure(path, qubits, level, side):
    done = subprocess.run([sys.executable, "-c", CHILD, path, str(qubits), str(level), side],
                          capture_output=True, text=True, env=dict(os.environ))
    if done.returncode != 0:
        sys.exit(f"bench failed ({side}):\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def spread(values):
    return statistics.median(values), min(values), max(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gates", default="100000,1000000")
    parser.add_argument("--qubits", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--levels", default="1,2")
    parser.add_argument("--qiskit-transpile", action="store_true",
                        help="at level 1 also measure qiskit.transpile(optimization_level=1)")
    args = parser.parse_args()
    writers = {1: write_circuit, 2: write_level2_circuit}
    labels = {"qiskit": "Qiskit", "qiskit_transpile": "Qiskit tr.", "ours": "ours 1 thr"}
    with tempfile.TemporaryDirectory() as tmp:
        for level in [int(v) for v in args.levels.split(",")]:
            sides = ["qiskit", "ours"]
            if level == 1 and args.qiskit_transpile:
                sides.insert(1, "qiskit_transpile")
            print(f"level-{level} peak memory, {args.qubits} qubits, one child process per "
                  f"measurement, {args.rounds} interleaved rounds, median (min-max), bytes per "
                  f"input gate")
            header = (f"{'gates':>8} | {'side':<11} {'call B/gate':>11} {'min-max':>13} | "
                      f"{'total B/gate':>12} {'min-max':>13} | {'input B/g':>9} | "
                      f"{'out gates':>9} | {'call vs Q':>9} {'total vs Q':>10}")
            print(header)
            print("-" * len(header))
            for gates in [int(g) for g in args.gates.split(",")]:
                path = os.path.join(tmp, f"l{level}_c{gates}.txt")
                writers[level](path, args.qubits, gates)
                runs = {side: [] for side in sides}
                for r in range(args.rounds):
                    for side in (sides if r % 2 == 0 else sides[::-1]):
                        runs[side].append(measure(path, args.qubits, level, side))
                figures = {}
                for side in sides:
                    n = runs[side][0]["gates"]
                    call = [(m["peak_kb"] - m["input_kb"]) * 1024 / n for m in runs[side]]
                    total = [m["peak_kb"] * 1024 / n for m in runs[side]]
                    inp = [(m["input_kb"] - m["imports_kb"]) * 1024 / n for m in runs[side]]
                    figures[side] = (spread(call), spread(total), statistics.median(inp),
                                     runs[side][0]["out_gates"])
                q_call, q_total = figures["qiskit"][0][0], figures["qiskit"][1][0]
                for side in sides:
                    (c, c_lo, c_hi), (t, t_lo, t_hi), inp, out_gates = figures[side]
                    print(f"{gates:>8} | {labels[side]:<11} {c:>11.0f} "
                          f"{f'{c_lo:.0f}-{c_hi:.0f}':>13} | {t:>12.0f} "
                          f"{f'{t_lo:.0f}-{t_hi:.0f}':>13} | {inp:>9.0f} | {out_gates:>9} | "
                          f"{c / q_call:>8.2f}x {t / q_total:>9.2f}x", flush=True)
            print()


if __name__ == "__main__":
    main()
