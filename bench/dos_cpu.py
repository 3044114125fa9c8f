#!/usr/bin/env python3
"""CPU cost of the finale: DOSBox running NALVI.COM against nalvi in a
pseudo-terminal, over the same 15 seconds of the scroll loop, in one run.

    python3 bench/dos_cpu.py [--build build] [--seconds 15]

For DOSBox at cycles=auto and at cycles=fixed 3000 it also times one pass of
the scroll loop (both messages, 1054 frames: 15.04 s at 70.086 Hz): the
finale is entered, a key is pressed at once, and the pass ends when the
window takes the text mode's size again. Not a test: it prints figures.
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
sys.path.insert(0, os.path.join(top, "tests", "dos"))

import dosbox  # noqa: E402

FORM = "\r" * 10            # seven empty answers, three empty choices
PASS_SECONDS = 2 * 31 * 17 / 70.0863


def cpu_seconds(pid):
    """User plus system CPU time of a process (all its threads)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def wait_for_size(run, size, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if run.window_size() == size:
            return time.monotonic()
        time.sleep(0.005)
    raise RuntimeError("the window never became %dx%d" % size)


def dosbox_finale(display, com, cycles, seconds):
    # The shell pauses after the program, so the window stays to be measured.
    with dosbox.Run(display, com, cycles=cycles, after=["pause"]) as run:
        run.start()
        for _ in FORM:
            run.key("Return")
        run.type(" ")
        entered = wait_for_size(run, (320, 200), 15)
        start_cpu = cpu_seconds(run.process.pid)
        run.type(" ")             # ends the loop after this pass
        time.sleep(max(0.0, entered + seconds - time.monotonic()))
        used = cpu_seconds(run.process.pid) - start_cpu
        left = wait_for_size(run, (640, 400), 60)
        run.key("Return")
        status = run.wait(30)
        if status != 0:
            raise RuntimeError("NALVI.COM ended with %d" % status)
        return used, left - entered


def host_finale(nalvi, seconds, columns, rows):
    """nalvi in a pseudo-terminal; its output is read and thrown away."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor")
    scratch = tempfile.mkdtemp(prefix="nalvi-bench-")
    process = subprocess.Popen([nalvi], stdin=slave, stdout=slave, stderr=slave, cwd=scratch,
                               env=env, start_new_session=True)
    os.close(slave)
    received = [0]
    stop = threading.Event()

    def drain():
        while not stop.is_set():
            ready = select.select([master], [], [], 0.1)[0]
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return
                if not data:
                    return
                received[0] += len(data)

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    try:
        time.sleep(0.5)
        for ch in FORM:
            os.write(master, ch.encode())
            time.sleep(0.02)
        time.sleep(0.2)
        os.write(master, b" ")      # into the finale
        time.sleep(0.3)
        start_cpu = cpu_seconds(process.pid)
        start_bytes = received[0]
        time.sleep(seconds)
        used = cpu_seconds(process.pid) - start_cpu
        sent = received[0] - start_bytes
        os.write(master, b" ")      # ends the loop after the pass
        process.wait(40)
        return used, sent
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        stop.set()
        reader.join(1)
        os.close(master)
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(top, "build"), type=os.path.abspath)
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--columns", type=int, default=80)
    parser.add_argument("--rows", type=int, default=25)
    args = parser.parse_args()
    com = os.path.join(args.build, "NALVI.COM")
    nalvi = os.path.join(args.build, "nalvi")

    results = {}
    with dosbox.Display() as display:
        for cycles in ("auto", "fixed 3000"):
            results[cycles] = dosbox_finale(display, com, cycles, args.seconds)
    host_cpu, host_bytes = host_finale(nalvi, args.seconds, args.columns, args.rows)

    print("CPU over %.0f s of the finale:" % args.seconds)
    for cycles, (used, _) in results.items():
        print("  DOSBox cycles=%-10s %6.2f s (%5.1f%% of a core)"
              % (cycles, used, 100 * used / args.seconds))
    print("  nalvi in a %dx%d pty    %6.2f s (%5.1f%% of a core), %d bytes to the terminal"
          % (args.columns, args.rows, host_cpu, 100 * host_cpu / args.seconds, host_bytes))
    for cycles, (used, _) in results.items():
        ratio = host_cpu / used if used else float("inf")
        print("  nalvi / DOSBox (%s): %.3f  (goal: at most 0.2)" % (cycles, ratio))
    print("One pass of the scroll loop in DOSBox (expected %.2f s):" % PASS_SECONDS)
    for cycles, (_, seconds) in results.items():
        print("  cycles=%-10s %.2f s" % (cycles, seconds))


if __name__ == "__main__":
    main()
