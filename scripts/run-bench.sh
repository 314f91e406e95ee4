#!/usr/bin/env bash
# Builds the benchmarks optimised and without sanitizers, and runs them all.
# The benchmarks over a real MIDI system get a JACK server of their own
# (dummy driver, named after the build folder), stopped again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset bench
cmake --build build/bench -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
export JACK_DEFAULT_SERVER="corvane-bench-$(printf '%s' "$PWD/build/bench" | md5sum | cut -c1-10)"
export JACK_NO_AUDIO_RESERVATION=1
jack_state=build/bench/jack-fixture
trap 'scripts/jack-fixture.sh stop "$jack_state" || true' EXIT
scripts/jack-fixture.sh start "$jack_state" || echo "no JACK server: the benchmarks over JACK are skipped"
for bench in $(find build/bench/bench -type f -executable -name 'bench_*' | sort); do
    echo "== $bench"
    "$bench" "$@"
done
