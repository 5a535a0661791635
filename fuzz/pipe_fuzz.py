#!/usr/bin/env python3
"""Drives the built engine through its standard input and output as a GUI does, with batches of
random, malformed and valid protocol lines, and reports crashes and hangs.

    fuzz/pipe_fuzz.py ENGINE [--protocol uci|xboard] [--seed N] [--seconds N] [--findings DIR]
                      [--keep-going]
    fuzz/pipe_fuzz.py ENGINE --replay FILE

Each batch ends with "stop" + "isready" (UCI) or "ping N" (XBoard); the answer must come within
3 s, or the batch counts as a hang. A crash is an exit by a signal or with a failing status, or a
sanitizer report on standard error. Then the whole input since the engine started is saved in the
findings folder as FILE.in (plain text: `ENGINE < FILE.in` replays it without the pauses), with
FILE.json (arguments, settings file), FILE.out, FILE.err and the random book FILE.junk.bin beside
it, and the exit status is 1.

The engine runs in a fresh temporary folder that is also its $HOME and $XDG_DATA_HOME, so the
settings file it reads, the crash reports it writes and anything else it creates stay there; the
hash-table dump, the one command that writes a file of a name given to it, is never sent. Nor are
hash sizes over 64 MB and more than 4 threads, so that a run leaves the machine usable, nor the
commands that start a long run (a benchmark, a deep perft).
"""

import argparse
import json
import os
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # the modules beside this script stay as they are in the source tree
from pipe_fuzz_input import JUNK_BOOK, PING_MARK, Generator, first_word, is_quit

ANSWER_SECONDS = 3.0
SANITIZER_REPORT = re.compile(
    rb"ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error:|SUMMARY: \w*Sanitizer|"
    rb"WARNING: ThreadSanitizer|AddressSanitizer:DEADLYSIGNAL"
)


# ---- The engine as a child process. ----

