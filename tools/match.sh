#!/usr/bin/env bash
# Plays two revisions of the engine against each other with the fastchess match runner.
#
#   tools/match.sh BASE_REV CANDIDATE_REV [--tc 10+0.1] [--games N | --sprt | --simplification]
#                  [--concurrency C] [--hash 16] [--threads 1] [--pgn FILE] [--openings FILE]
#   tools/match.sh --opponent ENGINE CANDIDATE_REV [the same options]
#   tools/match.sh --xboard-opponent fairymax CANDIDATE_REV [the same options]
#   tools/match.sh REV REV --cand-option Threads=4 ...   one engine with different options
#
# A revision is anything git understands (a commit, a branch, HEAD~2, a tag), or WORKTREE for
# the repository's current files, uncommitted changes and new untracked files included.
#
#   --tc TC            time control per game, fastchess syntax (default 10+0.1; the long
#                      control is 60+0.6)
#   --games N          play N games (rounded up to even: each opening is played with either
#                      colour), default 400
#   --sprt             SPRT for a gain: nElo bounds [0, 5], alpha = beta = 0.05
#   --simplification   SPRT for a change that should not lose: nElo bounds [-3, 1]
#   --concurrency C    games at once (default: half the cores less one, at least 1)
#   --hash MB          Hash option for both engines (default 16)
#   --threads T        Threads option for both engines (default 1)
#   --pgn FILE         where the games go (default: the run folder); the file is overwritten
#   --openings FILE    opening file, EPD or (by its .pgn name) PGN (default
#                      tools/openings/balanced.epd)
#   --no-adjudication  play every game out; by default a game is a draw once both engines have
#                      scored it within 10 cp for 8 moves from move 40, and lost for the side
#                      that both have scored 600 cp or more down for 3 moves
#   --base-option NAME=VALUE, --cand-option NAME=VALUE
#                      a UCI option for one side only, after the shared ones (repeatable)
#   --xboard-opponent ENGINE
#                      the same for an engine that speaks only XBoard (fairymax): it plays
#                      behind tools/xboard_uci.py, from tools/openings/balanced.pgn (its first
#                      500 openings as move sequences) unless --openings is given
#   --opponent ENGINE  play another UCI engine instead of a base revision: a program's path
#                      or a name on PATH or in /usr/games (ethereal-chess, toga2, ...); it
#                      gets the same Hash and Threads
#   --opponent-args ARGS
#                      the command-line arguments such an engine needs (gnuchess: --uci)
#   --opponent-depth N the opponent searches each move to depth N rather than on its clock
#   --recover          restart an engine that crashes or stalls and play on (such a game is lost
#                      by that engine, and the summary counts it under its faults); without it
#                      the match stops
#
# Each commit is built once, in a throw-away git worktree, into
# $OSTRAVIK_MATCH_DIR/<commit hash>/ostravik (default folder /tmp/ostravik-match) and reused by
# later runs; WORKTREE is copied to $OSTRAVIK_MATCH_DIR/WORKTREE/tree and rebuilt there
# incrementally, its engine kept under worktree-<hash of the files>.  Nothing in the repository
# itself is built, changed or switched.  Each run keeps fastchess's full log, the games and
# fastchess's state in $OSTRAVIK_MATCH_DIR/runs/<date-time>/.
#
# Environment: FASTCHESS (default $OSTRAVIK_MATCH_DIR/fastchess/fastchess, built from ../shared/tools/fastchess
# when missing), OSTRAVIK_MATCH_DIR, BUILD_JOBS (compile jobs, default as --concurrency).
#
# The result is from the candidate's side: a positive Elo means the candidate is stronger.
# Exits non-zero when a build or fastchess fails (an engine crash or stall stops the match,
# unless --recover).
set -euo pipefail

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}
die() { echo "match.sh: $*" >&2; exit 1; }

repo=$(cd "$(dirname "$0")/.." && pwd)
match_dir=${OSTRAVIK_MATCH_DIR:-/tmp/ostravik-match}
cores=$(nproc)
default_concurrency=$((cores / 2 - 1))
((default_concurrency >= 1)) || default_concurrency=1

tc=10+0.1
games=400
mode=games
concurrency=$default_concurrency
hash=16
threads=1
pgn=
openings=
adjudication=(-draw movenumber=40 movecount=8 score=10 -resign movecount=3 score=600 twosided=true)
opponent=
xboard_opponent=0
base_args=()
opponent_args=
opponent_depth=
recover=()
base_options=()
cand_options=()

