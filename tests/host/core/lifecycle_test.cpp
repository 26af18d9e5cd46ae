// Component lifecycle: the order within a frame and across components, activation
// through parents, start, components added during a frame, destruction at the end
// of the frame, focus and quit, and the error line around every lifecycle call.
#include <gtest/gtest.h>

#include "host/core/core_test_support.hpp"

namespace rehabvr::host::test {
namespace {

using Lines = std::vector<std::string>;

// Frames of 0.25 s with one physics step per frame keep the journal short.
WorldSettings quarter_frames() {
  // 0.25 is exact in binary, so frame times add up without rounding. Frame n starts at (n - 1) x
  // 0.25 s.
  WorldSettings s;
  s.frame_duration = 0.25;
  s.physics_step = 0.25;
  return s;
}

// Tests drive the world and compare slices of the shared journal. take() returns only what was
// added since its last call, so calling it without using the result drops the setup's lines.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    journal().clear();
    // The frame line is written before any component's work and separates what happened between
    // frames from what happened in them.
    world.add_frame_begin([this] { note(fmt::format("frame {}", world.frame())); });
  }
  // The journal since the last call.
  Lines take() {
    // seen is an index into the journal, so a test that uses take() must not clear the journal
    // midway, or the range would start beyond its end.
    Lines out(journal().begin() + static_cast<long>(seen), journal().end());
    seen = journal().size();
    return out;
  }
  World world{&test_registry(), quarter_frames()};
  std::size_t seen = 0;
};

// The order is that in which the components were added across the whole world, not node by node:
// a2 comes after b1 although it shares a node with a1. Each phase finishes for all components
// before the next one begins.
TEST_F(Lifecycle, OrderWithinAFrameAndAcrossComponents) {
  SceneNode& a = world.create_node("A");
  SceneNode& b = world.create_node("B");
  add_recorder(a, "a1");
  add_recorder(b, "b1");
  add_recorder(a, "a2");
  EXPECT_EQ(take(), (Lines{"a1.awake", "a1.on_enable", "b1.awake", "b1.on_enable", "a2.awake", "a2.on_enable"}));

  world.step();  // scene time 0: no physics step is due yet
  EXPECT_EQ(take(), (Lines{"frame 1", "a1.start", "b1.start", "a2.start", "a1.update", "b1.update", "a2.update",
                           "a1.late_update", "b1.late_update", "a2.late_update"}));
  // Scene time is now 0.25 s, so one physics step is due, and it runs before the updates.
  world.step();
  EXPECT_EQ(take(), (Lines{"frame 2", "a1.fixed_update", "b1.fixed_update", "a2.fixed_update", "a1.update", "b1.update",
                           "a2.update", "a1.late_update", "b1.late_update", "a2.late_update"}));
}

TEST_F(Lifecycle, PhysicsStepsAsManyAsSceneTimeNeeds) {
  World w(&test_registry(), WorldSettings{});  // 1/72 s frames, 0.02 s physics step
  EXPECT_DOUBLE_EQ(w.physics_step(), 0.02);
  auto& c = w.create_node("N").add_component<Counter>();
  // The first frame is at 0 and the 73rd at 72 / 72 = 1 s. By then 1 / 0.02 = 50 physics steps are
  // due, and a rounding error in the sum of frame times must not lose the last one.
  for (int i = 0; i < 73; ++i) w.step();  // the last frame starts at 1 s
  EXPECT_DOUBLE_EQ(w.time(), 1.0);
  EXPECT_EQ(c.fixed, 50);
  EXPECT_EQ(c.updates, 73);
  // Inside fixed_update the component's delta_time is the physics step, whereas outside it the
  // world reports the frame's duration.
  for (double d : c.fixed_deltas) EXPECT_DOUBLE_EQ(d, 0.02);
  EXPECT_DOUBLE_EQ(w.delta_time(), 1.0 / 72.0);
}

