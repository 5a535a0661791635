"""The limits the pipe fuzzer keeps to so as not to exhaust the machine: a test on one input line
(bytes)."""

import re

def leading_int(text):
    m = re.match(rb"[ \t\n\v\f\r]*([+-]?)(\d+)", text)
    if not m:
        return None
    value = int(m.group(2))
    return -value if m.group(1) == b"-" else value


def too_big_for_the_machine(line):
    """A hash table over 64 MB or more than 4 threads: a run must not exhaust the machine."""
    for pattern, limit in ((rb"(?:setoption name Hash value |memory |setvalue .*?\bHash )([^ ]*)", 64),
                           (rb"(?:setoption name Threads value |cores |setvalue .*?\bThreads )([^ ]*)", 4)):
        m = re.match(pattern, line)
        value = leading_int(m.group(1)) if m else None
        if value is not None and value > limit:
            return True
    return False
