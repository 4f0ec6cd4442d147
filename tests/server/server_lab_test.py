#!/usr/bin/env python3
"""quarventa-cli serve as its clients see it: the built program in a lab's controller namespace,
the simulator playing three units, and real HTTP clients (Python's urllib and http.client,
curl) in the same namespace. One lab and one server for the whole program; the cases are
tables. What the units received is read from the simulator's wire log.

Usage: server_lab_test.py SOURCE_DIR CLI_PATH UNIT_SIM_PATH   (as root, in a private namespace)
"""

import http.client
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

import jsonschema

SOURCE_DIR, CLI, UNIT_SIM = sys.argv[1:4]
del sys.argv[1:4]
sys.path.insert(0, SOURCE_DIR + "/tests/support")
from labkit import Lab, Simulator, read_file, wait_for  # noqa: E402
LAB = "qvsrv%d" % os.getpid()
PORT = 8443
TOKEN = "t0ken-of-the-lab-" + os.urandom(8).hex()
EXTRA_HOST = "rack-server.test"

lab = None
sim = None
server = None
work = None


def setUpModule():
    global lab, sim, server, work
    lab = Lab(SOURCE_DIR, LAB, 3)
    work = tempfile.mkdtemp(prefix="quarventa-serve-")
    with open(work + "/token", "w") as f:
        f.write(TOKEN + "\n")
    os.chmod(work + "/token", 0o600)
    sim = Simulator(UNIT_SIM, lab, work + "/sim.log")
    lab.enter()
    # The token goes by its file: never in the arguments.
    serve_log = open(work + "/serve.err", "w")
    server = subprocess.Popen([CLI, "serve", "--http", "%s:%d" % (lab.ctl, PORT),
                               "--http-host", EXTRA_HOST, "--token-file", work + "/token"],
                              stdout=subprocess.PIPE, stderr=serve_log)
    deadline = time.time() + 20
    while time.time() < deadline:
        try:
            status, body, _ = call("GET", "/api/v1/units")
            if status == 200 and len(body["units"]) == 3:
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


def call(method, path, body=None, headers=None, token=True, host=None, raw_body=None):
    """One request on a connection of its own; (status, parsed JSON or None, headers)."""
    connection = http.client.HTTPConnection(lab.ctl, PORT, timeout=20)
    sent = {"Host": host or "%s:%d" % (lab.ctl, PORT)}
    if token:
        sent["Authorization"] = "Bearer " + TOKEN
    data = raw_body
    if body is not None:
        data = json.dumps(body).encode()
        sent["Content-Type"] = "application/json"
    sent.update(headers or {})
    connection.request(method, path, body=data, headers=sent)
    response = connection.getresponse()
    text = response.read()
    connection.close()
    try:
        parsed = json.loads(text) if text else None
    except ValueError:
        parsed = None
    return response.status, parsed, dict(response.getheaders())


def close(connection, response):
    """Both: the response keeps the socket open after its connection lets go of it."""
    response.close()
    connection.close()


def curl(*args):
    result = subprocess.run(["curl", "-s", "-S", "-o", "-", "-w", "\n%{http_code}",
                             "-H", "Authorization: Bearer " + TOKEN, *args],
                            capture_output=True, text=True, timeout=30)
    text, _, code = result.stdout.rpartition("\n")
    return int(code or 0), text


def url(path):
    return "http://%s:%d%s" % (lab.ctl, PORT, path)


def mac_of(address, separator="-"):
    parts = [int(p) for p in address.split(".")]
    return separator.join(["02", "51", "56"] + ["%02X" % p for p in parts[1:]])


def without_nullable(schema):
    """OpenAPI 3.0's nullable as JSON Schema says it: null among the types."""
    if isinstance(schema, list):
        return [without_nullable(s) for s in schema]
    if not isinstance(schema, dict):
        return schema
    out = {k: without_nullable(v) for k, v in schema.items() if k != "nullable"}
    if schema.get("nullable") and "type" in schema:
        out["type"] = [schema["type"], "null"]
    return out


