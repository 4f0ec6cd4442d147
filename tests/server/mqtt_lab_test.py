#!/usr/bin/env python3
"""quarventa-cli serve --mqtt as a broker's clients see it: the built program in a lab's
controller namespace with the simulator playing three units, a real broker (Debian's mosquitto,
started here on loopback with a configuration of its own, TLS with a CA made here, a login and
a persistent store) and its own clients, mosquitto_sub and mosquitto_pub. One lab, one server and one broker start for
the whole program (the broker is stopped and started again by the cases that need it, last).
What the units received is read from the simulator's wire log.

Usage: mqtt_lab_test.py SOURCE_DIR CLI_PATH UNIT_SIM_PATH   (as root, in a private namespace)
"""

import http.client
import json
import os
import pwd
import signal
import socket
import ssl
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
LAB = "qvmqt%d" % os.getpid()
HTTP_PORT = 8444
SERVER_ID = "lab-a"
USER = "quarventa"
PASSWORD = "broker secret " + os.urandom(6).hex()

lab = None
sim = None
server = None
broker = None
work = None
broker_port = 0
watcher = None


def mac_topic(address):
    parts = [int(p) for p in address.split(".")]
    return "025156" + "".join("%02x" % p for p in parts[1:])


def mac_text(address, separator=":"):
    digits = mac_topic(address)
    return separator.join(digits[i:i + 2] for i in range(0, 12, 2))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_broker():
    global broker
    with open(work + "/broker.log", "a") as log:
        broker = subprocess.Popen(["mosquitto", "-c", work + "/broker/mosquitto.conf"],
                                  stdout=log, stderr=log)
    if not wait_for(lambda: port_open(broker_port), 10):
        raise RuntimeError("the broker did not start: " + read_file(work + "/broker.log"))


def stop_broker(how):
    broker.send_signal(how)
    broker.wait(timeout=10)


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def client_args():
    return ["-h", "127.0.0.1", "-p", str(broker_port), "-u", USER, "-P", PASSWORD, "-V", "5",
            "--cafile", work + "/broker/ca.pem"]


def make_certificates(directory):
    """A CA of the test's own and the broker's certificate from it, for 127.0.0.1."""
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=quarventa lab CA", "-keyout", directory + "/ca.key", "-out", directory + "/ca.pem")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
            directory + "/broker.key", "-out", directory + "/broker.csr")
    with open(directory + "/san.ext", "w") as f:
        f.write("subjectAltName = IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", directory + "/broker.csr", "-CA", directory + "/ca.pem",
            "-CAkey", directory + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile",
            directory + "/san.ext", "-out", directory + "/broker.pem")


def publish(topic, payload, *extra, qos=1):
    subprocess.run(["mosquitto_pub", *client_args(), "-q", str(qos), "-t", topic, "-m", payload,
                    *extra], check=True, timeout=10)


def retained(*filters):
    """What the broker holds retained under the filters: {topic: payload}."""
    args = ["mosquitto_sub", *client_args(), "--retained-only", "-W", "2", "-F", "%t\t%p"]
    for f in filters or ("#",):
        args += ["-t", f]
    result = subprocess.run(args, capture_output=True, text=True, timeout=20)
    held = {}
    for line in result.stdout.splitlines():
        topic, _, payload = line.partition("\t")
        held[topic] = payload
    return held


