#!/usr/bin/env python3
"""NALVI.COM in DOSBox or DOSBox-X against the host build.

    dos_test.py --emulator dosbox|dosbox-x --com NALVI.COM --elf NALVI.elf
                --nalvi nalvi --frame-dump TOOL --tools DIR --assets DIR
                --journeys DIR CASE
    dos_test.py --emulator dosbox|dosbox-x --journeys DIR --list

Each CASE starts its own emulator (DOSBox with an X display of its own). Key scripts are strings of
key bytes as the host reads them from a pipe: printable characters, "\\r"
Enter, "\\b" Backspace, "\\x1b" Esc, "\\x01".."\\x1a" Ctrl+letter.
"""

import argparse
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dosbox  # noqa: E402
import dosx  # noqa: E402
import journeys  # noqa: E402
import screen  # noqa: E402

BAND_TOP, BAND_ROWS, WIDTH, HEIGHT = 100, 16, 320, 200
GLYPH_STORE_SIZE, PALETTE_SIZE = 15872, 768
MESSAGE_FRAMES = 31 * 17          # one message; a pass is two


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---- keys ------------------------------------------------------------------

# Keys typed between two looks at the screen, at most: the emulators'
# keyboards hold about 16 keys (32 scan codes), and a moment in which the
# emulator gets no processor must not lose any.
KEYS_UNSEEN = 8


def press(run, ch):
    """One key of a key script that is not a printable character."""
    if ch in "\r\n":
        run.key("Return")
    elif ch == "\b":
        run.key("BackSpace")
    elif ch == "\x1b":
        run.key("Escape")
    elif 1 <= ord(ch) <= 26:
        run.key("ctrl+" + chr(ord("a") + ord(ch) - 1))
    else:
        raise Failure("no DOS key for %r" % ch)


def type_keys(run, keys, args=None, before="", settle=False):
    """Types a key script: runs of printable characters as text, the other
    keys by name. With `args`, after each Enter and after every KEYS_UNSEEN
    keys it waits until the screen shows what the host's shows once it has
    read `before` and the keys so far (with `settle` also after the last
    key): never more than a few keys ahead of the program."""
    text = ""
    typed = before
    unseen = 0
    for ch in keys:
        typed += ch
        unseen += 1
        if 32 <= ord(ch) < 127:
            text += ch
        else:
            run.type(text)
            text = ""
            press(run, ch)
        if args is not None and (ch in "\r\n" or unseen == KEYS_UNSEEN):
            run.type(text)
            text = ""
            wait_for_screen(run, args, typed)
            unseen = 0
    run.type(text)
    if args is not None and settle and unseen:
        wait_for_screen(run, args, typed)


def wait_for_screen(run, args, keys, timeout=30.0):
    """Waits until the emulator's text screen has characters where the
    host's has, once both have read `keys`."""
    host = screen.host_screen(args.frame_dump, keys)
    expected = screen.expected_ink(host)
    deadline = time.monotonic() + timeout
    while True:
        shown = run.text_ink()
        wrong = screen.differences(expected, shown, host)
        if not wrong:
            return
        if time.monotonic() > deadline:
            raise Failure("after %r the screen differs from the host's:\n%s"
                          % (keys[-20:], "\n".join(wrong)))
        time.sleep(0.05)


def ctrl_break(run):
    """Ctrl+Scroll Lock, which the resident BREAKKEY.COM turns into Ctrl-Break."""
    run.key("ctrl+Scroll_Lock")


