#!/usr/bin/env bash
# scripts/run-editor.sh --no-emulator on a machine without an ALSA sequencer:
# the editor starts, and the run shows nothing of the MIDI system's own
# complaints. With no JACK server either, the script says so in one line
# and nothing else is printed; with a JACK server, nothing at all.
#
#   says-when-no-midi-system-is-found.sh <source tree> <editor program>
#
# The run command runs from a tree of its own holding the script and, where
# the script looks for the built editor, the editor program under test, with
# a build that is up to date (stand-ins for the build tools that succeed).
# Programs the script must not start (package tools, JACK, a virtual display)
# are stand-ins that leave a mark; jack_wait is a stand-in that answers as
# the case wants. The editor is the real program, offscreen, in private
# folders; it is ended once it has been up for a while.
set -euo pipefail
source_tree=$1
program=$2

if [ -c /dev/snd/seq ]; then
    echo "this machine has an ALSA sequencer: nothing to test"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-no-midi-test.XXXXXX")
run_pid=""
cleanup() {
    if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
        kill -TERM "$run_pid" 2>/dev/null || true
        wait "$run_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    for log in "$work"/*.log; do
        [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

tree=$work/tree
release=$tree/build/release
mkdir -p "$tree/scripts/data" "$release/shell"
cp "$source_tree/scripts/run-editor.sh" "$source_tree/scripts/install-deps.sh" "$tree/scripts/"
cp "$source_tree/scripts/data/sample-bank.Q7M" "$tree/scripts/data/"
ln -s "$program" "$release/shell/Corvane"
# Packages checked and the build configured: only the build itself runs.
touch "$release/.packages-checked" "$release/build.ninja" "$release/CMakeCache.txt"

mkdir -p "$work/bin"
for name in apt-get dpkg-query jackd xvfb-run Xvfb; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/started.log"\nexit 1\n' "$name" "$work" > "$work/bin/$name"
    chmod +x "$work/bin/$name"
done
printf '#!/bin/sh\nexit 0\n' > "$work/bin/cmake"
chmod +x "$work/bin/cmake"

export XDG_CONFIG_HOME=$work/config
export XDG_DATA_HOME=$work/data
export CORVANE_APPDATA_DIR=$work/appdata
export QT_QPA_PLATFORM=offscreen
# The editor finds its MIDI system as it does outside the tests; a JACK
# server it may look for is one no test runs.
unset CORVANE_MIDI_API DISPLAY WAYLAND_DISPLAY
export JACK_DEFAULT_SERVER=corvane-none-$$
mkdir -p "$XDG_CONFIG_HOME/Varelo"

# run_case <label> <jack_wait answer>: the run command's whole output, in
# $work/output.log, once the editor has been up for 3 seconds.
run_case() {
    local label=$1 answer=$2
    printf '#!/bin/sh\n[ -n "%s" ] && echo "%s"\nexit 0\n' "$answer" "$answer" > "$work/bin/jack_wait"
    chmod +x "$work/bin/jack_wait"
    rm -rf "$work/runtime"
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR=$work/runtime
    # No keyboard chosen, so that the start asks nothing.
    printf '[General]\nPortName=Not Assigned\n' >"$XDG_CONFIG_HOME/Varelo/TK37_TK52Corvane.conf"

    PATH="$work/bin:$PATH" "$tree/scripts/run-editor.sh" --no-emulator >"$work/output.log" 2>&1 &
    run_pid=$!
    local socket=$XDG_RUNTIME_DIR/Varelo-TK37-TK52-Corvane-Message-64bit.socket
    for _ in $(seq 600); do
        [ -S "$socket" ] && break
        kill -0 "$run_pid" 2>/dev/null || fail "$label: the editor ended"
        sleep 0.05
    done
    [ -S "$socket" ] || fail "$label: the editor did not come up"
    # The keyboard ports are looked for right after the window's first paint.
    sleep 3
    kill -0 "$run_pid" 2>/dev/null || fail "$label: the editor ended"
    kill -TERM "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
    run_pid=""
    [ ! -e "$work/started.log" ] || fail "$label: the run command started: $(cat "$work/started.log")"
    ! grep -qE 'ALSA lib|Alsa::' "$work/output.log" || fail "$label: the MIDI system's complaints were shown"
}

run_case "no JACK server" ""
lines=$(grep -c . "$work/output.log" || true)
[ "$lines" -eq 1 ] && grep -q '^No MIDI system found' "$work/output.log" \
    || fail "no JACK server: not one line saying that no MIDI system was found"
echo "without a MIDI system: $(cat "$work/output.log")"

run_case "a JACK server" "running"
[ ! -s "$work/output.log" ] || fail "a JACK server: the run printed something"
echo "with a JACK server and no ALSA sequencer: nothing printed"
