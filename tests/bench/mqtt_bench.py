#!/usr/bin/env python3
"""The MQTT front end's figures, printed (tools/bench.sh runs it; no figure fails anything):
quarventa-cli serve --mqtt with the simulator playing 200 units in a lab, a mosquitto on the
controller's loopback, mosquitto_pub and mosquitto_sub as its clients.

- a set published to the frame at the unit: from the publish to the SwitchChannel frame in
  the simulator's wire log (goal: median at most 5 ms);
- a change at a unit to the broker: from the simulator taking the change to its channel message
  reaching a subscriber (goal: within one poll interval, 300 ms, plus 20 ms);
- 1,000 channel changes a second across the 200 units, watched, for 20 s: each change's delay
  to its message, by 5 s window (a growing backlog shows as a growing delay).

Usage: mqtt_bench.py SOURCE_DIR CLI_PATH UNIT_SIM_PATH   (as root, in a private namespace)
"""

import json
import os
import random
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOURCE_DIR, CLI, UNIT_SIM = sys.argv[1:4]
sys.path.insert(0, SOURCE_DIR + "/tests/support")
from labkit import Lab, Simulator  # noqa: E402
LAB = "qvmqb%d" % os.getpid()
UNITS = 200
POLL_MS = 300


def mac_topic(address):
    parts = [int(p) for p in address.split(".")]
    return "025156" + "".join("%02x" % p for p in parts[1:])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Subscriber:
    """mosquitto_sub on the channel topics; each message stamped as it is read."""

    def __init__(self, port):
        self.messages = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-V", "5", "-q", "1",
             "-t", "quarventa/+/channel/+", "-F", "%t %p"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            stamp = time.time()
            topic, _, payload = line.rstrip("\n").partition(" ")
            with self.lock:
                self.messages.append((stamp, topic, payload))

    def since(self, mark):
        with self.lock:
            return list(self.messages[mark:])

    def mark(self):
        with self.lock:
            return len(self.messages)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))]


def figures(values, top=1.0):
    return "median %.1f ms, p90 %.1f ms, %s %.1f ms (%d)" % (
        statistics.median(values), percentile(values, 0.9),
        "max" if top == 1.0 else "p%g" % (top * 100), percentile(values, top), len(values))


