#!/usr/bin/env python3
"""Calibrates UCI_Elo: plays a ladder of strength settings against each other and against other
engines with tools/match.sh, then fits every player's rating from all the results at once.

    tools/strength/ladder.py run PLAN RESULTS [--rev REV] [--concurrency C] [--per-match 2]
                                              [--tc 10+0.1]
    tools/strength/ladder.py fit RESULTS [RESULTS ...] [--anchor fairymax=2000] [--data FILE]

PLAN has one pairing a line, "PLAYER PLAYER GAMES" ('#' starts a comment). A player is
"elo:N" (the engine of REV with UCI_LimitStrength and UCI_Elo N), "full" (the engine of REV at
full strength) or another engine: "fairymax" (XBoard, played through tools/xboard_uci.py), or a
UCI engine on PATH or in /usr/games ("glaurung", "toga2", "gnuchess" ...); "ENGINE@dN" is that
engine searching every move to depth N instead of on its clock (fairymax@d2), a player of its
own. The first player of a pairing must be the engine (elo:N or full). Pairings run side by side
in the plan's order, each with --per-match games at once, as many games at once in all as
--concurrency (default: the cores less two); each one's match summary is kept as
RESULTS/A_vs_B.txt, and a pairing whose summary is there already is not played again.

fit reads every summary in the RESULTS folders (the games of a pairing played in several
folders count together) and finds the ratings that explain the measured Elo
differences best (least squares, each difference weighted by its error bar), with the anchor's
rating fixed. It prints each player's rating and its error, the difference between each level and
the next with the error of that difference, and with --data writes
"level rating error mapped" for the elo:N players, for the plot. With --self-play-scale a
difference between two settings of the engine counts as a multiple of their rating difference,
the multiple fitted with the ratings: games against itself spread the engine's settings wider
than games against other engines do.
"""

import argparse
import math
import os
import re
import subprocess
import sys
import threading

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MATCH = os.path.join(REPO, "tools", "match.sh")
XBOARD_ENGINES = {"fairymax"}
# What other engines need: GNU Chess speaks UCI when asked, plays from the ladder's openings alone,
# like every other player, and now and then fails an assertion in a long game: it is restarted,
# and the games it so loses are left out of the fit.
OPPONENT_ARGS = {"gnuchess": "--uci"}
OPPONENT_OPTIONS = {"gnuchess": ["OwnBook=false"]}
RECOVERED = {"gnuchess"}


def engine_options(player):
    if player.startswith("elo:"):
        return ["UCI_LimitStrength=true", f"UCI_Elo={int(player[4:])}"]
    return []


def is_ours(player):
    return player == "full" or player.startswith("elo:")


def match_command(first, second, games, rev, concurrency, tc):
    command = [MATCH]
    if is_ours(second):
        command += [rev, rev]
        for option in engine_options(second):
            command += ["--base-option", option]
    else:
        engine, _, depth = second.partition("@d")
        command += ["--xboard-opponent" if engine in XBOARD_ENGINES else "--opponent", engine, rev]
        if depth:
            command += ["--opponent-depth", depth]
        if engine in OPPONENT_ARGS:
            command += ["--opponent-args", OPPONENT_ARGS[engine]]
        if engine in RECOVERED:
            command += ["--recover"]
        for option in OPPONENT_OPTIONS.get(engine, []):
            command += ["--base-option", option]
    for option in engine_options(first):
        command += ["--cand-option", option]
    return command + ["--games", str(games), "--concurrency", str(concurrency), "--tc", tc]


def read_plan(path):
    pairings = []
    for number, line in enumerate(open(path), 1):
        words = line.split("#")[0].split()
        if not words:
            continue
        if len(words) != 3 or not words[2].isdigit() or not is_ours(words[0]):
            sys.exit(f"{path}:{number}: want 'ENGINE_PLAYER PLAYER GAMES', not: {line.strip()}")
        pairings.append((words[0], words[1], int(words[2])))
    return pairings


def summary_name(first, second):
    return f"{first}_vs_{second}.txt".replace(":", "")


