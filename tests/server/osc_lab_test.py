#!/usr/bin/env python3
"""serve --osc as show-control software sees it: the built program in a lab's controller
namespace, the simulator playing three units, liblo's oscsend and oscdump as the clients. One lab
and one server for the whole program; the cases are tables. What the units received is read from
the simulator's wire log.

The error replies come back to the port a message was sent from, which oscsend never reads: a
UDP socket of the test's own sends those messages (OSC written by the few lines below) and reads
the reply.

Usage: osc_lab_test.py SOURCE_DIR CLI_PATH UNIT_SIM_PATH   (as root, in a private namespace)
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

SOURCE_DIR, CLI, UNIT_SIM = sys.argv[1:4]
del sys.argv[1:4]
sys.path.insert(0, SOURCE_DIR + "/tests/support")
from labkit import Lab, Simulator, read_file, wait_for  # noqa: E402
from osckit import osc_message, read_osc  # noqa: E402
LAB = "qvosc%d" % os.getpid()
HTTP_PORT = 8080
OSC_PORT = 9000

lab = None
sim = None
server = None
work = None


def http_get(path):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (HTTP_PORT, path), timeout=20) as r:
        return r.read().decode()


def metric(name):
    for line in http_get("/metrics").splitlines():
        if line.startswith(name + " "):
            return float(line.split()[-1])
    raise AssertionError("no metric " + name)


def oscsend(address, types, *values, host="127.0.0.1", namespace=None):
    command = ["oscsend", host, str(OSC_PORT), address, types, *[str(v) for v in values]]
    if namespace:
        command = ["ip", "netns", "exec", namespace, *command]
    subprocess.run(command, check=True, timeout=10)


class Dump:
    """oscdump on a port, its lines read as they come: (time seen, address, values)."""

    def __init__(self, port):
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(["oscdump", "-L", str(port)], stdout=subprocess.PIPE,
                                        text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            parts = line.split()
            if len(parts) >= 3:
                with self.lock:
                    self.lines.append((time.time(), parts[1], parts[3:]))

    def seen(self, since=0):
        with self.lock:
            return [l for l in self.lines if l[0] >= since]

    def close(self):
        self.process.kill()
        self.process.wait()


def setUpModule():
    global lab, sim, server, work
    lab = Lab(SOURCE_DIR, LAB, 3)
    work = tempfile.mkdtemp(prefix="quarventa-osc-")
    sim = Simulator(UNIT_SIM, lab, work + "/sim.log")
    lab.enter()
    serve_log = open(work + "/serve.err", "w")
    # Every address of the machine; this machine and its own lab address may send, the units'
    # namespace may not.
    server = subprocess.Popen([CLI, "serve", "--http", "127.0.0.1:%d" % HTTP_PORT,
                               "--osc", "0.0.0.0:%d" % OSC_PORT, "--osc-allow", "127.0.0.0/8",
                               "--osc-allow", lab.ctl + "/32"],
                              stdout=subprocess.DEVNULL, stderr=serve_log)
    deadline = time.time() + 20
    while time.time() < deadline:
        try:
            if len(json.loads(http_get("/api/v1/units"))["units"]) == 3:
                return
        except OSError:
            pass
        time.sleep(0.1)
    raise RuntimeError("the server did not list the three units: " + read_file(work + "/serve.err"))


def tearDownModule():
    if server and server.poll() is None:
        server.kill()
    if sim:
        sim.stop()
    lab.down()


def mac_hex(address):
    return "025156" + "".join("%02x" % int(p) for p in address.split(".")[1:])


class Switching(unittest.TestCase):
    def test_a_channel_is_switched_by_each_way_of_naming_it(self):
        u = lab.units
        cases = [
            ("/quarventa/unit/%s/channel/3" % u[0], "i", [1], [(u[0], 3, 1)]),
            ("/quarventa/unit/%s/channel/3" % u[0], "F", [], [(u[0], 3, 0)]),
            ("/quarventa/unit/%s/channel/4" % mac_hex(u[1]).upper(), "T", [], [(u[1], 4, 1)]),
            ("/quarventa/unit/%s/channel/4" % mac_hex(u[1]), "f", [0.0], [(u[1], 4, 0)]),
            ("/quarventa/channel", "sii", ["Stage Rack A", 5, 1], [(u[0], 5, 1)]),
            ("/quarventa/channel", "sii", ["Stage Rack A", 5, 0], [(u[0], 5, 0)]),
        ]
        for address, types, values, expected in cases:
            with self.subTest(address=address, types=types, values=values):
                mark = sim.log.mark()
                oscsend(address, types, *values)
                self.assertTrue(wait_for(lambda: sim.log.switches_since(mark) == expected),
                                sim.log.switches_since(mark))

    def test_a_pattern_switches_every_unit_and_channel_it_matches(self):
        u = lab.units
        subnet = u[0].rsplit(".", 1)[0]
        cases = [
            ("/quarventa/unit/*/channel/1", "i", [0], [(a, 1, 0) for a in u]),
            ("/quarventa/unit/%s.1[01]/channel/{2,6}" % subnet, "i", [1],
             [(a, c, 1) for a in u[:2] for c in (2, 6)]),
            ("/quarventa/unit/*/channel/[2-6]", "i", [0],
             [(a, c, 0) for a in u for c in range(2, 7)]),
        ]
        for address, types, values, expected in cases:
            with self.subTest(address=address):
                mark = sim.log.mark()
                oscsend(address, types, *values)
                # Each switch once, in any order across units.
                self.assertTrue(wait_for(lambda: sorted(sim.log.switches_since(mark)) == sorted(expected)),
                                sim.log.switches_since(mark))
        mark = sim.log.mark()
        oscsend("/quarventa/unit/*/sequence", "s", "on")
        self.assertTrue(wait_for(lambda: len({s[0] for s in sim.log.switches_since(mark)}) == 3, 30),
                        sim.log.switches_since(mark))


class Errors(unittest.TestCase):
    def ask(self, address, types, *values):
        """Sends from a socket of its own and returns every /quarventa/error that comes back."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            s.sendto(osc_message(address, types, *values), ("127.0.0.1", OSC_PORT))
            s.settimeout(5)
            replies = [read_osc(s.recvfrom(65536)[0])]
            s.settimeout(0.5)
            try:
                while True:
                    replies.append(read_osc(s.recvfrom(65536)[0]))
            except socket.timeout:
                pass
            return replies

    def test_a_request_that_fails_is_answered_with_the_address_and_why(self):
        u = lab.units
        subnet = u[0].rsplit(".", 1)[0]
        cases = [
            ("/quarventa/unit/%s.99/channel/1" % subnet, "i", [1],
             [["/quarventa/unit/%s.99/channel/1" % subnet,
               "no unit at '%s.99' has been heard" % subnet]]),
            ("/quarventa/unit/%s/channel/9" % u[0], "i", [1],
             [["/quarventa/unit/%s/channel/9" % u[0],
               "channel 9 does not exist: channels are 1 to 8"]]),
            ("/quarventa/channel", "sii", ["No Such Rack", 1, 1],
             [["/quarventa/channel", "no unit named 'No Such Rack' has been heard"]]),
            ("/quarventa/unit/%s/cycle/2" % u[2], "f", [301.0],
             [["/quarventa/unit/%s/cycle/2" % u[2], "off_seconds 301.0 s is out of range: 0 to 300 s"]]),
            ("/quarventa/unit/%s/sequence" % u[2], "s", ["up"],
             [["/quarventa/unit/%s/sequence" % u[2], 'a sequence goes "on" or "off", not "up"']]),
            ("/quarventa/unit/*/channel/[09]", "i", [1],
             [["/quarventa/unit/*/channel/[09]", "no channel matches '[09]': channels are 1 to 8"]]),
            ("/quarventa/nothing", "i", [1],
             [["/quarventa/nothing", "nothing answers to this address: send "
               "/quarventa/unit/<unit>/channel/<n>, /quarventa/unit/<unit>/sequence, "
               "/quarventa/unit/<unit>/cycle/<n>, /quarventa/channel, /quarventa/sequence, "
               "/quarventa/cycle or /quarventa/subscribe"]]),
        ]
        mark = sim.log.mark()
        for address, types, values, expected in cases:
            with self.subTest(address=address):
                replies = self.ask(address, types, *values)
                self.assertEqual(replies, [("/quarventa/error", e) for e in expected])
        self.assertEqual(sim.log.switches_since(mark), [], "nothing was switched")

    def test_a_silent_unit_is_reported_after_its_tries(self):
        address = lab.units[2]
        sim.command("silence 3")
        try:
            replies = self.ask("/quarventa/unit/%s/channel/1" % address, "i", 1)
            self.assertEqual(replies, [("/quarventa/error", [
                "/quarventa/unit/%s/channel/1" % address,
                "%s did not answer the connect request (3 tries, 0.3 s apart)" % address])])
        finally:
            sim.command("resume 3")


