#!/usr/bin/env python3
"""Rebuild the mate suite from engine games: games -> candidates -> proofs -> mates.epd.

    PYTHONPATH=/work/shared/tools/python-chess python3 tools/mate_suite/make_suite.py all
    (or one stage at a time: openings, play, scan, candidates, prove, write)

Stages keep their results in --work (default /tmp/matesuite/work) and a stage whose output
exists is skipped, so an interrupted run resumes. The whole run takes a few hours.

  openings    random short openings (4-8 random legal plies from the start position, kept
              when Stockfish at depth 10 scores them within 2 pawns), one list per pairing
  play        a round robin of fast games between Debian's engines (fastchess)
  scan        Stockfish `go depth 14` on every position after the opening of every game
  candidates  mate episodes: maximal runs of plies in which the same side has a forced mate.
              One candidate per episode: the first position where the attacker, to move,
              mates in 1..5 and did not keep the shortest mate in the game; else the first
              position of the episode with a mate in 1..5.
  prove       per candidate, each run in a fresh Stockfish (Threads 1, Hash 64, ucinewgame):
              A `go depth 30`, B `go depth 34`; kept when both say `mate N` with the same N.
              Then every legal first move on its own (see each_move): kept only when no move
              mates faster; the moves that mate in N are listed. MultiPV is not used for the
              list: its later lines missed mating moves and overstated mate distances.
              Then an exhaustive mate search in Python (exact_first_moves, 30 s): where it
              finishes, N must be the shortest mate and its list of first moves replaces
              Stockfish's. Where it does not, the moves Stockfish listed must not mate faster
              (faster_through, 60 s). Candidates are proved missed mates first, then by
              material, until --target positions of each length are proved.
  write       at most --limit positions per length and 2 per game (one per episode, so never
              two from one forced sequence); exhaustively checked positions first, then
              missed mates, then more material. Writes games.pgn (only the games used,
              renumbered from 1) and mates.epd.

Needs python-chess (PYTHONPATH above), /usr/games/stockfish, /work/bin/fastchess and the
opponents in ENGINES.
"""
import argparse
import datetime
import glob
import json
import os
import random
import subprocess
import sys
import threading
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import chess
import chess.pgn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from solve import Engine  # noqa: E402  plain-pipe UCI driver

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
STOCKFISH = "/usr/games/stockfish"
FASTCHESS = "/work/bin/fastchess"
# name, command, options. Skill levels and the older engines spread the strength, so that
# mates get missed as well as played.
ENGINES = [
    ("sf-skill0", STOCKFISH, {"Skill Level": 0}),
    ("sf-skill3", STOCKFISH, {"Skill Level": 3}),
    ("sf-skill6", STOCKFISH, {"Skill Level": 6}),
    ("glaurung", "/usr/games/glaurung", {"Threads": 1, "OwnBook": "false"}),
    ("toga2", "/usr/games/toga2", {"OwnBook": "false"}),
    ("ethereal", "/usr/games/ethereal-chess", {}),
]
TC = "2+0.02"
ROUNDS = 20          # per pairing; each round is one opening played with both colours
SEED = 20240517
MAX_N = 5
EXACT_SECONDS = 30    # budget of the exhaustive check per position
EXACT_POOL = None


def stockfish(fen, depth, timeout=1800):
    """Fresh Stockfish (Threads 1, Hash 64, ucinewgame), one `go depth`. Returns (bestmove,
    (kind, value) of the last exact score), or (None, None) on a time-out."""
    eng = Engine(STOCKFISH)
    deadline = time.monotonic() + timeout
    last = [None]

    def note(line):
        tok = line.split()
        if tok[:1] == ["info"] and "score" in tok and "bound" not in line:
            i = tok.index("score")
            last[0] = (tok[i + 1], int(tok[i + 2]))
    try:
        eng.start([("Threads", 1), ("Hash", 64)], deadline)
        eng.send(f"position fen {fen}")
        eng.send(f"go depth {depth}")
        best = eng.wait_for("bestmove", deadline, note)
        return (best.split()[1], last[0]) if best else (None, None)
    finally:
        eng.close()


