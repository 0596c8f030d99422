#!/usr/bin/env python3
"""The vondrel audio engine: serves the editor and its small HTTP API on the
loopback interface. Python standard library only.

    vondrel.py --no-browser --log-level info --port 8765 --exit-with-stdin

Environment: VONDREL_SONGS_DIR (the songs folder), VONDREL_CACHE_DIR (where
ui-prefs.json lives), VONDREL_TRANSLATIONS_DIR (extra <language>.po files).
"""
import argparse
import datetime
import json
import logging
import os
import shutil
import sys
import threading
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
LOCALE_DIR = HERE / "vondrel" / "locale"
EDITOR_PAGE = HERE / "vondrel" / "editor.html"
MAX_BODY = 64 * 1024
log = logging.getLogger("vondrel")


# --- Translations -----------------------------------------------------------

def unquote(value):
    value = value.strip()
    if len(value) < 2 or not (value.startswith('"') and value.endswith('"')):
        return ""
    out, body, i = [], value[1:-1], 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            i += 1
            if i < len(body):
                out.append({"n": "\n", "t": "\t"}.get(body[i], body[i]))
        else:
            out.append(c)
        i += 1
    return "".join(out)


def parse_po(text):
    """msgid → msgstr; skips the header, fuzzy, plural and context entries."""
    table = {}
    msgid, msgstr, field, fuzzy, skip = None, "", None, False, False

    def finish():
        if msgid and msgstr and not fuzzy and not skip:
            table[msgid] = msgstr

    for raw in text.split("\n"):
        line = raw.strip()
        if not line or line.startswith("#"):
            if msgid is not None:
                finish()
                msgid, msgstr, field, fuzzy, skip = None, "", None, False, False
            if not line:
                msgstr, field, fuzzy, skip = "", None, False, False
            elif line.startswith("#,"):
                fuzzy = "fuzzy" in line[2:]
        elif line.startswith('"'):
            if field == "msgid":
                msgid += unquote(line)
            elif field == "msgstr":
                msgstr += unquote(line)
        elif line.startswith("msgid_plural ") or line.startswith("msgctxt ") \
                or line.startswith("msgstr["):
            skip, field = True, None
        elif line.startswith("msgid "):
            if msgid is not None:
                finish()
                msgstr, fuzzy, skip = "", False, False
            msgid, field = unquote(line[6:]), "msgid"
        elif line.startswith("msgstr "):
            msgstr, field = unquote(line[7:]), "msgstr"
    if msgid is not None:
        finish()
    return table


def catalog_dirs():
    dirs = [LOCALE_DIR]
    extra = os.environ.get("VONDREL_TRANSLATIONS_DIR")
    if extra:
        dirs.append(Path(extra))
    return dirs


def available_languages():
    names = []
    for folder in catalog_dirs():
        try:
            entries = sorted(os.listdir(folder))
        except OSError:
            continue
        for entry in entries:
            if entry.endswith(".po") and len(entry) >= 3 and entry[:-3] not in names:
                names.append(entry[:-3])
    return names


def cache_dir():
    value = os.environ.get("VONDREL_CACHE_DIR")
    return Path(value) if value else Path.home() / ".cache" / "vondrel"


