// The alpha ramps of the fade sphere and of a fading-in label, the recenter sequence
// behind the sphere, and cuts behind the animated sphere.
#include <iterator>

#include "host/animation/animator.hpp"
#include "host/render/mesh_renderer.hpp"
#include "host/text_label.hpp"
#include "placement/CutMethod.hpp"
#include "placement/Recenter_CameraUplneNovy.hpp"
#include "placement_scene.hpp"

namespace rehabvr::testing {
namespace {

// Adds nothing to the base fixture; the separate type gives these tests their own suite name.
class Fades : public PlacementScene {};

TEST_F(Fades, SphereRampWritesStartAtOnceThenTheShareOfCasThenEndExactly) {
  struct Case {
    const char* op;
    float cas;
    // Frames must ascend within a row, because the loop below can only step the world forward.
    // Worked numbers for cas 1.8: frame 32 is 0.5 s, so alpha is 0.5 / 1.8 = 0.278; frame 115 is
    // 1.797 s, still just short of 1; frame 116 is 1.8125 s, past the end, so alpha must be
    // exactly the end value and not 1.007.
    std::vector<std::pair<int, float>> alphas;  // (frames after the request, alpha)
  };
  // 1/64 s frames: with cas 1.8 the ramp's clock passes 1.8 s after 116 frames.
  const Case cases[] = {
      {"KouleUP",
       1.8f,
       {{0, 0.0f}, {32, 0.5f / 1.8f}, {64, 1.0f / 1.8f}, {115, (115.0f / 64.0f) / 1.8f}, {116, 1.0f}, {200, 1.0f}}},
      {"KouleDown", 1.8f, {{0, 1.0f}, {32, 1.0f - 0.5f / 1.8f}, {116, 0.0f}}},
      {"KouleUP", 0.0f, {{0, 1.0f}, {1, 1.0f}}},  // no ramp: the end value at once
      {"KouleDown", -1.0f, {{0, 0.0f}}},
  };
  // The authored alpha of 0.3 is neither end of a ramp, so the material check at the end can tell
  // an untouched asset from a written one.
  json nodes = json::array({camera_rig(1.2, 0.3)});
  load(nodes);
  run_until(0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " cas " + std::to_string(c.cas));
    sphere().cas = c.cas;
    const long long start = world().frame();
    call(sphere(), c.op);
    // An entry for frame 0 is checked before any step, so it sees what the call itself wrote.
    for (const auto& [frames, expected] : c.alphas) {
      while (world().frame() < start + frames) world().step();
      EXPECT_NEAR(alpha(), expected, 1e-5) << "after " << frames << " frames";
    }
    // Zero and negative lengths take the same path: the end value is written inside the call and
    // no routine is left behind.
    if (c.cas <= 0.0f) {
      EXPECT_EQ(sphere().running_routines(), 0) << "a ramp of no length does not wait a frame";
    }
    // All rows share one sphere. The extra 3 s outlast the longest ramp of 1.8 s, so no ramp runs
    // on into the next row.
    run_until(world().time() + 3.0);
  }
  // The renderer's own material changes, not the material asset.
  auto& renderer = component<host::render::MeshRenderer>("FadeSphere");
  // By now the ramps have left the drawn alpha at 0, while the shared asset still holds its 0.3.
  EXPECT_FLOAT_EQ(renderer.sharedMaterial->color.w, 0.3f);
  EXPECT_EQ(renderer.drawn_material(), &sphere().material());
}

TEST_F(Fades, RecenterSequenceMovesTheRigBehindTheCoveredView) {
  load(json::array({camera_rig(1.2), recenter_node("Spot", {3, 0, 0}, 0)}));
  run_until(1.0);
  auto& r = component<placement::Recenter_CameraUplneNovy>("Spot");
  call(r, "recenterDo");
  // Taken after the call but in the same frame, so the offsets below count from the request
  // itself.
  const double t0 = world().time();
  run_until(t0 + 1.5 - kFrame);
  EXPECT_EQ(rig().parent(), nullptr);
  // One frame changes alpha by 1 / 64 / 1.8 = 0.009, so the tolerance of 0.02 allows about two
  // frames either way. The covering ramp lasts 1.8 s, hence 0.83 at the moment of the move.
  EXPECT_NEAR(alpha(), 1.5f / 1.8f, 0.02f);
  run_until(t0 + 1.5);
  EXPECT_EQ(rig().parent(), &node("Spot")) << "moved at 1.5 s, the view almost covered";
  EXPECT_NEAR(alpha(), 1.5f / 1.8f, 0.02f);
  // The clearing ramp starts 1.6 s after the request and lasts 1.8 s. The start is rounded up to a
  // whole frame, since 1.6 s is 102.4 frames, and so is the ramp's end; the two extra frames cover
  // both.
  run_until(t0 + 1.6 + 1.8 + 2 * kFrame);
  EXPECT_EQ(alpha(), 0.0f) << "clear again at 3.4 s";
  EXPECT_EQ(r.running_routines(), 0);
}

TEST_F(Fades, TraceShowsEachRampsStartAndEndAndEveryRecenter) {
  load(json::array({camera_rig(1.2), recenter_node("Spot", {3, 0, 0}, 270)}));
  std::vector<host::TraceEvent> events;
  // Listening starts before the first frame, so the exact count of five below also proves that
  // this scene fades nothing by itself at start.
  world().add_trace_listener([&](const host::TraceEvent& e) {
    if (e.kind == "fade" || e.kind == "recenter") events.push_back(e);
  });
  run_until(1.0);
  call(component<placement::Recenter_CameraUplneNovy>("Spot"), "recenterDo");
  run_until(5.0);
  struct Expected {
    const char* kind;
    const char* ramp;
    const char* phase;
    double alpha;
  };
  // The ramps overlap, which fixes this order. The request at 1.0 s starts Nahoru, the rig moves
  // at 2.5 s, Dolu starts at about 2.6 s, and only at about 2.8 s does Nahoru end. The recenter
  // row's empty texts and alpha are fillers that the loop does not read.
  const Expected expected[] = {{"fade", "Nahoru", "start", 0.0},
                               {"recenter", "", "", 0.0},
                               {"fade", "Dolu", "start", 1.0},
                               {"fade", "Nahoru", "end", 1.0},
                               {"fade", "Dolu", "end", 0.0}};
  // An assertion, not an expectation: with more events than rows the loop would index past the
  // table.
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& e = events[i];
    EXPECT_EQ(e.kind, expected[i].kind);
    if (e.kind == "fade") {
      // The sphere's path: the rig is a child of the recenter node once it was recentered.
      EXPECT_TRUE(e.data["node"].get<std::string>().ends_with("CameraRig/CenterEyeAnchor/FadeSphere"))
          << e.data["node"];
      EXPECT_EQ(e.data["ramp"], expected[i].ramp);
      EXPECT_EQ(e.data["phase"], expected[i].phase);
      EXPECT_NEAR(e.data["alpha"].get<double>(), expected[i].alpha, 1e-6);
    } else {
      EXPECT_EQ(e.data["node"], "Spot");
      EXPECT_NEAR(e.time, 2.5, 1e-9);
      EXPECT_NEAR(e.data["eye"][0].get<double>(), 3.0, 1e-4);
      EXPECT_NEAR(e.data["eye"][1].get<double>(), 1.2, 1e-4);
      // Compared as an angular difference, so a heading reported as -90 would match 270 as well.
      EXPECT_NEAR(yaw_diff(e.data["yaw"].get<double>(), 270.0), 0.0, 1e-3);
      EXPECT_EQ(e.data["rotation"], true);
    }
  }
}