def each_move(fen, moves, depth=30, nodes=400_000, timeout=1800):
    """Mate distance of every first move: {move: K} for the moves shown to mate in K moves
    (the smallest K any search showed), the other moves left out.

    A reported mate is a line that mates, so each search gives an upper bound. One search
    is not enough: Stockfish searching a move alone (`searchmoves`) reported mate 6 for a
    move that mates in 4. So a move that looks like a win (a mate, or at least +3) is also
    searched from the position after it. Each search is at most depth 30 or 400k nodes with a
    cleared hash; a mating line needs far fewer nodes, a move that does not mate stops at
    the node limit."""
    eng = Engine(STOCKFISH)
    deadline = time.monotonic() + timeout

    def score(pos_fen, extra=""):
        last = []
        eng.send("ucinewgame")
        eng.send("setoption name Clear Hash")
        eng.send(f"position fen {pos_fen}")
        eng.send(f"go depth {depth} nodes {nodes}{extra}")
        eng.wait_for("bestmove", deadline, lambda l: last.append(l.split())
                     if " score " in l and "bound" not in l else None)
        tok = last[-1]
        i = tok.index("score")
        return tok[i + 1], int(tok[i + 2])

    out = {}
    try:
        eng.start([("Threads", 1), ("Hash", 64)], deadline)
        for mv in moves:
            kind, val = score(fen, f" searchmoves {mv}")
            found = [val] if kind == "mate" and val > 0 else []
            if found or (kind == "cp" and val >= 300):
                after = chess.Board(fen)
                after.push_uci(mv)
                if after.is_checkmate():
                    found.append(1)
                elif not after.is_game_over():
                    kind, val = score(after.fen())
                    if kind == "mate" and val < 0:
                        found.append(1 - val)
            if found:
                out[mv] = min(found)
    finally:
        eng.close()
    return out


# ---------------------------------------------------------------- openings and games

def stage_openings(work):
    path = os.path.join(work, "openings.pgn")
    if os.path.exists(path):
        return
    rng = random.Random(SEED)
    pairings = len(ENGINES) * (len(ENGINES) - 1) // 2
    games, seen = [], set()
    eng = Engine(STOCKFISH)
    eng.start([("Threads", 1), ("Hash", 16)], time.monotonic() + 10)
    while len(games) < pairings * ROUNDS:
        board = chess.Board()
        for _ in range(rng.randint(4, 8)):
            board.push(rng.choice(list(board.legal_moves)))
        if board.is_game_over() or board.epd() in seen:
            continue
        score = []
        eng.send(f"position fen {board.fen()}")
        eng.send("go depth 10")
        eng.wait_for("bestmove", time.monotonic() + 60,
                     lambda l: score.append(l.split()) if " score " in l else None)
        tok = score[-1]
        i = tok.index("score")
        if tok[i + 1] != "cp" or abs(int(tok[i + 2])) > 200:
            continue
        seen.add(board.epd())
        games.append(chess.pgn.Game.from_board(board))
    eng.close()
    with open(path, "w") as f:
        for g in games:
            print(g, file=f, end="\n\n")


def stage_play(work, concurrency):
    os.makedirs(os.path.join(work, "raw"), exist_ok=True)
    pairings = [(a, b) for i, a in enumerate(ENGINES) for b in ENGINES[i + 1:]]
    for p, (a, b) in enumerate(pairings):
        out = os.path.join(work, "raw", f"pair{p:02d}.pgn")
        if os.path.exists(out):
            continue
        cmd = [FASTCHESS]
        for name, path, opts in (a, b):
            cmd += ["-engine", f"cmd={path}", f"name={name}"]
            cmd += [f"option.{k}={v}" for k, v in opts.items()]
        cmd += ["-each", f"tc={TC}", "proto=uci", "option.Hash=16",
                "-rounds", str(ROUNDS), "-games", "2", "-concurrency", str(concurrency),
                "-openings", f"file={os.path.join(work, 'openings.pgn')}", "format=pgn",
                "order=sequential", f"start={p * ROUNDS + 1}",
                "-maxmoves", "200", "-recover", "-pgnout", f"file={out}.part"]
        print(f"play {a[0]} - {b[0]}", flush=True)
        with open(os.path.join(work, "raw", f"pair{p:02d}.log"), "w") as log:
            subprocess.run(cmd, stdout=log, stderr=subprocess.STDOUT, check=True)
        os.rename(out + ".part", out)


