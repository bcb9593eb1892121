"""Level-3 optimization into a device basis next to Qiskit, from 10^3 gates up, on one thread.

For each size (default 10^3, 10^4 and 10^5 gates; pass --gates to add 10^6) and each circuit
kind it builds one seeded circuit in the basis (--basis u3,cx or cx,rz,sx,x):
  - qv<n>:   a quantum-volume circuit on n qubits (--qv-qubits, default 20,100) with as many
             layers as reach the size, written in the basis by Qiskit at level 0;
  - random:  random one- and two-qubit gates of the basis on --qubits qubits (default 50),
             two-qubit gates as often as all one-qubit kinds together.
Both sides get the same gates and run in one process over --rounds interleaved rounds (the side
that goes first alternates):
  - ours:   high_performance.optimize(ops, opt_level=3, basis_gates=basis, num_threads=1),
            the Python result list included;
  - Qiskit: transpile(qc, basis_gates=basis, optimization_level=3, seed_transpiler=1), no
            coupling map.
It prints the median, the spread (fastest and slowest round), the output size (gates, two-qubit
gates, depth) beside each time, our time per input gate, and the speed ratio to Qiskit.

    PYTHONPATH=build/release/src python3 bench/level3_scale_bench.py [--basis u3,cx]
        [--gates 1000,10000,100000] [--kinds qv,random] [--qv-qubits 20,100] [--qubits 50]
        [--rounds 3] [--write-qasm DIR]
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile


def write_qv(path, qubits, gates, basis, seed):
    from qiskit import transpile
    from qiskit.circuit.library import quantum_volume
    # One layer's size in the basis, then as many layers as reach the size.
    probe = transpile(quantum_volume(qubits, 1, seed=seed), basis_gates=basis,
                      optimization_level=0)
    layers = max(1, round(gates / max(1, probe.size())))
    circuit = transpile(quantum_volume(qubits, layers, seed=seed), basis_gates=basis,
                        optimization_level=0)
    write_gates(path, [(inst.operation.name, [circuit.find_bit(q).index for q in inst.qubits],
                        [float(p) for p in inst.operation.params]) for inst in circuit.data])


def write_random(path, qubits, gates, basis, seed):
    rng = random.Random(seed)
    arity = {"cx": 2, "cz": 2}
    params = {"u3": 3, "rz": 1}
    one = [name for name in basis if arity.get(name, 1) == 1]
    two = [name for name in basis if arity.get(name, 1) == 2]
    names = one + two * len(one)
    ops = []
    for _ in range(gates):
        name = rng.choice(names)
        ops.append((name, rng.sample(range(qubits), arity.get(name, 1)),
                    [rng.uniform(-3.14, 3.14) for _ in range(params.get(name, 0))]))
    write_gates(path, ops)


def write_gates(path, ops):
    with open(path, "w") as out:
        for name, targets, values in ops:
            out.write(" ".join([name, str(len(targets)), str(len(values))]
                               + [str(t) for t in targets] + [repr(v) for v in values]) + "\n")


def write_qasm(gates_path, qasm_path):
    """The same gates as OpenQASM 2.0, for the native driver bench/level3_driver.cpp."""
    lines = [line.split() for line in open(gates_path)]
    qubits = 1 + max(int(t) for f in lines for t in f[3:3 + int(f[1])])
    with open(qasm_path, "w") as out:
        out.write(f'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[{qubits}];\n')
        for f in lines:
            arity, nparams = int(f[1]), int(f[2])
            targets = ",".join(f"q[{t}]" for t in f[3:3 + arity])
            params = f[3 + arity:3 + arity + nparams]
            out.write(f"{f[0]}({','.join(params)}) {targets};\n" if params
                      else f"{f[0]} {targets};\n")


CHILD = r"""
import json, statistics, sys, time

def gates(path):
    for line in open(path):
        f = line.split()
        arity, nparams = int(f[1]), int(f[2])
        yield f[0], [int(t) for t in f[3:3 + arity]], [float(p) for p in f[3 + arity:3 + arity + nparams]]