def wait_for_mode_13h(run, timeout=30.0):
    """The display takes the mode's size."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if run.in_mode_13h():
            return time.monotonic()
        time.sleep(0.01)
    raise Failure("the display never switched to mode 13h")


# ---- the host side ---------------------------------------------------------

class HostRun:
    """build/nalvi in a scratch directory with the keys piped on stdin and its
    output in a file, started at once and run while the emulator runs (a
    whole run plays the finale in real time). `result()` waits for it and
    gives (status, {lower-case name: bytes})."""

    def __init__(self, args, keys, files, timeout=90):
        self.timeout = timeout
        self.directory = tempfile.mkdtemp(prefix="nalvi-host-")
        try:
            for name, content in files.items():
                with open(os.path.join(self.directory, name.lower()), "wb") as f:
                    f.write(content)
            with open(os.path.join(self.directory, "stdout"), "wb") as out:
                self.process = subprocess.Popen([args.nalvi], stdin=subprocess.PIPE,
                                                cwd=self.directory, stdout=out,
                                                stderr=subprocess.DEVNULL)
            # A few hundred bytes: the pipe takes them all at once.
            self.process.stdin.write(keys.encode("latin-1"))
            self.process.stdin.close()
        except BaseException:
            shutil.rmtree(self.directory, ignore_errors=True)
            raise

    def result(self):
        try:
            try:
                status = self.process.wait(self.timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise Failure("the host run did not end within %d s" % self.timeout)
            left = {}
            for name in os.listdir(self.directory):
                with open(os.path.join(self.directory, name), "rb") as f:
                    left[name.lower()] = f.read()
            return status, left
        finally:
            self.close()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run_host(args, keys, files, timeout=90):
    """A host run to its end: (status, {lower-case name: bytes})."""
    return HostRun(args, keys, files, timeout).result()


def host_bands(args, keys, files, frames):
    """The host's scroll band at each retrace wait of the finale, and its DAC."""
    directory = tempfile.mkdtemp(prefix="nalvi-dump-")
    try:
        for name, content in files.items():
            with open(os.path.join(directory, name.lower()), "wb") as f:
                f.write(content)
        key_file = os.path.join(directory, "..keys")
        with open(key_file, "wb") as f:
            f.write(keys.encode("latin-1"))
        out = os.path.join(directory, "..dump")
        subprocess.run([args.frame_dump, directory, key_file, str(frames), out],
                       check=True, timeout=120)
        with open(out, "rb") as f:
            data = f.read()
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    dac = [tuple(data[3 * i:3 * i + 3]) for i in range(256)]
    size = BAND_ROWS * WIDTH
    bands = [data[768 + k * size:768 + (k + 1) * size] for k in range(frames)]
    check(all(len(b) == size for b in bands), "short frame dump")
    return dac, bands


# ---- where a run-time error points -----------------------------------------