positional=()
while (($#)); do
    case $1 in
        -h | --help) usage 0 ;;
        --tc) tc=${2:?--tc needs a value}; shift 2 ;;
        --games) games=${2:?--games needs a value}; mode=games; shift 2 ;;
        --sprt) mode=sprt; shift ;;
        --simplification) mode=simplification; shift ;;
        --concurrency) concurrency=${2:?--concurrency needs a value}; shift 2 ;;
        --hash) hash=${2:?--hash needs a value}; shift 2 ;;
        --threads) threads=${2:?--threads needs a value}; shift 2 ;;
        --pgn) pgn=${2:?--pgn needs a value}; shift 2 ;;
        --openings) openings=${2:?--openings needs a value}; shift 2 ;;
        --no-adjudication) adjudication=(); shift ;;
        --opponent) opponent=${2:?--opponent needs a value}; shift 2 ;;
        --xboard-opponent) opponent=${2:?--xboard-opponent needs a value}; xboard_opponent=1; shift 2 ;;
        --opponent-args) opponent_args=${2:?--opponent-args needs a value}; shift 2 ;;
        --opponent-depth) opponent_depth=${2:?--opponent-depth needs a value}; shift 2 ;;
        --recover) recover=(-recover); shift ;;
        --base-option) base_options+=("option.${2:?--base-option needs NAME=VALUE}"); shift 2 ;;
        --cand-option) cand_options+=("option.${2:?--cand-option needs NAME=VALUE}"); shift 2 ;;
        -*) echo "match.sh: unknown option $1" >&2; usage 2 ;;
        *) positional+=("$1"); shift ;;
    esac
