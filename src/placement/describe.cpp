// What the placement components' fields and operations mean, for scene authors (the
// schema shows it on hover). Kept apart from the bindings.
#include "components.hpp"
#include "host/registry.hpp"

namespace rehabvr {

// The names here are plain strings that repeat kTypeName and the names given to each bind. The
// compiler does not compare them, so a renamed field or operation has to be changed in both
// places.
void describe_placement_components(host::Registry& r) {
  const char* rc = "Recenter_CameraUplneNovy";
  r.describe_type(
      rc,
      "\"Recenter the camera, completely new\": moves and turns the XR rig so that the tracked eye "
      "(\"CenterEyeAnchor\") stands over this node, at the eye height the rig had at creation; the rig then "
      "hangs below this node.");
  // Required because awake throws without it.
  r.describe_field(rc, "m_RigComponent", "the XR camera rig whose node is moved").required = true;
  // A whole number of degrees; the two operations without rotation ignore it.
  r.describe_field(rc, "degree", "yaw in degrees the eye faces after a recenter with rotation");
  // Zero is allowed and asks for the recenter with no delay.
  r.describe_field(rc, "resetPositionTime", "seconds from creation to the automatic recenter (playOnCreate)").minimum =
      0;
  r.describe_field(rc, "playOnCreate", "recenter automatically at scene start, the view clearing behind koule");
  // Not marked required, because a node used only for immediate recenters has no sphere; the
  // component's check demands it when playOnCreate is set.
  r.describe_field(rc, "koule",
                   "\"sphere\": the fade sphere that hides the move (needed by the sequences and playOnCreate)");
  r.describe_op(rc, "ResetVRPosition", "recenters at once, turning the eye to degree");
  r.describe_op(rc, "ResetVRPositionNoRot", "recenters at once, keeping the direction the trainee faces");
  // The times repeat the waits in sequence(): the move at 1.5 s, and the start of the clearing at
  // 1.5 + 0.1 = 1.6 s. How long the clearing lasts depends on the sphere's own cas.
  r.describe_op(rc, "recenterDo", "covers the view, recenters with rotation after 1.5 s, clears the view 0.1 s later");
  r.describe_op(rc, "RecenterDoNoRot", "the same, keeping the direction the trainee faces");

  const char* ka = "Koule_anim";
  r.describe_type(ka,
                  "\"Sphere animation\": the scripted fade sphere around the eye; its renderer's own alpha is ramped "
                  "from 0 (view clear) to 1 (view covered) and back.");
  // Zero is a legal duration: the ramp then writes its end alpha at once.
  r.describe_field(ka, "cas", "\"time\": seconds one ramp takes").minimum = 0;
  r.describe_op(ka, "KouleUP", "covers the view: alpha 0 to 1 over cas seconds");
  r.describe_op(ka, "KouleDown", "clears the view: alpha 1 to 0 over cas seconds");

  const char* tb = "TeleportAndBool";
  r.describe_type(
      tb,
      "A teleport station: covers the view, recenters the trainee onto the station after 2 s (then Do), clears "
      "the view and reports TeleportDone to the scenario runner.");
  r.describe_field(tb, "recenter", "the station's recenter component").required = true;
  // Required here, unlike on the recenter component, because every operation of a station hides
  // its move and require_placement throws without the sphere.
  r.describe_field(tb, "koule", "\"sphere\": the fade sphere that hides the move").required = true;
  r.describe_field(tb, "Do", "callbacks fired right after the trainee has been moved");
  // Required says only that the slot is filled; whether the component is a runner is tested by
  // TeleportAndBool::check.
  r.describe_field(tb, "progress",
                   "the scenario runner (either one) whose teleport counter goes up and which hears TeleportDone")
      .required = true;
  // The counter goes up even when the teleport is then refused for want of a sphere or recenter
  // component.
  r.describe_op(tb, "teleport", "raises the runner's teleportIndex and teleports the trainee onto the station");
  r.describe_op(tb, "recenterDo", "recenters again on the station with rotation, behind the fade sphere");
  r.describe_op(tb, "recenterDoNoRot", "the same, keeping the direction the trainee faces");

  // The label reference is left out, since it is found at run time and not bound as a field.
  r.describe_type("FadeAway", "Fades in the TextLabel of its node at start: alpha 0 to 1 over cas seconds.");
  r.describe_field("FadeAway", "cas", "\"time\": seconds the fade-in takes").minimum = 0;

  const char* cm = "CutMethod";
  // The times are running sums of the waits in CutMetoda, 1.5, 0.1 and 0.1 s, and have to be
  // changed together with them.
  r.describe_type(
      cm,
      "\"Cut\" within a scene: the animated fade sphere covers the view (trigger \"Up\"), objsOff_1 are switched "
      "off and objsOn_1 on at 1.5 s, the view clears at 1.6 s (\"Down\") and afterEvent fires at 1.7 s.");
  r.describe_field(cm, "kouleAni", "\"sphere animation\": the animator of the animated fade sphere").required = true;
  // An empty list is accepted and switches nothing; a slot without a node stops the cut before it
  // starts.
  r.describe_field(cm, "objsOff_1", "nodes switched off behind the cover; every slot filled");
  r.describe_field(cm, "objsOn_1", "nodes switched on behind the cover; every slot filled");
  r.describe_field(cm, "afterEvent", "callbacks fired when the cut is over");
  r.describe_op(cm, "Strih", "\"cut\": starts the cut");
}

}  // namespace rehabvr
