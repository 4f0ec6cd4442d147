"""What the Python lab tests and benchmarks share.

A lab is a pair of network namespaces built by tools/lab.sh: the controller's and the units'. A
test builds one, starts the unit simulator in the units' namespace, moves itself into the
controller's and then reads the simulator's log to see what reached the units.

Needs root, as tools/lab.sh does.
"""

import atexit
import ctypes
import json
import os
import subprocess
import time

_CLONE_NEWNET = 0x40000000

# Opened before anything moves: the way back out of a lab stays there.
_ORIGINAL_NAMESPACE = "/proc/self/fd/%d" % os.open("/proc/self/ns/net", os.O_RDONLY)


def enter_namespace(path):
    """Moves this process (this thread, and every one it starts after) into a network namespace."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(path, os.O_RDONLY)
    try:
        if libc.setns(fd, _CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns " + path)
    finally:
        os.close(fd)


def leave_labs():
    """Back to the namespace this process started in."""
    enter_namespace(_ORIGINAL_NAMESPACE)


def read_file(path):
    with open(path, errors="replace") as f:
        return f.read()


def wait_for(predicate, seconds=10, interval=0.05):
    """The predicate's first true value within the time, else its last value."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


class Lab:
    """One lab: `ctl` is the controller's address, `units` the units' addresses."""

    def __init__(self, source_dir, name, units):
        self.source_dir = source_dir
        self.name = name
        self.info = {}
        for line in self.script("up", name, str(units)).split():
            key, _, value = line.partition("=")
            self.info[key] = value
        self.ctl = self.info["ctl"]
        self.ctl_if = self.info["ctl_if"]
        self.units = self.info["units"].split(",")
        # Taken down however the program ends: unittest skips tearDownModule when setUpModule
        # fails, and a lab left behind holds its namespaces and whatever runs in them.
        atexit.register(self._down_at_exit)

    def script(self, *args):
        return subprocess.run([self.source_dir + "/tools/lab.sh", *args], check=True,
                              capture_output=True, text=True).stdout

    @property
    def controller_namespace(self):
        return self.name + "-ctl"

    @property
    def units_namespace(self):
        return self.name + "-units"

    def enter(self):
        """Moves this process into the controller's namespace."""
        enter_namespace("/run/netns/" + self.controller_namespace)

    def down(self):
        """Leaves the lab, then takes it down: that ends whatever still runs inside."""
        leave_labs()
        self.script("down", self.name)

    def _down_at_exit(self):
        leave_labs()
        subprocess.run([self.source_dir + "/tools/lab.sh", "down", self.name],
                       capture_output=True)


class SimLog:
    """The simulator's log: one JSON record per datagram, appended as they come."""

    def __init__(self, path):
        self.path = path

    def _complete_lines(self):
        # The simulator may be half way through writing the last line.
        with open(self.path) as f:
            return [line for line in f.readlines() if line.endswith("\n")]

    def mark(self):
        return len(self._complete_lines())

    def records_since(self, mark):
        return [json.loads(line) for line in self._complete_lines()[mark:] if line.strip()]

    def frames_since(self, mark):
        """The frames the units received since the mark (discovery left out)."""
        return [r for r in self.records_since(mark)
                if r.get("direction") == "in" and r.get("kind") == "frame"]

    def switches_since(self, mark, channel=None):
        """(unit, channel, value) of every SwitchChannel the units received since the mark."""
        found = []
        for frame in self.frames_since(mark):
            if frame.get("commandName") != "SwitchChannel":
                continue
            header = frame["header"]
            if channel is None or header["argument"] == channel:
                found.append((frame.get("local", ""), header["argument"], header["value"]))
        return found


class Simulator:
    """The unit simulator in a lab's units' namespace, taking commands on its standard input."""

    def __init__(self, program, lab, log_path, *options):
        self.log = SimLog(log_path)
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", lab.units_namespace, program, *options, "--log", log_path],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            text=True)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdin.close()
