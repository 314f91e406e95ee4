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
# shellcheck source=endtoend-lib.sh
source "$(dirname "$0")/endtoend-lib.sh"

# --- the keyboard with bank A -------------------------------------------------
# The keyboard takes 10 ms to write each template it is sent and hears
# nothing meanwhile: an editor that does not wait for each acknowledge
# loses templates.
start_emulator "$bank_a" --write-ms 10

# --- 1. the start-up receive -------------------------------------------------
start_editor
started receive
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
# Give the window the keyboard focus, then answer No.
focus_window
sleep 0.2
python3 "$helper" key n
sleep 2
grab endtoend-send-overlay
python3 "$helper" key Return
started send
retries_before_send=$retries
wait_send_done 400 "after the send"
if [ $retries -eq "$retries_before_send" ]; then
    expect_send_in_flow 100
    [ "$(field errors "$status")" = 0 ] || fail "protocol errors: $(ask errors errors)"
fi
grab endtoend-main-window-sent
saved=$(ask save saved) || fail "the emulator did not save its bank"
echo "keyboard: $saved"
python3 "$helper" compare "$bank_b" "$work/keyboard.Q7M" || fail "the keyboard does not hold the file's templates"
echo "the keyboard holds exactly the handed-over file's templates (retries after lost MIDI: $retries)"
