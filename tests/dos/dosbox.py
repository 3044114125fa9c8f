"""Runs NALVI.COM in DOSBox on a private X display and drives it with xdotool.

One Display (an Xvfb server) can serve several runs one after another. Each
Run has a scratch folder of its own mounted as drive C:, a dosbox.conf
beside it, and records the program's exit status through the shell's
`if errorlevel` chain into RC.TXT. Everything is bounded by timeouts; a hung
DOSBox is ended by its process id.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

import pngread
import screen

# Milliseconds between typed keys. The BIOS buffer holds 15 keys and the
# program reads them as they come; 20 ms never lost one.
KEY_DELAY_MS = 20


class HarnessError(Exception):
    pass


def _stop(process, grace=2.0):
    """TERM, then KILL, a process we started."""
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(grace)


class Display:
    """An Xvfb server on a free display number."""

    def __init__(self, timeout=10.0, arguments=()):
        read_end, write_end = os.pipe()
        # -noreset: without it the server resets each time its last client
        # (every xdotool call is one) leaves, and DOSBox starts then fail.
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", "-noreset"] + list(arguments),
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError as e:
            os.close(read_end)
            os.close(write_end)
            raise HarnessError("cannot start Xvfb: %s" % e)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + timeout
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise HarnessError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise HarnessError("Xvfb ended before reporting its display")
                number += chunk
        except BaseException:
            _stop(self.process)
            raise
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env["SDL_VIDEODRIVER"] = "x11"
        env["SDL_AUDIODRIVER"] = "dummy"
        return env

    def close(self):
        _stop(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _errorlevel_chain():
    # `if errorlevel N` is true for every N up to the status: the last true
    # line wins. (A redirection on an `if` line truncates its file even when
    # the test is false, so the status goes through a variable.)
    lines = ["set RC=none"]
    lines += ["if errorlevel %d set RC=%d" % (n, n) for n in range(256)]
    lines.append("echo %RC%>RC.TXT")
    return lines


class Run:
    """One DOSBox running one program in its own scratch drive C:.

    `files` maps DOS names to bytes or to host paths copied into the drive.
    `before` are DOS commands run first (e.g. a resident helper);
    `after` are DOS commands run once the status is recorded; `stdout` names
    a file on drive C: that the program's standard output is redirected to.
    `unprivileged` runs DOSBox as user nobody when we are root, so the host
    file permissions of the drive's files count (root may write anything).
    """

    def __init__(self, display, program, files=None, before=(), after=(), stdout=None,
                 cycles="fixed 3000", unprivileged=False, keep=False):
        self.display = display
        self.root = tempfile.mkdtemp(prefix="nalvi-dos-")
        self.drive = os.path.join(self.root, "c")
        self.capture = os.path.join(self.root, "capture")
        os.mkdir(self.drive)
        os.mkdir(self.capture)
        self.program_name = os.path.basename(program).upper()
        shutil.copy(program, os.path.join(self.drive, self.program_name))
        for name, content in (files or {}).items():
            target = os.path.join(self.drive, name)
            if isinstance(content, (bytes, bytearray)):
                with open(target, "wb") as f:
                    f.write(content)
            else:
                shutil.copy(content, target)
        self.before = list(before)
        self.after = list(after)
        self.unprivileged = unprivileged and os.geteuid() == 0
        if self.unprivileged:
            os.chmod(self.root, 0o755)
            os.chmod(self.drive, 0o777)
            os.chmod(self.capture, 0o777)
            for entry in os.listdir(self.drive):
                os.chmod(os.path.join(self.drive, entry), 0o666)
        self.stdout = stdout
        self.cycles = cycles
        self.keep = keep
        self.process = None
        self.window = None
        self.shots = 0

    # ---- start and stop

    def _write_conf(self):
        command = self.program_name
        if self.stdout:
            command += " > " + self.stdout
        # The errorlevel chain is too long for DOSBox's autoexec: it goes in
        # a batch file on drive C:.
        batch = ["@echo off"] + self.before + [command] + _errorlevel_chain() + self.after
        with open(os.path.join(self.drive, "RUN.BAT"), "wb") as f:
            f.write("\r\n".join(batch).encode("ascii") + b"\r\n")
        autoexec = ['mount c "%s"' % self.drive, "c:", "call RUN.BAT", "exit"]
        conf = """[sdl]
fullscreen=false
output=surface
usescancodes=true
autolock=false
waitonerror=false

[dosbox]
machine=svga_s3
captures={capture}
memsize=16

[render]
scaler=none
aspect=false
frameskip=0

[cpu]
core=normal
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

[dos]
keyboardlayout=none
xms=true
ems=true
umb=true

