#!/usr/bin/env python3
"""The window-cost benchmarks: vondrel against the floor window, interleaved.

Run by scripts/bench under a virtual display with a window manager; not meant
to be started by hand. Arguments: the installed tree (bin/vondrel,
bin/bench_shell, bin/bench_floor, lib/vondrel) and the results file (scripts/bench
names one in the build folder; bench/RESULTS.md is curated by hand).

Every row is measured by alternating runs of the programs it compares, each
in fresh HOME/XDG folders, so that a busy machine slows both alike. The
engine's environment needs no downloads: a stand-in for uv (written here,
one per scenario) prints uv's lines and either waits, keeps announcing
downloads, or reports an environment already current.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from procs import TICK, comm, cpu_ticks, descendants, pss_kib, shell_processes, stop, wait_for, xvfb_pid  # noqa: E402

STAGE = Path(sys.argv[1]).resolve()
RESULTS = Path(sys.argv[2]).resolve()
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
CPU_RUNS = int(os.environ.get("BENCH_CPU_RUNS", "3"))
CPU_SECONDS = float(os.environ.get("BENCH_CPU_SECONDS", "10"))
SETTLE_SECONDS = 5.0
ROUND_TRIPS = 1000
APP_ID = "com.quorlane.vondrel"

# What a user's session has: WebKit's own rendering choices, not the test
# suite's switch that turns compositing off. The display's LIBGL_ALWAYS_SOFTWARE
# stays: Xvfb offers no GPU, and without it Mesa's EGL fails there and the web
# view stays blank; with it WebKit composites with software GL, as it does on
# a machine without a GPU.
BASE_ENV = {k: v for k, v in os.environ.items() if k != "WEBKIT_DISABLE_COMPOSITING_MODE"}

# The uv stand-ins. Each ends when the shell that started it is gone.
UV_HEAD = "#!/bin/bash\nparent=$PPID\nsay() { echo \"$1\" >&2; }\n"
UV_WAIT = UV_HEAD + """say "Using CPython 3.12.8"
say "Downloading cpython-3.12.8-linux-x86_64-gnu (32.0MiB)"
while kill -0 "$parent" 2>/dev/null; do sleep 0.5; done
"""
UV_MOVING = UV_HEAD + """say "Using CPython 3.12.8"
say "Downloading cpython-3.12.8-linux-x86_64-gnu (32.0MiB)"
say "Downloaded cpython-3.12.8-linux-x86_64-gnu"
i=0
while kill -0 "$parent" 2>/dev/null; do
  i=$((i + 1))
  say "Downloading package-$i ($((i % 7 + 1)).$((i % 10))MiB)"
  [ $((i % 3)) -eq 0 ] && say "Downloaded package-$((i - 2))"
  sleep 0.25
done
"""
UV_CURRENT = UV_HEAD + """say "Resolved 1 package in 1ms"
say "Checked 1 package in 0.40ms"
"""


def stage_with(uv_text, name):
    """A copy of the installed tree whose uv is the given stand-in."""
    root = Path(tempfile.mkdtemp(prefix="vondrel-bench-%s-" % name))
    for part in ("bin", "lib"):
        shutil.copytree(STAGE / part, root / part, symlinks=True)
    uv = root / "lib/vondrel/resources/bin/uv"
    uv.unlink()
    uv.write_text(uv_text)
    uv.chmod(0o755)
    return root


class Home:
    """Fresh HOME and XDG folders; the songs folder is already chosen."""

    def __init__(self, warm_env=False):
        self.root = Path(tempfile.mkdtemp(prefix="vondrel-bench-home-"))
        self.env = dict(BASE_ENV)
        for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_CACHE_HOME", "cache")):
            (self.root / sub).mkdir()
            self.env[name] = str(self.root / sub)
        config = self.root / "config" / APP_ID
        config.mkdir(parents=True)
        songs = self.root / "home" / "Songs"
        songs.mkdir()
        (config / "prefs.json").write_text(json.dumps({"songs_dir": str(songs)}))
        self.data = self.root / "data" / APP_ID
        if warm_env:
            self.data.mkdir(parents=True)
            subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(self.data / "env")], check=True)

    def server_log(self):
        return self.data / "logs" / "server.log"

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


# ---- processes: procs.py ----

def launch(argv, home, **extra):
    env = dict(home.env, **extra)
    return subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def read_tagged(proc, tag, timeout=60):
    """The rest of the first line of the program's output that starts with `tag`."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        line = proc.stdout.readline()
        if not line:
            return None
        if line.startswith(tag + " "):
            return line[len(tag) + 1:].strip()
    return None


