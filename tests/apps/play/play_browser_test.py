"""rehabvr play in headless Chromium: the token, pictures that follow the keys, the demo
driven by key and mouse to grab the scissors and snap them on the tray and on to its report
(trace and panel),
the panel's session state read from the runner, Ctrl-C and SIGTERM ending as Quit, and
the recorded script replayed headless to the same trace, byte for byte (both runs with
the same --start-time).

usage: play_browser_test.py REHABVR SCENES_DIR [SCREENSHOT.png]"""
import json
import math
import os
import re
import shutil
import signal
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
START = "2027-01-04T09:30:00+01:00"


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
                                      os.path.join(work, "outbox"), "--start-time", START],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.errors = []
        self.error_reader = threading.Thread(target=lambda: self.errors.extend(self.proc.stderr), daemon=True)
        self.error_reader.start()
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
        self.error_reader.join(10)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status

    def played(self):
        with open(self.trace) as f:
            return f.read()


def replayed_trace(test, scene, play, work, status=0):
    """The recording run headless with the page's microphone device and the same start time.
    A session quit before its final report ends with the stall status 4."""
    replay = os.path.join(work, "replayed.jsonl")
    r = subprocess.run([REHABVR, "run", os.path.join(SCENES, scene), "--script", play.record, "--trace", replay,
                        "--end-wait", "0", "--outbox", os.path.join(work, "outbox2"), "--microphone", "browser",
                        "--start-time", START], capture_output=True, text=True,
                       env=dict(os.environ, XDG_STATE_HOME=work))
    test.assertEqual(r.returncode, status, r.stderr)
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


