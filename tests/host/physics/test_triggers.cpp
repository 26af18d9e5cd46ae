// Trigger contacts through a real World: nodes are moved between frames, each frame
// runs one physics step, and recorders on the nodes write down what they receive.
#include <functional>

#include <gmock/gmock.h>

#include "physics_test_support.hpp"

namespace rehabvr::host::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The common scene: a 1 m trigger cube at the origin and a small solid sphere that starts 2 m
// away, out of reach. Both recorders are made with true, which adds the partner's tag in brackets
// to each line; recorders made without it write the names alone.
class TriggerTest : public PhysicsTest {
 protected:
  // Members are initialised in the order of their declaration, so the nodes have to be declared
  // before the colliders that are put on them. The volume's collider is also made before the
  // finger's, and the expected lists below name Volume before Finger for that reason.
  TriggerTest()
      : volume(node("Volume", {0, 0, 0})),
        finger(node("Finger", {-2, 0, 0})),
        volume_collider(box(volume, {1, 1, 1}, true)),
        finger_collider(sphere(finger, 0.05f, false)) {
    finger.set_tag("Hand");
    record(volume, true);
    record(finger, true);
  }

  SceneNode& volume;
  SceneNode& finger;
  Collider& volume_collider;
  Collider& finger_collider;
};

// The cube reaches 0.5 m from its centre and the sphere adds 0.05 m, so along x they touch up to a
// distance of 0.55: 0.52 is a contact, 0.6 is not.
TEST_F(TriggerTest, EnterStayExitFollowTheMovingColliderStepByStep) {
  struct Frame {
    float x;  // finger position before the step
    Events expected;
  };
  // The jump from -0.3 to 0.4 stays inside the volume and so counts as a stay, not as an exit and
  // a new enter. Repeating 0.6 shows that the exit is reported once, and the last row that a pair
  // which has parted can enter again.
  const std::vector<Frame> frames = {
      {-2.0f, {}},
      {-0.3f, {"Volume enter Finger [Hand]", "Finger enter Volume [Untagged]"}},
      {-0.3f, {"Volume stay Finger [Hand]", "Finger stay Volume [Untagged]"}},
      {0.4f, {"Volume stay Finger [Hand]", "Finger stay Volume [Untagged]"}},
      {0.6f, {"Volume exit Finger [Hand]", "Finger exit Volume [Untagged]"}},
      {0.6f, {}},
      {0.52f, {"Volume enter Finger [Hand]", "Finger enter Volume [Untagged]"}},
  };
  for (std::size_t i = 0; i < frames.size(); ++i) {
    finger.set_position({frames[i].x, 0, 0});
    EXPECT_EQ(step(), frames[i].expected) << "frame " << i << " at x = " << frames[i].x;
  }
}

// Frames are shorter than physics steps here, so some frames run no step at all. Counting stays
// per frame would give a number near 72, counting them per step one near 49.
TEST(Triggers, StayArrivesOncePerPhysicsStepWhateverTheFrameRate) {
  // Three frames of 1/72 s against a 0.02 s step: the steps run as scene time needs.
  WorldSettings settings;
  settings.frame_duration = 1.0 / 72.0;
  settings.physics_step = 0.02;
  World w(nullptr, settings);
  Events ev;
  // Neither node is given a position, nor its collider a size, so the test needs the defaults of
  // the two to overlap from the first step on.
  auto& v = w.create_node("V");
  auto& vc = v.add_component<Collider>();
  vc.isTrigger = true;
  v.add_component<TriggerRecorder>(&ev);
  auto& f = w.create_node("F");
  f.add_component<Collider>().shape = ColliderShape::Sphere;
  int stays = 0;
  int fixed_steps = 0;
  // Counts the physics steps by way of fixed_update, so that the stays are compared with the steps
  // that really ran.
  struct StepCounter : Component {
    explicit StepCounter(int* n) : n(n) {}
    void fixed_update() override { ++*n; }
    int* n;
  };
  v.add_component<StepCounter>(&fixed_steps);
  // The last step falls at 0.98 s, since 71/72 s is about 0.986 and the one at 1.00 s is not due
  // yet: 0.98 / 0.02 = 49 steps.
  for (int i = 0; i < 72; ++i) w.step();  // scene time runs to 71/72 s
  for (const auto& e : ev)
    if (e == "V stay F") ++stays;
  ASSERT_EQ(fixed_steps, 49);  // steps at 0.02 .. 0.98
  EXPECT_EQ(ev.front(), "V enter F");
  // The first step reports the enter, which leaves 48 stays for the other 48 steps.
  EXPECT_EQ(stays, fixed_steps - 1);
}

