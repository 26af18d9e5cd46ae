// Snap drop zones: the right hand carries a gripped object into a 20 cm zone at
// (0.3, 1, 0) whose highlight sits 5 cm above its centre.
#include "hand_scene.hpp"

namespace rehabvr::hands::testing {
namespace {

using Mode = SnapDropZone_2::SnapMode;

// The zones and the carry targets share this x, so the hand still ends at a zone's centre if the
// value changes.
constexpr float kZoneX = 0.3f;

// Grip at 0.02, carry into the zone at 0.3 (there at 0.4), open at 0.5, hand away at 0.6.
json into_zone_and_away() {
  // A gap of 0.04 closes the hand and 0.1 opens it. Opening at 0.5 does not drop a permanent grab:
  // when no zone takes the object, the tests below still expect "pick" without a "drop".
  return json::array({grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1),
                      grip(0.5, "Right", 0.1), carry(0.6, "RightHand", vec(0, 1, -0.5f), 0.1)});
}

// The component is dereferenced unchecked, so the node must carry a Collider.
bool collider_on(host::SceneNode& n) { return n.get_component<host::Collider>()->enabled(); }

// One row per snap mode. The mode string goes into the scene's JSON and also names the test. For
// Respawn and Delete object_pickable is not read, because those rows never reach the checks on a
// snapped object.
struct ModeCase {
  const char* mode;
  bool snaps;           // onSnap fires and the object ends in the zone
  bool object_pickable; // collider and grabbable on after the glide
  bool zone_collider;   // the zone's collider after the snap
  bool destroyed;
};
// Joins the scene fixture with a ModeCase, so each mode runs the same hand path in a scene of its
// own.
class ZoneMode : public HandScene, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ZoneMode, LeavesObjectAndZoneAsTheModeSays) {
  const ModeCase c = GetParam();
  load(json::array(
           {grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}}),
            zone("Zone", vec(kZoneX, 1, 0), {{"snapMode", c.mode}, {"identification", "Obj"}}, vec(0, 0.05f, 0))}),
       into_zone_and_away());
  // The hand is in the zone by 0.4, a glide with no snapDuration given takes 0.2 s, and the hand
  // has gone by 0.7. At 1.0 everything has settled.
  run_until(1.0);
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(errors().empty()) << errors().front();
  // The flag is read through the class, not through an object: it is one lock shared by all
  // grabbables for the right hand.
  EXPECT_TRUE(MyGrabbableObject_2::canGrabRight) << "the lock is handed back";
  EXPECT_EQ(collider_on(node("Zone")), c.zone_collider);
  const bool respawn = std::string(c.mode) == "Respawn";
  // Labels and trace kinds are separate records. Respawn and Delete give no "snap" label, yet both
  // still write a "snap" event, which the kinds() checks below expect. Delete is the last branch
  // and leaves just the "pick".
  EXPECT_EQ(labels(), c.snaps   ? (std::vector<std::string>{"pick", "snap"})
                      : respawn ? (std::vector<std::string>{"pick", "drop"})
                                : std::vector<std::string>{"pick"});
  // A deleted object can no longer be looked up, so this branch must return before the lookups of
  // "Obj" below.
  if (c.destroyed) {
    EXPECT_EQ(world.find_any("Obj"), nullptr);
    EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "snap"}));
    return;
  }
  auto& g = grabbable_of("Obj");
  auto& obj = node("Obj");
  if (c.snaps) {
    EXPECT_EQ(parent_name("Zone/Obj"), "Zone");
    // The expected pose is the zone's centre plus the highlight's offset: (0.3, 1, 0) + (0, 0.05,
    // 0) gives y = 1.05.
    const host::Vec3 p = obj.position();
    EXPECT_NEAR(p.x, kZoneX, 1e-5);
    EXPECT_NEAR(p.y, 1.05f, 1e-5);
    EXPECT_TRUE(g.kinem->isKinematic);
    EXPECT_TRUE(g.snapZone);
    EXPECT_EQ(g.HandGrabbed(), Hand::None);
    EXPECT_EQ(collider_on(obj), c.object_pickable);
    EXPECT_EQ(g.enabled(), c.object_pickable);
    // Normal alone keeps wasSnapped set. Repick and Infinite hand the object back as pickable and
    // leave it false.
    EXPECT_EQ(g.wasSnapped, std::string(c.mode) == "Normal");
    EXPECT_FALSE(node("Zone/HighLight").active_self());
    EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "snap"}));
    EXPECT_EQ(last("snap")->data["zone"], "Zone");
    EXPECT_EQ(last("snap")->data["hand"], "Right");
  } else {  // Respawn: back where it started, no glide
    EXPECT_EQ(parent_name("Obj"), "");
    EXPECT_NEAR(obj.position().x, 0.0f, 1e-5);
    EXPECT_NEAR(obj.position().y, 1.0f, 1e-5);
    EXPECT_EQ(g.HandGrabbed(), Hand::None) << "sent back, it is no longer held";
    EXPECT_TRUE(g.kinem->isKinematic) << "its body as at start";
    // The release comes before the snap event: the object is out of the hand by the time the zone
    // reports it.
    EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "release", "snap"}));
    EXPECT_TRUE(node("Zone/HighLight").active_self());
  }
}

