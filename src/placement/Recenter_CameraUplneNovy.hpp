#pragma once
// The recenter component of a spot of the scene. Recentering moves and turns the XR
// camera rig so that the tracked centre eye ends over this component's node, facing
// yaw `degree`, at the eye height the rig had when this component was created
// (`cameraDefaultYValue` above the node). The rig then becomes a child of this node
// until another recenter node takes it.
//
// The immediate operations (ResetVRPosition, ResetVRPositionNoRot) move the rig at
// once; the sequences (recenterDo, RecenterDoNoRot) hide the move behind the fade
// sphere `koule`: cover, wait 1.5 s, move, wait 0.1 s, clear, wait 0.1 s.
//
// The trace gets a "recenter" event after every move, with the eye's world position
// and yaw.
#include <cstdint>

#include "host/component.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/routine.hpp"
#include "host/scene_node.hpp"
#include "host/xr/xr_rig.hpp"
#include "placement/Koule_anim.hpp"

namespace rehabvr::placement {

class Recenter_CameraUplneNovy : public host::Component {
 public:
  static constexpr const char* kTypeName = "Recenter_CameraUplneNovy";
  static void bind(host::Binder<Recenter_CameraUplneNovy>& b);
  // The fade sphere is needed by the sequences and by the automatic recenter at start;
  // a recenter node used only for immediate recenters (a minigame's hand-over) has none.
  void check(host::ConfigCheck& c) const {
    if (playOnCreate) c.require(koule, "koule");
  }

  // --- run-time (taken when the component is created)
  host::Ref<host::SceneNode> m_CameraRig;        // the rig's node
  host::Ref<host::SceneNode> m_CentreEyeAnchor;  // the node named "CenterEyeAnchor"
  host::Ref<host::SceneNode> centralniKamera;    // the same node
  float cameraDefaultYValue = 0.0f;  // world height of the rig at creation: the eye height every recenter restores
  float cameraY = 0.0f;              // local height given to the rig by the last recenter

  // --- authored
  host::Ref<host::XrRig> m_RigComponent;  // the rig whose node is moved
  std::int32_t degree = 0;                // yaw the eye faces after a recenter with rotation
  float resetPositionTime = 0.1f;         // delay of the automatic recenter at scene start
  bool playOnCreate = false;              // recenter automatically at scene start
  host::Ref<Koule_anim> koule;            // the fade sphere

  void awake() override;

  // Throws a scene-authoring error when this component cannot move the rig (its rig or
  // centre eye was not found when it was created, or went away since).
  void require_ready() const;

  // Immediate recenter with rotation.
  void ResetVRPosition();
  // Immediate recenter keeping the direction the trainee faces.
  void ResetVRPositionNoRot();
  // Fade, recenter with rotation, unfade.
  void recenterDo();
  // The same keeping the direction the trainee faces.
  void RecenterDoNoRot();

  host::TimedRoutine recenterDoAgain();
  host::TimedRoutine recenterDoAgainNoRot();
  host::TimedRoutine Cekej();

 private:
  void move_rig(bool with_rotation);
  host::TimedRoutine sequence(bool with_rotation);
};

}  // namespace rehabvr::placement
