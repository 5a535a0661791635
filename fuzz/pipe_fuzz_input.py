"""The input of the pipe fuzzer: random, malformed and valid UCI and XBoard lines, in batches."""

import os
import re

from pipe_fuzz_limits import leading_int, too_big_for_the_machine

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.environ.get("OSTRAVIK_TEST_DATA") or os.path.join(ROOT, "tests", "data")
NOT_NEWLINE = [b for b in range(256) if b != 10]
JUNK_BOOK = "junk.bin"  # random bytes, written into the engine's folder as a book
PING_MARK = "31337"  # our own pings are "ping 31337N"; random ones never start so

FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    "8/8/4k3/8/8/4K3/8/8 w - - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "8/8/8/8/3k4/8/2RP4/4K3 w - - 0 1",
    "8/P7/8/8/8/8/8/k6K w - - 0 1",
    "8/8/4k3/8/8/4K3/4R3/8 w - - 99 120",
    "4k3/4R3/8/8/8/8/8/4K3 b - - 0 1",
    "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
    "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
    "2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "8/8/8/8/8/8/6k1/4K2R w K - 0 1",
]
OPENING = "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6 c2c3 e8g8".split()
SHUFFLE = "g1f3 g8f6 f3g1 f6g8".split()
ODD_MOVES = ["e1g1", "e1h1", "e1c1", "e8g8", "a7a8q", "a7a8n", "a7a8k", "e7e8x", "e2e9", "z9z9", "0000",
             "(none)", "O-O", "O-O-O", "Nf3", "e4", "e2-e4", "@@@@", "a1a1", "h8h1", "e2e4e5", "E2E4", "P@e4"]
NUMBERS_ODD = ["-1", "-0", "+5", "0", "2147483647", "2147483648", "-2147483648", "-2147483649",
               "4294967296", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
               "18446744073709551616", "1" * 40, "-" + "9" * 30, "abc", "1e9", "0x10", "1.5", "-1.5", "NaN",
               "inf", "+", "-", "", "12abc", "--3", "\u00bd".encode().decode("latin-1"), "007"]
UCI_WORDS = ["uci", "isready", "setoption", "name", "value", "ucinewgame", "position", "startpos", "fen", "moves",
             "go", "stop", "ponderhit", "wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes",
             "movetime", "infinite", "ponder", "searchmoves", "mate", "print", "eval", "perft", "divide",
             "see", "qscore", "setvalue", "tb", "register", "debug", "on", "off", "info", "bestmove",
             "Hash", "Threads", "MultiPV"]
XB_WORDS = ["new", "force", "go", "usermove", "setboard", "level", "st", "sd", "time", "otim", "analyze",
            "exit", ".", "?", "undo", "remove", "hard", "easy", "post", "nopost", "memory", "cores", "egtpath",
            "option", "variant", "result", "draw", "playother", "exclude", "include", "all", "rating",
            "ping", "protover", "accepted", "rejected", "random", "computer", "name", "ics", "hint", "bk",
            "white", "black", "xboard", "syzygy", "nps", "edit", "#", "c", "bogus"]



def first_word(line):
    if line.endswith(b"\r"):
        line = line[:-1]
    return line.split(b" ")[0]


def is_quit(protocol, line):
    if protocol == "xboard" and (line.startswith(b"ping") or line.startswith(b".")):
        return False
    return first_word(line) == b"quit"