class Engine:
    def __init__(self, binary, arguments, workdir):
        env = dict(os.environ)
        env["HOME"] = workdir
        env["XDG_DATA_HOME"] = os.path.join(workdir, "data")
        env.setdefault("ASAN_OPTIONS", "halt_on_error=1:abort_on_error=1:detect_leaks=1")
        env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:abort_on_error=1:print_stacktrace=1")
        self.proc = subprocess.Popen([binary] + arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=workdir, env=env)
        os.set_blocking(self.proc.stdin.fileno(), False)
        self.lines = []
        self.stderr = bytearray()
        self.sent = bytearray()
        self.changed = threading.Condition()
        self.readers = [threading.Thread(target=self._read_stdout, daemon=True),
                        threading.Thread(target=self._read_stderr, daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read_stdout(self):
        for line in iter(self.proc.stdout.readline, b""):
            with self.changed:
                self.lines.append(line.rstrip(b"\r\n"))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def _read_stderr(self):
        for chunk in iter(lambda: self.proc.stderr.read1(65536), b""):
            with self.changed:
                self.stderr += chunk
                self.changed.notify_all()

    def send(self, data):
        """Writes data; False when the engine has gone or has read nothing for ANSWER_SECONDS."""
        self.sent += data
        fd = self.proc.stdin.fileno()
        view = memoryview(data)
        while view:
            _, writable, _ = select.select([], [fd], [], ANSWER_SECONDS)
            if not writable:
                return False
            try:
                view = view[os.write(fd, view):]
            except BlockingIOError:
                continue
            except OSError:
                return False
        return True

    def wait_for(self, test, seconds=ANSWER_SECONDS):
        """Waits until test(lines) holds; False on timeout or when the engine's output has ended."""
        deadline = time.monotonic() + seconds
        with self.changed:
            while not test(self.lines):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self.readers[0].is_alive():
                    return test(self.lines)
                self.changed.wait(remaining)
        return True

    def gone(self):
        """Whether the engine has exited or closed its output (it is dying: its exit may take a moment
        to show on a loaded machine)."""
        return self.proc.poll() is not None or not self.readers[0].is_alive()

    def reported(self):
        with self.changed:
            return bool(SANITIZER_REPORT.search(self.stderr))

    def close_input(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass

    def exit_status(self, seconds=ANSWER_SECONDS):
        try:
            status = self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            return None
        for reader in self.readers:
            reader.join(2)
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for reader in self.readers:
            reader.join(2)
        self.close_input()


class Session:
    """One engine process from its start: the lines sent, batch by batch, and their checks."""

    def __init__(self, binary, protocol, arguments, ini, workdir):
        self.protocol = protocol
        self.arguments = arguments
        self.ini = ini
        self.workdir = workdir
        if ini is not None:
            with open(os.path.join(workdir, "ostravik.ini"), "wb") as f:
                f.write(ini)
        self.engine = Engine(binary, arguments, workdir)
        self.readyok_expected = 0
        self.readyoks = 0
        self.scanned = 0  # output lines counted for readyok so far
        self.pings = 0
        self.problem = None

    def _answered(self, lines):
        for line in lines[self.scanned:]:
            self.readyoks += line == b"readyok"
        self.scanned = len(lines)
        return self.readyoks >= self.readyok_expected

    def start(self, prelude):
        """The console lines, then the protocol's first lines; None or the problem."""
        first = [b"uci"] if self.protocol == "uci" else [b"xboard", b"protover 2"]
        if not self.engine.send(b"".join(line + b"\n" for line in prelude + first)):
            return self._fail("hang or exit during the start")
        done = (lambda lines: b"uciok" in lines) if self.protocol == "uci" else (
            lambda lines: b"feature done=1" in lines)
        if not self.engine.wait_for(done):
            return self._fail("no uciok" if self.protocol == "uci" else "no feature done=1")
        return self._check_alive()

    def batch(self, lines):
        """Sends the lines and then the batch's end; None or the problem."""
        quits = bool(lines) and is_quit(self.protocol, lines[-1])
        if self.protocol == "uci":
            self.readyok_expected += sum(1 for line in lines if first_word(line) == b"isready")
        if not quits:
            if self.protocol == "uci":
                lines = lines + [b"stop", b"isready"]
                self.readyok_expected += 1
            else:
                self.pings += 1
                lines = lines + [b"ping %s%d" % (PING_MARK.encode(), self.pings)]
        before = len(self.engine.lines)
        if not self.engine.send(b"".join(line + b"\n" for line in lines)):
            if self.engine.gone():
                return self._check_exit(quitting=False)
            return self._fail("hang: the engine stopped reading its input")
        if quits:
            return self._check_exit(quitting=True)
        if self.protocol == "uci":
            answered = self.engine.wait_for(self._answered)
            missing = "hang: no readyok within %g s" % ANSWER_SECONDS
        else:
            pong = b"pong %s%d" % (PING_MARK.encode(), self.pings)
            start = before
            answered = self.engine.wait_for(lambda out: pong in out[start:])
            missing = "hang: no %s within %g s" % (pong.decode(), ANSWER_SECONDS)
        if not answered:
            if self.engine.gone():
                return self._check_exit(quitting=False)
            if self.engine.reported():
                return self._fail("sanitizer report")
            return self._fail(missing)
        return self._check_alive()

    def finish(self):
        """Ends the input as a GUI that closes the pipe; None or the problem."""
        self.engine.close_input()
        return self._check_exit(quitting=True)

    def _check_alive(self):
        if self.engine.reported():
            return self._fail("sanitizer report")
        if self.engine.proc.poll() is not None:
            return self._check_exit(quitting=False)
        return None

    def _check_exit(self, quitting):
        status = self.engine.exit_status()
        if status is None:
            return self._fail("hang: no exit within %g s of quit or the end of input" % ANSWER_SECONDS)
        if status < 0:
            return self._fail("crash: signal %d" % -status)
        if self.engine.reported():
            return self._fail("sanitizer report")
        if status != 0:
            return self._fail("exit status %d" % status)
        if not quitting:
            return self._fail("exit without quit")
        return None

    def _fail(self, text):
        self.problem = text
        return text

    def close(self):
        self.engine.kill()


# ---- Runs, findings, replays. ----

def save_finding(folder, name, session, problem, extra=None):
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, name)
    if os.path.exists(os.path.join(session.workdir, JUNK_BOOK)):
        shutil.copy(os.path.join(session.workdir, JUNK_BOOK), base + "." + JUNK_BOOK)
    with open(base + ".in", "wb") as f:
        f.write(session.engine.sent)
    with open(base + ".out", "wb") as f:
        f.write(b"\n".join(session.engine.lines) + b"\n")
    with open(base + ".err", "wb") as f:
        f.write(bytes(session.engine.stderr))
    meta = {"protocol": session.protocol, "arguments": session.arguments, "problem": problem,
            "ini": session.ini.decode("latin-1") if session.ini is not None else None}
    meta.update(extra or {})
    with open(base + ".json", "w") as f:
        json.dump(meta, f, indent=1)
    return base + ".in"


def split_input(protocol, data):
    """The console lines before the protocol, and the batches, from a saved input."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    first = b"uci" if protocol == "uci" else b"xboard"
    start = next((i for i, line in enumerate(lines) if line.startswith(first)), len(lines))
    prelude, rest = lines[:start], lines[start + (1 if protocol == "uci" else 2):]
    batches, current = [], []
    for i, line in enumerate(rest):
        if protocol == "uci" and line == b"isready" and current and current[-1] == b"stop":
            batches.append(current[:-1])
            current = []
        elif protocol == "xboard" and line.startswith(b"ping " + PING_MARK.encode()):
            batches.append(current)
            current = []
        else:
            current.append(line)
    if current:
        batches.append(current)
    return prelude, batches


def replay(binary, protocol, arguments, ini, prelude, batches, workdir, junk):
    """Runs the input again, batch by batch; the session with its problem (None if none)."""
    if junk and os.path.exists(junk):
        shutil.copy(junk, os.path.join(workdir, JUNK_BOOK))
    session = Session(binary, protocol, arguments, ini, workdir)
    problem = session.start(prelude)
    for lines in batches:
        if problem:
            break
        problem = session.batch(lines)
        if not problem and lines and is_quit(protocol, lines[-1]):
            break
    else:
        if not problem and not (batches and batches[-1] and is_quit(protocol, batches[-1][-1])):
            problem = session.finish()
    session.close()
    return session


def fresh_folder(base):
    folder = tempfile.mkdtemp(prefix="cwd-", dir=base)
    os.makedirs(os.path.join(folder, "data"))
    return folder


def run(args):
    rng = random.Random(args.seed)
    scratch = tempfile.mkdtemp(prefix="ostravik-pipefuzz-")
    deadline = time.monotonic() + args.seconds
    findings = []
    batches_run = sessions = 0
    try:
        while time.monotonic() < deadline:
            workdir = fresh_folder(scratch)
            generator = Generator(rng, args.protocol, workdir)
            arguments = ["-e"] if args.protocol == "uci" and generator.chance(0.3) else []
            ini = generator.settings_file() if args.protocol == "uci" else None
            session = Session(args.engine, args.protocol, arguments, ini, workdir)
            sessions += 1
            prelude = generator.prelude()
            problem = session.start(prelude)
            generator.parse_options(session.engine.lines)
            sent_batches = []
            ended = False
            for _ in range(rng.randint(5, 60)):
                if problem or time.monotonic() >= deadline:
                    break
                lines = generator.batch()
                sent_batches.append(lines)
                before = len(session.engine.lines)
                problem = session.batch(lines)
                batches_run += 1
                if not problem and generator.turn:
                    # As a GUI would, give the engine a moment for its move; none is no finding.
                    session.engine.wait_for(lambda out: any(line.startswith(b"move ") for line in out[before:]), 0.5)
                generator.learn(session.engine.lines[before:], lines)
                if not problem and lines and is_quit(args.protocol, lines[-1]):
                    ended = True
                    break
            if not problem and not ended:
                problem = session.finish()
            session.close()
            if problem:
                path = save_finding(args.findings, "%s-%d-%d" % (args.protocol, args.seed, sessions), session,
                                    problem, {"seed": args.seed})
                findings.append((problem, path))
                print("FINDING: %s\n  replay: %s %s --replay %s" % (problem, sys.argv[0], args.engine, path),
                      flush=True)
                tail = bytes(session.engine.stderr[-3000:]).decode("latin-1")
                if tail.strip():
                    print(tail, flush=True)
                if not args.keep_going:
                    break
            shutil.rmtree(workdir, ignore_errors=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%s: %d batches in %d engine runs, seed %d, %d s: %d finding(s)" % (
        args.protocol, batches_run, sessions, args.seed, args.seconds, len(findings)))
    return 1 if findings else 0


def replay_file(args):
    with open(args.replay, "rb") as f:
        data = f.read()
    meta = {}
    stem = args.replay[:-3] if args.replay.endswith(".in") else args.replay
    if os.path.exists(stem + ".json"):
        with open(stem + ".json") as f:
            meta = json.load(f)
    protocol = meta.get("protocol") or ("xboard" if data.startswith(b"xboard") or b"\nxboard\n" in data else "uci")
    ini = meta.get("ini")
    prelude, batches = split_input(protocol, data)
    scratch = tempfile.mkdtemp(prefix="ostravik-pipefuzz-")
    try:
        session = replay(args.engine, protocol, meta.get("arguments", []),
                         ini.encode("latin-1") if ini is not None else None, prelude, batches, fresh_folder(scratch),
                         stem + "." + JUNK_BOOK)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if session.problem:
        print("FINDING: %s" % session.problem)
        sys.stdout.write(bytes(session.engine.stderr[-3000:]).decode("latin-1"))
        return 1
    print("replayed %d batches: no finding" % len(batches))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("engine", help="the engine binary")
    parser.add_argument("--protocol", choices=["uci", "xboard"], default="uci")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--findings", default="pipe-fuzz-findings", help="folder for the failing inputs")
    parser.add_argument("--keep-going", action="store_true", help="go on after a finding")
    parser.add_argument("--replay", metavar="FILE", help="run a saved input (FILE.in) instead")
    args = parser.parse_args()
    args.engine = os.path.abspath(args.engine)
    if args.replay:
        return replay_file(args)
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