// The columns follow ModeCase. Normal leaves object and zone switched off, Repick switches just
// the object on again, and Infinite keeps both on so that the zone can take the next object. The
// mode becomes the test's suffix, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Modes, ZoneMode,
                         ::testing::Values(ModeCase{"Normal", true, false, false, false},
                                           ModeCase{"Repick", true, true, false, false},
                                           ModeCase{"Respawn", false, false, true, false},
                                           ModeCase{"Delete", false, false, true, true},
                                           ModeCase{"Infinite", true, true, true, false}),
                         [](const auto& info) { return std::string(info.param.mode); });

// The Tag rule lets one zone match two objects with different names. A is in the zone by 0.4, the
// hand opens at 0.5, reaches B by 0.7, grips it at 0.8 and has it in the zone by 1.1. The second
// entry must not bring the highlight back.
TEST_F(HandScene, AnInfiniteZoneTakesASecondObjectAndKeepsTheHighlightHidden) {
  load(json::array({grabbable("A", vec(0, 1, 0), {{"pernamentGrab", true}}, false, "Tool"),
                    grabbable("B", vec(0, 1, 0.5f), {{"pernamentGrab", true}}, false, "Tool"),
                    zone("Zone", vec(kZoneX, 1, 0),
                         {{"snapMode", "Infinite"}, {"snapChoose", "Tag"}, {"identification", "Tool"}})}),
       json::array({grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1), grip(0.5, "Right", 0.1),
                    carry(0.6, "RightHand", vec(0, 1, 0.5f), 0.1), grip(0.8, "Right", 0.04),
                    carry(1.0, "RightHand", vec(kZoneX, 1, -0.05f), 0.1), grip(1.2, "Right", 0.1),
                    carry(1.3, "RightHand", vec(0, 1, -0.5f), 0.1)}));
  run_until(2.0);
  EXPECT_EQ(parent_name("Zone/A"), "Zone");
  EXPECT_EQ(parent_name("Zone/B"), "Zone");
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "snap", "pick", "snap"}));
  EXPECT_FALSE(node("Zone/HighLight").active_self());
}

// choose picks the rule and identification is the text it compares, either with the object's name
// or with its tag.
struct RecognitionCase {
  const char* name;
  const char* choose;
  const char* identification;
  bool snaps;
};
class Recognition : public HandScene, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(Recognition, AppliesOnlyTheChosenRule) {
  const auto c = GetParam();
  // The object has both a name, "Scissors", and a tag, "Tool", so a zone that consulted the wrong
  // one would snap in the rows that expect nothing.
  load(json::array({grabbable("Scissors", vec(0, 1, 0), {{"pernamentGrab", true}}, false, "Tool"),
                    zone("Zone", vec(kZoneX, 1, 0), {{"snapChoose", c.choose}, {"identification", c.identification}})}),
       into_zone_and_away());
  run_until(1.0);
  EXPECT_EQ(labels(), c.snaps ? (std::vector<std::string>{"pick", "snap"}) : std::vector<std::string>{"pick"});
  // An object that the zone does not recognise keeps the flag set, so it stays free for other
  // zones.
  EXPECT_EQ(grabbable_of("Scissors").canSnapToSnapzone, !c.snaps)
      << "a recognising zone clears it until the object leaves";
}