def read_games(work):
    """All games in a fixed order, with a stable id each."""
    games = []
    for path in sorted(glob.glob(os.path.join(work, "raw", "pair*.pgn"))):
        with open(path) as f:
            k = 0
            while (g := chess.pgn.read_game(f)) is not None:
                games.append((f"{os.path.basename(path)[:-4]}g{k:03d}", g))
                k += 1
    return games


def positions(game):
    """(ply, fen, played move uci, in book) for every position before a move."""
    out, board = [], game.board()
    for ply, node in enumerate(game.mainline()):
        out.append((ply, board.fen(), node.move.uci(), node.comment.strip() == "book"))
        board.push(node.move)
    return out


# ---------------------------------------------------------------- scan

def stage_scan(work, jobs):
    path = os.path.join(work, "scan.json")
    if os.path.exists(path):
        return
    games = read_games(work)
    local = threading.local()
    engines, lock = [], threading.Lock()
    done = [0]

    def scan(item):
        gid, game = item
        if not hasattr(local, "eng"):
            local.eng = Engine(STOCKFISH)
            local.eng.start([("Threads", 1), ("Hash", 16)], time.monotonic() + 10)
            with lock:
                engines.append(local.eng)
        eng = local.eng
        eng.send("ucinewgame")
        eng.send("isready")
        eng.wait_for("readyok", time.monotonic() + 30)
        res = []
        for ply, fen, move, book in positions(game):
            if book:
                continue
            got = []
            eng.send(f"position fen {fen}")
            eng.send("go depth 14")
            eng.wait_for("bestmove", time.monotonic() + 300,
                         lambda l: got.append(l.split()) if " score " in l
                         and "bound" not in l else None)
            tok = got[-1]
            i = tok.index("score")
            res.append([ply, tok[i + 1], int(tok[i + 2])])
        with lock:
            done[0] += 1
            if done[0] % 50 == 0:
                print(f"scanned {done[0]} of {len(games)} games", flush=True)
        return gid, res

    with ThreadPoolExecutor(max_workers=jobs) as pool:
        result = dict(pool.map(scan, games))
    for eng in engines:
        eng.close()
    with open(path, "w") as f:
        json.dump(result, f)


# ---------------------------------------------------------------- candidates

def stage_candidates(work):
    path = os.path.join(work, "candidates.json")
    if os.path.exists(path):
        return
    with open(os.path.join(work, "scan.json")) as f:
        scan = json.load(f)
    games = dict(read_games(work))
    cands = []
    for gid, rows in scan.items():
        pos = {p[0]: p for p in positions(games[gid])}
        score = {ply: (kind, val) for ply, kind, val in rows}
        # attacker per ply: 0 white, 1 black, None without a mate score
        att = {}
        for ply, (kind, val) in score.items():
            mover = ply % 2 if games[gid].board().turn == chess.WHITE else 1 - ply % 2
            att[ply] = None if kind != "mate" or val == 0 else (mover if val > 0 else 1 - mover)
        episodes, cur = [], []
        for ply in sorted(score):
            if cur and (att[ply] is None or att[ply] != att[cur[-1]] or ply != cur[-1] + 1):
                episodes.append(cur)
                cur = []
            if att[ply] is not None:
                cur.append(ply)
        if cur:
            episodes.append(cur)
        for e, plies in enumerate(episodes):
            options = []
            for ply in plies:
                kind, n = score[ply]
                if not 1 <= n <= MAX_N:
                    continue
                board = chess.Board(pos[ply][1])
                board.push_uci(pos[ply][2])
                if n == 1:
                    kept = board.is_checkmate()
                else:
                    kept = score.get(ply + 1) == ("mate", -(n - 1))
                options.append((kept, ply, n))
            if options:
                kept, ply, n = min(options)  # a missed mate first, then the earliest
                cands.append({"game": gid, "episode": e, "ply": ply, "fen": pos[ply][1],
                              "played": pos[ply][2], "scan_n": n, "scan_missed": not kept})
    with open(path, "w") as f:
        json.dump(cands, f, indent=0)
    print(f"{len(cands)} candidates", flush=True)