// What is switched off here is a component that listens, not a collider. The contact goes on, and
// the disabled listener hears enter, stay and exit like the enabled one.
TEST_F(TriggerTest, SwitchedOffReceivingComponentsAreStillNotified) {
  // This second recorder writes no tag, so its lines can be told from those of the first. They
  // come directly after them, as it was added later to the same node.
  auto& off = volume.add_component<TriggerRecorder>(&events);
  off.set_enabled(false);
  finger.set_position({0, 0, 0});
  EXPECT_THAT(step(),
              ElementsAre("Volume enter Finger [Hand]", "Volume enter Finger", "Finger enter Volume [Untagged]"));
  EXPECT_THAT(step(), ElementsAre("Volume stay Finger [Hand]", "Volume stay Finger", "Finger stay Volume [Untagged]"));
  finger.set_position({3, 0, 0});
  EXPECT_THAT(step(), ElementsAre("Volume exit Finger [Hand]", "Volume exit Finger", "Finger exit Volume [Untagged]"));
}

// Ways of taking one side of a contact out of physics between two steps.
struct OffCase {
  const char* name;
  bool finger_side;                                 // switch the finger's side, else the volume's
  std::function<void(SceneNode&, Collider&)> off;   // takes the collider out
  // The test ends early for the cases that leave this empty, as a destroyed collider or node has
  // nothing to switch back on.
  std::function<void(SceneNode&, Collider&)> on;    // brings it back (null: cannot)
};

class ColliderOff : public TriggerTest, public ::testing::WithParamInterface<OffCase> {};

// Leaving physics is not the same as moving apart: neither side gets an exit, the contact is
// simply dropped. Coming back starts a new contact with an enter, even though nothing has moved.
TEST_P(ColliderOff, EndsItsContactsWithoutExitAndReceivesNothingUntilBack) {
  const OffCase& c = GetParam();
  SceneNode& n = c.finger_side ? finger : volume;
  Collider& col = c.finger_side ? finger_collider : volume_collider;
  // A second volume that the finger also touches keeps its own contact.
  auto& other = node("Other", {0.65f, 0, 0});
  // Other spans x = 0.55 to 0.75 and Volume ends at 0.5, so the two triggers do not touch each
  // other. The finger at 0.52 reaches from 0.47 to 0.57 and touches both.
  box(other, {0.2f, 0.2f, 0.2f}, true);
  record(other);

  finger.set_position({0.52f, 0, 0});
  // The finger comes before Other in its pair because its collider was made first, although Other
  // is the trigger.
  ASSERT_THAT(step(), ElementsAre("Volume enter Finger [Hand]", "Finger enter Volume [Untagged]",
                                  "Finger enter Other [Untagged]", "Other enter Finger"));
  c.off(n, col);
  const Events during = step();
  // The name of the side that was taken out must not appear at all, neither as receiver nor as
  // partner, so the remaining side hears nothing about it either.
  for (const auto& e : during) {
    EXPECT_EQ(e.find("exit"), std::string::npos) << e;
    EXPECT_EQ(e.find(c.finger_side ? "Finger" : "Volume"), std::string::npos) << e;
  }
  if (c.finger_side)
    EXPECT_THAT(during, IsEmpty());  // the finger was the only partner of both volumes
  else
    EXPECT_THAT(during, ElementsAre("Finger stay Other [Untagged]", "Other stay Finger"));
  // A second step shows that no late exit follows: still no lines if the finger is out, still the
  // two stays with Other if the volume is.
  EXPECT_THAT(step(), ::testing::SizeIs(during.size()));
  // An empty std::function converts to false.
  if (!c.on) return;
  c.on(n, col);
  const Events back = step();
  // Contains is used because the pair with Other is reported in the same step, as a stay or as an
  // enter depending on which side was out.
  EXPECT_THAT(back, ::testing::Contains("Volume enter Finger [Hand]"));
  EXPECT_THAT(back, ::testing::Contains("Finger enter Volume [Untagged]"));
}

