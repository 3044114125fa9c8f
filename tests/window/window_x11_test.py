#!/usr/bin/env python3
"""The real `nalvi --window` in a real X server (Xvfb), typed with xdotool.

    window_x11_test.py --nalvi NALVI --record NALVI_RECORD --x11-window TOOL
                       --assets DIR --journeys DIR --harness DIR CASE
    window_x11_test.py --list

Each CASE starts its own X display. What the window shows is compared with
the PC's screen as the recording tool draws it from the headless PC (whose
pixels the program tests hold against an independent rendering), scaled by
nearest neighbour into the place the window gives it. Every wait has a
deadline.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# (Alt+Enter's full screen needs a window manager, which Xvfb has not: the
# window tests on SDL's offscreen driver check it.)
CASES = ["journey", "close_keeps_file", "signals_keep_file", "display_lost",
         "screenshot_folder_unwritable", "no_display", "end_shown", "row_heights",
         "desktop_entry"]

# The window at first: the text screen at 4:3.
WINDOW_WIDTH, WINDOW_HEIGHT = 720, 540
TEXT_WIDTH, TEXT_HEIGHT = 720, 400
MENU_KEYS = 60          # the typical journey's keys up to the position menu


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def journey_keys(path):
    """The journeys' key format as a list of keys: one character, or "\\r"."""
    text = read(path).decode("latin-1")
    keys, i = [], 0
    while i < len(text):
        c = text[i]
        i += 1
        if c in "\r\n":
            continue
        if c == "\\":
            e = text[i]
            i += 1
            if e == "r":
                c = "\r"
            elif e == "b":
                c = "\b"
            elif e == "\\":
                c = "\\"
            elif e == "x":
                c = chr(int(text[i:i + 2], 16))
                i += 2
            else:
                raise Failure("bad escape in %s" % path)
        keys.append(c)
    return keys


