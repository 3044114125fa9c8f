#!/usr/bin/env python3
"""The web page (build/web/) in headless Chromium against the host build.

    web_test.py --web DIR --nalvi NALVI --screen-dump TOOL --frame-dump TOOL
                --assets DIR --pngread DIR --journeys DIR [--journeys DIR]
                [--picture PNG] CASE
    web_test.py --journeys DIR [--journeys DIR] --list

Each CASE starts its own web server and Chromium. Keys are typed as key
events of a US keyboard (KeyboardEvent.code, key, text)."""

import argparse
import base64
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cdp  # noqa: E402

PASS_FRAMES = 31 * 17 * 2            # one pass of the scroll loop: both messages
FRAME_RATE = 70.0863                 # the VGA's mode 13h refresh, Hz
PASS_SECONDS = PASS_FRAMES / FRAME_RATE
PAGE_SIZE_LIMIT = 200 * 1000         # bytes, before compression
MODE_13H = 0x13
BAND_TOP, BAND_ROWS, WIDTH, HEIGHT = 100, 16, 320, 200
APP = "nalvi.app"
PHONE = (390, 844)                   # CSS pixels, portrait
MESSAGES = ("PLEASE CHANGE NALVI.APP TO YOUR", "NICK.APP! THANKS  -NALVI 98!")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Run:
    """One page in one browser, with a folder for downloads."""

    def __init__(self, options, hold_wasm=False, before_load=None, phone=False, web=None):
        self.options = options
        self.scratch = tempfile.mkdtemp(prefix="nalvi-web-")
        self.downloads = os.path.join(self.scratch, "downloads")
        os.mkdir(self.downloads)
        self.server = cdp.Server(web or options.web, hold_wasm=hold_wasm)
        self.browser = cdp.Browser()
        self.browser.allow_downloads(self.downloads)
        self.page = self.browser.new_page("about:blank")
        self.on_phone = phone
        if phone:
            self.phone()
        if before_load:
            self.page.call("Page.addScriptToEvaluateOnNewDocument", {"source": before_load})
        self.page.navigate(self.server.url)
        self.page.wait_for("document.readyState !== 'loading' && window.nalvi", 20,
                           "the page's script")

    def close(self):
        self.browser.close()
        self.server.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def phone(self, height=PHONE[1]):
        """A phone in portrait with a touch screen; `height`: what the
        on-screen keyboard leaves of it."""
        self.page.call("Emulation.setDeviceMetricsOverride", {
            "width": PHONE[0], "height": height, "deviceScaleFactor": 3, "mobile": True,
            "screenWidth": PHONE[0], "screenHeight": PHONE[1],
            "screenOrientation": {"type": "portraitPrimary", "angle": 0}})
        self.page.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

    def tap(self, selector):
        box = self.page.evaluate(
            "(() => { const r = document.querySelector(%s).getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        point = {"x": box[0], "y": box[1]}
        self.page.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
        self.page.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def soft_key(self, key, vk, commands=None):
        """A key of an on-screen keyboard: named, with no physical key; 229
        (an input method's key) with the editing `commands` it makes."""
        down = {"type": "rawKeyDown", "key": key, "code": "", "windowsVirtualKeyCode": vk}
        if commands:
            down["commands"] = commands
        self.page.call("Input.dispatchKeyEvent", down)
        self.page.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": "",
                                                   "windowsVirtualKeyCode": vk})

    def wait_taken(self, count, timeout=20):
        self.page.wait_for("nalvi.taken >= %d" % count, timeout, "%d keys taken" % count)

    def wait_started(self):
        self.page.wait_for("nalvi.started", 30, "the PC to start")

    def wait_idle(self, timeout=20):
        """The PC waits for a key and its buffer is empty: every key typed so
        far has been taken."""
        self.page.wait_for("nalvi.keyWaiter !== null", timeout, "the program to wait for a key")

    def type(self, keys):
        cdp.type_text(self.page, keys)

    def download(self, name=APP, timeout=20):
        """Clicks the page's download link and returns the downloaded bytes."""
        selector = '[id="file-%s"]' % name
        self.page.wait_for("document.querySelector('%s') !== null" % selector, timeout,
                           "the page to offer %s" % name)
        if self.on_phone:
            self.tap(selector)
        else:
            self.page.click(selector)
        begun = self.browser.wait_event("Browser.downloadWillBegin", timeout=timeout)
        check(begun["suggestedFilename"] == name,
              "the download is named %r, not %r" % (begun["suggestedFilename"], name))
        self.browser.wait_event(
            "Browser.downloadProgress",
            lambda p: p.get("guid") == begun["guid"] and p.get("state") == "completed", timeout)
        with open(os.path.join(self.downloads, name), "rb") as f:
            data = f.read()
        os.remove(os.path.join(self.downloads, name))
        return data

    def canvas(self):
        """The PC's picture as the page last painted it, at its own size:
        (width, height, RGB bytes)."""
        value = self.page.evaluate(
            "(() => { const [w, h, d] = nalvi.picture(), c = {width: w, height: h};"
            " let s = ''; for (let i = 0; i < d.length; i += 4)"
            " s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);"
            " return [c.width, c.height, btoa(s)]; })()")
        return value[0], value[1], base64.b64decode(value[2])

    def frames(self):
        return self.page.evaluate("nalvi.frames")

    def screen_text(self):
        """The rows of the page's text of the screen, for screen readers."""
        return self.page.evaluate("Array.from(document.querySelectorAll('#text > div'),"
                                  " d => d.textContent)")

    def ax_names(self):
        """The names of every node in the page's accessibility tree."""
        nodes = self.page.call("Accessibility.getFullAXTree", timeout=30)["nodes"]
        return [n["name"]["value"] for n in nodes
                if not n.get("ignored") and n.get("name", {}).get("value")]

    def wait_ax(self, text, timeout=20):
        """Waits for a node of the accessibility tree whose name holds `text`."""
        deadline = time.monotonic() + timeout
        while True:
            names = self.ax_names()
            if any(text in name for name in names):
                return names
            if time.monotonic() > deadline:
                raise Failure("no node of the accessibility tree names %r; it has %r" % (
                    text, names[-40:]))
            time.sleep(0.05)

    def wait_ended(self, timeout):
        self.page.wait_for("nalvi.ended", timeout, "the program to end")
        return self.page.evaluate("nalvi.status")


