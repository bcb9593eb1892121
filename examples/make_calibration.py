"""Writes chip calibration CSV files with plausible, seeded fidelities.

Each file has a header row and one row per qubit: id, name, T1 and T2 in microseconds, the
single-qubit gate fidelity and, quoted, the qubit's couplers to higher ids as items "a_b:f" with
the two-qubit gate fidelity f. The bundled examples/chip_27q_heavy_hex.csv is the output of

    python3 examples/make_calibration.py

and the benchmark imports the same functions for its larger chips.
"""

import csv
import pathlib
import random
import sys

HEADER = ["qubit", "name", "t1_us", "t2_us", "fidelity_1q", "couplers"]


def heavy_hex_27():
    """The 27-qubit heavy-hex lattice: two rows of twelve-qubit arcs joined by bridge qubits."""
    return [(0, 1), (1, 2), (1, 4), (2, 3), (3, 5), (4, 7), (5, 8), (6, 7), (7, 10), (8, 9),
            (8, 11), (10, 12), (11, 14), (12, 13), (12, 15), (13, 14), (14, 16), (15, 18),
            (16, 19), (17, 18), (18, 21), (19, 20), (19, 22), (21, 23), (22, 25), (23, 24),
            (24, 25), (25, 26)]


def heavy_hex_127():
    """The 127-qubit heavy-hex lattice: seven rows (14, 15, ..., 15, 14 qubits) joined by
    bridge qubits at every fourth column, the offsets alternating between 0 and 2."""
    edges, rows, next_id = [], [], 0
    for r in range(7):
        first, last = (1 if r == 6 else 0), (13 if r == 0 else 14)
        row = [-1] * 15
        for c in range(first, last + 1):
            row[c] = next_id
            next_id += 1
        edges += [(row[c], row[c + 1]) for c in range(first, last)]
        rows.append(row)
        if r == 6:
            break
        bridges = [-1] * 15
        for c in range(0 if r % 2 == 0 else 2, 15, 4):
            bridges[c] = next_id
            next_id += 1
        rows.append(bridges)
    for b in range(1, len(rows), 2):
        for c, q in enumerate(rows[b]):
            if q >= 0:
                edges += [(rows[b - 1][c], q), (q, rows[b + 1][c])]
    return edges


def grid(num_rows, num_cols):
    """A num_rows x num_cols square lattice, qubit r * num_cols + c at row r, column c."""
    edges = []
    for r in range(num_rows):
        for c in range(num_cols):
            q = r * num_cols + c
            if c + 1 < num_cols:
                edges.append((q, q + 1))
            if r + 1 < num_rows:
                edges.append((q, q + num_cols))
    return edges


def write_calibration(path, edges, seed):
    """Writes the calibration of the chip `edges` to `path`. Errors are log-normal around 3e-4
    (one qubit) and 8e-3 (two qubits); about one coupler in twenty is a poor one (3 to 12 %
    error), as on real devices."""
    rng = random.Random(seed)
    num_qubits = 1 + max(max(a, b) for a, b in edges)
    couplers = {q: [] for q in range(num_qubits)}
    for a, b in edges:
        error = rng.lognormvariate(-4.8, 0.35)
        if rng.random() < 0.05:
            error = rng.uniform(0.03, 0.12)
        couplers[min(a, b)].append(f"{a}_{b}:{1.0 - error:.5f}")
    with open(path, "w", newline="") as out:
        writer = csv.writer(out, quoting=csv.QUOTE_MINIMAL, lineterminator="\n")
        writer.writerow(HEADER)
        for q in range(num_qubits):
            t1 = max(20.0, rng.gauss(160.0, 50.0))
            t2 = min(2 * t1, max(10.0, rng.gauss(110.0, 45.0)))
            fidelity = 1.0 - min(0.02, rng.lognormvariate(-8.1, 0.5))
            writer.writerow([q, f"Q{q}", f"{t1:.1f}", f"{t2:.1f}", f"{fidelity:.6f}",
                             ",".join(couplers[q])])


def main():
    here = pathlib.Path(__file__).resolve().parent
    path = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "chip_27q_heavy_hex.csv"
    write_calibration(path, heavy_hex_27(), seed=27)
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