def schema_validator(schema_name):
    document = call("GET", "/api/v1/openapi.json")[1]
    schema = {"$ref": "#/components/schemas/" + schema_name,
              "components": without_nullable(document["components"])}
    return jsonschema.Draft4Validator(schema)


class Reading(unittest.TestCase):
    def test_units_are_listed_with_what_each_report_says(self):
        status, body, headers = call("GET", "/api/v1/units")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("application/json"))
        schema_validator("Units").validate(body)
        by_address = {u["address"]: u for u in body["units"]}
        self.assertEqual(sorted(by_address), sorted(lab.units))
        first = by_address[lab.units[0]]
        self.assertEqual(first["mac"], mac_of(lab.units[0]))
        self.assertEqual(first["name"], "Stage Rack A")
        self.assertEqual(first["interface"], lab.ctl_if)
        self.assertFalse(first["stale"])
        self.assertLess(first["secondsSinceHeard"], 3)

    def test_a_unit_named_by_address_mac_or_name_shows_its_status(self):
        address = lab.units[0]
        validator = schema_validator("Status")
        for given in [address, mac_of(address), mac_of(address, ":").lower(),
                      urllib.parse.quote("Stage Rack A")]:
            with self.subTest(given=given):
                status, body, _ = call("GET", "/api/v1/units/" + given)
                self.assertEqual(status, 200, body)
                validator.validate(body)
                self.assertEqual(body["address"], address)
                self.assertEqual([c["channel"] for c in body["channels"]], list(range(1, 9)))

    def test_units_that_are_not_there_or_not_one_unit(self):
        subnet = lab.units[0].rsplit(".", 1)[0]
        for given, code, status in [
            (subnet + ".99", "not-found", 404),
            ("No%20Such%20Rack", "not-found", 404),
            ("02-51-56-00-00-01", "not-found", 404),
            ("255.255.255.255", "bad-input", 400),
            ("10.1.2", "bad-input", 400),
            ("Rack%zz", "bad-input", 400),
        ]:
            with self.subTest(given=given):
                got, body, _ = call("GET", "/api/v1/units/" + given)
                self.assertEqual((got, body["error"]["code"]), (status, code), body)

    def test_a_name_two_units_hold_is_409_with_both_listed(self):
        sim.command("name 2 Stage Rack A")
        try:
            self.assertTrue(wait_for(lambda: [u["name"] for u in call("GET", "/api/v1/units")[1]["units"]].count("Stage Rack A") == 2))
            mark = sim.log.mark()
            status, body, _ = call("GET", "/api/v1/units/Stage%20Rack%20A")
            self.assertEqual(status, 409, body)
            schema_validator("Error").validate(body)
            self.assertEqual(sorted(c["address"] for c in body["error"]["candidates"]),
                             sorted(lab.units[:2]))
            self.assertEqual(sim.log.frames_since(mark), [], "nothing is sent for an ambiguous name")
        finally:
            sim.command("name 2 Stage Rack B")
            wait_for(lambda: [u["name"] for u in call("GET", "/api/v1/units")[1]["units"]].count("Stage Rack A") == 1)

    def test_a_silent_unit_is_504_after_its_tries(self):
        sim.command("silence 3")
        try:
            status, body, _ = call("GET", "/api/v1/units/" + lab.units[2])
            self.assertEqual(status, 504, body)
            self.assertEqual(body["error"]["message"],
                             lab.units[2] + " did not answer the connect request (3 tries, 0.3 s apart)")
        finally:
            sim.command("resume 3")


