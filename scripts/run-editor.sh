#!/usr/bin/env bash
# Builds the editor and starts it.
#
#   scripts/run-editor.sh [--emulator | --no-emulator] [--bank FILE] [BANK FILE TO OPEN]
#
# Where a MIDI system exists (an ALSA sequencer, or a running JACK server)
# only the editor starts, and it looks for the keyboard there. Where there is
# none, the script first starts a private JACK server and the keyboard
# emulator loaded with a bank, so that the editor has a keyboard to talk to;
# both stop when the editor exits.
#   --emulator     the private JACK server and the emulator in any case
#   --no-emulator  only the editor in any case
#   --bank FILE    the bank the emulator starts with (default: a sample bank
#                  of named templates, tests/memory/data/factory-like.Q7M)
# Further arguments go to the editor (a bank file to open).
set -euo pipefail

# Paths given on the command line are relative to where the script was called.
caller_dir=$PWD
absolute() {
    case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$caller_dir/$1" ;;
    esac
}

mode=auto
bank=""
while [ $# -gt 0 ]; do
    case "$1" in
    --emulator) mode=emulator; shift ;;
    --no-emulator) mode=editor; shift ;;
    --bank)
        [ $# -ge 2 ] || { echo "--bank needs a file" >&2; exit 2; }
        bank=$(absolute "$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done

# A bank file to open, named relative to the caller's folder.
if [ $# -ge 1 ] && [ -n "$1" ]; then
    first=$(absolute "$1")
    shift
    set -- "$first" "$@"
fi

cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release
cmake --build build/release -j "$(nproc)" --target Corvane corvane_keyboard_emulator_program

editor=(build/release/shell/Corvane)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # No display at all (a server or a container): run under a virtual one.
    editor=(xvfb-run -a "${editor[@]}")
fi

midi_system_exists() {
    [ -c /dev/snd/seq ] || [ "$(jack_wait -c 2>/dev/null || true)" = "running" ]
}

if [ "$mode" = auto ]; then
    if midi_system_exists; then mode=editor; else mode=emulator; fi
fi
if [ "$mode" = editor ]; then
    exec "${editor[@]}" "$@"
fi

# --- A private JACK server and the keyboard emulator --------------------------

[ -n "$bank" ] || bank=$PWD/tests/memory/data/factory-like.Q7M
[ -r "$bank" ] || { echo "no bank file at $bank" >&2; exit 1; }
state=$(mktemp -d "${TMPDIR:-/tmp}/corvane-run.XXXXXX")
server="corvane-run-$$"
jack_pid=""
emulator_pid=""

# Stops only what this script started, by pid: the emulator first, then the
# server it runs on.
stop_started() {
    if [ -n "$emulator_pid" ] && kill -0 "$emulator_pid" 2>/dev/null; then
        kill -TERM "$emulator_pid" 2>/dev/null || true
        wait "$emulator_pid" 2>/dev/null || true
    fi
    if [ -n "$jack_pid" ] && kill -0 "$jack_pid" 2>/dev/null; then
        kill -TERM "$jack_pid" 2>/dev/null || true
        wait "$jack_pid" 2>/dev/null || true
    fi
    rm -rf "$state"
}
trap stop_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export JACK_DEFAULT_SERVER=$server
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 1024 </dev/null >"$state/jackd.log" 2>&1 &
jack_pid=$!
if ! jack_wait -w -t 10 >/dev/null 2>&1; then
    echo "the private JACK server did not start; its log:" >&2
    cat "$state/jackd.log" >&2
    exit 1
fi

build/release/tools/emulator/corvane_keyboard_emulator --bank "$bank" \
    </dev/null >"$state/emulator.log" 2>&1 &
emulator_pid=$!
for _ in $(seq 200); do
    grep -q '^ready' "$state/emulator.log" && break
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q '^ready' "$state/emulator.log"; then
    echo "the keyboard emulator did not start; its output:" >&2
    cat "$state/emulator.log" >&2
    exit 1
fi

echo "No MIDI system found: started a private JACK server ($server) and the keyboard emulator with $bank; both stop when the editor exits."
CORVANE_MIDI_API=jack "${editor[@]}" "$@"
