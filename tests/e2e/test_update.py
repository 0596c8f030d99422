"""A self-update as a user meets it: the installed tree unpacked where the
user can write, a local HTTPS server offering a newer signed package, the
dialog accepted, and the restarted program back at the editor."""
import base64
import io
import json
import os
import platform
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest

from harness import BUILD_DIR, HERE, UserRuns, pid_alive, wait_for, xdotool
from update_server import KEYS, UpdateServer

SIGN = os.path.join(BUILD_DIR, "tools", "vondrel-sign")
TARGET = "linux-" + platform.machine()


class Installed:
    """The installed program in <tmp>/opt/vondrel, as unpacked from a
    release tarball: the user can write it and it updates itself."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vondrel-update-")
        self.parent = os.path.join(self.root, "opt")
        self.root_prefix = os.path.join(self.parent, "vondrel")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.root_prefix],
                       check=True, capture_output=True)
        uv = os.path.join(self.root_prefix, "lib/vondrel/resources/bin/uv")
        shutil.copy(os.path.join(HERE, "fake_uv.py"), uv)
        os.chmod(uv, 0o755)
        with open(os.path.join(self.root_prefix, "lib/vondrel/bundle-type"), "w") as f:
            f.write("tarball\n")
        self.executable = os.path.join(self.root_prefix, "bin/vondrel")

    def package(self, version, marker):
        """The same tree with a marker file, as a release tarball."""
        top = "vondrel-%s-%s" % (version, TARGET)
        path = os.path.join(self.root, top + ".tar.gz")
        with tarfile.open(path, "w:gz") as tar:
            tar.add(self.root_prefix, arcname=top)
            info = tarfile.TarInfo(top + "/lib/vondrel/update-marker")
            data = marker.encode()
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
        with open(path, "rb") as f:
            return f.read(), path

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def sign(path, version):
    comment = "timestamp:%d\tversion:%s\ttarget:%s\tfile:%s" % (
        int(time.time()), version, TARGET, os.path.basename(path))
    subprocess.run([SIGN, "sign", os.path.join(KEYS, "update.key"), path, comment],
                   check=True, capture_output=True)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


class UpdateTest(UserRuns, unittest.TestCase):
    def setUp(self):
        if not BUILD_DIR or not os.path.exists(os.path.join(KEYS, "pubkey-config")):
            self.skipTest("the build does not trust a test update key (VONDREL_UPDATE_TEST_KEYS=ON)")
        if not os.access(SIGN, os.X_OK):
            self.skipTest("vondrel-sign is not built")
        self.installed = Installed()
        self.addCleanup(self.installed.remove)
        self.server = UpdateServer()
        self.addCleanup(self.server.stop)

    def publish(self, version, package_bytes=b"", signature=""):
        manifest = {"version": version, "notes": "A test release.", "pub_date": "2026-12-16T00:00:00Z",
                    "platforms": {TARGET: {"url": self.server.url + "/package.tar.gz", "signature": signature}}}
        self.server.files["/latest.json"] = json.dumps(manifest).encode()
        if package_bytes:
            self.server.files["/package.tar.gz"] = package_bytes

    def editor_run(self, name, songs=None):
        """A later launch of a user whose folder is chosen, asking the test server."""
        run = self.later_run(name, prefix=self.installed, songs=songs,
                             VONDREL_UPDATE_URL=self.server.url + "/latest.json")
        app = run.launch()
        run.wait_window()
        self.wait_editor(run)
        return run, app

    def wait_dialog(self):
        dialog = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Update available$"), 30)
        self.assertTrue(dialog, "no update dialog; requests: %s" % self.server.requests)
        return dialog.split()[0]

    def failure_lines(self, app):
        app.kill()
        out = app.communicate(timeout=20)[0].decode(errors="replace")
        return out, [l for l in out.splitlines() if l.startswith("Update check failed: ")]

    def test_an_accepted_update_replaces_the_tree_and_restarts_into_it(self):
        package, path = self.installed.package("1.1.8", "installed by the update")
        self.publish("1.1.8", package, sign(path, "1.1.8"))

        run, app = self.editor_run("update")
        first_engine = run.engine_pid()
        self.assertTrue(first_engine and pid_alive(first_engine))

        dialog = self.wait_dialog()
        time.sleep(0.5)
        run.screenshot("dialog")
        # The restarted program is the same version: offer nothing more.
        self.publish("1.1.7")
        xdotool("windowactivate", "--sync", dialog.split()[0])
        time.sleep(0.3)
        # Keys meant for the editor answer nothing.
        run.key("Return")
        run.key("space")
        time.sleep(1)
        self.assertNotIn("/package.tar.gz", self.server.requests, "a stray key accepted the update")
        run.click_accept(dialog.split()[0])  # "Install and restart"

        self.assertTrue(wait_for(lambda: not pid_alive(first_engine), 30), "the old engine outlived the update")
        marker = os.path.join(self.installed.root_prefix, "lib/vondrel/update-marker")
        self.assertTrue(wait_for(lambda: os.path.exists(marker), 30), "the new tree is not in place")

        # The same process image restarted into the new tree and reached the editor again.
        self.assertTrue(wait_for(lambda: run.engine_pid() not in (None, first_engine), 60),
                        "the restarted program never started its engine")
        # server.log starts anew with each engine.
        self.assertTrue(wait_for(lambda: run.editor_requests() > 0, 60), run.server_log())
        # The previous tree stayed beside the new one until it reached the editor.
        self.assertTrue(wait_for(lambda: os.listdir(self.installed.parent) == ["vondrel"], 30),
                        "left beside the tree: %s" % os.listdir(self.installed.parent))
        self.assertIsNone(app.poll(), "the program ended instead of restarting")
        self.assertIn("/package.tar.gz", self.server.requests)
        run.screenshot("after")

    def test_a_package_signed_for_another_version_is_refused_and_nothing_changes(self):
        package, path = self.installed.package("1.1.8", "replayed")
        self.publish("1.1.8", package, sign(path, "1.1.6"))
        run, app = self.editor_run("replay")
        engine = run.engine_pid()
        dialog = self.wait_dialog()
        xdotool("windowactivate", "--sync", dialog.split()[0])
        time.sleep(0.3)
        run.click_accept(dialog.split()[0])
        self.assertTrue(wait_for(lambda: "/package.tar.gz" in self.server.requests, 30))
        time.sleep(2)
        self.assertTrue(pid_alive(engine), "the engine keeps running")
        self.assertIsNone(app.poll())
        self.assertFalse(os.path.exists(os.path.join(self.installed.root_prefix, "lib/vondrel/update-marker")))
        self.assertEqual(os.listdir(self.installed.parent), ["vondrel"])
        out, lines = self.failure_lines(app)
        self.assertEqual(len(lines), 1, out)
        self.assertIn("another version", lines[0])

    def test_a_songs_folder_inside_the_tree_refuses_the_update_and_keeps_every_song(self):
        # Set before songs folders inside the tree were refused: a user of 1.1.7
        # who accepted ~/vondrel while the tree was unpacked there.
        songs = os.path.join(self.installed.root_prefix, "My Songs")
        song_files = {os.path.join(songs, "First", "vocals.mp3"): os.urandom(4096),
                      os.path.join(songs, "First", "song.json"): b'{"title": "First"}',
                      os.path.join(songs, "Second", "drums.mp3"): os.urandom(8192)}
        for path, data in song_files.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        package, path = self.installed.package("1.1.8", "installed by the update")
        self.publish("1.1.8", package, sign(path, "1.1.8"))
        run, app = self.editor_run("songs-inside", songs=songs)
        engine = run.engine_pid()
        dialog = self.wait_dialog()
        run.click_accept(dialog.split()[0])  # "Install and restart"
        self.assertTrue(wait_for(lambda: "/package.tar.gz" in self.server.requests, 30))
        time.sleep(2)
        self.assertTrue(pid_alive(engine), "the engine keeps running")
        self.assertIsNone(app.poll(), "no restart")
        for path, data in song_files.items():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data, path)
        self.assertFalse(os.path.exists(os.path.join(self.installed.root_prefix, "lib/vondrel/update-marker")))
        self.assertEqual(os.listdir(self.installed.parent), ["vondrel"])
        out, lines = self.failure_lines(app)
        self.assertEqual(len(lines), 1, out)
        self.assertIn(songs, lines[0])


if __name__ == "__main__":
    unittest.main()
