"""The main window: its fit to the screen, and restarts through the songs
folder switch and "Try again", driven through the real menu and dialogs."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import InstalledAppTest, colour_pixels, pid_alive, wait_for

ERROR_RED = "#ff6b6b"


def x_numbers(args, name):
    """The numbers of property `name` as xprop prints them, or None."""
    out = subprocess.run(["xprop", *args, name], capture_output=True, text=True, timeout=10).stdout
    if "=" not in out:
        return None
    return [int(n) for n in out.split("=", 1)[1].replace(",", " ").split()]


def outer_rectangle(window):
    """The window with its frame (x, y, width, height), root coordinates."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=10).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    width, height = int(values["Width"]), int(values["Height"])
    left, right, top, bottom = x_numbers(["-id", window], "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
    return x - left, y - top, width + left + right, height + top + bottom


class MovableTree:
    """A copy of the installed tree of its own, which a test may move or
    break while the application runs from it."""

    def __init__(self, prefix):
        self.parent = tempfile.mkdtemp(prefix="vondrel-tree-")
        self.root = os.path.join(self.parent, "vondrel")
        shutil.copytree(prefix.root, self.root, symlinks=True)
        self.executable = os.path.join(self.root, "bin/vondrel")

    def move(self, name):
        moved = os.path.join(self.parent, name)
        os.rename(self.root, moved)
        self.root = moved
        self.executable = os.path.join(moved, "bin/vondrel")

    def remove(self):
        shutil.rmtree(self.parent, ignore_errors=True)


class WindowTest(InstalledAppTest):
    def own_tree(self):
        tree = MovableTree(self.prefix)
        self.addCleanup(tree.remove)
        return tree

    def switch_songs_folder(self, run, window, new_folder):
        """Songs ▸ Change Songs Folder… through the keyboard, the picker and
        the confirmation."""
        os.makedirs(new_folder)
        run.focus(window)
        run.key("F10")
        time.sleep(0.5)
        run.key("Down")
        run.key("Down")
        run.key("Return")
        picker = wait_for(lambda: [w for w in os.popen(
            "xdotool search --onlyvisible --name 'Where should vondrel keep your songs'").read().split()], 15)
        self.assertTrue(picker, "the folder picker did not open")
        run.screenshot("switch-picker")
        run.key("ctrl+l")
        run.type(new_folder + "/")
        time.sleep(0.5)
        run.key("Return")
        time.sleep(0.5)
        # If the picker is still open (it entered the folder), accept it.
        if os.popen("xdotool search --onlyvisible --name 'Where should vondrel keep your songs'").read().split():
            run.key("Return")
        confirm = wait_for(lambda: os.popen(
            "xdotool search --onlyvisible --name '^Change songs folder$'").read().split(), 15)
        self.assertTrue(confirm, "no confirmation dialog")
        run.screenshot("switch-confirm")
        run.click_accept(confirm[0])  # "Switch and restart"; Return would do nothing

    def screen(self):
        out = os.popen("xdotool getdisplaygeometry").read().split()
        return int(out[0]), int(out[1])

    def test_window_fits_the_screen(self):
        # Run on a 1366x768 screen and on a large one (see CMakeLists.txt).
        run = self.later_run("fit")
        run.launch()
        window = run.wait_window()
        width, height = self.screen()
        expected = (min(1440, width), min(920, height))
        geometry = wait_for(lambda: (lambda g: g if (g["WIDTH"], g["HEIGHT"]) == expected else None)(
            run.geometry(window)), 10) or run.geometry(window)
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), expected)
        if expected != (1440, 920):
            self.assertEqual((geometry["X"], geometry["Y"]),
                             ((width - expected[0]) // 2, (height - expected[1]) // 2))
        run.screenshot("fit-%dx%d" % (width, height))

    def test_switching_the_songs_folder_restarts_as_the_single_instance(self):
        run = self.later_run("switch")
        app = run.launch()
        window = run.wait_window()
        self.assertTrue(wait_for(lambda: run.editor_requests() > 0, 60), run.server_log())
        old_engine = run.engine_pid()
        new_folder = os.path.join(run.home, "elsewhere")
        self.switch_songs_folder(run, window, new_folder)

        self.assertTrue(wait_for(lambda: '"songs_dir": "%s"' % new_folder in (run.prefs_text() or ""), 15),
                        run.prefs_text())
        self.assertTrue(wait_for(lambda: not pid_alive(old_engine), 15), "the old engine survived the switch")
        # The same process image starts again and reaches the editor anew.
        self.assertTrue(wait_for(lambda: run.engine_pid() not in (None, old_engine), 60), "no new engine")
        self.assertTrue(wait_for(lambda: run.editor_requests() > 0, 60), run.server_log())
        self.assertIsNone(app.poll())
        # It is the first instance again: another launch hands over.
        second = run.launch("again")
        self.assertEqual(second.wait(timeout=20), 0)
        time.sleep(1)
        self.assertEqual(len(run.windows()), 1)

    def test_the_outer_window_stays_inside_the_work_area(self):
        # One row per screen size (Xvfb) and scale (GDK_SCALE), with the
        # window manager's frame: see CMakeLists.txt.
        scale = int(os.environ.get("E2E_GDK_SCALE", "1"))
        run = self.later_run("fit-frame-%d" % scale, GDK_SCALE=str(scale))
        run.launch()
        window = run.wait_window()
        area_x, area_y, area_width, area_height = x_numbers(["-root"], "_NET_WORKAREA")[:4]

        def inside():
            x, y, width, height = outer_rectangle(window)
            return (x >= area_x and y >= area_y and x + width <= area_x + area_width
                    and y + height <= area_y + area_height)
        wait_for(inside, 10)
        x, y, width, height = outer_rectangle(window)
        run.screenshot("fit-frame-%dx%d-scale-%d" % (area_width, area_height, scale))
        self.assertTrue(inside(), "outer %s not inside the work area %s" % (
            (x, y, width, height), (area_x, area_y, area_width, area_height)))
        # The configured 1440 x 920 where it fits; otherwise the whole work
        # area in that direction (to a logical pixel), nothing cut.
        left, right, top, bottom = x_numbers(["-id", window], "_NET_FRAME_EXTENTS") or (0, 0, 0, 0)
        for configured, frame, got, room, what in ((1440 * scale, left + right, width, area_width, "width"),
                                                   (920 * scale, top + bottom, height, area_height, "height")):
            if configured + frame <= room:
                self.assertEqual(got, configured + frame, what)
            else:
                self.assertGreaterEqual(got, room - scale, what)

    def test_a_moved_installation_restarts_through_try_again(self):
        tree = self.own_tree()
        run = self.later_run("moved-tree", prefix=tree)
        app = run.launch()
        run.wait_window()
        self.wait_editor(run)
        engine = run.engine_pid()

        # The user renames the folder the application runs from.
        tree.move("vondrel-renamed")
        os.kill(engine, signal.SIGKILL)
        self.assertTrue(wait_for(lambda: not pid_alive(engine), 10))
        window = run.wait_window()
        self.assertTrue(wait_for(lambda: colour_pixels(run.screenshot("moved-failure", window), ERROR_RED) > 50, 15),
                        "no failure view after the engine died")
        os.remove(run.env["E2E_ENGINE_PIDFILE"])
        run.focus(window)
        run.key("Return")  # "Try again"

        self.assertTrue(wait_for(lambda: run.engine_pid(), 30), "no new engine after Try again")
        self.wait_editor(run)
        self.assertIsNone(app.poll(), "the restart replaced the image, not the process")
        self.assertEqual(os.readlink("/proc/%d/exe" % app.pid), tree.executable)
        self.assertEqual(len(run.windows()), 1)
        run.screenshot("moved-editor-again", run.wait_window())

    def test_a_restart_that_cannot_happen_keeps_the_window_with_the_reason(self):
        tree = self.own_tree()
        run = self.later_run("restart-refused", prefix=tree)
        app = run.launch()
        window = run.wait_window()
        self.wait_editor(run)
        time.sleep(1)
        self.assertEqual(colour_pixels(run.screenshot("refused-editor", window), ERROR_RED), 0)

        # The program on disk can no longer be executed, by anyone.
        os.chmod(tree.executable, 0o644)
        self.switch_songs_folder(run, window, os.path.join(run.home, "elsewhere"))

        window = run.wait_window()
        self.assertTrue(wait_for(lambda: colour_pixels(run.screenshot("refused-failure", window), ERROR_RED) > 50,
                                 20), "no failure view after the restart failed")
        self.assertIsNone(app.poll(), "the window vanished")
        self.assertEqual(len(run.windows()), 1)
        # It is still the single instance: another launch hands over to it.
        os.chmod(tree.executable, 0o755)
        second = run.launch("again")
        self.assertEqual(second.wait(timeout=20), 0)
        self.assertIsNone(app.poll())
        # And it still closes the usual way.
        run.focus(window)
        run.key("ctrl+q")
        self.assertEqual(app.wait(timeout=20), 0)
        output = app.stdout.read().decode(errors="replace")
        self.assertIn("couldn't restart %s: Permission denied" % tree.executable, output)


if __name__ == "__main__":
    unittest.main()
