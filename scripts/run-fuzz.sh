#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds (default 60),
# JOBS targets at a time (default: one per core), each starting from its
# committed seed corpus in fuzz/corpus/<target>. New inputs go to
# build/fuzz/corpus/<target>; a failing input is saved as
# build/fuzz/artefacts/<target>/crash-* and the script ends with a non-zero
# status after running every target.
#   scripts/run-fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_EACH=${1:-60}
shift || true

JOBS=${JOBS:-$(nproc)}
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$JOBS" --target fuzz_all

BUILD=$ROOT/build/fuzz
if [ $# -gt 0 ]; then
    TARGETS=("$@")
else
    mapfile -t TARGETS < "$BUILD/fuzz-targets.txt"
fi

# One process per target, JOBS of them at a time (each runs on one core);
# the reports follow in the targets' order once all have ended.
run_target() {
    local target=$1 corpus=$BUILD/corpus/$1 artefacts=$BUILD/artefacts/$1 status=0
    mkdir -p "$corpus" "$artefacts"
    # Inputs that take a second are faults of their own (slow work on the
    # interface thread).
    "$BUILD/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2560 \
        -print_final_stats=1 -artifact_prefix="$artefacts/" "$corpus" "$ROOT/fuzz/corpus/$target" \
        >"$BUILD/artefacts/$target.log" 2>&1 || status=$?
    echo "$status" >"$BUILD/artefacts/$target.status"
}
mkdir -p "$BUILD/artefacts"
running=0
for target in "${TARGETS[@]}"; do
    [ -n "$target" ] || continue
    rm -f "$BUILD/artefacts/$target.status"
    if [ "$running" -ge "$JOBS" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
wait

failed=()
for target in "${TARGETS[@]}"; do
    [ -n "$target" ] || continue
    log=$BUILD/artefacts/$target.log
    echo "== fuzz_$target: ${SECONDS_EACH}s"
    if [ "$(cat "$BUILD/artefacts/$target.status" 2>/dev/null)" = 0 ]; then
        grep -E '^(stat::number_of_executed_units|#[0-9]+[[:space:]]+DONE)' "$log" | sed 's/^/   /' || true
    else
        echo "   FAILED, see $log"
        grep -E 'fuzz check failed|ERROR: |SUMMARY: ' -A3 "$log" | head -20 | sed 's/^/   /' || true
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets that failed: ${failed[*]}"
    exit 1
fi
