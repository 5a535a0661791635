#!/usr/bin/env python3
"""The engine under UCI as python-chess's chess.engine drives it.

    PYTHONPATH=../shared/tools/python-chess python3 uci_client.py ENGINE [SYZYGY_FOLDER]

Prints "ok NAME" or "FAIL NAME: why" for every check, and exits 1 when one failed. Every call has a
deadline, so a hang fails the check instead of stalling the run. Errors that python-chess logs
while it parses the engine's lines (a variation it cannot play, a score it cannot read) fail the
check that caused them.
"""

import asyncio
import logging
import pathlib
import sys
import time

import chess
import chess.engine

from logged_errors import LoggedErrors

ENGINE = sys.argv[1]
SYZYGY = sys.argv[2] if len(sys.argv) > 2 else ""
DEADLINE = 60  # seconds for any one call
MATE_SUITE = pathlib.Path(__file__).resolve().parents[2] / "search" / "mate_suite" / "mates.epd"


class Traffic(logging.Handler):
    """The lines between python-chess and the engine, in order ("<< " sent, ">> " received)."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.lines = []

    def emit(self, record):
        message = record.getMessage()
        for direction in ("<< ", ">> "):
            if direction in message:
                self.lines.append(message[message.index(direction):])


errors = LoggedErrors()
traffic = Traffic()
logging.getLogger("chess.engine").addHandler(errors)
logging.getLogger("chess.engine").addHandler(traffic)
logging.getLogger("chess.engine").setLevel(logging.DEBUG)
failures = 0


def position_of(command):
    """The board of a "position" command as python-chess sends it."""
    words = command.split()
    board = chess.Board() if words[1] == "startpos" else chess.Board(" ".join(words[2:8]))
    if "moves" in words:
        for move in words[words.index("moves") + 1:]:
            board.push_uci(move)
    return board


def unplayable_ponder_lines(lines):
    """Variations printed during "go ponder" that are not legal from the position searched."""
    bad, board, pondering = [], None, False
    for line in lines:
        if line.startswith("<< position "):
            board = position_of(line[3:])
        elif line.startswith("<< go"):
            pondering = " ponder" in line
        elif line.startswith("<< ponderhit") or line.startswith("<< stop"):
            pondering = False
        elif pondering and line.startswith(">> info") and " pv " in line:
            replay = board.copy()
            try:
                for move in line.split(" pv ")[1].split():
                    replay.push_uci(move)
            except ValueError:
                bad.append(line[3:])
    return bad


def report(name, problem):
    global failures
    if problem:
        failures += 1
        print(f"FAIL {name}: {problem}")
    else:
        print(f"ok {name}")


async def ponder_search_reported():
    """Waits (with a deadline) until the running ponder search has printed a variation."""
    deadline = asyncio.get_running_loop().time() + DEADLINE
    while asyncio.get_running_loop().time() < deadline:
        sent = [i for i, line in enumerate(traffic.lines) if line.startswith("<< go ponder")]
        if sent and any(l.startswith(">> info") and " pv " in l for l in traffic.lines[sent[-1]:]):
            return
        await asyncio.sleep(0.01)


async def start():
    _, engine = await asyncio.wait_for(chess.engine.popen_uci(ENGINE), DEADLINE)
    await engine.configure({"Threads": 1, "Hash": 16})
    return engine


async def no_move_at_the_end_of_a_game():
    engine = await start()
    problems = []
    for fen, mated in [("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", True), ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", False)]:
        board = chess.Board(fen)
        played = await asyncio.wait_for(engine.play(board, chess.engine.Limit(time=1)), DEADLINE)
        if played.move is not None:
            problems.append(f"{fen}: played {played.move}")
        info = await asyncio.wait_for(engine.analyse(board, chess.engine.Limit(depth=3)), DEADLINE)
        score = info.get("score")
        expected = chess.engine.Mate(0) if mated else chess.engine.Cp(0)
        if score is None or score.relative != expected:
            problems.append(f"{fen}: score {score}, expected {expected}")
    await engine.quit()
    return "; ".join(problems)


async def one_legal_move():
    engine = await start()
    board = chess.Board("k7/2R5/1K6/8/8/8/8/8 b - - 0 1")  # only a8b8
    problems = []
    played = await asyncio.wait_for(
        engine.play(board, chess.engine.Limit(white_clock=60, black_clock=60), info=chess.engine.INFO_ALL), DEADLINE)
    info = played.info
    if played.move != chess.Move.from_uci("a8b8"):
        problems.append(f"played {played.move}")
    if "depth" not in info or "score" not in info or not info.get("pv") or info["pv"][0] != played.move:
        problems.append(f"on the clock the move comes without its line: {info}")
    analysis = await asyncio.wait_for(engine.analyse(board, chess.engine.Limit(depth=6)), DEADLINE)
    if analysis.get("depth") != 6:
        problems.append(f"asked for depth 6, got {analysis.get('depth')}")
    await engine.quit()
    return "; ".join(problems)


async def ponder_lines_start_with_the_reply():
    engine = await start()
    board = chess.Board()
    limit = chess.engine.Limit(white_clock=5, black_clock=5, white_inc=0.1, black_inc=0.1)
    # python-chess sends "ponderhit" only from its second game on.
    await asyncio.wait_for(engine.play(board, limit, game="first"), DEADLINE)
    before = len(errors.messages)
    seen = len(traffic.lines)
    for _ in range(12):
        played = await asyncio.wait_for(engine.play(board, limit, ponder=True, game="ponder"), DEADLINE)
        if played.move is None:
            break
        board.push(played.move)
        # The reply comes from the client; half the time it is the move the engine ponders on.
        replies = list(board.legal_moves)
        if not replies:
            break
        reply = played.ponder if played.ponder in replies and len(board.move_stack) % 4 == 1 else replies[0]
        await ponder_search_reported()  # the opponent "thinks" until the ponder search has shown a line
        board.push(reply)
        if board.is_game_over():
            break
    await engine.quit()
    logged = errors.messages[before:]
    if logged:
        return f"python-chess logged {len(logged)} errors, first: {logged[0]}"
    bad = unplayable_ponder_lines(traffic.lines[seen:])
    return f"{len(bad)} ponder lines not playable from the position searched, first: {bad[0]}" if bad else ""


async def tablebase_root_scores_and_lines():
    if not SYZYGY:
        return ""
    engine = await start()
    await engine.configure({"SyzygyPath": SYZYGY})
    board = chess.Board("8/8/8/4k3/8/8/3QK3/8 w - - 0 1")  # a won KQvK
    infos = await asyncio.wait_for(engine.analyse(board, chess.engine.Limit(depth=5), multipv=3), DEADLINE)
    problems = []
    if len(infos) != 3:
        problems.append(f"{len(infos)} lines for MultiPV 3")
    for info in infos:
        score = info["score"].relative
        # A win the tables prove is no mate in a known number of moves.
        if score.is_mate() or score.score() < 10000:
            problems.append(f"line {info.get('multipv')}: {score}")
    await engine.configure({"SyzygyPath": ""})
    await engine.quit()
    return "; ".join(problems)


async def every_line_carries_the_elapsed_time():
    """Bound lines too: each line's time is measured when it is printed, so time never runs backwards
    and nps is the line's own nodes over its own time."""
    engine = await start()
    # At depth 13 this opening fails high and low a few times (a fixed-depth search is repeatable).
    board = chess.Board("r1b1kb1r/ppppqppp/2n2n2/4p3/2B1P3/1QP5/PP1P1PPP/RNB1K1NR w KQkq - 0 1")
    problems, lines, bounds = [], [], 0
    with await engine.analysis(board, chess.engine.Limit(depth=13)) as analysis:
        async for info in analysis:
            if "time" in info and "nodes" in info:
                lines.append(info)
                bounds += info.get("lowerbound", False) or info.get("upperbound", False)
    await engine.quit()
    if not bounds:
        problems.append("no bound line to check")
    for before, after in zip(lines, lines[1:]):
        # 100,000 nodes take tens of milliseconds at any speed this engine reaches.
        stale = after["time"] <= before["time"] and after["nodes"] - before["nodes"] >= 100000
        if after["time"] < before["time"] or stale:
            problems.append(f"time went from {before['time']} s to {after['time']} s "
                            f"(depth {after.get('depth')}, lowerbound {after.get('lowerbound', False)}, "
                            f"upperbound {after.get('upperbound', False)})")
    for info in lines:
        expected = info["nodes"] / max(info["time"], 0.001)
        if "nps" in info and abs(info["nps"] - expected) > 0.01 * expected + 1000:
            problems.append(f"nps {info['nps']} for {info['nodes']} nodes in {info['time']} s")
    return "; ".join(problems[:3])


