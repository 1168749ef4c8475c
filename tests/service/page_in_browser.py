#!/usr/bin/python3
"""pgm serve's page in a real browser (headless Chromium through Selenium), as an operator uses it.

Usage: page_in_browser.py PGM BOXSIM [SCREENSHOT]. Four boxsim processes are the station's slots;
the page is opened with an operator's token in its fragment. "Start all" turns every tile PASS
with its serial number, except the one whose box is killed mid-run: that tile turns FAIL with
the reason. The page then follows the station through a restart of the server. SCREENSHOT, when
given, is where the page is pictured once the runs have ended."""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

OPERATOR = "op1f5e2a9c77Xw3kRt8bYq5mNz2vHs6jLd4pFg7cA1u"  # as pgm token makes one
SLOTS = ["s1", "s2", "s3", "s4"]
SIZES = [(1366, 768, "desktop"), (800, 1280, "tablet"), (390, 844, "phone")]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(what, condition, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            if condition():
                return
        except StaleElementReferenceException:
            pass
        time.sleep(0.05)
    raise AssertionError("waited in vain for " + what)


class Station:
    def __init__(self, pgm, boxsim, folder):
        self.pgm, self.boxsim, self.folder = pgm, boxsim, folder
        self.devices = os.path.join(folder, "devices")
        self.work = os.path.join(folder, "work")
        os.makedirs(self.devices)
        os.makedirs(self.work)
        with open(os.path.join(self.work, "fw.bin"), "wb") as image:
            image.write(bytes((k * 7 + k // 256) % 256 for k in range(16384)))
        tokens = os.path.join(self.work, "tokens")
        with open(tokens, "w", encoding="utf-8") as file:
            file.write("operator " + OPERATOR + "\n")
        os.chmod(tokens, 0o600)
        self.boxes = {}
        self.server = None
        self.port = free_port()

    def start_box(self, slot, latency_ms):
        self.boxes[slot] = subprocess.Popen(
            [self.boxsim, "--dir", self.devices, "--name", slot, "--latency-ms", str(latency_ms)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def serve(self):
        self.server = subprocess.Popen(
            [self.pgm, "--sim-dir", self.devices, "serve", "fw.bin", "--all", "--tokens", "tokens",
             "--listen", "127.0.0.1:%d" % self.port, "--station", "line-1", "--serial-source",
             "counter:0x100"],
            cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.server.stdout.readline()
        assert line.startswith("pgm serve: http://"), line

    def stop_server(self):
        self.server.send_signal(signal.SIGTERM)
        assert self.server.wait(10) == 0

    def close(self):
        for process in list(self.boxes.values()) + [self.server]:
            if process and process.poll() is None:
                process.kill()
                process.wait()


def tiles(driver):
    return {tile.get_attribute("data-slot"): tile
            for tile in driver.find_elements(By.CSS_SELECTOR, ".tile[data-slot]")}


def state(driver, slot):
    tile = tiles(driver).get(slot)
    return tile.get_attribute("data-state") if tile else None


def progress(driver, slot):
    """The width of the slot's progress bar, in percent."""
    bar = tiles(driver)[slot].find_element(By.CSS_SELECTOR, ".bar div")
    width = bar.get_attribute("style").replace("width:", "").strip().rstrip(";")
    return float(width[:-1]) if width.endswith("%") else 0.0


def main():
    pgm, boxsim = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else None
    with tempfile.TemporaryDirectory() as folder:
        station = Station(pgm, boxsim, folder)
        options = Options()
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1366,768"):
            options.add_argument(argument)
        driver = None
        try:
            for slot in SLOTS[:3]:
                station.start_box(slot, 2)
            # The last slot's box is slow: it is killed while its run is under way.
            station.start_box("s4", 25)
            time.sleep(0.3)
            station.serve()
            driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
            driver.get("http://127.0.0.1:%d/#token=%s" % (station.port, OPERATOR))
            wait_for("four ready tiles",
                     lambda: all(state(driver, slot) == "ready" for slot in SLOTS))
            assert "token" not in driver.current_url, "the token stays in the address bar"
            assert driver.find_element(By.ID, "connection").text == "live"
            wait_for("Start all live under the job", lambda: driver.find_element(By.ID, "start-all").is_enabled())
            assert not driver.find_element(By.ID, "attention").is_displayed(), "a band with nobody to call"

            driver.find_element(By.ID, "start-all").click()
            wait_for("the slow slot a tenth through its image", lambda: progress(driver, "s4") >= 10)
            # Pulled: the box ends and its node goes, as a real one's does.
            station.boxes["s4"].kill()
            os.remove(os.path.join(station.devices, "0416-A319-s4.sock"))
            wait_for("every tile at its end",
                     lambda: all(state(driver, slot) in ("passed", "gone") for slot in SLOTS))
            serials = set()
            for slot in SLOTS[:3]:
                tile = tiles(driver)[slot]
                assert tile.get_attribute("data-state") == "passed", slot
                assert tile.find_element(By.CLASS_NAME, "state").text == "PASS", slot
                detail = tile.find_element(By.CLASS_NAME, "detail").text
                assert detail.startswith("serial 00000"), detail
                serials.add(detail)
            assert len(serials) == 3, serials
            # The unit failed (the counters say so); the slot has no box to start again.
            gone = tiles(driver)["s4"]
            assert gone.get_attribute("data-state") == "gone"
            assert gone.find_element(By.CLASS_NAME, "state").text == "GONE"
            assert not gone.find_element(By.TAG_NAME, "button").is_enabled(), "Start on a slot with no box"
            reason = gone.find_element(By.CLASS_NAME, "detail").text
            assert "The box is gone" in reason, reason
            band = driver.find_element(By.ID, "attention")
            assert band.is_displayed() and "s4 GONE" in band.text, band.text
            wait_for("the counters", lambda: driver.find_element(By.ID, "passed").text == "3"
                     and driver.find_element(By.ID, "failed").text == "1")
            wait_for("the records", lambda: len(driver.find_elements(By.CSS_SELECTOR, "#records tr")) == 4)
            # At every size an operator uses, the page fits its width and the slot that needs
            # someone is named above the fold.
            for width, height, name in SIZES:
                driver.set_window_size(width, height)
                inner = driver.execute_script("return [window.innerWidth, window.innerHeight]")
                driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])
                time.sleep(0.3)
                wide = driver.execute_script("return document.documentElement.scrollWidth")
                inner = driver.execute_script("return [window.innerWidth, window.innerHeight]")
                assert wide <= inner[0], (name, wide, inner)
                top = driver.execute_script("return document.getElementById('attention').getBoundingClientRect().bottom")
                assert 0 < top <= inner[1], (name, top)
                if screenshot:
                    driver.save_screenshot(screenshot.replace(".png", "-" + name + ".png"))
            driver.set_window_size(1366, 768)

            # The server goes and comes back: the page follows it by itself.
            station.stop_server()
            wait_for("the page to see the station gone",
                     lambda: driver.find_element(By.ID, "connection").text == "reconnecting")
            station.start_box("s4", 2)
            station.serve()
            wait_for("the page live again", lambda: driver.find_element(By.ID, "connection").text == "live")
            wait_for("the tiles of the new server",
                     lambda: all(state(driver, slot) == "ready" for slot in SLOTS))
            wait_for("the band gone with the gone box back",
                     lambda: not driver.find_element(By.ID, "attention").is_displayed())
            # Stop asks first; dismissed, it sends nothing.
            driver.find_element(By.ID, "stop").click()
            alert = driver.switch_to.alert
            assert "Stop every run" in alert.text, alert.text
            alert.dismiss()
            print("page in browser: passed")
        finally:
            if driver:
                driver.quit()
            station.close()


if __name__ == "__main__":
    main()
