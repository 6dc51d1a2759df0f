"""The real program under Xvfb with a pseudo-terminal as its serial device.

Shared by the end-to-end test and the whole-program benchmark: starts a
private X server with a small window manager, the program with its own
configuration directory, and plays the device on the master side of a pty.
Every wait polls with a deadline; nothing sleeps for a fixed time to let
something happen.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import tty


class Timeout(Exception):
    pass


def poll_until(what, check, timeout=10.0, interval=0.02):
    """Calls check() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(what)
        # Waiting on nothing but the clock between polls of another process.
        select.select([], [], [], interval)


class Device:
    """The device end of a pty pair; the program opens the slave by its path."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        tty.setraw(slave)
        os.close(slave)
        os.set_blocking(self.master, False)
        self.received = b""

    def send(self, data, timeout=10.0):
        view = memoryview(data)
        deadline = time.monotonic() + timeout
        while view:
            _, w, _ = select.select([], [self.master], [], 0.5)
            if w:
                try:
                    n = os.write(self.master, view)
                except BlockingIOError:
                    n = 0
                view = view[n:]
            elif time.monotonic() > deadline:
                raise Timeout("device write")

    def pump(self, wait=0.0):
        """Reads what the program sent so far into self.received."""
        r, _, _ = select.select([self.master], [], [], wait)
        if not r:
            return
        try:
            while True:
                chunk = os.read(self.master, 65536)
                if not chunk:
                    return
                self.received += chunk
        except (BlockingIOError, OSError):
            return

    def expect(self, want, timeout=10.0):
        """Waits until the program has sent `want` (after what came before)."""
        def found():
            self.pump(0.05)
            i = self.received.find(want)
            if i < 0:
                return None
            before = self.received[:i]
            self.received = self.received[i + len(want):]
            return (before,)
        return poll_until("device to receive %r (got %r)" % (want, self.received), found,
                          timeout)[0]

    def close(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1


class Session:
    """Xvfb + openbox + the program, each stopped by its own process id."""

    def __init__(self, program, config_lines=None, env_extra=None):
        self.program = os.path.abspath(program)
        self.tmp = tempfile.mkdtemp(prefix="vistrel-e2e-")
        self.procs = []
        self.display = self._start_x()
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.display,
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "HOME": self.tmp,
            "NO_AT_BRIDGE": "1",
            "ALSA_CONFIG_PATH": self._alsa_null(),
        })
        if env_extra:
            self.env.update(env_extra)
        os.makedirs(self.env["XDG_CONFIG_HOME"])
        if config_lines is not None:
            with open(os.path.join(self.env["XDG_CONFIG_HOME"], "Vistrel.cfg"), "w") as f:
                f.write("".join(line + "\n" for line in config_lines))
        self.wm = self._spawn(["openbox", "--sm-disable"], env=self.env)
        self.app = None
        self.window = None

    def _alsa_null(self):
        # The bell must not need a sound card: the default device discards.
        path = os.path.join(self.tmp, "alsa.conf")
        with open(path, "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        return path

    def _start_x(self):
        for n in range(91, 140):
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            proc = self._spawn(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten",
                                "tcp"])
            try:
                poll_until("X server :%d" % n,
                           lambda: os.path.exists("/tmp/.X11-unix/X%d" % n) or proc.poll() is not None,
                           timeout=15)
            except Timeout:
                pass
            if proc.poll() is None and os.path.exists("/tmp/.X11-unix/X%d" % n):
                return ":%d" % n
            self.procs.remove(proc)
        raise RuntimeError("no free X display")

    def _spawn(self, argv, env=None, **kw):
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, **kw)
        self.procs.append(proc)
        return proc

    def xdotool(self, *args, check=True):
        out = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                             capture_output=True, text=True, timeout=30)
        if check and out.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (args, out.stderr))
        return out.stdout.strip()

    def find_windows(self, name):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                             env=self.env, capture_output=True, text=True, timeout=30)
        return [w for w in out.stdout.split() if w]

    def start(self, stdout=None):
        self.app = subprocess.Popen([self.program], env=self.env, cwd=self.tmp,
                                    stdout=stdout or subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.procs.append(self.app)
        self.window = poll_until("main window", lambda: (self.find_windows("Corvane") or [None])[0],
                                 timeout=20)
        # The window starts minimised; bring it up and give it the keyboard.
        self.xdotool("windowactivate", "--sync", self.window, check=False)
        poll_until("window active", lambda: self.xdotool("getactivewindow", check=False)
                   == self.window, timeout=10)
        return self.window

    def caption(self):
        return self.xdotool("getwindowname", self.window, check=False)

    def wait_caption(self, predicate, what, timeout=10.0):
        return poll_until("caption %s (now %r)" % (what, self.caption()),
                          lambda: predicate(self.caption()), timeout)

    def client_origin(self):
        """Screen position of the window's client area."""
        out = self.xdotool("getwindowgeometry", "--shell", self.window)
        vals = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(vals["X"]), int(vals["Y"])

    def screenshot_rgb(self, x, y, w, h):
        """Raw RGB bytes of a screen rectangle."""
        png = subprocess.run(["import", "-display", self.display, "-window", "root", "png:-"],
                             capture_output=True, timeout=30, check=True).stdout
        raw = subprocess.run(["convert", "png:-", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                              "+repage", "-depth", "8", "rgb:-"], input=png,
                             capture_output=True, timeout=30, check=True).stdout
        return raw

    def connect_through_menu(self, text):
        """Right-click, CONNECT, type the port text, OK."""
        x, y = self.client_origin()
        self.xdotool("mousemove", x + 400, y + 200)
        self.xdotool("click", "3")
        menu = poll_until("popup menu", lambda: self._menu_open(), timeout=10)
        del menu
        self.xdotool("key", "Down", "Return")
        box = poll_until("CONNECT box", lambda: (self.find_windows("^CONNECT$") or [None])[0],
                         timeout=10)
        self.xdotool("windowactivate", "--sync", box, check=False)
        self.xdotool("key", "--window", box, "ctrl+a")
        self.xdotool("type", "--window", box, "--delay", "5", text)
        self.xdotool("key", "--window", box, "Return")
        poll_until("CONNECT box to close", lambda: not self.find_windows("^CONNECT$"), timeout=10)
        self.activate()

    def _menu_open(self):
        # A GTK popup menu is an override-redirect window without a name:
        # wait until the pointer grab shows as a window under the pointer.
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "vistrel"],
                             env=self.env, capture_output=True, text=True, timeout=30)
        return len(out.stdout.split()) >= 2

    def activate(self):
        self.xdotool("windowactivate", "--sync", self.window, check=False)
        poll_until("window active again", lambda: self.xdotool("getactivewindow", check=False)
                   == self.window, timeout=10)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def cpu_seconds(self):
        """User + system CPU time the program has used so far."""
        with open("/proc/%d/stat" % self.app.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)
