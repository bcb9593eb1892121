"""SABRE routing from a fixed placement, side by side with Qiskit's SabreSwap.

Routes random, QAOA and QFT circuits sized to heavy-hex chips of 115, 409 and 1,081 qubits
(Qiskit's CouplingMap.from_heavy_hex with distance 7, 13 and 21) from the identity placement.
Our router runs in a small C++ driver built against the release library (timing covers router
construction and routing); Qiskit's SabreSwap (decay heuristic, one trial, fixed seed) runs on
the same circuit already laid out on the physical qubits (timing covers the pass on a DAG).
Rounds alternate which router runs first; the table gives the median time over the rounds with
the spread (max - min) / median, the ratio qiskit/ours of the medians, the time per routed
two-qubit gate, swaps and depth of both outputs.

With --dense, also times our dense layout (breadth-first set plus its forward and backward
refinement) before routing from the layout it chooses, and reports the layout time beside the
routing time that follows it.

With --warm, also times our routing in a driver that has routed the same circuit once, untimed,
before (its heap and caches in use, as in Qiskit's long-running interpreter), and reports that
time and its ratio beside the fresh-process figures.

With --base-driver, also runs another build's driver (for example one built from an earlier
commit against that commit's library) in the same rounds, its turn rotating with ours and
Qiskit's, and reports its medians beside ours as before/after ratios (fresh routing, and the
dense layout and warm routing when those are asked for); both drivers must route alike.

    cmake --build build/release            # builds build/release/src/libhp_core.a
    python3 bench/routing_bench.py
    python3 bench/routing_bench.py --chips 1081 --kinds random --rounds 5 --dense
"""

import argparse
import pathlib
import random
import statistics
import subprocess
import sys
import time

REPO = pathlib.Path(__file__).resolve().parents[1]
HEAVY_HEX_DISTANCE = {115: 7, 409: 13, 1081: 21}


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


def heavy_hex(num_qubits):
    from qiskit.transpiler import CouplingMap

    cmap = CouplingMap.from_heavy_hex(HEAVY_HEX_DISTANCE[num_qubits], bidirectional=False)
    edges = sorted({(min(a, b), max(a, b)) for a, b in cmap.get_edges()})
    return edges


def random_circuit(n, seed):
    """4 n two-qubit gates on random pairs, each followed by an h on its target."""
    rng = random.Random(seed)
    gates = []
    for _ in range(4 * n):
        a, b = rng.sample(range(n), 2)
        gates.append(("cx", a, b))
        gates.append(("h", b))
    return gates


def qaoa_circuit(n, seed, rounds=3):
    """Hadamards, then per round an rzz on each edge of a random 3-regular-like graph and an rx
    (written as h, rz, h) on each qubit."""
    rng = random.Random(seed)
    edges = set()
    for q in range(n):
        for _ in range(2):
            other = rng.randrange(n)
            if other != q:
                edges.add((min(q, other), max(q, other)))
    edges = sorted(edges)
    rng.shuffle(edges)
    gates = [("h", q) for q in range(n)]
    for _ in range(rounds):
        gates += [("rzz", a, b) for a, b in edges]
        gates += [("rz", q) for q in range(n)]
    return gates


def qft_circuit(n, seed):
    """QFT on the first min(n, 64) qubits of the chip's circuit and a random CX layer mixing
    all n qubits, so the routing sees the whole chip."""
    rng = random.Random(seed)
    m = min(n, 64)
    gates = []
    for i in range(m):
        gates.append(("h", i))
        for j in range(i + 1, m):
            gates.append(("cp", j, i))
    order = list(range(n))
    rng.shuffle(order)
    for k in range(0, n - 1, 2):
        gates.append(("cx", order[k], order[k + 1]))
    return gates


KINDS = {"random": random_circuit, "qaoa": qaoa_circuit, "qft": qft_circuit}


def run_ours(driver, edges, n, gates, dense, warm=False):
    lines = [str(len(edges))] + [f"{a} {b}" for a, b in edges]
    lines += [str(n), " ".join(str(i) for i in range(n))]
    lines += [str(len(gates))] + [" ".join(str(x) for x in g) for g in gates]
    out = subprocess.run(
        [str(driver)] + (["--dense"] if dense else []) + (["--warm"] if warm else []),
        input="\n".join(lines) + "\n", capture_output=True, text=True, check=True,
    ).stdout
    results = {}
    for line in out.splitlines():
        name, seconds, swaps, size, depth = line.split()
        results[name] = (float(seconds), int(swaps), int(size), int(depth))
    return results


def qiskit_circuit(n, gates):
    from qiskit import QuantumCircuit

    circuit = QuantumCircuit(n)
    for g in gates:
        if g[0] == "cx":
            circuit.cx(g[1], g[2])
        elif g[0] == "rzz":
            circuit.rzz(0.5, g[1], g[2])
        elif g[0] == "cp":
            circuit.cp(0.5, g[1], g[2])
        elif g[0] == "rz":
            circuit.rz(0.5, g[1])
        else:
            circuit.h(g[1])
    return circuit


def run_qiskit(edges, n, circuit, seed):
    from qiskit.converters import circuit_to_dag
    from qiskit.transpiler import CouplingMap
    from qiskit.transpiler.passes import SabreSwap

    coupling = CouplingMap([list(e) for e in edges] + [[b, a] for a, b in edges])
    dag = circuit_to_dag(circuit)
    start = time.perf_counter()
    routed = SabreSwap(coupling, heuristic="decay", seed=seed, trials=1).run(dag)
    seconds = time.perf_counter() - start
    return seconds, routed.count_ops().get("swap", 0), routed.size(), routed.depth()


