// The element/step runner's paths on the frame clock: the start clip and the
// hand locks, steps in and out of order, repeated names, several waiting
// routines, blocked requests, optional steps, placement and finger requests.
#include <gtest/gtest.h>

#include "hands/MyGrabbableObject_2.hpp"
#include "minigames/MistakesManager.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "placement/TeleportAndBool.hpp"
#include "scenario/ProgressManagerTesting.hpp"
#include "session_support.hpp"

namespace rehabvr::testing {
namespace {

using scenario::OptionalStep;
using scenario::ProgressManagerTesting;

constexpr double kEps = 1e-9;

// Two elements: E0 with steps A, B, C (1 s each), E1 with steps D, E (0.5 s each).
SceneRecipe two_elements(bool mandatoryOrder = true) {
  SceneRecipe recipe;
  recipe.elements =
      json::array({element("E0", json::array({step("A", 1.0, "E0.0"), step("B", 1.0, "E0.1"), step("C", 1.0, "E0.2")}),
                           mandatoryOrder),
                   element("E1", json::array({step("D", 0.5, "E1.0"), step("E", 0.5, "E1.1")}))});
  recipe.mistakes =
      json::array({mistake("A", 0, "forgot A"), mistake("B", 0, "forgot B"), mistake("C", 0, "forgot C")});
  return recipe;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { set_launch_record(launch_record(nullptr)); }
  void load(const SceneRecipe& recipe) { s.load(make_scene(recipe)); }
  ProgressManagerTesting& runner() { return s.component<ProgressManagerTesting>("Progress_Manager"); }
  Probe& probe() { return s.component<Probe>("Probe"); }
  minigames::MistakesManager& mistakes() { return s.component<minigames::MistakesManager>("Mistakes"); }
  void request(const std::string& name) { s.call(runner(), "StepComplete", std::string(name)); }
  scenario::Step& stepAt(int element, int pos) { return runner().mainKroky[element].steps[pos]; }

  Session s;
};

TEST_F(RunnerTest, StartClipHoldsTheHandLocksAndTheFirstElement) {
  load(two_elements());
  s.run_until(0.0);  // the start frame
  EXPECT_FALSE(hands::MyGrabbableObject_2::canGrabLeft);
  EXPECT_FALSE(hands::MyGrabbableObject_2::canGrabRight);
  EXPECT_EQ(probe().count("main:E0"), 0);
  s.run_until(1.99);
  EXPECT_FALSE(hands::MyGrabbableObject_2::canGrabLeft);
  EXPECT_EQ(probe().count("main:E0"), 0);
  s.run_until(2.0);  // the 2 s start clip has ended
  EXPECT_TRUE(hands::MyGrabbableObject_2::canGrabLeft);
  EXPECT_TRUE(hands::MyGrabbableObject_2::canGrabRight);
  EXPECT_NEAR(probe().first("main:E0"), 2.0, kEps);
  EXPECT_EQ(runner().prvekIndex, 0);
  s.run_until(5.0);
  EXPECT_EQ(probe().count("main:E0"), 1) << "the first element is made current once";
}

TEST_F(RunnerTest, WithoutStartClipTheFirstElementStartsInTheFirstFrame) {
  SceneRecipe recipe = two_elements();
  recipe.startClip = 0.0;
  load(recipe);
  s.run_until(0.0);
  EXPECT_NEAR(probe().first("main:E0"), 0.0, kEps);
  EXPECT_TRUE(hands::MyGrabbableObject_2::canGrabLeft);
}

// Element 0's mainEvent calling LoadNextPrvek: the first pass invokes that mainEvent
// again before it is over. The ninth nested invocation is refused with one error line
// naming the hook; element 0 stays current and the session goes on.
TEST_F(RunnerTest, LoadNextPrvekInTheFirstMainEventIsStoppedWithOneError) {
  SceneRecipe recipe = two_elements();
  recipe.startClip = 0.0;
  recipe.elements[0]["mainEvent"].push_back(
      {{"target", "Progress_Manager"}, {"component", "ProgressManagerTesting"}, {"operation", "LoadNextPrvek"}});
  load(recipe);
  s.run_until(0.0);
  EXPECT_EQ(s.log().texts(host::LogLevel::Error),
            std::vector<std::string>{
                "Scene-authoring error in Progress_Manager (ProgressManagerTesting.mainKroky[0].mainEvent): "
                "the hook is invoked while 8 invocations of it are running (one of its callbacks "
                "leads back to it); the invocation is stopped"});
  EXPECT_EQ(probe().count("main:E0"), host::EventHook::kMaxDepth);
  EXPECT_EQ(runner().prvekIndex, 0);
  EXPECT_FALSE(runner().firstPass);
  double t = 0.0;
  for (const char* name : {"A", "B", "C"}) {
    request(name);
    s.run_until(t += 1.5);
  }
  EXPECT_EQ(runner().prvekIndex, 1);
  EXPECT_EQ(probe().count("main:E1"), 1);
}

TEST_F(RunnerTest, StepsInOrderPassTheElementAndStartTheNext) {
  load(two_elements());
  s.run_until(3.0);
  request("A");
  s.run_until(5.0);
  request("B");
  s.run_until(7.0);
  request("C");
  s.run_until(7.5);
  EXPECT_EQ(probe().count("main:E1"), 0) << "C is carried out after its own delay";
  s.run_until(9.0);
  EXPECT_NEAR(probe().first("E0.0"), 4.0, kEps);
  EXPECT_NEAR(probe().first("E0.1"), 6.0, kEps);
  EXPECT_NEAR(probe().first("E0.2"), 8.0, kEps);
  EXPECT_NEAR(probe().first("main:E1"), 8.0, kEps);
  EXPECT_EQ(stepAt(0, 0).poradi, 0);
  EXPECT_EQ(stepAt(0, 1).poradi, 1);
  EXPECT_EQ(stepAt(0, 2).poradi, 2);
  EXPECT_TRUE(runner().mainKroky[0].correct);
  EXPECT_EQ(runner().prvekIndex, 1);
  EXPECT_EQ(runner().stepIndex, 0);
  for (const auto& m : mistakes().mistakes) EXPECT_EQ(m.mistakeMaxCount, -1) << m.mistakeName;
}

TEST_F(RunnerTest, LastStepFirstClosesTheElementAndLeavesTheOthersMissed) {
  load(two_elements());
  s.run_until(3.0);
  request("C");
  s.run_until(4.0);
  EXPECT_NEAR(probe().first("main:E1"), 4.0, kEps);
  EXPECT_FALSE(runner().mainKroky[0].correct);
  EXPECT_FALSE(stepAt(0, 0).correct);
  EXPECT_FALSE(stepAt(0, 1).correct);
  // With mandatoryOrder, C (poradi 0 at position 2) does not count either.
  EXPECT_EQ(mistakes().mistakes[2].mistakeMaxCount, 0);
  // A later request for A applies to the new current element, which has no A.
  request("A");
  s.run_until(6.0);
  EXPECT_EQ(probe().count("E0.0"), 0);
  EXPECT_EQ(runner().stepIndex, 0);
}

TEST_F(RunnerTest, OutOfOrderCompletionCountsOnlyWithoutMandatoryOrder) {
  struct Case {
    bool mandatory;
    bool passes;
    std::vector<int> counts;  // mistakeMaxCount of A, B, C afterwards
  };
  for (const Case& c : {Case{false, true, {-1, -1, -1}}, Case{true, false, {-1, -1, 0}}}) {
    SCOPED_TRACE(c.mandatory ? "mandatory order" : "any order");
    Session fresh;
    fresh.load(make_scene(two_elements(c.mandatory)));
    auto& r = fresh.component<ProgressManagerTesting>("Progress_Manager");
    fresh.run_until(3.0);
    fresh.call(r, "StepComplete", std::string("A"));
    fresh.run_until(4.5);
    fresh.call(r, "StepComplete", std::string("B"));
    fresh.call(r, "StepComplete", std::string("C"));  // C and B both wait 1 s; C closes the element
    fresh.run_until(6.0);
    EXPECT_EQ(r.mainKroky[0].correct, c.passes);
    EXPECT_EQ(r.mainKroky[0].steps[0].poradi, 0);
    EXPECT_EQ(r.mainKroky[0].steps[1].poradi, 1);
    EXPECT_EQ(r.mainKroky[0].steps[2].poradi, 1) << "poradi is taken when the request is accepted";
    auto& m = fresh.component<minigames::MistakesManager>("Mistakes");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.mistakes[i].mistakeMaxCount, c.counts[i]) << i;
  }
}

TEST_F(RunnerTest, OneRequestCompletesEveryStepOfTheName) {
  SceneRecipe recipe;
  recipe.elements =
      json::array({element("E0", json::array({step("X", 1.0, "X0"), step("Y", 1.0, "Y1"), step("X", 2.0, "X2")})),
                   element("E1", json::array({step("Z", 1.0, "Z0")}))});
  load(recipe);
  s.run_until(3.0);
  request("X");
  s.run_until(4.0);
  EXPECT_NEAR(probe().first("X0"), 4.0, kEps);
  EXPECT_EQ(probe().count("X2"), 0);
  s.run_until(7.0);
  EXPECT_NEAR(probe().first("X2"), 6.0, kEps) << "position 2 after its own delay, once position 0 is done";
  EXPECT_NEAR(probe().first("main:E1"), 6.0, kEps);
  EXPECT_EQ(stepAt(0, 0).poradi, 0);
  EXPECT_EQ(stepAt(0, 2).poradi, 1);
  EXPECT_FALSE(stepAt(0, 1).correct);
}

TEST_F(RunnerTest, RepeatedRequestDuringTheDelayCarriesTheStepOutTwice) {
  load(two_elements());
  s.run_until(3.0);
  request("A");
  s.run_until(3.5);
  request("A");  // A is not correct yet: the second request matches it again
  s.run_until(5.0);
  EXPECT_EQ(probe().count("E0.0"), 2);
  EXPECT_EQ(runner().stepIndex, 2);
  EXPECT_EQ(stepAt(0, 0).poradi, 0);
  request("A");  // now correct: nothing happens
  s.run_until(7.0);
  EXPECT_EQ(probe().count("E0.0"), 2);
}

TEST_F(RunnerTest, WaitingRoutinesReReadTheCurrentElementAfterTheirWait) {
  SceneRecipe recipe;
  recipe.elements = json::array({element("E0", json::array({step("A", 3.0, "E0.0"), step("B", 1.0, "E0.1")})),
                                 element("E1", json::array({step("D", 1.0, "E1.0"), step("E", 1.0, "E1.1")}))});
  load(recipe);
  s.run_until(3.0);
  request("A");  // waits 3 s
  request("B");  // waits 1 s and closes E0 at 4.0
  s.run_until(7.0);
  EXPECT_NEAR(probe().first("E0.1"), 4.0, kEps);
  EXPECT_NEAR(probe().first("main:E1"), 4.0, kEps);
  // A's routine wakes at 6.0 in E1 and carries out the step at its position there.
  EXPECT_EQ(probe().count("E0.0"), 0);
  EXPECT_NEAR(probe().first("E1.0"), 6.0, kEps);
  EXPECT_TRUE(stepAt(1, 0).correct);
  EXPECT_FALSE(stepAt(0, 0).correct);
  EXPECT_EQ(runner().stepIndex, 1);
}

TEST_F(RunnerTest, RoutineWaitingWhenTheLastElementIsLeftEndsQuietly) {
  SceneRecipe recipe;
  recipe.elements = json::array({element("E0", json::array({step("A", 3.0, "A"), step("B", 1.0, "B")}))});
  load(recipe);
  s.run_until(3.0);
  request("A");
  request("B");  // closes the only element at 4.0: the final clip starts
  s.run_until(7.0);
  EXPECT_EQ(probe().count("A"), 0);
  EXPECT_TRUE(s.log().texts(host::LogLevel::Error).empty());
}

TEST_F(RunnerTest, BlockedRequestsVanish) {
  load(two_elements());
  s.run_until(3.0);
  s.call(runner(), "ToggleIsBlocked");
  EXPECT_TRUE(runner().isBlocked());
  request("A");
  s.run_until(5.0);
  EXPECT_EQ(probe().count("E0.0"), 0);
  s.call(runner(), "ToggleIsBlocked");
  s.run_until(7.0);
  EXPECT_EQ(probe().count("E0.0"), 0) << "a request made while blocked is not kept";
  s.call(runner(), "isBlocked", true);
  request("A");
  s.call(runner(), "isBlocked", false);
  request("B");
  s.run_until(9.0);
  EXPECT_EQ(probe().count("E0.0"), 0);
  EXPECT_EQ(probe().count("E0.1"), 1);
  // Blocking while a routine waits does not stop it: only new requests are refused.
  request("A");
  s.call(runner(), "isBlocked", true);
  s.run_until(11.0);
  EXPECT_EQ(probe().count("E0.0"), 1);
}

TEST_F(RunnerTest, ToEnableNodesAppearAndABadEntryStopsTheStep) {
  SceneRecipe recipe;
  json a = step("A", 0.5, "A");
  a["ToEnable"] = json::array({"Hint1", "Hint2"});
  json b = step("B", 0.5, "B");
  recipe.elements = json::array({element("E0", json::array({a, b}))});
  json scene = make_scene(recipe);
  scene["nodes"].push_back({{"name", "Hint1"}, {"active", false}});
  scene["nodes"].push_back({{"name", "Hint2"}, {"active", false}});
  s.load(scene);
  s.world().find_any("Hint2")->destroy();  // the entry is no longer a node
  s.run_until(3.0);
  request("A");
  s.run_until(4.0);
  EXPECT_TRUE(s.world().find_any("Hint1")->active_self());
  EXPECT_FALSE(stepAt(0, 0).correct) << "the routine ends at the bad entry";
  EXPECT_EQ(runner().stepIndex, 0);
  EXPECT_FALSE(s.log().texts(host::LogLevel::Error).empty());
}

TEST_F(RunnerTest, OptionalStepOutcomes) {
  SceneRecipe recipe = two_elements();
  recipe.runner["optionalSteps"] = json::array({{{"name", "Wash"}}, {{"name", "Dry"}}, {{"name", "Wash"}}});
  recipe.mistakes = json::array({mistake("Wash", 1, "no washing"), mistake("Dry", 0, "no drying")});
  load(recipe);
  s.run_until(1.0);
  struct Case {
    const char* name;
    OptionalStep::Success outcome;
    int washCount, dryCount;
  };
  const Case cases[] = {
      {"Dry", OptionalStep::Success::Wrong, 1, 0},     // stored only
      {"Dry", OptionalStep::Success::Skipped, 1, 0},   // stored only
      {"Wash", OptionalStep::Success::Correct, -1, 0}, // two matching entries: two reports
      {"Nothing", OptionalStep::Success::Correct, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner().EvaluateOptionalStep(OptionalStep{c.name, c.outcome});
    EXPECT_EQ(mistakes().mistakes[0].mistakeMaxCount, c.washCount);
    EXPECT_EQ(mistakes().mistakes[1].mistakeMaxCount, c.dryCount);
  }
  EXPECT_EQ(runner().optionalSteps[0].success, OptionalStep::Success::Correct);
  EXPECT_EQ(runner().optionalSteps[1].success, OptionalStep::Success::Skipped);
  EXPECT_EQ(runner().optionalSteps[2].success, OptionalStep::Success::Correct);
  // An entry of the list itself can be passed.
  runner().optionalSteps[1].success = OptionalStep::Success::Correct;
  runner().EvaluateOptionalStep(runner().optionalSteps[1]);
  EXPECT_EQ(mistakes().mistakes[1].mistakeMaxCount, -1);
}

TEST_F(RunnerTest, RecenterRequestsGoToTheStartOrTheStationReachedLast) {
  load(two_elements());
  s.run_until(1.0);
  host::SceneNode& rig = *s.world().find("CameraRig");
  host::SceneNode& eye = *s.world().find("CenterEyeAnchor");
  struct Case {
    int teleportIndex;
    const char* place;  // the recenter node the rig ends under; nullptr: the request fails
  };
  double t = 1.0;
  for (const Case& c : {Case{0, "RecenterStart"}, Case{1, "StationA"}, Case{-3, "RecenterStart"}, Case{2, "StationB"},
                        Case{3, nullptr}}) {
    SCOPED_TRACE(c.teleportIndex);
    s.call(runner(), "teleportIndex", static_cast<double>(c.teleportIndex));
    const bool ok = s.world().guarded(runner(), "znovuRecenterNoRot", [&] { s.call(runner(), "znovuRecenterNoRot"); });
    EXPECT_EQ(ok, c.place != nullptr);
    t += 2.0;
    s.run_until(t);
    if (!c.place) continue;
    host::SceneNode& place = *s.world().find(c.place);
    EXPECT_EQ(rig.parent(), &place);
    EXPECT_NEAR(eye.position().x, place.position().x, 1e-4);
    EXPECT_NEAR(eye.position().z, place.position().z, 1e-4);
    EXPECT_NEAR(eye.position().y, place.position().y + 1.2, 1e-4);
  }
  EXPECT_EQ(s.log().texts(host::LogLevel::Error).size(), 1u) << "index 3 beyond the two stations is an error";
  // With rotation the request goes to the start recenter component whatever the station.
  s.call(runner(), "teleportIndex", 2.0);
  s.call(runner(), "znovuRecenter");
  s.run_until(t + 2.0);
  EXPECT_EQ(rig.parent(), s.world().find("RecenterStart"));
  EXPECT_NEAR(yaw_diff(eye.yaw(), 0.0), 0.0, 1e-3);
}

TEST_F(RunnerTest, TeleportDoneCompletesTheTeleportStep) {
  SceneRecipe recipe;
  recipe.elements = json::array({element("E0", json::array({step("Teleport", 1.0, "T"), step("Other", 1.0, "O")}))});
  load(recipe);
  s.run_until(3.0);
  s.call(runner(), "TeleportDone");
  s.run_until(5.0);
  EXPECT_NEAR(probe().first("T"), 4.0, kEps);
}

TEST_F(RunnerTest, FingerCollidersAreSwitchedOffForATenthOfASecond) {
  load(two_elements());
  s.run_until(1.0);
  auto& f1 = s.component<host::Collider>("Finger1");
  auto& f2 = s.component<host::Collider>("Finger2");
  s.call(runner(), "OffOnFingerCol");
  EXPECT_FALSE(f1.enabled());
  EXPECT_FALSE(f2.enabled());
  s.run_until(1.0 + 0.09);
  EXPECT_FALSE(f1.enabled());
  s.run_until(1.0 + 0.1 + Session::kFrame);
  EXPECT_TRUE(f1.enabled());
  EXPECT_TRUE(f2.enabled());
}

TEST_F(RunnerTest, ExplicitLoadNextPrvekClosesTheCurrentElement) {
  load(two_elements());
  s.run_until(3.0);
  s.call(runner(), "LoadNextPrvek");
  EXPECT_EQ(runner().prvekIndex, 1);
  EXPECT_FALSE(runner().mainKroky[0].correct);
  EXPECT_NEAR(probe().first("main:E1"), 3.0, kEps);
}

}  // namespace
}  // namespace rehabvr::testing

