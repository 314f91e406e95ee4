#!/usr/bin/env bash
# scripts/run-editor.sh FILE while an editor of this user runs: the file goes
# to that editor, which opens it, and nothing else starts (no package check,
# no build, no JACK server, no emulator, no second editor window), also when
# the run command has no XDG_RUNTIME_DIR while the editor had one. A file
# that editor cannot open (a folder, a missing file) is
# reported, and the script ends with a failure code.
#
#   hands-over-to-a-running-editor.sh <source tree> <editor program>
#
# The run command runs from a tree of its own holding the script and, where
# the script looks for the built editor, the editor program under test.
# Programs the script must not start this time are stand-ins that leave a
# mark. The running editor is that program, offscreen, in private folders.
set -euo pipefail
source_tree=$1
program=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-run-test.XXXXXX")
first_pid=""
cleanup() {
    if [ -n "$first_pid" ] && kill -0 "$first_pid" 2>/dev/null; then
        kill -TERM "$first_pid" 2>/dev/null || true
        wait "$first_pid" 2>/dev/null || true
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
mkdir -p "$tree/scripts/data" "$tree/build/release/shell"
cp "$source_tree/scripts/run-editor.sh" "$source_tree/scripts/install-deps.sh" "$tree/scripts/"
cp "$source_tree/scripts/data/sample-bank.Q7M" "$tree/scripts/data/"
ln -s "$program" "$tree/build/release/shell/Corvane"

mkdir -p "$work/bin"
for name in apt-get dpkg-query cmake ninja jackd jack_wait xvfb-run Xvfb; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/started.log"\nexit 1\n' "$name" "$work" > "$work/bin/$name"
    chmod +x "$work/bin/$name"
done

mkdir -m 700 "$work/runtime"
mkdir -p "$work/home" "$work/tmp"
# Every place the editor's lock may lie in is the test's own.
export HOME=$work/home TMPDIR=$work/tmp
export XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$work/config
export XDG_DATA_HOME=$work/data
export CORVANE_APPDATA_DIR=$work/appdata
export QT_QPA_PLATFORM=offscreen
export CORVANE_MIDI_API=none
unset DISPLAY WAYLAND_DISPLAY

# The running editor, with no keyboard chosen, so that no message about
# ports waits on it; it serves second starts once its window is up.
mkdir -p "$XDG_CONFIG_HOME/Varelo"
printf '[General]\nPortName=Not Assigned\n' >"$XDG_CONFIG_HOME/Varelo/TK37_TK52Corvane.conf"
"$program" >"$work/first.log" 2>&1 &
first_pid=$!
socket=$XDG_RUNTIME_DIR/Varelo-TK37-TK52-Corvane-Message-64bit.socket
for _ in $(seq 600); do
    [ -S "$socket" ] && break
    kill -0 "$first_pid" 2>/dev/null || fail "the first editor ended"
    sleep 0.05
done
[ -S "$socket" ] || fail "the first editor does not serve second starts"

# The bank, named relative to the folder the run command is called from.
mkdir -p "$work/banks/My banks"
cp "$source_tree/scripts/data/sample-bank.Q7M" "$work/banks/My banks/Handed over.Q7M"

started=$(date +%s%N)
status=0
(cd "$work/banks" && PATH="$work/bin:$PATH" timeout 60 "$tree/scripts/run-editor.sh" "My banks/Handed over.Q7M") \
    >"$work/run.log" 2>&1 || status=$?
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
echo "the run command ended with $status after $elapsed_ms ms"

[ "$status" -eq 0 ] || fail "the run command ended with $status"
[ ! -e "$work/started.log" ] || fail "the run command started: $(cat "$work/started.log")"
kill -0 "$first_pid" 2>/dev/null || fail "the first editor ended"

# The running editor opened the file: it remembers the file's folder.
settings=$XDG_CONFIG_HOME/Varelo/TK37_TK52Corvane.conf
for _ in $(seq 400); do
    grep -qF "WorkingFolder=$work/banks/My banks" "$settings" 2>/dev/null && break
    sleep 0.05
done
grep -qF "WorkingFolder=$work/banks/My banks" "$settings" 2>/dev/null \
    || fail "the running editor did not open the file (settings: $(cat "$settings" 2>/dev/null))"
echo "the running editor opened the handed-over file"
grep -qF "An editor runs already: $work/banks/My banks/Handed over.Q7M went to it." "$work/run.log" \
    || fail "the run command did not say where the file went: $(cat "$work/run.log")"

# A run command without XDG_RUNTIME_DIR (a terminal without a login session)
# finds the same editor and hands its file over.
cp "$source_tree/scripts/data/sample-bank.Q7M" "$work/banks/Without runtime folder.Q7M"
status=0
(cd "$work/banks" && unset XDG_RUNTIME_DIR && PATH="$work/bin:$PATH" timeout 60 \
    "$tree/scripts/run-editor.sh" "Without runtime folder.Q7M") >"$work/plain.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the run command without XDG_RUNTIME_DIR ended with $status: $(cat "$work/plain.log")"
[ ! -e "$work/started.log" ] || fail "the run command without XDG_RUNTIME_DIR started: $(cat "$work/started.log")"
grep -qF "An editor runs already: $work/banks/Without runtime folder.Q7M went to it." "$work/plain.log" \
    || fail "the run command without XDG_RUNTIME_DIR did not hand its file over: $(cat "$work/plain.log")"
for _ in $(seq 400); do
    grep -qxF "WorkingFolder=$work/banks" "$settings" 2>/dev/null && break
    sleep 0.05
done
grep -qxF "WorkingFolder=$work/banks" "$settings" 2>/dev/null \
    || fail "the running editor did not open the file handed over without XDG_RUNTIME_DIR"
echo "the run command without XDG_RUNTIME_DIR handed its file to the running editor"

# What the running editor cannot open: the script says so and fails. (The
# folder comes last: the editor's message about it stays open, unanswered.)
mkdir "$work/banks/A folder.Q7M"
for name in "Missing.Q7M" "A folder.Q7M"; do
    expected="File could not be opened."
    [ "$name" = "Missing.Q7M" ] && expected="File was not found."
    status=0
    (cd "$work/banks" && PATH="$work/bin:$PATH" timeout 60 "$tree/scripts/run-editor.sh" "$name") \
        >"$work/refused.log" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "the run command reported success for $name: $(cat "$work/refused.log")"
    grep -qF "Corvane: $work/banks/$name: $expected" "$work/refused.log" \
        || fail "the run command did not say why $name was not opened: $(cat "$work/refused.log")"
    ! grep -q "went to it" "$work/refused.log" || fail "the run command said $name went to the editor"
    [ ! -e "$work/started.log" ] || fail "the run command started: $(cat "$work/started.log")"
    kill -0 "$first_pid" 2>/dev/null || fail "the first editor ended"
done
echo "the run command reported the files the running editor did not open"
