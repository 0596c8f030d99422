"""The main window: its fit to the screen, and a restart through the songs
folder switch, driven through the real menu and dialogs."""
import os
import time
import unittest

from harness import AppRun, InstalledAppTest, pid_alive, wait_for


class WindowTest(InstalledAppTest):
    def later_run(self, name):
        run = AppRun(self.prefix, name)
        self.addCleanup(run.cleanup)
        run.write_prefs({"songs_dir": os.path.join(run.home, "songs")})
        os.makedirs(os.path.join(run.data, "env"))
        run.open_gate()
        return run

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
        os.makedirs(new_folder)

        # Songs ▸ Change Songs Folder… through the keyboard.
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


if __name__ == "__main__":
    unittest.main()
