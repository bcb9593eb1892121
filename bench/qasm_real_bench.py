"""Import speed of qasm_to_ir next to qiskit.qasm2.loads on realistic OpenQASM 2.0 programs.

The generated programs look like the circuits people load: several quantum registers, long
decimal angles (0.785398163), `pi` expressions (pi/4, -3*pi/8), user-defined gates with and
without parameters, comments, barriers and measurements. For each size the script prints, for
each parser, gate statements per second, MB of text per second and the peak memory the import
added per gate statement, with the ratio of the two rates. Each measurement runs in its own
interpreter so that peaks do not mix.

    python3 bench/qasm_real_bench.py [--sizes 10000,100000,1000000] [--repeat 3]
        [--rounds 3] [--baseline DIR]

--baseline DIR adds a row for the high_performance module found in DIR (another build's
`src` directory), so that two builds are measured side by side in one run. --native BINARY
(and --baseline-native BINARY) add rows for the native driver bench/qasm_import_driver.cpp
(built as <build>/bench/qasm_import_driver): the C++ import alone, without making the Python
objects; its time excludes freeing the result, which it prints apart.
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

HEADER = """OPENQASM 2.0;
include "qelib1.inc";
// Generated benchmark circuit: arithmetic blocks, rotations and a final readout.
gate majority a,b,c
{
  cx c,b;
  cx c,a;
  ccx a,b,c;
}
gate unmaj a,b,c
{
  ccx a,b,c;
  cx c,a;
  cx a,b;
}
gate rzx_like(theta) a,b
{
  h b;
  cx a,b;
  rz(theta) b;
  cx a,b;
  h b;
}
gate cphase_pair(lambda) a,b
{
  u1(lambda/2) a;
  cx a,b;
  u1(-lambda/2) b;
  cx a,b;
  u1(lambda/2) b;
}
"""

REGISTERS = (("q", 24), ("a", 16), ("anc", 8))

PI_FORMS = ("pi/4", "-pi/4", "pi/2", "-pi/2", "pi", "3*pi/8", "pi/16", "-5*pi/32", "2*pi/3")


def angle(rng):
    kind = rng.random()
    if kind < 0.6:
        return f"{rng.uniform(-3.2, 3.2):.9f}"
    if kind < 0.75:
        return f"{rng.uniform(-1, 1):.16g}"
    return rng.choice(PI_FORMS)


def operands(rng, count):
    picked = set()
    out = []
    while len(out) < count:
        name, size = rng.choice(REGISTERS)
        index = rng.randrange(size)
        if (name, index) in picked:
            continue
        picked.add((name, index))
        out.append(f"{name}[{index}]")
    return ",".join(out)


# (weight, writer) of each statement kind; every writer returns one line with one gate call.
def statement_kinds():
    def plain(name, arity):
        return lambda rng: f"{name} {operands(rng, arity)};"

    def rotation(name, arity, nparams):
        return lambda rng: (
            f"{name}(" + ",".join(angle(rng) for _ in range(nparams)) + f") {operands(rng, arity)};"
        )

    return [
        (12, plain("h", 1)), (6, plain("x", 1)), (6, plain("t", 1)), (4, plain("tdg", 1)),
        (3, plain("s", 1)), (2, plain("sdg", 1)), (22, plain("cx", 2)), (3, plain("cz", 2)),
        (2, plain("swap", 2)), (4, plain("ccx", 3)),
        (8, rotation("rz", 1, 1)), (4, rotation("rx", 1, 1)), (4, rotation("ry", 1, 1)),
        (5, rotation("u1", 1, 1)), (3, rotation("u2", 1, 2)), (5, rotation("u3", 1, 3)),
        (4, rotation("cu1", 2, 1)), (2, rotation("crz", 2, 1)),
        (1, plain("majority", 3)), (1, plain("unmaj", 3)),
        (1, rotation("rzx_like", 2, 1)), (1, rotation("cphase_pair", 2, 1)),
    ]


def generate(gates, seed=2025):
    rng = random.Random(seed)
    kinds = statement_kinds()
    weights = [w for w, _ in kinds]
    writers = [f for _, f in kinds]
    lines = [HEADER.rstrip("\n")]
    for name, size in REGISTERS:
        lines.append(f"qreg {name}[{size}];")
    lines.append("creg c[24];")
    lines.append("creg flags[8];")
    for i in range(gates):
        if i % 500 == 0:
            lines.append(f"// block {i // 500}")
        if i % 2000 == 1999:
            lines.append("barrier q,a;")
        lines.append(rng.choices(writers, weights)[0](rng))
    lines.append("measure q -> c;")
    lines.append("measure anc[0] -> flags[0];")
    return "\n".join(lines) + "\n"


# Runs in a child interpreter: times `repeat` imports (each freeing its result) and reports the
# best time and the peak resident memory the imports added.
CHILD = r"""
import gc, json, resource, sys, time
parser, path, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(path).read()
if parser == "qasm_to_ir":
    import high_performance
    def run():
        ops, n = high_performance.qasm_to_ir(text)
        return len(ops)