# ---- the host's side ------------------------------------------------------------

def host_app(options, keys):
    """nalvi.app as the host's nalvi writes it for `keys` from a pipe (whose
    end, at the next key wait, ends the run as the interrupt key does)."""
    directory = tempfile.mkdtemp(prefix="nalvi-host-")
    try:
        subprocess.run([options.nalvi], cwd=directory, input=keys.encode("latin-1"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        with open(os.path.join(directory, APP), "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def run_tool(tool, keys, *extra, assets=None):
    """Runs a host tool on the headless PC in a fresh folder (holding the
    shipped data files, as the page's does, when `assets` names them)."""
    directory = tempfile.mkdtemp(prefix="nalvi-host-")
    try:
        keys_path = os.path.join(directory, "keys")
        output = os.path.join(directory, "out")
        with open(keys_path, "wb") as f:
            f.write(keys.encode("latin-1"))
        work = os.path.join(directory, "run")
        os.mkdir(work)
        for name in ("softrock.fnt", "pallette.col") if assets else ():
            shutil.copy(os.path.join(assets, name), work)
        done = subprocess.run([tool, work, keys_path] + [str(e) for e in extra] + [output],
                              stderr=subprocess.PIPE, timeout=120)
        check(done.returncode == 0, "%s failed: %s" % (tool, done.stderr.decode()))
        with open(output, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(directory, ignore_errors=True)


TEXT_COLOURS = [bytes.fromhex(h) for h in (
    "000000 0000AA 00AA00 00AAAA AA0000 AA00AA AA5500 AAAAAA "
    "555555 5555FF 55FF55 55FFFF FF5555 FF55FF FFFF55 FFFFFF").split()]


def render_text(dump):
    """The 720x400 text screen drawn from text memory and the font, as the
    VGA draws mode 3: 9x16 cells, the ninth dot blank except for C0h-DFh,
    which repeat the eighth. Returns (RGB bytes, cursor cell, the cursor's
    colour: the foreground of its cell)."""
    cells, cursor, font = dump[:4000], (dump[4000], dump[4001]), dump[4002:4002 + 4096]
    out = bytearray(720 * 400 * 3)
    for row in range(25):
        for column in range(80):
            c, attribute = cells[2 * (row * 80 + column)], cells[2 * (row * 80 + column) + 1]
            check(attribute < 0x80, "cell %d,%d has the blink bit" % (column, row))
            fg, bg = TEXT_COLOURS[attribute & 15], TEXT_COLOURS[attribute >> 4]
            for line in range(16):
                bits = font[c * 16 + line]
                at = ((row * 16 + line) * 720 + column * 9) * 3
                for dot in range(9):
                    if dot < 8:
                        on = bits & (0x80 >> dot)
                    else:
                        on = 0xC0 <= c <= 0xDF and bits & 1
                    out[at + 3 * dot:at + 3 * dot + 3] = fg if on else bg
    under_cursor = cells[2 * (cursor[1] * 80 + cursor[0]) + 1]
    return bytes(out), cursor, TEXT_COLOURS[under_cursor & 15]


def shown_sizes(shot, box, width, height, colour_at):
    """How many device pixels high each row, and wide each column, of a
    width x height picture shows in the screenshot `shot`, which holds it in
    `box` (left, top, width, height in CSS pixels, device pixel ratio).
    colour_at(x, y) is the picture's pixel (None: not known). A row is measured along a column
    where it differs from both rows beside it: the screenshot's pixels there
    are counted whole where they have its colour, and by their share where
    they blend it with a neighbour's. Also checks that the screenshot holds
    only the picture's colours and blends of two that meet. Returns
    ({row: height}, {column: width}, expected height, expected width)."""
    left, top, shown_width, shown_height, ratio = box
    step = shot.channels

    def pixel(x, y):
        at = (y * shot.width + x) * step
        return tuple(shot.pixels[at:at + 3])

    def measure(count, other, start, scale, sample, colour):
        """sample(i, j): the screenshot at device offset i along the measured
        axis and picture index j across it; colour(r, j): the picture's pixel
        r along it and j across it, None where it may be either of two."""
        sizes = {}
        for r in range(1, count - 1):
            for j in range(other):
                a, b, c = colour(r - 1, j), colour(r, j), colour(r + 1, j)
                if None not in (a, b, c) and a != b and b != c:
                    break
            else:
                continue
            size = 0.0
            first = int(start + (r - 1) * scale) + 1
            last = int(start + (r + 2) * scale) - 1
            for i in range(first, last + 1):
                got = sample(i, j)
                if got == b:
                    size += 1
                    continue
                for n in (a, c):
                    axis = max(range(3), key=lambda k: abs(n[k] - b[k]))
                    share = (got[axis] - n[axis]) / (b[axis] - n[axis])
                    blend = tuple(n[k] + share * (b[k] - n[k]) for k in range(3))
                    if -0.02 <= share <= 1.02 and all(abs(blend[k] - got[k]) <= 2 for k in range(3)):
                        size += min(1.0, max(0.0, share))
                        break
                else:
                    if got not in (a, c):
                        raise Failure("the screenshot at %d along the picture's %d has %s, which "
                                      "is no blend of %s, %s, %s" % (
                                          i, r, bytes(got).hex(), bytes(a).hex(), bytes(b).hex(),
                                          bytes(c).hex()))
            sizes[r] = size
        return sizes

    sx, sy = shown_width * ratio / width, shown_height * ratio / height
    x0, y0 = left * ratio, top * ratio

    def inside(start, scale, j):
        """A device pixel wholly inside the picture's pixel j, or None."""
        first = int(math.ceil(start + j * scale - 1e-6))
        return first if first + 1 <= start + (j + 1) * scale + 1e-6 else None

    def across(start, scale, count, colour):
        return lambda r, j: colour(r, j) if inside(start, scale, j) is not None else None
    # Sampled across the axis through a device pixel wholly inside the
    # picture's pixel there.
    rows = measure(height, width, y0, sy, lambda i, j: pixel(inside(x0, sx, j), i),
                   across(x0, sx, width, lambda r, j: colour_at(j, r)))
    columns = measure(width, height, x0, sx, lambda i, j: pixel(i, inside(y0, sy, j)),
                      across(y0, sy, height, colour_at))
    return rows, columns, sy, sx


def dac_rgb(dac, index):
    return bytes((v * 255 + 31) // 63 for v in dac[3 * index:3 * index + 3])


FRAME_MS = 14268123727 / 1e9          # the PC's frame period, ms (machine/host/pc/retrace.h)


def check_clock(steps, origin):
    """What the page's clock guarantees whatever the load: every step of the
    program is a retrace of its own (frame numbers rise), and none comes
    before its frame's absolute time by performance.now()."""
    for before, after in zip(steps, steps[1:]):
        check(after[0] > before[0], "two steps in frame %d: a wait did not wait" % after[0])
    for frame, at, _ in steps:
        check(at >= origin + frame * FRAME_MS - 0.01,
              "the retrace of frame %d came %.3f ms early" % (
                  frame, origin + frame * FRAME_MS - at))


def finale_steps(run, count, timeout):
    """The first `count` + 1 steps of the finale: [frame, performance.now(), mode]."""
    run.page.wait_for("nalvi.frames.filter(f => f[2] === %d).length > %d" % (MODE_13H, count),
                      timeout, "%d steps of the finale" % count)
    steps = [f for f in run.frames() if f[2] == MODE_13H]
    return steps[:count + 1]


def pass_figures(steps):
    first, last = steps[0], steps[-1]
    seconds = (last[1] - first[1]) / 1000
    dropped = (last[0] - first[0]) - (len(steps) - 1)
    return seconds, dropped


# ---- cases ------------------------------------------------------------------------

def case_journey(options, journey):
    """The journey's keys typed on the page: the download after the form is
    the journey's file, and the host's nalvi writes the same bytes."""
    with Run(options) as run:
        run.wait_started()
        run.type(journey.keys)
        got = run.download()
    check(got == journey.expected, "%s: the download differs from %s:\n%r\n%r" % (
        journey.name, journey.expected_path, got, journey.expected))
    host = host_app(options, journey.keys)
    check(host == got, "%s: the host's nalvi.app differs from the page's" % journey.name)


def case_whole_run(options, journeys):
    """The typical journey to the end: the form's download, the finale's band
    against the host's frame buffer, its pace, the exit status."""
    journey = journeys["typical"]
    dump = run_tool(options.frame_dump, journey.keys + "\r", PASS_FRAMES + 20,
                    assets=options.assets)
    dac, bands = dump[:768], dump[768:]
    band_size = BAND_ROWS * WIDTH
    host_bands = set()
    for at in range(0, len(bands), band_size):
        band = bands[at:at + band_size]
        host_bands.add(b"".join(dac_rgb(dac, i) for i in band))
    background = dac_rgb(dac, 0)

    with Run(options) as run:
        run.wait_started()
        run.type(journey.keys)
        check(run.download() == journey.expected, "the form's download differs")
        run.type("\r")
        run.page.wait_for("nalvi.frames.filter(f => f[2] === %d).length > 200" % MODE_13H, 20,
                          "the finale")
        width, height, pixels = run.canvas()
        check((width, height) == (WIDTH, HEIGHT),
              "the canvas is %dx%d in mode 13h, not 320x200" % (width, height))
        band = pixels[BAND_TOP * WIDTH * 3:(BAND_TOP + BAND_ROWS) * WIDTH * 3]
        check(band in host_bands, "the canvas's band equals the host's at no frame")
        outside = pixels[:BAND_TOP * WIDTH * 3] + pixels[(BAND_TOP + BAND_ROWS) * WIDTH * 3:]
        check(outside == background * (len(outside) // 3),
              "the canvas outside the band is not colour 0")

        # One pass from the first step of the finale, by the page's own clock.
        # The 1% figure is a benchmark's (target web_pace): how late the
        # browser's timers fire depends on the machine's load. Here: the
        # clock's guarantees, and a bound only a broken clock would miss.
        steps = finale_steps(run, PASS_FRAMES, PASS_SECONDS * 2 + 20)
        check_clock(steps, run.page.evaluate("nalvi.origin"))
        seconds, dropped = pass_figures(steps)
        print("one pass: %.4f s (%.2f%% off %.4f s), %d frames of the clock dropped" % (
            seconds, 100 * (seconds / PASS_SECONDS - 1), PASS_SECONDS, dropped))
        check(seconds <= PASS_SECONDS * 1.5,
              "one pass took %.3f s; at the display's pace it takes %.3f s" % (
                  seconds, PASS_SECONDS))

        run.type("\r")
        status = run.wait_ended(PASS_SECONDS * 2 + 20)
        check(status == 0, "the program ended with status %s, not 0" % status)
        check(run.page.evaluate("nalvi.report") == "", "a report on a good run")


def case_screen(options, journeys):
    """During the form the canvas holds the host's text screen, drawn by this
    test from text memory and the font; the page shows it at 4:3 without
    blending pixels."""
    journey = journeys["typical"]
    keys = journey.keys[:journey.keys.index("\r", journey.keys.index("\r") + 1) + 1] + "abc"
    expected, (cursor_column, cursor_row), cursor_colour = render_text(
        run_tool(options.screen_dump, keys))
    with Run(options) as run:
        run.wait_started()
        run.type(keys)
        run.wait_idle()
        width, height, pixels = run.canvas()
        check((width, height) == (720, 400), "the picture is %dx%d in text mode" % (width, height))
        for y in range(400):
            for x in range(720):
                at = (y * 720 + x) * 3
                if pixels[at:at + 3] == expected[at:at + 3]:
                    continue
                # The cursor's two lines blink: either picture is the screen.
                if (x // 9, y // 16) == (cursor_column, cursor_row) and y % 16 in (13, 14):
                    continue
                raise Failure("canvas pixel %d,%d (cell %d,%d) is %s, the screen has %s" % (
                    x, y, x // 9, y // 16, pixels[at:at + 3].hex(), expected[at:at + 3].hex()))

        # The page as a person sees it: the canvas scaled to 4:3.
        box = run.page.evaluate("(() => { const r = document.getElementById('screen')"
                                ".getBoundingClientRect(); return [r.left, r.top, r.width,"
                                " r.height, devicePixelRatio]; })()")
        left, top, shown_width, shown_height, ratio = box
        check(abs(shown_width / shown_height - 4 / 3) < 0.01,
              "the screen is shown at %.0fx%.0f, not 4:3" % (shown_width, shown_height))
        # No row of keys the on-screen keyboard lacks on a desktop.
        check(run.page.evaluate("getComputedStyle(document.getElementById('extra')).display")
              == "none", "the touch keys show on a desktop")
        sys.path.insert(0, options.pngread)
        import pngread
        png = run.page.screenshot()
        shot = pngread.decode(png)

        # Sharp: each of the PC's rows and columns as high and as wide as
        # the others, within a fraction of a device pixel.
        def colour_at(x, y):
            if (x // 9, y // 16) == (cursor_column, cursor_row) and y % 16 in (13, 14):
                return None                       # the blinking cursor
            return tuple(expected[(y * 720 + x) * 3:(y * 720 + x) * 3 + 3])
        rows, columns, high, wide = shown_sizes(shot, box, 720, 400, colour_at)
        worst_row = max(abs(h - high) for h in rows.values())
        worst_column = max(abs(w - wide) for w in columns.values())
        print("rows %.3f px high: %d measured, the furthest %.3f off; columns %.3f px wide: "
              "%d measured, the furthest %.3f off" % (
                  high, len(rows), worst_row, wide, len(columns), worst_column))
        check(len(rows) > 100 and len(columns) > 200, "too few rows and columns measured")
        check(worst_row < 0.3 and worst_column < 0.3,
              "rows or columns of the PC's screen are shown unequally large")
    if options.picture:
        with open(options.picture, "wb") as f:
            f.write(png)
        print("the page as checked: %s" % options.picture)


def case_interrupt(options, journeys, how):
    """The interrupt key during the form: status 255, and a download of what
    was entered, as the host writes it for the same keys."""
    journey = journeys["typical"]
    keys = journey.keys[:journey.keys.index("\r", journey.keys.index("\r") + 1) + 1] + "ab"
    with Run(options) as run:
        run.wait_started()
        run.type(keys)
        if how == "ctrl_c":
            run.type("\x03")
        else:
            run.page.key("ControlLeft", "Control", modifiers=cdp.CTRL, vk=17)
            run.page.key("Pause", "Cancel", modifiers=cdp.CTRL, vk=3)
        status = run.wait_ended(20)
        check(status == 255, "the interrupt key ended the program with %s, not 255" % status)
        got = run.download()
    host = host_app(options, keys + "\x03")
    check(got == host, "the download after the interrupt differs from the host's file:\n"
          "%r\n%r" % (got, host))
    check(got.startswith(b"General Info\r\n"), "the download holds no form: %r" % got)


def case_focus(options, journeys):
    """Keys go to the PC only while its screen has the focus: with the
    download link focused, a key is the browser's; back on the screen, keys
    reach the PC again."""
    journey = journeys["typical"]
    with Run(options) as run:
        run.wait_started()
        run.type(journey.keys)
        run.wait_idle()
        run.page.wait_for("document.querySelector('[id=\"file-%s\"]') !== null" % APP, 20,
                          "the page to offer %s" % APP)
        taken = run.page.evaluate("nalvi.taken")
        check(taken > 0, "the PC took none of the journey's keys")
        run.page.evaluate("document.getElementById('file-%s').focus(), true" % APP)
        run.page.evaluate("window.seen = 0; document.addEventListener('keydown',"
                          " e => { if (!e.defaultPrevented) seen++; }), true")
        run.type("x")
        check(run.page.evaluate("nalvi.taken") == taken,
              "the PC took a key while the download link had the focus")
        check(run.page.evaluate("seen") == 1, "the browser did not get the key")
        run.page.evaluate("document.getElementById('screen').focus(), true")
        run.type("\r")
        run.page.wait_for("nalvi.frames.some(f => f[2] === %d)" % MODE_13H, 20,
                          "the finale after Enter on the screen")
        check(run.page.evaluate("nalvi.taken") == taken + 1,
              "the PC did not take Enter on its screen")


def case_leave(options, journeys):
    """Leaving the page during the form is asked about first; staying loses
    nothing. Once the file is offered, the page is left without a question."""
    journey = journeys["typical"]
    split = len(journey.keys) // 2
    with Run(options) as run:
        run.wait_started()
        run.type(journey.keys[:split])
        away = run.server.url + "?left"
        leave = "setTimeout(() => { location.href = %r; }), true" % away
        run.page.evaluate(leave)
        dialog = run.browser.wait_event("Page.javascriptDialogOpening", timeout=10)
        check(dialog.get("type") == "beforeunload", "the page asked %r" % dialog)
        run.page.call("Page.handleJavaScriptDialog", {"accept": False})
        check(run.page.evaluate("nalvi.started && !nalvi.ended"), "the page was left")
        run.type(journey.keys[split:])
        got = run.download()
        check(got == journey.expected, "the file differs after staying:\n%r" % got)
        run.page.evaluate(leave)
        # A question would come before the navigation it holds up.
        run.browser.wait_event("Page.frameNavigated",
                               lambda p: p["frame"].get("url") == away, timeout=10)
        asked = [e for e in run.browser.events if e.get("method") == "Page.javascriptDialogOpening"]
        check(not asked, "the page asked again with no file open: %r" % asked)


def case_early_keys(options, journeys):
    """Keys typed before the module has loaded are kept, in order."""
    journey = journeys["typical"]
    split = journey.keys.index("\r", journey.keys.index("\r") + 1) + 1
    with Run(options, hold_wasm=True) as run:
        run.type(journey.keys[:split])
        waiting = run.page.evaluate("nalvi.started ? -1 : nalvi.waiting.length")
        check(waiting == split, "%s keys wait before the start, not %d" % (waiting, split))
        run.server.release()
        run.wait_started()
        run.type(journey.keys[split:])
        got = run.download()
    check(got == journey.expected, "keys typed before the start were lost:\n%r" % got)


def case_background(options, journeys):
    """A page in a background tab, where the browser slows its timers: the
    second half of the form typed there and the finale begun there, slower
    meanwhile at most; back at the display's pace when shown again; no key
    and no byte of the file lost."""
    journey = journeys["typical"]
    split = len(journey.keys) // 2
    with Run(options) as run:
        run.wait_started()
        run.type(journey.keys[:split])
        other = run.browser.new_page("about:blank")
        other.bring_to_front()
        run.page.wait_for("document.visibilityState === 'hidden'", 10,
                          "the page to be hidden behind the other tab")
        run.type(journey.keys[split:])
        run.type("\r")
        run.page.wait_for("nalvi.frames.some(f => f[2] === %d)" % MODE_13H, 60,
                          "the finale in the background tab")
        # A few steps in the background, at the browser's slowed timers.
        hidden_from = run.page.evaluate("[nalvi.retraces, performance.now()]")
        run.page.wait_for("nalvi.retraces >= %d" % (hidden_from[0] + 3), 30,
                          "three steps in the background")
        hidden_to = run.page.evaluate("[nalvi.retraces, performance.now()]")
        run.page.bring_to_front()
        run.page.wait_for("document.visibilityState === 'visible'", 10, "the page to be shown")
        shown = run.page.evaluate("[nalvi.frames.length, nalvi.retraces]")
        # Two seconds of the display's frames once shown again.
        run.page.wait_for("nalvi.retraces >= %d" % (shown[1] + 141), 20,
                          "the finale to go on when shown again")
        steps = [f for f in run.frames()[shown[0]:] if f[2] == MODE_13H]
        check_clock(steps, run.page.evaluate("nalvi.origin"))
        # The first steps may still be the background's slow ones.
        steps = steps[10:]
        hidden_rate = (hidden_to[0] - hidden_from[0]) / (hidden_to[1] - hidden_from[1]) * 1000
        shown_rate = (len(steps) - 1) / (steps[-1][1] - steps[0][1]) * 1000
        print("retraces a second: %.1f hidden, %.2f shown again" % (hidden_rate, shown_rate))
        # Never faster than the display (check_clock); clearly not at the
        # background's pace any more.
        check(shown_rate > FRAME_RATE / 2,
              "shown again, the finale runs at %.2f frames a second, not %.2f" % (
                  shown_rate, FRAME_RATE))
        run.type("\r")
        status = run.wait_ended(PASS_SECONDS * 3 + 30)
        check(status == 0, "the program ended with status %s, not 0" % status)
        got = run.download()
    check(got == journey.expected, "the file differs after the background tab:\n%r" % got)


def case_error_report(options, journeys):
    """A file system that refuses nalvi.app (a folder of that name): the
    run-time error report with DOS error 5 on the page, the line that says
    why beside it, and that status."""
    before = ("window.Module = { preRun: [function () { FS.mkdir('%s'); }] };" % APP)
    with Run(options, before_load=before) as run:
        status = run.wait_ended(30)
        report = run.page.evaluate("nalvi.report")
        errors = run.page.evaluate("nalvi.errors")
        shown = run.page.evaluate("(() => { const r = document.getElementById('report');"
                                  " return r.hidden ? '' : r.textContent; })()")
    check(status == 5, "the program ended with status %s, not 5" % status)
    found = re.fullmatch(r"Runtime error 005 at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n", report)
    check(found, "the report is %r" % report)
    # The location is the failing call's offset in the module.
    offset = int(found.group(1) + found.group(2), 16)
    size = os.path.getsize(os.path.join(options.web, "nalvi.wasm"))
    check(0 < offset < size, "the report's location %X is no offset in nalvi.wasm (%d bytes)" % (
        offset, size))
    check(errors == "nalvi: %s: access denied (a directory)\n" % APP,
          "the line beside the report is %r" % errors)
    check(shown == report + errors, "the page shows %r, not the report and why" % shown)


# In the page: the module's sharp scaling of its whole screen to each size
# against the same worked out here from the screen's pixels (each canvas
# pixel covers its share of the PC's pixels; where it covers two, their
# colours are mixed by shares of 256), then the page's own size again.
SCALED_AGAINST_SCREEN = """(sizes => {
  const w = Module._web_screen_width(), h = Module._web_screen_height();
  const screen = HEAPU8.slice(Module._web_screen_pixels(), Module._web_screen_pixels() + w * h * 4);
  function spans(from, to) {
    const out = [];
    for (let i = 0; i < to; ++i) {
      const first = Math.floor(i * from / to), cut = (first + 1) * to - i * from;
      out.push([first, Math.min(from, first + 1), cut >= from ? 256 : Math.round(cut * 256 / from)]);
    }
    return out;
  }
  const mix = (a, b, k) => Math.floor((a * k + b * (256 - k) + 128) / 256);
  const faults = [];
  for (const [sw, sh] of sizes) {
    if (Module._web_scale_to(sw, sh) !== 1) { faults.push('size ' + sw + 'x' + sh + ' refused'); continue; }
    const at = Module._web_scale(0, h);
    if (Module._web_scaled_top() !== 0 || Module._web_scaled_bottom() !== sh)
      faults.push(sw + 'x' + sh + ': rows ' + Module._web_scaled_top() + '-' + Module._web_scaled_bottom());
    const got = HEAPU8.subarray(at, at + sw * sh * 4), across = spans(w, sw), down = spans(h, sh);
    let wrong = 0, first = null;
    for (let y = 0; y < sh; ++y) {
      const [r0, r1, ky] = down[y];
      for (let x = 0; x < sw; ++x) {
        const [c0, c1, kx] = across[x];
        for (let c = 0; c < 3; ++c) {
          const p = (r, q) => screen[(Math.min(r, h - 1) * w + Math.min(q, w - 1)) * 4 + c];
          const want = mix(mix(p(r0, c0), p(r0, c1), kx), mix(p(r1, c0), p(r1, c1), kx), ky);
          if (got[(y * sw + x) * 4 + c] !== want) { if (!first) first = [x, y, c, got[(y * sw + x) * 4 + c], want]; ++wrong; }
        }
      }
    }
    if (wrong) faults.push(sw + 'x' + sh + ': ' + wrong + ' wrong, first at x, y, colour, got, want ' + first);
  }
  window.dispatchEvent(new Event('resize'));
  return faults;
})(%s)"""

# Canvas sizes (device pixels) for each screen: its own, whole multiples,
# a pixel more than its own (nearly every row and column mixes two), the
# page's usual 904x678, and larger than any display.
SCALED_SIZES = {(720, 400): [(720, 400), (1440, 800), (721, 401), (904, 678), (1000, 750), (3000, 2250)],
                (320, 200): [(320, 200), (960, 600), (321, 201), (904, 678), (1000, 750), (3000, 2250)]}


def case_scaling(options, journeys):
    """The module's sharp scaling, in text mode during the form and in mode
    13h during the finale, against the screen's pixels scaled here."""
    journey = journeys["typical"]
    with Run(options) as run:
        run.wait_started()
        run.type(journey.keys[:journey.keys.index("\r") + 1] + "ab")
        run.wait_idle()
        for mode in ("text", "graphics"):
            if mode == "graphics":
                run.type(journey.keys[journey.keys.index("\r") + 1:])
                run.download()
                run.type("\r")
                run.page.wait_for("nalvi.frames.some(f => f[2] === %d)" % MODE_13H, 20, "the finale")
            size = tuple(run.page.evaluate("[Module._web_screen_width(), Module._web_screen_height()]"))
            check(size in SCALED_SIZES, "the %s screen is %dx%d" % (mode, size[0], size[1]))
            faults = run.page.evaluate(SCALED_AGAINST_SCREEN % json.dumps(SCALED_SIZES[size]), 120)
            check(not faults, "%s mode: %s" % (mode, "; ".join(faults)))


def case_size(options, journeys):
    """The whole page, before compression, within its size goal."""
    sizes = {name: os.path.getsize(os.path.join(options.web, name))
             for name in sorted(os.listdir(options.web))}
    total = sum(sizes.values())
    print("page: %s; %d bytes in all" % (", ".join("%s %d" % kv for kv in sizes.items()), total))
    check(set(sizes) == {"index.html", "nalvi.js", "nalvi.wasm", "manifest.webmanifest",
                         "icon.svg", "sw.js"},
          "build/web holds %s" % sorted(sizes))
    check(total <= PAGE_SIZE_LIMIT, "the page is %d bytes, more than %d" % (total, PAGE_SIZE_LIMIT))


# ---- touch devices, screen readers, offline -------------------------------------

def soft_keyboard_answer(run, index, answer):
    """Types one answer as an on-screen keyboard sends it, in one of three
    ways by `index`: committed text; an input method's composition, then its
    commit; text with two characters too many, taken back by the input's
    deletion (key 229) and by the keyboard's Backspace. Then its Enter."""
    page = run.page
    way = index % 3
    if way == 0 and answer:
        page.call("Input.insertText", {"text": answer})
    elif way == 1 and answer:
        for end in range(1, len(answer) + 1, 2):
            page.call("Input.imeSetComposition",
                      {"text": answer[:end], "selectionStart": end, "selectionEnd": end})
        page.call("Input.insertText", {"text": answer})
    elif way == 2:
        page.call("Input.insertText", {"text": answer + "xy"})
        run.soft_key("Unidentified", 229, ["deleteBackward"])
        run.soft_key("Backspace", 8)
    run.soft_key("Enter", 13)


def case_touch(options, journeys):
    """A phone in portrait: the picture as wide as the screen, the keys the
    on-screen keyboard lacks shown; a tap brings the keyboard up (the page's
    input takes the focus); the typical journey typed as the keyboard and an
    input method send it; the download is the journey's file. With the
    keyboard up, the page scrolls the cursor's row into what is left."""
    journey = journeys["typical"]
    with Run(options, phone=True) as run:
        run.wait_started()
        shown = run.page.evaluate(
            "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height, innerWidth,"
            " getComputedStyle(document.getElementById('extra')).display]; })()")
        check(shown[0] == 0 and shown[1] == 0 and abs(shown[2] - PHONE[0]) < 0.5,
              "in portrait the screen is at %r, not as wide as the page (%d)" % (shown, PHONE[0]))
        check(abs(shown[2] / shown[3] - 4 / 3) < 0.01, "the screen is not 4:3: %r" % shown)
        check(shown[5] != "none", "no row of keys on a touch screen")
        run.tap("#screen")
        check(run.page.evaluate("document.activeElement.id") == "keys",
              "a tap left the focus on %r, not the page's input" %
              run.page.evaluate("document.activeElement.id"))

        # The on-screen keyboard takes the lower part of the page.
        run.phone(height=150)
        run.page.wait_for(
            "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
            " const row = (Module._web_cursor() >> 8) + 1;"
            " return scrollY > 0 && r.top + r.height * row / 25 <= innerHeight + 0.5; })()", 10,
            "the cursor's row scrolled above the keyboard")
        run.phone()

        answers = journey.keys.split("\r")[:-1]
        check("".join(a + "\r" for a in answers) == journey.keys,
              "the journey is not answers ended by Enter")
        for index, answer in enumerate(answers):
            soft_keyboard_answer(run, index, answer)
        got = run.download()
    check(got == journey.expected, "the download after the on-screen keyboard differs:\n%r\n%r" % (
        got, journey.expected))


def case_touch_keys(options, journeys):
    """The keys the on-screen keyboard lacks, tapped: Esc erases the line,
    Ctrl-D and Ctrl-F type back the text it held, Ctrl-C interrupts; the
    download is the host's file for the same keys, and the status 255."""
    with Run(options, phone=True) as run:
        run.wait_started()
        run.tap("#screen")
        run.page.call("Input.insertText", {"text": "abc"})
        for label in ("Esc", "Ctrl-D", "Ctrl-F"):
            run.tap("#extra button:nth-child(%d)" % ("Esc Ctrl-D Ctrl-F".split().index(label) + 1))
        run.wait_taken(6)
        check(run.page.evaluate("document.activeElement.id") == "keys",
              "a tap on a key took the focus from the page's input")
        try:
            run.page.wait_for("document.querySelectorAll('#text > div')[15].textContent"
                              ".endsWith('Real name:abc')", 10)
        except cdp.CdpError:
            raise Failure("after abc, Esc, Ctrl-D, Ctrl-F the row is %r" % run.screen_text()[15])
        run.soft_key("Enter", 13)
        run.page.call("Input.insertText", {"text": "ab"})
        run.tap("#extra button:nth-child(4)")
        status = run.wait_ended(20)
        check(status == 255, "Ctrl-C ended the program with %s, not 255" % status)
        got = run.download()
    host = host_app(options, "abc\x1b\x04\x06\rab\x03")
    check(got == host, "the download differs from the host's file for the same keys:\n%r\n%r" % (
        got, host))


def host_rows(dump):
    """The text screen of a screen dump as rows of text, trailing spaces cut,
    None for a row that holds one of the PC's symbols below 20h."""
    cells = dump[:4000]
    rows = []
    for row in range(25):
        codes = bytes(cells[2 * (row * 80 + c)] for c in range(80))
        rows.append(None if any(b < 32 or b == 127 for b in codes)
                    else codes.decode("cp437").rstrip())
    return rows


def case_screen_reader(options, journeys):
    """The accessibility tree holds the screen's text as the PC has it: the
    question being answered, said politely when it is asked, and the answer
    as typed; during the finale its two messages, said when it begins; at
    the end the credit line. The canvas meanwhile shows the same as ever."""
    journey = journeys["typical"]
    first, second = journey.keys.split("\r")[:2]
    said = "document.getElementById('said').textContent"
    with Run(options) as run:
        run.wait_started()
        run.wait_ax("Real name:")
        run.page.wait_for("%s === 'Real name:'" % said, 10, "the first question said")
        run.type(first[:3])
        run.wait_ax("Real name:" + first[:3])
        run.type(first[3:] + "\r")
        run.page.wait_for("%s === 'Nick:'" % said, 10, "the second question said")
        run.type(second[:2])
        run.wait_idle()
        names = run.wait_ax("Nick:" + second[:2])
        check(any("Real name:" + first in name for name in names),
              "the first answer is not in the accessibility tree")
        expected = host_rows(run_tool(options.screen_dump, first + "\r" + second[:2]))
        got = run.screen_text()
        for row, (text, want) in enumerate(zip(got, expected)):
            check(want is None or text == want,
                  "row %d of the page's text is %r, the host's screen has %r" % (row + 1, text, want))

        run.type(second[2:] + "\r" + "\r".join(journey.keys.split("\r")[2:]))
        run.download()
        run.type("\r")
        for message in MESSAGES:
            run.wait_ax(message, 30)
        check(run.page.evaluate(said) == " ".join(MESSAGES),
              "the finale is said as %r" % run.page.evaluate(said))
        check(run.page.evaluate("nalvi.frames.some(f => f[2] === %d)" % MODE_13H),
              "the messages are there before the finale")
        run.type("\r")
        run.wait_ended(PASS_SECONDS * 2 + 20)
        run.wait_ax("BY PelgravoN")
        check(run.page.evaluate(said) == "BY PelgravoN",
              "the end is said as %r" % run.page.evaluate(said))


def case_offline(options, journeys):
    """After one visit the page opens and runs with the server unreachable;
    a new version of the files, once seen online, replaces the kept one."""
    journey = journeys["typical"]
    keep = "caches.keys().then(k => k.filter(n => n.startsWith('nalvi-')))"
    scratch = tempfile.mkdtemp(prefix="nalvi-web-files-")
    try:
        web = os.path.join(scratch, "web")
        shutil.copytree(options.web, web)
        with Run(options, web=web) as run:
            run.wait_started()
            run.page.wait_for("navigator.serviceWorker.controller !== null", 20,
                              "the service worker to take the page")
            kept = run.page.wait_for(keep + ".then(k => k.length === 1 && k)", 20, "the kept files")
            count = run.page.evaluate("caches.open(%s).then(c => c.keys()).then(r => r.length)"
                                      % json.dumps(kept[0]))
            check(count == 6, "%d files kept, not the page's 6" % count)

            def reload():
                # The old page is marked, so the wait is for the new one.
                run.page.evaluate("window.old = true")
                run.page.call("Page.reload", {"ignoreCache": True})
                run.page.wait_for("!window.old && document.readyState === 'complete' &&"
                                  " window.nalvi && nalvi.started", 30,
                                  "the page to load and start again")

            run.server.refuse(True)
            check(run.page.evaluate("fetch('nalvi.js?probe').then(() => 'served',"
                                    " () => 'refused')") == "served",
                  "the kept files are not served")
            reload()
            run.type(journey.keys)
            got = run.download()
            check(got == journey.expected, "offline, the download differs:\n%r" % got)

            # A new build: other files, another version.
            run.server.refuse(False)
            with open(os.path.join(web, "index.html")) as f:
                page = f.read()
            with open(os.path.join(web, "index.html"), "w") as f:
                f.write(page.replace("<title>nalvi</title>", "<title>nalvi, next</title>"))
            with open(os.path.join(web, "sw.js")) as f:
                worker = f.read()
            check(kept[0] in worker, "sw.js does not name its version %s" % kept[0])
            with open(os.path.join(web, "sw.js"), "w") as f:
                f.write(worker.replace(kept[0], kept[0] + "-next"))
            reload()
            run.page.wait_for(keep + ".then(k => k.length === 1 && k[0] === %s)"
                              % json.dumps(kept[0] + "-next"), 30,
                              "the new version kept instead of the old")
            run.server.refuse(True)
            reload()
            title = run.page.evaluate("document.title")
            check(title == "nalvi, next", "offline after the update the page is %r" % title)
            run.type(journey.keys)
            check(run.download() == journey.expected, "the new version's download differs")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def case_installable(options, journeys):
    """The browser finds the page installable: its manifest read, no error."""
    with Run(options) as run:
        run.wait_started()
        run.page.wait_for("navigator.serviceWorker.controller !== null", 20,
                          "the service worker to take the page")
        manifest = run.page.call("Page.getAppManifest")
        check(not manifest.get("errors"), "the manifest has errors: %r" % manifest.get("errors"))
        parsed = json.loads(manifest["data"])
        check(parsed["name"] == "nalvi" and parsed["display"] == "standalone",
              "the manifest says %r" % parsed)
        errors = run.page.call("Page.getInstallabilityErrors")["installabilityErrors"]
        check(not errors, "the page is not installable: %r" % errors)


def bench_pace(options, journeys, passes=3):
    """Benchmark, not a test: the finale's pace on the page, pass by pass,
    against one pass at the display's 70.086 Hz (15.04 s) within 1%."""
    journey = journeys["typical"]
    with Run(options) as run:
        run.wait_started()
        run.type(journey.keys)
        run.download()
        run.type("\r")
        steps = finale_steps(run, PASS_FRAMES * passes, PASS_SECONDS * passes * 2 + 20)
        check_clock(steps, run.page.evaluate("nalvi.origin"))
    for n in range(passes):
        seconds, dropped = pass_figures(steps[n * PASS_FRAMES:(n + 1) * PASS_FRAMES + 1])
        off = 100 * (seconds / PASS_SECONDS - 1)
        print("pass %d: %.4f s (%+.2f%% off %.4f s, %s), %d frames of the clock dropped" % (
            n + 1, seconds, off, PASS_SECONDS, "within 1%" if abs(off) <= 1 else "NOT within 1%",
            dropped))


BENCHES = {"pace": bench_pace}

CASES = {
    "whole_run": case_whole_run,
    "screen": case_screen,
    "scaling": case_scaling,
    "interrupt.ctrl_c": lambda o, j: case_interrupt(o, j, "ctrl_c"),
    "interrupt.ctrl_break": lambda o, j: case_interrupt(o, j, "ctrl_break"),
    "early_keys": case_early_keys,
    "focus": case_focus,
    "leave": case_leave,
    "background": case_background,
    "error_report": case_error_report,
    "size": case_size,
    "touch": case_touch,
    "touch_keys": case_touch_keys,
    "screen_reader": case_screen_reader,
    "offline": case_offline,
    "installable": case_installable,
}


def load_journeys(directories, journeys_module):
    found = {}
    for directory in directories:
        for name in journeys_module.names(directory):
            found[name] = journeys_module.load(directory, name)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web")
    parser.add_argument("--nalvi")
    parser.add_argument("--screen-dump")
    parser.add_argument("--frame-dump")
    parser.add_argument("--assets", help="the folder of the shipped data files")
    parser.add_argument("--pngread", help="the folder of pngread.py and journeys.py")
    parser.add_argument("--journeys", action="append", default=[])
    parser.add_argument("--picture", help="where the screen case writes the page it checked")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    options = parser.parse_args()
    sys.path.insert(0, options.pngread or os.path.join(os.path.dirname(__file__), "..", "dos"))
    import journeys as journeys_module
    journeys = load_journeys(options.journeys, journeys_module)
    names = sorted(CASES) + ["journey." + name for name in sorted(journeys)]
    if options.list:
        print("\n".join(names))
        return 0
    if options.case in BENCHES:
        try:
            BENCHES[options.case](options, journeys)
        except (Failure, cdp.CdpError) as e:
            print("FAIL %s: %s" % (options.case, e), file=sys.stderr)
            return 1
        return 0
    if options.case not in names:
        print("unknown case %r; cases: %s" % (options.case, " ".join(names)), file=sys.stderr)
        return 2
    try:
        if options.case.startswith("journey."):
            case_journey(options, journeys[options.case[len("journey."):]])
        else:
            CASES[options.case](options, journeys)
    except (Failure, cdp.CdpError) as e:
        print("FAIL %s: %s" % (options.case, e), file=sys.stderr)
        return 1
    print("ok %s" % options.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
