// Gated steps driven through the host's physics: a finger tip (or an object)
// enters the volumes of GatedStepEventScript (opening a gate) and StepController
// (the gate's action), whose hooks call the GatedStepManager, which completes
// steps of the element/step runner.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "gate_scene.hpp"
#include "scenario/GatedStepEventScript.hpp"
#include "scenario/GatedStepManager.hpp"
#include "scenario/StepController.hpp"

namespace rehabvr::testing::gated {
namespace {

using scenario::GatedStepManager;

// One element whose steps A, B, C are behind gates 0, 1, 2 (each reports
// "done:<name>" 0.25 s after its completion is accepted) and a last step Z that
// nothing completes, so the element stays current.
SceneRecipe gated_element() {
  SceneRecipe recipe;
  recipe.startClip = 0.0;
  recipe.elements = json::array({element("E0", json::array({step("A", 0.25, "done:A"), step("B", 0.25, "done:B"),
                                                            step("C", 0.25, "done:C"), step("Z", 0.0, "done:Z")}))});
  return recipe;
}

// The gates, their opening volumes Open0..2 and action volumes Act0..2, a volume
// that clears every gate and two with indices outside the list.
json gate_nodes(json gates) {
  json nodes = json::array();
  nodes.push_back({{"name", "Gates"},
                   {"components", json::array({{{"type", "GatedStepManager"},
                                                {"progressManagerTesting", kRunnerRef},
                                                {"steps", std::move(gates)}}})}});
  for (int i = 0; i < 3; ++i) {
    nodes.push_back(volume("Open" + std::to_string(i), 10.0f + 2.0f * i,
                           json::array({{{"type", "GatedStepEventScript"},
                                         {"eventik", call("Gates", "GatedStepManager", "EnableStep", i)}}})));
    nodes.push_back(volume(
        "Act" + std::to_string(i), 30.0f + 2.0f * i,
        json::array({{{"type", "StepController"}, {"eventik", call("Gates", "GatedStepManager", "TriggerStep", i)}}})));
  }
  nodes.push_back(volume(
      "Clear", 40.0f,
      json::array({{{"type", "GatedStepEventScript"}, {"eventik", call("Gates", "GatedStepManager", "ClearStep")}}})));
  nodes.push_back(volume("OpenBad", 42.0f,
                         json::array({{{"type", "GatedStepEventScript"},
                                       {"eventik", call("Gates", "GatedStepManager", "EnableStep", 7)}}})));
  nodes.push_back(volume(
      "ActBad", 44.0f,
      json::array({{{"type", "StepController"}, {"eventik", call("Gates", "GatedStepManager", "TriggerStep", 3)}}})));
  return nodes;
}

class GateBench : public VolumeSession {
 public:
  explicit GateBench(json gates = json::array({{{"name", "A"}}, {{"name", "B"}}, {{"name", "C"}}})) {
    load(gated_element(), gate_nodes(std::move(gates)));
  }
  GatedStepManager& gates() { return s.component<GatedStepManager>("Gates"); }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& g : gates().steps)
      out.push_back(g.active ? (g.locked ? "open+void" : "open") : (g.locked ? "void" : "closed"));
    return out;
  }
  // The manager's own log lines: the index of every EnableStep, "if1", "if2".
  std::vector<std::string> gate_log() {
    std::vector<std::string> out;
    for (const auto& t : s.log().texts(host::LogLevel::Info)) {
      const bool number = !t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-') &&
                          t.find_first_not_of("-0123456789") == std::string::npos;
      if (number || t == "if1" || t == "if2") out.push_back(t);
    }
    return out;
  }
  // Plays a sequence: a volume name is a touch by the finger tip; "Item:V" a touch
  // by the tagged object; "block" / "unblock" set the runner's isBlocked; "off:V"
  // switches the volume's components off.
  void play(const std::vector<std::string>& actions) {
    for (const auto& a : actions) {
      if (a == "block" || a == "unblock") {
        s.call(runner(), "isBlocked", a == "block");
      } else if (a.rfind("Item:", 0) == 0) {
        touch(a.substr(5), "Item");
      } else if (a.rfind("off:", 0) == 0) {
        for (const auto& c : node(a.substr(4)).components())
          if (c->type_name() != "Collider") c->set_enabled(false);
      } else {
        touch(a);
      }
    }
    s.run_until(s.world().time() + 1.0);  // every accepted completion carried out
  }
  int done(const std::string& step) { return probe().count("done:" + step); }
};

