// ReactOnVoice wired in scene files: several components share the class-level events,
// a disabled one switches recognition off, and a hook may switch a listener off
// while an event is being fired.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "voice_scene.hpp"

namespace rehabvr::voice::testing {
namespace {

using ::testing::ElementsAre;

class ReactOnVoiceScene : public VoiceScene {};

TEST_F(ReactOnVoiceScene, TwoComponentsBothHearEveryEventAndDisablingOneStopsRecognition) {
  load({handler_node(), reactor("A", "a:"), reactor("B", "b:")});
  say(3.0, yes_sound());
  say(6.0, no_sound());
  run_to(8.0);
  EXPECT_THAT(labels(), ElementsAre("a:start", "b:start", "a:stop", "b:stop", "a:yes", "b:yes",  //
                                    "a:start", "b:start", "a:stop", "b:stop", "a:no", "b:no"));
  node("B").set_active(false);
  EXPECT_FALSE(handler().shouldRecord);
  say(9.0, yes_sound());
  run_to(11.0);
  EXPECT_EQ(labels().size(), 12u);
  EXPECT_FALSE(handler().isRecording);
  // Enabled again, it switches recognition back on.
  node("B").set_active(true);
  say(12.0, yes_sound());
  run_to(14.0);
  EXPECT_EQ(labels().size(), 18u);
}

// A's start hook switches a node off while the start event is being fired.
json switching_off(const std::string& node_name) {
  json r = reactor("A", "a:");
  r["components"][0]["OnMicStartEvent"].push_back({{"target", node_name}, {"operation", "SetActive"}, {"arg", false}});
  return r;
}

TEST_F(ReactOnVoiceScene, ListenerSwitchedOffByAnEarlierListenerIsSkipped) {
  load({handler_node(), switching_off("B"), reactor("B", "b:"), reactor("C", "c:")});
  say(3.0, yes_sound());
  run_to(3.1);
  // B was removed during the firing and is not called; C still is.
  EXPECT_THAT(labels(), ElementsAre("a:start", "c:start"));
  // B's disabling switched recognition off: the recording waits.
  EXPECT_TRUE(handler().isRecording);
  EXPECT_FALSE(handler().shouldRecord);
  run_to(6.0);
  EXPECT_THAT(labels(), ElementsAre("a:start", "c:start"));
}

TEST_F(ReactOnVoiceScene, ListenerSwitchingItselfOffLetsTheOthersHearTheEvent) {
  load({handler_node(), switching_off("A"), reactor("B", "b:")});
  say(3.0, yes_sound());
  run_to(3.1);
  EXPECT_THAT(labels(), ElementsAre("a:start", "b:start"));
  EXPECT_FALSE(node("A").active_self());
}

TEST_F(ReactOnVoiceScene, DestroyedComponentIsNeverCalled) {
  load({handler_node(), reactor("A", "a:"), reactor("B", "b:")});
  node("A").destroy();
  world.step();  // destruction at the end of the frame
  // A's disabling switched recognition off; B switches it on again.
  EXPECT_FALSE(handler().shouldRecord);
  node("B").set_active(false);
  node("B").set_active(true);
  say(3.0, yes_sound());
  run_to(5.0);
  EXPECT_THAT(labels(), ElementsAre("b:start", "b:stop", "b:yes"));
  EXPECT_EQ(VoiceModuleHandler::OnYesMessage.size(), 1u);
}

TEST_F(ReactOnVoiceScene, HooksSwitchRecognitionThroughTheHandlersOperations) {
  // The start of a recording switches recognition off through a hook: it waits there.
  json r = reactor("A", "a:");
  r["components"][0]["OnMicStartEvent"].push_back(
      {{"target", "Voice"}, {"component", "VoiceModuleHandler"}, {"operation", "StopMicRecording"}});
  load({handler_node({{"thresholdOffset", 0.2}, {"keepAliveDelay", 0.5}}), r});
  EXPECT_FLOAT_EQ(handler().thresholdOffset, 0.2f);
  EXPECT_FLOAT_EQ(handler().keepAliveDelay, 0.5f);
  say(3.0, yes_sound());
  run_to(5.0);
  EXPECT_THAT(labels(), ElementsAre("a:start"));
  EXPECT_FALSE(handler().shouldRecord);
}

// Without its handler it still listens (its listeners are added first), and the missing
// reference is reported once.
TEST_F(ReactOnVoiceScene, MissingHandlerIsAnAuthoringErrorAfterTheListenersAreAdded) {
  json lone = reactor("R", "r:");
  lone["components"][0].erase("voiceModuleHandler");
  load({handler_node(), lone, reactor("A", "a:")});
  EXPECT_THAT(errors(), ElementsAre(::testing::HasSubstr("Scene-authoring error in R (ReactOnVoice.on_enable)")));
  say(3.0, yes_sound());
  run_to(5.0);
  EXPECT_THAT(labels(), ElementsAre("r:start", "a:start", "r:stop", "a:stop", "r:yes", "a:yes"));
  node("R").set_active(false);
  EXPECT_EQ(VoiceModuleHandler::OnYesMessage.size(), 1u);
  EXPECT_EQ(errors().size(), 1u);
}

}  // namespace
}  // namespace rehabvr::voice::testing
