// Prvek.Analyze by its cases, and the authored forms of the scenario records.
#include <gtest/gtest.h>

#include "host/scene_node.hpp"
#include "host/world.hpp"
#include "minigames/MistakesManager.hpp"
#include "scenario/ProgressManagerTesting.hpp"
#include "scenario/Prvek.hpp"
#include "session_support.hpp"

namespace rehabvr::scenario {
namespace {

// The state in which one step is left before Analyze runs. Its index in the case's list is the
// position that poradi is compared with when the order is mandatory.
struct StepState {
  const char* name;
  bool correct;
  int poradi;
};

// A step counts when it is correct and, under mandatory order, its poradi also equals its index.
// The element is correct when no step fails to count. A step that counts lowers the countdown of
// the mistake with its name from 0 to -1.
TEST(PrvekAnalyze, Cases) {
  struct Case {
    const char* what;
    bool mandatory;
    std::vector<StepState> steps;
    bool correct;
    std::vector<int> reported;  // countdowns of the watched A, B, C afterwards
  };
  // In "only A in place", A has poradi 0 at index 0 and counts, while B has 2 at index 1 and C has
  // 1 at index 2. In "B not done", C still counts with 2 at index 2, so a miss does not stop the
  // steps after it. An element without steps is correct, as nothing in it can be missed.
  const Case cases[] = {
      {"any order, all done", false, {{"A", true, 1}, {"B", true, 2}, {"C", true, 0}}, true, {-1, -1, -1}},
      {"mandatory, no poradi in place", true, {{"A", true, 1}, {"B", true, 2}, {"C", true, 0}}, false, {0, 0, 0}},
      {"mandatory, only A in place", true, {{"A", true, 0}, {"B", true, 2}, {"C", true, 1}}, false, {-1, 0, 0}},
      {"mandatory, B not done", true, {{"A", true, 0}, {"B", false, 1}, {"C", true, 2}}, false, {-1, 0, -1}},
      {"mandatory, in order", true, {{"A", true, 0}, {"B", true, 1}, {"C", true, 2}}, true, {-1, -1, -1}},
      {"any order, none done", false, {{"A", false, 0}, {"B", false, 0}, {"C", false, 0}}, false, {0, 0, 0}},
      {"no steps", true, {}, true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Analyze changes the countdowns, so each case gets a new world in which they start at 0.
    host::World world;
    auto& man = world.create_node("M").add_component<minigames::MistakesManager>();
    man.mistakes = host::List<minigames::Mistake>({{"A", 0, "a"}, {"B", 0, "b"}, {"C", 0, "c"}});
    Prvek p;
    p.mandatoryOrder = c.mandatory;
    // Starting from the opposite of the expected result shows that Analyze writes the field in
    // both directions, instead of leaving a value that happens to match.
    p.correct = !c.correct;  // overwritten
    for (const auto& s : c.steps) {
      Step step;
      step.name = s.name;
      step.correct = s.correct;
      step.poradi = s.poradi;
      p.steps.push_back(step);
    }
    p.Analyze(host::Ref<minigames::MistakesManager>(&man));
    EXPECT_EQ(p.correct, c.correct);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(man.mistakes[i].mistakeMaxCount, c.reported[i]) << i;
  }
}

TEST(PrvekAnalyze, NeedsTheCounterOnlyOnceAStepCounts) {
  Prvek p;
  Step s;
  s.name = "A";
  p.steps.push_back(s);
  p.Analyze({});  // nothing counts: no counter needed
  EXPECT_FALSE(p.correct);
  p.steps[0].correct = true;
  // Now there is a countdown to lower, so the empty reference becomes an error.
  EXPECT_THROW(p.Analyze({}), host::AuthoringError);
}

TEST(ScenarioRecords, AuthoredFormsAndTheirErrors) {
  using testing::json;
  testing::Session s;
  testing::SceneRecipe recipe;
  recipe.elements = json::array(
      {{{"name", "E"},
        {"index", 4},
        {"mandatoryOrder", true},
        {"steps",
         json::array(
             {{{"name", "A"}, {"DelayToNext", 0.5}, {"correct", true}, {"ToEnable", json::array({"Probe"})}}})}}});
  recipe.runner["optionalSteps"] = json::array({{{"name", "O"}, {"success", "Wrong"}}});
  recipe.runner["texts"] = {{"text_cze", json::array({"Probe"})}, {"text_eng", json::array()}};
  s.load(make_scene(recipe));
  auto& r = s.component<ProgressManagerTesting>("Progress_Manager");
  ASSERT_EQ(r.mainKroky.count(), 1);
  EXPECT_EQ(r.mainKroky[0].index, 4);
  EXPECT_TRUE(r.mainKroky[0].mandatoryOrder);
  EXPECT_TRUE(r.mainKroky[0].correct) << "an element starts correct";
  EXPECT_FLOAT_EQ(r.mainKroky[0].steps[0].DelayToNext, 0.5f);
  EXPECT_TRUE(r.mainKroky[0].steps[0].correct);
  // The name in the JSON has been resolved to the very node in the world, hence the comparison of
  // pointers.
  EXPECT_EQ(r.mainKroky[0].steps[0].ToEnable[0].get(), s.world().find("Probe"));
  EXPECT_EQ(r.optionalSteps[0].success, OptionalStep::Success::Wrong);
  EXPECT_EQ(r.texts.text_cze.count(), 1);

  // poradi is run-time state, not authored; a wrong enumeration text is named.
  recipe.elements[0]["steps"][0]["poradi"] = 2;
  recipe.runner["optionalSteps"][0]["success"] = "Right";
  // The second scene carries two faults, and a single exception has to mention both. Loading
  // therefore has to gather its errors instead of stopping at the first.
  testing::Session bad;
  try {
    bad.load(make_scene(recipe));
    FAIL() << "the scene should not load cleanly";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("unknown field \"poradi\""), std::string::npos) << what;
    EXPECT_NE(what.find("\"Skipped\", \"Correct\", \"Wrong\""), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace rehabvr::scenario