class Window:
    """One `nalvi --window` on a display, in a scratch directory."""

    def __init__(self, args, display, env=None):
        self.args = args
        self.display = display
        self.root = tempfile.mkdtemp(prefix="nalvi-window-")
        for name in ("softrock.fnt", "pallette.col"):
            source = os.path.join(args.assets, name)
            if os.path.exists(source):
                shutil.copy(source, self.root)
        self.env = display.env() if display else dict(os.environ)
        # In a sanitizer build: what D-Bus keeps for the process is no leak of ours.
        self.env.setdefault("LSAN_OPTIONS", "print_suppressions=0:suppressions=" + os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "lsan.supp"))
        self.env.update(env or {})
        self.stderr_path = os.path.join(self.root, "stderr.txt")
        self.process = None
        self.window = None

    def start(self, timeout=20.0, stdout=subprocess.DEVNULL, command=None, cwd=None):
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(command or [self.args.nalvi, "--window"],
                                        cwd=cwd or self.root, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=stdout,
                                        stderr=self.stderr)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure("nalvi ended before its window showed (status %s): %s"
                              % (self.process.returncode, self.stderr_text()))
            ids = self.xdotool("search", "--pid", str(self.process.pid), "--name", "^nalvi$",
                               check=False).split()
            if ids:
                self.window = ids[0]
                self.xdotool("windowfocus", "--sync", self.window)
                return self
            time.sleep(0.05)
        raise Failure("no nalvi window after %.0f s" % timeout)

    def stderr_text(self):
        return read(self.stderr_path).decode("utf-8", "replace")

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)
            raise Failure("nalvi still running after %.0f s" % timeout)

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(5)
        if self.process is not None:
            self.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- keys

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool"] + list(args), env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        if check and result.returncode != 0:
            raise Failure("xdotool %s: %s" % (" ".join(args), result.stderr.decode().strip()))
        return result.stdout.decode()

    def type_keys(self, keys):
        """Printable runs with xdotool type, Enter and the others by name."""
        text = ""
        for c in keys + [None]:
            if c is not None and 32 <= ord(c) < 127:
                text += c
                continue
            for i in range(0, len(text), 16):
                self.xdotool("type", "--delay", "10", "--", text[i:i + 16])
            text = ""
            if c is None:
                break
            names = {"\r": "Return", "\b": "BackSpace", "\x1b": "Escape"}
            name = names.get(c) or "ctrl+" + chr(ord(c) + 96)
            self.xdotool("key", name)

    # ---- the screen

    def title(self):
        return self.xdotool("getwindowname", self.window).rstrip("\n")

    def wait_for_end(self, status, timeout=60.0):
        """Until the title says the run has ended with `status`; then the
        window must stay until a key."""
        wanted = "nalvi: the run has ended, status %d" % status
        deadline = time.monotonic() + timeout
        while not self.title().startswith(wanted):
            if self.process.poll() is not None:
                raise Failure("nalvi ended (status %d) before a key closed its window: %s"
                              % (self.process.returncode, self.stderr_text()))
            if time.monotonic() > deadline:
                raise Failure("the title is %r, not %r" % (self.title(), wanted))
            time.sleep(0.05)
        return self.title()

    def close_by_key(self, status):
        """The window shows the end until a key: still there, then a key ends
        the process with the run's status."""
        check(self.process.poll() is None, "nalvi ended before a key closed its window")
        self.xdotool("key", "space")
        got = self.wait(10)
        check(got == status, "status %d after the key, not %d: %s" % (got, status, self.stderr_text()))

    def geometry(self):
        out = self.xdotool("getwindowgeometry", self.window)
        size = out.split("Geometry:")[1].split()[0]
        w, h = size.split("x")
        return int(w), int(h)

    def picture(self):
        """The window's pixels, as the X server has them: (width, height, RGB bytes)."""
        result = subprocess.run([self.args.x11_window, "grab", self.window], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if result.returncode != 0:
            raise Failure("x11_window grab: %s" % result.stderr.decode().strip())
        return read_ppm(result.stdout)


def read_ppm(data):
    """A binary PPM (P6, 8 bits) as (width, height, RGB bytes)."""
    fields = data.split(maxsplit=4)
    check(len(fields) == 5 and fields[0] == b"P6" and fields[3] == b"255", "not a PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    check(len(pixels) == width * height * 3, "PPM of %dx%d has %d bytes"
          % (width, height, len(pixels)))
    return width, height, pixels


def rgb_bytes(image):
    if image.colour_type == 2:
        return bytes(image.pixels)
    if image.colour_type == 6:
        p = image.pixels
        return bytes(b for i in range(0, len(p), 4) for b in p[i:i + 3])
    return bytes(b for i in range(image.width * image.height) for b in image.palette[image.pixels[i]])


def fit(width, height):
    """Where the window puts the picture: the largest 4:3 that fits, centred."""
    w = min(width, height * 4 // 3)
    h = w * 3 // 4
    return (width - w) // 2, (height - h) // 2, w, h


def shares(source, size):
    """For each of `size` window pixels along an axis, the source pixels its
    area covers and their shares of it."""
    taps = []
    for i in range(size):
        a, b = i * source / size, (i + 1) * source / size
        taps.append([(s, (min(b, s + 1) - max(a, s)) / (b - a))
                     for s in range(int(a), min(source, int(b) + 1)) if min(b, s + 1) > max(a, s)])
    return taps


def scaled(screen, width, height):
    """The window's expected pixels: the screen image (w, h, rgb) scaled into
    its place in a window of width x height, each window pixel the mean of
    the screen pixels under its area."""
    sw, sh, rgb = screen
    x0, y0, w, h = fit(width, height)
    across, down = shares(sw, w), shares(sh, h)
    lines = {}

    def line(s):
        if s not in lines:
            row = rgb[s * sw * 3:(s + 1) * sw * 3]
            out = []
            for taps in across:
                if len(taps) == 1:
                    p = taps[0][0] * 3
                    out += [float(row[p]), float(row[p + 1]), float(row[p + 2])]
                else:
                    out += [sum(f * row[p * 3 + c] for p, f in taps) for c in range(3)]
            lines[s] = out
        return lines[s]

    black = b"\0\0\0"
    rows = []
    for y in range(height):
        if y < y0 or y >= y0 + h:
            rows.append(black * width)
            continue
        taps = down[y - y0]
        if len(taps) == 1:
            values = line(taps[0][0])
        else:
            parts = [(line(s), f) for s, f in taps]
            values = [sum(v[i] * f for v, f in parts) for i in range(w * 3)]
        rows.append(black * x0 + bytes(int(v + 0.5) for v in values) + black * (width - x0 - w))
    return b"".join(rows)


def near(got, want, tolerance=1):
    """The same picture, each channel within `tolerance`."""
    if got == want:
        return True
    return len(got) == len(want) and all(abs(a - b) <= tolerance for a, b in zip(got, want))


def recorded(args, moment, cursor_off=False):
    """The PC's screen at `moment` of the typical journey, from the recording tool."""
    out = tempfile.mkdtemp(prefix="nalvi-record-")
    try:
        path = os.path.join(out, "shot.png")
        command = [args.record, "--data", args.assets]
        if cursor_off:
            command.append("--cursor-off")
        command += [os.path.join(args.journeys, "typical.keys"), "%s=%s" % (moment, path)]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        check(result.returncode == 0, "nalvi_record: %s" % result.stderr.decode())
        image = pngread.decode(read(path))
        return image.width, image.height, rgb_bytes(image)
    finally:
        shutil.rmtree(out, ignore_errors=True)


def wait_for_picture(window, screens, timeout=20.0):
    """Until the window shows one of `screens` (the same screen with the cursor
    on or off), at its place for the window's size."""
    deadline = time.monotonic() + timeout
    wanted = None
    while True:
        width, height, got = window.picture()
        if wanted is None or wanted[0] != (width, height):
            wanted = ((width, height), [scaled(s, width, height) for s in screens])
        if any(near(got, w) for w in wanted[1]):
            return width, height
        if time.monotonic() > deadline:
            first = next(i for i in range(len(got)) if abs(got[i] - wanted[1][0][i]) > 1) // 3
            raise Failure("the %dx%d window does not show the screen; first difference at (%d,%d)"
                          % (width, height, first % width, first // width))
        time.sleep(0.1)


def wait_for_file(path, predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            data = read(path)
            if predicate(data):
                return data
        time.sleep(0.05)
    raise Failure("no %s after %.0f s" % (what, timeout))


# ---- the cases ----------------------------------------------------------------

def case_journey(args):
    """The typical journey typed into the window: the menu on screen at the
    expected scale, Ctrl+F5 writes that screen as a 720x400 PNG, and the
    finished run leaves the same nalvi.app as the same keys piped to nalvi."""
    keys = journey_keys(os.path.join(args.journeys, "typical.keys"))
    menu = [recorded(args, "keys:%d" % MENU_KEYS), recorded(args, "keys:%d" % MENU_KEYS, True)]
    with dosbox.Display() as display, Window(args, display,
                                             {"NALVI_SCREENSHOTS": "shots"}) as w:
        os.mkdir(os.path.join(w.root, "shots"))
        w.start()
        check(w.geometry() == (WINDOW_WIDTH, WINDOW_HEIGHT), "window size %s" % (w.geometry(),))
        w.type_keys(keys[:MENU_KEYS])
        wait_for_picture(w, menu)

        w.xdotool("key", "ctrl+F5")
        shot_path = os.path.join(w.root, "shots", "nalvi_0001.png")
        data = wait_for_file(shot_path, lambda d: d.endswith(b"IEND\xaeB`\x82"), 10, "screenshot")
        shot = pngread.decode(data)
        check((shot.width, shot.height) == (TEXT_WIDTH, TEXT_HEIGHT),
              "screenshot is %dx%d" % (shot.width, shot.height))
        check((shot.width, shot.height, rgb_bytes(shot)) in menu,
              "the screenshot is not the PC's screen")
        deadline = time.monotonic() + 5
        while "nalvi_0001.png" not in w.stderr_text() and time.monotonic() < deadline:
            time.sleep(0.05)
        check("screenshot saved as shots/nalvi_0001.png" in w.stderr_text(),
              "stderr: %r" % w.stderr_text())

        w.type_keys(keys[MENU_KEYS:] + ["\r"])   # and the key wait after the form
        w.xdotool("key", "x")                    # ends the finale after its pass
        # The end as the PC left it: the red credit line, until a key.
        w.wait_for_end(0)
        wait_for_picture(w, [recorded(args, "end"), recorded(args, "end", True)])
        w.close_by_key(0)
        app = read(os.path.join(w.root, "nalvi.app"))

    expected = read(os.path.join(args.journeys, "typical.app"))
    check(app == expected, "nalvi.app differs from typical.app:\n%r" % app)
    # The same keys piped to nalvi (the plain frontend).
    piped_dir = tempfile.mkdtemp(prefix="nalvi-piped-")
    try:
        result = subprocess.run([args.nalvi], cwd=piped_dir, input="".join(keys).encode() + b"\r  ",
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        piped = read(os.path.join(piped_dir, "nalvi.app"))
    finally:
        shutil.rmtree(piped_dir, ignore_errors=True)
    check(piped == app, "the piped run wrote another nalvi.app:\n%r" % piped)


def case_close_keeps_file(args):
    """Closing the window is the interrupt key: status 255, and nalvi.app
    keeps the answers already given."""
    keys = journey_keys(os.path.join(args.journeys, "typical.keys"))
    asked = [recorded(args, "keys:15"), recorded(args, "keys:15", True)]
    with dosbox.Display() as display, Window(args, display) as w:
        w.start()
        w.type_keys(keys[:15])   # real name and nick
        wait_for_picture(w, asked)
        app_path = os.path.join(w.root, "nalvi.app")
        subprocess.run([args.x11_window, "close", w.window], env=w.env, check=True, timeout=30)
        status = w.wait(10)
        check(status == 255, "status %d after closing: %s" % (status, w.stderr_text()))
        app = read(app_path)
        check(app.startswith(b"General Info\r\nreal name:Ada Vexley\r\nnick:vex\r\n"),
              "nalvi.app after closing: %r" % app)


def case_signals_keep_file(args):
    """An ending signal while the window waits for a key: the answers given
    are written as the interrupt key writes them, and nalvi dies by that
    signal (a table of signals, a window each)."""
    keys = journey_keys(os.path.join(args.journeys, "typical.keys"))
    asked = [recorded(args, "keys:15"), recorded(args, "keys:15", True)]
    with dosbox.Display() as display:
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with Window(args, display) as w:
                w.start()
                w.type_keys(keys[:15])   # real name and nick
                wait_for_picture(w, asked)
                w.process.send_signal(number)
                status = w.wait(10)
                check(status == -number, "%s: status %d: %s"
                      % (signal.Signals(number).name, status, w.stderr_text()))
                app = read(os.path.join(w.root, "nalvi.app"))
                check(app.startswith(b"General Info\r\nreal name:Ada Vexley\r\nnick:vex\r\n"),
                      "%s: nalvi.app: %r" % (signal.Signals(number).name, app))


def case_display_lost(args):
    """The X server ends while the window waits for a key: as closing the
    window, status 255 and the answers kept, with a word on standard error."""
    keys = journey_keys(os.path.join(args.journeys, "typical.keys"))
    asked = [recorded(args, "keys:15"), recorded(args, "keys:15", True)]
    with dosbox.Display() as display, Window(args, display) as w:
        w.start()
        w.type_keys(keys[:15])   # real name and nick
        wait_for_picture(w, asked)
        display.close()
        status = w.wait(10)
        text = w.stderr_text()
        check(status == 255, "status %d after the X server ended: %s" % (status, text))
        check(text == "nalvi: --window: the connection to the display was lost\n",
              "stderr: %r" % text)
        app = read(os.path.join(w.root, "nalvi.app"))
        check(app.startswith(b"General Info\r\nreal name:Ada Vexley\r\nnick:vex\r\n"),
              "nalvi.app after the X server ended: %r" % app)


def case_screenshot_folder_unwritable(args):
    """Ctrl+F5 into a folder that cannot be written: a message, and the
    program goes on."""
    keys = journey_keys(os.path.join(args.journeys, "typical.keys"))
    asked = [recorded(args, "keys:15"), recorded(args, "keys:15", True)]
    with dosbox.Display() as display, Window(args, display,
                                             {"NALVI_SCREENSHOTS": "no/such/folder"}) as w:
        w.start()
        w.xdotool("key", "ctrl+F5")
        deadline = time.monotonic() + 10
        while "screenshot not saved" not in w.stderr_text() and time.monotonic() < deadline:
            time.sleep(0.05)
        text = w.stderr_text()
        check("nalvi: screenshot not saved: no/such/folder/nalvi_0001.png: No such file or directory"
              in text, "stderr: %r" % text)
        check(w.process.poll() is None, "nalvi ended after the failed screenshot")
        w.type_keys(keys[:15])
        wait_for_picture(w, asked)
        w.xdotool("key", "ctrl+c")
        w.wait_for_end(255)
        w.close_by_key(255)
        app = read(os.path.join(w.root, "nalvi.app"))
        check(app.startswith(b"General Info\r\nreal name:Ada Vexley\r\nnick:vex\r\n"),
              "nalvi.app after Ctrl+C: %r" % app)


def case_end_shown(args):
    """The end of a run stays in the window, its status in the title, until
    a key; started from a terminal, the last words are printed there (a
    table: the interrupt key at the first prompt, a run-time error)."""
    import pty
    cases = [
        ("interrupt key", None, 255, "", b"^C"),
        ("run-time error", "read-only nalvi.app", 5, ": Runtime error 005 at ", b"Runtime error 005"),
    ]
    first_prompt = [recorded(args, "keys:0"), recorded(args, "keys:0", True)]
    with dosbox.Display() as display:
        for name, setup, status, in_title, said in cases:
            with Window(args, display, {"TERM": "xterm-256color"}) as w:
                if setup:
                    path = os.path.join(w.root, "nalvi.app")
                    with open(path, "wb") as f:
                        f.write(b"kept")
                    os.chmod(path, 0o444)
                master, slave = pty.openpty()
                try:
                    w.start(stdout=slave)
                    os.close(slave)
                    slave = -1
                    if not setup:
                        # At the first prompt, the banner above it: not
                        # while the window is still empty.
                        wait_for_picture(w, first_prompt)
                        w.xdotool("key", "ctrl+c")
                    title = w.wait_for_end(status)
                    check(in_title in title, "%s: title %r" % (name, title))
                    w.close_by_key(status)
                    out = b""
                    while True:
                        try:
                            chunk = os.read(master, 65536)
                        except OSError:
                            break
                        if not chunk:
                            break
                        out += chunk
                finally:
                    os.close(master)
                    if slave >= 0:
                        os.close(slave)
                check(said in out, "%s: the terminal got %r" % (name, out))
                if not setup:
                    check(out.startswith(b"\x1b[") and out.endswith(b"\x1b[0m\r\n")
                          and b"\r\r" not in out,
                          "%s: last words not in colour: %r" % (name, out))
                    check(b"Nalvi" in out, "%s: the banner is not in the last words" % name)
                if setup:
                    check(read(os.path.join(w.root, "nalvi.app")) == b"kept",
                          "%s: the read-only nalvi.app changed" % name)


def case_row_heights(args):
    """Sharp and even at any size: in what the X server shows, each text row
    of the menu has as much light, against the PC's own pixels, as the
    picture's scale says (nearest neighbour gave rows 1 to 4 window pixels
    high, unevenly), at the first size and at 1024x768."""
    keys = journey_keys(os.path.join(args.journeys, "typical.keys"))
    menu = [recorded(args, "keys:%d" % MENU_KEYS), recorded(args, "keys:%d" % MENU_KEYS, True)]
    with dosbox.Display() as display, Window(args, display) as w:
        w.start()
        w.type_keys(keys[:MENU_KEYS])
        for size in [(WINDOW_WIDTH, WINDOW_HEIGHT), (1024, 768)]:
            if size != w.geometry():
                w.xdotool("windowmove", "--sync", w.window, "0", "0")
                w.xdotool("windowsize", "--sync", w.window, str(size[0]), str(size[1]))
            width, height = wait_for_picture(w, menu)
            check((width, height) == size, "the window is %dx%d, not %dx%d" % (width, height, *size))
            # One picture, and the screen it shows (the cursor on or off).
            wanted = [scaled(m, width, height) for m in menu]
            deadline = time.monotonic() + 10
            while True:
                _, _, got = w.picture()
                shown = [i for i in range(len(menu)) if near(got, wanted[i])]
                if shown:
                    break
                check(time.monotonic() < deadline, "the window does not show the menu")
            sw, sh, source = menu[shown[0]]
            x0, y0, pw, ph = fit(width, height)
            scale = pw / sw * ph / sh
            down = shares(sh, ph)
            ratios = []
            for row in range(sh // 16):
                ink_source = sum(source[row * 16 * sw * 3:(row + 1) * 16 * sw * 3])
                if ink_source < 255 * 16:
                    continue
                ink = 0.0
                for y in range(ph):
                    inside = sum(f for s, f in down[y] if row * 16 <= s < (row + 1) * 16)
                    if inside:
                        start = ((y0 + y) * width + x0) * 3
                        ink += inside * sum(got[start:start + pw * 3])
                ratios.append((row, ink / ink_source / scale))
            check(len(ratios) > 10, "only %d rows with text" % len(ratios))
            worst = max(ratios, key=lambda r: abs(r[1] - 1))
            check(abs(worst[1] - 1) < 0.01, "%dx%d: text row %d is %.3f of its height"
                  % (width, height, worst[0], worst[1]))
            print("%dx%d: %d text rows, each within %.2f%% of its height"
                  % (width, height, len(ratios), abs(worst[1] - 1) * 100))
        w.xdotool("key", "ctrl+c")
        w.wait_for_end(255)
        w.close_by_key(255)


def case_desktop_entry(args):
    """The installed desktop entry's command, started in / with an empty home
    as a desktop starts it: the run is in ~/.local/share/nalvi, where the
    installed font and palette were copied, so the finale is drawn in the
    shipped font (letters with holes, not the fallback's solid squares), and
    the answers are written there."""
    prefix = tempfile.mkdtemp(prefix="nalvi-prefix-")
    home = tempfile.mkdtemp(prefix="nalvi-home-")
    try:
        subprocess.run(["cmake", "--install", args.build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        entry = read(os.path.join(prefix, "share/applications/nalvi.desktop")).decode()
        command = next(l[5:] for l in entry.splitlines() if l.startswith("Exec=")).split()
        keys = journey_keys(os.path.join(args.journeys, "typical.keys"))
        with dosbox.Display() as display, Window(args, display, {
                "HOME": home, "PATH": os.path.join(prefix, "bin") + ":/usr/bin:/bin"}) as w:
            for name in ("XDG_DATA_HOME", "NALVI_SCREENSHOTS"):
                w.env.pop(name, None)
            w.start(command=command, cwd="/")
            own = os.path.join(home, ".local/share/nalvi")
            for name in ("softrock.fnt", "pallette.col"):
                check(read(os.path.join(own, name)) == read(os.path.join(prefix, "share/nalvi", name)),
                      "%s was not copied to %s" % (name, own))
            w.type_keys(keys + ["\r"])   # the form, and the key that starts the finale
            deadline = time.monotonic() + 30
            shots = 0
            while True:
                check(time.monotonic() < deadline, "no finale in the shipped font after 30 s")
                w.xdotool("key", "ctrl+F5")
                shots += 1
                path = os.path.join(own, "nalvi_%04d.png" % shots)
                shot = pngread.decode(wait_for_file(path, lambda d: d.endswith(b"IEND\xaeB`\x82"), 10,
                                                    "screenshot"))
                if (shot.width, shot.height) != (320, 200):
                    time.sleep(0.2)
                    continue
                rgb = rgb_bytes(shot)
                ground = rgb[0:3]
                # In the band (rows 100 to 115): columns with both ink and
                # ground, which the fallback's squares never have.
                holes = 0
                for x in range(320):
                    column = [rgb[(y * 320 + x) * 3:(y * 320 + x) * 3 + 3] for y in range(100, 116)]
                    inked = [p != ground for p in column]
                    holes += any(inked) and not all(inked)
                if holes >= 40:
                    break
                time.sleep(0.2)
            w.xdotool("key", "x")
            w.wait_for_end(0)
            w.close_by_key(0)
            app = read(os.path.join(own, "nalvi.app"))
            check(app == read(os.path.join(args.journeys, "typical.app")),
                  "nalvi.app in the own folder: %r" % app)
            check(not os.path.exists("/nalvi.app") or os.path.getmtime("/nalvi.app") < time.time() - 600,
                  "nalvi.app written in the folder the desktop started it in")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


def unused_display():
    """A display number no X server has: no socket, no lock file."""
    for number in range(600, 700):
        if not (os.path.exists("/tmp/.X11-unix/X%d" % number)
                or os.path.exists("/tmp/.X%d-lock" % number)):
            return ":%d" % number
    raise Failure("no unused display number from :600 to :699")


def case_no_display(args):
    """No display a person sees: one line on standard error, status 1 within
    5 s, nothing created, never a window on a driver that shows nothing (a
    table: no display named, one nobody serves, one that refuses us, and
    SDL's drivers without a screen asked for by name)."""
    auth_dir = tempfile.mkdtemp(prefix="nalvi-auth-")
    try:
        cookie = os.path.join(auth_dir, "cookie")
        open(cookie, "wb").close()
        subprocess.run(["xauth", "-f", cookie, "add", ":0", ".", os.urandom(16).hex()], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        with dosbox.Display(arguments=["-auth", cookie]) as refusing:
            nobody = unused_display()
            none = "no display to open a window on "
            cases = [
                ("unset", {}, none + "(DISPLAY and WAYLAND_DISPLAY are not set)"),
                ("empty", {"DISPLAY": "", "WAYLAND_DISPLAY": ""},
                 none + "(DISPLAY and WAYLAND_DISPLAY are not set)"),
                ("nobody there", {"DISPLAY": nobody},
                 "cannot open a window on DISPLAY=%s: x11 not available" % nobody),
                ("nobody there, x11 asked for", {"DISPLAY": nobody, "SDL_VIDEODRIVER": "x11"},
                 "cannot open a window on DISPLAY=%s: x11 not available" % nobody),
                ("refused", {"DISPLAY": refusing.name, "XAUTHORITY": os.path.join(auth_dir, "none")},
                 "cannot open a window on DISPLAY=%s: Authorization required, but no "
                 "authorization protocol specified (x11 not available)" % refusing.name),
                ("a Wayland display nobody serves", {"WAYLAND_DISPLAY": "wayland-nalvi-none",
                                                     "XDG_RUNTIME_DIR": auth_dir},
                 "cannot open a window on WAYLAND_DISPLAY=wayland-nalvi-none: "
                 "wayland not available"),
                ("offscreen asked for", {"SDL_VIDEODRIVER": "offscreen"},
                 none + "(SDL_VIDEODRIVER=offscreen names neither x11 nor wayland)"),
                ("dummy asked for, a display there", {"SDL_VIDEODRIVER": "dummy",
                                                     "DISPLAY": refusing.name},
                 none + "(SDL_VIDEODRIVER=dummy names neither x11 nor wayland)"),
                ("x11, then offscreen", {"SDL_VIDEODRIVER": "x11,offscreen", "DISPLAY": nobody},
                 "cannot open a window on DISPLAY=%s: x11 not available" % nobody),
            ]
            for name, settings, said in cases:
                env = dict(os.environ)
                for variable in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY",
                                 "XDG_RUNTIME_DIR"):
                    env.pop(variable, None)
                env.update(settings)
                root = tempfile.mkdtemp(prefix="nalvi-nodisplay-")
                try:
                    start = time.monotonic()
                    try:
                        result = subprocess.run([args.nalvi, "--window"], cwd=root, env=env,
                                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE, timeout=5)
                    except subprocess.TimeoutExpired:
                        raise Failure("%s: still running after 5 s" % name)
                    took = time.monotonic() - start
                    check(result.returncode == 1, "%s: status %d" % (name, result.returncode))
                    check(result.stderr.decode() == "nalvi: --window: %s\n" % said,
                          "%s: stderr: %r" % (name, result.stderr))
                    check(result.stdout == b"", "%s: stdout: %r" % (name, result.stdout))
                    check(os.listdir(root) == [], "%s: files made: %s" % (name, os.listdir(root)))
                    print("%s: status 1 in %.3f s" % (name, took))
                finally:
                    shutil.rmtree(root, ignore_errors=True)
    finally:
        shutil.rmtree(auth_dir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--nalvi", "--record", "--x11-window", "--assets", "--journeys",
                   "--harness", "--build"):
        parser.add_argument(option)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    global dosbox, pngread
    sys.path.insert(0, args.harness)
    import dosbox  # noqa: E402  the Xvfb display of the DOS tests
    import pngread  # noqa: E402
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("FAIL: %s is not installed (scripts/setup.sh installs it)" % tool)
            return 1
    if args.case not in CASES:
        print("unknown case %r" % args.case)
        return 2
    try:
        globals()["case_" + args.case](args)
    except (Failure, dosbox.HarnessError, pngread.PngError, subprocess.TimeoutExpired) as e:
        print("FAIL: %s: %s" % (args.case, e))
        return 1
    print("ok: %s" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