struct GateCase {
  const char* name;
  std::vector<std::string> actions;
  std::vector<std::string> states;  // gates 0, 1, 2 afterwards
  std::vector<int> done;            // completions of A, B, C carried out by the runner
  std::vector<std::string> log;     // the manager's log lines
};

const std::vector<GateCase> kGateCases = {
    {"open then act completes the step and closes the gate",
     {"Open0", "Act0"},
     {"closed", "closed", "closed"},
     {1, 0, 0},
     {"0", "if1", "if2"}},
    {"opening another gate voids the open one",
     {"Open0", "Open1", "Act0"},
     {"void", "open", "closed"},
     {0, 0, 0},
     {"0", "if1", "if2", "1", "if1", "if2"}},
    {"the action before its gate opened voids it for good",
     {"Act2", "Open2", "Act2"},
     {"closed", "closed", "void"},
     {0, 0, 0},
     {"2", "if1"}},
    {"clearing closes without voiding; the gate opens again",
     {"Open1", "Clear", "Act1", "Open1", "Act1"},
     {"closed", "void", "closed"},
     {0, 0, 0},
     {"1", "if1", "if2", "1", "if1"}},
    {"clearing leaves a void gate void",
     {"Act1", "Clear", "Open1", "Act1"},
     {"closed", "void", "closed"},
     {0, 0, 0},
     {"1", "if1"}},
    {"clear then open then act completes",
     {"Open1", "Clear", "Open1", "Act1"},
     {"closed", "closed", "closed"},
     {0, 1, 0},
     {"1", "if1", "if2", "1", "if1", "if2"}},
    {"a completed gate acted on again is void, not completed twice",
     {"Open0", "Act0", "Act0", "Open0", "Act0"},
     {"void", "closed", "closed"},
     {1, 0, 0},
     {"0", "if1", "if2", "0", "if1"}},
    {"a gate left open when another opens can never be opened again",
     {"Open0", "Open1", "Open0", "Act0", "Act1"},
     {"void", "void", "closed"},
     {0, 0, 0},
     {"0", "if1", "if2", "1", "if1", "if2", "0", "if1"}},
    {"an index outside the list opens nothing and voids the open gate",
     {"Open2", "OpenBad", "Open2", "Act2"},
     {"closed", "closed", "void"},
     {0, 0, 0},
     {"2", "if1", "if2", "7", "2", "if1"}},
    {"two gates completed one after the other",
     {"Open0", "Act0", "Open2", "Act2"},
     {"closed", "closed", "closed"},
     {1, 0, 1},
     {"0", "if1", "if2", "2", "if1", "if2"}},
    {"a completion while the runner is blocked is dropped, the gate still closes",
     {"Open0", "block", "Act0", "unblock", "Open0", "Act0"},
     {"closed", "closed", "closed"},
     {1, 0, 0},
     {"0", "if1", "if2", "0", "if1", "if2"}},
    {"any collider counts, whatever its tag",
     {"Item:Open1", "Item:Act1"},
     {"closed", "closed", "closed"},
     {0, 1, 0},
     {"1", "if1", "if2"}},
    {"switched-off volume components still hear their volumes",
     {"off:Open0", "off:Act0", "Open0", "Act0"},
     {"closed", "closed", "closed"},
     {1, 0, 0},
     {"0", "if1", "if2"}},
};