def called_at(args, offset):
    """For the call instruction that ends at `offset` in NALVI.COM: the
    demangled names of the procedure it calls and of the one it lies in;
    None when no call ends there."""
    listing = subprocess.run(["objdump", "-d", "-C", "-M", "i8086", args.elf],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
    previous = None
    function = None
    for line in listing.splitlines():
        label = re.match(r"[0-9a-f]+ <(.*)>:$", line)
        if label:
            function = label.group(1)
            continue
        m = re.match(r"\s*([0-9a-f]+):\t", line)
        if not m:
            continue
        address = int(m.group(1), 16)
        if address == offset and previous is not None:
            call = re.search(r"\tcall[lw]?\s+[0-9a-f]+ <(.*)>", previous[0])
            return (call.group(1), previous[1]) if call else None
        previous = (line, function)
    return None


def check_report(args, output, number, procedure, caller):
    """The run-time error report on standard output: the number, and a
    location right after a call of `procedure` made in `caller`."""
    text = output.decode("latin-1")
    m = re.fullmatch(r"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n", text)
    check(m, "report %r is not 'Runtime error NNN at HHHH:LLLL.'" % text)
    check(int(m.group(1)) == number, "report names error %s, not %03d" % (m.group(1), number))
    check(m.group(2) == "0000", "a COM runs in its own segment: %s" % m.group(2))
    found = called_at(args, int(m.group(3), 16))
    check(found is not None, "no call returns to %s" % m.group(3))
    callee, function = found
    check(callee.startswith(procedure) and function.startswith(caller),
          "the location %s follows a call of %s in %s, not of %s in %s"
          % (m.group(3), callee, function, procedure, caller))
    print("report %r: returns from %s to %s" % (text, callee, function))


# ---- cases -----------------------------------------------------------------

# Enough for the whole form with empty answers and no section: seven
# questions and three choices.
EMPTY_FORM = "\r" * 10


class Emulator:
    """The emulator the cases run on: DOSBox on an X display of its own, or
    DOSBox-X headless under Node."""

    def __init__(self, args):
        self.args = args
        self.display = None

    def __enter__(self):
        if self.args.emulator == "dosbox":
            self.display = dosbox.Display()
        return self

    def __exit__(self, *exc):
        if self.display is not None:
            self.display.close()

    def run(self, program=None, unprivileged=False, cputype="auto", **kw):
        program = program or self.args.com
        if self.args.emulator == "dosbox":
            check(cputype == "auto", "DOSBox runs no cputype %s" % cputype)
            return dosbox.Run(self.display, program, unprivileged=unprivileged, **kw)
        check(not unprivileged, "DOSBox-X's drive is in memory, without file owners")
        return dosx.Run(program, cputype=cputype, **kw)


def dos_run(emulator, args, program=None, **kw):
    return emulator.run(program, **kw)


def case_size(args):
    size = os.path.getsize(args.com)
    check(size <= 24 * 1024, "NALVI.COM is %d bytes, more than 24 KB" % size)
    headers = subprocess.run(["objdump", "-h", args.elf], stdout=subprocess.PIPE,
                             check=True).stdout.decode()
    for section in (".init_array", ".fini_array", ".ctors", ".dtors"):
        m = re.search(r"\s%s\s+([0-9a-f]+)" % re.escape(section), headers)
        check(m is None or int(m.group(1), 16) == 0, "%s is not empty" % section)
    print("NALVI.COM: %d bytes" % size)


def find_journey(args, name):
    homes = [d for d in args.journeys if name in journeys.names(d)]
    check(len(homes) == 1, "journey %s is in %d folders" % (name, len(homes)))
    return journeys.load(homes[0], name)


def case_journey(args, name):
    journey = find_journey(args, name)
    keys = journey.keys
    check(all(32 <= ord(c) < 127 or c in "\r\b\x1b" or 1 <= ord(c) <= 26 for c in keys),
          "journey %s has keys DOSBox cannot type" % name)
    # Through the form, a key for the finale, a key to end it.
    with HostRun(args, keys + "  ", {}) as host, Emulator(args) as display, \
            dos_run(display, args) as run:
        run.start()
        type_keys(run, keys, args)
        run.type(" ")
        wait_for_mode_13h(run)
        run.type(" ")
        status = run.wait(60)
        dos_app = run.read("NALVI.APP")
        host_status, host_files = host.result()
    check(host_status == 0, "host run ended with %d" % host_status)
    check(status == 0, "NALVI.COM ended with %d" % status)
    check(dos_app is not None, "NALVI.COM wrote no NALVI.APP")
    check(dos_app == host_files.get("nalvi.app"),
          "NALVI.APP differs from the host's nalvi.app:\n%r\n%r" % (dos_app, host_files.get("nalvi.app")))
    check(dos_app == journey.expected, "NALVI.APP differs from %s" % journey.expected_path)


# Function, cursor and editing-block keys: the BIOS gives them a character
# code of 0 (the grey keys too, which arrive with E0h from the keyboard), and
# a line ignores them.
EXTENDED_KEYS = ("F1", "F10", "Left", "Right", "Up", "Down", "Home", "End", "Insert",
                 "Delete", "Prior", "Next", "KP_Left", "KP_Home")


def case_extended_keys(args):
    journey = find_journey(args, "typical")
    answers = journey.keys.split("\r")
    with Emulator(args) as display, dos_run(display, args) as run:
        run.start()
        typed = ""
        # Half of the keys before an answer's first character, half after
        # it, once the screen shows it: no more at a time than the
        # keyboard holds.
        half = len(EXTENDED_KEYS) // 2
        for answer in answers[:-1]:
            run.key(*EXTENDED_KEYS[:half])
            type_keys(run, answer[:1], args, typed, settle=True)
            run.key(*EXTENDED_KEYS[half:])
            type_keys(run, answer[1:] + "\r", args, typed + answer[:1])
            typed += answer + "\r"
        run.type(" ")
        wait_for_mode_13h(run)
        run.type(" ")
        status = run.wait(60)
        app = run.read("NALVI.APP")
    check(status == 0, "NALVI.COM ended with %d" % status)
    check(app == journey.expected,
          "extended keys changed the answers:\n%r\n%r" % (app, journey.expected))


def case_break_in_form(args):
    # More than 128 bytes of answers, so at least one block of the file has
    # gone to the disk before the break.
    answers = "A" * 100 + "\r" + "nick\r" + "x" * 40 + "\r"
    written = ("General Info\r\nreal name:" + "A" * 100 + "\r\nnick:nick\r\n"
               "past groups:" + "x" * 40 + "\r\npresent groups:").encode()
    host_status, host_files = run_host(args, answers, {})  # end of input acts as Ctrl-Break
    with Emulator(args) as display, dos_run(
            display, args, files={"BREAKKEY.COM": os.path.join(args.tools, "BREAKKEY.COM")},
            before=["BREAKKEY.COM"]) as run:
        run.start()
        type_keys(run, answers, args)
        ctrl_break(run)
        status = run.wait(30)
        app = run.read("NALVI.APP")
    check(status == 255, "Ctrl-Break during the form: status %d, not 255" % status)
    check(host_status == 255, "host: status %d, not 255" % host_status)
    check(app is not None and len(app) >= 128 and written.startswith(app),
          "NALVI.APP holds %r, not the first block or more of what was written" % app)
    check(app == host_files.get("nalvi.app"),
          "NALVI.APP differs from the host's:\n%r\n%r" % (app, host_files.get("nalvi.app")))


def case_break_in_finale(args):
    with HostRun(args, EMPTY_FORM + "  ", {}) as host, Emulator(args) as display, dos_run(
            display, args, files={"BREAKKEY.COM": os.path.join(args.tools, "BREAKKEY.COM")},
            before=["BREAKKEY.COM"]) as run:
        run.start()
        type_keys(run, EMPTY_FORM + " ", args)
        entered = wait_for_mode_13h(run)
        ctrl_break(run)
        status = run.wait(60)
        ended = run.ended
        app = run.read("NALVI.APP")
        host_status, host_files = host.result()
    check(status == 255, "Ctrl-Break during the finale: status %d, not 255" % status)
    # It takes effect once message 2 has passed: a whole pass, 1054 frames.
    check(ended - entered > 2 * MESSAGE_FRAMES / 70.086 * 0.9,
          "the finale ended after %.1f s, before a whole pass" % (ended - entered))
    check(app == host_files.get("nalvi.app"), "NALVI.APP is not the complete file of the form")


def case_short_font(args):
    font = bytes(range(256)) * 62
    with Emulator(args) as display, dos_run(
            display, args, files={"SOFTROCK.FNT": font[:GLYPH_STORE_SIZE - 1]},
            stdout="OUT.TXT") as run:
        run.start(window=False)
        status = run.wait(30)
        output = run.read("OUT.TXT")
        app = run.read("NALVI.APP")
    check(status == 100, "a short softrock.fnt: status %d, not 100" % status)
    check_report(args, output, 100, "ReadDataBlock", "LoadFont")
    check(app is None, "NALVI.APP was created, but the font is read before the form")


def case_short_palette(args):
    with Emulator(args) as display, dos_run(
            display, args, files={"PALLETTE.COL": bytes(PALETTE_SIZE - 1)}, stdout="OUT.TXT",
            after=["pause"]) as run:
        run.start()
        type_keys(run, EMPTY_FORM + " ", args)
        # The report, then the display left in mode 13h while the shell waits:
        # once the status is recorded nothing changes the mode any more.
        deadline = time.monotonic() + 20
        while not run.status_recorded():
            check(time.monotonic() < deadline, "the program never ended")
            time.sleep(0.05)
        try:
            run.mode_13h_picture(timeout=30)
            in_13h = True
        except dosbox.HarnessError:
            in_13h = False
        size = run.window_size()
        run.key("Return")
        status = run.wait(30)
        output = run.read("OUT.TXT")
    check(status == 100, "a short pallette.col: status %d, not 100" % status)
    check_report(args, output, 100, "ReadDataBlock", "LoadPalette")
    check(in_13h, "after the failure the screen is %dx%d, not mode 13h" % size)


def dos_create_error(display, args):
    """The error number this DOS gives for creating over a read-only file,
    from a tiny probe program."""
    with dos_run(display, args, files={"X.TXT": b"old"}, unprivileged=True,
                 program=os.path.join(args.tools, "CREATE.COM")) as run:
        os.chmod(run.path("X.TXT"), 0o444)
        run.start(window=False)
        return run.wait(30)


def case_readonly_app(args):
    with Emulator(args) as display:
        expected = dos_create_error(display, args)
        check(expected != 0, "this DOS creates over a read-only file: nothing to test")
        with dos_run(display, args, files={"NALVI.APP": b"keep me\r\n"}, stdout="OUT.TXT",
                     unprivileged=True) as run:
            os.chmod(run.path("NALVI.APP"), 0o444)
            run.start(window=False)
            status = run.wait(30)
            output = run.read("OUT.TXT")
            app = run.read("NALVI.APP")
    if expected != 5:
        print("note: this DOSBox reports error %d, not 5, for creating over a read-only file"
              % expected)
    check(status == expected, "read-only NALVI.APP: status %d, DOS's create gives %d"
          % (status, expected))
    check_report(args, output, expected, "CreateTextFile", "RunApplicationForm")
    check(app == b"keep me\r\n", "the read-only file was changed")


def case_small_memory(args):
    # Room for the program and its stack, not for the glyph store too.
    end = image_end(args)
    free_kb = (end + 0x1000 + 0x800 + 1023) // 1024
    check(free_kb * 1024 < end + 0x1000 + GLYPH_STORE_SIZE, "the store would fit")
    with Emulator(args) as display, dos_run(
            display, args, files={"SQUEEZE.COM": os.path.join(args.tools, "SQUEEZE.COM")},
            before=["SQUEEZE.COM %d" % free_kb], stdout="OUT.TXT") as run:
        run.start(window=False)
        status = run.wait(30)
        output = run.read("OUT.TXT")
    check(status == 203, "with %d KB free: status %d, not 203" % (free_kb, status))
    check_report(args, output, 203, "(anonymous namespace)::AcquireGlyphStore", "LoadFont")


def case_ctrl_c_in_dos(args):
    # Ctrl-C seen by DOS during the creation of the file: the int 23h handler
    # ends the program at once, before anything is written.
    with Emulator(args) as display, dos_run(
            display, args, files={"FAULT.COM": os.path.join(args.tools, "FAULT.COM")},
            before=["FAULT.COM 23"], stdout="OUT.TXT") as run:
        run.start(window=False)
        status = run.wait(30)
        output = run.read("OUT.TXT")
        app = run.read("NALVI.APP")
    check(status == 255, "Ctrl-C during a DOS call: status %d, not 255" % status)
    check(output == b"", "Ctrl-C during a DOS call: the program wrote %r" % output)
    check(app is None, "NALVI.APP was created after the Ctrl-C")


def case_device_error(args):
    # "Drive not ready" (code 2) as the file is created: the int 24h handler
    # fails the call, and the program reports 150 + 2.
    with Emulator(args) as display, dos_run(
            display, args, files={"FAULT.COM": os.path.join(args.tools, "FAULT.COM")},
            before=["FAULT.COM 24"], stdout="OUT.TXT") as run:
        run.start(window=False)
        status = run.wait(30)
        output = run.read("OUT.TXT")
        app = run.read("NALVI.APP")
    check(status == 152, "a device error during a DOS call: status %d, not 152" % status)
    check_report(args, output, 152, "CreateTextFile", "RunApplicationForm")
    check(app is None, "NALVI.APP was created despite the failed call")


def image_end(args):
    symbols = subprocess.run(["nm", args.elf], stdout=subprocess.PIPE, check=True).stdout.decode()
    m = re.search(r"^([0-9a-f]+) [A-Za-z] _end$", symbols, re.M)
    check(m, "no _end in NALVI.elf")
    return int(m.group(1), 16)


def expand(v):
    """A 6-bit DAC value as DOSBox shows it in 8 bits."""
    return (v << 2) | (v >> 4)


def finale_case(args, files, description, unprivileged=False, readonly=(), directories=()):
    keys = EMPTY_FORM + " "
    host_files = {n: c for n, c in files.items() if n not in readonly}
    dac, bands = host_bands(args, keys, host_files, 2 * MESSAGE_FRAMES + 400)
    colours = [tuple(expand(v) for v in entry) for entry in dac]
    band_pictures = [[colours[i] for i in band] for band in bands]
    with Emulator(args) as display, dos_run(display, args, files=files,
                                            unprivileged=unprivileged) as run:
        for name in readonly:
            os.chmod(run.path(name), 0o444)
        for name in directories:
            os.mkdir(os.path.join(run.drive, name))
        run.start()
        type_keys(run, keys, args)
        # The first text reaches the band after a second or two.
        deadline = time.monotonic() + 20
        while True:
            shot, picture = run.mode_13h_picture(timeout=30)
            band = picture[BAND_TOP * WIDTH:(BAND_TOP + BAND_ROWS) * WIDTH]
            if any(c != colours[0] for c in band):
                break
            check(time.monotonic() < deadline, "%s: the band stayed empty" % description)
            time.sleep(0.05)
        run.type(" ")
        status = run.wait(60)
    check(status == 0, "%s: status %d" % (description, status))
    outside = picture[:BAND_TOP * WIDTH] + picture[(BAND_TOP + BAND_ROWS) * WIDTH:]
    check(all(c == colours[0] for c in outside),
          "%s: pixels outside the band are not colour 0" % description)
    matches = [k for k, b in enumerate(band_pictures) if b == band]
    check(matches, "%s: the band matches the host's at no frame" % description)
    if shot is not None:
        # DOSBox's capture holds the whole colour table as its palette.
        for i in range(256):
            shown = shot.palette[i] if i < len(shot.palette) else None
            check(shown == colours[i], "%s: colour %d shows as %s, the host's table holds %s"
                  % (description, i, shown, dac[i]))
    print("%s: band equal to the host's at frame %d of the finale (of %d equal)"
          % (description, matches[0], len(matches)))
    return dac


def default_palette(args):
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "docs", "reference", "vga-mode13h-palette.txt")
    table = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 4 and parts[0].isdigit():
                table.append(tuple(int(p) for p in parts[1:]))
    return table