// The table is built before any fixture exists, so the lambdas receive node and collider as
// arguments and capture nothing.
INSTANTIATE_TEST_SUITE_P(
    Ways, ColliderOff,
    ::testing::Values(OffCase{"VolumeColliderSwitchedOff", false, [](SceneNode&, Collider& c) { c.set_enabled(false); },
                              [](SceneNode&, Collider& c) { c.set_enabled(true); }},
                      OffCase{"FingerColliderSwitchedOff", true, [](SceneNode&, Collider& c) { c.set_enabled(false); },
                              [](SceneNode&, Collider& c) { c.set_enabled(true); }},
                      OffCase{"VolumeNodeDeactivated", false, [](SceneNode& n, Collider&) { n.set_active(false); },
                              [](SceneNode& n, Collider&) { n.set_active(true); }},
                      OffCase{"FingerParentDeactivated", true,
                              [](SceneNode& n, Collider&) {
                  // Re-parent under a holder and deactivate the holder.
                                auto& holder = n.world().create_node("Holder");
                                // The finger's own active flag is left alone; what takes it out is
                                // the inactive parent. The way back finds the holder again through
                                // parent().
                                n.set_parent(&holder);
                                holder.set_active(false);
                              },
                              [](SceneNode& n, Collider&) { n.parent()->set_active(true); }},
                      OffCase{"VolumeColliderDestroyed", false, [](SceneNode&, Collider& c) { c.destroy(); }, nullptr},
                      OffCase{"FingerNodeDestroyed", true, [](SceneNode& n, Collider&) { n.destroy(); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// An enter has two receivers, one after the other, and the first can end the contact before the
// second is told. The second then has to hear nothing, since its partner no longer takes part.
TEST_F(TriggerTest, ColliderSwitchedOffByAnEnterGetsNothingMoreAndItsPartnerNoEnter) {
  // Like a snap zone that switches its own collider off when it takes an object.
  struct SwitchOffOnEnter : Component {
    // node() is the component's own node, so this switches off the volume's collider and not the
    // one that entered.
    void on_trigger_enter(Collider&) override { node().get_component<Collider>()->set_enabled(false); }
  };
  // Added after the recorder from the constructor and therefore called after it. The other way
  // round, the order of the lines would no longer show that the volume heard the enter first.
  volume.add_component<SwitchOffOnEnter>();
  finger.set_position({0, 0, 0});
  // The volume's recorder came before the switch: it heard the enter; the finger's partner is gone.
  EXPECT_THAT(step(), ElementsAre("Volume enter Finger [Hand]"));
  EXPECT_THAT(step(), IsEmpty());
  // Moving away yields no exit, because the contact already ended when the collider was switched
  // off.
  finger.set_position({5, 0, 0});
  EXPECT_THAT(step(), IsEmpty());
}

// The finger is destroyed while enters of the same step are still waiting to be delivered. Those
// that involve it are dropped, and the pair of Volume and Other has to come through untouched.
TEST_F(TriggerTest, ANodeDestroyedByAnEnterGetsNothingMore) {
  // Like a zone that deletes the hands' objects that enter it.
  struct DestroyOnEnter : Component {
    void on_trigger_enter(Collider& other) override {
      // The finger carries the tag "Hand" and Other does not. Without this test, Other would be
      // destroyed as well when it enters the volume in the same step.
      if (other.node().compare_tag("Hand")) other.node().destroy();
    }
  };
  volume.add_component<DestroyOnEnter>();
  auto& other = node("Other", {0.3f, 0, 0});
  // Other covers x = 0.15 to 0.45 and so lies inside the volume; the finger at 0.3 is inside both.
  // That makes three pairs in one step.
  box(other, {0.3f, 0.3f, 0.3f}, true);
  record(other);
  finger.set_position({0.3f, 0, 0});
  // The finger hears nothing, neither from the volume nor from Other, which it also touched.
  EXPECT_THAT(step(), ElementsAre("Volume enter Finger [Hand]", "Volume enter Other [Untagged]", "Other enter Volume"));
  EXPECT_EQ(world.find("Finger"), nullptr);
  EXPECT_THAT(step(), ElementsAre("Volume stay Other [Untagged]", "Other stay Volume"));
  // The pair of Volume and Other is the one that is left.
  EXPECT_EQ(world.physics().contact_count(), 1u);
}

// Each change is set up so that the order by kind and the order by registration disagree, or so
// that just one of them can decide.
TEST_F(TriggerTest, InOneStepExitsComeBeforeEntersInRegistrationOrder) {
  auto& second = node("Second", {0, 0, 0});
  // Second carries the same tag as the finger, but its recorder writes no tags, hence the plain
  // "Second enter Volume". The two spheres are both solid and form no contact with each other,
  // even when they overlap.
  second.set_tag("Hand");
  sphere(second, 0.05f, false);
  record(second);
  finger.set_position({0, 0, 0});
  second.set_position({4, 0, 0});
  // Brings the finger into the volume first; the events of this step are not looked at.
  step();
  // The first finger leaves while the second enters.
  finger.set_position({-4, 0, 0});
  second.set_position({0, 0, 0});
  EXPECT_THAT(step(), ElementsAre("Volume exit Finger [Hand]", "Finger exit Volume [Untagged]",
                                  "Volume enter Second [Hand]", "Second enter Volume"));
  // Enters come before stays; pairs of one kind go in the order the colliders were switched on.
  finger.set_position({0, 0, 0});
  second.set_position({4, 0, 0});
  // Second was registered after the finger, yet its exit comes first: the kind of event goes
  // before the order of registration.
  EXPECT_THAT(step(), ElementsAre("Volume exit Second [Hand]", "Second exit Volume", "Volume enter Finger [Hand]",
                                  "Finger enter Volume [Untagged]"));
  second.set_position({0, 0, 0});
  finger.set_position({0.1f, 0, 0});
  // The same for enter and stay: the finger was registered earlier, but its stay waits until
  // Second's enter is delivered.
  EXPECT_THAT(step(), ElementsAre("Volume enter Second [Hand]", "Second enter Volume", "Volume stay Finger [Hand]",
                                  "Finger stay Volume [Untagged]"));
  // With both pairs in the same state the kind no longer decides, and the finger's earlier
  // registration puts it first.
  EXPECT_THAT(step(), ElementsAre("Volume stay Finger [Hand]", "Finger stay Volume [Untagged]",
                                  "Volume stay Second [Hand]", "Second stay Volume"));
}

// A pair needs at least one trigger and two different nodes. The three parts of the test add to
// the same scene, so each list also shows that the earlier pairs stay silent.
TEST_F(TriggerTest, OnlyPairsWithATriggerOnDifferentNodesAreContacts) {
  // Two solid colliders overlapping: no notifications.
  auto& solid = node("Solid", {-2, 0, 0});
  // The box encloses the finger, which still rests at x = -2.
  box(solid, {1, 1, 1}, false);
  record(solid);
  // A second trigger on the volume's own node: no contact with its sibling collider.
  box(volume, {0.2f, 0.2f, 0.2f}, true);
  EXPECT_THAT(step(), IsEmpty());
  // Two triggers overlapping do make a contact.
  auto& t = node("T", {0.6f, 0, 0});
  // The sphere reaches down to x = 0.4: far enough for the 1 m cube, which ends at 0.5, but not
  // for the small trigger on the same node, which ends at 0.1. Hence one enter on each side and
  // not two.
  sphere(t, 0.2f, true);
  record(t);
  EXPECT_THAT(step(), ElementsAre("Volume enter T [Untagged]", "T enter Volume"));
}

// The flag is not fixed when the collider is made. Changing it between two steps starts or ends
// the contact at the next step, without either node moving.
TEST_F(TriggerTest, TurningAnOverlappingSolidIntoATriggerStartsAContact) {
  auto& a = node("A", {-2, 0, 0});
  auto& ac = box(a, {1, 1, 1}, false);
  record(a);
  step();  // overlaps the finger, both solid
  ASSERT_THAT(step(), IsEmpty());
  ac.isTrigger = true;
  EXPECT_THAT(step(), ElementsAre("Finger enter A [Untagged]", "A enter Finger"));
  // Neither is a trigger any more: the contact ends like any other, with an exit.
  ac.isTrigger = false;
  // Both colliders still take part in physics, which is the difference from switching one off,
  // where the contact ends without an exit.
  EXPECT_THAT(step(), ElementsAre("Finger exit A [Untagged]", "A exit Finger"));
  EXPECT_THAT(step(), IsEmpty());
}

// An exception from one component must not keep the message from the components after it, nor stop
// the step.
TEST_F(TriggerTest, ANotificationThatThrowsIsLoggedAndTheOthersStillArrive) {
  struct Throws : Component {
    void on_trigger_enter(Collider&) override { throw std::runtime_error("broken volume"); }
  };
  // The throwing component comes before the recorder on its node.
  auto& v2 = node("V2", {3, 0, 0});
  box(v2, {1, 1, 1}, true);
  // Has to be added before the recorder: if it came last, the recorder would have been served
  // already and the test would prove nothing.
  v2.add_component<Throws>();
  record(v2);
  finger.set_position({3, 0, 0});
  EXPECT_THAT(step(), ElementsAre("Finger enter V2 [Untagged]", "V2 enter Finger"));
  int logged = 0;
  // The text of the exception has to reach the error log. One enter was delivered to the throwing
  // component, so exactly one line is expected.
  for (const auto& line : world.log().texts(LogLevel::Error))
    if (line.find("broken volume") != std::string::npos) ++logged;
  EXPECT_EQ(logged, 1);
}

// --- shapes, scale, rotation and centre

struct ShapeCase {
  const char* name;
  ColliderShape shape;
  // Full edge lengths before scaling, so {2, 0.2, 1} reaches just 0.1 m up: a probe at y = 0.16
  // begins at 0.11 and misses.
  Vec3 size;       // box
  // On a sphere the largest scale factor counts for all directions: 0.5 with scale {1, 3, 1} gives
  // 1.5 m along x too, so the probe at 1.49 touches. Across a capsule, scale 2 turns 0.25 into
  // 0.5.
  float radius;    // sphere, capsule
  // The whole length including the round caps: 2 ends at 1.0 from the centre, whatever the radius.
  // If it is less than twice the radius, a sphere remains: 0.2 with radius 0.5 still reaches 0.5
  // m.
  float height;    // capsule
  // The axis of the capsule: 0 is x, 1 is y and 2 is z, before the rotation of the node. The 90
  // degrees about z in one case lay a y capsule along x.
  int direction;   // capsule
  // Offset in the node's own space, so the scale applies to it as well. With {0, 1, 0} and scale 2
  // the box is centred at y = 2 and begins at 1.0: the probe at 0.96 touches, the one at 0.9 does
  // not.
  Vec3 center;
  Vec3 scale;
  Vec3 euler;      // degrees
  // Multiplies with the node's own scale: 3 on the parent moves the face of a 1 m box from 0.5 to
  // 1.5.
  Vec3 parent_scale;
  Vec3 probe;      // position of the probe
  bool touches;
  // The default lets the cases with a sphere probe leave out this last value.
  float probe_box = 0;  // > 0: the probe is a box of this size (else a sphere of 0.05 m radius)
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const OffCase& c, std::ostream* os) { *os << c.name; }

class ShapeTest : public PhysicsTest, public ::testing::WithParamInterface<ShapeCase> {};

// Puts one shape at the origin and one solid probe beside it and runs a single step. Most cases
// come as pairs a centimetre to either side of the point of contact, so a small error in size,
// scale or rotation turns one of the two.
TEST_P(ShapeTest, ProbeTouchesExactlyTheScaledShape) {
  const ShapeCase& c = GetParam();
  auto& parent = node("Parent", {0, 0, 0});
  // Both nodes sit at the origin, so the parent's scale changes the size of the shape without
  // moving the node.
  parent.set_local_scale(c.parent_scale);
  auto& v = node("V", {0, 0, 0}, &parent);
  v.set_local_scale(c.scale);
  v.set_local_euler_angles(c.euler);
  // All fields are set, whatever the shape; the zeros in the table stand for those that the shape
  // does not use.
  auto& col = v.add_component<Collider>();
  col.shape = c.shape;
  col.size = c.size;
  col.radius = c.radius;
  col.height = c.height;
  col.direction = c.direction;
  col.center = c.center;
  col.isTrigger = true;
  record(v);
  auto& p = node("P", c.probe);
  // A cube of 0.1 m reaches 0.05 m along each axis, just like the sphere, so both kinds of probe
  // can use the same positions against faces and ends. The box brings in pairs in which neither
  // shape is a sphere.
  if (c.probe_box > 0)
    box(p, Vec3(c.probe_box), false);
  else
    sphere(p, 0.05f, false);
  // V alone has a recorder, so a contact yields one line and not two.
  EXPECT_EQ(step(), c.touches ? Events{"V enter P"} : Events{});
}

constexpr Vec3 kOne{1, 1, 1};
constexpr Vec3 kZero{0, 0, 0};

// Traced cases: a box face at 0.5 touches the probe at 0.54, which begins at 0.49, but not at
// 0.56, which begins at 0.51. Turned by 45 degrees, the corner lies at 0.707, so 0.74 touches and
// 0.77 does not. The sphere misses the probe at {0.4, 0.4}, as 0.566 is more than 0.55; a box
// would be hit there. The capsule's cap is centred at y = 0.75, so the probe at {0.25, 1.0} is
// 0.354 away, more than the 0.30 needed.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeTest,
    ::testing::Values(
        ShapeCase{"BoxFaceInside", ColliderShape::Box, kOne, 0, 0, 1, kZero, kOne, kZero, kOne, {0.54f, 0, 0}, true},
        ShapeCase{"BoxFaceOutside", ColliderShape::Box, kOne, 0, 0, 1, kZero, kOne, kZero, kOne, {0.56f, 0, 0}, false},
        ShapeCase{"BoxSizePerAxis",
                  ColliderShape::Box,
                  {2, 0.2f, 1},
                  0,
                  0,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0, 0.16f, 0},
                  false},
        ShapeCase{"BoxScaledX", ColliderShape::Box, kOne, 0, 0, 1, kZero, {2, 1, 1}, kZero, kOne, {1.04f, 0, 0}, true},
        ShapeCase{
            "BoxScaledXNotY", ColliderShape::Box, kOne, 0, 0, 1, kZero, {2, 1, 1}, kZero, kOne, {0, 0.56f, 0}, false},
        ShapeCase{
            "BoxParentScale", ColliderShape::Box, kOne, 0, 0, 1, kZero, kOne, kZero, {3, 3, 3}, {1.54f, 0, 0}, true},
        ShapeCase{"BoxRotatedCornerInside",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  kZero,
                  kOne,
                  {0, 45, 0},
                  kOne,
                  {0.74f, 0, 0},
                  true},
        ShapeCase{"BoxRotatedCornerOutside",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  kZero,
                  kOne,
                  {0, 45, 0},
                  kOne,
                  {0.77f, 0, 0},
                  false},
        ShapeCase{
            "BoxCenterOffset", ColliderShape::Box, kOne, 0, 0, 1, {0, 1, 0}, kOne, kZero, kOne, {0, 1.2f, 0}, true},
        ShapeCase{"BoxCenterOffsetLeavesOrigin",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  {0, 1, 0},
                  kOne,
                  kZero,
                  kOne,
                  kZero,
                  false},
        ShapeCase{"BoxCenterOffsetScaled",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  {0, 1, 0},
                  {2, 2, 2},
                  kZero,
                  kOne,
                  {0, 0.96f, 0},
                  true},
        ShapeCase{"BoxCenterOffsetScaledGap",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  {0, 1, 0},
                  {2, 2, 2},
                  kZero,
                  kOne,
                  {0, 0.9f, 0},
                  false},
        ShapeCase{
            "SphereInside", ColliderShape::Sphere, kOne, 0.5f, 0, 1, kZero, kOne, kZero, kOne, {0.54f, 0, 0}, true},
        ShapeCase{"SphereOutsideDiagonal",
                  ColliderShape::Sphere,
                  kOne,
                  0.5f,
                  0,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0.4f, 0.4f, 0},
                  false},
        ShapeCase{"SphereScaled",
                  ColliderShape::Sphere,
                  kOne,
                  0.5f,
                  0,
                  1,
                  kZero,
                  {2, 2, 2},
                  kZero,
                  kOne,
                  {1.04f, 0, 0},
                  true},
        ShapeCase{"SphereScaledOutside",
                  ColliderShape::Sphere,
                  kOne,
                  0.5f,
                  0,
                  1,
                  kZero,
                  {2, 2, 2},
                  kZero,
                  kOne,
                  {1.06f, 0, 0},
                  false},
        ShapeCase{"SphereTakesLargestScale",
                  ColliderShape::Sphere,
                  kOne,
                  0.5f,
                  0,
                  1,
                  kZero,
                  {1, 3, 1},
                  kZero,
                  kOne,
                  {1.49f, 0, 0},
                  true},
        ShapeCase{
            "CapsuleYEnd", ColliderShape::Capsule, kOne, 0.25f, 2, 1, kZero, kOne, kZero, kOne, {0, 1.04f, 0}, true},
        ShapeCase{"CapsuleYBeyondEnd",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0, 1.06f, 0},
                  false},
        ShapeCase{"CapsuleYSide",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0.29f, 0.5f, 0},
                  true},
        ShapeCase{"CapsuleYBesideSide",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0.31f, 0.5f, 0},
                  false},
        ShapeCase{"CapsuleYCapRounded",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0.25f, 1.0f, 0},
                  false},
        ShapeCase{
            "CapsuleXEnd", ColliderShape::Capsule, kOne, 0.25f, 2, 0, kZero, kOne, kZero, kOne, {1.04f, 0, 0}, true},
        ShapeCase{"CapsuleXNotAlongY",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  0,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0, 1.04f, 0},
                  false},
        ShapeCase{
            "CapsuleZEnd", ColliderShape::Capsule, kOne, 0.25f, 2, 2, kZero, kOne, kZero, kOne, {0, 0, -1.04f}, true},
        ShapeCase{"CapsuleScaledAlongAxis",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  {1, 2, 1},
                  kZero,
                  kOne,
                  {0, 2.04f, 0},
                  true},
        ShapeCase{"CapsuleScaledAcross",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  {2, 1, 1},
                  kZero,
                  kOne,
                  {0.54f, 0, 0},
                  true},
        ShapeCase{"CapsuleRotatedLiesAlongX",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  kOne,
                  {0, 0, 90},
                  kOne,
                  {1.04f, 0, 0},
                  true},
        ShapeCase{"CapsuleShortIsASphere",
                  ColliderShape::Capsule,
                  kOne,
                  0.5f,
                  0.2f,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0, 0.54f, 0},
                  true},
        // Box probes: pairs without a sphere.
        ShapeCase{"BoxProbeTouchesBox",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0.54f, 0, 0},
                  true,
                  0.1f},
        ShapeCase{"BoxProbeBesideBox",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0.56f, 0, 0},
                  false,
                  0.1f},
        ShapeCase{"BoxProbeTouchesRotatedCorner",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  kZero,
                  kOne,
                  {0, 45, 0},
                  kOne,
                  {0.74f, 0, 0},
                  true,
                  0.1f},
        ShapeCase{"BoxProbeBesideRotatedCorner",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  kZero,
                  kOne,
                  {0, 45, 0},
                  kOne,
                  {0.77f, 0, 0},
                  false,
                  0.1f},
        ShapeCase{"BoxProbeScaledBox",
                  ColliderShape::Box,
                  kOne,
                  0,
                  0,
                  1,
                  kZero,
                  {1, 1, 4},
                  kZero,
                  kOne,
                  {0, 0, 2.04f},
                  true,
                  0.1f},
        ShapeCase{"BoxProbeTouchesCapsuleEnd",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0, 1.04f, 0},
                  true,
                  0.1f},
        ShapeCase{"BoxProbeBesideCapsuleEnd",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0, 1.06f, 0},
                  false,
                  0.1f},
        ShapeCase{"BoxProbeTouchesCapsuleSide",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0.29f, 0.5f, 0},
                  true,
                  0.1f},
        ShapeCase{"BoxProbeBesideCapsuleSide",
                  ColliderShape::Capsule,
                  kOne,
                  0.25f,
                  2,
                  1,
                  kZero,
                  kOne,
                  kZero,
                  kOne,
                  {0.31f, 0.5f, 0},
                  false,
                  0.1f}),
    [](const auto& info) { return std::string(info.param.name); });

