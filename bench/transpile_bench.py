"""End-to-end transpile speed next to Qiskit's, on the same OpenQASM programs and chips.

Writes OpenQASM 2.0 programs on 100 qubits, each ending in a measurement of every qubit:
  - random:  seeded mixes of one-, two- and three-qubit gates (default 10^3, 10^4 and 10^5 gates;
             --gates sets the sizes, e.g. --gates 1000,10000,100000,1000000),
  - qft:     the full quantum Fourier transform (h, cp and the final swaps),
  - qaoa:    three QAOA layers (rzz on the edges of a random 3-regular graph, rx mixers),
  - qv:      a quantum-volume circuit of --qv-depth layers of random pairings, each pair a
             generic two-qubit block (u3 on both, cx, u3 on both, cx, u3 on both, cx, u3 on both),
and chip calibrations (examples/make_calibration.py, seeded) of the 127-qubit heavy-hex lattice and
a 10 x 10 grid. Each program is transpiled for each chip into the basis cx, rz, sx, x at level 1,
both sides in one process per row, the timer covering parsing and transpiling:
  - ours:   high_performance.transpile_from_qasm(text, basis, opt_level=1, coupling_list=...,
            edge_fidelities=..., single_qubit_fidelities=...) with its other defaults, then
            reading the result's basis_gate_list (the Python list the caller waits for),
  - Qiskit: QuantumCircuit.from_qasm_str(text) then transpile(circuit, basis_gates=basis,
            coupling_map=<the chip's edges, both directions>, optimization_level=1,
            seed_transpiler=11).
Then each program is transpiled for neutral-atom devices (no peer): 100 storage sites and a
side x side grid of coupled operate sites for each side of --na-sides (default 10; empty skips
them), through high_performance.transpile_na_from_qasm(text, basis, qpu_cfg) at level 1, with
the time, the time per input gate, the two-qubit gates and MOVEs of the result and the peak
memory.
Over --rounds rounds (--large-rounds above 20000 gates), alternating which side goes first, it
prints each side's median time with the spread (min-max), the size, two-qubit gate count and
depth of the result (as each side's own circuit counts them) and the peak resident memory the
call added, the median of the per-round speed-ups with their spread, then the geometric means
of the speed-up and of the two-qubit count ratio. The neutral-atom rows give the median and
spread over the same numbers of rounds.
Then, for the programs of --level3-programs on the same chips, level 3 on both sides in one
process (ours: opt_level=3; Qiskit: optimization_level=3, seed_transpiler=11), alternating
which side goes first over --level3-rounds rounds: the median time of each (with the spread,
min-max), the median of the per-round time ratios, the two-qubit count and size of each side's
result, and the two-qubit count of our level 2 on the same program. Our timer covers the call
and reading the result list into Python.

    PYTHONPATH=build/release/src python3 bench/transpile_bench.py [--gates 1000,10000,100000]
        [--qv-depth 100] [--rounds 5] [--large-rounds 3] [--chips heavy_hex_127,grid_100] [--na-sides 10,32]
        [--level3-programs random_1000,qft_100,qaoa_100,qv_100x10,...] [--level3-rounds 5]
"""

import argparse
import json
import math
import os
import pathlib
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import make_calibration  # noqa: E402

QUBITS = 100
BASIS = ["cx", "rz", "sx", "x"]
HEADER = 'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[{n}];\ncreg c[{n}];\n'


def angle(rng):
    return f"{rng.uniform(-math.pi, math.pi):.12f}"


def random_program(gates, seed=7):
    rng = random.Random(seed)
    one = ["h", "x", "sx", "s", "t", "tdg", "rz", "ry"]
    two = ["cx", "cx", "cz", "cp", "swap"]
    lines = [HEADER.format(n=QUBITS)]
    for _ in range(gates):
        draw = rng.random()
        if draw < 0.02:
            a, b, c = rng.sample(range(QUBITS), 3)
            lines.append(f"ccx q[{a}],q[{b}],q[{c}];\n")
        elif draw < 0.42:
            name = rng.choice(two)
            a, b = rng.sample(range(QUBITS), 2)
            param = f"({angle(rng)})" if name == "cp" else ""
            lines.append(f"{name}{param} q[{a}],q[{b}];\n")
        else:
            name = rng.choice(one)
            param = f"({angle(rng)})" if name in ("rz", "ry") else ""
            lines.append(f"{name}{param} q[{rng.randrange(QUBITS)}];\n")
    return lines