class Writing(unittest.TestCase):
    def unit(self):
        return "/api/v1/units/" + lab.units[1]

    def test_a_channel_is_switched_and_answered_with_the_state_read_back(self):
        for on in (True, False):
            with self.subTest(on=on):
                mark = sim.log.mark()
                status, body, _ = call("PUT", self.unit() + "/channels/3", {"on": on})
                self.assertEqual(status, 200, body)
                schema_validator("Status").validate(body)
                self.assertEqual(body["channels"][2]["on"], on)
                switches = [f for f in sim.log.frames_since(mark) if f["commandName"] == "SwitchChannel"]
                self.assertEqual(len(switches), 1)
                self.assertEqual(switches[0]["header"]["argument"], 3)
                self.assertEqual(switches[0]["header"]["value"], 1 if on else 0)
        code, text = curl("-X", "PUT", "-H", "Content-Type: application/json", "--data",
                          '{"on": true}', url(self.unit() + "/channels/8"))
        self.assertEqual(code, 200, text)
        self.assertTrue(json.loads(text)["channels"][7]["on"])

    def test_settings_are_written_and_answered_as_read_back(self):
        cases = [
            ("delays", {"delays": [0, 1, 2, 3, 4, 5, 6, 300]},
             lambda b: [c["delay"] for c in b["channels"]] == [0, 1, 2, 3, 4, 5, 6, 300]),
            ("power-up", {"channels": [1, 3]},
             lambda b: [c["powerUp"] for c in b["channels"]] == [True, False, True] + [False] * 5),
            ("names", {"names": ["Amp L", "Amp R", "Sub", "", "Desk", "Ü-Licht", "7", "Eight"]},
             lambda b: b["names"][:3] == ["Amp L", "Amp R", "Sub"] and b["names"][5] == "Ü-Licht"),
        ]
        for path, body, shows in cases:
            with self.subTest(path=path):
                status, answer, _ = call("PUT", self.unit() + "/" + path, body)
                self.assertEqual(status, 200, answer)
                self.assertTrue(shows(answer), answer)
        status, shown, _ = call("GET", self.unit())
        self.assertEqual([c["name"] for c in shown["channels"]][:3], ["Amp L", "Amp R", "Sub"])

    def test_refused_requests_send_nothing_and_say_why(self):
        long_name = "x" * 16
        cases = [
            ("/channels/9", {"on": True}, 400, "channel 9 does not exist: channels are 1 to 8"),
            ("/channels/0", {"on": True}, 400, "channel 0 does not exist: channels are 1 to 8"),
            ("/channels/3", {"on": "yes"}, 400, None),
            ("/channels/3", {"on": True, "off": 1}, 400, None),
            ("/delays", {"delays": [1, 2, 3, 4, 5, 6, 7, 301]}, 400,
             "delay 301 s for channel 8 is out of range: delays are 0 to 300 s"),
            ("/delays", {"delays": [1, 2, 3, 4, 5, 6, 7, 1.5]}, 400,
             "delay '1.5' for channel 8 is not a whole number of seconds"),
            ("/delays", {"delays": [1, 2, 3]}, 400, None),
            ("/power-up", {"channels": [1, 1]}, 400, "power-up: channel 1 is given twice"),
            ("/power-up", {"channels": [12]}, 400, "channel 12 does not exist: channels are 1 to 8"),
            ("/names", {"names": [long_name] + [""] * 7}, 400,
             "the name '" + long_name + "' for channel 1 is 16 bytes long: a channel name holds at most 15"),
            ("/network", {"mask": "255.0.255.0"}, 400,
             "mask 255.0.255.0 is not a subnet mask: its ones must come first, without gaps"),
            ("/network", {"address": "255.255.255.255"}, 400,
             "address 255.255.255.255 is not an address for one unit (broadcast, multicast or 0.0.0.0)"),
            ("/network", {"gateway": "10.1"}, 400, "gateway '10.1' is not an IPv4 address (a.b.c.d)"),
            ("/network", {"name": "n" * 32}, 400, None),
            ("/network", {}, 400, None),
        ]
        mark = sim.log.mark()
        for path, body, status, message in cases:
            with self.subTest(path=path, body=body):
                got, answer, _ = call("PUT", self.unit() + path, body)
                self.assertEqual(got, status, answer)
                self.assertEqual(answer["error"]["code"], "bad-input")
                if message:
                    self.assertEqual(answer["error"]["message"], message)
        self.assertEqual(sim.log.frames_since(mark), [], "nothing went to a unit")

    def test_the_network_settings_are_confirmed_by_the_units_report(self):
        address = lab.units[2]
        status, body, _ = call("PUT", "/api/v1/units/" + address + "/network", {"name": "Renamed Rack"})
        self.assertEqual(status, 200, body)
        schema_validator("Unit").validate(body)
        self.assertEqual((body["name"], body["address"]), ("Renamed Rack", address))
        status, body, _ = call("PUT", "/api/v1/units/Renamed%20Rack/network", {"name": "FOH Rack"})
        self.assertEqual(status, 200, body)