def case_finale_fallback(args):
    dac = finale_case(args, {}, "fallback glyphs, default colours")
    table = default_palette(args)
    for i in range(1, 17):
        check(dac[i] == table[i], "colour %d of the host is %s, the VGA's default %s"
              % (i, dac[i], table[i]))


def case_finale_font_and_palette(args):
    files = {}
    for name in ("softrock.fnt", "pallette.col"):
        with open(os.path.join(args.assets, name), "rb") as f:
            files[name.upper()] = f.read()
    dac = finale_case(args, files, "shipped font and palette")
    check(dac != default_palette(args), "the palette file changed no colour")


def case_finale_readonly_font(args):
    with open(os.path.join(args.assets, "softrock.fnt"), "rb") as f:
        font = f.read()
    # Opened for reading and writing, a read-only font counts as missing.
    finale_case(args, {"SOFTROCK.FNT": font}, "read-only font", unprivileged=True,
                readonly=("SOFTROCK.FNT",))


def case_finale_font_is_directory(args):
    # A folder of the font's name is no font: the fallback glyphs.
    finale_case(args, {}, "folder named softrock.fnt", directories=("SOFTROCK.FNT",))


NEEDS_386 = b"This program needs a 386 or later.\r\n"


def case_cpu(args, cputype):
    """On every processor DOSBox-X offers: before the 386 the message on
    standard output, status 1 and nothing created; from the 386 on the
    whole program."""
    old = cputype.startswith(("8086", "80186", "286"))
    with (contextlib.nullcontext() if old else HostRun(args, EMPTY_FORM + "  ", {})) as host, \
            Emulator(args) as display, \
            dos_run(display, args, cputype=cputype, stdout=None if not old else "OUT.TXT") as run:
        run.start()
        if old:
            status = run.wait(30)
            output = run.read("OUT.TXT")
            names = [n.upper() for n in run.names()]
        else:
            type_keys(run, EMPTY_FORM + " ", args)
            wait_for_mode_13h(run)
            run.type(" ")
            status = run.wait(60)
            app = run.read("NALVI.APP")
            host_status, host_files = host.result()
    if old:
        check(status == 1, "on a %s: status %d, not 1" % (cputype, status))
        check(output == NEEDS_386, "on a %s the program wrote %r" % (cputype, output))
        check("NALVI.APP" not in names, "on a %s NALVI.APP was created" % cputype)
    else:
        check(status == 0, "on a %s: status %d, not 0" % (cputype, status))
        check(app is not None and app == host_files.get("nalvi.app"),
              "on a %s NALVI.APP is %r, not the host's" % (cputype, app))