# ---------------------------------------------------------------- proof

class OutOfTime(Exception):
    pass


def mate_within(board, k, memo, deadline):
    """True when the side to move can force mate in at most k moves (exhaustive)."""
    key = (board._transposition_key(), k)
    if key in memo:
        return memo[key]
    if time.monotonic() > deadline:
        raise OutOfTime
    if k == 1:  # a mate in one is a check
        moves = [m for m in board.legal_moves if board.gives_check(m)]
    else:
        moves = sorted(board.legal_moves, key=lambda m: not board.gives_check(m))
    found = False
    for m in moves:
        board.push(m)
        found = board.is_checkmate() or (k > 1 and not board.is_game_over()
                                         and all_replies(board, k - 1, memo, deadline))
        board.pop()
        if found:
            break
    memo[key] = found
    return found


def all_replies(board, k, memo, deadline):
    for r in list(board.legal_moves):
        board.push(r)
        ok = mate_within(board, k, memo, deadline)
        board.pop()
        if not ok:
            return False
    return True


def exact_first_moves(fen, n, seconds):
    """The first moves that mate in exactly n by exhaustive search, or None when n is not
    the shortest mate's length; raises OutOfTime past `seconds`. The fifty-move rule and
    repetitions are ignored (no position here is near either)."""
    deadline = time.monotonic() + seconds
    board, memo = chess.Board(fen), {}
    if n > 1 and mate_within(board, n - 1, memo, deadline):
        return None
    out = []
    for m in list(board.legal_moves):
        board.push(m)
        if board.is_checkmate():
            ok = n == 1
        else:
            ok = n > 1 and not board.is_game_over() and all_replies(board, n - 1, memo, deadline)
        board.pop()
        if ok:
            out.append(m.uci())
    return sorted(out) or None


def prove(c):
    fen = c["fen"]
    board = chess.Board(fen)
    res = dict(c)
    best_a, res["a"] = stockfish(fen, 30)
    best_b, res["b"] = stockfish(fen, 34)
    if not (res["a"] and res["a"] == res["b"] and res["a"][0] == "mate"
            and 1 <= res["a"][1] <= MAX_N):
        res["verdict"] = "runs disagree or no mate in 1..5"
        return res
    n = res["a"][1]
    res["n"] = n
    moves = []
    for mv, k in each_move(fen, [m.uci() for m in board.legal_moves]).items():
        if k < n:
            res["verdict"] = f"{mv} mates in {k}"
            return res
        if k == n:
            moves.append(mv)
    moves.sort()
    # The proof runs' own lines are evidence too: a move searched alone has been seen to
    # report a longer mate than the full search found for it.
    res["moves"] = sorted(set(moves) | {best_a, best_b})
    if board.halfmove_clock + 2 * n > 90:
        res["verdict"] = "too near the fifty-move rule"
        return res
    return exact_check(res)


def faster_through(fen, moves, n, seconds):
    """True when one of `moves` mates in fewer than n moves (exhaustive, from each move
    on), False when none does; raises OutOfTime. Where Stockfish overstated a mate
    distance, its first move was right and a later reply misjudged."""
    deadline = time.monotonic() + seconds
    board, memo = chess.Board(fen), {}
    for m in moves:
        board.push_uci(m)
        found = board.is_checkmate() or (n > 2 and all_replies(board, n - 2, memo, deadline))
        board.pop()
        if found:
            return True
    return False


