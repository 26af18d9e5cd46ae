// The linear runner on the frame clock: instructions with the fingers off, entries
// completed by their flags, DelayToNext and the success sound, a stored index, the
// language tables, completions that arrive late, flags out of range.
#include <gtest/gtest.h>

#include "host/audio.hpp"
#include "host/physics/collider.hpp"
#include "host/render/mesh_renderer.hpp"
#include "linear_support.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "placement/TeleportAndBool.hpp"
#include "scenario/ProgressManager.hpp"
#include "scenario/ProgressManagerTesting.hpp"

namespace rehabvr::testing {
namespace {

using scenario::ProgressManager;

// The scene with a node "Testing": an AudioSource and an element/step runner whose
// progressOld is the linear runner (one element of one step), with `fields` beside.
json with_transfer_target(json scene, const json& fields) {
  // Both AudioSource and GM start out pointing at something other than what the linear runner
  // holds: Testing's own source and the node Platform. After a transfer a changed value therefore
  // shows that the field was really taken over.
  json target = {{"type", "ProgressManagerTesting"},
                 {"progressOld", {{"node", "Progress_Manager"}, {"component", "ProgressManager"}}},
                 {"audioSource", {{"node", "Testing"}, {"component", "AudioSource"}}},
                 {"GM", "Platform"},
                 {"mainKroky", json::array({element("E0", json::array({step("X", 0.0, "x")}))})}};
  // update replaces keys that are already in the target and adds new ones, so a test can override
  // a default above as well as wire extra managers.
  target.update(fields);
  scene["nodes"].push_back({{"name", "Testing"}, {"components", json::array({{{"type", "AudioSource"}}, target})}});
  return scene;
}

// Fixture with one scene per test. The accessors look up nodes by name in the loaded scene, so a
// test loads its recipe first and then steers the clock with run_until, whose times are absolute
// seconds since the start.
class LinearTest : public ::testing::Test {
 protected:
  ProgressManager& runner() { return s.component<ProgressManager>("Progress_Manager"); }
  host::AudioSource& audio() { return s.component<host::AudioSource>("Audio"); }
  Probe& probe() { return s.component<Probe>("Probe"); }
  // The runner is expected to switch both finger colliders together. If they differ, the test is
  // marked as failed here and the state of the first one is still returned.
  bool fingers_on() {
    const bool a = s.component<host::Collider>("Finger1").enabled(),
               b = s.component<host::Collider>("Finger2").enabled();
    EXPECT_EQ(a, b);
    return a;
  }
  // An empty string stands for silence: either the source is stopped or it has no clip. Comparing
  // with "" therefore checks that no instruction or success sound is running.
  std::string playing() {
    const auto& a = audio();
    return a.is_playing() && a.clip ? a.clip->asset_name() : "";
  }
  // Sets flag k of whichever entry is current. The call carries no entry number, which is why the
  // moment at which a test makes it decides what gets completed.
  void True(int k) { s.call(runner(), "True", static_cast<double>(k)); }

