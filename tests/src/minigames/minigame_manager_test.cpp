// The minigame runner across scene changes: the counter and countdown display,
// the time-out, the records of finished parts, the scene change routines with
// their waits, the hand-over to the new scene's "RecenterStart", the seeded
// choice of a scene, and the faults the runner guards against.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components.hpp"
#include "host/animation/animator.hpp"
#include "host/audio.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"
#include "host/text_label.hpp"
#include "host/world.hpp"
#include "host/xr/xr_rig.hpp"
#include "minigames/MinigameManager.hpp"
#include "minigames/Minigames.hpp"
#include "minigames/MistakesManager.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "scenario/IProgress.hpp"
#include "stub_progress.hpp"

namespace rehabvr::minigames {
namespace {

using host::SceneNode;
using host::World;

using test_stubs::StubProgress;

// Built once, on first use, and kept until the program ends. Each World gets its address, so it
// must outlive all the fixtures.
const host::Registry& registry() {
  static const host::Registry r = [] {
    host::Registry reg;
    register_all_components(reg);
    return reg;
  }();
  return r;
}

// "*" lets either trigger act from whatever state the cover is in. Up leads to "Covered" and Down
// to "Clear", so the tests can read from the state's name whether the fade has begun.
std::shared_ptr<host::AnimatorController> cover_controller() {
  auto c = std::make_shared<host::AnimatorController>();
  c->parameters = {{"Up", host::AnimatorParameterType::Trigger, 0.0f},
                   {"Down", host::AnimatorParameterType::Trigger, 0.0f}};
  c->states = {{"Clear", 1.0f, 1.0f}, {"Covered", 1.0f, 1.0f}};
  c->transitions = {{"*", "Covered", "Up", -1.0f}, {"*", "Clear", "Down", -1.0f}};
  return c;
}

// By default 30 real seconds are shown as 60, so the display runs at double speed. back is the
// index of the part that a failure returns to.
Minigame part(std::vector<std::string> scenes, float real = 30.0f, float shown = 60.0f, int back = 0) {
  Minigame m;
  m.realTime = real;
  m.shownTime = shown;
  m.scenesToLoadNames = host::List<std::string>(std::move(scenes));
  m.onFailedReturnToLevel = back;
  return m;
}

// Runs a whole sequence against a small world. Each scene load builds new nodes and a new runner,
// while the sequence object is shared by them all and carries the position, the flags and the
// records from scene to scene.
class MinigameRunnerTest : public ::testing::Test {
 protected:
  MinigameRunnerTest() : world(&registry(), settings()) {
    // The three parts have the indices 0 to 2, and index 3 stands for the end. Part 2 returns to
    // part 1 on failure and the end returns to part 2, so a wrong lookup leads to a different
    // scene.
    sequence->start = part({"Hub"}, 40.0f, 40.0f);
    sequence->parts.push_back(part({"P0"}));
    sequence->parts.push_back(part({"P1"}, 30.0f, 60.0f, 0));
    sequence->parts.push_back(part({"P2"}, 30.0f, 60.0f, 1));
    sequence->end = part({"End"}, 20.0f, 20.0f, 2);
    world.set_scene_loader([this](World& w, const std::string& name) { build(w, name); });
    // Errors are collected rather than failing the test at once, because several tests expect one.
    // The "Loading the Scene" lines are counted for the hand-over test.
    world.log().add_sink([this](const host::LogLine& l) {
      if (l.level == host::LogLevel::Error) errors.push_back(l.text);
      if (l.text == "Loading the Scene") ++loading_lines;
    });
    world.add_trace_listener([this](const host::TraceEvent& e) {
      if (e.kind == "minigame") minigame_events.push_back({e.time, e.data});
      if (e.kind == "scene_loaded") loads.push_back({e.time, e.data["scene"].get<std::string>()});
    });
  }

  static host::WorldSettings settings() {
    host::WorldSettings s;
    s.frame_duration = 0.1;  // ten frames a second: waits land on exact frames
    return s;
  }

