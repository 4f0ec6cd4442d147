#!/usr/bin/env python3
"""Two network segments, each with its own quarventa-cli serve --mqtt and simulated units, on
one broker: two labs (a controller and a units namespace each) and the broker, Debian's
mosquitto, in a namespace of its own that both controllers reach by a link each. One unit is
played on both segments (the same MAC), answering on one at a time, so it moves. The broker's
own clients (mosquitto_sub, mosquitto_pub) look on from the broker's namespace. What each
segment's units received is read from its simulator's wire log. One start of each for the
whole program.

Usage: mqtt_segments_test.py SOURCE_DIR CLI_PATH UNIT_SIM_PATH   (as root, in a private namespace)
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE_DIR, CLI, UNIT_SIM = sys.argv[1:4]
del sys.argv[1:4]
sys.path.insert(0, SOURCE_DIR + "/tests/support")
from labkit import Lab, Simulator, read_file, wait_for  # noqa: E402
TAG = "%d" % os.getpid()
LABS = {"a": "qvsga" + TAG, "b": "qvsgb" + TAG}
BROKER_NS = "qvsgm" + TAG
BROKER_PORT = 1883
# The broker's end and each controller's end of the two links.
LINKS = {"a": ("172.30.71.1", "172.30.71.2"), "b": ("172.30.72.1", "172.30.72.2")}
SERVER_IDS = {"a": "segment-a", "b": "segment-b"}

labs = {}
sims = {}
servers = {}
broker = None
watcher = None
work = None


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def mac_topic(address):
    parts = [int(p) for p in address.split(".")]
    return "025156" + "".join("%02x" % p for p in parts[1:])


def in_broker(*args, **kwargs):
    return ["ip", "netns", "exec", BROKER_NS, *args]


def publish(topic, payload):
    subprocess.run(in_broker("mosquitto_pub", "-h", "127.0.0.1", "-p", str(BROKER_PORT), "-V",
                             "5", "-q", "1", "-t", topic, "-m", payload), check=True, timeout=10)


def retained(topic_filter):
    """{topic: (payload, owner property or None)} of what the broker holds retained."""
    result = subprocess.run(in_broker("mosquitto_sub", "-h", "127.0.0.1", "-p", str(BROKER_PORT),
                                      "-V", "5", "--retained-only", "-W", "2", "-t", topic_filter,
                                      "-F", "%t\t%P\t%p"),
                            capture_output=True, text=True, timeout=20)
    held = {}
    for line in result.stdout.splitlines():
        topic, properties, payload = line.split("\t", 2)
        held[topic] = (payload, owner_of(properties))
    return held


def owner_of(properties):
    for pair in properties.split(" "):
        key, _, value = pair.partition(":")
        if key == "owner":
            return value
    return None


class Watcher:
    """A subscriber for the whole program; keeps what it sees with the owner property."""

    def __init__(self):
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            in_broker("mosquitto_sub", "-h", "127.0.0.1", "-p", str(BROKER_PORT), "-V", "5",
                      "-t", "quarventa/#", "-F", "%t\t%P\t%p"),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            topic, properties, payload = line.rstrip("\n").split("\t", 2)
            with self.lock:
                self.lines.append((topic, owner_of(properties), payload))

    def mark(self):
        with self.lock:
            return len(self.lines)

    def since(self, mark):
        with self.lock:
            return list(self.lines[mark:])


def switches_since(segment, mark):
    """(channel, value) of every SwitchChannel the segment's units received since the mark."""
    return [(channel, value) for _, channel, value in sims[segment].log.switches_since(mark)]


