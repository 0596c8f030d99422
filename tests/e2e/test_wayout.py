"""Ways out of a failure: an engine that dies under the editor brings back
the setup page's failure view, whose "Try again" starts the application
afresh."""
import os
import signal
import time

from harness import InstalledAppTest, colour_pixels, pid_alive, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
WEBDATA_ENGINE = os.path.join(HERE, "..", "fixtures", "engines", "webdata.py")
ERROR_RED = "#ff6b6b"
RAW_REPLY = "#00ff00"  # the engine's own 404 page
ACCENT = "#8f9cff"  # the primary button, "Try again"


class WayOutTest(InstalledAppTest):
    def test_an_engine_killed_under_the_editor_shows_the_failure_and_try_again_restarts(self):
        run = self.later_run("engine-killed")
        app, window, engine = self.launch_to_editor(run)
        time.sleep(1)
        self.assertEqual(colour_pixels(run.screenshot("editor", window), ERROR_RED), 0)

        os.kill(engine, signal.SIGKILL)
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 10))
        time.sleep(3)
        shot = run.screenshot("engine-stopped", window)
        self.assertGreater(colour_pixels(shot, ERROR_RED), 50, "no failure view after the engine died")
        self.assertGreater(colour_pixels(shot, ACCENT), 200, "no Try again button")
        self.assertIsNone(app.poll(), "the shell itself keeps running")

        # "Try again" has the focus: Enter restarts the application in place
        # (same process, new image), which starts a new engine.
        os.remove(run.env["E2E_ENGINE_PIDFILE"])
        run.focus(window)
        run.key("Return")
        self.assertTrue(wait_for(lambda: run.engine_pid(), 30), "no new engine after Try again")
        self.wait_editor(run)
        second = run.engine_pid()
        self.assertNotEqual(second, engine)
        self.assertTrue(pid_alive(second))
        self.assertIsNone(app.poll(), "the restart replaced the image, not the process")
        window = run.wait_window()
        time.sleep(1)
        self.assertEqual(colour_pixels(run.screenshot("editor-again", window), ERROR_RED), 0)

    def test_an_error_answer_for_the_editors_page_shows_the_failure_view_and_one_for_its_parts_does_not(self):
        # (case, the fixture's page, the failure view expected)
        cases = [
            ("editor-404", "missing", True),
            ("parts-404", "gone-parts", False),
        ]
        for case, page, failure in cases:
            with self.subTest(case):
                run = self.later_run(case, E2E_ENGINE_SCRIPT=WEBDATA_ENGINE, E2E_PAGE=page)
                app = run.launch()
                window = run.wait_window()
                self.assertTrue(wait_for(lambda: '"GET / HTTP/1.1" 404' in run.server_log() or
                                         run.editor_requests() > 0, 60), run.server_log())
                if not failure:
                    self.assertTrue(wait_for(lambda: '"GET /gone-frame HTTP/1.1" 404' in run.server_log(), 20),
                                    run.server_log())
                time.sleep(3)
                shot = run.screenshot(case, window)
                if failure:
                    self.assertEqual(colour_pixels(shot, RAW_REPLY), 0, "the engine's own reply is shown")
                    self.assertGreater(colour_pixels(shot, ERROR_RED), 50, "no failure view")
                else:
                    self.assertEqual(colour_pixels(shot, ERROR_RED), 0, "a part's 404 ended the editor")
                    self.assertEqual(run.editor_requests(), 1)
                self.assertIsNone(app.poll(), "the shell ended")
                app.kill()
                app.wait(10)
