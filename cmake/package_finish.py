"""Finishes the packages CPack made (run by cmake/package-finish.cmake):

  package_finish.py --debug FILE --out DIR PACKAGE...

- a tarball (.tar.gz) is written again with its members sorted by name,
  owned by 0/0 with numeric ids, times clamped to SOURCE_DATE_EPOCH and a
  gzip header without name or time; FILE goes into DIR (where CPack puts
  the packages) as <name>.debug;
- a .deb gets an Installed-Size counted from its members (not from the
  staging file system), and FILE goes into DIR in a debug-symbols package,
  vondrel-dbgsym_<version>_<arch>.ddeb, found by the program's build id;
- any package with a group- or world-writable entry is removed (so that
  CPack delivers nothing) and the script fails, naming the entries.

Every time written is SOURCE_DATE_EPOCH (or now, when it is unset)."""
import argparse
import gzip
import io
import os
import re
import subprocess
import sys
import tarfile
import time

AR_MAGIC = b"!<arch>\n"


class PackagingError(Exception):
    pass


def epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    return int(value) if value else int(time.time())


def gzip_bytes(data):
    """gzip -9n: no file name, no time stamp."""
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=out, mtime=0) as z:
        z.write(data)
    return out.getvalue()


def read_tar(data):
    """The members of a (compressed) tar archive, with their contents."""
    members = []
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:*") as tar:
        for info in tar:
            content = tar.extractfile(info).read() if info.isreg() else None
            members.append((info, content))
    return members


def write_tar(members, when):
    """An uncompressed tar of `members` in the given order, times clamped to `when`."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for info, content in members:
            info.mtime = min(int(info.mtime), when)
            tar.addfile(info, io.BytesIO(content) if content is not None else None)
    return out.getvalue()


def writable_entries(members):
    return ["%s (%04o)" % (info.name, info.mode & 0o7777) for info, _ in members
            if info.mode & 0o022 and not info.issym()]


def read_ar(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(AR_MAGIC):
        raise PackagingError("%s is not an ar archive" % path)
    members, at = [], len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode().strip())
        members.append((name, data[at + 60:at + 60 + size]))
        at += 60 + size + (size % 2)
    return members


def write_ar(path, members, when):
    """A .deb's ar archive, as dpkg-deb writes it: owner 0/0, mode 0644."""
    out = bytearray(AR_MAGIC)
    for name, content in members:
        out += b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name.encode(), when, 0, 0, b"100644", len(content))
        out += content
        if len(content) % 2:
            out += b"\n"
    with open(path, "wb") as f:
        f.write(out)


