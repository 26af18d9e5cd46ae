/*
 * Runs a scene with a person in a browser page as the trainee and records what they did as a
 * script. prepare() builds the session, connects log and trace to the page's panel and starts the
 * web server last; run() then repeats pacing, taking input, stepping, describing and publishing
 * until the session ends or a stop is requested. Server callbacks store input in a shared
 * structure under input_mutex, and the frame loop turns it into script actions, so write_record()
 * just has to write those actions out. url() and run() need a prepare() that succeeded.
 */
#include "tools/play_session.hpp"

#include <sndfile.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <thread>

#include "host/audio/browser_source.hpp"
#include "host/audio/microphone.hpp"
#include "host/log.hpp"
#include "host/math.hpp"
#include "host/physics/collider.hpp"
#include "host/physics/physics_world.hpp"
#include "host/render/camera.hpp"
#include "host/render/renderer.hpp"
#include "host/runner/say_action.hpp"
#include "host/runner/trainee_script.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "host/xr/xr_rig.hpp"
#include "rehabvr/streaming/Jpeg.hpp"
#include "tools/play_page.hpp"
#include "tools/web_server.hpp"

namespace rehabvr::tools {

namespace {

using host::Quat;
using host::Vec3;
using nlohmann::json;

// A mouse movement of 100 pixels turns the head by 15 degrees.
constexpr double kLookDegreesPerPixel = 0.15;
constexpr double kWalkSpeed = 1.0;   // metres per second of scene time
constexpr double kRiseSpeed = 0.5;
constexpr double kDepthPerWheel = 0.001;  // metres per wheel pixel
constexpr double kCloseGap = 0.03;        // under the grabbables' grab distance
constexpr double kOpenGap = 0.08;
constexpr double kGripSeconds = 0.15;
// Vertical angle in degrees. The pointer's ray and the projection used for an eye without a camera
// both take it, so the two stay in agreement when it changes.
constexpr float kFieldOfView = 60.0f;
// Log lines and events share this limit. A page that connects late gets up to this many earlier
// lines; the page itself keeps 200 rows in each of its two lists.
constexpr std::size_t kPanelLines = 200;
// The page's samples are written to the WAV file and placed on the scene's timeline at this rate
// without conversion. The page records at 44100 Hz, so the two have to be equal or the voice
// changes in pitch and length.
constexpr int kVoiceRate = host::audio::kCaptureRate;

namespace fs = std::filesystem;

// Each of the four 32-bit values is padded to eight hex digits, so the result is 32 characters
// long even when a value starts with zeros.
std::string random_token() {
  std::random_device device;
  std::string out;
  for (int i = 0; i < 4; ++i) out += fmt::format("{:08x}", device());
  return out;
}

json vec(const glm::dvec3& v) { return json::array({v.x, v.y, v.z}); }

// Kinds of trace event the side panel lists (the others are too many to read).
bool panel_event(const std::string& kind) {
  // "log" is among the quiet kinds because log lines reach the panel through the log sink that
  // prepare() adds; listing the trace event too would show them twice.
  static const std::set<std::string> quiet{
      "script",        "trigger_enter", "trigger_exit", "hook",           "component_created",
      "routine_start", "routine_end",   "delayed_call", "animator_state", "log"};
  return quiet.count(kind) == 0;
}

}  // namespace

// State shared by two sides: the server's callbacks (on_open, on_close, on_message, on_audio) and
// the frame loop in run(). What prepare() fills before the server starts, such as scene_sounds,
// browser_mic and the options, is read by the callbacks without a lock and must not change
// afterwards.
struct PlaySession::Impl {
  // Held by reference, so the registry has to outlive the session.
  const host::Registry& registry;
  PlayOptions options;
  std::unique_ptr<host::runner::SessionRunner> runner;
  // Declared after the runner and therefore destroyed before it. Its callbacks refer to this
  // object, so it must have stopped before the other members go.
  std::unique_ptr<WebServer> server;
  // Set by stop() and read by run() once per frame; atomic so that it needs no lock.
  std::atomic<bool> stop_requested{false};
  // The page's microphone (--microphone browser); null for another microphone, whose
  // device the page's voice does not reach.
  host::audio::BrowserSource* browser_mic = nullptr;
  // Set on the server thread when the microphone source refuses samples. The frame loop reports it
  // and clears it in one exchange, so many refusals within a frame give a single message.
  std::atomic<bool> voice_dropped{false};

