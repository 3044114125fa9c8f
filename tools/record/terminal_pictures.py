#!/usr/bin/env python3
"""The README's pictures of nalvi in real terminals: each moment drawn by
nalvi_terminal_shot into a real xterm on a private X server (Xvfb), the
window taken with xwd once the tool says it is drawn and two dumps agree,
written as PNG. With --check nothing is written: a picture that differs
from the committed one fails (the new one is written to the current directory as NAME.new.png).

Usage: terminal_pictures.py --shot BIN --data DIR --keys FILE --out DIR [--check]
"""
import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# name, the terminal's arguments, the moment of the typical journey.
# xterm as it comes (its default font, in a UTF-8 locale), 80x25.
PICTURES = [
    ("xterm-sixel.png", ["-ti", "vt340"], "finale:640"),
    ("xterm-braille.png", [], "finale:640"),
    ("xterm-menu.png", [], "keys:60"),
]
COLUMNS, ROWS = 80, 25


def fail(message):
    sys.exit("terminal pictures: " + message)


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.endswith(b"\n"):
        xvfb.kill()
        fail("Xvfb did not start")
    display = ":" + number.decode().strip()
    # Ready once a client is answered.
    env = {"DISPLAY": display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    while time.monotonic() < deadline:
        if subprocess.run(["xdotool", "getdisplaygeometry"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=10).returncode == 0:
            return xvfb, display
        time.sleep(0.1)
    xvfb.kill()
    fail("Xvfb on %s never answered" % display)


def run(argv, env, timeout=10):
    return subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=timeout).stdout


def xwd_to_rgb(data):
    """Width, height and rows of RGB bytes of a 32-bit TrueColor xwd dump."""
    words = struct.unpack(">25I", data[:100])
    header, width, height, order = words[0], words[4], words[5], words[7]
    bpp, line, colours = words[11], words[12], words[19]
    masks = words[14:17]
    if bpp != 32:
        fail("xwd gave %d bits a pixel, not 32" % bpp)
    start = header + colours * 12
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    fmt = "<%dI" if order == 0 else ">%dI"
    rows = []
    for y in range(height):
        values = struct.unpack(fmt % width, data[start + y * line:start + y * line + 4 * width])
        row = bytearray()
        for v in values:
            row += bytes(((v & m) >> s) & 255 for m, s in zip(masks, shifts))
        rows.append(bytes(row))
    return width, height, rows


def png(width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def shoot(options, env, name, terminal_args, moment, expected=None):
    """The window's picture once drawn: when `expected` is given, as soon as
    it shows that (else the last one at the deadline); otherwise once three
    dumps in a row, over half a second, agree."""
    title = "nalvi-shot-" + name
    errors = os.path.join(env["HOME"], name + ".err")
    # The tool's complaints go to a file, to be told if xterm ends early.
    command = ["sh", "-c", 'exec "$0" "$@" 2>"%s"' % errors,
               options.shot, "--data", options.data, options.keys, moment]
    xterm = subprocess.Popen(
        ["xterm"] + terminal_args + ["-b", "0", "-geometry", "%dx%d" % (COLUMNS, ROWS),
                                     "-title", title, "-e"] + command,
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=open(errors + ".xterm", "wb"), start_new_session=True)
    try:
        # The tool says it has drawn by the title; then the window is taken
        # until two dumps agree (the terminal may still be painting).
        window = b""
        deadline = time.monotonic() + 60
        while not window and time.monotonic() < deadline:
            if xterm.poll() is not None:
                said = ""
                for path in (errors, errors + ".xterm"):
                    if os.path.exists(path):
                        with open(path, errors="replace") as f:
                            said += f.read().strip() + " "
                fail("%s: xterm ended (status %s) before the picture was drawn: %s" % (
                    name, xterm.returncode, said))
            window = run(["xdotool", "search", "--name", "^nalvi-shot ready$"], env).split(b"\n")[0]
            if not window:
                time.sleep(0.1)
        if not window:
            fail("%s: never drawn" % name)
        dumps = []
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            dump = run(["xwd", "-id", window.decode(), "-silent"], env)
            if dump:
                if expected is not None:
                    picture = png(*xwd_to_rgb(dump))
                    if picture == expected:
                        return picture
                dumps = (dumps + [dump])[-3:]
                if expected is None and len(dumps) == 3 and dumps.count(dump) == 3:
                    return png(*xwd_to_rgb(dump))
            time.sleep(0.25)
        if expected is not None and dumps:
            return png(*xwd_to_rgb(dumps[-1]))
        fail("%s: the window never stood still" % name)
    finally:
        try:
            os.killpg(xterm.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        xterm.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shot", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--keys", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--check", action="store_true")
    options = parser.parse_args()
    for tool in ("Xvfb", "xterm", "xdotool", "xwd"):
        if not shutil.which(tool):
            fail("%s is not installed (scripts/setup.sh installs it)" % tool)
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="nalvi-pictures-")
    env = {"DISPLAY": display, "HOME": home, "LANG": "C.UTF-8", "TERM": "xterm",
           "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    stale = []
    try:
        for name, terminal_args, moment in PICTURES:
            path = os.path.join(options.out, name)
            expected = None
            if options.check:
                with open(path, "rb") as f:
                    expected = f.read()
            picture = shoot(options, env, name, terminal_args, moment, expected)
            if options.check:
                if picture == expected:
                    continue
                stale.append(name)
                with open(name[:-4] + ".new.png", "wb") as f:
                    f.write(picture)
            else:
                with open(path, "wb") as f:
                    f.write(picture)
                print("terminal pictures: %s (%s, %s)" % (path, " ".join(["xterm"] + terminal_args), moment))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)
    if stale:
        fail("no longer what nalvi draws: %s (the new ones are in the current directory as .new.png; "
             "cmake --build build --target terminal_pictures makes them again)" % ", ".join(stale))


if __name__ == "__main__":
    main()