def installed_size(members):
    """Installed-Size as dpkg-gencontrol counts it: each file in KiB rounded
    up, one KiB for every other entry."""
    total = 0
    for info, _ in members:
        total += -(-info.size // 1024) if info.isreg() else 1
    return total


def build_id(path):
    notes = subprocess.run(["readelf", "-n", path], capture_output=True, text=True, check=True,
                           env=dict(os.environ, LC_ALL="C")).stdout
    found = re.search(r"Build ID: ([0-9a-f]{4,})", notes)
    if not found:
        raise PackagingError("%s has no build id" % path)
    return found.group(1)


def control_fields(text):
    fields = {}
    for line in text.splitlines():
        m = re.match(r"([A-Za-z-]+): (.*)$", line)
        if m:
            fields[m.group(1)] = m.group(2)
    return fields


def tar_entry(name, mode, when, content=None):
    info = tarfile.TarInfo(name)
    info.mode = mode
    info.mtime = when
    info.uid = info.gid = 0
    info.uname = info.gname = "root"
    if content is None:
        info.type = tarfile.DIRTYPE
    else:
        info.size = len(content)
    return info, content


def finish_tarball(path, debug, out, when):
    with open(path, "rb") as f:
        members = read_tar(f.read())
    bad = writable_entries(members)
    if bad:
        raise PackagingError("%s has group- or world-writable entries: %s" % (path, ", ".join(bad)))
    for info, _ in members:
        info.uid = info.gid = 0
        info.uname = info.gname = ""
    members.sort(key=lambda m: m[0].name)
    with open(path, "wb") as f:
        f.write(gzip_bytes(write_tar(members, when)))
    with open(debug, "rb") as f:
        symbols = f.read()
    beside = os.path.join(out, os.path.basename(path)[: -len(".tar.gz")] + ".debug")
    with open(beside, "wb") as f:
        f.write(symbols)
    os.chmod(beside, 0o644)
    return [beside]


def finish_deb(path, debug, out, when):
    ar = read_ar(path)
    names = [name for name, _ in ar]
    if names[:1] != ["debian-binary"] or len(names) != 3:
        raise PackagingError("%s is not a .deb of three members: %s" % (path, names))
    control = read_tar(ar[1][1])
    data = read_tar(ar[2][1])
    bad = writable_entries(control) + writable_entries(data)
    if bad:
        raise PackagingError("%s has group- or world-writable entries: %s" % (path, ", ".join(bad)))
    fields = None
    rewritten = []
    for info, content in control:
        if info.name.lstrip("./") == "control":
            text = re.sub(r"(?m)^Installed-Size: .*$", "Installed-Size: %d" % installed_size(data),
                          content.decode())
            content = text.encode()
            info.size = len(content)
            fields = control_fields(text)
        rewritten.append((info, content))
    if fields is None:
        raise PackagingError("%s has no control file" % path)
    ar[1] = ("control.tar.gz", gzip_bytes(write_tar(rewritten, when)))
    write_ar(path, ar, when)
    return [make_dbgsym(out, fields, debug, when)]


def make_dbgsym(folder, fields, debug, when):
    """The debug-symbols package of the .deb, laid out as Debian's are."""
    package, version, arch = fields["Package"], fields["Version"], fields["Architecture"]
    with open(debug, "rb") as f:
        symbols = f.read()
    ident = build_id(debug)
    dirs = ["./", "./usr/", "./usr/lib/", "./usr/lib/debug/", "./usr/lib/debug/.build-id/",
            "./usr/lib/debug/.build-id/%s/" % ident[:2]]
    data = [tar_entry(d, 0o755, when) for d in dirs]
    data.append(tar_entry("./usr/lib/debug/.build-id/%s/%s.debug" % (ident[:2], ident[2:]), 0o644, when, symbols))
    # Its copyright and changelog are the main package's, as in Debian's own.
    data += [tar_entry("./usr/share/", 0o755, when), tar_entry("./usr/share/doc/", 0o755, when)]
    link, _ = tar_entry("./usr/share/doc/%s-dbgsym" % package, 0o777, when)
    link.type, link.linkname = tarfile.SYMTYPE, package
    data.append((link, None))
    data.sort(key=lambda m: m[0].name)
    control_text = "".join("%s: %s\n" % kv for kv in [
        ("Package", package + "-dbgsym"),
        ("Source", package),
        ("Version", version),
        ("Auto-Built-Package", "debug-symbols"),
        ("Architecture", arch),
        ("Maintainer", fields["Maintainer"]),
        ("Installed-Size", str(installed_size(data))),
        ("Depends", "%s (= %s)" % (package, version)),
        ("Section", "debug"),
        ("Priority", "optional"),
        ("Description", "debug symbols for %s" % package),
        ("Build-Ids", ident),
    ]).encode()
    control = [tar_entry("./", 0o755, when), tar_entry("./control", 0o644, when, control_text)]
    out = os.path.join(folder, "%s-dbgsym_%s_%s.ddeb" % (package, version, arch))
    write_ar(out, [("debian-binary", b"2.0\n"),
                   ("control.tar.gz", gzip_bytes(write_tar(control, when))),
                   ("data.tar.gz", gzip_bytes(write_tar(data, when)))], when)
    os.chmod(out, 0o644)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--debug", required=True, help="the program's separate debug information")
    parser.add_argument("--out", required=True, help="the folder CPack delivers the packages to")
    parser.add_argument("packages", nargs="+")
    args = parser.parse_args()
    when = epoch()
    made = []
    try:
        for path in args.packages:
            if path.endswith(".tar.gz"):
                made += finish_tarball(path, args.debug, args.out, when)
            elif path.endswith(".deb"):
                made += finish_deb(path, args.debug, args.out, when)
            else:
                raise PackagingError("%s is neither a tarball nor a .deb" % path)
    except (PackagingError, OSError, subprocess.CalledProcessError, tarfile.TarError) as e:
        for path in args.packages + made:
            if os.path.exists(path):
                os.remove(path)
        print("packaging failed: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