// The near side of the probe is at 0.95 m, and each change moves the reach of the shape across
// that mark or leaves it beyond: 0.5, 1.0, 1.5 and 0.5 again.
TEST_F(PhysicsTest, ChangedFieldsAndScaleTakeEffectAtTheNextStep) {
  auto& v = node("V", {0, 0, 0});
  auto& c = box(v, {1, 1, 1}, true);
  record(v);
  auto& p = node("P", {1.0f, 0, 0});
  sphere(p, 0.05f, false);
  EXPECT_THAT(step(), IsEmpty());
  v.set_local_scale({2, 1, 1});
  EXPECT_THAT(step(), ElementsAre("V enter P"));
  v.set_local_scale({1, 1, 1});
  c.size = {3, 1, 1};
  // Scale and size both changed between the same two steps. The state in between, in which nothing
  // touched, is never seen, so the contact goes on as a stay.
  EXPECT_THAT(step(), ElementsAre("V stay P"));
  c.shape = ColliderShape::Sphere;
  c.radius = 0.5f;
  // The size of 3 is still set but has no effect on a sphere, whose radius of 0.5 ends well short
  // of the probe.
  EXPECT_THAT(step(), ElementsAre("V exit P"));
}

// Here nothing is placed by hand: gravity moves the node, and the contact has to follow from the
// motion of the body.
TEST_F(PhysicsTest, AFallingBodyEntersAVolumeBelowIt) {
  auto& v = node("Floor", {0, 0, 0});
  box(v, {4, 0.2f, 4}, true);
  record(v);
  auto& ball = node("Ball", {0, 1, 0});
  sphere(ball, 0.1f, true);  // a body with only a trigger collider still falls
  ball.add_component<Rigidbody>();
  int frame = 0;
  Events got;
  // Stops at the first event; the limit of 100 frames, 2 s of fall, keeps a ball that never
  // arrives from hanging the test.
  while (got.empty() && frame < 100) {
    got = step();
    ++frame;
  }
  ASSERT_THAT(got, ElementsAre("Floor enter Ball"));
  // Falling 0.8 m from rest takes about 0.4 s.
  EXPECT_NEAR(frame * 0.02, 0.4, 0.04);
  // The floor's top is at 0.1 and the ball's radius is 0.1, so they meet when the centre drops
  // below 0.2.
  EXPECT_LT(ball.position().y, 0.2f);
}