class Jobs(unittest.TestCase):
    def unit(self):
        return lab.units[0]

    def switches_since(self, mark):
        return [(channel, value) for _, channel, value in sim.log.switches_since(mark)]

    def await_end(self, url):
        ended = {}
        def done():
            ended.update(call("GET", url)[1])
            return ended["state"] != "running"
        self.assertTrue(wait_for(done, 20), ended)
        return ended

    def test_a_sequence_switches_every_channel_in_order_and_reports_its_steps(self):
        sim.command("channels 1 10000000")
        mark = sim.log.mark()
        status, job, headers = call("POST", "/api/v1/units/%s/sequence" % self.unit(),
                                    {"direction": "on", "step": 0.1})
        self.assertEqual(status, 202, job)
        self.assertEqual(headers["Location"], job["url"])
        validator = schema_validator("Job")
        validator.validate(job)
        ended = self.await_end(job["url"])
        validator.validate(ended)
        self.assertEqual(ended["state"], "completed")
        self.assertEqual(ended["skipped"], [1])
        self.assertEqual([s["channel"] for s in ended["steps"]], list(range(1, 9)))
        self.assertEqual(ended["channels"], [True] * 8)
        self.assertEqual(self.switches_since(mark), [(n, 1) for n in range(2, 9)])
        listed = call("GET", "/api/v1/jobs")[1]
        schema_validator("Jobs").validate(listed)
        self.assertIn(job["id"], [j["id"] for j in listed["jobs"]])

    def test_one_job_per_unit_and_a_stop_between_steps_says_where(self):
        sim.command("channels 1 11111111")
        status, job, _ = call("POST", "/api/v1/units/%s/sequence" % self.unit(),
                              {"direction": "off", "step": 1})
        self.assertEqual(status, 202, job)
        self.assertTrue(wait_for(lambda: call("GET", job["url"])[1]["steps"]))
        mark = sim.log.mark()
        status, busy, headers = call("POST", "/api/v1/units/%s/channels/2/cycle" % self.unit(),
                                     {"off_seconds": 1})
        self.assertEqual((status, busy["error"]["code"]), (409, "unit-busy"), busy)
        self.assertEqual(headers["Location"], job["url"])
        self.assertEqual(self.switches_since(mark), [], "the refused job sent nothing")
        status, stopped, _ = call("DELETE", job["url"])
        self.assertEqual(status, 200, stopped)
        self.assertEqual(stopped["state"], "stopped")
        self.assertEqual(stopped["stoppedAfter"], stopped["steps"][-1]["channel"])
        self.assertLess(len(stopped["steps"]), 8)
        status, again, _ = call("DELETE", job["url"])
        self.assertEqual((status, again["error"]["code"]), (409, "job-ended"))
        self.assertEqual(call("GET", "/api/v1/jobs/999999")[0], 404)
        self.assertEqual(call("GET", "/api/v1/jobs/x")[0], 404)

    def test_a_cycle_turns_the_channel_off_and_on_again(self):
        sim.command("channels 1 01000000")
        mark = sim.log.mark()
        status, job, _ = call("POST", "/api/v1/units/%s/channels/2/cycle" % self.unit(),
                              {"off_seconds": 0.3})
        self.assertEqual(status, 202, job)
        ended = self.await_end(job["url"])
        self.assertEqual(ended["state"], "completed")
        self.assertEqual(self.switches_since(mark), [(2, 0), (2, 1)])
        self.assertTrue(ended["channels"][1])

    def test_refused_jobs_send_nothing(self):
        cases = [
            ("/sequence", {"direction": "up"}),
            ("/sequence", {"direction": "on", "step": 301}),
            ("/sequence", {"direction": "on", "step": "1"}),
            ("/sequence", {"direction": "on", "steps": 1}),
            ("/channels/9/cycle", {"off_seconds": 1}),
            ("/channels/2/cycle", {"off_seconds": -1}),
            ("/channels/2/cycle", {}),
        ]
        mark = sim.log.mark()
        for path, body in cases:
            with self.subTest(path=path, body=body):
                status, answer, _ = call("POST", "/api/v1/units/" + self.unit() + path, body)
                self.assertEqual((status, answer["error"]["code"]), (400, "bad-input"), answer)
        self.assertEqual(sim.log.frames_since(mark), [])