  Session s;
};

TEST_F(LinearTest, EntriesFollowEachOtherWithDelayAndSuccessSound) {
  set_launch_record(launch_record(nullptr, "en-US"));
  LinearRecipe recipe;
  // Values per entry: name, delay before moving on, number of flags, success sound, instruction
  // length in seconds, and whether the entry has its own collider, renderer and highlight. Last
  // omits the final value, and the test looks up no such nodes for it.
  recipe.entries = {{"Wash", 1.0, 1, true, 2.0, true}, {"Dry", 0.5, 2, false, 1.5, true}, {"Last", 0.0, 1, true, 1.0}};
  s.load(make_linear_scene(recipe));
  auto& col = s.component<host::Collider>("Entries/WashCol");
  auto& ren = s.component<host::render::MeshRenderer>("Entries/WashRen");
  host::SceneNode& hi = *s.world().find_any("WashHi");
  s.run_until(0.0);
  EXPECT_FALSE(audio().playOnAwake);

  // Timeline (ENG): instruction of Wash 0-2 s; acting; its flag at 3 s; hook at 4 s;
  // success sound 4-4.75 s, then 0.1 s; instruction of Dry 4.85-6.35 s; its two flags
  // at 7 and 7.5 s; hook at 8 s; instruction of Last 8-9 s (Dry has no success sound).
  struct Moment {
    double at;
    const char* playing;
    bool fingers;
  };
  // Runs the clock forward to the moment and compares sound and fingers together. Time does not go
  // back, so the moments must be checked in ascending order.
  auto check = [&](const Moment& m) {
    SCOPED_TRACE(m.at);
    s.run_until(m.at);
    EXPECT_EQ(playing(), m.playing);
    EXPECT_EQ(fingers_on(), m.fingers);
  };
  check({1.9, "Wash-ENG", false});
  EXPECT_FALSE(col.enabled());
  EXPECT_FALSE(hi.active_self());
  EXPECT_TRUE(ren.enabled());
  // The instruction ends at 2.0 s. Two frames of slack leave room for the runner to notice the end
  // and switch over, so the exact frame is not part of the expectation.
  check({2.0 + 2 * Session::kFrame, "", true});
  EXPECT_TRUE(col.enabled()) << "the entry's colliders go on with the fingers";
  EXPECT_TRUE(hi.active_self());
  EXPECT_FALSE(ren.enabled()) << "the entry's renderers are hidden while the trainee acts";
  // Brings the hidden renderers back in the middle of the acting phase, without waiting for the
  // entry to be completed.
  s.call(runner(), "ZapnoutRenderers");
  EXPECT_TRUE(ren.enabled());
  s.run_until(3.0);
  True(0);
  // The flag came at 3.0 s and Wash has a delay of 1.0 s, so one frame before 4.0 s the entry is
  // still current, its hook has not run and the fingers stay on.
  check({4.0 - Session::kFrame, "", true});
  EXPECT_EQ(probe().count("entry:Wash"), 0);
  check({4.0, "success", false});
  EXPECT_NEAR(probe().first("entry:Wash"), 4.0, 1e-9);
  // The index moves on in the same frame as the hook, while the success sound is still playing.
  // Flags set during that sound already count for Dry.
  EXPECT_EQ(runner().index, 1);
  // 4.0 s plus 0.75 s of sound plus the 0.1 s pause gives 4.85 s. One frame earlier there is
  // silence, yet the fingers remain off until Dry's instruction has been heard.
  check({4.85 - Session::kFrame, "", false});
  check({4.85 + Session::kFrame, "Dry-ENG", false});
  check({6.35 + 2 * Session::kFrame, "", true});
  s.run_until(7.0);
  // The second flag is set before the first: the order does not matter. The delay counts from the
  // flag that completes the set, so 7.5 s + 0.5 s puts the hook at 8.0 s.
  True(1);
  s.run_until(7.5);
  EXPECT_EQ(probe().count("entry:Dry"), 0) << "one of two flags";
  True(0);
  check({8.0 + Session::kFrame, "Last-ENG", false});
  EXPECT_NEAR(probe().first("entry:Dry"), 8.0, 1e-9);
  check({9.0 + 2 * Session::kFrame, "", true});
  s.run_until(10.0);
  True(0);
  // playSuccess on the last entry has no effect: the closing clip starts at once.
  s.run_until(10.0 + Session::kFrame);
  EXPECT_EQ(playing(), "final-ENG");
  EXPECT_NEAR(probe().first("end"), probe().first("entry:Last"), 1e-9);
  EXPECT_TRUE(runner().konec);
  // With three entries, index 3 is one past the last, the state in which no entry is current any
  // more.
  EXPECT_EQ(runner().index, 3);
  EXPECT_EQ(s.log().texts(host::LogLevel::Error).size(), 0u);
}

TEST_F(LinearTest, AStoredIndexStartsThereButPlaysTheFirstInstruction) {
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.0, 1, false, 1.0, true}, {"B", 0.0, 1, false, 1.0, true}, {"C", 0.0, 1, false, 1.5, true}};
  recipe.runner = {{"index", 2}};
  s.load(make_linear_scene(recipe));
  // Switched on by hand before the first frame, so that finding it off at 0.5 s proves the runner
  // did it and not the authored scene.
  s.component<host::Collider>("Entries/CCol").set_enabled(true);
  s.run_until(0.5);
  EXPECT_EQ(playing(), "A-CZE") << "entry 0's instruction (Czech: no launch record)";
  EXPECT_FALSE(s.component<host::Collider>("Entries/CCol").enabled()) << "entry 2's colliders are managed";
  // Acting starts after the 1.0 s of A's instruction, not the 1.5 s of C's, and from then on the
  // highlights and flags are those of entry 2.
  s.run_until(1.0 + 2 * Session::kFrame);
  EXPECT_TRUE(s.world().find_any("CHi")->active_self());
  EXPECT_FALSE(s.world().find_any("AHi")->active_self());
  True(0);
  s.run_until(1.5);
  EXPECT_EQ(probe().count("entry:C"), 1);
  EXPECT_EQ(probe().count("entry:A"), 0);
  EXPECT_EQ(playing(), "final-CZE");
}

