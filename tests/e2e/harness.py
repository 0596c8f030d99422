"""Runs the installed application as a user would, under the display and
session bus that tests/support/with-display provides.

Every run gets its own HOME and XDG folders; every process a test starts is
stopped by its PID.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("VONDREL_BUILD_DIR", "")
SHOTS_DIR = os.environ.get("VONDREL_SCREENSHOTS", os.path.join(BUILD_DIR or tempfile.gettempdir(), "screenshots"))
APP_ID = "com.quorlane.vondrel"
# Set by tests/support/with-display --wayland: the compositor's protocol log.
WAYLAND_LOG = os.environ.get("E2E_WAYLAND_LOG", "")
A11Y_PRESS = os.path.join(BUILD_DIR, "tests", "e2e", "e2e_a11y_press")


def wait_for(predicate, timeout, step=0.1):
    """Polls `predicate` until it returns a true value or `timeout` passes."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            return value
        time.sleep(step)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie still answers kill(0); it is gone for our purposes.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1][0] != "Z"
    except OSError:
        return False


def children(pid):
    """The processes `pid` started, from every one of its threads."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(n) for n in f.read().split()]
        except OSError:
            pass
    return found


def descendants(pid):
    """Every process below `pid`: a sandboxed web process is bwrap's child,
    not the shell's."""
    found, todo = [], children(pid)
    while todo:
        child = todo.pop()
        found.append(child)
        todo += children(child)
    return found


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def web_processes(pid):
    """The web processes of the shell `pid`, sandboxed or not."""
    return [p for p in descendants(pid) if comm(p).startswith("WebKitWebProces")]


def read_pid(path):
    try:
        with open(path) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def xdotool(*args, check=False):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    if check and r.returncode != 0:
        raise AssertionError("xdotool %s failed: %s" % (" ".join(args), r.stderr))
    return r.stdout.strip()


def colour_pixels(png, colour, fuzz="6%"):
    """How many pixels of `png` are (nearly) `colour`."""
    out = subprocess.run(
        ["convert", png, "-alpha", "off", "-fuzz", fuzz, "-fill", "white", "-opaque", colour,
         "-fill", "black", "+opaque", "white", "-format", "%[fx:mean*w*h]", "info:"],
        capture_output=True, text=True, timeout=60)
    return int(float(out.stdout.strip() or "0"))


class Toplevel:
    """A client's xdg_toplevel as the compositor saw it."""

    def __init__(self, key):
        self.key = key  # "client@object", unique while the toplevel lives
        self.title = ""
        self.parent = None  # the parent Toplevel, if set
        self.geometry = None  # (x, y, width, height): the visible window in its surface
        self.alive = True


_LINE = re.compile(r"\[proto\] client (\S+) (rq|ev) (\w+)@(\d+)\.(\w+)\((.*)\)$")