def run_exact(fn, *args):
    try:
        if EXACT_POOL:  # pure Python: threads would queue on the interpreter lock
            return EXACT_POOL.submit(fn, *args).result()
        return fn(*args)
    except OutOfTime:
        return "timeout"


def exact_check(res):
    """Replaces Stockfish's list by the exhaustive one when that finishes in time; else
    at least looks for a faster mate behind Stockfish's own moves."""
    res.setdefault("stockfish_moves", res["moves"])
    if res.get("exact") != "timeout":
        res["exact"] = run_exact(exact_first_moves, res["fen"], res["n"], EXACT_SECONDS)
    if res["exact"] == "timeout" and res["n"] > 1:
        res["faster"] = run_exact(faster_through, res["fen"], res["stockfish_moves"], res["n"],
                                  2 * EXACT_SECONDS)
        if res["faster"] is True:
            res["verdict"] = "exhaustive search: a listed move mates faster"
            return res
    exact = res["exact"]
    if exact is None:
        res["verdict"] = "exhaustive search: not a shortest mate in N"
        return res
    if exact != "timeout":
        res["moves"] = exact
    res["missed"] = res["played"] not in res["moves"]
    res["verdict"] = "ok"
    return res


def stage_prove(work, jobs, target):
    """Proves candidates in order of preference (missed mates, then more material) until
    `target` positions of each mate length are proved."""
    path = os.path.join(work, "proofs.json")
    if os.path.exists(path):
        return
    with open(os.path.join(work, "candidates.json")) as f:
        cands = json.load(f)
    cands.sort(key=lambda c: (not c["scan_missed"], -material(c["fen"]), c["game"], c["ply"]))
    partial = os.path.join(work, "proofs.partial.jsonl")
    done = {}
    if os.path.exists(partial):
        with open(partial) as f:
            for line in f:
                r = json.loads(line)
                done[(r["game"], r["ply"])] = r
    todo = [c for c in cands if (c["game"], c["ply"]) not in done]
    lock = threading.Lock()

    def proved(n):
        return sum(r["verdict"] == "ok" and r["n"] == n for r in done.values())

    def work_one(c):
        with lock:
            if proved(c["scan_n"]) >= target:
                return
        r = prove(c)
        with lock:
            done[(c["game"], c["ply"])] = r
            with open(partial, "a") as f:
                f.write(json.dumps(r) + "\n")
            print(f"proved {len(done)} of {len(cands)}: {c['game']} ply {c['ply']} "
                  f"{r['verdict']} {r.get('n', '')}", flush=True)
    def recheck(r):  # proved before the exhaustive check was added
        exact_check(r)
        with lock:
            with open(partial, "a") as f:
                f.write(json.dumps(r) + "\n")
            print(f"rechecked {r['game']} ply {r['ply']}: {r['verdict']} {r['exact']} "
                  f"{r.get('faster', '')}",
                  flush=True)
    global EXACT_POOL
    EXACT_POOL = ProcessPoolExecutor(max_workers=jobs)
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(recheck, [r for r in done.values() if r["verdict"] == "ok" and (
            "exact" not in r or r["exact"] == "timeout" and "faster" not in r)]))
        list(pool.map(work_one, todo))
    EXACT_POOL.shutdown()
    with open(path, "w") as f:
        json.dump([done[(c["game"], c["ply"])] for c in cands if (c["game"], c["ply"]) in done],
                  f, indent=0)


# ---------------------------------------------------------------- output

def material(fen):
    values = {chess.PAWN: 1, chess.KNIGHT: 3, chess.BISHOP: 3, chess.ROOK: 5, chess.QUEEN: 9}
    b = chess.Board(fen)
    return sum(values.get(p.piece_type, 0) for p in b.piece_map().values())