// The two "Ignores" rows swap the texts: "Tool" under the Name rule matches the tag and must still
// fail, and likewise "Scissors" under the Tag rule. The last row differs from the first just in
// the case of one letter.
INSTANTIATE_TEST_SUITE_P(Rules, Recognition,
                         ::testing::Values(RecognitionCase{"ByName", "Name", "Scissors", true},
                                           RecognitionCase{"ByTag", "Tag", "Tool", true},
                                           RecognitionCase{"NameRuleIgnoresTheTag", "Name", "Tool", false},
                                           RecognitionCase{"TagRuleIgnoresTheName", "Tag", "Scissors", false},
                                           RecognitionCase{"CaseMatters", "Name", "scissors", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Neither object has pernamentGrab, so both are physics holds, and the zones differ in autoSnap.
// The right hand has A in ZoneA from 0.4 to 0.6 and away by 0.7; the left hand grips B at 0.95 and
// reaches ZoneB's centre by 1.2.
TEST_F(HandScene, APhysicsHoldIsTakenOnlyWithAutoSnap) {
  load(json::array({grabbable("A", vec(0, 1, 0)), grabbable("B", vec(0, 1, 0.5f)),
                    zone("ZoneA", vec(kZoneX, 1, 0), {{"identification", "A"}, {"showAlwaysHighlight", false}}),
                    zone("ZoneB", vec(kZoneX, 1, 0.5f), {{"identification", "B"}, {"autoSnap", true}})}),
       json::array({grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1),
                    carry(0.6, "RightHand", vec(0, 1, -0.5f), 0.1), carry(0.8, "LeftHand", vec(0, 1, 0.5f), 0.1),
                    grip(0.95, "Left", 0.04), carry(1.1, "LeftHand", vec(kZoneX, 1, 0.5f), 0.1)}));
  // This stops between the arrival at 0.4 and the departure at 0.6, while A is held still inside
  // ZoneA.
  run_until(0.45);
  auto& zone_a = zone_of("ZoneA");
  EXPECT_EQ(parent_name("A"), "RightHand") << "no snap without autoSnap";
  EXPECT_TRUE(zone_a.viditelnost);
  EXPECT_TRUE(node("ZoneA/HighLight").active_self()) << "shown while wanted";
  run_until(0.8);
  EXPECT_FALSE(zone_a.viditelnost) << "the object left";
  EXPECT_FALSE(node("ZoneA/HighLight").active_self());
  // A loose lower bound keeps the test independent of the exact frame in which the highlight
  // appears or hides. At 0.02 s a frame, 0.8 s holds about 40 frames.
  EXPECT_GT(count_info("POOF"), 10) << "the hidden highlight is reported on every frame";
  run_until(1.6);
  EXPECT_EQ(parent_name("ZoneB/B"), "ZoneB") << "autoSnap takes a physics hold";
  auto& b = grabbable_of("ZoneB/B");
  EXPECT_TRUE(b.snapZone);
  EXPECT_TRUE(b.isSnapped) << "kept, since no release runs while a zone owns it";
  EXPECT_EQ(b.HandGrabbed(), Hand::None);
  EXPECT_FALSE(MyGrabbableObject_2::canGrabLeft) << "a physics hold's lock is not handed back";
  // There is no "drop" for A: the right hand carries it out of ZoneA again and never opens.
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "pick", "snap"}));
}

