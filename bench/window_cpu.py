#!/usr/bin/env python3
"""CPU cost of `nalvi --window`: waiting at a prompt, and during the finale
against DOSBox showing NALVI.COM in its window, in one run on one X server.

    python3 bench/window_cpu.py [--build build] [--seconds 15] [--idle 10]

nalvi's window is its first size, 720x540 (the finale at 640x480 in it);
DOSBox's is the DOS tests' set-up (surface output, no scaler: 320x200, then
640x400 in text mode), at cycles=auto. The form is answered with ten Enters
(seven empty answers, three empty choices), a key starts the finale, and
CPU (user + system, all threads) is read from /proc over the same number of
seconds. Not a test: it prints figures.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "dos"))

import dosbox  # noqa: E402

FORM_ENTERS = 10


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def xdotool(display, *args):
    return subprocess.run(["xdotool"] + list(args), env=display.env(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60, check=True).stdout.decode()


def nalvi_window(display, nalvi, assets, idle, seconds):
    scratch = tempfile.mkdtemp(prefix="nalvi-bench-")
    for name in ("softrock.fnt", "pallette.col"):
        if os.path.exists(os.path.join(assets, name)):
            shutil.copy(os.path.join(assets, name), scratch)
    process = subprocess.Popen([nalvi, "--window"], cwd=scratch, env=display.env(),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        window = None
        while window is None and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--pid", str(process.pid), "--name",
                                    "^nalvi$"], env=display.env(), stdout=subprocess.PIPE).stdout
            window = found.split()[0].decode() if found.split() else None
            time.sleep(0.05)
        if window is None:
            raise RuntimeError("no nalvi window")
        xdotool(display, "windowfocus", "--sync", window)
        time.sleep(1.0)                      # settled at the first prompt
        start = cpu_seconds(process.pid)
        time.sleep(idle)
        at_prompt = cpu_seconds(process.pid) - start

        for _ in range(FORM_ENTERS):
            xdotool(display, "key", "Return")
        time.sleep(0.3)
        xdotool(display, "key", "space")     # into the finale
        time.sleep(0.5)
        start = cpu_seconds(process.pid)
        time.sleep(seconds)
        finale = cpu_seconds(process.pid) - start
        xdotool(display, "key", "space")     # ends the loop after this pass
        # The window then shows the end until a key.
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and process.poll() is None:
            ended = "has ended" in xdotool(display, "getwindowname", window)
            if ended:
                xdotool(display, "key", "space")
                break
            time.sleep(0.1)
        process.wait(40)
        return at_prompt, finale
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(scratch, ignore_errors=True)


def dosbox_finale(display, com, seconds):
    with dosbox.Run(display, com, cycles="auto", after=["pause"]) as run:
        run.start()
        for _ in range(FORM_ENTERS):
            run.key("Return")
        run.type(" ")
        deadline = time.monotonic() + 15
        while run.window_size() != (320, 200):
            if time.monotonic() > deadline:
                raise RuntimeError("DOSBox never showed the finale")
            time.sleep(0.005)
        time.sleep(0.5)
        start = cpu_seconds(run.process.pid)
        time.sleep(seconds)
        used = cpu_seconds(run.process.pid) - start
        run.type(" ")
        deadline = time.monotonic() + 60
        while run.window_size() != (640, 400) and time.monotonic() < deadline:
            time.sleep(0.05)
        run.key("Return")
        run.wait(30)
        return used


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(top, "build"), type=os.path.abspath)
    parser.add_argument("--seconds", type=float, default=15.0)
    parser.add_argument("--idle", type=float, default=10.0)
    args = parser.parse_args()
    nalvi = os.path.join(args.build, "nalvi")
    com = os.path.join(args.build, "NALVI.COM")
    assets = os.path.join(args.build, "assets")

    with dosbox.Display() as display:
        at_prompt, finale = nalvi_window(display, nalvi, assets, args.idle, args.seconds)
        box = dosbox_finale(display, com, args.seconds)

    print("nalvi --window at a prompt: %.2f s CPU in %.0f s (%.2f%% of a core; goal below 1%%)"
          % (at_prompt, args.idle, 100 * at_prompt / args.idle))
    print("Finale, %.0f s:" % args.seconds)
    print("  nalvi --window (720x540)  %6.2f s (%5.1f%% of a core)"
          % (finale, 100 * finale / args.seconds))
    print("  DOSBox, cycles=auto       %6.2f s (%5.1f%% of a core)"
          % (box, 100 * box / args.seconds))
    print("  nalvi / DOSBox: %.3f (goal: below 1)" % (finale / box if box else float("inf")))


if __name__ == "__main__":
    main()