class Generator:
    def __init__(self, rng, protocol, workdir):
        self.rng = rng
        self.protocol = protocol
        self.options = []  # (name, type, min, max) as the engine listed them
        self.game = []  # moves of the game the batches play, from the engine's own answers
        self.seen_moves = []  # moves the engine named in its output
        self.reply = None  # under XBoard: the reply the engine expects to the move it played
        self.turn = []  # the game lines that end the batch, if any
        self.variation = []  # the engine's last XBoard thinking line, moves only
        # Relative to the engine's folder, so that a replay in another folder finds the same files.
        with open(os.path.join(workdir, JUNK_BOOK), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(16 * rng.randrange(0, 64) + rng.randrange(16))))
        self.paths = ["book.bin", JUNK_BOOK, "/dev/null", ".", "/nonexistent/x.bin", "", "<empty>",
                      "a b c", "../" * 40 + "x", "\u00e9\u00e8".encode().decode("latin-1"), "x" * 300]
        books = os.path.join(DATA, "books")
        if os.path.isdir(books):
            self.paths += [os.path.join(books, f) for f in sorted(os.listdir(books))]
        tables = os.path.join(DATA, "syzygy")
        self.tables = [tables, tables + ":.", tables + ";/nonexistent", ".", "/nonexistent", "",
                       "<empty>", "::", ";", "/dev/null"]

    # -- pieces --
    def chance(self, p):
        return self.rng.random() < p

    def number(self, low=0, high=100):
        r = self.rng.random()
        if r < 0.6:
            return str(self.rng.randint(low, high))
        if r < 0.8:
            return self.rng.choice(NUMBERS_ODD)
        return str(self.rng.choice([-1, 1]) * self.rng.randrange(10 ** self.rng.randint(1, 25)))

    def word(self):
        r = self.rng.random()
        if r < 0.5:
            return self.rng.choice(UCI_WORDS if self.protocol == "uci" else XB_WORDS)
        if r < 0.7:
            return self.number(-10, 1000)
        if r < 0.85:
            return self.move()
        alphabet = "abcdefghKQRBNPkqrbnp12345678/-=\"'\\;:.,!?()[]{}<>#@$%^&*~`|_"
        return "".join(self.rng.choice(alphabet) for _ in range(self.rng.randint(1, 12)))

    def move(self):
        r = self.rng.random()
        if r < 0.3 and self.seen_moves:
            return self.rng.choice(self.seen_moves[-40:])
        if r < 0.55:
            return self.rng.choice(OPENING)
        if r < 0.75:
            return self.rng.choice(ODD_MOVES)
        files, ranks = "abcdefgh", "12345678"
        text = "".join(self.rng.choice(s) for s in (files, ranks, files, ranks))
        return text + (self.rng.choice("qrbnkx") if self.chance(0.1) else "")

    def moves(self):
        r = self.rng.random()
        if r < 0.3:
            return OPENING[: self.rng.randint(0, len(OPENING))]
        if r < 0.4:
            return SHUFFLE * self.rng.randint(1, 600)
        if r < 0.6 and self.game:
            return list(self.game)
        return [self.move() for _ in range(self.rng.randint(0, 8))]

    def fen(self):
        fen = self.rng.choice(FENS)
        if self.chance(0.6):
            return fen
        fields = fen.split(" ")
        r = self.rng.random()
        if r < 0.25:
            chars = list(fen)
            for _ in range(self.rng.randint(1, 4)):
                i = self.rng.randrange(len(chars))
                op = self.rng.randrange(3)
                c = self.rng.choice("pnbrqkPNBRQK12345678/ -wbKQkqabcdefghAH09x")
                if op == 0:
                    chars[i] = c
                elif op == 1:
                    del chars[i]
                else:
                    chars.insert(i, c)
                if not chars:
                    chars = ["8"]
            return "".join(chars)
        if r < 0.35:
            return fen[: self.rng.randrange(len(fen))]
        if r < 0.7:
            i = self.rng.randrange(len(fields))
            choices = [["8/8/8/8/8/8/8/8", "K7/8/8/8/8/8/8/7k/8", "KK6/8/8/8/8/8/8/kk6", "P3k3/8/8/8/8/8/8/4K2p",
                        "9/8/8/8/8/8/8/8", "ppppkppp/8/8/8/8/8/8/PPPPKPPP", "4k3/8/8/8/8/8/8/4K3/"],
                       ["x", "W", "B", "", "wb"],
                       ["KQkqX", "KKKK", "HAha", "-K", "kq", "KQkq", "ABCDEFGH", "Zz", "K"],
                       ["e9", "e3", "e6", "a1", "-", "zz", "h6", "d3"],
                       [self.number(-100, 200)], [self.number(-5, 500)]]
            fields[i] = self.rng.choice(choices[min(i, len(choices) - 1)])
            return " ".join(fields)
        if r < 0.85:
            return " ".join(fields[: self.rng.randint(1, len(fields))])
        return " ".join(fields + [self.word() for _ in range(self.rng.randint(1, 3))])

    def odd_line(self):
        r = self.rng.random()
        if r < 0.3:
            return " ".join(self.word() for _ in range(self.rng.randint(1, 10)))
        if r < 0.45:
            return bytes(self.rng.choice(NOT_NEWLINE) for _ in range(self.rng.randint(1, 80)))
        if r < 0.55:
            return self.rng.choice(["", " ", "  ", "\t", "\r", " \r", "\t\t"])
        if r < 0.65:
            return (self.word() + self.rng.choice([" ", "\t", "  ", " \t "])) * self.rng.randint(2, 5)
        if r < 0.75:
            return self.rng.choice(["x", "position startpos moves e2e4 ", "go "]) * self.rng.randint(1000, 20000)
        if r < 0.85:
            return self.word() + "\r\r"
        return "\x00" + self.word()

    # -- UCI --
    def option_value(self, name, kind, low, high):
        if name == "Hash":
            return self.rng.choice([str(self.rng.randint(1, 64)), "0", "-1", "-100000", "abc", "", "64MB"])
        if name == "Threads":
            return self.rng.choice([str(self.rng.randint(1, 4)), "0", "-1", "-99999999999", "x", ""])
        if kind == "spin":
            r = self.rng.random()
            if r < 0.5 and low is not None and high is not None:
                return str(self.rng.randint(low, min(high, low + 1000)))
            if r < 0.6 and low is not None:
                return str(low - 1)
            if r < 0.7 and high is not None:
                return str(high + 1)
            return self.number(-300, 300)
        if kind == "check":
            return self.rng.choice(["true", "false", "TRUE", "1", "0", "yes", "", "true false"])
        if name == "BookFile":
            return self.rng.choice(self.paths)
        if name == "SyzygyPath":
            return self.rng.choice(self.tables)
        if name == "UCI_Opponent":
            return self.rng.choice(["GM 2800 computer Some Engine", "none none human Joe", "- 1500 human",
                                    "IM " + self.number(-3000, 4000) + " computer X", "", "x",
                                    "GM 99999999999999999999999 human Y", "a b c d e f g"])
        if kind == "button":
            return self.rng.choice(["", "x", "true"])
        return self.word()

    def uci_setoption(self):
        if self.options and self.chance(0.85):
            name, kind, low, high = self.rng.choice(self.options)
        else:
            name, kind, low, high = self.rng.choice(["Nodestime", "Print Options", "hash", "UCI_Chess960 ",
                                                     self.word(), "Clear", "PIECEVAL_MG_9", "SAFE_CHECK_"]), \
                "spin", 0, 100
        value = self.option_value(name, kind, low, high)
        r = self.rng.random()
        if r < 0.75:
            return "setoption name %s value %s" % (name, value) if value != "" or kind != "button" else \
                "setoption name %s" % name
        if r < 0.85:
            return "setoption name %s" % name
        if r < 0.9:
            return "setoption name %s %s" % (name, value)
        return "setoption " + " ".join(self.word() for _ in range(self.rng.randint(0, 5)))

    def uci_position(self):
        r = self.rng.random()
        moves = self.moves()
        tail = (" moves " + " ".join(moves)) if moves or self.chance(0.2) else ""
        if r < 0.4:
            return "position startpos" + tail
        if r < 0.8:
            return "position fen " + self.fen() + tail
        if r < 0.9:
            return self.rng.choice(["position", "position ", "position fen", "position moves e2e4",
                                    "position startpos moves", "position fen moves e2e4",
                                    "position startpos fen " + self.fen(), "position " + self.fen()])
        return "position " + " ".join(self.word() for _ in range(self.rng.randint(1, 8)))

    def uci_go(self):
        r = self.rng.random()
        if r < 0.55:
            return self.rng.choice([
                "go depth %d" % self.rng.randint(1, 7),
                "go movetime %d" % self.rng.randint(1, 200),
                "go nodes %d" % self.rng.randint(1, 30000),
                "go wtime %d btime %d winc %d binc %d" % (self.rng.randint(1, 3000), self.rng.randint(1, 3000),
                                                          self.rng.randint(0, 100), self.rng.randint(0, 100)),
                "go wtime %d btime %d movestogo %d" % (self.rng.randint(1, 2000), self.rng.randint(1, 2000),
                                                       self.rng.randint(1, 40)),
                "go infinite", "go ponder wtime 1000 btime 1000", "go",
                "go searchmoves %s depth 4" % " ".join(self.move() for _ in range(self.rng.randint(1, 4))),
                "go depth 3 searchmoves " + " ".join(self.moves()),
            ])
        keys = ["wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes", "movetime", "infinite", "ponder",
                "searchmoves", "mate", "bogus"]
        words = ["go"]
        for _ in range(self.rng.randint(1, 6)):
            words.append(self.rng.choice(keys))
            if self.chance(0.8):
                words.append(self.number(-50, 300) if self.chance(0.8) else self.move())
        return " ".join(words)

    def uci_line(self):
        r = self.rng.random()
        if r < 0.12:
            return self.uci_setoption()
        if r < 0.30:
            return self.uci_position()
        if r < 0.45:
            return self.uci_go()
        if r < 0.75:
            return self.rng.choice([
                "isready", "ucinewgame", "stop", "ponderhit", "uci", "print", "eval", "tb", "xboard",
                "perft %s" % self.rng.choice(["1", "2", "3", "0", "-2", "x", ""]),
                "divide %s" % self.rng.choice(["1", "2", "0", "-1", "y"]), "perft", "divide",
                "see %s" % self.move(), "see", "qscore %s" % self.rng.choice(["1", "0.5", "0", "x", "-7", "1e308"]),
                "qscore", "bench nonexistent-file.epd", "setvalue %s %s" % (self.word(), self.number()),
                "debug on", "register later", "info string hello", "bestmove e2e4",
            ])
        return self.odd_line()

    # -- XBoard --
    def xboard_line(self):
        r = self.rng.random()
        if r < 0.15:
            return self.rng.choice(["usermove " + self.move(), self.move(), "usermove", "usermove " + self.move()])
        if r < 0.7:
            return self.rng.choice([
                "new", "force", "go", "analyze", "exit", ".", "?", "undo", "remove", "hard", "easy", "post",
                "nopost", "draw", "playother", "hint", "bk", "random", "computer", "white", "black", "accepted",
                "rejected", "ics -", "name Some One", "xboard", "protover " + self.number(1, 3),
                "setboard " + self.fen(), "setboard",
                "level %s %s %s" % (self.number(0, 40), self.rng.choice(["0:01", "0:05", "1", "0", "5:3x", ":",
                                                                         "0.1", self.number(0, 5)]),
                                    self.rng.choice(["0", "0.1", "1", "x", self.number(0, 3)])),
                "level 0 0:01 0", "st %s" % self.rng.choice(["0", "1", self.number(0, 2)]),
                "sd %s" % self.number(-3, 8), "time %s" % self.number(0, 3000),
                "otim %s" % self.number(0, 3000), "memory %s" % self.rng.choice([str(self.rng.randint(1, 64)),
                                                                                  "0", "-5", "x"]),
                "cores %s" % self.rng.choice([str(self.rng.randint(1, 4)), "0", "-1", "x"]),
                "egtpath syzygy " + self.rng.choice(self.tables), "egtpath", "egtpath gaviota /x",
                "option " + self.xboard_option(), "variant " + self.rng.choice(["normal", "fischerandom",
                                                                                "fischerrandom", "crazyhouse", ""]),
                "result %s" % self.rng.choice(["1-0 {White mates}", "0-1", "1/2-1/2 {Draw}", "*", ""]),
                "rating %s %s" % (self.number(0, 3000), self.number(0, 3000)),
                "exclude " + self.move(), "include " + self.move(), "exclude all", "include all",
                "ping " + self.rng.choice(["", "x", "-1", "1 2"]), "pong 1", "edit", "bogus command",
            ])
        if r < 0.8:
            return " ".join(self.word() for _ in range(self.rng.randint(1, 6)))
        return self.odd_line()

    def xboard_option(self):
        name = self.rng.choice(["Clear Hash", "MultiPV", "Contempt", "BookFile", "OwnBook", "MoveOverhead",
                                "SyzygyProbeDepth", "Hash", "Unknown", ""])
        if name == "BookFile":
            value = self.rng.choice(self.paths)
        elif name == "OwnBook":
            value = self.rng.choice(["0", "1", "true", ""])
        elif name == "Hash":
            value = str(self.rng.randint(1, 64))
        else:
            value = self.number(-5, 300)
        return self.rng.choice(["%s=%s" % (name, value), name, "=" + value, "%s=" % name])

    # -- batches --
    def prelude(self):
        """Console lines before the protocol is chosen: none of them starts a protocol or a long run."""
        if not self.chance(0.2):
            return []
        lines = []
        for _ in range(self.rng.randint(1, 4)):
            lines.append(self.rng.choice([
                "print", "version", "help", "position " + self.fen(), "position", "perft " + str(self.rng.randint(0, 3)),
                "divide " + str(self.rng.randint(1, 2)), "setvalue MultiPV %s Contempt %s" % (self.number(),
                                                                                         self.number(-2000, 2000)),
                "setvalue Hash %d" % self.rng.randint(1, 64), self.word(), "",
            ]))
        return [line.encode("latin-1") for line in lines if self.safe_console(line.encode("latin-1"))]

    @staticmethod
    def safe_console(line):
        long_runs = (b"uci", b"xboard", b"quit", b"bench")
        if line.startswith(long_runs) or too_big_for_the_machine(line):
            return False
        for prefix in (b"perft ", b"divide "):
            if line.startswith(prefix):
                value = leading_int(line[len(prefix):])
                if value is not None and value > 3:
                    return False
        return True

    def acceptable(self, line):
        """False for lines that would start a long run or write a file: they are never sent."""
        word = first_word(line)
        if word == b"dumpTT" or too_big_for_the_machine(line):
            return False
        if self.protocol == "uci":
            words = line.split(b" ")
            if word == b"bench" and not any(words[1:]):
                return False
            if word in (b"perft", b"divide") and len(words) > 1:
                value = leading_int(words[1])
                if value is not None and value > 3:
                    return False
        elif line.startswith(b"ping") and PING_MARK.encode() in line:
            return False
        return True

    def batch(self):
        lines = []
        for _ in range(self.rng.randint(1, 25)):
            line = self.uci_line() if self.protocol == "uci" else self.xboard_line()
            if isinstance(line, str):
                line = line.encode("latin-1", "replace")
            line = line.replace(b"\n", b"")
            if not self.acceptable(line):
                continue
            if is_quit(self.protocol, line):
                continue
            lines.append(line)
        self.turn = self.xboard_turn() if self.protocol == "xboard" else []
        lines += self.turn
        if self.chance(0.03):
            lines.append(b"quit")
        return lines

    def xboard_turn(self):
        """What a GUI sends in a game: a new game on a fast clock, or the opponent's move."""
        r = self.rng.random()
        if r < 0.1:
            self.reply = None
            return [b"new", b"level 0 0:%02d 0" % self.rng.randint(1, 10), self.rng.choice([b"post", b"nopost"]),
                    self.rng.choice([b"hard", b"easy"]), b"time %d" % self.rng.randint(10, 200),
                    b"otim %d" % self.rng.randint(10, 200), b"go"]
        if r < 0.6 and self.reply:
            reply, self.reply = self.reply, None
            return [b"time %d" % self.rng.randint(10, 200), b"otim %d" % self.rng.randint(10, 200),
                    b"usermove " + reply.encode("latin-1")]
        return []


    def settings_file(self):
        if not self.chance(0.15):
            return None
        entries = ["Hash=%d" % self.rng.randint(1, 64), "Threads=%d" % self.rng.randint(1, 4),
                   "MultiPV=" + self.number(), "Contempt=" + self.number(-2000, 2000), "OwnBook=true",
                   "BookFile=" + self.rng.choice(self.paths), "SyzygyPath=" + self.rng.choice(self.tables),
                   "; comment", "", "=", "Nonsense=1", "Hash =5", "MoveOverhead=" + self.number(),
                   "UCI_Chess960=" + self.rng.choice(["true", "false"]), "SyzygyProbeDepth=" + self.number()]
        lines = [self.rng.choice(entries) for _ in range(self.rng.randint(1, 8))]
        return "\n".join(lines).encode("latin-1", "replace")

    def learn(self, output, batch):
        """Takes moves from what the engine printed, to use them in later lines."""
        for line in output:
            words = line.decode("latin-1").split(" ")
            if words[0] == "bestmove" and len(words) > 1 and words[1] != "(none)":
                self.seen_moves.append(words[1])
            elif words[0] == "move" and len(words) > 1:
                self.seen_moves.append(words[1])
                pv = self.variation
                self.reply = pv[1] if len(pv) > 1 and pv[0] == words[1] else None
            elif self.protocol == "xboard" and len(words) > 4 and words[0].isdigit():
                # depth, score, time, nodes, then the variation
                self.variation = [w for w in words[4:] if w]
                self.seen_moves.extend(self.variation[:4])
            elif "pv" in words:
                self.seen_moves.extend(words[words.index("pv") + 1:][:4])
        del self.seen_moves[:-200]
        # The game: the engine's answer to the last position it was given that was this game's.
        last_position = next((line for line in reversed(batch) if line.startswith(b"position")), None)
        game_line = ("position startpos moves " + " ".join(self.game)).encode() if self.game else b"position startpos"
        if last_position == game_line:
            best = [line for line in output if line.startswith(b"bestmove ") and not line.endswith(b"(none)")]
            if best:
                self.game.append(best[-1].split(b" ")[1].decode("latin-1"))
        if len(self.game) > 120 or self.chance(0.02):
            self.game = []

    def parse_options(self, output):
        if self.protocol != "uci":
            return
        self.options = []
        for line in output:
            m = re.match(rb"option name (.+?) type (\w+)(?:.*? min (-?\d+))?(?:.*? max (-?\d+))?", line)
            if m:
                self.options.append((m.group(1).decode("latin-1"), m.group(2).decode(),
                                     int(m.group(3)) if m.group(3) else None,
                                     int(m.group(4)) if m.group(4) else None))
