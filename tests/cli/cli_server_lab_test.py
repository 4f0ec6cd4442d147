#!/usr/bin/env python3
"""quarventa-cli through a running control server: the same commands run once straight to the
units and once while `quarventa-cli serve` holds UDP 1202, their text, --json output and exit
statuses compared row by row and printed as a table. One lab (three simulated units), one server
start; then the server's refusals (a wrong token, none) and a server that has gone.

What legitimately differs, and is taken out before comparing: how long a watch had run (its
"elapsed" and the time stamp that starts its text lines), how long a sequence step waited (its
"waited" and "after N s": the server's clock measures it), and, for a unit no one has heard, the
message (the server refuses to address a unit it has not heard; the exit status is the same).

Usage: cli_server_lab_test.py SOURCE_DIR CLI_PATH UNIT_SIM_PATH   (as root, in a private namespace)
"""

import http.server
import threading
import json
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR, CLI, UNIT_SIM = sys.argv[1:4]
del sys.argv[1:4]
sys.path.insert(0, SOURCE_DIR + "/tests/support")
from labkit import Lab, Simulator  # noqa: E402
LAB = "qvcsr%d" % os.getpid()
SERVER = "http://127.0.0.1:8080"
TOKEN = "cli-lab-token-" + os.urandom(8).hex()

lab = None
# Unit 1 as it started: its delays, power-up outputs and names are put back after each phase.
ORIGINAL = {}
sim = None
work = None
# Each phase's results: {row key: (exit status, stdout, stderr)}.
results = {"direct": {}, "server": {}}
server_checks = {}


def sim_command(line):
    sim.command(line)
    time.sleep(0.2)  # the simulator reads its commands between datagrams


def cli(args, env=None):
    run = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120,
                         env={**os.environ, **(env or {})})
    return run.returncode, run.stdout, run.stderr


def read_line(process, seconds=20):
    """The process's next line of stdout, or None when none came (a generous bound)."""
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    return process.stdout.readline() if ready else None


def mac_of(address):
    parts = [int(p) for p in address.split(".")]
    return "-".join(["02", "51", "56"] + ["%02X" % p for p in parts[1:]])


def unit(n):
    return lab.units[n - 1]


def rows():
    """(key, words, what is compared): "all" or "status" (the exit status only)."""
    u1, u2, u3 = unit(1), unit(2), unit(3)
    nowhere = u1.rsplit(".", 1)[0] + ".99"
    return [
        ("discover", ["discover"], "all"),
        ("status one", ["status", u1], "all"),
        ("status all", ["status", "--all"], "all"),
        ("status by name", ["status", "Stage Rack B"], "all"),
        ("status by MAC", ["status", mac_of(u3)], "all"),
        ("status two", ["status", u1, u2], "all"),
        ("switch on", ["switch", u1, "3", "on"], "all"),
        ("switch by name", ["switch", u1, "Mixer", "on"], "all"),
        ("switch off", ["switch", u1, "3", "off"], "all"),
        ("switch all", ["switch", "--all", "5", "on"], "all"),
        ("switch no such name", ["switch", u1, "Nothing", "on"], "all"),
        ("delays one", ["delays", u1, "3=7"], "all"),
        ("delays eight", ["delays", u1] + ["%d" % (2 * k) for k in range(1, 9)], "all"),
        ("power-up", ["power-up", u1, "2", "5"], "all"),
        ("power-up none", ["power-up", u1, "none"], "all"),
        ("names", ["names", u1, "2=Fans", "Amp R=Main R"], "all"),
        ("names by the new name", ["names", u1, "Main R=Amp 3"], "all"),
        ("sequence on", ["sequence", u2, "on", "--step", "0.05"], "all"),
        ("sequence on again", ["sequence", u2, "on", "--step", "0.05"], "all"),
        ("sequence off", ["sequence", u2, "off", "--step", "0"], "all"),
        ("set-address name", ["set-address", u3, "--name", "FOH Rack 2"], "all"),
        ("set-address back", ["set-address", "FOH Rack 2", "--name", "FOH Rack"], "all"),
        ("a name no unit has", ["status", "Nobody"], "all"),
        ("an address no unit has", ["status", nowhere], "status"),
        # Back as the units started, for the next phase.
        ("delays back", ["delays", u1] + ["%d" % c["delay"] for c in ORIGINAL["channels"]], "all"),
        ("power-up back", ["power-up", u1] + (["%d" % c["channel"] for c in ORIGINAL["channels"]
                                               if c["powerUp"]] or ["none"]), "all"),
        ("names back as they were", ["names", u1] + ["%d=%s" % (c["channel"], c["name"])
                                                     for c in ORIGINAL["channels"]], "all"),
    ]


