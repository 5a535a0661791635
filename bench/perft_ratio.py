#!/usr/bin/env python3
"""Perft 6 of the start position, ours against a reference engine's "go perft 6", each timed from the
command to its answer inside the running process. Usage: perft_ratio.py ENGINE [REFERENCE] [DEPTH] [RUNS]

With RUNS > 1 the two engines run alternately, each run is printed, and the summary gives the
min/median/max of the times and the ratio of the median leaf rates."""
import statistics
import subprocess
import sys
import time

START_LEAVES = {5: 4865609, 6: 119060324}


def timed(command, setup, ready, request, answer):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    process.stdin.write(setup)
    process.stdin.flush()
    for line in process.stdout:
        if line.startswith(ready):
            break
    start = time.perf_counter()
    process.stdin.write(request)
    process.stdin.flush()
    for line in process.stdout:
        if line.startswith(answer):
            break
    elapsed = time.perf_counter() - start
    process.stdin.write("quit\n")
    process.stdin.flush()
    process.wait()
    return elapsed


def summary(name, depth, leaves, times):
    low, middle, high = min(times), statistics.median(times), max(times)
    print(f"{name} perft {depth}: min {low:.3f} s, median {middle:.3f} s, max {high:.3f} s; "
          f"median {leaves / middle / 1e6:.1f} M leaves/s")
    return middle


def main():
    engine = sys.argv[1]
    reference = sys.argv[2] if len(sys.argv) > 2 else "/usr/games/stockfish"
    depth = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    leaves = START_LEAVES[depth]
    ours_times, theirs_times = [], []
    for _ in range(runs):
        ours = timed([engine], "", "Initialization Time", f"perft {depth}\n", "Perft:")
        theirs = timed([reference], "uci\nposition startpos\nisready\n", "readyok", f"go perft {depth}\n",
                       "Nodes searched")
        print(f"ostravik  perft {depth}: {ours:.3f} s, {leaves / ours / 1e6:.1f} M leaves/s")
        print(f"reference perft {depth}: {theirs:.3f} s, {leaves / theirs / 1e6:.1f} M leaves/s")
        print(f"ratio (ours / reference leaves per second): {theirs / ours:.3f}")
        ours_times.append(ours)
        theirs_times.append(theirs)
    if runs > 1:
        ours = summary("ostravik ", depth, leaves, ours_times)
        theirs = summary("reference", depth, leaves, theirs_times)
        ratios = sorted(t / o for o, t in zip(ours_times, theirs_times))
        print(f"ratio of the medians: {theirs / ours:.3f} "
              f"(per run: min {ratios[0]:.3f}, median {statistics.median(ratios):.3f}, max {ratios[-1]:.3f})")


if __name__ == "__main__":
    main()
