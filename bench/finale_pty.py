#!/usr/bin/env python3
"""The finale of the real nalvi in a pseudo-terminal: pacing, CPU, bytes.

    python3 bench/finale_pty.py [--build build] [--sizes 80x25,160x50]
                                [--depth 24bit|256] [--frames 1054] [--repeat 1]
                                [--graphics kitty|sixel|halves|quadrants|sextants|braille]
                                [--cell 6x13] [--answer xterm|mlterm]
                                [--rate BYTES_PER_SECOND] [--control]

nalvi runs in a pty of each size, in a scratch directory holding the
shipped softrock.fnt and pallette.col; a reader drains the pty as fast as
it comes, stamping the time each frame begins (the frontend wraps every
frame in CSI ?2026h ... CSI ?2026l). The typical journey is typed, a key
starts the finale, and once the scroller has run `--warm-up` frames the
next `--frames` frames are measured:

  pacing     frames per second over the window as a ratio to the VGA's
             70.0863 Hz, and the deviation of each frame's start from an
             ideal 70.0863 Hz grid (median offset): p50, p99, max
  CPU        user + system time of nalvi over the window, per second of
             animation, as a share of one core
  bytes      bytes sent to the terminal per second of the window

A key typed after the window ends the scroll loop at the end of that pass.
`--graphics` sets NALVI_GRAPHICS (the method), `--cell` the pixels of a
cell in the pty's size (for kitty and sixel). `--answer` replies to the
probe as that terminal did on the development machine (xterm 379 as a
VT340, mlterm 3.9; the cell size from `--cell`), so that nalvi draws for it
as it does there. `--rate` reads at most that
many bytes a second, as a slow link would carry them; the pass must still
end on time (the ratio to 70.086 Hz stays 1).
`--control` measures a plain Python pacer writing a frame at 70.0863 Hz
instead: the floor of this machine and reader. Not a test: it prints figures.
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

FRAME_HZ = 1e12 / 14268123727        # the emulated VGA's retrace rate
FRAME_START = b"\x1b[?2026h"
# The first picture: half blocks, quadrants, sextants, a kitty image, a sixel.
PICTURE_MARKS = (b"\xe2\x96\x80", b"\xe2\x96\x84", b"\xe2\x96\x98", b"\xe2\x96\x9d",
                 b"\xf0\x9f\xac", b"\xe2\xa0", b"\xe2\xa1", b"\xe2\xa2", b"\xe2\xa3",
                 b"\x1b_Ga=T", b"q\"1;1;")
PASS_FRAMES = 2 * 31 * 17             # both messages once

# What terminals replied to the probe (the query ends with XTVERSION's and
# the device attributes); {w} and {h} a cell's pixels, {W} and {H} the text
# area's.
ANSWERS = {
    "xterm": "\x1b[?63;1;2;4;6;9;15;16;22;28c\x1b[6;{h};{w}t\x1b[4;{H};{W}t\x1b[?1070;1$y"
             "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1bP1$r0;38:5:123m\x1b\\\x1bP>|XTerm(379)\x1b\\"
             "\x1b[?63;1;2;4;6;9;15;16;22;28c",
    "mlterm": "\x1b[?63;1;2;3;4;6;7;15;18;22;29c\x1b[6;{h};{w}t\x1b[4;{H};{W}t\x1b[?1;3;0S"
              "\x1b[?1070;0$y\x1bP1$r0;38;5;16m\x1b\\\x1bP1$r0;38;5;123m\x1b\\"
              "\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
}
PROBE_END = b"\x1b[>0q\x1b[c"


def journey_keys(path):
    """The keys of a journey file: line breaks are not keys; \\r, \\b,
    \\xHH and \\\\ are escapes. As the bytes a terminal sends."""
    data = open(path, "rb").read().replace(b"\n", b"")
    keys, i = [], 0
    while i < len(data):
        c = data[i:i + 1]
        if c == b"\\":
            e = data[i + 1:i + 2]
            if e == b"r":
                keys.append(b"\r"); i += 2
            elif e == b"b":
                keys.append(b"\x7f"); i += 2
            elif e == b"x":
                keys.append(bytes([int(data[i + 2:i + 4], 16)])); i += 4
            elif e == b"\\":
                keys.append(b"\\"); i += 2
            else:
                raise ValueError("bad escape in %s at %d" % (path, i))
        else:
            keys.append(c); i += 1
    return keys


def cpu_seconds(pid):
    """User plus system CPU time of all of a process's threads."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except OSError:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Reader(threading.Thread):
    """Drains the pty; stamps frame starts once the picture has appeared."""

    def __init__(self, master, rate=0, keep=False, answer=None):
        super().__init__(daemon=True)
        self.master = master
        self.answer = answer      # bytes written back once the probe has asked
        self.kept = [] if keep else None   # every read, to capture the frames
        self.rate = rate          # bytes a second at most; 0 no limit
        self.started = None
        self.bytes = 0
        self.total = 0
        self.graphics = False
        self.frames = []          # monotonic seconds of each frame start in graphics
        self.tail = b""
        self.lock = threading.Condition()
        self.done = threading.Event()

    def run(self):
        # Stamps taken late are the reader's jitter, not the program's: run
        # this thread ahead of ordinary ones where allowed.
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
            self.realtime = True
        except (AttributeError, PermissionError, OSError):
            self.realtime = False
        while True:
            ready = select.select([self.master], [], [], 0.2)[0]
            if not ready:
                if self.done.is_set():
                    return
                continue
            size = 1 << 16
            if self.rate:
                # A link of `rate` bytes a second: read no faster than that.
                now = time.monotonic()
                if self.started is None:
                    self.started = now
                allowed = int((now - self.started) * self.rate) - self.total
                if allowed <= 0:
                    time.sleep(min(0.01, -allowed / self.rate + 0.001))
                    continue
                size = min(size, allowed)
            try:
                data = os.read(self.master, size)
            except OSError:
                return
            if not data:
                return
            self.total += len(data)
            if self.kept is not None:
                self.kept.append(data)
            now = time.monotonic()
            text = self.tail + data
            if self.answer and PROBE_END in self.tail[-len(PROBE_END):] + data:
                os.write(self.master, self.answer)
                self.answer = None
            with self.lock:
                self.bytes += len(data)
                if not self.graphics and any(h in text for h in PICTURE_MARKS):
                    self.graphics = True
                if self.graphics:
                    # Markers that end in this read (not ones seen before).
                    start = 0
                    while True:
                        at = text.find(FRAME_START, start)
                        if at < 0:
                            break
                        if at + len(FRAME_START) > len(self.tail):
                            self.frames.append(now)
                        start = at + 1
                    self.lock.notify_all()
            self.tail = text[-(len(FRAME_START) - 1):]

    def count(self):
        with self.lock:
            return len(self.frames), self.bytes


