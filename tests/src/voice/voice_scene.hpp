#pragma once
// Voice scenes read from scene files and run by a real World with the simulated
// microphone: the test says sounds at scene times, the frames deliver them in sample
// time, and the hooks of ReactOnVoice call Probe.Hit(label), which writes down the
// label with the frame's time and the capture position.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/audio/microphone.hpp"
#include "host/audio/simulated_source.hpp"
#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "support/component_world.hpp"
#include "voice/ReactOnVoice.hpp"
#include "voice/VoiceModuleHandler.hpp"
#include "yesno/signals.hpp"

namespace rehabvr::voice::testing {

using json = nlohmann::json;
using host::audio::Microphone;
using host::audio::SimulatedSource;

class Probe : public host::Component {
 public:
  static constexpr const char* kTypeName = "Probe";
  static void bind(host::Binder<Probe>& b) { b.op("Hit", &Probe::Hit); }
  struct Call {
    std::string label;
    double time;
    std::int64_t captured;  // samples captured when the hook fired
  };
  std::vector<Call> calls;
  void Hit(std::string label) {
    auto* mic = world().service<Microphone>();
    const std::int64_t captured = mic && mic->clip() ? mic->clip()->captured() : -1;
    calls.push_back({std::move(label), time(), captured});
  }
};

inline json hit(const char* label) {
  return json::array({{{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", label}}});
}

// A ReactOnVoice on its own node, relaying every event as "<prefix>yes", "<prefix>no",
// "<prefix>start", "<prefix>stop".
inline json reactor(const std::string& name, const std::string& prefix = "", const std::string& handler = "Voice") {
  return {{"name", name},
          {"components", json::array({{{"type", "ReactOnVoice"},
                                       {"voiceModuleHandler", handler},
                                       {"OnYesEvent", hit((prefix + "yes").c_str())},
                                       {"OnNoEvent", hit((prefix + "no").c_str())},
                                       {"OnMicStartEvent", hit((prefix + "start").c_str())},
                                       {"OnMicStopEvent", hit((prefix + "stop").c_str())}}})}};
}

inline json handler_node(json fields = json::object(), const std::string& name = "Voice") {
  json c = {{"type", "VoiceModuleHandler"}};
  for (auto& [k, v] : fields.items()) c[k] = v;
  return {{"name", name}, {"components", json::array({c})}};
}

// A spoken "yes" and "no" as the classifier hears them: two short 620 Hz bursts, or
// one long one, from the first sample on.
inline std::vector<float> yes_sound(double amplitude = 1.0) {
  return yesno_test::ToFloat(yesno_test::Bursts(22050, {{0.0, 0.12}, {0.2, 0.32}}, amplitude));
}
inline std::vector<float> no_sound(double amplitude = 1.0) {
  return yesno_test::ToFloat(yesno_test::Bursts(22050, {{0.0, 0.3}}, amplitude));
}
// `seconds` of a steady signal whose every sample has the magnitude `level`.
inline std::vector<float> steady(double seconds, float level) {
  std::vector<float> s(static_cast<std::size_t>(std::lround(seconds * 44100)));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i % 2 ? -level : level);
  return s;
}

// Frames of `seconds`, one physics step each.
inline host::WorldSettings frames_of(double seconds) { return test_support::one_step_per_frame(seconds); }

class VoiceScene : public ::testing::Test {
 protected:
  explicit VoiceScene(double frame_duration = 0.02, bool with_microphone = true)
      : registry(test_support::registry_with<Probe>()),
        world(&registry, frames_of(frame_duration)),
        files(registry, ".") {
    if (with_microphone) {
      mic = std::make_unique<Microphone>(std::make_unique<SimulatedSource>());
      world.provide<Microphone>(mic.get());
      world.add_frame_begin([this] { mic->update(world.time()); });
    }
  }
  ~VoiceScene() override {
    world.shutdown();
    world.provide<Microphone>(nullptr);
  }

  // Loads the nodes (plus the Probe); the components are enabled at once.
  void load(json nodes) {
    nodes.push_back({{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}});
    const auto errors = files.load_text(world, json{{"nodes", nodes}}.dump(), "voice.json");
    std::string all;
    for (const auto& e : errors) all += e + "\n";
    ASSERT_TRUE(errors.empty()) << all;
  }

  host::SceneNode& node(const std::string& path) {
    host::SceneNode* n = world.find_path(path);
    if (!n) throw std::runtime_error("no node " + path);
    return *n;
  }
  VoiceModuleHandler& handler(const std::string& path = "Voice") {
    auto* h = node(path).get_component<VoiceModuleHandler>();
    if (!h) throw std::runtime_error("no handler on " + path);
    return *h;
  }
  SimulatedSource& room() { return static_cast<SimulatedSource&>(mic->source()); }
  void say(double at, std::vector<float> samples) { room().say(at, std::move(samples)); }

  // Steps frames until the frame at scene time `t` has run.
  void run_to(double t) {
    while (world.time() < t - 1e-9) world.step();
  }

  Probe& probe() { return *node("Probe").get_component<Probe>(); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& c : probe().calls) out.push_back(c.label);
    return out;
  }
  const Probe::Call* first(const std::string& label) {
    for (const auto& c : probe().calls)
      if (c.label == label) return &c;
    return nullptr;
  }
  std::vector<std::string> errors() { return world.log().texts(host::LogLevel::Error); }
  std::vector<std::string> warnings() { return world.log().texts(host::LogLevel::Warning); }

  host::Registry registry;
  std::unique_ptr<Microphone> mic;  // outlives the world
  host::World world;
  host::SceneFiles files;
};

}  // namespace rehabvr::voice::testing
