#!/usr/bin/env python3
"""A game at a limited strength, as python-chess's chess.engine plays it against Fairy-Max.

    PYTHONPATH=../shared/tools/python-chess python3 limited_strength_game.py ENGINE FAIRYMAX [ELO]

The engine plays White under UCI with UCI_LimitStrength at ELO (default 1500) and half a second a
move, which its node budget cuts far shorter; Fairy-Max plays Black under XBoard at depth 3. The
game ends by the rules, by a resignation, or is adjudicated after 200 plies. Prints "ok game: ..." or
"FAIL game: why" and exits 1 on a failure: an illegal or missing move, a last reported line that
does not start with the move played, or an error python-chess logged while reading the engine.

python-chess refuses an XBoard engine without "setboard", which it needs only for a game that does
not start from the initial position; Fairy-Max has none, so it runs behind a relay that announces it
and fails the game should python-chess ever send one.
"""

import asyncio
import logging
import subprocess
import sys
import threading

import chess
import chess.engine

from logged_errors import LoggedErrors

ENGINE = sys.argv[1]
FAIRYMAX = sys.argv[2] if len(sys.argv) > 2 else ""
ELO = int(sys.argv[3]) if len(sys.argv) > 3 else 1500
DEADLINE = 30  # seconds for any one call
MAX_PLIES = 200


def relay(program):
    """Runs program, passing lines both ways; its "feature setboard=0" reads "setboard=1"."""
    child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def answers():
        for line in child.stdout:
            sys.stdout.write(line.replace("setboard=0", "setboard=1"))
            sys.stdout.flush()

    reader = threading.Thread(target=answers)
    reader.start()
    for line in sys.stdin:
        if line.startswith("setboard"):
            sys.stderr.write("the relay cannot set up a position: " + line)
            break
        child.stdin.write(line)
        child.stdin.flush()
        if line.strip() == "quit":
            break
    child.stdin.close()
    child.wait()
    reader.join()


errors = LoggedErrors()
logging.getLogger("chess.engine").addHandler(errors)


async def game():
    _, ours = await asyncio.wait_for(chess.engine.popen_uci(ENGINE), DEADLINE)
    _, theirs = await asyncio.wait_for(
        chess.engine.popen_xboard([sys.executable, __file__, "--relay", FAIRYMAX]), DEADLINE)
    problems = []
    try:
        await ours.configure({"UCI_LimitStrength": True, "UCI_Elo": ELO})
        board = chess.Board()
        nodes = []  # of each search of the engine's
        ending = None
        while ending is None:
            if board.is_game_over(claim_draw=True):
                ending = board.outcome(claim_draw=True).termination.name.lower()
                break
            if board.ply() >= MAX_PLIES:
                ending = "adjudicated"
                break
            white = board.turn == chess.WHITE
            if white:
                played = await asyncio.wait_for(
                    ours.play(board, chess.engine.Limit(time=0.5), info=chess.engine.INFO_ALL), DEADLINE)
            else:
                played = await asyncio.wait_for(theirs.play(board, chess.engine.Limit(depth=3)), DEADLINE)
            if played.resigned:
                ending = ("white" if white else "black") + " resigned"
                break
            if played.move is None or played.move not in board.legal_moves:
                problems.append(f"move {played.move} at ply {board.ply()} in {board.fen()}")
                break
            if white:
                pv = played.info.get("pv", [])
                if not pv or pv[0] != played.move:
                    problems.append(f"played {played.move} but the last line was {pv} in {board.fen()}")
                nodes.append(played.info.get("nodes", 0))
            board.push(played.move)
        if errors.messages:
            problems.append("python-chess logged: " + "; ".join(errors.messages))
        summary = (f"{ending} after {board.ply()} plies, {board.result(claim_draw=True)}; "
                   f"nodes per move at most {max(nodes, default=0)}")
    finally:
        await asyncio.wait_for(ours.quit(), DEADLINE)
        await asyncio.wait_for(theirs.quit(), DEADLINE)
    return "; ".join(problems), summary


async def main():
    try:
        problem, summary = await game()
    except Exception as e:  # a timeout or a protocol error fails the game, not the run
        problem, summary = f"{type(e).__name__}: {e}", ""
    if problem:
        print(f"FAIL game: {problem}")
        sys.exit(1)
    print(f"ok game: {summary}")


if sys.argv[1] == "--relay":
    relay(sys.argv[2])
else:
    asyncio.run(main())
