/*
 * Moves the XR rig so that the tracked eye lands over this node. awake collects the rig, the eye
 * and the reference height that every later move depends on. The immediate operations call
 * move_rig directly, while the sequences check their parts, cover the view and call the same
 * move_rig from a routine. The eye itself is never set: only the rig is moved, and the eye
 * follows.
 */
#include "placement/Recenter_CameraUplneNovy.hpp"

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/world.hpp"

namespace rehabvr::placement {

void Recenter_CameraUplneNovy::bind(host::Binder<Recenter_CameraUplneNovy>& b) {
  b.field("m_RigComponent", &Recenter_CameraUplneNovy::m_RigComponent)
      .field("degree", &Recenter_CameraUplneNovy::degree)
      .field("resetPositionTime", &Recenter_CameraUplneNovy::resetPositionTime)
      .field("playOnCreate", &Recenter_CameraUplneNovy::playOnCreate)
      .field("koule", &Recenter_CameraUplneNovy::koule)
      .op("ResetVRPosition", &Recenter_CameraUplneNovy::ResetVRPosition)
      .op("ResetVRPositionNoRot", &Recenter_CameraUplneNovy::ResetVRPositionNoRot)
      .op("recenterDo", &Recenter_CameraUplneNovy::recenterDo)
      .op("RecenterDoNoRot", &Recenter_CameraUplneNovy::RecenterDoNoRot);
}

void Recenter_CameraUplneNovy::awake() {
  // Scene-wide; a rig that is switched off (an authored inactive root) is searched too.
  host::SceneNode* eye = world().find(host::XrRig::kCenterEyeName);
  if (!eye) eye = world().find_any(host::XrRig::kCenterEyeName);
  if (!eye) throw host::AuthoringError(fmt::format("the scene has no node named \"{}\"", host::XrRig::kCenterEyeName));
  centralniKamera = host::Ref<host::SceneNode>(eye);
  m_CentreEyeAnchor = centralniKamera;
  if (!m_RigComponent) throw host::AuthoringError("m_RigComponent (the XR camera rig) is not set");
  m_CameraRig = host::Ref<host::SceneNode>(&m_RigComponent->node());
  // Read once, before this component's first move changes the rig's height; later moves measure
  // against this value, so they do not add up.
  cameraDefaultYValue = m_CameraRig->position().y;
  if (playOnCreate) {
    // The view is covered from 0.3 s (the clearing ramp's first write is alpha 1) and
    // clears after the recenter at resetPositionTime.
    invoke("ResetVRPosition", resetPositionTime);
    start_routine("Cekej", Cekej());
  }
}

// With the default resetPositionTime of 0.1 s the rig has moved 0.2 s before this ramp begins.
host::TimedRoutine Recenter_CameraUplneNovy::Cekej() {
  co_await host::wait_seconds(0.3);
  koule->KouleDown();
}

void Recenter_CameraUplneNovy::require_ready() const {
  if (!m_CameraRig || !m_CentreEyeAnchor)
    throw host::AuthoringError(fmt::format("{} has no camera rig or centre eye to move", describe()));
}

void Recenter_CameraUplneNovy::ResetVRPosition() { move_rig(true); }

void Recenter_CameraUplneNovy::ResetVRPositionNoRot() { move_rig(false); }

void Recenter_CameraUplneNovy::move_rig(bool with_rotation) {
  host::SceneNode& rig = *m_CameraRig;
  host::SceneNode& eye = *m_CentreEyeAnchor;
  if (with_rotation) {
    // Not reduced to ±180: a turn of −350° is the same as +10°.
    const float eye_yaw = eye.yaw();
    // Turns by the difference only: with degree 90 and the eye at yaw 30 the rig turns by 60,
    // whatever its own yaw is.
    rig.rotate_around(rig.position(), rig.up(), static_cast<float>(degree) - eye_yaw);
  }
  // Read after the turn, because turning the rig about its own origin swings an eye that stands
  // away from that origin. Example in x: node 5, eye 2.5, rig 2 gives 2 + 5 − 2.5 = 4.5, which
  // puts the eye at 5.
  const host::Vec3 p = node().position();
  const host::Vec3 e = eye.position();
  const host::Vec3 r = rig.position();
  rig.set_position({r.x + p.x - e.x, r.y, r.z + p.z - e.z});
  rig.set_parent(&node(), true);
  // Must follow set_parent, since the local height is measured from this node. A default of 1.6
  // and an eye 1.7 above its parent give −0.1, which cancels the tracked height in excess of the
  // default.
  cameraY = cameraDefaultYValue - eye.local_position().y;
  const host::Vec3 local = rig.local_position();
  rig.set_local_position({local.x, cameraY, local.z});
  if (world().tracing()) {
    const host::Vec3 at = eye.position();
    world().trace(
        "recenter",
        {{"node", node().path()}, {"rotation", with_rotation}, {"eye", {at.x, at.y, at.z}}, {"yaw", eye.yaw()}});
  }
}

void Recenter_CameraUplneNovy::recenterDo() {
  // Both checks run before the routine starts, so a missing rig, eye or sphere renderer throws
  // while the view is still clear.
  require_ready();
  (void)koule->material();
  start_routine("recenterDoAgain", recenterDoAgain());
}

void Recenter_CameraUplneNovy::RecenterDoNoRot() {
  require_ready();
  (void)koule->material();
  start_routine("recenterDoAgainNoRot", recenterDoAgainNoRot());
}

host::TimedRoutine Recenter_CameraUplneNovy::recenterDoAgain() { return sequence(true); }

host::TimedRoutine Recenter_CameraUplneNovy::recenterDoAgainNoRot() { return sequence(false); }

host::TimedRoutine Recenter_CameraUplneNovy::sequence(bool with_rotation) {
  koule->KouleUP();
  co_await host::wait_seconds(1.5);
  move_rig(with_rotation);
  co_await host::wait_seconds(0.1);
  koule->KouleDown();
  co_await host::wait_seconds(0.1);
}

}  // namespace rehabvr::placement