TEST(GatedSteps, SequencesThroughThePhysics) {
  for (const GateCase& c : kGateCases) {
    SCOPED_TRACE(c.name);
    GateBench fresh;  // a new scene for every case
    fresh.play(c.actions);
    EXPECT_EQ(fresh.states(), c.states);
    EXPECT_EQ(fresh.done("A"), c.done[0]);
    EXPECT_EQ(fresh.done("B"), c.done[1]);
    EXPECT_EQ(fresh.done("C"), c.done[2]);
    auto& steps = fresh.runner().mainKroky[0].steps;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(steps[i].correct, c.done[static_cast<std::size_t>(i)] > 0) << "step " << i;
    EXPECT_EQ(fresh.gate_log(), c.log);
    EXPECT_EQ(fresh.errors(), std::vector<std::string>{});
  }
}

TEST(GatedSteps, CompletionReachesTheRunnerWithTheGatesStepName) {
  GateBench b;
  b.touch("Open0");
  const double entered = b.s.world().time();
  b.touch("Act0");
  b.s.run_until(entered + 2.0);
  EXPECT_EQ(b.done("A"), 1);
  EXPECT_TRUE(b.runner().mainKroky[0].steps[0].correct);
  EXPECT_EQ(b.runner().mainKroky[0].steps[0].poradi, 0);
  EXPECT_EQ(b.runner().stepIndex, 1);
  EXPECT_EQ(b.runner().prvekIndex, 0) << "the element stays current: its last step is not done";
  // Carried out after the step's own delay, counted from the entry of the action volume.
  EXPECT_GT(b.probe().first("done:A"), entered + 0.25);
  EXPECT_LT(b.probe().first("done:A"), entered + 0.25 + 0.2);
}

TEST(GatedSteps, ActionOutsideTheListIsAnAuthoringErrorThatChangesNothing) {
  GateBench b;
  b.touch("Open1");
  b.touch("ActBad");
  b.s.run_until(b.s.world().time() + 1.0);
  EXPECT_EQ(b.states(), (std::vector<std::string>{"closed", "open", "closed"}));
  const auto errs = b.errors();
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_NE(errs[0].find("Gates"), std::string::npos) << errs[0];
  EXPECT_NE(errs[0].find("TriggerStep"), std::string::npos) << errs[0];
  b.touch("Act1");  // the open gate still works
  b.s.run_until(b.s.world().time() + 1.0);
  EXPECT_EQ(b.done("B"), 1);
}

TEST(GatedSteps, AuthoredPresetsAreTheStartingStates) {
  // Gate 0 authored void, gate 1 authored open, gate 2 as usual.
  GateBench b(json::array({{{"name", "A"}, {"locked", true}}, {{"name", "B"}, {"active", true}}, {{"name", "C"}}}));
  EXPECT_EQ(b.states(), (std::vector<std::string>{"void", "open", "closed"}));
  b.play({"Act1", "Open0", "Act0"});
  EXPECT_EQ(b.done("B"), 1) << "a gate authored open completes without being opened";
  EXPECT_EQ(b.done("A"), 0) << "a gate authored void never opens";
  EXPECT_EQ(b.states(), (std::vector<std::string>{"void", "closed", "closed"}));
  EXPECT_EQ(b.gate_log(), (std::vector<std::string>{"0", "if1"}));
}

TEST(GatedSteps, EveryEntryOfTheOpeningVolumeOpensAgain) {
  GateBench b;
  // Two fingers entering one after the other: each entry is an EnableStep of its own.
  b.touch("Open0");
  b.touch("Open0", "Plain");
  EXPECT_EQ(b.gate_log(), (std::vector<std::string>{"0", "if1", "if2", "0", "if1", "if2"}));
  EXPECT_EQ(b.states(), (std::vector<std::string>{"open", "closed", "closed"}))
      << "re-opening the open gate does not void it";
}

}  // namespace
}  // namespace rehabvr::testing::gated
