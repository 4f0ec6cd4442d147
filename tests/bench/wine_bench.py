#!/usr/bin/env python3
"""The Windows window under Wine beside the Linux window, figures printed (tools/bench-windows.sh
runs it; no figure fails anything).

Both builds' controller with the benchmark's first-frame probe (quarventa-startup-probe: the
window's own main plus a report of its first frame and resident memory), one after the other on
the same Xvfb with openbox, in one lab's controller namespace, against the simulator playing
three units. Wine runs under a prefix of this run's own whose wineserver is in that namespace
(tools/wine-prefix.sh).

- discovery: the time between broadcasts, as the simulator received them (goal: 550 ms within
  2 %, the mean over the window);
- polls of the connected unit: the time between status requests (goal: 300 ms within 2 %);
- start to the first frame: from starting the program (for Wine: `wine probe.exe`, the prefix
  already up) to the probe's report, the median of the starts after one warm-up;
- resident memory at the first frame: VmRSS on Linux, the working set under Wine (which Wine
  reads from the same VmRSS: the Wine process's own libraries are counted too).

Usage: wine_bench.py SOURCE_DIR LINUX_BIN WINDOWS_PROBE_DIR LIST_ADAPTERS_EXE
       (as root, in a private namespace)
Environment: QUARVENTA_BENCH_WINE_SECONDS (the cadence window, default 30),
             QUARVENTA_BENCH_STARTS (starts counted of each build, default 7)
"""

import collections
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR, LINUX_BIN, WINDOWS_PROBE_DIR, LIST_ADAPTERS = sys.argv[1:5]
sys.path.insert(0, SOURCE_DIR + "/tests/support")
from labkit import Lab, Simulator  # noqa: E402

SECONDS = float(os.environ.get("QUARVENTA_BENCH_WINE_SECONDS", "30"))
STARTS = int(os.environ.get("QUARVENTA_BENCH_STARTS", "7"))
DISCOVERY = b"GetKorvaneDevInfo"
DISCOVERY_MS = 550.0
POLL_MS = 300.0
STATUS_LETTER = ord("H")
UNITS = 3

# One build's figures: the intervals (ms) and, for its controller and for Qt's widgets alone,
# (ms to the first frame, MiB resident then).
Figures = collections.namedtuple("Figures", "discovery polls controller floor")


class Desktop:
    """An Xvfb with openbox, as the operator's screen."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            self.display = ":" + announced.readline().strip()
        self.openbox = subprocess.Popen(["openbox", "--sm-disable"],
                                        env={**os.environ, "DISPLAY": self.display},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)

    def close(self):
        for process in (self.openbox, self.xvfb):
            process.kill()
            process.wait()


class Build:
    """One build: how its programs are started, the controller's probe and Qt's widgets alone."""

    def __init__(self, name, wrapper, folder, suffix, env):
        self.name = name
        self.wrapper = wrapper
        self.controller = folder + "/quarventa-startup-probe" + suffix
        self.floor = folder + "/quarventa-qt-widgets-window" + suffix
        self.env = env

    def start(self, program, *arguments):
        return subprocess.Popen([*self.wrapper, program, *arguments], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def read_line(process, word, seconds):
    """The first line of the process's output that begins with word; None when none came."""
    deadline = time.monotonic() + seconds
    pending = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.05)
        if not ready:
            continue
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            return None
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            text = line.decode(errors="replace").strip()
            if text.startswith(word):
                return text
    return None


def end(process):
    if process.poll() is None:
        process.kill()
    process.wait()


def one_start(build, program):
    """(ms from the start to the first frame, resident KiB then)."""
    started = time.monotonic()
    process = build.start(program)
    line = read_line(process, "first-frame", 120)
    elapsed = (time.monotonic() - started) * 1000
    end(process)
    if line is None:
        raise RuntimeError("%s: no first frame reported" % build.name)
    return elapsed, int(line.split("rss-kib=")[1])


def start_figures(build, program):
    """(median ms to the first frame, median MiB resident then)."""
    one_start(build, program)  # the warm-up: caches (Wine's fonts, the page cache) filled once
    samples = [one_start(build, program) for _ in range(STARTS)]
    return (statistics.median(ms for ms, _ in samples),
            statistics.median(kib for _, kib in samples) / 1024)


def outside_resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def broadcasts(records):
    """Times of the discovery broadcasts: one broadcast reaches every unit, so the copies the
    simulator received within 50 ms of each other count once."""
    times = sorted(r["time"] for r in records
                   if r.get("direction") == "in" and bytes.fromhex(r.get("bytes", "")) == DISCOVERY)
    kept = []
    for t in times:
        if not kept or t - kept[-1] > 0.05:
            kept.append(t)
    return kept


def polls(records, unit):
    return [r["time"] for r in records
            if r.get("direction") == "in" and r.get("kind") == "frame" and
            r.get("local") == unit and
            bytes.fromhex(r.get("bytes", ""))[2:3] == bytes([STATUS_LETTER])]


def intervals_ms(times):
    return [(b - a) * 1000 for a, b in zip(times, times[1:])]


