#!/usr/bin/env bash
# Builds the editor and starts it.
#
#   scripts/run-editor.sh [--emulator | --no-emulator] [--bank FILE] [BANK FILE TO OPEN]
#
# Where a MIDI system exists (an ALSA sequencer, or a running JACK server)
# only the editor starts, and it looks for the keyboard there. Where there is
# none, the script first starts a private JACK server and the keyboard
# emulator loaded with a bank, so that the editor has a keyboard to talk to;
# both stop when the editor exits. The editor alone where there is none
# (--no-emulator) starts without MIDI ports, and the script says so.
#   --emulator     the private JACK server and the emulator in any case
#   --no-emulator  only the editor in any case
#   --bank FILE    the bank the emulator starts with (default: a sample bank
#                  of named templates, scripts/data/sample-bank.Q7M)
# Further arguments go to the editor (a bank file to open).
#
# When an editor of this user runs already, the bank file goes to it (the
# editor's own second start hands it over) and nothing else is built or
# started; the script ends with a failure code when that editor did not
# take the file. The packages are checked at the first start and when their list
# changes, the build tree is configured once (the build reconfigures itself
# when a CMakeLists.txt changed), so a start with nothing to rebuild reaches
# the editor at once.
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

release=build/release
program=$release/shell/Corvane

# A folder of this user, not a link, that no one else may write to.
private_folder() {
    [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] && (( (8#$(stat -c '%a' "$1") & 8#022) == 0 ))
}

# The folders the editor's single-instance lock may lie in, whatever the
# environment the editor started with: XDG_RUNTIME_DIR, <temp>/corvane-<uid>
# and <home>/.cache/corvane-<uid> (the editor holds its lock in each of
# these it may use).
lock_folders() {
    [ -z "${XDG_RUNTIME_DIR:-}" ] || printf '%s\n' "$XDG_RUNTIME_DIR"
    local temp=${TMPDIR:-/tmp}
    printf '%s\n' "${temp%/}/corvane-$(id -u)"
    printf '%s\n' "${HOME:-}/.cache/corvane-$(id -u)"
}

# An editor of this user holds its lock.
editor_running() {
    local folder lock status
    while IFS= read -r folder; do
        private_folder "$folder" || continue
        lock="$folder/Varelo-TK37-TK52-Corvane-Mutex.lock"
        [ -f "$lock" ] && [ ! -L "$lock" ] || continue
        status=0
        flock -n -E 75 "$lock" true 2>/dev/null || status=$?
        [ "$status" -eq 75 ] && return 0
    done < <(lock_folders)
    return 1
}

build_editor() {
    local stamp=$release/.packages-checked
    if [ ! -f "$stamp" ] || [ scripts/install-deps.sh -nt "$stamp" ]; then
        scripts/install-deps.sh
        mkdir -p "$release"
        touch "$stamp"
    fi
    if [ ! -f "$release/build.ninja" ] || [ CMakePresets.json -nt "$release/CMakeCache.txt" ]; then
        cmake --preset release
    fi
    # Header dependencies recorded before files moved between folders can
    # make ninja see a cycle; they are recorded again by one full build. Any
    # other failure is the build's own: it is shown and ends the start.
    local log=$release/.last-build.log
    local status=0
    cmake --build "$release" -j "$(nproc)" --target Corvane corvane_keyboard_emulator_program 2>&1 | tee "$log" \
        || status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] && return 0
    if ! grep -q 'ninja: error: dependency cycle' "$log" || [ ! -f "$release/.ninja_deps" ]; then
        return "$status"
    fi
    echo "ninja saw a dependency cycle in old header dependencies: building once more without them"
    rm -f "$release/.ninja_deps"
    cmake --build "$release" -j "$(nproc)" --target Corvane corvane_keyboard_emulator_program
}

if editor_running; then
    # A second start of the editor hands the file over (or brings the
    # running editor to the front) and ends; it needs no display. It says
    # itself why, and ends with a failure code, when the running editor did
    # not take the request.
    [ -x "$program" ] || build_editor
    status=0
    "$program" "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "An editor runs already; it did not take the request." >&2
    elif [ $# -ge 1 ] && [ -n "$1" ]; then
        echo "An editor runs already: $1 went to it."
    else
        echo "An editor runs already: it came to the front."
    fi
    exit "$status"
fi

build_editor

editor=("$program")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # No display at all (a server or a container): run under a virtual one.
    editor=(xvfb-run -a "${editor[@]}")
fi

alsa_sequencer_exists() { [ -c /dev/snd/seq ]; }
jack_server_running() { [ "$(jack_wait -c 2>/dev/null || true)" = "running" ]; }

if [ "$mode" = auto ]; then
    if alsa_sequencer_exists || jack_server_running; then mode=editor; else mode=emulator; fi
fi
if [ "$mode" = editor ]; then
    if ! alsa_sequencer_exists && [ -z "${CORVANE_MIDI_API:-}" ]; then
        # Without a sequencer the editor's try of ALSA only makes the ALSA
        # library print its failure: it looks for ports on JACK alone.
        export CORVANE_MIDI_API=jack
        if ! jack_server_running; then
            echo "No MIDI system found (no ALSA sequencer, no JACK server): the editor starts without MIDI ports."
        fi
    fi
    exec "${editor[@]}" "$@"
fi

# --- A private JACK server and the keyboard emulator --------------------------

[ -n "$bank" ] || bank=$PWD/scripts/data/sample-bank.Q7M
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
# Asked every 50 ms for up to 10 s: jack_wait's own wait sleeps a whole
# second between its tries.
jack_running() { [ "$(jack_wait -c 2>/dev/null || true)" = "running" ]; }
for _ in $(seq 200); do
    jack_running && break
    kill -0 "$jack_pid" 2>/dev/null || break
    sleep 0.05
done
if ! jack_running; then
    echo "the private JACK server did not start; its log:" >&2
    cat "$state/jackd.log" >&2
    exit 1
fi

$release/tools/emulator/corvane_keyboard_emulator --bank "$bank" \
    </dev/null >"$state/emulator.log" 2>&1 &
emulator_pid=$!
for _ in $(seq 400); do
    grep -q '^ready' "$state/emulator.log" && break
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.05
done
if ! grep -q '^ready' "$state/emulator.log"; then
    echo "the keyboard emulator did not start; its output:" >&2
    cat "$state/emulator.log" >&2
    exit 1
fi

echo "No MIDI system found: started a private JACK server ($server) and the keyboard emulator with $bank; both stop when the editor exits."
CORVANE_MIDI_API=jack "${editor[@]}" "$@"
