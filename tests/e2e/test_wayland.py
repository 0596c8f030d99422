"""The installed application on a Wayland desktop: a headless Weston
(tests/support/with-display --wayland), GTK's Wayland backend, no X server.

Weston's headless output has no input seat, so the window's buttons and menu
items are pressed over the accessibility bus and the page's through WebKit's
remote inspector; what a window is, its title, its parent and its size come
from the compositor's own protocol log."""
import json
import os
import re
import time
import unittest

from harness import (WAYLAND_LOG, InstalledAppTest, colour_pixels, pid_alive, wait_for, wayland_state,
                     wayland_windows)
from page_inspector import PageInspector, free_port, inspector_env
from test_update import SIGN, TARGET, Installed, sign
from update_server import KEYS, UpdateServer

MAIN = "^vondrel$"
CHOOSER = "^Where should vondrel keep your songs\\?$"
# "Use this folder" (about 4000 pixels); the name in the heading has the same
# colour (about 400).
QUESTION_BUTTON = "#8f9cff"


def output_size():
    """The output in the compositor's logical pixels (those of the window
    geometry a client sets)."""
    width, height = os.environ.get("E2E_OUTPUT_SIZE", "1920x1080").split("x")
    scale = int(os.environ.get("E2E_GDK_SCALE", "1"))
    return int(width) // scale, int(height) // scale


