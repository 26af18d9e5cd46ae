// The voice module in sessions as `rehabvr run` runs them: a scene file and a trainee
// script written to a directory, the script saying the example's Czech "ano" and "ne"
// into the simulated microphone and switching nodes through `call`; what happened is
// read from the trace (kind `voice`, and the hooks that fired), heard from the first
// frame on (the captures started while the scene loads come before it).
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/audio/microphone.hpp"
#include "host/log.hpp"
#include "host/registry.hpp"
#include "host/runner/session_runner.hpp"
#include "host/world.hpp"
#include "support/temp_dir.hpp"
#include "voice/VoiceModuleHandler.hpp"

namespace rehabvr::voice::testing {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kExample = std::string(REHABVR_SCENES_DIR) + "/voice/VoiceQuestions";

// A voice event of the trace: "node event" ("Voice1 answer ANO", "Voice2 capture shared").
struct VoiceEvent {
  double time;
  std::string node;
  json data;
  std::string text() const {
    std::string s = node + " " + data["event"].get<std::string>();
    if (data["event"] == "answer") s += " " + (data["answer"].is_string() ? data["answer"].get<std::string>() : "-");
    if (data["event"] == "capture") s += data["shared"].get<bool>() ? " shared" : " new";
    return s;
  }
};

class VoiceSession : public ::testing::Test {
 protected:
  VoiceSession() {
    register_all_components(registry);
    for (const char* f : {"ano.wav", "ne.wav"})
      std::filesystem::copy_file(kExample + "/" + f, dir / f, std::filesystem::copy_options::overwrite_existing);
  }
  ~VoiceSession() override {
    if (runner) runner->finish();
  }

  // Writes Voice.json (the nodes) and trainee.json (the actions), runs to `until`
  // (calling `each_frame` after every frame).
  void run(json nodes, json actions, double until, const std::function<void()>& each_frame = {}) {
    dir.write("Voice.json", json{{"nodes", std::move(nodes)}}.dump(1));
    dir.write("trainee.json", json{{"actions", std::move(actions)}}.dump(1));
    host::runner::RunOptions o;
    o.scene = "Voice";
    o.scenes_dir = dir.path().string();
    o.script_file = dir / "trainee.json";
    o.outbox_dir = dir / "outbox";
    o.until = until;
    runner = std::make_unique<host::runner::SessionRunner>(registry, o);
    runner->set_output(out, err);
    ASSERT_EQ(runner->prepare(), host::runner::kExitOk) << err.str();
    runner->world().add_trace_listener([this](const host::TraceEvent& e) {
      if (e.kind == "voice" && e.data["event"] != "threshold" && e.data.contains("node"))
        events.push_back({e.time, e.data["node"], e.data});
      if (e.kind == "hook") hooks.push_back(e.data["hook"]);
    });
    while (runner->step())
      if (each_frame) each_frame();
  }
  host::World& world() { return runner->world(); }
  std::vector<std::string> texts(double from = 0, double to = 1e9) const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.time >= from && e.time < to) out.push_back(e.text());
    return out;
  }
  const VoiceEvent* find(const std::string& text, double from = 0) const {
    for (const auto& e : events)
      if (e.time >= from && e.text() == text) return &e;
    return nullptr;
  }
  std::size_t hooks_named(const std::string& part) const {
    return static_cast<std::size_t>(std::count_if(
        hooks.begin(), hooks.end(), [&](const std::string& h) { return h.find(part) != std::string::npos; }));
  }
  std::vector<std::string> log_lines(host::LogLevel level) { return world().log().texts(level); }

  static json handler(const std::string& name, bool active = true, const json& more = json::array()) {
    json components = json::array({{{"type", "VoiceModuleHandler"}}});
    for (const auto& c : more) components.push_back(c);
    return {{"name", name}, {"active", active}, {"components", components}};
  }
  static json marker(const std::string& name) { return {{"name", name}, {"active", false}}; }
  static json show(const std::string& name) {
    return json::array({{{"target", name}, {"operation", "SetActive"}, {"arg", true}}});
  }
  static json call(double at, const std::string& node, bool active) {
    return {{"at", at}, {"action", "call"}, {"node", node}, {"operation", "SetActive"}, {"arg", active}};
  }
  static json say(double at, const std::string& file, double gain = 1.0) {
    return {{"at", at}, {"action", "say"}, {"file", file}, {"gain", gain}};
  }
  static json quiet_room() { return {{"at", 0.0}, {"action", "say"}, {"noise", 0.002}}; }

  host::Registry registry;
  test_support::TempDir dir;
  std::ostringstream out, err;
  std::unique_ptr<host::runner::SessionRunner> runner;
  std::vector<VoiceEvent> events;
  std::vector<std::string> hooks;
};

