#!/usr/bin/env python3
"""The two DOS test paths side by side: DOSBox under Xvfb driven by xdotool,
and DOSBox-X headless under Node. Each run is the `typical` journey as the
tests type it (a line at a time, each line waited for on the screen), the
finale, a key, the status.

    python3 bench/dos_paths.py [--build build] [--runs 5]

Per path: wall time of each phase (start until the program runs, the form,
the finale's first picture, the end), CPU seconds of the emulator's process
from its start until the finale shows, and how many runs failed. Not a test: it prints figures.
"""

import argparse
import os
import statistics
import sys
import time
import types

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "dos"))

import dos_test  # noqa: E402
import dosbox  # noqa: E402
import journeys  # noqa: E402

PHASES = ("start", "form", "finale", "end", "total", "cpu")


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def one_run(args, journey):
    times = {}
    t0 = time.monotonic()
    with dos_test.Emulator(args) as emulator, emulator.run() as run:
        run.start()
        pid = run.process.pid
        t1 = time.monotonic()
        dos_test.type_keys(run, journey.keys, args)
        t2 = time.monotonic()
        run.type(" ")
        dos_test.wait_for_mode_13h(run)
        t3 = time.monotonic()
        cpu = cpu_seconds(pid)  # DOSBox is gone once the status is there
        run.type(" ")
        status = run.wait(60)
        t4 = time.monotonic()
        app = run.read("NALVI.APP")
    if status != 0 or app != journey.expected:
        raise dos_test.Failure("status %d, NALVI.APP %s" % (status, "right" if app == journey.expected else "wrong"))
    times.update(start=t1 - t0, form=t2 - t1, finale=t3 - t2, end=t4 - t3, total=t4 - t0, cpu=cpu)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(top, "build"), type=os.path.abspath)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    journey = journeys.load(os.path.join(top, "tests", "journeys"), "typical")
    for emulator in ("dosbox", "dosbox-x"):
        args = types.SimpleNamespace(
            emulator=emulator, com=os.path.join(options.build, "NALVI.COM"),
            frame_dump=os.path.join(options.build, "tests", "nalvi_frame_dump"))
        results, failures = [], []
        for _ in range(options.runs):
            try:
                results.append(one_run(args, journey))
            except (dos_test.Failure, dosbox.HarnessError) as e:
                failures.append(str(e).splitlines()[0])
        print("%s: %d runs, %d failed%s" % (emulator, options.runs, len(failures),
                                            "".join("\n  " + f for f in failures)))
        for phase in PHASES:
            values = [r[phase] for r in results]
            if not values:
                continue
            spread = statistics.stdev(values) if len(values) > 1 else 0.0
            print("  %-7s mean %6.2f s  min %6.2f  max %6.2f  stdev %5.2f"
                  % (phase, statistics.mean(values), min(values), max(values), spread))


if __name__ == "__main__":
    main()
