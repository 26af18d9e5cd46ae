"""Pictures per second that `rehabvr play` delivers to a page, per bundled scene, and the input
latency: from a key sent to the first picture that shows its effect. The client speaks the page's
WebSocket protocol (python3-websocket), so the browser's own drawing is not counted.

usage: play_bench.py REHABVR SCENES_DIR [--seconds 5] [--cpus 0,1]"""
import argparse
import json
import os
import re
import statistics
import subprocess
import tempfile
import time

import websocket

SCENES = ["demo/WoundDressing.json", "linear/Linear.json", "voice/VoiceQuestions.json",
          "panel_check/PanelCheck.json", "session/session.json", "minigames/Hub.json", "example.json"]


def start(rehabvr, scenes, scene, cpus, work):
    cmd = [rehabvr, "play", os.path.join(scenes, scene), "--end-wait", "0", "--outbox", os.path.join(work, "o")]
    if cpus:
        cmd = ["taskset", "-c", cpus, *cmd]
    env = dict(os.environ, XDG_STATE_HOME=work)
    log = open(os.path.join(work, "log"), "w+")
    proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.DEVNULL, text=True, env=env)
    deadline = time.time() + 60
    while time.time() < deadline:
        log.seek(0)
        m = re.search(r"open http://([^/]+)/\?token=(\w+)", log.read())
        if m:
            return proc, websocket.create_connection(f"ws://{m.group(1)}/play?token={m.group(2)}", timeout=10)
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    raise RuntimeError(f"{scene}: rehabvr play did not start")


def rate(ws, seconds):
    end = time.time() + 1.0
    while time.time() < end:
        ws.recv()
    n, t0 = 0, time.time()
    while time.time() - t0 < seconds:
        if isinstance(ws.recv(), bytes):
            n += 1
    return n / (time.time() - t0)


def latency(ws, trials=20):
    out = []
    for i in range(trials):
        code = "KeyW" if i % 2 == 0 else "KeyS"
        head = None
        while head is None:  # the newest head position
            m = ws.recv()
            if isinstance(m, str) and json.loads(m)["t"] == "frame":
                head = json.loads(m)["head"]["position"]
        sent = time.perf_counter()
        ws.send(json.dumps({"t": "key", "code": code, "down": True}))
        moved = False
        while True:
            m = ws.recv()
            if isinstance(m, str):
                j = json.loads(m)
                if j["t"] == "frame" and j["head"]["position"] != head:
                    moved = True
            elif moved:
                out.append((time.perf_counter() - sent) * 1000)
                break
        ws.send(json.dumps({"t": "key", "code": code, "down": False}))
        time.sleep(0.1)
    return out


def main():
    a = argparse.ArgumentParser()
    a.add_argument("rehabvr")
    a.add_argument("scenes")
    a.add_argument("--seconds", type=float, default=5)
    a.add_argument("--cpus", default="")
    args = a.parse_args()
    print(f"cores: {args.cpus or 'all'}")
    for scene in SCENES:
        with tempfile.TemporaryDirectory() as work:
            proc, ws = start(args.rehabvr, args.scenes, scene, args.cpus, work)
            try:
                fps = rate(ws, args.seconds)
                lat = latency(ws) if scene.startswith("demo") else []
            finally:
                ws.send(json.dumps({"t": "quit"}))
                ws.close()
                proc.wait(30)
        extra = ""
        if lat:
            extra = (f"; key to picture: median {statistics.median(lat):.1f} ms, "
                     f"p90 {sorted(lat)[int(len(lat) * 0.9)]:.1f} ms, max {max(lat):.1f} ms")
        print(f"{scene:32s} {fps:6.1f} pictures/s{extra}", flush=True)


if __name__ == "__main__":
    main()