path, rounds, basis = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(",")
import high_performance as hp
from qiskit import QuantumCircuit, transpile
listed = list(gates(path))
qubits = 1 + max(t for _, targets, _ in listed for t in targets)
from qiskit.circuit.library import CXGate, CZGate, RZGate, SXGate, U3Gate, XGate
classes = {"cx": CXGate, "cz": CZGate, "rz": RZGate, "sx": SXGate, "u3": U3Gate, "x": XGate}
qc = QuantumCircuit(qubits)
for name, targets, params in listed:
    qc.append(classes[name](*params), targets)
ops = [hp.create_gate(name, targets, params) for name, targets, params in listed]

def run_qiskit():
    return transpile(qc, basis_gates=basis, optimization_level=3, seed_transpiler=1)

def run_ours():
    # The Python list the caller receives is part of the time.
    return hp.optimize(ops, opt_level=3, basis_gates=set(basis), num_threads=1)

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

sides = [("qiskit", run_qiskit, qiskit_size), ("ours", run_ours, our_size)]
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
result = {"before": len(ops), "before_2q": sum(1 for op in ops if len(op.targets) == 2)}
for name in times:
    t = times[name]
    result[name] = {"median": statistics.median(t), "min": min(t), "max": max(t), **sizes[name]}
print(json.dumps(result))
"""


def measure(path, rounds, basis):
    done = subprocess.run([sys.executable, "-c", CHILD, path, str(rounds), ",".join(basis)],
                          capture_output=True, text=True, env=dict(os.environ))
    if done.returncode != 0:
        sys.exit(f"bench failed:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--basis", default="u3,cx")
    parser.add_argument("--gates", default="1000,10000,100000")
    parser.add_argument("--kinds", default="qv,random")
    parser.add_argument("--qv-qubits", default="20,100")
    parser.add_argument("--qubits", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--write-qasm", metavar="DIR",
                        help="also write each circuit as OpenQASM 2.0 into DIR "
                             "(<circuit>_<gates>.qasm) for bench/level3_driver")
    args = parser.parse_args()
    basis = args.basis.split(",")
    circuits = []
    for kind in args.kinds.split(","):
        if kind == "qv":
            circuits += [(f"qv{n}", n) for n in (int(q) for q in args.qv_qubits.split(","))]
        else:
            circuits.append(("random", args.qubits))
    print(f"level-3 optimization into {{{', '.join(basis)}}} vs qiskit.transpile level 3, "
          f"no coupling map, our side on one thread, {args.rounds} interleaved rounds in one "
          f"process, median (min-max)")
    header = (f"{'circuit':>8} {'gates':>8} {'2q':>7} | {'side':<6} {'median s':>9} "
              f"{'min-max s':>17} | {'gates':>7} {'2q':>6} {'depth':>6} | {'us/gate':>7} | "
              f"{'vs Qiskit':>9}")
    print(header)
    print("-" * len(header))
    with tempfile.TemporaryDirectory() as tmp:
        for gates in [int(g) for g in args.gates.split(",")]:
            for label, qubits in circuits:
                path = os.path.join(tmp, f"{label}_{gates}.txt")
                if label == "random":
                    write_random(path, qubits, gates, basis, args.seed)
                else:
                    write_qv(path, qubits, gates, basis, args.seed)
                if args.write_qasm:
                    os.makedirs(args.write_qasm, exist_ok=True)
                    write_qasm(path, os.path.join(args.write_qasm, f"{label}_{gates}.qasm"))
                result = measure(path, args.rounds, basis)
                qiskit_time = result["qiskit"]["median"]
                for side, name in (("qiskit", "Qiskit"), ("ours", "ours")):
                    r = result[side]
                    spread = f"{r['min']:.4f}-{r['max']:.4f}"
                    per_gate = 1e6 * r["median"] / result["before"]
                    print(f"{label:>8} {result['before']:>8} {result['before_2q']:>7} | "
                          f"{name:<6} {r['median']:>9.4f} {spread:>17} | {r['gates']:>7} "
                          f"{r['2q']:>6} {r['depth']:>6} | {per_gate:>7.2f} | "
                          f"{qiskit_time / r['median']:>8.2f}x", flush=True)


if __name__ == "__main__":
    main()
