/*
 * Holds the browser side of a play session as one string constant: markup, styles and script
 * together, served as the body of "/". Its script opens the socket with the token taken from its
 * own address, and a "hello" message then decides whether it may send input or just watches. A
 * "frame" message replaces the kept state, and the overlay is redrawn when a picture arrives, from
 * the newest state. The message names and fields here must match what the session's on_message()
 * reads and its frame loop sends, so change both together.
 */
#pragma once
// The page of `rehabvr play` (docs/play.md): the view with the frame number and scene
// time over it, the hands and the object under the pointer marked, and the session
// beside it. Everything goes over one WebSocket ("/play"): pictures as binary
// messages, the frame's state and the session's events as JSON texts, the person's
// keys and mouse back as JSON texts.
#include <string_view>

namespace rehabvr::tools {

// The raw string ends at the first closing parenthesis followed by html and a quote, so the page
// must not contain that sequence. Pointer positions travel as fractions of the view, not pixels:
// 427 on a view 854 wide is sent as 0.5, whatever the picture size. The page remembers the keys it
// reported as down and releases them when the window loses focus, since their keyup would go
// elsewhere and the trainee would walk on. Voice goes out as raw 32-bit floats: a block of 2048
// samples is 8192 bytes, about 46 ms at 44100 Hz.
inline constexpr std::string_view kPlayPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<title>rehabvr play</title>
<style>
body { margin: 0; background: #1e1e1e; color: #eee; font: 14px/1.35 sans-serif; display: flex; }
#left { padding: 8px; }
#stage { position: relative; }
#view, #over { display: block; }
#over { position: absolute; left: 0; top: 0; pointer-events: none; }
#bar { margin-top: 6px; color: #bbb; }
#side { flex: 1; padding: 8px; min-width: 320px; max-height: 100vh; overflow: auto; box-sizing: border-box; }
h2 { font-size: 15px; margin: 10px 0 4px; }
#events div, #log div { white-space: pre-wrap; border-bottom: 1px solid #333; }
.k { color: #8fd; } .warning { color: #fd8; } .error { color: #f88; }
button { margin-right: 6px; }
#controls { color: #aaa; font-size: 12px; }
</style></head>
<body>
<div id="left">
  <div id="stage"><canvas id="view" width="854" height="480"></canvas><canvas id="over" width="854" height="480"></canvas></div>
  <div id="bar"><span id="role">connecting</span> · hand <b id="hand">Right</b> · depth <span id="depth"></span> m
    · <span id="hover">nothing under the pointer</span></div>
  <div id="controls">Double-click the view: mouse look (Esc leaves it). W A S D walk, Q rise, E crouch, R recenter.
    1 / 2 or the middle button: left / right hand. The hand follows the pointer (in mouse look: the centre) at the
    wheel's depth. Hold Space or the left button: close the grip; let go: open it. Hold V: the browser's
    microphone is the trainee's; the buttons below say the scene's sound files.</div>
  <div><button id="focus">Lose focus</button><button id="quit">Quit</button>
    <span id="voice">hold V to speak</span></div>
  <div id="sounds"></div>
</div>
<div id="side">
  <h2>Session</h2>
  <div>Step: <span id="step">-</span></div>
  <div>Minigame: <span id="minigame">-</span></div>
  <div>Instruction: <span id="instruction">-</span></div>
  <h2>Report</h2><pre id="report">-</pre>
  <h2>Events</h2><div id="events"></div>
  <h2>Log</h2><div id="log"></div>
</div>
<script>
"use strict";
const token = new URLSearchParams(location.search).get("token") || "";
const view = document.getElementById("view"), over = document.getElementById("over");
const ctx = view.getContext("2d"), octx = over.getContext("2d");
const $ = id => document.getElementById(id);
let state = null, controlling = false, focused = true, locked = false;
window.play = { frames: 0, state: null, events: [], log: [], ended: false };
const ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/play?token=" +
                         encodeURIComponent(token));
ws.binaryType = "blob";
const send = m => { if (ws.readyState === 1 && controlling) ws.send(JSON.stringify(m)); };
function row(list, text, cls) {
  const d = document.createElement("div");
  d.textContent = text;
  if (cls) d.className = cls;
  list.prepend(d);
  while (list.childNodes.length > 200) list.lastChild.remove();
}
function drawOverlay() {
  octx.clearRect(0, 0, over.width, over.height);
  if (!state) return;
  const W = over.width, H = over.height;
  octx.font = "16px sans-serif";
  octx.fillStyle = "rgba(0,0,0,0.55)"; octx.fillRect(6, 6, 230, 24);
  octx.fillStyle = "#fff";
  octx.fillText("frame " + state.frame + "   t " + state.time.toFixed(3) + " s", 12, 24);
  for (const side of ["Left", "Right"]) {
    const p = state.hands && state.hands[side];
    if (!p) continue;
    octx.strokeStyle = side === state.hand ? "#ffeb3b" : "#90caf9";
    octx.lineWidth = side === state.hand ? 3 : 2;
    octx.beginPath(); octx.arc(p[0] * W, p[1] * H, 14, 0, 2 * Math.PI); octx.stroke();
    octx.fillStyle = octx.strokeStyle; octx.fillText(side[0], p[0] * W - 5, p[1] * H - 18);
  }
  if (state.hover && state.hover.at) {
    const p = state.hover.at;
    octx.strokeStyle = "#ff5252"; octx.lineWidth = 2;
    octx.strokeRect(p[0] * W - 18, p[1] * H - 18, 36, 36);
  }
  if (locked) {
    octx.strokeStyle = "#fff"; octx.lineWidth = 1;
    octx.beginPath(); octx.moveTo(W / 2 - 8, H / 2); octx.lineTo(W / 2 + 8, H / 2);
    octx.moveTo(W / 2, H / 2 - 8); octx.lineTo(W / 2, H / 2 + 8); octx.stroke();
  }
}
function event(e) {
  window.play.events.push(e);
  const d = e.data || {};
  row($("events"), "[" + e.time.toFixed(3) + "] " + e.kind + " " + JSON.stringify(d), "k");
}
// The session as the scene's components hold it after the frame (the runner, its
// instruction clip, the minigame).
function showSession(s) {
  window.play.session = s;
  let step = "-";
  if (s.runner === "element") {
    step = s.element ? "element " + s.element.index + (s.element.name ? " \u201c" + s.element.name + "\u201d" : "") +
      " of " + s.elements + ", " + (s.step ? "step " + s.step + (s.steps.length > 1 ? " (then " +
      s.steps.slice(1).join(", ") + ")" : "") : "every step completed") : (s.waiting ? "waiting for the " + s.waiting : "-");
    if (s.blocked) step += " (blocked)";
  } else if (s.runner === "linear") {
    step = s.entry ? "entry " + s.entry.index + (s.entry.name ? " \u201c" + s.entry.name + "\u201d" : "") + " of " +
      s.entries + (s.entry.unset.length ? ", flags " + s.entry.unset.join(", ") + " not set" : "") :
      "waiting for the " + s.waiting;
  }
  if (s.reported) step += " \u00b7 reported";
  $("step").textContent = step;
  const ins = s.instruction;
  $("instruction").textContent = (ins ? [ins.text, ins.playing && "clip " + ins.clip + " playing"]
    .filter(x => x).join(" \u00b7 ") : "") || "-";
  const m = s.minigame;
  $("minigame").textContent = m ? (m.parts ? "part " + m.part + " of " + m.parts + " \u00b7 " : "") +
    m.countdown.toFixed(1) + " s left" + (m.running ? " (running)" : " (stopped)") +
    (m.counterText !== undefined ? " \u00b7 counter " + m.counterText : "") +
    (m.partsText !== undefined ? " \u00b7 parts " + m.partsText : "") : "-";
}
function logLine(l) {
  window.play.log.push(l);
  row($("log"), "[" + l.time.toFixed(3) + "] " + l.level + ": " + l.text, l.level);
  // The session platform logs each report it sends: its envelope, with the report as a
  // JSON text inside.
  try {
    const envelope = JSON.parse(l.text);
    if (envelope && typeof envelope.reportData === "string") {
      envelope.reportData = JSON.parse(envelope.reportData);
      $("report").textContent = JSON.stringify(envelope, null, 2);
      window.play.report = envelope;
    }
  } catch (e) { /* not a report */ }
}
ws.onmessage = async m => {
  if (typeof m.data !== "string") {
    const bitmap = await createImageBitmap(m.data);
    if (view.width !== bitmap.width) { view.width = over.width = bitmap.width; view.height = over.height = bitmap.height; }
    ctx.drawImage(bitmap, 0, 0);
    bitmap.close();
    window.play.frames++;
    drawOverlay();
    return;
  }
  const msg = JSON.parse(m.data);
  if (msg.t === "hello") {
    controlling = msg.controlling;
    if (msg.sounds) {
      $("sounds").textContent = "";
      for (const name of msg.sounds) {
        const b = document.createElement("button");
        b.textContent = "say " + name; b.dataset.sound = name;
        b.onclick = () => send({ t: "say", file: name });
        $("sounds").append(b);
      }
    }
    $("role").textContent = controlling ? "you control the trainee" : "watching (another page controls)";
    if (msg.voice === false) {
      voiceHeard = false;
      $("voice").textContent = "the page's voice is not heard (rehabvr play --microphone is not browser)";
    }
  } else if (msg.t === "frame") {
    state = msg; window.play.state = msg;
    $("hand").textContent = msg.hand; $("depth").textContent = msg.depth.toFixed(2);
    $("hover").textContent = msg.hover ? "under the pointer: " + msg.hover.node : "nothing under the pointer";
    if (msg.session) showSession(msg.session);
  } else if (msg.t === "event") event(msg);
  else if (msg.t === "log") logLine(msg);
  else if (msg.t === "ended") { window.play.ended = true; $("role").textContent = "the session ended"; }
};
ws.onclose = () => { if (!window.play.ended) $("role").textContent = "disconnected"; };
const held = new Set();
// The microphone: 44100 Hz mono, untouched by the browser's voice processing, sent
// while V is held.
let mic = null, speaking = false, voiceHeard = true;
async function startMic() {
  if (mic) return mic;
  const stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: false,
    noiseSuppression: false, autoGainControl: false, channelCount: 1 } });
  const audio = new AudioContext({ sampleRate: 44100 });
  const source = audio.createMediaStreamSource(stream);
  const node = audio.createScriptProcessor(2048, 1, 1);
  node.onaudioprocess = e => {
    if (speaking && ws.readyState === 1 && controlling) ws.send(new Float32Array(e.inputBuffer.getChannelData(0)));
  };
  source.connect(node); node.connect(audio.destination);
  mic = audio;
  return mic;
}
function voice(on) {
  if (on === speaking || !voiceHeard) return;
  speaking = on;
  $("voice").textContent = on ? "speaking..." : "hold V to speak";
  if (on) startMic().catch(err => { $("voice").textContent = "no microphone: " + err.message; speaking = false; });
  else send({ t: "voice_end" });
}
window.play.voice = voice;
addEventListener("keydown", e => {
  if (e.code === "KeyV" && !e.repeat) voice(true);
  if (e.repeat || e.target.tagName === "BUTTON" && (e.code === "Space" || e.code === "Enter")) return;
  held.add(e.code); send({ t: "key", code: e.code, down: true });
  if (e.code === "Space" || e.code === "Tab") e.preventDefault();
});
addEventListener("keyup", e => {
  if (e.code === "KeyV") voice(false);
  held.delete(e.code); send({ t: "key", code: e.code, down: false });
});
addEventListener("blur", () => { for (const c of held) send({ t: "key", code: c, down: false }); held.clear(); });
view.addEventListener("dblclick", () => view.requestPointerLock());
document.addEventListener("pointerlockchange", () => {
  locked = document.pointerLockElement === view;
  send({ t: "pointer", x: 0.5, y: 0.5, locked });
});
addEventListener("mousemove", e => {
  if (locked) { send({ t: "look", dx: e.movementX, dy: e.movementY }); return; }
  const r = view.getBoundingClientRect();
  if (e.clientX < r.left || e.clientY < r.top || e.clientX > r.right || e.clientY > r.bottom) return;
  send({ t: "pointer", x: (e.clientX - r.left) / r.width, y: (e.clientY - r.top) / r.height, locked: false });
});
view.addEventListener("mousedown", e => {
  if (e.button === 0) send({ t: "grip", close: true });
  if (e.button === 1) { send({ t: "hand", hand: state && state.hand === "Left" ? "Right" : "Left" }); e.preventDefault(); }
});
addEventListener("mouseup", e => { if (e.button === 0) send({ t: "grip", close: false }); });
view.addEventListener("wheel", e => { send({ t: "wheel", dy: e.deltaY }); e.preventDefault(); }, { passive: false });
$("focus").onclick = () => { focused = !focused; send({ t: "focus", focused });
  $("focus").textContent = focused ? "Lose focus" : "Regain focus"; };
$("quit").onclick = () => send({ t: "quit" });
</script>
</body></html>
)html";

}  // namespace rehabvr::tools