def editor_requested(home):
    try:
        return "GET / " in home.server_log().read_text(errors="replace")
    except OSError:
        return False


def window_of(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout.split()
    return out[0] if out else None


# ---- one run of each measurement ----

def first_call_ms(argv, **extra):
    home = Home()
    start = time.time_ns()
    proc = launch(argv, home, **extra)
    at = read_tagged(proc, "first-call")
    stop(proc)
    home.remove()
    return (int(at) - start) / 1e6 if at else None


def warm_editor_ms(stage, **extra):
    """Exec → the shell navigates to the editor, and exec → the web view asks
    the engine for it (the web process must be up by then)."""
    home = Home(warm_env=True)
    start = time.time_ns()
    proc = launch([str(stage / "bin/bench_shell")], home, **extra)
    at = read_tagged(proc, "navigate-editor")
    ok = wait_for(lambda: editor_requested(home), 60)
    requested = (time.time_ns() - start) / 1e6
    stop(proc)
    home.remove()
    return ((int(at) - start) / 1e6 if at else None), (requested if ok else None)


def cost_sample(argv, home, ready=None):
    """CPU (% of one core) over CPU_SECONDS and PSS (MiB) once settled."""
    proc = launch(argv, home)
    # Measure from a few seconds after the window is up (and, for the
    # editor, after it was requested), not during start-up.
    if not wait_for(lambda: window_of(proc.pid), 60, 0.1) or (ready and not wait_for(ready, 60, 0.05)):
        stop(proc)
        return None
    time.sleep(SETTLE_SECONDS)
    xvfb = xvfb_pid()
    pids = shell_processes(proc.pid)
    before = {p: cpu_ticks(p) for p in pids}
    x_before = cpu_ticks(xvfb) if xvfb else 0
    t0 = time.monotonic()
    time.sleep(CPU_SECONDS)
    span = time.monotonic() - t0
    shell = sum(cpu_ticks(p) - before[p] for p in pids) / TICK / span * 100
    x = (cpu_ticks(xvfb) - x_before) / TICK / span * 100 if xvfb else 0.0
    pss = sum(pss_kib(p) for p in shell_processes(proc.pid)) / 1024
    stop(proc)
    return {"shell": shell, "xvfb": x, "all": shell + x, "pss": pss}


def round_trip(argv, env_extra):
    home = Home()
    proc = launch(argv, home, **env_extra)
    answer = read_tagged(proc, "round-trips", timeout=120)
    stop(proc)
    home.remove()
    return json.loads(answer) if answer else None


def close_to_engine_gone_ms(stage):
    home = Home(warm_env=True)
    proc = launch([str(stage / "bin/vondrel")], home)
    try:
        if not wait_for(lambda: editor_requested(home), 60):
            return None
        engine = [p for p in descendants(proc.pid) if comm(p).startswith("python")]
        window = wait_for(lambda: window_of(proc.pid), 10, 0.05)
        if not engine or not window:
            return None
        time.sleep(1.0)
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
        start = time.monotonic()
        subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], capture_output=True)
        gone = wait_for(lambda: all(not Path("/proc/%d" % p).exists() or comm(p) == "" for p in engine)
                        and proc.poll() is not None, 30)
        return (time.monotonic() - start) * 1000 if gone else None
    finally:
        stop(proc)
        home.remove()