def main():
    work = tempfile.mkdtemp(prefix="quarventa-mqtt-bench-")
    lab = Lab(SOURCE_DIR, LAB, UNITS)
    units = lab.units
    processes = []
    try:
        sim = Simulator(UNIT_SIM, lab, work + "/sim.log")
        processes.append(sim.process)
        lab.enter()
        port = free_port()
        with open(work + "/mosquitto.conf", "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % port)
            f.write("log_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\n"
                    "log_type information\n")
        with open(work + "/broker.log", "w") as broker_log:
            broker = subprocess.Popen(["mosquitto", "-c", work + "/mosquitto.conf"],
                                      stdout=broker_log, stderr=broker_log)
        processes.append(broker)
        time.sleep(0.5)
        subscriber = Subscriber(port)
        processes.append(subscriber.process)
        with open(work + "/serve.err", "w") as log:
            server = subprocess.Popen([CLI, "serve", "--http", "127.0.0.1:8446", "--mqtt",
                                       "127.0.0.1:%d" % port, "--server-id", "bench"],
                                      stdout=subprocess.DEVNULL, stderr=log)
        processes.append(server)
        deadline = time.time() + 60
        while time.time() < deadline:
            topics = {t for _, t, _ in subscriber.since(0)}
            if len(topics) >= UNITS * 8:
                break
            time.sleep(0.2)
        print("machine: %d cores; %d units, a loopback mosquitto" % (os.cpu_count(), UNITS))

        # A set to its frame.
        publisher = subprocess.Popen(
            ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-V", "5", "-q", "1", "-l",
             "-t", "quarventa/%s/channel/1/set" % mac_topic(units[0])],
            stdin=subprocess.PIPE, text=True)
        processes.append(publisher)
        log = open(work + "/sim.log")
        log.seek(0, os.SEEK_END)
        delays = []
        partial = ""
        for i in range(60):
            value = i % 2 == 0
            sent = time.time()
            publisher.stdin.write(("ON" if value else "OFF") + "\n")
            publisher.stdin.flush()
            arrived = None
            until = time.time() + 3
            while arrived is None and time.time() < until:
                line = log.readline()
                if not line.endswith("\n"):
                    # The simulator is still writing it.
                    partial += line
                    time.sleep(0.0005)
                    continue
                record = json.loads(partial + line)
                partial = ""
                if record.get("commandName") == "SwitchChannel" and \
                        record.get("direction") == "in":
                    arrived = record["time"]
            if arrived is not None:
                delays.append((arrived - sent) * 1000)
            time.sleep(0.35)  # its read-back done
        print("MQTT set to its frame at the unit: %s (goal: median <= 5 ms)" % figures(delays))

        # A change at a unit to the broker.
        delays = []
        for i in range(40):
            unit = 1 + (i % 20) + 1
            channel = 2 + (i % 7)
            topic = "quarventa/%s/channel/%d" % (mac_topic(units[unit - 1]), channel)
            shown = [p for _, t, p in subscriber.since(0) if t == topic]
            mark = subscriber.mark()
            changed = time.time()
            # The other way from what the topic shows, so that it is a change.
            sim.command("channel %d %d %s" % (unit, channel,
                                              "off" if shown and shown[-1] == "ON" else "on"))
            until = time.time() + 3
            seen = None
            while seen is None and time.time() < until:
                for stamp, t, _ in subscriber.since(mark):
                    if t == topic:
                        seen = stamp
                        break
                time.sleep(0.001)
            if seen is not None:
                delays.append((seen - changed) * 1000)
            time.sleep(random.uniform(0.05, 0.35))
        print("A change at a unit to the broker: %s (goal: max <= %d ms)" %
              (figures(delays), POLL_MS + 20))

        # 1,000 channel changes a second across the units, for 20 s.
        bits = {u: [False] * 8 for u in range(1, UNITS + 1)}
        for u in range(1, UNITS + 1):
            sim.command("channels %d 00000000" % u)
        time.sleep(2)
        mark = subscriber.mark()
        changes = []  # (time, topic, payload)
        started = time.time()
        tick = 0
        while time.time() - started < 20:
            # Each unit changes every 400 ms, longer than a poll, two channels at a time.
            for k in range(50):
                u = 1 + (tick * 50 + k) % UNITS
                for channel in random.sample(range(8), 2):
                    bits[u][channel] = not bits[u][channel]
                    changes.append((time.time(), "quarventa/%s/channel/%d" % (
                        mac_topic(units[u - 1]), channel + 1),
                        "ON" if bits[u][channel] else "OFF"))
                sim.command("channels %d %s" % (u, "".join("1" if b else "0" for b in bits[u])))
            tick += 1
            time.sleep(max(0.0, started + tick * 0.1 - time.time()))
        time.sleep(2)
        by_topic = {}
        for stamp, topic, payload in subscriber.since(mark):
            by_topic.setdefault(topic, []).append((stamp, payload))
        windows = {}
        missing = 0
        for when, topic, payload in changes:
            queue = by_topic.get(topic, [])
            while queue and queue[0][1] != payload:
                queue.pop(0)
            if not queue:
                missing += 1
                continue
            stamp, _ = queue.pop(0)
            windows.setdefault(int((when - started) // 5), []).append((stamp - when) * 1000)
        rate = len(changes) / 20
        print("%.0f channel changes a second across %d units for 20 s; %d without a message" %
              (rate, UNITS, missing))
        for window in sorted(windows):
            # Two changes of one channel within a poll show as one: the odd late match.
            print("  %2d-%2d s: change to message %s" % (window * 5, window * 5 + 5,
                                                         figures(windows[window], 0.99)))
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        lab.down()


if __name__ == "__main__":
    main()
