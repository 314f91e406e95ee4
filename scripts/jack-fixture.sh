#!/usr/bin/env bash
# Starts a JACK server (no sound hardware needed) for the tests that talk to a
# real MIDI system, when none runs yet, and stops only the server it started,
# by its pid.
#
#   scripts/jack-fixture.sh start|stop [state folder]
#
# The state folder keeps the pid of the server we started and its log; the
# log tells whether xruns happened (a client that misses a cycle loses that
# cycle's MIDI), so look there when a JACK test lost messages.
set -euo pipefail

action=${1:-}
state=${2:-${TMPDIR:-/tmp}/corvane-jack-fixture}
pidfile=$state/jackd.pid
log=$state/jackd.log
mkdir -p "$state"

server_running() {
    [ "$(jack_wait -c 2>/dev/null)" = "running" ]
}

# The server process has ended: it is gone, or it is a zombie that its
# parent has not collected yet (a server we started has init for its parent,
# which may collect it seconds later; kill -0 still succeeds on a zombie,
# and so does JACK's own check of a registered server), or its pid now
# belongs to another program, which is never signalled.
ended() {
    local state
    state=$(sed -n 's/^.*) \([A-Za-z]\).*$/\1/p' "/proc/$1/stat" 2>/dev/null) || return 0
    if [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]; then
        return 0
    fi
    [ "$(cat "/proc/$1/comm" 2>/dev/null)" != jackd ]
}

# Waits up to $2 tenths of a second for process $1 to end.
wait_ended() {
    for _ in $(seq "$2"); do
        ended "$1" && return 0
        sleep 0.1
    done
    ended "$1"
}

# JACK keeps at most 8 servers in its registry (/dev/shm/jack-shm-registry).
# A server that ends cleanly takes its entry out; one that died without that
# (killed, crashed) leaves it behind. JACK hands such an entry back only to a
# new server of the same name, and only once the dead process has been
# collected by its parent: until then that name is "already active", and
# once 8 entries are taken, servers of other names find the registry full
# ("Too many servers already active"). This frees the entries whose server
# process has ended (gone or a zombie) and touches nothing else.
reclaim_dead_servers() {
    python3 - /dev/shm/jack-shm-registry <<'PYTHON'
import os, struct, sys
path = sys.argv[1]
# The registry's header: magic "KCAJ", protocol, type, size, header length
# (at byte 16), entry length, then 8 server slots of a pid and a name.
HEADER, SLOTS = 24, 8
try:
    fd = os.open(path, os.O_RDWR)
except OSError:
    sys.exit(0)
try:
    head = os.pread(fd, HEADER, 0)
    if len(head) < HEADER or head[:4] != b"KCAJ":
        sys.exit(0)
    SLOT = (struct.unpack("<I", head[16:20])[0] - HEADER) // SLOTS
    if SLOT < 8 or SLOT > 1024:
        sys.exit(0)
    for slot in range(SLOTS):
        at = HEADER + slot * SLOT
        entry = os.pread(fd, SLOT, at)
        pid = struct.unpack("<i", entry[:4])[0]
        name = entry[4:].split(b"\0", 1)[0]
        if pid <= 0 or not name.startswith(b"jack-"):
            continue
        try:
            with open("/proc/%d/stat" % pid, "rb") as stat:
                state = stat.read().rsplit(b")", 1)[1].split()[0]
        except (OSError, IndexError):
            state = b"gone"
        if state not in (b"gone", b"Z", b"X"):
            continue  # still running (a zombie has ended: only its parent has yet to collect it)
        os.pwrite(fd, bytes(SLOT), at)
        print("freed the registry entry of a JACK server that is gone:", name.decode(errors="replace"), "pid", pid)
finally:
    os.close(fd)
PYTHON
}

ours_alive() {
    [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null
}

case "$action" in
start)
    if ours_alive && server_running; then
        echo "JACK server already started by us (pid $(cat "$pidfile"))"
        exit 0
    fi
    rm -f "$pidfile"
    if server_running; then
        echo "a JACK server runs already; using it"
        exit 0
    fi
    # A long period (1024 frames) keeps slow clients (sanitizers, a loaded
    # 2-core machine) clear of xruns.
    # The server takes the name the tests' clients look for (JACK_DEFAULT_SERVER).
    name_args=()
    if [ -n "${JACK_DEFAULT_SERVER:-}" ]; then
        name_args=(-n "$JACK_DEFAULT_SERVER")
    fi
    # Up within 10 s, or false as soon as the server gave up.
    start_server() {
        setsid jackd --no-realtime "${name_args[@]}" -d dummy -r 48000 -p 1024 </dev/null >"$log" 2>&1 &
        local pid=$!
        echo "$pid" >"$pidfile"
        for _ in $(seq 100); do
            server_running && return 0
            ended "$pid" && return 1
            sleep 0.1
        done
        server_running
    }
    # A dead server of our name (an earlier run's, killed or crashed) holds
    # the name until its process is collected, and dead servers of any name
    # may fill the registry: free their entries and try once more.
    if ! start_server && grep -qE "server already active|Too many servers already active" "$log"; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
        reclaim_dead_servers
        start_server || true
    fi
    if ! server_running; then
        echo "JACK server did not come up; its log:" >&2
        cat "$log" >&2 || true
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
        exit 1
    fi
    echo "JACK server started (pid $(cat "$pidfile")), log in $log"
    ;;
stop)
    if [ ! -f "$pidfile" ]; then
        echo "no JACK server of ours to stop"
        exit 0
    fi
    pid=$(cat "$pidfile")
    # Done only when the server has really gone, so that the next start (the
    # next test run in this build folder) finds its name free: the process
    # has ended, and its registry entry is out. A server that ends on TERM
    # takes the entry out itself; one that had to be killed, or had died
    # before, leaves it, and it is freed here.
    if ! ended "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        if ! wait_ended "$pid" 100; then
            kill -KILL "$pid" 2>/dev/null || true
            wait_ended "$pid" 50 || echo "JACK server (pid $pid) did not end" >&2
        fi
    fi
    reclaim_dead_servers
    rm -f "$pidfile"
    xruns=$(grep -ci xrun "$log" 2>/dev/null || true)
    echo "JACK server (pid $pid) stopped; xrun lines in its log: ${xruns:-0}"
    ;;
*)
    echo "usage: $0 start|stop [state folder]" >&2
    exit 2
    ;;
esac