TEST_F(Lifecycle, SwitchedOffComponentGetsNoFrameWork) {
  SceneNode& n = world.create_node("N");
  Recorder& on = add_recorder(n, "on");
  Recorder& off = add_recorder(n, "off");
  off.set_enabled(false);
  // Drops the awake, on_enable and on_disable lines from the setup, so that any "off." line that
  // follows comes from a frame.
  take();
  world.step();
  world.step();
  for (const auto& line : take()) EXPECT_EQ(line.rfind("off.", 0), std::string::npos) << line;

  // Switched on again: on_enable at once, start before its first update, once.
  off.set_enabled(true);
  EXPECT_EQ(take(), (Lines{"off.on_enable"}));
  world.step();
  EXPECT_EQ(take(), (Lines{"frame 3", "off.start", "on.fixed_update", "off.fixed_update", "on.update", "off.update",
                           "on.late_update", "off.late_update"}));
  // Both calls are told at once, even between frames, and the component is not started a second
  // time.
  off.set_enabled(false);
  off.set_enabled(true);
  world.step();
  EXPECT_EQ(take(), (Lines{"off.on_disable", "off.on_enable", "frame 4", "on.fixed_update", "off.fixed_update",
                           "on.update", "off.update", "on.late_update", "off.late_update"}));
  EXPECT_TRUE(on.started());
}

TEST_F(Lifecycle, SwitchingDuringAPhaseTakesEffectAtOnce) {
  SceneNode& n = world.create_node("N");
  SceneNode& m = world.create_node("M");
  Recorder& a = add_recorder(n, "a");
  Recorder& b = add_recorder(m, "b");
  world.step();
  take();
  // The hook runs inside a's update. Since a was added first, b's turn in the same phase is still
  // to come and has to follow the new state.
  a.on = [&](Recorder&, std::string_view op) {
    if (op != "update") return;
    if (world.frame() == 2) b.set_enabled(false);  // b comes later in this frame's update
    if (world.frame() == 3) b.set_enabled(true);   // started before: updated in this frame
    if (world.frame() == 4) m.set_active(false);
  };
  world.step();
  // Neither b.update nor b.late_update follows, because b was told on_disable in the middle of a's
  // update.
  EXPECT_EQ(take(),
            (Lines{"frame 2", "a.fixed_update", "b.fixed_update", "a.update", "b.on_disable", "a.late_update"}));
  world.step();
  // b was still off in this frame's physics phase, so it misses fixed_update but gets update and
  // late_update.
  EXPECT_EQ(take(), (Lines{"frame 3", "a.fixed_update", "a.update", "b.on_enable", "b.update", "a.late_update",
                           "b.late_update"}));
  world.step();
  EXPECT_EQ(take(),
            (Lines{"frame 4", "a.fixed_update", "b.fixed_update", "a.update", "b.on_disable", "a.late_update"}));
}

TEST_F(Lifecycle, SwitchingADestroyedComponentWhileItIsToldIsHarmless) {
  SceneNode& n = world.create_node("N");
  Recorder& a = add_recorder(n, "a");
  Recorder& b = add_recorder(n, "b");
  add_recorder(world.create_node("M"), "c");
  world.step();
  take();
  // a switches itself off and on while it is being destroyed, which must add no further on_disable
  // or on_enable to the journal.
  a.on = [&](Recorder& self, std::string_view op) {
    if (op != "on_destroy") return;
    b.destroy();  // told in a later round of the same end of frame
    self.set_enabled(false);
    self.set_enabled(true);
  };
  b.on = [&](Recorder& self, std::string_view op) {
    if (op == "on_destroy") self.set_enabled(false);
  };
  a.destroy();
  world.step();
  world.step();
  // a gets no frame work in frame 2, as it was destroyed before the frame began. b does its work
  // as usual and is destroyed at the end of that same frame, not in frame 3.
  EXPECT_EQ(take(), (Lines{"frame 2", "b.fixed_update", "c.fixed_update", "b.update", "c.update", "b.late_update",
                           "c.late_update", "a.on_disable", "a.on_destroy", "b.on_disable", "b.on_destroy", "frame 3",
                           "c.fixed_update", "c.update", "c.late_update"}));
}

