// Playback of an Animator in a running World: states advance once per frame by the
// frame's duration times the rate, triggers take transitions, parameters scale playback.
#include <gmock/gmock.h>

#include "animator_test_support.hpp"

namespace rehabvr::host::testing {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

// A fade-sphere-like controller: "Up" covers from any state, "Down" clears from the
// covered state, and the clearing state goes back to idle by itself.
json fade_controller(float speed_default = 1.0f) {
  // No defaultState is given, so playback starts in Idle, the first state listed. Covering has no
  // exit time and holds until a trigger moves it, while Clearing needs no trigger and leaves at
  // 0.95 of its length.
  return {{"name", "fade"},
          {"parameters",
           {{{"name", "speed"}, {"type", "Float"}, {"default", speed_default}},
            {{"name", "Up"}, {"type", "Trigger"}},
            {{"name", "Down"}, {"type", "Trigger"}}}},
          {"states",
           {{{"name", "Idle"}, {"length", 1}},
            {{"name", "Covering"}, {"length", 2}},
            {{"name", "Clearing"}, {"length", 1}}}},
          {"transitions",
           {{{"from", "*"}, {"to", "Covering"}, {"trigger", "Up"}},
            {{"from", "Covering"}, {"to", "Clearing"}, {"trigger", "Down"}},
            {{"from", "Clearing"}, {"to", "Idle"}, {"exitTime", 0.95}}}}};
}

class AnimatorPlayback : public AnimatorWorld {
 protected:
  // Loads the scene into the fixture's world and hands out its Animator. A failed ASSERT in load()
  // returns from load() alone; animator() then throws if the node is missing, so no bad reference
  // gets out.
  Animator& fade(float speed_default = 1.0f) {
    load({{"nodes", {animated("Sphere", fade_controller(speed_default))}}});
    return animator("Sphere");
  }
  // Goes by operation name through the registry, as a hook would, instead of calling the C++
  // method directly.
  void call(Animator& a, const char* op, const std::string& arg) { registry.call(a, op, HookArg{arg}); }
};

TEST_F(AnimatorPlayback, StartsInTheFirstStateAtItsStart) {
  Animator& a = fade();
  const auto s = a.current_state();
  EXPECT_EQ(s.name, "Idle");
  // Exact comparison is fine here because no frame has run, so nothing has been added to the time
  // yet.
  EXPECT_EQ(s.normalized_time, 0.0);
  EXPECT_EQ(s.length, 1.0f);
}

TEST_F(AnimatorPlayback, RateIsTheStateSpeedTimesTheSpeedParameter) {
  struct Case {
    bool declare_speed;
    float speed_parameter;
    float state_speed;
    double expected;  // normalized time after five frames of 0.1 s on a 2 s state
  };
  // Five frames are 0.5 s, a quarter of the 2 s state at rate 1. With parameter -2 and state speed
  // 0.5 the rate is -1, giving -0.25. Rows with false declare no parameter, so their 0.0 is unused
  // and the state speed alone counts: 0.5 s * 3 / 2 s = 0.75.
  const std::vector<Case> cases = {
      {true, 1.0f, 1.0f, 0.25},  {true, 2.0f, 1.0f, 0.5},    {true, 0.0f, 1.0f, 0.0},   {true, -1.0f, 1.0f, -0.25},
      {true, 1.0f, 0.5f, 0.125}, {true, -2.0f, 0.5f, -0.25}, {false, 0.0f, 1.0f, 0.25}, {false, 0.0f, 3.0f, 0.75},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A World per case keeps the node "A" and its playback time from carrying over; the registry
    // and the scene reader are shared.
    World w(&registry, tenth_second_frames());
    json params = json::array();
    if (c.declare_speed) params.push_back({{"name", "speed"}, {"type", "Float"}, {"default", c.speed_parameter}});
    json ctl = {{"parameters", params}, {"states", {{{"name", "Run"}, {"length", 2}, {"speed", c.state_speed}}}}};
    const auto errors = files.load_text(w, json{{"nodes", {animated("A", ctl)}}}.dump(), "scene.json");
    ASSERT_TRUE(errors.empty()) << joined(errors);
    Animator& a = *w.find_path("A")->get_component<Animator>();
    for (int f = 0; f < 5; ++f) w.step();
    EXPECT_NEAR(a.current_state().normalized_time, c.expected, 1e-9) << "case " << i;
    // The reported speed is the product of both factors, not the state's authored speed.
    EXPECT_FLOAT_EQ(a.current_state().speed, c.declare_speed ? c.speed_parameter * c.state_speed : c.state_speed)
        << "case " << i;
  }
}

TEST_F(AnimatorPlayback, NormalizedTimeRunsPastTheEndAndBackPastTheStart) {
  Animator& a = fade();
  frames(9);
  EXPECT_NEAR(a.current_state().normalized_time, 0.9, 1e-9);
  frames(2);
  EXPECT_NEAR(a.current_state().normalized_time, 1.1, 1e-9);  // not clamped at the end
  a.SetFloat("speed", -1.0f);
  // Twelve frames back from 1.1 at rate -1 end at -0.1. Idle has no transition of its own, so
  // passing either end does not leave it.
  frames(12);
  EXPECT_NEAR(a.current_state().normalized_time, -0.1, 1e-9);  // nor at the start
  EXPECT_EQ(a.current_state().name, "Idle");
}

TEST_F(AnimatorPlayback, SpeedZeroPausesAndPlaybackResumesWhereItStopped) {
  Animator& a = fade();
  frames(4);
  a.SetFloat("speed", 0.0f);
  // The ten paused frames add nothing: 0.4 before them, 0.4 after, and the three frames at rate 1
  // then reach 0.7.
  frames(10);
  EXPECT_NEAR(a.current_state().normalized_time, 0.4, 1e-9);
  EXPECT_EQ(a.get_float("speed"), 0.0f);
  a.SetFloat("speed", 1.0f);
  frames(3);
  EXPECT_NEAR(a.current_state().normalized_time, 0.7, 1e-9);
}

TEST_F(AnimatorPlayback, TriggerTakesItsTransitionInTheFrameItWasSetAndIsConsumed) {
  Animator& a = fade();
  frames(3);
  call(a, "SetTrigger", "Up");  // through the hook-callable operation
  EXPECT_TRUE(a.is_trigger_set("Up"));
  // The transition is taken before the frame's advance, so the new state already receives this
  // frame's 0.1 s: 0.1 / 2 = 0.05.
  frames(1);
  EXPECT_EQ(a.current_state().name, "Covering");
  EXPECT_NEAR(a.current_state().normalized_time, 0.05, 1e-9);  // one frame into a 2 s state
  EXPECT_FALSE(a.is_trigger_set("Up"));
  frames(5);
  EXPECT_EQ(a.current_state().name, "Covering");
}

TEST_F(AnimatorPlayback, TriggerWithoutAUsableTransitionStaysSetUntilOneIsUsable) {
  Animator& a = fade();
  call(a, "SetTrigger", "Down");  // Idle has no transition on "Down"
  frames(3);
  EXPECT_EQ(a.current_state().name, "Idle");
  EXPECT_TRUE(a.is_trigger_set("Down"));
  a.SetTrigger("Up");
  // Both triggers are set now, but only "Up" has a transition usable from Idle. "Down" becomes
  // usable once Covering is current, and is taken in the following frame because a frame takes one
  // transition.
  frames(1);
  EXPECT_EQ(a.current_state().name, "Covering");
  frames(1);
  EXPECT_EQ(a.current_state().name, "Clearing");
  EXPECT_FALSE(a.is_trigger_set("Down"));
}

TEST_F(AnimatorPlayback, ResetTriggerWithdrawsIt) {
  Animator& a = fade();
  a.SetTrigger("Up");
  // Withdrawn before any frame has run, so the transition from any state finds no trigger to act
  // on.
  call(a, "ResetTrigger", "Up");
  frames(2);
  EXPECT_EQ(a.current_state().name, "Idle");
  EXPECT_FALSE(a.is_trigger_set("Up"));
}

TEST_F(AnimatorPlayback, TransitionsFromAnyStateComeBeforeTheCurrentStatesOwn) {
  Animator& a = fade();
  a.SetTrigger("Up");
  frames(5);  // Covering, 0.4 s in
  // "Down" is set first on purpose: the order in which triggers are set does not decide which
  // transition wins.
  a.SetTrigger("Down");
  a.SetTrigger("Up");
  frames(1);
  // "Up" from any state restarted Covering; "Down" waits for the next frame.
  EXPECT_EQ(a.current_state().name, "Covering");
  // The time is what proves the restart, since the name is the same either way: entering again
  // gives 0.1 s / 2 s = 0.05, whereas carrying on would give a larger value.
  EXPECT_NEAR(a.current_state().normalized_time, 0.05, 1e-9);
  EXPECT_TRUE(a.is_trigger_set("Down"));
  frames(1);
  EXPECT_EQ(a.current_state().name, "Clearing");
}

TEST_F(AnimatorPlayback, ExitTimeTransitionIsTakenOnceTheStateHasReachedIt) {
  Animator& a = fade();
  // Play enters Clearing directly, without going through the triggers.
  call(a, "Play", "Clearing");
  frames(9);
  EXPECT_EQ(a.current_state().name, "Clearing");
  frames(1);  // 0.9 -> 1.0: reached during this frame's advance, taken at the next
  EXPECT_EQ(a.current_state().name, "Clearing");
  frames(1);
  EXPECT_EQ(a.current_state().name, "Idle");
  // Idle begins at 0 and gets this frame's 0.1 s. What Clearing ran beyond its exit time of 0.95
  // is not carried over.
  EXPECT_NEAR(a.current_state().normalized_time, 0.1, 1e-9);
}

TEST_F(AnimatorPlayback, ExitTimeIsNotReachedWhileRunningBackwards) {
  Animator& a = fade(-1.0f);
  a.Play("Clearing");
  // Thirty frames at rate -1 take the 1 s state from 0 to -3.0. The time moves away from 0.95, so
  // the exit condition stays unmet however long it runs.
  frames(30);
  EXPECT_EQ(a.current_state().name, "Clearing");
  EXPECT_NEAR(a.current_state().normalized_time, -3.0, 1e-9);
}

TEST_F(AnimatorPlayback, PlayEntersAStateAtItsStart) {
  Animator& a = fade();
  a.SetTrigger("Up");
  frames(8);
  // Covering is already the current state, 0.4 through after eight frames. Play still restarts it,
  // and the new time can be read at once, before the next frame.
  a.Play("Covering");
  EXPECT_EQ(a.current_state().normalized_time, 0.0);
  frames(2);
  EXPECT_NEAR(a.current_state().normalized_time, 0.1, 1e-9);
}

TEST_F(AnimatorPlayback, SwitchedOffAnimatorHoldsItsStateAndKeepsItsParameters) {
  Animator& a = fade();
  frames(3);
  // Being switched off stops the advance and the taking of transitions, but the trigger and the
  // float set meanwhile are stored and take effect in the first frame after switching on.
  registry.call(a, "enabled", HookArg{false});
  a.SetTrigger("Up");
  a.SetFloat("speed", 2.0f);
  frames(5);
  EXPECT_EQ(a.current_state().name, "Idle");
  EXPECT_NEAR(a.current_state().normalized_time, 0.3, 1e-9);
  a.set_enabled(true);
  frames(1);
  EXPECT_EQ(a.current_state().name, "Covering");
  EXPECT_NEAR(a.current_state().normalized_time, 0.1, 1e-9);  // 0.1 s at rate 2 on a 2 s state
}

TEST_F(AnimatorPlayback, UndeclaredNamesAreReportedOnceAndOtherwiseIgnored) {
  Animator& a = fade();
  // Thirty bad calls leave three log entries, one for each distinct mistake, in the order of the
  // first calls. "speed" is declared but as a Float, so using it as a trigger gives a different
  // message from an unknown name.
  for (int i = 0; i < 10; ++i) {
    a.SetFloat("sped", 5.0f);
    a.SetTrigger("speed");
    a.Play("Nowhere");
    frames(1);
  }
  const auto errs = errors();
  ASSERT_EQ(errs.size(), 3u) << joined(errs);
  EXPECT_THAT(errs[0], HasSubstr("Scene-authoring error in Sphere (Animator.SetFloat)"));
  EXPECT_THAT(errs[0], HasSubstr("has no Float parameter \"sped\""));
  EXPECT_THAT(errs[1], HasSubstr("the parameter \"speed\" of the controller \"fade\" is not a Trigger"));
  EXPECT_THAT(errs[2], HasSubstr("has no state \"Nowhere\""));
  EXPECT_EQ(a.current_state().name, "Idle");
  // Ten frames at the default rate of 1 make 1.0, which shows that the 5.0 given to "sped" did not
  // reach playback.
  EXPECT_NEAR(a.current_state().normalized_time, 1.0, 1e-9);
}

TEST_F(AnimatorPlayback, WithoutAControllerTheStateCannotBeRead) {
  SceneNode& n = world.create_node("Bare");
  Animator& a = n.add_component<Animator>();
  frames(2);
  // Reading the state throws, while setting a parameter only logs. The second identical SetFloat
  // adds no second entry.
  EXPECT_THROW(a.current_state(), AuthoringError);
  a.SetFloat("speed", 1.0f);
  a.SetFloat("speed", 1.0f);
  EXPECT_EQ(world_log().count("Scene-authoring error in Bare (Animator.SetFloat): the Animator has no controller"), 1u);
}

TEST_F(AnimatorPlayback, AnotherControllerRestartsPlaybackInItsDefaultState) {
  Animator& a = fade();
  a.SetTrigger("Up");
  frames(4);
  auto other = std::make_shared<AnimatorController>();
  other->states = {{"Hold", 4.0f, 1.0f}, {"Wave", 1.0f, 1.0f}};
  // Names the second state, so that falling back to the first one would show.
  other->defaultState = "Wave";
  // Replacing the pointer is enough: the next read already sees the new controller, before any
  // frame runs. It declares no "speed", so the rate is the state's own 1.0 and two frames give
  // 0.2.
  a.controller = other;
  EXPECT_EQ(a.current_state().name, "Wave");
  EXPECT_EQ(a.current_state().normalized_time, 0.0);
  frames(2);
  EXPECT_NEAR(a.current_state().normalized_time, 0.2, 1e-9);
}

TEST_F(AnimatorPlayback, InvalidControllerSetInCodeIsReportedAndNotPlayed) {
  SceneNode& n = world.create_node("Coded");
  Animator& a = n.add_component<Animator>();
  auto bad = std::make_shared<AnimatorController>();
  bad->set_asset_name("bad");
  // A length of 0 breaks the rule that a state lasts longer than 0 s. Controllers built in code
  // skip the scene reader, so the Animator itself has to refuse them.
  bad->states = {{"A", 0.0f, 1.0f}};
  a.controller = bad;
  frames(3);
  EXPECT_THROW(a.current_state(), AuthoringError);
  const auto errs = errors();
  // One report for three frames and a throwing read: the refusal is not logged again each frame.
  ASSERT_EQ(errs.size(), 1u) << joined(errs);
  EXPECT_THAT(errs[0], HasSubstr("the controller \"bad\" cannot be played: states[0] (\"A\"): length must be"));
}

}  // namespace
}  // namespace rehabvr::host::testing
