#!/usr/bin/env bash
# Plays the engine against itself at a fixed node count per move, for the win-rate model that
# UCI_ShowWDL reports (tools/wdl/fit_wdl.py fits it to these games).
#
#   tools/wdl/selfplay.sh ENGINE OUT.pgn [--games 20000] [--nodes 10000] [--concurrency C]
#                         [--openings tools/openings/balanced.epd]
#
# Every opening is played with both colours. A node limit instead of a clock keeps the games the
# same on a busy machine. fastchess writes each move's score (the mover's view, in pawns) and
# depth as a comment: "{+0.31/9 0.012s}". FASTCHESS names the match runner (default: built from
# ../shared/tools/fastchess into /tmp/ostravik-match/fastchess when missing, as tools/match.sh does).
set -euo pipefail

die() { echo "selfplay: $*" >&2; exit 1; }

repo=$(cd "$(dirname "$0")/../.." && pwd)
engine=${1:-}
pgn=${2:-}
[[ -n $engine && -n $pgn ]] || die "usage: selfplay.sh ENGINE OUT.pgn [--games N] [--nodes N] [--concurrency C] [--openings FILE]"
shift 2
games=20000
nodes=10000
concurrency=$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))
openings=$repo/tools/openings/balanced.epd
while (($#)); do
    case $1 in
        --games) games=${2:?}; shift 2 ;;
        --nodes) nodes=${2:?}; shift 2 ;;
        --concurrency) concurrency=${2:?}; shift 2 ;;
        --openings) openings=${2:?}; shift 2 ;;
        *) die "unknown argument $1" ;;
    esac
done
[[ -x $engine ]] || die "no engine at $engine"
engine=$(realpath "$engine")
pgn=$(realpath -m "$pgn")
[[ -f $openings ]] || die "no opening file $openings"

fastchess=${FASTCHESS:-/tmp/ostravik-match/fastchess/fastchess}
if [[ ! -x $fastchess ]]; then
    echo "building fastchess into $(dirname "$fastchess")..." >&2
    bash "$repo/../shared/tools/fastchess/build.sh" "$(dirname "$fastchess")" >/dev/null ||
        die "could not build fastchess"
fi

# fastchess keeps its state in the folder it runs in: a folder of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$fastchess" \
    -engine cmd="$engine" name=white-or-black-a proto=uci \
    -engine cmd="$engine" name=white-or-black-b proto=uci \
    -each tc=inf nodes="$nodes" option.Hash=16 option.Threads=1 \
    -openings file="$(realpath "$openings")" format=epd order=random \
    -srand 20261221 -repeat -rounds $(((games + 1) / 2)) -concurrency "$concurrency" \
    -pgnout file="$pgn" append=false |
    awk '/^Finished game/ && ++n % 500 == 0 { print; fflush() } /^Finished match/ { print }'
