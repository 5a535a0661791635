#!/usr/bin/env python3
"""Fits the win-rate model of src/eval/win_rate.cpp to self-play games (tools/wdl/selfplay.sh).

    PYTHONPATH=../shared/tools/python-chess tools/wdl/fit_wdl.py GAMES.pgn [--out DIR] [--jobs N]

The model: the side to move wins with probability 1 / (1 + exp((a - s) / b)) and loses with the same
of -s, where s is the search score in centipawns and a and b are cubic in x = clamp(m, 10, 78) / 78,
m the material on the board in pawn units (pawn 1, knight and bishop 3, rook 5, queen 9).

Every move of a game with a plain score (no mate) gives one sample: the mover's score, the material
before the move, the game's result for the mover. Four games in five fit the model, the fifth
checks it. For each material count with enough samples a and b are fitted by maximum likelihood;
then the cubics through them, weighted by the samples.

Writes to DIR (default: the current folder): model.txt (the constants for win_rate.cpp and the
calibration table), calibration.dat and by_material.dat (for plot_wdl.gp), and prints the same.
"""

import argparse
import io
import math
import multiprocessing
import os
import re
import sys
from collections import defaultdict

import chess
import chess.pgn

SCORE = re.compile(r"^([+-]?\d+\.\d+)/\d+")
VALUES = {chess.PAWN: 1, chess.KNIGHT: 3, chess.BISHOP: 3, chess.ROOK: 5, chess.QUEEN: 9}
LOW, HIGH = 10, 78
MAX_SCORE = 1500  # centipawns; beyond it the games are decided and the samples tell nothing
MIN_SAMPLES = 2000  # per material count fitted on its own
CALIBRATION_EDGES = [-math.inf, -300, -200, -100, -50, 0, 50, 100, 200, 300, math.inf]


def material(board):
    return sum(VALUES.get(p.piece_type, 0) for p in board.piece_map().values())


def samples_of(text):
    """(index, [(score, material, outcome)]) of one game's PGN text; outcome 1 win, 0 draw, -1 loss
    for the mover."""
    index, pgn = text
    game = chess.pgn.read_game(io.StringIO(pgn))
    result = {"1-0": 1, "0-1": -1, "1/2-1/2": 0}.get(game.headers.get("Result")) if game else None
    if result is None:
        return index, []
    board = game.board()
    out = []
    for node in game.mainline():
        m = SCORE.match(node.comment.strip())
        if m:
            score = round(float(m.group(1)) * 100)
            if abs(score) <= MAX_SCORE:
                mover = 1 if board.turn == chess.WHITE else -1
                out.append((score, material(board), result * mover))
        board.push(node.move)
    return index, out


def games(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    parts = re.split(r"(?m)^(?=\[Event )", text)
    return [(i, p) for i, p in enumerate(p for p in parts if p.strip())]


def sigmoid(u):
    return 1.0 / (1.0 + math.exp(-u)) if u > -700 else 0.0


def probabilities(score, a, b):
    win = sigmoid((score - a) / b)
    loss = sigmoid((-score - a) / b)
    return win, max(1.0 - win - loss, 1e-12), loss


def log_likelihood(counts, a, b):
    """counts: {score: [wins, draws, losses]}."""
    total = 0.0
    for s, (w, d, l) in counts.items():
        pw, pd, pl = probabilities(s, a, b)
        total += w * math.log(max(pw, 1e-12)) + d * math.log(pd) + l * math.log(max(pl, 1e-12))
    return total


def fit_pair(counts, a=100.0, b=60.0):
    """Maximum-likelihood (a, b) for one material count, within 0 <= a <= 2000 and 5 <= b <= 2000
    (where every game was drawn the likelihood grows without end): coordinate steps that shrink
    until they no longer improve."""
    best = log_likelihood(counts, a, b)
    step = 32.0
    while step > 0.01:
        moved = False
        for da, db in ((step, 0), (-step, 0), (0, step), (0, -step)):
            na, nb = a + da, b + db
            if not (0 <= na <= 2000 and 5 <= nb <= 2000):
                continue
            ll = log_likelihood(counts, na, nb)
            if ll > best:
                best, a, b, moved = ll, na, nb, True
                break
        if not moved:
            step /= 2
    return a, b


def weighted_cubic(xs, ys, ws):
    """Least-squares cubic c0 + c1 x + c2 x^2 + c3 x^3 through (xs, ys) with weights ws."""
    n = 4
    matrix = [[sum(w * x ** (i + j) for x, w in zip(xs, ws)) for j in range(n)] for i in range(n)]
    vector = [sum(w * y * x ** i for x, y, w in zip(xs, ys, ws)) for i in range(n)]
    # Gaussian elimination with partial pivoting.
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(matrix[r][col]))
        matrix[col], matrix[pivot] = matrix[pivot], matrix[col]
        vector[col], vector[pivot] = vector[pivot], vector[col]
        for r in range(col + 1, n):
            f = matrix[r][col] / matrix[col][col]
            for c in range(col, n):
                matrix[r][c] -= f * matrix[col][c]
            vector[r] -= f * vector[col]
    coefficients = [0.0] * n
    for r in reversed(range(n)):
        coefficients[r] = (vector[r] - sum(matrix[r][c] * coefficients[c] for c in range(r + 1, n))) / matrix[r][r]
    return coefficients