// Object and zone are both scaled by 2 and the highlight by 1.5, so the start scale, the end scale
// and the zone's own scale are all different values and a mix-up shows.
TEST_F(HandScene, TheGlideEndsAtTheHighlightsPoseAndScale) {
  json hl_scale = vec(1.5f, 1.5f, 1.5f);
  json obj = grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}});
  obj["scale"] = vec(2, 2, 2);  // its local scale under the zone is (1, 1, 1)
  json z =
      zone("Zone", vec(kZoneX, 1, 0), {{"identification", "Obj"}, {"snapDuration", 1.0}}, vec(0, 0.05f, 0), hl_scale);
  z["scale"] = vec(2, 2, 2);
  // children[0] is the highlight. Turning it by 90 degrees makes a glide that ignores rotation
  // fail the check at the end.
  z["children"][0]["rotation"] = vec(0, 90, 0);
  load(json::array({obj, z}), into_zone_and_away());
  bool seen = false;
  // Find the snap frame: the first step of the glide starts from half the local scale.
  while (world.time() < 1.0) {
    // The step comes before the test for the event, so the scale is read in the very frame of the
    // snap, after one step of the glide.
    world.step();
    if (!last("snap")) continue;
    const host::Vec3 s = node("Zone/Obj").local_scale();
    // The glide takes 1 s and a frame 0.02 s, so the first step covers 2 percent of the way from
    // 0.5 to 1.5, giving 0.52. Starting from the object's unscaled value would show a different
    // number.
    EXPECT_NEAR(s.x, 0.5f + (1.5f - 0.5f) * 0.02f, 1e-4) << "started from local scale / zone scale";
    seen = true;
    break;
  }
  // Without this the loop could run out at 1.0 with no snap, and the scale check would be skipped
  // unnoticed.
  ASSERT_TRUE(seen);
  run_until(2.0);
  auto& o = node("Zone/Obj");
  auto& h = node("Zone/HighLight");
  EXPECT_NEAR(glm::distance(o.position(), h.position()), 0.0f, 1e-5);
  // A quaternion and its negative describe the same rotation, so the sign of the dot product is
  // dropped.
  EXPECT_NEAR(std::abs(glm::dot(o.rotation(), h.rotation())), 1.0f, 1e-5);
  EXPECT_NEAR(o.local_scale().x, 1.5f, 1e-6);
  EXPECT_NEAR(o.local_scale().z, 1.5f, 1e-6);
}

// Repick is used because it switches the object's collider on again when the glide's routine ends,
// which makes that frame visible to the test.
TEST_F(HandScene, AZeroGlideReachesTheEndAtOnce) {
  load(
      json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}}),
                   zone("Zone", vec(kZoneX, 1, 0),
                        {{"identification", "Obj"}, {"snapDuration", 0.0}, {"snapMode", "Repick"}}, vec(0, 0.05f, 0))}),
      into_zone_and_away());
  while (!last("snap") && world.time() < 1.0) world.step();
  EXPECT_NEAR(node("Zone/Obj").position().y, 1.05f, 1e-5) << "at the end pose on the first step";
  EXPECT_FALSE(collider_on(node("Zone/Obj"))) << "the routine ends on the next frame";
  world.step();
  EXPECT_TRUE(collider_on(node("Zone/Obj")));
}

// A frame of 0.01 s and a physics step of 0.02 s: the snap happens in a physics step.
class ShortFrames : public HandScene {
 protected:
  // The settings function has to be static, since it runs before the base class, and with it this
  // object, is built.
  ShortFrames() : HandScene(settings()) {}
  static host::WorldSettings settings() {
    host::WorldSettings s = one_step_per_frame(0.01);
    // Set after one_step_per_frame so that it overrides the physics step chosen there. Frames and
    // physics steps then differ in length.
    s.physics_step = 0.02;
    return s;
  }
};

