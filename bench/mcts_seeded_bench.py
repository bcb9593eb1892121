"""MCTS routing of two builds on the same seeded searches (bench/mcts_seeded_driver.cpp).

The router's generator is seeded, so both builds must route identically (the hash column shows
it); the times are execute_routing alone, median and spread over --rounds with the order of
the two builds alternating. Build the baseline driver from an earlier commit and pass it with
--baseline.

    python3 bench/mcts_seeded_bench.py --baseline /path/to/old/mcts_seeded_driver \
        [--driver build/release/bench/mcts_seeded_driver] [--side 10] [--gates 20,40]
        [--seeds 1,2,3] [--rounds 3] [--selec-times 5]
"""

import argparse
import pathlib
import statistics
import subprocess

REPO = pathlib.Path(__file__).resolve().parents[1]


def run(driver, side, gates, selec_times, seed):
    out = subprocess.run([str(driver), str(side), str(gates), str(selec_times), str(seed)],
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]), int(out[2]), out[3]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--driver", default=str(REPO / "build/release/bench/mcts_seeded_driver"))
    parser.add_argument("--side", type=int, default=10)
    parser.add_argument("--gates", default="20,40")
    parser.add_argument("--seeds", default="1,2,3")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--selec-times", type=int, default=5)
    args = parser.parse_args()
    print(f"{'grid':>6}{'gates':>6}{'seed':>5}  {'base s':>8} {'(spread)':<16}{'new s':>8} "
          f"{'(spread)':<16}{'speed-up':>9}{'gates':>7}{'swaps':>7}  same")
    for gates in (int(g) for g in args.gates.split(",")):
        for seed in (int(s) for s in args.seeds.split(",")):
            times = {"base": [], "new": []}
            outputs = set()
            for r in range(args.rounds):
                order = [("base", args.baseline), ("new", args.driver)]
                if r % 2:
                    order.reverse()
                for name, driver in order:
                    seconds, routed, swaps, digest = run(driver, args.side, gates,
                                                         args.selec_times, seed)
                    times[name].append(seconds)
                    outputs.add((routed, swaps, digest))
            b, n = statistics.median(times["base"]), statistics.median(times["new"])
            routed, swaps = next(iter(outputs))[:2]
            print(f"{args.side}x{args.side:<3}{gates:>6}{seed:>5}  {b:>8.3f} "
                  f"({min(times['base']):.3f}-{max(times['base']):.3f}){'':<2}{n:>8.3f} "
                  f"({min(times['new']):.3f}-{max(times['new']):.3f}){'':<2}{b / n:>8.2f}x"
                  f"{routed:>7}{swaps:>7}  {len(outputs) == 1}", flush=True)


if __name__ == "__main__":
    main()
