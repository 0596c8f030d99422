"""The window stays on the editor: links out, new windows, history, the
context menu and a dropped file never take it away; what leaves the app goes
to the desktop's handler (a stand-in xdg-open that records its arguments)."""
import json
import os
import re
import subprocess
import time
import unittest

from harness import BUILD_DIR, HERE, InstalledAppTest, wait_for, xdotool

LINKS_ENGINE = os.path.normpath(os.path.join(HERE, "..", "fixtures", "engines", "links.py"))
DRAG_SOURCE = os.path.join(BUILD_DIR, "tests", "e2e", "e2e_drag_source")

XDG_OPEN = """#!/usr/bin/env python3
import json, os, sys
with open(os.environ["E2E_XDG_OPEN_LOG"], "a") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
"""


class NavigationTest(InstalledAppTest):
    def run_with_links(self):
        run = self.later_run("navigation", E2E_ENGINE_SCRIPT=LINKS_ENGINE)
        bin_dir = os.path.join(run.root, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write(XDG_OPEN)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        run.env["E2E_XDG_OPEN_LOG"] = os.path.join(run.root, "xdg-open.log")
        run.env["PATH"] = bin_dir + os.pathsep + run.env["PATH"]
        return run

    @staticmethod
    def opened(run):
        try:
            with open(run.env["E2E_XDG_OPEN_LOG"]) as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    @staticmethod
    def pings(run):
        return re.findall(r"GET /ping\?id=(\w+) HTTP", run.server_log())

    def assert_still_on_the_editor(self, run, page_id, what):
        """A few more reports come from the same page, and no other page."""
        seen = len(self.pings(run))
        self.assertTrue(wait_for(lambda: len(self.pings(run)) >= seen + 6, 30),
                        "%s: the editor stopped reporting (the window left it)" % what)
        self.assertEqual(set(self.pings(run)), {page_id}, "%s: the editor page was replaced" % what)
        self.assertEqual(run.editor_requests(), 1, "%s: the editor was loaded again" % what)

    def test_nothing_takes_the_window_away_from_the_editor(self):
        run = self.run_with_links()
        run.launch()
        window = run.wait_window()
        self.assertTrue(wait_for(lambda: self.pings(run), 60), "the editor never loaded:\n" + run.server_log())
        page_id = self.pings(run)[0]
        run.focus(window)
        bar = 30  # the menu bar's height, above the page
        click = self.clicker(window)
        outside = [
            ("mailto: link", 20, "mailto:someone@example.com?subject=Hello%20there"),
            ("link to another site", 110, "https://example.com/some/page?q=1#part"),
            ("target=_blank link", 200, "https://example.org/new?tab=1"),
            ("window.open", 290, "https://example.net/popup?w=1"),
            ("file: link", (1130, 110), "file:///tmp/My%20Songs/notes.txt?x=1#end"),
        ]
        for what, top, url in outside:
            before = len(self.opened(run))
            click(top)
            self.assertTrue(wait_for(lambda: len(self.opened(run)) > before, 20), "%s: nothing opened" % what)
            self.assertEqual(self.opened(run)[before:], [[url]], what)
            self.assert_still_on_the_editor(run, page_id, what)

        # History: the page's own history.back(), the mouse's back button, and
        # the context menu's first item (Back, in a browser's menu).
        click(380)
        self.assert_still_on_the_editor(run, page_id, "history.back()")
        click(470, button=8)
        self.assert_still_on_the_editor(run, page_id, "the mouse's back button")
        xdotool("mousemove", "--window", window, "700", str(bar + 600), "click", "3", check=True)
        time.sleep(0.5)
        run.key("Down")
        run.key("Return")
        self.assert_still_on_the_editor(run, page_id, "the context menu's first item")
        run.key("Escape")

        # Documents a page makes for itself belong in its frames: as the
        # window's page they are undone, and the editor comes back as it was.
        shown_again = lambda: run.server_log().count("GET /pageshow?id=%s HTTP" % page_id)
        for what, top in (("location.href = 'about:blank'", (1130, 200)), ("location.href = 'data:...'", (1130, 290))):
            before = shown_again()
            click(top)
            self.assert_still_on_the_editor(run, page_id, what)
            if what.endswith("'about:blank'"):
                # WebKit shows it before anyone can refuse it: the window left
                # and came back.
                self.assertEqual(shown_again(), before + 1, what + ": the click did not reach the page")

        # A file dropped on the page outside its drop zone (WebKit would show
        # the file in the window), then on the zone, whose drop event comes.
        song = os.path.join(run.home, "song.mp3")
        with open(song, "wb") as f:
            f.write(b"ID3")
        source = subprocess.Popen([DRAG_SOURCE, "file://" + song], env=run.env)
        self.addCleanup(lambda: (source.kill(), source.wait()))
        found = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^drag-source$").split(), 20)
        self.assertTrue(found, "the drag source did not appear")
        self.drag(found[0], window, 700, bar + 600)
        self.assertTrue(wait_for(lambda: "GET /dragenter?id=%s HTTP" % page_id in run.server_log(), 20),
                        "the drag never reached the page")
        self.assert_still_on_the_editor(run, page_id, "a dropped file")
        self.drag(found[0], window, 750, bar + 170)
        self.assertTrue(wait_for(lambda: "GET /dropped?id=%s&" % page_id in run.server_log(), 20),
                        "the page's drop zone never got the file:\n" + run.server_log())
        self.assert_still_on_the_editor(run, page_id, "a file dropped on the drop zone")
        self.assertEqual(len(self.opened(run)), len(outside), "the drops were handed to the desktop")

        # An address without a file (a link dragged from a browser): outside
        # the zone it goes nowhere, on the zone the page gets it; and a later
        # click on a link to that same address still opens it.
        source.kill()
        source.wait()
        link = outside[1][2]
        source = subprocess.Popen([DRAG_SOURCE, link], env=run.env)
        self.addCleanup(lambda: (source.kill(), source.wait()))
        found = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^drag-source$").split(), 20)
        self.assertTrue(found, "the drag source did not appear")
        dropped_before = run.server_log().count("GET /dropped?id=%s&" % page_id)
        self.drag(found[0], window, 700, bar + 600)
        self.assert_still_on_the_editor(run, page_id, "a dropped address")
        self.drag(found[0], window, 750, bar + 170)
        self.assertTrue(wait_for(lambda: run.server_log().count("GET /dropped?id=%s&files=0" % page_id) > 0 and
                                 run.server_log().count("GET /dropped?id=%s&" % page_id) > dropped_before, 20),
                        "the page's drop zone never got the address:\n" + run.server_log())
        self.assert_still_on_the_editor(run, page_id, "an address dropped on the drop zone")
        self.assertEqual(len(self.opened(run)), len(outside), "a dropped address was handed to the desktop")
        run.focus(window)
        click(outside[1][1])
        self.assertTrue(wait_for(lambda: len(self.opened(run)) > len(outside), 20),
                        "a link to an address dropped earlier did nothing")
        self.assertEqual(self.opened(run)[len(outside):], [[link]])
        self.assert_still_on_the_editor(run, page_id, "a link to an address dropped earlier")

    @staticmethod
    def clicker(window):
        """Clicks the middle of one of the page's blocks (its layout is in
        tests/fixtures/engines/links.py): given by its top, in the first
        column, or by (x, top); the page starts below the menu bar."""
        bar = 30

        def click(at, button=1):
            x, top = at if isinstance(at, tuple) else (200, at)
            xdotool("mousemove", "--window", window, str(x), str(bar + top + 35), "click", str(button), check=True)
        return click

    def test_history_moves_between_the_editors_pages_only(self):
        run = self.run_with_links()
        run.launch()
        window = run.wait_window()
        self.assertTrue(wait_for(lambda: self.pings(run), 60), "the editor never loaded:\n" + run.server_log())
        run.focus(window)
        click = self.clicker(window)
        shown = lambda: self.pings(run)[-1].split("_")[0]

        def now_on(page, what):
            seen = len(self.pings(run))
            self.assertTrue(wait_for(lambda: len(self.pings(run)) > seen + 4 and shown() == page, 30),
                            "%s: the window is not on %s but on %s" % (what, page, shown()))

        # The page's own history.back(), the mouse's back button, and Alt+Left
        # each go from the editor's second page back to its first.
        ways_back = [
            ("history.back()", lambda: click(380)),
            ("the mouse's back button", lambda: click(470, button=8)),
            ("Alt+Left", lambda: run.key("alt+Left")),
        ]
        for what, back in ways_back:
            click((1130, 20))
            now_on("page2", "the link to the second page")
            back()
            now_on("editor", what)
        # And never further back than the editor's first page.
        for what, back in ways_back:
            back()
            now_on("editor", what + " on the first page")

    def drag(self, source, target, x, y):
        geometry = lambda w: {k: int(v) for k, v in (line.split("=", 1) for line in xdotool(
            "getwindowgeometry", "--shell", w).splitlines() if "=" in line) if v.lstrip("-").isdigit()}
        s, t = geometry(source), geometry(target)
        start = (s["X"] + 100, s["Y"] + 100)
        end = (t["X"] + x, t["Y"] + y)
        xdotool("mousemove", str(start[0]), str(start[1]), check=True)
        xdotool("mousedown", "1", check=True)
        for i in range(1, 21):
            xdotool("mousemove", str(start[0] + (end[0] - start[0]) * i // 20),
                    str(start[1] + (end[1] - start[1]) * i // 20), check=True)
            time.sleep(0.05)
        time.sleep(0.3)
        xdotool("mouseup", "1", check=True)
        time.sleep(0.5)


if __name__ == "__main__":
    unittest.main()