async def mate_limit_proves_the_mates_in_three():
    """Limit(mate=3) on every mate in 3 of the mate suite: the search ends by itself with Mate(+3) and
    one of the mating moves."""
    engine = await start()
    problems, slowest = [], 0.0
    for line in MATE_SUITE.read_text().splitlines():
        if line.startswith("#") or ";mate 3;" not in line:
            continue
        fen, _, moves, _ = line.split(";")
        board = chess.Board(fen)
        started = time.monotonic()
        info = await asyncio.wait_for(engine.analyse(board, chess.engine.Limit(mate=3)), DEADLINE)
        slowest = max(slowest, time.monotonic() - started)
        score, pv = info.get("score"), info.get("pv")
        mating = [chess.Move.from_uci(m) for m in moves.split()[1:]]
        if score is None or score.relative != chess.engine.Mate(3) or not pv or pv[0] not in mating:
            problems.append(f"{fen}: {score} {pv[0] if pv else None}")
    await engine.quit()
    print(f"mate in 3 searches: the slowest took {slowest:.2f} s")
    return "; ".join(problems[:3])


async def win_draw_loss_when_asked():
    """UCI_ShowWDL: every scored line carries wdl per mille that sums to 1000, and leans the way the
    score does; without the option no line has one."""
    engine = await start()
    problems = []
    board = chess.Board("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3")
    plain = await asyncio.wait_for(engine.analyse(board, chess.engine.Limit(depth=6), info=chess.engine.INFO_ALL),
                                   DEADLINE)
    if "wdl" in plain:
        problems.append(f"wdl without UCI_ShowWDL: {plain['wdl']}")
    await engine.configure({"UCI_ShowWDL": True})
    for fen in [board.fen(), "4k3/8/8/8/8/8/PPP5/4K2R w K - 0 1", "4k3/8/8/8/8/8/8/R3K2r w Q - 0 1"]:
        info = await asyncio.wait_for(
            engine.analyse(chess.Board(fen), chess.engine.Limit(depth=8), info=chess.engine.INFO_ALL), DEADLINE)
        wdl, score = info.get("wdl"), info.get("score")
        if wdl is None:
            problems.append(f"{fen}: no wdl")
            continue
        w, d, l = wdl.relative
        if w + d + l != 1000:
            problems.append(f"{fen}: wdl {w} {d} {l} sums to {w + d + l}")
        cp = score.relative.score(mate_score=100000)
        if (cp > 200 and w <= l) or (cp < -200 and w >= l):
            problems.append(f"{fen}: score {score.relative} with wdl {w} {d} {l}")
    await engine.quit()
    return "; ".join(problems)


