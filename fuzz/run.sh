#!/usr/bin/env bash
# Builds the libFuzzer programs with clang and runs each of them for a while, all at once.
#
#   fuzz/run.sh [--build DIR] [--seconds N] [TARGET...]
#
# TARGET is fen, uci, xboard, book or syzygy (default: every *_fuzz.cpp). Each run starts from the
# seeds in fuzz/corpus/TARGET, the regression inputs in fuzz/regressions/TARGET and, for the book and
# the tables, the real files of the reference data ($OSTRAVIK_TEST_DATA, default tests/data);
# what it learns is kept in DIR/corpus/TARGET for the next run. A finding is left in
# DIR/findings/TARGET/ and makes the script exit with status 1. Exit status 77: no clang or no
# libFuzzer runtime (Debian: clang and libclang-rt-14-dev), nothing was run.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
seconds=600
targets=()
while (($#)); do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    *) targets+=("$1"); shift ;;
    esac
done
data="${OSTRAVIK_TEST_DATA:-$root/tests/data}"

compiler="$(command -v clang++ || true)"
if [[ -z "$compiler" ]]; then
    echo "clang++ not found: the fuzz targets need clang (apt-get install clang libclang-rt-14-dev)"
    exit 77
fi
mkdir -p "$build"
probe="$build/probe"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe.cpp"
if ! "$compiler" -fsanitize=fuzzer,address,undefined "$probe.cpp" -o "$probe" 2>/dev/null; then
    echo "$compiler cannot link libFuzzer programs (apt-get install libclang-rt-14-dev)"
    exit 77
fi

if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" >/dev/null || exit 1
fi
cmake --build "$build" || exit 1

if ((${#targets[@]} == 0)); then
    for source in "$root"/fuzz/*_fuzz.cpp; do
        name="$(basename "$source" .cpp)"
        targets+=("${name%_fuzz}")
    done
fi

# Seeds from the reference data, written into the build folder only.
generated="$build/seeds"
rm -rf "$generated"
mkdir -p "$generated/book" "$generated/syzygy"
if [[ -d "$data/books" ]]; then
    for book in "$data"/books/*.bin; do
        # Small books whole, of a big one its first 4096 entries.
        head -c 65536 "$book" >"$generated/book/$(basename "$book")"
    done
fi
if [[ -d "$data/syzygy" ]]; then
    # The selector byte picks the material by its place in the target's list, bit 7 the distance
    # table; the magic number is left out.
    python3 - "$data/syzygy" "$generated/syzygy" "$root/fuzz/syzygy_target.h" <<'EOF'
import os, re, sys
tables, out, header = sys.argv[1:4]
text = open(header).read()
codes = re.findall(r'"(K[A-Z]*vK[A-Z]*)"', text[text.index('TableMaterials'):])
for index, code in enumerate(codes):
    for extension, bit in (('.rtbw', 0), ('.rtbz', 0x80)):
        path = os.path.join(tables, code + extension)
        if os.path.exists(path) and os.path.getsize(path) <= 262144:
            with open(path, 'rb') as f:
                content = f.read()[4:]
            with open(os.path.join(out, code + extension), 'wb') as f:
                f.write(bytes([index | bit]) + content)
EOF
fi

declare -A max_len=([fen]=512 [uci]=4096 [xboard]=4096 [book]=65536 [syzygy]=262144)
pids=()
names=()
for target in "${targets[@]}"; do
    program="$build/${target}_fuzz"
    if [[ ! -x "$program" ]]; then
        echo "no fuzz target $target"
        exit 1
    fi
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    inputs=("$corpus")
    for extra in "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target" "$generated/$target"; do
        [[ -d "$extra" ]] && inputs+=("$extra")
    done
    # stdout closed (protocol output); one input may take 10 s (a search stops at the end of its
    # session), 4 GB of memory.
    "$program" -max_total_time="$seconds" -max_len="${max_len[$target]:-4096}" -timeout=10 \
        -rss_limit_mb=4096 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" \
        "${inputs[@]}" >"$build/$target.log" 2>&1 &
    pids+=($!)
    names+=("$target")
done

status=0
for i in "${!pids[@]}"; do
    wait "${pids[$i]}"
    code=$?
    target="${names[$i]}"
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$')"
    if ((code != 0)); then
        status=1
        echo "=== $target: FINDING (exit $code), log $build/$target.log, input in $build/findings/$target/"
        grep -E "ERROR|SUMMARY|what\(\)|#[0-9]+ 0x" "$build/$target.log" | head -40
    else
        echo "=== $target: ${runs:-?} inputs in ${seconds} s, no finding"
    fi
done
exit $status
