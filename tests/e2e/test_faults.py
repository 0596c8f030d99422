"""The installed application under faults: a killed shell, a killed uv, a
full disk, misbehaving engines, many restarts and many launches at once."""
import os
import resource
import signal
import subprocess
import time
import unittest
import urllib.parse

from harness import InstalledAppTest, children, colour_pixels, pid_alive, read_pid, wait_for, xdotool

HERE = os.path.dirname(os.path.abspath(__file__))
FAULTY_ENGINE = os.path.normpath(os.path.join(HERE, "..", "fixtures", "engines", "faulty.py"))
ERROR_RED = "#ff6b6b"


def state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(") ", 1)[1][0]
    except OSError:
        return None


def descriptor_count(pid):
    """The process's open descriptors, less those of WebKit's memory pressure
    monitor: some seconds after a start, a thread of WebKit's opens
    /proc/meminfo, /proc/zoneinfo, /proc/<pid>/cgroup and the cgroup's memory
    files to read the memory use (7 descriptors, none kept across a restart).
    Whether they were open when counted depended on how long the editor took
    to come up: a slow restart looked like a leak (21, then 28)."""
    count = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue  # closed meanwhile
        if target in ("/proc/meminfo", "/proc/zoneinfo") or target.startswith("/sys/fs/cgroup/") or (
                target.startswith("/proc/") and target.endswith("/cgroup")):
            continue
        count += 1
    return count


def processes_with_env(name, value):
    """Live processes whose environment holds name=value."""
    wanted = ("%s=%s" % (name, value)).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if wanted in f.read().split(b"\0") and pid_alive(int(entry)):
                    found.append(int(entry))
        except OSError:
            pass
    return found


