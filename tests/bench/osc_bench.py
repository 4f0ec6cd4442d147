#!/usr/bin/env python3
"""Figures for serve --osc, printed (no bound is held to them here): an OSC message to its
SwitchChannel frame on the wire, and a change made at a unit to the OSC subscriber that hears
of it. A lab with three simulated units, the built serve in the controller's namespace; the
wire times are the simulator's log's, on this machine's clock.

Usage: osc_bench.py SOURCE_DIR CLI_PATH UNIT_SIM_PATH   (as root, in a private namespace)
"""

import json
import os
import random
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

SOURCE_DIR, CLI, UNIT_SIM = sys.argv[1:4]
sys.path.insert(0, SOURCE_DIR + "/tests/support")
from labkit import Lab, Simulator  # noqa: E402
from osckit import osc_message  # noqa: E402
LAB = "qvoscb%d" % os.getpid()
OSC_PORT = 9000
ROUNDS = 60


def figure(name, samples):
    ms = sorted(s * 1000 for s in samples)
    print("%-52s median %7.2f ms   p90 %7.2f ms   max %7.2f ms   (%d)" % (
        name, statistics.median(ms), ms[int(len(ms) * 0.9) - 1], ms[-1], len(ms)))


def main():
    lab = Lab(SOURCE_DIR, LAB, 3)
    units = lab.units
    work = tempfile.mkdtemp(prefix="quarventa-osc-bench-")
    log = work + "/sim.log"
    sim = Simulator(UNIT_SIM, lab, log)
    lab.enter()
    server = subprocess.Popen([CLI, "serve", "--http", "127.0.0.1:8080", "--osc", str(OSC_PORT)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                with urllib.request.urlopen("http://127.0.0.1:8080/api/v1/units") as r:
                    if len(json.load(r)["units"]) == 3:
                        break
            except OSError:
                pass
            time.sleep(0.1)
        client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        client.bind(("127.0.0.1", 0))
        address = "/quarventa/unit/%s/channel/2" % units[0]

        to_first, to_wire = [], []
        for i in range(ROUNDS):
            value = i % 2
            mark = sim.log.mark()
            sent = time.time()
            client.sendto(osc_message(address, "i", value), ("127.0.0.1", OSC_PORT))
            end = time.time() + 5
            while time.time() < end:
                found = sim.log.frames_since(mark)
                switch = [f["time"] for f in found if f["commandName"] == "SwitchChannel"]
                if switch:
                    to_first.append(found[0]["time"] - sent)
                    to_wire.append(switch[0] - sent)
                    break
                time.sleep(0.01)
            time.sleep(0.05)
        # The API connects and reads the names before it switches, as the window does: the
        # first frame shows what the front end and the engine's thread take, the switch adds
        # those two round trips to the unit.
        figure("OSC message -> its first frame (the API's connect)", to_first)
        figure("OSC message -> its SwitchChannel on the wire", to_wire)

        client.sendto(osc_message("/quarventa/subscribe", ""), ("127.0.0.1", OSC_PORT))
        client.settimeout(2)
        try:
            while True:
                client.recvfrom(65536)
        except socket.timeout:
            pass
        to_subscriber = []
        watched = ("/quarventa/unit/%s/channel/8" % units[1]).encode()
        for i in range(20):
            # At a random point of the poll interval, so the figures spread over it.
            time.sleep(random.uniform(0, 0.3))
            on = (i + 1) % 2
            changed = time.time()
            sim.command("channel 2 8 %s" % ("on" if on else "off"))
            while True:
                data = client.recvfrom(65536)[0]
                if data.startswith(watched + b"\0"):
                    to_subscriber.append(time.time() - changed)
                    break
        figure("a change at a unit -> the OSC subscriber (poll 300 ms)", to_subscriber)
    finally:
        server.terminate()
        server.wait()
        sim.stop()
        lab.down()


if __name__ == "__main__":
    main()
