#!/usr/bin/env python3
"""The JACK server fixture (scripts/jack-fixture.sh) after a server of its
name died without ending cleanly, while nothing has collected the dead
process yet: on a busy machine init collects orphans seconds late, and
until then JACK counts that name as "already active".

This program makes itself the collector of the processes orphaned below it
(a child subreaper) and collects none of them until the end, so the dead
server stays a zombie for as long as the scenario runs:

  died-before-stop   the fixture's server dies; stop must still leave the
                     name free, so that the next start (the next test run in
                     the same build folder) gets a server
  dead-server-of-our-name
                     the fixture's server dies and no stop follows (a run
                     that was cut short); the next start must replace it

Each scenario uses a server name of its own, and stops every process it
started by its pid.

  fixture-test.py SCENARIO FIXTURE-SCRIPT
"""
import ctypes
import os
import signal
import struct
import subprocess
import sys
import tempfile

PR_SET_CHILD_SUBREAPER = 36
REGISTRY = "/dev/shm/jack-shm-registry"


def fail(text):
    print("FAILED:", text, file=sys.stderr)
    sys.exit(1)


def registered_pids(name):
    """Pids of the registry entries of server `name` (the registry's header
    is 24 bytes, the entry length follows from the header length at byte 16,
    8 entries of a pid and a name)."""
    try:
        with open(REGISTRY, "rb") as registry:
            head = registry.read(24)
            slot = (struct.unpack("<I", head[16:20])[0] - 24) // 8
            entries = registry.read(8 * slot)
    except OSError:
        return []
    pids = []
    for at in range(0, 8 * slot, slot):
        pid = struct.unpack("<i", entries[at:at + 4])[0]
        entry_name = entries[at + 4:at + slot].split(b"\0", 1)[0].decode(errors="replace")
        if pid > 0 and entry_name.endswith(":" + name + ":"):
            pids.append(pid)
    return pids


def state_of(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0].decode()
    except OSError:
        return "gone"


class Scenario:
    def __init__(self, fixture):
        self.fixture = fixture
        self.name = "corvane-fixture-test-%d" % os.getpid()
        self.state = tempfile.mkdtemp(prefix="corvane-fixture-test.")
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1")
        self.pids = []

    def run_fixture(self, action):
        done = subprocess.run([self.fixture, action, self.state], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        print("fixture %s -> %d: %s" % (action, done.returncode, done.stdout.strip()))
        return done.returncode

    def running(self):
        check = subprocess.run(["jack_wait", "-c"], env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, timeout=30)
        return check.stdout.strip() == "running"

    def fixture_pid(self):
        with open(os.path.join(self.state, "jackd.pid")) as pidfile:
            pid = int(pidfile.read())
        self.pids.append(pid)
        return pid

    def start_and_check(self, when):
        if self.run_fixture("start") != 0 or not self.running():
            fail("no server after the fixture's start %s" % when)
        self.fixture_pid()

    def stop_and_check(self, when):
        if self.run_fixture("stop") != 0:
            fail("the fixture's stop %s failed" % when)
        if self.running():
            fail("the server still answers after the fixture's stop %s" % when)
        if registered_pids(self.name):
            fail("the name is still registered after the fixture's stop %s" % when)

    def kill_without_collecting(self, pid):
        os.kill(pid, signal.SIGKILL)
        while state_of(pid) not in ("Z", "gone"):
            pass
        if state_of(pid) != "Z" or pid not in registered_pids(self.name):
            fail("the killed server did not stay registered as a zombie (state %s)" % state_of(pid))
        print("server %d killed: a zombie that holds the name" % pid)

    def died_before_stop(self):
        self.start_and_check("at first")
        self.kill_without_collecting(self.fixture_pid())
        self.stop_and_check("after the server died")
        self.start_and_check("after that stop")
        self.stop_and_check("at the end")

    def dead_server_of_our_name(self):
        self.start_and_check("at first")
        self.kill_without_collecting(self.fixture_pid())
        self.start_and_check("beside the dead server of its name")
        self.stop_and_check("at the end")

    def clean_up(self):
        for pid in self.pids:
            if state_of(pid) not in ("Z", "gone"):
                os.kill(pid, signal.SIGKILL)
        # Collect everything orphaned below this program, then free what the
        # killed servers left.
        while True:
            try:
                os.waitpid(-1, 0)
            except ChildProcessError:
                break
        subprocess.run([self.fixture, "stop", self.state], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        subprocess.run(["rm", "-rf", self.state])


def main():
    if len(sys.argv) != 3:
        fail("usage: fixture-test.py SCENARIO FIXTURE-SCRIPT")
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail("cannot collect orphans here (prctl)")
    scenario = Scenario(sys.argv[2])
    actions = {"died-before-stop": scenario.died_before_stop,
               "dead-server-of-our-name": scenario.dead_server_of_our_name}
    if sys.argv[1] not in actions:
        fail("unknown scenario " + sys.argv[1])
    try:
        actions[sys.argv[1]]()
    finally:
        scenario.clean_up()
    print("passed")


if __name__ == "__main__":
    main()
