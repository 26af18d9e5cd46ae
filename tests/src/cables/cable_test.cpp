// Cables from scene files: a laid cable whose anchors are reached by a tagged plug in
// order (through the anchors' trigger volumes and the host's physics), and a line that
// follows its end nodes. Every frame is one physics step of 0.02 s.
#include <array>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "cables/LineRendererController.hpp"
#include "cables/LineRendererControllerCabelManagement.hpp"
#include "host/render/line_renderer.hpp"
#include "src/triggers/trigger_scene.hpp"

namespace rehabvr::cables {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using triggers::testing::finger;
using triggers::testing::json;
using triggers::testing::position;
using triggers::testing::volume;

// Anchor Ai sits at kAnchorX[i], 3 units from its neighbour. The table has three entries and is
// read with .at(), so a case that asks for a fourth anchor throws instead of reading past the end.
constexpr std::array<float, 3> kAnchorX = {0.0f, 3.0f, 6.0f};
constexpr float kParkX = -5.0f;

// Reference by node and component name that a MakeLine uses to find its cable. build() lists the
// anchors before the Cable node, so the reference points forward in the scene.
json manager_ref() { return {{"node", "Cable"}, {"component", "LineRendererControllerCabelManagement"}}; }

class CableTest : public triggers::testing::TriggerScene {
 protected:
  // Builds a scene with the given number of anchors. The order of the points array is the order in
  // which the cable must be laid, so name, point and trigger volume of an anchor come from the
  // same index.
  void build(int anchors) {
    json points = json::array();
    json nodes = json::array();
    for (int i = 0; i < anchors; ++i) {
      const std::string name = "A" + std::to_string(i);
      points.push_back({{"posTrans", name}});
      const float x = kAnchorX.at(static_cast<std::size_t>(i));
      nodes.push_back(volume(name, x, {{{"type", "MakeLine"}, {"manager", manager_ref()}}}));
    }
    nodes.push_back({{"name", "Cable"},
                     {"components", json::array({{{"type", "LineRenderer"}},
                                                 {{"type", "LineRendererControllerCabelManagement"},
                                                  {"lineRenderer", {{"node", "Cable"}, {"component", "LineRenderer"}}},
                                                  {"points", points}}})}});
    nodes.push_back(finger("Plug", "Player", kParkX));
    nodes.push_back(finger("Plug2", "Player", kParkX));
    nodes.push_back(finger("Stick", "Other", kParkX));
    load(nodes);
    // The plugs load at the same x. Parking gives each its own y, and the step afterwards lets
    // physics settle before a test makes its first touch.
    for (const char* p : {"Plug", "Plug2", "Stick"}) park(p);
    step();
  }
  LineRendererControllerCabelManagement& cable() { return component<LineRendererControllerCabelManagement>("Cable"); }
  host::render::LineRenderer& line() { return component<host::render::LineRenderer>("Cable"); }

  // The plug enters the anchor's volume and leaves it again; the step after the touch
  // redraws the cable with the plug back at its parking place (y tells the plugs apart).
  void touch(const std::string& who, int anchor) {
    move(who, kAnchorX.at(static_cast<std::size_t>(anchor)));
    step();
    // Leaving the volume makes a later touch of the same anchor a fresh entry. The repeated-anchor
    // case depends on this.
    park(who);
    step();
  }
  // With a shared parking spot, a cable that had wrongly passed to Plug2 would have the same end
  // position as one still held by Plug, and the comparison of drawn() with at() would not notice.
  void park(const std::string& who) { move(who, kParkX, who == "Plug" ? 1.0f : who == "Plug2" ? 2.0f : 3.0f); }

