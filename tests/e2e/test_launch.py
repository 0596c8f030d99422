"""A user's launches of the installed application, from the first frame to
the editor and out again."""
import json
import os
import signal
import subprocess
import time
import unittest

from harness import InstalledAppTest, colour_pixels, pid_alive, wait_for

ERROR_RED = "#ff6b6b"


class LaunchTest(InstalledAppTest):
    def close_window(self, run, window):
        run.focus(window)
        run.key("alt+F4")

    def test_first_launch_asks_for_the_folder_then_shows_the_editor(self):
        run = self.run_for("first")
        app = run.launch()
        window = run.wait_window()
        geometry = run.geometry(window)
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (1440, 920))

        # uv is busy (held at its gate) while the question is up.
        self.assertTrue(wait_for(lambda: run.uv_pid(), 20), "uv never started")
        time.sleep(1.5)
        run.screenshot("question")
        run.focus(window)
        run.key("Return")  # "Use this folder" has the focus

        suggested = os.path.join(run.home, "vondrel")
        expected = '{\n  "songs_dir": "%s"\n}' % suggested
        self.assertTrue(wait_for(lambda: run.prefs_text() == expected, 10), run.prefs_text())
        self.assertTrue(os.path.isdir(suggested))
        # The engine waits for the sync as well as for the answer.
        time.sleep(1)
        self.assertIsNone(run.engine_pid())

        run.open_gate()
        self.wait_editor(run)
        engine = run.engine_pid()
        self.assertTrue(engine and pid_alive(engine))
        time.sleep(1)
        run.screenshot("editor")

        self.close_window(run, window)
        self.assertEqual(app.wait(timeout=20), 0)
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 10), "the engine outlived the shell")

    def test_a_home_folder_named_in_a_legacy_encoding_keeps_its_bytes(self):
        run = self.run_for("latin1-home")
        # "Jörg" in Latin-1: a name that is not UTF-8.
        home = os.fsencode(run.root) + b"/J\xf6rg"
        os.makedirs(home)
        run.env["HOME"] = os.fsdecode(home)
        app = run.launch()
        window = run.wait_window()
        self.assertTrue(wait_for(lambda: run.uv_pid(), 20), "uv never started")
        time.sleep(1.5)
        run.screenshot("question")
        run.focus(window)
        run.key("Return")  # "Use this folder" has the focus

        prefs = os.path.join(os.fsencode(run.config), b"prefs.json")

        def stored():
            try:
                with open(prefs, "rb") as f:
                    return f.read()
            except OSError:
                return None
        # The folder inside the real home, its bytes kept as escapes of
        # U+DC80..U+DCFF, as Python's own file-name handling reads them.
        expected = b'{\n  "songs_dir": "' + os.fsencode(run.root) + b'/J\\udcf6rg/vondrel"\n}'
        self.assertTrue(wait_for(lambda: stored() == expected, 10), stored())
        self.assertEqual(json.loads(stored())["songs_dir"], os.fsdecode(home + b"/vondrel"))
        self.assertTrue(os.path.isdir(home + b"/vondrel"))
        self.assertEqual(sorted(os.listdir(os.fsencode(run.root))).count(b"J\xef\xbf\xbdrg"), 0,
                         "a look-alike folder was made")

        # The engine gets the same bytes.
        run.open_gate()
        self.wait_editor(run)
        with open("/proc/%d/environ" % run.engine_pid(), "rb") as f:
            self.assertIn(b"VONDREL_SONGS_DIR=" + home + b"/vondrel", f.read().split(b"\0"))
        self.close_window(run, window)
        self.assertEqual(app.wait(timeout=20), 0)

    def test_exit_kills_an_engine_that_ignores_its_input_and_sigterm(self):
        run = self.run_for("stubborn-engine", E2E_ENGINE="stubborn")
        run.returning_user(synced=False)  # uv syncs first
        run.open_gate()
        app, window, engine = self.launch_to_editor(run)
        self.close_window(run, window)
        self.assertEqual(app.wait(timeout=20), 0)
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 10), "the engine outlived the shell")

    def test_later_launch_goes_straight_to_the_editor_and_stays_single(self):
        run = self.later_run("later", songs=os.path.join("Music", "vondrel songs"))
        app, window, _ = self.launch_to_editor(run)
        self.assertTrue(os.path.isdir(os.path.join(run.home, "Music", "vondrel songs")))
        loads = run.editor_requests()

        # A second launch, with arguments, from another folder: it hands over
        # and exits at once; no second window, no reload.
        second = run.launch("--new-window", "some file.mp3", cwd="/")
        self.assertEqual(second.wait(timeout=20), 0)
        time.sleep(1.5)
        self.assertEqual(run.windows(), [window])
        self.assertEqual(run.editor_requests(), loads)
        self.assertIsNone(app.poll())

        # Even a shell that dies without cleaning up takes the engine along.
        engine = run.engine_pid()
        app.send_signal(signal.SIGKILL)
        app.wait(timeout=10)
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 10), "the engine outlived a killed shell")

    def test_control_comma_opens_the_editor_settings(self):
        run = self.later_run("settings-key")
        _, window, _ = self.launch_to_editor(run)
        time.sleep(1)
        # The editor's settings panel loads the settings when it opens.
        loads = run.server_log().count("GET /api/settings")
        run.focus(window)
        run.key("ctrl+comma")
        self.assertTrue(wait_for(lambda: run.server_log().count("GET /api/settings") > loads, 10),
                        run.server_log())
        run.screenshot("settings", window)

    def test_control_q_quits_like_closing_the_window(self):
        run = self.later_run("control-q")
        app, window, engine = self.launch_to_editor(run)
        run.focus(window)
        run.key("ctrl+q")
        self.assertEqual(app.wait(timeout=20), 0)
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 10), "the engine outlived the shell")
        self.assertEqual(run.windows(), [])

    def test_help_and_version_answer_without_a_window_a_display_or_a_bus(self):
        run = self.run_for("answers")
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            run.env.pop(key, None)
        cases = [
            (["--help"], r"\AUsage: vondrel \[--help \| --version\]\n(.*\n)*  -h, --help .*\n(.*\n)*      --version .*\n\Z"),
            (["-h"], r"\AUsage: vondrel "),
            (["--version"], r"\Avondrel \d+\.\d+\.\d+\S*\n\Z"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                app = run.launch(*args)
                output, _ = app.communicate(timeout=20)
                self.assertEqual(app.returncode, 0, output)
                self.assertRegex(output.decode(), expected)
        self.assertIsNone(run.uv_pid())
        self.assertIsNone(run.engine_pid())
        self.assertFalse(os.path.exists(run.data), "a launch that only answers wrote the data folder")

    def test_quitting_while_the_question_is_open_exits_cleanly(self):
        run = self.run_for("quit-early")
        app = run.launch()
        window = run.wait_window()
        self.assertTrue(wait_for(lambda: run.uv_pid(), 20))
        time.sleep(1)
        self.close_window(run, window)
        self.assertEqual(app.wait(timeout=20), 0)
        self.assertIsNone(run.engine_pid())
        # Children die with the shell: a sync nobody waits for stops too
        # (the next launch takes it up again).
        uv = run.uv_pid()
        self.assertTrue(wait_for(lambda: not pid_alive(uv), 1.0, step=0.05), "uv outlived the shell")

    def test_sync_failure_waits_for_the_answer_then_shows_the_message(self):
        run = self.run_for("sync-fails", E2E_UV_FAIL="1")
        run.open_gate()
        app = run.launch()
        window = run.wait_window()
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(run.data, "logs/setup.log")), 20))
        time.sleep(1.5)
        self.assertEqual(colour_pixels(run.screenshot("sync-fails-question", window), ERROR_RED), 0)

        run.focus(window)
        run.key("Return")
        time.sleep(2)
        shot = run.screenshot("sync-fails-error", window)
        self.assertGreater(colour_pixels(shot, ERROR_RED), 50)
        self.assertIsNone(run.engine_pid())
        self.assertIsNone(app.poll())

    def test_a_songs_folder_that_cannot_be_created_is_reported(self):
        run = self.run_for("cannot-create")
        # A regular file where a parent folder should be stops even root.
        blocker = os.path.join(run.root, "not-a-folder")
        open(blocker, "w").close()
        run.write_prefs({"songs_dir": os.path.join(blocker, "songs")})
        run.open_gate()
        app = run.launch()
        window = run.wait_window()
        time.sleep(3)
        self.assertGreater(colour_pixels(run.screenshot("cannot-create", window), ERROR_RED), 50)
        self.assertIsNone(run.engine_pid())
        self.assertIsNone(app.poll())

    def test_an_engine_that_never_answers_is_stopped(self):
        run = self.run_for("silent-engine", E2E_ENGINE="silent")
        run.returning_user(synced=False)
        run.open_gate()
        run.launch()
        window = run.wait_window()
        self.assertTrue(wait_for(run.engine_pid, 20), "the engine was never started")
        engine = run.engine_pid()
        # The test build waits 15 seconds for the engine.
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 40), "the silent engine was not stopped")
        time.sleep(1)
        self.assertGreater(colour_pixels(run.screenshot("silent-engine", window), ERROR_RED), 50)


if __name__ == "__main__":
    unittest.main()