def ui_prefs():
    try:
        prefs = json.loads((cache_dir() / "ui-prefs.json").read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return {}
    return prefs if isinstance(prefs, dict) else {}


def save_ui_prefs(changes):
    prefs = ui_prefs()
    prefs.update(changes)
    folder = cache_dir()
    folder.mkdir(parents=True, exist_ok=True)
    tmp = folder / "ui-prefs.json.tmp"
    tmp.write_text(json.dumps(prefs, indent=2, sort_keys=True), encoding="utf-8")
    os.replace(tmp, folder / "ui-prefs.json")


def system_locales():
    for key in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
        value = os.environ.get(key)
        if value:
            return [v for v in value.split(":") if v] if key == "LANGUAGE" else [value]
    return []


def choose_language():
    """The chosen catalog's name, or "" for English (the shell's rules)."""
    available = available_languages()
    preferred = ui_prefs().get("language")
    candidates = ([preferred] if isinstance(preferred, str) and preferred else []) \
        + system_locales()
    for candidate in candidates:
        full = candidate.replace("-", "_").lower()
        base = full.split("_", 1)[0]
        if base == "en":
            return ""
        for wanted in (full, base):
            for name in available:
                if name.lower() == wanted:
                    return name
    return ""


def load_messages(language):
    messages = {}
    if not language:
        return messages
    for folder in catalog_dirs():
        try:
            text = (folder / (language + ".po")).read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        messages.update(parse_po(text))
    return messages


# --- Songs ------------------------------------------------------------------

def songs_dir():
    value = os.environ.get("VONDREL_SONGS_DIR")
    return Path(value) if value else None


def list_songs():
    folder = songs_dir()
    if folder is None:
        return []
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return []
    songs = []
    for entry in entries:
        if entry.name.startswith(".") or not entry.is_dir(follow_symlinks=False):
            continue
        try:
            files = sorted(f.name for f in os.scandir(entry.path) if f.is_file())
            modified = entry.stat().st_mtime
        except OSError:
            continue
        songs.append({"name": entry.name, "files": files, "modified": int(modified)})
    songs.sort(key=lambda s: s["name"].lower())
    return songs


def song_path(name):
    """The folder of one song, only a direct child of the songs folder."""
    folder = songs_dir()
    if folder is None or not isinstance(name, str) or not name or name in (".", "..") \
            or "/" in name or "\0" in name:
        return None
    path = folder / name
    return path if path.is_dir() and not path.is_symlink() else None


def trash(path):
    """Moves a folder to the user's trash (freedesktop.org layout)."""
    data_home = os.environ.get("XDG_DATA_HOME")
    base = Path(data_home) if data_home and os.path.isabs(data_home) \
        else Path.home() / ".local" / "share"
    files, info = base / "Trash" / "files", base / "Trash" / "info"
    files.mkdir(parents=True, exist_ok=True)
    info.mkdir(parents=True, exist_ok=True)
    name, n = path.name, 1
    while (files / name).exists() or (info / (name + ".trashinfo")).exists():
        n += 1
        name = "%s.%d" % (path.name, n)
    stamp = datetime.datetime.now().strftime("%Y-%m-%dT%H:%M:%S")
    (info / (name + ".trashinfo")).write_text(
        "[Trash Info]\nPath=%s\nDeletionDate=%s\n" % (urllib.parse.quote(str(path)), stamp),
        encoding="utf-8")
    shutil.move(str(path), str(files / name))


# --- HTTP -------------------------------------------------------------------

class Handler(BaseHTTPRequestHandler):
    # The shell's readiness probe wants "HTTP/1.1 200".
    protocol_version = "HTTP/1.1"
    server_version = "vondrel"

    def log_message(self, fmt, *args):
        log.info("%s %s", self.address_string(), fmt % args)

    def origin(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def allowed(self):
        """Only our own address may reach us: a foreign Host means a DNS
        rebinding attempt, a foreign Origin a cross-site request."""
        host = self.headers.get("Host")
        port = self.server.server_address[1]
        if host not in ("127.0.0.1:%d" % port, "127.0.0.1"):
            self.send_text(HTTPStatus.MISDIRECTED_REQUEST, "Misdirected request\n")
            return False
        origin = self.headers.get("Origin")
        if origin is not None and origin != self.origin():
            self.send_text(HTTPStatus.FORBIDDEN, "Forbidden\n")
            return False
        return True

    def send_bytes(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_text(self, status, text):
        self.send_bytes(status, text.encode("utf-8"), "text/plain; charset=utf-8")

    def send_json(self, value, status=HTTPStatus.OK):
        self.send_bytes(status, json.dumps(value).encode("utf-8"),
                        "application/json; charset=utf-8")

    def read_json(self):
        if self.headers.get_content_type() != "application/json":
            return None
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            return None
        if length < 0 or length > MAX_BODY:
            return None
        try:
            return json.loads(self.rfile.read(length).decode("utf-8"))
        except (ValueError, UnicodeDecodeError):
            return None

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        if not self.allowed():
            return
        path = urllib.parse.urlsplit(self.path).path
        if path == "/":
            self.send_editor()
        elif path == "/api/projects":
            self.send_json(list_songs())
        elif path == "/api/i18n":
            language = choose_language()
            self.send_json({"language": language or "en", "messages": load_messages(language),
                            "languages": ["en"] + [l for l in available_languages()
                                                   if l.lower().split("_")[0] != "en"]})
        elif path == "/api/settings":
            folder = songs_dir()
            self.send_json({"songs_dir": str(folder) if folder else "",
                            "language": choose_language() or "en"})
        else:
            self.send_text(HTTPStatus.NOT_FOUND, "Not found\n")

    def do_POST(self):
        if not self.allowed():
            return
        path = urllib.parse.urlsplit(self.path).path
        body = self.read_json()
        if not isinstance(body, dict):
            self.send_text(HTTPStatus.BAD_REQUEST, "Expected a JSON object\n")
        elif path == "/api/prefs":
            language = body.get("language")
            if not isinstance(language, str) or not language or len(language) > 32 \
                    or not all(c.isalnum() or c in "_-" for c in language):
                self.send_text(HTTPStatus.BAD_REQUEST, "Bad language\n")
                return
            save_ui_prefs({"language": language})
            self.send_json({"language": language})
        elif path == "/api/trash":
            song = song_path(body.get("name"))
            if song is None:
                self.send_text(HTTPStatus.NOT_FOUND, "No such song\n")
                return
            try:
                trash(song)
            except OSError as e:
                self.send_text(HTTPStatus.INTERNAL_SERVER_ERROR, "%s\n" % e.strerror)
                return
            self.send_json(None)
        else:
            self.send_text(HTTPStatus.NOT_FOUND, "Not found\n")

    def send_editor(self):
        language = choose_language()
        i18n = {"language": language or "en", "messages": load_messages(language)}
        page = EDITOR_PAGE.read_text(encoding="utf-8")
        # "</" cannot end the script element early once escaped.
        data = json.dumps(i18n).replace("</", "<\\/")
        page = page.replace("/*VONDREL_I18N*/null", data, 1)
        page = page.replace('lang="en"', 'lang="%s"' % (language or "en").replace("_", "-"), 1)
        self.send_bytes(HTTPStatus.OK, page.encode("utf-8"), "text/html; charset=utf-8")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    # The shell gives the engine the port it had last time, so the editor
    # keeps its origin and web storage; the last run's connections may still
    # linger in TIME_WAIT there. (Another program's listener still refuses.)
    allow_reuse_address = True


def exit_when_stdin_closes():
    try:
        while sys.stdin.buffer.read(65536):
            pass
    except OSError:
        pass
    log.info("standard input closed; exiting")
    logging.shutdown()
    os._exit(0)


def main(argv=None):
    parser = argparse.ArgumentParser(description="vondrel audio engine")
    parser.add_argument("--no-browser", action="store_true", help="do not open a browser")
    parser.add_argument("--log-level", default="info",
                        choices=["debug", "info", "warning", "error"])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any)")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="exit when standard input reaches end of file")
    args = parser.parse_args(argv)
    logging.basicConfig(level=args.log_level.upper(), stream=sys.stderr,
                        format="%(asctime)s %(levelname)s %(message)s")
    if args.exit_with_stdin:
        threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
    server = Server(("127.0.0.1", args.port), Handler)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    log.info("serving the editor at %s (songs in %s)", url, songs_dir())
    if not args.no_browser:
        import webbrowser
        webbrowser.open(url)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