// Many overlapping triggers leaving at once (destroyed, switched off, deactivated) are
// taken out of the physics server together: their contacts end without notification,
// the contacts of those that stay go on, and a ray no longer hits them. A row of 2000
// boxes, each overlapping the next two; the benchmark bench/host/trigger_teardown_bench
// shows that this costs a time linear in the count.
TEST_F(PhysicsTest, ManyOverlappingTriggersLeavingAtOnceEndOnlyTheirOwnContacts) {
  constexpr int kCount = 2000;
  std::vector<SceneNode*> row;
  for (int i = 0; i < kCount; ++i) {
    SceneNode& n = node(fmt::format("V{}", i), {0.4f * static_cast<float>(i), 0, 0});
    box(n, {1, 1, 1}, true);
    // Recorders sit on multiples of 500, which are also multiples of 4 and therefore among the
    // nodes that stay. Recording all 2000 would bury the few lines that matter.
    if (i % 500 == 0) record(n);
    row.push_back(&n);
  }
  step();
  // Each box meets the next two, at 0.4 and 0.8 m, but not the third at 1.2 m: 1999 + 1998 = 3997
  // pairs, as the last box has no successor and the one before it has one.
  EXPECT_EQ(world.physics().contact_count(), static_cast<std::size_t>(2 * kCount - 3));
  // Three of every four leave, each in one of three ways; every fourth stays (1.6 m apart:
  // no two of them overlap).
  for (int i = 0; i < kCount; ++i) {
    // The pointers to these nodes are not used again below, since destroyed nodes are removed at
    // the end of the frame.
    if (i % 4 == 1) row[i]->destroy();
    if (i % 4 == 2) row[i]->get_component<Collider>()->set_enabled(false);
    if (i % 4 == 3) row[i]->set_active(false);
  }
  const Events after = step();
  EXPECT_THAT(after, IsEmpty());  // no exits, and the ones that stay touch nobody
  EXPECT_EQ(world.physics().contact_count(), 0u);
  // Boxes that are switched off or inactive do not count as colliders either, so 500 of the 2000
  // remain.
  EXPECT_EQ(world.physics().collider_count(), static_cast<std::size_t>(kCount / 4));
  // At x = 0.4 the ray would also pass through V2, which begins at 0.3 but is switched off; V0 is
  // the one box left in its way.
  const auto hit = world.physics().raycast({0.4f, 0, -5}, {0, 0, 1}, 10);  // at V1, destroyed
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->collider->node().name(), "V0");  // V0 reaches 0.5 m, past V1's centre
  // Back on and active again, they touch as before: enters, then stays.
  for (int i = 0; i < kCount; ++i) {
    // Going up by index brings the boxes back in ascending order, the same order in which the
    // lists below name the partners of each recorder.
    if (i % 4 == 2) row[i]->get_component<Collider>()->set_enabled(true);
    if (i % 4 == 3) row[i]->set_active(true);
  }
  // The recorders (V0, V500, V1000, V1500) stayed; of their neighbours V(i-2), V(i-1) and
  // V(i+2) come back, V(i+1) was destroyed.
  Events enters, stays;
  for (int i : {0, 500, 1000, 1500})
    for (int j : {i - 2, i - 1, i + 2})
      if (j >= 0) {
        // V0 has no neighbours below it and gets one line, the other three recorders get three
        // each: ten lines per step. The partners have no recorders and add none.
        enters.push_back(fmt::format("V{} enter V{}", i, j));
        stays.push_back(fmt::format("V{} stay V{}", i, j));
      }
  EXPECT_EQ(step(), enters);
  EXPECT_EQ(step(), stays);
  // Destroyed nodes count only 1, 5, 9, ...: survivors i % 4 in {0, 2, 3} overlap their
  // neighbours within 1 m (0.4 or 0.8 apart).
  std::size_t expected = 0;
  // Counts each pair once, from its lower index, and adds 1 when neither of the two was destroyed.
  // That covers the pairs without a recorder, which the event lists cannot show: 1998 contacts in
  // all.
  for (int i = 0; i < kCount; ++i)
    for (int j = i + 1; j <= i + 2 && j < kCount; ++j) expected += i % 4 != 1 && j % 4 != 1;
  EXPECT_EQ(world.physics().contact_count(), expected);
}

}  // namespace
}  // namespace rehabvr::host::testing