// The share per frame is 0.05 * 0.01 / 0.2 = 0.0025, so y reads 1.0025 and then 1.005. Advancing
// by the physics step of 0.02 would already give 1.005 in the first frame.
TEST_F(ShortFrames, TheGlidesFirstStepAdvancesByTheFrameTime) {
  // A free object is put into the zone: from (kZoneX, 1, 0) it glides 5 cm up in 0.2 s.
  load(json::array(
           {grabbable("Obj", vec(0, 1, 0)),
            zone("Zone", vec(kZoneX, 1, 0), {{"snapMode", "Normal"}, {"identification", "Obj"}}, vec(0, 0.05f, 0))}),
       json::array({{{"at", 0.1}, {"action", "move"}, {"node", "Obj"}, {"to", vec(kZoneX, 1, 0)}, {"duration", 0}}}));
  while (!last("snap") && world.time() < 1.0) world.step();
  // Stops here if nothing snapped, because the lookup of "Zone/Obj" below needs the object to be
  // under the zone.
  ASSERT_NE(last("snap"), nullptr);
  host::SceneNode& obj = node("Zone/Obj");
  EXPECT_NEAR(obj.position().y, 1.0f + 0.05f * 0.01f / 0.2f, 1e-5) << "one frame's share of the glide";
  world.step();
  EXPECT_NEAR(obj.position().y, 1.0f + 0.05f * 0.02f / 0.2f, 1e-5);
  run_until(0.6);
  EXPECT_NEAR(obj.position().y, 1.05f, 1e-5);
  EXPECT_TRUE(errors().empty()) << errors().front();
}

// A permanent grab carried into a Respawn zone goes back to its start, out of the hand
// and with its lock given back: either hand then picks it up again (OnPick, not a hand
// swap).
class Respawned : public HandScene, public ::testing::WithParamInterface<const char*> {};

TEST_P(Respawned, CanBePickedUpAgainByEitherHand) {
  const std::string side = GetParam();
  json actions = json::array(
      {grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1), grip(0.5, "Right", 0.1)});
  // Either way a hand waits at the object's start by 0.7. For the left hand the right one is first
  // sent 0.5 m off, so that just one hand can take the object at 0.9.
  if (side == "Right") {
    actions.push_back(carry(0.6, "RightHand", vec(0, 1, 0), 0.1));
  } else {
    actions.push_back(carry(0.6, "RightHand", vec(0, 1, -0.5f), 0.1));
    actions.push_back(carry(0.6, "LeftHand", vec(0, 1, 0), 0.1));
  }
  actions.push_back(grip(0.9, side.c_str(), 0.04));
  // This zone has no identification and no highlight, and the test still expects an empty error
  // list: sending an object back needs neither.
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}}),
                    zone("Zone", vec(kZoneX, 1, 0), {{"snapMode", "Respawn"}}, vec(0, 0, 0), vec(1, 1, 1), false)}),
       actions);
  auto& g = grabbable_of("Obj");
  // Checked after the hand opens at 0.5 and before either carry begins at 0.6, so the object's
  // position comes from the zone and not from a hand.
  run_until(0.58);
  EXPECT_EQ(g.HandGrabbed(), Hand::None) << "sent back";
  EXPECT_EQ(parent_name("Obj"), "");
  EXPECT_NEAR(node("Obj").position().x, 0.0f, 1e-5);
  EXPECT_TRUE(MyGrabbableObject_2::canGrabRight) << "the lock is given back";
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop"}));
  run_until(1.2);
  EXPECT_EQ(to_string(g.HandGrabbed()), side);
  EXPECT_EQ(parent_name("Obj"), side + "Hand");
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop", "pick"}));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "release", "snap", "grab"}));
  EXPECT_EQ(last("grab")->data["hand"], side);
  EXPECT_TRUE(errors().empty()) << errors().front();
}

INSTANTIATE_TEST_SUITE_P(Hands, Respawned, ::testing::Values("Right", "Left"),
                         [](const auto& info) { return std::string(info.param); });

