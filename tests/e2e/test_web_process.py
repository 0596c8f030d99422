"""A web process that dies at its start (WebKitGTK then ends the program
with a fatal error) does not lose the user the app: it starts afresh in
place, after three such starts in a row shows the failure view, and when
even that cannot be drawn, a plain message box."""
import os
import signal
import threading
import time

from harness import InstalledAppTest, colour_pixels, pid_alive, wait_for, web_processes

ERROR_RED = "#ff6b6b"


class WebProcessKiller(threading.Thread):
    """Kills the first `count` web processes of `shell` the moment they
    appear, before they can tell the shell their id."""

    def __init__(self, shell, count):
        super().__init__(daemon=True)
        self.shell, self.count, self.killed, self.stop = shell, count, [], False

    def run(self):
        while not self.stop and len(self.killed) < self.count and pid_alive(self.shell):
            for child in web_processes(self.shell):
                if child not in self.killed:
                    try:
                        os.kill(child, signal.SIGKILL)
                        self.killed.append(child)
                    except ProcessLookupError:
                        pass


class WebProcessStartTest(InstalledAppTest):
    def start(self, name, kills):
        run = self.later_run(name)
        app = run.launch()
        killer = WebProcessKiller(app.pid, kills)
        killer.start()
        self.addCleanup(lambda: setattr(killer, "stop", True))
        return run, app, killer

    def test_a_web_process_killed_at_its_start_restarts_the_app_in_place(self):
        run, app, killer = self.start("web-start-once", kills=1)
        self.assertTrue(wait_for(lambda: len(killer.killed) == 1, 30), "no web process seen")
        self.assertTrue(wait_for(lambda: run.editor_requests() > 0, 60), "the editor was never shown")
        self.assertIsNone(app.poll(), "the app ended")
        window = run.wait_window()
        time.sleep(1)
        self.assertEqual(colour_pixels(run.screenshot("editor", window), ERROR_RED), 0)

    def test_web_processes_that_keep_dying_end_in_the_failure_view(self):
        run, app, killer = self.start("web-start-always", kills=3)
        self.assertTrue(wait_for(lambda: len(killer.killed) == 3, 60), "only %d web processes seen" % len(killer.killed))
        window = run.wait_window()
        shot = wait_for(lambda: colour_pixels(run.screenshot("failure", window), ERROR_RED) > 50, 30)
        self.assertTrue(shot, "no failure view")
        self.assertIsNone(app.poll(), "the app ended")
        time.sleep(2)
        self.assertEqual(run.editor_requests(), 0, "the engine was started on the failure view")

    def test_when_even_the_failure_view_cannot_start_a_message_box_tells_the_user(self):
        run, app, killer = self.start("web-start-never", kills=4)
        self.assertTrue(wait_for(lambda: len(killer.killed) == 4, 90), "only %d web processes seen" % len(killer.killed))
        box = run.wait_window()
        time.sleep(1)
        run.screenshot("notice")
        self.assertIsNone(app.poll(), "the app vanished")
        self.assertEqual(web_processes(app.pid), [], "a web process was started")
        self.assertEqual(run.editor_requests(), 0, "the engine was started")
        # Closing the box ends the program.
        run.focus(box)
        run.key("Escape")
        self.assertTrue(wait_for(lambda: app.poll() is not None, 15), "the box did not end the program")
        self.assertEqual(app.returncode, 0)
