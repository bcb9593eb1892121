"""Routing time and SWAP count of CppMCTSRouting next to Qiskit's SabreSwap, on the same inputs.

Generates random circuits of two-qubit gates on every qubit of a chip, routes each from the
trivial placement (logical i on physical i) with both routers, and prints per case the
wall-clock time of each, the SWAPs each inserted and the ratios (ours / Qiskit's).

    python3 bench/mcts_routing_bench.py [--sizes 100,1000] [--chips grid20]
                                        [--selec-times 5] [--repeat 1] [--seed 2024]

Chips: grid20 is a 4x5 grid, grid100 a 10x10 grid, hexN the heavy-hex lattice of N qubits (57 and 115 are the sizes
of distance 5 and 7). The defaults take about ten seconds; the search grows with the chip's
distances, so on hex57 and hex115 a hundred gates take minutes (--chips hex57,hex115
--sizes 100), and grid20 with 10000 gates takes one to two minutes. Our time covers the whole Python call: reading the dependency graph
built here, the search, and one create_gate call per routed gate (a plain function
registered below in place of the platform module). The MCTS router's results vary from run to
run (seeded from the random device); Qiskit's SABRE is seeded.
"""

import argparse
import random
import sys
import time
import types

import high_performance as hp
from qiskit import QuantumCircuit
from qiskit.transpiler import CouplingMap, PassManager
from qiskit.transpiler.passes import SabreSwap


def install_platform_module():
    """Registers a minimal zu_vexa.common.krvs.gate_operation whose create_gate returns a
    tuple, so the router's call-time import finds it."""
    names = ["zu_vexa", "zu_vexa.common", "zu_vexa.common.krvs",
             "zu_vexa.common.krvs.gate_operation"]
    for name in names:
        sys.modules.setdefault(name, types.ModuleType(name))
    sys.modules[names[-1]].create_gate = lambda name, targets, params: (name, targets, params)


class DependencyGraph:
    def __init__(self, nodes, successors, predecessors, num_q_log):
        self.nodes = nodes
        self._successors = successors
        self._predecessors = predecessors
        self.num_q_log = num_q_log

    def successors(self, key):
        return self._successors[key]

    def predecessors(self, key):
        return self._predecessors[key]


class SearchTree:
    def __init__(self, dg, init_mapping):
        self.DG = dg
        self.objective = "size"
        self.select_mode = ["KS", 20.0]
        self.mode_BP = ["globalscore"]
        self.mode_decision = ["global_score"]
        self.mode_sim = ["fix_cx_num", [50, 10]]
        self.score_layer = 5
        self.use_prune = True
        self.use_hash = True
        self.init_mapping = init_mapping
        self.score_decay_rate_size = 0.7
        self.score_decay_rate_depth = 0.85


class ArchitectureGraph:
    def __init__(self, num_qubits, edges):
        self.nodes = list(range(num_qubits))
        self.edges = edges


def chip(name):
    if name == "grid20":
        coupling = CouplingMap.from_grid(4, 5, bidirectional=False)
    elif name == "grid100":
        coupling = CouplingMap.from_grid(10, 10, bidirectional=False)
    elif name.startswith("hex"):
        size = int(name[3:])
        distance = {57: 5, 115: 7}.get(size)
        if distance is None:
            raise SystemExit(f"no heavy-hex lattice of {size} qubits (57 or 115)")
        coupling = CouplingMap.from_heavy_hex(distance, bidirectional=False)
    else:
        raise SystemExit(f"unknown chip {name}")
    edges = sorted({tuple(sorted(e)) for e in coupling.get_edges()})
    return coupling.size(), edges


def random_pairs(num_qubits, count, seed):
    rng = random.Random(seed)
    return [tuple(rng.sample(range(num_qubits), 2)) for _ in range(count)]


def search_tree_of(pairs, num_qubits):
    nodes, successors, predecessors, last = {}, {}, {}, {}
    for key, (a, b) in enumerate(pairs):
        nodes[key] = {"qubits": [a, b], "num_gate_2q": 1, "gates": [("cx", [a, b], [])]}
        successors[key] = []
        predecessors[key] = []
        for q in (a, b):
            if q in last and key not in successors[last[q]]:
                successors[last[q]].append(key)
                predecessors[key].append(last[q])
            last[q] = key
    dg = DependencyGraph(nodes, successors, predecessors, num_qubits)
    return SearchTree(dg, list(range(num_qubits)))


def route_mcts(pairs, num_qubits, edges, selec_times):
    tree = search_tree_of(pairs, num_qubits)
    router = hp.CppMCTSRouting(selec_times=selec_times)
    start = time.perf_counter()
    operations, _ = router.execute_routing(
        tree, ArchitectureGraph(num_qubits, edges), {i: i for i in range(num_qubits)},
        num_qubits, [])
    elapsed = time.perf_counter() - start
    return elapsed, (len(operations) - len(pairs)) // 3


def route_sabre(pairs, num_qubits, edges, seed):
    circuit = QuantumCircuit(num_qubits)
    for a, b in pairs:
        circuit.cx(a, b)
    coupling = CouplingMap([list(e) for e in edges] + [[b, a] for a, b in edges])
    manager = PassManager([SabreSwap(coupling, heuristic="decay", seed=seed)])
    start = time.perf_counter()
    routed = manager.run(circuit)
    elapsed = time.perf_counter() - start
    return elapsed, routed.count_ops().get("swap", 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="100,1000", help="two-qubit gate counts")
    parser.add_argument("--chips", default="grid20", help="grid20, grid100, hex57, hex115")
    parser.add_argument("--selec-times", type=int, default=5)
    parser.add_argument("--repeat", type=int, default=1, help="runs per case; best time kept")
    parser.add_argument("--seed", type=int, default=2024)
    args = parser.parse_args()
    install_platform_module()

    header = (f"{'chip':>7} {'gates':>6} | {'mcts s':>8} {'mcts swaps':>10} | "
              f"{'sabre s':>8} {'sabre swaps':>11} | {'time x':>7} {'swaps x':>7}")
    print(header)
    print("-" * len(header))
    for chip_name in args.chips.split(","):
        num_qubits, edges = chip(chip_name)
        for size in (int(s) for s in args.sizes.split(",")):
            pairs = random_pairs(num_qubits, size, args.seed + size)
            ours = min((route_mcts(pairs, num_qubits, edges, args.selec_times)
                        for _ in range(args.repeat)), key=lambda r: r[0])
            theirs = min((route_sabre(pairs, num_qubits, edges, args.seed)
                          for _ in range(args.repeat)), key=lambda r: r[0])
            swap_ratio = ours[1] / theirs[1] if theirs[1] else float("nan")
            print(f"{chip_name:>7} {size:>6} | {ours[0]:>8.3f} {ours[1]:>10} | "
                  f"{theirs[0]:>8.3f} {theirs[1]:>11} | {ours[0] / theirs[0]:>7.2f} "
                  f"{swap_ratio:>7.2f}", flush=True)


if __name__ == "__main__":
    main()
