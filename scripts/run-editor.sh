#!/usr/bin/env bash
# Builds the editor and starts it. Arguments are passed to the program
# (an optional bank file to open).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release
cmake --build build/release -j "$(nproc)" --target Corvane

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # No display at all (a server or a container): run under a virtual one.
    exec xvfb-run -a build/release/shell/Corvane "$@"
fi
exec build/release/shell/Corvane "$@"
