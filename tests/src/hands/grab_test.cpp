// Grabbable objects gripped through the physics: the trainee script closes a hand's
// thumb and finger tips around a 4 cm trigger box, and the contacts the physics
// reports plus the measured gap decide the grip.
#include "hand_scene.hpp"
#include "hands/MyRightHandTracking.hpp"

namespace rehabvr::hands::testing {
namespace {

// The right hand's tips are at x = -0.05 and 0.05 around (0, 1, 0).
struct GripCase {
  const char* name;
  float object_x;        // the object's centre on the hand's x axis
  double gap;            // the thumb-to-finger gap the grip closes to
  float grab_distance;   // GrabDistance
  bool grips;
};

// Reads one hand's lock from the "locks" object of a trace event, which shows the lock as it was
// when the event was traced, not as it is now.
bool canGrab(const json& data, const char* which) { return data["locks"][which].get<bool>(); }

class Grip : public HandScene, public ::testing::WithParamInterface<GripCase> {};

// The grip closes at 0.02 s and the result is read at 0.3 s. A grip that fails must leave no
// trace: no hand, no parent, no OnPick call and no error.
TEST_P(Grip, NeedsBothTipsInsideAndAGapStrictlyUnderGrabDistance) {
  const GripCase& c = GetParam();
  load(json::array({grabbable("Obj", vec(c.object_x, 1, 0), {{"GrabDistance", c.grab_distance}})}),
       json::array({grip(0.02, "Right", c.gap)}));
  run_until(0.3);
  auto& g = grabbable_of("Obj");
  // Confirms that the script really produced the gap of the case, so that a wrong grip result
  // below points at the decision and not at the finger positions.
  EXPECT_NEAR(node("RightHand").get_component<MyRightHandTracking>()->RightInterFingersDistance(), c.gap, 1e-6);
  EXPECT_EQ(g.HandGrabbed(), c.grips ? Hand::Right : Hand::None);
  EXPECT_EQ(parent_name("Obj"), c.grips ? "RightHand" : "");
  EXPECT_EQ(labels(), c.grips ? std::vector<std::string>{"pick"} : std::vector<std::string>{});
  EXPECT_TRUE(errors().empty());
}

// The float 0.05f lies slightly above the double 0.05, so the case at 0.05 also depends on the
// precision of the comparison. 0.0625 is a power of two, equal in both types, and tests the strict
// limit without rounding. In the one-tip cases the 4 cm box is shifted by 3.5 cm, to between
// -0.055 and -0.015 for the thumb: the gap of 0.04 would do, but one tip has no contact.
INSTANTIATE_TEST_SUITE_P(Cases, Grip,
                         ::testing::Values(GripCase{"BothTipsJustUnder", 0.0f, 0.0499, 0.05f, true},
                                           GripCase{"BothTipsExactlyAt", 0.0f, 0.05, 0.05f, false},
                                           GripCase{"BothTipsExactlyAtAnExactValue", 0.0f, 0.0625, 0.0625f, false},
                                           GripCase{"BothTipsWide", 0.0f, 0.06, 0.05f, false},
                                           GripCase{"BothTipsUnderALargerDistance", 0.0f, 0.06, 0.07f, true},
                                           GripCase{"ThumbTipOnly", -0.035f, 0.04, 0.05f, false},
                                           GripCase{"FingerTipOnly", 0.035f, 0.04, 0.05f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The script grips at 0.02 s, carries the hand from 0.3 to 0.5 s and opens at 0.6 s. The checks at
// 0.25, 0.55 and 0.8 s fall between these steps, so moving one time means moving the others.
TEST_F(HandScene, PhysicsHoldFollowsTheHandAndFallsWhenTheGripOpens) {
  load(json::array({grabbable("Obj", vec(0, 1, 0), json::object(), /*gravity=*/true)}),
       json::array(
           {grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(0.5, 1.2, 0), 0.2), grip(0.6, "Right", 0.1)}));
  // Gravity is on: the object would fall, but it is held before it moves far.
  run_until(0.25);
  auto& g = grabbable_of("Obj");
  ASSERT_EQ(g.HandGrabbed(), Hand::Right);
  EXPECT_TRUE(g.isSnapped);
  // In a physics hold the body stays dynamic with its gravity off, unlike the kinematic body of a
  // permanent grab. That is why the position below is compared with a tolerance of centimetres.
  EXPECT_FALSE(g.kinem->isKinematic);
  EXPECT_FALSE(g.kinem->useGravity);
  EXPECT_TRUE(g.canGrabLeft) << "the left lock is not touched";
  EXPECT_FALSE(g.canGrabRight) << "every grab closes the gripping hand's lock";
  run_until(0.55);
  EXPECT_NEAR(node("Obj").position().x, 0.5f, 0.02f);
  EXPECT_NEAR(node("Obj").position().y, 1.2f, 0.05f);
  run_until(0.8);
  EXPECT_EQ(g.HandGrabbed(), Hand::None);
  EXPECT_EQ(parent_name("Obj"), "");
  // The release gives the body back its gravity, which the fall checked at 1.2 s depends on.
  EXPECT_TRUE(g.kinem->useGravity);
  EXPECT_FALSE(g.kinem->isKinematic);
  EXPECT_FALSE(g.isSnapped);
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop"}));
  run_until(1.2);
  EXPECT_LT(node("Obj").position().y, 1.0f) << "let go, it falls";
  EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "release"}));
  EXPECT_EQ(last("release")->data["isSnapped"], false) << "the trace shows the object as the release leaves it";
  const auto* grab = last("grab");
  ASSERT_NE(grab, nullptr);
  EXPECT_EQ(grab->data["object"], "Obj");
  EXPECT_EQ(grab->data["hand"], "Right");
  EXPECT_EQ(grab->data["contacts"]["pravy_palec"], true);
  EXPECT_EQ(grab->data["contacts"]["levy_palec"], false);
  EXPECT_FALSE(canGrab(grab->data, "canGrabRight"));
  EXPECT_TRUE(errors().empty());
}

// Both grips close in the same frame. The left hand's grab is followed by the right hand's, which
// takes the object over, so OnPick is called twice and neither a drop nor a release is seen.
TEST_F(HandScene, BothHandsInOneFrameEndInTheRightHand) {
  // The left hand closes on the same object from 2 cm further along z.
  load(json::array({grabbable("Obj", vec(0, 1, 0))}),
       json::array({carry(0, "LeftHand", vec(0, 1, 0.02), 0), grip(0.02, "Right", 0.04), grip(0.02, "Left", 0.04)}));
  run_until(0.3);
  EXPECT_EQ(grabbable_of("Obj").HandGrabbed(), Hand::Right);
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "pick"})) << "taken over without a drop";
  EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "grab"}));
}

