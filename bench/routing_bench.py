"""SABRE routing from a fixed placement, side by side with Qiskit's SabreSwap.

Routes random circuits of two-qubit gates on a 127-qubit heavy-hex chip and a 1,000-qubit grid
(25 x 40) from the identity placement. Our router runs in a small C++ driver built against the
release library (timing covers router construction and routing); Qiskit's SabreSwap (decay
heuristic, one trial, fixed seed) runs on the same circuit already laid out on the physical
qubits (timing covers the pass on a DAG). Reports seconds, the ratio and swap counts.

    cmake --build build/release            # builds build/release/src/libhp_core.a
    python3 bench/routing_bench.py                 # 10^3 and 10^4 gates
    python3 bench/routing_bench.py --sizes 1000,10000,100000 --greedy
"""

import argparse
import pathlib
import random
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
from make_calibration import grid, heavy_hex_127  # noqa: E402

REPO = pathlib.Path(__file__).resolve().parents[1]


def build_driver(build_dir):
    library = build_dir / "src" / "libhp_core.a"
    if not library.exists():
        sys.exit(f"{library} not found: build the release tree first")
    driver = build_dir / "routing_bench_driver"
    source = REPO / "bench" / "routing_bench_driver.cpp"
    if not driver.exists() or driver.stat().st_mtime < max(
        source.stat().st_mtime, library.stat().st_mtime
    ):
        subprocess.run(
            ["g++", "-std=c++20", "-O2", "-I", str(REPO / "src"), str(source), str(library),
             "-o", str(driver)],
            check=True,
        )
    return driver


def random_gates(num_qubits, num_gates, seed):
    rng = random.Random(seed)
    gates = []
    for _ in range(num_gates):
        a, b = rng.sample(range(num_qubits), 2)
        gates.append((a, b))
    return gates


def run_ours(driver, edges, num_qubits, gates, greedy):
    lines = [str(len(edges))] + [f"{a} {b}" for a, b in edges]
    lines += [str(num_qubits), " ".join(str(i) for i in range(num_qubits))]
    lines += [str(len(gates))] + [f"{a} {b}" for a, b in gates]
    out = subprocess.run(
        [str(driver)] + (["--greedy"] if greedy else []),
        input="\n".join(lines) + "\n", capture_output=True, text=True, check=True,
    ).stdout
    results = {}
    for line in out.splitlines():
        name, seconds, swaps, _ = line.split()
        results[name] = (float(seconds), int(swaps))
    return results


def run_qiskit(edges, num_qubits, gates, seed):
    from qiskit import QuantumCircuit
    from qiskit.converters import circuit_to_dag
    from qiskit.transpiler import CouplingMap
    from qiskit.transpiler.passes import SabreSwap

    circuit = QuantumCircuit(num_qubits)
    for a, b in gates:
        circuit.cx(a, b)
    coupling = CouplingMap([list(e) for e in edges] + [[b, a] for a, b in edges])
    dag = circuit_to_dag(circuit)
    start = time.perf_counter()
    routed = SabreSwap(coupling, heuristic="decay", seed=seed, trials=1).run(dag)
    seconds = time.perf_counter() - start
    return seconds, routed.count_ops().get("swap", 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,10000",
                        help="comma-separated numbers of two-qubit gates")
    parser.add_argument("--chips", default="heavy_hex_127,grid_1000")
    parser.add_argument("--greedy", action="store_true", help="also time the greedy router")
    parser.add_argument("--build-dir", default=str(REPO / "build" / "release"))
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    driver = build_driver(pathlib.Path(args.build_dir))
    chips = {"heavy_hex_127": (heavy_hex_127(), 127), "grid_1000": (grid(25, 40), 1000)}
    header = f"{'chip':<14}{'gates':>8}{'ours s':>10}{'qiskit s':>10}{'ratio':>8}" \
             f"{'our swaps':>11}{'qiskit swaps':>14}"
    if args.greedy:
        header += f"{'greedy s':>10}{'greedy swaps':>14}"
    print(header)
    for chip in args.chips.split(","):
        edges, n = chips[chip]
        for size in (int(s) for s in args.sizes.split(",")):
            gates = random_gates(n, size, args.seed)
            ours = run_ours(driver, edges, n, gates, args.greedy)
            q_seconds, q_swaps = run_qiskit(edges, n, gates, args.seed)
            s_seconds, s_swaps = ours["sabre"]
            line = (f"{chip:<14}{size:>8}{s_seconds:>10.3f}{q_seconds:>10.3f}"
                    f"{q_seconds / s_seconds:>7.1f}x{s_swaps:>11}{q_swaps:>14}")
            if args.greedy:
                g_seconds, g_swaps = ours["greedy"]
                line += f"{g_seconds:>10.3f}{g_swaps:>14}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
