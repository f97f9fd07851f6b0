"""Drives the viewer's page in headless Chromium through chromedriver: the
picture shows the colour bars, the figures change from one second to the
next, and (with control) a click on the picture over the stop button stops
capture. Usage: browser_check.py URL OUT_DIR STOP_X STOP_Y"""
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
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.support.ui import WebDriverWait

URL, OUT, STOP_X, STOP_Y = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
BOUND_S = 20


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def state():
    with urllib.request.urlopen(URL + "state", timeout=5) as reply:
        return json.load(reply)


def unique_colours(png, crop):
    out = subprocess.run(["convert", png, "-crop", crop, "+repage", "-unique-colors",
                          "-format", "%w", "info:"], capture_output=True, text=True, check=True)
    return int(out.stdout)


profile = tempfile.mkdtemp(prefix="csi-chromium-")
options = Options()
options.binary_location = shutil.which("chromium")
for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--window-size=1100,800", "--user-data-dir=" + profile):
    options.add_argument(flag)
# Chromium refuses to start as root with its sandbox; users are not root.
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
try:
    driver.set_page_load_timeout(BOUND_S)
    driver.get(URL)
    wait = WebDriverWait(driver, BOUND_S, poll_frequency=0.05)
    picture = driver.find_element("id", "picture")
    wait.until(lambda d: d.execute_script("return arguments[0].naturalWidth", picture) > 0)
    wait.until(lambda d: d.find_element("id", "figures").text != "")

    # The bars: the picture's lower part holds many colours, not one.
    shot = os.path.join(OUT, "page.png")
    driver.save_screenshot(shot)
    picture.screenshot(os.path.join(OUT, "picture.png"))
    rect = picture.rect
    natural = driver.execute_script("return [arguments[0].naturalWidth, arguments[0].naturalHeight]",
                                    picture)
    colours = unique_colours(os.path.join(OUT, "picture.png"),
                             "%dx%d+0+%d" % (rect["width"], rect["height"] // 2, rect["height"] // 2))
    if colours < 4:
        fail("the page's picture shows %d colours, not the bars (%s)" % (colours, shot))

    # The figures change from one second to the next.
    before = driver.find_element("id", "figures").text
    try:
        WebDriverWait(driver, 3, poll_frequency=0.05).until(
            lambda d: d.find_element("id", "figures").text != before)
    except Exception:
        fail("the figures did not change within 3 s: " + before.replace("\n", " "))

    if len(sys.argv) > 5 and sys.argv[5] == "control":
        if not state()["capturing"]:
            fail("capture is not running before the click")
        wait.until(lambda d: "control" in picture.get_attribute("class"))
        # The stop button's screen point, as the page shows it.
        scale_x = rect["width"] / natural[0]
        scale_y = rect["height"] / natural[1]
        dx = (STOP_X + 0.5) * scale_x - rect["width"] / 2
        dy = (STOP_Y + 0.5) * scale_y - rect["height"] / 2
        ActionChains(driver).move_to_element_with_offset(picture, int(dx), int(dy)).click().perform()
        deadline = time.monotonic() + BOUND_S
        while state()["capturing"]:
            if time.monotonic() > deadline:
                fail("capture still runs %d s after the click on stop" % BOUND_S)
            time.sleep(0.05)
finally:
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)
print("browser checks passed")
