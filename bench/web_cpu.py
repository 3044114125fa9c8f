#!/usr/bin/env python3
"""CPU cost of the web page's finale: every process of headless Chromium
showing build/web/, against DOSBox-X (the npm package `emulators`, the DOS
tests' driver) running NALVI.COM under Node, in one run.

    python3 bench/web_cpu.py [--build build] [--web DIR] [--seconds 15]
                             [--rounds 3] [--size 1000x800] [--no-peer] [--idle 5]
                             [--floor] [--xvfb] [--before DIR]

The page is served on 127.0.0.1 to a Chromium with a fresh profile (the web
tests' set-up: --headless --disable-gpu, a window of --size); the form is
answered with ten Enters (seven empty answers, three empty choices), a key
starts the finale, and after two seconds of it the user + system time of
every process of the browser is read from /proc over --seconds, with the
threads that took most. DOSBox-X gets the same ten Enters and key, and its
Node process is measured over the same number of seconds. Each round runs
both, one after the other. --idle also measures the page at its first
prompt; --floor pages that do next to nothing, in the same rounds (FLOORS):
the last of them, one pixel of a canvas changed at the PC's frame rate, is
the least any page can spend on showing the finale's changes. --xvfb shows
the browser in a window on a private X server instead of headless;
--before another build of the page (its folder), measured in the same
rounds. Not a test: it prints figures.
"""

import argparse
import collections
import os
import shutil
import sys
import tempfile
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(top, "tests", "web"))
sys.path.insert(0, os.path.join(top, "tests", "dos"))

import cdp  # noqa: E402

FORM = "\r" * 10
MODE_13H = 0x13
FRAME_MS = 14.268123727   # the PC's frame period (machine/host/pc/retrace.h)
TICK = os.sysconf("SC_CLK_TCK")


def children_of():
    found = collections.defaultdict(list)
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        found[ppid].append(int(name))
    return found


def tree(pid):
    """The process and all its descendants."""
    children = children_of()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += children.get(p, [])
    return out


