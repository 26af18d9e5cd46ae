// InvokeDelay (a delayed call of zapni after start) and the sound watchers Zvuk_event
// (every silent frame) and Zvuk_event1 (once, then switched off).
#include <gmock/gmock.h>

#include "trigger_scene.hpp"
#include "triggers/InvokeDelay.hpp"
#include "triggers/Zvuk_event.hpp"
#include "triggers/Zvuk_event1.hpp"

namespace rehabvr::triggers::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using InvokeDelayTest = TriggerScene;

TEST_F(InvokeDelayTest, SpustitFiresOnceDelaySecondsAfterStart) {
  struct Case {
    const char* node;
    json delay;  // null: the default
    double expected;
  };
  // Listed from the longest delay to the shortest, the reverse of the firing order, so node order
  // cannot pass for delay order. A delay of 0 still waits for the next frame, at 0.02 s.
  const std::vector<Case> cases = {{"Default", nullptr, 4.0}, {"Short", 1.5, 1.5}, {"Zero", 0.0, 0.02}};
  json nodes = json::array();
  for (const Case& c : cases) {
    json d = {{"type", "InvokeDelay"}, {"Spustit", hit(c.node)}};
    // A null leaves the key out altogether, so the component's own default of 4 s applies.
    if (!c.delay.is_null()) d["Delay"] = c.delay;
    nodes.push_back({{"name", c.node}, {"components", json::array({d})}});
  }
  load(nodes);  // started in the frame at scene time 0
  run_for(6.0);
  ASSERT_THAT(labels(), ElementsAre("Zero", "Short", "Default"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Walks the table backwards to match the calls: i = 0 is Zero, 1 is Short, 2 is Default.
    const Case& c = cases[cases.size() - 1 - i];
    EXPECT_NEAR(probe().calls[i].time, c.expected, 1e-9) << c.node;
  }
}

TEST_F(InvokeDelayTest, ZapniIsAnOperationForHooksAndDelayedCalls) {
  // The delay of 100 s keeps the call made by start out of the run, so the hits below come only
  // from the two calls made here.
  load({{{"name", "Later"},
         {"components", json::array({{{"type", "InvokeDelay"}, {"Delay", 100}, {"Spustit", hit("spustit")}}})}}});
  auto& d = component<InvokeDelay>("Later");
  registry.call(d, "zapni", {});
  EXPECT_THAT(labels(), ElementsAre("spustit"));
  // Unlike the registry call, which fires at once, this one is queued and needs frames to pass;
  // 0.2 s covers its 0.1 s.
  d.invoke("zapni", 0.1);
  run_for(0.2);
  EXPECT_THAT(labels(), ElementsAre("spustit", "spustit"));
}

TEST_F(InvokeDelayTest, DestroyedBeforeTheDelayItFiresNothing) {
  load({{{"name", "Gone"},
         {"components", json::array({{{"type", "InvokeDelay"}, {"Delay", 0.5}, {"Spustit", hit("spustit")}}})}}});
  node("Gone").destroy();
  // Runs well past the 0.5 s at which the pending call was due; it must be dropped together with
  // its node.
  run_for(1.0);
  EXPECT_THAT(labels(), IsEmpty());
}

// Spustit calling the component's own zapni: zapni invokes Spustit again, and again.
// The ninth nested invocation is refused with one error line naming the hook, every
// level stops, and the component can fire again afterwards.
TEST_F(InvokeDelayTest, ASpustitThatCallsItsOwnZapniIsStoppedWithOneError) {
  // hit() gives an array of callbacks, and they run in order: the probe records first, then zapni
  // leads back into the hook.
  json spustit = hit("spustit");
  spustit.push_back({{"target", "Loop"}, {"component", "InvokeDelay"}, {"operation", "zapni"}});
  spustit.push_back(hit("after")[0]);  // never reached: each level stops
  load({{{"name", "Loop"},
         {"components", json::array({{{"type", "InvokeDelay"}, {"Delay", 0}, {"Spustit", spustit}}})}}});
  run_for(0.1);  // the delayed zapni of start
  const std::string error =
      "Scene-authoring error in Loop (InvokeDelay.Spustit): the hook is invoked while 8 invocations of it are running "
      "(one of its callbacks leads back to it); the invocation is stopped";
  EXPECT_THAT(world.log().texts(host::LogLevel::Error), ElementsAre(error));
  // Levels 1 to 8 each record a hit before going deeper, and the ninth is refused before it
  // records one. The hits therefore equal the depth limit.
  EXPECT_EQ(count("spustit"), static_cast<std::size_t>(host::EventHook::kMaxDepth));
  EXPECT_EQ(count("after"), 0u);
  // Only if the refusal unwound the nesting count completely can a new chain go 8 deep again, for
  // 16 hits in total.
  registry.call(component<InvokeDelay>("Loop"), "zapni", {});
  EXPECT_EQ(count("spustit"), 2u * host::EventHook::kMaxDepth);
  EXPECT_THAT(world.log().texts(host::LogLevel::Error), ElementsAre(error, error));
}

// Two delays that call each other's zapni: the first hook to pass the depth stops.
TEST_F(InvokeDelayTest, TwoHooksCallingEachOtherAreStoppedWithOneError) {
  auto zapni = [](const char* target) {
    return json{{"target", target}, {"component", "InvokeDelay"}, {"operation", "zapni"}};
  };
  json a = hit("a"), b = hit("b");
  a.push_back(zapni("B"));
  b.push_back(zapni("A"));
  // If only the innermost level gave up, B would take this second way at every level on the way
  // back, and the calls would double per level: 2 to the power of 8 is 256 branches.
  b.push_back(zapni("A"));  // a second way back: still one error, no blow-up
  // B's own delay lies far beyond the run, so the chain starts from A alone and A is the first to
  // pass the limit.
  load({{{"name", "A"}, {"components", json::array({{{"type", "InvokeDelay"}, {"Delay", 0}, {"Spustit", a}}})}},
        {{"name", "B"}, {"components", json::array({{{"type", "InvokeDelay"}, {"Delay", 100}, {"Spustit", b}}})}}});
  run_for(0.1);
  const auto errors = world.log().texts(host::LogLevel::Error);
  ASSERT_EQ(errors.size(), 1u) << joined(errors);
  EXPECT_THAT(errors[0], HasSubstr("Scene-authoring error in A (InvokeDelay.Spustit): the hook is invoked while 8"));
  // The chain goes a, b, a, b until A has run 8 times; its ninth invocation is refused before
  // recording. For b only an upper bound is checked.
  EXPECT_EQ(count("a"), static_cast<std::size_t>(host::EventHook::kMaxDepth));
  EXPECT_LE(count("b"), 2u * host::EventHook::kMaxDepth);
}

class SoundWatchTest : public TriggerScene {
 protected:
  host::AudioSource& source(const std::string& name) { return component<host::AudioSource>(name); }
  // Starts the source by operation name without advancing the scene, so sources started in a row
  // begin at the same scene time.
  void play(const std::string& name) { registry.call(source(name), "Play", {}); }
};

// With no sources listed nothing can be playing, so an empty list counts as silence and not as an
// error.
TEST_F(SoundWatchTest, ZvukEventWithAnEmptyListFiresOnEveryFrame) {
  load({{{"name", "Watch"}, {"components", json::array({{{"type", "Zvuk_event"}, {"eventik", hit("silent")}}})}}});
  EXPECT_EQ(count("silent"), 1u);  // the first frame's update
  step(9);
  EXPECT_EQ(count("silent"), 10u);
}

TEST_F(SoundWatchTest, ZvukEventFiresInTheFramesInWhichNoSourcePlays) {
  load({audio_source("Short", 0.1),
        audio_source("Long", 0.3),
        {{"name", "Watch"},
         {"components",
          json::array({{{"type", "Zvuk_event"}, {"zvuky", {"Short", "Long"}}, {"eventik", hit("silent")}}})}}});
  play("Short");
  play("Long");
  // Loading already ran a frame in which nothing played, so later counts are compared with this
  // snapshot and not with zero.
  const std::size_t before = count("silent");
  run_for(0.28);  // Long still plays
  EXPECT_EQ(count("silent"), before);
  run_for(0.1);
  // Long ends at 0.3 s and the run goes from 0.28 to 0.38 s. At least four of these frames are
  // silent; the one at the boundary is left open.
  EXPECT_GE(count("silent"), before + 4);
  const std::size_t after = count("silent");
  play("Short");
  run_for(0.08);
  EXPECT_EQ(count("silent"), after);
  step(5);
  EXPECT_EQ(count("silent"), after + 5);  // Short's 0.1 s are over from the first of these frames
  // This watcher does not switch itself off after firing, unlike Zvuk_event1.
  EXPECT_TRUE(component<Zvuk_event>("Watch").enabled());
}

TEST_F(SoundWatchTest, ZvukEventLooksNoFurtherThanThePlayingSource) {
  load({audio_source("Voice", 0.2),
        {{"name", "Watch"},
         {"components",
          json::array({{{"type", "Zvuk_event"}, {"zvuky", {"Voice", nullptr}}, {"eventik", hit("silent")}}})}}});
  // Sources are looked at in list order, and the null entry is an error only when the search gets
  // that far.
  ASSERT_EQ(errors().size(), 1u);  // the first frame: Voice silent, then the missing entry
  play("Voice");
  run_for(0.18);
  EXPECT_EQ(errors().size(), 1u);  // while Voice plays the missing entry is not reached
  run_for(0.1);
  // At 0.28 s Voice is over, so the missing entry is reached again. The update ends in the error,
  // and the hook does not fire even though nothing plays.
  EXPECT_GT(errors().size(), 1u);
  EXPECT_THAT(errors().back(), HasSubstr("(Zvuk_event.update)"));
  EXPECT_THAT(labels(), IsEmpty());
}

class ZvukEvent1Test : public SoundWatchTest {
 protected:
  void build(bool all_sources = true) {
    json z = {{"type", "Zvuk_event1"}, {"eventik", hit("silent")}};
    json nodes = json::array();
    const char* fields[] = {"audioSource", "audioSource2", "audioSource3", "audioSource4", "audioSource5"};
    for (int i = 0; i < 5; ++i) {
      const std::string name = "S" + std::to_string(i + 1);
      nodes.push_back(audio_source(name, 0.1 * (i + 1)));
      // Index 3 leaves audioSource4 unset. Its node S4 is still created; only the reference to it
      // is missing.
      if (all_sources || i != 3) z[fields[i]] = name;
    }
    // Inactive, so that a test can start sources before the watcher's first frame; otherwise the
    // silence in that frame would use up its single firing.
    nodes.push_back({{"name", "Watch"}, {"components", json::array({z})}, {"active", false}});
    load(nodes);
  }
  // Dereferences the lookup directly, so build() must have run first.
  Zvuk_event1& watch() { return *node("Watch").get_component<Zvuk_event1>(); }
};

TEST_F(ZvukEvent1Test, FiresOnceWhenAllFiveAreSilentThenStaysSilentUntilSwitchedOn) {
  build();
  for (const char* s : {"S1", "S2", "S3", "S4", "S5"}) play(s);
  node("Watch").set_active(true);
  // By now S1 to S4 have ended, at 0.1 to 0.4 s, so S5 alone holds the hook back.
  run_for(0.48);  // S5 plays 0.5 s
  EXPECT_THAT(labels(), IsEmpty());
  run_for(0.06);
  EXPECT_THAT(labels(), ElementsAre("silent"));
  EXPECT_FALSE(watch().enabled());
  run_for(1.0);
  EXPECT_THAT(labels(), ElementsAre("silent"));
  // Switching it on again arms it for one more firing: the next step fires, and the five after
  // that add nothing.
  registry.call(watch(), "enabled", host::HookArg{true});
  step();
  EXPECT_THAT(labels(), ElementsAre("silent", "silent"));
  step(5);
  EXPECT_EQ(count("silent"), 2u);
}

TEST_F(ZvukEvent1Test, AnyPlayingSourceHoldsItBack) {
  build();
  // S3 plays for 0.3 s: 0.28 s is still inside, 0.34 s is past the end. Being in the middle, it
  // shows that more than the first or last source is checked.
  play("S3");
  node("Watch").set_active(true);
  run_for(0.28);
  EXPECT_THAT(labels(), IsEmpty());
  run_for(0.06);
  EXPECT_THAT(labels(), ElementsAre("silent"));
}

TEST_F(ZvukEvent1Test, AMissingSourceIsReportedEveryFrameAndNothingFires) {
  build(/*all_sources=*/false);
  node("Watch").set_active(true);
  // Nothing plays, so the check gets as far as the missing fourth source in each of the three
  // frames. The error neither fires the hook nor switches the watcher off, so it comes back every
  // frame.
  step(3);
  EXPECT_EQ(errors().size(), 3u);
  EXPECT_THAT(errors()[0], HasSubstr("Scene-authoring error in Watch (Zvuk_event1.update)"));
  EXPECT_THAT(labels(), IsEmpty());
  EXPECT_TRUE(watch().enabled());
}

}  // namespace
}  // namespace rehabvr::triggers::testing
