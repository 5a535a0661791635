#!/usr/bin/env python3
"""A UCI front for an engine that speaks only XBoard, so that a UCI match runner can play it.

    tools/xboard_uci.py ENGINE [ARG...]        e.g. tools/xboard_uci.py /usr/games/fairymax

It speaks UCI on stdin/stdout and XBoard to ENGINE. What it understands: uci, isready,
ucinewgame, position (startpos, or a FEN where the engine offers setboard) with moves, go with
wtime/btime/winc/binc/movestogo, movetime, depth or infinite, stop, setoption (ignored), quit.
The engine's "post" lines become info lines (depth, score cp, time, nodes, pv), so that a match
runner can adjudicate by score. The engine never ponders ("easy") and sits in force mode between
searches; a position that continues the last one is sent as the new moves only. "stop" sends
SIGINT (unless the engine said sigint=0) and "?": an engine that does not read its input while it
thinks (Fairy-Max) still finishes its search; on a clock that is never needed.
"""

import queue
import signal
import subprocess
import sys
import threading

START = "startpos"


class XBoardEngine:
    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.features = {}
        self.ping = 0
        self.lock = threading.Lock()  # the search thread and the main one both write

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, text):
        with self.lock:
            self.process.stdin.write(text + "\n")
            self.process.stdin.flush()

    def next_line(self, timeout=None):
        line = self.lines.get(timeout=timeout)
        if line is None:
            raise EOFError("the engine closed its output")
        return line

    def handshake(self):
        self.send("xboard")
        self.send("protover 2")
        # An engine without protover 2 sends no features: give it two seconds.
        try:
            while True:
                line = self.next_line(timeout=2)
                if line.startswith("feature "):
                    self._features(line[len("feature "):])
                    if self.features.get("done") == "1":
                        break
        except queue.Empty:
            pass
        self.send("easy")  # no pondering
        self.send("post")

    def _features(self, text):
        # name=value pairs; a value is a word or a "quoted string".
        i = 0
        while i < len(text):
            eq = text.find("=", i)
            if eq < 0:
                break
            name = text[i:eq].strip()
            if eq + 1 < len(text) and text[eq + 1] == '"':
                end = text.find('"', eq + 2)
                end = len(text) if end < 0 else end
                value = text[eq + 2:end]
                i = end + 1
            else:
                end = text.find(" ", eq + 1)
                end = len(text) if end < 0 else end
                value = text[eq + 1:end]
                i = end + 1
            self.features[name] = value
            if name in ("usermove", "san", "time", "ping", "setboard", "done", "sigint"):
                self.send(f"accepted {name}")

    def synchronize(self):
        """Waits until the engine has read everything sent so far (ping), when it offers ping."""
        if self.features.get("ping") != "1":
            return
        self.ping += 1
        self.send(f"ping {self.ping}")
        while self.next_line() != f"pong {self.ping}":
            pass

    def move_now(self):
        # An engine that keeps the default sigint=1 reads its input during a search only after a
        # SIGINT.
        if self.features.get("sigint", "1") == "1":
            self.process.send_signal(signal.SIGINT)
        self.send("?")

    def move_text(self, move):
        return ("usermove " + move) if self.features.get("usermove") == "1" else move