// Voice2 is switched on while Voice1 records an "ano": it joins Voice1's capture, which
// goes on, and Voice1 answers. Later both hear the same "ne", each with its own
// threshold and recording; switching Voice1 off leaves Voice2 listening; the last one
// off ends the capture.
TEST_F(VoiceSession, TwoHandlersShareOneCaptureEachWithItsOwnRecording) {
  json react2 = {{"type", "ReactOnVoice"}, {"voiceModuleHandler", "Voice2"}};
  run({handler("Voice1"),
       {{"name", "React1"},
        {"components", json::array({{{"type", "ReactOnVoice"}, {"voiceModuleHandler", "Voice1"}}})}},
       handler("Voice2", false, json::array({react2}))},
      {quiet_room(), say(4.0, "ano.wav"), call(4.6, "Voice2", true), say(9.0, "ne.wav"), call(12.0, "Voice1", false),
       say(13.0, "ano.wav"), call(16.0, "Voice2", false)},
      17.0);
  const VoiceEvent* joined = find("Voice2 capture shared");
  ASSERT_NE(joined, nullptr) << ::testing::PrintToString(texts());
  EXPECT_NEAR(joined->time, 4.6, 0.02);
  // Voice1's recording went on through the join: one capture was started, one answer given.
  EXPECT_THAT(texts(0, 8), ElementsAre("Voice1 start", "Voice2 capture shared", "Voice1 stop", "Voice1 answer ANO"));
  EXPECT_LT(find("Voice1 start")->time, 4.6);
  EXPECT_EQ(find("Voice1 answer ANO")->data["classified"], 25000);
  // Both hear the "ne", and each answers from its own recording.
  EXPECT_THAT(texts(8, 12), ::testing::UnorderedElementsAre("Voice1 start", "Voice2 start", "Voice1 stop",
                                                            "Voice2 stop", "Voice1 answer NE", "Voice2 answer NE"));
  // Voice1 off: Voice2 still hears, on the same capture.
  EXPECT_THAT(texts(12, 17), ElementsAre("Voice2 start", "Voice2 stop", "Voice2 answer ANO"));
  auto* mic = world().service<host::audio::Microphone>();
  ASSERT_NE(mic, nullptr);
  EXPECT_FALSE(mic->is_recording());  // the last one off ended it
  for (const char* n : {"Voice1", "Voice2"})
    EXPECT_EQ(world().find_any(n)->get_component<VoiceModuleHandler>()->recordedClip, nullptr) << n;
  EXPECT_THAT(log_lines(host::LogLevel::Warning), IsEmpty());
  EXPECT_THAT(log_lines(host::LogLevel::Error), IsEmpty());
}

// The stop hook switches the handler off and on: each recording stops once, with a
// whole window, and is answered; the next capture hears the next answer.
TEST_F(VoiceSession, HandlerRestartedInItsOwnStopHookEndsTheRecordingOnceAndStartsClean) {
  json react = {{"type", "ReactOnVoice"},
                {"voiceModuleHandler", "Voice"},
                {"OnMicStopEvent", json::array({{{"target", "Voice"}, {"operation", "SetActive"}, {"arg", false}},
                                                {{"target", "Voice"}, {"operation", "SetActive"}, {"arg", true}}})},
                {"OnYesEvent", show("Yes")},
                {"OnNoEvent", show("No")}};
  run({handler("Voice"), {{"name", "React"}, {"components", json::array({react})}}, marker("Yes"), marker("No")},
      {quiet_room(), say(4.0, "ano.wav"), say(9.0, "ne.wav")}, 12.0);
  EXPECT_THAT(texts(), ElementsAre("Voice start", "Voice stop", "Voice capture new", "Voice answer ANO", "Voice start",
                                   "Voice stop", "Voice capture new", "Voice answer NE"));
  EXPECT_EQ(hooks_named("OnMicStopEvent"), 2u);
  for (const auto& e : events)
    if (e.data["event"] == "stop") {
      EXPECT_GT(e.data["recorded"].get<int>(), 0);
      EXPECT_EQ(e.data["samples"].get<int>(), e.data["recorded"].get<int>() + 10000);
      EXPECT_EQ(e.data["endIndex"].get<int>() - e.data["startIndex"].get<int>(), e.data["samples"].get<int>());
    }
  EXPECT_TRUE(world().find("Yes"));
  EXPECT_TRUE(world().find("No"));
  EXPECT_THAT(log_lines(host::LogLevel::Error), IsEmpty());
}

