#!/usr/bin/env bash
# Builds the programs and the tests with AddressSanitizer/UndefinedBehaviorSanitizer
# and runs every test through CTest (the benchmarks build in their own
# preset: scripts/run-bench.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"

# The tree's two written rules, checked before anything is built: every
# include of another folder's header names that folder, and every C++ file is
# formatted as the root .clang-format says.
scripts/check-includes.sh
scripts/check-format.sh

cmake --preset test
cmake --build build/test -j "$JOBS"
ctest --test-dir build/test -j "$JOBS" --output-on-failure --timeout 300 "$@"

# The extension runs on the host's threads: its tests run once more under
# ThreadSanitizer (only the extension's targets are built there).
cmake --preset tsan
cmake --build build/tsan -j "$JOBS" --target test_extension
ctest --test-dir build/tsan -j "$JOBS" --output-on-failure --timeout 300 -L extension

# The fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer):
# each runs a few seconds from its seed corpus, so that a target that no
# longer builds, or fails at once, fails here. scripts/run-fuzz.sh SECONDS
# runs them longer.
scripts/run-fuzz.sh "${FUZZ_SECONDS:-5}"