TEST_F(Fades, LabelFadesInOverCasFromSceneStart) {
  struct Case {
    const char* label;
    float cas;
    std::vector<std::pair<double, float>> alphas;  // (scene time, alpha)
  };
  // The labels are authored with alpha 0.7, so a 0 at scene start proves that the fade overwrites
  // it. One frame before the end of a 2 s fade, 1/64 s is missing, which is 1/128 of the ramp.
  const Case cases[] = {
      {"Slow", 2.0f, {{0.0, 0.0f}, {1.0, 0.5f}, {2.0 - kFrame, 1.0f - 1.0f / 128.0f}, {2.0, 1.0f}}},
      {"Instant", 0.0f, {{0.0, 1.0f}}},
      {"Negative", -3.0f, {{0.0, 1.0f}}},
  };
  json nodes = json::array();
  for (const Case& c : cases)
    nodes.push_back(
        {{"name", c.label},
         {"components", json::array({{{"type", "TextLabel"}, {"text", c.label}, {"color", {0.2, 0.4, 0.6, 0.7}}},
                                     {{"type", "FadeAway"}, {"cas", c.cas}}})}});
  // load() throws on any loading error, so the fault of this node has to show up later, in the
  // running world's log, without stopping the other labels.
  nodes.push_back({{"name", "NoLabel"}, {"components", json::array({{{"type", "FadeAway"}}})}});
  load(nodes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& [t, expected] : c.alphas) {
      run_until(t);
      const auto& label = component<host::TextLabel>(c.label);
      EXPECT_NEAR(label.color.w, expected, 1e-5) << "at " << t;
      EXPECT_FLOAT_EQ(label.color.x, 0.2f) << "only alpha changes";
    }
  }
  EXPECT_EQ(errors(), 1u) << "FadeAway without a label on its node";
}