TEST_F(HandScene, ARightReleaseDropsTheObjectAlthoughTheLeftHandStillGrips) {
  load(json::array({grabbable("Obj", vec(0, 1, 0))}),
       json::array({carry(0, "LeftHand", vec(0, 1, 0.02), 0), grip(0.02, "Right", 0.04), grip(0.02, "Left", 0.04),
                    grip(0.4, "Right", 0.1)}));
  // Opening the right hand at 0.4 s ends the hold. The left hand never opened, so its latch, set
  // when it first gripped, keeps it from grabbing again, and the object ends in no hand.
  run_until(0.6);
  auto& g = grabbable_of("Obj");
  EXPECT_EQ(g.HandGrabbed(), Hand::None) << "the left latch is still set from the first grip";
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "pick", "drop"}));
}

// --- permanent grab

json recorded_pose() {
  // Slot 0 belongs to the right hand and slot 1 to the left. The two poses differ in offset and
  // rotation, so using the wrong slot shows in the object's local pose.
  return json::array({{{"Name", "RHandGrab"}, {"position", vec(0, 0, 0.1f)}, {"rotation", vec(0, 90, 0)}},
                      {{"Name", "LHandGrab"}, {"position", vec(0, 0.1f, 0)}, {"rotation", vec(0, 0, 0)}}});
}