TEST_F(Lifecycle, CreatedSwitchedOffIsAwakeButNotStarted) {
  SceneNode& n = world.create_node("N", nullptr);
  // With the node inactive when the component is added, awake is put off until set_active(true).
  // By then the component is disabled, so it gets awake without on_enable and, with no frame work
  // due, no start.
  n.set_active(false);
  Recorder& r = add_recorder(n, "r");
  r.set_enabled(false);
  n.set_active(true);
  world.step();
  EXPECT_EQ(take(), (Lines{"r.awake", "frame 1"}));
  EXPECT_FALSE(r.started());
}

TEST_F(Lifecycle, ActivationThroughParents) {
  SceneNode& p = world.create_node("P");
  p.set_active(false);
  SceneNode& c = world.create_node("C", &p);
  SceneNode& g = world.create_node("G", &c);
  add_recorder(p, "p");
  add_recorder(c, "c");
  add_recorder(g, "g");
  // active_self is the node's own switch, and active_in_hierarchy also needs every parent to be
  // on.
  EXPECT_FALSE(c.active_in_hierarchy());
  EXPECT_TRUE(c.active_self());
  EXPECT_TRUE(take().empty());  // nothing is created on an inactive node

  p.set_active(true);
  // Parents come before children, and each component gets awake and on_enable together before the
  // next one's awake.
  EXPECT_EQ(take(), (Lines{"p.awake", "p.on_enable", "c.awake", "c.on_enable", "g.awake", "g.on_enable"}));
  EXPECT_TRUE(g.active_in_hierarchy());

  c.set_active(false);
  EXPECT_EQ(take(), (Lines{"c.on_disable", "g.on_disable"}));
  EXPECT_FALSE(g.active_in_hierarchy());
  EXPECT_TRUE(g.active_self());
  world.step();
  EXPECT_EQ(take(), (Lines{"frame 1", "p.start", "p.update", "p.late_update"}));

  // A child switched off itself stays off when its parent comes back.
  g.set_active(false);
  // Only C's component is told, because G's own switch is now off.
  c.set_active(true);
  EXPECT_EQ(take(), (Lines{"c.on_enable"}));
  EXPECT_FALSE(g.active_in_hierarchy());

  // Re-parenting under an inactive node deactivates.
  g.set_active(true);
  take();
  p.set_active(false);
  EXPECT_EQ(take(), (Lines{"p.on_disable", "c.on_disable", "g.on_disable"}));
  SceneNode& other = world.create_node("Other");
  // G's own switch is on, so moving it from the inactive P to an active root enables its component
  // at once, with no second awake.
  g.set_parent(&other);
  EXPECT_EQ(take(), (Lines{"g.on_enable"}));
  EXPECT_EQ(g.path(), "Other/G");
}

TEST_F(Lifecycle, StartOnceBeforeFirstFrameWork) {
  SceneNode& n = world.create_node("N");
  Recorder& r = add_recorder(n, "r");
  world.step();
  // Off and on between frames gives a second on_enable, but awake and start happen once in a
  // component's life.
  n.set_active(false);
  n.set_active(true);
  world.step();
  const Lines all = journal();
  EXPECT_EQ(std::count(all.begin(), all.end(), "r.start"), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "r.awake"), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "r.on_enable"), 2);
  EXPECT_TRUE(r.started());
}