// The animated fade sphere: "Up" covers, "Down" clears.
json animated_sphere() {
  // Up is accepted in any state, Down only in Covered. Clearing leaves by itself when its 0.5 s
  // are over, so a sphere cleared at about 1.6 s still reads Clearing at 1.7 s and Clear at 3.0 s.
  json controller = {
      {"parameters", json::array({{{"name", "Up"}, {"type", "Trigger"}}, {{"name", "Down"}, {"type", "Trigger"}}})},
      {"states", json::array({{{"name", "Clear"}, {"length", 1}},
                              {{"name", "Covered"}, {"length", 1}},
                              {{"name", "Clearing"}, {"length", 0.5}}})},
      {"transitions", json::array({{{"from", "*"}, {"to", "Covered"}, {"trigger", "Up"}},
                                   {{"from", "Covered"}, {"to", "Clearing"}, {"trigger", "Down"}},
                                   {{"from", "Clearing"}, {"to", "Clear"}, {"exitTime", 1}}})},
      {"defaultState", "Clear"}};
  return {{"name", "Sphere"}, {"components", json::array({{{"type", "Animator"}, {"controller", controller}}})}};
}

// The references are by name: a scene using this node also needs the Sphere and Probe nodes.
// afterEvent reaches the probe as a hit labelled "after", which is how the tests count finished
// cuts.
json cut(json off, json on, const std::string& name = "Cut") {
  return {{"name", name},
          {"components",
           json::array(
               {{{"type", "CutMethod"},
                 {"kouleAni", {{"node", "Sphere"}, {"component", "Animator"}}},
                 {"objsOff_1", std::move(off)},
                 {"objsOn_1", std::move(on)},
                 {"afterEvent",
                  json::array(
                      {{{"target", "Probe"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", "after"}}})}}})}};
}

class Cuts : public PlacementScene {
 protected:
  std::string sphere_state() { return component<host::Animator>("Sphere").current_state().name; }
  bool active(const std::string& n) { return node(n).active_self(); }
};

TEST_F(Cuts, SwapHappensWhileCoveredAndANodeInBothListsEndsActive) {
  load(json::array({probe_node(),
                    animated_sphere(),
                    {{"name", "Old"}},
                    {{"name", "Both"}},
                    {{"name", "New"}, {"active", false}},
                    cut(json::array({"Old", "Both"}), json::array({"Both", "New"}))}));
  run_until(1.0);
  call(component<placement::CutMethod>("Cut"), "Strih");
  // Rows must be in time order, since the world only runs forward. Pairs of rows straddle the swap
  // at 1.5 s and the event at about 1.7 s. Down is due at 1.6 s, or 102.4 frames, so it falls on
  // frame 103, at 1.609 s; the row at 1.6 s plus one frame already includes it.
  struct Moment {
    double at;  // seconds after Strih
    const char* state;
    bool old_on, both_on, new_on;
    int after;
  };
  // Waits resume on the first frame at or after their time (frames of 1/64 s).
  for (const Moment& m :
       {Moment{kFrame, "Covered", true, true, false, 0}, Moment{1.5 - kFrame, "Covered", true, true, false, 0},
        Moment{1.5, "Covered", false, true, true, 0}, Moment{1.6 + kFrame, "Clearing", false, true, true, 0},
        Moment{1.7 - kFrame, "Clearing", false, true, true, 0},
        Moment{1.7 + 2 * kFrame, "Clearing", false, true, true, 1}, Moment{3.0, "Clear", false, true, true, 1}}) {
    SCOPED_TRACE(m.at);
    run_until(1.0 + m.at);
    EXPECT_EQ(sphere_state(), m.state);
    EXPECT_EQ(active("Old"), m.old_on);
    EXPECT_EQ(active("Both"), m.both_on);
    EXPECT_EQ(active("New"), m.new_on);
    EXPECT_EQ(probe().count("after"), m.after);
  }
  EXPECT_EQ(errors(), 0u);
}

TEST_F(Cuts, AnEmptySlotStopsTheCutBeforeTheViewIsCovered) {
  struct Case {
    const char* cut;
    json off, on;
  };
  // Each list gets its null in a different position. In EmptyOff a valid entry comes first, and
  // Old must still not be switched off.
  const Case cases[] = {{"EmptyOff", json::array({"Old", nullptr}), json::array({"New"})},
                        {"EmptyOn", json::array({"Old"}), json::array({nullptr, "New"})}};
  json nodes = json::array({probe_node(), animated_sphere(), {{"name", "Old"}}, {{"name", "New"}, {"active", false}}});
  // Each row has its own cut node, but they share the sphere, Old and New, so a change made by
  // either would show in the checks at the end.
  for (const Case& c : cases) nodes.push_back(cut(c.off, c.on, c.cut));
  load(nodes);
  run_until(1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    auto& cm = component<placement::CutMethod>(c.cut);
    // guarded() returns false when the operation fails, so the failure is expected inside the call
    // itself and not in a later frame.
    EXPECT_FALSE(world().guarded(cm, "Strih", [&] { call(cm, "Strih"); }));
    EXPECT_EQ(cm.running_routines(), 0);
  }
  // A cut started at 1.0 s would have swapped at 2.5 s and fired its event by about 2.7 s, so 4.0
  // s leaves time for any late effect to appear.
  run_until(4.0);
  EXPECT_EQ(sphere_state(), "Clear") << "the view was never covered";
  EXPECT_TRUE(active("Old"));
  EXPECT_FALSE(active("New"));
  EXPECT_EQ(probe().count("after"), 0);
}

TEST_F(Cuts, WarnsAtStartWhenTheCutSwitchesItselfOff) {
  // The cut lists its parent, not its own node, so the warning has to come from looking up the
  // hierarchy.
  json holder = {{"name", "Holder"}, {"children", json::array({cut(json::array({"Holder"}), json::array())})}};
  load(json::array({probe_node(), animated_sphere(), holder}));
  // Strih is not called: the first frame alone must bring the warning.
  run_until(0.0);
  const auto warnings = world().log().texts(host::LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("objsOff_1[0]"), std::string::npos) << warnings[0];
}

}  // namespace
}  // namespace rehabvr::testing
