"""The web content runs in WebKit's sandbox where it can, and where it
cannot (no bwrap, user namespaces refused) the app still reaches the editor,
unsandboxed, and says why in one line on stderr."""
import os
import shutil
import tempfile
import time

from harness import InstalledAppTest, colour_pixels, comm, descendants, pid_alive, wait_for, web_processes

ERROR_RED = "#ff6b6b"
NOTICE = "web content runs without WebKit's sandbox"


def namespace(pid, kind):
    return os.readlink("/proc/%d/ns/%s" % (pid, kind))


def parent(pid):
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(") ", 1)[1].split()[1])


class SandboxTest(InstalledAppTest):
    def editor_run(self, name, **env):
        """Launches with the question answered; returns the run, the app, its
        window and the web process that shows the editor."""
        run = self.later_run(name, **env)
        app = run.launch()
        window = run.wait_window()
        self.wait_editor(run)
        web = wait_for(lambda: web_processes(app.pid), 10)
        self.assertEqual(len(web), 1, "web processes: %r" % web)
        # Drawn, not blank and not the failure view.
        time.sleep(1)
        shot = run.screenshot("editor", window)
        self.assertEqual(colour_pixels(shot, ERROR_RED), 0)
        return run, app, window, web[0]

    def output_after_closing(self, run, app, window):
        """Closes the window and returns what the app wrote, once it ended."""
        run.focus(window)
        run.key("alt+F4")
        out, _ = app.communicate(timeout=20)
        self.assertEqual(app.returncode, 0)
        return out.decode("utf-8", "replace")

    def test_the_web_process_runs_inside_the_sandbox(self):
        run, app, window, web = self.editor_run("sandboxed")
        # bwrap makes a user namespace only when it runs unprivileged; a
        # mount and a PID namespace of its own it always makes.
        for kind in ("mnt", "pid"):
            self.assertNotEqual(namespace(web, kind), namespace(app.pid, kind), "the %s namespace is the shell's" % kind)
        # Started under bubblewrap, which the shell started.
        chain = []
        p = parent(web)
        while p != app.pid and p > 1:
            chain.append(comm(p))
            p = parent(p)
        self.assertEqual(p, app.pid)
        self.assertIn("bwrap", chain)
        # It does not see the user's files.
        self.assertFalse(os.path.exists("/proc/%d/root%s" % (web, run.home)), "the home folder is visible inside")
        out = self.output_after_closing(run, app, window)
        self.assertNotIn(NOTICE, out)
        self.assertTrue(wait_for(lambda: not pid_alive(web), 10), "the web process outlived the app")

    def test_without_the_sandbox_the_editor_still_shows_and_one_line_says_why(self):
        # A bwrap that is there but cannot make its namespaces (as in a
        # container whose /proc it may not mount): WebKit would end the
        # program on it.
        tools = tempfile.mkdtemp(prefix="vondrel-bwrap-")
        self.addCleanup(shutil.rmtree, tools, True)
        failing = os.path.join(tools, "bwrap")
        with open(failing, "w") as f:
            f.write("#!/bin/sh\necho 'bwrap: Can'\\''t mount proc on /newroot/proc: Operation not permitted' >&2\nexit 1\n")
        os.chmod(failing, 0o755)
        cases = [
            ("no-bwrap", {"VONDREL_TEST_BWRAP": "/nonexistent/bwrap"}, "/nonexistent/bwrap: No such file or directory"),
            ("failing-bwrap", {"VONDREL_TEST_BWRAP": failing},
             failing + " cannot make the sandbox: bwrap: Can't mount proc on /newroot/proc: Operation not permitted"),
            ("turned-off", {"VONDREL_NO_SANDBOX": "1"}, "VONDREL_NO_SANDBOX is set"),
        ]
        for name, env, reason in cases:
            with self.subTest(name):
                run, app, window, web = self.editor_run(name, **env)
                for kind in ("user", "mnt", "pid"):
                    self.assertEqual(namespace(web, kind), namespace(app.pid, kind))
                self.assertNotIn("bwrap", [comm(p) for p in descendants(app.pid)])
                out = self.output_after_closing(run, app, window)
                lines = [line for line in out.splitlines() if NOTICE in line]
                self.assertEqual(lines, ["vondrel: %s: %s" % (NOTICE, reason)], out)