// The registry's world starts run once per world, right before its first start (not
// before a frame without one), whatever components come later.
TEST(WorldStart, RunsOnceBeforeTheWorldsFirstStart) {
  // This test has no fixture, so it empties the journal itself.
  journal().clear();
  Registry registry;
  registry.add_component<Recorder>();
  registry.add_world_start([](World& w) { note(fmt::format("world start, frame {}", w.frame())); });
  World world(&registry, quarter_frames());
  // Frame 1 has no component to start, so the world start must wait for frame 2, the first frame
  // with one.
  world.step();  // nothing to start yet
  SceneNode& a = world.create_node("A");
  add_recorder(a, "a");
  world.step();
  add_recorder(world.create_node("B"), "b");
  world.step();
  const Lines all = journal();
  const Lines starts = [&] {
    Lines out;
    for (const auto& l : all)
      if (l.find("start") != std::string::npos) out.push_back(l);
    return out;
  }();
  EXPECT_EQ(starts, (Lines{"world start, frame 2", "a.start", "b.start"}));
  // The once applies to each world, not to the registry: a second world on the same registry runs
  // the callback again, in its own frame 1.
  World other(&registry, quarter_frames());
  add_recorder(other.create_node("C"), "c");
  other.step();
  EXPECT_EQ(journal().back(), "c.late_update");
  EXPECT_NE(std::find(journal().begin(), journal().end(), "world start, frame 1"), journal().end());
}

TEST_F(Lifecycle, ComponentsAddedDuringAFrameStartNextFrame) {
  SceneNode& n = world.create_node("N");
  Recorder& maker = add_recorder(n, "maker");
  Recorder* made = nullptr;
  maker.on = [&](Recorder&, std::string_view op) {
    // The check on made keeps later updates from creating another component.
    if (op == "update" && !made) made = &add_recorder(world.create_node("Late"), "made");
  };
  world.step();
  // awake and on_enable come at once, inside the maker's update. update and late_update do not, as
  // the new component has not been started.
  EXPECT_EQ(take(), (Lines{"maker.awake", "maker.on_enable", "frame 1", "maker.start", "maker.update", "made.awake",
                           "made.on_enable", "maker.late_update"}));
  world.step();
  // Starts come before the frame's physics, so made is started before anyone's fixed_update and
  // takes part in the whole frame.
  EXPECT_EQ(take(), (Lines{"frame 2", "made.start", "maker.fixed_update", "made.fixed_update", "maker.update",
                           "made.update", "maker.late_update", "made.late_update"}));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->started());
}

TEST_F(Lifecycle, ComponentsStartedDuringStartStartNextFrame) {
  SceneNode& n = world.create_node("N");
  Recorder& maker = add_recorder(n, "maker");
  maker.on = [&](Recorder&, std::string_view op) {
    // The component is added while starts are being handed out, and that round must not pick it
    // up.
    if (op == "start") add_recorder(n, "made");
  };
  world.step();
  EXPECT_EQ(take(), (Lines{"maker.awake", "maker.on_enable", "frame 1", "maker.start", "made.awake", "made.on_enable",
                           "maker.update", "maker.late_update"}));
  world.step();
  // Entry 0 is the frame line, so entry 1 is the first thing done in the frame.
  EXPECT_EQ(take()[1], "made.start");
}

TEST_F(Lifecycle, DestructionAtTheEndOfTheFrame) {
  SceneNode& n = world.create_node("N");
  SceneNode& victim_node = world.create_node("Victim");
  world.create_node("Child", &victim_node);
  Recorder& killer = add_recorder(n, "killer");
  Recorder& victim = add_recorder(victim_node, "victim");
  Recorder& child = add_recorder(*victim_node.find_child("Child"), "child");
  Recorder& single = add_recorder(n, "single");
  // A Ref turns empty as soon as its target is destroyed, while the plain references above are
  // valid only until the end of that frame.
  Ref<SceneNode> node_ref(victim_node);
  Ref<Recorder> comp_ref(victim);
  Ref<Recorder> single_ref(single);
  world.step();
  take();
  bool seen_missing = false;
  // The lookups are made inside the hook because only there, between destroy() and the end of the
  // frame, do the destroyed objects still exist.
  killer.on = [&](Recorder&, std::string_view op) {
    if (op != "update" || world.frame() != 2) return;
    victim_node.destroy();
    single.destroy();
    // Read missing at once, although the objects live until the end of the frame.
    seen_missing = !node_ref && !comp_ref && !single_ref && world.find("Victim") == nullptr &&
                   world.find_any("Victim") == nullptr && world.find_path("Victim/Child") == nullptr &&
                   n.get_component<Recorder>() == &killer && n.get_components<Recorder>().size() == 1 &&
                   world.find_components<Recorder>().size() == 1;
  };
  world.step();
  EXPECT_TRUE(seen_missing);
  // After its destruction in the update phase none of the victims gets update or late_update. The
  // component destroyed on its own is told before those of the destroyed node, although the node
  // was destroyed first.
  EXPECT_EQ(take(),
            (Lines{"frame 2", "killer.fixed_update", "victim.fixed_update", "child.fixed_update", "single.fixed_update",
                   "killer.update", "killer.late_update", "single.on_disable", "single.on_destroy", "victim.on_disable",
                   "victim.on_destroy", "child.on_disable", "child.on_destroy"}));
  // Using an empty Ref throws instead of reaching the freed object.
  EXPECT_THROW(comp_ref->Ping(), AuthoringError);
  EXPECT_EQ(world.roots().size(), 1u);
  EXPECT_EQ(n.components().size(), 1u);
  EXPECT_EQ(world.component_count(), 1u);
  (void)child;
}

