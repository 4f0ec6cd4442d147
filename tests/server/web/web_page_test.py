#!/usr/bin/python3
"""The server's web page as an operator meets it: the built quarventa-cli serve in a lab's
controller namespace with a token, the simulator playing three units, and Debian's Chromium,
headless, driven by Selenium through chromedriver in the same namespace. One lab and one
server for every case (the reconnection case, last, stops the server and starts it again: that
is what it is about). What the units received is read from the simulator's wire log.

Usage: web_page_test.py SOURCE_DIR CLI_PATH UNIT_SIM_PATH   (as root, in a private namespace)
Exits 77 (skipped) when the program has no serve command or serves no page yet.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SKIPPED = 77
SOURCE_DIR, CLI, UNIT_SIM = sys.argv[1:4]
del sys.argv[1:4]
sys.path.insert(0, SOURCE_DIR + "/tests/support")
from labkit import Lab, Simulator, read_file  # noqa: E402
from labkit import wait_for as poll_until  # noqa: E402
LAB = "qvweb%d" % os.getpid()
PORT = 8080
TOKEN = "page-token-" + os.urandom(12).hex()
PAGE_MARK = b'id="unit-template"'  # in index.html alone


def skip_unless_served():
    """The page can be tried only where serve exists and holds the page's files."""
    help_run = subprocess.run([CLI, "serve", "--help"], capture_output=True)
    if help_run.returncode != 0:
        print("SKIPPED: quarventa-cli has no serve command in this build")
        sys.exit(SKIPPED)
    with open(CLI, "rb") as program:
        if PAGE_MARK not in program.read():
            print("SKIPPED: quarventa-cli serve does not serve the web page in this build "
                  "(quarventa_web_assets is not linked into it)")
            sys.exit(SKIPPED)
    if os.geteuid() != 0:
        print("SKIPPED: building the lab's network namespaces needs root")
        sys.exit(SKIPPED)


skip_unless_served()

from selenium import webdriver  # noqa: E402  (after the skip: a build without serve needs none)
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

lab = None
sim = None
server = None
browser = None
work = None


def wait_for(condition, timeout, what):
    value = poll_until(condition, timeout, 0.02)
    if not value:
        raise AssertionError("not within %.1f s: %s" % (timeout, what))
    return value


def base_url():
    return "http://%s:%d" % (lab.ctl, PORT)


def start_server():
    global server
    # The token goes by its file, never in the arguments.
    with open(work + "/serve.err", "a") as serve_log:
        server = subprocess.Popen([CLI, "serve", "--http", "%s:%d" % (lab.ctl, PORT),
                                   "--token-file", work + "/token"],
                                  stdout=subprocess.DEVNULL, stderr=serve_log)

    def lists_three():
        request = urllib.request.Request(base_url() + "/api/v1/units",
                                         headers={"Authorization": "Bearer " + TOKEN})
        try:
            with urllib.request.urlopen(request, timeout=5) as response:
                return len(json.load(response)["units"]) == 3
        except (OSError, urllib.error.URLError, ValueError):
            return False

    wait_for(lists_three, 20, "the server lists the three units: " + read_file(work + "/serve.err"))


def stop_server():
    server.send_signal(signal.SIGTERM)
    server.wait(timeout=10)


def setUpModule():
    global lab, sim, browser, work
    lab = Lab(SOURCE_DIR, LAB, 3)
    work = tempfile.mkdtemp(prefix="quarventa-web-")
    with open(work + "/token", "w") as f:
        f.write(TOKEN + "\n")
    os.chmod(work + "/token", 0o600)
    names = ["Stage Rack A", "Stage Rack B", "FOH Rack"]
    with open(work + "/units.conf", "w") as f:
        for address, name in zip(lab.units, names):
            f.write("[unit]\naddress = %s\nname = %s\nchannels = 00000000\n"
                    "delays = 1 1 1 1 1 1 1 1\nnames = Mixer | Amp L | Amp R | Sub | Lights"
                    " | Desk | Spare | Fans\n" % (address, name))
    sim = Simulator(UNIT_SIM, lab, work + "/sim.log", "--config", work + "/units.conf")
    lab.enter()
    start_server()

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                     "--disable-gpu", "--no-first-run", "--window-size=1280,900",
                     "--user-data-dir=" + work + "/profile"):
        options.add_argument(argument)
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver",
                                               log_output=work + "/chromedriver.log"),
                               options=options)
    browser.get(base_url() + "/")
    # The first API request gets 401: the page asks for the token once.
    dialog = wait_for(lambda: visible_dialog("token-dialog"), 10, "the page asks for the token")
    token_input = dialog.find_element(By.ID, "token-input")
    assert token_input.accessible_name == "Token", token_input.accessible_name
    assert token_input.get_attribute("type") == "password"
    token_input.send_keys(TOKEN + Keys.ENTER)
    wait_for(lambda: len(known_cards()) == 3, 15, "the page shows the three units")
    browser.save_screenshot(work + "/page-desktop.png")