def kind(pid):
    """The Chromium process's role; Chromium rewrites its command line into
    one string, so the switches are looked for in it."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            line = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
    except OSError:
        return "gone"
    for switch, name in (("--renderer-client-id", "renderer"), ("--gpu-preferences", "gpu"),
                         ("--utility-sub-type", "utility"), ("--type=zygote", "zygote")):
        if switch in line:
            return name
    return "browser" if "chromium" in line.split(" ")[0] else line.split(" ")[0]


def threads(pids):
    """{(pid, tid): (process kind, thread name, cpu seconds)}"""
    out = {}
    for pid in pids:
        k = kind(pid)
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in tids:
            try:
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                    text = f.read()
            except OSError:
                continue
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            out[(pid, int(tid))] = (k, name, (int(fields[11]) + int(fields[12])) / TICK)
    return out


def measure(root_pid, seconds):
    """CPU seconds over `seconds` of every thread below root_pid, by thread."""
    before = threads(tree(root_pid))
    time.sleep(seconds)
    after = threads(tree(root_pid))
    used = {}
    for key, (k, name, cpu) in after.items():
        used[key] = (k, name, cpu - before.get(key, (k, name, 0.0))[2])
    return used


# Pages that do next to nothing, each a 320x200 canvas shown at 912x684.
# A timer at the PC's frame rate keeps to absolute deadlines, as the page's
# program does.
FLOOR_HEAD = """<!doctype html><html><body style="margin:0;background:#000">
<canvas width="320" height="200" style="width:912px;height:684px"></canvas><script>
var canvas = document.querySelector("canvas"), n = 0, start = performance.now();
function later(step) {
  setTimeout(step, Math.max(0, Math.ceil(start + ++n * 14.268123727 - performance.now())));
}
"""
FLOORS = [
    ("still page", ""),
    ("a timer at the PC's rate, nothing drawn", "(function step() { later(step); })();"),
    ("an animation frame loop, nothing drawn",
     "(function step() { requestAnimationFrame(step); })();"),
    ("one pixel at each animation frame",
     "var c = canvas.getContext('2d'); (function step() { c.fillStyle = n++ & 1 ? '#fff' : '#000';"
     " c.fillRect(0, 100, 1, 1); requestAnimationFrame(step); })();"),
    ("one pixel at the PC's rate, canvas drawn off the page",
     "var c = canvas.transferControlToOffscreen().getContext('2d', {alpha: false});"
     " (function step() { c.fillStyle = n & 1 ? '#fff' : '#000'; c.fillRect(0, 100, 1, 1);"
     " later(step); })();"),
]


def floor_round(script, seconds, size, display):
    folder = tempfile.mkdtemp(prefix="nalvi-bench-floor-")
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(FLOOR_HEAD + script + "\nwindow.nalvi = true;\n</script></body></html>\n")
    server = cdp.Server(folder)
    try:
        with cdp.Browser(*size, display=display) as browser:
            page = browser.new_page("about:blank")
            page.navigate(server.url)
            page.wait_for("window.nalvi", 30, "the page")
            time.sleep(2)
            return measure(browser.process.pid, seconds)
    finally:
        server.close()
        shutil.rmtree(folder, ignore_errors=True)


def page_round(web, seconds, size, idle, display):
    width, height = size
    server = cdp.Server(web)
    at_rest = None
    try:
        with cdp.Browser(width, height, display=display) as browser:
            page = browser.new_page("about:blank")
            page.navigate(server.url)
            page.wait_for("window.nalvi && nalvi.started && nalvi.keyWaiter !== null", 60,
                          "the PC to start")
            if idle:
                time.sleep(1)
                at_rest = measure(browser.process.pid, idle)
            cdp.type_text(page, FORM)
            page.wait_for("nalvi.keyWaiter !== null && document.querySelector('[id=\"file-nalvi.app\"]') !== null",
                          30, "the end of the form")
            cdp.type_text(page, " ")
            page.wait_for("nalvi.frames.filter(f => f[2] === %d).length > 140" % MODE_13H, 30,
                          "two seconds of the finale")
            box = page.evaluate("(() => { const b = document.getElementById('screen');"
                                " return [b.clientWidth, b.clientHeight, Array.from(b.tagName === 'CANVAS' ? [b] :"
                                " b.querySelectorAll('canvas'), c => c.width + 'x' + c.height)]; })()")
            retraces = page.evaluate("nalvi.retraces")
            used = measure(browser.process.pid, seconds)
            retraces = page.evaluate("nalvi.retraces") - retraces
            # How late the program's steps came after their frames' times.
            late = page.evaluate("(() => { const f = nalvi.frames.slice(-500), frame = %r;"
                                 " return f.map(s => s[1] - nalvi.origin - s[0] * frame)"
                                 ".sort((a, b) => a - b); })()" % FRAME_MS)
    finally:
        server.close()
    return used, box, retraces, late[len(late) // 2], at_rest


def peer_round(build, seconds):
    import dosx
    com = os.path.join(build, "NALVI.COM")
    files = {}
    for name in ("softrock.fnt", "pallette.col"):
        path = os.path.join(build, "assets", name)
        if os.path.exists(path):
            files[name.upper()] = path
    with dosx.Run(com, files=files) as run:
        run.start()
        for _ in FORM:
            run.key("Return")
        time.sleep(1.0)
        run.key("space")
        deadline = time.monotonic() + 30
        while not run.in_mode_13h():
            if time.monotonic() > deadline:
                raise RuntimeError("DOSBox-X never showed the finale")
            time.sleep(0.2)
        time.sleep(2.0)
        used = measure(run.process.pid, seconds)
    return sum(cpu for _, _, cpu in used.values())


def report(used, seconds):
    by_kind = collections.defaultdict(float)
    for k, _, cpu in used.values():
        by_kind[k] += cpu
    total = sum(by_kind.values())
    print("  all processes: %.1f%% of a core" % (100 * total / seconds))
    for k, cpu in sorted(by_kind.items(), key=lambda kv: -kv[1]):
        if cpu > 0:
            print("    %-28s %5.1f%%" % (k, 100 * cpu / seconds))
    busiest = sorted(used.values(), key=lambda t: -t[2])[:6]
    print("  busiest threads: " + ", ".join(
        "%s/%s %.1f%%" % (k, name, 100 * cpu / seconds) for k, name, cpu in busiest if cpu > 0))
    return total / seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--web", help="the page's folder (default: BUILD/web)")
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--size", default="1000x800", help="the browser's window")
    parser.add_argument("--no-peer", action="store_true", help="the page alone")
    parser.add_argument("--idle", type=float, default=0, help="seconds at the first prompt")
    parser.add_argument("--floor", action="store_true", help="also the pages that do next to nothing")
    parser.add_argument("--xvfb", action="store_true", help="a window on a private X server")
    parser.add_argument("--before", help="another build of the page, in the same rounds")
    args = parser.parse_args()
    web = args.web or os.path.join(args.build, "web")
    size = tuple(int(v) for v in args.size.split("x"))
    display = None
    if args.xvfb:
        import dosbox
        display = dosbox.Display()
    pages, peers, rests, befores = [], [], [], []
    floors = collections.defaultdict(list)
    try:
        for n in range(args.rounds):
            used, box, retraces, late, at_rest = page_round(
                web, args.seconds, size, args.idle, display and display.name)
            if at_rest is not None:
                print("round %d: the page at its first prompt" % (n + 1))
                rests.append(report(at_rest, args.idle))
            print("round %d: the page, shown at %dx%d in canvases %s; %.1f retraces a second,"
                  " each step %.2f ms after its frame's time (median)" % (
                      n + 1, box[0], box[1], " ".join(box[2]), retraces / args.seconds, late))
            pages.append(report(used, args.seconds))
            if args.before:
                used, box, retraces, late, _ = page_round(
                    args.before, args.seconds, size, 0, display and display.name)
                print("round %d: the page before, in canvases %s; each step %.2f ms late" % (
                    n + 1, " ".join(box[2]), late))
                befores.append(report(used, args.seconds))
            if args.floor:
                for name, script in FLOORS:
                    print("round %d: %s" % (n + 1, name))
                    floors[name].append(report(floor_round(
                        script, args.seconds, size, display and display.name), args.seconds))
            if not args.no_peer:
                peers.append(peer_round(args.build, args.seconds) / args.seconds)
                print("  DOSBox-X under Node: %.1f%% of a core; page / DOSBox-X %.2f" % (
                    100 * peers[-1], pages[-1] / peers[-1]))
    finally:
        if display:
            display.close()

    def figures(values):
        return "%s%% of a core (median %.1f)" % (
            ", ".join("%.1f" % (100 * v) for v in values), 100 * sorted(values)[len(values) // 2])
    if rests:
        print("page at a prompt: " + figures(rests))
    print("page, all processes: " + figures(pages))
    if befores:
        print("page before: " + figures(befores))
    for name, _ in FLOORS:
        if floors[name]:
            print("%s: %s" % (name, figures(floors[name])))
    floor = floors[FLOORS[-1][0]]
    if floor:
        print("page / floor: " + ", ".join("%.2f" % (p / f) for p, f in zip(pages, floor)))
    if peers:
        print("DOSBox-X under Node: " + figures(peers))
        print("page / DOSBox-X: " + ", ".join("%.2f" % (p / q) for p, q in zip(pages, peers)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