  // Every scene: its scenario runner, the rig with the cover animation below the
  // centre eye, the recenter spot, and the minigame runner under a canvas node
  // (so that keeping it needs it moved to the top level first).
  void build(World& w, const std::string& name) {
    auto& pm = w.create_node("Progress_Manager");
    pm.add_component<StubProgress>();
    auto& rig = w.create_node("Rig");
    auto& xr = rig.add_component<host::XrRig>();
    auto& eye = w.create_node("CenterEyeAnchor", &rig);
    eye.set_local_position({0.0f, 1.6f, 0.0f});
    // The yaw is read while the scene is built, so a test has to set eye_yaw before it calls
    // start_in.
    eye.set_euler_angles({0.0f, eye_yaw, 0.0f});
    auto& cover = w.create_node("Cover", &eye);
    cover.add_component<host::Animator>().controller = cover_controller();
    auto& spot = w.create_node("RecenterStart");
    spot.set_active(false);  // created once its rig is set
    spot.add_component<placement::Recenter_CameraUplneNovy>().m_RigComponent = &xr;
    spot.set_active(true);
    auto& canvas = w.create_node("Canvas");
    canvas.set_active(false);  // everything is wired before the runner is created
    auto& counter = w.create_node("Counter", &canvas).add_component<host::TextLabel>();
    auto& parts = w.create_node("Parts", &canvas).add_component<host::TextLabel>();
    auto& node = w.create_node("Minigame", &canvas);
    node.add_component<host::AudioSource>();
    auto& mm = node.add_component<MinigameManager>();
    // Each new runner gets the same sequence object, not a copy. This is how the next scene knows
    // which part it is.
    mm.minigames = sequence;
    mm.counterText = &counter;
    mm.partsText = &parts;
    mm.effectTime = true;
    // This hook just counts. A time-out changes no scene here unless a test adds a call to
    // FailedPartMet.
    mm.onFail.add([this] { ++fails; }, "count the failure");
    auto& mistakes = node.add_component<MistakesManager>();
    // The runner and the mistake counter refer to each other, so both links must be in place
    // before the canvas is switched on.
    mistakes.minigameMan = &mm;
    mistakes.sceneName = name;
    mm.mistakesManager = &mistakes;
    canvas.set_active(true);
  }

  MinigameManager& runner() {
    // During a scene change the old runner is still alive beside the new one. Skipping the kept
    // one makes this return the new scene's runner.
    for (auto* m : world.find_components<MinigameManager>())
      if (!m->node().kept_across_scene_change()) return *m;
    throw std::runtime_error("no minigame runner in the current scene");
  }
  StubProgress& progress() { return *world.find("Progress_Manager")->get_component<StubProgress>(); }
  std::string counter() { return world.find("Counter")->get_component<host::TextLabel>()->text; }
  std::string parts_text() { return world.find("Parts")->get_component<host::TextLabel>()->text; }
  // Counts over the whole tree, inactive nodes included, but leaves out nodes that are already
  // marked destroyed and not yet removed.
  int count_named(const std::string& name) const {
    int n = 0;
    std::function<void(const SceneNode&)> walk = [&](const SceneNode& s) {
      if (!s.destroyed() && s.name() == name) ++n;
      for (const auto& c : s.children()) walk(*c);
    };
    for (const auto& r : world.roots()) walk(*r);
    return n;
  }
  // Steps every frame whose scene time is at most `seconds` after the current one.
  void run_for(double seconds) {
    // The tolerance in the loop below absorbs the rounding of summed 0.1 s frames, so run_for(0.3)
    // makes three steps. A span that is no multiple rounds down: run_for(3.45) makes 34 steps.
    const double end = world.time() + seconds;
    while (world.time() + world.frame_duration() <= end + 1e-9) world.step();
  }
  // load_scene just asks for the load. The step carries it out, so the scene's nodes can be looked
  // up when this returns.
  void start_in(const std::string& scene) {
    world.load_scene(scene);
    world.step();
  }
  std::vector<std::pair<double, nlohmann::json>> events_of(const std::string& kind) const {
    std::vector<std::pair<double, nlohmann::json>> out;
    for (const auto& e : minigame_events)
      if (e.second.value("event", "") == kind) out.push_back(e);
    return out;
  }

