// Checking a scene directory: loader errors and errors of components being created,
// each naming its file; nothing runs.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/runner/scene_check.hpp"
#include "host/scene_file.hpp"
#include "host/world.hpp"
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
  // An AuthoringError thrown here comes back in the check's result with the node and the method
  // put in front, "F (Fragile.awake)", so the message itself need not say where it arose.
  void awake() override { throw AuthoringError("needs a node named \"Anchor\""); }
  void start() override { log().error("started"); }
};

// Errors of loading and errors of creating components end up in one list, scene by scene in the
// order of the scene names: one from fragile, then two from typo. Three errors therefore stand
// against two broken scenes, since broken counts scenes and not errors.
TEST(SceneCheck, ReportsLoaderErrorsAndErrorsOfComponentsBeingCreated) {
  Registry registry;
  testing::register_test_components(registry);
  registry.add_component<Fragile>();
  testing::TempDir dir;
  dir.write("good.json", testing::kRigScene);
  const std::string fragile =
      dir.write("fragile.json", R"({"nodes": [{"name": "F", "components": [{"type": "Fragile"}]}]})");
  // Two separate faults in one file, a position of two numbers and an unknown key beside "nodes".
  // Both have to be reported, so the loader may not stop at the first one.
  const std::string typo = dir.write("typo.json", R"({"nodes": [{"name": "T", "position": [0, 1]}], "node": []})");
  // A file without the .json ending must not turn up among the scenes or be counted as broken.
  dir.write("notes.txt", "not a scene");
  const SceneCheckResult r = check_scenes(registry, dir.path().string());
  // Scenes are named by file name without its ending and come in alphabetical order, although
  // good.json was written first.
  EXPECT_THAT(r.scenes, ElementsAre("fragile", "good", "typo"));
  EXPECT_EQ(r.broken, 2u);
  // An assertion that stops the test, because the lines below index the errors up to 2.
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
    // Each invokes() belongs to the op() just before it and names hooks by their bound fields;
    // "legs[].go" stands for the go hook of every element. The check follows calls from hook to
    // hook through these declarations, so one that is left out hides a loop from it. Quiet
    // declares none, and a path that reaches it ends there.
    b.field("out", &Relay::out)
        .field("legs", &Relay::legs)
        .op("Fire", &Relay::Fire)
        .invokes({"out"})
        .op("Go", &Relay::Go)
        .invokes({"legs[].go"})
        .op("Quiet", &Relay::Quiet);
  }
  void Fire() {
    // Counted before the hook is invoked, so a relay whose hook is refused still counts as fired.
    // The total of 65 in the nesting test below rests on this order.
    ++fired;
    out.invoke();
  }
  void Go() {
    for (auto& l : legs) l.go.invoke();
  }
  void Quiet() {}
  EventHook out;
  std::vector<Leg> legs;
  int fired = 0;
};

// The calls form a graph with three loops: Self fires itself, Ping and Pong fire each other, and
// the second leg of Legs calls Go on its own node. Chain fires End, whose hook only calls Quiet,
// so that path ends and must give no warning.
TEST(SceneCheck, WarnsOnceAboutEachGroupOfHooksThatReachThemselves) {
  Registry registry;
  testing::register_test_components(registry);
  registry.add_component<Relay>();
  testing::TempDir dir;
  auto call = [](const char* target, const char* op) {
    return fmt::format(R"({{"target": "{}", "component": "Relay", "operation": "{}"}})", target, op);
  };
  // The format puts the brackets around out, so an empty text gives an empty list and several
  // calls are joined with commas by the caller, while legs is passed as a whole array. Doubled
  // braces are literal braces to fmt.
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
  // Ping and Pong share a loop and get one warning, placed at Ping, which comes first in the
  // scene. Pong's extra call of Quiet does not show up in the path. For Legs the declared
  // "legs[].go" is turned into the element concerned, legs[1].go; legs[0].go has no calls and is
  // not named.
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
    // The place in dishes is the index a number argument is checked against: with Soup and Salad,
    // 1 means Salad and 2 is outside.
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
  // Setting names ties the operation's argument to a kind of name. Plain gets no such declaration,
  // so its argument "Anything" has to pass unchecked.
  registry.describe_op("Menu", "Order", "orders a dish").names = "dish";
  registry.describe_op("Menu", "Pick", "orders a dish by its place on the menu").names = "dish";
  registry.describe_op("Waiter", "Bring", "brings a dish of any menu").names = "dish";
  registry.describe_op("Waiter", "Bring", "brings a dish of any menu");  // a description keeps the declaration
  testing::TempDir dir;
  // The argument is inserted as raw JSON: a text brings its own quotes, a number comes without.
  auto call = [](const char* target, const char* type, const char* op, const char* arg) {
    return fmt::format(R"({{"target": "{}", "component": "{}", "operation": "{}", "arg": {}}})", target, type, op, arg);
  };
  // A call's place in this list is the index in go[...] of the warnings. Calls 0, 3, 5 and 6 are
  // in order; 1, 2, 4 and 7 each give one warning.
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
  // Names are compared with their case, so "soup" is not "Soup" but is close enough to be
  // suggested, while "Goulash" is close to nothing and gets no suggestion. A number out of range
  // is answered with the valid range. Waiter defines no dishes itself, so the last message speaks
  // of the scene and not of a component.
  EXPECT_THAT(r.warnings,
              ElementsAre(w + "1]: Order(\"soup\"): Menu (Menu) has no dish \"soup\"; did you mean \"Soup\"?",
                          w + "2]: Order(\"Goulash\"): Menu (Menu) has no dish \"Goulash\"",
                          w + "4]: Pick(2): Menu (Menu) has no dish 2 (dishes 0 to 1)",
                          w + "7]: Bring(\"Salat\"): the scene has no dish \"Salat\"; did you mean \"Salad\"?"));
}

