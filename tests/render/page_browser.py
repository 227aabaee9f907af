#!/usr/bin/python3
"""A page made by orbit-viewer-render, in Debian's chromium: headless, drawing WebGL in software
(SwiftShader), driven through chromium-driver by python3-selenium. The browser and its driver run
in a session of their own, which is ended by its id whatever happens.

  page_browser.py shots PAGE FOLDER NAME=FRAGMENT...   a 1024x768 screenshot of the page opened
                                                      at each #FRAGMENT, as FOLDER/NAME.png
  page_browser.py behaviour PAGE                      keys, slider, play, deep link, network off;
                                                      one line per failed check, exit status 1
  page_browser.py addresses PAGE                      addresses the page cannot read all of, at
                                                      load and as the address changes: it draws,
                                                      throws nothing; failures as behaviour's
  page_browser.py texts PAGE                          what the page shows of its data file's name
                                                      and title, its slider's ends, and how many
                                                      b elements it has, one "what: text" a line
  page_browser.py solids PAGE FILE                    the page's GLUT sphere and cone against the
                                                      library's strips in FILE (from glut_solids)
  page_browser.py picture PAGE FRAGMENT WxH FILE      the whole page as a reader sees it, with its
                                                      controls (the README's picture)

Both print what they measured as "measure: ..." lines.
"""
import json
import os
import shutil
import signal
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