  // Declared before the world, because the fixture fills it first and the scene loader then hands
  // it to every runner.
  std::shared_ptr<Minigames> sequence = std::make_shared<Minigames>();
  float eye_yaw = 0.0f;
  World world;
  std::vector<std::string> errors;
  int loading_lines = 0;
  int fails = 0;
  std::vector<std::pair<double, nlohmann::json>> minigame_events;
  std::vector<std::pair<double, std::string>> loads;
};

TEST(CountdownText, ScaledTimeAsMinutesAndSeconds) {
  // The seconds act as if rounded to tenths and then cut, with no carry into the minutes: 59.96
  // becomes 60.0 and shows "00:60", while 59.94 becomes 59.9 and shows "00:59". Minutes may take
  // three digits.
  struct Case {
    float d;
    const char* shown;
  };
  for (const Case& c : {Case{0.0f, "00:00"}, Case{30.0f, "00:30"}, Case{60.0f, "01:00"}, Case{59.96f, "00:60"},
                        Case{61.5f, "01:01"}, Case{59.94f, "00:59"}, Case{600.0f, "10:00"}, Case{5999.0f, "99:59"},
                        Case{6000.0f, "100:00"}, Case{3.04f, "00:03"}}) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(MinigameManager::CountdownText(c.d), c.shown);
  }
  // 15 is half of 0 to 30 and maps to half of 0 to 60.
  EXPECT_EQ(MinigameManager::Remap(15.0f, 0.0f, 30.0f, 0.0f, 60.0f), 30.0f);
}

TEST(CountdownText, ValuesThatAreNotFiniteOrHugeAreShownWithoutOverflow) {
  EXPECT_EQ(MinigameManager::CountdownText(std::numeric_limits<float>::infinity()), "00:00");
  EXPECT_EQ(MinigameManager::CountdownText(std::numeric_limits<float>::quiet_NaN()), "00:00");
  // 1e20 s is far beyond any integer type's minutes: printed from the number itself.
  const std::string huge = MinigameManager::CountdownText(1e20f);
  // 1e20 / 60 is about 1.6666667e18. Just the leading seven digits are compared, since a float
  // holds no more than that reliably.
  EXPECT_EQ(huge.substr(0, 7), "1666666") << huge;
  // A minus sign would show that the number had wrapped around in an integer type.
  EXPECT_EQ(MinigameManager::CountdownText(std::numeric_limits<float>::max()).find("-"), std::string::npos);
}

// 12.5 and 13.5 both go to the even neighbour, 12 and 14, where rounding halves up would give 13
// for the first. 359.6 becomes 360 and is not wrapped to 0.
TEST(HandOverDegrees, RoundedHalvesToEvenOrTruncated) {
  EXPECT_EQ(round_degree(359.6f), 360);
  EXPECT_EQ(round_degree(12.5f), 12);
  EXPECT_EQ(round_degree(13.5f), 14);
  EXPECT_EQ(round_degree(0.4f), 0);
  EXPECT_EQ(truncate_degree(359.6f), 359);
  EXPECT_EQ(truncate_degree(12.9f), 12);
}

TEST_F(MinigameRunnerTest, FreshSequenceShowsTheStartTimeAndCounter) {
  // One record is put in beforehand so that the emptying can be seen. The raw pointer taken next
  // shows that the same list was cleared and not replaced.
  sequence->mistakePlatform->push_back({});
  auto* list = sequence->mistakePlatform.get();
  start_in("Hub");
  EXPECT_FALSE(progress().blocked) << "the runner unblocks the scene's runner when created";
  EXPECT_TRUE(sequence->mistakePlatform->empty()) << "a fresh start empties the records";
  EXPECT_EQ(sequence->mistakePlatform.get(), list) << "the list object stays";
  EXPECT_FALSE(sequence->firstStart);
  EXPECT_EQ(runner().timeRemaining, 40.0f) << "the start minigame's time";
  // The start minigame's 40 s are scaled by part 0 (30 s shown as 60 s).
  EXPECT_EQ(counter(), "01:20");
  // The total counts the end as well: three parts plus one.
  EXPECT_EQ(parts_text(), "1/4");
  EXPECT_FALSE(runner().timerIsRunning) << "nothing counts down before StartTimer";
}

TEST_F(MinigameRunnerTest, PartCounterAndTheEndPosition) {
  // With firstStart false the runner takes its time from currentPart instead of the start
  // minigame, and keeps the records.
  sequence->firstStart = false;
  sequence->currentPart = 2;
  start_in("P2");
  // The first number is currentPart + 1, here 2 + 1.
  EXPECT_EQ(parts_text(), "3/4");
  EXPECT_EQ(runner().timeRemaining, 30.0f);
  EXPECT_EQ(counter(), "01:00");
  runner().UpdateTimeText(15.0f);
  EXPECT_EQ(counter(), "00:30") << "15 of 30 s shown as half of 60";
  runner().UpdateTimeText(-0.01f);
  EXPECT_EQ(counter(), "00:00") << "a countdown just below zero";
  sequence->currentPart = 3;
  start_in("End");
  EXPECT_EQ(parts_text(), "4/4");
  EXPECT_EQ(runner().timeRemaining, 20.0f) << "the end minigame's time";
  // Adding 1 to this index does not fit in 32 bits, so the sum must be formed in a wider type
  // before it is printed.
  sequence->currentPart = std::numeric_limits<std::int32_t>::max();
  start_in("End");
  EXPECT_EQ(parts_text(), "2147483648/4") << "the successor of the largest index, without overflow";
}

TEST_F(MinigameRunnerTest, TimeOutBlocksTheRunnerAndFailsOnce) {
  sequence->firstStart = false;
  sequence->parts[0].realTime = 1.0f;
  sequence->parts[0].shownTime = 1.0f;
  start_in("P0");
  runner().StartTimer();
  EXPECT_TRUE(runner().timerIsRunning);
  // Subtracting 0.1 ten times from a float need not hit zero exactly, so the test checks that
  // nothing has failed yet and allows three more frames for the time-out.
  run_for(1.0);  // ten frames of 0.1 s bring the countdown to about zero
  EXPECT_FALSE(progress().blocked);
  EXPECT_EQ(fails, 0);
  run_for(0.3);
  EXPECT_TRUE(progress().blocked) << "the time-out blocks the scene's runner";
  EXPECT_EQ(fails, 1);
  EXPECT_EQ(runner().timeRemaining, 0.0f);
  EXPECT_EQ(counter(), "00:00");
  run_for(2.0);
  EXPECT_EQ(fails, 1) << "once per started countdown";
  // Starting again refills the countdown to 1 s, so 1.5 s is enough for the second failure.
  runner().StartTimer();
  run_for(1.5);
  EXPECT_EQ(fails, 2) << "a new countdown can time out again";
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(MinigameRunnerTest, WithoutEffectTimeNothingCountsDown) {
  sequence->firstStart = false;
  start_in("P0");
  // Switched off before StartTimer. The call still sets the remaining time to the part's 30 s, and
  // 40 s of frames then leave it alone.
  runner().effectTime = false;
  runner().StartTimer();
  EXPECT_EQ(runner().timeRemaining, 30.0f);
  run_for(40.0);
  EXPECT_EQ(runner().timeRemaining, 30.0f);
  EXPECT_EQ(fails, 0);
}

TEST_F(MinigameRunnerTest, StartTimerOutsideThePartsUsesTheEnd) {
  sequence->firstStart = false;
  sequence->currentPart = 3;
  start_in("End");
  // The index is changed after the scene was built, so just StartTimer sees it. Both 7 and -1 lie
  // outside the parts 0 to 2 and fall back to the end's 20 s.
  sequence->currentPart = 7;
  runner().StartTimer();
  EXPECT_EQ(runner().timeRemaining, 20.0f);
  sequence->currentPart = -1;
  runner().StartTimer();
  EXPECT_EQ(runner().timeRemaining, 20.0f);
}

TEST_F(MinigameRunnerTest, NextPartRecordsInTimeOrNotAndLoadsAtOnceWithoutAClip) {
  sequence->firstStart = false;
  start_in("P0");
  const double t0 = world.time();
  // The record is written under the name of the scene being left, "P0", before currentPart moves
  // on to 1.
  runner().NextPart();
  ASSERT_EQ(sequence->mistakePlatform->size(), 1u);
  EXPECT_EQ(sequence->mistakePlatform->back().onTime, "Stihl");
  EXPECT_EQ(sequence->mistakePlatform->back().sceneName, "P0");
  EXPECT_EQ(sequence->currentPart, 1);
  const auto change = events_of("scene_change");
  ASSERT_EQ(change.size(), 1u);
  EXPECT_NEAR(change[0].first, t0, 1e-9) << "no clip: the load starts at once";
  run_for(0.2);
  // The first entry is the load made by start_in, so the change under test is loads[1].
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1].second, "P1");
  EXPECT_NEAR(loads[1].first, t0 + 0.1, 1e-9) << "carried out at the end of the next frame";
  EXPECT_FALSE(world.find("Cover")->get_component<host::Animator>()->current_state().is_name("Covered"))
      << "no clip: no fade";
  // runner() now finds P1's own runner. StopTime marks the part as not in time, and the next
  // record takes over that mark.
  runner().StopTime();
  EXPECT_EQ(runner().onTime, "Nestihl");
  runner().NextPart();
  run_for(0.2);
  EXPECT_EQ(sequence->mistakePlatform->back().onTime, "Nestihl");
  EXPECT_EQ(sequence->mistakePlatform->back().sceneName, "P1");
  EXPECT_EQ(runner().onTime, "Stihl") << "every new scene starts in time";
}