namespace rehabvr::testing {
namespace {

// The runner's own trace events: elements started, completions carried out (with the
// time they were asked and whether they count in order) and completions ignored with
// their reason, which also feed what the run command says of a stalled session.
TEST_F(RunnerTest, TraceEventsNameEveryElementCompletionAndIgnoredCompletion) {
  std::vector<host::TraceEvent> events;
  s.world().add_trace_listener([&](const host::TraceEvent& e) {
    if (e.kind == "element_started" || e.kind == "step_completed" || e.kind == "step_ignored" ||
        e.kind == "session_ended")
      events.push_back(e);
  });
  load(two_elements());
  s.run_until(3.0);
  request("B");        // out of order in a mandatory-order element: completed, not correct
  request("Typo");     // no step of that name anywhere
  s.run_until(4.5);
  request("B");        // done already
  request("D");        // a step of the next element
  runner().SetIsBlocked(true);
  request("A");        // blocked
  runner().SetIsBlocked(false);
  EXPECT_EQ(runner().awaited_steps(), (std::vector<std::string>{"A", "C"}));
  EXPECT_NEAR(runner().waiting_since(), 4.0, kEps) << "B was carried out at 4 s";
  ASSERT_TRUE(runner().last_ignored());
  EXPECT_EQ(runner().last_ignored()->step, "A");
  EXPECT_EQ(runner().last_ignored()->reason, "the runner is blocked");

  struct Want {
    std::string kind, step, reason;
    double time;
  };
  const std::vector<Want> want = {
      {"element_started", "", "", 2.0},
      {"step_ignored", "Typo", "no such step", 3.0},
      {"step_completed", "B", "", 4.0},
      {"step_ignored", "B", "already completed", 4.5},
      {"step_ignored", "D", "no such step in element 0: a step of element 1", 4.5},
      {"step_ignored", "A", "the runner is blocked", 4.5},
  };
  ASSERT_EQ(events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, want[i].kind);
    EXPECT_NEAR(events[i].time, want[i].time, 1e-6);
    if (!want[i].step.empty()) EXPECT_EQ(events[i].data.value("step", ""), want[i].step);
    if (!want[i].reason.empty()) EXPECT_EQ(events[i].data.value("reason", ""), want[i].reason);
  }
  EXPECT_EQ(events[0].data["name"], "E0");
  EXPECT_EQ(events[0].data["steps"], json::array({"A", "B", "C"}));
  EXPECT_EQ(events[2].data["correct"], false) << "B was the first completion of position 1";
  EXPECT_EQ(events[2].data["position"], 1);
  EXPECT_NEAR(events[2].data["time"].get<double>(), 3.0, 1e-6) << "asked at 3 s, carried out 1 s later";

  // The rest in order, then the end of the session with its final report.
  events.clear();
  request("A");
  s.run_until(6.0);
  request("C");
  s.run_until(7.5);
  request("D");
  s.run_until(8.5);
  request("E");
  s.run_until(20.0);
  std::vector<std::string> kinds;
  for (const auto& e : events) kinds.push_back(e.kind + " " + e.data.value("step", e.data.value("name", "")));
  EXPECT_EQ(kinds, (std::vector<std::string>{"step_completed A", "step_completed C", "element_started E1",
                                             "step_completed D", "step_completed E", "session_ended "}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().data["completed"], true);
  EXPECT_TRUE(runner().reported());
}

}  // namespace
}  // namespace rehabvr::testing
