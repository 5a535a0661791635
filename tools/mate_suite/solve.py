#!/usr/bin/env python3
"""Run one UCI engine over the mate suite and count the positions it solves.

    python3 tools/mate_suite/solve.py --engine ./ostravik --movetime 1000 --jobs 3
    python3 tools/mate_suite/solve.py --engine ./ostravik --nodes 2000000 --jobs 6
    python3 tools/mate_suite/solve.py --engine /usr/games/stockfish --option "Skill Level=5"

A position is solved when the last exact `info ... score mate K` (multipv 1, not a
lowerbound/upperbound line) before `bestmove` has K == N and the bestmove is one of the
listed first moves. Every position gets a fresh engine process, so nothing learnt on one
position (hash, history) helps on the next. A position whose engine has not answered
`bestmove` by the deadline is killed and reported as a hang.

Needs only the Python 3 standard library.
"""
import argparse
import os
import queue
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

DEFAULT_SUITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                             "tests", "search", "mate_suite", "mates.epd")


class Engine:
    """A UCI engine behind plain pipes; a reader thread queues its output lines so
    every wait can have a deadline."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.options = set()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)  # end of output: the engine exited

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def wait_for(self, prefix, deadline, seen=None):
        """Reads lines until one starts with prefix; returns it, or None on exit/deadline.
        Lines read on the way are passed to seen()."""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                return None
            if line.startswith(prefix):
                return line
            if seen:
                seen(line)

    def start(self, options, deadline):
        def note(line):
            if line.startswith("option name "):
                rest = line[len("option name "):]
                self.options.add(rest.split(" type ")[0].strip().lower())
        self.send("uci")
        if self.wait_for("uciok", deadline, note) is None:
            raise RuntimeError("no uciok")
        for name, value in options:
            if name.lower() in self.options:
                self.send(f"setoption name {name} value {value}")
        self.send("ucinewgame")
        if "clear hash" in self.options:
            self.send("setoption name Clear Hash")
        self.send("isready")
        if self.wait_for("readyok", deadline) is None:
            raise RuntimeError("no readyok")

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=2)
        except Exception:
            pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def parse_score(line):
    """(kind, value) of an exact score in an info line, or None. Only multipv 1 counts."""
    tok = line.split()
    if "multipv" in tok and tok[tok.index("multipv") + 1] != "1":
        return None
    if "score" not in tok or "lowerbound" in tok or "upperbound" in tok:
        return None
    i = tok.index("score")
    try:
        return tok[i + 1], int(tok[i + 2])
    except (IndexError, ValueError):
        return None


def search(path, fen, options, go, deadline_s):
    """Returns (bestmove or None, last exact score or None, status text)."""
    deadline = time.monotonic() + deadline_s
    eng = Engine(path)
    last = [None]

    def note(line):
        if line.startswith("info "):
            s = parse_score(line)
            if s:
                last[0] = s
    try:
        eng.start(options, deadline)
        eng.send(f"position fen {fen}")
        eng.send(go)
        line = eng.wait_for("bestmove", deadline, note)
        if line is None:
            return None, last[0], "hang" if eng.proc.poll() is None else "exited"
        tok = line.split()
        return (tok[1] if len(tok) > 1 else None), last[0], "ok"
    except (RuntimeError, BrokenPipeError, OSError) as e:
        return None, last[0], f"error: {e}"
    finally:
        eng.close()


def load_suite(path):
    """Yields dicts with fen, n, moves, source for each non-comment line."""
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split(";")]
            rec = {"fen": fields[0], "source": ""}
            for fld in fields[1:]:
                key, _, val = fld.partition(" ")
                if key == "mate":
                    rec["n"] = int(val)
                elif key == "moves":
                    rec["moves"] = val.split()
                elif key == "source":
                    rec["source"] = val
            yield rec


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", required=True)
    ap.add_argument("--suite", default=DEFAULT_SUITE)
    limit = ap.add_mutually_exclusive_group()
    limit.add_argument("--movetime", type=int, help="milliseconds per position (default 1000)")
    limit.add_argument("--nodes", type=int)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--hash", type=int, default=16, help="MiB")
    ap.add_argument("--option", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--jobs", type=int, default=1, help="engine processes searching at once")
    ap.add_argument("--deadline", type=float, default=None,
                    help="seconds before a position counts as a hang "
                         "(default 10 x movetime + 30, or 300 with --nodes)")
    ap.add_argument("--quiet", action="store_true", help="print only unsolved positions")
    args = ap.parse_args()

    if args.nodes:
        go = f"go nodes {args.nodes}"
        deadline = args.deadline or 300.0
    else:
        ms = args.movetime or 1000
        go = f"go movetime {ms}"
        deadline = args.deadline or (10 * ms / 1000 + 30)
    options = [("Threads", args.threads), ("Hash", args.hash)]
    for o in args.option:
        name, _, value = o.partition("=")
        options.append((name.strip(), value.strip()))

    suite = list(load_suite(args.suite))
    if not suite:
        sys.exit(f"no positions in {args.suite}")

    def run(rec):
        return search(args.engine, rec["fen"], options, go, deadline)

    print(f"engine {args.engine}  {go}  threads {args.threads} hash {args.hash} "
          f"jobs {args.jobs}  positions {len(suite)}", flush=True)
    solved, total, hangs = {}, {}, 0
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for i, (rec, res) in enumerate(zip(suite, pool.map(run, suite)), 1):
            best, score, status = res
            n = rec["n"]
            ok = (status == "ok" and score == ("mate", n) and best in rec["moves"])
            total[n] = total.get(n, 0) + 1
            solved[n] = solved.get(n, 0) + ok
            hangs += status == "hang"
            if not (args.quiet and ok):
                shown = f"{score[0]} {score[1]}" if score else "none"
                print(f"{i:4d} mate {n}  {'solved  ' if ok else 'UNSOLVED'}  best {best or '-':6s}"
                      f" score {shown:10s} {status:6s} [{rec['source']}]", flush=True)
    per = ", ".join(f"{n}: {solved[n]}/{total[n]}" for n in sorted(total))
    print(f"solved {sum(solved.values())} of {len(suite)} (mate in {per})"
          + (f"  hangs {hangs}" if hangs else ""))


if __name__ == "__main__":
    main()