TEST_F(LinearTest, LanguageTablePicksCodeClipsAndTexts) {
  struct Case {
    const char* lang;  // launch record; "" = none
    const char* code;
    const char* clip;
    const char* text;  // the one active text node
  };
  // First without a launch record: the defaults (a failed read later keeps what was read before).
  for (const Case& c :
       {Case{"", "cs", "A-CZE", "CZ"}, Case{"en-US", "en", "A-ENG", "EN"}, Case{"cs-CZ", "cs", "A-CZE", "CZ"},
        Case{"de-DE", "de", "A-DE", "DE"}, Case{"ua-UA", "uk", "A-UA", "UA"}}) {
    SCOPED_TRACE(c.lang);
    // The record has to be in place before the scene is loaded and run. The empty case clears it
    // instead, which leaves the runner with its Czech defaults.
    if (*c.lang)
      set_launch_record(launch_record(nullptr, c.lang));
    else
      host::LaunchIntent::current().clear();
    Session fresh;
    LinearRecipe recipe;
    recipe.entries = {{"A", 0.0, 1, false, 1.0}};
    fresh.load(make_linear_scene(recipe));
    fresh.run_until(0.1);
    auto& r = fresh.component<ProgressManager>("Progress_Manager");
    EXPECT_EQ(r.language, c.code);
    auto& a = fresh.component<host::AudioSource>("Audio");
    ASSERT_TRUE(a.clip);
    EXPECT_EQ(a.clip->asset_name(), c.clip);
    for (const char* t : {"CZ", "EN", "DE", "UA"})
      EXPECT_EQ(fresh.world().find_any(t)->active_self(), std::string(t) == c.text) << t;
    ASSERT_TRUE(r.EndSoundClip());
    // substr(2) drops the leading "A-", so "A-CZE" becomes "CZE" and the expected closing clip is
    // "final-CZE". The suffix follows the clip names, not the language code: "uk" goes with "UA".
    EXPECT_EQ(r.EndSoundClip()->asset_name(), std::string("final-") + std::string(c.clip).substr(2));
  }
}

TEST_F(LinearTest, ACompletionAfterTheFirstChangesNothing) {
  LinearRecipe recipe;
  recipe.entries = {{"A", 1.0, 1, false, 0.0}, {"B", 1.0, 1, false, 0.0}, {"C", 1.0, 1, false, 0.0}};
  s.load(make_linear_scene(recipe));
  s.run_until(1.0);
  True(0);
  s.run_until(1.5);
  True(0);  // A again while its delay runs: it must not complete B
  True(0);
  // A's delay ends at 2.0 s. Had one of the repeated flags been kept for B, its hook would have
  // run well before 5.0 s.
  s.run_until(5.0);
  EXPECT_EQ(probe().count("entry:A"), 1);
  EXPECT_EQ(probe().count("entry:B"), 0);
  EXPECT_EQ(runner().index, 1);
  EXPECT_TRUE(s.log().contains("Entry 0 is complete already; flag 0 changes nothing"));
  // Now B is current, so the same call completes it: 5.0 s plus its delay of 1.0 s puts the hook
  // at 6.0 s.
  True(0);
  s.run_until(6.5);
  EXPECT_EQ(probe().count("entry:B"), 1);
  EXPECT_EQ(runner().index, 2);
}