class PlayCase(unittest.TestCase):
    """A play process and a browser on its page, both ended with the test."""

    def tearDown(self):
        self.browser.close()
        if self.play.proc.poll() is None:
            self.play.proc.kill()
            self.play.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class VoiceInBrowser(PlayCase):
    """The bundled voice scene answered by the browser's (fake) microphone and by a scene sound's button."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="play-voice-")
        self.play = Play("voice/VoiceQuestions.json", self.work)
        yes = os.path.join(SCENES, "voice/VoiceQuestions/ano.wav")
        self.browser = Browser(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                                f"--use-file-for-fake-audio-capture={yes}%noloop",
                                "--autoplay-policy=no-user-gesture-required"])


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
        # The report's date is the session's start time moved on by scene time, in both runs.
        self.assertIn("2027-01-04", json.dumps(report))
        replayed = replayed_trace(self, "voice/VoiceQuestions.json", self.play, self.work)
        self.assertEqual(played, replayed)


class PlayInBrowser(PlayCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="play-test-")
        self.play = Play("demo/WoundDressing.json", self.work)
        self.browser = Browser()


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
        # The wheel turns by what is still missing; headless Chromium on a busy machine now and
        # then drops a small wheel event before the page sees it, so a wheel that changed nothing
        # is turned again, as a person would.
        try:
            for attempt in range(5):
                self.browser.mouse("mouseWheel", x, y, deltaX=0, deltaY=(self.state()["depth"] - depth) / 0.001)
                if attempt == 0:
                    self.browser.mouse("mouseMoved", x, y)
                try:
                    self.browser.wait_for(f"Math.abs(window.play.state.depth - {depth}) < 0.002", 3)
                    return
                except AssertionError:
                    pass
            raise AssertionError(f"the hand's depth did not reach {depth}")
        except AssertionError:
            print("state", self.state(), "at", x, y, "rect", left, top, w, h, "role",
                  self.browser.evaluate("document.getElementById('role').textContent"), file=sys.stderr)
            print("play's standard error:", "".join(self.play.errors[-20:]), file=sys.stderr)
            print("play's output:", "".join(self.play.output[-20:]), file=sys.stderr)
            raise

    def path(self, points, steps=6, pause=0.03):
        last = self._at if hasattr(self, "_at") else points[0]
        for p in points:
            for i in range(1, steps + 1):
                self.point_at([last[k] + (p[k] - last[k]) * i / steps for k in range(3)])
                time.sleep(pause)
            last = p
        self._at = last

    def dwell(self, seconds):
        """Waits for this much scene time: a hand that stays in a volume stays there for the
        scene's seconds, which run slower than the wall clock's on a busy machine."""
        until = self.state()["time"] + seconds
        self.browser.wait_for(f"window.play.state.time >= {until}", 30 + 10 * seconds)

    def press(self, code, seconds=0.0):
        self.browser.key(code, True)
        self.dwell(seconds)
        self.browser.key(code, False)

    def test_token_keys_grab_snap_report_record_and_replay(self):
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
        self.assertEqual(b.evaluate("document.getElementById('voice').textContent"), "hold V to speak")

        # Keys move the head: the picture changes and the state says where the head went.
        before_picture, before = self.picture(), self.state()
        b.key("KeyE", True)  # crouch until the table is in view
        b.wait_for("window.play.state.head.position[1] < 1.3")
        b.key("KeyE", False)
        self.dwell(0.3)
        self.assertNotEqual(self.picture(), before_picture)
        self.assertGreater(self.state()["frame"], before["frame"])

        # The right hand through the demo: hand hygiene, the case, then the scissors to the tray.
        # Grip centres are the finger tip's places of the scripted demo less the tip's offset.
        def c(x, y, z):
            return [x - 0.015, y, z - 0.01]

        self._at = c(0.0, 1.4, 0.3)
        self.path([c(-0.4, 1.4, 0.5), c(-0.4, 1.1, 0.5)])
        self.dwell(1.0)
        self.path([c(-0.4, 1.4, 0.5), c(-0.2, 1.4, 0.6), c(-0.2, 1.0, 0.6)])
        self.dwell(0.7)
        self.path([c(-0.2, 1.4, 0.6), c(0.0, 1.4, 0.6), c(0.0, 1.0, 0.6)])
        self.dwell(0.6)
        self.path([c(0.0, 1.4, 0.6)])
        self.press("Space", 0.3)  # close and open: the hand is wide open now
        self.dwell(0.3)
        self.path([[0.0, 1.3, 0.75], [0.0, 1.0, 0.75]])
        self.dwell(0.2)
        b.key("Space", True)  # pinch the scissors
        b.wait_for("window.play.events.some(e => e.kind === 'grab')", 10)
        self.path([[0.0, 1.3, 0.75], [0.4, 1.3, 0.6], [0.4, 1.0, 0.6]], steps=10)
        b.wait_for("window.play.events.some(e => e.kind === 'snap')", 10)
        b.key("Space", False)
        self.dwell(0.5)
        events = b.evaluate("document.getElementById('events').textContent")
        self.assertIn("grab", events)
        self.assertIn("snap", events)
        self.assertIn('"completed":"Scissors"', events)
        # The panel's step is the runner's own state: an element and the steps it waits for.
        session = b.evaluate("window.play.session")
        self.assertEqual(session["runner"], "element")
        self.assertNotIn("Scissors", session.get("steps", []))
        self.assertIn(f"element {session['element']['index']}", b.evaluate("document.getElementById('step').textContent"))
        if SHOT:
            b.screenshot(SHOT)

        # Dressing: the finger into the forearm's volume ends the procedure; the report follows
        # the final clip, and the panel shows it decoded and the runner as reported.
        self.path([[0.4, 1.3, 0.6], c(0.25, 1.4, 1.0), c(0.25, 0.9, 1.0)], steps=8)
        b.wait_for("window.play.events.some(e => e.kind === 'step_completed' && e.data.step === 'Bandage')", 10)
        self.path([c(0.25, 1.4, 1.0)])
        b.wait_for("window.play.report !== undefined", 30)
        report = b.evaluate("window.play.report")
        self.assertEqual(report["reportData"]["Mistakes"][0]["sceneName"], "WoundDressing")
        self.assertIn("2027-01-04", json.dumps(report))
        self.assertIn("successRate", b.evaluate("document.getElementById('report').textContent"))
        b.wait_for("window.play.session.reported === true", 10)
        self.assertIn("reported", b.evaluate("document.getElementById('step').textContent"))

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

        ended = [json.loads(line)["data"] for line in played.splitlines() if json.loads(line)["kind"] == "session_ended"]
        self.assertEqual([e["completed"] for e in ended], [True])
        # The recorded script replays headless to the same trace.
        replayed = replayed_trace(self, "demo/WoundDressing.json", self.play, self.work)
        self.assertGreater(len(played.splitlines()), 100)
        self.assertEqual(played, replayed)

    def test_a_reloaded_page_controls_the_same_session_again(self):
        b = self.browser
        b.call("Page.navigate", url=self.play.url)
        b.wait_for("document.getElementById('role').textContent.includes('you control')")
        b.wait_for("window.play.state && window.play.state.frame > 5")
        frame = self.state()["frame"]
        b.call("Page.reload")
        # The same session goes on (frames count on), and the reloaded page controls it.
        b.wait_for(f"window.play && window.play.state && window.play.state.frame > {frame}")
        b.wait_for("document.getElementById('role').textContent.includes('you control')")
        y = self.state()["head"]["position"][1]
        b.key("KeyE", True)
        b.wait_for(f"window.play.state.head.position[1] < {y - 0.05}")
        b.key("KeyE", False)
        b.evaluate("document.getElementById('quit').click()")
        self.assertEqual(self.play.wait(), 0)


class StopsBySignal(unittest.TestCase):
    """Ctrl-C and SIGTERM end the session as the page's Quit: a quit action in the recording, the quit
    lifecycle, the recording replaying to the same trace; a second signal ends at once. Also the
    session state beside the view, read from the demo's runner."""

    def start(self, scene="demo/WoundDressing.json", microphone="browser"):
        import websocket
        self.work = tempfile.mkdtemp(prefix="play-signal-")
        self.addCleanup(shutil.rmtree, self.work, True)
        play = Play(scene, self.work, microphone)
        self.addCleanup(lambda: play.proc.poll() is None and (play.proc.kill(), play.proc.wait()))
        hostport = play.url.split("//")[1].split("/")[0]
        ws = websocket.create_connection(f"ws://{hostport}/play?" + play.url.split("?")[1], timeout=10)
        self.addCleanup(ws.close)
        return play, ws

    @staticmethod
    def frame(ws):
        return OneControls.next_of(ws, "frame")

    def crouch(self, ws, release=True):
        """Some input to record: the head goes down a little (and on, while the key is not let go)."""
        y = self.frame(ws)["head"]["position"][1]
        ws.send(json.dumps({"t": "key", "code": "KeyE", "down": True}))
        while self.frame(ws)["head"]["position"][1] > y - 0.1:
            pass
        if release:
            ws.send(json.dumps({"t": "key", "code": "KeyE", "down": False}))

    def test_a_signal_quits_as_the_page_does(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                play, ws = self.start()
                self.assertTrue(OneControls.next_of(ws, "hello")["voice"])
                first = self.frame(ws)["session"]
                # The demo's element/step runner, read from the component: the start clip plays first.
                self.assertEqual(first["runner"], "element")
                self.assertEqual(first["waiting"], "start clip")
                self.assertEqual(first["instruction"]["clip"], "intro-cs")
                self.assertTrue(first["instruction"]["playing"])
                self.assertIn("text", first["instruction"])  # the scene's Instructions label
                self.assertGreater(first["elements"], 1)
                # The key is still held when the signal comes: the quit frame moves the head too,
                # and the quit is still the recording's last action.
                self.crouch(ws, release=False)
                play.proc.send_signal(sig)
                self.assertEqual(play.wait(), 0, "".join(play.errors))
                self.assertIn(f"{sig.name}: quitting after this frame", "".join(play.errors))
                with open(play.record) as f:
                    actions = json.load(f)["actions"]
                self.assertEqual(actions[-1]["action"], "quit")
                self.assertIn("head", [a["action"] for a in actions])
                played = play.played()
                self.assertEqual(json.loads(played.splitlines()[-1])["kind"], "quit")
                self.assertEqual(played, replayed_trace(self, "demo/WoundDressing.json", play, self.work, status=4))

    def test_the_minigame_hub_state_is_read_from_its_components(self):
        play, ws = self.start("minigames/Hub.json", microphone="simulated")
        # Another microphone than the page's: the page is told its voice is not heard.
        self.assertFalse(OneControls.next_of(ws, "hello")["voice"])
        s = self.frame(ws)["session"]
        self.assertEqual(s["minigame"], {"countdown": 30.0, "running": False, "onTime": "Stihl", "part": 0,
                                         "parts": 2, "counterText": "01:30", "partsText": "1/3"})
        self.assertEqual(s["instruction"], {"clip": "start_cs", "playing": True})
        while "element" not in s:  # the start clip ends, the first element begins
            s = self.frame(ws)["session"]
        self.assertEqual(s["element"], {"index": 0, "name": "Welcome", "completed": 0})
        self.assertEqual(s["steps"], ["Ready", "Stay"])
        self.assertFalse(s["instruction"]["playing"])
        play.proc.send_signal(signal.SIGINT)
        self.assertEqual(play.wait(), 0)

    def test_a_second_signal_ends_at_once(self):
        play, ws = self.start()
        self.frame(ws)
        play.proc.send_signal(signal.SIGTERM)
        end = time.time() + 10
        while "quitting after this frame" not in "".join(play.errors) and time.time() < end:
            time.sleep(0.005)
        play.proc.send_signal(signal.SIGTERM)
        self.assertEqual(play.wait(), -signal.SIGTERM)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
