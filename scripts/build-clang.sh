#!/usr/bin/env bash
# Builds everything (programs, libraries, tests, benchmarks) with clang++
# (preset "clang"), so that code that only g++ takes shows at once. Nothing
# is run; the fuzz targets (scripts/run-fuzz.sh) run clang builds under the
# sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
cmake --preset clang
cmake --build build/clang -j "$JOBS"
