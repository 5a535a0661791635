#!/usr/bin/env python3
"""Builds balanced.epd, the opening set that tools/match.sh plays from.

Each candidate opening is a walk of PLIES plies from the start position.  At every ply
Stockfish scores all legal moves at a shallow depth (MultiPV over every move) and the walk
picks uniformly among the moves that lose at most MOVE_MARGIN centipawns against the best
one, so the lines look like played openings rather than random noise, yet stay varied.
The position at the end of the walk is kept when a fresh Stockfish (ucinewgame, Threads 1)
at `go depth 14` scores it within +-BALANCE centipawns for the side to move and the score
is not a mate.  Positions already kept (same placement, side, castling and en passant)
are dropped.

Run it from the repository root; it needs python-chess 1.11.2 (kept beside the repository) and
a Stockfish binary:

    PYTHONPATH=../shared/tools/python-chess python3 tools/openings/make_openings.py \
        [--count 2000] [--seed 20240611] [--jobs 6] [--out tools/openings/balanced.epd] \
        [--pgn FILE]

--pgn also writes each kept walk as a game from the start position, for engines that cannot set
up a position from a FEN (fastchess `-openings format=pgn`); balanced.pgn holds the first 500.
Candidates are accepted in index order, so a smaller --count gives the first positions of a
larger one.

The default seed is 20240611.  The output is a function of the seed, the constants
below and the Stockfish build: candidate number i draws its moves from its own
generator seeded with (seed, i), every search starts from a cleared hash, and candidates
are accepted in index order however the parallel searches finish.  A different Stockfish
version gives a different (equally valid) set; balanced.epd was made with Debian's
Stockfish 15.1 in about three minutes.

Output lines are EPD as fastchess's `-openings format=epd` reads them: the four position
fields, then `hmvc` and `fmvn` (fastchess restores the move counters from these; without
them it starts at 0 1), then `acd` (search depth) and `ce` (Stockfish's score in
centipawns for the side to move).  fastchess treats every non-empty line as an opening,
so the file carries no comments.
"""

import argparse
import os
import random
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import chess
import chess.pgn

PLIES = 8            # length of each walk from the start position
WALK_DEPTH = 6       # depth of the MultiPV search that picks the walk's moves
MOVE_MARGIN = 40     # a move is a walk candidate when within this many cp of the best
EVAL_DEPTH = 14      # depth of the balance check
BALANCE = 60         # keep a position when |score| <= BALANCE cp for the side to move
MATE = 100000        # stands in for mate scores in the walk's comparisons
BATCH = 240          # candidates handed to the workers between checks of the count

DEFAULT_SEED = 20240611
DEFAULT_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "balanced.epd")


class Stockfish:
    """One Stockfish process driven over plain UCI pipes."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        self.send("setoption name Threads value 1")
        self.send("setoption name Hash value 16")
        self.multipv = 1

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("Stockfish exited unexpectedly")
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines

    def search(self, board, depth, multipv):
        """Returns {move: (kind, value)} from the last full iteration, kind 'cp' or 'mate',
        the value from the side to move's point of view.  The hash is cleared first so a
        search never depends on what this process searched before."""
        if multipv != self.multipv:
            self.send(f"setoption name MultiPV value {multipv}")
            self.multipv = multipv
        self.send("ucinewgame")
        self.send("isready")
        self.wait_for("readyok")
        self.send(f"position fen {board.fen()}")
        self.send(f"go depth {depth}")
        scores = {}
        for line in self.wait_for("bestmove"):
            words = line.split()
            if not words or words[0] != "info" or "pv" not in words or "score" not in words:
                continue
            # Bound scores come from aspiration re-searches; only exact ones are kept.
            if "lowerbound" in words or "upperbound" in words:
                continue
            if int(words[words.index("depth") + 1]) != depth:
                continue
            at = words.index("score")
            move = chess.Move.from_uci(words[words.index("pv") + 1])
            scores[move] = (words[at + 1], int(words[at + 2]))
        return scores

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()


def as_number(score):
    kind, value = score
    if kind == "mate":
        return MATE - abs(value) if value > 0 else -MATE + abs(value)
    return value


def make_candidate(engine, seed, index):
    """Walks PLIES sensible plies and scores the result.  Returns (board, score) where
    score is (kind, value) or None when the walk ended in a finished game."""
    rng = random.Random(f"{seed}:{index}")
    board = chess.Board()
    for _ in range(PLIES):
        legal = list(board.legal_moves)
        if not legal:
            return board, None
        scores = engine.search(board, WALK_DEPTH, len(legal))
        # A move missing from the output (never seen in practice) is simply not chosen.
        best = max(as_number(s) for s in scores.values())
        choices = sorted((m for m, s in scores.items() if as_number(s) >= best - MOVE_MARGIN),
                         key=lambda m: m.uci())
        board.push(rng.choice(choices))
    if board.is_game_over():
        return board, None
    scores = engine.search(board, EVAL_DEPTH, 1)
    return board, next(iter(scores.values())) if scores else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=2000, help="positions to keep")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--jobs", type=int, default=6, help="Stockfish processes at once")
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    parser.add_argument("--out", default=DEFAULT_OUT)
    parser.add_argument("--pgn", help="also write the kept walks as games to this file")
    args = parser.parse_args()

    engines = []
    local = threading.local()
    lock = threading.Lock()

    def work(index):
        if not hasattr(local, "engine"):
            local.engine = Stockfish(args.stockfish)
            with lock:
                engines.append(local.engine)
        return make_candidate(local.engine, args.seed, index)

    started = time.time()
    kept, seen, walks = [], set(), []
    tried = unbalanced = mates = duplicates = finished = 0
    try:
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            next_index = 0
            while len(kept) < args.count:
                batch = range(next_index, next_index + BATCH)
                next_index += BATCH
                # map() yields in index order, which keeps the accepted set deterministic.
                for board, score in pool.map(work, batch):
                    if len(kept) >= args.count:
                        break
                    tried += 1
                    if score is None:
                        finished += 1
                        continue
                    kind, value = score
                    if kind == "mate":
                        mates += 1
                        continue
                    if abs(value) > BALANCE:
                        unbalanced += 1
                        continue
                    key = board.epd()
                    if key in seen:
                        duplicates += 1
                        continue
                    seen.add(key)
                    kept.append(board.epd(hmvc=board.halfmove_clock, fmvn=board.fullmove_number,
                                          acd=EVAL_DEPTH, ce=value))
                    walks.append(board)
                print(f"{tried} tried, {len(kept)} kept, {time.time() - started:.0f} s",
                      file=sys.stderr, flush=True)
    finally:
        for engine in engines:
            engine.close()

    with open(args.out, "w", encoding="ascii") as out:
        out.write("".join(line + "\n" for line in kept))
    if args.pgn:
        with open(args.pgn, "w", encoding="ascii") as out:
            for number, board in enumerate(walks, 1):
                game = chess.pgn.Game.from_board(board)
                game.headers.clear()
                game.headers["Event"] = f"balanced opening {number}"
                game.headers["Result"] = "*"
                print(game, file=out, end="\n\n")
    print(f"seed {args.seed}: {tried} candidates, {len(kept)} kept; rejected "
          f"{unbalanced} outside +-{BALANCE} cp, {mates} mate scores, {finished} finished "
          f"games, {duplicates} duplicates; {time.time() - started:.0f} s -> {args.out}",
          file=sys.stderr)


if __name__ == "__main__":
    main()
