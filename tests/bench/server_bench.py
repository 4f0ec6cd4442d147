#!/usr/bin/env python3
"""The control server's figures, printed beside their floors (never a pass or fail of a test).

Usage: server_bench.py SOURCE_DIR BIN_DIR   (as root, in a private namespace: tools/bench-server.sh)

Two labs (tools/lab.sh), the simulator playing the units in one namespace and the server in the
other, its clients beside it:
- GET /api/v1/units with 32 units, 16 connections held open by wrk on loopback, against Boost.Beast
  answering "hello" with the server's threading (quarventa-bench-http-hello), in turns in one run;
- PUT a channel, from the client's send to the switch frame's arrival at the simulator (its wire
  log): an upper bound of the time from the request read to the frame on the wire;
- a change made at a unit, from the simulator's command to the event's arrival at a stream client;
- 200 units watched by event streams at once: each one's poll intervals at the simulator, and the
  server's CPU (its threads' schedstat) beside the same server with the 200 heard and none watched.

QUARVENTA_BENCH_SERVER_SECONDS: each wrk run and each CPU window (default 10); QUARVENTA_BENCH_
SERVER_ROUNDS: wrk runs of each program, taken in turns (default 3; the median is shown);
QUARVENTA_BENCH_SERVER_ONLY=units|switch|events|watched: one of them.
"""

import http.client
import json
import os
import random
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOURCE_DIR, BIN_DIR = sys.argv[1:3]
CLI = BIN_DIR + "/quarventa-cli"
UNIT_SIM = BIN_DIR + "/quarventa-unit-sim"
HELLO = BIN_DIR + "/quarventa-bench-http-hello"
sys.path.insert(0, SOURCE_DIR + "/tests/support")
from labkit import Lab, Simulator  # noqa: E402
SECONDS = int(os.environ.get("QUARVENTA_BENCH_SERVER_SECONDS", "10"))
ROUNDS = int(os.environ.get("QUARVENTA_BENCH_SERVER_ROUNDS", "3"))
POLL_MS = 300.0
SERVER_PORT = 8080
HELLO_PORT = 8081
# A frame's command byte as the wire log's hex shows it.
CONNECT_LETTER = "41"  # 'A'
SWITCH_LETTER = "45"  # 'E'
NAMES_LETTER = "4c"  # 'L', the names asked for
STATUS_LETTER = "48"  # 'H', the status asked for

work = tempfile.mkdtemp(prefix="quarventa-bench-server-")
rows = []


def note(text):
    print(text, file=sys.stderr, flush=True)


def row(name, value, floor, unit, goal=None, floor_note=""):
    """goal: ("at_most", r), ("at_least", r), ("within", lo, hi), ("excess", e) against the
    floor, ("value_at_most", v) with no floor, or None for a figure shown for context."""
    rows.append((name, value, floor, unit, goal, floor_note))


def goal_text(goal, unit):
    if goal is None:
        return "figure"
    if goal[0] == "at_most":
        return "ratio <= %g" % goal[1]
    if goal[0] == "at_least":
        return "ratio >= %g" % goal[1]
    if goal[0] == "within":
        return "ratio %g .. %g" % (goal[1], goal[2])
    if goal[0] == "value_at_most":
        return "value <= %g %s" % (goal[1], unit)
    return "value - floor <= %g %s" % (goal[1], unit)


def goal_met(goal, value, floor):
    kind = goal[0]
    if kind == "at_most":
        return value <= goal[1] * floor
    if kind == "at_least":
        return value >= goal[1] * floor
    if kind == "within":
        return goal[1] * floor <= value <= goal[2] * floor
    if kind == "value_at_most":
        return value <= goal[1]
    return value - floor <= goal[1]


def print_table():
    """The layout of the benchmark's own table (tests/bench/BenchTable.h)."""
    print("\n%-76s %14s %14s %8s  %-8s %-7s %s" % ("measure", "value", "floor", "ratio", "unit",
                                                  "", "goal"))
    for name, value, floor, unit, goal, floor_note in rows:
        text = goal_text(goal, unit) + (" (%s)" % floor_note if floor_note else "")
        if not floor:
            mark = "" if goal is None else ("met" if goal_met(goal, value, 0) else "MISSED")
            print("%-76s %14.1f %14s %8s  %-8s %-7s %s" % (name, value, "-", "-", unit, mark, text))
            continue
        mark = "" if goal is None else ("met" if goal_met(goal, value, floor) else "MISSED")
        print("%-76s %14.1f %14.1f %8.2f  %-8s %-7s %s" % (name, value, floor, value / floor, unit,
                                                           mark, text))


# --- the lab ---------------------------------------------------------------------------------

