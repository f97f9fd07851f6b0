"""Drives the viewer's page in headless Chromium through chromedriver.

Without control (mode "look"): the page shows the picture with its
"capture stopped" band before capture starts, and its buttons are disabled
with the reason. With control (mode "control"): the page's Capture button
starts capture and the live picture (the bars) replaces the band; the
figures change within two seconds; the latency to the browser is a number
under 200 ms; each button does what the tool's own button or key does.
Usage: browser_check.py URL OUT_DIR look|control"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

URL, OUT, MODE = sys.argv[1], sys.argv[2], sys.argv[3]
BOUND_S = 20  # for a machine whose every core is busy


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def state():
    with urllib.request.urlopen(URL + "state", timeout=5) as reply:
        return json.load(reply)


def until(what, condition, bound=BOUND_S):
    deadline = time.monotonic() + bound
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("%s: not within %d s" % (what, bound))
        time.sleep(0.05)


def pixels(png, crop):
    """The crop's pixels as (r, g, b) tuples, read by ImageMagick."""
    out = subprocess.run(["convert", png, "-crop", crop, "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return [tuple(out[i:i + 3]) for i in range(0, len(out), 3)]


def picture_shot(driver, name):
    path = os.path.join(OUT, name)
    driver.find_element("id", "picture").screenshot(path)
    return path, driver.find_element("id", "picture").rect


def check_band(driver):
    """The screenshot's middle rows hold the band: dark, with yellow text."""
    until("a picture with the band", lambda: driver.execute_script(
        "return page.band === 'capture stopped' && "
        "document.getElementById('picture').naturalWidth > 0"))
    time.sleep(0.2)  # the blob decoded and painted; the check below is what counts
    path, rect = picture_shot(driver, "band.png")
    w, h = int(rect["width"]), int(rect["height"])
    band = pixels(path, "%dx%d+0+%d" % (w, max(2, h // 25), h // 2 - h // 50))
    yellow = sum(1 for r, g, b in band if r > 170 and g > 170 and b < 90)
    dark = sum(1 for r, g, b in band if max(r, g, b) < 60)
    if yellow < 10 or dark < len(band) // 2:
        fail("no 'capture stopped' band in the picture (%d yellow, %d dark of %d): %s"
             % (yellow, dark, len(band), path))


def check_live(driver):
    until("the live picture", lambda: driver.execute_script("return page.band === ''"))
    seq = driver.execute_script("return Number(page.lastSeq)")
    until("newer frames", lambda: driver.execute_script("return Number(page.lastSeq)") > seq + 3)
    path, rect = picture_shot(driver, "live.png")
    w, h = int(rect["width"]), int(rect["height"])
    colours = len(set(pixels(path, "%dx%d+0+%d" % (w, h // 2, h // 3))))
    if colours < 4:
        fail("the live picture shows %d colours, not the bars: %s" % (colours, path))


def check_figures_change(driver):
    before = driver.find_element("id", "figures").text
    try:
        WebDriverWait(driver, 2.5, poll_frequency=0.05).until(
            lambda d: d.find_element("id", "figures").text != before)
    except Exception:
        fail("the figures did not change within 2 s: " + before.replace("\n", " "))


def check_browser_latency(driver):
    def latency():
        for row in driver.find_elements("css selector", "#timing-figures tr"):
            cells = row.find_elements("tag name", "td")
            if cells[0].text == "Latency to this browser" and cells[1].text != "unknown":
                return cells[1].text
        return None
    text = until("the latency to the browser", latency)
    if not 0 <= float(text) < 200:
        fail("the latency to the browser is %s ms, not under 200 on loopback" % text)


def press(driver, label):
    button = driver.find_element("css selector", "#buttons button[data-tool='%s']" % label)
    until("the %s button enabled" % label, button.is_enabled)
    button.click()


def figure(key):
    return state()["figures"].get(key)


def check_buttons(driver):
    """Each page button does what the tool's button does, as /state tells."""
    press(driver, "stop")
    until("capture stopped after Stop", lambda: not state()["capturing"])
    delivered = figure("delivered")
    press(driver, "shot")
    until("a frame after Shot", lambda: figure("delivered") > delivered)
    for label, key, wanted in (("-", "size", "640x480"), ("+", "size", "1280x1024"),
                               ("RGB", "format", "RGB"), ("YUV", "format", "YUV")):
        # The tool takes a size step only with capture stopped; the page
        # sends its inputs in order.
        press(driver, "stop")
        press(driver, label)
        press(driver, "capture")
        until("%s %s after %s" % (key, wanted, label), lambda: figure(key) == wanted)
    # A key typed on the page goes to the viewer: s stops capture.
    until("capturing before the s key", lambda: state()["capturing"])
    driver.find_element("tag name", "body").send_keys("s")
    until("capture stopped after the s key", lambda: not state()["capturing"])


def check_disabled(driver):
    until("the page's state", lambda: driver.find_element("id", "source").text != "")
    for button in driver.find_elements("css selector", "#buttons button"):
        if button.is_enabled() or "--http-control" not in button.get_attribute("title"):
            fail("the %s button is usable, or does not say why not, without control" % button.text)


def main():
    profile = tempfile.mkdtemp(prefix="csi-chromium-")
    options = Options()
    options.binary_location = shutil.which("chromium")
    # The page's stream never ends: the load, not the network, decides.
    options.page_load_strategy = "eager"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1100,900", "--user-data-dir=" + profile):
        options.add_argument(flag)
    # Chromium refuses to start as root with its sandbox; users are not root.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    try:
        driver.set_page_load_timeout(BOUND_S)
        driver.get(URL)
        check_band(driver)
        if MODE == "look":
            check_disabled(driver)
            return
        press(driver, "capture")
        until("capturing after the page's Capture", lambda: state()["capturing"])
        check_live(driver)
        check_figures_change(driver)
        check_browser_latency(driver)
        driver.save_screenshot(os.path.join(OUT, "page.png"))
        check_buttons(driver)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


main()
print("browser checks passed")