def run(args):
    pairings = read_plan(args.plan)
    os.makedirs(args.results, exist_ok=True)
    todo = [p for p in pairings if not os.path.exists(os.path.join(args.results, summary_name(p[0], p[1])))]
    slots = threading.Semaphore(args.concurrency)
    per_match = max(1, min(args.per_match, args.concurrency))

    taking = threading.Lock()  # slots are taken by one match at a time, so that none waits half-served

    def play(first, second, games):
        with taking:
            for _ in range(per_match):
                slots.acquire()
        try:
            command = match_command(first, second, games, args.rev, per_match, args.tc)
            print("playing: " + " ".join(command), flush=True)
            result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            summary = result.stdout[result.stdout.rfind("==== match summary ===="):]
            if result.returncode != 0 or "==== match summary ====" not in result.stdout:
                print(f"FAILED {first} vs {second}:\n{result.stdout[-2000:]}", flush=True)
                return
            with open(os.path.join(args.results, summary_name(first, second)), "w") as out:
                out.write(f"{first} {second}\n{summary}")
            print(f"done {first} vs {second}: " + next(
                (l for l in summary.splitlines() if l.startswith("Elo:")), "?"), flush=True)
        finally:
            for _ in range(per_match):
                slots.release()

    threads = [threading.Thread(target=play, args=p) for p in todo]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def read_results(folders):
    """(first, second, games, wins, draws, losses) for every pairing, from the first's side."""
    totals = {}
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".txt"):
                continue
            text = open(os.path.join(folder, name)).read()
            first, second = text.splitlines()[0].split()
            games = re.search(r"^games (\d+), W/D/L (\d+)/(\d+)/(\d+)", text, re.M)
            if not games:
                continue
            n, w, d, l = map(int, games.groups())
            # Games the second player lost by crashing (the last line of the summary's faults).
            faults = re.findall(r"^  \S+ +time losses \d+, disconnects/stalls (\d+)", text, re.M)
            crashed = int(faults[1]) if len(faults) == 2 else 0
            counts = totals.setdefault((first, second), [0, 0, 0, 0])
            for i, count in enumerate((n - crashed, w - crashed, d, l)):
                counts[i] += count
    return [pairing + tuple(counts) for pairing, counts in sorted(totals.items())]


def elo_and_error(w, d, l):
    """The Elo difference of a score and its standard error (trinomial), kept finite at 0 and 100 %."""
    n = w + d + l
    score = (w + d / 2 + 0.5) / (n + 1)  # half a draw's worth of prior keeps it off 0 and 1
    variance = (w * (1 - score) ** 2 + d * (0.5 - score) ** 2 + l * score ** 2) / n
    variance = max(variance, 0.25 / n)
    error = math.sqrt(variance / n)
    elo = -400 * math.log10(1 / score - 1)
    slope = 400 / math.log(10) / (score * (1 - score))  # d elo / d score
    return elo, slope * error


def fit(args):
    anchor, anchor_rating = args.anchor.split("=")
    anchor_rating = float(anchor_rating)
    results = read_results(args.results)
    if not results:
        sys.exit(f"no match summaries in {' '.join(args.results)}")
    players = sorted({p for r in results for p in r[:2]} - {anchor},
                     key=lambda p: (not p.startswith("elo:"), int(p[4:]) if p.startswith("elo:") else 0, p))
    index = {p: i for i, p in enumerate(players)}
    rows = []
    for first, second, n, w, d, l in results:
        elo, error = elo_and_error(w, d, l)
        rows.append((first, second, n, w, d, l, elo, error))
    # Games between two settings of the engine spread the ratings wider than games against other
    # engines do (an engine exploits its own weaker self better than a stranger): such a difference
    # is taken as self_play times the difference in rating, with self_play fitted as well.
    scales = [s / 20 for s in range(20, 81)] if args.self_play_scale else [1.0]
    chi2, ratings, inverse, self_play = min(
        (solve(rows, index, anchor, anchor_rating, s) + (s,) for s in scales), key=lambda f: f[0])
    def order(player):
        return (not player.startswith("elo:"), int(player[4:]) if player.startswith("elo:") else 0, player)

    print(f"| match | games | W/D/L of the first | Elo, first minus second |")
    print(f"|---|---|---|---|")
    for first, second, n, w, d, l, elo, error in sorted(rows, key=lambda r: (order(r[0]), order(r[1]))):
        print(f"| {first} vs {second} | {n} | {w}/{d}/{l} | {elo:+.0f} ± {1.96 * error:.0f} |")
    print()
    print(f"self-play differences taken as {self_play:.2f} times the rating difference; chi-square {chi2:.1f} "
          f"over {len(rows)} matches")
    print()
    print(f"| player | rating | 95% error |")
    print(f"|---|---|---|")
    print(f"| {anchor} | {anchor_rating:.0f} | (anchor) |")
    for p in players:
        print(f"| {p} | {ratings[index[p]]:.0f} | ± {1.96 * math.sqrt(inverse[index[p]][index[p]]):.0f} |")
    # What a setting is set for: its distance to the next level up, with the error of that
    # difference (which the errors against the anchor, far down a chain of matches, overstate).
    levels_up = [p for p in players if p.startswith("elo:")]
    print()
    print(f"| level | next level | rating difference | 95% error |")
    print(f"|---|---|---|---|")
    for lower, upper in zip(levels_up, levels_up[1:]):
        i, j = index[lower], index[upper]
        variance = inverse[i][i] + inverse[j][j] - 2 * inverse[i][j]
        print(f"| {lower} | {upper} | {ratings[j] - ratings[i]:+.0f} | ± {1.96 * math.sqrt(variance):.0f} |")
    # The shipped mapping needs ratings that rise with the level: neighbours out of order (noise)
    # are pooled, weighted by their errors (pool adjacent violators), at their mean level; the
    # top block at its highest, so that a setting at its rating or above plays the strongest level.
    levels = [(int(p[4:]), ratings[index[p]], inverse[index[p]][index[p]]) for p in players if p.startswith("elo:")]
    blocks = []  # [rating, weight, levels]
    for level, rating, variance in levels:
        blocks.append([rating, 1 / variance, [level]])
        while len(blocks) > 1 and blocks[-2][0] >= blocks[-1][0]:
            r2, w2, l2 = blocks.pop()
            r1, w1, l1 = blocks.pop()
            blocks.append([(r1 * w1 + r2 * w2) / (w1 + w2), w1 + w2, l1 + l2])
    print()
    print("calibration points {rating, level}, rising:")
    # The top block keeps its highest level: at and above the top rating the strongest level plays.
    points = [(round(r), round(sum(l) / len(l))) for r, _, l in blocks[:-1]]
    points.append((round(blocks[-1][0]), max(blocks[-1][2])))
    print("    " + ", ".join(f"{{{r}, {l}}}" for r, l in points))
    if args.data:
        pooled = {level: r for r, _, ls in blocks for level in ls}
        with open(args.data, "w") as out:
            out.write("# level rating error95 mapped\n")
            for level, rating, variance in levels:
                out.write(f"{level} {rating:.1f} {1.96 * math.sqrt(variance):.1f} {pooled[level]:.1f}\n")