// Switched off and on mid-recording: the capture restarts, and the trace tells the
// dropped recording's stop and that it has no answer.
TEST_F(VoiceSession, RecordingDroppedByARestartedCaptureIsTracedAsAStopWithoutAnswer) {
  json react = {{"type", "ReactOnVoice"}, {"voiceModuleHandler", "Voice"}, {"OnMicStopEvent", show("Stopped")}};
  run({handler("Voice"), {{"name", "React"}, {"components", json::array({react})}}, marker("Stopped")},
      {quiet_room(), say(4.0, "ano.wav"), call(4.3, "Voice", false), call(4.4, "Voice", true)}, 7.0);
  EXPECT_THAT(texts(), ElementsAre("Voice start", "Voice capture new", "Voice stop", "Voice answer -"));
  const VoiceEvent* stop = find("Voice stop");
  ASSERT_NE(stop, nullptr);
  EXPECT_NEAR(stop->time, 4.4, 0.02);
  EXPECT_EQ(stop->data["recorded"].get<int>() + 10000, stop->data["samples"].get<int>());
  EXPECT_NEAR(stop->data["recorded"].get<int>() / 44100.0, 4.3 - find("Voice start")->time, 0.02);
  EXPECT_EQ(find("Voice answer -")->data["reason"], "capture restarted");
  EXPECT_EQ(hooks_named("OnMicStopEvent"), 1u);
  EXPECT_TRUE(world().find("Stopped"));
}

// An "ano" said at double gain before the first threshold renewal: the microphone clips
// at full scale, so no sample exceeds the starting threshold of 1 and nothing is
// recorded until the threshold is renewed at 2 s; said again later, it is answered.
TEST_F(VoiceSession, LoudVoiceIsClippedAndStartsNothingBeforeTheFirstRenewal) {
  run({handler("Voice"),
       {{"name", "React"}, {"components", json::array({{{"type", "ReactOnVoice"}, {"voiceModuleHandler", "Voice"}}})}}},
      {quiet_room(), say(0.5, "ano.wav", 2.0), say(4.0, "ano.wav", 2.0)}, 7.0);
  EXPECT_THAT(texts(), ElementsAre("Voice start", "Voice stop", "Voice answer ANO"));
  EXPECT_GT(find("Voice start")->time, 4.0);
}

// A disabled handler holds no capture: the microphone is off until it is enabled again.
TEST_F(VoiceSession, DisabledHandlerHoldsNoCapture) {
  run({handler("Voice"),
       {{"name", "React"}, {"components", json::array({{{"type", "ReactOnVoice"}, {"voiceModuleHandler", "Voice"}}})}}},
      {{{"at", 0.0}, {"action", "say"}, {"noise", 0.02}},
       call(1.0, "Voice", false),
       call(40.0, "Voice", true),
       say(43.0, "ano.wav")},
      46.0, [this] {
        const double t = world().time();
        if (t > 1.1 && t < 39.9) {
          // Switched off: nothing captured, nothing held.
          EXPECT_FALSE(world().service<host::audio::Microphone>()->is_recording()) << t;
          EXPECT_EQ(world().find_any("Voice")->get_component<VoiceModuleHandler>()->recordedClip, nullptr) << t;
        }
      });
  EXPECT_THAT(texts(), ElementsAre("Voice capture new", "Voice start", "Voice stop", "Voice answer ANO"));
  EXPECT_NEAR(events[0].time, 40.0, 0.02);
  auto* h = world().find("Voice")->get_component<VoiceModuleHandler>();
  ASSERT_NE(h->recordedClip, nullptr);
  EXPECT_NEAR(static_cast<double>(h->recordedClip->captured()) / 44100.0, 6.0, 0.02);
}

}  // namespace
}  // namespace rehabvr::voice::testing
