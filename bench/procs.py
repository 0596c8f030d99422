"""Processes of a benchmark run, read from /proc: the tree under a program,
CPU ticks, proportional set size, and stopping a program with everything it
started, each by its pid."""
import os
import signal
import subprocess
import time
from pathlib import Path

TICK = os.sysconf("SC_CLK_TCK")


def children_map():
    out = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        out.setdefault(int(fields[1]), []).append(int(entry))
    return out


def descendants(pid):
    tree = children_map()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in tree.get(p, []):
            found.append(c)
            todo.append(c)
    return found


def comm(pid):
    try:
        return Path("/proc/%d/comm" % pid).read_text().strip()
    except OSError:
        return ""


def shell_processes(pid):
    """The shell and its WebKit helpers, with the sandbox's bwrap and D-Bus
    proxy when it runs in one (not uv, not the engine)."""
    return [pid] + [p for p in descendants(pid) if comm(p).startswith("WebKit") or comm(p) in ("bwrap", "xdg-dbus-proxy")]


def xvfb_pid():
    """The Xvfb serving this run: a child of one of our ancestors."""
    tree = children_map()
    pid = os.getpid()
    while pid > 1:
        for c in tree.get(pid, []):
            if comm(c) == "Xvfb":
                return c
        try:
            with open("/proc/%d/stat" % pid) as f:
                stat = f.read()
        except OSError:
            return None
        pid = int(stat[stat.rindex(")") + 2:].split()[1])
    return None


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return 0
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def pss_kib(pid):
    try:
        for line in Path("/proc/%d/smaps_rollup" % pid).read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def stop(proc):
    """Stops a program and everything it started, each by its pid."""
    others = descendants(proc.pid)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    for p in others:
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass


def wait_for(predicate, timeout, step=0.002):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None