// The hand grips at 0.02 s, opens at 0.4 s and moves away from 0.6 to 0.7 s. The first checks come
// before the opening and the later ones after the move, to show that neither ends the hold.
TEST_F(HandScene, PermanentGrabPutsTheObjectAtTheRecordedPoseAndKeepsIt) {
  load(json::array(
           {grabbable("Obj", vec(0, 1, 0),
                      {{"pernamentGrab", true}, {"CustomPositionAndRotation", true}, {"grab", recorded_pose()}})}),
       json::array({grip(0.02, "Right", 0.04), grip(0.4, "Right", 0.1), carry(0.6, "RightHand", vec(1, 1, 0), 0.1)}));
  run_until(0.3);
  auto& g = grabbable_of("Obj");
  ASSERT_EQ(g.HandGrabbed(), Hand::Right);
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  EXPECT_NEAR(node("Obj").local_position().z, 0.1f, 1e-5);
  EXPECT_NEAR(node("Obj").local_euler_angles().y, 90.0f, 1e-3);
  // The body is kinematic, so the object moves purely as a child of the hand. Its position after
  // the move is therefore expected within 0.1 mm instead of the centimetres of a physics hold.
  EXPECT_TRUE(g.kinem->isKinematic);
  EXPECT_EQ(g.handGrab, "right");
  EXPECT_TRUE(g.IsAlreadyGrabbed);
  EXPECT_FALSE(g.canGrabRight);
  EXPECT_EQ(count_info("Obj + Right"), 1);
  run_until(0.8);  // the grip opened and the hand moved away
  EXPECT_EQ(parent_name("Obj"), "RightHand") << "a permanent grab stays in the hand";
  EXPECT_NEAR(node("Obj").position().x, 1.0f, 1e-4);
  EXPECT_EQ(labels(), std::vector<std::string>{"pick"});
  EXPECT_EQ(kinds(), std::vector<std::string>{"grab"});
  EXPECT_EQ(last("grab")->data["permanent"], true);
}

TEST_F(HandScene, PermanentGrabWithoutTheRecordedPoseChangesNothing) {
  // The null keeps slot 0 in place but empty, so the list has its two slots and only the right
  // hand's pose is missing.
  json no_right_pose = json::array({nullptr, recorded_pose()[1]});
  load(
      json::array({grabbable("Obj", vec(0, 1, 0),
                             {{"pernamentGrab", true}, {"CustomPositionAndRotation", true}, {"grab", no_right_pose}})}),
      json::array({grip(0.02, "Right", 0.04)}));
  run_until(0.5);
  auto& g = grabbable_of("Obj");
  EXPECT_EQ(g.HandGrabbed(), Hand::None);
  EXPECT_EQ(parent_name("Obj"), "") << "not attached to the hand";
  EXPECT_TRUE(g.canGrabRight) << "the lock stays open";
  EXPECT_EQ(g.handGrab, "");
  EXPECT_FALSE(g.IsAlreadyGrabbed);
  EXPECT_TRUE(labels().empty());
  // The refused grip still sets the latch, so the closed hand does not try again, and fail again,
  // in each of the frames up to 0.5 s.
  ASSERT_EQ(errors().size(), 1u) << "one error for the grip, not one per frame";
  EXPECT_NE(errors()[0].find("grab[0]"), std::string::npos) << errors()[0];
  // The left hand's pose is there: the left hand can take it.
}

TEST_F(HandScene, PermanentGrabWhileTheLockIsClosedDoesNothingUntilTheGripOpensAndClosesAgain) {
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}})}),
       json::array({grip(0.02, "Right", 0.04), call(0.4, "Obj", "MyGrabbableObject_2", "zapnoutPrsty", "x"),
                    grip(0.6, "Right", 0.1), grip(0.8, "Right", 0.04)}));
  // The lock is a static member, shared by all objects of the type, so it can be closed here
  // without any hand holding something.
  MyGrabbableObject_2::canGrabRight = false;
  run_until(0.35);
  auto& g = grabbable_of("Obj");
  EXPECT_EQ(g.HandGrabbed(), Hand::None);
  EXPECT_TRUE(g.isInGrabbingTriggerRight) << "the latch is set";
  EXPECT_EQ(count_info("Obj + Right"), 0);
  EXPECT_FALSE(g.canGrabRight) << "zapnoutPrsty without a handGrab opens no lock";
  // The latch, not the lock, is what now stops the grab: it was set while the lock was closed and
  // holds until the grip opens at 0.6 s. The grip at 0.8 s is a new one and finds the lock open.
  MyGrabbableObject_2::canGrabRight = true;  // opened, while the same grip goes on
  run_until(0.55);
  EXPECT_EQ(g.HandGrabbed(), Hand::None) << "the same grip does not try again";
  run_until(1.1);
  EXPECT_EQ(g.HandGrabbed(), Hand::Right) << "a new grip takes it";
  EXPECT_EQ(labels(), std::vector<std::string>{"pick"});
}