  // Input from the page (server thread), taken by the frame loop.
  struct Input {
    // A key stays here from its down message to its up message, so walking goes on through frames
    // in which no message arrives.
    std::set<std::string> held;  // key codes held
    // Look and wheel movements add up between frames and are reset when the loop takes them: three
    // moves of 10 pixels within one frame turn the head by 30 pixels' worth.
    double look_x = 0, look_y = 0;
    double wheel = 0;
    double pointer_x = 0.5, pointer_y = 0.5;
    bool locked = false;
    // Never reset once set. Until the first pointer message the hand stays where the scene put it;
    // from then on it is placed anew whenever the head, the depth or the pointer moves.
    bool pointed = false;  // the page moved the pointer or looked around: the hand follows
    bool voice_end = false;
    std::deque<json> events;  // hand, grip, recenter, focus, quit
  };
  // Guards input, controller, peers and panel. to_panel() locks it, and log lines and trace events
  // lead there, so nothing that logs, traces or steps the session may run while it is held: the
  // mutex is not recursive.
  std::mutex input_mutex;
  Input input;
  // Wall-clock moment that corresponds to scene time zero; empty until the first frame.
  std::optional<std::chrono::steady_clock::time_point> pace_origin;
  std::uint64_t controller = 0;  // the peer whose input counts; 0: none
  std::vector<std::shared_ptr<WebSocketPeer>> peers;

  // The person's state, frame loop only.
  glm::dvec3 head_position{0, 1.6, 0};
  // Pose after prepare(), which the recenter key returns to.
  glm::dvec3 start_position{0, 1.6, 0};
  double pitch = 0, yaw = 0, start_pitch = 0, start_yaw = 0;
  // False until the first head action. It makes the first frame send the pose even if nobody
  // moved, so the recording states where the head began.
  bool head_set = false;
  std::string hand = "Right";
  double depth = 0.5;
  // Last target sent for each hand; an equal target is not sent again, which keeps a resting hand
  // from adding an action per frame to the recording.
  std::map<std::string, glm::dvec3> last_hand_target;
  std::map<std::string, std::string> hand_node;        // side -> path of the hand node
  std::map<std::string, glm::dvec3> grip_offset;       // side -> grip centre in tracking space, from the hand
  std::map<std::string, bool> gripped;

  // Sounds: the page's voice, written as WAV files beside the recording, and the
  // scene's own WAV files said through the simulated microphone.
  fs::path sound_dir;
  // Prefix of every sound file written by this session: a recording "run1.json" gives
  // "run1-voice-1.wav".
  std::string sound_stem;
  bool own_sound_dir = false;  // a scratch directory, removed at the end
  std::map<std::string, fs::path> scene_sounds;
  SNDFILE* voice_file = nullptr;
  std::string voice_name;
  // Samples already in the current WAV file, which is the "from" of the next part. voice_next is a
  // different count: the sample on the scene's timeline where the next part may start.
  std::int64_t voice_written = 0;
  std::int64_t voice_next = 0;
  int voice_count = 0;

  // What the page shows beside the view.
  std::deque<json> panel;
  std::vector<std::uint8_t> rgb;
  streaming::JpegEncoder encoder;

  Impl(const host::Registry& r, PlayOptions o) : registry(r), options(std::move(o)) {}

  // The caller holds input_mutex, because the peers list changes on the server thread.
  void broadcast(const std::string& text) {
    for (auto& p : peers) p->send_text(text);
  }

  // Server thread.
  void on_message(const std::shared_ptr<WebSocketPeer>& peer, std::string_view text) {
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object, so
    // the check below drops it like a message without a text "t".
    json m = json::parse(text, nullptr, false);
    if (!m.is_object() || !m.contains("t") || !m["t"].is_string()) return;
    std::lock_guard lock(input_mutex);
    if (peer->id() != controller) return;  // watchers only watch
    const std::string t = m["t"];
    // A missing or non-numeric field counts as 0, which for look and wheel means no movement.
    auto number = [&](const char* k) { return m.contains(k) && m[k].is_number() ? m[k].get<double>() : 0.0; };
    if (t == "key") {
      if (!m.contains("code") || !m["code"].is_string()) return;
      const std::string code = m["code"];
      const bool down = m.value("down", false);
      if (down)
        input.held.insert(code);
      else
        input.held.erase(code);
      // Space is both a held key and a grip: down closes it, up opens it, through the same event
      // as the left mouse button.
      if (code == "Space") input.events.push_back({{"t", "grip"}, {"close", down}});
      if (down && code == "KeyR") input.events.push_back({{"t", "recenter"}});
      if (down && code == "Digit1") input.events.push_back({{"t", "hand"}, {"hand", "Left"}});
      if (down && code == "Digit2") input.events.push_back({{"t", "hand"}, {"hand", "Right"}});
    } else if (t == "look") {
      input.look_x += std::clamp(number("dx"), -500.0, 500.0);
      input.look_y += std::clamp(number("dy"), -500.0, 500.0);
    } else if (t == "pointer") {
      input.pointer_x = std::clamp(number("x"), 0.0, 1.0);
      input.pointer_y = std::clamp(number("y"), 0.0, 1.0);
      input.locked = m.value("locked", false);
      input.pointed = true;
    } else if (t == "wheel") {
      input.wheel += std::clamp(number("dy"), -5000.0, 5000.0);
    } else if (t == "voice_end") {
      input.voice_end = true;
    } else if (t == "grip" || t == "hand" || t == "focus" || t == "quit" || t == "recenter" || t == "say") {
      // Queued in order of arrival, because order matters here: a change of hand followed by a
      // grip must close the new hand. Their fields are checked later, when take_input() handles
      // them.
      input.events.push_back(m);
    }
  }

