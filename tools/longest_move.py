#!/usr/bin/env python3
"""How an engine used its clock in a match: reads the PGN that fastchess writes with
`-pgnout file=F timeleft=true` (move comments such as "{+0.35/12 0.254s, tl=9.713s}") and prints,
for the engine named, the longest single move as a share of the clock it had when it was asked to
move and as a share of a fifth of that clock plus three quarters of the increment, the longest move
in seconds, the least time left after a move, and its losses on time.

The clock before a move is the time left after it, plus the time it took, less the increment.

Usage: tools/longest_move.py ENGINE GAMES.pgn [MORE.pgn ...]
"""

import re
import sys

TAG = re.compile(r'^\[(\w+) "(.*)"\]$')
COMMENT = re.compile(r"\{([^}]*)\}")
USED = re.compile(r"(?:^|\s)(\d+(?:\.\d+)?)s(?:,|$)")
LEFT = re.compile(r"tl=(-?\d+(?:\.\d+)?)s")


def games(paths):
    """(tags, movetext) of every game in the files."""
    for path in paths:
        tags, moves = {}, []
        with open(path, encoding="utf-8", errors="replace") as pgn:
            for line in pgn:
                line = line.rstrip("\n")
                match = TAG.match(line)
                if match:
                    if moves:
                        yield tags, " ".join(moves)
                        tags, moves = {}, []
                    tags[match.group(1)] = match.group(2)
                elif line.strip():
                    moves.append(line)
        if tags:
            yield tags, " ".join(moves)


def increment_of(time_control):
    """Seconds of increment of a "base+increment" time control; 0 without one."""
    parts = time_control.split("+")
    return float(parts[1]) if len(parts) == 2 else 0.0


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    engine, paths = argv[1], argv[2:]
    count = moves = forfeits = 0
    longest_share = longest_time = longest_bound = None
    least_left = None
    for tags, text in games(paths):
        if engine not in (tags.get("White"), tags.get("Black")):
            continue
        count += 1
        white_to_move = tags.get("FEN", "x w").split()[1] == "w"
        ours_white = tags.get("White") == engine
        increment = increment_of(tags.get("TimeControl", ""))
        if tags.get("Termination") == "time forfeit":
            loser_white = tags.get("Result") == "0-1"
            forfeits += loser_white == ours_white
        mover_white = white_to_move
        for comment in COMMENT.findall(text):
            used, left = USED.search(comment), LEFT.search(comment)
            if not used or not left:
                continue  # not a move's comment
            if mover_white == ours_white:
                moves += 1
                seconds, after = float(used.group(1)), float(left.group(1))
                before = after + seconds - increment
                where = f"round {tags.get('Round', '?')}, {tags.get('White')} - {tags.get('Black')}"
                record = (seconds / before if before > 0 else float("inf"), seconds, before, where)
                if longest_share is None or record[0] > longest_share[0]:
                    longest_share = record
                if longest_time is None or seconds > longest_time[1]:
                    longest_time = record
                bound = max(before, 0) / 5 + 0.75 * increment
                if bound > 0 and (longest_bound is None or seconds / bound > longest_bound[0]):
                    longest_bound = (seconds / bound, seconds, before, where)
                if least_left is None or after < least_left[0]:
                    least_left = (after, where)
            mover_white = not mover_white
    print(f"{engine}: {count} games, {moves} moves, {forfeits} lost on time")
    if longest_share:
        share, seconds, before, where = longest_share
        print(f"longest move as a share of its clock: {100 * share:.1f}% ({seconds:.3f} s of {before:.3f} s; {where})")
        share, seconds, before, where = longest_bound
        print(f"longest move against clock/5 + 3/4 increment: {100 * share:.1f}% ({seconds:.3f} s of a {before:.3f} s clock; {where})")
        share, seconds, before, where = longest_time
        print(f"longest move: {seconds:.3f} s of {before:.3f} s ({100 * share:.1f}%; {where})")
        print(f"least time left after a move: {least_left[0]:.3f} s ({least_left[1]})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