[autoexec]
{autoexec}
""".format(capture=self.capture, cycles=self.cycles, autoexec="\n".join(autoexec))
        path = os.path.join(self.root, "dosbox.conf")
        with open(path, "w") as f:
            f.write(conf)
        return path

    def start(self, timeout=20.0, window=True):
        """Starts DOSBox; with `window`, waits until the program runs in its
        window and the window has the keyboard focus."""
        conf = self._write_conf()
        self.log = open(os.path.join(self.root, "dosbox.log"), "wb")
        self.started = time.monotonic()
        command = ["dosbox", "-conf", conf]
        env = self.display.env()
        if self.unprivileged:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
            env["HOME"] = self.root
        try:
            self.process = subprocess.Popen(
                command, cwd=self.root, env=env,
                stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        except OSError as e:
            raise HarnessError("cannot start DOSBox: %s" % e)
        if not window:
            return self
        # Ready for keys once the title names the program: keys sent during
        # DOSBox's own start-up are lost.
        name = os.path.splitext(self.program_name)[0]
        pattern = "Program: *%s" % name
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise HarnessError("DOSBox ended before %s ran (status %s)%s"
                                   % (self.program_name, self.process.returncode,
                                      self.log_tail()))
            found = self._xdotool("search", "--name", pattern, check=False)
            ids = found.split()
            if ids:
                self.window = ids[0]
                self._xdotool("windowfocus", "--sync", self.window)
                return self
            time.sleep(0.05)
        raise HarnessError("no DOSBox window running %s%s" % (self.program_name, self.log_tail()))

    def wait(self, timeout=30.0):
        """Waits for DOSBox to end; returns the program's exit status."""
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            _stop(self.process)
            raise HarnessError("DOSBox still running after %.0f s%s" % (timeout, self.log_tail()))
        self.ended = time.monotonic()
        rc = self.read("RC.TXT")
        if rc is None:
            raise HarnessError("no RC.TXT: the program did not end normally" + self.log_tail())
        text = rc.decode("ascii", "replace").strip()
        if not text.isdigit():
            raise HarnessError("RC.TXT holds %r" % text)
        return int(text)

    def status_recorded(self):
        """The batch has written the program's status."""
        rc = self.read("RC.TXT")
        return rc is not None and rc.strip().isdigit()

    def log_tail(self, lines=40):
        """The end of DOSBox's own output, for a failure's message."""
        try:
            self.log.flush()
            with open(os.path.join(self.root, "dosbox.log"), "rb") as f:
                text = f.read().decode("utf-8", "replace").splitlines()
        except (OSError, AttributeError, ValueError):
            return "\n(no DOSBox log)"
        return "\n--- DOSBox log (last %d lines) ---\n%s" % (lines, "\n".join(text[-lines:]))

    def close(self):
        if self.process is not None:
            _stop(self.process)
            self.log.close()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- files on drive C:

    def path(self, dos_name):
        """The host path of a file on drive C:, whatever its letter case."""
        wanted = dos_name.upper()
        for entry in os.listdir(self.drive):
            if entry.upper() == wanted:
                return os.path.join(self.drive, entry)
        return None

    def read(self, dos_name):
        path = self.path(dos_name)
        if path is None:
            return None
        with open(path, "rb") as f:
            return f.read()

    # ---- keys

    def _xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool"] + list(args), env=self.display.env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if check and result.returncode != 0:
            raise HarnessError("xdotool %s: %s" % (" ".join(args), result.stderr.decode().strip()))
        return result.stdout.decode()

    def type(self, text):
        """Types printable ASCII text."""
        if not text:
            return
        if any(not (32 <= ord(c) < 127) for c in text):
            raise HarnessError("only printable ASCII can be typed into DOSBox: %r" % text)
        self._xdotool("windowfocus", "--sync", self.window)
        # Long texts in pieces the BIOS buffer can hold, so a slow moment of
        # the emulator cannot drop keys.
        for i in range(0, len(text), 8):
            self._xdotool("type", "--delay", str(KEY_DELAY_MS), "--", text[i:i + 8])

    def key(self, *names):
        """Presses keys by X keysym name: Return, BackSpace, Escape, ctrl+a, F1..."""
        self._xdotool("windowfocus", "--sync", self.window)
        self._xdotool("key", "--delay", str(KEY_DELAY_MS), *names)

    # ---- the screen

    def screenshot(self, timeout=15.0):
        """Ctrl+F5: DOSBox's own capture of the displayed frame, as a pngread.Image."""
        before = set(os.listdir(self.capture))
        self.key("ctrl+F5")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            new = sorted(set(os.listdir(self.capture)) - before)
            for name in new:
                path = os.path.join(self.capture, name)
                try:
                    with open(path, "rb") as f:
                        return pngread.decode(f.read())
                except pngread.PngError:
                    pass  # still being written
            time.sleep(0.02)
        raise HarnessError("no screenshot appeared")

    def mode_13h_picture(self, timeout=30.0):
        """Waits until the displayed frame is mode 13h; returns it as
        (pngread.Image, 320x200 RGB tuples). DOSBox's capture is exactly
        320x200 with the DAC as its palette in that mode."""
        deadline = time.monotonic() + timeout
        while True:
            if self.window_size() == (320, 200):
                shot = self.screenshot()
                if (shot.width, shot.height) == (320, 200) and shot.colour_type == 3:
                    palette = shot.palette + [None] * (256 - len(shot.palette))
                    return shot, [palette[i] for i in shot.pixels]
            if time.monotonic() > deadline:
                raise HarnessError("the display did not show mode 13h within %.0f s" % timeout)
            time.sleep(0.02)

    def text_ink(self):
        """Which cells of the text screen hold a character (screen.py), or
        None when the display is not an 80x25 text screen."""
        shot = self.screenshot()
        bpp, w = shot.channels, shot.width
        return screen.picture_ink(shot.width, shot.height,
                                  lambda y: shot.pixels[y * w * bpp:(y + 1) * w * bpp], bpp)

    def in_mode_13h(self):
        return self.window_size() == (320, 200)

    def window_size(self):
        out = self._xdotool("getwindowgeometry", self.window)
        m = re.search(r"Geometry: (\d+)x(\d+)", out)
        return (int(m.group(1)), int(m.group(2))) if m else None