class Gate(unittest.TestCase):
    def test_who_may_ask_and_how(self):
        path = "/api/v1/units/" + lab.units[0] + "/channels/5"
        own = "%s:%d" % (lab.ctl, PORT)
        cases = [
            # (what, kwargs, status, code)
            ("no token", dict(token=False), 401, "unauthorized"),
            ("a wrong token", dict(token=False, headers={"Authorization": "Bearer " + TOKEN[:-1] + "x"}), 401, "unauthorized"),
            ("a token in the query is no token", dict(token=False, path=path + "?token=" + TOKEN), 401, "unauthorized"),
            ("a foreign Host", dict(host="evil.example:%d" % PORT), 403, "forbidden-host"),
            ("a rebound name on our port", dict(host="attacker.example"), 403, "forbidden-host"),
            ("another site's page", dict(headers={"Origin": "http://evil.example"}), 403, "forbidden-origin"),
            ("not JSON", dict(body=None, raw_body=b'{"on": true}', headers={"Content-Type": "text/plain"}), 415, "not-json"),
            ("no content type", dict(body=None, raw_body=b'{"on": true}'), 415, "not-json"),
            ("its own page", dict(headers={"Origin": "http://" + own}), 200, None),
            ("a name given with --http-host", dict(host=EXTRA_HOST + ":%d" % PORT), 200, None),
        ]
        for what, kwargs, status, code in cases:
            with self.subTest(what):
                mark = sim.log.mark()
                args = dict(body={"on": False})
                args.update(kwargs)
                got, answer, headers = call("PUT", args.pop("path", path), **args)
                self.assertEqual(got, status, answer)
                if code:
                    self.assertEqual(answer["error"]["code"], code)
                    self.assertEqual(sim.log.frames_since(mark), [], "nothing is switched")
                if status == 401:
                    self.assertEqual(headers.get("WWW-Authenticate"), "Bearer")

    def test_paths_and_methods(self):
        cases = [
            ("GET", "/api/v1/nothing", 404, "not-found"),
            ("GET", "/nothing.html", 404, "not-found"),
            ("POST", "/", 405, "method-not-allowed"),  # the page's files are only read
            ("GET", "/api/v1/units/%s/nothing" % lab.units[0], 404, "not-found"),
            ("DELETE", "/api/v1/units", 405, "method-not-allowed"),
            ("POST", "/api/v1/units/%s/channels/1" % lab.units[0], 405, "method-not-allowed"),
            ("PUT", "/api/v1/events", 405, "method-not-allowed"),
        ]
        for method, path, status, code in cases:
            with self.subTest(method=method, path=path):
                body = {"on": True} if method in ("PUT", "POST") else None
                got, answer, headers = call(method, path, body)
                self.assertEqual((got, answer["error"]["code"]), (status, code), answer)
                if status == 405:
                    self.assertIn("Allow", headers)

    def test_bounds_refuse_one_client_and_serve_the_others(self):
        big = json.dumps({"names": ["x" * 70000] + [""] * 7})
        result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "PUT",
                                 "-H", "Authorization: Bearer " + TOKEN, "-H", "Content-Type: application/json",
                                 "--data-binary", big, url("/api/v1/units/%s/names" % lab.units[0])],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.stdout, "413")
        code, _ = curl("-H", "X-Filler: " + "y" * 9000, url("/api/v1/units"))
        self.assertEqual(code, 431)
        self.assertEqual(call("GET", "/api/v1/units")[0], 200)

    def test_a_full_server_refuses_the_next_connection_with_503(self):
        held = []
        try:
            # Each holds a connection open with a request it never finishes.
            for _ in range(64):
                s = socket.create_connection((lab.ctl, PORT))
                s.sendall(b"GET /api/v1/units HTTP/1.1\r\n")
                held.append(s)
            time.sleep(0.3)
            extra = socket.create_connection((lab.ctl, PORT))
            extra.settimeout(10)
            answer = extra.recv(4096).decode()
            extra.close()
            self.assertTrue(answer.startswith("HTTP/1.1 503"), answer)
        finally:
            for s in held:
                s.close()
        self.assertTrue(wait_for(lambda: call("GET", "/api/v1/units")[0] == 200))

    def test_many_clients_at_once_are_each_answered(self):
        import concurrent.futures
        units = lab.units
        def client(n):
            statuses = []
            for i in range(10):
                if i == 5:
                    path = "/api/v1/units/%s/channels/%d" % (units[n % 3], 1 + n % 8)
                    statuses.append(call("PUT", path, {"on": n % 2 == 0})[0])
                else:
                    statuses.append(call("GET", "/api/v1/units")[0])
            return statuses
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            results = list(pool.map(client, range(16)))
        self.assertEqual(results, [[200] * 10] * 16)

    def test_a_request_not_sent_within_its_time_is_cut_off(self):
        s = socket.create_connection((lab.ctl, PORT))
        s.sendall(b"GET /api/v1/units HTTP/1.1\r\nHost: x\r\n")
        start = time.time()
        s.settimeout(30)
        while True:
            # A byte now and then does not keep it open.
            readable, _, _ = select.select([s], [], [], 1)
            if readable:
                self.assertEqual(s.recv(4096), b"")
                break
            s.sendall(b"X")
        self.assertLess(time.time() - start, 20)
        s.close()