// The clip lasts 3 s, the fade follows 0.5 s after it at 3.5 s, and the load 2 s after the fade at
// 5.5 s. The runs stop one frame before and just after each of these times.
TEST_F(MinigameRunnerTest, NextPartWithASuccessClipFadesAfterItAndLoadsTwoSecondsLater) {
  sequence->firstStart = false;
  sequence->parts[0].successClip = std::make_shared<host::AudioClip>("well done", 3.0);
  start_in("P0");
  const double t0 = world.time();
  host::Animator* cover = world.find("Cover")->get_component<host::Animator>();
  runner().NextPart();
  run_for(3.45);
  EXPECT_TRUE(cover->current_state().is_name("Clear")) << "no fade before the clip's end + 0.5 s";
  run_for(0.1);
  EXPECT_TRUE(cover->current_state().is_name("Covered")) << "faded at 3.5 s";
  run_for(1.9);
  EXPECT_EQ(loads.size(), 1u) << "no load before 5.5 s";
  run_for(0.2);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_NEAR(loads[1].first - t0, 5.5, 1e-6);
  EXPECT_EQ(world.current_scene(), "P1");
}

TEST_F(MinigameRunnerTest, LastPartGoesToTheEndAfterTheFade) {
  sequence->firstStart = false;
  sequence->currentPart = 2;
  // Set to show that the last part ignores its success clip. If it were played, the fade would
  // come at 1.5 s instead of at once.
  sequence->parts[2].successClip = std::make_shared<host::AudioClip>("not played", 1.0);
  eye_yaw = 359.6f;
  start_in("P2");
  const double t0 = world.time();
  runner().NextPart();
  EXPECT_EQ(sequence->mistakePlatform->size(), 1u);
  EXPECT_EQ(sequence->currentPart, 3);
  EXPECT_TRUE(sequence->endScene);
  EXPECT_EQ(world.find("Minigame")->get_component<host::AudioSource>()->is_playing(), false) << "no clip at the end";
  run_for(0.15);
  EXPECT_TRUE(world.find("Cover")->get_component<host::Animator>()->current_state().is_name("Covered"))
      << "fade at once";
  run_for(2.1);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1].second, "End");
  EXPECT_NEAR(loads[1].first - t0, 2.0, 1e-6);
  const auto hand = events_of("hand_over");
  ASSERT_EQ(hand.size(), 1u);
  // The same yaw of 359.6 gives 360 on the way to an ordinary part. Just the way to the end cuts
  // the fraction off.
  EXPECT_EQ(hand[0].second["degree"], 359) << "truncated before the end scene";
  EXPECT_EQ(world.find("RecenterStart")->get_component<placement::Recenter_CameraUplneNovy>()->degree, 359);
}