// A swap of a permanent grab differs from two hands taking over a physics hold: the first hand is
// released with a drop, and the second then causes "swap" instead of another "pick". The locks
// follow, with the left one opening as the right one closes.
TEST_F(HandScene, HandSwapMovesAPermanentGrabAndTheLocks) {
  // The left hand closes on the object 2 cm further along z; the right hand then takes it.
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}})}),
       json::array({carry(0, "LeftHand", vec(0, 1, 0.02f), 0), grip(0.02, "Left", 0.04), grip(0.3, "Right", 0.04)}));
  run_until(0.25);
  auto& g = grabbable_of("Obj");
  ASSERT_EQ(g.HandGrabbed(), Hand::Left);
  EXPECT_FALSE(g.canGrabLeft);
  EXPECT_TRUE(g.canGrabRight);
  EXPECT_EQ(g.handGrab, "left");
  run_until(0.6);
  EXPECT_EQ(g.HandGrabbed(), Hand::Right);
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  EXPECT_TRUE(g.canGrabLeft) << "the left lock is handed back";
  EXPECT_FALSE(g.canGrabRight);
  EXPECT_EQ(g.handGrab, "right");
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop", "swap"}));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "release", "hand_swap"}));
  EXPECT_EQ(last("hand_swap")->data["hand"], "Right");
  EXPECT_EQ(last("hand_swap")->data["from"], "Left");
  EXPECT_EQ(count_info("Obj + Left"), 1);
  EXPECT_EQ(count_info("Obj + Right"), 1);
}

// The hand closes at 0.02 s and stays closed, so the grab after the toggle at 0.3 s comes from the
// same grip. Unlike a closed lock, instantCheck does not use the grip up.
TEST_F(HandScene, InstantCheckStopsGripsAndToggles) {
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"instantCheck", true}})}),
       json::array({grip(0.02, "Right", 0.04), call(0.3, "Obj", "MyGrabbableObject_2", "ToggleInstantCheck")}));
  run_until(0.28);
  EXPECT_EQ(grabbable_of("Obj").HandGrabbed(), Hand::None);
  run_until(0.4);
  EXPECT_EQ(grabbable_of("Obj").HandGrabbed(), Hand::Right) << "checked again once toggled";
}

TEST_F(HandScene, InstantCheckMakesAPermanentGrabIgnoreHandWrites) {
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}})}),
       json::array({grip(0.02, "Right", 0.04)}));
  run_until(0.3);
  auto& g = grabbable_of("Obj");
  ASSERT_EQ(g.HandGrabbed(), Hand::Right);
  // Set only after the grab, because an object that starts with instantCheck would not have been
  // gripped at all. With it on, writing Hand::None to a permanent grab has no effect.
  g.instantCheck = true;
  g.SetHandGrabbed(Hand::None);
  EXPECT_EQ(g.HandGrabbed(), Hand::Right);
}

// The two flags give the expected outcome for each hand: whether the collider of its finger other
// than the thumb ends up off.
struct FingersCase {
  const char* arg;
  bool right_off, left_off;
};
class SwitchFingersOff : public HandScene, public ::testing::WithParamInterface<FingersCase> {};