# ---- the suite ----

def summary(values, unit="ms", digits=0):
    values = [v for v in values if v is not None]
    if not values:
        return "no result", None
    med = statistics.median(values)
    fmt = "%%.%df" % digits
    text = "%s %s (%s–%s, n=%d)" % (fmt % med, unit, fmt % min(values), fmt % max(values), len(values))
    return text, med


def machine_line():
    cpu = "unknown CPU"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    mem = Path("/proc/meminfo").read_text().splitlines()[0].split()[1]
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True,
                            text=True).stdout.strip()
    gtk = subprocess.run(["pkg-config", "--modversion", "gtk+-3.0"], capture_output=True, text=True).stdout.strip()
    load = os.getloadavg()[0]
    return ("%s, %d cores, %.1f GiB RAM, WebKitGTK %s, GTK %s, Xvfb without GPU (software GL), "
            "load average %.2f at start, %s" % (cpu, os.cpu_count(), int(mem) / 1048576, webkit, gtk, load,
                                                time.strftime("%Y-%m-%d %H:%M")))


def main():
    rows = []
    print("machine:", machine_line(), flush=True)
    machine = machine_line()
    floor = [str(STAGE / "bin/bench_floor")]
    wait_stage = stage_with(UV_WAIT, "wait")
    moving_stage = stage_with(UV_MOVING, "moving")
    warm_stage = stage_with(UV_CURRENT, "warm")
    try:
        # Exec → first bridge call; warm launch → editor. The shell runs its
        # web process in WebKit's sandbox where it can, so the floor runs in
        # it too; both again without it (VONDREL_NO_SANDBOX, a plain floor).
        floor_sandboxed = floor + ["--sandbox"]
        no_sandbox = {"VONDREL_NO_SANDBOX": "1"}
        ours, base, navigated, requested = [], [], [], []
        ours_off, base_off, navigated_off, requested_off = [], [], [], []
        for i in range(RUNS):
            base.append(first_call_ms(floor_sandboxed))
            ours.append(first_call_ms([str(wait_stage / "bin/bench_shell")]))
            nav, req = warm_editor_ms(warm_stage)
            navigated.append(nav)
            requested.append(req)
            base_off.append(first_call_ms(floor))
            ours_off.append(first_call_ms([str(wait_stage / "bin/bench_shell")], **no_sandbox))
            nav_off, req_off = warm_editor_ms(warm_stage, **no_sandbox)
            navigated_off.append(nav_off)
            requested_off.append(req_off)
            print("  start-up run %d, sandbox on: floor %s, vondrel %s, warm: navigates %s, editor requested %s;"
                  " off: floor %s, vondrel %s, warm: navigates %s, editor requested %s"
                  % (i + 1, base[-1], ours[-1], nav, req, base_off[-1], ours_off[-1], nav_off, req_off), flush=True)
        for when, o_values, b_values, nav_values, req_values in (
                ("sandbox on", ours, base, navigated, requested),
                ("sandbox off", ours_off, base_off, navigated_off, requested_off)):
            b_text, b = summary(b_values)
            o_text, o = summary(o_values)
            rows.append(("Exec → first bridge call, %s" % when, o_text, b_text,
                         "%.2f×" % (o / b) if o and b else "–"))
            for values, label in ((nav_values, "Warm launch → navigation to the editor"),
                                  (req_values, "Warm launch → editor requested from the engine")):
                w_text, w = summary(values)
                rows.append(("%s, %s" % (label, when), w_text, "floor's first call " + b_text,
                             "%+.0f ms" % (w - b) if w and b else "–"))
        def cost(on, off):
            _, a = summary(on)
            _, b = summary(off)
            return "%+.0f ms" % (a - b) if a and b else "–"
        rows.append(("Sandbox on − off, exec → first bridge call", cost(ours, ours_off), cost(base, base_off), "–"))
        rows.append(("Sandbox on − off, warm launch → editor requested", cost(requested, requested_off), "–", "–"))

        # The rest compares like with like: vondrel runs in the sandbox here.
        floor = floor_sandboxed

        # Cost while idle: CPU and memory.
        samples = {"floor": [], "wait": [], "moving": [], "editor": []}
        for i in range(CPU_RUNS):
            for name in samples:
                home = Home(warm_env=(name == "editor"))
                if name == "floor":
                    s = cost_sample(floor, home)
                elif name == "wait":
                    s = cost_sample([str(wait_stage / "bin/vondrel")], home)
                elif name == "moving":
                    s = cost_sample([str(moving_stage / "bin/vondrel")], home)
                else:
                    s = cost_sample([str(warm_stage / "bin/vondrel")], home, ready=lambda: editor_requested(home))
                home.remove()
                samples[name].append(s)
                print("  cost run %d %s: %s" % (i + 1, name, s), flush=True)

        def col(name, key, digits=1, unit="%"):
            return summary([s[key] if s else None for s in samples[name]], unit, digits)

        f_cpu_text, f_cpu = col("floor", "all")
        f_pss_text, f_pss = col("floor", "pss", 0, "MiB")
        for name, label in (("wait", "setup page waiting (spinner, sliding bar)"),
                            ("moving", "setup page, figures change every poll"),
                            ("editor", "editor (bundled engine)")):
            shell_text, _ = col(name, "shell")
            x_text, _ = col(name, "xvfb")
            all_text, a = col(name, "all")
            rows.append(("CPU, %s: shell processes + Xvfb" % label,
                         "%s (shell %s; Xvfb %s)" % (all_text, shell_text, x_text),
                         "still page " + f_cpu_text, "%+.1f points" % (a - f_cpu) if a is not None else "–"))
        for name, label in (("wait", "setup page"), ("editor", "editor")):
            p_text, p = col(name, "pss", 0, "MiB")
            rows.append(("PSS of the shell's processes, %s" % label, p_text, f_pss_text,
                         "%+.0f MiB" % (p - f_pss) if p and f_pss else "–"))

        # Bridge round trips.
        r_ours, r_base = [], []
        for _ in range(max(1, CPU_RUNS)):
            r_base.append(round_trip(floor + ["--round-trips", str(ROUND_TRIPS)], {}))
            r_ours.append(round_trip([str(wait_stage / "bin/bench_shell")],
                                     {"VONDREL_BENCH_ROUND_TRIPS": str(ROUND_TRIPS)}))
        for q in ("p50", "p99"):
            o_text, o = summary([r[q] if r else None for r in r_ours], "ms", 2)
            b_text, b = summary([r[q] if r else None for r in r_base], "ms", 2)
            rows.append(("Bridge round trip %s over %d calls" % (q, ROUND_TRIPS), o_text, b_text,
                         "%.2f×" % (o / b) if o and b else "–"))

        # Closing the window.
        closes = [close_to_engine_gone_ms(warm_stage) for _ in range(max(1, CPU_RUNS))]
        c_text, _ = summary(closes)
        rows.append(("Window closed (Alt+F4) → engine and shell gone", c_text, "–", "–"))
    finally:
        for s in (wait_stage, moving_stage, warm_stage):
            shutil.rmtree(s, ignore_errors=True)

    lines = ["Machine: " + machine, "",
             "| row | vondrel | floor (bare window, in WebKit's sandbox unless a row says otherwise) | vondrel vs floor |", "|---|---|---|---|"]
    lines += ["| %s | %s | %s | %s |" % r for r in rows]
    text = "\n".join(lines) + "\n"
    print(text)
    RESULTS.write_text(text)


if __name__ == "__main__":
    main()