def wait_frames(reader, process, n, timeout):
    """Until the reader has seen `n` frame starts; the reader wakes us."""
    deadline = time.monotonic() + timeout
    with reader.lock:
        while len(reader.frames) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("only %d of %d frames in %.0f s" % (len(reader.frames), n, timeout))
            if process.poll() is not None:
                raise RuntimeError("nalvi ended with %d before frame %d" % (process.returncode, n))
            reader.lock.wait(min(left, 0.5))


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p / 100 * len(values)))]


# The control: a small pacer that writes one half block per frame at
# 70.0863 Hz to absolute deadlines. What it shows as deviation is the
# machine's and the reader's, not nalvi's.
PACER = """
import os, sys, time
frames, period = int(sys.argv[1]), 14268123727e-12
frame = b"\\x1b[?2026h\\x1b[1;1H\\xe2\\x96\\x80\\x1b[?2026l"
start = time.monotonic()
for i in range(frames):
    left = start + i * period - time.monotonic()
    if left > 0:
        time.sleep(left)
    os.write(1, frame)
"""


def captured_frames(output, count):
    """The frames of `output` from the one that holds the first picture:
    each from its CSI ?2026h to the next, `count` of them."""
    first = min((at for at in (output.find(m) for m in PICTURE_MARKS) if at >= 0))
    start = output.rfind(FRAME_START, 0, first)
    frames = []
    while start >= 0 and len(frames) < count:
        end = output.find(FRAME_START, start + 1)
        frames.append(output[start:end if end >= 0 else len(output)])
        start = end
    return frames


def answer_bytes(terminal, columns, rows, cell):
    if not terminal:
        return None
    return ANSWERS[terminal].format(w=cell[0], h=cell[1], W=columns * cell[0],
                                    H=rows * cell[1]).encode()


