#!/usr/bin/env python3
"""Plays the engine against itself through python-chess's chess.engine, one side over XBoard and the
other over UCI, both pondering, on a clock this script keeps: what a Python game server sees.

    PYTHONPATH=../shared/tools/python-chess tools/pychess_games.py ENGINE [--games 20] [--tc 60+0.5]
        [--jobs 2] [--openings tools/openings/balanced.epd] [--seed 1] [--pgn FILE]

Colours alternate: in odd games the XBoard side has White. A move's time is the wall time of the
play() call, taken from the mover's clock, which then gains the increment; a clock below zero is a
loss on time. Reports each game, then for each protocol the longest move as a share of the clock
it had when asked, the least time left, the losses on time, and every warning or error python-chess
logged (a line it could not parse, a rejected feature other than the two it always rejects).
Exit status 1 on a loss on time or a complaint.
"""

import argparse
import concurrent.futures
import logging
import random
import sys
import threading
import time

import chess
import chess.engine
import chess.pgn

# python-chess rejects these features on principle and does not read the analysis status line.
IGNORED = ("Rejecting feature reuse=0", "Rejecting feature sigterm=0", "Unexpected engine output: 'stat01: ")
MAX_PLIES = 400


class Complaints(logging.Handler):
    def __init__(self):
        super().__init__(logging.WARNING)
        self.lock = threading.Lock()
        self.messages = []

    def emit(self, record):
        text = record.getMessage()
        if not any(i in text for i in IGNORED):
            with self.lock:
                self.messages.append(text)


def parse_tc(text):
    base, inc = text.split("+")
    return float(base), float(inc)


def play_game(number, engine_path, fen, base, inc):
    """One game; returns (pgn game, {protocol: [(used, clock before, left)]}, loser on time or None)."""
    xboard_white = number % 2 == 1
    xboard = chess.engine.SimpleEngine.popen_xboard(engine_path)
    uci = chess.engine.SimpleEngine.popen_uci(engine_path)
    try:
        engines = {chess.WHITE: xboard if xboard_white else uci, chess.BLACK: uci if xboard_white else xboard}
        names = {chess.WHITE: "xboard" if xboard_white else "uci", chess.BLACK: "uci" if xboard_white else "xboard"}
        board = chess.Board(fen)
        clocks = {chess.WHITE: base, chess.BLACK: base}
        moves = {"xboard": [], "uci": []}
        lost_on_time = None
        while not board.is_game_over(claim_draw=True) and board.ply() < MAX_PLIES:
            side = board.turn
            limit = chess.engine.Limit(white_clock=clocks[chess.WHITE], black_clock=clocks[chess.BLACK],
                                       white_inc=inc, black_inc=inc)
            start = time.monotonic()
            result = engines[side].play(board, limit, ponder=True)
            used = time.monotonic() - start
            before = clocks[side]
            clocks[side] = before - used
            moves[names[side]].append((used, before, clocks[side]))
            if clocks[side] < 0:
                lost_on_time = names[side]
                break
            clocks[side] += inc
            if result.move is None or result.move not in board.legal_moves:
                raise RuntimeError(f"game {number}: {names[side]} played {result.move} in {board.fen()}")
            board.push(result.move)
        game = chess.pgn.Game.from_board(board)
        game.headers["White"], game.headers["Black"] = names[chess.WHITE], names[chess.BLACK]
        game.headers["Round"] = str(number)
        game.headers["FEN"], game.headers["SetUp"] = fen, "1"
        if lost_on_time:
            game.headers["Result"] = "0-1" if names[chess.WHITE] == lost_on_time else "1-0"
            game.headers["Termination"] = "time forfeit"
        elif board.ply() >= MAX_PLIES and not board.is_game_over(claim_draw=True):
            game.headers["Result"] = "1/2-1/2"
            game.headers["Termination"] = "adjudication"
        else:
            game.headers["Result"] = board.result(claim_draw=True)
        return game, moves, lost_on_time
    finally:
        for engine in (xboard, uci):
            try:
                engine.quit()
            except chess.engine.EngineError:
                pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("engine")
    parser.add_argument("--games", type=int, default=20)
    parser.add_argument("--tc", default="60+0.5")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--openings", default="tools/openings/balanced.epd")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pgn", default="pychess_games.pgn")
    args = parser.parse_args()

    complaints = Complaints()
    logging.getLogger("chess.engine").addHandler(complaints)
    base, inc = parse_tc(args.tc)
    with open(args.openings, encoding="utf-8") as f:
        openings = [" ".join(line.split()[:4]) + " 0 1" for line in f if line.strip()]
    rng = random.Random(args.seed)
    chosen = [rng.choice(openings) for _ in range((args.games + 1) // 2) for _ in range(2)][: args.games]

    stats = {"xboard": [], "uci": []}
    forfeits = []
    with open(args.pgn, "w", encoding="utf-8") as pgn, \
            concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(play_game, n + 1, args.engine, fen, base, inc): n + 1
                   for n, fen in enumerate(chosen)}
        for future in concurrent.futures.as_completed(futures):
            game, moves, lost = future.result()
            print(game, file=pgn, end="\n\n", flush=True)
            for protocol, rows in moves.items():
                stats[protocol].extend(rows)
            if lost:
                forfeits.append((futures[future], lost))
            print(f"game {futures[future]:3}: {game.headers['White']}-{game.headers['Black']} "
                  f"{game.headers['Result']} {game.headers.get('Termination', '')} "
                  f"({len(moves['xboard']) + len(moves['uci'])} plies)", flush=True)

    for protocol, rows in stats.items():
        used, before, left = max(rows, key=lambda r: r[0] / r[1])
        least = min(r[2] for r in rows)
        print(f"{protocol}: {len(rows)} moves, longest share {used / before:.1%} ({used:.2f} s of {before:.2f} s), "
              f"longest move {max(r[0] for r in rows):.2f} s, least left {least:.2f} s")
    print(f"losses on time: {len(forfeits)} {forfeits if forfeits else ''}")
    print(f"python-chess complaints: {len(complaints.messages)}")
    for text in complaints.messages[:20]:
        print("  " + text)
    return 1 if forfeits or complaints.messages else 0


if __name__ == "__main__":
    sys.exit(main())