def tearDownModule():
    if browser:
        browser.quit()
    if server and server.poll() is None:
        server.kill()
        server.wait()
    if sim:
        sim.stop()
    lab.down()
    if work and os.environ.get("QUARVENTA_KEEP_WORK") != "1":
        shutil.rmtree(work, ignore_errors=True)


def visible_dialog(dialog_id):
    dialog = browser.find_element(By.ID, dialog_id)
    return dialog if dialog.get_attribute("open") is not None else None


def known_cards():
    """The cards whose channels have been read, by unit name."""
    cards = {}
    for card in browser.find_elements(By.CSS_SELECTOR, "section.unit"):
        buttons = card.find_elements(By.CSS_SELECTOR, "button.channel")
        if len(buttons) == 8 and all(b.is_enabled() for b in buttons):
            cards[card.find_element(By.CSS_SELECTOR, ".unit-name").text] = card
    return cards


def card(name):
    return known_cards()[name]


def channel_button(name, channel):
    return card(name).find_elements(By.CSS_SELECTOR, "button.channel")[channel - 1]


def pressed(name, channel):
    return channel_button(name, channel).get_attribute("aria-pressed")


def switches_since(mark, address):
    return [f["switch"] for f in sim.log.frames_since(mark)
            if "switch" in f and f.get("local") == address]


