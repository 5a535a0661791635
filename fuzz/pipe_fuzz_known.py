"""Faults of the engine that are known and being fixed elsewhere, and the limits the pipe fuzzer
keeps to so as not to exhaust the machine: each a test on one input line (bytes)."""

import re

def leading_int(text):
    m = re.match(rb"[ \t\n\v\f\r]*([+-]?)(\d+)", text)
    if not m:
        return None
    value = int(m.group(2))
    return -value if m.group(1) == b"-" else value


def _odd_tuning_value(line):
    """A tuning parameter set far out of its range: a huge value, or a shift count of the king
    danger outside 0..31."""
    m = re.match(rb"setoption name ([A-Z][A-Z_0-9]*) value ([^ ]*)", line)
    pairs = [(m.group(1), m.group(2))] if m else []
    if line.startswith(b"setvalue "):
        words = line.split(b" ")
        pairs = list(zip(words[1::2], words[2::2]))
    for name, text in pairs:
        value = leading_int(text)
        if value is None or not re.fullmatch(rb"[A-Z][A-Z_0-9]*", name):
            continue
        if abs(value) >= 100000 or (name == b"KING_DANGER_SCALE" and not 0 <= value <= 31):
            return True
    return False


def _huge_xboard_number(line):
    words = line.split(b" ")
    if words[0] not in (b"rating", b"time", b"otim"):
        return False
    return any((v := leading_int(w)) is not None and abs(v) >= 10 ** 9 for w in words[1:3])


def _whitespace(line):
    return any(c in line for c in b"\t\v\f") or b"  " in line or line.startswith(b" ") or line.endswith(b" ")


def _go_depth_not_positive(line):
    words = line.split(b" ")
    if words[0] != b"go":
        return False
    for i, w in enumerate(words[:-1]):
        if w == b"depth":
            value = leading_int(words[i + 1])
            if value is not None and value <= 0:
                return True
    return False


def _chess960(line):
    if line.startswith(b"setoption name UCI_Chess960 value true") or line.startswith(b"variant fischer"):
        return True
    fields = (_fen_of(line) or b"").split()
    return len(fields) > 2 and bool(re.search(rb"[A-Ha-h]", fields[2]))


def _fen_of(line):
    if line.startswith(b"position fen "):
        return line[len(b"position fen "):].split(b" moves")[0]
    if line.startswith(b"setboard "):
        return line[len(b"setboard "):]
    if line.startswith(b"position ") and not line.startswith(b"position startpos"):
        return line[len(b"position "):]
    return None


def _castling_without_rook(line):
    fen = _fen_of(line)
    if fen is None:
        return False
    fields = fen.split()
    if len(fields) < 3 or fields[2] == b"-":
        return False
    ranks = fields[0].split(b"/")
    if len(ranks) != 8:
        return False

    def row(rank_text):
        squares = []
        for c in rank_text.decode("latin-1"):
            squares.extend([" "] * int(c) if c.isdigit() else [c])
        return squares

    for right in fields[2].decode("latin-1"):
        white = right.isupper()
        squares = row(ranks[7] if white else ranks[0])
        king, rook = ("K", "R") if white else ("k", "r")
        if king not in squares:
            return True
        k = squares.index(king)
        r = right.upper()
        if r == "K":
            ok = rook in squares[k + 1:]
        elif r == "Q":
            ok = rook in squares[:k]
        elif "A" <= r <= "H":
            f = ord(r) - ord("A")
            ok = f < len(squares) and squares[f] == rook
        else:
            continue
        if not ok:
            return True
    return False


KNOWN_FAULTS = [
    ("huge tuning-parameter value", _odd_tuning_value),
    ("XBoard huge rating/time/otim", _huge_xboard_number),
    ("whitespace or tabs", _whitespace),
    ("go depth 0 or below", _go_depth_not_positive),
    ("Chess960 castling state", _chess960),
    ("castling rights without rook", _castling_without_rook),
]


def known_faults_of(line):
    return [name for name, test in KNOWN_FAULTS if test(line)]


def too_big_for_the_machine(line):
    """A hash table over 64 MB or more than 4 threads: a run must not exhaust the machine."""
    for pattern, limit in ((rb"(?:setoption name Hash value |memory |setvalue .*?\bHash )([^ ]*)", 64),
                           (rb"(?:setoption name Threads value |cores |setvalue .*?\bThreads )([^ ]*)", 4)):
        m = re.match(pattern, line)
        value = leading_int(m.group(1)) if m else None
        if value is not None and value > limit:
            return True
    return False