def qft_program():
    lines = [HEADER.format(n=QUBITS)]
    for j in range(QUBITS):
        lines.append(f"h q[{j}];\n")
        for k in range(j + 1, QUBITS):
            lines.append(f"cp({math.pi / 2 ** (k - j):.17e}) q[{k}],q[{j}];\n")
    for j in range(QUBITS // 2):
        lines.append(f"swap q[{j}],q[{QUBITS - 1 - j}];\n")
    return lines


def regular_graph(degree, seed):
    rng = random.Random(seed)
    while True:
        stubs = [q for q in range(QUBITS) for _ in range(degree)]
        rng.shuffle(stubs)
        edges = {tuple(sorted(stubs[i:i + 2])) for i in range(0, len(stubs), 2)}
        if len(edges) == len(stubs) // 2 and all(a != b for a, b in edges):
            return sorted(edges)


def qaoa_program(layers=3, seed=5):
    rng = random.Random(seed)
    edges = regular_graph(3, seed)
    lines = [HEADER.format(n=QUBITS)] + [f"h q[{q}];\n" for q in range(QUBITS)]
    for _ in range(layers):
        gamma, beta = angle(rng), angle(rng)
        lines += [f"rzz({gamma}) q[{a}],q[{b}];\n" for a, b in edges]
        lines += [f"rx({beta}) q[{q}];\n" for q in range(QUBITS)]
    return lines


def qv_program(depth, seed=3):
    rng = random.Random(seed)
    lines = [HEADER.format(n=QUBITS)]

    def u3(q):
        return f"u3({angle(rng)},{angle(rng)},{angle(rng)}) q[{q}];\n"

    for _ in range(depth):
        order = list(range(QUBITS))
        rng.shuffle(order)
        for i in range(0, QUBITS - 1, 2):
            a, b = order[i], order[i + 1]
            for _ in range(3):
                lines += [u3(a), u3(b), f"cx q[{a}],q[{b}];\n"]
            lines += [u3(a), u3(b)]
    return lines


def na_device(side, atoms=QUBITS, seed=13):
    """A neutral-atom device: `atoms` storage sites S0.. with seeded readout errors and a
    side x side grid of operate sites O1000.. coupled to their horizontal and vertical
    neighbours."""
    rng = random.Random(seed)
    storage = [f"S{i}" for i in range(atoms)]
    site = lambda r, c: f"O{1000 + r * side + c}"
    couplers = {}
    for r in range(side):
        for c in range(side):
            if c + 1 < side:
                couplers[f"h{r}_{c}"] = [site(r, c), site(r, c + 1)]
            if r + 1 < side:
                couplers[f"v{r}_{c}"] = [site(r, c), site(r + 1, c)]
    return {"storage_area": storage,
            "operate_area": [site(r, c) for r in range(side) for c in range(side)],
            "coupler_map": couplers,
            "readout_error": {s: round(rng.uniform(0.005, 0.05), 4) for s in storage}}


def finish(lines):
    return "".join(lines) + "measure q -> c;\n"


CHILD = r"""
import json, statistics, sys, time

def status_kb(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1])
    return 0

def timed(fn):
    # Peak resident memory the call added, read from the high-water mark after resetting it.
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    rss = status_kb("VmRSS:")
    t0 = time.perf_counter()
    out = fn()
    seconds = time.perf_counter() - t0
    return seconds, max(0, status_kb("VmHWM:") - rss), out

summary = lambda xs: {"median": statistics.median(xs), "min": min(xs), "max": max(xs)}
side, program_path, chip_path, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
basis = ["cx", "rz", "sx", "x"]
text = open(program_path).read()
import high_performance as hp
if side == "na":
    cfg = json.load(open(chip_path))
    def run():
        result = hp.transpile_na_from_qasm(text, basis, cfg, opt_level=1)
        return result.basis_gate_list
    times, peak = [], 0
    for _ in range(rounds):
        seconds, kb, ops = timed(run)
        times.append(seconds)
        peak = max(peak, kb)
    print(json.dumps({**summary(times), "peak_kb": peak,
                      "two_qubit": sum(1 for op in ops if len(op.targets) == 2),
                      "moves": sum(1 for op in ops if op.name == "move"), "size": len(ops)}))
    sys.exit(0)

from qiskit import QuantumCircuit, transpile
from qiskit.transpiler import CouplingMap
cal = hp.load_chip_calibration(chip_path)
edges = [tuple(e) for e in cal.coupling_list]
coupling = CouplingMap(edges + [(b, a) for a, b in edges])

def ours():
    # The caller waits for the Python list of the result too.
    result = hp.transpile_from_qasm(text, basis, opt_level=1, coupling_list=cal.coupling_list,
                                    edge_fidelities=cal.edge_fidelities,
                                    single_qubit_fidelities=cal.single_qubit_fidelities)
    return result.basis_gate_list

def qiskit():
    return transpile(QuantumCircuit.from_qasm_str(text), basis_gates=basis, coupling_map=coupling,
                     optimization_level=1, seed_transpiler=11)

def ours_counts(ops):
    width = 1 + max((t for op in ops for t in op.targets), default=-1)
    depth = hp.QuantumCircuit.from_ir(ops, width).depth()
    return {"two_qubit": sum(1 for op in ops if len(op.targets) == 2), "depth": depth,
            "size": len(ops)}

def qiskit_counts(circuit):
    ops = circuit.count_ops()
    return {"two_qubit": ops.get("cx", 0), "depth": circuit.depth(), "size": sum(ops.values())}

sides = {"ours": (ours, ours_counts), "qiskit": (qiskit, qiskit_counts)}
times = {"ours": [], "qiskit": []}
peaks = {"ours": 0, "qiskit": 0}
counts = {}
ratios = []
for r in range(rounds):
    order = ("ours", "qiskit") if r % 2 == 0 else ("qiskit", "ours")
    seconds = {}
    for name in order:
        fn, count = sides[name]
        seconds[name], kb, out = timed(fn)
        times[name].append(seconds[name])
        peaks[name] = max(peaks[name], kb)
        counts[name] = count(out)
        del out
    ratios.append(seconds["qiskit"] / seconds["ours"])
print(json.dumps({name: {**summary(times[name]), "peak_kb": peaks[name], **counts[name]}
                  for name in sides} | {"ratio": summary(ratios)}))
"""


LEVEL3_CHILD = r"""
import json, statistics, sys, time
import high_performance as hp
from qiskit import QuantumCircuit, transpile
from qiskit.transpiler import CouplingMap

program_path, chip_path, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
basis = ["cx", "rz", "sx", "x"]
text = open(program_path).read()
cal = hp.load_chip_calibration(chip_path)
edges = [tuple(e) for e in cal.coupling_list]
coupling = CouplingMap(edges + [(b, a) for a, b in edges])

def ours(level):
    result = hp.transpile_from_qasm(text, basis, opt_level=level, coupling_list=cal.coupling_list,
                                    edge_fidelities=cal.edge_fidelities,
                                    single_qubit_fidelities=cal.single_qubit_fidelities)
    ops = result.basis_gate_list
    return {"two_qubit": sum(1 for op in ops if len(op.targets) == 2), "size": len(ops)}

def qiskit():
    circuit = transpile(QuantumCircuit.from_qasm_str(text), basis_gates=basis,
                        coupling_map=coupling, optimization_level=3, seed_transpiler=11)
    ops = circuit.count_ops()
    return {"two_qubit": ops.get("cx", 0), "size": sum(ops.values())}

def timed(fn):
    t0 = time.perf_counter()
    out = fn()
    return time.perf_counter() - t0, out

times = {"ours": [], "qiskit": []}
ratios = []
for r in range(rounds):
    order = (("ours", lambda: ours(3)), ("qiskit", qiskit))
    if r % 2:
        order = order[::-1]
    seconds = {}
    for side, fn in order:
        seconds[side], counts = timed(fn)
        times[side].append(seconds[side])
        if side == "ours":
            ours_counts = counts
        else:
            qiskit_counts = counts
    ratios.append(seconds["qiskit"] / seconds["ours"])
level2_seconds, level2 = timed(lambda: ours(2))
summary = lambda xs: {"median": statistics.median(xs), "min": min(xs), "max": max(xs)}
print(json.dumps({"ours": {**summary(times["ours"]), **ours_counts},
                  "qiskit": {**summary(times["qiskit"]), **qiskit_counts},
                  "ratio": summary(ratios), "level2": {"seconds": level2_seconds, **level2}}))
"""


def measure_level3(program_path, chip_path, rounds):
    done = subprocess.run([sys.executable, "-c", LEVEL3_CHILD, program_path, chip_path,
                           str(rounds)], capture_output=True, text=True, env=dict(os.environ))
    if done.returncode != 0:
        sys.exit(f"level 3 failed on {program_path}:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def level3_table(programs, chip_paths, tmp, rounds):
    print(f"\ntranspile to {BASIS} at level 3 next to Qiskit's optimization_level=3, one process "
          f"per row, {rounds} alternating rounds (median, spread min-max)")
    header = (f"{'program':<16} {'chip':<13} | {'ours s':>8} {'spread':>15} {'Qiskit s':>8} "
              f"{'spread':>15} {'speed-up':>8} | {'2q L3':>6} {'2q Qk3':>6} {'2q L2':>6} "
              f"{'size L3':>7} {'size Qk3':>8}")
    print(header)
    print("-" * len(header))
    speedups, ratios = [], []
    for label, build in programs:
        program_path = os.path.join(tmp, f"{label}.qasm")
        if not os.path.exists(program_path):
            with open(program_path, "w") as out:
                out.write(finish(build()))
        for chip, chip_path in chip_paths.items():
            r = measure_level3(program_path, chip_path, rounds)
            ours, qk = r["ours"], r["qiskit"]
            speedups.append(r["ratio"]["median"])
            ratios.append(ours["two_qubit"] / max(1, qk["two_qubit"]))
            print(f"{label:<16} {chip:<13} | {ours['median']:>8.3f} "
                  f"{ours['min']:>7.3f}-{ours['max']:<7.3f} {qk['median']:>8.3f} "
                  f"{qk['min']:>7.3f}-{qk['max']:<7.3f} {r['ratio']['median']:>7.1f}x | "
                  f"{ours['two_qubit']:>6} {qk['two_qubit']:>6} {r['level2']['two_qubit']:>6} "
                  f"{ours['size']:>7} {qk['size']:>8}", flush=True)
    if speedups:
        geo = math.exp(sum(map(math.log, speedups)) / len(speedups))
        geo_ratio = math.exp(sum(map(math.log, ratios)) / len(ratios))
        print(f"\nlevel 3 geometric mean speed-up over Qiskit: {geo:.1f}x; "
              f"two-qubit count ours / Qiskit: {geo_ratio:.2f}")


def measure(side, program_path, chip_path, rounds):
    done = subprocess.run([sys.executable, "-c", CHILD, side, program_path, chip_path,
                           str(rounds)], capture_output=True, text=True, env=dict(os.environ))
    if done.returncode != 0:
        sys.exit(f"{side} failed on {program_path}:\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gates", default="1000,10000,100000")
    parser.add_argument("--qv-depth", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--large-rounds", type=int, default=3,
                        help="rounds of the programs above 20000 gates")
    parser.add_argument("--chips", default="heavy_hex_127,grid_100")
    parser.add_argument("--na-sides", default="10",
                        help="sides of the neutral-atom operate grids; empty for none")
    parser.add_argument("--level1", default="yes", choices=["yes", "no"],
                        help="the level-1 table (no: only the level-3 one)")
    parser.add_argument("--level3-programs", default="random_1000,qft_100,qaoa_100,qv_100x10",
                        help="programs of the level-3 table (random_<gates>, qft_100, "
                             "qaoa_100, qv_100x<depth>); empty for none")
    parser.add_argument("--level3-rounds", type=int, default=5)
    args = parser.parse_args()
    chips = {"heavy_hex_127": make_calibration.heavy_hex_127(),
             "grid_100": make_calibration.grid(10, 10)}
    programs = [(f"random_{g}", lambda g=g: random_program(g))
                for g in (int(s) for s in args.gates.split(",") if s)]
    programs += [("qft_100", qft_program), ("qaoa_100", qaoa_program),
                 (f"qv_100x{args.qv_depth}", lambda: qv_program(args.qv_depth))]
    level3_programs = []
    for label in (p for p in args.level3_programs.split(",") if p):
        if label.startswith("random_"):
            level3_programs.append((label, lambda g=int(label[7:]): random_program(g)))
        elif label.startswith("qv_100x"):
            level3_programs.append((label, lambda d=int(label[7:]): qv_program(d)))
        else:
            level3_programs.append((label, {"qft_100": qft_program,
                                            "qaoa_100": qaoa_program}[label]))
    if args.level1 == "no":
        programs = []

    print(f"transpile to {BASIS} at level 1, {QUBITS}-qubit programs, "
          f"{os.cpu_count()} hardware threads")
    if args.chips:
        print(f"both sides in one process per row, {args.rounds} rounds ({args.large_rounds} above "
              "20000 gates) alternating which side goes first: median seconds with the spread "
              "(min-max), the median of the per-round speed-ups; our time includes reading the "
              "result's Python list")
        header = (f"{'program':<16} {'gates':>7} {'chip':<13} | {'side':<6} {'median s':>8} "
                  f"{'spread':>15} {'size':>7} {'2q gates':>8} {'depth':>7} {'peak MB':>8} | "
                  f"{'speed-up':>8} {'spread':>11} {'2q ratio':>8}")
        print(header)
        print("-" * len(header))
    speedups, ratios = [], []
    with tempfile.TemporaryDirectory() as tmp:
        chip_paths = {}
        for name in (c for c in args.chips.split(",") if c):
            path = os.path.join(tmp, f"{name}.csv")
            make_calibration.write_calibration(path, chips[name], seed=len(chips[name]))
            chip_paths[name] = path
        for label, build in programs:
            text = finish(build())
            gates = text.count(";") - 5
            program_path = os.path.join(tmp, f"{label}.qasm")
            with open(program_path, "w") as out:
                out.write(text)
            rounds = args.rounds if gates <= 20000 else args.large_rounds
            for chip, chip_path in chip_paths.items():
                r = measure("both", program_path, chip_path, rounds)
                speedup = r["ratio"]["median"]
                ratio = r["ours"]["two_qubit"] / max(1, r["qiskit"]["two_qubit"])
                speedups.append(speedup)
                ratios.append(ratio)
                for side, key in (("Qiskit", "qiskit"), ("ours", "ours")):
                    s = r[key]
                    tail = (f"{speedup:>7.1f}x {r['ratio']['min']:>5.1f}-{r['ratio']['max']:<5.1f} "
                            f"{ratio:>8.2f}" if key == "ours" else "")
                    print(f"{label:<16} {gates:>7} {chip:<13} | {side:<6} {s['median']:>8.3f} "
                          f"{s['min']:>7.3f}-{s['max']:<7.3f} {s['size']:>7} {s['two_qubit']:>8} "
                          f"{s['depth']:>7} {s['peak_kb'] / 1024:>8.1f} | {tail}", flush=True)
        if speedups:
            geo = math.exp(sum(map(math.log, speedups)) / len(speedups))
            geo_ratio = math.exp(sum(map(math.log, ratios)) / len(ratios))
            print(f"\ngeometric mean speed-up over Qiskit: {geo:.1f}x; "
                  f"two-qubit count ours / Qiskit: {geo_ratio:.2f}")
        if level3_programs and chip_paths:
            level3_table(level3_programs, chip_paths, tmp, args.level3_rounds)
        na_sides = [int(s) for s in args.na_sides.split(",") if s]
        if na_sides:
            print(f"\nneutral-atom transpile_na_from_qasm to {BASIS} at level 1, {QUBITS} "
                  "atoms in storage (no peer)")
            header = (f"{'program':<16} {'gates':>7} {'operate grid':<13} | {'median s':>8} "
                      f"{'spread':>15} {'us/gate':>8} {'2q gates':>8} {'moves':>8} {'peak MB':>8}")
            print(header)
            print("-" * len(header))
        for side in na_sides:
            device_path = os.path.join(tmp, f"na_{side}.json")
            with open(device_path, "w") as out:
                json.dump(na_device(side), out)
            for label, build in programs:
                program_path = os.path.join(tmp, f"{label}.qasm")
                if not os.path.exists(program_path):
                    with open(program_path, "w") as out:
                        out.write(finish(build()))
                with open(program_path) as source:
                    gates = source.read().count(";") - 5
                r = measure("na", program_path, device_path,
                            args.rounds if gates <= 20000 else args.large_rounds)
                print(f"{label:<16} {gates:>7} {f'{side} x {side}':<13} | {r['median']:>8.3f} "
                      f"{r['min']:>7.3f}-{r['max']:<7.3f} {r['median'] / gates * 1e6:>8.2f} "
                      f"{r['two_qubit']:>8} {r['moves']:>8} {r['peak_kb'] / 1024:>8.1f}",
                      flush=True)


if __name__ == "__main__":
    main()