def cadence_figures(build, sim, unit):
    """The discovery and poll intervals of a window connected to the unit, over the window."""
    process = build.start(build.controller, "--connect", unit, str(UNITS))
    try:
        reported = read_line(process, "first-frame", 120)
        # The same figure read from outside at once: for Wine, proof that its working set is the
        # process's VmRSS.
        outside = outside_resident_kib(process.pid)
        if reported:
            print("%s: resident at the first frame %.1f MiB by itself, %.1f MiB from /proc"
                  % (build.name, int(reported.split("rss-kib=")[1]) / 1024, outside / 1024))
        if read_line(process, "connected", 120) is None:
            raise RuntimeError("%s did not connect to %s" % (build.name, unit))
        time.sleep(1)
        mark = sim.log.mark()
        time.sleep(SECONDS)
        records = sim.log.records_since(mark)
    finally:
        end(process)
    return intervals_ms(broadcasts(records)), intervals_ms(polls(records, unit))


def describe(gaps, nominal):
    if len(gaps) < 2:
        return "too few to tell (%d)" % len(gaps), False
    mean = statistics.fmean(gaps)
    within = sum(1 for g in gaps if abs(g - nominal) <= 0.02 * nominal) / len(gaps)
    ordered = sorted(gaps)
    p5, p95 = ordered[len(ordered) // 20], ordered[-1 - len(ordered) // 20]
    text = "mean %6.1f ms (%+.1f %%), p5 %5.1f, p95 %5.1f, %3.0f %% of %d within 2 %%" % (
        mean, 100 * (mean / nominal - 1), p5, p95, 100 * within, len(gaps))
    return text, abs(mean / nominal - 1) <= 0.02


def print_figures(figures):
    print()
    for what, index, nominal in (("discovery every %.0f ms" % DISCOVERY_MS, 0, DISCOVERY_MS),
                                 ("polls every %.0f ms" % POLL_MS, 1, POLL_MS)):
        for name, values in figures.items():
            text, met = describe(values[index], nominal)
            print("%-22s %-19s %s   %s" % (what, name, text, "met" if met else "MISSED"))
    rows = (("start to first frame, median", lambda f: f.controller[0], "ms"),
            ("  ... Qt's widgets alone", lambda f: f.floor[0], "ms"),
            ("resident at first frame, median", lambda f: f.controller[1], "MiB"),
            ("  ... Qt's widgets alone", lambda f: f.floor[1], "MiB"))
    linux, wine = figures.values()
    print()
    print("%-46s %18s %18s" % ("", "Linux", "Windows under Wine"))
    for what, value, unit in rows:
        print("%-46s %14.1f %-3s %14.1f %-3s" % (what, value(linux), unit, value(wine), unit))
    print("%-46s %18.2f %18.2f" % ("start-up, controller / Qt's widgets alone",
                                   linux.controller[0] / linux.floor[0],
                                   wine.controller[0] / wine.floor[0]))
    print("%-46s %14.1f MiB %14.1f MiB" % ("resident, controller beyond Qt's widgets alone",
                                          linux.controller[1] - linux.floor[1],
                                          wine.controller[1] - wine.floor[1]))
    print("under Wine beside Linux: start-up %.1f times as long, resident %+.1f MiB"
          % (wine.controller[0] / linux.controller[0], wine.controller[1] - linux.controller[1]))


def main():
    work = tempfile.mkdtemp(prefix="quarventa-wine-bench-")
    lab = Lab(SOURCE_DIR, "qvwb%d" % os.getpid(), UNITS)
    sim = desktop = None
    prefix = work + "/prefix"
    try:
        sim = Simulator(LINUX_BIN + "/quarventa-unit-sim", lab, work + "/sim.log")
        subprocess.run([SOURCE_DIR + "/tools/wine-prefix.sh", "up", prefix, LIST_ADAPTERS,
                        lab.name], check=True)
        lab.enter()
        desktop = Desktop()
        # Each build keeps its parameter file in a folder of this run's.
        common = {**os.environ, "DISPLAY": desktop.display, "HOME": work,
                  "XDG_CONFIG_HOME": work + "/config"}
        linux = Build("Linux", [], LINUX_BIN, "", {**common, "QT_QPA_PLATFORM": "xcb"})
        windows = Build("Windows under Wine", ["wine"], WINDOWS_PROBE_DIR, ".exe",
                        {**common, "WINEPREFIX": prefix, "WINEARCH": "win64",
                         "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "winemenubuilder.exe=d"})
        print("machine: %d cores; Xvfb %s with openbox; %d simulated units; %.0f s windows, "
              "%d starts each" % (os.cpu_count(), desktop.display, UNITS, SECONDS, STARTS))
        print("wine: %s" % subprocess.run(["wine", "--version"], capture_output=True,
                                          text=True).stdout.strip())
        figures = {}
        for build in (linux, windows):
            discovery, poll = cadence_figures(build, sim, lab.units[0])
            figures[build.name] = Figures(discovery, poll, start_figures(build, build.controller),
                                          start_figures(build, build.floor))
        print_figures(figures)
    finally:
        if desktop:
            desktop.close()
        if sim:
            sim.stop()
        subprocess.run([SOURCE_DIR + "/tools/wine-prefix.sh", "down", prefix, lab.name],
                       capture_output=True)
        lab.down()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