class ServedLab:
    """A lab with the simulator playing `units` units and the server in the controller's side;
    this process joins the controller's namespace while the lab is up."""

    def __init__(self, name, units):
        self.lab = Lab(SOURCE_DIR, name, units)
        self.units = self.lab.units
        self.sim_log = "%s/%s-sim.log" % (work, name)
        self.sim = Simulator(UNIT_SIM, self.lab, self.sim_log)
        self.lab.enter()
        self.serve_log = open("%s/%s-serve.err" % (work, name), "w")
        # The log line per request goes to a file, as a service's goes to its journal.
        self.server = subprocess.Popen([CLI, "serve"], stdout=subprocess.DEVNULL,
                                       stderr=self.serve_log)
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                if len(get_json("/api/v1/units")["units"]) == units:
                    return
            except (OSError, ValueError, KeyError):
                pass
            time.sleep(0.2)
        self.down()
        raise RuntimeError("the server did not list the %d units of lab %s" % (units, name))

    def sim_command(self, line):
        self.sim.command(line)

    def log_size(self):
        return os.path.getsize(self.sim_log)

    def log_records(self, since):
        with open(self.sim_log) as f:
            f.seek(since)
            for line in f:
                if line.endswith("\n"):
                    yield json.loads(line)

    def down(self):
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(5)
            except subprocess.TimeoutExpired:
                self.server.kill()
        self.sim.stop()
        self.lab.down()


def get_json(path):
    connection = http.client.HTTPConnection("127.0.0.1", SERVER_PORT, timeout=10)
    connection.request("GET", path)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return json.loads(body)


