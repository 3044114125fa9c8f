"""Runs NALVI.COM in DOSBox-X: the WebAssembly build of the npm package
`emulators`, headless under Node, through tests/dosx/driver.js.

A Run here offers what dosbox.Run offers the cases (start, type, key, wait,
read, screenshot, window_size), so the same case runs on both emulators.
Its drive C: lives in the emulator's memory: files go in at the start and
are read back through the driver. Every reply is awaited with a deadline;
a driver that hangs or dies is ended and its log shown.
"""

import base64
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

import dosbox
import screen

HarnessError = dosbox.HarnessError

DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosx", "driver.js")
PACKAGE = os.path.join(os.path.dirname(DRIVER), "node_modules", "emulators", "package.json")
KEY_DELAY_MS = dosbox.KEY_DELAY_MS

# The processor types DOSBox-X offers (its cputype setting).
CPU_TYPES = ("8086", "8086_prefetch", "80186", "80186_prefetch", "286", "286_prefetch",
             "386", "386_prefetch", "486old", "486old_prefetch", "486", "486_prefetch",
             "pentium", "pentium_mmx", "ppro_slow", "pentium_ii", "pentium_iii", "experimental")

END_MARK = "NALVI-RUN-ENDED"
OUT_BEGIN, OUT_END = "NALVI-OUT-BEGIN", "NALVI-OUT-END"

# The emulator's key codes (those of GLFW) by X keysym name.
_NAMED = {
    "space": 32, "Escape": 256, "Return": 257, "Tab": 258, "BackSpace": 259, "Insert": 260,
    "Delete": 261, "Right": 262, "Left": 263, "Down": 264, "Up": 265, "Prior": 266, "Next": 267,
    "Home": 268, "End": 269, "Caps_Lock": 280, "Scroll_Lock": 281, "Num_Lock": 282,
    "Pause": 284, "ctrl": 341, "shift": 340, "alt": 342,
    "KP_Insert": 320, "KP_End": 321, "KP_Down": 322, "KP_Next": 323, "KP_Left": 324,
    "KP_Begin": 325, "KP_Right": 326, "KP_Home": 327, "KP_Up": 328, "KP_Prior": 329,
}
_NAMED.update({"F%d" % n: 289 + n for n in range(1, 13)})
SHIFT = 340

# Printable ASCII on a US keyboard: (code, shifted).
_PLAIN = {" ": 32, "'": 39, ",": 44, "-": 45, ".": 46, "/": 47, ";": 59, "=": 61,
          "[": 91, "\\": 92, "]": 93, "`": 96}
_SHIFTED = {'"': 39, "<": 44, "_": 45, ">": 46, "?": 47, ":": 59, "+": 61, "{": 91,
            "|": 92, "}": 93, "~": 96, "!": 49, "@": 50, "#": 51, "$": 52, "%": 53,
            "^": 54, "&": 55, "*": 56, "(": 57, ")": 48}


def char_combo(c):
    if c in _PLAIN:
        return [_PLAIN[c]]
    if c in _SHIFTED:
        return [SHIFT, _SHIFTED[c]]
    if "0" <= c <= "9" or "a" <= c <= "z":
        return [ord(c.upper())]
    if "A" <= c <= "Z":
        return [SHIFT, ord(c)]
    raise HarnessError("no DOSBox-X key for %r" % c)


def name_combo(name):
    combo = []
    for part in name.split("+"):
        if part in _NAMED:
            combo.append(_NAMED[part])
        elif len(part) == 1:
            combo += char_combo(part.lower())
        else:
            raise HarnessError("no DOSBox-X key named %r" % part)
    return combo


def available():
    """None when Node and the package are there, else why not."""
    if shutil.which("node") is None:
        return "no node on PATH"
    if not os.path.exists(PACKAGE):
        return "the emulators package is not installed (npm ci in tests/dosx)"
    return None


