#pragma once
// What the scenario and session tests share: a real HTTP server on loopback
// that records what it receives, a probe component that records hook calls
// with their scene time, and a session fixture (registry, world on a fixed
// frame step, scenes from JSON, the report channel, the launch record).
#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "components.hpp"
#include "host/launch_intent.hpp"
#include "host/registry.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"
#include "platform/GlobalsManager.hpp"
#include "platform/ReportChannel.hpp"
#include "support/component_world.hpp"
#include "support/probe.hpp"
#include "support/rig_scene.hpp"

namespace rehabvr::testing {

using nlohmann::json;

// A real HTTP server on 127.0.0.1 (cpp-httplib on its own thread). Answers every
// POST and PUT with `status` and `answer`; records method, path, content type and body.
// Its URLs carry a prefix of their own, so a stray request from another test
// process that reaches the same ephemeral port later is answered 404 and not counted.
class ReportServer {
 public:
  struct Received {
    std::string method, path, content_type, body;
  };

  explicit ReportServer(int status = 200, std::string answer = "stored") : status_(status), answer_(std::move(answer)) {
    // A random token: process ids and ports are both reused, a token is not.
    std::random_device random;
    prefix_ = "/t" + std::to_string(random()) + "-" + std::to_string(random());
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path.rfind(prefix_ + "/", 0) != 0) {
        res.status = 404;
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(
            {req.method, req.path.substr(prefix_.size()), req.get_header_value("Content-Type"), req.body});
      }
      res.status = status_.load();
      res.set_content(answer_, "text/plain");
    };
    // Not SO_REUSEPORT (the library's default): two listeners sharing a port
    // would each get some of the other's connections.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port for the test server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReportServer() {
    server_.stop();
    thread_.join();
  }
  ReportServer(const ReportServer&) = delete;
  ReportServer& operator=(const ReportServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + prefix_ + path;
  }
  std::vector<Received> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
  }
  void set_status(int s) { status_ = s; }

 private:
  httplib::Server server_;
  std::atomic<int> status_;
  std::string answer_;
  int port_ = 0;
  std::string prefix_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

// ------------------------------------------------------------ scene building