TEST_F(MinigameRunnerTest, HandOverKeepsOnlyTheRunnerAndReachesTheNewScene) {
  sequence->firstStart = false;
  eye_yaw = 359.6f;
  start_in("P0");
  // The eye is moved away from where build puts it, so the position found at the new spot can come
  // from nothing but the hand-over.
  world.find("CenterEyeAnchor")->set_position({2.0f, 1.5f, -3.0f});
  // A weak pointer does not keep the old runner alive, so its end can be observed further down.
  std::weak_ptr<host::Component> old = runner().weak_from_this();
  const int loading_before = loading_lines;
  runner().NextPart();
  EXPECT_EQ(world.find("Minigame")->parent(), nullptr) << "the runner's node moved to the top level";
  world.step();  // the load is carried out at the end of this frame
  // The runner must outlive its scene, because its routine still has to pass the pose on to the
  // new one.
  auto old_runner = std::static_pointer_cast<MinigameManager>(old.lock());
  ASSERT_TRUE(old_runner && !old_runner->destroyed()) << "the old runner lives through the load";
  EXPECT_EQ(old_runner->progressManager(), nullptr) << "its scenario runner went with its scene";
  EXPECT_EQ(count_named("RecenterStart"), 1) << "only the new scene's spot";
  EXPECT_EQ(count_named("Progress_Manager"), 1);
  EXPECT_EQ(count_named("Rig"), 1);
  // Once when the routine began the load (between frames) and once in the frame that
  // carried it out.
  EXPECT_EQ(loading_lines - loading_before, 2) << "logged in every frame the load waited";
  world.step();  // the routine resumes: hand-over
  world.step();  // the old runner's node is gone at the end of the hand-over frame
  EXPECT_TRUE(old.expired() || old.lock()->destroyed());
  EXPECT_EQ(count_named("Minigame"), 1) << "only the new scene's runner";
  auto* spot = world.find("RecenterStart");
  auto* r = spot->get_component<placement::Recenter_CameraUplneNovy>();
  EXPECT_EQ(r->degree, 360) << "359.6 rounds to 360";
  // Just x and z are compared; the eye's height is not part of this check.
  EXPECT_NEAR(spot->position().x, 2.0f, 1e-5f);
  EXPECT_NEAR(spot->position().z, -3.0f, 1e-5f);
  EXPECT_FALSE(progress().blocked) << "the new scene's runner unblocked its own scenario runner";
}

