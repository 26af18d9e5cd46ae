// The play-area boundary from a scene file: the trainee's head (tagged "Head") in
// boundary volumes lights the boundary surfaces and repeats the warning in the session
// language; overlapping volumes share the controller's slots. Frames of 0.02 s, one
// physics step each.
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "host/audio.hpp"
#include "host/launch_intent.hpp"
#include "host/render/mesh_renderer.hpp"
#include "platform/GlobalsManager.hpp"
#include "scene_scripts/BoundaryController.hpp"
#include "scene_scripts/BoundaryTrigger.hpp"
#include "src/triggers/trigger_scene.hpp"

namespace rehabvr::scene_scripts {
namespace {

using Language = platform::ConfigurationManager::SimulationLanguage;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using triggers::testing::finger;
using triggers::testing::json;
using triggers::testing::volume;

json clip(const std::string& name, double length = 1.0) { return {{"name", name}, {"length", length}}; }

class BoundaryTest : public triggers::testing::TriggerScene {
 protected:
  // Three overlapping 1 m volumes at x = 0, 0.2 and 0.4 under Boundary/Volumes (two
  // levels below the controller); two walls with their own materials; the head parked
  // outside. `slots` is the length of boundaryBools.
  void build(int slots = 2, Language language = Language::English) {
    // No launch record: it is read before the first start and would set the language.
    host::LaunchIntent::current().clear();
    platform::GlobalsManager::ConfigurationManager().SetApplicationLanguage(language);
    json bools = json::array();
    for (int i = 0; i < slots; ++i) bools.push_back(false);
    json volumes = json::array();
    for (int i = 0; i < 3; ++i)
      volumes.push_back(
          volume("V" + std::to_string(i + 1), 0.2f * static_cast<float>(i), {{{"type", "BoundaryTrigger"}}}));
    json wall_material = {{"name", "wall"}, {"color", {0.2, 0.4, 0.9, 0}}};
    load({{{"name", "Boundary"},
           {"components", json::array({{{"type", "AudioSource"}},
                                       {{"type", "BoundaryController"},
                                        {"enClip", clip("warn-en")},
                                        {"deClip", clip("warn-de")},
                                        {"csClip", clip("warn-cs")},
                                        {"uaClip", clip("warn-ua")},
                                        {"clip", clip("warn-authored")},
                                        {"source", {{"node", "Boundary"}, {"component", "AudioSource"}}},
                                        {"boundaryBools", bools},
                                        {"boundaries", json::array({"Walls/North", "Walls/South"})}}})},
           {"children", json::array({{{"name", "Volumes"}, {"children", volumes}}})}},
          {{"name", "Walls"},
           {"children",
            json::array(
                {{{"name", "North"},
                  {"components", json::array({{{"type", "MeshRenderer"}, {"sharedMaterial", wall_material}}})}},
                 {{"name", "South"},
                  {"components", json::array({{{"type", "MeshRenderer"}, {"sharedMaterial", wall_material}}})}}})}},
          finger("Head", "Head", -5),
          finger("Hand", "Hand", -5)});
  }
  BoundaryController& controller() { return component<BoundaryController>("Boundary"); }
  host::AudioSource& source() { return component<host::AudioSource>("Boundary"); }
  std::vector<float> alphas() {
    std::vector<float> out;
    for (const char* wall : {"Walls/North", "Walls/South"}) {
      auto& r = component<host::render::MeshRenderer>(wall);
      out.push_back(r.drawn_material()->color.w);
      EXPECT_EQ(glm::vec3(r.drawn_material()->color), glm::vec3(0.2f, 0.4f, 0.9f)) << wall;  // the colour is kept
    }
    return out;
  }
  std::vector<bool> slots() { return controller().boundaryBools; }
  void head_at(float x) {
    move("Head", x);
    step();
  }
};

struct LanguageCase {
  Language language;
  const char* clip;
};

class WarningLanguage : public BoundaryTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(WarningLanguage, IsChosenAtStartFromTheSessionLanguage) {
  build(2, GetParam().language);
  ASSERT_NE(source().clip, nullptr);
  EXPECT_EQ(source().clip->asset_name(), GetParam().clip);
}

INSTANTIATE_TEST_SUITE_P(Languages, WarningLanguage,
                         ::testing::Values(LanguageCase{Language::Czech, "warn-cs"},
                                           LanguageCase{Language::English, "warn-en"},
                                           LanguageCase{Language::German, "warn-de"},
                                           LanguageCase{Language::Ukraine, "warn-ua"},
                                           LanguageCase{static_cast<Language>(7), "warn-authored"}));

TEST_F(BoundaryTest, TheHeadInsideLightsTheBoundaryAndRepeatsTheWarningUntilItLeaves) {
  build();
  EXPECT_EQ(alphas(), (std::vector<float>{0, 0}));
  head_at(-0.4f);  // in V1 only
  EXPECT_TRUE(controller().lit());
  EXPECT_EQ(alphas(), (std::vector<float>{70, 70}));  // on the 0 to 1 scale: 70, as authored scenes expect
  EXPECT_TRUE(source().is_playing());
  EXPECT_EQ(source().play_count(), 1);
  // The 1 s clip ends while the head is still inside: it starts again at once.
  run_for(1.02);
  EXPECT_TRUE(source().is_playing());
  EXPECT_EQ(source().play_count(), 2);
  head_at(-5);
  EXPECT_FALSE(controller().lit());
  EXPECT_EQ(alphas(), (std::vector<float>{0, 0}));
  EXPECT_FALSE(source().is_playing());
  // Other colliders do not count.
  move("Hand", -0.4f);
  step(3);
  EXPECT_FALSE(controller().lit());
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(BoundaryTest, MoreOverlappingVolumesThanSlotsDarkenTooEarly) {
  build(2);
  head_at(0.2f);  // in all three: the third finds no free slot
  EXPECT_EQ(slots(), (std::vector<bool>{true, true}));
  EXPECT_TRUE(controller().lit());
  head_at(-0.4f);  // leaves V2 and V3, still in V1
  EXPECT_EQ(slots(), (std::vector<bool>{false, false}));
  EXPECT_FALSE(controller().lit());
  EXPECT_FALSE(source().is_playing());
}

TEST_F(BoundaryTest, EnoughSlotsCountEveryVolume) {
  build(3);
  head_at(0.2f);
  head_at(-0.4f);  // the first two set slots are cleared, the head's third volume still counts
  EXPECT_EQ(slots(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(controller().lit());
  head_at(-5);
  EXPECT_FALSE(controller().lit());
}

TEST_F(BoundaryTest, WithoutSlotsTheBoundaryNeverLightsAndTheAuthorIsWarned) {
  build(0);
  EXPECT_THAT(world.log().texts(host::LogLevel::Warning),
              ::testing::ElementsAre(HasSubstr("boundaryBools is empty, so the boundary never lights")));
  head_at(0);
  EXPECT_FALSE(controller().lit());
  EXPECT_EQ(alphas(), (std::vector<float>{0, 0}));
}

TEST_F(BoundaryTest, AVolumeWithoutControllerTwoLevelsUpFailsItsCalls) {
  load({volume("Stray", 0, {{{"type", "BoundaryTrigger"}}}), finger("Head", "Head", -5)});
  EXPECT_THAT(
      world.log().texts(host::LogLevel::Warning),
      ::testing::ElementsAre(HasSubstr("Stray (BoundaryTrigger): no BoundaryController on the node two levels up")));
  move("Head", 0);
  step();
  move("Head", -5);
  step();
  const auto errs = errors();
  ASSERT_EQ(errs.size(), 2u);
  EXPECT_THAT(errs[0],
              HasSubstr("Stray (BoundaryTrigger.on_trigger_enter): no BoundaryController on the node two levels up"));
  EXPECT_THAT(errs[1], HasSubstr("Stray (BoundaryTrigger.on_trigger_exit)"));
}

}  // namespace
}  // namespace rehabvr::scene_scripts