// The hand leaves between 0.46 and 0.48, while the glide still runs and the collider is off. That
// timing is what keeps the leave from being sent; a later departure would test nothing.
TEST_F(HandScene, ADistantPinchAfterRepickGrabsNothing) {
  // The zone switches the object's collider off while the tips touch it (no leave is
  // sent) and on again at the glide's end; the hand then closes 0.5 m away.
  load(json::array(
           {grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}}),
            zone("Zone", vec(kZoneX, 1, 0), {{"snapMode", "Repick"}, {"identification", "Obj"}}, vec(0, 0.05f, 0))}),
       json::array({grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1),
                    grip(0.42, "Right", 0.1, 0.02), carry(0.46, "RightHand", vec(0, 1, -0.5f), 0.02),
                    grip(1.0, "Right", 0.04)}));
  run_until(0.9);
  auto& g = grabbable_of("Zone/Obj");
  ASSERT_TRUE(g.enabled()) << "the glide has ended";
  // A contact flag left set here would count as a touch when the hand closes at 1.0, and the
  // object would be grabbed from afar.
  EXPECT_FALSE(g.pravy_palec || g.pravy_prst) << "no contact is left over";
  run_until(1.4);
  EXPECT_EQ(g.HandGrabbed(), Hand::None);
  EXPECT_EQ(parent_name("Zone/Obj"), "Zone");
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "snap"}));
}

// The hand comes back to y = 1.05, where the glide left the object, closes at 1.2 and has carried
// it out by 1.5. No "unsnap" label follows, in contrast to a Normal zone whose collider is on
// again.
TEST_F(HandScene, ARepickedObjectCanBeTakenAgainAndLeavesTheZone) {
  load(json::array(
           {grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}}),
            zone("Zone", vec(kZoneX, 1, 0), {{"snapMode", "Repick"}, {"identification", "Obj"}}, vec(0, 0.05f, 0))}),
       json::array({grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1),
                    grip(0.42, "Right", 0.1, 0.02), carry(0.46, "RightHand", vec(0, 1, -0.5f), 0.02),
                    carry(1.0, "RightHand", vec(kZoneX, 1.05f, 0), 0.1), grip(1.2, "Right", 0.04),
                    carry(1.4, "RightHand", vec(0, 1, -0.5f), 0.1)}));
  run_until(1.8);
  auto& g = grabbable_of("Obj");
  EXPECT_EQ(g.HandGrabbed(), Hand::Right);
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  EXPECT_FALSE(g.snapZone) << "cleared by the grab";
  EXPECT_FALSE(g.canSnapToSnapzone) << "a Repick zone's collider is off after the snap: no leave reaches it";
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "snap", "pick"}));
}

TEST_F(HandScene, AZoneWithoutHighlightReportsOnceAndSnapsNothing) {
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}}),
                    zone("Zone", vec(kZoneX, 1, 0), {{"identification", "Obj"}}, vec(0, 0, 0), vec(1, 1, 1),
                         /*with_highlight=*/false)}),
       json::array({grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1)}));
  run_until(1.0);
  // The object stays inside the zone from 0.4 to 1.0, so a report on each frame would give many
  // entries. The assertion also guards the index below.
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("HighLight"), std::string::npos) << errors()[0];
  auto& g = grabbable_of("Obj");
  EXPECT_EQ(parent_name("Obj"), "RightHand") << "still in the hand";
  EXPECT_EQ(g.HandGrabbed(), Hand::Right);
  EXPECT_FALSE(g.snapZone);
  EXPECT_FALSE(MyGrabbableObject_2::canGrabRight) << "the lock is not handed back";
  EXPECT_TRUE(collider_on(node("Zone")));
  EXPECT_EQ(labels(), std::vector<std::string>{"pick"});
}

// The zones' centres are 5 cm apart, so the object is in both at once. The test accepts either
// zone as the taker and checks just that there was one "snap".
TEST_F(HandScene, AnObjectTakenByAnotherZoneIsNotTakenAgain) {
  load(json::array(
           {grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}}),
            zone("Zone", vec(kZoneX, 1, 0), {{"identification", "Obj"}, {"snapMode", "Infinite"}}, vec(0, 0.05f, 0)),
            zone("Other", vec(kZoneX, 1.05f, 0), {{"identification", "Obj"}, {"snapMode", "Infinite"}})}),
       into_zone_and_away());
  run_until(1.0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "snap"})) << "one zone took it";
  EXPECT_FALSE(grabbable_of("Obj").canSnapToSnapzone);
}

