"""Two-qubit synthesis speed next to Qiskit's TwoQubitBasisDecomposer (CX basis).

Draws seeded Haar-random 4x4 unitaries, synthesizes each into CX and one-qubit gates with
vexa::two_qubit_unitary_to_basis (through the C++ driver bench/synthesis_driver.cpp, built here
with CMake in build/bench, since the synthesis has no Python binding) and with Qiskit's
TwoQubitBasisDecomposer(CXGate(), euler_basis="U3") on the same matrices, and prints syntheses
per second for both, their ratio, and whether the CX counts agree on every matrix.

    python3 bench/synthesis_bench.py [--matrices 2000] [--repeat 5] [--seed 2024]
                                     [--kind haar|mixed]

--kind mixed draws local gates around interactions that need 0, 1, 2 and 3 CX gates.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def haar_unitaries(count, seed):
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(count):
        z = (rng.standard_normal((4, 4)) + 1j * rng.standard_normal((4, 4))) / np.sqrt(2)
        q, r = np.linalg.qr(z)
        d = np.diag(r)
        out.append(q * (d / np.abs(d)))
    return out


def local(rng):
    def one():
        z = (rng.standard_normal((2, 2)) + 1j * rng.standard_normal((2, 2))) / np.sqrt(2)
        q, r = np.linalg.qr(z)
        d = np.diag(r)
        return q * (d / np.abs(d))
    return np.kron(one(), one())


def canonical(a, b, c):
    x = np.array([[0, 1], [1, 0]], dtype=complex)
    y = np.array([[0, -1j], [1j, 0]])
    z = np.diag([1.0 + 0j, -1.0])
    h = a * np.kron(x, x) + b * np.kron(y, y) + c * np.kron(z, z)
    w, v = np.linalg.eigh(h)
    return v @ np.diag(np.exp(1j * w)) @ v.conj().T


def mixed_unitaries(count, seed):
    """Local gates around interactions that need 0, 1, 2 and 3 CX, a quarter each."""
    rng = np.random.default_rng(seed)
    out = []
    for i in range(count):
        kind = i % 4
        if kind == 0:
            core = np.eye(4)
        elif kind == 1:
            core = canonical(np.pi / 4, 0, 0)
        elif kind == 2:
            core = canonical(rng.uniform(0.1, np.pi / 4), rng.uniform(0.05, 0.1), 0)
        else:
            core = canonical(rng.uniform(0.3, np.pi / 4), rng.uniform(0.15, 0.3),
                             rng.uniform(-0.1, 0.1))
        out.append(local(rng) @ core @ local(rng))
    return out


def build_driver():
    build = os.path.join(ROOT, "build", "bench")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DHP_BUILD_BENCH=ON", "-DHP_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j3", "--target", "synthesis_driver"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "bench", "synthesis_driver")


def run_ours(driver, matrices, repeat):
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        path = f.name
        data = np.stack(matrices).astype(np.complex128)
        f.write(data.view(np.float64).tobytes())
    try:
        out = subprocess.run([driver, path, str(repeat)], check=True, capture_output=True,
                             text=True).stdout
    finally:
        os.unlink(path)
    result = json.loads(out)
    return result["seconds_per_synthesis"], result["cx_counts"]


def run_qiskit(matrices, repeat):
    from qiskit.circuit.library import CXGate
    from qiskit.synthesis import TwoQubitBasisDecomposer

    decomposer = TwoQubitBasisDecomposer(CXGate(), euler_basis="U3")
    counts = [decomposer(u).count_ops().get("cx", 0) for u in matrices]
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        for u in matrices:
            decomposer(u)
        best = min(best, time.perf_counter() - start)
    return best / len(matrices), counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--matrices", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--kind", choices=["haar", "mixed"], default="haar",
                        help="Haar-random unitaries, or a mix needing 0 to 3 CX")
    args = parser.parse_args()

    if args.kind == "haar":
        matrices = haar_unitaries(args.matrices, args.seed)
    else:
        matrices = mixed_unitaries(args.matrices, args.seed)
    ours, our_counts = run_ours(build_driver(), matrices, args.repeat)
    try:
        theirs, their_counts = run_qiskit(matrices, args.repeat)
    except ImportError:
        theirs, their_counts = None, None

    label = "Haar-random" if args.kind == "haar" else "mixed (0 to 3 CX)"
    print(f"{args.matrices} {label} 4x4 unitaries (seed {args.seed}), best of {args.repeat}")
    print(f"{'synthesizer':<40}{'syntheses/s':>14}{'us/synthesis':>14}{'CX total':>10}")
    print(f"{'vexa two_qubit_unitary_to_basis':<40}{1 / ours:>14.0f}{ours * 1e6:>14.2f}"
          f"{sum(our_counts):>10}")
    if theirs is not None:
        print(f"{'qiskit TwoQubitBasisDecomposer (CX)':<40}{1 / theirs:>14.0f}"
              f"{theirs * 1e6:>14.2f}{sum(their_counts):>10}")
        same = sum(a == b for a, b in zip(our_counts, their_counts))
        print(f"speed ratio (qiskit time / ours): {theirs / ours:.2f}")
        print(f"same CX count on {same} of {len(matrices)} matrices")
        return 0 if same == len(matrices) else 1
    print("qiskit not installed: its row is skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