class Senders(unittest.TestCase):
    def test_only_the_allowed_networks_are_heard(self):
        u = lab.units
        before = metric('quarventa_osc_datagrams_dropped_total{reason="outside"}')
        mark = sim.log.mark()
        oscsend("/quarventa/unit/%s/channel/7" % u[0], "i", 1, host=lab.ctl,
                namespace=LAB + "-units")
        self.assertTrue(wait_for(lambda: metric(
            'quarventa_osc_datagrams_dropped_total{reason="outside"}') == before + 1))
        # The same message from an allowed network is carried out, and after it the one from
        # outside still has not been.
        oscsend("/quarventa/unit/%s/channel/8" % u[0], "i", 1, host=lab.ctl)
        self.assertTrue(wait_for(lambda: (u[0], 8, 1) in sim.log.switches_since(mark)))
        self.assertNotIn((u[0], 7, 1), sim.log.switches_since(mark))

    def test_serve_refuses_an_osc_set_up_it_cannot_keep_safe(self):
        cases = [
            (["--osc", "0.0.0.0:9100"], "serve: OSC on 0.0.0.0 reaches beyond this machine and "
             "switches mains power: give --osc-allow CIDR for each network that may send"),
            (["--osc-allow", "10.0.0.0/8"], "--osc-allow is for --osc: give --osc [ADDR:]PORT"),
            (["--osc", "0.0.0.0:9100", "--osc-allow", "10.0.0/8"],
             "--osc-allow 10.0.0/8 is not a network (ADDR/LEN, 10.0.0.0/24)"),
            (["--osc", "host:9100"], "--osc host:9100 is not [ADDR:]PORT (a port, or an IPv4 "
             "address and a port: 9000, 0.0.0.0:9000)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([CLI, "serve", "--http", "127.0.0.1:8181", *args],
                                        capture_output=True, text=True, timeout=20)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)