TEST_F(LinearTest, AnInstructionWakingAfterItsEntryWasDoneStaysSilent) {
  LinearRecipe recipe;
  // A's success sound lasts 2 s; B is completed during it (its hooks need no instruction).
  recipe.entries = {{"A", 0.0, 1, true, 0.0}, {"B", 0.0, 1, false, 3.0}, {"C", 0.0, 1, false, 3.0}};
  recipe.successSound = 2.0;
  s.load(make_linear_scene(recipe));
  s.run_until(0.5);
  True(0);
  s.run_until(1.0);
  EXPECT_EQ(playing(), "success");
  True(0);  // B, while the success sound plays
  s.run_until(1.0 + Session::kFrame);
  EXPECT_EQ(runner().index, 2);
  EXPECT_EQ(playing(), "C-CZE");
  // B's instruction would be due at 2.6 s: the sound runs from 0.5 to 2.5 s, then comes the 0.1 s
  // pause. C's clip lasts from 1.0 to 4.0 s, so at 3.0 s a late start of B's would have replaced
  // it.
  s.run_until(3.0);
  EXPECT_EQ(playing(), "C-CZE") << "B's instruction does not come back when its wait ends";
}

TEST_F(LinearTest, AnEntryDoneDuringTheSuccessSoundStillHasItsInstructionWhenItsDelayOutlastsTheSound) {
  LinearRecipe recipe;
  // A's success sound lasts 2 s (B's instruction follows it at 2.6 s); B is completed at
  // 1 s and waits 2 s, so the runner is still at B when the sound has ended.
  recipe.entries = {{"A", 0.0, 1, true, 0.0}, {"B", 2.0, 1, false, 3.0}, {"C", 0.0, 1, false, 3.0}};
  recipe.successSound = 2.0;
  s.load(make_linear_scene(recipe));
  s.run_until(0.5);
  True(0);
  s.run_until(1.0);
  EXPECT_EQ(playing(), "success");
  True(0);  // B, while the success sound plays
  // 2.8 s lies between the start of B's instruction at 2.6 s and the end of B's delay at 3.0 s.
  // What counts when the wait ends is whether the index is still at B, not whether B's flags are
  // set.
  s.run_until(2.8);
  EXPECT_EQ(runner().index, 1);
  EXPECT_EQ(playing(), "B-CZE") << "B's instruction plays although B is done";
  s.run_until(3.2);
  EXPECT_EQ(runner().index, 2);
  EXPECT_EQ(playing(), "C-CZE") << "cut short by C's when B's delay ends";
  EXPECT_EQ(probe().count("entry:B"), 1);
}

TEST_F(LinearTest, AFlagSetAgainOnceTheRunnerHasMovedOnCompletesTheNextEntry) {
  // Two hooks wired to True(0): the second comes after A's delay has ended, when B is
  // the current entry, and completes B.
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.5, 1, false, 0.0}, {"B", 0.0, 1, false, 0.0}, {"C", 0.0, 1, false, 0.0}};
  s.load(make_linear_scene(recipe));
  s.run_until(1.0);
  True(0);
  s.run_until(2.0);
  // A's delay ended at 1.5 s. Unlike a repeat during the delay, which is dropped, this one meets a
  // new current entry and is taken as its flag.
  ASSERT_EQ(runner().index, 1);
  True(0);
  s.run_until(2.5);
  EXPECT_EQ(probe().count("entry:B"), 1);
  EXPECT_EQ(runner().index, 2);
}

TEST_F(LinearTest, FlagsOutOfRangeAndAfterTheEndAreErrorsThatChangeNothing) {
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.0, 2, false, 0.0}};
  s.load(make_linear_scene(recipe));
  s.run_until(0.5);
  auto& r = runner();
  // The entry has two flags, so 0 and 1 are valid. Tried are a negative number, the first one past
  // the end and one far beyond it; guarded returns false for a call that failed.
  for (int k : {-1, 2, 7}) EXPECT_FALSE(s.world().guarded(r, "True", [&] { True(k); })) << k;
  EXPECT_EQ(r.progress[0].bools, (std::vector<bool>{false, false}));
  True(0);
  True(1);
  s.run_until(1.0);
  EXPECT_EQ(r.index, 1);
  // Index 1 equals the number of entries, so there is no current entry for the teleport to act on,
  // and the call must fail without moving the index.
  EXPECT_FALSE(s.world().guarded(r, "TeleportDone", [&] { s.call(r, "TeleportDone"); }))
      << "a teleport finishing after the end";
  EXPECT_EQ(r.index, 1);
}

