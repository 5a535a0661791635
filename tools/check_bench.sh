#!/usr/bin/env bash
# Checks that a commit's message names the node count the engine's bench prints.
#
#   tools/check_bench.sh [ENGINE [REVISION]]    (defaults: ./ostravik, HEAD)
#
# Every commit message ends with "Bench: N", N the "Nodes searched" of "ENGINE bench" built from
# that commit. Exit status 0 when they agree, 1 when they differ or either is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
engine="${1:-./ostravik}"
revision="${2:-HEAD}"

if ! message=$(git log -1 --format=%B "$revision" 2>/dev/null); then
    echo "check_bench: no commit $revision" >&2
    exit 1
fi
claimed=$(printf '%s\n' "$message" | sed -n 's/^Bench: *\([0-9][0-9]*\) *$/\1/p' | tail -n 1)
commit=$(git log -1 --format='%h %s' "$revision")
if [[ -z "$claimed" ]]; then
    echo "check_bench: the message of $commit has no line \"Bench: N\"" >&2
    exit 1
fi
if [[ ! -x "$engine" ]]; then
    echo "check_bench: no engine at $engine (build it with make)" >&2
    exit 1
fi
measured=$("$engine" bench 2>/dev/null | sed -n 's/^Nodes searched *: *\([0-9][0-9]*\)$/\1/p')
if [[ -z "$measured" ]]; then
    echo "check_bench: $engine bench printed no \"Nodes searched\" line" >&2
    exit 1
fi
if [[ "$claimed" != "$measured" ]]; then
    echo "check_bench: the message of $commit says \"Bench: $claimed\", but $engine bench searched $measured nodes" >&2
    exit 1
fi
echo "Bench: $measured, as the message of $commit says"
