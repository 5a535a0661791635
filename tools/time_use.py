#!/usr/bin/env python3
"""How long engines think per move on the same positions and the same clocks.

Every engine is asked for one move in each position of an EPD file, once per clock in --clocks
(the time left for the side to move, in seconds; both sides get the same clock and the increment),
from a fresh game (ucinewgame) with one thread and Hash 16. The wall time from `go` to `bestmove`
is the move's time. Printed per engine and clock: moves, median, mean and longest move in seconds,
and the longest as a share of the clock it had.

Run it from the repository root; it needs python-chess 1.11.2 (kept beside the repository):

    PYTHONPATH=../shared/tools/python-chess python3 tools/time_use.py \\
        --engine ./ostravik --engine stockfish --engine ethereal-chess \\
        [--positions 40] [--clocks 60,20,5] [--increment 0.6] [--jobs 6]

Engines are programs or names on PATH or in /usr/games. The positions are the first N of
tools/openings/balanced.epd unless --epd names another file.
"""

import argparse
import concurrent.futures
import os
import shutil
import statistics
import sys
import time

import chess
import chess.engine


def find_engine(name):
    path = shutil.which(name) or shutil.which(name, path="/usr/games")
    if not path:
        sys.exit(f"time_use.py: no engine {name}")
    return os.path.abspath(path)


def measure(task):
    """(engine, clock, seconds) for one engine, position and clock."""
    engine_path, fen, clock, increment = task
    engine = chess.engine.SimpleEngine.popen_uci(engine_path)
    try:
        engine.configure({name: value for name, value in (("Threads", 1), ("Hash", 16))
                          if name in engine.options})
        board = chess.Board(fen)
        limit = chess.engine.Limit(white_clock=clock, black_clock=clock,
                                   white_inc=increment, black_inc=increment)
        started = time.monotonic()
        engine.play(board, limit, game=object())
        return engine_path, clock, time.monotonic() - started
    finally:
        engine.quit()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", action="append", required=True)
    parser.add_argument("--epd", default="tools/openings/balanced.epd")
    parser.add_argument("--positions", type=int, default=40)
    parser.add_argument("--clocks", default="60,20,5")
    parser.add_argument("--increment", type=float, default=0.6)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2 - 1))
    args = parser.parse_args()

    engines = [find_engine(name) for name in args.engine]
    clocks = [float(c) for c in args.clocks.split(",")]
    with open(args.epd, encoding="utf-8") as epd:
        fens = [" ".join(line.split()[:4]) + " 0 1" for line in epd if line.strip()][:args.positions]
    tasks = [(e, fen, clock, args.increment) for fen in fens for clock in clocks for e in engines]

    times = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for engine, clock, seconds in pool.map(measure, tasks):
            times.setdefault((engine, clock), []).append(seconds)

    print(f"{len(fens)} positions of {args.epd}, increment {args.increment:g} s, {args.jobs} at once")
    print(f"{'engine':<28} {'clock s':>8} {'moves':>6} {'median s':>9} {'mean s':>7} {'max s':>7}"
          f" {'max/clock':>9}")
    for engine in engines:
        for clock in clocks:
            t = times[(engine, clock)]
            print(f"{os.path.basename(engine):<28} {clock:>8g} {len(t):>6} {statistics.median(t):>9.2f}"
                  f" {statistics.mean(t):>7.2f} {max(t):>7.2f} {max(t) / clock:>9.1%}")


if __name__ == "__main__":
    main()