TEST_P(SwitchFingersOff, SwitchesOffTheOtherFingersOfTheNamedHands) {
  const auto c = GetParam();
  // The object lies 3 m away from the hands, so no grip interferes and the colliders change
  // through the call alone.
  load(json::array({grabbable("Obj", vec(3, 0, 0))}),
       json::array({call(0.02, "Obj", "MyGrabbableObject_2", "vypnoutPrsty", c.arg)}));
  run_until(0.1);
  auto collider_on = [&](const char* path) { return node(path).get_component<host::Collider>()->enabled(); };
  EXPECT_EQ(collider_on("CameraRig/TrackingSpace/RightHand/Finger2"), !c.right_off);
  EXPECT_EQ(collider_on("CameraRig/TrackingSpace/LeftHand/Finger4"), !c.left_off);
  EXPECT_TRUE(collider_on("CameraRig/TrackingSpace/RightHand/Finger1")) << "the thumbs stay";
  EXPECT_TRUE(collider_on("CameraRig/TrackingSpace/LeftHand/Finger3"));
}

// The argument is matched exactly, including case: "Right" and the empty string switch nothing
// off. The empty argument needs a name of its own because GoogleTest does not accept an empty test
// name.
INSTANTIATE_TEST_SUITE_P(Args, SwitchFingersOff,
                         ::testing::Values(FingersCase{"right", true, false}, FingersCase{"left", false, true},
                                           FingersCase{"both", true, true}, FingersCase{"Right", false, false},
                                           FingersCase{"", false, false}),
                         [](const auto& info) { return std::string(*info.param.arg ? info.param.arg : "empty"); });

// --- finger colliders switched off during a hold

TEST_F(HandScene, FingersSwitchedOffOnPickKeepTheHoldUntilTheGripOpens) {
  // OnPick switches the right finger tip's collider off: nothing is known of that tip
  // any more, so its contact holds; the thumb, still on, keeps reporting its own.
  json on_pick = hit("pick");
  // The event calls back into the object being picked, so the collider goes off while the grab
  // itself is being handled.
  on_pick.push_back(
      {{"target", "Obj"}, {"component", "MyGrabbableObject_2"}, {"operation", "vypnoutPrsty"}, {"arg", "right"}});
  // The hand grips at 0.02 s, carries the object from 0.3 to 0.5 s, opens at 0.8 s, moves away
  // from 1.0 to 1.1 s and pinches on nothing at 1.3 s. Each run_until() below stops between two of
  // these steps.
  load(
      json::array({grabbable("Obj", vec(0, 1, 0), {{"OnPick", on_pick}}, /*gravity=*/true)}),
      json::array({grip(0.02, "Right", 0.04), carry(0.3, "RightHand", vec(0.3f, 1.2f, 0), 0.2), grip(0.8, "Right", 0.1),
                   carry(1.0, "RightHand", vec(0, 1, -0.5f), 0.1), grip(1.3, "Right", 0.03)}));
  auto& g = grabbable_of("Obj");
  const auto& finger = *node("CameraRig/TrackingSpace/RightHand/Finger2").get_component<host::Collider>();
  run_until(0.7);
  ASSERT_FALSE(finger.enabled());
  EXPECT_EQ(g.HandGrabbed(), Hand::Right) << "still held, half a second after the fingers went off";
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  // Both contacts must still read true although one collider has been off since the pick. If
  // switching it off cleared its contact, the hold would end with the hand still closed.
  EXPECT_TRUE(g.pravy_palec && g.pravy_prst);
  EXPECT_NEAR(node("Obj").position().x, 0.3f, 0.02f) << "carried";
  EXPECT_EQ(labels(), std::vector<std::string>{"pick"});
  run_until(0.95);
  EXPECT_EQ(g.HandGrabbed(), Hand::None) << "the opened hand lets go";
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop"}));
  // The hand moves away and pinches there: the thumb (on, no longer touching) clears its
  // contact, so the switched-off finger's kept contact alone grips nothing.
  run_until(1.6);
  // The gap of 0.03 is narrower than the 0.04 that gripped before, so it is the thumb's cleared
  // contact that prevents a second grab from afar.
  EXPECT_FALSE(g.pravy_palec);
  EXPECT_EQ(g.HandGrabbed(), Hand::None);
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop"}));
  EXPECT_TRUE(errors().empty()) << errors().front();
}

// --- the recorded poses