TEST_F(Lifecycle, OnDestroyOnceWhenChildAndParentAreDestroyedInOneFrame) {
  SceneNode& p = world.create_node("P");
  SceneNode& c = world.create_node("C", &p);
  Recorder& pr = add_recorder(p, "p");
  add_recorder(c, "c");
  world.step();
  take();
  // The three requests overlap: C is destroyed directly and through its parent, and P's component
  // directly and through its node. Each component must still be told once.
  c.destroy();
  pr.destroy();
  p.destroy();
  world.step();
  const Lines lines = take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "c.on_destroy"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "p.on_destroy"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "c.on_disable"), 1);
  EXPECT_TRUE(world.roots().empty());
}

TEST_F(Lifecycle, DestroyedDuringOnDestroyIsDestroyedInTheSameFrame) {
  SceneNode& a = world.create_node("A");
  SceneNode& b = world.create_node("B");
  Recorder& ra = add_recorder(a, "a");
  add_recorder(b, "b");
  ra.on = [&](Recorder&, std::string_view op) {
    if (op == "on_destroy") b.destroy();
  };
  world.step();
  take();
  a.destroy();
  world.step();
  // B was alive for all of frame 2 and was destroyed only while a was being told, yet it is gone
  // before the frame ends.
  EXPECT_EQ(take(), (Lines{"frame 2", "b.fixed_update", "b.update", "b.late_update", "a.on_disable", "a.on_destroy",
                           "b.on_disable", "b.on_destroy"}));
  EXPECT_TRUE(world.roots().empty());
}

TEST_F(Lifecycle, NeverCreatedComponentsGetNoOnDestroy) {
  SceneNode& n = world.create_node("N");
  n.set_active(false);
  add_recorder(n, "r");
  // on_destroy answers an earlier awake. The node was inactive throughout, so its component had no
  // awake and is removed silently.
  n.destroy();
  world.step();
  EXPECT_EQ(take(), (Lines{"frame 1"}));
}

TEST_F(Lifecycle, ReparentingAndAddingOnDestroyedNodesIsRefused) {
  SceneNode& doomed = world.create_node("Doomed");
  SceneNode& n = world.create_node("N");
  add_recorder(n, "n");
  doomed.destroy();
  // A destroyed node lives on until the end of the frame, but can no longer be linked to anything:
  // not as parent, child or owner of a new component.
  EXPECT_THROW(n.set_parent(&doomed), AuthoringError);
  EXPECT_THROW(doomed.set_parent(&n), AuthoringError);
  EXPECT_THROW(add_recorder(doomed, "x"), AuthoringError);
  EXPECT_THROW(world.create_node("X", &doomed), AuthoringError);
  // The first step removes the node and the second shows that the refused calls left no half-made
  // link behind.
  world.step();
  world.step();
  EXPECT_EQ(n.path(), "N");
  EXPECT_EQ(world.roots().size(), 1u);
}

