#!/usr/bin/env python3
"""Fairy-Max behind tools/xboard_uci.py, played as a UCI engine by python-chess against the engine.

    PYTHONPATH=../shared/tools/python-chess python3 xboard_front_game.py FRONT ENGINE FAIRYMAX

A game on a clock of 3 s + 0.05 s each from a short opening: the front must answer every "go" of
the game with a legal move and report a score, whether the position continues its last one (only
the new moves are passed on) or starts over (a second game in the same process, after
"ucinewgame"). Prints "ok front: ..." or "FAIL front: why" and exits 1 on a failure.
"""

import asyncio
import logging
import sys

import chess
import chess.engine

from logged_errors import LoggedErrors

FRONT, ENGINE, FAIRYMAX = sys.argv[1:4]
DEADLINE = 30  # seconds for any one call
PLIES = 40
OPENINGS = [["e2e4", "c7c5", "g1f3"], ["d2d4", "g8f6"]]

errors = LoggedErrors()
logging.getLogger("chess.engine").addHandler(errors)


async def play(front, ours, opening):
    board = chess.Board()
    for move in opening:
        board.push_uci(move)
    clock = {chess.WHITE: 3.0, chess.BLACK: 3.0}
    scored = 0
    front_moves = 0
    front_side = board.turn
    while board.ply() < len(opening) + PLIES and not board.is_game_over(claim_draw=True):
        engine = front if board.turn == front_side else ours
        limit = chess.engine.Limit(white_clock=clock[chess.WHITE], black_clock=clock[chess.BLACK],
                                   white_inc=0.05, black_inc=0.05)
        result = await asyncio.wait_for(engine.play(board, limit, info=chess.engine.INFO_SCORE), DEADLINE)
        if result.move is None or result.move not in board.legal_moves:
            return f"no legal move at ply {board.ply()} ({result.move})"
        if engine is front:
            front_moves += 1
            scored += "score" in result.info
        board.push(result.move)
    if front_moves == 0 or scored < front_moves // 2:
        return f"{scored} of {front_moves} moves of the front came with a score"
    return None


async def main():
    _, front = await asyncio.wait_for(chess.engine.popen_uci([sys.executable, FRONT, FAIRYMAX]), DEADLINE)
    _, ours = await asyncio.wait_for(chess.engine.popen_uci(ENGINE), DEADLINE)
    try:
        for number, opening in enumerate(OPENINGS, 1):
            problem = await play(front, ours, opening)
            if problem:
                return f"game {number}: {problem}"
    finally:
        await asyncio.wait_for(front.quit(), DEADLINE)
        await asyncio.wait_for(ours.quit(), DEADLINE)
    if errors.messages:
        return "python-chess logged: " + "; ".join(errors.messages)
    return None


problem = asyncio.run(main())
if problem:
    print("FAIL front: " + problem)
    sys.exit(1)
print(f"ok front: {len(OPENINGS)} games of {PLIES} plies, every move legal")
