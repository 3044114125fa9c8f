#!/usr/bin/env python3
"""CPU of the finale as a person sees it: nalvi in real terminals on a
private X server, each way of drawing, beside DOSBox showing NALVI.COM.

    python3 bench/finale_terminals.py [--build build] [--seconds 10]
                                      [--sizes 80x25,160x50]

For each terminal and method (xterm -ti vt340: sixel, quadrants, half
blocks; kitty: its graphics, sextants, half blocks) and each size, nalvi is
started in the terminal (NALVI_GRAPHICS names the method), the interview is
typed through XTEST, and once the finale has run two seconds the CPU time
of nalvi, of the terminal and of the X server is taken over `--seconds`
seconds (`--configs` picks some, e.g. kitty:kitty,xterm:sixel). Then DOSBox runs NALVI.COM in its window on the same kind of X
server, measured the same way. kitty draws with Mesa's software OpenGL
(LIBGL_ALWAYS_SOFTWARE=1), so its figures include what a GPU would do.
Bytes per second to the terminal come from finale_pty.py. Not a test: it
prints figures.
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

ANSWERS = ["Jo", "jo", "18", "nowhere", "none", "", "", "", "", "", ""]


def cpu_seconds(pid):
    """User plus system CPU time of a process and its waited-for children."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return sum(int(v) for v in fields[11:15]) / ticks


def xvfb():
    read, write = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1200x24",
                                "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                               stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        c = os.read(read, 1)
        if not c:
            raise RuntimeError("Xvfb did not start")
        number += c
    os.close(read)
    return process, ":" + number.decode().strip()


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                          timeout=20).stdout


def terminal_finale(nalvi, assets, terminal, method, columns, rows, seconds):
    server, display = xvfb()
    scratch = tempfile.mkdtemp(prefix="nalvi-bench-")
    try:
        for name in ("softrock.fnt", "pallette.col"):
            shutil.copy(os.path.join(assets, name), scratch)
        env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8",
                   HOME=scratch)
        env.pop("COLORTERM", None)
        env.pop("TMUX", None)
        env.pop("STY", None)
        pid_file = os.path.join(scratch, "pid")
        command = ("cd '%s' && echo $$ > '%s' && NALVI_GRAPHICS=%s exec '%s'"
                   % (scratch, pid_file, method, nalvi))
        title = "nalvi-bench-%d" % os.getpid()
        if terminal == "xterm":
            argv = ["xterm", "-ti", "vt340", "-b", "0", "-fn", "6x13", "-geometry",
                    "%dx%d" % (columns, rows), "-title", title, "-xrm",
                    "XTerm*allowTitleOps: false", "-e", "sh", "-c", command]
        else:
            argv = ["kitty", "--config", "NONE", "-o", "initial_window_width=%dc" % columns,
                    "-o", "initial_window_height=%dc" % rows, "-o", "window_padding_width=0",
                    "-o", "remember_window_size=no", "-o", "font_size=11", "--title", title,
                    "sh", "-c", command]
        term = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        window = ""
        deadline = time.monotonic() + 20
        while not window and time.monotonic() < deadline:
            window = xdotool(env, "search", "--name", title).split("\n")[0]
        if not window:
            raise RuntimeError("no %s window" % terminal)
        deadline = time.monotonic() + 20
        while not os.path.exists(pid_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.5)
        nalvi_pid = int(open(pid_file).read())
        xdotool(env, "windowfocus", "--sync", window)
        for answer in ANSWERS:
            if answer:
                xdotool(env, "type", "--delay", "20", answer)
            xdotool(env, "key", "Return")
        time.sleep(2.5)          # into the finale, past its first picture
        procs = {"nalvi": nalvi_pid, terminal: term.pid, "X server": server.pid}
        start = {k: cpu_seconds(p) for k, p in procs.items()}
        time.sleep(seconds)
        used = {k: (cpu_seconds(p) - start[k]) / seconds for k, p in procs.items()}
        term.terminate()
        try:
            term.wait(5)
        except subprocess.TimeoutExpired:
            term.kill()
            term.wait()
        return used
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


def dosbox_finale(com, seconds):
    with dosbox.Display() as display:
        with dosbox.Run(display, com, cycles="auto", after=["pause"]) as run:
            run.start()
            for _ in range(10):
                run.key("Return")
            run.type(" ")
            deadline = time.monotonic() + 15
            while run.window_size() != (320, 200) and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(1)
            procs = {"DOSBox": run.process.pid, "X server": display.process.pid}
            start = {k: cpu_seconds(p) for k, p in procs.items()}
            time.sleep(seconds)
            used = {k: (cpu_seconds(p) - start[k]) / seconds for k, p in procs.items()}
            return used


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(top, "build"), type=os.path.abspath)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--sizes", default="80x25,160x50")
    parser.add_argument("--configs", default="",
                        help="only these terminal:method pairs, e.g. kitty:kitty,xterm:sixel")
    args = parser.parse_args()
    nalvi = os.path.join(args.build, "nalvi")
    assets = os.path.join(args.build, "assets")

    print("CPU, share of one core, over %.0f s of the finale" % args.seconds)
    print("%-7s %-10s %-8s %8s %9s %9s %9s" % ("terminal", "method", "size", "nalvi", "terminal",
                                              "X server", "all"))
    configs = [("xterm", "sixel"), ("xterm", "quadrants"), ("xterm", "halves"),
               ("kitty", "kitty"), ("kitty", "sextants"), ("kitty", "halves")]
    if args.configs:
        configs = [tuple(c.split(":")) for c in args.configs.split(",")]
    for terminal, method in configs:
        for size in args.sizes.split(","):
            columns, rows = (int(v) for v in size.split("x"))
            u = terminal_finale(nalvi, assets, terminal, method, columns, rows, args.seconds)
            print("%-8s %-10s %-8s %7.2f%% %8.2f%% %8.2f%% %8.2f%%" % (
                terminal, method, size, 100 * u["nalvi"], 100 * u[terminal], 100 * u["X server"],
                100 * sum(u.values())), flush=True)
    u = dosbox_finale(os.path.join(args.build, "NALVI.COM"), args.seconds)
    print("%-8s %-10s %-8s %8s %8.2f%% %8.2f%% %8.2f%%" % (
        "DOSBox", "window", "320x200", "-", 100 * u["DOSBox"], 100 * u["X server"],
        100 * sum(u.values())))


if __name__ == "__main__":
    main()