TEST_F(LinearTest, OffOnFingerColSwitchesTheFingersOffForATenthOfASecond) {
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.0, 1, false, 0.0}};
  s.load(make_linear_scene(recipe));
  s.run_until(1.0);
  ASSERT_TRUE(fingers_on());
  s.call(runner(), "OffOnFingerCol");
  EXPECT_FALSE(fingers_on());
  // Checked one frame before and one frame after 1.1 s, which pins the length of the pause without
  // depending on how the frame at 1.1 s itself is rounded.
  s.run_until(1.0 + 0.1 - Session::kFrame);
  EXPECT_FALSE(fingers_on());
  s.run_until(1.0 + 0.1 + Session::kFrame);  // the first frame at or after 1.1 s
  EXPECT_TRUE(fingers_on());
}

TEST_F(LinearTest, AnAudioNodeWithoutSourceIsOneErrorNotOnePerFrame) {
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.0, 1, false, 1.0}};
  recipe.runner = {{"audioGO", "Texts"}};
  s.load(make_linear_scene(recipe));
  s.run_until(2.0);
  // Two seconds span many frames, so an error raised in the per-frame update would show up here as
  // a far larger count.
  EXPECT_EQ(s.log().texts(host::LogLevel::Error).size(), 1u);
  EXPECT_GT(runner().AppTime, 1.9f) << "the run time is counted all the same";
}

TEST_F(LinearTest, TransferToTheElementStepRunnerBuildsOneStepPerEntry) {
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.5, 1, false, 1.0, true}, {"B", 1.5, 2, false, 1.0, true}, {"C", 2.5, 1, false, 1.0, true}};
  recipe.runner = {{"controllingEnd", false}, {"productionBuild", true}};
  s.load(with_transfer_target(make_linear_scene(recipe),
                              {{"mistakesManager", {{"node", "Mistakes"}, {"component", "MistakesManager"}}},
                               {"minigameManager", {{"node", "Minigames"}, {"component", "MinigameManager"}}}}));
  s.run_until(0.5);
  auto& old = runner();
  // Set before the transfer so that the index found in the target afterwards is a value carried
  // over from the linear runner.
  old.SetTeleportIndex(1);
  auto& t = s.component<scenario::ProgressManagerTesting>("Testing");
  s.call(t, "PresunProgressu");
  EXPECT_TRUE(s.log().contains("activation2"));
  EXPECT_EQ(t.firstRecenter.get(), old.firstRecenter.get());
  ASSERT_EQ(t.teleports.count(), 2);
  // Pointers are compared: the transfer hands over references to the same scene components and
  // makes no copies of them.
  EXPECT_EQ(t.teleports[1].get(), old.teleports[1].get());
  EXPECT_EQ(t.teleportIndex(), 1);
  ASSERT_EQ(t.FingerColliders.count(), 2);
  EXPECT_EQ(t.FingerColliders[0].get(), &s.component<host::Collider>("Finger1"));
  EXPECT_EQ(t.audioSource.get(), &audio()) << "the audio source of progressOld.audioGO";
  EXPECT_EQ(t.finalClipUA, old.finalClipUA);
  EXPECT_FALSE(t.controllingEnd);
  EXPECT_TRUE(t.productionBuild);
  // The converted entries go to stepsFromProgress, so the element and step authored in the target
  // survive the transfer.
  EXPECT_EQ(t.mainKroky.count(), 1) << "mainKroky is not touched";
  EXPECT_EQ(t.mainKroky[0].steps[0].name, "X");

  // The highlights shift by one: the step made from entry k enables those of entry k+1, as step A
  // enables BHi. The last step has no successor and enables nothing.
  struct Expected {
    const char* name;
    float delay;
    const char* enables;  // the next entry's highlight; nullptr for the last step
  };
  const Expected expected[] = {{"A", 0.5f, "Entries/BHi"}, {"B", 1.5f, "Entries/CHi"}, {"C", 2.5f, nullptr}};
  ASSERT_EQ(t.stepsFromProgress.count(), 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto& st = t.stepsFromProgress[k];
    EXPECT_EQ(st.name, expected[k].name);
    EXPECT_FLOAT_EQ(st.DelayToNext, expected[k].delay);
    EXPECT_FALSE(st.correct);
    EXPECT_EQ(st.poradi, 0);
    if (expected[k].enables) {
      // The next entry's Highlights as authored: an empty slot, then its highlight.
      ASSERT_EQ(st.ToEnable.count(), 2);
      // Empty slots are kept and not squeezed out, so positions in ToEnable match those in the
      // entry's Highlights.
      EXPECT_EQ(st.ToEnable[0].get(), nullptr);
      EXPECT_EQ(st.ToEnable[1].get(), s.world().find_path(expected[k].enables));
    } else {
      EXPECT_EQ(st.ToEnable.count(), 0);
    }
    // The entry's hook became the step's subEvent.
    const int before = probe().count(std::string("entry:") + expected[k].name);
    // Invoked by hand, without completing an entry. A count that rises by exactly one shows that
    // the hook was carried over once and still reaches the probe.
    st.subEvent.invoke();
    EXPECT_EQ(probe().count(std::string("entry:") + expected[k].name), before + 1);
  }
}

