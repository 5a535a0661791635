#!/usr/bin/env bash
# Checks that every C++ file is formatted as .clang-format says; lists the files that are not.
#
#   tools/check_format.sh [CLANG_FORMAT]    (default: clang-format)
#
# Exit status 0 when all are formatted, 1 when any is not or clang-format is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
format="${1:-clang-format}"
if ! command -v "$format" >/dev/null; then
    echo "check_format: $format not found (apt-get install clang-format)" >&2
    exit 1
fi
unformatted=()
while IFS= read -r -d '' file; do
    "$format" --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z -- 'src' 'tests' 'bench' 'fuzz' 'tools' | grep -zE '\.(cpp|h)$')
if ((${#unformatted[@]})); then
    printf 'check_format: not formatted (clang-format -i FILE):\n' >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check_format: every C++ file is formatted"