TEST_F(Lifecycle, FocusAndQuit) {
  SceneNode& n = world.create_node("N");
  add_recorder(n, "r");
  Recorder& off = add_recorder(n, "off");
  off.set_enabled(false);
  SceneNode& hidden = world.create_node("Hidden");
  add_recorder(hidden, "hidden");
  hidden.set_active(false);
  world.step();
  take();
  // Only components that are enabled on an active node are told about focus, so off and hidden
  // stay silent.
  world.set_focus(false);
  EXPECT_FALSE(world.focused());
  world.set_focus(true);
  EXPECT_EQ(take(), (Lines{"r.focus_lost", "r.focus_gained"}));

  world.request_quit();
  EXPECT_TRUE(world.quit_requested());
  world.run_until(100.0);  // a quit request ends the run at once
  EXPECT_EQ(world.frame(), 1);
  world.shutdown();
  // quit and on_disable go only to r, the one still enabled. The other two were awake once, so
  // they do get on_destroy.
  EXPECT_EQ(take(), (Lines{"r.quit", "r.on_disable", "r.on_destroy", "off.on_destroy", "hidden.on_destroy"}));
  EXPECT_TRUE(world.roots().empty());
  world.shutdown();  // once only
  EXPECT_TRUE(take().empty());
}

TEST_F(Lifecycle, RunUntilStepsFramesUpToTheTime) {
  world.run_until(1.0);
  // The end time is included: the frame that starts at exactly 1.0 s still runs.
  EXPECT_EQ(world.frame(), 5);  // frames at 0, 0.25, 0.5, 0.75, 1.0
  EXPECT_DOUBLE_EQ(world.time(), 1.0);
}

// Every lifecycle call is guarded: a failure logs one line naming node path, component
// type and operation, stops that call only, and the frame goes on.
TEST_F(Lifecycle, FailureInEveryLifecycleCallIsLoggedAndTheFrameGoesOn) {
  const char* ops[] = {"awake",       "on_enable",  "start",      "fixed_update", "update",
                       "late_update", "on_disable", "on_destroy", "focus_lost",   "quit"};
  for (const char* op : ops) {
    SCOPED_TRACE(op);
    journal().clear();
    World w(&test_registry(), quarter_frames());
    SceneNode& stage = w.create_node("Stage");
    // The node starts inactive so that failIn is set before awake, the first call that may have to
    // fail.
    stage.set_active(false);
    SceneNode& n = w.create_node("Bad", &stage);
    Recorder& bad = add_recorder(n, "bad");
    bad.failIn = op;
    add_recorder(n, "good");
    stage.set_active(true);
    w.step();
    w.step();
    w.set_focus(false);
    // From here on the calls exist to reach on_disable, a repeated on_enable, quit and on_destroy,
    // so that every entry in ops happens at least once.
    stage.set_active(false);
    stage.set_active(true);
    w.step();
    w.shutdown();
    const Lines& j = journal();
    const auto failures = std::count(j.begin(), j.end(), std::string("bad.") + op);
    // Without this, an operation that was not called at all would pass the comparisons below as 0
    // == 0.
    EXPECT_GE(failures, 1);
    // The journal's names for focus and quit differ from the method names, and the log line uses
    // the method name in brackets and the thrown text after it.
    const std::string line = fmt::format("Scene-authoring error in Stage/Bad (Recorder.{}): failing in {}",
                                         std::string_view(op) == "focus_lost" ? "on_application_focus"
                                         : std::string_view(op) == "quit"     ? "on_application_quit"
                                                                              : op,
                                         op);
    EXPECT_EQ(static_cast<long>(w.log().count(line)), failures);
    // No other error may appear, so a failing call must not cause further failures in later ones.
    EXPECT_EQ(errors_of(w).size(), static_cast<std::size_t>(failures));
    // The other component on the node got the same call each time.
    EXPECT_EQ(std::count(j.begin(), j.end(), std::string("good.") + op), failures);
    EXPECT_EQ(std::count(j.begin(), j.end(), "good.on_destroy"), 1);
  }
}

}  // namespace
}  // namespace rehabvr::host::test