WIDTH, HEIGHT = 1024, 768
WAIT_S = 20  # for a page to draw, a key to take effect
SAMPLE_NAME = "dat.dat"  # the data file's name, which the pages of sample/dat.dat show


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="page-browser-")
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        for flag in ["--headless=new", "--no-sandbox", "--use-gl=angle", "--use-angle=swiftshader",
                     "--enable-unsafe-swiftshader", "--hide-scrollbars", "--no-first-run",
                     "--disable-background-networking", "--disable-extensions",
                     f"--window-size={WIDTH},{HEIGHT}", f"--user-data-dir={self.profile}"]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})  # uncaught errors
        self.service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver",
                               popen_kw={"start_new_session": True})
        self.session = None
        self.driver = None
        try:
            self.service.start()
            self.session = self.service.process.pid
            self.driver = webdriver.Chrome(service=self.service, options=options)
            self.driver.set_page_load_timeout(WAIT_S)
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            if self.driver is not None:
                self.driver.quit()
        except Exception:
            pass
        if self.session is not None:
            try:
                os.killpg(self.session, signal.SIGKILL)  # the driver, the browser and its helpers
            except ProcessLookupError:
                pass
            try:
                self.service.process.wait(timeout=10)
            except Exception:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, page, fragment=""):
        url = "file://" + os.path.abspath(page) + ("#" + fragment if fragment else "")
        self.driver.get("about:blank")
        self.driver.get(url)
        self.wait_for(lambda: self.js("return window.orbitPage && orbitPage.stats.drawn > 0"),
                      "the page drew nothing")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, condition, what):
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.02)
        raise AssertionError(what)

    def settle(self):
        """Until the picture on the screen is the page's last drawing."""
        drawn = self.js("return orbitPage.stats.drawn")
        self.js("return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
        return drawn

    def press(self, keys):
        for key in keys:
            self.js("document.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0]}))", key)
        self.settle()

    def readout(self):
        """The readout after the data file's name, which it starts with."""
        text = self.driver.find_element(By.ID, "readout").text
        named = text.startswith(SAMPLE_NAME + ", ")
        return text[len(SAMPLE_NAME) + 2:] if named else "(no file name) " + text

    def title(self):
        """The window's title as the readout's, the data file's name first."""
        text = self.driver.title
        named = text.startswith(SAMPLE_NAME + ", ")
        return text[len(SAMPLE_NAME) + 2:] if named else "(no file name) " + text

    def slide(self, position):
        self.js("const s = document.getElementById('slider'); s.value = arguments[0];"
                "s.dispatchEvent(new Event('input'))", position)
        self.settle()


def shots(page, folder, cases):
    browser = Browser()
    try:
        for case in cases:
            name, fragment = case.split("=", 1)
            start = time.monotonic()
            browser.open(page, fragment)
            first = browser.js("return orbitPage.stats.firstFrameMs")
            # The panel and the help are the page's, not the scene's: not in the comparison.
            browser.js("document.getElementById('panel').hidden = true;"
                       "document.getElementById('help').hidden = true;")
            browser.settle()
            browser.driver.save_screenshot(os.path.join(folder, name + ".png"))
            print(f"measure: {name}: first frame {first:.0f} ms after navigation start, "
                  f"{(time.monotonic() - start) * 1000:.0f} ms to the screenshot")
    finally:
        browser.close()


def picture(page, fragment, size, path):
    width, height = (int(n) for n in size.split("x"))
    browser = Browser()
    try:
        browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        browser.open(page, fragment)
        browser.settle()
        browser.driver.save_screenshot(path)
    finally:
        browser.close()


def texts(page):
    sys.stdout.reconfigure(encoding="utf-8")
    browser = Browser()
    try:
        b = browser
        b.open(page)
        print("title: " + b.driver.title)
        print("readout: " + b.js("return document.getElementById('readout').textContent"))
        print("heading: " + b.js("const h = document.getElementById('heading');"
                                 "return h.hidden ? '(none)' : h.textContent"))
        print("slider: " + b.js("const s = document.getElementById('slider');"
                                "return s.min + ' to ' + s.max"))
        print(f"b elements: {b.js('return document.getElementsByTagName(`b`).length')}")
    finally:
        browser.close()


# The calls glut_solids makes of the real library.
SOLIDS = {"sphere": [0.1, 12, 12], "cone": [0.045, 0.35, 24, 24]}


def solids(page, path):
    with open(path) as file:
        library = json.load(file)
    browser = Browser()
    failures = 0
    try:
        browser.open(page)
        for name, args in SOLIDS.items():
            made = browser.js(f"return orbitPage.solids.{name}(...arguments)", *args)
            strips = [[made["vertices"][i] + made["normals"][i] for i in strip]
                      for strip in made["strips"]]
            theirs = library[name]
            if [len(s) for s in strips] != [len(s) for s in theirs]:
                print(f"FAIL: {name}: strips of {[len(s) for s in strips]}, "
                      f"the library's of {[len(s) for s in theirs]}")
                failures += 1
                continue
            far = max(abs(a - b) for mine, its in zip(strips, theirs)
                      for p, q in zip(mine, its) for a, b in zip(p, q))
            print(f"measure: {name}: {sum(len(s) for s in strips)} strip vertices, "
                  f"positions and normals at most {far:.2g} from the library's")
            if far > 1e-6:
                print(f"FAIL: {name} differs from the library's by {far}")
                failures += 1
    finally:
        browser.close()
    return 1 if failures else 0


class Checks:
    """Each failed check prints its FAIL line; the mode's status is 1 when any failed."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAIL: " + what)


def behaviour(page):
    check = Checks()

    browser = Browser()
    try:
        b = browser
        b.open(page)
        check(b.readout() == "start-up frame, view 1", "opens at " + repr(b.readout()))
        check(b.title() == "start-up frame, view 1", "title " + repr(b.driver.title))
        marker_at = "return orbitPage.frames[orbitPage.view.frame].frame"
        slider_at = "return document.getElementById('slider').value"
        check(b.js(slider_at) == "-1", "the start-up frame's slider is at " + b.js(slider_at))
        # The keys as in the viewer: the first y shows frame 1, the first n from the start 512.
        for keys, readout, frame in [("y", "frame 1, view 1", 1), ("n", "frame 0, view 1", 0),
                                     ("n", "frame 512, view 1", 512), ("Y", "frame 0, view 1", 0),
                                     ("N", "frame 512, view 1", 512), ("3", "frame 512, view 3", 512),
                                     ("x", "frame 512, view 3", 512), ("y4", "frame 0, view 4", 0),
                                     ("yyy2", "frame 3, view 2", 3)]:
            b.press(keys)
            check(b.readout() == readout, f"after {keys!r}: {b.readout()!r}, not {readout!r}")
            check(b.js(marker_at) == frame, f"after {keys!r} the drawn frame is {b.js(marker_at)}")
            check(b.title() == readout, f"after {keys!r} the title is {b.driver.title!r}")
            check(b.js(slider_at) == str(frame), f"after {keys!r} the slider is at {b.js(slider_at)}")
        b.wait_for(lambda: b.js("return location.hash") == "#frame=3&view=2",
                   "the address does not follow: " + b.js("return location.hash"))
        # The picture changes with the frame: the marker moves.
        before = b.driver.get_screenshot_as_png()
        b.press("yyyyyyyyyy")
        check(b.driver.get_screenshot_as_png() != before, "ten steps changed nothing on the screen")
        # View 4 turns with the marker: its view differs from frame to frame.
        b.press("4")
        view_matrix = "return orbitPage.frames[orbitPage.view.frame].views[3]"
        first_view = b.js(view_matrix)
        b.press("yyyyy")
        check(b.js(view_matrix) != first_view, "view 4 does not turn with the frame")
        # The slider: at each frame's number that frame, and the address with it; the start-up
        # frame just before frame 0.
        check((b.js("return document.getElementById('slider').min"),
               b.js("return document.getElementById('slider').max")) == ("-1", "512"),
              "the slider does not reach from the start-up frame to 512")
        for position, readout, link in [(-1, "start-up frame, view 4", "start"),
                                        (0, "frame 0, view 4", "0"),
                                        (512, "frame 512, view 4", "512"),
                                        (200, "frame 200, view 4", "200")]:
            b.slide(position)
            check(b.readout() == readout, f"the slider at {position} shows {b.readout()!r}")
            try:
                b.wait_for(lambda: b.js("return location.hash") == f"#frame={link}&view=4", "")
            except AssertionError:
                check(False, f"the slider at {position}: the address is "
                      + b.js("return location.hash"))
        # The mouse turns the scene, a view key brings the fixed view back.
        b.js("const c = document.getElementById('canvas');"
             "const e = (t, x, y) => c.dispatchEvent(new PointerEvent(t, {clientX: x, clientY: y,"
             " pointerId: 1, bubbles: true}));"
             "e('pointerdown', 500, 400); e('pointermove', 560, 430); e('pointerup', 560, 430);")
        b.settle()
        check("turned" in b.readout(), "dragging did not turn the view: " + repr(b.readout()))
        b.press("1")
        check(b.readout() == "frame 200, view 1", "a view key after dragging: " + repr(b.readout()))
        b.js("document.getElementById('canvas').dispatchEvent(new WheelEvent('wheel',"
             " {deltaY: -300, bubbles: true, cancelable: true}))")
        b.settle()
        check(b.js("return orbitPage.view.zoom") > 1.5, "the wheel did not zoom in")
        b.press("1")
        check(b.js("return orbitPage.view.zoom") == 1, "a view key did not undo the zoom")
        # The canvas follows the window.
        b.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 640, "height": 480, "deviceScaleFactor": 1, "mobile": False})
        b.wait_for(lambda: b.js("const c = document.getElementById('canvas');"
                                "return c.width == 640 && c.height == 480"),
                   "the canvas did not follow the window to 640x480")
        b.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        # Play advances at the page's rate.
        b.press(" ")
        drawn = b.js("return orbitPage.stats.drawn")
        drawing = b.js("return orbitPage.stats.drawingMs")
        started = b.js("return orbitPage.view.frame")
        time.sleep(2.0)
        b.press(" ")
        steps = (b.js("return orbitPage.view.frame") - started) % b.js("return orbitPage.frames.length")
        fps = b.js("return JSON.parse(document.getElementById('scene').textContent).fps")
        drawn = b.js("return orbitPage.stats.drawn") - drawn
        drawing = (b.js("return orbitPage.stats.drawingMs") - drawing) / max(1, drawn)
        print(f"measure: playing 2 s at {fps} fps: {steps} frames stepped, {drawn} drawn "
              f"({drawn / 2.0:.1f} drawings a second, {drawing:.1f} ms of script and WebGL each)")
        check(steps >= fps, f"play advanced {steps} frames in 2 s at {fps} fps")
        after = b.js("return orbitPage.view.frame")
        time.sleep(0.3)
        check(b.js("return orbitPage.view.frame") == after, "a second space did not pause")
        # The deep link, with the network off.
        b.driver.execute_cdp_cmd("Network.enable", {})
        b.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        b.open(page, "frame=137&view=3")
        check(b.readout() == "frame 137, view 3", "the deep link opens at " + repr(b.readout()))
        check(b.js("return orbitPage.view.frame") == next(
            i for i, f in enumerate(b.js("return orbitPage.frames")) if f["frame"] == 137),
            "the deep link does not draw frame 137")
        resources = b.js("return performance.getEntriesByType('resource').map(r => r.name)")
        check(resources == [], "the page fetched " + repr(resources))
        problem = b.js("return document.getElementById('problem').hidden")
        check(problem, "the page shows a problem: " +
              b.js("return document.getElementById('problem').textContent"))
    except AssertionError as error:  # a wait that ran out: the checks after it cannot be made
        check(False, str(error))
    finally:
        browser.close()
    return 1 if check.failures else 0


# Addresses as people type, paste and cut them short, and what the page shows for each: a field it
# cannot read (a broken %-escape, a frame it does not hold, a view that is none) falls back to the
# start-up frame or view 1, and a field it can read is kept.
OPENED_AT = [
    ("frame=50%", "start-up frame, view 1"),
    ("view=%", "start-up frame, view 1"),
    ("frame=%E0%A4%A", "start-up frame, view 1"),
    ("frame=%E0%A4%A&view=3", "start-up frame, view 3"),
    ("frame=137&view=%", "frame 137, view 1"),
    ("view=%ZZ&frame=200", "frame 200, view 1"),
    ("frame=9999&view=2", "start-up frame, view 2"),
    ("frame=200&view=9", "frame 200, view 1"),
    ("frame=%31%33%37&view=%34", "frame 137, view 4"),  # escapes that decode are read
]
# The address changed on an open page at frame 137, view 3; a field it leaves out is kept.
CHANGED_TO = [
    ("frame=50%", "start-up frame, view 3"),
    ("view=%", "frame 137, view 1"),
    ("frame=%E0%A4%A&view=2", "start-up frame, view 2"),
    ("frame=200&view=%", "frame 200, view 1"),
    ("frame=%", "start-up frame, view 3"),
    ("frame=9999", "start-up frame, view 3"),
]
CHANGED_FROM = "frame=137&view=3"
LIT_PIXELS = 1000  # of the canvas's: the scene at 1024x768 lights tens of thousands


def addresses(page):
    check = Checks()

    def link(readout):
        frame, view = readout.split(", view ")
        return "#frame=" + ("start" if frame == "start-up frame" else frame.split()[1]) + \
            "&view=" + view

    def drew(b, since, fragment, readout):
        """Whether the page drew after since and shows readout, with nothing thrown."""
        try:
            b.wait_for(lambda: b.js("return window.orbitPage && (orbitPage.stats.drawn > arguments[0]"
                                    " || !document.getElementById('problem').hidden"
                                    " || thrown.length > 0)", since), "")
        except AssertionError:
            pass
        check(b.js("return orbitPage.stats.drawn") > since, f"#{fragment}: the page drew nothing")
        b.settle()
        errors = [e["message"] for e in b.driver.get_log("browser") if e["level"] == "SEVERE"]
        errors += b.js("return thrown")
        check(errors == [], f"#{fragment}: the browser logged {errors!r}")
        check(b.js("return document.getElementById('problem').hidden"),
              f"#{fragment}: the page shows a problem: " +
              b.js("return document.getElementById('problem').textContent"))
        check(b.readout() == readout, f"#{fragment}: shows {b.readout()!r}, not {readout!r}")
        lit = b.js("const c = document.getElementById('canvas'), t = document.createElement('canvas');"
                   "t.width = c.width; t.height = c.height;"
                   "const g = t.getContext('2d'); g.drawImage(c, 0, 0);"
                   "const d = g.getImageData(0, 0, t.width, t.height).data; let lit = 0;"
                   "for (let i = 0; i < d.length; i += 4) if (d[i] || d[i + 1] || d[i + 2]) lit++;"
                   "return lit")
        check(lit >= LIT_PIXELS, f"#{fragment}: {lit} pixels of the canvas lit")
        if readout == b.readout():  # the address follows what is shown
            try:
                b.wait_for(lambda: b.js("return location.hash") == link(readout), "")
            except AssertionError:
                check(False, f"#{fragment}: the address is {b.js('return location.hash')!r}")

    browser = Browser()
    try:
        b = browser
        def arrive(fragment):
            b.driver.get("about:blank")
            b.driver.get("file://" + os.path.abspath(page) + "#" + fragment)
            # What the page throws from its handlers from now on, beside the browser's log.
            b.js("window.thrown = []; addEventListener('error', e => thrown.push(e.message))")

        for fragment, readout in OPENED_AT:
            arrive(fragment)
            drew(b, 0, fragment, readout)
        for fragment, readout in CHANGED_TO:
            arrive(CHANGED_FROM)
            drew(b, 0, CHANGED_FROM, "frame 137, view 3")
            since = b.js("return orbitPage.stats.drawn")
            b.js("location.hash = arguments[0]", fragment)
            drew(b, since, CHANGED_FROM + " then #" + fragment, readout)
    except AssertionError as error:  # a wait that ran out: the checks after it cannot be made
        check(False, str(error))
    finally:
        browser.close()
    return 1 if check.failures else 0


def leave(signum, frame):
    raise SystemExit(128 + signum)  # through every finally: the browser is ended first


def main(argv):
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, leave)
    if len(argv) >= 4 and argv[1] == "shots":
        shots(argv[2], argv[3], argv[4:])
        return 0
    if len(argv) == 6 and argv[1] == "picture":
        picture(*argv[2:])
        return 0
    if len(argv) == 3 and argv[1] == "texts":
        texts(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "solids":
        return solids(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "behaviour":
        return behaviour(argv[2])
    if len(argv) == 3 and argv[1] == "addresses":
        return addresses(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
