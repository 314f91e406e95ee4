#!/usr/bin/env bash
# The real editor on a private virtual X display beside the command-line
# keyboard emulator on the test JACK server, with the keyboard program killed
# and started again under the same port names three times:
#  1. during the start-up receive: the editor shows its failure screen, and
#     Retry (Return) receives everything from the keyboard started again;
#  2. while idle: the editor reopens the ports by itself and synchronises
#     (the restarted keyboard, holding bank C, keeps its stored templates and
#     gets the editor's edit templates);
#  3. while a handed-over bank B is being sent: failure screen, and Retry
#     receives the stored templates of the keyboard started again and sends
#     the whole of B; the keyboard then holds exactly B.
# The editor looks at its ports every period of its connection watcher
# (5 s). Everything runs with settings and data in a temporary folder, and
# every process started here is stopped by its pid.
#
#   keyboard-goes-and-comes-back.sh EDITOR EMULATOR GRABBER HELPER.py BANK_A ARTEFACTS
set -euo pipefail

editor=$1 emulator=$2 grabber=$3 helper=$4 bank_a=$5 artefacts=$6
# shellcheck source=endtoend-lib.sh
source "$(dirname "$0")/endtoend-lib.sh"

# Longer than the period in which the editor looks at its ports.
gone_wait=7
bank_c="$work/bank C.Q7M"
python3 "$helper" derive "$bank_a" "$bank_c"

# --- 1. killed during the start-up receive --------------------------------------
# Slow answers, so that the receive is still running when the keyboard goes.
# Each keyboard takes 10 ms to write a template and hears nothing meanwhile.
start_emulator "$bank_a" --answer-delay-ms 40 --write-ms 10
start_editor
started receive
wait_status 60 '[ "$(field dumps "$status")" -ge 30 ]' || fail "the start-up receive did not run: $status"
kill_emulator
sleep $gone_wait
grab endtoend-gone-during-receive
kill -0 "$editor_pid" 2>/dev/null || fail "the editor ended"
start_emulator "$bank_a" --write-ms 10
sleep 1
focus_window
python3 "$helper" key Return
started receive
wait_status 300 received_all || fail "Retry did not receive the bank: $status"
status=$(ask status status)
echo "after Retry of the receive: $status"
if [ $retries -eq 0 ]; then
    [ "$(field dumps "$status")" = 100 ] || fail "not exactly 100 templates asked for: $status"
fi
[ "$(field bulks "$status")" = 0 ] || fail "the editor sent templates after a receive: $status"
[ "$(field errors "$status")" = 0 ] || fail "protocol errors: $(ask errors errors)"
grab endtoend-received-after-retry

# --- 2. killed while idle, started again with bank C --------------------------------
kill_emulator
sleep 1
start_emulator "$bank_c" --write-ms 10
# The received bank counts as edited: the editor fetches the keyboard's
# stored templates and sends its edit templates, without any key pressed.
started send
retries_before=$retries
wait_status 300 '[ "$(field dumps "$status")" -ge 50 ] && [ "$(field bulks "$status")" -ge 50 ]' \
    || fail "the editor did not synchronise with the keyboard that came back: $status"
[ "$(ask wait-idle idle)" = idle ] || fail "the keyboard still owes answers"
sleep 1
status=$(ask status status)
echo "after the keyboard came back: $status"
if [ $retries -eq "$retries_before" ]; then
    [ "$(field dumps "$status")" = 50 ] || fail "not the stored templates only asked for: $status"
    [ "$(field bulks "$status")" = 50 ] || fail "not the edit templates only sent: $status"
fi
[ "$(field errors "$status")" = 0 ] || fail "protocol errors: $(ask errors errors)"
grab endtoend-synchronised-after-return
ask save saved >/dev/null || fail "the emulator did not save its bank"
python3 "$helper" compare-split "$bank_c" "$bank_a" "$work/keyboard.Q7M" \
    || fail "the keyboard that came back does not hold its stored and the editor's edit templates"

# --- 3. killed while a handed-over bank is sent -----------------------------------
bank_b="$work/Übergabe bank.Q7M"
python3 "$helper" derive "$bank_c" "$bank_b"
# Slow acknowledges, so that the send is still running when the keyboard goes.
[ "$(ask "delay 200" ok)" = ok ] || fail "the emulator took no answer delay"
set +e
timeout 30 "$editor" "$bank_b" >"$work/second.log" 2>&1
second_rc=$?
set -e
[ $second_rc -eq 0 ] || fail "the second start ended with $second_rc"
sleep 2
focus_window
python3 "$helper" key n
sleep 2
bulks_before=$(field bulks "$(ask status status)")
python3 "$helper" key Return
started send
wait_status 300 '[ "$(field bulks "$status")" -ge $((bulks_before + 40)) ]' || fail "the send did not run: $status"
echo "while sending: $status"
[ "$(field empty-bulks "$status")" = 0 ] || fail "the send ended before the keyboard went: $status"
kill_emulator
sleep $gone_wait
grab endtoend-gone-during-send
start_emulator "$bank_a" --write-ms 10
sleep 1
focus_window
python3 "$helper" key Return
started send
retries_before=$retries
wait_send_done 400 "after Retry of the send"
if [ $retries -eq "$retries_before" ]; then
    [ "$(field dumps "$status")" = 50 ] || fail "not the stored templates asked for first: $status"
    expect_send_in_flow 100
fi
[ "$(field errors "$status")" = 0 ] || fail "protocol errors: $(ask errors errors)"
grab endtoend-sent-after-retry
ask save saved >/dev/null || fail "the emulator did not save its bank"
python3 "$helper" compare "$bank_b" "$work/keyboard.Q7M" || fail "the keyboard does not hold the handed-over bank"
echo "the keyboard came back three times and was reached each time (retries after lost MIDI: $retries)"