TEST_F(HandScene, AShortPoseListIsRefusedWithTheNamedSlotAndTheOtherHandStillGripsInTheSameFrame) {
  // Both hands close around the object in the same frame; the list has no left slot.
  load(json::array({grabbable("Obj", vec(0, 1, 0),
                              {{"pernamentGrab", true},
                               {"CustomPositionAndRotation", true},
                               {"grab", json::array({{{"Name", "RHandGrab"}, {"position", vec(0, 0, 0.1f)}}})}})}),
       json::array({carry(0.02, "LeftHand", vec(0, 1, 0), 0), grip(0.1, "Right", 0.04), grip(0.1, "Left", 0.04)}));
  // The world is stepped until the first error appears, so the checks that follow see the very
  // frame of the refusal. The limit of one second ends the loop if no error ever comes.
  auto& g = grabbable_of("Obj");
  while (errors().empty() && world.time() < 1.0) world.step();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("grab[1] holds no recorded pose for the left hand (CustomPositionAndRotation)"),
            std::string::npos)
      << errors()[0];
  EXPECT_EQ(g.HandGrabbed(), Hand::Right) << "in the frame of the left hand's refusal";
  EXPECT_EQ(parent_name("Obj"), "RightHand");
  run_until(0.5);
  EXPECT_EQ(errors().size(), 1u) << "refused once: the left latch holds until the grip opens";
  EXPECT_EQ(labels(), std::vector<std::string>{"pick"});
}

// No hand holds the object here. The key press makes the empty list two slots long and fills only
// the one chosen by setupMode, [1] for the left hand, while [0] stays without a pose.
TEST_F(HandScene, TheSetupKeyGivesAnEmptyPoseListItsTwoSlots) {
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"setupMode", "Left"}, {"grab", json::array()}})}),
       json::array({{{"at", 0.1}, {"action", "key"}, {"key", "Space"}}}));
  run_until(0.2);
  auto& g = grabbable_of("Obj");
  ASSERT_EQ(g.grab.size(), 2u);
  EXPECT_FALSE(g.grab[0].has_value());
  ASSERT_TRUE(g.grab[1].has_value());
  EXPECT_EQ(g.grab[1]->Name, "LHandGrab");
  EXPECT_TRUE(errors().empty()) << errors().front();
}

// --- release at destruction

TEST_F(HandScene, APhysicsHoldDestroyedInTheHandIsDroppedWithoutReparenting) {
  // With nullptr as the component the call goes to the node itself, so the whole object is
  // destroyed while held. The drop and the release must still be seen once each.
  load(json::array({grabbable("Obj", vec(0, 1, 0))}),
       json::array({grip(0.02, "Right", 0.04), call(0.4, "Obj", nullptr, "Destroy")}));
  run_until(0.6);
  EXPECT_EQ(world.find_any("Obj"), nullptr);
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop"}));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "release"}));
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(HandScene, APermanentGrabDestroyedInTheHandHandsItsLockBack) {
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}})}),
       json::array({grip(0.02, "Right", 0.04), call(0.4, "Obj", nullptr, "Destroy")}));
  run_until(0.3);
  EXPECT_FALSE(MyGrabbableObject_2::canGrabRight);
  run_until(0.6);
  // Read through the class, since the object is gone by now. A lock left closed would outlive it
  // and keep the right hand from grabbing other objects.
  EXPECT_TRUE(MyGrabbableObject_2::canGrabRight);
  EXPECT_EQ(labels(), std::vector<std::string>{"pick"}) << "a permanent grab is only let go of, not dropped";
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(HandScene, DestroyingOnlyTheComponentReleasesTheObjectFromTheHand) {
  // Here the call names the component, so the node and its body survive. They must be handed back
  // in working order: out of the hand, with gravity on and not kinematic. The hand moves off from
  // 0.5 s to show that the object no longer follows.
  load(json::array({grabbable("Obj", vec(0, 1, 0), json::object(), /*gravity=*/true)}),
       json::array({grip(0.02, "Right", 0.04), call(0.4, "Obj", "MyGrabbableObject_2", "Destroy"),
                    carry(0.5, "RightHand", vec(0.5f, 1.2f, 0), 0.2)}));
  run_until(0.3);
  ASSERT_EQ(parent_name("Obj"), "RightHand");
  run_until(0.46);
  ASSERT_EQ(node("Obj").get_component<MyGrabbableObject_2>(), nullptr);
  EXPECT_EQ(parent_name("Obj"), "") << "detached from the hand";
  const auto& body = *node("Obj").get_component<host::Rigidbody>();
  EXPECT_TRUE(body.useGravity) << "its body as at start";
  EXPECT_FALSE(body.isKinematic);
  EXPECT_EQ(labels(), (std::vector<std::string>{"pick", "drop"}));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "release"}));
  run_until(1.0);
  EXPECT_LT(node("Obj").position().x, 0.05f) << "the hand moved on without it";
  EXPECT_LT(node("Obj").position().y, 1.0f) << "it falls";
  EXPECT_TRUE(errors().empty()) << errors().front();
}

