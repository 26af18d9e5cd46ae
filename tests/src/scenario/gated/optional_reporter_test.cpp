// optionalStepReporter through the host's physics: colliders with the hands' tag
// entering its volume report the optional step's outcome to the runner (stored in
// its optionalSteps; a Correct outcome counts as an avoided mistake), anything
// else entering is ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gate_scene.hpp"
#include "minigames/MistakesManager.hpp"
#include "scenario/OptionalStep.hpp"
#include "scenario/optionalStepReporter.hpp"

namespace rehabvr::testing::gated {
namespace {

using Success = scenario::OptionalStep::Success;

json reporter(const std::string& name, float x, const std::string& step, const std::string& success,
              const std::string& handTag = "Hand") {
  return volume(name, x,
                json::array({{{"type", "optionalStepReporter"},
                              {"handTag", handTag},
                              {"gm", kRunnerRef},
                              {"step", {{"name", step}, {"success", success}}}}}));
}

// The runner lists the optional steps Pulse and Posture; the mistake counter
// watches Pulse with a countdown of 5, so that every Correct report shows.
class ReporterBench : public VolumeSession {
 public:
  ReporterBench() {
    SceneRecipe recipe;
    recipe.startClip = 0.0;
    recipe.elements = json::array({element("E0", json::array({step("Z", 0.0, "done:Z")}))});
    recipe.mistakes =
        json::array({mistake("Pulse", 5, "pulse not felt"), mistake("Posture", 5, "posture not checked")});
    recipe.runner = {{"optionalSteps", json::array({{{"name", "Pulse"}, {"success", "Skipped"}},
                                                    {{"name", "Posture"}, {"success", "Skipped"}}})}};
    load(recipe, json::array({reporter("Wrist", 10, "Pulse", "Correct"), reporter("Back", 12, "Posture", "Wrong"),
                              reporter("Neck", 14, "Pulse", "Wrong")}));
  }
  Success outcome(int i) { return runner().optionalSteps[i].success; }
  int countdown(int i) { return s.component<minigames::MistakesManager>("Mistakes").mistakes[i].mistakeMaxCount; }
};

TEST(OptionalStepReporter, OnlyTheHandsTagReportsTheOutcome) {
  struct Case {
    const char* mover;
    bool reports;
  };
  for (const Case& c : {Case{"Tip", true}, Case{"TipLower", false}, Case{"Item", false}, Case{"Plain", false}}) {
    SCOPED_TRACE(c.mover);
    ReporterBench b;
    b.touch("Wrist", c.mover);
    EXPECT_EQ(b.outcome(0), c.reports ? Success::Correct : Success::Skipped);
    EXPECT_EQ(b.countdown(0), c.reports ? 4 : 5);
    EXPECT_EQ(b.outcome(1), Success::Skipped) << "other optional steps are untouched";
    EXPECT_EQ(b.countdown(1), 5);
    EXPECT_EQ(b.errors(), std::vector<std::string>{});
  }
}

TEST(OptionalStepReporter, GrabbedObjectIsIgnoredAndEveryHandEntryReportsAgain) {
  ReporterBench b;
  b.touch("Wrist", "Item");  // an object carried into the volume
  EXPECT_EQ(b.outcome(0), Success::Skipped);
  b.touch("Wrist");
  b.touch("Wrist");
  b.touch("Wrist", "Item");
  b.touch("Wrist");
  EXPECT_EQ(b.outcome(0), Success::Correct);
  EXPECT_EQ(b.countdown(0), 2) << "three hand entries, three avoided-mistake reports";
}

TEST(OptionalStepReporter, WrongOutcomeIsStoredButAvoidsNothing) {
  ReporterBench b;
  b.touch("Back");
  EXPECT_EQ(b.outcome(1), Success::Wrong);
  EXPECT_EQ(b.countdown(1), 5);
  // The last report wins: Correct at the wrist, then Wrong at the neck for the same step.
  b.touch("Wrist");
  b.touch("Neck");
  EXPECT_EQ(b.outcome(0), Success::Wrong);
  EXPECT_EQ(b.countdown(0), 4) << "the earlier Correct report was counted";
}

TEST(OptionalStepReporter, SwitchedOffReporterStillReports) {
  ReporterBench b;
  b.node("Wrist").get_component<scenario::optionalStepReporter>()->set_enabled(false);
  b.touch("Wrist");
  EXPECT_EQ(b.outcome(0), Success::Correct);
}

TEST(OptionalStepReporter, MissingRunnerIsAnAuthoringErrorNamingTheVolume) {
  ReporterBench b;
  b.node("Wrist").get_component<scenario::optionalStepReporter>()->gm.reset();
  b.touch("Wrist");
  const auto errs = b.errors();
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_NE(errs[0].find("Wrist"), std::string::npos) << errs[0];
  EXPECT_EQ(b.outcome(0), Success::Skipped);
  b.touch("Wrist");  // the next entry tries again (and fails again) without harm
  EXPECT_EQ(b.errors().size(), 2u);
}

}  // namespace
}  // namespace rehabvr::testing::gated