class Events(unittest.TestCase):
    def open_stream(self, query="", last_id=None):
        connection = http.client.HTTPConnection(lab.ctl, PORT, timeout=10)
        headers = {"Host": "%s:%d" % (lab.ctl, PORT), "Authorization": "Bearer " + TOKEN}
        if last_id is not None:
            headers["Last-Event-ID"] = str(last_id)
        connection.request("GET", "/api/v1/events" + query, headers=headers)
        response = connection.getresponse()
        return connection, response

    def read_event(self, response, wanted=lambda e: True, seconds=8):
        deadline = time.time() + seconds
        event = {}
        while time.time() < deadline:
            line = response.fp.readline().decode().rstrip("\n")
            if line == "":
                if "event" in event and wanted(event):
                    return event
                event = {}
                continue
            if line.startswith(":"):
                continue
            key, _, value = line.partition(": ")
            event[key] = value
        self.fail("no such event came")

    def test_a_watched_unit_s_change_arrives_and_a_client_that_comes_back_gets_what_it_missed(self):
        address = lab.units[0]
        connection, response = self.open_stream("?unit=" + address)
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader("Content-Type"), "text/event-stream")
        sim.command("channel 1 6 on")
        changed = self.read_event(response, lambda e: e["event"] == "channelsChanged"
                                  and json.loads(e["data"])["status"]["channels"][5]["on"])
        data = json.loads(changed["data"])
        self.assertEqual(data["address"], address)
        self.assertEqual(int(changed["id"]), data["sequence"])
        last = int(changed["id"])
        close(connection, response)
        # Changes while the client is away: a second stream watches the unit meanwhile.
        other, other_response = self.open_stream("?unit=" + address)
        sim.command("channel 1 6 off")
        self.read_event(other_response, lambda e: e["event"] == "channelsChanged")
        back, back_response = self.open_stream("?unit=" + address, last_id=last)
        # What it missed, in order, from the one after its last: the watch the second stream
        # began reports the unit's state first, then the change.
        ids = []
        def shows_off(event):
            ids.append(int(event["id"]))
            return (event["event"] == "channelsChanged" and
                    not json.loads(event["data"])["status"]["channels"][5]["on"])
        self.read_event(back_response, shows_off)
        self.assertGreater(ids[0], last)
        self.assertEqual(ids, sorted(set(ids)))
        close(back, back_response)
        close(other, other_response)

    def test_a_stream_outlasts_the_time_a_write_may_take(self):
        # That deadline (10 s) is for one write to a client that does not read; the stream
        # itself stays open however long it lasts, and a change made after it still arrives.
        address = lab.units[2]
        connection, response = self.open_stream("?unit=" + address)
        self.assertEqual(response.status, 200)
        try:
            time.sleep(11)
            sim.command("channel 3 7 on")
            changed = self.read_event(response, lambda e: e["event"] == "channelsChanged"
                                      and json.loads(e["data"])["status"]["channels"][6]["on"])
            self.assertEqual(json.loads(changed["data"])["address"], address)
        finally:
            sim.command("channel 3 7 off")
            close(connection, response)

    def test_an_id_no_longer_kept_gets_a_reset(self):
        connection, response = self.open_stream(last_id=10 ** 12)
        self.assertEqual(self.read_event(response)["event"], "reset")
        close(connection, response)

    def test_streams_beyond_the_limit_are_503_and_unknown_units_404(self):
        code, text = curl("-m", "5", url("/api/v1/events?unit=No%20Such%20Rack"))
        self.assertEqual(code, 404, text)
        streams = [self.open_stream() for _ in range(32)]
        try:
            self.assertTrue(all(r.status == 200 for _, r in streams))
            _, refused = self.open_stream()
            self.assertEqual(refused.status, 503)
            refused.close()
        finally:
            for c, r in streams:
                close(c, r)
        self.assertTrue(wait_for(lambda: self.stream_opens()))

    def stream_opens(self):
        connection, response = self.open_stream()
        close(connection, response)
        return response.status == 200

    def test_curl_reads_the_stream(self):
        curl_stream = subprocess.Popen(["curl", "-s", "-N", "-m", "30", "-H",
                                        "Authorization: Bearer " + TOKEN,
                                        url("/api/v1/events?unit=" + lab.units[1])],
                                       stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(curl_stream.stdout.readline(), "retry: 1000\n")
            sim.command("channel 2 5 on")
            seen = []
            for line in curl_stream.stdout:
                seen.append(line)
                if line == "event: channelsChanged\n":
                    break
            self.assertIn("event: channelsChanged\n", seen)
        finally:
            curl_stream.kill()
            curl_stream.wait()
            curl_stream.stdout.close()


class Starting(unittest.TestCase):
    def refusal(self, *args):
        result = subprocess.run([CLI, "serve", *args], capture_output=True, text=True, timeout=20)
        return result.returncode, result.stderr

    def test_the_server_will_not_start_unguarded_or_with_a_token_others_can_read(self):
        readable = work + "/readable-token"
        with open(readable, "w") as f:
            f.write(TOKEN)
        os.chmod(readable, 0o644)
        short = work + "/short-token"
        with open(short, "w") as f:
            f.write("abc")
        os.chmod(short, 0o600)
        cases = [
            (["--http", lab.ctl + ":8444"], "give --token-file FILE"),
            (["--http", "0.0.0.0:8444"], "give --token-file FILE"),
            (["--http", "127.0.0.1:8444", "--token-file", readable], "can be read or written by others"),
            (["--http", "127.0.0.1:8444", "--token-file", work], "is not a regular file"),
            (["--http", "127.0.0.1:8444", "--token-file", short], "fewer than 16 characters"),
            (["--http", "127.0.0.1:8444", "--token-file", work + "/none"], "cannot open"),
            (["--http", "localhost:8444"], "is not ADDR:PORT"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                code, err = self.refusal(*args)
                self.assertEqual(code, 2, err)
                self.assertIn(words, err)
        self.assertNotIn(TOKEN, read_file(work + "/serve.err"))

    def test_one_server_per_machine_and_per_port(self):
        cases = [
            # The default address is free here, but the units' port is the running server's.
            ([], "UDP port 1202 is held by another program"),
            (["--http", "%s:%d" % (lab.ctl, PORT), "--token-file", work + "/token"],
             "cannot listen on %s:%d" % (lab.ctl, PORT)),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                code, err = self.refusal(*args)
                self.assertEqual(code, 4, err)
                self.assertIn(words, err)


class Metrics(unittest.TestCase):
    def samples(self):
        connection = http.client.HTTPConnection(lab.ctl, PORT, timeout=10)
        connection.request("GET", "/metrics", headers={"Host": "%s:%d" % (lab.ctl, PORT),
                                                       "Authorization": "Bearer " + TOKEN})
        response = connection.getresponse()
        self.assertEqual(response.status, 200)
        self.assertTrue(response.getheader("Content-Type").startswith("text/plain; version=0.0.4"))
        text = response.read().decode()
        connection.close()
        samples = {}
        sample = re.compile(r'^([a-z_]+)(\{[^}]*\})? (-?[0-9.e+-]+|NaN)$')
        for line in text.splitlines():
            if line.startswith("# HELP ") or line.startswith("# TYPE "):
                continue
            match = sample.match(line)
            self.assertTrue(match, line)
            samples[match.group(1) + (match.group(2) or "")] = float(match.group(3))
        return samples

    def test_the_metrics_count_units_channels_requests_datagrams_and_http(self):
        address = lab.units[1]
        self.assertEqual(call("PUT", "/api/v1/units/%s/channels/4" % address, {"on": True})[0], 200)
        samples = self.samples()
        self.assertEqual(samples["quarventa_units_heard"], 3)
        self.assertEqual(samples['quarventa_channel_on{address="%s",channel="4"}' % address], 1)
        self.assertGreaterEqual(samples['quarventa_requests_total{kind="switch",outcome="done"}'], 1)
        self.assertGreaterEqual(samples['quarventa_datagrams_out_total{kind="SwitchChannel"}'], 1)
        self.assertGreaterEqual(samples['quarventa_datagrams_out_total{kind="discovery"}'], 1)
        self.assertGreaterEqual(samples['quarventa_datagrams_in_total{kind="GetStatus"}'], 1)
        self.assertGreaterEqual(samples['quarventa_http_requests_total{status="200"}'], 1)
        self.assertIn('quarventa_datagrams_dropped_total{reason="wrongPort"}', samples)
        self.assertIn("quarventa_event_stream_clients", samples)
        ages = [v for k, v in samples.items() if k.startswith("quarventa_unit_seconds_since_heard")]
        self.assertEqual(len(ages), 3)
        for headers, status in [(["-H", "Authorization: Bearer wrong"], 401), ([], 401),
                                (["-H", "Authorization: Bearer " + TOKEN,
                                  "-H", "Authorization: Bearer wrong"], 400)]:
            with self.subTest(headers=headers):
                result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                         *headers, url("/metrics")],
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.stdout, str(status))


class Openapi(unittest.TestCase):
    def test_the_document_is_openapi_3_and_names_every_path_served(self):
        status, document, _ = call("GET", "/api/v1/openapi.json")
        self.assertEqual(status, 200)
        self.assertTrue(document["openapi"].startswith("3."))
        for path in ["/api/v1/units", "/api/v1/units/{unit}", "/api/v1/units/{unit}/channels/{n}",
                     "/api/v1/units/{unit}/delays", "/api/v1/units/{unit}/power-up",
                     "/api/v1/units/{unit}/names", "/api/v1/units/{unit}/network",
                     "/api/v1/events", "/api/v1/openapi.json"]:
            self.assertIn(path, document["paths"])
        validator = schema_validator("Error")
        for path in ["/api/v1/nothing", "/api/v1/units/10.1"]:
            validator.validate(call("GET", path)[1])


class ZzStopping(unittest.TestCase):
    # Named so that it runs last: it ends the server.
    def test_sigterm_ends_the_server_cleanly_and_a_running_job_between_its_steps(self):
        sim.command("channels 2 00000000")
        status, job, _ = call("POST", "/api/v1/units/%s/sequence" % lab.units[1],
                              {"direction": "on", "step": 30})
        self.assertEqual(status, 202, job)
        server.send_signal(signal.SIGTERM)
        self.assertEqual(server.wait(timeout=20), 0)
        err = read_file(work + "/serve.err")
        self.assertIn("serve: stopped", err)
        self.assertIn("serve: job %d on %s stopped" % (job["id"], lab.units[1]), err)
        self.assertNotIn(TOKEN, err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