TEST_F(MinigameRunnerTest, FailureReturnsToTheNamedPart) {
  sequence->firstStart = false;
  sequence->currentPart = 2;  // its onFailedReturnToLevel is 1
  start_in("P2");
  // The target comes from the part being played: part 2 names part 1, so "P1" is loaded and not
  // the first part.
  runner().FailedPartMet();
  run_for(0.3);
  EXPECT_EQ(sequence->currentPart, 1);
  EXPECT_EQ(world.current_scene(), "P1");
  EXPECT_FALSE(sequence->endScene);
  EXPECT_TRUE(sequence->mistakePlatform->empty()) << "a failure records nothing";
}

TEST_F(MinigameRunnerTest, FailureInTheEndUsesTheEndMinigameAndKeepsTheEndFlag) {
  sequence->firstStart = false;
  sequence->currentPart = 3;
  sequence->endScene = true;
  // With a clip of 1 s the fade comes at 1.5 s and the load at 3.5 s. Index 3 is no part, so both
  // the clip and the return index 2 are taken from the end.
  sequence->end.failClip = std::make_shared<host::AudioClip>("try again", 1.0);
  start_in("End");
  const double t0 = world.time();
  runner().FailedPartMet();
  run_for(1.45);
  EXPECT_TRUE(world.find("Cover")->get_component<host::Animator>()->current_state().is_name("Clear"));
  run_for(0.1);
  EXPECT_TRUE(world.find("Cover")->get_component<host::Animator>()->current_state().is_name("Covered"))
      << "faded 0.5 s after the clip";
  run_for(2.1);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_NEAR(loads[1].first - t0, 3.5, 1e-6);
  EXPECT_EQ(loads[1].second, "P2");
  EXPECT_EQ(sequence->currentPart, 2);
  EXPECT_TRUE(sequence->endScene) << "a failure does not clear the end flag";
}

TEST_F(MinigameRunnerTest, ATimeOutDuringASceneChangeStartsNoSecondOne) {
  sequence->firstStart = false;
  sequence->parts[1].realTime = 0.5f;
  sequence->parts[1].failClip = std::make_shared<host::AudioClip>("too late", 2.0);
  sequence->currentPart = 1;
  start_in("P1");
  runner().onFail.clear();
  // A time-out would now begin a scene change itself. The failure comes at 0.3 s, before the 0.5 s
  // are over, and its clip and fade take 4.5 s, so a countdown still running would start a second
  // change in between.
  runner().onFail.add([this] { runner().FailedPartMet(); }, "fail");
  runner().StartTimer();
  run_for(0.3);
  runner().FailedPartMet();  // the trainee fails before the time is up
  run_for(6.0);
  EXPECT_EQ(events_of("scene_change").size(), 1u) << "the countdown stopped when the change began";
  EXPECT_EQ(events_of("time_out").size(), 0u);
  // Part 1 returns to part 0, so one clean change ends in "P0".
  EXPECT_EQ(world.current_scene(), "P0");
}

