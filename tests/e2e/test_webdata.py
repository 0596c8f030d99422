"""The editor keeps its web data: the engine gets the port it had last time,
so the editor's origin and what it stored stay; data of editor origins that
can no longer be reached is removed at start, so nothing piles up."""
import json
import os
import re
import signal
import socket
import time

from harness import InstalledAppTest, pid_alive, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINE = os.path.join(HERE, "..", "fixtures", "engines", "webdata.py")


class WebDataTest(InstalledAppTest):
    def make_run(self, name):
        run = self.later_run(name, E2E_ENGINE_SCRIPT=ENGINE, E2E_PAGE="storage")
        run.env["E2E_REPORT"] = os.path.join(run.root, "reports")
        return run

    def reports(self, run):
        try:
            with open(run.env["E2E_REPORT"], encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    def launch_and_store(self, run, value):
        """One launch that reads back what was stored, stores `value` and
        quits; answers what it read back."""
        before = len(self.reports(run))
        run.env["E2E_STORE_VALUE"] = value
        app = run.launch()
        stored = wait_for(lambda: [r for r in self.reports(run)[before:] if r.get("stored")], 60)
        self.assertTrue(stored, "the editor never stored anything:\n" + run.server_log())
        found = [r for r in self.reports(run)[before:] if "local" in r][0]
        time.sleep(1.5)  # web storage is written behind
        app.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(30), 0)
        engine = run.engine_pid()
        self.assertTrue(wait_for(lambda: not engine or not pid_alive(engine), 10))
        return found

    def editor_origins(self, run):
        """The ports of the editor origins that have data on disk."""
        web = os.path.join(run.data, "web", "data")
        ports = set()
        for name in os.listdir(os.path.join(web, "localstorage")) if os.path.isdir(
                os.path.join(web, "localstorage")) else []:
            m = re.match(r"^http_127\.0\.0\.1_(\d+)\.localstorage", name)
            if m:
                ports.add(int(m.group(1)))
        idb = os.path.join(web, "databases", "indexeddb", "v1")
        for name in os.listdir(idb) if os.path.isdir(idb) else []:
            m = re.match(r"^http_127\.0\.0\.1_(\d+)$", name)
            if m:
                ports.add(int(m.group(1)))
        storage = os.path.join(web, "storage")
        for top in os.listdir(storage) if os.path.isdir(storage) else []:
            for one in os.listdir(os.path.join(storage, top)) if os.path.isdir(os.path.join(storage, top)) else []:
                try:
                    with open(os.path.join(storage, top, one, "origin"), "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                if b"127.0.0.1" in data:
                    ports.add(int.from_bytes(data[-2:], "little"))
        return ports

    def test_web_storage_is_read_back_after_a_relaunch(self):
        run = self.make_run("webdata-relaunch")
        first = self.launch_and_store(run, "first")
        self.assertEqual((first["local"], first["idb"], first["cookie"]), (None, None, None))
        second = self.launch_and_store(run, "second")
        self.assertEqual(second["port"], first["port"], "the engine got another port")
        self.assertEqual((second["local"], second["idb"], second["cookie"]), ("first", "first", "first"))
        # WebKit's data lives in the app's own folders of the data folder.
        self.assertEqual(self.editor_origins(run), {int(first["port"])})
        # The port file lost or damaged: the port is found again in the web
        # data, whose origin stays with what the editor stored.
        port_file = os.path.join(run.data, "engine-port")
        for what, damage in (("deleted", None), ("damaged", "garbage\n")):
            os.remove(port_file)
            if damage is not None:
                with open(port_file, "w") as f:
                    f.write(damage)
            found = self.launch_and_store(run, what)
            self.assertEqual(found["port"], first["port"], "port file %s: the engine got another port" % what)
            before = "second" if damage is None else "deleted"
            self.assertEqual((found["local"], found["idb"]), (before, before), what)
            self.assertEqual(self.editor_origins(run), {int(first["port"])}, what)

    def test_no_stale_origin_data_after_five_launches(self):
        run = self.make_run("webdata-five")
        held = []
        self.addCleanup(lambda: [s.close() for s in held])
        ports = []
        for i in range(5):
            found = self.launch_and_store(run, "launch %d" % i)
            ports.append(int(found["port"]))
            # Another program takes the port before the next launch.
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past the last run's TIME_WAIT
            s.bind(("127.0.0.1", ports[-1]))
            s.listen(1)
            held.append(s)
            # At most the remembered origin (the first launch's: its port is
            # only taken for now) and the current one.
            self.assertLessEqual(self.editor_origins(run), {ports[0], ports[-1]})
        self.assertEqual(len(set(ports)), 5, "a taken port was used again: %r" % ports)
        for s in held:
            s.close()
        held.clear()
        # Once free, the remembered port comes back with what the editor
        # stored there, and the data of the ports used meanwhile is gone.
        last = self.launch_and_store(run, "last")
        self.assertEqual(int(last["port"]), ports[0])
        self.assertEqual(last["local"], "launch 0")
        self.assertEqual(self.editor_origins(run), {ports[0]})
        for name in ("localstorage", "databases", "storage", "mediakeys"):
            self.assertFalse(os.path.exists(os.path.join(run.data, name)), "WebKit data in the data folder: " + name)
