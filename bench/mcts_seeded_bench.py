"""MCTS routing of several builds on the same seeded searches (bench/mcts_seeded_driver.cpp).

The router's generator is seeded, so every build must route identically (the "same" column
shows it); the times are execute_routing alone, median and spread (min-max) over --rounds with
the order of the builds rotating from round to round. Build the driver of an earlier commit and
pass it with --baseline (once per build, as name=path or a bare path). Each row also gives the
rollout steps of the search (half the generator outputs it drew, counted once by replaying the
seeded stream) and each build's nanoseconds per step over the whole call.

    python3 bench/mcts_seeded_bench.py --baseline filing=/path/to/old/mcts_seeded_driver \
        [--baseline start=/other/mcts_seeded_driver] \
        [--driver build/release/bench/mcts_seeded_driver] [--side 10] [--gates 20,40]
        [--seeds 1,2,3] [--rounds 3] [--selec-times 5] [--no-steps]
"""

import argparse
import pathlib
import statistics
import subprocess

REPO = pathlib.Path(__file__).resolve().parents[1]


def run(driver, side, gates, selec_times, seed, outputs=False):
    command = [str(driver), str(side), str(gates), str(selec_times), str(seed)]
    if outputs:
        command.append("outputs")
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()
    result = (float(out[0]), int(out[1]), int(out[2]), out[3])
    return result + (int(out[4]),) if outputs else result


def builds_of(args):
    builds = []
    for k, spec in enumerate(args.baseline):
        name, _, path = spec.rpartition("=")
        builds.append((name or f"base{k + 1}", path))
    builds.append(("new", args.driver))
    return builds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", action="append", required=True)
    parser.add_argument("--driver", default=str(REPO / "build/release/bench/mcts_seeded_driver"))
    parser.add_argument("--side", type=int, default=10)
    parser.add_argument("--gates", default="20,40")
    parser.add_argument("--seeds", default="1,2,3")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--selec-times", type=int, default=5)
    parser.add_argument("--no-steps", action="store_true",
                        help="skip counting the rollout steps (a replay as long as the search)")
    args = parser.parse_args()
    builds = builds_of(args)
    names = [name for name, _ in builds]
    print(f"{args.side}x{args.side} grid, selec_times {args.selec_times}, {args.rounds} rounds; "
          "time in s: median (min-max); ns/step = whole call / rollout steps")
    header = f"{'gates':>5}{'seed':>5}"
    for name in names:
        header += f"  {name + ' s':>9} {'(spread)':<15}{'ns/step':>8}"
    for name in names[:-1]:
        header += f"{'new vs ' + name:>16}"
    print(header + f"{'gates':>7}{'swaps':>7}{'steps':>13}  same")
    for gates in (int(g) for g in args.gates.split(",")):
        for seed in (int(s) for s in args.seeds.split(",")):
            steps = None
            if not args.no_steps:
                steps = run(args.driver, args.side, gates, args.selec_times, seed, True)[4] // 2
            times = {name: [] for name in names}
            outputs = set()
            for r in range(args.rounds):
                order = builds[r % len(builds):] + builds[:r % len(builds)]
                if r % 2:
                    order.reverse()
                for name, driver in order:
                    seconds, routed, swaps, digest = run(driver, args.side, gates,
                                                         args.selec_times, seed)
                    times[name].append(seconds)
                    outputs.add((routed, swaps, digest))
            medians = {name: statistics.median(times[name]) for name in names}
            line = f"{gates:>5}{seed:>5}"
            for name in names:
                per_step = f"{medians[name] * 1e9 / steps:.1f}" if steps else "-"
                line += (f"  {medians[name]:>9.3f} ({min(times[name]):.3f}-"
                         f"{max(times[name]):.3f}){'':<1}{per_step:>8}")
            for name in names[:-1]:
                line += f"{medians[name] / medians['new']:>15.2f}x"
            routed, swaps = next(iter(outputs))[:2]
            line += f"{routed:>7}{swaps:>7}{steps if steps else '-':>13}  {len(outputs) == 1}"
            print(line, flush=True)


if __name__ == "__main__":
    main()