TEST_F(MinigameRunnerTest, EmptyCandidateListIsAnAuthoringErrorAndNoSceneChange) {
  sequence->firstStart = false;
  // NextPart leads from part 0 to part 1, so it is part 1's list that must be empty to provoke the
  // error.
  sequence->parts[1].scenesToLoadNames.clear();
  start_in("P0");
  runner().NextPart();
  run_for(0.5);
  EXPECT_EQ(world.current_scene(), "P0");
  EXPECT_EQ(loads.size(), 1u);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.front().find("scenesToLoadNames is empty"), std::string::npos) << errors.front();
}

TEST_F(MinigameRunnerTest, LargestPartIndexHasNoNextPart) {
  sequence->firstStart = false;
  sequence->currentPart = std::numeric_limits<std::int32_t>::max();
  start_in("End");
  // guarded turns the fault into an entry in the error log, where the test can read it, instead of
  // letting it leave the test.
  world.guarded(runner(), "NextPart", [&] { runner().NextPart(); });
  EXPECT_EQ(sequence->currentPart, std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(sequence->mistakePlatform->empty()) << "checked before the record is appended";
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no next part"), std::string::npos) << errors[0];
}

TEST_F(MinigameRunnerTest, ACountdownThatCannotBeShownReadsZeroAndIsReportedOnce) {
  sequence->firstStart = false;
  sequence->parts[0].realTime = 0.0f;  // every remaining time divides by zero
  start_in("P0");
  EXPECT_EQ(counter(), "00:00");
  // 5 / 0 is infinite and the next call gives 0 / 0. Together with the display on start that makes
  // three failures and, as checked below, one report.
  runner().UpdateTimeText(5.0f);
  runner().UpdateTimeText(0.0f);  // 0 / 0
  EXPECT_EQ(counter(), "00:00");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("not a finite number"), std::string::npos) << errors[0];
}

TEST_F(MinigameRunnerTest, SeededChoiceAmongTheCandidates) {
  sequence->firstStart = false;
  sequence->parts[1].scenesToLoadNames = host::List<std::string>({"P1", "P1b"});
  auto chosen = [&](std::uint32_t seed) {
    // Reseeding before each draw makes the choice depend on the seed alone and not on earlier
    // draws.
    world.random().reseed(seed);
    return sequence->parts[1].GetRandomSceneName(world.random());
  };
  std::map<std::string, int> seen;
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    const std::string first = chosen(seed);
    EXPECT_EQ(chosen(seed), first) << "the same seed chooses the same scene";
    ++seen[first];
  }
  // Exactly two names over 40 seeds: both candidates turn up, and nothing outside the list does.
  EXPECT_EQ(seen.size(), 2u) << "other seeds choose the other scene too";
  // The draw itself: a fixed seed gives a fixed sequence of indices.
  host::Random a(7), b(7);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a.range(0, 5), b.range(0, 5));
  host::Random c(1);
  for (int i = 0; i < 200; ++i) {
    // The lower bound is included and the upper one is not, so range(-3, 4) gives -3 to 3. An
    // empty range such as (2, 2) throws.
    const int v = c.range(-3, 4);
    EXPECT_GE(v, -3);
    EXPECT_LT(v, 4);
  }
  EXPECT_THROW(c.range(2, 2), std::invalid_argument);
}

// The path is Hub, P0, P1, then Hub again. firstStart is set by hand in the middle, as the end of
// a run would do, and the runner built next clears the records and the end flag but leaves
// currentPart at 1.
TEST_F(MinigameRunnerTest, SecondRunOfTheSequenceStartsAfresh) {
  start_in("Hub");
  runner().StartMinigames();
  run_for(0.3);
  EXPECT_EQ(world.current_scene(), "P0");
  runner().NextPart();
  run_for(0.3);
  EXPECT_EQ(sequence->mistakePlatform->size(), 1u) << "runners after the first keep adding";
  // The scenario runner's end of a run marks the sequence fresh again.
  sequence->firstStart = true;
  sequence->endScene = true;
  start_in("Hub");
  EXPECT_TRUE(sequence->mistakePlatform->empty());
  EXPECT_FALSE(sequence->endScene);
  EXPECT_EQ(sequence->currentPart, 1) << "only quitting resets the part";
  world.shutdown();
  EXPECT_EQ(sequence->currentPart, sequence->startPart) << "reset when the application quits";
}

}  // namespace
}  // namespace rehabvr::minigames
