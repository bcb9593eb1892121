"""VF2 layout on circuits that have no swap-free placement, side by side with Qiskit's VF2Layout.

Chain, ring and grid interaction graphs of 40 to 1,000 qubits on heavy-hex and grid chips
where they cannot embed (too few qubits of one colour for a chain or ring on a two-colourable
chip, an odd ring on a grid, degree-4 grid qubits on a degree-3 chip), plus two shapes the cheap
tests cannot rule out and the search has to give up on. Qiskit's VF2Layout runs with the
limits its level-1 preset uses (call_limit 50,000, max_trials 2,500). Both sides answer "no
placement" on every row; the times are the layout call alone (our call includes reading the
Python gate list), medians over --rounds interleaved rounds with the order alternating, and
the spread (min-max) beside them.

    PYTHONPATH=build/release/src python3 bench/vf2_layout_bench.py [--rounds 5]
"""

import argparse
import pathlib
import statistics
import sys
import time

import high_performance as hp
from qiskit import QuantumCircuit
from qiskit.converters import circuit_to_dag
from qiskit.transpiler import CouplingMap
from qiskit.transpiler.passes import VF2Layout

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
from make_calibration import heavy_hex_127  # noqa: E402

QISKIT_CALL_LIMIT = 50_000
QISKIT_MAX_TRIALS = 2_500


def heavy_hex(distance):
    coupling = CouplingMap.from_heavy_hex(distance, bidirectional=False)
    return sorted({tuple(sorted(e)) for e in coupling.get_edges()})


def grid(rows, cols):
    coupling = CouplingMap.from_grid(rows, cols, bidirectional=False)
    return sorted({tuple(sorted(e)) for e in coupling.get_edges()})


def chain(n):
    return [(i, i + 1) for i in range(n - 1)]


def ring(n):
    return chain(n) + [(n - 1, 0)]


def grid_circuit(rows, cols):
    return grid(rows, cols)


def cases():
    hexes = {d: heavy_hex(d) for d in (5, 7, 9, 13, 17, 21)}
    return [
        ("chain 50 / hex57", chain(50), hexes[5]),
        ("chain 100 / hex115", chain(100), hexes[7]),
        ("chain 170 / hex193", chain(170), hexes[9]),
        ("chain 340 / hex409", chain(340), hexes[13]),
        ("chain 580 / hex705", chain(580), hexes[17]),
        ("chain 900 / hex1081", chain(900), hexes[21]),
        ("odd ring 39 / grid40", ring(39), grid(5, 8)),
        ("ring 100 / hex115", ring(100), hexes[7]),
        ("odd ring 99 / grid100", ring(99), grid(10, 10)),
        ("ring 340 / hex409", ring(340), hexes[13]),
        ("odd ring 999 / grid1000", ring(999), grid(25, 40)),
        ("grid 5x8 / hex57", grid_circuit(5, 8), hexes[5]),
        ("grid 10x10 / hex115", grid_circuit(10, 10), hexes[7]),
        ("grid 20x20 / hex409", grid_circuit(20, 20), hexes[13]),
        ("grid 25x40 / hex1081", grid_circuit(25, 40), hexes[21]),
        # Not ruled out by the cheap tests: the search itself has to give up (the even ring does
    # embed, but our search order does not reach a placement within its budget).
        ("chain 108 / hex127 (search)", chain(108), heavy_hex_127()),
        ("ring 40 / grid1000 (embeds)", ring(40), grid(25, 40)),
    ]


def ours(pairs, edges, n):
    gates = [hp.CX([a, b]) for a, b in pairs]
    start = time.perf_counter()
    layout = hp.vf2_layout_mapping(gates, edges, [], [], n)
    return time.perf_counter() - start, bool(layout)


def qiskit(pairs, edges, n):
    circuit = QuantumCircuit(n)
    for a, b in pairs:
        circuit.cx(a, b)
    dag = circuit_to_dag(circuit)
    coupling = CouplingMap([list(e) for e in edges] + [[b, a] for a, b in edges])
    layout_pass = VF2Layout(coupling, seed=7, call_limit=QISKIT_CALL_LIMIT,
                            max_trials=QISKIT_MAX_TRIALS)
    start = time.perf_counter()
    layout_pass.run(dag)
    return time.perf_counter() - start, layout_pass.property_set["layout"] is not None


def spread(times):
    return f"{min(times) * 1e3:.2f}-{max(times) * 1e3:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    print(f"{'case':<30}{'qubits':>7}{'2q':>6}  {'ours ms':>9} {'(spread)':<15}"
          f"{'qiskit ms':>10} {'(spread)':<15}{'qiskit/ours':>12}  found")
    for label, pairs, edges in cases():
        n = 1 + max(max(p) for p in pairs)
        our_times, their_times = [], []
        found = set()
        for r in range(args.rounds):
            runs = [("ours", ours), ("qiskit", qiskit)]
            if r % 2:
                runs.reverse()
            for name, fn in runs:
                seconds, placed = fn(pairs, edges, n)
                (our_times if name == "ours" else their_times).append(seconds)
                found.add((name, placed))
        o, q = statistics.median(our_times), statistics.median(their_times)
        flags = ",".join(f"{name}={placed}" for name, placed in sorted(found))
        print(f"{label:<30}{n:>7}{len(pairs):>6}  {o * 1e3:>9.2f} ({spread(our_times):<13})"
              f"{q * 1e3:>10.2f} ({spread(their_times):<13}){q / o:>11.1f}x  {flags}",
              flush=True)


if __name__ == "__main__":
    main()