def known_state():
    """The same units before each phase: every channel off, delays and power-up as given."""
    for n in (1, 2, 3):
        sim_command("channels %d 00000000" % n)


def normalized(text):
    """Without what legitimately differs between the two runs."""
    text = re.sub(r'"elapsed":[0-9.e+-]+', '"elapsed":_', text)
    text = re.sub(r'"waited":[0-9.e+-]+', '"waited":_', text)
    text = re.sub(r"after [0-9.]+ s", "after _ s", text)
    text = re.sub(r"^ *[0-9]+\.[0-9]{3}  ", "_  ", text, flags=re.M)
    return text


def run_phase(phase, env=None):
    known_state()
    for key, words, _ in rows():
        results[phase][key] = cli(words, env)
        results[phase][key + " --json"] = cli(["--json", *words], env)
    results[phase]["watch"] = watch(env, [])
    results[phase]["watch --json"] = watch(env, ["--json"])
    results[phase]["sequence stopped by Ctrl+C"] = interrupted_sequence(env)
    sim_command("silence 3")
    results[phase]["a silent unit"] = cli(["status", unit(3)], env)
    results[phase]["a silent unit --json"] = cli(["--json", "status", unit(3)], env)
    sim_command("resume 3")
    time.sleep(1.5)  # heard again by the server's next discoveries


def watch(env, options):
    """watch UNIT while the unit's channel 4 is switched on and off at the unit, then Ctrl+C."""
    process = subprocess.Popen([CLI, *options, "watch", unit(1)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True,
                               env={**os.environ, **(env or {})})
    lines = [read_line(process)]
    sim_command("channel 1 4 on")
    lines.append(read_line(process))
    sim_command("channel 1 4 off")
    lines.append(read_line(process))
    process.send_signal(signal.SIGINT)
    try:
        out, err = process.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        # Said in the result: the comparison then shows what the watch had printed, and the
        # other rows still run.
        process.kill()
        out, err = process.communicate()
        err += "(still running 20 s after Ctrl+C)\n"
    return process.returncode, "".join(l or "(no line)\n" for l in lines) + out, err


def interrupted_sequence(env):
    """A sequence with a step of 2 s stopped by Ctrl+C once its first step shows."""
    process = subprocess.Popen([CLI, "sequence", unit(2), "on", "--step", "2"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env={**os.environ, **(env or {})})
    first = read_line(process) or "(no line)\n"
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=30)
    cli(["sequence", unit(2), "off", "--step", "0"], env)
    return process.returncode, first + out, err


def setUpModule():
    global lab, sim, work
    lab = Lab(SOURCE_DIR, LAB, 3)
    work = tempfile.mkdtemp(prefix="quarventa-cli-server-")
    for name, token in (("token", TOKEN), ("wrong", "not-" + TOKEN)):
        with open(work + "/" + name, "w") as f:
            f.write(token + "\n")
        os.chmod(work + "/" + name, 0o600)
    sim = Simulator(UNIT_SIM, lab, work + "/sim.log")
    lab.enter()
    time.sleep(0.5)
    ORIGINAL.update(json.loads(cli(["--json", "status", unit(1)])[1])["units"][0])

    run_phase("direct")

    # The one server, on its default address, guarded by the token.
    with open(work + "/serve.err", "w") as serve_log:
        # The token file given before the command's name guards it too.
        server = subprocess.Popen([CLI, "--token-file", work + "/token", "serve"],
                                  stdout=subprocess.DEVNULL, stderr=serve_log)
    try:
        deadline = time.time() + 20
        while time.time() < deadline:
            status, out, _ = cli(["--server", SERVER, "--token-file", work + "/token", "--json",
                                  "discover", "--timeout", "0.2"])
            if status == 0 and len(json.loads(out)["units"]) == 3:
                break
            time.sleep(0.2)
        else:
            raise RuntimeError("the server did not list the three units")
        # Found by the port it holds, with the token from the environment.
        run_phase("server", {"QUARVENTA_TOKEN_FILE": work + "/token"})
        server_checks["found by the port"] = cli(["status", unit(1)],
                                                 {"QUARVENTA_TOKEN_FILE": work + "/token"})
        server_checks["by --server"] = cli(["--server", SERVER + "/", "--token-file",
                                            work + "/token", "status", unit(1)])
        server_checks["by QUARVENTA_SERVER"] = cli(
            ["status", unit(1)], {"QUARVENTA_SERVER": SERVER,
                                  "QUARVENTA_TOKEN_FILE": work + "/token"})
        server_checks["channel 1 off first"] = cli(["switch", unit(1), "1", "off"],
                                                   {"QUARVENTA_TOKEN_FILE": work + "/token"})
        server_checks["wrong token"] = cli(["--server", SERVER, "--token-file", work + "/wrong",
                                            "switch", unit(1), "1", "on"])
        server_checks["no token, found by the port"] = cli(["switch", unit(1), "1", "on"])
        server_checks["a port nothing listens on"] = cli(["--server", "http://127.0.0.1:8099",
                                                          "status", unit(1)])
        server_checks["not a URL"] = cli(["--server", "https://127.0.0.1:8080", "status",
                                          unit(1)])
        server_checks["after the refusals"] = cli(["--json", "--server", SERVER, "--token-file",
                                                   work + "/token", "status", unit(1)])
    finally:
        # While it ran no command could bind the port: each went through it.
        server_checks["the server ran throughout"] = server.poll() is None
        server_checks["last through the server"] = cli(
            ["status", unit(1)], {"QUARVENTA_TOKEN_FILE": work + "/token"})
        watching = subprocess.Popen([CLI, "watch", unit(1)], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True,
                                    env={**os.environ, "QUARVENTA_TOKEN_FILE": work + "/token"})
        first = read_line(watching) or "(no line)\n"
        # A second watch of the same unit joins the server's watch under way.
        joining = subprocess.Popen([CLI, "watch", unit(1)], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True,
                                   env={**os.environ, "QUARVENTA_TOKEN_FILE": work + "/token"})
        joined = read_line(joining) or "(no line)\n"
        joining.send_signal(signal.SIGINT)
        server_checks["a watch that joins another"] = (joining.wait(timeout=20), first, joined)
        # Past the 10 s the server gives a write (and past its first keep-alive, at 15 s), the
        # stream goes on: a watch lasts until it is ended.
        time.sleep(16)
        server_checks["a watch past the server's write time"] = watching.poll()
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=60)
        out, err = watching.communicate(timeout=30)
        server_checks["a watch when the server stops"] = (watching.returncode, first + out, err)
    server_checks["server gone, --server"] = cli(["--server", SERVER, "--token-file",
                                                  work + "/token", "status", unit(1)])
    server_checks["server gone, --server --json"] = cli(["--json", "--server", SERVER,
                                                         "status", unit(1)])
    server_checks["server gone, direct"] = cli(["status", unit(1)])