def cpu_ns(pid):
    """Time on a CPU of every thread of the process so far, from the kernel's schedstat."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


# --- 1. GET /api/v1/units under wrk ----------------------------------------------------------

def wrk(port, path):
    """(requests/s, p99 latency in ms) of one wrk run with 16 connections."""
    result = subprocess.run(["wrk", "-t4", "-c16", "-d%ds" % SECONDS, "--latency",
                             "http://127.0.0.1:%d%s" % (port, path)],
                            capture_output=True, text=True, check=True)
    text = result.stdout
    if "Non-2xx" in text or "Socket errors" in text:
        raise RuntimeError("wrk saw failures:\n" + text)
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
    value, scale = re.search(r"\n\s+99%\s+([\d.]+)(us|ms|s)\b", text).groups()
    return rate, float(value) * {"us": 1e-3, "ms": 1.0, "s": 1e3}[scale]


def start_hello(port, *extra):
    hello = subprocess.Popen([HELLO, "127.0.0.1", str(port), *extra], stdout=subprocess.PIPE,
                             text=True)
    if hello.stdout.readline().strip() != "listening":
        raise RuntimeError("the hello server did not start")
    return hello


def measure_units_list():
    connection = http.client.HTTPConnection("127.0.0.1", SERVER_PORT, timeout=10)
    connection.request("GET", "/api/v1/units")
    size = len(connection.getresponse().read())
    connection.close()
    # The floor, and beside it the same program answering as many bytes as the list: what the
    # answer's size costs by itself, so the rest is what the server does.
    programs = [start_hello(HELLO_PORT)]
    programs.append(start_hello(HELLO_PORT + 1, str(size - 1)))
    runs = {"hello": [], "sized": [], "units": []}
    try:
        for turn in range(ROUNDS):
            note("  wrk round %d of %d" % (turn + 1, ROUNDS))
            # In turns, the order changed each round, so none has the quieter part of the run.
            order = [("hello", HELLO_PORT, "/"), ("sized", HELLO_PORT + 1, "/"),
                     ("units", SERVER_PORT, "/api/v1/units")]
            order = order[turn % 3:] + order[:turn % 3]
            for which, port, path in order:
                runs[which].append(wrk(port, path))
    finally:
        for program in programs:
            program.terminate()
            program.wait()
    rate = {k: statistics.median(r for r, _ in v) for k, v in runs.items()}
    p99 = {k: statistics.median(p for _, p in v) for k, v in runs.items()}
    rounds = "median of %d runs of %d s" % (ROUNDS, SECONDS)
    row("GET /api/v1/units, 32 units, 16 connections (wrk, loopback): throughput", rate["units"],
        rate["hello"], "req/s", ("at_least", 0.8), "Beast's bare hello, same threading; " + rounds)
    row("GET /api/v1/units, same: 99th percentile latency", p99["units"], p99["hello"], "ms",
        ("at_most", 2), "the bare hello's")
    row("  ... throughput beside the hello answering as many bytes (%d)" % size, rate["units"],
        rate["sized"], "req/s", None, "context: the answer's size alone")
    row("  ... 99th percentile latency beside it", p99["units"], p99["sized"], "ms", None)
    for name, got in runs.items():
        row("  ... each run, %s: req/s %s" % (name, " ".join("%.0f" % r for r, _ in got)),
            min(r for r, _ in got), 0, "req/s")


# --- 2. PUT a channel to its frame on the wire -----------------------------------------------

def measure_switch(lab, count=40):
    unit = lab.units[0]
    connection = http.client.HTTPConnection("127.0.0.1", SERVER_PORT, timeout=20)
    mark = lab.log_size()
    sent = []
    for i in range(count):
        body = json.dumps({"on": i % 2 == 0})
        headers = {"Content-Type": "application/json"}
        path = "/api/v1/units/%s/channels/3" % unit
        sent.append(time.time())
        connection.request("PUT", path, body=body, headers=headers)
        response = connection.getresponse()
        response.read()
        if response.status != 200:
            raise RuntimeError("PUT answered %d" % response.status)
        # Apart, so each switch is one request with nothing of the last still in flight.
        time.sleep(0.05)
    connection.close()
    time.sleep(0.2)
    # The server opens the unit first, as the window does: a connect and the names, each
    # answered, then the switch.
    frames = {letter: [] for letter in (CONNECT_LETTER, NAMES_LETTER, SWITCH_LETTER)}
    for r in lab.log_records(mark):
        if (r.get("direction") == "in" and r.get("kind") == "frame" and r.get("local") == unit
                and r["bytes"][4:6] in frames):
            frames[r["bytes"][4:6]].append(r["time"])
    delays = {letter: [] for letter in frames}
    for start in sent:
        for letter, times in frames.items():
            after = [t for t in times if t >= start]
            if after:
                delays[letter].append((after[0] - start) * 1e6)
    if any(len(d) != count for d in delays.values()):
        raise RuntimeError("the frames at the simulator do not match the %d requests" % count)
    switch = delays[SWITCH_LETTER]
    floor_note = "from the client's send to the frame at the simulator; %d requests" % count
    row("PUT a channel: request to its switch frame on the wire, median", statistics.median(switch),
        0, "us", ("value_at_most", 2000), floor_note)
    row("  ... 90th percentile", sorted(switch)[int(len(switch) * 0.9)], 0, "us")
    row("  ... to the connect frame that comes first, median",
        statistics.median(delays[CONNECT_LETTER]), 0, "us")
    row("  ... to the names request that comes second, median",
        statistics.median(delays[NAMES_LETTER]), 0, "us")


# --- 3. a change at a unit to an event-stream client -----------------------------------------

class EventReader:
    """An event stream read on a thread of its own; each event with its arrival time."""

    def __init__(self, query):
        self.events = []
        self.ended = None
        self.lock = threading.Lock()
        self.sock = socket.create_connection(("127.0.0.1", SERVER_PORT), timeout=30)
        self.sock.sendall(("GET /api/v1/events%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                           "Accept: text/event-stream\r\n\r\n" % (query, SERVER_PORT)).encode())
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        pending = b""
        try:
            while True:
                chunk = self.sock.recv(65536)
                now = time.time()
                if not chunk:
                    self.ended = "closed by the server"
                    return
                pending += chunk
                while b"\n\n" in pending:
                    block, pending = pending.split(b"\n\n", 1)
                    for line in block.split(b"\n"):
                        if line.startswith(b"data: "):
                            with self.lock:
                                self.events.append((now, line[6:]))
        except OSError as error:
            self.ended = str(error)

    def taken(self):
        with self.lock:
            events, self.events = self.events, []
        return events

    def close(self):
        self.sock.close()


def channel_on(data, channel):
    try:
        event = json.loads(data)
        return event["address"], event["status"]["channels"][channel - 1]["on"]
    except (ValueError, KeyError, IndexError, TypeError):
        return None, None


def measure_event_latency(lab, trials=20):
    unit = lab.units[1]
    reader = EventReader("?unit=" + unit)
    time.sleep(1.0)  # watched and polled from here on
    reader.taken()
    latencies = []
    try:
        for i in range(trials):
            # At any phase of the poll: the worst case is a change just after one.
            time.sleep(random.uniform(0.4, 0.7))
            state = i % 2 == 0
            mark = lab.log_size()
            lab.sim_command("channel %s 5 %s" % (unit, "on" if state else "off"))
            deadline = time.time() + 3
            arrival = None
            seen = []
            while arrival is None and time.time() < deadline:
                time.sleep(0.005)
                for at, data in reader.taken():
                    seen.append(data)
                    if channel_on(data, 5) == (unit, state):
                        arrival = at
            if arrival is None:
                raise RuntimeError("change %d: no event showed it at %s (the stream ended: %s); "
                                   "it had: %s" % (i + 1, unit, reader.ended,
                                                   b" | ".join(seen[:5]).decode()[:2000]))
            made = [r["time"] for r in lab.log_records(mark) if r.get("direction") == "command"]
            latencies.append((arrival - made[0]) * 1e3)
    finally:
        reader.close()
    row("a change at a unit to an event-stream client, the longest of %d" % trials,
        max(latencies), POLL_MS, "ms", ("excess", 20), "the poll interval")
    row("  ... median", statistics.median(latencies), 0, "ms")


# --- 4. 200 units watched at once ------------------------------------------------------------

def measure_many_watched(lab, streams=8):
    pid = lab.server.pid
    time.sleep(2)
    start_cpu, start = cpu_ns(pid), time.monotonic()
    time.sleep(SECONDS)
    idle_rate = (cpu_ns(pid) - start_cpu) / (time.monotonic() - start) / 1e6  # ms per s

    per_stream = (len(lab.units) + streams - 1) // streams
    readers = [EventReader("?unit=" + ",".join(lab.units[i:i + per_stream]))
               for i in range(0, len(lab.units), per_stream)]
    try:
        time.sleep(2)
        mark = lab.log_size()
        start_cpu, start = cpu_ns(pid), time.monotonic()
        time.sleep(SECONDS * 2)
        watched_rate = (cpu_ns(pid) - start_cpu) / (time.monotonic() - start) / 1e6
        for reader in readers:
            reader.taken()
    finally:
        for reader in readers:
            reader.close()
    polls = {}
    for r in lab.log_records(mark):
        if (r.get("direction") == "in" and r.get("kind") == "frame"
                and r["bytes"][4:6] == STATUS_LETTER):
            polls.setdefault(r["local"], []).append(r["time"])
    if len(polls) != len(lab.units):
        raise RuntimeError("%d of the %d units were polled" % (len(polls), len(lab.units)))
    means, intervals = [], []
    for times in polls.values():
        gaps = [(b - a) * 1e3 for a, b in zip(times, times[1:])]
        intervals += gaps
        means.append((times[-1] - times[0]) * 1e3 / (len(times) - 1))
    intervals.sort()
    worst = max(means, key=lambda m: abs(m - POLL_MS))
    within = sum(1 for g in intervals if abs(g - POLL_MS) <= 0.02 * POLL_MS) / len(intervals)
    count = len(lab.units)
    row("%d units watched: poll interval, the unit furthest from 300 ms (its mean)" % count,
        worst, POLL_MS, "ms", ("within", 0.98, 1.02), "%d s" % (SECONDS * 2))
    row("  ... single intervals of every unit, 1st percentile", intervals[len(intervals) // 100],
        POLL_MS, "ms", ("within", 0.98, 1.02))
    row("  ... single intervals of every unit, 99th percentile",
        intervals[len(intervals) * 99 // 100], POLL_MS, "ms", ("within", 0.98, 1.02))
    row("  ... single intervals within 2 %% of 300 ms (%d intervals; longest %.1f ms)"
        % (len(intervals), intervals[-1]), within * 100, 0, "%")
    row("%d units watched: server CPU" % count, watched_rate, idle_rate, "ms/s", None,
        "the same %d heard, none watched" % count)
    row("  ... CPU per watched unit", (watched_rate - idle_rate) * 1e3 / count, 0, "us/s")


def main():
    if os.environ.get("QUARVENTA_PRIVATE_NET") != "1":
        note("server_bench.py: run it through tools/bench-server.sh (it builds labs that "
             "broadcast on UDP 1202)")
        return 2
    pid = os.getpid()
    only = os.environ.get("QUARVENTA_BENCH_SERVER_ONLY", "")
    wanted = [s for s in ("units", "switch", "events", "watched") if only in ("", s)]
    if not wanted:
        note("QUARVENTA_BENCH_SERVER_ONLY is units, switch, events or watched, not " + only)
        return 2
    if set(wanted) & {"units", "switch", "events"}:
        lab = ServedLab("qvbsrv%d" % pid, 32)
        try:
            if "units" in wanted:
                note("measuring GET /api/v1/units against the bare hello...")
                measure_units_list()
            if "switch" in wanted:
                note("measuring PUT to the switch frame...")
                measure_switch(lab)
            if "events" in wanted:
                note("measuring a change at a unit to its event...")
                measure_event_latency(lab)
        finally:
            lab.down()
    if "watched" in wanted:
        note("measuring 200 units watched...")
        lab = ServedLab("qvbsrv%d-200" % pid, 200)
        try:
            measure_many_watched(lab)
        finally:
            lab.down()
    print_table()
    return 0


if __name__ == "__main__":
    sys.exit(main())
