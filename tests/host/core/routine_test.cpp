// TimedRoutine scheduling and delayed calls.
#include <gtest/gtest.h>

#include "host/core/core_test_support.hpp"

namespace rehabvr::host::test {
namespace {

using Lines = std::vector<std::string>;

// A frame and a physics step of 0.25 s are exact in binary, so scene times add up without rounding
// and tests can compare them as printed text such as "0.75". As both are equal, a frame after the
// first runs one fixed update, which the full journal orders below rely on.
WorldSettings quarter_frames() {
  WorldSettings s;
  s.frame_duration = 0.25;
  s.physics_step = 0.25;
  return s;
}

// Notes "<tag>@<scene time>" at every resumption.
TimedRoutine ticker(World& w, std::string tag, int times) {
  // Each pass suspends once, so a ticker of 2 notes two times and needs one more resumption to
  // leave the loop and note "done".
  for (int i = 0; i < times; ++i) {
    note(fmt::format("{}@{}", tag, w.time()));
    co_await next_frame();
  }
  note(tag + " done");
}

// The tag is taken by value because a coroutine keeps its parameters in its frame and this one is
// read after the wait. The world is only referenced, so it must outlive the routine.
TimedRoutine waiter(World& w, std::string tag, double seconds) {
  note(fmt::format("{} waits@{}", tag, w.time()));
  co_await wait_seconds(seconds);
  note(fmt::format("{} woke@{}", tag, w.time()));
}

// The recorder that owns the routines sits on a child node, so tests can switch off or destroy an
// ancestor. Members are built in declaration order: the world must come first, then the nodes,
// then the component.
class Routines : public ::testing::Test {
 protected:
  // This runs after the members are built, so the notes made while creating the owner are dropped
  // and a test starts with an empty journal.
  void SetUp() override { journal().clear(); }
  World world{&test_registry(), quarter_frames()};
  SceneNode& node = world.create_node("Root");
  SceneNode& child = world.create_node("Child", &node);
  Recorder& owner = child.add_component<Recorder>("owner");
  void steps(int n) {
    for (int i = 0; i < n; ++i) world.step();
  }
  Lines notes_with(std::string_view prefix) const {
    Lines out;
    for (const auto& j : journal())
      if (j.rfind(prefix, 0) == 0) out.push_back(j);
    return out;
  }
};

TEST_F(Routines, RunsAtOnceUpToItsFirstSuspension) {
  world.step();
  owner.start_routine("Tick", ticker(world, "t", 2));
  EXPECT_EQ(notes_with("t"), (Lines{"t@0"}));
  EXPECT_EQ(owner.running_routines(), 1);
  // The frame at 0.25 gives the second note, the one at 0.5 ends the loop, and the third shows
  // that nothing follows.
  steps(3);
  EXPECT_EQ(notes_with("t"), (Lines{"t@0", "t@0.25", "t done"}));
  EXPECT_EQ(owner.running_routines(), 0);
}

// A zero wait is already due when it is requested, yet it must still suspend; the check before the
// second step proves that starting did not run through it.
TEST_F(Routines, WaitOfZeroSecondsResumesOnALaterFrame) {
  world.step();
  owner.start_routine("Wait", waiter(world, "w", 0.0));
  EXPECT_EQ(notes_with("w"), (Lines{"w waits@0"}));
  world.step();
  EXPECT_EQ(notes_with("w"), (Lines{"w waits@0", "w woke@0.25"}));
}

// The due time is the start time plus the wait, and the first later frame at or past it resumes
// the routine. Starting at 0 with 0.6 gives 0.75, since 0.5 is too early; starting in frame 3 at
// 0.5 with 1.0 gives exactly 1.5. A negative wait is overdue at once but still takes the next
// frame, 0.25.
TEST_F(Routines, WaitResumesInTheFirstFrameAtOrAfterStartPlusN) {
  struct Case {
    int start_frame;  // frame in which the routine starts (scene time (n - 1) * 0.25)
    double wait;
    double woke;
  } cases[] = {
      {1, 0.6, 0.75}, {2, 0.5, 0.75}, {1, 0.25, 0.25}, {3, 1.0, 1.5}, {1, 0.01, 0.25}, {1, -3.0, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("start frame {} wait {}", c.start_frame, c.wait));
    journal().clear();
    // A new world per case restarts scene time at 0, while the journal is shared between worlds
    // and has to be cleared by hand.
    World w(&test_registry(), quarter_frames());
    Recorder& r = w.create_node("N").add_component<Recorder>("r");
    for (int i = 0; i < c.start_frame; ++i) w.step();
    r.start_routine("Wait", waiter(w, "w", c.wait));
    while (w.time() < 3.0) w.step();
    EXPECT_EQ(notes_with("w woke"), (Lines{fmt::format("w woke@{}", c.woke)}));
  }
}

TEST_F(Routines, WaitsStartedDuringUpdateCountFromTheFrameStart) {
  // A routine started in update() of the frame at 0.5 with a wait of 0.25 wakes at 0.75.
  owner.on = [&](Recorder& r, std::string_view op) {
    // Frames count from 1 at time 0, so frame 3 is the one at 0.5. Without this test each later
    // update would start another waiter.
    if (op == "update" && world.frame() == 3) r.start_routine("Wait", waiter(world, "w", 0.25));
  };
  steps(5);
  EXPECT_EQ(notes_with("w"), (Lines{"w waits@0.5", "w woke@0.75"}));
}

TEST_F(Routines, SeveralInterleaveFrameByFrame) {
  // Started before the first frame: the first frame is the next one.
  owner.start_routine("A", ticker(world, "a", 3));
  owner.start_routine("B", ticker(world, "b", 3));
  steps(4);
  // "a@0" and "b@0" come twice: once from the start calls and once from the first frame, whose
  // time is also 0. Routines resume between update and late update, in the order they were
  // started, and the first frame has no fixed update.
  EXPECT_EQ(notes_with(""), (Lines{"a@0",
                                   "b@0",
                                   "owner.start",
                                   "owner.update",
                                   "a@0",
                                   "b@0",
                                   "owner.late_update",
                                   "owner.fixed_update",
                                   "owner.update",
                                   "a@0.25",
                                   "b@0.25",
                                   "owner.late_update",
                                   "owner.fixed_update",
                                   "owner.update",
                                   "a done",
                                   "b done",
                                   "owner.late_update",
                                   "owner.fixed_update",
                                   "owner.update",
                                   "owner.late_update"}));
}

// Due time decides first and start order breaks ties: "late" is started first but due at 1.0,
// while "early" and "same" are both due at 0.5 and keep their order.
TEST_F(Routines, DueRoutinesRunInOrderOfDueTime) {
  world.step();
  owner.start_routine("Late", waiter(world, "late", 1.0));
  owner.start_routine("Early", waiter(world, "early", 0.5));
  owner.start_routine("Same", waiter(world, "same", 0.5));
  journal().clear();
  steps(4);  // up to 1.0: all three due by then
  EXPECT_EQ(notes_with(""),
            (Lines{"owner.fixed_update", "owner.update", "owner.late_update", "owner.fixed_update", "owner.update",
                   "early woke@0.5", "same woke@0.5", "owner.late_update", "owner.fixed_update", "owner.update",
                   "owner.late_update", "owner.fixed_update", "owner.update", "late woke@1", "owner.late_update"}));
}

// Both stops take effect inside the call, before any further step. The tickers run 100 times so
// that they cannot end by themselves during the test.
TEST_F(Routines, StoppedWhenTheNodeIsDeactivatedOrTheComponentDestroyed) {
  world.step();
  owner.start_routine("Tick", ticker(world, "t", 100));
  world.step();
  node.set_active(false);  // an ancestor: the owner's node goes inactive
  EXPECT_EQ(owner.running_routines(), 0);
  // Switching the node on again must not revive the stopped routine, so the notes end at 0.25.
  node.set_active(true);
  steps(3);
  EXPECT_EQ(notes_with("t"), (Lines{"t@0", "t@0.25"}));

  // Five steps have passed, so the scene time is 1 and the new ticker notes "u@1" at once.
  owner.start_routine("Tick", ticker(world, "u", 100));
  world.step();
  owner.destroy();
  EXPECT_EQ(owner.running_routines(), 0) << "destruction stops the routines at once";
  steps(2);
  EXPECT_EQ(notes_with("u"), (Lines{"u@1", "u@1.25"}));
}

// The destroyed node is the parent of the owner's node, so the stop has to reach components
// further down. Only the journal is read afterwards.
TEST_F(Routines, StoppedWhenTheNodeIsDestroyed) {
  world.step();
  owner.start_routine("Tick", ticker(world, "t", 100));
  node.destroy();
  steps(3);
  EXPECT_EQ(notes_with("t"), (Lines{"t@0"}));
}

// Unlike deactivating the node, disabling the component leaves its routines alone: the ticker runs
// to its end in the frame at 0.75.
TEST_F(Routines, KeepRunningWhileTheComponentIsSwitchedOff) {
  world.step();
  owner.start_routine("Tick", ticker(world, "t", 3));
  owner.set_enabled(false);
  steps(3);
  EXPECT_EQ(notes_with("t"), (Lines{"t@0", "t@0.25", "t@0.5", "t done"}));
}

TEST_F(Routines, ARoutineThatDeactivatesItsOwnNodeEndsAtItsNextSuspension) {
  world.step();
  // World and node are passed as parameters, not captured, because captures live in the lambda
  // object while parameters are kept in the coroutine frame.
  auto self_stop = [](World& w, SceneNode& n) -> TimedRoutine {
    note("before");
    co_await next_frame();
    // The routine is running while it stops itself, so the statements up to the next suspension
    // still execute and "after" is noted.
    n.set_active(false);
    note(fmt::format("after@{}", w.time()));
    co_await next_frame();
    note("never");
  };
  owner.start_routine("SelfStop", self_stop(world, child));
  steps(4);
  EXPECT_EQ(notes_with("after"), (Lines{"after@0.25"}));
  EXPECT_TRUE(notes_with("never").empty());
  EXPECT_EQ(owner.running_routines(), 0);
}

// The refusal is logged, not thrown, and the body does not run even up to its first suspension.
// The name given to start_routine appears in the error after the component type.
TEST_F(Routines, CannotStartOnAnInactiveNode) {
  child.set_active(false);
  owner.start_routine("Tick", ticker(world, "t", 3));
  EXPECT_TRUE(notes_with("t").empty());
  EXPECT_EQ(errors_of(world),
            (Lines{"Scene-authoring error in Root/Child (Recorder.Tick): a routine cannot be started while the node is "
                   "inactive"}));
}

TEST_F(Routines, AThrowEndsThatRoutineWithOneErrorLine) {
  auto failing = [](World& w) -> TimedRoutine {
    co_await wait_seconds(0.5);
    note(fmt::format("throws@{}", w.time()));
    throw AuthoringError("index 3 is out of range (the list has 2 entries)");
  };
  // Started before the first step, at time 0, so the throw comes at 0.5. The ticker beside it must
  // go on to its end in the frame at 0.75.
  owner.start_routine("Blink", failing(world));
  owner.start_routine("Tick", ticker(world, "tick", 4));
  steps(5);
  EXPECT_EQ(errors_of(world), (Lines{"Scene-authoring error in Root/Child (Recorder.Blink): index 3 is out of range "
                                     "(the list has 2 entries)"}));
  EXPECT_EQ(notes_with("throws"), (Lines{"throws@0.5"}));
  EXPECT_EQ(notes_with("tick"), (Lines{"tick@0", "tick@0", "tick@0.25", "tick@0.5", "tick done"}));
  EXPECT_EQ(owner.running_routines(), 0);
  // A failure before the first suspension is reported the same way.
  auto at_once = []() -> TimedRoutine {
    throw std::runtime_error("at once");
    // Never reached, but a lambda needs a coroutine keyword to be a coroutine; without it the
    // throw would not happen inside a routine.
    co_return;
  };
  owner.start_routine("AtOnce", at_once());
  EXPECT_EQ(errors_of(world).back(), "Scene-authoring error in Root/Child (Recorder.AtOnce): at once");
  EXPECT_EQ(owner.running_routines(), 0);
}

TEST_F(Routines, UntilAConditionOrAnOperation) {
  bool flag = false;
  AsyncOperation op;
  // The operation is passed by value, yet finish() on the test's own copy is seen by the routine,
  // so copies share one state.
  auto waits = [](World& w, bool& f, AsyncOperation o) -> TimedRoutine {
    co_await until([&f] { return f; });
    note(fmt::format("flag@{}", w.time()));
    co_await until(o);
    note(fmt::format("op@{}", w.time()));
  };
  world.step();
  owner.start_routine("Waits", waits(world, flag, op));
  flag = true;  // already true: still resumes on a later frame
  world.step();
  EXPECT_EQ(notes_with("flag"), (Lines{"flag@0.25"}));
  // At 0.5 the operation is still unfinished and the routine stays suspended; finished after that
  // frame, it lets the routine resume at 0.75.
  world.step();
  op.finish();
  world.step();
  EXPECT_EQ(notes_with("op"), (Lines{"op@0.75"}));
  EXPECT_TRUE(op.is_done());
  EXPECT_FLOAT_EQ(op.progress(), 1.0f);
}

// The exception comes from the condition and not from the routine's own statements, but it is
// reported under the routine's name. One error after three steps shows that the condition is not
// asked again.
TEST_F(Routines, AFailingConditionEndsTheRoutine) {
  auto waits = []() -> TimedRoutine {
    co_await until([]() -> bool { throw AuthoringError("no such node"); });
    note("resumed");
  };
  world.step();
  owner.start_routine("Cond", waits());
  steps(3);
  EXPECT_EQ(errors_of(world), (Lines{"Scene-authoring error in Root/Child (Recorder.Cond): no such node"}));
  EXPECT_TRUE(notes_with("resumed").empty());
  EXPECT_EQ(owner.running_routines(), 0);
}

TEST_F(Routines, StartedFromAnotherRoutineAndStoppingAll) {
  auto outer = [](World& w, Recorder& r) -> TimedRoutine {
    // The inner routine runs to its first suspension inside this call, so it suspends before the
    // outer one does and is resumed first at 0.25.
    r.start_routine("Inner", ticker(w, "inner", 100));
    note("outer continues");
    co_await next_frame();
    r.stop_all_routines();  // stops the inner one and, at its next suspension, this one
    note("outer stopped all");
    co_await next_frame();
    note("never");
  };
  world.step();
  owner.start_routine("Outer", outer(world, owner));
  steps(3);
  EXPECT_EQ(notes_with("inner"), (Lines{"inner@0", "inner@0.25"}));  // resumed before the outer one
  EXPECT_EQ(notes_with("outer"), (Lines{"outer continues", "outer stopped all"}));
  EXPECT_TRUE(notes_with("never").empty());
  EXPECT_EQ(owner.running_routines(), 0);
}

TEST_F(Routines, WorldDestroyedWithRoutinesWaiting) {
  // Held by pointer so that the world can be destroyed in the middle of the test, while the
  // routine is still 100 s from its due time.
  auto w = std::make_unique<World>(&test_registry(), quarter_frames());
  auto& r = w->create_node("N").add_component<Recorder>("r");
  r.start_routine("Wait", waiter(*w, "w", 100.0));
  w->step();
  w.reset();  // the waiting frame is destroyed with the world (ASan checks the order)
  EXPECT_EQ(notes_with("w woke"), Lines{});
}

// ---------------------------------------------------------------- delayed calls

TEST_F(Routines, DelayedCallByNameThroughTheRegistry) {
  world.step();  // 0
  owner.invoke("Ping", 0.5);
  owner.invoke("Fail", 0.25);
  owner.invoke("Nope", 0.25);
  owner.invoke("enabled", 0.25);  // an operation that needs an argument
  // Clears only the journal; the errors checked below are kept in the world's log.
  journal().clear();
  steps(3);  // 0.25, 0.5, 0.75
  EXPECT_EQ(notes_with("owner.P"), (Lines{"owner.Ping"}));
  EXPECT_EQ(notes_with("owner.F"), (Lines{"owner.Fail"}));
  // All three calls were due at 0.25, so their errors follow the order of the requests.
  EXPECT_EQ(errors_of(world),
            (Lines{"Scene-authoring error in Root/Child (Recorder.Fail): Fail was called",
                   "Scene-authoring error in Root/Child (Recorder.Nope): Recorder has no operation named \"Nope\"",
                   "Scene-authoring error in Root/Child (Recorder.enabled): enabled takes a bool but the callback "
                   "gives no argument"}));
  // Ping was due at 0.5: after the frame's update, before its routines and late update.
  const Lines j = notes_with("");
  const auto ping = std::find(j.begin(), j.end(), "owner.Ping");
  ASSERT_NE(ping, j.end());
  EXPECT_EQ(*(ping - 1), "owner.update");
  EXPECT_EQ(*(ping + 1), "owner.late_update");
}

// The order holds across components: the requests of "c" and "owner" are mixed, and the two due at
// 0.5 run as requested, before the one at 1.0 that was requested first.
TEST_F(Routines, DelayedCallsRunInOrderOfDueTimeThenRequest) {
  auto& c = child.add_component<Recorder>("c");
  world.step();
  c.invoke("Ping", 1.0);
  owner.invoke("Ping", 0.5);
  c.invoke("Fail", 0.5);
  journal().clear();
  steps(5);
  Lines calls;
  for (const auto& j : journal())
    if (j.find(".Ping") != std::string::npos || j.find(".Fail") != std::string::npos) calls.push_back(j);
  EXPECT_EQ(calls, (Lines{"owner.Ping", "c.Fail", "c.Ping"}));
}

TEST_F(Routines, NoDelayedCallAfterTheComponentIsDestroyed) {
  world.step();
  owner.invoke("Ping", 0.5);
  world.step();
  owner.destroy();  // destroyed before the call is due
  steps(4);
  EXPECT_TRUE(notes_with("owner.Ping").empty());

  // Destroyed in the very frame the call is due, before the delayed calls run.
  journal().clear();
  auto& r = world.create_node("Other").add_component<Recorder>("other");
  world.step();
  r.invoke("Ping", 0.25);
  // Set after the step above, so the first update that destroys the component is the one at 1.75,
  // the frame in which the call is due. The call is then dropped without an error.
  r.on = [&](Recorder& self, std::string_view op) {
    if (op == "update") self.destroy();
  };
  steps(2);
  EXPECT_TRUE(notes_with("other.Ping").empty());
  EXPECT_TRUE(errors_of(world).empty());
}

// Delayed calls follow the same rule as routines: disabling the component does not hold them back.
// The second step shows that the call runs once.
TEST_F(Routines, DelayedCallsAreNotStoppedBySwitchingOff) {
  world.step();
  owner.invoke("Ping", 0.25);
  owner.set_enabled(false);
  steps(2);
  EXPECT_EQ(notes_with("owner.Ping"), (Lines{"owner.Ping"}));
}

TEST_F(Routines, CancelInvoke) {
  world.step();
  owner.invoke("Ping", 0.25);
  owner.invoke("Flag", 0.25);
  owner.invoke("Ping", 0.5);
  // Cancelling by name removes both pending Ping calls, at 0.25 and 0.5, and leaves Flag; the form
  // without a name further down removes whatever is pending.
  owner.cancel_invoke("Ping");
  steps(3);
  EXPECT_TRUE(notes_with("owner.Ping").empty());
  EXPECT_EQ(errors_of(world).size(), 1u);  // Flag ran (and wanted a bool)
  owner.invoke("Ping", 0.25);
  owner.cancel_invoke();
  steps(2);
  EXPECT_TRUE(notes_with("owner.Ping").empty());
}

// Components can be added from code without a registry, but a call by name cannot be looked up.
// The failure goes to the log and the world keeps stepping.
TEST_F(Routines, DelayedCallWithoutARegistryIsAnError) {
  World bare(nullptr, quarter_frames());
  auto& r = bare.create_node("N").add_component<Recorder>("r");
  r.invoke("Ping", 0.0);
  bare.step();
  bare.step();
  EXPECT_EQ(errors_of(bare),
            (Lines{"Scene-authoring error in N (Recorder.Ping): no component registry to find the operation in"}));
}

}  // namespace
}  // namespace rehabvr::host::test