class Frame:
    """One frame of the emulator's display, 8-bit RGB."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.rgb[at:at + 3])


class Run:
    """One DOSBox-X running one program; the same arguments as dosbox.Run,
    but for `unprivileged` (the drive is in memory, without owners)."""

    def __init__(self, program, files=None, before=(), after=(), stdout=None,
                 cycles="fixed 3000", cputype="auto", keep=False):
        why = available()
        if why:
            raise HarnessError("DOSBox-X cannot run: " + why)
        self.root = tempfile.mkdtemp(prefix="nalvi-dosx-")
        self.program_name = os.path.basename(program).upper()
        self.files = {}
        with open(program, "rb") as f:
            self.files[self.program_name] = f.read()
        for name, content in (files or {}).items():
            if not isinstance(content, (bytes, bytearray)):
                with open(content, "rb") as f:
                    content = f.read()
            self.files[name] = bytes(content)
        self.before = list(before)
        self.after = list(after)
        self.stdout = stdout
        self.cycles = cycles
        self.cputype = cputype
        self.keep = keep
        self.process = None
        self.log_path = os.path.join(self.root, "dosbox-x.log")
        self.ended = None

    # ---- the driver

    def _ask(self, deadline_s=30.0, **command):
        if self.process is None or self.process.poll() is not None:
            raise HarnessError("the DOSBox-X driver is not running" + self._log_tail())
        try:
            self.process.stdin.write((json.dumps(command) + "\n").encode())
            self.process.stdin.flush()
        except BrokenPipeError:
            raise HarnessError("the DOSBox-X driver ended" + self._log_tail())
        deadline = time.monotonic() + deadline_s
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                self._kill()
                raise HarnessError("DOSBox-X gave no answer to %s in %.0f s%s"
                                   % (command["op"], deadline_s, self._log_tail()))
            chunk = os.read(self.process.stdout.fileno(), 1 << 20)
            if not chunk:
                raise HarnessError("the DOSBox-X driver ended during %s%s"
                                   % (command["op"], self._log_tail()))
            line += chunk
        answer = json.loads(line.decode())
        if not answer.get("ok"):
            raise HarnessError("DOSBox-X %s: %s%s" % (command["op"], answer.get("error"),
                                                      self._log_tail()))
        return answer

    def _log_tail(self, lines=40):
        """The end of the emulator's log and Node's own errors, for a
        failure's message."""
        parts = []
        for title, name in (("DOSBox-X log", "dosbox-x.log"), ("Node's errors", "node.err")):
            try:
                with open(os.path.join(self.root, name), "rb") as f:
                    text = f.read().decode("utf-8", "replace").splitlines()
            except OSError:
                text = ["(none)"]
            text = [t if len(t) <= 300 else t[:300] + "..." for t in text[-lines:]]
            parts.append("--- %s (last %d lines) ---\n%s" % (title, lines, "\n".join(text)))
        if self.process is not None and self.process.poll() is not None:
            parts.append("--- the driver ended with status %s" % self.process.returncode)
        return "\n" + "\n".join(parts)

    def _kill(self):
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(5)

    # ---- start and stop

    def _conf(self):
        # Standard output is taken from the console between two marks, not
        # redirected: with `> FILE` this DOSBox-X fails now and then as the
        # program ends (a null function called from DOS_Terminate's closing
        # of the files, about one run in six).
        chain = dosbox._errorlevel_chain()
        if self.stdout:
            batch = (["@echo off"] + self.before + ["echo " + OUT_BEGIN, self.program_name]
                     + chain[:-1] + ["echo " + OUT_END] + chain[-1:])
        else:
            batch = ["@echo off"] + self.before + [self.program_name] + chain
        batch += ["echo " + END_MARK] + self.after
        self.files["RUN.BAT"] = ("\r\n".join(batch) + "\r\n").encode("ascii")
        return """[sdl]
autolock=false
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype={cputype}
cycles={cycles}
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[ipx]
ipx=false
[dos]
keyboardlayout=none
xms=true
ems=true
umb=true
[autoexec]
mount c .
c:
call RUN.BAT
""".format(cputype=self.cputype, cycles=self.cycles)

    def start(self, timeout=30.0, window=True):
        """Starts DOSBox-X; with `window`, waits until the program runs."""
        conf = self._conf()
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            ["node", DRIVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(os.path.join(self.root, "node.err"), "wb"), start_new_session=True)
        files = {n: base64.b64encode(c).decode() for n, c in self.files.items()}
        self._ask(timeout, op="start", conf=conf, files=files, log=self.log_path)
        if window:
            # The shell's echo of the batch's call is the last line before the
            # program runs; keys typed before it go to the shell.
            self.wait_console("call RUN.BAT", timeout)
        return self

    def wait_console(self, text, timeout):
        if not self._ask(timeout + 5, op="wait_console", text=text, timeout=timeout)["found"]:
            raise HarnessError("DOSBox-X never wrote %r%s" % (text, self._log_tail()))

    def wait(self, timeout=30.0):
        """Waits for the program and the status chain; returns the status."""
        self.wait_console(END_MARK, timeout)
        self.ended = time.monotonic()
        rc = self.read("RC.TXT")
        if rc is None:
            raise HarnessError("no RC.TXT: the program did not end normally" + self._log_tail())
        text = rc.decode("ascii", "replace").strip()
        if not text.isdigit():
            raise HarnessError("RC.TXT holds %r" % text)
        return int(text)

    def status_recorded(self):
        """The batch has written the program's status."""
        return END_MARK in self._ask(op="console")["text"]

    def close(self):
        if self.process is not None:
            if self.process.poll() is None:
                try:
                    self._ask(10, op="quit")
                except HarnessError:
                    pass
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self._kill()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- files on drive C:

    def read(self, dos_name):
        if self.stdout and dos_name.upper() == self.stdout.upper():
            text = self._ask(op="console")["text"]
            begin = text.find(OUT_BEGIN + "\r\n")
            end = text.find(OUT_END + "\r\n", begin)
            if begin < 0 or end < 0:
                return None
            return text[begin + len(OUT_BEGIN) + 2:end].encode("latin-1", "replace")
        data = self._ask(op="read", name=dos_name)["data"]
        return None if data is None else base64.b64decode(data)

    def names(self):
        return self._ask(op="files")["names"]

    # ---- keys

    def _press(self, combos):
        self._ask(60, op="keys", combos=combos, delay=KEY_DELAY_MS)

    def type(self, text):
        if not text:
            return
        if any(not (32 <= ord(c) < 127) for c in text):
            raise HarnessError("only printable ASCII can be typed: %r" % text)
        self._press([char_combo(c) for c in text])

    def key(self, *names):
        self._press([name_combo(n) for n in names])

    # ---- the screen

    def screenshot(self, timeout=15.0):
        deadline = time.monotonic() + timeout
        while True:
            answer = self._ask(op="frame")
            if answer["width"]:
                return Frame(answer["width"], answer["height"], base64.b64decode(answer["rgb"]))
            if time.monotonic() > deadline:
                raise HarnessError("DOSBox-X shows no frame")
            time.sleep(0.02)

    def mode_13h_picture(self, timeout=30.0):
        """Waits until the frame is mode 13h (320x200, shown doubled as
        640x400; text modes are 720 wide); returns (None, 320x200 RGB tuples)."""
        deadline = time.monotonic() + timeout
        while True:
            frame = self.screenshot()
            scale = {(320, 200): 1, (640, 400): 2}.get((frame.width, frame.height))
            if scale:
                return None, [frame.pixel(x * scale, y * scale)
                              for y in range(200) for x in range(320)]
            if time.monotonic() > deadline:
                raise HarnessError("the frame did not show mode 13h within %.0f s "
                                   "(it is %dx%d)" % (timeout, frame.width, frame.height))
            time.sleep(0.02)

    def text_ink(self):
        """Which cells of the text screen hold a character (screen.py), or
        None when the frame is not an 80x25 text screen."""
        frame = self.screenshot()
        w = frame.width
        return screen.picture_ink(frame.width, frame.height,
                                  lambda y: frame.rgb[y * w * 3:(y + 1) * w * 3], 3)

    def in_mode_13h(self):
        return self.window_size() in ((320, 200), (640, 400))

    def window_size(self):
        frame = self.screenshot()
        return (frame.width, frame.height)
