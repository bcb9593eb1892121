"""Neutral-atom routing speed: na_routing on generated circuits and devices, per strategy.

A device of N atoms has N storage sites S0..S(N-1) (fixed pseudo-random readout errors) and a
square grid of about N * --operate-fraction operate-area sites joined by nearest-neighbour
couplers. A circuit of G two-qubit gates draws each cz on a random pair of the N qubits and
puts a random one-qubit gate (h or rz) before each. Strategies:

- single: na_routing without moves (NASingleRoute), on the circuit's 2G one-qubit gates only,
  as it accepts nothing else;
- ordered: cpp_na_default_routing (NADefaultRoute, input order);
- optimised: cpp_na_default_routing(optimize=True) (front-layer scheduling).

For each it prints the Python call's time (best of --repeat, including one call of the
platform's create_gate per routed operation: here a bench-local stand-in that returns a tuple),
the native na_mapping time of the same input (bench/na_routing_bench_driver.cpp, compiled here
against the static library of --build-dir), microseconds per input gate for both, the MOVE
count, and the peak memory the Python call added (resident set, in its own interpreter). There
is no peer to compare with: the figures are our own, and the point is that the cost per gate
stays flat as the atom count grows 100-fold.

    PYTHONPATH=build/release/src python3 bench/na_routing_bench.py \
        [--atoms 100 1000 10000] [--gates 1000 10000 100000] [--repeat 3] \
        [--strategies single ordered optimised] [--build-dir build/release]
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

REPO = pathlib.Path(__file__).resolve().parents[1]


def device(atoms, operate_fraction):
    side = max(2, math.ceil(math.sqrt(atoms * operate_fraction)))
    storage = [(f"S{i}", 0.001 + (i * 7919 % 1000) * 1e-5) for i in range(atoms)]
    operate = [f"O{atoms + r * side + c}" for r in range(side) for c in range(side)]
    couplers = []
    for r in range(side):
        for c in range(side):
            here = f"O{atoms + r * side + c}"
            if c + 1 < side:
                couplers.append((here, f"O{atoms + r * side + c + 1}"))
            if r + 1 < side:
                couplers.append((here, f"O{atoms + (r + 1) * side + c}"))
    return storage, operate, couplers


def circuit(atoms, gates, seed):
    rng = random.Random(seed)
    out = []
    for _ in range(gates):
        a, b = rng.sample(range(atoms), 2)
        out.append(("h", [a]) if rng.random() < 0.5 else ("rz", [a]))
        out.append(("cz", [a, b]))
    return out


def write_inputs(directory, storage, operate, couplers, ops):
    device_path = os.path.join(directory, "device.txt")
    with open(device_path, "w") as f:
        f.write(f"{len(storage)}\n")
        f.writelines(f"{name} {error!r}\n" for name, error in storage)
        f.write(f"{len(operate)}\n" + "\n".join(operate) + "\n")
        f.write(f"{len(couplers)}\n")
        f.writelines(f"{a} {b}\n" for a, b in couplers)
    circuit_path = os.path.join(directory, "circuit.txt")
    with open(circuit_path, "w") as f:
        f.writelines(f"{name} {' '.join(map(str, qs))}\n" for name, qs in ops)
    return device_path, circuit_path


# Runs in a child interpreter so that each peak memory figure stands alone.
CHILD = r"""
import json, resource, sys, time, types
spec = json.load(open(sys.argv[1]))
module = types.ModuleType("zu_vexa.common.krvs.gate_operation")
module.create_gate = lambda name, targets, params: (name, targets, params)
for name in ("zu_vexa", "zu_vexa.common", "zu_vexa.common.krvs"):
    sys.modules[name] = types.ModuleType(name)
sys.modules[module.__name__] = module
import high_performance as hp
ops = [hp.create_gate(name, qs, [0.5] if name == "rz" else []) for name, qs in spec["ops"]]
cfg = {
    "storage_area": [s for s, _ in spec["storage"]],
    "operate_area": spec["operate"],
    "coupler_map": {f"c{i}": list(pair) for i, pair in enumerate(spec["couplers"])},
    "readout_error": {s: e for s, e in spec["storage"]},
}
atoms, strategy = spec["atoms"], spec["strategy"]
if strategy == "single":
    run = lambda: hp.na_routing(ops, cfg, atoms)
