"""The development pages' web server against hostile clients, through `rehabvr stream view` with no
stream arriving: raw sockets for held streams, slow and idle connections, bodies and Host names, and
headless Chromium for the page's reconnection after the viewer restarted.

usage: web_server_test.py REHABVR"""
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from cdp import Browser, free_port  # noqa: E402

REHABVR = sys.argv[1]


def viewer(port):
    udp = free_port()
    p = subprocess.Popen([REHABVR, "stream", "view", "--http", f"127.0.0.1:{port}", "--port", str(udp),
                          "--tick-port", str(free_port()), "--seconds", "120", "--http-host", "viewer.example"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    deadline = time.time() + 20
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return p
        except OSError:
            time.sleep(0.05)
    raise AssertionError("the viewer did not start")


def server_side(pid, port, peers):
    """The server's side of the connections from the given client ports that it still holds
    open: sockets of the server's process, on its port, established or closed by the client but
    not yet by the server (CLOSE_WAIT). Each socket is counted once, by its inode: the kernel
    writes these tables in pieces, and a socket moved while they are read can show twice."""
    owned = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            owned.add(target[len("socket:["):-1])
    held = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = open(table).readlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            local, remote, state, inode = fields[1], fields[2], fields[3], fields[9]
            if (int(local.split(":")[-1], 16) == port and int(remote.split(":")[-1], 16) in peers
                    and state in ("01", "08") and inode in owned):
                held.add(inode)
    return len(held)


def raw(port, data, read=True, timeout=5.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.sendall(data)
    if not read:
        return s
    out = b""
    try:
        while b"\r\n\r\n" not in out:
            chunk = s.recv(4096)
            if not chunk:
                break
            out += chunk
    finally:
        s.close()
    return out


def status_json(port, timeout=10.0):
    t0 = time.time()
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/status.json", timeout=timeout) as r:
        assert r.status == 200
    return time.time() - t0


class WebServerHolds(unittest.TestCase):
    def setUp(self):
        self.port = free_port()
        self.proc = viewer(self.port)

    def tearDown(self):
        self.proc.terminate()
        self.proc.wait(10)

    def test_streams_slow_and_idle_clients_hold_no_page(self):
        streams = [raw(self.port, b"GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", read=False)
                   for _ in range(30)]
        for s in streams:
            self.assertIn(b"multipart/x-mixed-replace", s.recv(4096))
        slow = [raw(self.port, b"GET /status.json HTTP/1.1\r\nHost: 127", read=False) for _ in range(40)]
        idle = [socket.create_connection(("127.0.0.1", self.port)) for _ in range(300)]
        # Pages answer at once while all of them are open and no frame comes.
        self.assertLess(status_json(self.port), 5.0)
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=3) as r:
            self.assertIn(b"live view", r.read())
        # Streams whose clients left are closed by the server with no frame to send. Only the
        # server's side of those very connections is counted (by the clients' ports), so that
        # other connections still being accepted or closed do not blur the count; and the wait
        # is for that event, with a deadline far above the moment it takes on a busy machine.
        peers = {s.getsockname()[1] for s in streams}
        # A socket moved while the tables are read may also be missed once: read again.
        deadline = time.time() + 5.0
        while server_side(self.proc.pid, self.port, peers) != 30 and time.time() < deadline:
            time.sleep(0.02)
        self.assertEqual(server_side(self.proc.pid, self.port, peers), 30)
        for s in streams:
            s.close()
        deadline = time.time() + 8.0
        while server_side(self.proc.pid, self.port, peers) > 0 and time.time() < deadline:
            time.sleep(0.02)
        self.assertEqual(server_side(self.proc.pid, self.port, peers), 0, "the server kept streams whose clients left")
        # Slow heads and idle connections are closed by the server.
        time.sleep(11)
        for s in slow + idle:
            s.settimeout(20)
            self.assertEqual(s.recv(100), b"", "the server kept a slow or idle connection open")
            s.close()

    def test_bodies_are_refused_or_bounded(self):
        rss = lambda: int([l for l in open(f"/proc/{self.proc.pid}/status") if l.startswith("VmRSS")][0].split()[1])
        before = rss()
        s = raw(self.port, b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000000\r\n\r\n", read=False)
        try:
            for _ in range(64):
                s.sendall(b"x" * 65536)
        except OSError:
            pass  # the server answered and closed
        answer = s.recv(4096)
        self.assertTrue(answer.startswith(b"HTTP/1.1 413"), answer)
        s.close()
        chunked = raw(self.port, b"GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      b"10\r\n0123456789abcdef\r\n0\r\n\r\n")
        self.assertTrue(chunked.startswith(b"HTTP/1.1 413"), chunked)
        self.assertLess(rss() - before, 20000, "the server buffered the body")

    def test_only_the_bound_addresses_host_names(self):
        for host, code in [("127.0.0.1", b"200"), (f"127.0.0.1:{self.port}", b"200"), ("localhost", b"200"),
                           (f"localhost:{self.port}", b"200"), ("viewer.example", b"200"),
                           (f"Viewer.Example:{self.port}", b"200"), ("rebind.example", b"421"),
                           (f"rebind.example:{self.port}", b"421"), ("10.0.0.1", b"421")]:
            with self.subTest(host=host):
                answer = raw(self.port, f"GET /status.json HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
                self.assertEqual(answer.split(b" ")[1], code, answer)
        self.assertTrue(raw(self.port, b"GET /status.json HTTP/1.1\r\n\r\n").startswith(b"HTTP/1.1 421"))

    def test_page_reconnects_after_the_viewer_restarted(self):
        browser = Browser()
        try:
            browser.call("Page.navigate", url=f"http://127.0.0.1:{self.port}/")
            browser.wait_for("document.getElementById('state') !== null")
            self.assertEqual(browser.evaluate("document.body.dataset.reconnects || '0'"), "0")
            self.proc.terminate()
            self.proc.wait(10)
            self.proc = viewer(self.port)
            browser.wait_for("Number(document.body.dataset.reconnects || 0) >= 1", 10)
        finally:
            browser.close()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