// A scene of `length` relays, each one's `out` firing the next: a chain of that many
// distinct hooks. Relay i is the node Gi/100/Ci (groups of 100 keep the paths quick to find).
std::string relay_path(int i) { return fmt::format("G{}/C{}", i / 100, i); }
// Group g holds the relays from g*100 up to, but not including, the smaller of length and
// g*100+100: a length of 250 gives G0 and G1 with 100 relays each and G2 with C200 to C249. The
// last relay gets an empty hook, which ends the chain instead of closing a loop.
std::string relay_chain(int length) {
  std::string groups;
  for (int g = 0; g * 100 < length; ++g) {
    std::string children;
    for (int i = g * 100; i < std::min(length, g * 100 + 100); ++i) {
      const std::string out =
          i + 1 < length
              ? fmt::format(R"({{"target": "{}", "component": "Relay", "operation": "Fire"}})", relay_path(i + 1))
              : "";
      children += fmt::format(R"({}{{"name": "C{}", "components": [{{"type": "Relay", "out": [{}]}}]}})",
                              children.empty() ? "" : ", ", i, out);
    }
    groups += fmt::format(R"({}{{"name": "G{}", "children": [{}]}})", g ? ", " : "", g, children);
  }
  return "{\"nodes\": [" + groups + "]}";
}

TEST(SceneCheck, WarnsAboutAChainOfHooksLongerThanTheNestingBound) {
  Registry registry;
  testing::register_test_components(registry);
  registry.add_component<Relay>();
  testing::TempDir dir;
  const std::string chain = dir.write("chain.json", relay_chain(20000));
  dir.write("bound.json", relay_chain(EventHook::kMaxNesting));  // just within the bound
  const SceneCheckResult r = check_scenes(registry, dir.path().string());
  EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
  // The whole chain gets one warning at its head, not one for every later relay that also has more
  // than 64 hooks ahead of it. The hooks of C0 to C63 fill the bound, so C64 is the first to be
  // refused. The chain of bound.json gives no warning.
  EXPECT_THAT(r.warnings,
              ElementsAre("warning: " + chain +
                          ": G0/C0: Relay.out: the hook starts a chain of 20000 hooks, each invoked through the "
                          "operations the one before calls; invoked, the chain is stopped with an error at G0/C64: "
                          "Relay.out once 64 hook invocations run one inside the other"));
}

// At run time the chain stops where the check says, with one error line, instead of
// overflowing the stack; it can be fired again afterwards.
TEST(SceneCheck, AChainOfHooksStopsAtTheNestingBoundWithOneError) {
  Registry registry;
  testing::register_test_components(registry);
  registry.add_component<Relay>();
  testing::TempDir dir;
  dir.write("chain.json", relay_chain(20000));
  World world(&registry);
  const SceneFiles files(registry, dir.path().string());
  ASSERT_TRUE(files.load(world, "chain").empty());
  // Adds up the counters of all relays. The component is used without a null check, which holds
  // only because every child of every root made by relay_chain has a Relay.
  auto fired = [&] {
    int n = 0;
    for (const auto& group : world.roots())
      for (const auto& relay : group->children()) n += relay->get_component<Relay>()->fired;
    return n;
  };
  Relay& first = *world.find_path(relay_path(0))->get_component<Relay>();
  const std::string refusal =
      "Scene-authoring error in G0/C64 (Relay.out): the hook is invoked while 64 hook invocations are running one "
      "inside the other (a chain of hooks whose callbacks invoke the next); the invocation is stopped";
  first.Fire();
  EXPECT_EQ(fired(), 65);  // C0 .. C64; C64's hook is refused
  EXPECT_THAT(world.log().texts(LogLevel::Error), ElementsAre(refusal));
  // The same outcome a second time shows that the nesting count went back down after the refusal:
  // 65 more relays fire and one more identical error is logged.
  first.Fire();
  EXPECT_EQ(fired(), 130);
  EXPECT_THAT(world.log().texts(LogLevel::Error), ElementsAre(refusal, refusal));
  // Fired from further down, the chain runs to its end when it is short enough.
  world.find_path(relay_path(19936))->get_component<Relay>()->Fire();
  // C19936 to C19999 are 64 relays, and the empty hook of the last is the 64th running at once, so
  // the bound is reached but not passed and the error count stays at 2.
  EXPECT_EQ(fired(), 130 + 64);
  EXPECT_EQ(world.log().texts(LogLevel::Error).size(), 2u);
}

// Having no scenes is an empty result and not an error. A registry without components is enough,
// as there is no scene to create.
TEST(SceneCheck, AnEmptyDirectoryHasNoScenes) {
  Registry registry;
  testing::TempDir dir;
  const SceneCheckResult r = check_scenes(registry, dir.path().string());
  EXPECT_TRUE(r.scenes.empty());
  EXPECT_TRUE(r.errors.empty());
}

}  // namespace
}  // namespace rehabvr::host::runner
