"""The packages a user installs: the desktop files, the .deb, the relocatable
tarball and its desktop integration."""
import glob
import io
import json
import os
import shutil
import struct
import subprocess
import tarfile
import tempfile
import unittest
import zlib

from update_server import UpdateServer
from harness import APP_ID, BUILD_DIR, Prefix
from packages import (ICON_SIZES, ROOT, archive_entries, build_id, desktop_entry, exec_argv, make_package,
                      make_packages, need_build, project_version, run_to_editor, target, cpack, unescape_string)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("%s is not a PNG" % path)
    return struct.unpack(">II", head[16:24])


class DesktopFilesTest(unittest.TestCase):
    """The installed desktop entry, metainfo and icons, checked by the
    ecosystem's own validators."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix()
        cls.share = os.path.join(cls.prefix.root, "share")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.remove()

    def test_desktop_entry_is_valid_and_matches_the_application(self):
        path = os.path.join(self.share, "applications", APP_ID + ".desktop")
        done = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        entry = desktop_entry(path)
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["StartupWMClass"], APP_ID)
        self.assertEqual(exec_argv(entry["Exec"]), ["vondrel"])
        for key in ("Name", "GenericName", "Comment", "Keywords"):
            self.assertTrue(entry.get(key + "[de]"), key + "[de] is missing")
        self.assertTrue(entry["Keywords"].endswith(";"))

    def test_metainfo_validates_without_warnings(self):
        path = os.path.join(self.share, "metainfo", APP_ID + ".metainfo.xml")
        done = subprocess.run(["appstreamcli", "validate", "--no-net", path], capture_output=True, text=True)
        output = done.stdout + done.stderr
        self.assertEqual(done.returncode, 0, output)
        self.assertNotRegex(output, r"(?m)^[EW]:", output)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('<release version="%s"' % project_version(), text)
        self.assertIn('<launchable type="desktop-id">%s.desktop</launchable>' % APP_ID, text)

    def test_icons_come_in_every_size_from_the_one_source(self):
        svg = os.path.join(self.share, "icons/hicolor/scalable/apps", APP_ID + ".svg")
        self.assertTrue(os.path.isfile(svg))
        rendered = tempfile.mkdtemp(prefix="vondrel-icons-")
        self.addCleanup(shutil.rmtree, rendered)
        for size in ICON_SIZES:
            png = os.path.join(self.share, "icons/hicolor/%dx%d/apps" % (size, size), APP_ID + ".png")
            self.assertEqual(png_size(png), (size, size))
            fresh = os.path.join(rendered, "%d.png" % size)
            subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), svg, "-o", fresh], check=True)
            diff = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", png, fresh, "null:"],
                                  capture_output=True, text=True)
            self.assertEqual(diff.stderr.strip(), "0", "%s differs from the SVG's rendering" % png)
        # The window icon compiled into the executable is the 32x32 rendering.
        with open(os.path.join(ROOT, "data/icons/32x32.png"), "rb") as a, \
                open(os.path.join(self.share, "icons/hicolor/32x32/apps", APP_ID + ".png"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_a_development_tree_names_no_bundle_type(self):
        # Only packages may update themselves.
        self.assertFalse(os.path.exists(os.path.join(self.prefix.root, "lib/vondrel/bundle-type")))
        self.assertFalse(os.path.exists(os.path.join(self.prefix.root, "desktop-integration")))


class StandinRefusalTest(unittest.TestCase):
    def test_packages_refuse_the_uv_standin_unless_marked_as_test_packages(self):
        need_build()
        # Which uv the build packages is written in its install script.
        with open(os.path.join(BUILD_DIR, "cmake_install.cmake"), encoding="utf-8") as f:
            if "scripts/uv-standin" not in f.read():
                self.skipTest("this build packages a real uv")
        for generator in ("DEB", "TGZ"):
            into = tempfile.mkdtemp(prefix="vondrel-cpack-")
            self.addCleanup(shutil.rmtree, into)
            done = cpack(generator, into, test_package=False)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("stand-in", done.stdout + done.stderr)
            self.assertEqual(glob.glob(os.path.join(into, "*.deb")) + glob.glob(os.path.join(into, "*.tar.gz")), [])


class TarballTest(unittest.TestCase):
    """The relocatable tree: unpacked anywhere, run from there."""

    def setUp(self):
        need_build()
        self.tarball = make_package(self, "TGZ", r"vondrel-.*\.tar\.gz")
        self.root = tempfile.mkdtemp(prefix="vondrel-tarball-")
        self.addCleanup(shutil.rmtree, self.root, True)
        # A folder name that needs quoting in a desktop entry.
        self.unpacked = os.path.join(self.root, 'Programs & "Tools" $x 50%')
        os.makedirs(self.unpacked)

    def test_tarball_unpacks_to_one_tree_that_runs_where_it_is(self):
        self.assertEqual(os.path.basename(self.tarball),
                         "vondrel-%s-%s.tar.gz" % (project_version(), target()))
        top = "vondrel-" + target()
        with tarfile.open(self.tarball) as tar:
            names = tar.getnames()
            # Never "vondrel": that is the songs folder the first launch suggests.
            self.assertEqual({n.split("/", 1)[0] for n in names}, {top})
            for member in ("bin/vondrel", "desktop-integration", "lib/vondrel/resources/app/vondrel.py",
                           "lib/vondrel/resources/bin/uv", "share/applications/%s.desktop" % APP_ID,
                           "lib/vondrel/installed-files"):
                self.assertIn(top + "/" + member, names)
            self.assertFalse([n for n in names if n.startswith(top + "/share/doc")])
            listed = tar.extractfile(top + "/lib/vondrel/installed-files").read().decode().split("\n")
        # The tree's own list names every entry of the package and nothing else.
        self.assertEqual(sorted(l for l in listed if l),
                         sorted(n[len(top) + 1:] for n in names if n != top))
        subprocess.run(["tar", "-xzf", self.tarball, "-C", self.unpacked], check=True)
        tree = os.path.join(self.unpacked, top)
        with open(os.path.join(tree, "lib/vondrel/bundle-type")) as f:
            self.assertEqual(f.read().strip(), "tarball")
        run, _ = run_to_editor(self, os.path.join(tree, "bin/vondrel"), "tarball")
        # The packaged uv built the environment in the user's data folder, not in the tree.
        self.assertTrue(os.path.isdir(os.path.join(run.data, "env")))

    def test_desktop_integration_installs_and_removes_the_entry_for_the_user(self):
        subprocess.run(["tar", "-xzf", self.tarball, "-C", self.unpacked], check=True)
        tree = os.path.join(self.unpacked, "vondrel-" + target())
        data_home = os.path.join(self.root, "data")
        env = dict(os.environ, XDG_DATA_HOME=data_home, HOME=os.path.join(self.root, "home"))
        script = os.path.join(tree, "desktop-integration")
        entry = os.path.join(data_home, "applications", APP_ID + ".desktop")
        icons = [os.path.join(data_home, "icons/hicolor/%dx%d/apps/%s.png" % (s, s, APP_ID)) for s in ICON_SIZES]
        icons.append(os.path.join(data_home, "icons/hicolor/scalable/apps/%s.svg" % APP_ID))

        # Run from another folder: the script finds its own tree.
        done = subprocess.run([script, "install"], env=env, cwd="/", capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        valid = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((valid.returncode, valid.stdout + valid.stderr), (0, ""))
        values = desktop_entry(entry)
        executable = os.path.join(tree, "bin/vondrel")
        self.assertEqual(exec_argv(values["Exec"]), [executable])
        self.assertEqual(unescape_string(values["TryExec"]), executable)
        self.assertEqual(values["Icon"], APP_ID)
        for icon in icons:
            self.assertTrue(os.path.isfile(icon), icon)

        # Installing again (say, after moving the folder) replaces, never duplicates.
        self.assertEqual(subprocess.run([script, "install"], env=env, capture_output=True).returncode, 0)
        self.assertEqual(os.listdir(os.path.dirname(entry)) and
                         [n for n in os.listdir(os.path.dirname(entry)) if n.startswith(APP_ID)],
                         [APP_ID + ".desktop"])

        done = subprocess.run([script, "remove"], env=env, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        for path in [entry] + icons:
            self.assertFalse(os.path.exists(path), path)
        self.assertNotEqual(subprocess.run([script, "frobnicate"], env=env, capture_output=True).returncode, 0)


class ReproducibleTest(unittest.TestCase):
    """Packages anyone can make again from the same build, with fixed modes
    and owners and a hardened program whose debug information lies beside."""

    @classmethod
    def setUpClass(cls):
        need_build()
        # The second run differs in umask, time zone, locale and the file
        # system CPack stages on (tmpfs where there is one).
        shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
        cls.folders = [tempfile.mkdtemp(prefix="vondrel-repro-"), tempfile.mkdtemp(prefix="vondrel-repro-", dir=shm)]
        cls.runs = [make_packages(cls.folders[0], 0o022, TZ="UTC", LC_ALL="C.UTF-8", TMPDIR=cls.folders[0]),
                    make_packages(cls.folders[1], 0o000, TZ="Pacific/Chatham", LC_ALL="C", TMPDIR=cls.folders[1])]

    @classmethod
    def tearDownClass(cls):
        for folder in cls.folders:
            shutil.rmtree(folder, True)

    def packages(self, folder):
        for run in self.runs:
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return sorted(n for n in os.listdir(folder) if n.endswith((".deb", ".ddeb", ".tar.gz", ".debug")))

    def test_packages_made_twice_are_byte_identical(self):
        names = self.packages(self.folders[0])
        self.assertEqual(sorted(n.rsplit(".", 1)[-1] for n in names), ["ddeb", "deb", "debug", "gz"], names)
        self.assertEqual(self.packages(self.folders[1]), names)
        for name in names:
            a, b = (os.path.join(folder, name) for folder in self.folders)
            with open(a, "rb") as fa, open(b, "rb") as fb:
                if fa.read() == fb.read():
                    continue
            if name.endswith(".debug"):
                self.fail("%s differs" % name)
            describe = lambda path: [(part, i.name, i.mode, i.uid, i.mtime, i.size) for part, i in archive_entries(path)]
            self.assertEqual(describe(a), describe(b), "%s differs" % name)
            self.fail("%s differs in its headers or compression" % name)

    def test_entries_have_fixed_modes_and_owners_whatever_the_umask(self):
        commit_time = int(subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], capture_output=True,
                                         text=True, check=True).stdout)
        # The second run packaged under umask 000.
        for name in self.packages(self.folders[1]):
            if name.endswith(".debug"):
                continue
            entries = archive_entries(os.path.join(self.folders[1], name))
            for part, info in entries:
                if info.issym():
                    continue
                where = "%s %s %s" % (name, part, info.name)
                self.assertEqual(info.mode & 0o022, 0, "%s is group- or world-writable: %o" % (where, info.mode))
                self.assertIn(info.mode, (0o755,) if info.isdir() else (0o644, 0o755), where)
                self.assertEqual((info.uid, info.gid), (0, 0), where)
                self.assertLessEqual(info.mtime, commit_time, where)
            modes = {info.name.lstrip("./"): info.mode for _, info in entries}
            if name.endswith(".tar.gz"):
                names = [info.name for _, info in entries]
                self.assertEqual(names, sorted(names))
                self.assertEqual({(i.uname, i.gname) for _, i in entries}, {("", "")})
                top = "vondrel-" + target() + "/"
                self.assertEqual(modes[top + "lib/vondrel/resources/bin/uv"], 0o755)
                self.assertEqual(modes[top + "lib/vondrel/bundle-type"], 0o644)
                self.assertEqual(modes[top + "desktop-integration"], 0o755)
            elif name.endswith(".deb"):
                for path in ("usr/share/doc/vondrel/copyright", "usr/share/man/man1/vondrel.1.gz"):
                    self.assertEqual(modes[path], 0o644, path)
                self.assertEqual(modes["usr/lib/vondrel/resources/bin"], 0o755)

    def test_program_is_hardened_and_linked_to_its_debug_file(self):
        self.packages(self.folders[0])
        tarball = glob.glob(os.path.join(self.folders[0], "*.tar.gz"))[0]
        debug = tarball[: -len(".tar.gz")] + ".debug"
        work = tempfile.mkdtemp(prefix="vondrel-elf-")
        self.addCleanup(shutil.rmtree, work)
        program = os.path.join(work, "vondrel")
        with tarfile.open(tarball) as tar, open(program, "wb") as f:
            f.write(tar.extractfile("vondrel-%s/bin/vondrel" % target()).read())

        def readelf(*args, path=program):
            return subprocess.run(["readelf", "-W", *args, path], capture_output=True, text=True, check=True,
                                  env=dict(os.environ, LC_ALL="C")).stdout
        self.assertRegex(readelf("-d"), r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b")
        self.assertIn("GNU_RELRO", readelf("-l"))
        symbols = readelf("--dyn-syms")
        self.assertIn("__stack_chk_fail", symbols)
        self.assertRegex(symbols, r"\b__\w+_chk\b", "no fortified calls")

        # The packaged program is stripped; its debug information is the file
        # beside the tarball, found by build id or by the link's name and CRC.
        self.assertNotIn(".debug_info", readelf("-S"))
        self.assertIn(".debug_info", readelf("-S", path=debug))
        self.assertEqual(build_id(program), build_id(debug))
        link = os.path.join(work, "debuglink")
        subprocess.run(["objcopy", "--dump-section", ".gnu_debuglink=" + link, program, os.path.join(work, "out")],
                       check=True, capture_output=True)
        with open(link, "rb") as f, open(debug, "rb") as d:
            data = f.read()
            self.assertEqual(data[:data.index(b"\0")], b"vondrel.debug")
            self.assertEqual(struct.unpack("<I", data[-4:])[0], zlib.crc32(d.read()))


class PackageGuardTest(unittest.TestCase):
    def test_a_group_writable_entry_fails_packaging_and_leaves_no_package(self):
        work = tempfile.mkdtemp(prefix="vondrel-guard-")
        self.addCleanup(shutil.rmtree, work)
        tarball, debug, out = (os.path.join(work, n) for n in ("p.tar.gz", "p.debug", "out"))
        os.mkdir(out)
        with open(debug, "wb") as f:
            f.write(b"symbols")
        with tarfile.open(tarball, "w:gz") as tar:
            for name, mode in (("top", 0o755), ("top/bin", 0o755), ("top/bin/uv", 0o775)):
                info = tarfile.TarInfo(name)
                info.type, info.mode = (tarfile.DIRTYPE if mode == 0o755 else tarfile.REGTYPE), mode
                tar.addfile(info, io.BytesIO(b"") if info.isreg() else None)
        done = subprocess.run(["python3", os.path.join(ROOT, "cmake/package_finish.py"), "--debug", debug,
                               "--out", out, tarball], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("group- or world-writable entries: top/bin/uv (0775)", done.stderr)
        self.assertFalse(os.path.exists(tarball))
        self.assertEqual(os.listdir(out), [])


class LintianTest(unittest.TestCase):
    def test_deb_has_no_lintian_findings_even_pedantic_ones(self):
        need_build()
        deb = make_package(self, "DEB", r"vondrel_.*\.deb")
        done = subprocess.run(["lintian", "--pedantic", "--show-overrides", "--tag-display-limit", "0", deb],
                              capture_output=True, text=True, timeout=300)
        findings = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:", "P:")]
        self.assertEqual(findings, [], done.stdout)
        # The by-design tags are overridden, not missing.
        self.assertIn("repeated-path-segment", done.stdout)


class DebTest(unittest.TestCase):
    """The system package: installed with apt-get, run, removed without a trace."""

    LEFT_OVER = ["/usr/bin/vondrel", "/usr/lib/vondrel", "/usr/share/doc/vondrel",
                 "/usr/share/man/man1/vondrel.1.gz",
                 "/usr/share/applications/%s.desktop" % APP_ID, "/usr/share/metainfo/%s.metainfo.xml" % APP_ID]

    def installed(self):
        done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "vondrel"], capture_output=True, text=True)
        return "install ok installed" in done.stdout

    def leftovers(self):
        found = [p for p in self.LEFT_OVER if os.path.lexists(p)]
        return found + glob.glob("/usr/share/icons/hicolor/*/apps/%s.*" % APP_ID)

    def test_deb_installs_runs_and_removes_cleanly(self):
        need_build()
        if os.geteuid() != 0:
            self.skipTest("installing a .deb needs root (CI runs as root)")
        if self.installed() or os.path.lexists("/usr/bin/vondrel"):
            self.skipTest("vondrel is already installed on this machine; leaving it alone")
        deb = make_package(self, "DEB", r"vondrel_.*\.deb")
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Version", "Section", "Depends"],
                                capture_output=True, text=True, check=True).stdout
        self.assertIn("Package: vondrel", fields)
        self.assertIn("Version: %s" % project_version(), fields)
        self.assertIn("Section: sound", fields)
        for dependency in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "glib-networking", "xdg-utils", "python3",
                           "bubblewrap", "xdg-dbus-proxy"):
            self.assertRegex(fields, r"Depends:.*\b%s\b" % dependency)

        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        self.addCleanup(subprocess.run, ["apt-get", "remove", "--purge", "-y", "-qq", "vondrel"], env=env,
                        capture_output=True)
        done = subprocess.run(["apt-get", "install", "-y", "-qq", deb], env=env,
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(self.installed())
        with open("/usr/lib/vondrel/bundle-type") as f:
            self.assertEqual(f.read().strip(), "deb")
        self.assertTrue(os.path.isfile("/usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID))

        # A newer release is published, but a system package is updated by
        # the package manager: no request, no dialog, one line.
        server = UpdateServer()
        self.addCleanup(server.stop)
        server.files["/latest.json"] = json.dumps(
            {"version": "99.0.0", "platforms": {"linux-x": {"url": server.url + "/p.tar.gz", "signature": "AA=="}}}
        ).encode()
        _, output = run_to_editor(self, "/usr/bin/vondrel", "deb", VONDREL_UPDATE_URL=server.url + "/latest.json")
        lines = [l for l in output.splitlines() if l.startswith("Update check failed: ")]
        self.assertEqual(len(lines), 1, output)
        self.assertIn("package manager", lines[0])
        self.assertEqual(server.requests, [])

        done = subprocess.run(["apt-get", "remove", "--purge", "-y", "-qq", "vondrel"], env=env,
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertFalse(self.installed())
        self.assertEqual(self.leftovers(), [])


if __name__ == "__main__":
    unittest.main()