async def lines_end_where_the_game_is_drawn():
    """A variation stops at a repetition (of the game or of the line itself) or the fifty-move rule:
    no move follows a threefold repetition or a fiftieth move without a capture or pawn move, and
    beyond the second move none follows a first repetition. The game's moves are from a match where
    the variations went on round and round a repetition."""
    engine = await start()
    board = chess.Board("rn2kbnr/pb1ppppp/1q6/1pp5/8/P3PNP1/1PPP1P1P/RNBQKB1R w KQkq - 1 5")
    for move in ("b1c3 a7a6 f1g2 e7e6 e1g1 g8f6 d2d3 f8e7 e3e4 e8g8 c1g5 d7d6 e4e5 d6e5 f3e5 h7h6 g2b7 b6b7 "
                 "g5e3 b5b4 c3a4 b8d7 e5c4 f6d5 a3b4 c5b4 d1f3 a8b8 b2b3 e7f6 d3d4 b8d8 a4b2 d7b8 c4a5 b7a7 "
                 "b2d3 f6d4 e3d4 a7d4 f1e1 d4c3 f3e2 d8c8 a1a2 f8d8 e2h5 d5f4 g3f4 d8d3 h5e5 d3d4 e1e3 c3c5 "
                 "e3g3 g7g6 a5c4 b8d7 e5c5 d7c5 g3f3 h6h5 g1g2 g8f8 a2a5 f7f6 c4b6 c8c6 b6c4 f8f7 a5a1 f7g7 "
                 "a1a5 c6c8 c4b6 c5b7 a5a2 c8c7 b6c4 b7c5 a2a1 c7c8 h2h4 c8c6 c4a5 c6c7 a5c4 c7c8 g2g3 c8c6 "
                 "g3g2 g7h7").split():
        board.push_uci(move)
    problems, lines = [], 0
    with await engine.analysis(board, chess.engine.Limit(depth=15)) as analysis:
        async for info in analysis:
            pv = info.get("pv")
            if not pv:
                continue
            lines += 1
            replay = board.copy()
            for i, move in enumerate(pv[:-1]):
                replay.push(move)
                if (replay.is_repetition(3) or replay.halfmove_clock >= 100 or
                        (i >= 1 and replay.is_repetition(2))):
                    problems.append(f"depth {info.get('depth')}: {' '.join(m.uci() for m in pv)}")
                    break
    await engine.quit()
    if not lines:
        problems.append("no variation")
    return "; ".join(problems[:2])


async def main():
    for check in [no_move_at_the_end_of_a_game, one_legal_move, ponder_lines_start_with_the_reply,
                  tablebase_root_scores_and_lines, every_line_carries_the_elapsed_time,
                  mate_limit_proves_the_mates_in_three, win_draw_loss_when_asked,
                  lines_end_where_the_game_is_drawn]:
        try:
            problem = await check()
        except Exception as e:  # a timeout or a protocol error fails the check, not the run
            problem = f"{type(e).__name__}: {e}"
        report(check.__name__, problem)
    sys.exit(1 if failures else 0)


asyncio.run(main())
