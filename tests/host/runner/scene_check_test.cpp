// Checking a scene directory: loader errors and errors of components being created,
// each naming its file; nothing runs.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/runner/scene_check.hpp"
#include "runner_test_support.hpp"

namespace rehabvr::host::runner {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fails when it is created; an error of its start() would show that a frame ran.
class Fragile : public Component {
 public:
  static constexpr const char* kTypeName = "Fragile";
  static void bind(Binder<Fragile>&) {}
  void awake() override { throw AuthoringError("needs a node named \"Anchor\""); }
  void start() override { log().error("started"); }
};

TEST(SceneCheck, ReportsLoaderErrorsAndErrorsOfComponentsBeingCreated) {
  Registry registry;
  testing::register_test_components(registry);
  registry.add_component<Fragile>();
  testing::TempDir dir;
  dir.write("good.json", testing::kRigScene);
  const std::string fragile =
      dir.write("fragile.json", R"({"nodes": [{"name": "F", "components": [{"type": "Fragile"}]}]})");
  const std::string typo = dir.write("typo.json", R"({"nodes": [{"name": "T", "position": [0, 1]}], "node": []})");
  dir.write("notes.txt", "not a scene");
  const SceneCheckResult r = check_scenes(registry, dir.path().string());
  EXPECT_THAT(r.scenes, ElementsAre("fragile", "good", "typo"));
  EXPECT_EQ(r.broken, 2u);
  ASSERT_EQ(r.errors.size(), 3u) << ::testing::PrintToString(r.errors);
  EXPECT_EQ(
      r.errors[0],
      fragile +
          ": while the scene was created: Scene-authoring error in F (Fragile.awake): needs a node named \"Anchor\"");
  EXPECT_THAT(r.errors[1], HasSubstr(typo + ": unknown key \"node\" of a scene"));
  EXPECT_THAT(r.errors[2], HasSubstr(typo + ": T.position: expected an array of 3 numbers"));
}

// A relay: Fire invokes `out`; Go invokes the `go` hook of every leg.
struct Leg {
  static void bind(Binder<Leg>& b) { b.field("go", &Leg::go); }
  EventHook go;
};
class Relay : public Component {
 public:
  static constexpr const char* kTypeName = "Relay";
  static void bind(Binder<Relay>& b) {
    b.field("out", &Relay::out)
        .field("legs", &Relay::legs)
        .op("Fire", &Relay::Fire)
        .invokes({"out"})
        .op("Go", &Relay::Go)
        .invokes({"legs[].go"})
        .op("Quiet", &Relay::Quiet);
  }
  void Fire() { out.invoke(); }
  void Go() {
    for (auto& l : legs) l.go.invoke();
  }
  void Quiet() {}
  EventHook out;
  std::vector<Leg> legs;
};

TEST(SceneCheck, WarnsOnceAboutEachGroupOfHooksThatReachThemselves) {
  Registry registry;
  testing::register_test_components(registry);
  registry.add_component<Relay>();
  testing::TempDir dir;
  auto call = [](const char* target, const char* op) {
    return fmt::format(R"({{"target": "{}", "component": "Relay", "operation": "{}"}})", target, op);
  };
  auto relay = [&](const char* name, const std::string& out, const std::string& legs = "[]") {
    return fmt::format(R"({{"name": "{}", "components": [{{"type": "Relay", "out": [{}], "legs": {}}}]}})", name, out,
                       legs);
  };
  const std::string scene = dir.write(
      "relays.json",
      "{\"nodes\": [" + relay("Self", call("Self", "Fire")) + ", " + relay("Ping", call("Pong", "Fire")) + ", " +
          relay("Pong", call("Quiet", "Quiet") + ", " + call("Ping", "Fire")) + ", " +
          relay("Chain", call("End", "Fire")) + ", " + relay("End", call("End", "Quiet")) + ", " + relay("Quiet", "") +
          ", " + relay("Legs", "", "[{\"go\": []}, {\"go\": [" + call("Legs", "Go") + "]}]") + "]}");
  const SceneCheckResult r = check_scenes(registry, dir.path().string());
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
  EXPECT_EQ(r.broken, 0u);
  const std::string tail = "; invoked, it is stopped with an error once 8 invocations of it run at once";
  EXPECT_THAT(r.warnings,
              ElementsAre("warning: " + scene +
                              ": Self: Relay.out: the hook reaches itself through the operations it calls (Self "
                              "Relay.Fire invokes it again)" +
                              tail,
                          "warning: " + scene +
                              ": Ping: Relay.out: the hook reaches itself through the operations it calls (Pong "
                              "Relay.Fire invokes Pong: Relay.out, Ping Relay.Fire invokes it again)" +
                              tail,
                          "warning: " + scene +
                              ": Legs: Relay.legs[1].go: the hook reaches itself through the operations it calls (Legs "
                              "Relay.Go invokes it again)" +
                              tail));
}

TEST(SceneCheck, AnEmptyDirectoryHasNoScenes) {
  Registry registry;
  testing::TempDir dir;
  const SceneCheckResult r = check_scenes(registry, dir.path().string());
  EXPECT_TRUE(r.scenes.empty());
  EXPECT_TRUE(r.errors.empty());
}

}  // namespace
}  // namespace rehabvr::host::runner
