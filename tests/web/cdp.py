"""Headless Chromium driven through its DevTools protocol on a pipe
(--remote-debugging-pipe: JSON messages ended by a NUL byte, the browser
reads fd 3 and writes fd 4), and a static web server for the page.
Standard library only. Every wait has a deadline."""

import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


class CdpError(Exception):
    pass


def find_chromium():
    for name in (os.environ.get("CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    raise CdpError("no chromium on PATH (install Debian's chromium, or set CHROMIUM)")


class Browser:
    """One Chromium with a fresh profile. Use as a context manager."""

    def __init__(self, width=1000, height=800, downloads=None, extra_args=(), display=None,
                 gpu=False):
        """display: an X display to show the browser on instead of headless;
        gpu: let it use its GPU process's GL (without, it draws in software);
        extra_args: more switches."""
        self.profile = tempfile.mkdtemp(prefix="nalvi-chromium-")
        self.downloads = downloads
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        args = [find_chromium()] + ([] if display else ["--headless"]) + (
                [] if gpu else ["--disable-gpu"]) + ["--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-quic", "--disable-extensions",
                "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height),
                "--remote-debugging-pipe"] + list(extra_args) + ["about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to start as root without it
        # The browser's fds 3 and 4, set up by the shell that starts it.
        shell = 'exec "$0" "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w)
        env = dict(os.environ, DISPLAY=display) if display else None
        self.process = subprocess.Popen(
            ["sh", "-c", shell] + args, pass_fds=(to_browser_r, from_browser_w), env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._next_id = 0
        self._lock = threading.Condition()
        self._replies = {}
        self.events = []
        self._closed = False
        self._stderr = []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()
        self.call("Browser.getVersion", timeout=30)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.process.poll() is None:
            try:
                self.call("Browser.close", timeout=5)
            except CdpError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        os.close(self._to_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read(self):
        buffer = b""
        while True:
            try:
                chunk = os.read(self._from_browser, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buffer += chunk
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                data = json.loads(message)
                with self._lock:
                    if "id" in data:
                        self._replies[data["id"]] = data
                    else:
                        self.events.append(data)
                    self._lock.notify_all()
        with self._lock:
            self._closed = True
            self._lock.notify_all()
        os.close(self._from_browser)

    def _read_stderr(self):
        for line in self.process.stderr:
            self._stderr.append(line.decode("utf-8", "replace"))
            del self._stderr[:-50]

    def stderr(self):
        return "".join(self._stderr)

    def call(self, method, params=None, session=None, timeout=20):
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._lock:
            while ident not in self._replies:
                left = deadline - time.monotonic()
                if self._closed or left <= 0:
                    raise CdpError("%s: no reply%s" % (
                        method, " (the browser is gone)\n" + self.stderr() if self._closed else ""))
                self._lock.wait(left)
            reply = self._replies.pop(ident)
        if "error" in reply:
            raise CdpError("%s: %s" % (method, reply["error"]))
        return reply.get("result", {})

    def wait_event(self, method, predicate=lambda params: True, timeout=20):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for i, event in enumerate(self.events):
                    if event.get("method") == method and predicate(event.get("params", {})):
                        return self.events.pop(i).get("params", {})
                left = deadline - time.monotonic()
                if self._closed or left <= 0:
                    raise CdpError("no %s event within %.0f s" % (method, timeout))
                self._lock.wait(left)

    def allow_downloads(self, directory):
        self.call("Browser.setDownloadBehavior",
                  {"behavior": "allow", "downloadPath": directory, "eventsEnabled": True})

    def new_page(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget",
                            {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, target, session)
        page.call("Page.enable")
        page.call("Runtime.enable")
        return page


class Page:
    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def call(self, method, params=None, timeout=20):
        return self.browser.call(method, params, self.session, timeout)

    def navigate(self, url):
        self.call("Page.navigate", {"url": url})

    def evaluate(self, expression, timeout=20):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout)
        if "exceptionDetails" in result:
            raise CdpError("page: %s: %s" % (expression[:60], result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=20, what=None):
        """Polls a page expression until it is truthy; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise CdpError("waited %.0f s for %s" % (timeout, what or expression))
            time.sleep(0.02)

    def bring_to_front(self):
        self.call("Page.bringToFront")

    def screenshot(self):
        data = self.call("Page.captureScreenshot", {"format": "png"}, timeout=30)["data"]
        return base64.b64decode(data)

    def click(self, selector):
        box = self.evaluate(
            "(() => { const r = document.querySelector(%s).getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1],
                                                   "button": "left", "clickCount": 1})

    def key(self, code, key, text="", modifiers=0, vk=0):
        down = {"type": "keyDown" if text else "rawKeyDown", "code": code, "key": key,
                "modifiers": modifiers, "windowsVirtualKeyCode": vk}
        if text:
            down["text"] = down["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "code": code, "key": key,
                                              "modifiers": modifiers, "windowsVirtualKeyCode": vk})


# ---- keys: a US keyboard ------------------------------------------------------

ALT, CTRL, SHIFT = 1, 2, 8
_PUNCTUATION = {
    "-": ("Minus", "_", 189), "=": ("Equal", "+", 187), "[": ("BracketLeft", "{", 219),
    "]": ("BracketRight", "}", 221), "\\": ("Backslash", "|", 220),
    ";": ("Semicolon", ":", 186), "'": ("Quote", '"', 222), "`": ("Backquote", "~", 192),
    ",": ("Comma", "<", 188), ".": ("Period", ">", 190), "/": ("Slash", "?", 191),
}
_DIGIT_SHIFTED = ")!@#$%^&*("


def us_key(ch):
    """(code, key, text, modifiers, windowsVirtualKeyCode) of the key that
    types `ch` on a US keyboard; control characters are Enter, Backspace, Tab,
    Esc and Ctrl+letter."""
    if ch in "\r\n":
        return ("Enter", "Enter", "\r", 0, 13)
    if ch == "\b":
        return ("Backspace", "Backspace", "", 0, 8)
    if ch == "\t":
        return ("Tab", "Tab", "", 0, 9)
    if ch == "\x1b":
        return ("Escape", "Escape", "", 0, 27)
    if 1 <= ord(ch) <= 26:
        letter = chr(ord("a") + ord(ch) - 1)
        return ("Key" + letter.upper(), letter, "", CTRL, ord(letter.upper()))
    if ch == " ":
        return ("Space", " ", " ", 0, 32)
    if "a" <= ch <= "z":
        return ("Key" + ch.upper(), ch, ch, 0, ord(ch.upper()))
    if "A" <= ch <= "Z":
        return ("Key" + ch, ch, ch, SHIFT, ord(ch))
    if "0" <= ch <= "9":
        return ("Digit" + ch, ch, ch, 0, ord(ch))
    if ch in _DIGIT_SHIFTED:
        digit = str(_DIGIT_SHIFTED.index(ch))
        return ("Digit" + digit, ch, ch, SHIFT, ord(digit))
    for plain, (code, shifted, vk) in _PUNCTUATION.items():
        if ch == plain:
            return (code, ch, ch, 0, vk)
        if ch == shifted:
            return (code, ch, ch, SHIFT, vk)
    raise CdpError("no US key types %r" % ch)


def type_text(page, text):
    for ch in text:
        code, key, typed, modifiers, vk = us_key(ch)
        if modifiers & CTRL:
            page.key("ControlLeft", "Control", modifiers=CTRL, vk=17)
        page.key(code, key, typed, modifiers, vk)


# ---- the web server -------------------------------------------------------------

class Server:
    """Serves a folder on 127.0.0.1; the .wasm file can be held back until
    release() so that a test can act before the page is ready, and every
    file refused, as by a server that is gone."""

    def __init__(self, directory, hold_wasm=False):
        self.released = threading.Event()
        if not hold_wasm:
            self.released.set()
        released = self.released
        refusing = self.refusing = threading.Event()

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                                  **{".wasm": "application/wasm", ".js": "text/javascript"})

            def do_GET(self):
                if refusing.is_set():
                    # As a server that is gone: the connection closes unanswered.
                    self.close_connection = True
                    return
                if self.path.split("?")[0].endswith(".wasm"):
                    released.wait(60)
                super().do_GET()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=directory))
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def release(self):
        self.released.set()

    def refuse(self, refusing):
        """While refusing, every request is dropped unanswered."""
        if refusing:
            self.refusing.set()
        else:
            self.refusing.clear()

    def close(self):
        self.released.set()
        self.httpd.shutdown()
        self.httpd.server_close()