# Cases by emulator. The host's file permissions and folders reach DOSBox's
# drive, not DOSBox-X's drive in memory; the processor types are DOSBox-X's.
CASES = {
    "size": (case_size, ("dosbox",)),
    "extended_keys": (case_extended_keys, ("dosbox", "dosbox-x")),
    # DOSBox-X here passes neither Pause nor Scroll Lock nor a keypad key to
    # the keyboard intercept: no Ctrl-Break to press.
    "status.break_in_form": (case_break_in_form, ("dosbox",)),
    "status.break_in_finale": (case_break_in_finale, ("dosbox",)),
    "status.short_font": (case_short_font, ("dosbox", "dosbox-x")),
    "status.short_palette": (case_short_palette, ("dosbox", "dosbox-x")),
    "status.readonly_app": (case_readonly_app, ("dosbox",)),
    "status.small_memory": (case_small_memory, ("dosbox", "dosbox-x")),
    "status.ctrl_c_in_dos": (case_ctrl_c_in_dos, ("dosbox", "dosbox-x")),
    "status.device_error": (case_device_error, ("dosbox", "dosbox-x")),
    "finale.fallback": (case_finale_fallback, ("dosbox", "dosbox-x")),
    "finale.font_and_palette": (case_finale_font_and_palette, ("dosbox", "dosbox-x")),
    "finale.readonly_font": (case_finale_readonly_font, ("dosbox",)),
    "finale.font_is_directory": (case_finale_font_is_directory, ("dosbox",)),
}
for _cputype in dosx.CPU_TYPES:
    CASES["cpu." + _cputype] = ((lambda t: lambda args: case_cpu(args, t))(_cputype), ("dosbox-x",))


def main():
    parser = argparse.ArgumentParser()
    for option in ("com", "elf", "nalvi", "frame-dump", "tools", "assets"):
        parser.add_argument("--" + option)
    parser.add_argument("--emulator", choices=("dosbox", "dosbox-x"), default="dosbox")
    parser.add_argument("--journeys", action="append", required=True,
                        help="a folder of journeys; may be given more than once")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    names = [n for n, (_, on) in CASES.items() if args.emulator in on]
    for directory in args.journeys:
        names += ["journey." + j for j in journeys.names(directory)]
    if args.list:
        print("\n".join(names))
        return 0
    if args.case not in names:
        parser.error("unknown case %r on %s" % (args.case, args.emulator))
    try:
        if args.case.startswith("journey."):
            case_journey(args, args.case[len("journey."):])
        else:
            CASES[args.case][0](args)
    except (Failure, dosbox.HarnessError) as e:
        print("FAILED %s on %s: %s" % (args.case, args.emulator, e))
        return 1
    print("passed %s on %s" % (args.case, args.emulator))
    return 0


if __name__ == "__main__":
    sys.exit(main())