  void on_audio(const std::shared_ptr<WebSocketPeer>& peer, std::string_view data) {
    {
      // The lock covers just the controller check and is released before the samples are copied
      // and fed, so that sound does not hold up the frame loop's use of the input.
      std::lock_guard lock(input_mutex);
      if (peer->id() != controller) return;
    }
    if (!browser_mic) return;
    // Whole floats only: a message of 10 bytes gives two samples and the last two bytes are
    // ignored. They are copied with memcpy because the message's bytes need not be aligned for
    // float.
    std::vector<float> samples(data.size() / sizeof(float));
    std::memcpy(samples.data(), data.data(), samples.size() * sizeof(float));
    if (!browser_mic->feed(samples)) voice_dropped = true;  // the frame loop does not keep up
  }

  void on_open(const std::shared_ptr<WebSocketPeer>& peer) {
    std::lock_guard lock(input_mutex);
    peers.push_back(peer);
    // The first page to connect controls the trainee; later ones watch until control passes to
    // them in on_close().
    if (controller == 0) controller = peer->id();
    json sounds = json::array();
    for (const auto& [name, path] : scene_sounds) sounds.push_back(name);
    peer->send_text(json{{"t", "hello"},
                         {"controlling", controller == peer->id()},
                         {"width", options.width},
                         {"height", options.height},
                         {"sounds", sounds},
                         {"voice", browser_mic != nullptr}}
                        .dump());
    // Replays the kept log and event lines to the new page. This happens under the same lock that
    // to_panel() takes, so a new line can neither be missed nor arrive twice. Bytes that are not
    // valid UTF-8 are replaced, since dump() would otherwise throw on them.
    for (const auto& line : panel) peer->send_text(line.dump(-1, ' ', false, json::error_handler_t::replace));
  }

  void on_close(const std::shared_ptr<WebSocketPeer>& peer) {
    std::lock_guard lock(input_mutex);
    peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end());
    if (controller == peer->id()) {
      // Peers are kept in order of connection, so control goes to the page that has been connected
      // longest.
      controller = peers.empty() ? 0 : peers.front()->id();
      // Keys of the page that left are up; what it asked for still happens.
      input.held.clear();
      // Ends the leaving page's recording, so that the next controller's voice starts a WAV file
      // of its own.
      input.voice_end = true;
      // A shorter hello than the one in on_open(). The page changes its sound buttons and voice
      // notice only when those fields are present, so it keeps what it already shows.
      if (controller != 0) peers.front()->send_text(json{{"t", "hello"}, {"controlling", true}}.dump());
    }
  }

  void to_panel(json line) {
    // Turned into text before taking the lock, to keep the time under it short.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(input_mutex);
    panel.push_back(std::move(line));
    if (panel.size() > kPanelLines) panel.pop_front();
    broadcast(text);
  }

  // An input as a script action, carried out in the coming frame like one of a file.
  void act(json action) {
    // An action without a handler, or without a script player, is dropped and so does not appear
    // in the recording either.
    host::runner::ScriptPlayer* player = runner->script_player();
    const std::string name = action["action"];
    const auto* handler = runner->actions().find(name);
    if (!handler || !player) return;
    host::runner::ScriptAction a;
    a.at = action["at"];
    a.name = name;
    // The complete JSON is kept with the action because write_record() writes exactly this back as
    // the script.
    a.fields = action;
    a.run = handler->prepare(action);
    player->add(std::move(a));
  }

  host::XrRig* rig() {
    host::World& w = runner->world();
    host::XrRig* r = w.find_component<host::XrRig>();
    return r ? r : w.find_component<host::XrRig>(true);
  }

  void find_hands() {
    host::World& w = runner->world();
    // A hand is found through its two finger nodes and taken to be the thumb's parent, so both
    // fingers must be children of that one node. A side without them gets no entry in hand_node,
    // and take_input() then ignores grips and moves for it.
    for (const auto& [side, thumb, finger] :
         {std::tuple{"Right", "Finger1", "Finger2"}, std::tuple{"Left", "Finger3", "Finger4"}}) {
      host::SceneNode* t = w.find(thumb);
      host::SceneNode* f = w.find(finger);
      if (!t || !f || !t->parent()) continue;
      host::SceneNode& h = *t->parent();
      hand_node[side] = h.path();
      // The grip's centre in the hand, turned into the tracking space (the hand's parent).
      const glm::dvec3 centre = (glm::dvec3(t->local_position()) + glm::dvec3(f->local_position())) * 0.5;
      // Worked out once, with the hand's rotation at the start. Subtracting it from a target puts
      // the point between the fingers there instead of the hand's own origin. Fingers at x -0.02
      // and 0.04 have their centre at 0.01 before the rotation.
      grip_offset[side] = glm::dvec3(glm::mat3_cast(h.local_rotation()) * glm::vec3(centre));
      gripped[side] = false;
    }
  }

