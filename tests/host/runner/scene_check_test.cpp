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

// A component that defines names and one whose operations name them: the check comes
// from the declarations alone. Text arguments are names, numbers indices; the call's
// target is asked when it defines the kind, else every component of the scene.
class Menu : public Component {
 public:
  static constexpr const char* kTypeName = "Menu";
  static void bind(Binder<Menu>& b) {
    b.field("dishes", &Menu::dishes).op("Order", &Menu::Order).op("Pick", &Menu::Pick).op("Plain", &Menu::Plain);
  }
  void defined_names(DefinedNames& n) const {
    n.kind("dish");
    for (const auto& d : dishes) n.add("dish", d);
  }
  void Order(const std::string&) {}
  void Pick(int) {}
  void Plain(const std::string&) {}
  std::vector<std::string> dishes;
};
class Waiter : public Component {
 public:
  static constexpr const char* kTypeName = "Waiter";
  static void bind(Binder<Waiter>& b) { b.field("go", &Waiter::go).op("Bring", &Waiter::Bring); }
  void Bring(const std::string&) {}
  EventHook go;
};

TEST(SceneCheck, ChecksTheArgumentsOfOperationsThatDeclareWhatTheyName) {
  Registry registry;
  testing::register_test_components(registry);
  registry.add_component<Menu>();
  registry.add_component<Waiter>();
  registry.describe_op("Menu", "Order", "orders a dish").names = "dish";
  registry.describe_op("Menu", "Pick", "orders a dish by its place on the menu").names = "dish";
  registry.describe_op("Waiter", "Bring", "brings a dish of any menu").names = "dish";
  registry.describe_op("Waiter", "Bring", "brings a dish of any menu");  // a description keeps the declaration
  testing::TempDir dir;
  auto call = [](const char* target, const char* type, const char* op, const char* arg) {
    return fmt::format(R"({{"target": "{}", "component": "{}", "operation": "{}", "arg": {}}})", target, type, op, arg);
  };
  const std::string calls =
      call("Menu", "Menu", "Order", R"("Soup")") + ", " + call("Menu", "Menu", "Order", R"("soup")") + ", " +
      call("Menu", "Menu", "Order", R"("Goulash")") + ", " + call("Menu", "Menu", "Pick", "1") + ", " +
      call("Menu", "Menu", "Pick", "2") + ", " + call("Menu", "Menu", "Plain", R"("Anything")") + ", " +
      call("Waiter", "Waiter", "Bring", R"("Salad")") + ", " + call("Waiter", "Waiter", "Bring", R"("Salat")");
  const std::string scene = dir.write("menu.json", R"({"nodes": [
      {"name": "Menu", "components": [{"type": "Menu", "dishes": ["Soup", "Salad"]}]},
      {"name": "Waiter", "components": [{"type": "Waiter", "go": [)" +
                                                       calls + R"(]}]}]})");
  const SceneCheckResult r = check_scenes(registry, dir.path().string());
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
  const std::string w = "warning: " + scene + ": Waiter (Waiter).go[";
  EXPECT_THAT(r.warnings,
              ElementsAre(w + "1]: Order(\"soup\"): Menu (Menu) has no dish \"soup\"; did you mean \"Soup\"?",
                          w + "2]: Order(\"Goulash\"): Menu (Menu) has no dish \"Goulash\"",
                          w + "4]: Pick(2): Menu (Menu) has no dish 2 (dishes 0 to 1)",
                          w + "7]: Bring(\"Salat\"): the scene has no dish \"Salat\"; did you mean \"Salad\"?"));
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
