#!/usr/bin/env python3
"""Writes the tuning file of quiet, labelled positions from self-play games.

From scratch (about 40 minutes of self-play on 14 cores, then a few minutes here):

    make
    tools/wdl/selfplay.sh ./ostravik /work/wdl/games.pgn --games 22000 --nodes 5000
    PYTHONPATH=../shared/tools/python-chess tools/tuner/make_data.py /work/wdl/games.pgn \\
        --out /work/tuner/quiet.txt

Each line: FEN, " c9 ", the game's result from White's side (1, 0.5 or 0), the format of
`./ostravik -q FILE` and of the tuner (tools/tuner). Games are written in the order they are read,
position by position, so that a contiguous tail of the file holds whole games (the tuner holds out the
last tenth).

A position is kept when
  - it lies at least --skip plies past the game's first position (the opening set's positions and
    the moves right after them say more about the opening set than about the evaluation);
  - the side to move is not in check, and the move played from it is neither a capture nor a
    promotion (the quiet positions, where the static evaluation is meant to hold);
  - no mate score was reported from it or from an earlier position of the game (once a mate is
    found the result is settled by search, not by the evaluation).
With --max-positions N the kept positions are sampled down to N (seeded by --seed, so the same
games give the same file); by default every kept position is written.
"""

import argparse
import random
import re
import sys

import chess
import chess.pgn

RESULTS = {"1-0": "1", "0-1": "0", "1/2-1/2": "0.5"}
# fastchess comments: "{+0.31/9 0.012s}", "{-M4/37 0.002s}", "{+M1/127 0.010s, White mates}".
MATE_SCORE = re.compile(r"^\s*[+-]?M\d+")


def quiet_positions(game, skip):
    """FENs of the kept positions of one game, in order."""
    board = game.board()
    kept = []
    for ply, node in enumerate(game.mainline()):
        if MATE_SCORE.match(node.comment or ""):
            break
        move = node.move
        if ply >= skip and not board.is_check() and not board.is_capture(move) and move.promotion is None:
            kept.append(board.fen())
        board.push(move)
    return kept


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("pgn", nargs="+", help="PGN files of games with results")
    parser.add_argument("--out", required=True, help="the tuning file to write")
    parser.add_argument("--skip", type=int, default=8, help="plies skipped at the start of each game")
    parser.add_argument("--max-positions", type=int, default=0, help="sample down to this many (0: all)")
    parser.add_argument("--seed", type=int, default=20261221)
    args = parser.parse_args()

    lines = []
    games = unfinished = 0
    for name in args.pgn:
        with open(name, encoding="utf-8", errors="replace") as pgn:
            while (game := chess.pgn.read_game(pgn)) is not None:
                result = RESULTS.get(game.headers.get("Result", "*"))
                if result is None or game.errors:
                    unfinished += 1
                    continue
                games += 1
                lines.extend(f"{fen} c9 {result}" for fen in quiet_positions(game, args.skip))
                if games % 2000 == 0:
                    print(f"{games} games, {len(lines)} positions", file=sys.stderr, flush=True)

    if args.max_positions and len(lines) > args.max_positions:
        keep = sorted(random.Random(args.seed).sample(range(len(lines)), args.max_positions))
        lines = [lines[i] for i in keep]
    with open(args.out, "w", encoding="ascii") as out:
        for line in lines:
            out.write(line + "\n")
    print(
        f"{games} games ({unfinished} without a result or unreadable skipped), {len(lines)} positions written to {args.out}",
        file=sys.stderr,
    )


if __name__ == "__main__":
    main()