done
[[ -z $opponent_args || -n $opponent ]] || die "--opponent-args needs --opponent"
[[ -z $opponent_depth || -n $opponent ]] || die "--opponent-depth needs --opponent"
[[ -z $opponent_depth || $opponent_depth =~ ^[1-9][0-9]*$ ]] || die "--opponent-depth wants a depth"
if [[ -n $opponent ]]; then
    ((${#positional[@]} == 1)) || usage 2
    base_rev=$opponent
    cand_rev=${positional[0]}
else
    ((${#positional[@]} == 2)) || usage 2
    base_rev=${positional[0]}
    cand_rev=${positional[1]}
fi

[[ $games =~ ^[1-9][0-9]*$ ]] || die "--games wants a positive number, not '$games'"
[[ $concurrency =~ ^[1-9][0-9]*$ ]] || die "--concurrency wants a positive number"
if [[ -z $openings ]]; then
    openings=$repo/tools/openings/balanced.epd
    ((xboard_opponent)) && openings=$repo/tools/openings/balanced.pgn
fi
[[ -f $openings ]] || die "no opening file $openings"
openings_format=epd
[[ $openings == *.pgn ]] && openings_format=pgn
openings=$(realpath "$openings")
build_jobs=${BUILD_JOBS:-$concurrency}

mkdir -p "$match_dir"

fastchess=${FASTCHESS:-$match_dir/fastchess/fastchess}
if [[ ! -x $fastchess ]]; then
    if [[ ! -x $match_dir/fastchess/fastchess ]]; then
        echo "fastchess not found at $fastchess; building it into $match_dir/fastchess..." >&2
        # The build script compiles with $(nproc) jobs; nproc honours OMP_NUM_THREADS.
        OMP_NUM_THREADS=$build_jobs bash "$repo/../shared/tools/fastchess/build.sh" \
            "$match_dir/fastchess" >/dev/null || die "could not build fastchess"
    fi
    fastchess=$match_dir/fastchess/fastchess
fi

# Builds one commit into $match_dir/<hash>/ostravik unless that engine already exists.  The lock
# lets two matches that need the same commit share one build.
build_commit() {
    local hash=$1 dir=$match_dir/$1
    mkdir -p "$dir"
    (
        flock 9
        [[ -x $dir/ostravik ]] && exit 0
        echo "building $hash in $dir (log: $dir/build.log)" >&2
        rm -rf "$dir/tree"
        git -C "$repo" worktree prune
        git -C "$repo" worktree add --quiet --detach "$dir/tree" "$hash" >&2
        local status=0
        CMAKE_BUILD_PARALLEL_LEVEL=$build_jobs make -C "$dir/tree" EXE="$dir/ostravik.new" \
            >"$dir/build.log" 2>&1 || status=$?
        git -C "$repo" worktree remove --force "$dir/tree"
        if ((status != 0)); then
            tail -20 "$dir/build.log" >&2
            exit 1
        fi
        mv "$dir/ostravik.new" "$dir/ostravik"
    ) 9>"$dir/lock" || die "build of $hash failed"
}

# Copies the repository's current files (tracked and untracked, less what .gitignore names, so no
# build folders) to $match_dir/WORKTREE/tree, builds there and prints the engine's folder.  The
# copy keeps modification times, so the build folder kept there between runs rebuilds only what
# changed.
build_worktree() {
    local tree=$match_dir/WORKTREE/tree list
    mkdir -p "$tree"
    list=$(mktemp)
    git -C "$repo" ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do
            # Tracked files deleted from the working tree are listed too.
            if [[ -e $repo/$f || -L $repo/$f ]]; then printf '%s\0' "$f"; fi
        done >"$list"
    local content
    content=$(cd "$repo" && xargs -0 sha1sum <"$list" | sha1sum | cut -c1-12)
    local dir=$match_dir/worktree-$content
    mkdir -p "$dir"
    (
        flock 9
        [[ -x $dir/ostravik ]] && exit 0
        echo "building the working tree in $tree (log: $dir/build.log)" >&2
        find "$tree" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
        tar -C "$repo" --null -T "$list" -cf - | tar -C "$tree" -xf -
        CMAKE_BUILD_PARALLEL_LEVEL=$build_jobs make -C "$tree" EXE="$dir/ostravik.new" \
            >"$dir/build.log" 2>&1 || { tail -20 "$dir/build.log" >&2; exit 1; }
        mv "$dir/ostravik.new" "$dir/ostravik"
    ) 9>"$match_dir/WORKTREE.lock" || { rm -f "$list"; die "build of the working tree failed"; }
    rm -f "$list"
    echo "$dir"
}

# Checks a revision and prints its commit hash, or WORKTREE.
resolve() {
    if [[ $1 == WORKTREE ]]; then
        echo WORKTREE
    else
        git -C "$repo" rev-parse --verify --quiet "$1^{commit}" || die "unknown revision '$1'"
    fi
}

# Builds one resolved revision and sets engine (its path), label (for the summary) and name
# (for fastchess, which needs the two names to differ).
prepare() {
    local side=$1 rev=$2 hash=$3 dir
    if [[ $hash == WORKTREE ]]; then
        dir=$(build_worktree)
        label="WORKTREE (HEAD $(git -C "$repo" rev-parse --short=10 HEAD) + uncommitted changes;"
        label+=" files ${dir##*worktree-})"
        name=$side-worktree
    else
        build_commit "$hash"
        dir=$match_dir/$hash
        label="$rev = $hash ($(git -C "$repo" log -1 --format=%s "$hash"))"
        name=$side-${hash:0:10}
    fi
    engine=$dir/ostravik
}

# Both sides are checked before the first build starts.
cand_hash=$(resolve "$cand_rev")
if [[ -n $opponent ]]; then
    engine_base=$(PATH=$PATH:/usr/games command -v "$opponent") || die "no engine '$opponent'"
    label_base="opponent $engine_base"
    name_base=$(basename "$engine_base")
    if ((xboard_opponent)); then
        # fastchess starts the front, which starts the engine.
        [[ -z $opponent_args ]] || die "--opponent-args is for UCI opponents"
        base_args=(args="$engine_base")
        engine_base=$repo/tools/xboard_uci.py
        label_base+=" (XBoard, through tools/xboard_uci.py)"
    elif [[ -n $opponent_args ]]; then
        base_args=(args="$opponent_args")
        label_base+=" $opponent_args"
    fi
    if [[ -n $opponent_depth ]]; then
        base_args+=(depth="$opponent_depth")
        label_base+=", depth $opponent_depth a move"
        name_base+=-d$opponent_depth
    fi
else
    base_hash=$(resolve "$base_rev")
    prepare base "$base_rev" "$base_hash"
    engine_base=$engine label_base=$label name_base=$name
fi
prepare cand "$cand_rev" "$cand_hash"
engine_cand=$engine label_cand=$label name_cand=$name

run_dir=$match_dir/runs/$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$run_dir"
[[ -n $pgn ]] || pgn=$run_dir/games.pgn
mkdir -p "$(dirname "$pgn")"
pgn=$(realpath "$pgn")
log=$run_dir/fastchess.log

case $mode in
    games) rounds=$(((games + 1) / 2)); sprt=() ;;
    sprt) rounds=50000; sprt=(-sprt elo0=0 elo1=5 alpha=0.05 beta=0.05) ;;
    simplification) rounds=50000; sprt=(-sprt elo0=-3 elo1=1 alpha=0.05 beta=0.05) ;;
esac

# The candidate goes first: fastchess reports the first engine's result. The shared options are
# given per engine, not with -each, which fastchess would send after (and over) a side's own.
shared_options=(option.Hash="$hash" option.Threads="$threads")
cmd=("$fastchess"
    -engine cmd="$engine_cand" name="$name_cand" proto=uci "${shared_options[@]}" "${cand_options[@]}"
    -engine cmd="$engine_base" "${base_args[@]}" name="$name_base" proto=uci "${shared_options[@]}"
    "${base_options[@]}"
    -each tc="$tc"
    -openings file="$openings" format="$openings_format" order=random
    -srand "$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
    -repeat -rounds "$rounds" -concurrency "$concurrency" "${recover[@]}"
    "${adjudication[@]}"
    "${sprt[@]}"
    -pgnout file="$pgn" append=false timeleft=true)

echo "base:      $label_base"
echo "candidate: $label_cand"
((${#base_options[@]} + ${#cand_options[@]} == 0)) ||
    echo "options of the base: ${base_options[*]:-none}; of the candidate: ${cand_options[*]:-none}"
echo "tc $tc, hash $hash MB, threads $threads, concurrency $concurrency, mode $mode" \
    "($((rounds * 2)) games at most), adjudication ${adjudication[*]:-none}"
echo "log: $log"
printf '%q ' "${cmd[@]}" >"$run_dir/command"
echo >>"$run_dir/command"

# fastchess prints a multi-line block (a warning, then Info, Position and Moves lines) for every
# dubious PV or missing score: those stay in the log, the terminal gets the progress and results.
pv_warning='^Warning; (PV |Bestmove does not match|No info line|Could not extract score)'
noise="^(Info|Position|Moves); |$pv_warning"

# fastchess saves its state (config.json, for -config file=... to resume) in the folder it runs in.
# On Ctrl-C fastchess stops and reports; tee and grep ignore the signal so that its last words
# reach the log, and the summary below is still printed.
trap 'echo "match.sh: interrupted, stopping the match" >&2' INT
set +e
(cd "$run_dir" && exec "${cmd[@]}") 2>&1 |
    (trap '' INT; exec tee "$log") |
    (trap '' INT; exec grep --line-buffered -v -E "$noise")
status=${PIPESTATUS[0]}
set -e
trap - INT

# The last report block of the log holds the final numbers.
last() { grep -E "$1" "$log" | tail -1 || true; }
elo_line=$(last '^Elo: ')
games_line=$(last '^Games: ')
sprt_line=$(last '^LLR: ')
sprt_done=$(last 'SPRT .* completed')
pv_warnings=$(grep -c -E "$pv_warning" "$log" || true)

# Time losses, disconnects/stalls and illegal moves per engine, from the PGN: the side that lost a
# game so ended is the one to blame.
faults=$(awk -v cand="$name_cand" -v base="$name_base" '
    /^\[White "/ { sub(/^\[White "/, ""); sub(/"\]\r?$/, ""); white = $0 }
    /^\[Black "/ { sub(/^\[Black "/, ""); sub(/"\]\r?$/, ""); black = $0 }
    /^\[Result "/ { sub(/^\[Result "/, ""); sub(/"\]\r?$/, ""); result = $0 }
    /^\[Termination "/ {
        sub(/^\[Termination "/, ""); sub(/"\]\r?$/, ""); kind = $0
        loser = result == "1-0" ? black : result == "0-1" ? white : ""
        if (loser != "" && (kind == "time forfeit" || kind == "abandoned" || kind == "illegal move"))
            count[loser, kind]++
    }
    END {
        split(cand " " base, names, " ")
        for (i = 1; i <= 2; i++) {
            n = names[i]
            printf "  %-22s time losses %d, disconnects/stalls %d, illegal moves %d\n", n,
                count[n, "time forfeit"], count[n, "abandoned"], count[n, "illegal move"]
        }
    }' "$pgn" 2>/dev/null || true)

echo
echo "==== match summary ===="
echo "base:      $label_base  [$name_base]"
echo "candidate: $label_cand  [$name_cand]"
echo "tc $tc, hash $hash MB, threads $threads, mode $mode"
games_pattern='Games: ([0-9]+), Wins: ([0-9]+), Losses: ([0-9]+), Draws: ([0-9]+), Points: (.*)'
if [[ $games_line =~ $games_pattern ]]; then
    m=("${BASH_REMATCH[@]}")
    echo "games ${m[1]}, W/D/L ${m[2]}/${m[4]}/${m[3]} (candidate's wins first), points ${m[5]}"
else
    echo "${games_line:-games: none finished}"
fi
echo "${elo_line:-Elo: not reported}  (candidate minus base)"
if [[ $mode != games ]]; then
    echo "${sprt_line:-LLR: not reported}"
    echo "SPRT: ${sprt_done:-no decision (stopped before a bound was reached)}"
fi
echo "faults:"
echo "$faults"
echo "PV/score warnings from fastchess: $pv_warnings (details in the log)"
echo "games: $pgn"
echo "log:   $log"
if ((status != 0)); then
    echo "fastchess failed (exit status $status)" >&2
    exit "$status"
fi