class Feedback(unittest.TestCase):
    def test_a_subscriber_gets_the_state_then_every_change_within_a_second(self):
        u = lab.units
        sim.command("channels 2 00000000")
        dump = Dump(9101)
        try:
            time.sleep(0.3)  # oscdump binds its port
            oscsend("/quarventa/subscribe", "i", 9101)
            # The whole state: every unit online; the channels of each once it has been read.
            online = lambda: {a for _, a, v in dump.seen() if a.endswith("/online") and v == ["1"]}
            self.assertTrue(wait_for(lambda: online() == {"/quarventa/unit/%s/online" % a for a in u}),
                            dump.seen())
            channel = "/quarventa/unit/%s/channel/" % u[1]
            self.assertTrue(wait_for(lambda: {(a, tuple(v)) for _, a, v in dump.seen()} >=
                                     {(channel + str(n), ("0",)) for n in range(1, 9)}),
                            dump.seen())
            # Every unit's channels told before the change, so what follows it is changes alone.
            every_channel = {"/quarventa/unit/%s/channel/%d" % (a, n) for a in u for n in range(1, 9)}
            self.assertTrue(wait_for(lambda: {a for _, a, _ in dump.seen()} >= every_channel),
                            dump.seen())
            # A change made at the unit, not through the server.
            changed_at = time.time()
            sim.command("channels 2 10100000")
            shows = lambda: [t for t, a, v in dump.seen(changed_at)
                             if a in (channel + "1", channel + "3") and v == ["1"]]
            self.assertTrue(wait_for(lambda: len(shows()) == 2, 5), dump.seen(changed_at))
            took = max(shows()) - changed_at
            print("\nOSC feedback: a change at the unit reached the subscriber in %.0f ms" %
                  (took * 1000), file=sys.stderr)
            self.assertLess(took, 1.0)
            self.assertEqual([(a, v) for _, a, v in dump.seen(changed_at)],
                             [(channel + "1", ["1"]), (channel + "3", ["1"])], "only what changed")
            # A unit that stops answering goes offline, and online again when it answers.
            sim.command("silence 3")
            gone = "/quarventa/unit/%s/online" % u[2]
            self.assertTrue(wait_for(lambda: (gone, ["0"]) in [(a, v) for _, a, v in dump.seen(changed_at)]))
            sim.command("resume 3")
            back_at = time.time()
            self.assertTrue(wait_for(lambda: (gone, ["1"]) in [(a, v) for _, a, v in dump.seen(back_at)]))
            self.assertEqual(metric("quarventa_osc_subscribers"), 1)
        finally:
            sim.command("resume 3")
            dump.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
