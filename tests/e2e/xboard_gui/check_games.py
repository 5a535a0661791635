#!/usr/bin/env python3
"""Checks the games XBoard saved from a match of Ostravik (XBoard's first engine) against another
engine, and XBoard's log of what the engines said.

    check_games.py GAMES.pgn EXPECTED_GAMES XBOARD.log PONDER(true|false) [TABLEBASES]

Every game must be complete and end by mate, a draw rule, adjudication or resignation: a time
forfeit, an illegal or invalid move, a false claim or an engine that went away fails the check.
XBoard must accept every feature Ostravik offers, and Ostravik's messages must be XBoard comments.
With TABLEBASES (the Syzygy folder XBoard was given) XBoard must send it to Ostravik, which must
report the tables it found.
"""
import glob
import os
import re
import sys

RESULTS = {"1-0", "0-1", "1/2-1/2"}
# How a sound game may end (XBoard's own texts and the engines' claims).
SOUND = re.compile(
    r"mate|stalemate|repetition|50-move|fifty|insufficient|mating material|bare king|"
    r"resign|draw|adjudication", re.IGNORECASE)
UNSOUND = re.compile(
    r"time|flag|illegal|invalid|false|forfeit|exit|crash|disconnect|stall|abort|unknown|error",
    re.IGNORECASE)


def games_of(text):
    games = []
    for chunk in re.split(r"\n(?=\[Event )", text.strip()):
        if not chunk.strip():
            continue
        tags = dict(re.findall(r'^\[(\w+) "(.*)"\]$', chunk, re.MULTILINE))
        moves = "\n".join(l for l in chunk.splitlines() if not l.startswith("["))
        games.append((tags, moves.strip()))
    return games


def main():
    pgn, expected, log, ponder = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "true"
    tables = sys.argv[5] if len(sys.argv) > 5 else ""
    problems = []
    with open(pgn, encoding="latin-1") as f:
        games = games_of(f.read())
    if len(games) != expected:
        problems.append(f"{len(games)} games saved, {expected} expected")
    score = {"Ostravik": 0.0, "other": 0.0}
    opponent = "the opponent"
    for number, (tags, moves) in enumerate(games, 1):
        result = tags.get("Result", "")
        ending = re.search(r"\{([^{}]*)\}\s*(1-0|0-1|1/2-1/2|\*)\s*$", moves)
        reason = ending.group(1) if ending else ""
        plies = len(re.findall(r"(?:[KQRBN]?[a-h]?[1-8]?x?[a-h][1-8](?:=[QRBN])?|O-O(?:-O)?)[+#]?",
                               re.sub(r"\{[^{}]*\}", "", moves)))
        line = f"game {number}: {tags.get('White')} - {tags.get('Black')} {result} {{{reason}}} ({plies} plies)"
        print(line)
        if result not in RESULTS or not ending or ending.group(2) != result:
            problems.append(f"{line}: not a finished game")
        elif not SOUND.search(reason) or UNSOUND.search(reason):
            problems.append(f"{line}: unsound ending")
        if result in RESULTS:
            white_points = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}[result]
            ostravik_white = tags.get("White", "").startswith("Ostravik")
            opponent = tags.get("Black" if ostravik_white else "White", opponent)
            score["Ostravik"] += white_points if ostravik_white else 1 - white_points
            score["other"] += 1 - white_points if ostravik_white else white_points
    print(f"score: Ostravik {score['Ostravik']} - {score['other']} {opponent}")

    with open(log, encoding="latin-1") as f:
        dialogue = f.readlines()
    said = [l.split("<first : ", 1)[1].rstrip("\n") for l in dialogue if "<first : " in l]
    told = [l.split(">first : ", 1)[1].rstrip("\n") for l in dialogue if ">first : " in l]
    count = lambda prefix: sum(1 for l in said if l.startswith(prefix))
    ponders, hits, misses = count("# Pondering"), count("# Thinking (usermove)"), count("# Thinking (run6)")
    print(f"Ostravik: {count('move ')} moves, pondering {ponders} times: {hits} hits, {misses} misses")
    for l in said:
        if l.startswith("Illegal move") or l.startswith("Error") or "Can't stop" in l or l.startswith("info "):
            problems.append(f"Ostravik said: {l}")
    for l in told:
        if l.startswith("rejected"):
            problems.append(f"XBoard told Ostravik: {l}")
    if tables:
        sent = sum(1 for l in told if l == f"egtpath syzygy {tables}")
        count = len(glob.glob(os.path.join(tables, "*.rtbw")))
        found = sum(1 for l in said if l == f"# Found {count} tablebases")
        print(f"XBoard sent the tablebase path {sent} times; Ostravik found {count} tables {found} times")
        if sent == 0 or count == 0 or found == 0:
            problems.append("the tablebases did not reach Ostravik")
    if ponder and ponders == 0:
        problems.append("pondering was on but Ostravik never pondered")
    if not ponder and ponders > 0:
        problems.append("pondering was off but Ostravik pondered")
    if ponder and hits + misses == 0:
        problems.append("no ponder search ended by a move of the opponent")

    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