  // Copies the positions out of the renderer, so a result kept by a test does not change with
  // later redraws. A line without positions gives an empty vector, which equals at({}).
  std::vector<host::Vec3> drawn() {
    std::vector<host::Vec3> out;
    for (int i = 0; i < line().positionCount(); ++i) out.push_back(line().GetPosition(i));
    return out;
  }
  // Reads where the nodes are now, not where they were when the line was drawn. Compare it with
  // drawn() only after a step has redrawn the cable.
  std::vector<host::Vec3> at(const std::vector<std::string>& nodes) {
    std::vector<host::Vec3> out;
    for (const auto& n : nodes) out.push_back(node(n).position());
    return out;
  }
};

struct Touch {
  const char* who;
  int anchor;
  std::vector<std::string> line;  // the nodes the cable runs through afterwards
  bool still_laying;              // the component is still switched on
};

// One scene and its touches in sequence; each touch builds on the state left by those before it.
// The name becomes part of the test name, so it must be unique and made of letters and digits.
struct CableCase {
  const char* name;
  int anchors;
  std::vector<Touch> touches;
};

class CableOrder : public CableTest, public ::testing::WithParamInterface<CableCase> {};

TEST_P(CableOrder, AnchorsAreReachedInOrderByThePlugThatStartedTheCable) {
  const CableCase& c = GetParam();
  build(c.anchors);
  EXPECT_EQ(line().positionCount(), 0);
  for (std::size_t i = 0; i < c.touches.size(); ++i) {
    const Touch& t = c.touches[i];
    SCOPED_TRACE("touch " + std::to_string(i) + ": " + t.who + " at A" + std::to_string(t.anchor));
    touch(t.who, t.anchor);
    EXPECT_EQ(drawn(), at(t.line));
    EXPECT_EQ(cable().enabled(), t.still_laying);
    // Anchor names start with 'A' and plug names do not, so {"A0", "A1", "Plug"} counts 2. The
    // free end is drawn but is not an active point.
    int reached = 0;
    for (const auto& n : t.line) reached += n[0] == 'A';
    EXPECT_EQ(cable().activePoints, reached);
  }
  // Ignored touches, whether out of order, repeated or by the wrong plug, must not be reported as
  // errors either.
  EXPECT_THAT(errors(), ::testing::IsEmpty());
}

// In the first case A2 is touched while only A0 is reached, so the line stays A0, Plug. After A1
// the same touch counts: A2 takes the place of the free end, which leaves three positions, and the
// component switches off. With a single anchor the first touch is also the last, so the plug is
// not in the line at all.
INSTANTIATE_TEST_SUITE_P(
    Touches, CableOrder,
    ::testing::Values(CableCase{"InOrderWithAnOutOfOrderTouchIgnored",
                                3,
                                {{"Plug", 0, {"A0", "Plug"}, true},
                                 {"Plug", 2, {"A0", "Plug"}, true},
                                 {"Plug", 1, {"A0", "A1", "Plug"}, true},
                                 {"Plug", 2, {"A0", "A1", "A2"}, false}}},
                      CableCase{"ARepeatedAnchorChangesNothing",
                                3,
                                {{"Plug", 0, {"A0", "Plug"}, true},
                                 {"Plug", 0, {"A0", "Plug"}, true},
                                 {"Plug", 1, {"A0", "A1", "Plug"}, true},
                                 {"Plug", 1, {"A0", "A1", "Plug"}, true},
                                 {"Plug", 0, {"A0", "A1", "Plug"}, true}}},
                      CableCase{"ASecondPlugIsIgnoredAlsoAtTheFirstAnchor",
                                3,
                                {{"Plug", 0, {"A0", "Plug"}, true},
                                 {"Plug2", 1, {"A0", "Plug"}, true},
                                 {"Plug2", 0, {"A0", "Plug"}, true},
                                 {"Plug2", 1, {"A0", "Plug"}, true},
                                 {"Plug", 1, {"A0", "A1", "Plug"}, true}}},
                      CableCase{"AnotherTagLaysNothing",
                                3,
                                {{"Stick", 0, {}, true}, {"Plug", 1, {}, true}, {"Plug", 0, {"A0", "Plug"}, true}}},
                      CableCase{"ASingleAnchorCompletesAtOnce", 1, {{"Plug", 0, {"A0"}, false}}}),
    [](const ::testing::TestParamInfo<CableCase>& info) { return std::string(info.param.name); });

TEST_F(CableTest, TheGrowingCableFollowsTheFreeEndAndTheFinishedOneStaysFixed) {
  build(3);
  touch("Plug", 0);
  touch("Plug", 1);
  // The plug moves without a new touch, so only the last position may change, and it must do so
  // within one step.
  for (float y : {0.5f, 1.5f, -2.0f}) {
    node("Plug").set_position({-1.0f, y, 4.0f});
    step();
    EXPECT_EQ(drawn(), at({"A0", "A1", "Plug"}));
  }
  touch("Plug", 2);
  const auto finished = drawn();
  ASSERT_EQ(finished, at({"A0", "A1", "A2"}));
  // Switched off: no more redraws, even when an anchor moves or the plug goes on.
  node("A1").set_position({3.0f, 5.0f, 0.0f});
  node("Plug").set_position({9.0f, 9.0f, 9.0f});
  step(3);
  EXPECT_EQ(drawn(), finished);
}

TEST_F(CableTest, TracesEveryAnchorReachedWithTheFreeEnd) {
  std::vector<json> events;
  // Installed before the scene is built so that no cable event is missed; other kinds of event are
  // dropped.
  world.set_trace([&](const host::TraceEvent& e) {
    if (e.kind == "cable") events.push_back(e.data);
  });
  build(3);
  touch("Plug", 0);
  touch("Plug2", 1);
  touch("Plug", 0);
  touch("Plug", 1);
  // Four touches give two events: Plug2 at A1 and the second touch of A0 are ignored and must
  // leave no trace.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (json{{"node", "Cable"}, {"anchor", 0}, {"anchor_node", "A0"}, {"free_end", "Plug"}}));
  EXPECT_EQ(events[1], (json{{"node", "Cable"}, {"anchor", 1}, {"anchor_node", "A1"}, {"free_end", "Plug"}}));
}

TEST_F(CableTest, ADestroyedFreeEndIsReportedOnceAndTheCableStaysAsLastDrawn) {
  build(3);
  touch("Plug", 0);
  const auto last = drawn();
  node("Plug").destroy();
  // Several steps show that the error is not repeated: the first report switches the component
  // off.
  step(5);
  const auto errs = errors();
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_THAT(errs[0], HasSubstr("Cable (LineRendererControllerCabelManagement.fixed_update)"));
  EXPECT_THAT(errs[0], HasSubstr("free end"));
  EXPECT_FALSE(cable().enabled());
  EXPECT_EQ(drawn(), last);
  // The cable does not change hands: another plug at the first anchor is no new free end.
  touch("Plug2", 0);
  touch("Plug2", 1);
  // Still 1, from Plug at A0. Neither touch by Plug2 counts or adds an error.
  EXPECT_EQ(cable().activePoints, 1);
  EXPECT_EQ(errors().size(), 1u);
}

// Two separate mistakes in one scene: the cable has no lineRenderer, and A1 has no manager. A0 is
// wired correctly and is the cable's only point.
TEST_F(CableTest, AMissingLineOrManagerIsAnAuthoringErrorReportedWhereItIsMet) {
  load({{{"name", "Cable"},
         {"components",
          json::array({{{"type", "LineRendererControllerCabelManagement"}, {"points", {{{"posTrans", "A0"}}}}}})}},
        volume("A0", 0, {{{"type", "MakeLine"}, {"manager", manager_ref()}}}),
        volume("A1", 3, {{{"type", "MakeLine"}}}),
        finger("Plug", "Player", kParkX)});
  // These steps run before the touch, so the cable's error comes first in the list.
  step(3);
  touch("Plug", 1);
  const auto errs = errors();
  ASSERT_EQ(errs.size(), 2u);  // the missing line once (not every step), the missing manager once per touch
  EXPECT_THAT(errs[0],
              HasSubstr("Cable (LineRendererControllerCabelManagement.fixed_update): lineRenderer is missing"));
  EXPECT_THAT(errs[1], HasSubstr("A1 (MakeLine.on_trigger_enter)"));
  EXPECT_FALSE(cable().enabled());
  touch("Plug", 0);  // the anchor still counts, though nothing is drawn
  EXPECT_TRUE(cable().points[0].rendered);
  EXPECT_EQ(errors().size(), 2u);
}

class FollowingLineTest : public triggers::testing::TriggerScene {
 protected:
  // Wire is given its ends by name; with_line = false leaves out the LineRenderer it draws into.
  // E0, E1 and E2 exist in either case, even if end_points does not name them.
  void build(json end_points, bool with_line = true) {
    json comps = json::array();
    if (with_line) comps.push_back({{"type", "LineRenderer"}});
    comps.push_back({{"type", "LineRendererController"}, {"endPoints", std::move(end_points)}});
    load({{{"name", "Wire"}, {"components", comps}},
          {{"name", "E0"}, {"position", position(0, 1, 0)}},
          {{"name", "E1"}, {"position", position(1, 1, 0)}},
          {{"name", "E2"}, {"position", position(2, 0, 0)}}});
  }
  host::render::LineRenderer& line() { return component<host::render::LineRenderer>("Wire"); }
  std::vector<host::Vec3> drawn() {
    std::vector<host::Vec3> out;
    for (int i = 0; i < line().positionCount(); ++i) out.push_back(line().GetPosition(i));
    return out;
  }
};

TEST_F(FollowingLineTest, TheLineKeepsOnItsMovingEndsEveryFrame) {
  build({"E0", "E1", "E2"});
  // No step() comes before this check: the line must already be filled when build() returns.
  EXPECT_THAT(drawn(), ElementsAre(host::Vec3(0, 1, 0), host::Vec3(1, 1, 0), host::Vec3(2, 0, 0)));
  node("E1").set_position({1, 3, 2});
  // Parenting keeps E2 at its world position (2, 0, 0), which is (2, -1, 0) relative to E0 at (0,
  // 1, 0). Moving E0 to (0, 2, 0) then puts E2 at (2, 1, 0). It has to happen before E0 moves, or
  // E2 would stay where it was.
  node("E2").set_parent(&node("E0"));
  node("E0").set_position({0, 2, 0});  // E2 moves with its new parent
  step();
  EXPECT_THAT(drawn(), ElementsAre(host::Vec3(0, 2, 0), host::Vec3(1, 3, 2), host::Vec3(2, 1, 0)));
  EXPECT_THAT(errors(), ::testing::IsEmpty());
}

TEST_F(FollowingLineTest, AMissingEndIsReportedOnceAndTheOthersKeepFollowing) {
  // Two ways for an end to be missing: index 1 is null from the start, index 2 is destroyed after
  // loading. Each gets its own single report over the four steps.
  build({"E0", nullptr, "E2"});
  node("E2").destroy();
  step();
  node("E0").set_position({5, 5, 5});
  step(3);
  const auto errs = errors();
  ASSERT_EQ(errs.size(), 2u);
  EXPECT_THAT(errs[0], HasSubstr("endPoints[1] is missing"));
  EXPECT_THAT(errs[1], HasSubstr("endPoints[2] is missing"));
  // The ends keep their indices: a missing one is not closed up, so E2's last position is still
  // found at index 2.
  EXPECT_EQ(drawn()[0], host::Vec3(5, 5, 5));
  EXPECT_EQ(drawn()[2], host::Vec3(2, 0, 0));  // where it was last drawn
}

TEST_F(FollowingLineTest, ANodeWithoutLineIsReportedOnceAtStart) {
  build({"E0", "E1"}, false);
  step(3);
  const auto errs = errors();
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_THAT(errs[0], HasSubstr("Wire (LineRendererController.start): the node has no LineRenderer"));
  // Switching itself off in start keeps the later steps from reporting the same error again.
  EXPECT_FALSE(component<LineRendererController>("Wire").enabled());
}

}  // namespace
}  // namespace rehabvr::cables