class WaylandTest(InstalledAppTest):
    def setUp(self):
        if not WAYLAND_LOG:
            self.skipTest("not under a Wayland compositor (tests/support/with-display --wayland)")

    def run_for(self, name, prefix=None, **env):
        run = super().run_for(name, prefix, **env)
        self.assertNotIn("DISPLAY", run.env, "an X server is in reach")
        self.assertEqual(run.env.get("GDK_BACKEND"), "wayland")
        return run

    def main_window(self):
        found = wait_for(lambda: wayland_windows(MAIN), 60)
        self.assertTrue(found, "no vondrel window appeared")
        self.assertEqual(len(found), 1, [t.title for t in found])
        return found[0]

    def wait_dialog(self, title, parent):
        """The toplevel titled `title`, once the compositor knows its parent;
        asserts that parent is `parent`."""
        dialog = wait_for(lambda: [t for t in wayland_windows(title) if t.parent], 30)
        self.assertTrue(dialog, "no dialog of a window titled %r: %s" % (
            title, [(t.title, t.parent and t.parent.title) for t in wayland_state()[0] if t.alive]))
        self.assertEqual(dialog[0].parent.key, parent.key, "the dialog belongs to another window")
        return dialog[0]

    def close_and_check_the_engine_ends(self, run, app, engine):
        """Closes the main window with the close button of its title bar, as
        a user does; the program ends and takes the engine along."""
        run.press(app, "Close")
        self.assertEqual(app.wait(timeout=30), 0)
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 15), "the engine outlived the shell")

    def test_first_launch_asks_then_shows_the_editor_and_exit_ends_the_engine(self):
        port = free_port()
        run = self.run_for("wl-first", **inspector_env(port))
        app = run.launch()
        window = self.main_window()
        self.assertTrue(wait_for(lambda: run.uv_pid(), 30), "uv never started")
        self.assertTrue(wait_for(lambda: colour_pixels(run.screenshot("question"), QUESTION_BUTTON) > 3000, 30),
                        "the question was never painted")
        self.assertIsNone(run.prefs_text(), "a folder was taken without an answer")

        # The answer through the page: its focused button is the one Return
        # would press ("Use this folder").
        page = PageInspector(port)
        self.addCleanup(page.close)
        self.assertEqual(page.evaluate("document.activeElement.textContent.trim()"), "Use this folder")
        # "Choose another folder…" opens the chooser as a dialog of the
        # window; cancelled, the question stays.
        page.evaluate("[...document.querySelectorAll('button')]"
                      ".find(b => b.textContent.trim() == 'Choose another folder…').click()")
        self.wait_dialog(CHOOSER, window)
        time.sleep(1)
        run.screenshot("question-chooser")
        run.press(app, "Cancel")
        self.assertTrue(wait_for(lambda: not wayland_windows(CHOOSER), 20), "the chooser stayed open")
        self.assertIsNone(run.prefs_text())
        page.evaluate("[...document.querySelectorAll('button')]"
                      ".find(b => b.textContent.trim() == 'Use this folder').click()")
        suggested = os.path.join(run.home, "vondrel")
        expected = '{\n  "songs_dir": "%s"\n}' % suggested
        self.assertTrue(wait_for(lambda: run.prefs_text() == expected, 15), run.prefs_text())
        self.assertTrue(os.path.isdir(suggested))

        run.open_gate()
        self.wait_editor(run)
        engine = run.engine_pid()
        self.assertTrue(engine and pid_alive(engine))
        time.sleep(1)
        self.assertLess(colour_pixels(run.screenshot("editor"), QUESTION_BUTTON), 1500, "the question is still shown")
        self.assertEqual([t.key for t in wayland_windows(MAIN)], [window.key])
        self.close_and_check_the_engine_ends(run, app, engine)

    def test_warm_launch_reaches_the_editor_and_a_second_launch_hands_over(self):
        run = self.later_run("wl-warm")
        app, window, _ = self.launch_to_editor(run, find_window=self.main_window)
        loads = run.editor_requests()
        time.sleep(1)
        run.screenshot("editor")

        # A second launch, as a launcher starts one, with an activation token.
        run.env["XDG_ACTIVATION_TOKEN"] = "e2e-launcher-token"
        second = run.launch("some file.mp3")
        del run.env["XDG_ACTIVATION_TOKEN"]
        self.assertEqual(second.wait(timeout=30), 0)
        time.sleep(1.5)
        self.assertEqual([t.key for t in wayland_windows(MAIN)], [window.key], "a second window appeared")
        self.assertEqual(run.editor_requests(), loads, "the editor was loaded again")
        self.assertIsNone(app.poll())
        _, offered = wayland_state()
        if "xdg_activation_v1" in offered:
            # The first instance asks the compositor to activate its window.
            client = window.key.split("@")[0]
            with open(WAYLAND_LOG, encoding="utf-8", errors="replace") as f:
                self.assertRegex(f.read(), r"client %s rq xdg_activation_v1@\d+\.activate\(" % re.escape(client))
        run.screenshot("after-second-launch")
        self.close_and_check_the_engine_ends(run, app, run.engine_pid())

    def test_the_songs_folder_chooser_is_a_dialog_of_the_main_window(self):
        run = self.later_run("wl-chooser")
        app, window, engine = self.launch_to_editor(run, find_window=self.main_window)
        run.press(app, "Change Songs Folder…")
        self.wait_dialog(CHOOSER, window)
        time.sleep(1)
        run.screenshot("chooser")
        run.press(app, "Cancel")
        self.assertTrue(wait_for(lambda: not wayland_windows(CHOOSER), 20), "the chooser stayed open")
        # Nothing changed and nothing restarted.
        time.sleep(1)
        self.assertEqual(run.engine_pid(), engine)
        self.assertIn('"songs_dir": "%s"' % os.path.join(run.home, "songs"), run.prefs_text())
        self.assertIsNone(app.poll())

    def test_the_update_dialog_is_a_dialog_of_the_main_window(self):
        if not os.path.exists(os.path.join(KEYS, "pubkey-config")):
            self.skipTest("the build does not trust a test update key (VONDREL_UPDATE_TEST_KEYS=ON)")
        if not os.access(SIGN, os.X_OK):
            self.skipTest("vondrel-sign is not built")
        installed = Installed()
        self.addCleanup(installed.remove)
        server = UpdateServer()
        self.addCleanup(server.stop)
        _, package = installed.package("1.1.8", "offered")
        manifest = {"version": "1.1.8", "notes": "A test release.", "pub_date": "2026-12-16T00:00:00Z",
                    "platforms": {TARGET: {"url": server.url + "/package.tar.gz",
                                           "signature": sign(package, "1.1.8")}}}
        server.files["/latest.json"] = json.dumps(manifest).encode()
        run = self.later_run("wl-update", prefix=installed, VONDREL_UPDATE_URL=server.url + "/latest.json")
        app, window, _ = self.launch_to_editor(run, find_window=self.main_window)
        self.wait_dialog("^Update available$", window)
        time.sleep(1)
        run.screenshot("update-dialog")
        run.press(app, "Later")
        self.assertTrue(wait_for(lambda: not wayland_windows("^Update available$"), 20), "the dialog stayed open")
        time.sleep(1)
        self.assertNotIn("/package.tar.gz", server.requests)
        self.assertIsNone(app.poll())

    def test_the_window_fits_the_output_it_opens_on(self):
        # Run on a 1366x768 output, a large one and a scaled one (see
        # CMakeLists.txt).
        width, height = output_size()
        run = self.later_run("wl-fit-%dx%d" % (width, height))
        app = run.launch()
        self.main_window()

        def visible():
            # The window the user sees (GTK's title bar included) and where
            # it lies in its surface (past GTK's shadows), as the client
            # told the compositor.
            found = wayland_windows(MAIN)
            return found and found[0].geometry

        def inside(g):
            # Shadows as wide on the right as on the left; below, at least
            # nothing of the window itself past the output.
            return g and 2 * g[0] + g[2] <= width and g[1] + g[3] <= height
        geometry = wait_for(lambda: (lambda g: g if inside(g) else None)(visible()), 20) or visible()
        run.screenshot("fit")
        self.assertTrue(geometry, "the window never set its geometry")
        self.assertTrue(inside(geometry), "the window %s with its shadows is larger than the output %dx%d" % (
            geometry, width, height))
        # The configured 1440 x 920 content where it fits; otherwise as much
        # of the output as the shadows leave.
        shadow_x, shadow_y, got_width, got_height = geometry
        self.assertEqual(got_width, min(1440, width - 2 * shadow_x))
        if height > 1000:
            self.assertGreater(got_height, 920)
        else:
            # The output's height but for the shadows above and below.
            self.assertGreaterEqual(got_height, height - 3 * shadow_y - 10)
        self.assertIsNone(app.poll())


if __name__ == "__main__":
    unittest.main()
