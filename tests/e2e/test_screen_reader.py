"""The setup page as a screen reader meets it: the installed application's
accessible objects read over the accessibility bus, and the events a reader
hears while the page changes.

Runs under the system's Python, whose GObject bindings reach the
accessibility client library (python3-gi, gir1.2-atspi-2.0).
"""
import os
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from harness import InstalledAppTest  # noqa: E402


class Reader:
    """Listens to object events as a screen reader does and reads the tree of
    one program, its web content included."""

    # The kinds of event a screen reader registers for on the registry.
    EVENTS = ("object:children-changed", "object:text-changed", "object:state-changed:focused")

    def __init__(self):
        Atspi.init()
        self.heard = []  # (event type, source, child) as read when heard
        self.listener = Atspi.EventListener.new(self._on_event)
        for kind in self.EVENTS:
            self.listener.register(kind)

    def close(self):
        for kind in self.EVENTS:
            self.listener.deregister(kind)

    def _on_event(self, event):
        child = event.any_data if isinstance(event.any_data, Atspi.Accessible) else None
        self.heard.append((event.type, describe(event.source), describe(child) if child else None))

    def pump(self, seconds):
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            time.sleep(0.02)

    def app(self, pid):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app and app.get_process_id() == pid:
                    return app
            except GLib.Error:
                continue
        return None

    def objects(self, pid):
        """Every object of the program, its web page's among them, as
        described by `describe`."""
        out = []
        app = self.app(pid)
        if app:
            walk(app, out, 0)
        return out

    def wait_for(self, predicate, timeout, pid=None):
        """Pumps events (and reads the tree again, when `pid` is given, as a
        reader does while the user looks around) until `predicate` holds."""
        end = time.monotonic() + timeout
        while True:
            value = predicate(self.objects(pid) if pid else None)
            if value or time.monotonic() > end:
                return value
            self.pump(0.3)


def describe(obj):
    """What a reader knows of an object: role, name, description, text,
    whether it has the focus, and its attributes."""
    if obj is None:
        return None
    try:
        text = ""
        if obj.get_text_iface() is not None:
            text = Atspi.Text.get_text(obj, 0, -1)
        states = obj.get_state_set()
        return {
            "role": obj.get_role(),
            "name": obj.get_name() or "",
            "description": obj.get_description() or "",
            "text": text or "",
            "focused": states.contains(Atspi.StateType.FOCUSED),
            "attributes": dict(obj.get_attributes() or {}),
        }
    except GLib.Error as e:
        return {"gone": str(e)}


def walk(obj, out, depth):
    if depth > 40:
        return
    try:
        count = obj.get_child_count()
    except GLib.Error:
        return
    out.append(describe(obj))
    for i in range(count):
        try:
            child = obj.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            walk(child, out, depth + 1)


def button(objects, name):
    for o in objects or []:
        if o and o.get("role") == Atspi.Role.PUSH_BUTTON and o.get("name") == name:
            return o
    return None


class ScreenReaderTest(InstalledAppTest):
    def setUp(self):
        self.reader = Reader()
        self.addCleanup(self.reader.close)

    def announcements(self):
        """The texts added to the page's status region, in order."""
        said = []
        for kind, source, child in self.reader.heard:
            if not kind.startswith("object:children-changed:add") or not source or not child:
                continue
            if source.get("role") == Atspi.Role.STATUS_BAR and source.get("attributes", {}).get("live") == "polite":
                said.append(child.get("text", ""))
        return said

    def test_a_first_setup_is_followed_step_by_step_and_its_failure_heard(self):
        # The engine starts and never answers: the last step stays on screen
        # until the test build's 15 s deadline fails the start.
        run = self.run_for("screen-reader", E2E_UV_HOLD="install", E2E_ENGINE="silent")
        run.env.pop("NO_AT_BRIDGE", None)  # the accessibility bridge on, as on a desktop
        app = run.launch()
        pid = app.pid

        # The question: its button takes the focus and the folder describes it.
        folder = os.path.join(run.home, "vondrel")
        use = self.reader.wait_for(lambda objects: button(objects, "Use this folder"), 60, pid)
        self.assertTrue(use, "the question's button was never found among the program's objects")
        self.assertEqual(use["description"], folder)
        self.assertTrue(self.reader.wait_for(
            lambda objects: (button(objects, "Use this folder") or {}).get("focused"), 10, pid),
            "the question's button does not have the focus")
        run.focus(run.wait_window())
        run.key("Return")
        self.assertTrue(self.reader.wait_for(lambda _: run.prefs_text(), 10), "the answer was not stored")

        # A step change: uv waits at its gate while installing; past it, the
        # engine starts.
        self.assertTrue(self.reader.wait_for(lambda _: os.path.exists(run.env["E2E_UV_GATE"] + ".waiting"), 30))
        self.reader.objects(pid)  # what a reader has read before the step changes
        before = len(self.announcements())
        run.open_gate()
        heard = self.reader.wait_for(
            lambda _: [t for t in self.announcements()[before:] if "Start the audio engine" in t], 15)
        self.assertTrue(heard, "no announcement of the engine's step; heard: %r" % self.announcements())

        # The failure: announced, and Try again takes the focus described by
        # the failure's message.
        failed = self.reader.wait_for(
            lambda _: [t for t in self.announcements() if t.startswith("Something went wrong")], 40)
        self.assertTrue(failed, "the failure was not announced; heard: %r" % self.announcements())
        retry = self.reader.wait_for(
            lambda objects: (lambda b: b if b and b["focused"] else None)(button(objects, "Try again")), 10, pid)
        self.assertTrue(retry, "Try again does not have the focus")
        late = "The audio engine didn't start in time."
        message = [o for o in self.reader.objects(pid) if o and late in o.get("text", "")]
        self.assertIn(late, retry["description"])
        self.assertTrue(message, "the failure's message is not on the page")


if __name__ == "__main__":
    unittest.main()