def link_broker():
    run("ip", "netns", "add", BROKER_NS)
    run("ip", "netns", "exec", BROKER_NS, "ip", "link", "set", "lo", "up")
    for segment, (broker_end, ctl_end) in LINKS.items():
        outer, inner = "qvm%s%sb" % (segment, TAG[-6:]), "qvm%s%sc" % (segment, TAG[-6:])
        run("ip", "link", "add", outer, "netns", BROKER_NS, "type", "veth", "peer", "name", inner,
            "netns", LABS[segment] + "-ctl")
        run("ip", "netns", "exec", BROKER_NS, "ip", "addr", "add", broker_end + "/30", "dev",
            outer)
        run("ip", "netns", "exec", BROKER_NS, "ip", "link", "set", outer, "up")
        run("ip", "netns", "exec", LABS[segment] + "-ctl", "ip", "addr", "add", ctl_end + "/30",
            "dev", inner)
        run("ip", "netns", "exec", LABS[segment] + "-ctl", "ip", "link", "set", inner, "up")


def setUpModule():
    global broker, watcher, work
    work = tempfile.mkdtemp(prefix="quarventa-segments-")
    os.chmod(work, 0o755)
    for segment, name in LABS.items():
        labs[segment] = Lab(SOURCE_DIR, name, 2)
    link_broker()
    with open(work + "/mosquitto.conf", "w") as f:
        f.write("listener %d 0.0.0.0\nallow_anonymous true\npersistence false\n" % BROKER_PORT)
        f.write("log_dest stderr\nlog_type error\nlog_type warning\n")
    with open(work + "/broker.log", "w") as log:
        broker = subprocess.Popen(in_broker("mosquitto", "-c", work + "/mosquitto.conf"),
                                  stdout=log, stderr=log)
    time.sleep(0.5)
    watcher = Watcher()
    # Segment b plays, besides a unit of its own, the unit that is a's first, silent for now.
    moving = labs["a"].units[0]
    mac = mac_topic(moving)
    with open(work + "/b.conf", "w") as f:
        f.write("[unit]\naddress = %s\nmac = %s\nname = Travelling rack\nsilenced = yes\n"
                % (labs["b"].units[0], "-".join(mac[i:i + 2] for i in range(0, 12, 2))))
        f.write("[unit]\naddress = %s\n" % labs["b"].units[1])
    for segment in LABS:
        config = ["--config", work + "/b.conf"] if segment == "b" else []
        sims[segment] = Simulator(UNIT_SIM, labs[segment], "%s/sim-%s.log" % (work, segment),
                                  *config)
    for segment in LABS:
        with open("%s/serve-%s.err" % (work, segment), "w") as log:
            servers[segment] = subprocess.Popen(
                ["ip", "netns", "exec", LABS[segment] + "-ctl", CLI, "serve", "--http",
                 "127.0.0.1:8445", "--mqtt", "%s:%d" % (LINKS[segment][0], BROKER_PORT),
                 "--server-id", SERVER_IDS[segment]],
                stdout=subprocess.DEVNULL, stderr=log)

    def all_owned():
        held = retained("quarventa/+/availability")
        owners = [held.get(unit_topic(u), ("", None))[1]
                  for u in labs["a"].units + labs["b"].units[1:]]
        return owners == ["segment-a", "segment-a", "segment-b"]

    if not wait_for(all_owned, 30):
        raise RuntimeError("the servers did not publish their units: " + server_logs())


def server_logs():
    return "".join(read_file("%s/serve-%s.err" % (work, s)) for s in LABS)


def tearDownModule():
    for process in list(servers.values()) + [broker, watcher.process if watcher else None]:
        if process and process.poll() is None:
            process.kill()
            process.wait()
    for sim in sims.values():
        sim.stop()
    for lab in labs.values():
        lab.down()
    subprocess.run(["ip", "netns", "del", BROKER_NS], capture_output=True)


def unit_topic(address, rest="availability"):
    return "quarventa/%s/%s" % (mac_topic(address), rest)