class Watcher:
    """A subscriber that stays connected the whole time and keeps what it sees."""

    def __init__(self):
        self.lines = []
        self.lock = threading.Lock()
        self.start()

    def start(self):
        if getattr(self, "process", None):
            self.process.kill()
            self.process.wait()
            self.process.stdout.close()
        self.process = subprocess.Popen(
            ["mosquitto_sub", *client_args(), "-t", "#", "-F", "%r\t%t\t%p", "-i", "lab-watcher"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self.read, args=(self.process,), daemon=True).start()

    def read(self, process):
        for line in process.stdout:
            flag, topic, payload = line.rstrip("\n").split("\t", 2)
            with self.lock:
                self.lines.append((flag == "1", topic, payload))

    def mark(self):
        with self.lock:
            return len(self.lines)

    def since(self, mark, topic=None):
        with self.lock:
            return [(r, t, p) for r, t, p in self.lines[mark:] if topic is None or t == topic]


def call(method, path, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", HTTP_PORT, timeout=20)
    headers = {"Host": "127.0.0.1:%d" % HTTP_PORT}
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    connection.request(method, path, body=data, headers=headers)
    response = connection.getresponse()
    text = response.read()
    connection.close()
    return response.status, (json.loads(text) if text else None)


def write_broker_config():
    directory = work + "/broker"
    os.makedirs(directory)
    subprocess.run(["mosquitto_passwd", "-c", "-b", directory + "/passwords", USER, PASSWORD],
                   check=True, capture_output=True)
    make_certificates(directory)
    with open(directory + "/mosquitto.conf", "w") as f:
        f.write("listener %d 127.0.0.1\n" % broker_port)
        f.write("cafile %s/ca.pem\ncertfile %s/broker.pem\nkeyfile %s/broker.key\n"
                % (directory, directory, directory))
        f.write("allow_anonymous false\n")
        f.write("password_file %s/passwords\n" % directory)
        # What the broker holds for a session outlives a stop of the broker.
        f.write("persistence true\n")
        f.write("persistence_location %s/\n" % directory)
        f.write("autosave_interval 3600\n")
        f.write("log_dest stderr\n")
        f.write("log_type error\nlog_type warning\nlog_type notice\n")
    # The broker leaves root for its own user, which must read its files.
    try:
        mosquitto = pwd.getpwnam("mosquitto")
        for path in (directory, directory + "/passwords", directory + "/mosquitto.conf",
                     directory + "/broker.key"):
            os.chown(path, mosquitto.pw_uid, mosquitto.pw_gid)
        os.chmod(directory + "/passwords", 0o600)
    except KeyError:
        pass


def start_server(port=None):
    global server
    # By default straight to the broker, over TLS.
    broker = ["--mqtt", "127.0.0.1:%d" % broker_port, "--mqtt-ca", work + "/broker/ca.pem"]
    if port:
        broker = ["--mqtt", "127.0.0.1:%d" % port]
    with open(work + "/serve.err", "a") as serve_log:
        server = subprocess.Popen([CLI, "serve", "--http", "127.0.0.1:%d" % HTTP_PORT, *broker,
                                   "--mqtt-user", USER,
                                   "--mqtt-password-file", work + "/password",
                                   "--server-id", SERVER_ID],
                                  stdout=subprocess.DEVNULL, stderr=serve_log)


class OlderBroker:
    """A broker that speaks only MQTT 3.1.1, as older ones do: in front of the real one, it
    answers an MQTT 5 CONNECT with 3.1.1's "unacceptable protocol version" and closes, and passes
    any other connection through to the broker (over TLS) byte for byte. Left out: everything a
    3.1.1 broker would refuse beyond the CONNECT (the properties of MQTT 5 are never sent once
    the client speaks 3.1.1)."""

    def __init__(self):
        self.refused = 0
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    @staticmethod
    def read_packet(sock):
        header = sock.recv(1)
        length, shift, raw = 0, 0, b""
        while True:
            byte = sock.recv(1)
            raw += byte
            length |= (byte[0] & 0x7F) << shift
            shift += 7
            if not byte[0] & 0x80:
                break
        body = b""
        while len(body) < length:
            body += sock.recv(length - len(body))
        return header + raw + body, body

    def serve(self, client):
        try:
            packet, body = self.read_packet(client)
            name_length = body[0] << 8 | body[1]
            level = body[2 + name_length]
            if level == 5:
                self.refused += 1
                client.sendall(bytes([0x20, 0x02, 0x00, 0x01]))
                client.close()
                return
            context = ssl.create_default_context(cafile=work + "/broker/ca.pem")
            upstream = context.wrap_socket(socket.create_connection(("127.0.0.1", broker_port)),
                                           server_hostname="127.0.0.1")
            upstream.sendall(packet)
        except (OSError, IndexError):
            client.close()
            return

        def pipe(source, sink):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    sink.sendall(data)
            except OSError:
                pass
            for s in (source, sink):
                try:
                    s.close()
                except OSError:
                    pass

        threading.Thread(target=pipe, args=(client, upstream), daemon=True).start()
        threading.Thread(target=pipe, args=(upstream, client), daemon=True).start()


def setUpModule():
    global lab, sim, server, work, broker_port, watcher
    lab = Lab(SOURCE_DIR, LAB, 3)
    work = tempfile.mkdtemp(prefix="quarventa-mqtt-")
    os.chmod(work, 0o755)
    sim = Simulator(UNIT_SIM, lab, work + "/sim.log")
    lab.enter()
    broker_port = free_port()
    write_broker_config()
    start_broker()
    # Left by someone before the server started: handed over on subscribing, never carried out.
    publish("quarventa/%s/channel/5/set" % mac_topic(lab.units[0]), "ON", "-r")
    with open(work + "/password", "w") as f:
        f.write(PASSWORD + "\n")
    os.chmod(work + "/password", 0o600)
    watcher = Watcher()
    start_server()

    def all_published():
        held = retained("quarventa/+/state")
        return len(held) == 3

    if not wait_for(all_published, 20):
        raise RuntimeError("the server did not publish the three units: " +
                           read_file(work + "/serve.err"))


def tearDownModule():
    for process in (server, broker, watcher.process if watcher else None,
                    sim.process if sim else None):
        if process and process.poll() is None:
            process.kill()
            process.wait()
    lab.down()


def unit_topic(index, rest):
    return "quarventa/%s/%s" % (mac_topic(lab.units[index]), rest)


class Publishing(unittest.TestCase):
    def test_each_unit_s_state_channels_and_availability_are_retained_and_agree(self):
        sim.command("channels 2 10100001")
        self.assertTrue(wait_for(lambda: retained(unit_topic(1, "channel/8")).get(
            unit_topic(1, "channel/8")) == "ON"))
        held = retained("quarventa/#")
        self.assertEqual(held.get("quarventa/bridge/%s/availability" % SERVER_ID), "online")
        for index, address in enumerate(lab.units):
            with self.subTest(unit=address):
                state = json.loads(held[unit_topic(index, "state")])
                self.assertEqual(state["mac"].replace("-", ":").lower(), mac_text(address))
                self.assertEqual(state["address"], address)
                self.assertEqual(state["owner"], SERVER_ID)
                self.assertEqual([c["channel"] for c in state["channels"]], list(range(1, 9)))
                for c in ("unitId", "cascadeIds", "name", "version"):
                    self.assertIn(c, state)
                for channel in state["channels"]:
                    self.assertEqual(held[unit_topic(index, "channel/%d" % channel["channel"])],
                                     "ON" if channel["on"] else "OFF")
                self.assertEqual(held[unit_topic(index, "availability")], "online")
        state = json.loads(held[unit_topic(1, "state")])
        self.assertEqual([c["on"] for c in state["channels"]],
                         [True, False, True, False, False, False, False, True])

    def test_a_change_at_the_unit_is_published_once_per_channel_that_changed(self):
        sim.command("channels 3 00000000")
        wait_for(lambda: retained(unit_topic(2, "channel/1")).get(unit_topic(2, "channel/1")) ==
                 "OFF")
        mark = watcher.mark()
        sim.command("channel 3 2 on")
        self.assertTrue(wait_for(lambda: watcher.since(mark, unit_topic(2, "channel/2"))))
        time.sleep(1)  # a poll or three more: nothing else may follow
        channel_messages = [t for _, t, _ in watcher.since(mark) if "/channel/" in t and
                            t.startswith(unit_topic(2, ""))]
        self.assertEqual(channel_messages, [unit_topic(2, "channel/2")])
        self.assertEqual(watcher.since(mark, unit_topic(2, "channel/2"))[0][2], "ON")
        states = watcher.since(mark, unit_topic(2, "state"))
        self.assertEqual(len(states), 1)
        self.assertTrue(json.loads(states[0][2])["channels"][1]["on"])


class Commands(unittest.TestCase):
    def test_a_set_switches_the_channel_once_and_its_topic_follows(self):
        for payload, value, qos in (("ON", 1, 1), ("OFF", 0, 1), ("ON", 1, 0), ("OFF", 0, 0)):
            with self.subTest(payload=payload, qos=qos):
                mark = sim.log.mark()
                publish(unit_topic(0, "channel/3/set"), payload, qos=qos)
                self.assertTrue(wait_for(lambda: sim.log.switches_since(mark, 3)))
                self.assertTrue(wait_for(lambda: retained(unit_topic(0, "channel/3")).get(
                    unit_topic(0, "channel/3")) == payload))
                switches = sim.log.switches_since(mark)
                self.assertEqual([(s[1], s[2]) for s in switches], [(3, value)])

    def test_the_sequence_buttons_switch_every_channel_in_order(self):
        sim.command("channels 2 00000000")
        # The unit's own delays pace the sequence: none, so it does not take minutes.
        status, body = call("PUT", "/api/v1/units/%s/delays" % lab.units[1],
                            {"delays": [0] * 8})
        self.assertEqual(status, 200, body)
        mark = sim.log.mark()
        publish(unit_topic(1, "sequence/set"), "ON")
        self.assertTrue(wait_for(lambda: len(sim.log.switches_since(mark)) == 8, 30),
                        sim.log.switches_since(mark))
        self.assertEqual([(s[1], s[2]) for s in sim.log.switches_since(mark)],
                         [(n, 1) for n in range(1, 9)])
        self.assertTrue(wait_for(lambda: retained(unit_topic(1, "channel/8")).get(
            unit_topic(1, "channel/8")) == "ON", 10))

    def test_commands_that_are_not_one_send_nothing_and_are_logged(self):
        unknown = "quarventa/0251560a0b0c/channel/1/set"
        cases = [
            (unit_topic(0, "channel/2/set"), "on", "the payload must be ON or OFF"),
            (unit_topic(0, "channel/2/set"), "TOGGLE", "the payload must be ON or OFF"),
            (unknown, "ON", "no unit with the MAC 0251560a0b0c has been heard"),
        ]
        for topic, payload, said in cases:
            with self.subTest(topic=topic, payload=payload):
                mark = sim.log.mark()
                publish(topic, payload)
                self.assertTrue(wait_for(lambda: said in read_file(work + "/serve.err")))
                self.assertEqual(sim.log.switches_since(mark), [])
        # Not commands: in the command topics' shape but no channel or MAC, and no set topic.
        mark = sim.log.mark()
        upper = "quarventa/%s/channel/1/set" % mac_topic(lab.units[0]).upper()
        for topic in (unit_topic(0, "channel/9/set"), upper, unit_topic(0, "channel/1")):
            publish(topic, "ON")
        self.assertTrue(wait_for(lambda: upper + ": not a command topic" in
                                 read_file(work + "/serve.err")))
        self.assertIn(unit_topic(0, "channel/9/set") + ": not a command topic",
                      read_file(work + "/serve.err"))
        time.sleep(1)
        self.assertEqual(sim.log.switches_since(mark), [])

    def test_a_retained_command_left_before_the_server_subscribed_was_not_carried_out(self):
        self.assertEqual(sim.log.switches_since(0, 5), [])
        # Cleared, so it is handed to no one else.
        publish(unit_topic(0, "channel/5/set"), "", "-r")


class Discovery(unittest.TestCase):
    def configs(self, index):
        prefix = "homeassistant/+/quarventa_%s/+/config" % mac_topic(lab.units[index])
        return {t: json.loads(p) for t, p in retained(prefix).items()}

    def test_each_unit_is_one_device_with_eight_switches_and_two_buttons(self):
        for index, address in enumerate(lab.units):
            with self.subTest(unit=address):
                configs = self.configs(index)
                switches = {t: c for t, c in configs.items() if t.startswith("homeassistant/switch/")}
                buttons = {t: c for t, c in configs.items() if t.startswith("homeassistant/button/")}
                self.assertEqual(len(switches), 8)
                self.assertEqual(len(buttons), 2)
                devices = {json.dumps(c["device"], sort_keys=True) for c in configs.values()}
                self.assertEqual(len(devices), 1)
                device = next(iter(configs.values()))["device"]
                self.assertEqual(device["connections"], [["mac", mac_text(address)]])
                for key in ("identifiers", "name", "model", "sw_version"):
                    self.assertTrue(device[key], key)
                self.assertEqual(len({c["unique_id"] for c in configs.values()}), 10)
                for channel in range(1, 9):
                    config = switches["homeassistant/switch/quarventa_%s/channel%d/config" %
                                      (mac_topic(address), channel)]
                    self.assertEqual(config["command_topic"],
                                     unit_topic(index, "channel/%d/set" % channel))
                    self.assertEqual(config["state_topic"], unit_topic(index, "channel/%d" % channel))
                    self.assertEqual(config["qos"], 1)
                    self.assertEqual([a["topic"] for a in config["availability"]],
                                     [unit_topic(index, "availability"),
                                      "quarventa/bridge/%s/availability" % SERVER_ID])
                presses = sorted(c["payload_press"] for c in buttons.values())
                self.assertEqual(presses, ["OFF", "ON"])
                for c in buttons.values():
                    self.assertEqual(c["command_topic"], unit_topic(index, "sequence/set"))

    def test_switches_are_named_after_the_channels_and_follow_a_rename(self):
        names = ["Amp L", "Amp R", "Sub", "Desk", "Ü-Licht", "Six", "Seven", "Eight"]
        status, body = call("PUT", "/api/v1/units/%s/names" % lab.units[2], {"names": names})
        self.assertEqual(status, 200, body)

        def named():
            configs = self.configs(2)
            shown = [configs.get("homeassistant/switch/quarventa_%s/channel%d/config" %
                                 (mac_topic(lab.units[2]), n), {}).get("name")
                     for n in range(1, 9)]
            return shown == names

        self.assertTrue(wait_for(named))
        state = json.loads(retained(unit_topic(2, "state"))[unit_topic(2, "state")])
        self.assertEqual([c["name"] for c in state["channels"]], names)


class Starting(unittest.TestCase):
    def refusal(self, *args):
        result = subprocess.run([CLI, "serve", "--http", "127.0.0.1:%d" % (HTTP_PORT + 1), *args],
                                capture_output=True, text=True, timeout=20)
        return result.returncode, result.stderr

    def test_unusable_settings_are_refused_before_anything_starts(self):
        loose = work + "/loose-password"
        with open(loose, "w") as f:
            f.write("secret\n")
        os.chmod(loose, 0o644)
        mqtt = ["--mqtt", "127.0.0.1:%d" % broker_port]
        cases = [
            (["--mqtt", "127.0.0.1"], "is not HOST:PORT"),
            (["--mqtt", "127.0.0.1:0"], "is not HOST:PORT"),
            (["--mqtt", "bro ker:1883"], "is not HOST:PORT"),
            (mqtt + ["--mqtt-user", USER, "--mqtt-password-file", loose],
             "can be read or written by others"),
            (mqtt + ["--mqtt-password-file", work + "/password"], "goes with --mqtt-user"),
            (mqtt + ["--mqtt-prefix", "site/#"], "wildcard"),
            (mqtt + ["--mqtt-prefix", "a//b"], "empty level"),
            (mqtt + ["--server-id", "a/b"], "server id"),
            (mqtt + ["--mqtt-ca", work + "/no-such-ca.pem"], "cannot read the CA file"),
            (["--mqtt-user", USER], "go with --mqtt"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                code, err = self.refusal(*args)
                self.assertNotEqual(code, 0)
                self.assertIn(said, err)
                self.assertNotIn(PASSWORD, err)

    def test_the_password_never_shows(self):
        self.assertNotIn(PASSWORD, read_file(work + "/serve.err"))
        with open("/proc/%d/cmdline" % server.pid, "rb") as f:
            self.assertNotIn(PASSWORD.encode(), f.read())


class ZBroker(unittest.TestCase):
    """The broker goes away; named so that it runs after the cases above."""

    def test_1_a_redelivered_command_is_not_carried_out_again(self):
        # The server is held still while the broker sends it a command, and the broker is
        # stopped before the acknowledgement can reach it: the broker keeps the command as
        # unacknowledged and sends it again, marked a duplicate, when the server is back.
        topic = unit_topic(0, "channel/6/set")
        sim.command("channels 1 00000000")
        wait_for(lambda: retained(unit_topic(0, "channel/6")).get(unit_topic(0, "channel/6")) == "OFF")
        mark = sim.log.mark()
        server.send_signal(signal.SIGSTOP)
        try:
            publish(topic, "ON")
            time.sleep(0.5)
            stop_broker(signal.SIGTERM)
        finally:
            server.send_signal(signal.SIGCONT)
        self.assertTrue(wait_for(lambda: sim.log.switches_since(mark, 6)))
        start_broker()
        self.assertTrue(wait_for(lambda: "redelivered, not carried out again" in
                                 read_file(work + "/serve.err"), 40),
                        read_file(work + "/serve.err") + read_file(work + "/broker.log"))
        time.sleep(1)
        self.assertEqual([(s[1], s[2]) for s in sim.log.switches_since(mark)], [(6, 1)])

    def test_2_with_the_broker_gone_http_serves_and_the_state_is_republished_after(self):
        stop_broker(signal.SIGKILL)
        self.assertTrue(wait_for(lambda: "lost the MQTT broker" in read_file(work + "/serve.err")))
        status, body = call("GET", "/api/v1/units")
        self.assertEqual(status, 200)
        self.assertEqual(len(body["units"]), 3)
        status, body = call("PUT", "/api/v1/units/%s/channels/7" % lab.units[1], {"on": False})
        self.assertEqual(status, 200, body)
        status, body = call("PUT", "/api/v1/units/%s/channels/7" % lab.units[1], {"on": True})
        self.assertEqual(status, 200, body)
        sim.command("channel 1 4 on")
        start_broker()
        watcher.start()

        def republished():
            held = retained("quarventa/#")
            return held.get(unit_topic(1, "channel/7")) == "ON" and \
                held.get(unit_topic(0, "channel/4")) == "ON" and \
                held.get("quarventa/bridge/%s/availability" % SERVER_ID) == "online"

        self.assertTrue(wait_for(republished, 40), read_file(work + "/serve.err"))
        # And commands are taken again.
        mark = sim.log.mark()
        publish(unit_topic(1, "channel/7/set"), "OFF")
        self.assertTrue(wait_for(lambda: sim.log.switches_since(mark, 7)))

    def test_3_a_command_sent_while_the_server_was_away_is_carried_out_once_after(self):
        # The broker holds what comes for the server's session while the server is gone (the
        # session outlives it by 60 s), except what expires first.
        sim.command("channels 1 00000000")
        wait_for(lambda: retained(unit_topic(0, "channel/2")).get(unit_topic(0, "channel/2")) == "OFF")
        server.kill()
        server.wait()
        mark = sim.log.mark()
        publish(unit_topic(0, "channel/2/set"), "ON")
        publish(unit_topic(0, "channel/3/set"), "ON", "-D", "publish", "message-expiry-interval", "1")
        time.sleep(2)
        start_server()
        self.assertTrue(wait_for(lambda: sim.log.switches_since(mark, 2), 20), read_file(work + "/serve.err"))
        time.sleep(2)
        self.assertEqual([(s[1], s[2]) for s in sim.log.switches_since(mark)], [(2, 1)])
        self.assertTrue(wait_for(lambda: retained(unit_topic(0, "channel/2")).get(
            unit_topic(0, "channel/2")) == "ON"))

    def test_4_a_lost_unit_goes_unavailable_and_sigterm_takes_the_bridge_offline(self):
        sim.command("silence 3")
        self.assertTrue(wait_for(lambda: retained(unit_topic(2, "availability")).get(
            unit_topic(2, "availability")) == "offline", 30))
        sim.command("resume 3")
        self.assertTrue(wait_for(lambda: retained(unit_topic(2, "availability")).get(
            unit_topic(2, "availability")) == "online", 30))
        server.send_signal(signal.SIGTERM)
        self.assertEqual(server.wait(timeout=20), 0)
        held = retained("quarventa/#")
        self.assertEqual(held["quarventa/bridge/%s/availability" % SERVER_ID], "offline")
        for index in range(3):
            self.assertEqual(held[unit_topic(index, "availability")], "offline")
        self.assertNotIn(PASSWORD, read_file(work + "/serve.err"))


    def test_5_a_broker_that_refuses_mqtt_5_is_spoken_to_in_3_1_1(self):
        older = OlderBroker()
        sim.command("channels 1 00000000")
        sim.command("channel 1 8 on")
        start_server(older.port)
        self.assertTrue(wait_for(lambda: retained(unit_topic(0, "channel/8")).get(
            unit_topic(0, "channel/8")) == "ON", 30), read_file(work + "/serve.err"))
        self.assertGreater(older.refused, 0)
        self.assertIn("refuses MQTT 5: speaking 3.1.1", read_file(work + "/serve.err"))
        mark = sim.log.mark()
        publish(unit_topic(0, "channel/8/set"), "OFF")
        self.assertTrue(wait_for(lambda: sim.log.switches_since(mark, 8)))
        self.assertEqual([(s[1], s[2]) for s in sim.log.switches_since(mark)], [(8, 0)])
        server.send_signal(signal.SIGTERM)
        self.assertEqual(server.wait(timeout=20), 0)
        self.assertEqual(retained("quarventa/bridge/%s/availability" % SERVER_ID)[
            "quarventa/bridge/%s/availability" % SERVER_ID], "offline")


if __name__ == "__main__":
    unittest.main(verbosity=2)
