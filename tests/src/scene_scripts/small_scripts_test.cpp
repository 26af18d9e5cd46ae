// The small scene scripts from scene files: a display stepping through textures, a
// text handed over for the next frame, counting completed items, the confirmation
// text and quitting. Operations are called as a hook or a trainee script calls them.
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "host/render/mesh_renderer.hpp"
#include "host/render/texture.hpp"
#include "host/text_label.hpp"
#include "scene_scripts/BoolsForTesting.hpp"
#include "scene_scripts/GameManagerMama.hpp"
#include "scene_scripts/HMIDisplayChanger.hpp"
#include "scene_scripts/VariableText.hpp"
#include "src/triggers/trigger_scene.hpp"

namespace rehabvr::scene_scripts {
namespace {

using ::testing::HasSubstr;
using triggers::testing::hit;
using triggers::testing::json;

class SmallScripts : public triggers::testing::TriggerScene {
 protected:
  // Calls the operation on the first component of that type and lets its exception reach the test.
  // Use it where the call should succeed or where the throw itself is checked.
  void call(const std::string& path, const std::string& type, const std::string& op, const host::HookArg& arg = {}) {
    for (const auto& c : node(path).components())
      if (c->type_name() == type) return world.registry()->call(*c, op, arg);
    // A wrong type name fails the test here instead of passing as a call that did nothing.
    throw std::runtime_error("no " + type + " on " + path);
  }
  // Calls as a hook does: a failure is logged as a scene-authoring error.
  void hook_call(const std::string& path, const std::string& type, const std::string& op, host::HookArg arg = {}) {
    for (const auto& c : node(path).components())
      if (c->type_name() == type) {
        // guarded catches the operation's error and logs it, so the test goes on and can count the
        // lines with authoring_errors().
        world.guarded(*c, op, [&] { world.registry()->call(*c, op, arg); });
        return;
      }
    throw std::runtime_error("no " + type + " on " + path);
  }
  // Keeps the error lines that begin with the prefix; rfind from position 0 matches at the start
  // only, so other errors do not disturb the counts.
  std::vector<std::string> authoring_errors() {
    std::vector<std::string> out;
    for (const auto& l : errors())
      if (l.rfind("Scene-authoring error", 0) == 0) out.push_back(l);
    return out;
  }
};

// ---------------------------------------------------------------- HMIDisplayChanger

class DisplayTest : public SmallScripts {
 protected:
  // The material is authored without a texture, so a texture seen later was put there by the
  // changer. Start has run when this returns, so errors at start are already in the log.
  void build(json textures, bool with_renderer = true) {
    json comps = json::array();
    if (with_renderer)
      comps.push_back({{"type", "MeshRenderer"},
                       {"mesh", "Quad"},
                       {"sharedMaterial", {{"name", "screen"}, {"color", {1, 1, 1, 1}}}}});
    comps.push_back({{"type", "HMIDisplayChanger"}, {"displayTextures", std::move(textures)}});
    load({{{"name", "Display"}, {"components", comps}}});
  }
  HMIDisplayChanger& display() { return component<HMIDisplayChanger>("Display"); }
  host::render::MeshRenderer& renderer() { return component<host::render::MeshRenderer>("Display"); }
  // Name of the texture shown (main texture and "_EmissionMap" must agree).
  std::string shown() {
    // The check sits in the helper, so a test that reads the shown name also verifies that both
    // texture slots agree.
    const host::render::Material& m = renderer().material();
    EXPECT_EQ(m.mainTexture, m.GetTexture("_EmissionMap"));
    return m.mainTexture ? m.mainTexture->asset_name() : "none";
  }
};

TEST_F(DisplayTest, StepsThroughItsTexturesOnTheRenderersOwnMaterial) {
  build({{{"name", "page0"}}, {{"name", "page1"}}, {{"name", "page2"}}});
  EXPECT_EQ(shown(), "page0");
  EXPECT_EQ(renderer().sharedMaterial->mainTexture, nullptr);  // the shared asset stays as authored
  call("Display", "HMIDisplayChanger", "nextDisplay");
  EXPECT_EQ(shown(), "page1");
  call("Display", "HMIDisplayChanger", "nextDisplay");
  EXPECT_EQ(shown(), "page2");
  // step is the index of the texture shown: 0 after start, 2 after two calls.
  EXPECT_EQ(display().step, 2);
}

TEST_F(DisplayTest, PastTheLastTextureStepStaysOnTheLastAndCannotRunAway) {
  build({{{"name", "page0"}}, {{"name", "page1"}}});
  call("Display", "HMIDisplayChanger", "nextDisplay");
  // The first call used the last valid step, from 0 to 1, so these three fail. They go through
  // hook_call because call would let the first error end the test.
  for (int i = 0; i < 3; ++i) hook_call("Display", "HMIDisplayChanger", "nextDisplay");
  // A step counted up before the range check would stand at 4 here.
  EXPECT_EQ(display().step, 1);
  EXPECT_EQ(shown(), "page1");
  const auto errs = authoring_errors();
  // Stops the test before errs[0] is read from an empty list.
  ASSERT_EQ(errs.size(), 3u);
  EXPECT_THAT(errs[0],
              HasSubstr("Display (HMIDisplayChanger.nextDisplay): nextDisplay past the last of the 2 displayTextures"));
  // The step is valid again at once when the list allows it.
  display().displayTextures.push_back(display().displayTextures[0]);
  // With three textures index 2 is valid. Had the failed calls moved step on to 4, this one would
  // ask for index 5 and fail.
  call("Display", "HMIDisplayChanger", "nextDisplay");
  EXPECT_EQ(display().step, 2);
}

TEST_F(DisplayTest, AnEmptyListIsReportedAtStart) {
  // Start shows index 0, which an empty list does not have; the error is logged and the load
  // itself goes through.
  build(json::array());
  ASSERT_EQ(authoring_errors().size(), 1u);
  EXPECT_THAT(authoring_errors()[0], HasSubstr("Display (HMIDisplayChanger.start): index 0 is out of range"));
}

TEST_F(DisplayTest, AMissingRendererIsReportedAtStart) {
  // The texture list is valid, so the one error comes from the missing renderer alone.
  build({{{"name", "page0"}}}, false);
  ASSERT_EQ(authoring_errors().size(), 1u);
  EXPECT_THAT(authoring_errors()[0], HasSubstr("the node has no MeshRenderer"));
}

// ---------------------------------------------------------------- VariableText

TEST_F(SmallScripts, VariableTextShowsTheLastTextHandedOverOnTheNextFrame) {
  load({{{"name", "Sign"},
         {"components", json::array({{{"type", "TextLabel"}, {"text", "start"}}, {{"type", "VariableText"}}})}}});
  auto& label = component<host::TextLabel>("Sign");
  call("Sign", "VariableText", "changeText", std::string("first"));
  // Both texts arrive within one frame. The second replaces the first, which is never shown, and
  // the label keeps its old text until the component's update.
  call("Sign", "VariableText", "changeText", std::string("second"));
  EXPECT_EQ(label.text, "start");
  step();
  EXPECT_EQ(label.text, "second");
  // The pending text is cleared once shown; if it stayed, the next update would overwrite a label
  // changed by someone else.
  EXPECT_FALSE(component<VariableText>("Sign").changeText.has_value());
  label.text = "changed elsewhere";
  step();
  EXPECT_EQ(label.text, "changed elsewhere");  // nothing pending: the label is left alone
}

TEST_F(SmallScripts, VariableTextWithoutLabelReportsEachTextOnce) {
  load({{{"name", "Sign"}, {"components", json::array({{{"type", "VariableText"}}})}}});
  call("Sign", "VariableText", "changeText", std::string("lost"));
  // Five frames but one error: the text is dropped on the failed attempt instead of being tried
  // again on each frame.
  step(5);
  ASSERT_EQ(authoring_errors().size(), 1u);
  EXPECT_THAT(authoring_errors()[0], HasSubstr("Sign (VariableText.update): the node has no TextLabel"));
}

// ---------------------------------------------------------------- BoolsForTesting

struct CountCase {
  // Becomes the end of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<bool> bools;
  // Indexes into bools, completed in this order.
  std::vector<int> completions;
  // Must be at least as long as completions, since both are read with the same index. The counts
  // are running totals, not per step.
  std::vector<std::size_t> fired;  // completedEvent count after each completion
  bool warned;                     // a warning at start
};

class Counting : public SmallScripts, public ::testing::WithParamInterface<CountCase> {};

TEST_P(Counting, FiresOnceWhenEveryEntryWasCompletedHere) {
  const CountCase& c = GetParam();
  json bools = json::array();
  for (bool b : c.bools) bools.push_back(b);
  load({{{"name", "Checklist"},
         {"components",
          json::array({{{"type", "BoolsForTesting"}, {"bools", bools}, {"completedEvent", hit("all done")}}})}}});
  // Checked before the first completion, so the warning can only come from loading and starting
  // the scene.
  EXPECT_EQ(world.log().texts(host::LogLevel::Warning).size(), c.warned ? 1u : 0u);
  for (std::size_t i = 0; i < c.completions.size(); ++i) {
    // Passed as a double, the form in which these tests hand numbers to an operation.
    call("Checklist", "BoolsForTesting", "boolComplete", static_cast<double>(c.completions[i]));
    EXPECT_EQ(count("all done"), c.fired[i]) << "after completing " << c.completions[i];
  }
}

// In the first case 1, 1, 0, 2, 2, 0 brings the completed entries to 1, 1, 2, 3, so the event
// fires on the fourth call and the repeats after it add nothing. In the last case entry 0 is
// already true: completing 1 and then 0 leaves it uncounted, and the event never fires.
INSTANTIATE_TEST_SUITE_P(
    Lists, Counting,
    ::testing::Values(
        CountCase{"RepeatsDoNotCount", {false, false, false}, {1, 1, 0, 2, 2, 0}, {0, 0, 0, 1, 1, 1}, false},
        CountCase{"OneEntry", {false}, {0, 0}, {1, 1}, false},
        CountCase{"EntriesStartingTrueNeverComplete", {true, false}, {1, 0}, {0, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallScripts, AnIndexOutsideTheListIsAnAuthoringErrorAndChangesNothing) {
  load({{{"name", "Checklist"},
         {"components", json::array({{{"type", "BoolsForTesting"},
                                      {"bools", json::array({false})},
                                      {"completedEvent", hit("all done")}}})}}});
  // One past the single entry, a negative index and a very large one; all three must be refused
  // before the list is touched.
  for (double index : {1.0, -1.0, 2147483647.0}) hook_call("Checklist", "BoolsForTesting", "boolComplete", index);
  EXPECT_EQ(authoring_errors().size(), 3u);
  EXPECT_EQ(component<BoolsForTesting>("Checklist").true_count(), 0);
  // The refused calls did no lasting harm: the one valid index still completes the list and fires
  // the event.
  call("Checklist", "BoolsForTesting", "boolComplete", 0.0);
  EXPECT_EQ(count("all done"), 1u);
}

// ---------------------------------------------------------------- GameManagerMama

TEST_F(SmallScripts, TheConfirmationTextShowsOnceHidesAndTheAppQuits) {
  // ConfirmText names the other node, which starts inactive, so seeing it active proves that
  // TextEnable did it.
  load({{{"name", "Mama"}, {"components", json::array({{{"type", "GameManagerMama"}, {"ConfirmText", "Confirm"}}})}},
        {{"name", "Confirm"}, {"active", false}}});
  call("Mama", "GameManagerMama", "TextEnable");
  EXPECT_TRUE(node("Confirm").active_self());
  call("Mama", "GameManagerMama", "TextDisable");
  EXPECT_FALSE(node("Confirm").active_self());
  call("Mama", "GameManagerMama", "TextEnable");
  EXPECT_FALSE(node("Confirm").active_self());  // shown once only
  // Hiding the text does not end the app; it takes the separate AppEnding call.
  EXPECT_FALSE(world.quit_requested());
  call("Mama", "GameManagerMama", "AppEnding");
  EXPECT_TRUE(world.quit_requested());
}

TEST_F(SmallScripts, WithoutConfirmationTextTheTextOperationsFail) {
  load({{{"name", "Mama"}, {"components", json::array({{{"type", "GameManagerMama"}}, {{"type", "reproduktory"}}})}}});
  // Uses call rather than hook_call, because a guarded call would log the error and leave nothing
  // for EXPECT_THROW to see.
  EXPECT_THROW(call("Mama", "GameManagerMama", "TextEnable"), host::AuthoringError);
  EXPECT_THROW(call("Mama", "GameManagerMama", "TextDisable"), host::AuthoringError);
  // The flag is still true after the failed TextEnable, so a failure does not use up the single
  // showing.
  EXPECT_TRUE(component<GameManagerMama>("Mama").potvrzeni());  // not shown: still to come
}

}  // namespace
}  // namespace rehabvr::scene_scripts