class Segments(unittest.TestCase):
    # In order: the unit moves from a to b, then back to a when b stops.

    def test_1_each_server_owns_what_it_hears_and_its_topics_name_it(self):
        own = [(u, "segment-a") for u in labs["a"].units] + [(labs["b"].units[1], "segment-b")]
        held = retained("quarventa/#")
        for address, owner in own:
            with self.subTest(unit=address):
                self.assertEqual(held[unit_topic(address)], ("online", owner))
                payload, property_owner = held[unit_topic(address, "state")]
                self.assertEqual(json.loads(payload)["owner"], owner)
                self.assertEqual(property_owner, owner)
        for segment, server_id in SERVER_IDS.items():
            self.assertEqual(held["quarventa/bridge/%s/availability" % server_id][0], "online")
        # Each carries out the commands of its own units only.
        for address, segment in ((labs["a"].units[1], "a"), (labs["b"].units[1], "b")):
            marks = {s: sims[s].log.mark() for s in LABS}
            publish(unit_topic(address, "channel/2/set"), "ON")
            self.assertTrue(wait_for(lambda: switches_since(segment, marks[segment])))
            other = "b" if segment == "a" else "a"
            self.assertEqual(switches_since(segment, marks[segment]), [(2, 1)])
            self.assertEqual(switches_since(other, marks[other]), [])

    def test_2_a_unit_that_moves_is_taken_over_once_its_old_owner_has_lost_it(self):
        moving = labs["a"].units[0]
        mark = watcher.mark()
        sims["a"].command("silence 1")
        sims["b"].command("resume 1")
        self.assertTrue(wait_for(lambda: retained(unit_topic(moving)).get(unit_topic(moving)) ==
                                 ("online", "segment-b"), 40), server_logs())
        seen = watcher.since(mark)
        about = [(o, t, p) for t, o, p in seen if t.startswith(unit_topic(moving, ""))]
        # b publishes nothing for it before a says it lost it (its watch finds the unit
        # silent, or its registry lets it go), and a nothing after.
        first_b = [o for o, _, _ in about].index("segment-b")
        self.assertEqual(about[first_b - 1], ("segment-a", unit_topic(moving), "offline"))
        self.assertNotIn("segment-a", [o for o, _, _ in about[first_b:]])
        self.assertEqual(json.loads(retained(unit_topic(moving, "state"))[
            unit_topic(moving, "state")][0])["owner"], "segment-b")
        # Its commands are b's now, and a's servers carries out none of them.
        marks = {s: sims[s].log.mark() for s in LABS}
        publish(unit_topic(moving, "channel/4/set"), "ON")
        self.assertTrue(wait_for(lambda: switches_since("b", marks["b"])))
        time.sleep(1)
        self.assertEqual(switches_since("b", marks["b"]), [(4, 1)])
        self.assertEqual(switches_since("a", marks["a"]), [])
        after = watcher.since(mark)
        self.assertNotIn("segment-a", [o for t, o, _ in after[len(seen):]
                                       if t.startswith(unit_topic(moving, ""))])

    def test_3_the_owner_saying_it_lost_the_unit_hands_it_over_at_once(self):
        moving = labs["a"].units[0]
        sims["a"].command("resume 1")
        # Both hear it now; b keeps it.
        time.sleep(3)
        self.assertEqual(retained(unit_topic(moving))[unit_topic(moving)], ("online", "segment-b"))
        servers["b"].send_signal(signal.SIGTERM)
        self.assertEqual(servers["b"].wait(timeout=20), 0)
        stopped = time.time()
        self.assertTrue(wait_for(lambda: retained(unit_topic(moving)).get(unit_topic(moving)) ==
                                 ("online", "segment-a"), 20), server_logs())
        self.assertLess(time.time() - stopped, 8)
        held = retained("quarventa/#")
        # b's own unit is no one else's: offline, still b's.
        self.assertEqual(held[unit_topic(labs["b"].units[1])], ("offline", "segment-b"))
        self.assertEqual(held["quarventa/bridge/segment-b/availability"][0], "offline")
        marks = {s: sims[s].log.mark() for s in LABS}
        publish(unit_topic(moving, "channel/4/set"), "OFF")
        self.assertTrue(wait_for(lambda: switches_since("a", marks["a"])))
        self.assertEqual(switches_since("a", marks["a"]), [(4, 0)])
        self.assertEqual(switches_since("b", marks["b"]), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