else:
    import qiskit.qasm2
    def run():
        return len(qiskit.qasm2.loads(
            text, custom_instructions=qiskit.qasm2.LEGACY_CUSTOM_INSTRUCTIONS).data)
gc.collect()
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
best, count = float("inf"), 0
for _ in range(repeat):
    start = time.perf_counter()
    count = run()
    best = min(best, time.perf_counter() - start)
    gc.collect()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": best, "operations": count, "peak_kib": peak - base}))
"""


def measure(parser, path, repeat, module_dir=None):
    env = dict(os.environ)
    if module_dir:
        env["PYTHONPATH"] = module_dir + os.pathsep + env.get("PYTHONPATH", "")
    done = subprocess.run([sys.executable, "-c", CHILD, parser, path, str(repeat)],
                          capture_output=True, text=True, env=env)
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["failed"])[-1]
        return {"error": last}
    return json.loads(done.stdout)


def measure_native(binary, path, repeat):
    done = subprocess.run(["/usr/bin/time", "-f", "%M", binary, path, str(repeat)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["failed"])[-1]
        return {"error": last}
    result = json.loads(done.stdout)
    # Peak of the whole process, less the text it read; a rough figure beside the others.
    peak_kib = int(done.stderr.strip().splitlines()[-1])
    result["peak_kib"] = max(0, peak_kib - os.path.getsize(path) // 1024)
    return result


def main():
    args = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    args.add_argument("--sizes", default="10000,100000,1000000",
                      help="gate statements per program, comma separated")
    args.add_argument("--repeat", type=int, default=3, help="imports per measurement")
    args.add_argument("--rounds", type=int, default=3,
                      help="measurements per parser, alternating; the best counts")
    args.add_argument("--baseline", default=None,
                      help="directory holding another build of high_performance")
    args.add_argument("--native", default=None, help="native driver of this build")
    args.add_argument("--baseline-native", default=None, help="native driver of another build")
    opts = args.parse_args()

    parsers = [("qasm_to_ir", "qasm_to_ir", None)]
    if opts.baseline:
        parsers.append(("qasm_to_ir (base)", "qasm_to_ir", opts.baseline))
    parsers.append(("qiskit.qasm2", "qiskit.qasm2", None))

    print(f"realistic OpenQASM 2.0 programs, best of {opts.rounds} rounds of at least "
          f"{opts.repeat} imports; 'gates' = gate statements")
    print(f"{'gates':>9} {'MB':>6}  {'parser':<19}{'gates/s':>12}{'MB/s':>8}{'seconds':>9}"
          f"{'B/gate':>8}{'ops':>10}{'x qiskit':>10}")
    per_gate = {}
    with tempfile.TemporaryDirectory() as tmp:
        for size in (int(s) for s in opts.sizes.split(",")):
            path = os.path.join(tmp, f"real{size}.qasm")
            text = generate(size)
            with open(path, "w") as f:
                f.write(text)
            megabytes = len(text.encode()) / 1e6
            # Rounds alternate the parsers so that a slow spell of a shared machine does not
            # fall on one of them alone; each keeps its best round. Small programs repeat more.
            repeat = max(opts.repeat, 2000000 // size)
            best = {}
            for _ in range(opts.rounds):
                for label, parser, module in parsers:
                    r = measure(parser, path, repeat, module)
                    if label not in best or "error" in best[label] or (
                            "seconds" in r and r["seconds"] < best[label]["seconds"]):
                        best[label] = r
            results = [(label, best[label]) for label, _, _ in parsers]
            for label, binary in (("native", opts.native), ("native (base)", opts.baseline_native)):
                if binary:
                    results.append((label, measure_native(binary, path, repeat)))
            peer = dict(results).get("qiskit.qasm2", {})
            for label, r in results:
                if "error" in r:
                    print(f"{size:>9} {megabytes:>6.1f}  {label:<19}  n/a ({r['error'][:60]})")
                    continue
                per_gate.setdefault(label, []).append(r["seconds"] / size)
                ratio = ""
                if "seconds" in peer:
                    ratio = f"{peer['seconds'] / r['seconds']:>9.2f}x"
                print(f"{size:>9} {megabytes:>6.1f}  {label:<19}{size / r['seconds']:>12,.0f}"
                      f"{megabytes / r['seconds']:>8.1f}{r['seconds']:>9.3f}"
                      f"{r['peak_kib'] * 1024 / size:>8.0f}{r['operations']:>10}{ratio:>10}")

    print("cost per gate, highest over lowest across the sizes: " + ", ".join(
        f"{label} {max(costs) / min(costs):.2f}x" for label, costs in per_gate.items()))


if __name__ == "__main__":
    main()
