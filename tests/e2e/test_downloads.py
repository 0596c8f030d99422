"""Downloads never destroy a file: every download goes through a save
dialog, into a partial file beside the chosen one that is renamed into place
only once complete. A file that existed is kept byte for byte unless the user
confirmed replacing it."""
import glob
import os
import re
import signal
import time

from harness import InstalledAppTest, pid_alive, wait_for, xdotool

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINE = os.path.join(HERE, "..", "fixtures", "engines", "webdata.py")
NAME = "song.wav"
SIZE = 300000
PRECIOUS = b"the user's own recording\n" * 100
PARTIAL = re.compile(r"^song\.wav\.[a-z0-9]{6}\.part(\.wkdownload)?$")
CHOOSER = "^Save Download$"
QUESTION = "^Replace File$"
# In a list of keys: wait until the replace question, or the chooser, is on
# screen (and the question past the half second in which it ignores keys).
ASKED, CHOSEN = "<question>", "<chooser>"


def downloaded():
    unit = bytes(range(256))
    return (unit * (SIZE // 256 + 1))[:SIZE]


class DownloadTest(InstalledAppTest):
    def start(self, name, existing=None, stall=False, page="download"):
        """Launches the app on an editor that starts a download of song.wav
        (from the engine, or from a blob the page built); answers the folder
        where the chooser starts (the download folder)."""
        env = {"E2E_ENGINE_SCRIPT": ENGINE, "E2E_PAGE": page, "E2E_DOWNLOAD_NAME": NAME,
               "E2E_DOWNLOAD_SIZE": str(SIZE)}
        if stall:
            env["E2E_DOWNLOAD_STALL"] = "1"
        run = self.later_run(name, **env)
        folder = os.path.join(run.home, "Downloads")
        os.makedirs(folder)
        os.makedirs(os.path.join(run.root, "config"), exist_ok=True)
        with open(os.path.join(run.root, "config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        if existing is not None:
            with open(os.path.join(folder, NAME), "wb") as f:
                f.write(existing)
        self.app = run.launch()
        self.run_ = run
        return run, folder

    def chooser(self, timeout=60):
        found = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", CHOOSER).split(), timeout)
        self.assertTrue(found, "no save dialog appeared:\n" + self.run_.server_log())
        window = found[0]
        xdotool("windowactivate", "--sync", window)
        time.sleep(0.5)
        return window

    def gone(self, window):
        return wait_for(lambda: window not in xdotool("search", "--onlyvisible", "--name", CHOOSER).split(), 20)

    def keys(self, *keys):
        for key in keys:
            if key in (ASKED, CHOSEN):
                name = QUESTION if key == ASKED else CHOOSER
                found = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", name).split(), 30)
                self.assertTrue(found, "no %s appeared" % key)
                xdotool("windowactivate", "--sync", found[0])
                time.sleep(0.8)
                continue
            self.run_.key(key)
            time.sleep(0.8)

    def contents(self, folder):
        return sorted(os.listdir(folder))

    def read(self, folder, name=NAME):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    def test_the_download_table(self):
        # (case, a file there before, keys in the chooser, file afterwards,
        # the editor's page, the name it is saved under)
        cases = [
            # The question about the existing file is declined, the chooser
            # comes back and is cancelled.
            ("exists-kept", PRECIOUS, ["Return", ASKED, "Escape", CHOSEN, "Escape"], PRECIOUS, "download", NAME),
            # Return, again and again, never answers the question (it has no
            # default button).
            ("exists-returns", PRECIOUS, ["Return", ASKED, "Return", "Return", "Escape", CHOSEN, "Escape"], PRECIOUS,
             "download", NAME),
            # Replacing confirmed in the question.
            ("exists-replaced", PRECIOUS, ["Return", ASKED, "alt+r"], downloaded(), "download", NAME),
            ("cancelled", None, ["Escape"], None, "download", NAME),
            ("completed", None, ["Return"], downloaded(), "download", NAME),
            # A blob the editor built, saved through its `<a download>`, and
            # behind a plain link (the window never shows a blob: it is saved,
            # under a name of the app's, as the blob has none).
            ("blob-completed", None, ["Return"], downloaded(), "blob", NAME),
            ("blob-link", None, ["Return"], downloaded(), "blob-link", "download"),
            # A link to a file WebKit could show in place of the editor (a
            # PDF) is saved instead.
            ("pdf-link", None, ["Return"], downloaded(), "pdf-link", "song.pdf"),
        ]
        for case, before, keys, after, page, saved in cases:
            with self.subTest(case):
                run, folder = self.start("download-" + case, existing=before, page=page)
                try:
                    self.one_download(folder, keys, after, saved)
                finally:
                    run.cleanup()  # a failed case leaves no window for the next

    def one_download(self, folder, keys, after, saved):
        window = self.chooser()
        self.keys(*keys)
        self.assertTrue(self.gone(window), "the save dialog stayed open")
        if after is None:
            time.sleep(2)
            self.assertEqual(self.contents(folder), [], "something was written")
        else:
            self.assertTrue(wait_for(lambda: self.contents(folder) == [saved] and self.read(folder, saved) == after,
                                     30), "folder holds %r" % self.contents(folder))
            time.sleep(1)
            self.assertEqual(self.read(folder, saved), after)
            self.assertEqual(self.contents(folder), [saved], "a partial file was left")
        self.assertIsNone(self.app.poll(), "the app ended")

    def test_a_download_cut_short_by_a_kill_leaves_the_file_and_the_next_start_clears_up(self):
        run, folder = self.start("download-killed", existing=PRECIOUS, stall=True)
        self.chooser()
        self.keys("Return", ASKED, "alt+r")  # replacing is confirmed, but never completes
        partials = lambda: [n for n in self.contents(folder) if PARTIAL.match(n)]
        self.assertTrue(wait_for(lambda: any(os.path.getsize(os.path.join(folder, n)) > 0 for n in partials()), 30),
                        "no partial file beside the target: %r" % self.contents(folder))
        self.assertEqual(self.read(folder), PRECIOUS, "the target was touched before the download ended")

        self.app.send_signal(signal.SIGKILL)
        self.app.wait(10)
        engine = run.engine_pid()
        self.assertTrue(wait_for(lambda: not engine or not pid_alive(engine), 10))
        self.assertEqual(self.read(folder), PRECIOUS, "the kill cost the user's file")

        # The next start removes what the killed run left, and only that.
        run.env["E2E_PAGE"] = "still"
        os.remove(run.env["E2E_ENGINE_PIDFILE"])
        self.app = run.launch()
        self.assertTrue(wait_for(lambda: run.editor_requests() > 0, 60), run.server_log())
        self.assertTrue(wait_for(lambda: self.contents(folder) == [NAME], 10), self.contents(folder))
        self.assertEqual(self.read(folder), PRECIOUS)

    def test_a_download_cut_short_by_quitting_is_told_and_leaves_only_the_users_file(self):
        run, folder = self.start("download-quit", existing=PRECIOUS, stall=True)
        self.chooser()
        self.keys("Return", ASKED, "alt+r")  # replacing is confirmed, but never completes
        partials = lambda: [n for n in self.contents(folder) if PARTIAL.match(n)]
        self.assertTrue(wait_for(lambda: any(os.path.getsize(os.path.join(folder, n)) > 0 for n in partials()), 30),
                        "no partial file beside the target: %r" % self.contents(folder))

        # A polite stop, as the session's end or the window's close gives.
        self.app.send_signal(signal.SIGTERM)
        output, _ = self.app.communicate(timeout=30)
        self.assertIn("vondrel: the download of song.wav was cancelled: vondrel closed before it finished",
                      output.decode("utf-8", "replace"))
        self.assertTrue(wait_for(lambda: self.contents(folder) == [NAME], 10),
                        "more than the user's file: %r" % self.contents(folder))
        self.assertEqual(self.read(folder), PRECIOUS, "quitting cost the user's file")
