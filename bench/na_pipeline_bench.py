"""The neutral-atom transpile pipeline (transpile_na_from_qasm) on large devices.

A device of N atoms has N storage sites (fixed pseudo-random readout errors) and a square grid
of about N / 4 operate sites joined by nearest-neighbour couplers; the circuit puts a random
one-qubit gate (h or rz) before each of G cz gates on random pairs of the N qubits, then
measures every qubit. For each case it prints the median (and spread) over --rounds of the
whole call including the Python result list, the stage times the result reports (median),
the MOVE count and the output size. There is no peer. With --baseline DIR each round also runs
the build whose module is in DIR, each build in a child process of its own and the two in
alternating order, and the ratio of the medians is printed (baseline / this build); the two
builds must give the same output size.

    PYTHONPATH=build/release/src python3 bench/na_pipeline_bench.py \
        [--atoms 10000] [--gates 100000] [--rounds 3] [--opt-level 1] [--baseline DIR]
"""

import argparse
import json
import math
import os
import random
import statistics
import subprocess
import sys
import time

import high_performance as hp

BASIS = ["cz", "rx", "ry", "rz"]


def device(atoms):
    side = max(2, math.ceil(math.sqrt(atoms / 4)))
    storage = [f"S{i}" for i in range(atoms)]
    operate = [f"O{atoms + r * side + c}" for r in range(side) for c in range(side)]
    couplers = {}
    for r in range(side):
        for c in range(side):
            here = f"O{atoms + r * side + c}"
            if c + 1 < side:
                couplers[f"c{len(couplers)}"] = [here, f"O{atoms + r * side + c + 1}"]
            if r + 1 < side:
                couplers[f"c{len(couplers)}"] = [here, f"O{atoms + (r + 1) * side + c}"]
    readout = {s: 0.001 + (i * 7919 % 1000) * 1e-5 for i, s in enumerate(storage)}
    return {"storage_area": storage, "operate_area": operate, "coupler_map": couplers,
            "readout_error": readout}


def program(atoms, gates, seed):
    rng = random.Random(seed)
    lines = ["OPENQASM 2.0;", 'include "qelib1.inc";', f"qreg q[{atoms}];", f"creg c[{atoms}];"]
    for _ in range(gates):
        a, b = rng.sample(range(atoms), 2)
        lines.append(f"h q[{a}];" if rng.random() < 0.5 else f"rz(0.3) q[{a}];")
        lines.append(f"cz q[{a}],q[{b}];")
    lines += [f"measure q[{q}] -> c[{q}];" for q in range(atoms)]
    return "\n".join(lines) + "\n"


def run_once(atoms, gates, seed, opt_level):
    """One call: (total s, opt2 s, mapping s, opt1 s, MOVEs, operations out)."""
    cfg = device(atoms)
    qasm = program(atoms, gates, seed)
    start = time.perf_counter()
    result = hp.transpile_na_from_qasm(qasm, BASIS, cfg, opt_level)
    ops = result.basis_gate_list
    total = time.perf_counter() - start
    moves = sum(1 for op in ops if op.name == "move")
    t = result.timings
    return [total, t.opt_time2, t.mapping_time, t.opt_time1, moves, len(ops)]


def run_child(module_dir, atoms, gates, seed, opt_level):
    env = dict(os.environ, PYTHONPATH=module_dir)
    out = subprocess.run(
        [sys.executable, __file__, "--child", str(atoms), str(gates), str(seed), str(opt_level)],
        env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def row(label, atoms, gates, runs):
    totals = [r[0] for r in runs]
    print(f"{label:<9}{atoms:>6}{gates:>8}  {statistics.median(totals):>8.3f} "
          f"({min(totals):.3f}-{max(totals):.3f}) {statistics.median(r[1] for r in runs):>6.3f}"
          f"{statistics.median(r[2] for r in runs):>7.3f}{statistics.median(r[3] for r in runs):>7.3f}"
          f"{runs[-1][4]:>8}{runs[-1][5]:>9}", flush=True)


def compare(args):
    here = os.path.dirname(hp.__file__)
    print(f"{'build':<9}{'atoms':>6}{'gates':>8}  {'total s':>8} {'(spread)':<14}{'opt2 s':>7}"
          f"{'map s':>7}{'opt1 s':>7}{'moves':>8}{'ops out':>9}")
    for atoms in args.atoms:
        for gates in args.gates:
            ours, base = [], []
            for r in range(args.rounds):
                order = [(here, ours), (args.baseline, base)]
                for module_dir, runs in (order if r % 2 == 0 else order[::-1]):
                    runs.append(run_child(module_dir, atoms, gates, args.seed, args.opt_level))
            if ours[-1][4:] != base[-1][4:]:
                raise SystemExit(f"output sizes differ: {ours[-1][4:]} vs {base[-1][4:]}")
            row("this", atoms, gates, ours)
            row("baseline", atoms, gates, base)
            ratios = [b[0] / o[0] for o, b in zip(ours, base)]
            print(f"{'':<9}{'':>14}  speed-up {statistics.median(b[0] for b in base) / statistics.median(o[0] for o in ours):.2f}x"
                  f" (per round {min(ratios):.2f}-{max(ratios):.2f})", flush=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        atoms, gates, seed, opt_level = (int(v) for v in sys.argv[2:6])
        print(json.dumps(run_once(atoms, gates, seed, opt_level)))
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--atoms", type=int, nargs="+", default=[10000])
    parser.add_argument("--gates", type=int, nargs="+", default=[100000])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--opt-level", type=int, default=1)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--baseline", help="directory holding another build of the module")
    args = parser.parse_args()
    if args.baseline:
        compare(args)
        return
    print(f"{'atoms':>6}{'gates':>8}  {'total s':>8} {'(spread)':<14}{'opt2 s':>7}{'map s':>7}"
          f"{'opt1 s':>7}{'moves':>8}{'ops out':>9}")
    for atoms in args.atoms:
        cfg = device(atoms)
        for gates in args.gates:
            qasm = program(atoms, gates, args.seed)
            totals, opt2, mapping, opt1 = [], [], [], []
            for _ in range(args.rounds):
                start = time.perf_counter()
                result = hp.transpile_na_from_qasm(qasm, BASIS, cfg, args.opt_level)
                ops = result.basis_gate_list
                totals.append(time.perf_counter() - start)
                opt2.append(result.timings.opt_time2)
                mapping.append(result.timings.mapping_time)
                opt1.append(result.timings.opt_time1)
            moves = sum(1 for op in ops if op.name == "move")
            print(f"{atoms:>6}{gates:>8}  {statistics.median(totals):>8.3f} "
                  f"({min(totals):.3f}-{max(totals):.3f}) {statistics.median(opt2):>6.3f}"
                  f"{statistics.median(mapping):>7.3f}{statistics.median(opt1):>7.3f}"
                  f"{moves:>8}{len(ops):>9}", flush=True)


if __name__ == "__main__":
    main()
