"""Writes an update package again in the form release packages have, by the
packaging's own code (cmake/package_finish.py): GNU tar format, members
sorted by name, owned by 0/0, times clamped, gzip without name or time.

    release_form.py PACKAGE.tar.gz
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "cmake"))
import package_finish  # noqa: E402


def main():
    package = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        # The packaging puts the program's debug file beside the tarball; here
        # it is an empty stand-in, thrown away with the folder.
        debug = os.path.join(work, "vondrel.debug")
        open(debug, "wb").close()
        package_finish.finish_tarball(package, debug, work, 1700000000)
    return 0


if __name__ == "__main__":
    sys.exit(main())