def cubic(c, x):
    return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]


def x_of(m):
    return min(max(m, LOW), HIGH) / HIGH


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pgn")
    parser.add_argument("--out", default=".")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    texts = games(args.pgn)
    fit = defaultdict(lambda: defaultdict(lambda: [0, 0, 0]))  # material -> score -> [w, d, l]
    check = []
    game_count = 0
    with multiprocessing.Pool(args.jobs) as pool:
        for index, samples in pool.imap_unordered(samples_of, texts, chunksize=64):
            if not samples:
                continue
            game_count += 1
            if index % 5 == 4:
                check.extend(samples)
                continue
            for score, m, outcome in samples:
                fit[m][score][1 - outcome] += 1  # win -> 0, draw -> 1, loss -> 2
    fitted_samples = sum(sum(map(sum, by.values())) for by in fit.values())
    print(f"{game_count} games with a result: {fitted_samples} samples to fit, {len(check)} to check", flush=True)

    rows = []  # (material, samples, a, b)
    a, b = 100.0, 60.0
    for m in sorted(fit, reverse=True):
        n = sum(map(sum, fit[m].values()))
        if n < MIN_SAMPLES:
            continue
        a, b = fit_pair(fit[m], a, b)  # neighbouring counts start from the last pair
        rows.append((m, n, a, b))
    xs = [x_of(m) for m, _, _, _ in rows]
    ws = [n for _, n, _, _ in rows]
    ca = weighted_cubic(xs, [r[2] for r in rows], ws)
    cb = weighted_cubic(xs, [r[3] for r in rows], ws)

    with open(os.path.join(args.out, "by_material.dat"), "w") as f:
        f.write("# material samples a b a_cubic b_cubic\n")
        for m, n, ra, rb in rows:
            f.write(f"{m} {n} {ra:.2f} {rb:.2f} {cubic(ca, x_of(m)):.2f} {cubic(cb, x_of(m)):.2f}\n")

    # Calibration on the held-out games: predicted against observed, in ten score bins.
    bins = [[0, 0.0, 0.0, 0.0, 0, 0, 0] for _ in range(10)]  # n, pw, pd, pl, w, d, l
    for score, m, outcome in check:
        k = next(i for i in range(10) if CALIBRATION_EDGES[i] <= score < CALIBRATION_EDGES[i + 1])
        pw, pd, pl = probabilities(score, cubic(ca, x_of(m)), cubic(cb, x_of(m)))
        entry = bins[k]
        entry[0] += 1
        entry[1] += pw
        entry[2] += pd
        entry[3] += pl
        entry[4 + (1 - outcome)] += 1
    lines = ["| score bin (cp) | positions | predicted W / D / L (%) | observed W / D / L (%) |",
             "|---|---|---|---|"]
    with open(os.path.join(args.out, "calibration.dat"), "w") as f:
        f.write("# bin low high positions predicted_win observed_win predicted_loss observed_loss\n")
        for k, (n, pw, pd, pl, w, d, l) in enumerate(bins):
            if n == 0:
                continue
            low, high = CALIBRATION_EDGES[k], CALIBRATION_EDGES[k + 1]
            label = f"{'' if low == -math.inf else int(low)} .. {'' if high == math.inf else int(high)}"
            lines.append(f"| {label} | {n} | {100 * pw / n:.1f} / {100 * pd / n:.1f} / {100 * pl / n:.1f} | "
                         f"{100 * w / n:.1f} / {100 * d / n:.1f} / {100 * l / n:.1f} |")
            f.write(f"{k + 1} {low} {high} {n} {pw / n:.4f} {w / n:.4f} {pl / n:.4f} {l / n:.4f}\n")

    constants = (f"constexpr double A[4] = {{{', '.join(f'{c:.4f}' for c in ca)}}};\n"
                 f"constexpr double B[4] = {{{', '.join(f'{c:.4f}' for c in cb)}}};")
    report = (f"{game_count} games, {fitted_samples} samples fitted, {len(check)} held out\n\n"
              f"{constants}\n\nCalibration on the held-out games:\n" + "\n".join(lines) + "\n")
    with open(os.path.join(args.out, "model.txt"), "w") as f:
        f.write(report)
    print(report)


if __name__ == "__main__":
    sys.exit(main())
