// What the hand components' fields and operations mean, for scene authors (the schema
// shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "hands/MyGrabbableObject_2.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// Attaches author-facing text to the hand types in the registry it is given, keyed by type name
// and member name as plain strings. describe_type and describe_field hand back the entry they
// touched, and some lines use it to add facts a tool can act on: required references, lower
// bounds, the trigger-volume mark and a changed schema for the grab list. Most names are repeated
// as literals, so a renamed type or field has to be renamed here too. The grab list's schema wraps
// the one already present, so that schema must exist before this runs.
void describe_hands_components(host::Registry& r) {
  const char* gd = "GameDirector";
  r.describe_type(gd,
                  "The names of the hand nodes and of the four fingertip collider nodes, on the node \"GameDirector\"; "
                  "grabbable objects copy them at start and recognise fingertips by these names only.");
  r.describe_field(gd, "DefaultRightHandGOName", "name of the right hand's node (carries MyRightHandTracking)");
  r.describe_field(gd, "DefaultLeftHandGOName", "name of the left hand's node (carries MyLeftHandTracking)");
  r.describe_field(gd, "PravyPalec", "\"right thumb\": name of the right thumb-tip collider node");
  r.describe_field(gd, "PravyPrst", "\"right finger\": name of the right finger-tip collider node");
  r.describe_field(gd, "LevyPalec", "\"left thumb\": name of the left thumb-tip collider node");
  r.describe_field(gd, "LevyPrst", "\"left finger\": name of the left finger-tip collider node");

  // Both hands get the same texts, so one loop keeps them from drifting apart. The mean comes from
  // inter_fingers_distance: tips 0.04 m and 0.06 m from the thumb give 0.05 m, and a smaller value
  // means a more closed hand.
  for (const char* hand : {"MyLeftHandTracking", "MyRightHandTracking"}) {
    r.describe_type(hand,
                    "On a hand node: how closed the hand is, as the mean distance in metres from the thumb tip to the "
                    "other finger tips.");
    // inter_fingers_distance reads the thumb's position without testing the reference first, hence
    // the required mark.
    r.describe_field(hand, "Thumb", "the hand's thumb-tip node").required = true;
    // The mean divides by the number of fingers, so inter_fingers_distance throws an
    // AuthoringError for an empty list. Here the rule is stated in the text alone.
    r.describe_field(hand, "OtherFingers", "the tip nodes of the other fingers; at least one");
  }

  const char* rp = "RootPosition";
  r.describe_type(rp,
                  "Shows the hand meshes (with the watch on the left wrist and the fourth child of each grab parent) "
                  "while the XR runtime tracks that hand, and hides them while it does not.");
  r.describe_field(rp, "levaRukaGrabParent", "\"left hand\" grab parent: objects held in the left hand hang below it")
      .required = true;
  r.describe_field(rp, "pravaRukaGrabParent",
                   "\"right hand\" grab parent: objects held in the right hand hang below it")
      .required = true;
  r.describe_field(rp, "levaRukaMesh", "nodes that draw the left hand; at least one");
  r.describe_field(rp, "pravaRukaMesh", "nodes that draw the right hand; at least one");
  r.describe_field(rp, "hodinky", "\"watch\": the watch node on the left wrist").required = true;
  r.describe_field(rp, "levaRukaHand", "the XR runtime's left hand; only whether it is tracked is read").required =
      true;
  r.describe_field(rp, "pravaRukaHand", "the XR runtime's right hand; only whether it is tracked is read").required =
      true;

  r.describe_type(hands::CustomGrab::kTypeName,
                  "A pose of the object relative to a hand node, recorded with the setup key.");
  r.describe_field(hands::CustomGrab::kTypeName, "Name",
                   "\"RHandGrab\" for the right hand's pose, \"LHandGrab\" for the left's");
  r.describe_field(hands::CustomGrab::kTypeName, "position", "local position below the hand node, metres");
  r.describe_field(hands::CustomGrab::kTypeName, "rotation", "local Euler angles below the hand node, degrees");

  const char* go = "MyGrabbableObject_2";
  r.describe_type(
      go,
      "Lets a tracked hand pick the object up by closing thumb and finger around it (both fingertips in its "
      "trigger volume, the hand closed under GrabDistance) and drop it again. Needs a Rigidbody on its node.");
  r.describe_field(go, "setupMode", "which hand's pose the setup key (Space) records into grab: Left, Right or None");
  // A distance cannot be negative, so zero is the lowest setting with a meaning.
  r.describe_field(go, "GrabDistance", "the hand counts as closed below this thumb-to-finger distance, metres")
      .minimum = 0;
  r.describe_field(go, "Pivot", "not used (optional)");
  r.describe_field(go, "pernamentGrab",
                   "(sic, \"permanent\") the object stays in the hand as a kinematic child when the grip "
                   "opens, until the other hand, a snap zone or its destruction takes it");
  r.describe_field(go, "CustomPositionAndRotation",
                   "a permanent grab puts the object at the recorded pose of the gripping hand");
  // The position in the list decides the hand, so an object with only a left-hand pose still needs
  // both entries: null first, then the pose.
  host::FieldInfo& poses = r.describe_field(
      go, "grab", "recorded poses, exactly two: [0] the right hand's, [1] the left hand's; null is no pose");
  // The capture copies the field's present schema function before the assignment replaces it;
  // reading poses.schema inside the lambda instead would make it call itself without end. The new
  // function keeps what the old one yields and adds the JSON Schema length bounds, so one or three
  // entries fall outside them.
  poses.schema = [element = poses.schema](const host::Registry& reg) {
    nlohmann::json s = element(reg);
    s["minItems"] = 2;
    s["maxItems"] = 2;
    return s;
  };
  r.describe_field(go, "instantCheck", "while set, no grip is checked");
  // OnPick and onHandSwap divide the takeovers between them: a callback that counts picks on
  // OnPick does not count a permanent change of hands.
  r.describe_field(go, "OnPick", "callbacks fired when a hand takes the object (not on a permanent hand swap)");
  r.describe_field(go, "OnDrop", "callbacks fired when the object is released");
  r.describe_field(go, "onHandSwap", "callbacks fired when a permanently grabbed object moves to the other hand");
  r.describe_field(go, "HandParented", "not used");
  // This operation and zapnoutPrsty are not mirror images: this one is told which hand to act on,
  // the other only releases the lock this same object closed.
  r.describe_op(go, "vypnoutPrsty",
                "\"switch the fingers off\": switches off the colliders of OtherFingers of the \"right\", "
                "\"left\" or \"both\" hands");
  r.describe_op(go, "zapnoutPrsty",
                "\"switch the fingers on\": gives back the hand lock this object closed with a permanent grab");
  r.describe_op(go, "ToggleInstantCheck", "switches the grip check off or on");

  const char* sz = "SnapDropZone_2";
  // The zone overrides on_trigger_enter and on_trigger_exit, so it depends on trigger events at
  // its node; the mark records that need.
  r.describe_type(
       sz,
       "A trigger volume that takes recognised grabbable objects out of the hand and glides them onto its child "
       "\"HighLight\"; snapMode decides what the snap leaves behind.")
      .trigger_volume = true;
  r.describe_field(sz, "highlightObjectModel",
                   "the model the highlight copies while scenes are authored; not used at run time");
  r.describe_field(sz, "snapChoose", "recognise objects by Tag or by node Name");
  // The five names are those in EnumNames<SnapMode>. A new mode needs the enum value, an entry in
  // that fixed-size array and a phrase here.
  r.describe_field(sz, "snapMode",
                   "Normal: the object stays; Repick: it can be picked up again; Respawn: it goes back to its "
                   "start; Delete: it is destroyed; Infinite: as Repick and the zone takes further objects");
  // Read together with snapChoose, which defaults to Name: the same string is compared with a tag
  // or with a node name, so changing one field usually means changing the other.
  r.describe_field(sz, "identification", "the tag or node name of the objects the zone takes (exact)");
  // On by default. Turning it off is what brings viditelnost into play.
  r.describe_field(sz, "showAlwaysHighlight",
                   "only snapping and unsnapping show or hide the highlight (no per-frame rule)");
  r.describe_field(sz, "autoSnap", "also take objects that are held in a physics hold");
  r.describe_field(sz, "snapDuration", "seconds the glide onto the highlight takes").minimum = 0;
  // Respawn and Delete are absent from the list, so a scene that must react to those modes cannot
  // rely on this hook.
  r.describe_field(sz, "onSnap", "callbacks fired when the zone takes an object (modes Normal, Repick, Infinite)");
  r.describe_field(sz, "unSnap", "callbacks fired when a snapped object is taken out again");
  // Run-time state that starts false, unlike the authored fields above it.
  r.describe_field(sz, "viditelnost",
                   "\"visibility\": the highlight is wanted visible (used while showAlwaysHighlight is off)");

  r.describe_type("SharedMethods",
                  "Helpers for code that also runs while scenes are authored; no fields, no behaviour in the "
                  "application.");
}

}  // namespace rehabvr
