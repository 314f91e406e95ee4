# Shared by the end-to-end scripts (sourced, not run): a private virtual X
# display, the editor's own settings and data folders, the command-line
# keyboard emulator as a co-process driven by line commands, pictures of the
# display, and waits on the keyboard's status that press Retry as a user
# would when the test JACK server lost MIDI.
#
# The sourcing script sets, before sourcing:
#   editor emulator grabber helper artefacts
# and gets:
#   work (a temporary folder, removed at the end), fail, grab, start_emulator,
#   kill_emulator, ask, field, started, wait_status, received_all,
#   start_editor, focus_window, and the pids it stops at the end.

mkdir -p "$artefacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-endtoend.XXXXXX")
xvfb_pid="" emulator_pid="" editor_pid=""

stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    local rc=$?
    if [ -n "$emulator_pid" ] && kill -0 "$emulator_pid" 2>/dev/null; then
        echo quit >&"${EMU[1]}" 2>/dev/null || true
    fi
    stop_pid "$editor_pid"
    stop_pid "$emulator_pid"
    stop_pid "$xvfb_pid"
    if [ $rc -ne 0 ]; then
        echo "--- editor output"; tail -40 "$work/editor.log" 2>/dev/null || true
        echo "--- second start output"; cat "$work/second.log" 2>/dev/null || true
        echo "--- emulator errors"; tail -20 "$work/emulator.err" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# --- a private X display ------------------------------------------------------
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
echo "virtual display $DISPLAY (pid $xvfb_pid)"

# --- the editor's own settings, data and run-time folders --------------------
mkdir -p "$work/home" "$work/config" "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config CORVANE_APPDATA_DIR=$work/data XDG_RUNTIME_DIR=$work/runtime
export CORVANE_MIDI_API=jack QT_QPA_PLATFORM=xcb
# The X and font libraries keep allocations to the end; leaks are the
# in-process tests' business.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0

grab() {
    if "$grabber" "$artefacts/$1.png" 2>>"$work/grab.log"; then
        echo "picture $artefacts/$1.png"
    else
        echo "no picture $1: $(tail -n1 "$work/grab.log")"
    fi
}

# --- the keyboard ---------------------------------------------------------------
# start_emulator BANK [options]: the keyboard with that bank, saving to
# $work/keyboard.Q7M; returns once its ports are active.
start_emulator() {
    local bank=$1
    shift
    coproc EMU { exec "$emulator" --bank "$bank" --save-to "$work/keyboard.Q7M" "$@" 2>>"$work/emulator.err"; }
    emulator_pid=$EMU_PID
    local line=""
    IFS= read -r -t 70 line <&"${EMU[0]}" || true
    case "$line" in ready*) echo "keyboard: $line (pid $emulator_pid)" ;; *) fail "the emulator did not start: $line $(cat "$work/emulator.err")" ;; esac
}
# The keyboard program is killed, as a crash or a pulled cable ends it: its
# JACK ports are gone at once.
kill_emulator() {
    kill -KILL "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
    emulator_pid=""
    echo "keyboard killed"
}
ask() { # ask COMMAND PREFIX [seconds]: prints the answer line
    local line
    echo "$1" >&"${EMU[1]}"
    while IFS= read -r -t "${3:-20}" line <&"${EMU[0]}"; do
        case "$line" in "$2"*) echo "$line"; return 0 ;; esac
    done
    return 1
}
field() { # field NAME STATUS-LINE
    sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"
}

# --- the editor --------------------------------------------------------------------
start_editor() {
    # Its lock has a place in the temporary folder too: one of the test's own.
    mkdir -p "$work/tmp"
    TMPDIR=$work/tmp "$editor" >"$work/editor.log" 2>&1 &
    editor_pid=$!
}
# Gives the window the keyboard focus (a click on the empty top left corner
# of its frame).
focus_window() {
    python3 "$helper" click 3 3
    sleep 0.3
}

# Waits until CONDITION (on $status) holds. The test JACK server on a loaded
# machine may miss a cycle (an xrun) and lose that cycle's MIDI: the
# transfer then stalls, the editor gives it up at its time-out (60 s for a
# receive, 100 s for a send, counted from the transfer's start in
# $attempt_started, the time-out in $attempt_timeout: see started) and shows
# its failure screen, where Return presses Retry, as a user would (before
# that screen Return does nothing). After 12 s without traffic the test
# waits for the failure screen and retries. Retries are counted in $retries
# and said.
retries=0
attempt_started=$SECONDS
attempt_timeout=60
started() { # started receive|send: a transfer of the editor starts now
    attempt_started=$SECONDS
    if [ "$1" = send ]; then attempt_timeout=100; else attempt_timeout=60; fi
}
wait_status() { # wait_status SECONDS CONDITION
    local deadline=$((SECONDS + $1)) last="" still=0
    while [ $SECONDS -lt $deadline ]; do
        status=$(ask status status) || fail "the emulator gave no status"
        if eval "$2"; then return 0; fi
        if [ "$(field received "$status")" = "$last" ]; then
            still=$((still + 1))
        else
            still=0
            last=$(field received "$status")
        fi
        if [ $still -ge 24 ] && [ $retries -lt 3 ] \
            && [ $SECONDS -ge $((attempt_started + attempt_timeout + 3)) ]; then
            retries=$((retries + 1))
            echo "no traffic since $((still / 2)) s and the editor's time-out passed ($status): Retry $retries"
            grab "endtoend-failure-$retries"
            focus_window
            python3 "$helper" key Return
            attempt_started=$SECONDS
            still=0
        fi
        sleep 0.5
    done
    return 1
}
status=""
# Done when at least `need` templates were answered (100 by default) and no
# more are asked for.
received_all() {
    [ "$(field dumps "$status")" -ge "${need:-100}" ] || return 1
    [ "$(ask wait-idle idle)" = idle ] || return 1
    local before
    before=$(field dumps "$status")
    sleep 2
    [ "$(field dumps "$(ask status status)")" = "$before" ]
}

# wait_send_done SECONDS WHAT: waits until the send ended with its empty bulk
# and the keyboard owes nothing, then prints the status line after WHAT.
wait_send_done() {
    wait_status "$1" '[ "$(field empty-bulks "$status")" -ge 1 ]' || fail "$2: the bank was not sent: $status"
    [ "$(ask wait-idle idle)" = idle ] || fail "the keyboard still owes answers"
    sleep 1
    status=$(ask status status)
    echo "$2: $status"
}
# expect_send_in_flow BULKS: exactly BULKS templates sent, none while the
# keyboard still owed an acknowledge or was writing.
expect_send_in_flow() {
    [ "$(field bulks "$status")" = "$1" ] || fail "not exactly $1 templates sent: $status"
    [ "$(field violations "$status")" = 0 ] || fail "flow control broken: $(ask violations violations)"
    [ "$(field dropped-while-writing "$status")" = 0 ] || fail "sent while the keyboard wrote: $status"
}
