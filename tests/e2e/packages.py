"""Helpers for the tests of the packages: the test build's CPack packages,
the installed application run from a given executable, and the desktop
entry's quoting rules."""
import io
import os
import platform
import re
import subprocess
import tarfile
import tempfile
import time
import unittest

from harness import BUILD_DIR, AppRun, wait_for

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICON_SIZES = (32, 48, 64, 128, 256)


def cache_value(name, build_dir=None):
    """One value of a build folder's CMake cache."""
    with open(os.path.join(build_dir or BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"%s:[A-Z]*=(.*)$" % re.escape(name), line.rstrip("\n"))
            if m:
                return m.group(1)
    return None


def project_version():
    return cache_value("CMAKE_PROJECT_VERSION")


def target():
    return "linux-" + platform.machine().lower()


def need_build():
    if not BUILD_DIR:
        raise unittest.SkipTest("VONDREL_BUILD_DIR is not set")


def cpack(generator, into, test_package=True):
    """Runs CPack on the test build; returns the finished process."""
    args = ["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", into, "-G", generator]
    if test_package:
        args += ["-D", "CPACK_VONDREL_TEST_PACKAGE=ON"]
    return subprocess.run(args, cwd=BUILD_DIR, capture_output=True, text=True, timeout=600)


def make_packages(into, umask=0o022, **env):
    """Runs CPack for both packages of the test build into `into` under the
    given umask and environment; returns the finished process."""
    args = ["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", into, "-G", "DEB;TGZ",
            "-D", "CPACK_VONDREL_TEST_PACKAGE=ON"]
    environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    environment.update(env)
    return subprocess.run(args, cwd=BUILD_DIR, capture_output=True, text=True, timeout=900, env=environment,
                          preexec_fn=lambda: os.umask(umask))


def ar_members(path):
    """The members of an ar archive (a .deb) as a dict of name to bytes."""
    with open(path, "rb") as f:
        data = f.read()
    assert data.startswith(b"!<arch>\n"), path
    members, at = {}, 8
    while at < len(data):
        name = data[at:at + 16].decode().strip().rstrip("/")
        size = int(data[at + 48:at + 58])
        members[name] = data[at + 60:at + 60 + size]
        at += 60 + size + size % 2
    return members


def archive_entries(path):
    """Every tar entry of a package as (part, TarInfo): the tarball's own, or
    a .deb's control and data members."""
    if path.endswith(".tar.gz"):
        with tarfile.open(path) as tar:
            return [("tarball", info) for info in tar.getmembers()]
    entries = []
    for name, data in ar_members(path).items():
        if name.startswith(("control.tar", "data.tar")):
            with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                entries += [(name, info) for info in tar.getmembers()]
    return entries


def deb_file(path, member):
    """One file of a .deb's data."""
    for name, data in ar_members(path).items():
        if name.startswith("data.tar"):
            with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                return tar.extractfile(member).read()
    raise AssertionError("%s has no data member" % path)


def build_id(path):
    """The GNU build id of an ELF file."""
    notes = subprocess.run(["readelf", "-n", path], capture_output=True, text=True, check=True,
                           env=dict(os.environ, LC_ALL="C")).stdout
    found = re.search(r"Build ID: ([0-9a-f]+)", notes)
    assert found, "%s has no build id" % path
    return found.group(1)


def make_package(test, generator, pattern):
    """Makes one test package of the test build in a temporary folder and
    returns its path; the folder goes when the test ends."""
    into = tempfile.mkdtemp(prefix="vondrel-cpack-")
    test.addCleanup(subprocess.run, ["rm", "-rf", into])
    done = cpack(generator, into)
    test.assertEqual(done.returncode, 0, done.stdout + done.stderr)
    found = [n for n in os.listdir(into) if re.fullmatch(pattern, n)]
    test.assertEqual(len(found), 1, "%s made %s" % (generator, os.listdir(into)))
    return os.path.join(into, found[0])


class Executable:
    """An installed vondrel, wherever it is, for harness.AppRun."""

    def __init__(self, path):
        self.executable = path


def run_to_editor(test, executable, name, **env):
    """Starts `executable` for a user whose songs folder is already chosen,
    waits for the editor, checks the window's class and closes it. Returns
    the run and what the program wrote."""
    run = AppRun(Executable(executable), name, **env)
    test.addCleanup(run.cleanup)
    run.write_prefs({"songs_dir": os.path.join(run.home, "songs")})
    app = run.launch()
    window = run.wait_window(timeout=60)
    # The packaged uv (or its stand-in) builds a real environment first.
    test.assertTrue(wait_for(lambda: run.editor_requests() > 0, 120),
                    "the editor was never shown:\n" + run.server_log())
    time.sleep(1)
    # Docks match the window to the desktop entry by this class.
    wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout
    test.assertIn('"com.quorlane.vondrel"', wm_class)
    run.screenshot("editor", window)
    run.focus(window)
    run.key("alt+F4")
    test.assertEqual(app.wait(timeout=30), 0)
    return run, app.stdout.read().decode(errors="replace")


def desktop_entry(path):
    """The [Desktop Entry] group of a desktop file as a dict of raw values."""
    values = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                values[key] = value
    return values


def unescape_string(value):
    """A desktop entry string value with its \\s, \\n, \\t, \\r, \\\\ escapes undone."""
    table = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: table.get(m.group(1), "\\" + m.group(1)), value)


def exec_argv(value):
    """The argument vector of an Exec value, by the desktop entry's rules."""
    value = unescape_string(value).replace("%%", "\0")
    argv, current, quoted, have, i = [], "", False, False, 0
    while i < len(value):
        c = value[i]
        if quoted:
            if c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                current += value[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                current += c
        elif c == '"':
            quoted, have = True, True
        elif c == " ":
            if have:
                argv.append(current)
            current, have = "", False
        else:
            current += c
            have = True
        i += 1
    if have:
        argv.append(current)
    return [a.replace("\0", "%") for a in argv]