else:
    run = lambda: hp.cpp_na_default_routing(ops, cfg, atoms, optimize=strategy == "optimised")
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
best = float("inf")
for _ in range(spec["repeat"]):
    start = time.perf_counter()
    routed, _ = run()
    best = min(best, time.perf_counter() - start)
    moves = sum(1 for name, _, _ in routed if name == "move")
    del routed
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(json.dumps({"seconds": best, "moves": moves, "peak_kib": peak}))
"""


def native_driver(build_dir):
    """Compiles the native driver when it is missing or older than its inputs."""
    source = REPO / "bench" / "na_routing_bench_driver.cpp"
    library = build_dir / "src" / "libhp_core.a"
    binary = build_dir / "na_routing_bench_driver"
    if not binary.exists() or binary.stat().st_mtime < max(source.stat().st_mtime,
                                                           library.stat().st_mtime):
        subprocess.run([os.environ.get("CXX", "c++"), "-O3", "-std=c++20", f"-I{REPO / 'src'}",
                        str(source), str(library), "-o", str(binary)], check=True)
    return binary


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--atoms", type=int, nargs="+", default=[100, 1000, 10000])
    parser.add_argument("--gates", type=int, nargs="+", default=[1000, 10000, 100000])
    parser.add_argument("--strategies", nargs="+", default=["single", "ordered", "optimised"])
    parser.add_argument("--operate-fraction", type=float, default=0.5)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--build-dir", type=pathlib.Path, default=REPO / "build" / "release")
    args = parser.parse_args()

    binary = native_driver(args.build_dir.resolve())
    header = (f"{'atoms':>6} {'2q gates':>8} {'strategy':>9} | {'python s':>9} {'us/gate':>8} "
              f"| {'native s':>9} {'us/gate':>8} | {'moves':>8} {'peak MiB':>8}")
    print(f"best of {args.repeat}; us/gate per input gate (one- and two-qubit)")
    print(header)
    print("-" * len(header))
    with tempfile.TemporaryDirectory() as scratch:
        for gates in args.gates:
            for atoms in args.atoms:
                storage, operate, couplers = device(atoms, args.operate_fraction)
                ops = circuit(atoms, gates, seed=atoms * 31 + gates)
                for strategy in args.strategies:
                    run_ops = [op for op in ops if len(op[1]) == 1] if strategy == "single" \
                        else ops
                    spec_path = os.path.join(scratch, "spec.json")
                    with open(spec_path, "w") as f:
                        json.dump({"ops": run_ops, "storage": storage, "operate": operate,
                                   "couplers": couplers, "atoms": atoms, "strategy": strategy,
                                   "repeat": args.repeat}, f)
                    child = subprocess.run([sys.executable, "-c", CHILD, spec_path], check=True,
                                           capture_output=True, text=True)
                    py = json.loads(child.stdout)
                    device_path, circuit_path = write_inputs(scratch, storage, operate,
                                                             couplers, run_ops)
                    native = subprocess.run(
                        [str(binary), device_path, circuit_path, str(atoms),
                         "0" if strategy == "single" else "1",
                         "1" if strategy == "optimised" else "0", str(args.repeat)],
                        check=True, capture_output=True, text=True).stdout.split()
                    native_s, _, native_moves = float(native[0]), int(native[1]), int(native[2])
                    assert native_moves == py["moves"], (native_moves, py["moves"])
                    n = len(run_ops)
                    print(f"{atoms:>6} {gates:>8} {strategy:>9} | {py['seconds']:>9.4f} "
                          f"{py['seconds'] / n * 1e6:>8.2f} | {native_s:>9.4f} "
                          f"{native_s / n * 1e6:>8.2f} | {py['moves']:>8} "
                          f"{py['peak_kib'] / 1024:>8.1f}", flush=True)


if __name__ == "__main__":
    main()
