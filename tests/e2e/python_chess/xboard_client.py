#!/usr/bin/env python3
"""Drives the engine under XBoard through python-chess's chess.engine, the strict client that many
scripts and servers use, and checks what that client gets.

    xboard_client.py CHECK ENGINE [ARGUMENT]

CHECK is one of
    handshake N       N starts in a row: every feature and option parsed, no handshake timeout
    root-moves        analysis restricted to the root moves given, then unrestricted again
    finished          play in positions without a legal move returns at once with no move
    egtpath TABLES    the tablebase path python-chess offers loads the tables

Prints what it saw; exit status 0 when every check held, 1 otherwise. Needs python-chess on
PYTHONPATH.
"""
import asyncio
import glob
import logging
import os
import subprocess
import sys
import time

import chess
import chess.engine

# Generous: on a loaded machine each answer still comes in milliseconds.
DEADLINE = 60

MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"  # Ra8#


class Recorder(logging.Handler):
    """Keeps python-chess's log: the lines the engine sent and the client's complaints."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append(record)

    def received(self):
        lines = []
        for r in self.records:
            text = r.getMessage()
            if r.levelno == logging.DEBUG and ": >> " in text:
                lines.append(text.split(": >> ", 1)[1])
        return lines

    def complaints(self):
        """Warnings and errors, less the two python-chess always gives for this engine: it rejects
        reuse=0 and sigterm=0 on principle, and it does not read the "stat01:" answer to ".", the
        analysis status it asks for when it stops an analysis."""
        ignored = ("Rejecting feature reuse=0", "Rejecting feature sigterm=0",
                   "Unexpected engine output: 'stat01: ")
        return [r.getMessage() for r in self.records
                if r.levelno >= logging.WARNING and not any(i in r.getMessage() for i in ignored)]

    def clear(self):
        self.records.clear()


recorder = Recorder()
logger = logging.getLogger("chess.engine")
logger.setLevel(logging.DEBUG)
logger.addHandler(recorder)
logger.propagate = False

failures = []


def check(condition, text):
    print(("ok: " if condition else "FAILED: ") + text)
    if not condition:
        failures.append(text)


async def start(engine_path):
    _, engine = await asyncio.wait_for(chess.engine.popen_xboard(engine_path), DEADLINE)
    return engine


async def stop(engine):
    await asyncio.wait_for(engine.quit(), DEADLINE)


def offered_options(engine_path):
    """The option names the engine's feature lines offer, read from the engine directly. python-chess
    takes an option's name to be its first word ("Clear Hash" becomes "Clear")."""
    out = subprocess.run([engine_path], input="xboard\nprotover 2\nquit\n", capture_output=True, text=True,
                         timeout=DEADLINE).stdout
    names = set()
    for line in out.splitlines():
        if line.startswith('feature option="'):
            names.add(line[len('feature option="'):].split()[0])
    return names


async def handshake(engine_path, starts):
    expected = offered_options(engine_path) | {"memory", "cores", "egtpath syzygy"}
    check(len(expected) > 3, f"the engine offers options: {sorted(expected)}")
    for n in range(1, starts + 1):
        recorder.clear()
        began = time.monotonic()
        engine = await start(engine_path)
        elapsed = time.monotonic() - began
        # The handshake ended by "done=1", not by python-chess's timeout; nothing it could not parse.
        await asyncio.wait_for(engine.ping(), DEADLINE)
        complaints = recorder.complaints()
        missing = expected - set(engine.options)
        check(not complaints and not missing and engine.features.get("done") == 1,
              f"start {n}: {len(engine.options)} options in {elapsed * 1000:.0f} ms"
              + (f", missing {sorted(missing)}" if missing else "")
              + (f", python-chess said {complaints}" if complaints else ""))
        if n == 1:
            check(engine.features.get("exclude") == 1, f"exclude feature: {engine.features.get('exclude')}")
            check(engine.features.get("egt") == "syzygy", f"egt feature: {engine.features.get('egt')!r}")
            check(engine.id.get("name", "").startswith("Ostravik"), f"name: {engine.id.get('name')}")
        await stop(engine)


