"""scripts/release: signed packages and the update manifests, checked with
the updater's own verifier."""
import base64
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from harness import BUILD_DIR
from packages import ROOT, build_id, deb_file, need_build, project_version, target

BASE_URL = "https://updates.example.invalid/vondrel"


class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        need_build()
        if not os.path.isdir(os.path.join(ROOT, "tools/vondrel-sign")):
            raise unittest.SkipTest("this source tree has no vondrel-sign")
        found = subprocess.run(["find", BUILD_DIR, "-name", "vondrel-sign", "-type", "f", "-perm", "-u+x",
                                "-not", "-path", "*/CMakeFiles/*"], capture_output=True, text=True).stdout.split()
        if not found:
            raise AssertionError("vondrel-sign is not built in " + BUILD_DIR)
        cls.sign = found[0]
        # The test build trusts the throw-away key its configuration made.
        cls.build = BUILD_DIR
        cls.secret = os.path.join(BUILD_DIR, "update-test/update.key")
        cls.public = os.path.join(BUILD_DIR, "update-test/update.pub")
        if not os.path.isfile(cls.secret):
            raise unittest.SkipTest("the test build trusts no throw-away key (VONDREL_UPDATE_TEST_KEYS=ON)")

    def release(self, out, *extra, build=None, test_package=True):
        args = [os.path.join(ROOT, "scripts/release"), "--key", self.secret, "--pubkey", self.public,
                "--out", out, "--build-dir", build or self.build, "--sign-tool", self.sign, *extra]
        if test_package:
            args.append("--test-package")
        return subprocess.run(args, capture_output=True, text=True, timeout=1500)

    def out_dir(self):
        out = tempfile.mkdtemp(prefix="vondrel-release-")
        self.addCleanup(shutil.rmtree, out, True)
        return out

    def test_release_signs_the_tarball_and_writes_both_manifests(self):
        out = self.out_dir()
        done = self.release(out, "--base-url", BASE_URL + "/", "--notes", "Faster start.\nFixes \"quotes\".")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        version = project_version()
        tarball = "vondrel-%s-%s.tar.gz" % (version, target())
        debug = tarball[: -len(".tar.gz")] + ".debug"
        self.assertEqual(sorted(n for n in os.listdir(out) if not n.endswith((".deb", ".ddeb"))),
                         sorted([tarball, tarball + ".minisig", debug, "latest.json", "latest-%s.json" % target(),
                                 "REBUILD.txt", "SHA256SUMS", "SHA256SUMS.minisig", "screenshots"]))
        # The metainfo's screenshots are published with the release.
        self.assertEqual(sorted(os.listdir(os.path.join(out, "screenshots"))), ["editor.png", "setup.png"])
        self.assertEqual(len([n for n in os.listdir(out) if re.fullmatch(r"vondrel_.*\.deb", n)]), 1)
        self.assertEqual(len([n for n in os.listdir(out) if re.fullmatch(r"vondrel-dbgsym_.*\.ddeb", n)]), 1)

        with open(os.path.join(out, "latest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        with open(os.path.join(out, "latest-%s.json" % target()), encoding="utf-8") as f:
            self.assertEqual(json.load(f), manifest)
        self.assertEqual(set(manifest), {"version", "notes", "pub_date", "platforms"})
        self.assertEqual(manifest["version"], version)
        self.assertEqual(manifest["notes"], "Faster start.\nFixes \"quotes\".")
        self.assertRegex(manifest["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        published = datetime.datetime.strptime(manifest["pub_date"], "%Y-%m-%dT%H:%M:%SZ")
        age = datetime.datetime.utcnow() - published
        self.assertLess(abs(age.total_seconds()), 3600)
        self.assertEqual(list(manifest["platforms"]), [target()])
        platform = manifest["platforms"][target()]
        self.assertEqual(platform["url"], "%s/%s" % (BASE_URL, tarball))

        with open(os.path.join(out, tarball + ".minisig"), "rb") as f:
            signature = f.read()
        self.assertEqual(base64.b64decode(platform["signature"], validate=True), signature)
        trusted = signature.decode().splitlines()[2]
        self.assertRegex(trusted, r"^trusted comment: timestamp:\d+\tversion:%s\ttarget:%s\tfile:%s$"
                         % (re.escape(version), re.escape(target()), re.escape(tarball)))

        verify = subprocess.run([self.sign, "verify", self.public, os.path.join(out, tarball)],
                                capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        # The same signature does not cover a changed package.
        changed = os.path.join(out, "changed.tar.gz")
        with open(os.path.join(out, tarball), "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 0x01
        with open(changed, "wb") as f:
            f.write(data)
        verify = subprocess.run([self.sign, "verify", self.public, changed, os.path.join(out, tarball + ".minisig")],
                                capture_output=True, text=True)
        self.assertNotEqual(verify.returncode, 0)
        os.remove(changed)

        # Every file of the release but the screenshots is in SHA256SUMS, which
        # the update key signs in the form Debian's minisign checks.
        with open(os.path.join(out, "SHA256SUMS"), encoding="utf-8") as f:
            sums = dict(reversed(line.split()) for line in f if line.strip())
        self.assertEqual(set(sums), {n for n in os.listdir(out)
                                     if n not in ("SHA256SUMS", "SHA256SUMS.minisig", "screenshots")})
        for name, digest in sums.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(digest, hashlib.sha256(f.read()).hexdigest(), name)
        checked = subprocess.run(["minisign", "-V", "-p", self.public, "-m", os.path.join(out, "SHA256SUMS")],
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(os.path.join(out, "SHA256SUMS"), "a", encoding="utf-8") as f:
            f.write("0" * 64 + "  extra\n")
        checked = subprocess.run(["minisign", "-V", "-p", self.public, "-m", os.path.join(out, "SHA256SUMS")],
                                 capture_output=True, text=True)
        self.assertNotEqual(checked.returncode, 0)

        # The debug files belong to the packaged programs: one build id for the
        # program in both packages, the tarball's debug file and the .ddeb's.
        deb = [n for n in os.listdir(out) if n.endswith(".deb")][0]
        ddeb = [n for n in os.listdir(out) if n.endswith(".ddeb")][0]
        work = self.out_dir()
        programs = {"deb": deb_file(os.path.join(out, deb), "./usr/bin/vondrel")}
        with tarfile.open(os.path.join(out, tarball)) as tar:
            programs["tarball"] = tar.extractfile("vondrel-%s/bin/vondrel" % target()).read()
        for name, data in programs.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        ident = build_id(os.path.join(work, "deb"))
        self.assertEqual(build_id(os.path.join(work, "tarball")), ident)
        self.assertEqual(build_id(os.path.join(out, debug)), ident)
        symbols = "./usr/lib/debug/.build-id/%s/%s.debug" % (ident[:2], ident[2:])
        with open(os.path.join(work, "ddeb"), "wb") as f:
            f.write(deb_file(os.path.join(out, ddeb), symbols))
        self.assertEqual(build_id(os.path.join(work, "ddeb")), ident)
        fields = subprocess.run(["dpkg-deb", "-f", os.path.join(out, ddeb)], capture_output=True, text=True,
                                check=True).stdout
        self.assertIn("Package: vondrel-dbgsym\n", fields)
        self.assertIn("Build-Ids: %s\n" % ident, fields)
        self.assertIn("Depends: vondrel (= %s)\n" % version, fields)

        # The rebuild note names the commit and its time, which every member's
        # time is clamped to.
        with open(os.path.join(out, "REBUILD.txt"), encoding="utf-8") as f:
            note = f.read()
        commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], capture_output=True, text=True,
                                check=True).stdout.strip()
        epoch = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], capture_output=True, text=True,
                               check=True).stdout.strip()
        self.assertIn("commit: %s\n" % commit, note)
        self.assertIn("SOURCE_DATE_EPOCH: %s\n" % epoch, note)
        self.assertIn("scripts/release --verify", note)
        with tarfile.open(os.path.join(out, tarball)) as tar:
            self.assertEqual(max(i.mtime for i in tar.getmembers()), int(epoch))

    def test_release_refuses_a_build_that_trusts_another_key(self):
        keys = tempfile.mkdtemp(prefix="vondrel-keys-")
        self.addCleanup(shutil.rmtree, keys, True)
        other_secret, other_public = os.path.join(keys, "other.key"), os.path.join(keys, "other.pub")
        subprocess.run([self.sign, "keygen", "--unencrypted", other_secret, other_public], check=True, capture_output=True)
        out = self.out_dir()
        args = [os.path.join(ROOT, "scripts/release"), "--key", other_secret, "--pubkey", other_public,
                "--out", out, "--build-dir", self.build, "--sign-tool", self.sign, "--test-package"]
        done = subprocess.run(args, capture_output=True, text=True, timeout=600)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("trusts another update key", done.stderr)
        self.assertEqual(os.listdir(out), [])

    def test_only_a_test_package_may_use_the_test_trust_plain_http_or_the_uv_standin(self):
        # This test build trusts a test CA and key and may package the uv stand-in.
        cases = [
            ((), "only test packages (--test-package) may"),
            (("--base-url", "http://updates.example.invalid/vondrel"), "--base-url must be an https URL"),
            (("--base-url", "updates.example.invalid"), "--base-url must be an https URL"),
        ]
        for extra, expected in cases:
            with self.subTest(extra=extra):
                out = self.out_dir()
                done = self.release(out, *extra, test_package=False)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(expected, done.stderr)
                self.assertEqual(os.listdir(out), [])

    def test_a_fresh_build_refuses_a_public_key_it_cannot_read_before_building(self):
        # Without --build-dir the build is configured to trust --pubkey; a file
        # that is no public key stops the release before anything is built.
        out = self.out_dir()
        args = [os.path.join(ROOT, "scripts/release"), "--key", self.secret, "--pubkey", os.path.join(ROOT, "README.md"),
                "--out", out, "--test-package"]
        done = subprocess.run(args, capture_output=True, text=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("cannot read the public key", done.stderr)
        self.assertNotIn("== building", done.stdout)
        self.assertEqual(os.listdir(out), [])

    def test_misuse_stops_before_anything_is_built_with_a_plain_message(self):
        keys = tempfile.mkdtemp(prefix="vondrel-keys-")
        self.addCleanup(shutil.rmtree, keys, True)
        # A pair made by minisign itself (unencrypted): not the project's key.
        mini_secret, mini_public = os.path.join(keys, "mini.key"), os.path.join(keys, "mini.pub")
        subprocess.run(["minisign", "-G", "-W", "-s", mini_secret, "-p", mini_public], check=True,
                       capture_output=True)
        build = ["--build-dir", self.build, "--sign-tool", self.sign, "--test-package"]
        cases = [
            ("a missing value", ["--key"], "--key needs a value"),
            ("a public key as the secret key", ["--key", self.public, "--pubkey", self.public, *build],
             "is not a minisign secret key"),
            ("a secret key of another pair", ["--key", mini_secret, "--pubkey", self.public, *build],
             "does not belong to the public key"),
            ("a fresh build trusting a key that is not the project's",
             ["--key", mini_secret, "--pubkey", mini_public, "--test-package"], "is not the project's update key"),
            ("a change of key asked of a build folder",
             ["--key", self.secret, "--pubkey", self.public, "--new-update-key", *build], "applies to a fresh build"),
            ("a release folder that cannot be made",
             ["--key", self.secret, "--pubkey", self.public, "--out", "/dev/null/release", *build],
             "cannot make or write the release folder /dev/null/release"),
        ]
        for name, args, expected in cases:
            with self.subTest(name):
                out = self.out_dir()
                if len(args) > 1 and "--out" not in args:
                    args = [*args, "--out", out]
                done = subprocess.run([os.path.join(ROOT, "scripts/release"), *args], capture_output=True,
                                      text=True, timeout=300)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(expected, done.stderr)
                self.assertNotIn("== building", done.stdout)
                self.assertNotIn("== packaging", done.stdout)
                self.assertEqual(os.listdir(out), [])

    def test_release_refuses_a_secret_key_from_the_repository(self):
        out = self.out_dir()
        args = [os.path.join(ROOT, "scripts/release"), "--key", os.path.join(ROOT, "README.md"),
                "--pubkey", self.public, "--out", out, "--build-dir", self.build]
        done = subprocess.run(args, capture_output=True, text=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("secret keys never live there", done.stderr)
        self.assertEqual(os.listdir(out), [])


if __name__ == "__main__":
    unittest.main()
