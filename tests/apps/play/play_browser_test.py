"""rehabvr play in headless Chromium: the token, pictures that follow the keys, the demo
driven by key and mouse to grab the scissors and snap them on the tray (trace and panel),
and the recorded script replayed headless to the same trace.

usage: play_browser_test.py REHABVR SCENES_DIR [SCREENSHOT.png]"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from cdp import Browser  # noqa: E402

REHABVR, SCENES = sys.argv[1], sys.argv[2]
SHOT = sys.argv[3] if len(sys.argv) > 3 else None
WIDTH, HEIGHT, FOV = 854, 480, 60.0
DATE = re.compile(r'"\d{4}-\d\d-\d\dT[^"]*"')


def status_of(url, headers=None):
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}), timeout=10) as r:
            return r.status
    except urllib.error.HTTPError as e:
        return e.code


class Play:
    def __init__(self, scene, work, microphone="browser"):
        self.record = os.path.join(work, "played.json")
        self.trace = os.path.join(work, "played.jsonl")
        env = dict(os.environ, XDG_STATE_HOME=work, LP_NUM_THREADS=os.environ.get("LP_NUM_THREADS", "0"))
        self.proc = subprocess.Popen([REHABVR, "play", os.path.join(SCENES, scene), "--record", self.record,
                                      "--trace", self.trace, "--end-wait", "0", "--microphone", microphone, "--outbox",
                                      os.path.join(work, "outbox")], stdout=subprocess.PIPE, text=True, env=env)
        for line in self.proc.stdout:
            m = re.search(r"open (http://\S+)", line)
            if m:
                self.url = m.group(1)
                break
        else:
            raise AssertionError("rehabvr play printed no address")
        # The log goes on while the session runs: read it, so that the pipe never fills.
        self.output = []
        self.reader = threading.Thread(target=lambda: self.output.extend(self.proc.stdout), daemon=True)
        self.reader.start()

    def wait(self):
        status = self.proc.wait(60)
        self.reader.join(10)
        return status


def replayed_trace(test, scene, play, work):
    replay = os.path.join(work, "replayed.jsonl")
    r = subprocess.run([REHABVR, "run", os.path.join(SCENES, scene), "--script", play.record, "--trace", replay,
                        "--end-wait", "0", "--outbox", os.path.join(work, "outbox2")], capture_output=True, text=True,
                       env=dict(os.environ, XDG_STATE_HOME=work))
    test.assertEqual(r.returncode, 0, r.stderr)
    with open(replay) as f:
        return f.read()


def click(browser, selector):
    x, y = browser.evaluate(f"(() => {{ const r = document.querySelector('{selector}').getBoundingClientRect();"
                            " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    browser.mouse("mousePressed", x, y, button="left", clickCount=1)
    browser.mouse("mouseReleased", x, y, button="left", clickCount=1)


class OneControls(unittest.TestCase):
    """One page controls the trainee, the others watch; the WebSocket needs the token too."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="play-watch-")
        self.play = Play("demo/WoundDressing.json", self.work)

    def tearDown(self):
        if self.play.proc.poll() is None:
            self.play.proc.kill()
            self.play.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def socket(self, token=True):
        import websocket
        hostport = self.play.url.split("//")[1].split("/")[0]
        query = "?" + self.play.url.split("?")[1] if token else ""
        return websocket.create_connection(f"ws://{hostport}/play{query}", timeout=10)

    @staticmethod
    def next_of(ws, kind):
        while True:
            m = ws.recv()
            if isinstance(m, str) and json.loads(m)["t"] == kind:
                return json.loads(m)

    def head_y(self, ws):
        return self.next_of(ws, "frame")["head"]["position"][1]

    def test_the_first_page_controls_and_the_next_takes_over(self):
        import websocket
        with self.assertRaises(websocket.WebSocketBadStatusException) as refused:
            self.socket(token=False)
        self.assertEqual(refused.exception.status_code, 403)
        first, second = self.socket(), self.socket()
        self.assertTrue(self.next_of(first, "hello")["controlling"])
        self.assertFalse(self.next_of(second, "hello")["controlling"])
        y = self.head_y(second)
        second.send(json.dumps({"t": "key", "code": "KeyE", "down": True}))
        end = time.time() + 0.5
        while time.time() < end:
            self.assertEqual(self.head_y(first), y, "a watching page moved the head")
        second.send(json.dumps({"t": "key", "code": "KeyE", "down": False}))
        first.send(json.dumps({"t": "key", "code": "KeyE", "down": True}))
        end = time.time() + 5
        while self.head_y(second) >= y and time.time() < end:
            pass
        self.assertLess(self.head_y(second), y, "the controlling page did not move the head")
        first.close()  # its keys are let go; the watcher takes over
        self.assertTrue(self.next_of(second, "hello")["controlling"])
        second.send(json.dumps({"t": "quit"}))
        second.close()
        self.assertEqual(self.play.wait(), 0)