def centiseconds(ms):
    return max(1, int(ms) // 10)


class Front:
    def __init__(self, engine):
        self.engine = engine
        self.synced = None  # (start, moves) the engine holds, None before the first game
        self.searching = False
        self.search = None  # the thread that waits for the engine's move
        self.lock = threading.Lock()  # one writer of stdout at a time

    def out(self, text):
        with self.lock:
            sys.stdout.write(text + "\n")
            sys.stdout.flush()

    def set_position(self, start, moves):
        e = self.engine
        if self.synced and self.synced[0] == start and moves[: len(self.synced[1])] == self.synced[1]:
            new_moves = moves[len(self.synced[1]):]
        else:
            e.send("new")
            e.send("force")
            if start != START and e.features.get("setboard") == "1":
                e.send("setboard " + start)
            new_moves = moves
        for move in new_moves:
            e.send(e.move_text(move))
        self.synced = (start, list(moves))

    def go(self, words, side_to_move_white):
        e = self.engine
        args = {}
        i = 0
        while i < len(words):
            if words[i] in ("wtime", "btime", "winc", "binc", "movestogo", "movetime", "depth") and i + 1 < len(words):
                args[words[i]] = int(words[i + 1])
                i += 2
            else:
                args[words[i]] = True
                i += 1
        if "movetime" in args:
            e.send(f"st {max(1, args['movetime'] // 1000)}")
        elif "depth" in args:
            e.send(f"sd {args['depth']}")
        elif "wtime" in args or "btime" in args:
            own, other = ("wtime", "btime") if side_to_move_white else ("btime", "wtime")
            inc = args.get("winc" if side_to_move_white else "binc", 0)
            moves_to_go = args.get("movestogo", 0)
            base_seconds = max(1, args.get(own, 1000) // 1000)
            e.send(f"level {moves_to_go} {base_seconds // 60}:{base_seconds % 60:02d} {inc / 1000:g}")
            e.send(f"time {centiseconds(args.get(own, 1000))}")
            e.send(f"otim {centiseconds(args.get(other, 1000))}")
        else:  # infinite: a day per move
            e.send("st 86400")
        e.send("go")
        self.searching = True
        self.search = threading.Thread(target=self._wait_for_move, daemon=True)
        self.search.start()

    def wait(self):
        if self.search is not None:
            self.search.join()
            self.search = None

    def _wait_for_move(self):
        e = self.engine
        while True:
            line = e.next_line()
            words_out = line.split()
            if not words_out:
                continue
            if words_out[0] == "move" and len(words_out) > 1:
                move = words_out[1]
                self.searching = False
                e.send("force")
                self.synced = (self.synced[0], self.synced[1] + [move])
                self.out(f"bestmove {move}")
                return
            if words_out[0].isdigit() and len(words_out) >= 5 and all(w.lstrip("-").isdigit() for w in words_out[1:4]):
                depth, score, time_cs, nodes = words_out[0], int(words_out[1]), int(words_out[2]), words_out[3]
                pv = " ".join(w for w in words_out[4:] if not w.startswith("("))
                self.out(f"info depth {depth} score cp {score} time {time_cs * 10} nodes {nodes} pv {pv}")
            elif line.startswith("resign") or line.startswith("Illegal move") or line.startswith("Error"):
                self.out(f"info string engine: {line}")


def side_to_move_white(start, moves):
    if start == START:
        white = True
    else:
        white = start.split()[1] == "w"
    return white if len(moves) % 2 == 0 else not white


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    engine = XBoardEngine(sys.argv[1:])
    engine.handshake()
    front = Front(engine)
    start, moves = START, []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command = words[0]
        if command == "uci":
            front.out("id name " + engine.features.get("myname", sys.argv[1]))
            front.out("id author (XBoard engine behind a UCI front)")
            front.out("uciok")
        elif command == "isready":
            if not front.searching:  # a searching engine would answer the ping only after its move
                engine.synchronize()
            front.out("readyok")
        elif command == "ucinewgame":
            front.synced = None
        elif command == "position" and len(words) > 1:
            rest = words[1:]
            if rest[0] == "startpos":
                start, rest = START, rest[1:]
            elif rest[0] == "fen":
                fen_words = []
                rest = rest[1:]
                while rest and rest[0] != "moves":
                    fen_words.append(rest.pop(0))
                start = " ".join(fen_words)
                if engine.features.get("setboard") != "1":
                    front.out("info string the engine cannot set up a FEN (no setboard); use move sequences")
            moves = rest[1:] if rest and rest[0] == "moves" else []
        elif command == "go":
            front.wait()
            front.set_position(start, moves)
            front.go(words[1:], side_to_move_white(start, moves))
        elif command == "stop":
            if front.searching:
                engine.move_now()
        elif command == "quit":
            break
    engine.send("quit")
    try:
        engine.process.wait(timeout=2)
    except subprocess.TimeoutExpired:
        engine.process.kill()


if __name__ == "__main__":
    main()