def wayland_state():
    """The toplevels and the globals the compositor has announced, from its
    protocol log: (toplevels in order of creation, set of global names)."""
    toplevels, live, surfaces, globals_ = [], {}, {}, set()
    try:
        with open(WAYLAND_LOG, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return toplevels, globals_
    for line in lines:
        m = _LINE.search(line)
        if not m:
            continue
        client, kind, iface, obj, method, args = m.groups()
        here = "%s@%s" % (client, obj)
        if iface == "wl_registry" and method == "global":
            globals_.add(args.split('"')[1] if '"' in args else "")
        elif iface == "xdg_surface" and method == "get_toplevel":
            t = Toplevel("%s@%s" % (client, re.search(r"xdg_toplevel@(\d+)", args).group(1)))
            toplevels.append(t)
            live[t.key] = t
            surfaces[t.key] = here
        elif iface == "xdg_surface" and method == "set_window_geometry":
            for t in live.values():
                if surfaces.get(t.key) == here:
                    t.geometry = tuple(int(n) for n in args.split(","))
        elif iface == "xdg_toplevel" and here in live:
            t = live[here]
            if method == "set_title":
                t.title = args.strip('"')
            elif method == "set_parent":
                p = re.search(r"xdg_toplevel@(\d+)", args)
                t.parent = live.get("%s@%s" % (client, p.group(1))) if p else None
            elif method == "destroy":
                t.alive = False
                del live[here]
    return toplevels, globals_


def wayland_windows(title):
    return [t for t in wayland_state()[0] if t.alive and re.search(title, t.title)]


class Prefix:
    """The application installed into a temporary prefix, with the test's
    stand-in for uv in place of the packaged one."""

    def __init__(self):
        if not BUILD_DIR:
            raise unittest.SkipTest("VONDREL_BUILD_DIR is not set")
        self.root = tempfile.mkdtemp(prefix="vondrel-prefix-")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.root],
                       check=True, capture_output=True)
        uv = os.path.join(self.root, "lib/vondrel/resources/bin/uv")
        shutil.copy(os.path.join(HERE, "fake_uv.py"), uv)
        os.chmod(uv, 0o755)
        self.executable = os.path.join(self.root, "bin/vondrel")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class AppRun:
    """One user's folders and the application processes started for them."""

    def __init__(self, prefix, name, **env):
        self.prefix = prefix
        self.name = name
        self.root = tempfile.mkdtemp(prefix="vondrel-e2e-")
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.root, "data", APP_ID)
        self.config = os.path.join(self.root, "config", APP_ID)
        os.makedirs(self.home)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": "", "LANG": "C.UTF-8",
            "E2E_UV_PIDFILE": os.path.join(self.root, "uv.pid"),
            "E2E_ENGINE_PIDFILE": os.path.join(self.root, "engine.pid"),
            "E2E_UV_GATE": os.path.join(self.root, "uv.gate"),
        })
        self.env.pop("VONDREL_UPDATE_URL", None)
        self.env.update(env)
        self.processes = []

    # --- processes -------------------------------------------------------
    def launch(self, *args, cwd=None):
        p = subprocess.Popen([self.prefix.executable, *args], env=self.env, cwd=cwd or self.home,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.processes.append(p)
        return p

    def returning_user(self, songs=None, synced=True):
        """The folders of a user who launched before: the songs folder chosen
        (`songs`, under the home unless absolute; ~/songs where unset) and,
        where `synced`, the environment in place."""
        self.write_prefs({"songs_dir": os.path.join(self.home, songs or "songs")})
        if synced:
            os.makedirs(os.path.join(self.data, "env"))

    def open_gate(self):
        open(self.env["E2E_UV_GATE"], "w").close()

    def engine_pid(self):
        return read_pid(self.env["E2E_ENGINE_PIDFILE"])

    def uv_pid(self):
        return read_pid(self.env["E2E_UV_PIDFILE"])

    def cleanup(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait(timeout=10)
            if p.stdout:
                p.stdout.close()
        for pid in (self.engine_pid(), self.uv_pid()):
            if pid and pid_alive(pid):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.root, ignore_errors=True)

    # --- files -----------------------------------------------------------
    def prefs_text(self):
        try:
            with open(os.path.join(self.config, "prefs.json"), encoding="utf-8") as f:
                return f.read()
        except OSError:
            return None

    def write_prefs(self, prefs):
        os.makedirs(self.config, exist_ok=True)
        with open(os.path.join(self.config, "prefs.json"), "w", encoding="utf-8") as f:
            json.dump(prefs, f)

    def server_log(self):
        try:
            with open(os.path.join(self.data, "logs/server.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def editor_requests(self):
        """How many times the editor page was loaded."""
        return self.server_log().count('"GET / HTTP/1.1" 200')

    # --- the window ------------------------------------------------------
    def windows(self, title="^vondrel$"):
        if WAYLAND_LOG:
            return [t.key for t in wayland_windows(title)]
        out = xdotool("search", "--onlyvisible", "--name", title)
        return [w for w in out.split() if w]

    def wait_window(self, timeout=30):
        found = wait_for(self.windows, timeout)
        if not found:
            raise AssertionError("no vondrel window appeared")
        return found[0]

    def geometry(self, window):
        out = xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return {k: int(v) for k, v in values.items() if v.lstrip("-").isdigit()}

    def focus(self, window):
        xdotool("windowactivate", "--sync", window)
        time.sleep(0.3)

    def press(self, app, name, timeout=30):
        """Presses the button or menu item `name` of process `app`'s windows
        over the accessibility bus, once it is there."""
        def pressed():
            r = subprocess.run([A11Y_PRESS, str(app.pid), name], capture_output=True, text=True, timeout=60)
            return r.returncode == 0
        if not wait_for(pressed, timeout, step=0.5):
            listing = subprocess.run([A11Y_PRESS, str(app.pid), "--list"], capture_output=True, text=True,
                                     timeout=60).stdout
            raise AssertionError("nothing named %r to press; the objects:\n%s" % (name, listing))

    def key(self, *keys):
        xdotool("key", "--clearmodifiers", *keys, check=True)

    def click_accept(self, dialog):
        """Clicks a confirmation's accepting button (the rightmost, at the
        bottom), after the half second in which the dialog ignores its
        buttons. Return and space never answer a confirmation."""
        time.sleep(0.8)
        g = self.geometry(dialog)
        xdotool("mousemove", "--window", dialog, str(g["WIDTH"] - 30), str(g["HEIGHT"] - 20), "click", "1",
                check=True)
        # The pointer leaves, as a user's hand does, rather than resting over
        # whatever appears there next.
        xdotool("mousemove", "0", "0", check=True)

    def type(self, text):
        xdotool("type", "--delay", "20", text, check=True)

    def screenshot(self, label, window=None):
        """The whole screen, or only `window`'s own content."""
        os.makedirs(SHOTS_DIR, exist_ok=True)
        path = os.path.join(SHOTS_DIR, "e2e-%s-%s.png" % (self.name, label))
        if WAYLAND_LOG:
            return wayland_screenshot(path)
        if window:
            # A window the program replaced a moment ago (a restart makes new
            # ones) can leave `import` waiting or failing: the screen shows
            # whatever replaced it.
            try:
                subprocess.run(["import", "-window", window, path], check=True, timeout=15,
                               stderr=subprocess.DEVNULL)
                return path
            except (subprocess.TimeoutExpired, subprocess.CalledProcessError):
                pass
        subprocess.run(["import", "-window", "root", path], check=True, timeout=60)
        return path


def wayland_screenshot(path):
    """The compositor's whole output, through its screenshooter (which
    writes into its working folder)."""
    folder = tempfile.mkdtemp(prefix="vondrel-shot-")
    try:
        subprocess.run(["weston-screenshooter"], cwd=folder, check=True, timeout=60)
        shot = wait_for(lambda: [n for n in os.listdir(folder) if n.endswith(".png")], 10)
        if not shot:
            raise AssertionError("the screenshooter wrote nothing")
        shutil.move(os.path.join(folder, shot[0]), path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return path


class UserRuns:
    """What a test case does with a user's runs of an installed tree: its
    own (`self.prefix`) or the `prefix` given."""

    def run_for(self, name, prefix=None, **env):
        """A user's run, cleaned up after the test."""
        run = AppRun(prefix or self.prefix, name, **env)
        self.addCleanup(run.cleanup)
        return run

    def later_run(self, name, prefix=None, songs=None, gate_open=True, **env):
        """A run of a user who launched before (AppRun.returning_user), uv's
        gate open unless `gate_open` is false."""
        run = self.run_for(name, prefix, **env)
        run.returning_user(songs)
        if gate_open:
            run.open_gate()
        return run

    def wait_editor(self, run, timeout=60):
        self.assertTrue(wait_for(lambda: run.editor_requests() > 0, timeout),
                        "the editor was never shown:\n" + run.server_log())

    def launch_to_editor(self, run, *args, find_window=None):
        """Launches `run` and waits for the editor; returns the app, its
        window (from `find_window`, or run.wait_window) and the running
        engine's pid."""
        app = run.launch(*args)
        window = (find_window or run.wait_window)()
        self.wait_editor(run)
        engine = run.engine_pid()
        self.assertTrue(engine and pid_alive(engine))
        return app, window, engine


class InstalledAppTest(UserRuns, unittest.TestCase):
    """A test case with the application installed once for its class."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.remove()