class VoiceInBrowser(unittest.TestCase):
    """The bundled voice scene answered by the browser's (fake) microphone and by a scene sound's button."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="play-voice-")
        self.play = Play("voice/VoiceQuestions.json", self.work)
        yes = os.path.join(SCENES, "voice/VoiceQuestions/ano.wav")
        self.browser = Browser(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                                f"--use-file-for-fake-audio-capture={yes}%noloop",
                                "--autoplay-policy=no-user-gesture-required"])

    def tearDown(self):
        self.browser.close()
        if self.play.proc.poll() is None:
            self.play.proc.kill()
            self.play.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def test_voice_answers_the_questions_and_replays(self):
        b = self.browser
        b.call("Page.navigate", url=self.play.url)
        b.wait_for("window.play && window.play.frames > 5")
        b.wait_for("document.querySelector('[data-sound=\"ne.wav\"]') !== null")
        b.wait_for("window.play.state.time >= 4.0", 30)
        b.key("KeyV", True)  # "ano" (yes) from the fake microphone
        time.sleep(2.0)
        b.key("KeyV", False)
        b.wait_for("window.play.events.some(e => e.kind === 'voice' && e.data.event === 'answer')", 20)
        b.wait_for("window.play.state.time >= 9.0", 30)
        click(b, '[data-sound="ne.wav"]')  # "ne" (no) through the simulated microphone
        b.wait_for("window.play.events.filter(e => e.kind === 'voice' && e.data.event === 'answer').length >= 2", 20)
        # The report: both questions answered right.
        b.wait_for("window.play.report !== undefined", 30)
        report = b.evaluate("window.play.report")
        self.assertEqual(report["reportData"]["successRate"], "100 %")
        self.assertEqual(report["reportData"]["Mistakes"][0]["correctCount"], 2)
        self.assertIn("correctCount", b.evaluate("document.getElementById('report').textContent"))
        click(b, "#quit")
        self.assertEqual(self.play.wait(), 0)
        with open(self.play.trace) as f:
            played = f.read()
        answers = [json.loads(l)["data"] for l in played.splitlines()
                   if json.loads(l)["kind"] == "voice" and json.loads(l)["data"].get("event") == "answer"]
        self.assertEqual(len(answers), 2, answers)
        with open(self.play.record) as f:
            script = json.load(f)
        voiced = [a for a in script["actions"] if a["action"] == "say" and "voice" in a.get("file", "")]
        self.assertTrue(voiced, "the browser's voice is not in the script")
        self.assertTrue(os.path.exists(os.path.join(self.work, voiced[0]["file"])))
        replayed = replayed_trace(self, "voice/VoiceQuestions.json", self.play, self.work)
        self.assertEqual(DATE.sub('"DATE"', played), DATE.sub('"DATE"', replayed))


class PlayInBrowser(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="play-test-")
        self.play = Play("demo/WoundDressing.json", self.work)
        self.browser = Browser()

    def tearDown(self):
        self.browser.close()
        if self.play.proc.poll() is None:
            self.play.proc.kill()
            self.play.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def state(self):
        return self.browser.evaluate("window.play.state")

    def picture(self):
        return self.browser.evaluate("document.getElementById('view').toDataURL('image/png')")

    def view_rect(self):
        return self.browser.evaluate(
            "(() => { const r = document.getElementById('view').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()")

    def point_at(self, centre):
        """Puts the selected hand's grip centre at a tracking-space point: the pointer over it, the
        wheel to its distance."""
        s = self.state()
        hx, hy, hz = s["head"]["position"]
        pitch, yaw = math.radians(s["head"]["rotation"][0]), math.radians(s["head"]["rotation"][1])
        self.assertAlmostEqual(pitch, 0.0, places=6)
        self.assertAlmostEqual(yaw, 0.0, places=6)
        d = [centre[0] - hx, centre[1] - hy, centre[2] - hz]
        t = math.tan(math.radians(FOV / 2))
        u = 0.5 + 0.5 * d[0] / (d[2] * t * WIDTH / HEIGHT)
        v = 0.5 - 0.5 * d[1] / (d[2] * t)
        depth = math.sqrt(sum(c * c for c in d))
        left, top, w, h = self.view_rect()
        x, y = left + u * w, top + v * h
        self.browser.mouse("mouseWheel", x, y, deltaX=0, deltaY=(s["depth"] - depth) / 0.001)
        self.browser.mouse("mouseMoved", x, y)
        try:
            self.browser.wait_for(f"Math.abs(window.play.state.depth - {depth}) < 0.002", 10)
        except AssertionError:
            print("state", self.state(), "at", x, y, "rect", left, top, w, h, file=sys.stderr)
            raise

    def path(self, points, steps=6, pause=0.03):
        last = self._at if hasattr(self, "_at") else points[0]
        for p in points:
            for i in range(1, steps + 1):
                self.point_at([last[k] + (p[k] - last[k]) * i / steps for k in range(3)])
                time.sleep(pause)
            last = p
        self._at = last

    def press(self, code, seconds=0.0):
        self.browser.key(code, True)
        time.sleep(seconds)
        self.browser.key(code, False)

    def test_token_keys_grab_snap_record_and_replay(self):
        base = self.play.url.split("?")[0]
        host = base.split("//")[1].rstrip("/")
        # Without the token, with a wrong one, or for another host name: refused.
        self.assertEqual(status_of(base), 403)
        self.assertEqual(status_of(base + "?token=0123"), 403)
        self.assertEqual(status_of(self.play.url, {"Host": "rebind.example:" + host.split(":")[1]}), 421)
        self.assertEqual(status_of(self.play.url), 200)

        b = self.browser
        b.call("Page.navigate", url=self.play.url)
        b.wait_for("window.play && window.play.frames > 5")
        b.wait_for("document.getElementById('role').textContent.includes('you control')")

        # Keys move the head: the picture changes and the state says where the head went.
        before_picture, before = self.picture(), self.state()
        b.key("KeyE", True)  # crouch until the table is in view
        b.wait_for("window.play.state.head.position[1] < 1.3")
        b.key("KeyE", False)
        time.sleep(0.3)
        self.assertNotEqual(self.picture(), before_picture)
        self.assertGreater(self.state()["frame"], before["frame"])

        # The right hand through the demo: hand hygiene, the case, then the scissors to the tray.
        # Grip centres are the finger tip's places of the scripted demo less the tip's offset.
        def c(x, y, z):
            return [x - 0.015, y, z - 0.01]

        self._at = c(0.0, 1.4, 0.3)
        self.path([c(-0.4, 1.4, 0.5), c(-0.4, 1.1, 0.5)])
        time.sleep(1.0)
        self.path([c(-0.4, 1.4, 0.5), c(-0.2, 1.4, 0.6), c(-0.2, 1.0, 0.6)])
        time.sleep(0.7)
        self.path([c(-0.2, 1.4, 0.6), c(0.0, 1.4, 0.6), c(0.0, 1.0, 0.6)])
        time.sleep(0.6)
        self.path([c(0.0, 1.4, 0.6)])
        self.press("Space", 0.3)  # close and open: the hand is wide open now
        time.sleep(0.3)
        self.path([[0.0, 1.3, 0.75], [0.0, 1.0, 0.75]])
        time.sleep(0.2)
        b.key("Space", True)  # pinch the scissors
        b.wait_for("window.play.events.some(e => e.kind === 'grab')", 10)
        self.path([[0.0, 1.3, 0.75], [0.4, 1.3, 0.6], [0.4, 1.0, 0.6]], steps=10)
        b.wait_for("window.play.events.some(e => e.kind === 'snap')", 10)
        b.key("Space", False)
        time.sleep(0.5)
        events = b.evaluate("document.getElementById('events').textContent")
        self.assertIn("grab", events)
        self.assertIn("snap", events)
        self.assertIn('"completed":"Scissors"', events)
        if SHOT:
            b.screenshot(SHOT)

        # Quit from the page's button; the session ends and writes the script.
        x, y = b.evaluate("(() => { const r = document.getElementById('quit').getBoundingClientRect();"
                          " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        b.mouse("mousePressed", x, y, button="left", clickCount=1)
        b.mouse("mouseReleased", x, y, button="left", clickCount=1)
        self.assertEqual(self.play.wait(), 0)

        with open(self.play.trace) as f:
            played = f.read()
        kinds = [json.loads(line)["kind"] for line in played.splitlines()]
        self.assertIn("grab", kinds)
        self.assertIn("snap", kinds)
        # Picking the scissors up completed their step of the instruments' gated steps.
        gates = [json.loads(line)["data"] for line in played.splitlines() if json.loads(line)["kind"] == "gate"]
        self.assertTrue(any(g.get("completed") == "Scissors" for g in gates), "the scissors' step is not completed")

        # The recorded script replays headless to the same trace.
        replay = os.path.join(self.work, "replayed.jsonl")
        r = subprocess.run([REHABVR, "run", os.path.join(SCENES, "demo/WoundDressing.json"), "--script",
                            self.play.record, "--trace", replay, "--end-wait", "0", "--outbox",
                            os.path.join(self.work, "outbox2")], capture_output=True, text=True,
                           env=dict(os.environ, XDG_STATE_HOME=self.work))
        # The session was quit before its final report: the stall status.
        self.assertEqual(r.returncode, 4, r.stderr)
        with open(replay) as f:
            replayed = f.read()
        self.assertGreater(len(played.splitlines()), 100)
        self.assertEqual(DATE.sub('"DATE"', played), DATE.sub('"DATE"', replayed))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
