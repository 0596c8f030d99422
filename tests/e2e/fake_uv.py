#!/usr/bin/env python3
"""Stand-in for uv in the end-to-end tests.

Accepts uv's sync command line, prints a realistic transcript on standard
error and creates the engine environment. The test steers it through
variables that reach it through the application's environment:

  E2E_UV_PIDFILE   write this process's pid here
  E2E_UV_GATE      wait until this file exists before finishing
  E2E_UV_FAIL      when set, fail with more than twelve lines of output
  E2E_ENGINE       "bundled" (default): env/bin/python3 runs the real engine;
                   "silent": it never answers, it only waits for its stdin;
                   "stubborn": the real engine, deaf to end of input and to
                   SIGTERM, SIGINT and SIGHUP: only a kill ends it
  E2E_ENGINE_PIDFILE  the engine's wrapper writes its pid here
  E2E_ENGINE_SCRIPT  when set, env/bin/python3 runs this script with the
                   engine's arguments instead of the engine chosen above
  E2E_UV_HOLD      "install": wait at the gate after the downloads, while
                   installing, instead of before them
  E2E_UV_LINGER    leave behind a process that keeps uv's standard error
                   open for two minutes, and write its pid to this file
While uv waits at its gate, "<gate>.waiting" exists.
"""
import os
import stat
import subprocess
import sys
import time


def say(line):
    sys.stderr.write(line + "\n")
    sys.stderr.flush()


def write_python(env_dir):
    bin_dir = os.path.join(env_dir, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    python = os.path.join(bin_dir, "python3")
    engine = os.environ.get("E2E_ENGINE", "bundled")
    if engine == "silent":
        body = 'exec "%s" -c "import sys; sys.stdin.read()"\n' % sys.executable
    elif engine == "stubborn":
        # Ignored signals stay ignored across exec.
        deaf = ("import os, signal, sys\n"
                "for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):\n"
                "    signal.signal(s, signal.SIG_IGN)\n"
                "args = [a for a in sys.argv[1:] if a != '--exit-with-stdin']\n"
                "os.execv(sys.executable, [sys.executable] + args)\n")
        body = 'exec "%s" -c "%s" "$@"\n' % (sys.executable, deaf)
    else:
        body = 'exec "%s" "$@"\n' % sys.executable
    with open(python, "w") as f:
        f.write("#!/bin/sh\n")
        f.write('[ -n "$E2E_ENGINE_PIDFILE" ] && echo $$ > "$E2E_ENGINE_PIDFILE"\n')
        f.write(body)
    os.chmod(python, os.stat(python).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def write_engine(env_dir):
    write_python(env_dir)
    script = os.environ.get("E2E_ENGINE_SCRIPT")
    if script:
        python = os.path.join(env_dir, "bin", "python3")
        with open(python, "w") as f:
            f.write("#!/bin/sh\n")
            f.write('[ -n "$E2E_ENGINE_PIDFILE" ] && echo $$ > "$E2E_ENGINE_PIDFILE"\n')
            f.write('shift; exec "%s" "%s" "$@"\n' % (sys.executable, script))


def wait_at_gate():
    gate = os.environ.get("E2E_UV_GATE")
    if gate:
        open(gate + ".waiting", "w").close()
    while gate and not os.path.exists(gate):
        time.sleep(0.05)


def main():
    args = sys.argv[1:]
    expected = ["sync", "--frozen", "--no-dev", "--compile-bytecode", "--project"]
    if args[:5] != expected or len(args) != 6:
        say("error: unexpected arguments: %r" % args)
        return 2
    if os.environ.get("E2E_UV_PIDFILE"):
        with open(os.environ["E2E_UV_PIDFILE"], "w") as f:
            f.write(str(os.getpid()))
    env_dir = os.environ["UV_PROJECT_ENVIRONMENT"]
    first = not os.path.isdir(env_dir)
    if first:
        say("Downloading cpython-3.12.12-linux-x86_64-gnu (download) (32.0MiB)")
        say(" Downloaded cpython-3.12.12-linux-x86_64-gnu (download)")
        say("Using CPython 3.12.12")
        say("Creating virtual environment at: " + env_dir)
        os.makedirs(env_dir, exist_ok=True)  # as uv does: before the packages
    say("Resolved 3 packages in 12ms")
    if first:
        say("Downloading numpy (15.8MiB)")
        say("Downloading torch (846.0MiB)")

    hold_at_install = os.environ.get("E2E_UV_HOLD") == "install"
    if not hold_at_install:
        wait_at_gate()

    if os.environ.get("E2E_UV_FAIL"):
        for i in range(1, 16):
            say("error line %d" % i)
        return 1
    if first:
        say(" Downloaded numpy")
        say(" Downloaded torch")
        say("Prepared 2 packages in 1.20s")
    if hold_at_install:
        wait_at_gate()
    if first:
        write_engine(env_dir)
        say("Installed 2 packages in 40ms")
        say(" + numpy==2.1.0")
        say(" + torch==2.5.1")
    else:
        write_engine(env_dir)
        say("Checked 3 packages in 0.50ms")
    linger = os.environ.get("E2E_UV_LINGER")
    if linger:
        # Like a helper that uv started and did not wait for: it inherits
        # standard error and outlives uv.
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(120)"],
                                 stdin=subprocess.DEVNULL, start_new_session=True)
        with open(linger, "w") as f:
            f.write(str(child.pid))
    return 0


if __name__ == "__main__":
    sys.exit(main())