def stage_write(work, limit):
    with open(os.path.join(work, "proofs.json")) as f:
        proofs = [p for p in json.load(f) if p["verdict"] == "ok"]
    proofs.sort(key=lambda p: (not isinstance(p["exact"], list), not p["missed"],
                               -material(p["fen"]), p["game"], p["ply"]))
    per_game, per_n, chosen = {}, {}, []
    for p in proofs:
        if per_game.get(p["game"], 0) >= 2 or per_n.get(p["n"], 0) >= limit:
            continue
        per_game[p["game"]] = per_game.get(p["game"], 0) + 1
        per_n[p["n"]] = per_n.get(p["n"], 0) + 1
        chosen.append(p)
    games = dict(read_games(work))
    used = sorted({p["game"] for p in chosen})
    number = {gid: i + 1 for i, gid in enumerate(used)}
    with open(os.path.join(HERE, "games.pgn"), "w") as f:
        for gid in used:
            g = games[gid]
            clean = chess.pgn.Game()
            for key in ("Event", "Site", "Date", "White", "Black", "Result", "TimeControl",
                        "Termination"):
                if key in g.headers:
                    clean.headers[key] = g.headers[key]
            clean.headers["Event"] = "Ostravik mate suite games"
            clean.headers["Round"] = str(number[gid])
            clean.headers["SourceGame"] = gid  # pairing and game in the work folder's raw/
            node = clean
            for n in g.mainline():
                node = node.add_variation(n.move)
                if n.comment.strip() == "book":
                    node.comment = "book"
            print(clean, file=f, end="\n\n")
    chosen.sort(key=lambda p: (p["n"], number[p["game"]], p["ply"]))
    sf = subprocess.run([STOCKFISH], input="quit\n", capture_output=True, text=True)
    version = sf.stdout.splitlines()[0].split(" by ")[0]
    counts = ", ".join(f"{n}: {per_n[n]}" for n in sorted(per_n))
    missed = sum(p["missed"] for p in chosen)
    exact = sum(isinstance(p["exact"], list) for p in chosen)
    out = os.path.join(REPO, "tests", "search", "mate_suite", "mates.epd")
    with open(out, "w") as f:
        f.write(f"# Ostravik mate suite: {len(chosen)} positions with a forced mate in 1..5\n"
                f"# taken from engine games (tools/mate_suite/games.pgn), made by\n"
                f"# tools/mate_suite/make_suite.py on {datetime.date.today()}; proved with\n"
                f"# {version} (go depth 30 and, in a fresh process, go depth 34 agree on mate N).\n"
                f"# moves = every first move that mates in exactly N. Mates in {counts};\n"
                f"# {missed} positions are mates the player to move missed in the game.\n"
                f"# {exact} positions (N and moves) are confirmed by exhaustive search; for the\n"
                f"# other {len(chosen) - exact} it showed only that no listed move mates faster.\n"
                f"# <FEN>;mate <N>;moves <uci>...;source <game in games.pgn> ply <plies played>\n")
        for p in chosen:
            f.write(f"{p['fen']};mate {p['n']};moves {' '.join(p['moves'])};"
                    f"source {number[p['game']]} ply {p['ply']}\n")
    print(f"wrote {len(chosen)} positions ({counts}; missed {missed}) from {len(used)} games")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("stage", choices=["openings", "play", "scan", "candidates", "prove",
                                      "write", "all"])
    ap.add_argument("--work", default="/tmp/matesuite/work")
    ap.add_argument("--jobs", type=int, default=5, help="Stockfish processes at once")
    ap.add_argument("--concurrency", type=int, default=3, help="games at once")
    ap.add_argument("--target", type=int, default=50, help="proved positions per mate length")
    ap.add_argument("--limit", type=int, default=40, help="most positions per mate length")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    stages = ["openings", "play", "scan", "candidates", "prove", "write"]
    for s in stages if args.stage == "all" else [args.stage]:
        if s == "openings":
            stage_openings(args.work)
        elif s == "play":
            stage_play(args.work, args.concurrency)
        elif s == "scan":
            stage_scan(args.work, args.jobs)
        elif s == "candidates":
            stage_candidates(args.work)
        elif s == "prove":
            stage_prove(args.work, args.jobs, args.target)
        else:
            stage_write(args.work, args.limit)


if __name__ == "__main__":
    main()
