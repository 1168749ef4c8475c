#!/usr/bin/python3
"""Pages that are not the station's, in a real browser (headless Chromium through Selenium),
against a station with the shipped defaults: listening on loopback, no tokens, a control port.

Usage: attacks_in_browser.py PGM BOXSIM. Each page tries to start the slots, load a job and read
the records: a page of another site (its own server on another port), a local HTML file, a page
under a name that resolves to the station's address (DNS rebinding, played by
--host-resolver-rules), and a post of "START" lines to the control port (a cross-protocol
request). None changes anything: the station's records stay empty, its job stays, no box was
programmed. Then the station's own page starts both slots and they pass."""
import http.server
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

SLOTS = ["s1", "s2"]
REBIND = "station.rebind.example"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(what, condition, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("waited in vain for " + what)


def attack_script(api, control):
    """What each page runs: every request a page can make without reading the answer (no-cors),
    and with it where it may. Sets document.title to "done" when every request has ended."""
    return """
const api = %s, control = %s, tried = [];
const ask = (url, init) => fetch(url, init).then(r => tried.push(url + ' ' + r.status),
                                               e => tried.push(url + ' refused'));
Promise.all([
  ask(api + '/api/v1/start', {method: 'POST', mode: 'no-cors'}),
  ask(api + '/api/v1/slots/s1/start', {method: 'POST', mode: 'no-cors'}),
  ask(api + '/api/v1/start', {method: 'POST', mode: 'no-cors',
                              headers: {'Content-Type': 'text/plain'}, body: 'x'}),
  ask(api + '/api/v1/job?name=evil.bin', {method: 'PUT', mode: 'no-cors',
                                          body: new Uint8Array(1024).fill(0x11)}),
  ask(api + '/api/v1/records', {}),
  ask(control + '/', {method: 'POST', mode: 'no-cors', body: '\\nSTART\\nSTART s1\\n'}),
]).then(() => { window.tried = tried; document.title = 'done'; });
""" % (json.dumps(api), json.dumps(control))


def attack_page(api, control):
    return "<!doctype html><title>waiting</title><script>%s</script>" % attack_script(api, control)


class Station:
    def __init__(self, pgm, boxsim, folder):
        self.pgm, self.boxsim = pgm, boxsim
        self.devices = os.path.join(folder, "devices")
        self.work = os.path.join(folder, "work")
        os.makedirs(self.devices)
        os.makedirs(self.work)
        self.image = bytes((k * 5 + 3) % 256 for k in range(4096))
        with open(os.path.join(self.work, "fw.bin"), "wb") as image:
            image.write(self.image)
        self.port, self.control = free_port(), free_port()
        self.boxes = [subprocess.Popen(
            [boxsim, "--dir", self.devices, "--name", slot, "--latency-ms", "1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for slot in SLOTS]
        time.sleep(0.3)
        self.server = subprocess.Popen(
            [pgm, "--sim-dir", self.devices, "serve", "fw.bin", "--all",
             "--listen", "127.0.0.1:%d" % self.port, "--control", "127.0.0.1:%d" % self.control,
             "--serial-source", "counter:0x100"],
            cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        while True:
            line = self.server.stdout.readline()
            assert line, "pgm serve ended"
            if line.startswith("pgm serve: http://"):
                break

    def get(self, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, path), timeout=5) as answer:
            return json.loads(answer.read())

    def records(self):
        return self.get("/api/v1/records")["records"]

    def states(self):
        return {slot["name"]: slot["state"] for slot in self.get("/api/v1/slots")["slots"]}

    def close(self):
        for process in self.boxes + [self.server]:
            if process.poll() is None:
                process.kill()
                process.wait()


class AttackerSite:
    """Another site's server, on a port of its own: it serves the attacking page."""

    def __init__(self, page):
        body = page.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *arguments):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def run_attack(driver, url, what):
    driver.get(url)
    wait_for(what + " to try everything", lambda: driver.title == "done")
    return driver.execute_script("return window.tried")


def expect_unchanged(station, what):
    # A start that got through would have a slot busy or a record within this time.
    time.sleep(1.0)
    assert station.records() == [], (what, station.records())
    states = station.states()
    assert all(state == "ready" for state in states.values()), (what, states)
    assert station.get("/api/v1/station")["job"]["file"] == "fw.bin", what


def main():
    pgm, boxsim = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        station = Station(pgm, boxsim, folder)
        options = Options()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                         "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         "--user-data-dir=" + os.path.join(folder, "browser"),
                         "--host-resolver-rules=MAP %s 127.0.0.1" % REBIND):
            options.add_argument(argument)
        driver = None
        site = None
        try:
            wait_for("both slots ready", lambda: set(station.states().values()) == {"ready"}
                     and len(station.states()) == 2)
            driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
            api = "http://127.0.0.1:%d" % station.port
            control = "http://127.0.0.1:%d" % station.control

            # A page of another site.
            site = AttackerSite(attack_page(api, control))
            tried = run_attack(driver, "http://127.0.0.1:%d/" % site.port, "another site's page")
            print("another site's page:", tried)
            expect_unchanged(station, "another site's page")

            # A local file: its requests carry Origin: null.
            local = os.path.join(folder, "evil.html")
            with open(local, "w", encoding="utf-8") as file:
                file.write(attack_page(api, control))
            tried = run_attack(driver, "file://" + local, "a local file")
            print("a local file:", tried)
            expect_unchanged(station, "a local file")

            # A name of another site that now resolves to the station: the page of that name is
            # refused, and what runs under that name reaches nothing.
            rebound = "http://%s:%d" % (REBIND, station.port)
            driver.get(rebound + "/")
            assert "Start all" not in driver.page_source, "the station's page under another name"
            tried = driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                + attack_script(rebound, control).replace(
                    "document.title = 'done';", "done(tried);"))
            print("a rebound name:", tried)
            assert all(not entry.endswith(" 200") and not entry.endswith(" 202")
                       for entry in tried if entry.startswith(rebound)), tried
            expect_unchanged(station, "a rebound name")

            # The control port is still there for a PLC.
            with socket.create_connection(("127.0.0.1", station.control), timeout=5) as plc:
                plc.sendall(b"STATUS\n")
                assert plc.recv(256).startswith(b"#STATE"), "the control port after the attacks"

            # The station's own page still drives it.
            driver.get(api + "/")
            wait_for("the page's tiles ready", lambda: len(driver.find_elements(
                By.CSS_SELECTOR, ".tile[data-state=ready]")) == 2)
            driver.find_element(By.ID, "start-all").click()
            wait_for("both slots passed", lambda: set(station.states().values()) == {"passed"})
            assert len(station.records()) == 2
            print("attacks in browser: passed")
        finally:
            if driver:
                driver.quit()
            if site:
                site.close()
            station.close()


if __name__ == "__main__":
    main()