// The zone recognises the object but has no autoSnap, so opening the hand at 0.5 is a plain drop.
// The body is kinematic again afterwards and does not fall out of the zone.
TEST_F(HandScene, LettingGoInsideARecognisingZoneLeavesTheObjectWhereItIs) {
  // A physics hold without gravity let go inside a zone that does not take it stays put.
  load(json::array({grabbable("Obj", vec(0, 1, 0)), zone("Zone", vec(kZoneX, 1, 0), {{"identification", "Obj"}})}),
       json::array(
           {grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1), grip(0.5, "Right", 0.1)}));
  run_until(1.0);
  auto& g = grabbable_of("Obj");
  EXPECT_EQ(g.HandGrabbed(), Hand::None);
  EXPECT_FALSE(g.canSnapToSnapzone);
  EXPECT_TRUE(g.kinem->isKinematic);
  EXPECT_NEAR(node("Obj").position().x, kZoneX, 0.01f);
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop"}));
}

}  // namespace
}  // namespace rehabvr::hands::testing

namespace rehabvr::hands::testing {
namespace {

// The hand stays closed from 0.02 on. It is emptied by the snap and takes the object again at
// about 1.1 merely by reaching it, without a new grip.
TEST_F(HandScene, TakingASnappedObjectOutAgainUnsnapsIt) {
  // A Normal zone takes a physics hold (autoSnap) and leaves object and zone switched
  // off; the author's hooks switch them on again (done here directly), the hand grips
  // the object on the highlight and carries it out.
  load(
      json::array({grabbable("Obj", vec(0, 1, 0)),
                   zone("Zone", vec(kZoneX, 1, 0), {{"identification", "Obj"}, {"autoSnap", true}}, vec(0, 0.05f, 0))}),
      json::array({grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1),
                   carry(1.0, "RightHand", vec(kZoneX, 1.05f, 0), 0.1),
                   carry(1.4, "RightHand", vec(0, 1, -0.5f), 0.1)}));
  run_until(0.8);
  auto& g = grabbable_of("Zone/Obj");
  ASSERT_TRUE(g.wasSnapped);
  ASSERT_TRUE(g.isSnapped) << "kept from the physics hold";
  EXPECT_FALSE(node("Zone/HighLight").active_self());
  // The object's collider and its grabbable let the hand take it again. The zone's collider is
  // needed as well: without it no leave reaches the zone, and neither "unsnap" nor the highlight
  // would follow.
  node("Zone/Obj").get_component<host::Collider>()->set_enabled(true);
  g.set_enabled(true);
  node("Zone").get_component<host::Collider>()->set_enabled(true);
  run_until(1.8);
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  EXPECT_FALSE(g.wasSnapped);
  EXPECT_TRUE(node("Zone/HighLight").active_self()) << "shown again";
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "snap", "pick", "unsnap"}));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "snap", "grab", "unsnap"}));
  // The event is written by the second grab, made while the object still belonged to the zone.
  EXPECT_EQ(last("grab")->data["zone"], "Zone") << "the grab names the zone it took the object out of";
}

}  // namespace
}  // namespace rehabvr::hands::testing

namespace rehabvr::hands::testing {
namespace {

// The object is inside by 0.4 and out by 0.7. Entering reports the missing highlight; leaving must
// add no second error and must still set canSnapToSnapzone again.
TEST_F(HandScene, ATagZoneWithoutHighlightLetsObjectsPassThrough) {
  // In and out again: the leave finds no highlight to show and does nothing.
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}}, false, "Tool"),
                    zone("Zone", vec(kZoneX, 1, 0), {{"snapChoose", "Tag"}, {"identification", "Tool"}}, vec(0, 0, 0),
                         vec(1, 1, 1),
                         /*with_highlight=*/false)}),
       json::array({grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(kZoneX, 1, 0), 0.1),
                    carry(0.6, "RightHand", vec(0, 1, 0), 0.1)}));
  run_until(1.0);
  EXPECT_EQ(errors().size(), 1u) << "only the missing highlight, once";
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  EXPECT_TRUE(grabbable_of("Obj").canSnapToSnapzone) << "set again when it left";
  EXPECT_EQ(labels(), std::vector<std::string>{"pick"});
}

}  // namespace
}  // namespace rehabvr::hands::testing