  Quat head_rotation() const {
    return host::quat_from_euler(Vec3(static_cast<float>(pitch), static_cast<float>(yaw), 0.0f));
  }

  // The ray through the page's pointer, in the tracking space.
  glm::dvec3 pointer_direction(double u, double v) const {
    // u runs from left to right and v from top to bottom, both 0 to 1, with z pointing forward.
    // The centre (0.5, 0.5) gives (0, 0, 1). At 60 degrees t is about 0.577, so for an 854x480
    // view the right edge has x of about 1.03 before normalizing.
    const double aspect = static_cast<double>(options.width) / options.height;
    const double t = std::tan(glm::radians(static_cast<double>(kFieldOfView)) / 2);
    const glm::dvec3 eye_dir = glm::normalize(glm::dvec3((2 * u - 1) * t * aspect, (1 - 2 * v) * t, 1.0));
    return glm::dvec3(glm::mat3_cast(head_rotation()) * glm::vec3(eye_dir));
  }

  // Waits until the wall clock reaches the coming frame's scene time, so that input
  // that arrives meanwhile goes into that frame. A frame that took too long makes scene
  // time run slower instead of in bigger steps: the pacing origin moves on by what was
  // lost.
  void pace() {
    using clock = std::chrono::steady_clock;
    host::World& world = runner->world();
    // Frame number times duration rather than a running sum, so rounding errors do not build up
    // over a long session. take_input() computes its action times in the same way.
    const double scene_time = static_cast<double>(world.frame()) * world.frame_duration();
    const auto offset = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(scene_time));
    const auto now = clock::now();
    // Example: the coming frame is due 1.0 s after the origin but the clock already shows 1.3 s.
    // The origin moves on by 0.3 s, the sleep below returns at once, and the next frame again gets
    // its full duration instead of a burst of frames catching up.
    if (!pace_origin || now > *pace_origin + offset) pace_origin = now - offset;
    std::this_thread::sleep_until(*pace_origin + offset);
  }

  // Turns this frame's input into actions at the coming frame's scene time.
  void take_input() {
    host::World& world = runner->world();
    const double at = static_cast<double>(world.frame()) * world.frame_duration();
    const double dt = world.frame_duration();
    // A local copy, so that the lock is released before any action is made; act() and the sounds
    // may log, and logging takes the same lock.
    Input in;
    {
      std::lock_guard lock(input_mutex);
      in.held = input.held;
      in.look_x = std::exchange(input.look_x, 0.0);
      in.look_y = std::exchange(input.look_y, 0.0);
      in.wheel = std::exchange(input.wheel, 0.0);
      in.pointer_x = input.pointer_x;
      in.pointer_y = input.pointer_y;
      in.locked = input.locked;
      in.pointed = input.pointed;
      // The local queue is empty, so the swap leaves the shared one empty and each event is
      // handled once.
      in.events.swap(input.events);
      in.voice_end = std::exchange(input.voice_end, false);
    }
    bool head_changed = false;
    // The quit comes after everything else of its frame (the head and hands moved by keys
    // still held, say), so that the recording ends with it, as the session did.
    bool quit = false;
    for (const json& e : in.events) {
      const std::string t = e["t"];
      if (t == "recenter") {
        head_position = start_position;
        pitch = start_pitch;
        yaw = start_yaw;
        head_changed = true;
      } else if (t == "hand" && e.contains("hand") && (e["hand"] == "Left" || e["hand"] == "Right")) {
        hand = e["hand"];
      } else if (t == "grip" && hand_node.count(hand)) {
        const bool close = e.value("close", false);
        // Space and the mouse button can both ask for the same state; just a real change becomes
        // an action. The state is kept per hand.
        if (close != gripped[hand]) {
          gripped[hand] = close;
          act({{"at", at},
               {"action", "grip"},
               {"hand", hand},
               {"gap", close ? kCloseGap : kOpenGap},
               {"duration", kGripSeconds}});
        }
      } else if (t == "focus") {
        act({{"at", at}, {"action", "focus"}, {"focused", e.value("focused", true)}});
      } else if (t == "quit") {
        quit = true;
      } else if (t == "say" && e.contains("file") && e["file"].is_string()) {
        say_scene_sound(at, e["file"]);
      }
    }
    // The samples are taken after voice_end was copied above. The page sends voice_end after its
    // last samples, so when the flag is set they are already there and go into the file before it
    // is closed. The other order could cut off the end of a sentence.
    if (browser_mic) take_voice(at, browser_mic->take(), in.voice_end);
    // Not in the scene's log: the replay of the recording would not have the line.
    if (voice_dropped.exchange(false))
      std::fprintf(stderr, "rehabvr play: the page's voice came faster than the frames took it: a part was dropped\n");
    if (in.look_x != 0 || in.look_y != 0) {
      // The yaw is wrapped into -180 to 180 degrees: 170 plus 15 becomes -175. The pitch stops at
      // 89 degrees, just short of looking straight up or down.
      yaw = std::remainder(yaw + in.look_x * kLookDegreesPerPixel, 360.0);
      pitch = std::clamp(pitch + in.look_y * kLookDegreesPerPixel, -89.0, 89.0);
      head_changed = true;
    }
    glm::dvec3 walk(0.0);
    const double y = glm::radians(yaw);
    // Built from the yaw alone, so looking up or down does not change the walking speed or lift
    // the trainee. A yaw of 0 walks along +z, 90 along +x. Opposite keys cancel out.
    const glm::dvec3 forward(std::sin(y), 0, std::cos(y));
    const glm::dvec3 right(std::cos(y), 0, -std::sin(y));
    if (in.held.count("KeyW")) walk += forward * kWalkSpeed;
    if (in.held.count("KeyS")) walk -= forward * kWalkSpeed;
    if (in.held.count("KeyD")) walk += right * kWalkSpeed;
    if (in.held.count("KeyA")) walk -= right * kWalkSpeed;
    if (in.held.count("KeyQ")) walk.y += kRiseSpeed;
    if (in.held.count("KeyE")) walk.y -= kRiseSpeed;
    if (walk != glm::dvec3(0.0)) {
      // Scaled by the frame's scene duration and not by wall time, so the same keys held for the
      // same number of frames cover the same distance on a slow machine.
      head_position += walk * dt;
      head_changed = true;
    }
    if (head_changed || !head_set) {
      head_set = true;
      act({{"at", at}, {"action", "head"}, {"position", vec(head_position)}, {"rotation", vec({pitch, yaw, 0.0})}});
    }
    // Scrolling by +100 pixels brings the hand 0.1 m closer. The limits keep it between 0.1 and 3
    // m from the eye.
    depth = std::clamp(depth - in.wheel * kDepthPerWheel, 0.1, 3.0);
    if (in.pointed && hand_node.count(hand)) {
      // In mouse look the browser's pointer is locked and has no position of its own, so the hand
      // aims at the centre of the view.
      const double u = in.locked ? 0.5 : in.pointer_x;
      const double v = in.locked ? 0.5 : in.pointer_y;
      const glm::dvec3 centre = head_position + pointer_direction(u, v) * depth;
      // Float precision, as the action reads it back.
      const glm::dvec3 target = glm::dvec3(glm::vec3(centre - grip_offset[hand]));
      auto last = last_hand_target.find(hand);
      if (last == last_hand_target.end() || last->second != target) {
        last_hand_target[hand] = target;
        act({{"at", at}, {"action", "move"}, {"node", hand_node[hand]}, {"space", "tracking"}, {"to", vec(target)}});
      }
    }
    if (quit) act({{"at", at}, {"action", "quit"}});
  }

  // A WAV file of the scene directory, copied beside the recording so that it replays.
  void say_scene_sound(double at, const std::string& name) {
    // The name from the page is just a key into the sounds found by prepare(); an unknown one does
    // nothing.
    auto it = scene_sounds.find(name);
    if (it == scene_sounds.end()) return;
    // Named after the recording: "cough.wav" played into "run1.json" becomes "run1-cough.wav". The
    // action holds this bare name, which is looked up in sound_dir. Saying the same sound again
    // overwrites the copy.
    const std::string copy = fmt::format("{}-{}", sound_stem, it->second.filename().string());
    std::error_code ec;
    fs::copy_file(it->second, sound_dir / copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      runner->world().log().warning(fmt::format("play: cannot copy {}: {}", it->second.string(), ec.message()));
      return;
    }
    act({{"at", at}, {"action", "say"}, {"file", copy}});
  }

  // The page's voice: each part goes on at the end of the one before (or now, after
  // a gap), as a `say` of that part of the hold's WAV file.
  void take_voice(double at, const std::vector<float>& samples, bool end) {
    if (!samples.empty()) {
      if (!voice_file) {
        // Each hold of the key gets its own numbered file, opened when its first samples arrive,
        // so a hold without sound leaves no file.
        voice_name = fmt::format("{}-voice-{}.wav", sound_stem, ++voice_count);
        SF_INFO info{};
        info.samplerate = kVoiceRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        voice_file = sf_open((sound_dir / voice_name).string().c_str(), SFM_WRITE, &info);
        voice_written = 0;
        voice_next = 0;
        if (!voice_file) {
          runner->world().log().warning(
              fmt::format("play: cannot write {}: {}", (sound_dir / voice_name).string(), sf_strerror(nullptr)));
          return;
        }
      }
      const auto n = static_cast<sf_count_t>(samples.size());
      if (sf_write_float(voice_file, samples.data(), n) != n) return;
      // The samples are written through before the action that names them is prepared, as the file
      // stays open while the person goes on speaking.
      sf_write_sync(voice_file);
      // Parts arrive unevenly, so each starts where the last one ended unless the scene is already
      // past that point. At 44100 Hz, a part of 2048 samples at 2.0 s covers samples 88200 to
      // 90248; one taken at 2.01 s still starts at 90248, while one at 3.0 s starts at 132300 and
      // leaves a pause.
      voice_next = std::max(voice_next, static_cast<std::int64_t>(std::llround(at * kVoiceRate)));
      act({{"at", static_cast<double>(voice_next) / kVoiceRate},
           {"action", "say"},
           {"file", voice_name},
           {"from", voice_written},
           {"samples", samples.size()}});
      voice_written += static_cast<std::int64_t>(samples.size());
      voice_next += static_cast<std::int64_t>(samples.size());
    }
    if (end && voice_file) {
      sf_close(voice_file);
      voice_file = nullptr;
    }
  }

  // The centre eye's view point, and what lies under the pointer.
  json draw_and_describe(host::render::ViewPoint& point) {
    host::World& world = runner->world();
    json state{
        {"t", "frame"},         {"frame", world.frame()},
        {"time", world.time()}, {"hand", hand},
        {"depth", depth},       {"head", {{"position", vec(head_position)}, {"rotation", vec({pitch, yaw, 0.0})}}}};
    if (options.describe_session) state["session"] = options.describe_session(world);
    host::XrRig* r = rig();
    // Without a rig the state has no hands and no hover, which the page accepts; point then keeps
    // its initial values.
    if (!r) return state;
    host::SceneNode& eye = r->center_eye();
    const float aspect = static_cast<float>(options.width) / static_cast<float>(options.height);
    if (const auto* camera = eye.get_component<host::render::Camera>()) {
      // The scene's own camera settings are used when the eye has a camera. Otherwise the branch
      // below builds a left-handed view from the eye's pose, with clip depth from -1 to 1.
      point = {camera->view_matrix(), camera->projection_matrix(aspect), eye.position(), camera->backgroundColor};
    } else {
      const glm::mat4 pose = glm::translate(glm::mat4(1.0f), eye.position()) * glm::mat4_cast(eye.rotation());
      point.view = glm::inverse(pose);
      point.projection = glm::perspectiveLH_NO(glm::radians(kFieldOfView), aspect, 0.01f, 1000.0f);
      point.eye = eye.position();
    }
    const glm::mat4 vp = point.projection * point.view;
    auto screen = [&](const Vec3& p) -> json {
      const glm::vec4 c = vp * glm::vec4(p, 1.0f);
      // A point beside or behind the eye has no place on the picture and becomes null, which the
      // page skips. Others become fractions with y pointing down: x 1 at w 2 gives 0.75, and y 1
      // at w 2 gives 0.25.
      if (c.w <= 0.0f) return nullptr;
      return json::array({0.5 + 0.5 * c.x / c.w, 0.5 - 0.5 * c.y / c.w});
    };
    json hands = json::object();
    for (const auto& [side, path] : hand_node) {
      if (host::SceneNode* n = world.find_path(path)) hands[side] = screen(n->position());
    }
    state["hands"] = hands;
    // The object under the pointer: the first collider along its ray that is not a hand's.
    double u = 0.5, v = 0.5;
    {
      std::lock_guard lock(input_mutex);
      if (!input.locked) {
        u = input.pointer_x;
        v = input.pointer_y;
      }
    }
    const glm::mat4 inv = glm::inverse(vp);
    // Takes the pointer back through the projection to the far plane, where clip depth is 1.
    // Dividing by w gives a scene position, and the direction from the eye to it is the ray.
    const glm::vec4 far4 = inv * glm::vec4(static_cast<float>(2 * u - 1), static_cast<float>(1 - 2 * v), 1.0f, 1.0f);
    const Vec3 dir = glm::normalize(Vec3(far4) / far4.w - point.eye);
    Vec3 origin = point.eye;
    float travelled = 0;
    // The held hand follows the pointer and so usually lies on the ray; its colliders are passed
    // over. At most six hits are looked at, so a crowd of hand colliders cannot keep the loop
    // going.
    for (int i = 0; i < 6; ++i) {
      auto hit = world.physics().raycast(origin, dir, 20.0f - travelled);
      if (!hit || !hit->collider) break;
      host::SceneNode& n = hit->collider->node();
      bool of_hand = false;
      for (const auto& [side, path] : hand_node)
        if (n.path().rfind(path, 0) == 0) of_hand = true;
      travelled += hit->distance;
      if (!of_hand) {
        // "at" marks the node's own position rather than the point that was hit, and is null when
        // that position is not in front of the eye.
        state["hover"] = {{"node", n.path()}, {"distance", travelled}, {"at", screen(n.position())}};
        break;
      }
      // Starts again 2 mm behind the hit, so that the same surface is not found once more. The
      // distance travelled includes this step, which keeps the whole search within 20 m.
      origin = hit->point + dir * 0.002f;
      travelled += 0.002f;
    }
    return state;
  }

  void publish(const json& state, const host::render::ViewPoint& point) {
    host::World& world = runner->world();
    auto& renderer = host::render::renderer_of(world);
    std::shared_ptr<const std::string> jpeg;
    // Rendering and encoding happen before the lock is taken, so input keeps arriving meanwhile.
    // When nothing was rendered, the pages still get the frame's state.
    if (renderer.render(point, options.width, options.height, rgb)) {
      const auto bytes = encoder.encode(rgb, {options.width, options.height}, options.jpeg_quality);
      // One shared copy of the picture serves every connected page.
      jpeg = std::make_shared<const std::string>(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::string text = state.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(input_mutex);
    for (auto& p : peers) {
      // The state goes first because the page draws its overlay when the picture arrives.
      p->send_text(text);
      if (jpeg) p->send_picture(jpeg);
    }
  }

  void write_record() {
    // Closed before the scratch directory is removed; a session can end while the person is still
    // speaking.
    if (voice_file) sf_close(voice_file);
    voice_file = nullptr;
    if (own_sound_dir) {
      std::error_code ec;
      fs::remove_all(sound_dir, ec);
    }
    if (options.record_file.empty() || !runner->script()) return;
    std::ofstream out(options.record_file, std::ios::trunc);
    out << "{\"description\": " << json(fmt::format("played in the browser: {}", options.run.scene)).dump()
        << ",\n \"actions\": [\n";
    const auto& actions = runner->script()->actions();
    for (std::size_t i = 0; i < actions.size(); ++i)
      out << "  " << actions[i].fields.dump() << (i + 1 < actions.size() ? ",\n" : "\n");
    out << "]}\n";
    // Closing flushes the stream, so a full disk shows up in the check below and not just a file
    // that could not be opened.
    out.close();
    if (!out) record_error = fmt::format("cannot write the recording {}", options.record_file);
  }
  std::string record_error;
};

PlaySession::PlaySession(const host::Registry& registry, PlayOptions options)
    : impl_(std::make_unique<Impl>(registry, std::move(options))) {}

// The server exists only if prepare() got that far. Its callbacks hold references to the Impl, so
// it is stopped before the members are destroyed.
PlaySession::~PlaySession() {
  if (impl_->server) impl_->server->stop();
}

int PlaySession::prepare(std::ostream& log_out, std::ostream& err_out) {
  Impl& impl = *impl_;
  PlayOptions& o = impl.options;
  std::string web_token;
  if (o.width < 16 || o.height < 16 || o.width > 4096 || o.height > 4096) {
    err_out << "rehabvr play: --size must be 16x16 to 4096x4096 pixels\n";
    return host::runner::kExitBadInput;
  }
  // The person's input is the script: actions are added while the session runs, and a script file
  // from the options is dropped.
  o.run.live_script = true;
  o.run.script_file.clear();
  o.run.realtime = false;  // paced here, before the input is taken (see pace())
  o.run.message_prefix = "rehabvr play: ";
  impl.runner = std::make_unique<host::runner::SessionRunner>(impl.registry, o.run);
  impl.runner->set_output(log_out, err_out);
  web_token = o.token.empty() ? random_token() : o.token;
  if (!o.record_file.empty()) {
    // Found out now, not after the person played.
    if (std::ofstream probe(o.record_file, std::ios::app); !probe) {
      // The probe opens the file for appending, so an existing recording keeps its content until
      // write_record() replaces it.
      err_out << "rehabvr play: cannot write the recording " << o.record_file << ": " << std::strerror(errno) << "\n";
      return host::runner::kExitBadInput;
    }
    const fs::path record(o.record_file);
    // A bare file name has no parent path, and its sounds then go into the working directory.
    impl.sound_dir = record.parent_path().empty() ? fs::path(".") : record.parent_path();
    impl.sound_stem = record.stem().string();
  } else {
    impl.sound_dir = fs::temp_directory_path() / fmt::format("rehabvr-play-{}", web_token.substr(0, 12));
    impl.sound_stem = "play";
    impl.own_sound_dir = true;
    std::error_code ec;
    fs::create_directories(impl.sound_dir, ec);
  }
  // Added before the runner is prepared, with the directory in which this session puts its WAV
  // files, since its say actions name files relative to it.
  impl.runner->actions().add("say", host::runner::say_action(impl.sound_dir.string()));
  // The scene's sounds: WAV files in the scene directory and in the scene's own folder.
  for (const fs::path& dir : {fs::path(o.run.scenes_dir), fs::path(o.run.scenes_dir) / o.run.scene}) {
    std::error_code ec;
    // A directory that cannot be opened gives an empty loop, so a scene without a folder of its
    // own is no error. Where both directories hold the same file name, emplace keeps the first,
    // from the scenes directory.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
      if (entry.is_regular_file(ec) && ext == ".wav")
        impl.scene_sounds.emplace(entry.path().filename().string(), entry.path());
    }
  }
  const int status = impl.runner->prepare();
  if (status != host::runner::kExitOk) return status;
  host::World& world = impl.runner->world();
  // The cast gives null when the microphone is fed by another source; the page then learns from
  // its hello that its voice is not heard.
  if (auto* mic = world.service<host::audio::Microphone>())
    impl.browser_mic = dynamic_cast<host::audio::BrowserSource*>(&mic->source());
  world.log().add_sink([&impl](const host::LogLine& line) {
    impl.to_panel(
        {{"t", "log"}, {"time", line.scene_time}, {"level", host::to_string(line.level)}, {"text", line.text}});
  });
  world.add_trace_listener([&impl](const host::TraceEvent& e) {
    if (panel_event(e.kind)) impl.to_panel({{"t", "event"}, {"time", e.time}, {"kind", e.kind}, {"data", e.data}});
  });
  if (host::XrRig* r = impl.rig()) {
    impl.head_position = glm::dvec3(r->head_position());
    const Vec3 e = host::euler_from_quat(r->head_rotation());
    // The roll is not kept: head actions always send 0 for it, as the mouse cannot tilt the head.
    impl.pitch = e.x;
    impl.yaw = e.y;
    impl.start_position = impl.head_position;
    impl.start_pitch = impl.pitch;
    impl.start_yaw = impl.yaw;
  }
  impl.find_hands();

  WebServerOptions web;
  web.address = o.http_address;
  web.port = o.http_port;
  web.token = web_token;
  web.host_names = o.http_host_names;
  try {
    impl.server = std::make_unique<WebServer>(web);
    impl.server->get("/", [](const WebRequest&) {
      WebResponse r;
      r.content_type = "text/html; charset=utf-8";
      r.body = std::string(kPlayPage);
      // The page's script and styles are inline, so the policy has to permit that; its socket to
      // this same host falls under connect-src.
      r.headers.emplace_back("Content-Security-Policy",
                             "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                             "img-src 'self' blob:; connect-src 'self'");
      return r;
    });
    WebSocketHandlers ws;
    ws.opened = [&impl](const std::shared_ptr<WebSocketPeer>& p) { impl.on_open(p); };
    ws.closed = [&impl](const std::shared_ptr<WebSocketPeer>& p) { impl.on_close(p); };
    ws.text = [&impl](const std::shared_ptr<WebSocketPeer>& p, std::string_view t) { impl.on_message(p, t); };
    ws.binary = [&impl](const std::shared_ptr<WebSocketPeer>& p, std::string_view d) { impl.on_audio(p, d); };
    // Limit for one incoming message, 262144 bytes. A voice block from the page takes 8192, so
    // there is ample room.
    ws.max_message = 256 * 1024;
    impl.server->websocket("/play", std::move(ws));
    // Started once the head pose, hands, sounds and handlers are in place, because a page may
    // connect at once and on_open() reads them.
    impl.server->start();
  } catch (const std::exception& e) {
    err_out << "rehabvr play: " << e.what() << "\n";
    return host::runner::kExitBadInput;
  }
  return host::runner::kExitOk;
}

std::string PlaySession::url() const { return impl_->server->url("/"); }

// Ends the loop at its next check, without a quit action in the recording; quit() is the way to
// have one.
void PlaySession::stop() { impl_->stop_requested = true; }

// Queues the same event as the page's Quit button, so the quit is carried out in a coming frame as
// an action and is recorded.
void PlaySession::quit() {
  std::lock_guard lock(impl_->input_mutex);
  impl_->input.events.push_back({{"t", "quit"}});
}

int PlaySession::run() {
  Impl& impl = *impl_;
  host::runner::SessionRunner& runner = *impl.runner;
  try {
    while (!impl.stop_requested.load()) {
      impl.pace();
      impl.take_input();
      // A false result ends the loop before drawing, so no picture is sent for it.
      if (!runner.step()) break;
      host::render::ViewPoint point;
      const json state = impl.draw_and_describe(point);
      impl.publish(state, point);
    }
  } catch (const std::exception& e) {
    // The error is logged and the code below still runs, so the recording up to this point is
    // written.
    runner.world().log().error(fmt::format("play: {}", e.what()));
  }
  const int status = runner.finish();
  impl.write_record();
  if (!impl.record_error.empty()) {
    runner.world().log().error(impl.record_error);
    std::fprintf(stderr, "rehabvr play: %s\n", impl.record_error.c_str());
  }
  impl.to_panel({{"t", "ended"}, {"status", status}});
  // The last messages reach the page before the server stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  impl.server->stop();
  // A recording that could not be written makes the run fail even if the session itself ended
  // well.
  return impl.record_error.empty() ? status : host::runner::kExitFailure;
}

}  // namespace rehabvr::tools
