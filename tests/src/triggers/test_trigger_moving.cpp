// TriggerMoving: first entry, later entries and leaves before and after grabObj, all
// reaching the component after it has switched itself off.
#include <gmock/gmock.h>

#include "trigger_scene.hpp"
#include "triggers/TriggerMoving.hpp"

namespace rehabvr::triggers::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the order of hooks fired as a tagged collider goes in and out of a volume, and that the
// component's own off switch does not stop them. The constructor loads the scene and runs its
// first frame, so a test starts with both colliders outside. The calls in and out each run one
// frame, and the Probe's labels pile up over the whole test, so each expectation lists everything
// since the start.
class TriggerMovingTest : public TriggerScene {
 protected:
  TriggerMovingTest() {
    load({volume("Shelf", 0,
                 {{{"type", "TriggerMoving"},
                   {"tagName", "Cup"},
                   {"enter", hit("enter")},
                   {"exit", hit("exit")},
                   {"firstenter", hit("firstenter")},
                   {"exitafter", hit("exitafter")}}}),
          finger("Cup", "Cup"), finger("Hand", "Hand")});
  }
  TriggerMoving& moving() { return component<TriggerMoving>("Shelf"); }
  void in(const std::string& who) {
    move(who, 0.2f);
    step();
  }
  void out(const std::string& who) {
    move(who, -5);
    step();
  }
};

TEST_F(TriggerMovingTest, FirstEntryFiresFirstenterThenEnterAndSwitchesItOff) {
  in("Cup");
  EXPECT_THAT(labels(), ElementsAre("firstenter", "enter"));
  EXPECT_TRUE(moving().first);
  EXPECT_FALSE(moving().enabled());
}

TEST_F(TriggerMovingTest, SwitchedOffItGoesOnReactingToLeavesAndLaterEntries) {
  in("Cup");
  step(5);  // staying fires nothing
  out("Cup");
  in("Cup");
  out("Cup");
  EXPECT_THAT(labels(), ElementsAre("firstenter", "enter", "exit", "enter", "exit"));
  EXPECT_FALSE(moving().enabled());
}

TEST_F(TriggerMovingTest, LeaveAfterGrabObjFiresExitafterInsteadOfExit) {
  in("Cup");
  // Called by name through the registry. The effect lasts: the second leave below gives exitafter
  // as well, although an entry came between.
  registry.call(moving(), "grabObj", {});
  out("Cup");
  in("Cup");
  out("Cup");
  EXPECT_THAT(labels(), ElementsAre("firstenter", "enter", "exitafter", "enter", "exitafter"));
}

TEST_F(TriggerMovingTest, CollidersOfOtherTagsAreIgnored) {
  in("Hand");
  out("Hand");
  EXPECT_THAT(labels(), IsEmpty());
  // An ignored entry leaves the state alone too, so a Cup coming later would still count as the
  // first.
  EXPECT_FALSE(moving().first);
  EXPECT_TRUE(moving().enabled());
}

TEST_F(TriggerMovingTest, AuthoredAsAlreadyEnteredItFiresOnlyEnter) {
  TriggerMoving& m = moving();
  // Set after the load but before any entry, so the entry below takes the path of a later one and
  // skips firstenter.
  m.first = true;  // as a scene may author it
  in("Cup");
  EXPECT_THAT(labels(), ElementsAre("enter"));
}

}  // namespace
}  // namespace rehabvr::triggers::testing
