#!/usr/bin/env python3
"""Perft 6 of the start position, ours against a reference engine's "go perft 6", each timed from the
command to its answer inside the running process. Usage: perft_ratio.py ENGINE [REFERENCE] [DEPTH]"""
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


def main():
    engine = sys.argv[1]
    reference = sys.argv[2] if len(sys.argv) > 2 else "/usr/games/stockfish"
    depth = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    leaves = START_LEAVES[depth]
    ours = timed([engine], "", "Initialization Time", f"perft {depth}\n", "Perft:")
    theirs = timed([reference], "uci\nposition startpos\nisready\n", "readyok", f"go perft {depth}\n",
                   "Nodes searched")
    print(f"ostravik  perft {depth}: {ours:.3f} s, {leaves / ours / 1e6:.1f} M leaves/s")
    print(f"reference perft {depth}: {theirs:.3f} s, {leaves / theirs / 1e6:.1f} M leaves/s")
    print(f"ratio (ours / reference leaves per second): {theirs / ours:.3f}")


if __name__ == "__main__":
    main()