def solve(rows, index, anchor, anchor_rating, self_play):
    """(chi-square, ratings, covariance) of the weighted least squares sum w (r_a - r_b - elo)^2,
    where a difference between two of the engine's settings counts 1 / self_play of its value."""
    k = len(index)
    a = [[0.0] * k for _ in range(k)]
    b = [0.0] * k
    equations = []
    for first, second, n, w, d, l, elo, error in rows:
        scale = 1 / self_play if first.startswith("elo:") and second.startswith("elo:") else 1.0
        elo, error = elo * scale, error * scale
        weight = 1 / error ** 2
        terms = []  # (player index, sign)
        constant = elo
        for player, sign in ((first, 1), (second, -1)):
            if player == anchor:
                constant -= sign * anchor_rating
            else:
                terms.append((index[player], sign))
        equations.append((terms, constant, weight))
        for i, si in terms:
            b[i] += weight * si * constant
            for j, sj in terms:
                a[i][j] += weight * si * sj
    inverse = invert(a)
    ratings = [sum(inverse[i][j] * b[j] for j in range(k)) for i in range(k)]
    chi2 = sum(w * (sum(s * ratings[i] for i, s in t) - c) ** 2 for t, c, w in equations)
    return chi2, ratings, inverse


def invert(m):
    n = len(m)
    a = [row[:] + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(m)]
    for c in range(n):
        pivot = max(range(c, n), key=lambda r: abs(a[r][c]))
        if abs(a[pivot][c]) < 1e-12:
            sys.exit("the results do not connect every player to the anchor")
        a[c], a[pivot] = a[pivot], a[c]
        p = a[c][c]
        a[c] = [x / p for x in a[c]]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [row[n:] for row in a]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("run")
    p.add_argument("plan")
    p.add_argument("results")
    p.add_argument("--rev", default="HEAD")
    p.add_argument("--concurrency", type=int, default=max(1, (os.cpu_count() or 3) - 2))
    p.add_argument("--per-match", type=int, default=2, help="games at once in one pairing")
    p.add_argument("--tc", default="10+0.1")
    p = sub.add_parser("fit")
    p.add_argument("results", nargs="+")
    p.add_argument("--anchor", default="fairymax=2000")
    p.add_argument("--data")
    p.add_argument("--self-play-scale", action="store_true",
                   help="fit how much wider games between settings spread the ratings (1 to 4 times)")
    args = parser.parse_args()
    run(args) if args.command == "run" else fit(args)


if __name__ == "__main__":
    main()