def run_finale(nalvi, assets, keys, columns, rows, depth, warm_up, frames, control=False,
               graphics=None, cell=(0, 0), rate=0, replay=None, capture=False, answer=None):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ,
                struct.pack("HHHH", rows, columns, columns * cell[0], rows * cell[1]))
    env = dict(os.environ)
    env.pop("COLORTERM", None)
    env.pop("NALVI_GRAPHICS", None)
    if graphics:
        env["NALVI_GRAPHICS"] = graphics
    env["TERM"] = "xterm-256color"
    if depth == "24bit":
        env["COLORTERM"] = "truecolor"
    scratch = tempfile.mkdtemp(prefix="nalvi-bench-")
    for name in ("softrock.fnt", "pallette.col"):
        if os.path.exists(os.path.join(assets, name)):
            shutil.copy(os.path.join(assets, name), scratch)
    command = [sys.executable, "-c", PACER, str(warm_up + frames + 10)] if control else [nalvi]
    if replay:
        command = replay
        control = True
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, cwd=scratch,
                               env=env, start_new_session=True)
    os.close(slave)
    reader = Reader(master, rate, capture, answer_bytes(answer, columns, rows, cell))
    reader.start()
    try:
        if not control:
            time.sleep(0.3)
            for key in keys:
                os.write(master, key)
                time.sleep(0.01)
            time.sleep(0.2)
            os.write(master, b" ")             # the key wait after the form
        wait_frames(reader, process, warm_up + 1, 30)
        cpu0, (_, bytes0) = cpu_seconds(process.pid), reader.count()
        wait_frames(reader, process, warm_up + frames + 1, 30 + frames / 60)
        cpu1, (_, bytes1) = cpu_seconds(process.pid), reader.count()
        if not control:
            os.write(master, b" ")             # ends the loop after this pass
        status = process.wait(60)
        if status != 0:
            raise RuntimeError("%s ended with %d" % (command[0], status))
        with reader.lock:
            starts = reader.frames[warm_up:warm_up + frames + 1]
        realtime = reader.realtime
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        reader.done.set()
        reader.join(2)
        os.close(master)
        shutil.rmtree(scratch, ignore_errors=True)

    # The window runs from the start of frame `warm_up` to the start of the
    # frame after the last one measured.
    seconds = starts[-1] - starts[0]
    period = 1 / FRAME_HZ
    offsets = sorted(t - starts[0] - i * period for i, t in enumerate(starts))
    middle = offsets[len(offsets) // 2]
    deviations = [abs(t - starts[0] - i * period - middle) for i, t in enumerate(starts)]
    return {
        "frames": frames,
        "seconds": seconds,
        "ratio": frames / seconds / FRAME_HZ,
        "p50": percentile(deviations, 50),
        "p99": percentile(deviations, 99),
        "max": max(deviations),
        "cpu": (cpu1 - cpu0) / seconds,
        "bytes": (bytes1 - bytes0) / seconds,
        "realtime": realtime,
        "capture": (captured_frames(b"".join(reader.kept), warm_up + frames + 2)
                    if capture else None),
    }


def link_finale(nalvi, assets, keys, columns, rows, graphics, cell, rate):
    """One pass over a link of `rate` bytes a second: from the first picture
    (a key is typed at once, which ends the loop after this pass) to the
    program's end. The pace holds if that is one pass, 15.04 s, and not
    the time the link needs for every frame."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ,
                struct.pack("HHHH", rows, columns, columns * cell[0], rows * cell[1]))
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
    env.pop("NALVI_GRAPHICS", None)
    if graphics:
        env["NALVI_GRAPHICS"] = graphics
    scratch = tempfile.mkdtemp(prefix="nalvi-bench-")
    for name in ("softrock.fnt", "pallette.col"):
        if os.path.exists(os.path.join(assets, name)):
            shutil.copy(os.path.join(assets, name), scratch)
    process = subprocess.Popen([nalvi], stdin=slave, stdout=slave, stderr=slave, cwd=scratch,
                               env=env, start_new_session=True)
    os.close(slave)
    reader = Reader(master, rate)
    reader.start()
    try:
        time.sleep(0.3)
        for key in keys:
            os.write(master, key)
            time.sleep(0.01)
        time.sleep(0.2)
        os.write(master, b" ")
        wait_frames(reader, process, 1, 60)
        start = time.monotonic()
        os.write(master, b" ")                 # ends the loop after this pass
        status = process.wait(120)
        took = time.monotonic() - start
        if status != 0:
            raise RuntimeError("nalvi ended with %d" % status)
        with reader.lock:
            received = reader.bytes
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        reader.done.set()
        reader.join(2)
        os.close(master)
        shutil.rmtree(scratch, ignore_errors=True)
    return took, received


def replay_floor(args, nalvi, assets, keys, cell):
    """nalvi, then its own frames written again at its pace by a program
    that computes nothing (frame_replay), each in a pty of the size; the
    CPU of both over the same window, and their ratio."""
    replayer = os.path.abspath(os.path.join(args.build, "bench", "frame_replay"))
    if not os.access(replayer, os.X_OK):
        sys.exit("build the frame_replay target first")
    print("nalvi's finale against the replay of its own frames, %s colour, %s, %d frames"
          % (args.depth, args.graphics or "the default method", args.frames))
    print("%-8s %9s %9s %7s %11s" % ("size", "nalvi", "replay", "ratio", "bytes/s"), flush=True)
    for size in args.sizes.split(",") * args.repeat:
        columns, rows = (int(v) for v in size.split("x"))
        r = run_finale(nalvi, assets, keys, columns, rows, args.depth, args.warm_up, args.frames,
                       False, args.graphics, cell, capture=True)
        scratch = tempfile.mkdtemp(prefix="nalvi-bench-")
        try:
            path = os.path.join(scratch, "frames")
            with open(path, "wb") as f:
                for frame in r["capture"]:
                    f.write(struct.pack("<I", len(frame)) + frame)
            floor = run_finale(nalvi, assets, keys, columns, rows, args.depth, args.warm_up,
                               args.frames, False, args.graphics, cell,
                               replay=[replayer, path])
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        print("%-8s %8.3f%% %8.3f%% %7.2f %11.0f" % (
            size, 100 * r["cpu"], 100 * floor["cpu"], r["cpu"] / floor["cpu"], r["bytes"]),
            flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--sizes", default="80x25,160x50")
    parser.add_argument("--depth", choices=("24bit", "256"), default="24bit")
    parser.add_argument("--frames", type=int, default=PASS_FRAMES)
    parser.add_argument("--warm-up", type=int, default=60)
    parser.add_argument("--control", action="store_true",
                        help="measure a plain 70 Hz pacer instead of nalvi")
    parser.add_argument("--repeat", type=int, default=1, help="runs per size")
    parser.add_argument("--graphics", help="NALVI_GRAPHICS: kitty, sixel, halves, quadrants, sextants, braille")
    parser.add_argument("--cell", default="0x0", help="a cell's pixels, e.g. 6x13 (kitty, sixel)")
    parser.add_argument("--answer", choices=sorted(ANSWERS),
                        help="reply to the probe as this terminal did")
    parser.add_argument("--rate", type=int, default=0,
                        help="bytes a second the link carries: time one pass over it instead")
    parser.add_argument("--replay", action="store_true",
                        help="also replay nalvi's frames at its pace (the floor), CPU beside it")
    parser.add_argument("--journey", default=os.path.join(top, "tests", "journeys", "typical.keys"))
    args = parser.parse_args()
    if args.warm_up + args.frames >= 2 * PASS_FRAMES:
        sys.exit("warm-up plus frames must end inside the second pass")
    nalvi = os.path.abspath(os.path.join(args.build, "nalvi"))
    assets = os.path.join(args.build, "assets")
    keys = journey_keys(args.journey)
    cell = tuple(int(v) for v in args.cell.split("x"))
    if args.rate:
        print("One pass of the finale over a link of %d bytes/s, %s (expected %.2f s):"
              % (args.rate, args.graphics or "the default method", PASS_FRAMES / FRAME_HZ))
        for size in args.sizes.split(",") * args.repeat:
            columns, rows = (int(v) for v in size.split("x"))
            took, received = link_finale(nalvi, assets, keys, columns, rows, args.graphics, cell,
                                         args.rate)
            print("%-8s %7.2f s, %d bytes read" % (size, took, received), flush=True)
        return

    if args.replay:
        replay_floor(args, nalvi, assets, keys, cell)
        return

    print("%s in a pty, %s colour, %s, %d frames after %d of warm-up"
          % ("A 70 Hz pacer" if args.control else "nalvi's finale", args.depth,
             args.graphics or "the default method", args.frames, args.warm_up))
    print("%-8s %10s %10s %9s %9s %9s %9s %11s  %s" % (
        "size", "seconds", "fps/70.086", "dev p50", "dev p99", "dev max", "CPU", "bytes/s",
        "reader"), flush=True)
    for size in args.sizes.split(",") * args.repeat:
        columns, rows = (int(v) for v in size.split("x"))
        r = run_finale(nalvi, assets, keys, columns, rows, args.depth, args.warm_up, args.frames,
                       args.control, args.graphics, cell, answer=args.answer)
        print("%-8s %10.3f %10.5f %7.2fms %7.2fms %7.2fms %8.2f%% %11.0f  %s" % (
            size, r["seconds"], r["ratio"], 1e3 * r["p50"], 1e3 * r["p99"], 1e3 * r["max"],
            100 * r["cpu"], r["bytes"], "real-time" if r["realtime"] else "ordinary"),
            flush=True)


if __name__ == "__main__":
    main()
