#pragma once
// A hand rig read from a scene file and run by a real World, one 0.02 s physics
// step per frame: "GameDirector", an XR rig whose tracking space holds "RightHand"
// at (0, 1, 0) and "LeftHand" at (0, 1, 1), each with its thumb and finger tips
// (solid spheres of 1.5 cm radius, 0.1 m apart along x). Grabbable objects are 4 cm trigger
// boxes. The trainee script moves and closes the hands; hooks call Probe.Hit(label).
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components.hpp"
#include "hands/MyGrabbableObject_2.hpp"
#include "hands/SnapDropZone_2.hpp"
#include "host/input/keyboard.hpp"
#include "host/physics/collider.hpp"
#include "host/registry.hpp"
#include "host/runner/trainee_script.hpp"
#include "host/scene_file.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "support/component_world.hpp"

namespace rehabvr::hands::testing {

using json = nlohmann::json;
using Hand = MyGrabbableObject_2::Hand;

class Probe : public host::Component {
 public:
  static constexpr const char* kTypeName = "Probe";
  static void bind(host::Binder<Probe>& b) { b.op("Hit", &Probe::Hit); }
  std::vector<std::string> labels;
  void Hit(std::string label) { labels.push_back(std::move(label)); }
};

inline json hit(const char* label) {
  return json::array({{{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", label}}});
}
inline json vec(float x, float y, float z) { return json::array({x, y, z}); }

inline json tip(const char* name, float x) {
  return {{"name", name},
          {"tag", "Hand"},
          {"position", vec(x, 0, 0)},
          {"components", json::array({{{"type", "Collider"}, {"shape", "Sphere"}, {"radius", 0.015}}})}};
}

inline json hand(const char* name, const char* side, float z, const char* thumb, const char* finger) {
  const std::string tracking = std::string("My") + side + "HandTracking";
  const std::string path = std::string("CameraRig/TrackingSpace/") + name;
  return {{"name", name},
          {"position", vec(0, 1, z)},
          {"components", json::array({{{"type", "XrHand"}, {"hand", side}},
                                      {{"type", tracking},
                                       {"Thumb", path + "/" + thumb},
                                       {"OtherFingers", json::array({path + "/" + finger})}}})},
          {"children", json::array({tip(thumb, -0.05f), tip(finger, 0.05f)})}};
}

inline json rig() {
  return {
      {"name", "CameraRig"},
      {"components", json::array({{{"type", "XrRig"}}})},
      {"children", json::array({{{"name", "TrackingSpace"},
                                 {"children", json::array({{{"name", "CenterEyeAnchor"}, {"position", vec(0, 1.6f, 0)}},
                                                           hand("RightHand", "Right", 0, "Finger1", "Finger2"),
                                                           hand("LeftHand", "Left", 1, "Finger3", "Finger4")})}}})}};
}

// A grabbable 4 cm trigger box with a kinematic rigid body (with gravity it falls once
// it is let go); `fields` adds to its component.
inline json grabbable(const std::string& name, json at, json fields = json::object(), bool gravity = false,
                      const std::string& tag = "Untagged") {
  json g = {
      {"type", "MyGrabbableObject_2"}, {"OnPick", hit("pick")}, {"OnDrop", hit("drop")}, {"onHandSwap", hit("swap")}};
  for (auto it = fields.begin(); it != fields.end(); ++it) g[it.key()] = it.value();
  return {
      {"name", name},
      {"tag", tag},
      {"position", at},
      {"components",
       json::array({{{"type", "Collider"}, {"shape", "Box"}, {"size", vec(0.04f, 0.04f, 0.04f)}, {"isTrigger", true}},
                    {{"type", "Rigidbody"}, {"useGravity", gravity}, {"isKinematic", true}},
                    g})}};
}

// A 20 cm snap zone with its highlight child at `highlight` (local) scaled `scale`.
inline json zone(const std::string& name, json at, json fields, json highlight = vec(0, 0, 0),
                 json scale = vec(1, 1, 1), bool with_highlight = true) {
  json z = {{"type", "SnapDropZone_2"}, {"onSnap", hit("snap")}, {"unSnap", hit("unsnap")}, {"snapDuration", 0.2}};
  for (auto it = fields.begin(); it != fields.end(); ++it) z[it.key()] = it.value();
  json n = {{"name", name},
            {"position", at},
            {"components",
             json::array(
                 {{{"type", "Collider"}, {"shape", "Box"}, {"size", vec(0.2f, 0.2f, 0.2f)}, {"isTrigger", true}}, z})}};
  if (with_highlight) n["children"] = json::array({{{"name", "HighLight"}, {"position", highlight}, {"scale", scale}}});
  return n;
}

using test_support::one_step_per_frame;

class HandScene : public ::testing::Test {
 protected:
  explicit HandScene(host::WorldSettings settings = one_step_per_frame())
      : registry(test_support::registry_with<Probe>()),
        world(&registry, std::move(settings)),
        files(registry, "."),
        keyboard(world) {
    world.provide(&keyboard);
    // The hand locks are process-wide: every scene starts with both open.
    MyGrabbableObject_2::canGrabLeft = MyGrabbableObject_2::canGrabRight = true;
    world.set_trace([this](const host::TraceEvent& e) { trace.push_back(e); });
  }
  ~HandScene() override { world.provide<host::input::Keyboard>(nullptr); }

  // Loads the rig, the Probe and `nodes`, plays `actions` (a trainee script's action
  // list) from the first frame on, and runs that first frame (starts, no physics).
  void load(json nodes, json actions = json::array(), bool with_director = true) {
    if (with_director)
      nodes.push_back({{"name", "GameDirector"}, {"components", json::array({{{"type", "GameDirector"}}})}});
    nodes.push_back(rig());
    nodes.push_back({{"name", "Probe"}, {"components", json::array({{{"type", "Probe"}}})}});
    std::string errs;
    for (const auto& e : files.load_text(world, json{{"nodes", nodes}}.dump(), "scene.json")) errs += e + "\n";
    ASSERT_TRUE(errs.empty()) << errs;
    player = std::make_unique<host::runner::ScriptPlayer>(
        host::runner::parse_script(json{{"actions", actions}}.dump(), "trainee.json",
                                   host::runner::ActionTable::standard()),
        world, registry, &keyboard);
    world.add_frame_begin([this] { player->frame_begin(); });
    world.step();
  }

  // Steps frames until scene time reaches `t` (frames are 0.02 s; frame 1 is at 0).
  void run_until(double t) {
    while (world.time() + 1e-9 < t) world.step();
    ASSERT_FALSE(player->failed()) << player->failure();
  }

  host::SceneNode& node(const std::string& path) {
    host::SceneNode* n = world.find_path(path);
    if (!n) n = world.find_any(path);
    if (!n) throw std::runtime_error("no node " + path);
    return *n;
  }
  MyGrabbableObject_2& grabbable_of(const std::string& path) {
    auto* g = node(path).get_component<MyGrabbableObject_2>();
    if (!g) throw std::runtime_error("no grabbable on " + path);
    return *g;
  }
  SnapDropZone_2& zone_of(const std::string& path) {
    auto* z = node(path).get_component<SnapDropZone_2>();
    if (!z) throw std::runtime_error("no zone on " + path);
    return *z;
  }
  const std::vector<std::string>& labels() { return world.find_component<Probe>()->labels; }
  int count_info(const std::string& text) {
    int n = 0;
    for (const auto& t : world.log().texts(host::LogLevel::Info)) n += t == text;
    return n;
  }
  std::vector<std::string> errors() { return world.log().texts(host::LogLevel::Error); }
  std::vector<std::string> kinds(const std::string& prefix_filter = "") {
    std::vector<std::string> out;
    for (const auto& e : trace)
      if (e.kind == "grab" || e.kind == "release" || e.kind == "hand_swap" || e.kind == "snap" || e.kind == "unsnap")
        if (prefix_filter.empty() || e.data.value("object", "").find(prefix_filter) != std::string::npos)
          out.push_back(e.kind);
    return out;
  }
  const host::TraceEvent* last(const std::string& kind) {
    for (auto it = trace.rbegin(); it != trace.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }
  std::string parent_name(const std::string& path) {
    host::SceneNode* p = node(path).parent();
    return p ? p->name() : "";
  }

  host::Registry registry;
  host::World world;
  host::SceneFiles files;
  host::input::Keyboard keyboard;
  std::unique_ptr<host::runner::ScriptPlayer> player;
  std::vector<host::TraceEvent> trace;
};

// Script actions (helpers to write the timelines compactly).
inline json carry(double at, const char* node, const json& to, double duration = 0.1) {
  return {{"at", at}, {"action", "carry"}, {"node", node}, {"path", json::array({to})}, {"duration", duration}};
}
inline json grip(double at, const char* side, double gap, double duration = 0.1) {
  return {{"at", at}, {"action", "grip"}, {"hand", side}, {"gap", gap}, {"duration", duration}};
}
inline json call(double at, const char* node, const char* component, const char* op, const json& arg = nullptr) {
  json a = {{"at", at}, {"action", "call"}, {"node", node}, {"operation", op}};
  if (component) a["component"] = component;
  if (!arg.is_null()) a["arg"] = arg;
  return a;
}

}  // namespace rehabvr::hands::testing