def tearDownModule():
    if sim:
        sim.stop()
    lab.down()


class ThroughTheServer(unittest.TestCase):
    def test_every_command_answers_the_same_through_the_server(self):
        keys = list(results["direct"])
        compared = {key: how for key, _, how in rows()}
        width = max(len(k) for k in keys)
        print("\n%-*s  direct  server  compared" % (width, "command"), file=sys.stderr)
        differences = []
        for key in keys:
            direct = results["direct"][key]
            server = results["server"][key]
            how = compared.get(key.replace(" --json", ""), "all")
            same_status = direct[0] == server[0]
            same_output = all(normalized(a) == normalized(b)
                              for a, b in zip(direct[1:], server[1:]))
            verdict = ("same" if same_status and (same_output or how == "status")
                       else "DIFFERS")
            print("%-*s  %6d  %6d  %s%s" % (width, key, direct[0], server[0],
                                             "exit status " if how == "status" else "", verdict),
                  file=sys.stderr)
            if verdict != "same":
                differences.append("%s:\n direct %r\n server %r" % (key, direct, server))
        self.assertEqual(differences, [])
        self.assertTrue(server_checks["the server ran throughout"])

    def test_the_rows_did_what_they_say(self):
        # So that "the same" is not two runs that both failed the same way.
        direct = results["direct"]
        self.assertEqual(direct["status all"][0], 0)
        self.assertEqual(len(json.loads(direct["status all --json"][1])["units"]), 3)
        self.assertIn("  3  ", direct["switch on"][1])
        self.assertEqual(direct["a silent unit"][0], 1)
        self.assertEqual(direct["a name no unit has"][0], 1)
        self.assertEqual(direct["an address no unit has"][0], 1)
        self.assertEqual(direct["switch no such name"][0], 2)
        self.assertEqual(direct["sequence stopped by Ctrl+C"][0], 130)
        self.assertEqual(len(json.loads(direct["sequence on --json"][1])["steps"]), 8)
        self.assertEqual(direct["watch"][0], 0)
        self.assertEqual(len([l for l in direct["watch --json"][1].splitlines() if l]), 3)
        self.assertIn("FOH Rack 2", direct["set-address name"][1])
        for key in ("by --server", "by QUARVENTA_SERVER"):
            self.assertEqual(server_checks[key][:2], server_checks["found by the port"][:2], key)
        self.assertEqual(direct["switch by name"][0], 0)

    def test_a_wrong_or_missing_token_is_refused_and_nothing_is_switched(self):
        for key in ("wrong token", "no token, found by the port"):
            status, out, err = server_checks[key]
            self.assertEqual(status, 3, key)
            self.assertEqual(out, "", key)
            self.assertRegex(err, r"^quarventa-cli: the control server at http://127\.0\.0\.1:8080"
                                  r" refused the request: .*token", key)
            self.assertNotIn(TOKEN, err)
        # Both asked for channel 1 on: it is still off.
        self.assertEqual(server_checks["channel 1 off first"][0], 0)
        status, out, _ = server_checks["after the refusals"]
        self.assertEqual(status, 0)
        self.assertFalse(json.loads(out)["units"][0]["channels"][0]["on"])

    def test_a_server_that_is_not_there_is_said_plainly(self):
        for key in ("a port nothing listens on", "server gone, --server"):
            status, out, err = server_checks[key]
            self.assertEqual(status, 5, key)
            self.assertEqual(out, "", key)
            self.assertRegex(err, r"^quarventa-cli: the control server at http://127\.0\.0\.1:80"
                                  r"[0-9]{2} cannot be reached \(Connection refused\)\n$", key)
        self.assertIsNone(server_checks["a watch past the server's write time"])
        status, first, joined = server_checks["a watch that joins another"]
        self.assertEqual(status, 0)
        self.assertEqual(normalized(joined), normalized(first))
        self.assertIn("  on: ", first)
        status, out, err = server_checks["a watch when the server stops"]
        self.assertEqual(status, 5)
        self.assertEqual(len(out.splitlines()), 1)  # the unit's state, until the server ended
        self.assertEqual(err, "quarventa-cli: the control server at http://127.0.0.1:8080 ended "
                              "the event stream (it has stopped)\n")
        status, out, err = server_checks["server gone, --server --json"]
        self.assertEqual(status, 5)
        self.assertEqual(json.loads(out)["error"]["exit"], 5)
        status, _, err = server_checks["not a URL"]
        self.assertEqual(status, 2)
        self.assertIn("is not http://HOST[:PORT]", err)
        # And with the port free again, the units are answered directly.
        self.assertEqual(server_checks["server gone, direct"][:2],
                         server_checks["last through the server"][:2])