def summary(values):
    median = statistics.median(values)
    spread = (max(values) - min(values)) / median if median > 0 else 0.0
    return median, spread


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--chips", default="115,409,1081")
    parser.add_argument("--kinds", default="random,qaoa,qft")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dense", action="store_true",
                        help="also time the dense layout and route from its placement")
    parser.add_argument("--warm", action="store_true",
                        help="also time our routing after one untimed routing in the same driver")
    parser.add_argument("--build-dir", default=str(REPO / "build" / "release"))
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--base-driver", default=None,
                        help="a routing_bench_driver of another build to time beside ours")
    args = parser.parse_args()
    driver = build_driver(pathlib.Path(args.build_dir))
    base_driver = pathlib.Path(args.base_driver) if args.base_driver else None
    header = (f"{'chip':>5} {'kind':<7}{'2q':>7}{'ours s':>9}{'±':>6}{'qiskit s':>10}{'±':>6}"
              f"{'ratio':>7}{'us/2q':>7}{'swaps':>8}{'q swaps':>9}{'depth':>7}{'q depth':>9}")
    if args.dense:
        header += f"{'layout s':>10}{'±':>6}{'route s':>9}{'layout/route':>14}"
    if args.warm:
        header += f"{'warm s':>9}{'±':>6}{'ratio':>7}"
    if base_driver:
        header += f"{'base s':>9}{'base/ours':>10}"
        if args.dense:
            header += f"{'base layout s':>14}{'base/ours':>10}"
        if args.warm:
            header += f"{'base warm s':>12}{'base/ours':>10}"
    print(header)
    for n in (int(c) for c in args.chips.split(",")):
        edges = heavy_hex(n)
        for kind in args.kinds.split(","):
            gates = KINDS[kind](n, args.seed)
            two_qubit = sum(1 for g in gates if len(g) == 3)
            circuit = qiskit_circuit(n, gates)
            ours_t, qiskit_t, layout_t, after_t, warm_t = [], [], [], [], []
            base_t, base_layout_t, base_warm_t = [], [], []
            ours = qiskit = dense = None
            turns = [0, 1, 2] if base_driver else [0, 1]
            for r in range(args.rounds):
                # Each side takes every place in the order equally often.
                order = turns[r % len(turns):] + turns[:r % len(turns)]
                for which in order:
                    if which == 2:
                        base = run_ours(base_driver, edges, n, gates, False)["sabre"]
                        base_t.append(base[0])
                        if args.dense:
                            base_dense = run_ours(base_driver, edges, n, gates, True)
                            base_layout_t.append(base_dense["dense_layout"][0])
                            base_after = base_dense["sabre"]
                        if args.warm:
                            base_warm_t.append(
                                run_ours(base_driver, edges, n, gates, False, True)["sabre"][0])
                        base_out = base
                    elif which == 0:
                        result = run_ours(driver, edges, n, gates, False)
                        ours = result["sabre"]
                        ours_t.append(ours[0])
                        if args.dense:
                            dense = run_ours(driver, edges, n, gates, True)
                            layout_t.append(dense["dense_layout"][0])
                            after_t.append(dense["sabre"][0])
                        if args.warm:
                            warm = run_ours(driver, edges, n, gates, False, True)["sabre"]
                            assert warm[1:] == ours[1:], "the warm routing differs"
                            warm_t.append(warm[0])
                    else:
                        qiskit = run_qiskit(edges, n, circuit, args.seed)
                        qiskit_t.append(qiskit[0])
            o_med, o_spread = summary(ours_t)
            q_med, q_spread = summary(qiskit_t)
            line = (f"{n:>5} {kind:<7}{two_qubit:>7}{o_med:>9.4f}{o_spread:>6.2f}{q_med:>10.4f}"
                    f"{q_spread:>6.2f}{q_med / o_med:>6.2f}x{1e6 * o_med / two_qubit:>7.2f}"
                    f"{ours[1]:>8}{qiskit[1]:>9}{ours[3]:>7}{qiskit[3]:>9}")
            if args.dense:
                l_med, l_spread = summary(layout_t)
                a_med, _ = summary(after_t)
                line += f"{l_med:>10.4f}{l_spread:>6.2f}{a_med:>9.4f}{l_med / a_med:>13.2f}x"
            if args.warm:
                w_med, w_spread = summary(warm_t)
                line += f"{w_med:>9.4f}{w_spread:>6.2f}{q_med / w_med:>6.2f}x"
            if base_driver:
                assert base_out[1:] == ours[1:], "the base driver routes differently"
                b_med, _ = summary(base_t)
                line += f"{b_med:>9.4f}{b_med / o_med:>9.2f}x"
                if args.dense:
                    assert base_after[1:] == dense["sabre"][1:], "the layouts differ"
                    bl_med, _ = summary(base_layout_t)
                    line += f"{bl_med:>14.4f}{bl_med / summary(layout_t)[0]:>9.2f}x"
                if args.warm:
                    bw_med, _ = summary(base_warm_t)
                    line += f"{bw_med:>12.4f}{bw_med / summary(warm_t)[0]:>9.2f}x"
            print(line, flush=True)


if __name__ == "__main__":
    main()
