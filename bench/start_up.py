#!/usr/bin/env python3
"""Start-up, memory and libraries of nalvi in a terminal, beside a peer.

    python3 bench/start_up.py [--build build] [--rounds 5] [--peer less]

Each round starts, in a pseudo-terminal of 80x25 cells (8x16 pixels each),
one after another:

  answering  nalvi with a terminal that answers the probe at once (the
             device attributes, each time they are asked, and nothing else)
  silent     nalvi with a terminal that answers nothing (the probe's
             deadline)
  peer       `less` showing a short file (a small terminal program that
             draws one screen and waits for a key)

and takes, for each:

  start-up   from the start of the process to the first screen on the
             terminal (nalvi: its first prompt, " Real name:", drawn; the
             peer: the file's first line)
  libraries  the shared objects mapped once the first screen is up
  peak RSS   the most resident memory of the run (VmHWM) at its end:
             nalvi's runs go on through the typical journey into the
             finale, drawn as a kitty image, for two seconds, then end by
             SIGTERM; the peer's end at its first screen

Then the medians over the rounds and nalvi's start-up and peak as a ratio
to the peer's. Not a test: it prints figures.
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "bench"))

from finale_pty import journey_keys  # noqa: E402

DEVICE_ATTRIBUTES_QUESTION = b"\x1b[c"
DEVICE_ATTRIBUTES_REPLY = b"\x1b[?62;22c"
PROMPT = b"Real name:"
PICTURE = b"\x1b_Ga=T"


class Run:
    """A program in a pty; `pump` reads its output, answering the device
    attributes where asked to."""

    def __init__(self, command, cwd, env, answer):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 640, 400))
        self.answer = answer
        self.output = b""
        self.asked = 0
        self.start = time.monotonic()
        self.process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                                        cwd=cwd, env=env, start_new_session=True)
        os.close(slave)

    def pump(self, until, timeout):
        """Reads until `until` is in the output; the time it was seen."""
        deadline = time.monotonic() + timeout
        while until not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("%r not seen in %.0f s" % (until, timeout))
            if select.select([self.master], [], [], min(left, 0.2))[0]:
                try:
                    data = os.read(self.master, 1 << 16)
                except OSError:
                    data = b""
                if not data:
                    raise RuntimeError("the program ended before %r" % until)
                self.output += data
                if self.answer:
                    asked = self.output.count(DEVICE_ATTRIBUTES_QUESTION)
                    for _ in range(asked - self.asked):
                        os.write(self.master, DEVICE_ATTRIBUTES_REPLY)
                    self.asked = asked
        return time.monotonic()

    def libraries(self):
        with open("/proc/%d/maps" % self.process.pid) as f:
            names = {line.split()[-1] for line in f if ".so" in line.split()[-1]}
        return sorted(os.path.basename(n) for n in names)

    def peak(self):
        """The most resident memory so far, in KB (VmHWM: a child's own
        since its exec, unlike wait4's, which counts the forked parent's)."""
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def finish(self, sig=signal.SIGTERM):
        """Ends the process."""
        try:
            os.kill(self.process.pid, sig)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    if not os.read(self.master, 1 << 16):
                        break
                except OSError:
                    break
            pid, _ = os.waitpid(self.process.pid, os.WNOHANG)
            if pid:
                break
        else:
            os.kill(self.process.pid, signal.SIGKILL)
            os.waitpid(self.process.pid, 0)
        self.process.returncode = 0
        os.close(self.master)


def nalvi_round(nalvi, assets, keys, answer):
    scratch = tempfile.mkdtemp(prefix="nalvi-bench-")
    try:
        for name in ("softrock.fnt", "pallette.col"):
            shutil.copy(os.path.join(assets, name), scratch)
        env = dict(os.environ, TERM="xterm-256color", NALVI_GRAPHICS="kitty")
        for name in ("COLORTERM", "TMUX", "STY", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        run = Run([nalvi], scratch, env, answer)
        seen = run.pump(PROMPT, 10)
        start_up = seen - run.start
        libraries = run.libraries()
        for key in keys:
            os.write(run.master, key)
            time.sleep(0.01)
        time.sleep(0.2)
        os.write(run.master, b" ")
        run.pump(PICTURE, 20)
        time.sleep(2)
        peak = run.peak()
        run.finish()
        return start_up, libraries, peak
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def peer_round(peer):
    scratch = tempfile.mkdtemp(prefix="nalvi-bench-")
    try:
        text = os.path.join(scratch, "text")
        with open(text, "w") as f:
            f.write("first line of the peer\n" + "more\n" * 40)
        env = dict(os.environ, TERM="xterm-256color", LESSHISTFILE="-")
        run = Run([peer, text], scratch, env, False)
        seen = run.pump(b"first line of the peer", 10)
        start_up = seen - run.start
        libraries = run.libraries()
        peak = run.peak()
        run.finish()
        return start_up, libraries, peak
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--peer", default=shutil.which("less") or "less")
    parser.add_argument("--list", action="store_true", help="print the libraries' names")
    args = parser.parse_args()
    nalvi = os.path.abspath(os.path.join(args.build, "nalvi"))
    assets = os.path.join(args.build, "assets")
    keys = journey_keys(os.path.join(top, "tests", "journeys", "typical.keys"))

    results = {"answering": [], "silent": [], "peer": []}
    for _ in range(args.rounds):
        results["answering"].append(nalvi_round(nalvi, assets, keys, True))
        results["silent"].append(nalvi_round(nalvi, assets, keys, False))
        results["peer"].append(peer_round(args.peer))

    print("%d rounds, medians (start-up: ms to the first screen; peak RSS: MB of the run)"
          % args.rounds)
    print("%-10s %10s %10s %10s" % ("run", "start-up", "libraries", "peak RSS"))
    medians = {}
    for name, rounds in results.items():
        start_up = statistics.median(r[0] for r in rounds)
        libraries = statistics.median(len(r[1]) for r in rounds)
        peak = statistics.median(r[2] for r in rounds) / 1024
        medians[name] = (start_up, peak)
        print("%-10s %8.2f ms %10d %7.2f MB" % (name, 1e3 * start_up, libraries, peak))
        if args.list:
            print("           " + " ".join(rounds[0][1]))
    for name in ("answering", "silent"):
        print("nalvi %s / peer: start-up %.2f, peak RSS %.2f"
              % (name, medians[name][0] / medians["peer"][0],
                 medians[name][1] / medians["peer"][1]))


if __name__ == "__main__":
    main()