class StreamLetGo(http.server.BaseHTTPRequestHandler):
    """A stand-in for the server's API that lets the first event stream go after one event, as
    the server does with a client that falls behind. It answers only what watch asks (the list
    of units, one unit's status, the event stream) and checks no token."""
    status = None  # a unit's status document, as the server answers it
    streams = []   # the Last-Event-ID each stream came with

    def log_message(self, *args):
        pass

    def answer(self, body, kind="application/json"):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body.encode())
        self.wfile.flush()

    def event(self, sequence, on):
        status = dict(StreamLetGo.status)
        status.pop("address")
        status["channels"] = [dict(c, on=(c["channel"] == 6 and on)) for c in status["channels"]]
        for c in status["channels"]:
            c.pop("name")
        data = {"sequence": sequence, "kind": "statusChanged", "address": unit(1),
                "status": status}
        return "id: %d\nevent: statusChanged\ndata: %s\n\n" % (sequence, json.dumps(data))

    def do_GET(self):
        if self.path == "/api/v1/units":
            return self.answer(json.dumps({"units": []}))
        if self.path == "/api/v1/units/" + unit(1):
            return self.answer(json.dumps(StreamLetGo.status))
        StreamLetGo.streams.append(self.headers.get("Last-Event-ID"))
        if len(StreamLetGo.streams) == 1:
            # The engine's first report repeats the state read; then the stream is let go.
            return self.answer(self.event(7, False), "text/event-stream")
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.end_headers()
        self.wfile.write(self.event(9, True).encode())
        self.wfile.flush()
        time.sleep(30)  # open until the client leaves


class AStreamLetGo(unittest.TestCase):
    def test_a_watch_takes_its_stream_up_again_where_it_left_off(self):
        StreamLetGo.status = json.loads(cli(["--json", "status", unit(1)])[1])["units"][0]
        for channel in StreamLetGo.status["channels"]:
            channel["on"] = False
        fake = http.server.ThreadingHTTPServer(("127.0.0.1", 8091), StreamLetGo)
        fake.daemon_threads = True
        threading.Thread(target=fake.serve_forever, daemon=True).start()
        try:
            process = subprocess.Popen([CLI, "--server", "http://127.0.0.1:8091", "watch",
                                        unit(1)], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
            lines = [read_line(process), read_line(process)]
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=20)
        finally:
            fake.shutdown()
        self.assertEqual(StreamLetGo.streams, [None, "7"])
        self.assertEqual((process.returncode, err), (0, ""))
        self.assertIn("  on: none  ", lines[0])
        self.assertIn("  on: 6  ", lines[1])
        self.assertEqual(out, "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
