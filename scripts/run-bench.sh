#!/usr/bin/env bash
# Builds the benchmarks optimised and without sanitizers, and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset bench
cmake --build build/bench -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
for bench in $(find build/bench/bench -type f -executable -name 'bench_*' | sort); do
    echo "== $bench"
    "$bench" "$@"
done
