#!/usr/bin/env bash
# Checks that every C++ source and header in the tree is formatted as the
# root .clang-format says (Debian's clang-format). Prints the files that are
# not and ends non-zero when there are any; with --fix formats them in place.
#   scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$FORMAT" >/dev/null; then
    echo "$FORMAT is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' | while read -r f; do [ -f "$f" ] && echo "$f"; done)

if [ "${1:-}" = "--fix" ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$FORMAT" -i
    exit 0
fi

# One file per call, several at once; the names of those that differ.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" \
    | xargs -0 -P "$(nproc)" -n 1 sh -c '"$0" --dry-run --Werror "$1" >/dev/null 2>&1 || echo "$1"' "$FORMAT" \
    | sort)
if [ ${#unformatted[@]} -gt 0 ]; then
    echo "not formatted as .clang-format says (scripts/check-format.sh --fix formats them):"
    printf '  %s\n' "${unformatted[@]}"
    exit 1
fi