class FaultTest(InstalledAppTest):
    def fixture_engine(self, fault):
        return {"E2E_ENGINE_SCRIPT": FAULTY_ENGINE, "E2E_FAULT": fault}

    def uv_waiting(self, run):
        return os.path.exists(run.env["E2E_UV_GATE"] + ".waiting")

    # --- the shell killed at each step ---------------------------------------
    def test_a_killed_shell_takes_uv_and_the_engine_along_at_every_step(self):
        # The stand-ins for uv and the stubborn engines ignore the end of
        # their input (and the engines SIGTERM): only the shell's death can
        # end them.
        steps = [
            ("check", {}, True, lambda self, run: self.uv_waiting(run), "uv"),
            ("download", {}, False, lambda self, run: self.uv_waiting(run), "uv"),
            ("install", {"E2E_UV_HOLD": "install"}, False, lambda self, run: self.uv_waiting(run), "uv"),
            ("engine-start", self.fixture_engine("silent"), True, lambda self, run: run.engine_pid(), "engine"),
            ("editor", self.fixture_engine("stubborn"), True, lambda self, run: run.editor_requests() > 0,
             "engine"),
        ]
        for step, env, later, reached, victim in steps:
            with self.subTest(step=step):
                run = self.run_for("kill-at-" + step, **env)
                run.returning_user(synced=later)
                if victim == "engine":
                    run.open_gate()
                app = run.launch()
                self.assertTrue(wait_for(lambda: reached(self, run), 40), "never reached " + step)
                time.sleep(0.5)
                child = run.uv_pid() if victim == "uv" else run.engine_pid()
                self.assertTrue(child and pid_alive(child))
                app.send_signal(signal.SIGKILL)
                app.wait(timeout=10)
                self.assertTrue(wait_for(lambda: not pid_alive(child), 1.0, step=0.05),
                                "%s outlived the killed shell at %s" % (victim, step))
                if victim == "uv":
                    self.assertIsNone(run.engine_pid())

    # --- uv killed mid-sync -----------------------------------------------
    def test_uv_killed_mid_sync_shows_its_last_lines_and_the_next_launch_repairs(self):
        run = self.run_for("uv-killed")
        run.returning_user(synced=False)
        app = run.launch()
        window = run.wait_window()
        self.assertTrue(wait_for(lambda: self.uv_waiting(run), 30), "uv never reached its downloads")
        os.kill(run.uv_pid(), signal.SIGKILL)

        log = os.path.join(run.data, "logs", "setup.log")
        self.assertTrue(wait_for(lambda: os.path.exists(log), 10), "no setup log")
        with open(log, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[-2:], ["Downloading numpy (15.8MiB)", "Downloading torch (846.0MiB)"])
        time.sleep(1.5)
        shot = run.screenshot("uv-killed", window)
        self.assertGreater(colour_pixels(shot, ERROR_RED), 50)
        self.assertIsNone(run.engine_pid())
        self.assertIsNone(app.poll())
        app.terminate()
        self.assertEqual(app.wait(timeout=20), 0)

        # uv had created the environment's folder but not its interpreter.
        self.assertTrue(os.path.isdir(os.path.join(run.data, "env")))
        self.assertFalse(os.path.exists(os.path.join(run.data, "env", "bin", "python3")))
        run.open_gate()
        again = run.launch()
        run.wait_window()
        self.wait_editor(run)
        self.assertTrue(os.path.exists(os.path.join(run.data, "env", "bin", "python3")))
        self.assertIsNone(again.poll())

    # --- uv leaves a process behind that holds its output ---------------------
    def test_a_process_left_by_uv_holding_its_output_does_not_hold_the_start(self):
        run = self.later_run("uv-linger", gate_open=False)
        linger = os.path.join(run.root, "linger.pid")
        run.env["E2E_UV_LINGER"] = linger

        def kill_lingering():
            pid = read_pid(linger)
            if pid and pid_alive(pid):
                os.kill(pid, signal.SIGKILL)
        self.addCleanup(kill_lingering)
        run.open_gate()
        app = run.launch()
        run.wait_window()
        # Without an end to the sync the editor never comes: the process
        # left behind lives for two minutes.
        self.wait_editor(run, timeout=60)
        self.assertTrue(pid_alive(read_pid(linger)), "the process uv left behind was not left alone")
        with open(os.path.join(run.data, "logs", "setup.log"), encoding="utf-8") as f:
            self.assertIn("Checked 3 packages", f.read())
        self.assertIsNone(app.poll())

    # --- a full disk while prefs.json is written -------------------------------
    def test_a_full_disk_keeps_the_old_preferences_and_answers_the_system_text(self):
        run = self.later_run("disk-full", gate_open=False, **self.fixture_engine("set-gpu"))
        # A file larger than the limit: its rewrite cannot fit.
        old = '{\n  "notes": "%s",\n  "songs_dir": "%s"\n}' % ("n" * 96 * 1024, os.path.join(run.home, "songs"))
        with open(os.path.join(run.config, "prefs.json"), "w", encoding="utf-8") as f:
            f.write(old)
        run.open_gate()
        limit = 64 * 1024

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        app = subprocess.Popen([self.prefix.executable], env=run.env, cwd=run.home, preexec_fn=limit_file_size,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        run.processes.append(app)
        run.wait_window()
        # The editor asks for the graphics-card build; confirm the dialog.
        dialog = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Graphics card$").split(), 60)
        self.assertTrue(dialog, "no confirmation dialog:\n" + run.server_log())
        run.focus(dialog[0])
        run.click_accept(dialog[0])
        self.assertTrue(wait_for(lambda: "GET /report?" in run.server_log(), 20), run.server_log())
        # The file that could not be written is named, with the system's text.
        written = os.path.join(run.config, "prefs.json.tmp")
        self.assertIn("GET /report?" + urllib.parse.quote(
            "error:Couldn't write the settings file %s: File too large" % written, safe="-_.!~*()") + " ",
            run.server_log())
        self.assertEqual(run.prefs_text(), old)
        self.assertEqual(sorted(os.listdir(run.config)), ["prefs.json"], "a half-written file was left")
        time.sleep(1)
        self.assertIsNone(app.poll(), "the shell did not survive the full disk")

    # --- engines that misbehave ------------------------------------------------
    def test_an_engine_that_answers_http_1_0_is_never_shown_and_is_stopped(self):
        run = self.later_run("http10", **self.fixture_engine("http10"))
        app = run.launch()
        window = run.wait_window()
        self.assertTrue(wait_for(run.engine_pid, 20), "the engine was never started")
        engine = run.engine_pid()
        self.assertTrue(wait_for(lambda: "GET /api/projects" in run.server_log(), 20), run.server_log())
        # The test build waits 15 seconds for the engine.
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 40), "the engine was not stopped")
        self.assertNotIn('"GET / HTTP', run.server_log())
        time.sleep(1)
        self.assertGreater(colour_pixels(run.screenshot("http10", window), ERROR_RED), 50)
        self.assertIsNone(app.poll())
        self.assertNotIn(engine, children(app.pid))

    def test_an_engine_that_ends_before_it_answers_fails_the_start_at_once(self):
        # The test build waits 15 seconds for an engine that runs and does
        # not answer; one that has ended is not waited for.
        cases = [
            ("engine-missing", {"E2E_ENGINE_SCRIPT": os.path.join(HERE, "no-such-engine.py")}, "can't open file"),
            ("engine-crashes", self.fixture_engine("crash"), "No module named 'torch'"),
        ]
        for name, env, last_words in cases:
            with self.subTest(name):
                run = self.later_run(name, **env)
                app = run.launch()
                try:
                    window = run.wait_window()
                    self.assertTrue(wait_for(lambda: last_words in run.server_log(), 30), run.server_log())
                    shown = wait_for(lambda: colour_pixels(run.screenshot(name, window), ERROR_RED) > 50, 8,
                                     step=0.5)
                    self.assertTrue(shown, "no failure view while the deadline for a running engine was still ahead")
                    self.assertIsNone(app.poll())
                    engine = run.engine_pid()
                    self.assertTrue(engine and not pid_alive(engine))
                    self.assertNotIn(engine, children(app.pid), "the dead engine was never reaped")
                finally:
                    # One instance per session: the next case needs this one gone.
                    app.terminate()
                    app.wait(timeout=20)

    def test_an_engine_that_dies_under_the_editor_leaves_no_process_behind(self):
        run = self.later_run("engine-dies", **self.fixture_engine("dies"))
        app = run.launch()
        run.wait_window()
        self.wait_editor(run)
        engine = run.engine_pid()
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 10), "the engine did not die")
        time.sleep(2)
        self.assertIsNone(app.poll(), "the shell went down with the engine")
        self.assertNotIn(engine, children(app.pid), "the dead engine was never reaped")
        self.assertEqual([p for p in children(app.pid) if state(p) == "Z"], [])

    # --- a launcher that closes the standard streams --------------------------------
    def test_a_launch_with_its_standard_streams_closed_reaches_the_editor_and_stays(self):
        run = self.later_run("streams-closed")
        app = subprocess.Popen(["/bin/sh", "-c", 'exec "$0" <&- >&- 2>&-', self.prefix.executable],
                               env=run.env, cwd=run.home)
        run.processes.append(app)
        run.wait_window()
        self.wait_editor(run)
        time.sleep(15)
        self.assertIsNone(app.poll(), "the shell ended with its standard streams closed")
        self.assertTrue(pid_alive(run.engine_pid()), "the engine ended")
        self.assertTrue(run.windows(), "the window went away")

    # --- restarts and launches -----------------------------------------------------
    def switch_songs_folder(self, run, window, folder):
        """Songs > Change Songs Folder..., the picker, then the confirmation."""
        run.focus(window)
        run.key("F10")
        time.sleep(0.4)
        run.key("Down")
        run.key("Down")
        run.key("Return")
        title = "Where should vondrel keep your songs"
        picker = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", title).split(), 15)
        self.assertTrue(picker, "the folder picker did not open")
        run.key("ctrl+l")
        run.type(folder + "/")
        time.sleep(0.3)
        run.key("Return")
        time.sleep(0.3)
        if xdotool("search", "--onlyvisible", "--name", title).split():
            run.key("Return")
        confirm = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Change songs folder$").split(), 15)
        self.assertTrue(confirm, "no confirmation dialog")
        run.click_accept(confirm[0])

    def test_twenty_songs_folder_switches_leak_no_process_or_descriptor(self):
        run = self.later_run("twenty-switches")
        app = run.launch()
        window = run.wait_window()
        self.wait_editor(run)
        folders = [os.path.join(run.home, name) for name in ("first", "second")]
        for folder in folders:
            os.makedirs(folder)
        counts = []
        for n in range(20):
            old_engine = run.engine_pid()
            folder = folders[n % 2]
            self.switch_songs_folder(run, window, folder)
            self.assertTrue(wait_for(lambda: '"songs_dir": "%s"' % folder in (run.prefs_text() or ""), 15),
                            "switch %d: %s" % (n + 1, run.prefs_text()))
            self.assertTrue(wait_for(lambda: run.engine_pid() not in (None, old_engine), 60),
                            "switch %d: no new engine" % (n + 1))
            self.wait_editor(run)
            window = run.wait_window()
            time.sleep(1.5)  # let the page settle
            self.assertIsNone(app.poll(), "switch %d: the shell exited" % (n + 1))
            kids = children(app.pid)
            self.assertEqual([p for p in kids if state(p) == "Z"], [], "switch %d: zombies" % (n + 1))
            self.assertNotIn(old_engine, kids)
            self.assertEqual(processes_with_env("VONDREL_SONGS_DIR", folder), [run.engine_pid()])
            counts.append((len(kids), descriptor_count(app.pid)))
        self.assertEqual(len(run.windows()), 1)
        # The first restart sets the level; later ones must not climb.
        first_kids, first_fds = counts[0]
        self.assertLessEqual(max(k for k, _ in counts), first_kids, counts)
        self.assertLessEqual(max(f for _, f in counts), first_fds + 3, counts)

    def test_ten_launches_at_once_make_one_window_and_one_engine(self):
        run = self.later_run("ten-at-once")
        launches = [run.launch() for _ in range(10)]
        run.wait_window()
        self.wait_editor(run)
        self.assertTrue(wait_for(lambda: sum(p.poll() is not None for p in launches) >= 9, 30))
        time.sleep(2)
        still = [p for p in launches if p.poll() is None]
        self.assertEqual(len(still), 1, [p.returncode for p in launches])
        self.assertEqual([p.returncode for p in launches if p is not still[0]], [0] * 9)
        self.assertEqual(len(run.windows()), 1)
        songs = os.path.join(run.home, "songs")
        self.assertEqual(processes_with_env("VONDREL_SONGS_DIR", songs), [run.engine_pid()])
        self.assertEqual(run.editor_requests(), 1)


if __name__ == "__main__":
    unittest.main()