// An object in a physics hold when its scene ends (quit or scene change): the release
// runs, and of OnDrop's callbacks only the one whose target survives is called.
struct TeardownCase {
  const char* name;
  bool quit;  // else a scene change, which the node "Keeper" survives
};
class Teardown : public HandScene, public ::testing::WithParamInterface<TeardownCase> {};

TEST_P(Teardown, ReleasesWithoutCallingDestroyedTargets) {
  const TeardownCase c = GetParam();
  // OnDrop gets calls for two nodes: Keeper, which can survive, and Probe, which goes with the
  // scene. Calls to Probe must be skipped without an error.
  json on_drop = hit("drop");
  on_drop.push_back({{"target", "Keeper"}, {"component", "Probe"}, {"operation", "Hit"}, {"arg", "kept"}});
  on_drop.push_back({{"target", "Probe"}, {"operation", "SetActive"}, {"arg", false}});
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"OnDrop", on_drop}}),
                    {{"name", "Keeper"}, {"components", json::array({{{"type", "Probe"}}})}}}),
       json::array({grip(0.02, "Right", 0.04)}));
  run_until(0.3);
  ASSERT_EQ(grabbable_of("Obj").HandGrabbed(), Hand::Right);
  host::SceneNode& keeper = node("Keeper");
  keeper.keep_across_scene_change();
  if (c.quit) {
    world.shutdown();
  } else {
    // Changing scene needs a loader. This one adds nothing, so what is left afterwards is only
    // what was kept across the change.
    world.set_scene_loader([](host::World&, const std::string&) {});
    world.load_scene("Next");
    // Read only after a scene change, because Keeper is kept for that and not for a shutdown.
    EXPECT_EQ(keeper.get_component<Probe>()->labels, std::vector<std::string>{"kept"});
  }
  EXPECT_EQ(kinds(), (std::vector<std::string>{"grab", "release"}));
  EXPECT_TRUE(errors().empty()) << errors().front();
}

INSTANTIATE_TEST_SUITE_P(Ends, Teardown,
                         ::testing::Values(TeardownCase{"Quit", true}, TeardownCase{"SceneChange", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- setup key

TEST_F(HandScene, TheSetupKeyRecordsTheLocalPoseForTheChosenHand) {
  // The object is gripped first, so that at 0.4 s it is a child of the hand and the recorded local
  // pose is relative to that hand. The hand does not move afterwards, so the pose read at 0.5 s
  // can be compared with the recorded one.
  load(json::array({grabbable("Obj", vec(0, 1, 0), {{"pernamentGrab", true}, {"setupMode", "Right"}})}),
       json::array({grip(0.02, "Right", 0.04), {{"at", 0.4}, {"action", "key"}, {"key", "Space"}}}));
  run_until(0.5);
  auto& g = grabbable_of("Obj");
  ASSERT_TRUE(g.grab[0].has_value());
  EXPECT_EQ(g.grab[0]->Name, "RHandGrab");
  const host::Vec3 local = node("Obj").local_position();
  EXPECT_NEAR(g.grab[0]->position.x, local.x, 1e-6);
  EXPECT_NEAR(g.grab[0]->position.y, local.y, 1e-6);
  EXPECT_FALSE(g.grab[1].has_value());
}

}  // namespace
}  // namespace rehabvr::hands::testing