TEST_F(LinearTest, TransferWithoutAnAudioSourceTakesOverEverythingElse) {
  LinearRecipe recipe;
  recipe.entries = {{"A", 0.5, 1, false, 1.0, true}, {"B", 1.5, 1, false, 1.0, true}};
  recipe.runner = {
      {"controllingEnd", false}, {"productionBuild", true}, {"EqualizerDE", clip("eq-DE", 1.0)}, {"GM", "Minigames"}};
  // No extra fields this time: the transfer has to work without a mistakesManager or
  // minigameManager wired in the target.
  s.load(with_transfer_target(make_linear_scene(recipe), json::object()));
  s.run_until(0.5);
  auto& old = runner();
  old.SetTeleportIndex(2);
  old.TotalAppEnd = true;
  audio().destroy();  // audioGO keeps its node, without an AudioSource
  // Lets some frames pass between destroying the source and the transfer.
  s.run_until(0.6);
  auto& t = s.component<scenario::ProgressManagerTesting>("Testing");
  // The linear runner may itself log an error once its source is gone, so only errors added by the
  // transfer are counted.
  const auto errors_before = s.log().texts(host::LogLevel::Error).size();
  s.call(t, "PresunProgressu");
  EXPECT_EQ(s.log().texts(host::LogLevel::Error).size(), errors_before) << "no error: the transfer goes through";
  bool warned = false;
  for (const auto& w : s.log().texts(host::LogLevel::Warning))
    warned = warned ||
             w.find("progressOld.audioGO (Audio) has no AudioSource; audioSource is left empty") != std::string::npos;
  EXPECT_TRUE(warned);
  // The field held Testing's own source before, so null means that the transfer cleared it rather
  // than skipped it.
  EXPECT_EQ(t.audioSource.get(), nullptr) << "the only field left empty";
  EXPECT_EQ(t.firstRecenter.get(), old.firstRecenter.get());
  ASSERT_EQ(t.teleports.count(), 2);
  EXPECT_EQ(t.teleports[0].get(), old.teleports[0].get());
  EXPECT_EQ(t.teleportIndex(), 2);
  ASSERT_EQ(t.FingerColliders.count(), 2);
  EXPECT_EQ(t.FingerColliders[1].get(), &s.component<host::Collider>("Finger2"));
  ASSERT_EQ(t.stepsFromProgress.count(), 2);
  EXPECT_EQ(t.stepsFromProgress[1].name, "B");
  EXPECT_EQ(t.finalClipCZE, old.finalClipCZE);
  EXPECT_EQ(t.finalClipDE, old.finalClipDE);
  EXPECT_EQ(t.finalClipENG, old.finalClipENG);
  EXPECT_EQ(t.finalClipUA, old.finalClipUA);
  EXPECT_EQ(t.GM.get(), s.world().find_any("Minigames")) << "GM is taken over";
  EXPECT_EQ(t.startCheking, old.startCheking);
  EXPECT_TRUE(t.TotalAppEnd);
  EXPECT_EQ(t.EqualizerDE, old.EqualizerDE);
  // The comparison above would also hold if both were null; this makes sure that a real clip was
  // carried over.
  ASSERT_NE(t.EqualizerDE, nullptr);
  EXPECT_TRUE(t.productionBuild);
  EXPECT_FALSE(t.controllingEnd);
}

}  // namespace
}  // namespace rehabvr::testing
