"""Level-3 optimization into a basis next to Qiskit's transpile(optimization_level=3).

Builds seeded quantum-volume circuits (n qubits, depth n; default n = 20, 50, 100) with Qiskit,
writes each once as u3/cx OpenQASM 2.0 text, and on that same text measures, each side in its
own process:
  - ours, one thread:  qasm_to_ir(text), then the timed
                       high_performance.optimize(ops, opt_level=3, basis_gates={"u3", "cx"},
                                                 num_threads=1)
  - ours, all threads: the same with num_threads=0
  - Qiskit: QuantumCircuit.from_qasm_str(text), then the timed
            transpile(qc, basis_gates=["u3", "cx"], optimization_level=3, seed_transpiler=1)
            (no coupling map)
It prints the best time of --repeat runs, the two-qubit and total gate counts after each, the
speed ratio to Qiskit, and the time per block synthesis of ours: every block of at most two
qubits of the input multiplied out and resynthesised once, through the C++ driver
bench/level3_driver.cpp (built here with CMake in build/bench).

    PYTHONPATH=build/release/src python3 bench/optimize_level3_bench.py [--qubits 20,50,100]
        [--repeat 3] [--seed 11]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASIS = ["u3", "cx"]


def write_circuit(path, qubits, seed):
    from qiskit import qasm2, transpile
    from qiskit.circuit.library import quantum_volume
    circuit = quantum_volume(qubits, qubits, seed=seed)
    text = qasm2.dumps(transpile(circuit, basis_gates=BASIS, optimization_level=0))
    with open(path, "w") as out:
        out.write(text)


CHILD = r"""
import json, sys, time
side, path, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(path).read()
if side == "qiskit":
    from qiskit import QuantumCircuit, transpile
    qc = QuantumCircuit.from_qasm_str(text)
    def run():
        out = transpile(qc, basis_gates=["u3", "cx"], optimization_level=3, seed_transpiler=1)
        return out.size(), out.num_nonlocal_gates()
else:
    import high_performance as hp
    ops, _ = hp.qasm_to_ir(text)
    threads = 1 if side == "ours1" else 0
    def run():
        out = hp.optimize(ops, opt_level=3, basis_gates={"u3", "cx"}, num_threads=threads)
        return len(out), sum(1 for op in out if len(op.targets) == 2)
best = float("inf")
for _ in range(repeat):
    t0 = time.perf_counter()
    size, two = run()
    best = min(best, time.perf_counter() - t0)
print(json.dumps({"seconds": best, "after": size, "after_2q": two}))
"""


def measure(side, path, repeat):
    done = subprocess.run([sys.executable, "-c", CHILD, side, path, str(repeat)],
                          capture_output=True, text=True, env=dict(os.environ))
    if done.returncode != 0:
        sys.exit(f"{side} failed:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def build_driver():
    build = os.path.join(ROOT, "build", "bench")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DHP_BUILD_PYTHON=OFF"],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", build, "-j3", "--target", "level3_driver"],
                   check=True, capture_output=True)
    return os.path.join(build, "bench", "level3_driver")


def block_synthesis(driver, path):
    done = subprocess.run([driver, path, ",".join(BASIS), "1", "1"],
                          check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qubits", default="20,50,100")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seed", type=int, default=11)
    args = parser.parse_args()
    driver = build_driver()
    print(f"level-3 optimization of quantum-volume circuits into {{u3, cx}}, best of "
          f"{args.repeat}, {os.cpu_count()} hardware threads")
    header = (f"{'circuit':>8} {'gates':>6} {'2q':>6} | {'side':<12} {'seconds':>8} "
              f"{'2q after':>8} {'gates after':>11} | {'vs Qiskit':>9}")
    print(header)
    print("-" * len(header))
    labels = {"qiskit": "Qiskit", "ours1": "ours 1 thr", "ours_all": "ours all thr"}
    with tempfile.TemporaryDirectory() as tmp:
        for qubits in [int(q) for q in args.qubits.split(",")]:
            path = os.path.join(tmp, f"qv{qubits}.qasm")
            write_circuit(path, qubits, args.seed)
            blocks = block_synthesis(driver, path)
            rows = [(side, measure(side, path, args.repeat))
                    for side in ("qiskit", "ours1", "ours_all")]
            qiskit_time = rows[0][1]["seconds"]
            for side, r in rows:
                print(f"{'QV' + str(qubits):>8} {blocks['before']:>6} {blocks['before_2q']:>6} | "
                      f"{labels[side]:<12} {r['seconds']:>8.3f} {r['after_2q']:>8} "
                      f"{r['after']:>11} | {qiskit_time / r['seconds']:>8.1f}x", flush=True)
            print(f"{'':>22}| block synthesis: {blocks['blocks']} blocks, "
                  f"{blocks['block_us']:.1f} us per block", flush=True)


if __name__ == "__main__":
    main()
