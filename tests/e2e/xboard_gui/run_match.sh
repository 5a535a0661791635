#!/usr/bin/env bash
# Plays Ostravik against Fairy-Max under the real XBoard GUI, headless under Xvfb, in XBoard's match
# mode: two matches at a fast time control, the first with pondering off, the second with it on,
# then checks the saved games and XBoard's log of the engine dialogue.
#
#   run_match.sh ENGINE WORKDIR [GAMES_PER_MATCH [SYZYGY_FOLDER]]
#
# With a Syzygy folder XBoard offers it to the engines that ask for Syzygy tables (Ostravik does).
#
# Exit status: 0 all games sound, 1 a check failed, 77 a program is missing (the message names it).
# Debian packages: xboard xvfb fairymax python3.
set -u

engine=${1:?engine binary}
workdir=${2:?work directory}
games=${3:-5}
tables=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

find_program() {
    command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; }
}
xboard=$(find_program xboard)
fairymax=$(find_program fairymax)
xvfb_run=$(find_program xvfb-run)
for need in xboard fairymax xvfb_run; do
    if [ -z "${!need}" ]; then
        echo "missing program: ${need/_/-} (apt-get install xboard xvfb fairymax)"
        exit 77
    fi
done
command -v python3 >/dev/null || { echo "missing program: python3"; exit 77; }
[ -x "$engine" ] || { echo "no engine binary at $engine"; exit 1; }
tablebase_options=()
[ -n "$tables" ] && tablebase_options=(-egtFormats "syzygy:$tables")

mkdir -p "$workdir"
failed=0
for ponder in false true; do
    dir="$workdir/ponder-$ponder"
    rm -rf "$dir"
    mkdir -p "$dir/first" "$dir/second"
    # XBoard starts every engine afresh for each game (the engines announce reuse=0). Each engine
    # gets a folder of its own; no settings file is read or written.
    HOME="$dir" timeout 1500 "$xvfb_run" -a "$xboard" \
        -fcp "$engine" -fd "$dir/first" \
        -scp "$fairymax" -sd "$dir/second" \
        -matchMode true -matchGames "$games" \
        -tc 0:10 -inc 0.1 -autoCallFlag true \
        -ponderNextMove "$ponder" -smpCores 1 -defaultHashSize 16 \
        -testClaims true -adjudicateDrawMoves 150 \
        -saveGameFile "$dir/games.pgn" \
        -debugMode true -nameOfDebugFile "$dir/xboard.log" \
        -popupExitMessage false -saveSettingsOnExit false -settingsFile "$dir/xboardrc" \
        "${tablebase_options[@]}" -noGUI >"$dir/xboard.out" 2>&1
    status=$?
    echo "match with pondering $ponder: xboard exit status $status"
    grep -a "final score" "$dir/xboard.out"
    if [ "$status" -ne 0 ]; then
        failed=1
        continue
    fi
    python3 "$here/check_games.py" "$dir/games.pgn" "$games" "$dir/xboard.log" "$ponder" ${tables:+"$tables"} || failed=1
done
exit $failed
