"""Initial layout + routing, side by side with Qiskit.

For random circuits of two-qubit gates on a 127-qubit heavy-hex chip and a 1,000-qubit grid:
  ours  sabre_routing with layout_method "vf2_layout" (VF2, then the dense layout when no
        swap-free placement exists) and "dense_layout"; vf2_layout_mapping alone;
  qiskit SabreLayout (one layout trial, one swap trial, fixed seed) + SabreSwap (decay
        heuristic, one trial), and VF2Layout alone.
A line-shaped circuit (which embeds) also times both VF2 searches when a placement exists.
Times in seconds (conversion of the Python circuit not included), ratios qiskit/ours, swaps.

    PYTHONPATH=build/release/src python3 bench/layout_bench.py
    PYTHONPATH=build/release/src python3 bench/layout_bench.py --sizes 1000,10000,100000
"""

import argparse
import pathlib
import random
import sys
import time

import high_performance as hp

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
from make_calibration import grid, heavy_hex_127  # noqa: E402


QISKIT_VF2_TIME_LIMIT = 20.0


def random_pairs(num_qubits, num_gates, seed):
    rng = random.Random(seed)
    return [tuple(rng.sample(range(num_qubits), 2)) for _ in range(num_gates)]


def ours_route(pairs, edges, layout_method):
    ops = [hp.CX([a, b]) for a, b in pairs]
    start = time.perf_counter()
    out = hp.sabre_routing(ops, edges, layout_method=layout_method)
    seconds = time.perf_counter() - start
    return seconds, sum(1 for op in out if op.name == "swap")


def ours_vf2(pairs, edges, num_logical):
    gates = [hp.CX([a, b]) for a, b in pairs]
    start = time.perf_counter()
    layout = hp.vf2_layout_mapping(gates, edges, [], [], num_logical)
    return time.perf_counter() - start, bool(layout)


def qiskit_circuit(pairs, num_qubits):
    from qiskit import QuantumCircuit

    circuit = QuantumCircuit(num_qubits)
    for a, b in pairs:
        circuit.cx(a, b)
    return circuit


def qiskit_route(pairs, num_logical, edges, seed):
    from qiskit.transpiler import CouplingMap, PassManager
    from qiskit.transpiler.passes import (ApplyLayout, EnlargeWithAncilla, FullAncillaAllocation,
                                          SabreLayout, SabreSwap)

    coupling = CouplingMap([list(e) for e in edges] + [[b, a] for a, b in edges])
    circuit = qiskit_circuit(pairs, num_logical)
    manager = PassManager([
        SabreLayout(coupling, seed=seed, swap_trials=1, layout_trials=1, skip_routing=True),
        FullAncillaAllocation(coupling), EnlargeWithAncilla(), ApplyLayout(),
        SabreSwap(coupling, heuristic="decay", seed=seed, trials=1),
    ])
    start = time.perf_counter()
    routed = manager.run(circuit)
    seconds = time.perf_counter() - start
    return seconds, routed.count_ops().get("swap", 0)


def qiskit_vf2(pairs, num_logical, edges, seed):
    from qiskit.converters import circuit_to_dag
    from qiskit.transpiler import CouplingMap
    from qiskit.transpiler.passes import VF2Layout

    coupling = CouplingMap([list(e) for e in edges] + [[b, a] for a, b in edges])
    dag = circuit_to_dag(qiskit_circuit(pairs, num_logical))
    # Qiskit's search gets the same budget of search states as ours (3,000,000) and a time
    # limit: without them its search for a chain on the 1,000-qubit grid runs for many minutes.
    layout_pass = VF2Layout(coupling, seed=seed, call_limit=3_000_000,
                            time_limit=QISKIT_VF2_TIME_LIMIT)
    start = time.perf_counter()
    layout_pass.run(dag)
    seconds = time.perf_counter() - start
    return seconds, layout_pass.property_set["layout"] is not None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1000,10000")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--skip-grid-routing", action="store_true",
                        help="time only VF2 on the 1,000-qubit grid")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    hex_edges, grid_edges = heavy_hex_127(), grid(25, 40)
    cases = [("heavy_hex_127", hex_edges, 20), ("heavy_hex_127", hex_edges, 127),
             ("grid_1000", grid_edges, 1000)]

    print(f"{'chip':<14}{'logical':>8}{'gates':>8}  {'method':<22}{'ours s':>9}{'qiskit s':>10}"
          f"{'ratio':>8}{'our swaps':>11}{'qiskit swaps':>14}")
    for chip, edges, n in cases:
        for size in sizes:
            pairs = random_pairs(n, size, args.seed)
            if not (chip == "grid_1000" and args.skip_grid_routing):
                q = qiskit_route(pairs, n, edges, args.seed)
                for method in ("vf2_layout", "dense_layout"):
                    o = ours_route(pairs, edges, method)
                    print(f"{chip:<14}{n:>8}{size:>8}  {method + ' + route':<22}{o[0]:>9.3f}"
                          f"{q[0]:>10.3f}{q[0] / o[0]:>7.1f}x{o[1]:>11}{q[1]:>14}", flush=True)
            o = ours_vf2(pairs, edges, n)
            q = qiskit_vf2(pairs, n, edges, args.seed)
            print(f"{chip:<14}{n:>8}{size:>8}  {'vf2 (none exists)':<22}{o[0]:>9.3f}{q[0]:>10.3f}"
                  f"{q[0] / max(o[0], 1e-6):>7.1f}x{str(o[1]):>11}{str(q[1]):>14}", flush=True)
        # A chain embeds in both chips; an odd cycle embeds in neither (both are bipartite), which
        # makes the search explore many partial placements before it can give up.
        odd = min(n, 41) - (1 - min(n, 41) % 2)
        for label, length, close in (("vf2 (chain embeds)", min(n, 40), False),
                                     ("vf2 (odd cycle)", odd, True)):
            shape = [(i, i + 1) for i in range(length - 1)] + ([(length - 1, 0)] if close else [])
            o = ours_vf2(shape, edges, length)
            q = qiskit_vf2(shape, length, edges, args.seed)
            print(f"{chip:<14}{length:>8}{len(shape):>8}  {label:<22}{o[0]:>9.3f}{q[0]:>10.3f}"
                  f"{q[0] / max(o[0], 1e-6):>7.0f}x{str(o[1]):>11}{str(q[1]):>14}", flush=True)


if __name__ == "__main__":
    main()
