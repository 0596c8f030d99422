"""Runs a script in the application's page through WebKit's remote inspector
(WEBKIT_INSPECTOR_HTTP_SERVER, with the inspector on: VONDREL_INSPECTOR=1),
for displays where no synthetic keys or clicks reach the window (a headless
Wayland compositor has no input seat).

A minimal WebSocket client (text frames, one page target) over the
inspector's own protocol: Target.sendMessageToTarget carrying
Runtime.evaluate."""
import base64
import json
import os
import re
import socket
import struct
import urllib.request

from harness import wait_for


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def inspector_env(port):
    """What the application needs in its environment for `PageInspector`."""
    return {"VONDREL_INSPECTOR": "1", "WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % port}


class PageInspector:
    """One connection to the first page the inspector lists."""

    def __init__(self, port, timeout=30):
        listing = ""

        def page_listed():
            nonlocal listing
            try:
                listing = urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=timeout).read().decode()
            except OSError as e:
                listing = str(e)
            return re.search(r"/socket/\d+/\d+/WebPage", listing)
        found = wait_for(page_listed, timeout, step=0.5)
        if not found:
            raise AssertionError("the inspector lists no page:\n" + listing)
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (found.group(0), port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise AssertionError("the inspector closed the connection: %r" % head)
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise AssertionError("the inspector refused the connection: %r" % head)
        self.target = None
        self.next_id = 0

    def close(self):
        self.sock.close()

    # --- frames -----------------------------------------------------------
    def _exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise AssertionError("the inspector closed the connection")
            data += chunk
        return data

    def _send(self, message):
        payload = json.dumps(message).encode()
        mask = os.urandom(4)
        n = len(payload)
        header = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                  bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                  bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _receive(self):
        text = b""
        while True:
            first, second = self._exactly(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._exactly(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._exactly(8))[0]
            data = self._exactly(n)
            if first & 0x0F in (0x1, 0x0):
                text += data
                if first & 0x80:
                    return json.loads(text)
            elif first & 0x0F == 0x8:
                raise AssertionError("the inspector closed the connection")

    # --- the protocol -----------------------------------------------------
    def evaluate(self, expression):
        """The value of `expression` in the page (JSON-able values only)."""
        while not self.target:
            message = self._receive()
            if message.get("method") == "Target.targetCreated":
                info = message["params"]["targetInfo"]
                if info.get("type") == "page":
                    self.target = info["targetId"]
        self.next_id += 1
        inner = {"id": self.next_id, "method": "Runtime.evaluate",
                 "params": {"expression": expression, "returnByValue": True}}
        self._send({"id": self.next_id, "method": "Target.sendMessageToTarget",
                    "params": {"targetId": self.target, "message": json.dumps(inner)}})
        while True:
            message = self._receive()
            if message.get("method") != "Target.dispatchMessageFromTarget":
                continue
            reply = json.loads(message["params"]["message"])
            if reply.get("id") != self.next_id:
                continue
            result = reply.get("result", {})
            if "error" in reply or result.get("wasThrown"):
                raise AssertionError("the page could not evaluate %r: %s" % (expression, reply))
            return result.get("result", {}).get("value")