class WebPage(unittest.TestCase):
    def test_a_click_or_a_key_switches_the_channel_at_the_unit(self):
        address = lab.units[0]
        self.assertEqual(pressed("Stage Rack A", 3), "false")
        cases = [("click", 1, "true"), ("space", 0, "false"), ("enter", 1, "true")]
        for how, value, shown in cases:
            with self.subTest(how=how):
                mark = sim.log.mark()
                button = channel_button("Stage Rack A", 3)
                if how == "click":
                    button.click()
                else:
                    button.send_keys(Keys.SPACE if how == "space" else Keys.ENTER)
                wait_for(lambda: switches_since(mark, address), 5,
                         "a switch frame at the unit after a " + how)
                self.assertEqual(switches_since(mark, address),
                                 [{"channel": 3, "value": value}])
                # Shown once the unit reports it.
                wait_for(lambda: pressed("Stage Rack A", 3) == shown, 5, "the page shows it")
        # The other units were left alone.
        self.assertEqual(pressed("Stage Rack B", 3), "false")

    def test_a_change_at_the_unit_shows_within_a_second(self):
        for command, shown in (("channel 2 5 on", "true"), ("channel 2 5 off", "false")):
            with self.subTest(command=command):
                started = time.monotonic()
                sim.command(command)
                wait_for(lambda: pressed("Stage Rack B", 5) == shown, 1.0,
                         "'%s' shown on the page" % command)
                print("%s shown after %.0f ms" % (command, (time.monotonic() - started) * 1000))

    def test_names_and_delays_are_edited_and_confirmed(self):
        address = lab.units[2]
        foh = card("FOH Rack")
        foh.find_element(By.CSS_SELECTOR, "button.edit").click()
        editor = foh.find_element(By.CSS_SELECTOR, "form.editor")
        self.assertTrue(editor.is_displayed())
        name = editor.find_elements(By.CSS_SELECTOR, ".name-input")[1]
        delay = editor.find_elements(By.CSS_SELECTOR, ".delay-input")[1]
        name.clear()
        name.send_keys("Keys")
        delay.clear()
        delay.send_keys("12")
        mark = sim.log.mark()
        editor.find_element(By.CSS_SELECTOR, "button.save").click()
        wait_for(lambda: not editor.is_displayed(), 10, "the editor closes once saved")
        frames = [f for f in sim.log.frames_since(mark) if f.get("local") == address]
        written_names = [f["names"] for f in frames if f.get("letter") == "K"]
        written_delays = [f["delays"] for f in frames if f.get("letter") == "I"]
        self.assertEqual(len(written_names), 1, frames)
        self.assertEqual(written_names[0][1], "Keys")
        self.assertEqual(len(written_delays), 1, frames)
        self.assertEqual(written_delays[0], [1, 12, 1, 1, 1, 1, 1, 1])
        self.assertIn("Keys", channel_button("FOH Rack", 2).text)

    def test_a_bad_delay_is_refused_by_the_form_and_nothing_is_sent(self):
        foh = card("FOH Rack")
        foh.find_element(By.CSS_SELECTOR, "button.edit").click()
        editor = foh.find_element(By.CSS_SELECTOR, "form.editor")
        delay = editor.find_elements(By.CSS_SELECTOR, ".delay-input")[0]
        delay.clear()
        delay.send_keys("301")
        mark = sim.log.mark()
        editor.find_element(By.CSS_SELECTOR, "button.save").click()
        time.sleep(0.5)  # long enough for a request to have gone out, were one sent
        self.assertEqual([f for f in sim.log.frames_since(mark) if f.get("letter") in ("I", "K")], [])
        self.assertTrue(editor.is_displayed())
        foh.find_element(By.CSS_SELECTOR, "button.cancel").click()
        self.assertFalse(editor.is_displayed())

    def test_a_sequence_asks_first_and_a_cancel_sends_nothing(self):
        rack = card("Stage Rack B")
        mark = sim.log.mark()
        opener = rack.find_element(By.CSS_SELECTOR, "button.sequence-on")
        opener.click()
        dialog = wait_for(lambda: visible_dialog("confirm-dialog"), 5, "the confirmation opens")
        self.assertIn("Stage Rack B", dialog.text)
        self.assertEqual(dialog.accessible_name, "Sequence on")
        self.assertEqual(browser.find_element(By.ID, "confirm-yes").accessible_name, "Sequence on")
        self.assertEqual(browser.switch_to.active_element.accessible_name, "Cancel",
                         "the safe choice has the focus")
        browser.find_element(By.ID, "confirm-no").click()
        wait_for(lambda: not visible_dialog("confirm-dialog"), 5, "the confirmation closes")
        self.assertEqual(browser.switch_to.active_element, opener, "focus back on its button")
        time.sleep(0.5)  # long enough for a request to have gone out, were one sent
        self.assertEqual(switches_since(mark, lab.units[1]), [])

    def test_a_confirmed_sequence_switches_every_channel_at_the_unit(self):
        with urllib.request.urlopen(urllib.request.Request(
                base_url() + "/api/v1/openapi.json",
                headers={"Authorization": "Bearer " + TOKEN}), timeout=5) as response:
            paths = json.load(response).get("paths", {})
        if not any(path.endswith("/sequence") for path in paths):
            self.skipTest("this server has no sequence endpoint yet")
        mark = sim.log.mark()
        card("Stage Rack B").find_element(By.CSS_SELECTOR, "button.sequence-on").click()
        wait_for(lambda: visible_dialog("confirm-dialog"), 5, "the confirmation opens")
        browser.find_element(By.ID, "confirm-yes").click()
        wait_for(lambda: len(switches_since(mark, lab.units[1])) >= 8, 30,
                 "eight switch frames of the sequence")
        self.assertEqual([s["channel"] for s in switches_since(mark, lab.units[1])][:8],
                         list(range(1, 9)))
        wait_for(lambda: all(pressed("Stage Rack B", n) == "true" for n in range(1, 9)), 5,
                 "every channel shown on")
        rack = card("Stage Rack B")
        wait_for(lambda: "done" in rack.find_element(By.CSS_SELECTOR, ".unit-message").text, 5,
                 "the page says the sequence is done")

        # Off, stopped by the operator after its first step: nothing more goes out.
        mark = sim.log.mark()
        rack.find_element(By.CSS_SELECTOR, "button.sequence-off").click()
        wait_for(lambda: visible_dialog("confirm-dialog"), 5, "the confirmation opens")
        browser.find_element(By.ID, "confirm-yes").click()
        stop = rack.find_element(By.CSS_SELECTOR, "button.stop-job")
        wait_for(stop.is_displayed, 5, "a stop button while the sequence runs")
        wait_for(lambda: switches_since(mark, lab.units[1]), 5, "the first step")
        stop.click()
        message = rack.find_element(By.CSS_SELECTOR, ".unit-message")
        wait_for(lambda: "stopped" in message.text, 10, "the page says where it stopped")
        sent = switches_since(mark, lab.units[1])
        self.assertLess(len(sent), 8, sent)
        self.assertEqual(sent[0], {"channel": 8, "value": 0})
        self.assertFalse(stop.is_displayed())
        time.sleep(1.5)  # past the next step's delay, were it still running
        self.assertEqual(switches_since(mark, lab.units[1]), sent)

    def test_at_360_px_nothing_scrolls_sideways_and_every_control_is_named(self):
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 360, "height": 740, "deviceScaleFactor": 2,
                                 "mobile": True})
        try:
            card("Stage Rack A").find_element(By.CSS_SELECTOR, "button.edit").click()
            widths = browser.execute_script(
                "return [document.documentElement.scrollWidth, window.innerWidth,"
                " Math.max(...[...document.querySelectorAll('body *')]"
                ".map(e => e.getBoundingClientRect().right))];")
            self.assertEqual(widths[1], 360)
            self.assertLessEqual(widths[0], 360, "the page scrolls sideways")
            self.assertLessEqual(widths[2], 360, "an element reaches past the right edge")
            browser.save_screenshot(work + "/page-360.png")

            controls = browser.find_elements(By.CSS_SELECTOR, "button, input, select, textarea")
            shown = [c for c in controls if c.is_displayed()]
            self.assertGreaterEqual(len(shown), 3 * 8 + 3 * 3 + 16 + 2)
            unnamed = [c.get_attribute("outerHTML")[:120] for c in shown
                       if not c.accessible_name.strip()]
            self.assertEqual(unnamed, [])
            channel = channel_button("Stage Rack A", 1)
            self.assertEqual(channel.accessible_name, "Channel 1 Mixer")
            self.assertEqual(channel.aria_role, "button")
            for c in browser.find_elements(By.CSS_SELECTOR, "button.channel"):
                self.assertIn(c.get_attribute("aria-pressed"), ("true", "false"))
            banner = browser.find_element(By.ID, "banner")
            self.assertEqual(banner.get_attribute("aria-live"), "assertive")
            card("Stage Rack A").find_element(By.CSS_SELECTOR, "button.cancel").click()
        finally:
            browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def test_stale_and_lost_units_are_shown_as_such(self):
        sim.command("silence 3")
        try:
            wait_for(lambda: "is-stale" in card_classes("FOH Rack")
                     or "is-silent" in card_classes("FOH Rack"), 10, "FOH Rack shown stale")
            wait_for(lambda: "is-lost" in card_classes("FOH Rack"), 20, "FOH Rack shown lost")
            self.assertIn("Lost", unit_section("FOH Rack").find_element(
                By.CSS_SELECTOR, ".unit-state").text)
            self.assertFalse(unit_section("FOH Rack").find_element(
                By.CSS_SELECTOR, "button.channel").is_enabled())
        finally:
            sim.command("resume 3")
        wait_for(lambda: card_classes("FOH Rack") == {"unit", "is-live"}
                 and "FOH Rack" in known_cards(), 15, "FOH Rack back and live")

    def test_z_the_banner_shows_while_the_server_is_away_and_the_page_reconnects(self):
        banner = browser.find_element(By.ID, "banner")
        self.assertFalse(banner.is_displayed())
        stop_server()
        wait_for(banner.is_displayed, 10, "the banner once the server has gone")
        self.assertIn("cannot be reached", banner.text)
        start_server()
        wait_for(lambda: not banner.is_displayed(), 20, "the banner gone once it is back")
        # The token kept for the tab: not asked again.
        self.assertIsNone(visible_dialog("token-dialog"))
        # Live again from the new server's stream.
        sim.command("channel 1 7 on")
        wait_for(lambda: pressed("Stage Rack A", 7) == "true", 10,
                 "a change at the unit shown after the reconnection")


def unit_section(name):
    for section in browser.find_elements(By.CSS_SELECTOR, "section.unit"):
        if section.find_element(By.CSS_SELECTOR, ".unit-name").text == name:
            return section
    raise AssertionError("no card for " + name)


def card_classes(name):
    return set(unit_section(name).get_attribute("class").split())


if __name__ == "__main__":
    unittest.main(verbosity=2)
