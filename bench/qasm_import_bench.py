"""Import speed of qasm_to_ir next to Qiskit's OpenQASM parsers, on the same generated text.

Generates a large program of the qelib1 gate set with parameters (default: 100 qubits and
10^6 gates) in OpenQASM 2.0 and 3.0, and prints for each parser gates per second and the peak
memory the import added. Each measurement runs in its own interpreter, so peaks do not mix.

    python3 bench/qasm_import_bench.py [--qubits 100] [--gates 1000000] [--repeat 3]

Qiskit (pip install qiskit, and qiskit_qasm3_import for OpenQASM 3) is only needed for its
rows; they are skipped without it. Qiskit's OpenQASM 3 importer is slow (a few hundred gates per
second), so it reads only the first --qiskit3-gates gates of the same program.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

# (name, qubits, parameters) of the qelib1 gates the program draws from.
GATES = [
    ("h", 1, 0), ("x", 1, 0), ("y", 1, 0), ("z", 1, 0), ("s", 1, 0), ("sdg", 1, 0),
    ("t", 1, 0), ("tdg", 1, 0), ("sx", 1, 0), ("rx", 1, 1), ("ry", 1, 1), ("rz", 1, 1),
    ("u1", 1, 1), ("u2", 1, 2), ("u3", 1, 3), ("cx", 2, 0), ("cz", 2, 0), ("cy", 2, 0),
    ("ch", 2, 0), ("swap", 2, 0), ("crz", 2, 1), ("cu1", 2, 1), ("rzz", 2, 1), ("ccx", 3, 0),
]


def generate(version, qubits, gates, seed=2024):
    rng = random.Random(seed)
    if version == 2:
        lines = ["OPENQASM 2.0;", 'include "qelib1.inc";', f"qreg q[{qubits}];",
                 f"creg c[{qubits}];"]
    else:
        lines = ["OPENQASM 3.0;", 'include "stdgates.inc";', f"qubit[{qubits}] q;",
                 f"bit[{qubits}] c;"]
    for _ in range(gates):
        name, arity, nparams = rng.choice(GATES)
        if version == 3 and name in ("cu1", "rzz"):
            # Not in stdgates.inc; cp is.
            name = "cp"
        targets = rng.sample(range(qubits), arity)
        params = ""
        if nparams:
            params = "(" + ", ".join(f"{rng.uniform(-3.14, 3.14):.6f}" for _ in range(nparams)) + ")"
        lines.append(f"{name}{params} " + ", ".join(f"q[{t}]" for t in targets) + ";")
    return "\n".join(lines) + "\n"


# Runs in a child interpreter: reads the text, imports the parser, then times `repeat` imports
# and reports the best time and the peak resident memory the imports added.
CHILD = r"""
import gc, json, resource, sys, time
parser, path, repeat, limit = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
text = open(path).read()
if limit:
    lines = text.splitlines(keepends=True)
    text = "".join(lines[:4 + limit])
if parser == "qasm_to_ir":
    import high_performance
    def run():
        ops, n = high_performance.qasm_to_ir(text)
        return len(ops)
elif parser == "qiskit.qasm2":
    import qiskit.qasm2
    def run():
        return len(qiskit.qasm2.loads(text, custom_instructions=qiskit.qasm2.LEGACY_CUSTOM_INSTRUCTIONS).data)
else:
    import qiskit.qasm3
    def run():
        return len(qiskit.qasm3.loads(text).data)
gc.collect()
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
best, count = float("inf"), 0
for _ in range(repeat):
    start = time.perf_counter()
    count = run()
    best = min(best, time.perf_counter() - start)
    gc.collect()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": best, "operations": count, "peak_mib": (peak - base) / 1024}))
"""


def measure(parser, path, repeat, limit=0):
    done = subprocess.run([sys.executable, "-c", CHILD, parser, path, str(repeat), str(limit)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["failed"])[-1]
        return {"error": last}
    return json.loads(done.stdout)


def main():
    args = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    args.add_argument("--qubits", type=int, default=100)
    args.add_argument("--gates", type=int, default=1_000_000)
    args.add_argument("--repeat", type=int, default=3)
    args.add_argument("--qiskit3-gates", type=int, default=2000)
    opts = args.parse_args()

    print(f"{opts.gates} gates on {opts.qubits} qubits, best of {opts.repeat}")
    print(f"{'input':<14}{'parser':<16}{'gates/s':>14}{'seconds':>10}{'peak MiB':>10}")
    with tempfile.TemporaryDirectory() as tmp:
        for version, parsers in ((2, ("qasm_to_ir", "qiskit.qasm2")),
                                 (3, ("qasm_to_ir", "qiskit.qasm3"))):
            path = os.path.join(tmp, f"bench{version}.qasm")
            with open(path, "w") as f:
                f.write(generate(version, opts.qubits, opts.gates))
            for parser in parsers:
                slow = parser == "qiskit.qasm3"
                limit = min(opts.qiskit3_gates, opts.gates) if slow else 0
                r = measure(parser, path, 1 if slow else opts.repeat, limit)
                label = f"OpenQASM {version}.0"
                if "error" in r:
                    print(f"{label:<14}{parser:<16}  n/a ({r['error'][:60]})")
                    continue
                rate = r["operations"] / r["seconds"]
                note = f"  (first {limit} gates)" if limit else ""
                print(f"{label:<14}{parser:<16}{rate:>14,.0f}{r['seconds']:>10.3f}"
                      f"{r['peak_mib']:>10.1f}{note}")


if __name__ == "__main__":
    main()
