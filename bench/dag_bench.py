"""Circuit DAG speed next to Qiskit's on the same generated circuits.

For each size and qubit count, writes a random circuit (one- to three-qubit gates with
parameters), then measures in separate processes
  - ours: DAGCircuit::ir_to_dag of the operation list plus topological_op_nodes() (the native
    driver hp_dag_bench, built by CMake under build/release/bench/),
  - Qiskit: circuit_to_dag(circuit) plus list(dag.topological_op_nodes()),
and prints the best time of --repeat runs, operations per second, the time per operation and the
peak resident memory each side added per operation.

    python3 bench/dag_bench.py [--ops 10000,100000,1000000] [--qubits 100,1000] [--repeat 3]
        [--driver build/release/bench/hp_dag_bench]
"""

import argparse
import json
import os
import pathlib
import random
import subprocess
import sys
import tempfile

# (name, qubits, parameters), drawn uniformly; every name exists in both libraries.
GATES = [
    ("h", 1, 0), ("x", 1, 0), ("y", 1, 0), ("z", 1, 0), ("s", 1, 0), ("sdg", 1, 0),
    ("t", 1, 0), ("tdg", 1, 0), ("sx", 1, 0), ("rx", 1, 1), ("ry", 1, 1), ("rz", 1, 1),
    ("cx", 2, 0), ("cz", 2, 0), ("cy", 2, 0), ("swap", 2, 0), ("crz", 2, 1), ("rzz", 2, 1),
    ("ccx", 3, 0),
]


def write_circuit(path, qubits, ops, seed=2024):
    rng = random.Random(seed)
    with open(path, "w") as out:
        for _ in range(ops):
            name, arity, nparams = rng.choice(GATES)
            targets = rng.sample(range(qubits), arity)
            params = [rng.uniform(-3.14, 3.14) for _ in range(nparams)]
            out.write(" ".join([name, str(arity), str(nparams)] + [str(t) for t in targets]
                               + [repr(p) for p in params]) + "\n")


QISKIT_CHILD = r"""
import json, sys, time
from qiskit import QuantumCircuit
from qiskit.converters import circuit_to_dag

def status_kb(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1])
    return 0

path, qubits, repeat = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
qc = QuantumCircuit(qubits)
for line in open(path):
    fields = line.split()
    name, arity, nparams = fields[0], int(fields[1]), int(fields[2])
    targets = [int(t) for t in fields[3:3 + arity]]
    params = [float(p) for p in fields[3 + arity:3 + arity + nparams]]
    getattr(qc, name)(*params, *targets)
best_build = best_walk = float("inf")
peak = 0
for _ in range(repeat):
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    before = status_kb("VmRSS:")
    t0 = time.perf_counter()
    dag = circuit_to_dag(qc)
    t1 = time.perf_counter()
    order = list(dag.topological_op_nodes())
    t2 = time.perf_counter()
    peak = max(peak, status_kb("VmHWM:") - before)
    best_build = min(best_build, t1 - t0)
    best_walk = min(best_walk, t2 - t1)
    n = len(order)
    del order, dag
print(json.dumps({"ops": n, "build_s": best_build, "walk_s": best_walk, "peak_kb": peak}))
"""


def run(cmd):
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{cmd[0]} failed:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    root = pathlib.Path(__file__).resolve().parents[1]
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ops", default="10000,100000")
    parser.add_argument("--qubits", default="100,1000")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--driver", default=str(root / "build/release/bench/hp_dag_bench"))
    args = parser.parse_args()
    if not os.path.exists(args.driver):
        sys.exit(f"{args.driver} not found: build the project first (cmake --build build/release)")

    header = (f"{'qubits':>6} {'ops':>8} | {'ours s':>8} {'ns/op':>6} {'B/op':>6} | "
              f"{'qiskit s':>8} {'ns/op':>6} {'B/op':>6} | {'speed-up':>8}")
    print("DAG build + default topological walk (best of %d)" % args.repeat)
    print(header)
    print("-" * len(header))
    with tempfile.TemporaryDirectory() as tmp:
        for qubits in [int(q) for q in args.qubits.split(",")]:
            for ops in [int(n) for n in args.ops.split(",")]:
                path = os.path.join(tmp, f"c_{qubits}_{ops}.txt")
                write_circuit(path, qubits, ops)
                ours = run([args.driver, path, str(args.repeat)])
                theirs = run([sys.executable, "-c", QISKIT_CHILD, path, str(qubits),
                              str(args.repeat)])
                assert ours["ops"] == theirs["ops"] == ops
                t_ours = ours["build_s"] + ours["walk_s"]
                t_theirs = theirs["build_s"] + theirs["walk_s"]
                print(f"{qubits:>6} {ops:>8} | {t_ours:>8.4f} {t_ours / ops * 1e9:>6.0f} "
                      f"{ours['peak_kb'] * 1024 / ops:>6.0f} | {t_theirs:>8.4f} "
                      f"{t_theirs / ops * 1e9:>6.0f} {theirs['peak_kb'] * 1024 / ops:>6.0f} | "
                      f"{t_theirs / t_ours:>7.1f}x", flush=True)


if __name__ == "__main__":
    main()
