#!/usr/bin/env bash
# The real editor on a private virtual X display beside the command-line
# keyboard emulator, on the test JACK server:
#  1. the editor starts with the keyboard loaded with bank A and receives it
#     (all 100 templates asked for and answered, no protocol fault);
#  2. a second start of the editor with bank file B hands the file to the
#     first and ends; the first asks whether to save the received bank (N),
#     opens B and offers to send it (Return); the keyboard, which is deaf
#     while it writes a template, then holds exactly B's templates (the
#     emulator saves its memory, compared with B).
# Everything runs with settings and data in a temporary folder, and every
# process started here is stopped by its pid.
#
#   editor-and-keyboard.sh EDITOR EMULATOR GRABBER HELPER.py BANK_A ARTEFACTS
set -euo pipefail

editor=$1 emulator=$2 grabber=$3 helper=$4 bank_a=$5 artefacts=$6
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
        echo "--- editor output"; cat "$work/editor.log" 2>/dev/null | tail -40 || true
        echo "--- second start output"; cat "$work/second.log" 2>/dev/null || true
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

# --- the keyboard with bank A -------------------------------------------------
# The keyboard takes 10 ms to write each template it is sent and hears
# nothing meanwhile: an editor that does not wait for each acknowledge
# loses templates.
coproc EMU { exec "$emulator" --bank "$bank_a" --save-to "$work/keyboard.Q7M" --write-ms 10 2>"$work/emulator.err"; }
emulator_pid=$EMU_PID
ask() { # ask COMMAND PREFIX [seconds]: prints the answer line
    local line
    echo "$1" >&"${EMU[1]}"
    while IFS= read -r -t "${3:-20}" line <&"${EMU[0]}"; do
        case "$line" in "$2"*) echo "$line"; return 0 ;; esac
    done
    return 1
}
line=""
IFS= read -r -t 30 line <&"${EMU[0]}" || true
case "$line" in ready*) echo "keyboard: $line" ;; *) fail "the emulator did not start: $line $(cat "$work/emulator.err")" ;; esac

field() { # field NAME STATUS-LINE
    sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"
}
# Waits until CONDITION (on $status) holds. The test JACK server on a loaded
# machine may miss a cycle (an xrun) and lose that cycle's MIDI: the
# transfer then stalls, the editor gives it up at its time-out (60 s for a
# receive, 100 s for a send, counted from the transfer's start in
# $attempt_started) and shows its failure screen, where Return presses
# Retry, as a user would (before that screen Return does nothing). After
# 12 s without traffic the test waits for the failure screen and retries.
# Retries are counted in $retries and said.
retries=0
attempt_started=$SECONDS
attempt_timeout=60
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
            python3 "$helper" click 3 3
            sleep 0.3
            python3 "$helper" key Return
            attempt_started=$SECONDS
            still=0
        fi
        sleep 0.5
    done
    return 1
}

# --- 1. the start-up receive -------------------------------------------------
"$editor" >"$work/editor.log" 2>&1 &
editor_pid=$!
attempt_started=$SECONDS
attempt_timeout=60
status=""
# Done when at least 100 templates were answered and no more are asked for.
received_all() {
    [ "$(field dumps "$status")" -ge 100 ] || return 1
    [ "$(ask wait-idle idle)" = idle ] || return 1
    local before
    before=$(field dumps "$status")
    sleep 2
    [ "$(field dumps "$(ask status status)")" = "$before" ]
}
wait_status 300 received_all || fail "the editor did not receive the bank: $status"
[ "$(ask wait-idle idle)" = idle ] || fail "the keyboard still owes answers"
sleep 1
status=$(ask status status)
echo "after the start-up receive: $status"
# Each template is asked for once and the flow control is kept (a retry
# after lost MIDI asks again, and a cut message is a protocol error).
if [ $retries -eq 0 ]; then
    [ "$(field dumps "$status")" = 100 ] || fail "not exactly 100 templates asked for: $status"
    [ "$(field errors "$status")" = 0 ] || fail "protocol errors: $(ask errors errors)"
    [ "$(field violations "$status")" = 0 ] || fail "flow control broken: $status"
fi
[ "$(field bulks "$status")" = 0 ] || fail "the editor sent templates at start-up: $status"
kill -0 "$editor_pid" 2>/dev/null || fail "the editor ended"
grab endtoend-main-window-online

# --- 2. a bank file handed over by a second start -----------------------------
bank_b="$work/Übergabe bank.Q7M"
python3 "$helper" derive "$bank_a" "$bank_b"
python3 "$helper" compare "$bank_b" "$bank_a" >/dev/null && fail "bank B does not differ from bank A"
set +e
timeout 30 "$editor" "$bank_b" >"$work/second.log" 2>&1
second_rc=$?
set -e
[ $second_rc -eq 0 ] || fail "the second start ended with $second_rc"
kill -0 "$editor_pid" 2>/dev/null || fail "the first editor ended"
echo "the second start handed the file over and ended"

# The received bank counts as edited: the first asks whether to save it.
sleep 2
grab endtoend-save-question
# Give the window the keyboard focus (a click on the empty top left corner
# of its frame), then answer No.
python3 "$helper" click 3 3
sleep 0.5
python3 "$helper" key n
sleep 2
grab endtoend-send-overlay
python3 "$helper" key Return
attempt_started=$SECONDS
attempt_timeout=100
retries_before_send=$retries
wait_status 400 '[ "$(field empty-bulks "$status")" -ge 1 ]' \
    || fail "the opened bank was not sent: $status"
[ "$(ask wait-idle idle)" = idle ] || fail "the keyboard still owes answers"
sleep 1
status=$(ask status status)
echo "after the send: $status"
if [ $retries -eq "$retries_before_send" ]; then
    [ "$(field bulks "$status")" = 100 ] || fail "not exactly 100 templates sent: $status"
    [ "$(field errors "$status")" = 0 ] || fail "protocol errors: $(ask errors errors)"
    [ "$(field violations "$status")" = 0 ] || fail "flow control broken: $(ask violations violations)"
    [ "$(field dropped-while-writing "$status")" = 0 ] || fail "sent while the keyboard wrote: $status"
fi
grab endtoend-main-window-sent
saved=$(ask save saved) || fail "the emulator did not save its bank"
echo "keyboard: $saved"
python3 "$helper" compare "$bank_b" "$work/keyboard.Q7M" || fail "the keyboard does not hold the file's templates"
echo "the keyboard holds exactly the handed-over file's templates (retries after lost MIDI: $retries)"
