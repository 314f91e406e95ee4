#!/usr/bin/env bash
# Builds the benchmarks optimised and without sanitizers, and runs them all.
# Every benchmark runs with runtime and temporary folders of this run (the
# editor's lock and Qt's runtime files never land in the shared temporary
# folder). bench_idle runs first and alone: it brings its own JACK server
# and programs. The others then get a JACK server of their own (dummy
# driver, named after the build folder) for the transfers over JACK, stopped
# again at the end. Ends with a non-zero status when a benchmark failed or
# reported an error.
#   scripts/run-bench.sh [benchmark options, e.g. --benchmark_filter=Save]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset bench
cmake --build build/bench -j "${JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
export JACK_DEFAULT_SERVER="corvane-bench-$(printf '%s' "$PWD/build/bench" | md5sum | cut -c1-10)"
export JACK_NO_AUDIO_RESERVATION=1

private=$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench.XXXXXX")
jack_state=build/bench/jack-fixture
cleanup() {
    scripts/jack-fixture.sh stop "$jack_state" || true
    rm -rf "$private"
}
trap cleanup EXIT
mkdir -p "$private/runtime" "$private/tmp" "$private/logs"
chmod 700 "$private/runtime"
export XDG_RUNTIME_DIR=$private/runtime TMPDIR=$private/tmp

failed=()
run_bench() {
    local bench=$1 log
    shift
    log=$private/logs/$(basename "$bench").log
    echo "== $bench"
    if ! "$bench" "$@" 2>&1 | tee "$log"; then
        failed+=("$(basename "$bench") (exit status)")
    elif grep -q "ERROR OCCURRED" "$log"; then
        failed+=("$(basename "$bench") (errors above)")
    fi
}

mapfile -t benches < <(find build/bench/bench -type f -executable -name 'bench_*' | sort)
for bench in "${benches[@]}"; do
    [ "$(basename "$bench")" = bench_idle ] && run_bench "$bench" "$@"
done
scripts/jack-fixture.sh start "$jack_state" || echo "no JACK server: the benchmarks over JACK report errors"
for bench in "${benches[@]}"; do
    [ "$(basename "$bench")" = bench_idle ] || run_bench "$bench" "$@"
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "benchmarks that failed: ${failed[*]}"
    exit 1
fi
