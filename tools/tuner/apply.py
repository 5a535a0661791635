#!/usr/bin/env python3
"""Puts the tuner's statements (ostravik_tuner --out PREFIX writes PREFIX.defaults) into
src/eval/parameters.cpp, in place of the statements that set the same fields, then formats it.

    tools/tuner/apply.py PREFIX.defaults [src/eval/parameters.cpp]

Each statement of the file starts as one in parameters.cpp does ("p.HANGING = ",
"Fill(p.MOBILITY_N, ", "constexpr Eval KNIGHT_TABLE[64] = ") and replaces it up to its closing ";".
"""

import re
import subprocess
import sys


def statements(text):
    """The statements of text, each from its first character to its ';' outside braces."""
    out, depth, start = [], 0, None
    for i, ch in enumerate(text):
        if start is None:
            if ch.isspace():
                continue
            start = i
        if ch in "{(":
            depth += 1
        elif ch in "})":
            depth -= 1
        elif ch == ";" and depth == 0:
            out.append(text[start : i + 1])
            start = None
    return out


def key(statement):
    m = re.match(r"(constexpr Eval \w+\[64\] =|p\.\w+ =|Fill\(p\.\w+,)", statement)
    if not m:
        sys.exit(f"apply: cannot place {statement[:60]!r}")
    return m.group(1)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    target = sys.argv[2] if len(sys.argv) == 3 else "src/eval/parameters.cpp"
    source = open(target).read()
    for statement in statements(open(sys.argv[1]).read()):
        k = key(statement)
        at = source.find(k)
        if at < 0 or source.find(k, at + 1) >= 0:
            sys.exit(f"apply: {k!r} is not set exactly once in {target}")
        end = at + len(statements(source[at:])[0])
        source = source[:at] + statement + source[end:]
    open(target, "w").write(source)
    subprocess.run(["clang-format", "-i", target], check=True)


if __name__ == "__main__":
    main()