async def first_moves(engine, board, limit, root_moves=None):
    """The first moves of every thinking line of one analysis."""
    firsts = []
    with await engine.analysis(board, limit, root_moves=root_moves) as analysis:
        async for info in analysis:
            if info.get("pv"):
                firsts.append(info["pv"][0])
    return firsts, analysis.info


async def root_moves(engine_path):
    engine = await start(engine_path)
    board = chess.Board(MATE_IN_ONE)
    mate = chess.Move.from_uci("a1a8")
    limit = chess.engine.Limit(depth=8)
    for allowed in ([chess.Move.from_uci("a1a2"), chess.Move.from_uci("g1f1")], [chess.Move.from_uci("a1a3")],
                    [mate, chess.Move.from_uci("g1h1")]):
        firsts, last = await asyncio.wait_for(first_moves(engine, board, limit, allowed), DEADLINE)
        text = " ".join(m.uci() for m in allowed)
        check(firsts and all(m in allowed for m in firsts),
              f"root moves {text}: lines start with {' '.join(sorted({m.uci() for m in firsts}))}, "
              f"last score {last.get('score')}")
    # The restriction ended with its analysis: the mate is found again.
    firsts, last = await asyncio.wait_for(first_moves(engine, board, limit), DEADLINE)
    check(firsts and firsts[-1] == mate and last["score"].relative == chess.engine.Mate(1),
          f"no restriction: best {firsts[-1].uci() if firsts else None}, score {last.get('score')}")
    check(not recorder.complaints(), f"python-chess said {recorder.complaints()}")
    await stop(engine)


async def finished(engine_path):
    engine = await start(engine_path)
    cases = [
        ("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "1-0 {White mates}"),
        ("6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1", "0-1 {Black mates}"),
        ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "1/2-1/2 {Stalemate}"),
        ("7k/5Q2/6K1/8/8/8/8/8 b - - 120 1", "1/2-1/2 {Stalemate}"),
    ]
    for fen, result in cases:
        recorder.clear()
        # A long search limit: the answer must not wait for it.
        outcome = await asyncio.wait_for(engine.play(chess.Board(fen), chess.engine.Limit(time=600)),
                                         DEADLINE)
        said = recorder.received()
        results = [l for l in said if l.split(" ", 1)[0] in ("1-0", "0-1", "1/2-1/2")]
        check(outcome.move is None and results == [result], f"{fen}: move {outcome.move}, engine said {results}")
    # The engine goes on playing afterwards.
    outcome = await asyncio.wait_for(engine.play(chess.Board(), chess.engine.Limit(depth=4)), DEADLINE)
    check(outcome.move in chess.Board().legal_moves, f"then from the start: {outcome.move}")
    await stop(engine)


async def egtpath(engine_path, tables):
    engine = await start(engine_path)
    recorder.clear()
    await asyncio.wait_for(engine.configure({"egtpath syzygy": tables}), DEADLINE)
    await asyncio.wait_for(engine.ping(), DEADLINE)
    said = recorder.received()
    found = [l for l in said if "tablebases" in l]
    tables_there = len(glob.glob(os.path.join(tables, "*.rtbw")))
    check(tables_there > 0 and found == [f"# Found {tables_there} tablebases"],
          f"egtpath syzygy {tables}: {found}")
    check(not any(l.startswith("info ") for l in said), "no UCI message")
    await stop(engine)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    what, engine_path, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    if what == "handshake":
        asyncio.run(handshake(engine_path, int(rest[0]) if rest else 20))
    elif what == "root-moves":
        asyncio.run(root_moves(engine_path))
    elif what == "finished":
        asyncio.run(finished(engine_path))
    elif what == "egtpath":
        asyncio.run(egtpath(engine_path, rest[0]))
    else:
        print(__doc__)
        return 2
    print(f"{len(failures)} failed" if failures else "all checks held")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