// A step whose subEvent reports "<tag>" to the probe.
inline json step(const std::string& name, double delay, const std::string& tag) {
  return {
      {"name", name},
      {"DelayToNext", delay},
      {"subEvent", json::array({{{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", tag}}})}};
}

// An element whose mainEvent reports "main:<name>" to the probe.
inline json element(const std::string& name, json steps, bool mandatoryOrder = false) {
  return {
      {"name", name},
      {"steps", std::move(steps)},
      {"mandatoryOrder", mandatoryOrder},
      {"mainEvent",
       json::array({{{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", "main:" + name}}})}};
}

inline json mistake(const std::string& name, int maxCount, const std::string& display) {
  return {{"mistakeName", name}, {"mistakeMaxCount", maxCount}, {"displayName", display}};
}

struct SceneRecipe {
  json elements = json::array();
  json mistakes = json::array();
  json runner = json::object();  // extra fields of the runner
  double startClip = 2.0;        // length of every start clip
  double finalClip = 3.0;
  std::string minigames = R"({})";  // the sequence asset: inline object or a path
};

// The scene of a session: platform node (RestCommunication + GameManager +
// labels), minigame manager with its sequence, mistake counter, runner with its
// audio source, start recenter, two teleport stations, two finger colliders.
inline json make_scene(const SceneRecipe& recipe) {
  auto clip = [](const std::string& name, double len) { return json{{"name", name}, {"length", len}}; };
  json runner = {
      {"type", "ProgressManagerTesting"},
      {"audioSource", {{"node", "Progress_Manager"}, {"component", "AudioSource"}}},
      {"GM", "Platform"},
      {"mistakesManager", {{"node", "Mistakes"}, {"component", "MistakesManager"}}},
      {"minigameManager", {{"node", "Minigames"}, {"component", "MinigameManager"}}},
      {"firstRecenter", {{"node", "RecenterStart"}, {"component", "Recenter_CameraUplneNovy"}}},
      {"teleports", json::array({{{"node", "StationA"}, {"component", "TeleportAndBool"}},
                                 {{"node", "StationB"}, {"component", "TeleportAndBool"}}})},
      {"FingerColliders", json::array({{{"node", "Finger1"}, {"component", "Collider"}},
                                       {{"node", "Finger2"}, {"component", "Collider"}}})},
      {"startClipCZE", clip("startCZE", recipe.startClip)},
      {"startClipENG", clip("startENG", recipe.startClip)},
      {"startClipDE", clip("startDE", recipe.startClip)},
      {"startClipUA", clip("startUA", recipe.startClip)},
      {"finalClipCZE", clip("finalCZE", recipe.finalClip)},
      {"finalClipENG", clip("finalENG", recipe.finalClip)},
      {"finalClipDE", clip("finalDE", recipe.finalClip)},
      {"finalClipUA", clip("finalUA", recipe.finalClip)},
      {"mainKroky", recipe.elements},
  };
  for (auto it = recipe.runner.begin(); it != recipe.runner.end(); ++it) runner[it.key()] = it.value();
  json minigames = json::parse(recipe.minigames);
  return {{"nodes",
           json::array({
               {{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}},
               {{"name", "Platform"},
                {"components",
                 json::array({{{"type", "RestCommunication"},
                               {"reportToLabel", true},
                               {"TmErrory", {{"node", "Platform/Errors"}, {"component", "TextLabel"}}}},
                              {{"type", "GameManager"},
                               {"DebugText", {{"node", "Platform/Debug"}, {"component", "TextLabel"}}},
                               {"ErrorText", {{"node", "Platform/ErrorText"}, {"component", "TextLabel"}}}}})},
                {"children",
                 json::array(
                     {{{"name", "Errors"}, {"components", json::array({{{"type", "TextLabel"}}})}},
                      {{"name", "Debug"}, {"components", json::array({{{"type", "TextLabel"}, {"text", "debug"}}})}},
                      {{"name", "ErrorText"}, {"components", json::array({{{"type", "TextLabel"}}})}}})}},
               {{"name", "Minigames"},
                {"components",
                 json::array({{{"type", "MinigameManager"},
                               {"minigames", minigames},
                               {"mistakesManager", {{"node", "Mistakes"}, {"component", "MistakesManager"}}}}})}},
               {{"name", "Mistakes"},
                {"components", json::array({{{"type", "MistakesManager"},
                                             {"minigameMan", {{"node", "Minigames"}, {"component", "MinigameManager"}}},
                                             {"mistakes", recipe.mistakes},
                                             {"sceneName", "TestScene"}}})}},
               camera_rig(),
               recenter_node("RecenterStart", {0, 0, 0}, 0),
               station("StationA", {2, 0, 0}, 90, "ProgressManagerTesting"),
               station("StationB", {0, 0, 3}, 180, "ProgressManagerTesting"),
               {{"name", "Finger1"}, {"components", json::array({{{"type", "Collider"}, {"isTrigger", true}}})}},
               {{"name", "Finger2"}, {"components", json::array({{{"type", "Collider"}, {"isTrigger", true}}})}},
               {{"name", "Progress_Manager"}, {"components", json::array({{{"type", "AudioSource"}}, runner})}},
           })}};
}

// A launch record pointing at `server` (or at nothing when null).
inline json launch_record(const ReportServer* server, const std::string& lang = "cs-CZ",
                          const std::string& id = "S-1") {
  json r = {{"sessionId", id}, {"lang", lang},          {"runTime", "10min"},
            {"side", "right"}, {"position", "sitting"}, {"difficulty", "easy"}};
  if (server) {
    r["reportsUrl"] = server->url("/reports");
    r["finishedUrl"] = server->url("/finished");
    r["sessionUrl"] = server->url("/session");
  }
  return r;
}

inline void set_launch_record(const json& record) {
  host::LaunchIntent::current().set_string_extra(std::string(host::kMedicalDataExtra), record.dump());
}

// Registry with every component class (and the probe), a world on a fixed
// frame step of 1/64 s (exact in binary), the report channel of its own.
class Session {
 public:
  static constexpr double kFrame = 1.0 / 64.0;

  Session() : world_(&registry(), settings()), files_(registry(), scene_dir()) {
    platform::ReportChannel::AttachOwned(world_);
  }
  // The launch record a test set, and the configuration read from it, are the process's:
  // they go with the test's session, so that the next test of the same process starts
  // without them.
  ~Session() {
    host::LaunchIntent::current().clear();
    platform::GlobalsManager::SetConfigurationManager({});
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  host::World& world() { return world_; }
  host::Log& log() { return world_.log(); }
  const host::Registry& reg() { return registry(); }

  // Loads a scene; throws with every error when the scene is not clean.
  void load(const json& scene) {
    auto errors = files_.load_text(world_, scene.dump(), "test.json");
    if (!errors.empty()) {
      std::string all;
      for (auto& e : errors) all += e + "\n";
      throw std::runtime_error(all);
    }
  }

  template <class T>
  T& component(const std::string& node) {
    host::SceneNode* n = node.find('/') == std::string::npos ? world_.find_any(node) : world_.find_path(node);
    if (!n) throw std::runtime_error("no node " + node);
    T* c = n->get_component<T>();
    if (!c) throw std::runtime_error("no component on " + node);
    return *c;
  }

  // Calls an operation of a component the way a hook or the trainee script does.
  void call(host::Component& c, const std::string& op, const host::HookArg& arg = {}) { registry().call(c, op, arg); }

  void run_until(double t) { world_.run_until(t); }

  // Steps frames until `server` has received `n` requests and every transfer's
  // completion has been delivered (real time bound: 10 s).
  bool run_until_received(const ReportServer& server, std::size_t n) {
    auto& http = platform::ReportChannel::Of(world_).http();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      world_.step();
      if (server.count() >= n && http.pending() == 0) return true;
      http.wait(std::chrono::milliseconds(20));
    }
    return false;
  }

  static std::string scene_dir() { return std::filesystem::temp_directory_path().string(); }

 private:
  static host::Registry& registry() {
    static host::Registry r = test_support::registry_with<Probe>();
    return r;
  }
  static host::WorldSettings settings() {
    host::WorldSettings s;
    s.frame_duration = kFrame;
    return s;
  }

  host::World world_;
  host::SceneFiles files_;
};

}  // namespace rehabvr::testing
